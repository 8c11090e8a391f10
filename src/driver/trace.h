// The picture loop.
#pragma once

namespace zefra {

// Traces the scene into the picture file name, line by line (continuing a stopped trace with -c).
void trace_picture(const char* name);
// Ends a line's statistics: prints them (unless -s or -p), adds them to the totals and reports
// the progress with -p.
void print_progress();

}  // namespace zefra
