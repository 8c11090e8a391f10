// The cost picture (-d16): the counted work of every pixel (rays, object, bound and clip tests),
// written beside the picture as NAME.cost.png, one gray level per pixel on a logarithmic scale
// from the cheapest pixel (black) to the costliest (white). Counts, not times, so that the
// picture is the same for every number of threads and processes.
#pragma once

#include <cstdint>
#include <string>

#include "base/counter.h"

namespace zefra {

// Bit 16 of -d asks for it (a -d without a number, which turns on every debugging output,
// does not).
bool cost_wanted();

// The counts of a picture of width x height, every pixel 0 (not traced in this run).
void begin_cost_picture(int width, int height);
// Line `line`'s counts, width of them; null when no cost picture is being made.
uint32_t* cost_row(int line);
// The picture's size; 0 x 0 when none is being made.
int cost_width();
int cost_height();

// The least and greatest count of the traced pixels of lines [first, first + count); low is 0
// when none was traced.
struct cost_range {
    uint32_t low = 0, high = 0;
};
cost_range cost_range_of(int first, int count);
// The range of both.
cost_range joined(cost_range a, cost_range b);
// A count's gray level in the range: 0 at low, 255 at high, logarithmic between; 0 for a pixel
// not traced.
uint8_t cost_level(uint32_t count, cost_range range);

// "NAME.cost.png" for the picture NAME.EXT (the extension after the last dot of the file name).
std::string cost_file_name(const std::string& picture);
// Writes the cost picture for the picture `output` and reports its range on the console.
void write_cost_picture(const char* output);
// Forgets the counts (in-process reruns).
void release_cost_picture();

// Clears the calling thread's shadow caches: a line then costs the same whichever thread traced
// the line before it.
void forget_shadow_caches();

// The calling thread's work so far: the tree searches' pending counts are added first.
int64_t work_so_far();

// The per-pixel hooks of the picture loops. no_cost does nothing and costs nothing; the loops
// take counted_cost only when the cost picture is made.
struct no_cost {
    void line(int) {}
    void before() {}
    void after(int) {}
};
struct counted_cost {
    uint32_t* row = nullptr;
    int64_t start = 0;
    void line(int y) {
        row = cost_row(y);
        forget_shadow_caches();
    }
    void before() { start = work_so_far(); }
    void after(int pixel) {
        const int64_t n = work_so_far() - start;
        row[pixel] = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    }
};

}  // namespace zefra
