// Start-up, the clock, the keyboard stop and the floating-point exception handler.
#pragma once

#include <cstdint>

namespace zefra {

// The whole program after the command line: returns the exit status of a normal end.
int run_program(int argc, char** argv);
// The program up to its first ray: banner, options, the scene read, bounds built, tracing state
// prepared.
void read_scene_for_trace(int argc, char** argv);
// Its two parts: the banner and the options (with -n the check of the scene, or of every frame's,
// and the end); then the scene read, bounds built, tracing state prepared (once per frame of an
// animation).
void start_program(int argc, char** argv);
void read_and_prepare();
// read_and_prepare, then the picture traced to `output`: the one place a still and each frame of an
// animation are traced from, so that the picture loop is compiled once, as for a still alone.
void read_and_trace(const char* output);

void start_clock();
int32_t elapsed_tenths();
// Tenths of a second for an elapsed time in seconds, through ticks of 1/18.2 second.
int32_t tenths_from_seconds(double seconds);

// The key-press stop: active only while tracing with a terminal on standard input.
void begin_keyboard();
void end_keyboard();
// Set while the key-press stop is active (a terminal on standard input, or the preview window
// open); without either it is never set and polling costs one test per sample.
extern bool keyboard_active;
void check_keyboard();
// Whether a key is waiting on the terminal (left unread), or the preview window asks to stop.
bool key_waiting();
inline void poll_keyboard() {
    if (keyboard_active) check_keyboard();
}
[[noreturn]] void stop_trace();

void install_fpe_handler();

// Returns every global to its state at program start and applies the option and scene
// defaults, so that tests and fuzz harnesses can run the program's stages again in-process.
void reset_program_state();
// Frees what a read scene holds: its objects, the light list, the camera and the refractive-index
// stack (a frame's scene before the next is read; the fuzz harnesses between runs).
void release_scene();

}  // namespace zefra
