// Adaptive anti-aliasing (-A): every pixel is traced with its one sample first; a pixel whose
// colour differs from a neighbour's by more than the threshold takes more samples, on grids of
// strata level by level while its samples still differ. The extra samples draw their
// random numbers from the pixel's position and the sample's index, so the picture does not
// depend on the order, the thread or the process in which pixels are traced.
#pragma once

#include <cstdint>
#include <functional>

#include "driver/lines.h"

namespace zefra {

// The most levels of refinement -A takes.
constexpr int MAX_ADAPTIVE_DEPTH = 5;

// Whether -A was given.
inline bool adaptive_on() { return scene.adaptive_threshold >= 0; }

// Reads the value of -A: a threshold of at least 0, then optionally a comma and a depth of 1 to
// MAX_ADAPTIVE_DEPTH. Returns false (and changes nothing) when it does not parse.
bool read_adaptive_option(const char* value);

// After the scene is read: -A starts from one sample per pixel, so more than one (-I or
// iterations) ends through error().
void check_adaptive_option();

// The picture loop with -A: one thread when threads is 0, else that many tracing threads and
// this thread writing the lines in order. Continues from scene.line.
void trace_lines_adaptive(const view& v, const char* name, int threads);

// Where a line's random numbers start with -j, moved forward (or from line 0 again) line by line.
struct line_random {
    int line;
    int16_t position;
    uint32_t generator;
    int16_t origin_position;  // where line 0 starts
    uint32_t origin_generator;
    // Sets the calling thread's random numbers to where line `to` starts.
    void move_to(int to);
};
line_random line_random_from_here();

// Traces lines first .. first + count - 1 with -A. The one-sample passes of the lines from
// first - 1 to first + count (those in the picture) start their random numbers where -j starts
// them (with `random`; without it they go on from where the numbers stand), and every line is
// refined once the line below it is known. finish(line, work) receives each line's bytes and
// figures, in order. Returns false when `stop` said so (asked before every sample).
// `progress`, when given, follows the pixel being refined.
bool trace_adaptive_block(const view& v, int first, int count, ray& eye, line_random* random,
                          const std::function<bool()>& stop,
                          const std::function<void(int, line_work*)>& finish,
                          uint16_t* progress = nullptr);

// The fewest lines of a block worth tracing with -A: every block traces the one-sample passes
// of the lines on either side of it again.
constexpr int ADAPTIVE_BLOCK_LINES = 8;

// The statistics line of -A (nothing without it).
void print_adaptive_statistics();

}  // namespace zefra
