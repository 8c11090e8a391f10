// The picture loop. With -j the lines are shared among threads; every line then starts its
// random numbers where the one-thread loop would be if every sample drew exactly its seven
// numbers, so the picture is the same for every number of threads, and a continued trace ends in
// the same bytes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "accel/flat_tree.h"
#include "base/messages.h"
#include "cost/cost.h"
#include "driver/adaptive.h"
#include "driver/compressed_picture.h"
#include "driver/image.h"
#include "driver/lines.h"
#include "driver/program.h"
#include "driver/progress.h"
#include "driver/stats.h"
#include "driver/trace.h"
#include "objects/intersect.h"
#include "shading/background.h"
#include "shading/shade.h"
#include "window/preview.h"
#include "world/camera.h"
#include "world/scene.h"

namespace zefra {

void print_progress() {
    if (scene.pixel == 0) return;
    if (!scene.quiet && !scene.progress) {
        const double rays = static_cast<double>(scene.line_rays.value());
        std::printf(
            "line %3d. rays shot: %ld, hits: %ld, rel: %.2lf, ray/pxl: %.2lf\n"
            "          eye: %ld shad: %ld, refl: %ld, refr %ld, depth %d/%d\n",
            scene.line, static_cast<long>(scene.line_rays), static_cast<long>(scene.line_hits),
            static_cast<double>(scene.line_hits.value()) / rays, rays / scene.xres,
            static_cast<long>(scene.line_eye_rays), static_cast<long>(scene.line_shadow_rays),
            static_cast<long>(scene.line_reflected_rays),
            static_cast<long>(scene.line_refracted_rays), tracing.max_depth_reached,
            scene.depth);
    }
    scene.total_rays += scene.line_rays;
    scene.total_hits += scene.line_hits;
    scene.total_shadow_rays += scene.line_shadow_rays;
    scene.total_reflected_rays += scene.line_reflected_rays;
    scene.total_refracted_rays += scene.line_refracted_rays;
    scene.total_eye_rays += scene.line_eye_rays;
    scene.line_rays = scene.line_hits = scene.line_shadow_rays = 0;
    scene.line_reflected_rays = scene.line_refracted_rays = scene.line_eye_rays = 0;
    tracing.max_depth_reached = 0;
    if (scene.progress)
        report_progress(scene.line + (scene.pixel == scene.xres ? 1 : 0), scene.yres,
                        scene.total_rays);
}

namespace {

// The stack of a tracing thread: reserved address space, committed only as deep recursion
// needs it.

// The single-threaded loop: the key press stops it at the start of a sample. `cost` is told of
// each line and pixel (cost/cost.h).
template <class cost_hook>
void trace_lines(const view& v, const char* name, cost_hook cost) {
    ray eye = eye_ray(v);
    std::vector<vector> directions(v.fixed_samples ? scene.xres : 0);
    begin_keyboard();
    while (scene.line < scene.yres) {
        // Each line's height comes from its index, so a continued trace meets exactly the rays
        // of an uninterrupted one.
        const double y = 1 - scene.line * v.dy;
        double x = -1.0;
        scene.pixel = 0;
        uint8_t* row = line_row();
        const auto poll = [] {
            poll_keyboard();
            return false;
        };
        cost.line(scene.line);
        if (v.fixed_samples && eye_directions(v, y, directions.data())) {
            if (std::is_same_v<cost_hook, no_cost> && fixed_pairs()) {
                // Two pixels at a time; the stop of a key press ends the program in poll.
                color c[2];
                for (; scene.pixel + 1 < scene.xres; scene.pixel += 2) {
                    trace_fixed_pair(v, eye, directions.data() + scene.pixel, c, poll);
                    store_pixel(row + 3 * static_cast<std::size_t>(scene.pixel), c[0]);
                    store_pixel(row + 3 * static_cast<std::size_t>(scene.pixel + 1), c[1]);
                }
            }
            const vector* const end = directions.data() + directions.size();
            for (const vector* d = directions.data() + scene.pixel; d != end; ++d) {
                color c;
                cost.before();
                trace_fixed_pixel(v, eye, *d, &c, poll);
                cost.after(scene.pixel);
                store_pixel(row + 3 * static_cast<std::size_t>(scene.pixel), c);
                scene.pixel++;
            }
        } else {
            while (scene.pixel < scene.xres) {
                color c;
                cost.before();
                trace_pixel(v, x, y, eye, &c, poll,
                            v.fixed_samples ? &directions[scene.pixel] : nullptr);
                cost.after(scene.pixel);
                store_pixel(row + 3 * static_cast<std::size_t>(scene.pixel), c);
                x += v.dx;
                scene.pixel++;
            }
        }
        add_search_counts();
        write_line(name);
        print_progress();
        scene.line++;
    }
    end_keyboard();
}

// The state the workers and the writer share, under `lock`. A worker finishing a line takes its
// next one under the same hold; the writer is woken only when a batch of lines is ready in
// order, when the last line is done, or when a worker waits for room in the window, so that it
// does not take a tracer's core for every line.
struct shared_trace {
    const view* v;
    uint16_t first_line;
    std::mutex lock;
    std::condition_variable writer_wake;  // the writer waits here
    std::condition_variable room;         // workers wait here for room in the window
    int next_line;        // the next line to hand out (from first_line)
    int written;          // lines written so far (from first_line)
    int ready;            // lines done in order so far (from first_line), at least `written`
    int total;            // lines to trace
    int16_t next_position;  // random state at the start of next_line
    uint32_t next_generator;
    int window;  // how far ahead of the writer lines may be traced
    int batch;   // lines ready in order that wake the writer
    int waiting = 0;  // workers waiting for room
    std::vector<std::unique_ptr<line_work>> lines;
    std::atomic<bool> stop{false};

    // Whether the writer has something to do now (the lock held).
    bool writer_due() const {
        return stop || ready == total ||
               (ready > written && (ready - written >= batch || waiting > 0));
    }
};

template <class cost_hook>
void worker(shared_trace* t, int index) {
    const std::vector<double> ior = start_tracing_thread(index);
    const view& v = *t->v;
    ray eye = eye_ray(v);
    const int64_t line_draws = draws_per_line();
    const auto stopped = [t] { return t->stop.load(std::memory_order_relaxed); };
    std::unique_lock<std::mutex> hold(t->lock);
    for (;;) {
        if (!(t->stop || t->next_line >= t->total || t->next_line < t->written + t->window)) {
            // The window is full: the writer must take the lines ready before room comes.
            t->waiting++;
            if (t->writer_due()) t->writer_wake.notify_one();
            t->room.wait(hold, [&] {
                return t->stop || t->next_line >= t->total ||
                       t->next_line < t->written + t->window;
            });
            t->waiting--;
        }
        if (t->stop || t->next_line >= t->total) break;
        const int at = t->next_line++;
        line_work* work = t->lines[at].get();
        work->started = true;
        const int16_t start_position = t->next_position;
        const uint32_t start_generator = t->next_generator;
        rnd_set_position(start_position, start_generator);
        skip_draws(line_draws);
        t->next_position = rnd_position();
        t->next_generator = rnd_generator_state();
        hold.unlock();
        rnd_set_position(start_position, start_generator);
        const bool complete =
            trace_line(v, static_cast<uint16_t>(t->first_line + at), eye, work, stopped,
                       cost_hook{});
        hold.lock();
        take_line_counts(work);
        work->done = complete;
        while (t->ready < t->total && t->lines[t->ready]->done) t->ready++;
        if (t->writer_due()) t->writer_wake.notify_one();
        if (!complete) break;
    }
    hold.unlock();
    merge_thread_counts();
}

// The threaded loop: workers trace lines; this thread writes them in order, reports their
// progress and watches the keyboard.
void trace_lines_threaded(const view& v, const char* name, int threads) {
    shared_trace t;
    t.v = &v;
    t.first_line = scene.line;
    t.next_line = 0;
    t.written = 0;
    t.ready = 0;
    // A continued trace starts each missing line where the uninterrupted trace started it.
    skip_lines(0, scene.line);
    t.next_position = rnd_position();
    t.next_generator = rnd_generator_state();
    // Room for a few batches: a tracer rarely waits for the writer.
    t.window = std::max(4 * threads + 4, 32);
    t.batch = t.window / 4;
    const int total = scene.yres - scene.line;
    t.total = total > 0 ? total : 0;
    t.lines.resize(static_cast<std::size_t>(t.total));
    for (auto& w : t.lines) w = std::make_unique<line_work>();

    begin_keyboard();
    set_immediate_exit(true);
    const bool counted = cost_wanted();
    tracing_threads workers(threads, [&t, counted](int index) {
        if (counted)
            worker<counted_cost>(&t, index);
        else
            worker<no_cost>(&t, index);
    });

    std::vector<const uint8_t*> rows;
    rows.reserve(static_cast<std::size_t>(t.window));
    std::unique_lock<std::mutex> hold(t.lock);
    for (;;) {
        // Every finished line next in order goes to the file without the lock held.
        const int ready = t.ready;
        if (ready > t.written) {
            write_finished_lines(name, t.lines, t.first_line, t.written, ready, hold, &rows);
            t.written = ready;
            if (t.waiting > 0) t.room.notify_all();
        }
        if (t.written >= t.total || t.stop) break;
        if (keyboard_active) {
            // The key is looked at every millisecond.
            t.writer_wake.wait_for(hold, std::chrono::milliseconds(1),
                                   [&] { return t.writer_due(); });
            if (key_waiting()) {
                t.stop = true;
                t.room.notify_all();
            }
        } else {
            t.writer_wake.wait(hold, [&] { return t.writer_due(); });
        }
    }
    hold.unlock();
    workers.join();
    set_immediate_exit(false);

    if (t.written < total) {
        // Stopped: lines finished in order are in the file; the first missing one is reported
        // as far as it got.
        t.written = write_lines_done_in_order(name, t.lines, t.first_line, t.written, total);
        scene.line = static_cast<uint16_t>(t.first_line + t.written);
        scene.pixel = 0;
        if (t.written < total && t.lines[t.written]->started) {
            scene.pixel = t.lines[t.written]->pixels_done;
            take_line_figures(*t.lines[t.written]);
        }
        stop_trace();
    }
    end_keyboard();
}

}  // namespace

void trace_picture(const char* output) {
    view v = start_view();
    // A PNG's lines go to a Targa beside it, from which the PNG is written at the end.
    const picture_file picture = open_picture(output);
    const char* name = picture.working.c_str();

    // With threads a line depends on nothing but the picture: a continued trace jitters by the
    // pixel size of the file, as the uninterrupted trace did, whatever -w and -h say.
    if (scene.threads > 0) v = start_view();
    complete_view(&v);

    if (cost_wanted()) begin_cost_picture(scene.xres, scene.yres);
    preview_picture(output, scene.xres, scene.yres);
    if (picture.png_finished)
        preview_png(output);
    else
        preview_file_lines(name, scene.line);
    if (scene.progress) start_progress(scene.line, scene.yres);
    if (adaptive_on())
        trace_lines_adaptive(v, name, scene.threads);
    else if (scene.threads > 0)
        trace_lines_threaded(v, name, scene.threads);
    else if (cost_wanted())
        trace_lines(v, name, counted_cost{});
    else
        trace_lines(v, name, no_cost{});
    finish_image(name);
    if (picture.png && !picture.png_finished) write_png_from_working(name, output);
    if (scene.progress) end_progress();
    print_statistics();
    if (cost_wanted()) write_cost_picture(output);
    preview_finish();
}

}  // namespace zefra
