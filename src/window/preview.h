// The preview window (-v) as the tracer sees it. The core knows the window only through the
// table of operations below, which the program that has a window installs (install_window):
// nothing but the window's own file depends on the window library. Without a table, or without
// a display, -v is one warning line and the trace goes on as without it.
#pragma once

#include <cstdint>
#include <string>

namespace zefra {

// Events the window reports, as bits.
enum window_event : int {
    WINDOW_KEY = 1,     // a key other than Tab was pressed in the window
    WINDOW_CLOSED = 2,  // the window was closed
};

// The layers the window can show; Tab switches between them when the cost layer has lines.
enum window_layer : int { LAYER_PICTURE = 0, LAYER_COST = 1 };

struct window_operations {
    // Opens the window for a picture of width x height (or makes the open one that size,
    // cleared). False, with the reason, when there is no display.
    bool (*open)(int width, int height, std::string* why);
    // Copies whole lines (blue, green, red per pixel, 3 * width bytes each) into a layer.
    void (*lines)(int layer, int first, const uint8_t* const* rows, int count);
    // Draws what changed since the last call and sets the title.
    void (*draw)(const char* title);
    // The events since the last call (window_event bits); with `wait`, blocks until one comes.
    int (*events)(bool wait);
    void (*close)();
};

// Installed by the program's entry before the trace; null where the build has no window.
extern const window_operations* window_table;
// Installs this build's window table (or none): defined by the window room's library.
void install_window();

// -v was given.
extern bool preview_wanted;

// A new picture begins (each frame of an animation calls it again): opens or resizes the window
// when -v was given. `name` is the picture's file name, shown in the title.
void preview_picture(const char* name, int width, int height);
// Whether the window is open now; false without -v or without a display.
bool preview_open();
// Lines of the picture, in the order they reach the file (the picture writer calls it).
void preview_lines(int first, const uint8_t* const* rows, int count);
// Shows the first `count` lines of the Targa picture `working` (a continued trace's lines).
void preview_file_lines(const char* working, int count);
// Shows the whole of a finished PNG picture (-c of a PNG trace that had ended).
void preview_png(const char* name);
// Looks at the window's events (at most every few milliseconds): true when they stop the trace
// (a key unless -x, or the window closed).
bool preview_stop_requested();
// The picture is complete: draws the last lines, then, unless -x, waits for a key or the
// window's closing; then closes it. While more pictures are to come (the frames of an
// animation) it only draws: the window stays open for the next frame.
void preview_finish();
// Whether more pictures follow the one being traced (set by the frame loops).
void preview_more_pictures(bool more);
// Closes the window at once (an early end).
void preview_close();
// Closes the window and forgets -v and the warning given (in-process reruns: tests, fuzzing).
void preview_reset();

}  // namespace zefra
