/*
 * Shows a picture in a window while it is traced, reaching the window only through the function
 * table window_table. preview_picture opens the window and starts a fresh state; lines then come
 * from the tracer, a partly written file or a PNG and go to the picture layer, while traced lines
 * also update a grey cost layer. Drawing and event checks are limited by time. preview_finish
 * completes the display and either keeps the window for the next frame or closes it. Everything
 * shares one unlocked state, so calls must not overlap, and most do nothing unless a window is
 * open.
 */
#include "window/preview.h"

#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cost/cost.h"
#include "base/messages.h"
#include "world/scene.h"

namespace zefra {

const window_operations* window_table = nullptr;
bool preview_wanted = false;

namespace {

using steady = std::chrono::steady_clock;

// About 30 pictures a second at most; events are looked at more often, so that a key stops the
// trace without a noticeable wait.
constexpr auto DRAW_EVERY = std::chrono::milliseconds(33);
constexpr auto EVENTS_EVERY = std::chrono::milliseconds(10);

// Replaced whole for each picture opened; only `warned` and `more_pictures` are carried over.
struct preview_state {
    bool open = false;
    bool warned = false;
    std::string name;
    int width = 0, height = 0;
    int lines_done = 0;   // lines of the picture shown, from the top
    int first_traced = 0;  // lines already in the file when the trace began
    steady::time_point start, last_draw, last_events;
    bool drawn = false;
    // The cost layer: the range its levels were worked out with, and the lines shown.
    cost_range range, shown_range;
    std::vector<uint8_t> cost_bytes;  // one line of the cost layer
    bool more_pictures = false;       // frames follow this picture
};

preview_state state;

// "H:MM:SS"
void format_time(char* out, std::size_t size, double seconds) {
    // Negative and NaN inputs fail the comparison and count as 0. 3725 seconds gives "1:02:05".
    const long long s = seconds > 0 ? static_cast<long long>(seconds) : 0;
    std::snprintf(out, size, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

// The time left assumes the remaining lines cost as much as those traced in this run. With 480
// lines, 100 of them already in the file, 200 done and 50 seconds elapsed, 100 were traced, so 50
// * 280 / 100 = 140 seconds: " - 41% - 0:02:20 left". Until a line is traced the time shows as
// "?", which also avoids dividing by zero.
std::string title(bool finished) {
    const int percent =
        state.height > 0 ? static_cast<int>(100LL * state.lines_done / state.height) : 100;
    char text[64];
    if (finished || state.lines_done >= state.height) {
        std::snprintf(text, sizeof text, " - 100%% - done");
    } else {
        const int traced = state.lines_done - state.first_traced;
        const double elapsed = std::chrono::duration<double>(steady::now() - state.start).count();
        char left[32] = "?";
        if (traced > 0)
            format_time(left, sizeof left,
                        elapsed * (state.height - state.lines_done) / traced);
        std::snprintf(text, sizeof text, " - %d%% - %s left", percent, left);
    }
    return state.name + text;
}

// The cost layer's lines [first, first + count) in the range `r`.
void send_cost_lines(int first, int count, cost_range r) {
    state.cost_bytes.resize(3 * static_cast<std::size_t>(state.width));
    // Taken after the resize, which may move the buffer.
    const uint8_t* row = state.cost_bytes.data();
    for (int y = first; y < first + count; y++) {
        const uint32_t* c = cost_row(y);
        if (c == nullptr) continue;
        for (int x = 0; x < state.width; x++) {
            const uint8_t level = cost_level(c[x], r);
            // The same level in all three bytes of a pixel makes it grey.
            std::memset(&state.cost_bytes[3 * static_cast<std::size_t>(x)], level, 3);
        }
        window_table->lines(LAYER_COST, y, &row, 1);
    }
}

// New cost lines in the range so far; every line again when the costliest pixel has grown by
// more than a quarter since the levels were worked out (or at the end, exactly).
void update_cost(int first, int count, bool final_range) {
    if (cost_width() != state.width || cost_height() != state.height) return;
    state.range = final_range ? cost_range_of(0, state.height)
                              : joined(state.range, cost_range_of(first, count));
    const cost_range r = state.range;
    // If the levels were worked out with a high of 1000, everything is sent again once the high
    // passes 1250. Until then new lines use the older range, so that they match the lines already
    // shown.
    if (final_range || r.high > state.shown_range.high + state.shown_range.high / 4 ||
        r.low < state.shown_range.low) {
        state.shown_range = r;
        // Relies on lines_done already counting the new lines, so callers raise it before calling
        // update_cost.
        send_cost_lines(0, state.lines_done, r);
    } else {
        send_cost_lines(first, count, state.shown_range);
    }
}

void draw_if_due(bool force) {
    const steady::time_point now = steady::now();
    if (!force && state.drawn && now - state.last_draw < DRAW_EVERY) return;
    state.last_draw = now;
    state.drawn = true;
    window_table->draw(title(false).c_str());
}

}  // namespace

void preview_picture(const char* name, int width, int height) {
    if (!preview_wanted) return;
    if (window_table == nullptr) {
        if (!state.warned) warning("this build of Zefra has no window: -v is ignored");
        state.warned = true;
        return;
    }
    std::string why;
    if (!window_table->open(width, height, &why)) {
        if (!state.warned) warning("no window (%s): -v is ignored", why.c_str());
        state.warned = true;
        state.open = false;
        return;
    }
    const bool warned = state.warned, more = state.more_pictures;
    // Clears the line counts, times and cost ranges of the previous frame, whose window may still
    // be open.
    state = preview_state{};
    state.warned = warned;
    state.more_pictures = more;
    state.open = true;
    const char* slash = std::strrchr(name, '/');
    state.name = slash != nullptr ? slash + 1 : name;
    state.width = width;
    state.height = height;
    state.start = state.last_events = steady::now();
}

bool preview_open() { return state.open; }

void preview_lines(int first, const uint8_t* const* rows, int count) {
    if (!state.open || count <= 0) return;
    window_table->lines(LAYER_PICTURE, first, rows, count);
    // Only ever raised here, so a strip arriving out of order cannot move the progress back.
    if (first + count > state.lines_done) state.lines_done = first + count;
    update_cost(first, count, false);
    draw_if_due(false);
}

// The bytes of a Targa picture's header, before its first line (as the picture writer makes it).
constexpr long TARGA_HEADER_BYTES = 18;

void preview_file_lines(const char* working, int count) {
    if (!state.open || count <= 0 || state.width == 0) return;
    FILE* f = std::fopen(working, "rb");
    if (f == nullptr) return;
    std::vector<uint8_t> row(3 * static_cast<std::size_t>(state.width));
    const uint8_t* rows[1] = {row.data()};
    if (std::fseek(f, TARGA_HEADER_BYTES, SEEK_SET) == 0) {
        for (int y = 0; y < count; y++) {
            // A short read ends the loop, leaving lines_done at the number of whole lines read.
            if (std::fread(row.data(), 1, row.size(), f) != row.size()) break;
            window_table->lines(LAYER_PICTURE, y, rows, 1);
            state.lines_done = y + 1;
        }
    }
    std::fclose(f);
    // Lines read from the file took no tracing time, so the estimate of time left must not count
    // them.
    state.first_traced = state.lines_done;
    draw_if_due(true);
}

void preview_png(const char* name) {
    if (!state.open || state.width == 0) return;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, name)) return;
    image.format = PNG_FORMAT_BGR;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A picture of another size is not shown. The row stride of 0 asks libpng for rows without
    // padding, which the row pointers below depend on.
    if (static_cast<int>(image.width) == state.width &&
        static_cast<int>(image.height) == state.height &&
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::vector<const uint8_t*> rows(static_cast<std::size_t>(state.height));
        for (int y = 0; y < state.height; y++)
            rows[static_cast<std::size_t>(y)] =
                pixels.data() + 3 * static_cast<std::size_t>(y) * state.width;
        window_table->lines(LAYER_PICTURE, 0, rows.data(), state.height);
        state.lines_done = state.first_traced = state.height;
    }
    png_image_free(&image);
    draw_if_due(true);
}

// Cheap to call often: within 10 ms of the last look it returns false at once. Closing the window
// stops the trace whatever the settings, while a key does so only with exit_enabled. After a close
// the answer is true just once, since later calls find no open window.
bool preview_stop_requested() {
    if (!state.open) return false;
    const steady::time_point now = steady::now();
    if (now - state.last_events < EVENTS_EVERY) return false;
    state.last_events = now;
    draw_if_due(false);
    const int events = window_table->events(false);
    if (events & WINDOW_CLOSED) {
        preview_close();
        return true;
    }
    return (events & WINDOW_KEY) != 0 && scene.exit_enabled;
}

void preview_finish() {
    if (!state.open) return;
    state.lines_done = state.height;
    // The exact range of the whole picture replaces the joined one, and every cost line is sent
    // again with it.
    update_cost(0, state.height, true);
    state.drawn = true;
    window_table->draw(title(true).c_str());
    // The window stays open without waiting for a key, so preview_more_pictures must be called
    // before this point.
    if (state.more_pictures) return;
    if (scene.exit_enabled) {
        // The console's last lines come before the wait, wherever standard output goes.
        std::fflush(stdout);
        while ((window_table->events(true) & (WINDOW_KEY | WINDOW_CLOSED)) == 0) {
        }
    }
    preview_close();
}

void preview_more_pictures(bool more) { state.more_pictures = more; }

void preview_close() {
    if (!state.open) return;
    // Cleared first, so a second close does nothing.
    state.open = false;
    window_table->close();
}

void preview_reset() {
    // Must come before the state is replaced, or the open flag would be lost and the window never
    // closed.
    preview_close();
    state = preview_state{};
    preview_wanted = false;
}

}  // namespace zefra
