// zefra-mpi with many frames: whole frames dealt out to the processes.
#pragma once

#include <cstdio>
#include <vector>

#include "driver/animation.h"

namespace zefra {

// Whether `frames` frames to trace on `processes` processes are dealt out whole: at least two a
// process, so that every process reads each of its frames once and works on it alone.
bool deal_whole_frames(int frames, int processes);

// Traces the frames of the slice that `files` (what process 0 found of each, the same in every
// process) leaves to trace, a whole frame to each process that asks. Each process reads its
// frame's scene, traces it with its threads, reports its lines in order and its statistics
// into a text of the frame, and sends lines and text to process 0, which writes every frame's
// lines in order and prints the frames' texts in frame order. `console` is where the report
// goes (process 0) and errors go (every process). Adds process 0's figures to `totals`.
void trace_whole_frames(int rank, int processes, const std::vector<frame_file>& files,
                        FILE* console, animation_totals* totals);

}  // namespace zefra
