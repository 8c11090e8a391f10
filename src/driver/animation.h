// Animations: the options -f, -k and -D, the frames of a run with their clocks and file names,
// the look at a frame file before a continued run, and the frame loop of zefra.
#pragma once

#include <string>
#include <vector>

namespace zefra {

// Reads the value of option -f, -k or -D into the scene record; false when it does not parse
// (the caller prints the usage text).
bool read_animation_option(char letter, const char* value);

// One frame of the run.
struct frame {
    int number;        // 1 to frames
    double clock;      // the clock of the frame, whatever the slice
    std::string name;  // the picture file
};

// Frame `number` (1 to scene.frames) of the animation the options describe.
frame frame_of(int number);
// The file name of frame `number` of `frames`: the number, zero-padded to the digits of
// `frames`, put before the extension of the last part of the path (or at its end).
std::string frame_file_name(const std::string& output, int number, int frames);

// What a continued run finds of a frame's file.
enum class frame_file { missing, partial, complete };
// Looks at the frame's file (a PNG's working Targa first): a file of another size than the
// options ask for, or not a picture of the kind its name says, is the fatal error naming it.
frame_file look_at_frame_file(const frame& f);
// What the run finds of every frame of its slice, in order: all missing without -c. Looked at
// before any frame is traced, so that a refused file leaves every frame as it was.
std::vector<frame_file> look_at_frame_files();

// Prints the line that begins a frame: its number of all, its clock and its file.
void print_frame_line(const frame& f, frame_file found);

// The options as read from the command line, kept for every frame (called once, after them).
void keep_command_line_options();
// Gives back the previous frame's scene (if any) and sets the record to the options as the
// command line gave them, with the scene defaults and the frame's clock: ready for the scene
// to be read. `continued` makes the frame's trace continue its file.
void start_frame_scene(const frame& f, bool continued);
// Gives back the last frame's scene at the end of the animation.
void release_frame_scene();

// The figures of the whole animation, for the summary line after the last frame.
struct animation_totals {
    int traced = 0;    // frames traced (in part or whole) by this run
    int complete = 0;  // frames found complete and skipped
    long long rays = 0;
};
// Adds the frame just traced (its statistics printed) to the totals.
void count_frame(animation_totals* totals);
// The summary after the last frame; `tenths` is the time of the whole run.
void print_animation_summary(const animation_totals& totals, int tenths);

// The progress report of -p over the frames: which frame is being traced, and how long the
// frames already traced by this run took, for the time left of the whole animation.
void start_frame_progress(const frame& f, int frames_after, double seconds_per_frame);

// zefra's whole run with -f: every frame of the slice read afresh and traced; returns the
// exit status of a normal end.
int run_animation();
// -n with -f: every frame's scene of the slice read and checked as its trace would read it,
// each after its frame line; nothing traced, no file touched. Ends through error() at a fault.
void check_animation();
// Reads the frame's scene with its clock and traces it to its file (continuing the file when
// `continued`).
void trace_frame(const frame& f, bool continued);

}  // namespace zefra
