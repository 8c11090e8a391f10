// The one-line progress report of -p: percent and lines done, rays per second, time elapsed and
// time left. On a terminal the line is redrawn in place at most ten times a second; elsewhere a
// plain line is printed at every tenth of the picture. Any loop that finishes lines in order
// (the picture loops, a program collecting lines from elsewhere) reports through it.
#pragma once

#include <cstdint>

namespace zefra {

// Starts the clock; `lines_done` of `lines_total` lines are already in the file, and the time
// left is estimated from the lines finished after them.
void start_progress(int lines_done, int lines_total);
// After a line: the lines now in the file and the rays traced since start_progress. Nothing
// is reported before start_progress or after end_progress.
void report_progress(int lines_done, int lines_total, int64_t rays);
// Clears the line from a terminal; the next output starts on a line of its own.
void end_progress();
// With -f, before start_progress: the report names the frame (`frame` of `frames`) and adds the
// time left of the whole animation, this frame's and that of the `frames_after` frames still to
// trace, each taking `seconds_per_frame` (below 0: not known yet, this frame's own estimate
// then stands for each of them). Frame 0 is a single picture: no frame in the report.
void set_progress_frame(int frame, int frames, int frames_after, double seconds_per_frame);

}  // namespace zefra
