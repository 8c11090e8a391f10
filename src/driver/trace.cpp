// The picture loop and the one entry through which every eye, reflected and refracted ray goes.
// With -j the lines are shared among threads; every line then starts its random numbers where
// the one-thread loop would be if every sample drew exactly its seven numbers, so the picture is
// the same for every number of threads.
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
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "driver/camera.h"
#include "driver/compressed_picture.h"
#include "driver/image.h"
#include "driver/messages.h"
#include "driver/program.h"
#include "driver/progress.h"
#include "driver/scene.h"
#include "driver/stats.h"
#include "objects/intersect.h"
#include "shading/background.h"
#include "shading/shade.h"

namespace zefra {

void trace_ray(color* result, ray* r, int16_t depth, double weight) {
    if (depth > tracing.max_depth_reached) tracing.max_depth_reached = depth;
    const hit h = intersect_scene(*r);
    if (h.entry.object == nullptr)
        *result = background_color(*r);
    else
        *result = shade(h, *r, depth, weight);
}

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

// Everything the picture loop derives from the camera and the options once.
struct view {
    const camera* cam;
    vector right, up;
    double px, py;  // image-plane units per pixel, for the jitter
    double dx, dy;  // steps of x and y per pixel
    double weight;  // of one sample
    double time_middle, time_span;
    // No jitter and no time span: every sample of a pixel is the same ray at the same time.
    // The seven numbers are still drawn (skipped), as the picture's random stream needs them.
    bool fixed_samples;
};

bool negative_zero(double d) { return d == 0 && std::signbit(d); }

// The stack of a tracing thread: reserved address space, committed only as deep recursion
// needs it.
constexpr std::size_t WORKER_STACK_BYTES = 256UL * 1024 * 1024;

// Draws of the picture loop per sample: the time and six jitter offsets.
constexpr int DRAWS_PER_SAMPLE = 7;

// One pixel's colour. `stop` is asked before every sample; when it says so the pixel is
// abandoned and false returned.
template <class stop_check>
bool trace_pixel(const view& v, double x, double y, ray& eye, color* result, stop_check stop) {
    const camera* cam = v.cam;
    const double h = cam->half_width * x * cam->aspect;
    const double vv = cam->half_width * y;
    const double aa = scene.antialias;
    color acc = {0, 0, 0};
    // A jitter of exactly zero added to h or vv changes nothing, unless one of them is -0:
    // then every sample is the same ray, worked out once.
    const bool fixed = v.fixed_samples && !negative_zero(h) && !negative_zero(vv);
    if (fixed)
        eye.direction = vec_normalize(
            vec_add(cam->direction, vec_add(vec_scale(h, v.right), vec_scale(vv, v.up))));
    for (int k = scene.iterations - 1; k >= 0; k--) {
        if (stop()) return false;
        if (fixed) {
            tracing.current_time = v.time_middle;
            rnd_skip(DRAWS_PER_SAMPLE);
        } else {
            tracing.current_time =
                v.time_middle + (k + rnd_signed()) * v.time_span / scene.iterations;
            vector a, b;
            a.x = (rnd_square() * 0.5 * v.px * aa + h) * v.right.x;
            a.y = (rnd_square() * 0.5 * v.px * aa + h) * v.right.y;
            a.z = (rnd_square() * 0.5 * v.px * aa + h) * v.right.z;
            b.x = (rnd_square() * 0.5 * v.py * aa + vv) * v.up.x;
            b.y = (rnd_square() * 0.5 * v.py * aa + vv) * v.up.y;
            b.z = (rnd_square() * 0.5 * v.py * aa + vv) * v.up.z;
            eye.direction = vec_normalize(vec_add(cam->direction, vec_add(a, b)));
        }
        color sample;
        trace_ray(&sample, &eye, 0, 1.0);
        acc = acc + v.weight * sample;
    }
    clip_color(&acc, &acc);
    *result = acc;
    return true;
}

ray eye_ray(const view& v) {
    ray eye;
    eye.origin = v.cam->location;
    eye.direction = {0, 0, 1};
    eye.kind = RAY_EYE;
    eye.nearest = HUGE_DISTANCE;
    eye.stop_distance = 0;
    return eye;
}

// The single-threaded loop: the key press stops it at the start of a sample.
void trace_lines(const view& v, const char* name) {
    ray eye = eye_ray(v);
    begin_keyboard();
    while (scene.line < scene.yres) {
        // Each line's height comes from its index, so a continued trace meets exactly the rays
        // of an uninterrupted one.
        const double y = 1 - scene.line * v.dy;
        double x = -1.0;
        scene.pixel = 0;
        while (scene.pixel < scene.xres) {
            color c;
            trace_pixel(v, x, y, eye, &c, [] {
                poll_keyboard();
                return false;
            });
            put_pixel(c);
            x += v.dx;
            scene.pixel++;
        }
        write_line(name);
        print_progress();
        scene.line++;
    }
    end_keyboard();
}

// One line traced by a worker thread: its pixels and its figures for the progress report.
struct line_work {
    std::vector<uint8_t> bytes;
    int64_t rays = 0, hits = 0, shadow = 0, reflected = 0, refracted = 0, eye = 0;
    int16_t max_depth = 0;
    uint16_t pixels_done = 0;  // the whole line, or where a stop left it
    bool done = false;
    bool started = false;
};

struct shared_trace {
    const view* v;
    uint16_t first_line;
    std::mutex lock;
    std::condition_variable changed;
    uint16_t next_line;             // the next line to hand out
    uint16_t written;               // lines written so far (from first_line)
    int16_t next_position;          // random state at the start of next_line
    uint32_t next_generator;
    int window;                     // how far ahead of the writer lines may be traced
    std::vector<std::unique_ptr<line_work>> lines;
    std::atomic<bool> stop{false};
};

// Moves the calling thread's random numbers on by n draws, as the picture loop would.
void skip_draws(int64_t n) {
    while (n > 0) {
        const int64_t room = 512 - rnd_position();
        if (n <= room) {
            rnd_set_position(static_cast<int16_t>(rnd_position() + n), rnd_generator_state());
            return;
        }
        // Up to the table's end, then one draw past it, which the integer generator places.
        n -= room + 1;
        rnd_set_position(512, rnd_generator_state());
        rnd();
    }
}

void worker(shared_trace* t, int index) {
    tracing.thread_index = index;
    tracing.current_time = 0;
    const int entries = (scene.depth > 0 ? scene.depth : 0) + 2;
    std::vector<double> ior(static_cast<std::size_t>(entries));
    tracing.ior_stack = ior.data();
    tracing.ior_stack[0] = tracing.ior_stack[1] = OUTER_IOR;
    tracing.ior_top = 1;
    const view& v = *t->v;
    ray eye = eye_ray(v);
    const int64_t draws_per_line =
        static_cast<int64_t>(DRAWS_PER_SAMPLE) * scene.xres * scene.iterations;
    const auto stopped = [t] { return t->stop.load(std::memory_order_relaxed); };
    for (;;) {
        uint16_t line;
        line_work* work;
        int16_t start_position;
        uint32_t start_generator;
        {
            std::unique_lock<std::mutex> hold(t->lock);
            t->changed.wait(hold, [&] {
                return t->stop || t->next_line >= scene.yres ||
                       t->next_line - t->first_line < t->written + t->window;
            });
            if (t->stop || t->next_line >= scene.yres) break;
            line = t->next_line++;
            work = t->lines[line - t->first_line].get();
            work->started = true;
            start_position = t->next_position;
            start_generator = t->next_generator;
            rnd_set_position(start_position, start_generator);
            skip_draws(draws_per_line);
            t->next_position = rnd_position();
            t->next_generator = rnd_generator_state();
        }
        rnd_set_position(start_position, start_generator);
        tracing.max_depth_reached = 0;
        work->bytes.assign(3 * static_cast<std::size_t>(scene.xres), 0);
        const double y = 1 - line * v.dy;
        double x = -1.0;
        uint16_t pixel = 0;
        bool complete = true;
        for (; pixel < scene.xres; pixel++) {
            color c;
            if (!trace_pixel(v, x, y, eye, &c, stopped)) {
                complete = false;
                break;
            }
            store_pixel(&work->bytes[3 * static_cast<std::size_t>(pixel)], c);
            x += v.dx;
        }
        std::lock_guard<std::mutex> hold(t->lock);
        work->rays = scene.line_rays.take_local();
        work->hits = scene.line_hits.take_local();
        work->shadow = scene.line_shadow_rays.take_local();
        work->reflected = scene.line_reflected_rays.take_local();
        work->refracted = scene.line_refracted_rays.take_local();
        work->eye = scene.line_eye_rays.take_local();
        work->max_depth = tracing.max_depth_reached;
        work->pixels_done = pixel;
        work->done = complete;
        t->changed.notify_all();
        if (!complete) break;
    }
    merge_thread_counts();
}

// The figures of a line traced elsewhere become the current line's, for the report.
void take_line_figures(const line_work& w) {
    scene.line_rays = w.rays;
    scene.line_hits = w.hits;
    scene.line_shadow_rays = w.shadow;
    scene.line_reflected_rays = w.reflected;
    scene.line_refracted_rays = w.refracted;
    scene.line_eye_rays = w.eye;
    tracing.max_depth_reached = w.max_depth;
}

struct thread_start {
    shared_trace* trace;
    int index;
};

void* run_worker(void* arg) {
    const thread_start* start = static_cast<thread_start*>(arg);
    worker(start->trace, start->index);
    return nullptr;
}

// The threaded loop: workers trace lines; this thread writes them in order, reports their
// progress and watches the keyboard.
void trace_lines_threaded(const view& v, const char* name, int threads) {
    shared_trace t;
    t.v = &v;
    t.first_line = scene.line;
    t.next_line = scene.line;
    t.written = 0;
    t.next_position = rnd_position();
    t.next_generator = rnd_generator_state();
    t.window = 4 * threads + 4;
    const int total = scene.yres - scene.line;
    t.lines.resize(static_cast<std::size_t>(total > 0 ? total : 0));
    for (auto& w : t.lines) w = std::make_unique<line_work>();

    begin_keyboard();
    set_immediate_exit(true);
    std::vector<pthread_t> ids(static_cast<std::size_t>(threads));
    std::vector<thread_start> starts(static_cast<std::size_t>(threads));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, WORKER_STACK_BYTES);
    for (int i = 0; i < threads; i++) {
        starts[i] = {&t, i};
        if (pthread_create(&ids[i], &attr, run_worker, &starts[i]) != 0)
            error("could not start thread %d", i + 1);
    }
    pthread_attr_destroy(&attr);

    std::vector<const uint8_t*> rows;
    rows.reserve(static_cast<std::size_t>(t.window));
    std::unique_lock<std::mutex> hold(t.lock);
    for (;;) {
        // Every finished line next in order goes to the file without the lock held.
        int ready = t.written;
        while (ready < total && t.lines[ready]->done) ready++;
        if (ready > t.written) {
            rows.clear();
            for (int i = t.written; i < ready; i++) rows.push_back(t.lines[i]->bytes.data());
            hold.unlock();
            append_lines(name, rows.data(), static_cast<int>(rows.size()));
            for (int i = t.written; i < ready; i++) {
                scene.line = static_cast<uint16_t>(t.first_line + i);
                scene.pixel = scene.xres;
                take_line_figures(*t.lines[i]);
                print_progress();
            }
            hold.lock();
            for (int i = t.written; i < ready; i++) t.lines[i].reset();
            t.written = static_cast<uint16_t>(ready);
            t.changed.notify_all();
        }
        if (t.written >= total || t.stop) break;
        t.changed.wait_for(hold, std::chrono::milliseconds(1));
        if (keyboard_active && key_waiting()) {
            t.stop = true;
            t.changed.notify_all();
        }
    }
    hold.unlock();
    for (pthread_t id : ids) pthread_join(id, nullptr);
    set_immediate_exit(false);

    if (t.written < total) {
        // Stopped: lines finished in order are in the file; the first missing one is reported
        // as far as it got.
        while (t.written < total && t.lines[t.written]->done) {
            line_work* w = t.lines[t.written].get();
            append_line(name, w->bytes.data());
            scene.line = static_cast<uint16_t>(t.first_line + t.written);
            scene.pixel = scene.xres;
            take_line_figures(*w);
            print_progress();
            t.written++;
        }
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
    // A PNG's lines go to a Targa beside it, from which the PNG is written at the end.
    const bool png = is_png_name(output);
    const std::string working = png ? working_picture_name(output) : std::string(output);
    const char* name = working.c_str();
    bool png_finished = false;
    view v;
    v.cam = scene.camera;
    v.px = 2 * v.cam->half_width / scene.xres;
    v.py = 2 * v.cam->half_width / scene.yres;

    const auto check_png_size = [png] {
        if (png && (scene.xres == 0 || scene.yres == 0))
            error("a PNG picture needs a width and a height of at least 1");
    };
    if (scene.continue_trace && png && access(name, F_OK) != 0 && access(output, F_OK) == 0) {
        continue_finished_png(output);
        png_finished = true;
    } else if (scene.continue_trace) {
        continue_image(name);
        check_png_size();
    } else {
        scene.line = 0;
        check_png_size();
        create_image(name);
    }

    v.right = vec_cross(v.cam->sky, v.cam->direction);
    if (is_zero_vector(v.right)) error("direction vector can't be sky vector.");
    v.right = vec_normalize(v.right);
    v.up = vec_normalize(vec_cross(v.cam->direction, v.right));
    v.dx = 2.0 / scene.xres;
    v.dy = 2.0 / scene.yres;
    v.weight = 1.0 / scene.iterations;
    v.time_middle = (scene.time_end + scene.time_start) / 2;
    v.time_span = scene.time_end - scene.time_start;
    // Then a drawn number times zero is a zero, and adding it to the time, or to a pixel's
    // position, changes nothing (the time must not be -0, and the steps must be finite).
    v.fixed_samples = scene.antialias == 0 && v.time_span == 0 && !negative_zero(v.time_middle) &&
                      std::isfinite(v.px) && std::isfinite(v.py);

    if (scene.progress) start_progress(scene.line, scene.yres);
    if (scene.threads > 0)
        trace_lines_threaded(v, name, scene.threads);
    else
        trace_lines(v, name);
    finish_image(name);
    if (png && !png_finished) write_png_from_working(name, output);
    if (scene.progress) end_progress();
    print_statistics();
}

}  // namespace zefra
