/*
 * Turns counts of finished lines into one status line with pace and time left. A run goes from
 * start_progress through report_progress calls, which return early until a new line is due, to
 * end_progress, which wipes the line and clears the run's state. The frame data is held apart from
 * that state, so it outlives both resets and can be set before a run starts. Neither has a lock,
 * so calls must not overlap between threads.
 */
#include "driver/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace zefra {

namespace {

using steady = std::chrono::steady_clock;

struct progress_state {
    steady::time_point start, last_draw;
    int first_lines = 0;  // lines in the file at the start
    int last_tenth = 0;   // the last tenth printed as a plain line
    int drawn_width = 0;  // characters of the line now on the terminal
    bool terminal = false;
    bool drawn = false;
    bool started = false;
};

progress_state state;

// The frame of an animation being traced (frame 0: a single picture).
struct frame_context {
    int frame = 0;
    int frames = 0;
    int frames_after = 0;
    double seconds_per_frame = -1;
};

frame_context animation;

// "H:MM:SS"; hours grow as needed.
void format_time(char* out, std::size_t size, double seconds) {
    // Fractions are cut off and anything not above 0 shows as 0:00:00; 3725.9 becomes 1:02:05.
    const long long s = seconds > 0 ? static_cast<long long>(seconds) : 0;
    std::snprintf(out, size, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

}  // namespace

void start_progress(int lines_done, int lines_total) {
    state = progress_state{};
    state.start = steady::now();
    state.first_lines = lines_done;
    // A continued picture starts from the tenth it had reached: with 45 of 100 lines this is 4,
    // and the first plain line comes at 50.
    state.last_tenth = lines_total > 0 ? lines_done * 10 / lines_total : 10;
    state.terminal = isatty(STDOUT_FILENO) != 0;
    state.started = true;
}

void report_progress(int lines_done, int lines_total, int64_t rays) {
    if (!state.started || lines_total <= 0) return;
    const steady::time_point now = steady::now();
    const int tenth = lines_done * 10 / lines_total;
    if (state.terminal) {
        if (state.drawn && now - state.last_draw < std::chrono::milliseconds(100)) return;
    } else if (tenth <= state.last_tenth) {
        return;
    }
    state.last_tenth = tenth;
    state.last_draw = now;

    const double elapsed = std::chrono::duration<double>(now - state.start).count();
    // Lines from an earlier run took none of this run's time, so they stay out of the pace: going
    // from 30 to 50 of 100 lines in 40 s leaves 40 * 50 / 20 = 100 s.
    const int traced = lines_done - state.first_lines;
    char spent[32], left[32], speed[32];
    format_time(spent, sizeof spent, elapsed);
    if (traced > 0)
        format_time(left, sizeof left, elapsed * (lines_total - lines_done) / traced);
    else
        std::snprintf(left, sizeof left, "?");
    if (elapsed > 0)
        std::snprintf(speed, sizeof speed, "%.2fM", static_cast<double>(rays) / elapsed / 1e6);
    else
        std::snprintf(speed, sizeof speed, "?");
    char text[240];
    int width = std::snprintf(text, sizeof text,
                              "%3d%%  %d/%d lines  %s rays/s  elapsed %s  left %s",
                              static_cast<int>(100LL * lines_done / lines_total),
                              lines_done, lines_total, speed, spent, left);
    if (animation.frame > 0) {
        // The frames after this one each take what the frames before took, or else what this
        // one will have taken at its present pace.
        char whole[32];
        // With the same numbers a frame of unknown time counts as 40 * 100 / 20 = 200 s, so three
        // more frames make 100 + 3 * 200 = 700 s.
        const double per_frame = animation.seconds_per_frame >= 0
                                     ? animation.seconds_per_frame
                                     : traced > 0 ? elapsed * lines_total / traced : -1;
        if (traced > 0 && per_frame >= 0)
            format_time(whole, sizeof whole,
                        elapsed * (lines_total - lines_done) / traced +
                            per_frame * animation.frames_after);
        else
            std::snprintf(whole, sizeof whole, "?");
        // A second buffer is needed because text is itself an argument, and snprintf must not
        // write over its own input.
        char framed[240];
        width = std::snprintf(framed, sizeof framed, "frame %d/%d  %s  animation left %s",
                              animation.frame, animation.frames, text, whole);
        std::memcpy(text, framed, sizeof text);
    }
    if (state.terminal) {
        // Spaces cover the end of a longer line drawn before.
        const int pad = state.drawn_width > width ? state.drawn_width - width : 0;
        std::printf("\r%s%*s", text, pad, "");
        state.drawn_width = width;
        state.drawn = true;
    } else {
        std::printf("%s\n", text);
    }
    // The terminal line has no newline, so without the flush it could sit in the buffer.
    std::fflush(stdout);
}

void end_progress() {
    if (state.terminal && state.drawn) {
        std::printf("\r%*s\r", state.drawn_width, "");
        std::fflush(stdout);
    }
    state = progress_state{};
}

void set_progress_frame(int frame, int frames, int frames_after, double seconds_per_frame) {
    animation = {frame, frames, frames_after, seconds_per_frame};
}

}  // namespace zefra
