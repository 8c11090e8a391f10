#include "driver/lines.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "accel/flat_tree.h"
#include "base/messages.h"
#include "driver/image.h"
#include "driver/trace.h"

namespace zefra {

view start_view() {
    // Every field set (the rest by complete_view): a view is copied before it is completed.
    view v{};
    v.cam = scene.camera;
    v.px = 2 * v.cam->half_width / scene.xres;
    v.py = 2 * v.cam->half_width / scene.yres;
    return v;
}

void complete_view(view* vp) {
    view& v = *vp;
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
    // The columns' steps, worked out as trace_pixel works them out, x stepping from -1 by dx.
    v.across.clear();
    v.across_fixed = false;
    if (v.fixed_samples) {
        v.across.resize(scene.xres);
        v.across_fixed = true;
        double x = -1.0;
        for (vector& a : v.across) {
            const double h = v.cam->half_width * x * v.cam->aspect;
            v.across_fixed &= !negative_zero(h);
            a = vec_scale(h, v.right);
            x += v.dx;
        }
    }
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

int64_t draws_per_line() {
    return static_cast<int64_t>(DRAWS_PER_SAMPLE) * scene.xres * scene.iterations;
}

void skip_lines(int from, int to) { skip_draws(static_cast<int64_t>(to - from) * draws_per_line()); }

void take_line_figures(const line_work& w) {
    scene.line_rays = w.rays;
    scene.line_hits = w.hits;
    scene.line_shadow_rays = w.shadow;
    scene.line_reflected_rays = w.reflected;
    scene.line_refracted_rays = w.refracted;
    scene.line_eye_rays = w.eye;
    tracing.max_depth_reached = w.max_depth;
}

void write_finished_lines(const char* name, std::vector<std::unique_ptr<line_work>>& lines,
                          int first_line, int written, int ready,
                          std::unique_lock<std::mutex>& hold, std::vector<const uint8_t*>* rows) {
    rows->clear();
    for (int i = written; i < ready; i++) rows->push_back(lines[i]->bytes.data());
    hold.unlock();
    append_lines(name, rows->data(), static_cast<int>(rows->size()));
    for (int i = written; i < ready; i++) {
        scene.line = static_cast<uint16_t>(first_line + i);
        scene.pixel = scene.xres;
        take_line_figures(*lines[i]);
        print_progress();
    }
    hold.lock();
    for (int i = written; i < ready; i++) lines[i].reset();
}

int write_lines_done_in_order(const char* name, std::vector<std::unique_ptr<line_work>>& lines,
                              int first_line, int written, int total) {
    for (; written < total && lines[written]->done; written++) {
        const line_work& w = *lines[written];
        append_line(name, w.bytes.data());
        scene.line = static_cast<uint16_t>(first_line + written);
        scene.pixel = scene.xres;
        take_line_figures(w);
        print_progress();
    }
    return written;
}

namespace {
// Deep enough for the deepest recursion the scene language allows.
constexpr std::size_t TRACING_STACK_BYTES = 256UL * 1024 * 1024;
}  // namespace

namespace {

// The tracing threads, started as a set first needs them and kept: each waits for a set whose
// count includes its index, runs the set's body and waits again. Never destroyed, so that the
// program can end while they wait.
struct kept_threads {
    std::mutex lock;
    std::condition_variable work;  // the threads wait here for a set
    std::condition_variable idle;  // the owner waits here for the set to finish
    int started = 0;
    const std::function<void(int)>* body = nullptr;
    uint64_t set = 0;  // the number of the set now running
    int count = 0;     // threads of that set
    int running = 0;   // of them, those still in the body
};

kept_threads* threads_of(pid_t process) {
    // A child made by fork has none of its parent's threads.
    static kept_threads* kept = nullptr;
    static pid_t owner = 0;
    if (kept == nullptr || owner != process) {
        kept = new kept_threads;
        owner = process;
    }
    return kept;
}

struct thread_start {
    kept_threads* kept;
    int index;
};

void* run_tracing_thread(void* start) {
    const thread_start s = *static_cast<thread_start*>(start);
    delete static_cast<thread_start*>(start);
    kept_threads& k = *s.kept;
    uint64_t done = 0;
    std::unique_lock<std::mutex> hold(k.lock);
    for (;;) {
        k.work.wait(hold, [&] { return k.set != done && s.index < k.count; });
        done = k.set;
        const std::function<void(int)>* body = k.body;
        hold.unlock();
        (*body)(s.index);
        hold.lock();
        if (--k.running == 0) k.idle.notify_all();
    }
    return nullptr;
}

}  // namespace

tracing_threads::tracing_threads(int count, std::function<void(int)> body)
    : body_(std::move(body)) {
    kept_threads& k = *threads_of(getpid());
    std::lock_guard<std::mutex> hold(k.lock);
    ZEFRA_ASSERT_TEXT(k.running == 0, "one set of tracing threads at a time");
    if (k.started < count) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, TRACING_STACK_BYTES);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        for (int i = k.started; i < count; i++) {
            pthread_t id;
            auto* start = new thread_start{&k, i};
            if (pthread_create(&id, &attr, run_tracing_thread, start) != 0) {
                delete start;
                pthread_attr_destroy(&attr);
                error("could not start thread %d", i + 1);
            }
            k.started = i + 1;
        }
        pthread_attr_destroy(&attr);
    }
    k.body = &body_;
    k.count = count;
    k.running = count;
    k.set++;
    k.work.notify_all();
}

void tracing_threads::join() {
    if (joined_) return;
    kept_threads& k = *threads_of(getpid());
    std::unique_lock<std::mutex> hold(k.lock);
    k.idle.wait(hold, [&] { return k.running == 0; });
    joined_ = true;
}

}  // namespace zefra
