#include "driver/adaptive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "accel/flat_tree.h"
#include "base/messages.h"
#include "cost/cost.h"
#include "driver/image.h"
#include "driver/program.h"
#include "driver/trace.h"
#include "shading/shade.h"
#include "world/scene.h"

namespace zefra {

bool read_adaptive_option(const char* value) {
    char* end = nullptr;
    const double threshold = std::strtod(value, &end);
    if (end == value || !std::isfinite(threshold) || !(threshold >= 0)) return false;
    long depth = scene.adaptive_depth;
    if (*end == ',') {
        const char* digits = end + 1;
        if (*digits < '0' || *digits > '9') return false;
        depth = std::strtol(digits, &end, 10);
        if (depth < 1 || depth > MAX_ADAPTIVE_DEPTH) return false;
    }
    if (*end != '\0') return false;
    scene.adaptive_threshold = threshold;
    scene.adaptive_depth = static_cast<int16_t>(depth);
    return true;
}

void check_adaptive_option() {
    if (adaptive_on() && scene.iterations > 1)
        error("-A starts from one sample per pixel, not %d (-I or iterations)", scene.iterations);
}

void print_adaptive_statistics() {
    if (!adaptive_on()) return;
    std::printf("Pixels refined: %ld, with %ld more samples\n",
                static_cast<long>(scene.refined_pixels), static_cast<long>(scene.refined_samples));
}

void line_random::move_to(int to) {
    if (to < line) {
        line = 0;
        position = origin_position;
        generator = origin_generator;
    }
    rnd_set_position(position, generator);
    skip_lines(line, to);
    line = to;
    position = rnd_position();
    generator = rnd_generator_state();
}

line_random line_random_from_here() {
    const int16_t p = rnd_position();
    const uint32_t g = rnd_generator_state();
    return {0, p, g, p, g};
}

namespace {

// A line traced with one sample per pixel: each pixel's colour and its bytes, and with the cost
// picture the work of each pixel's sample.
struct first_pass {
    std::vector<color> colors;
    std::vector<uint8_t> bytes;
    std::vector<int64_t> work;
};

uint32_t saturated(int64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

// The line's pixels as the one-sample loops trace them (trace_line), keeping the colours. With
// `counted` (the cost picture) the shadow caches start empty, as the one-sample loops' lines do,
// so that a pixel's work does not depend on what its thread traced before.
template <bool counted, class stop_check>
bool trace_first_pass(const view& v, int line, ray& eye, first_pass* out,
                      const stop_check& stop) {
    if constexpr (counted) {
        forget_shadow_caches();
        out->work.resize(scene.xres);
    }
    const double y = 1 - line * v.dy;
    bool all_fixed;
    const vector* directions = thread_directions(v, y, &all_fixed);
    out->colors.resize(scene.xres);
    out->bytes.assign(3 * static_cast<std::size_t>(scene.xres), 0);
    double x = -1.0;
    for (int pixel = 0; pixel < scene.xres; pixel++) {
        color c;
        [[maybe_unused]] int64_t start = 0;
        if constexpr (counted) start = work_so_far();
        const bool traced =
            all_fixed ? trace_fixed_pixel(v, eye, directions[pixel], &c, stop)
                      : trace_pixel(v, x, y, eye, &c, stop,
                                    v.fixed_samples ? &directions[pixel] : nullptr);
        if (!traced) return false;
        if constexpr (counted) out->work[pixel] = work_so_far() - start;
        out->colors[pixel] = c;
        store_pixel(out->bytes.data() + 3 * static_cast<std::size_t>(pixel), c);
        x += v.dx;
    }
    return true;
}

// A colour as the picture shows it: each component within 0 ... 1, NaN as 0.
color shown(const color& c) {
    const auto clip = [](double d) { return d > 0 ? (d < 1 ? d : 1.0) : 0.0; };
    return {clip(c.r), clip(c.g), clip(c.b)};
}

// Whether two shown colours differ by more than the threshold in any component.
bool differ(const color& a, const color& b, double threshold) {
    return std::fabs(a.r - b.r) > threshold || std::fabs(a.g - b.g) > threshold ||
           std::fabs(a.b - b.b) > threshold;
}

// The strata of every level form a grid of side x side cells over the pixel. The first level's
// grid grows with the pixel's contrast to its neighbours: an edge of high contrast near the
// pixel's border costs much when every sample misses it, and a fine grid misses a strip along
// the border far less often. A pixel whose one-sample colour differs from a neighbour's by more
// than FINEST_GRID_CONTRAST times the threshold takes a 4 x 4 grid, by more than
// FINE_GRID_CONTRAST times a 3 x 3 grid, else a 2 x 2 grid. The first level has found the edge;
// every later level adds a 2 x 2 grid while the samples still differ.
constexpr double FINE_GRID_CONTRAST = 2.5;
constexpr double FINEST_GRID_CONTRAST = 3.5;
constexpr int LATER_GRID_SIDE = 2;
int first_strata_side(double contrast) {
    if (contrast > FINEST_GRID_CONTRAST * scene.adaptive_threshold) return 4;
    return contrast > FINE_GRID_CONTRAST * scene.adaptive_threshold ? 3 : 2;
}

uint64_t mix(uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The numbers of one extra sample, in [0, 1), from its own seed.
struct sample_numbers {
    uint64_t state;
    double next() {
        state = mix(state);
        return static_cast<double>(state >> 11) * 0x1p-53;
    }
};

// What -I's jitter makes of a drawn number in [0, 1): rnd_square's offset in -1 ... 1.
double jitter_offset(double u) {
    const double s = (u - 0.5) * 2.0;
    return s >= 0 ? s * s : -s * s;
}

// One pixel being refined: where it is and what its samples have come to.
struct pixel_samples {
    int line, column;
    double h, vv;  // the pixel's position on the image plane
    color sum;     // of the samples
    double weight;  // how many samples the sum holds
    color low, high;  // the smallest and largest shown components of the level's samples
    color lowest, highest;  // the smallest and largest components of all the samples
    int count;              // samples traced, the first included
};

// -I jitters each of the six components of the eye direction's offset (three along `right`,
// three along `up`) by a number of its own. Of each three, the one with the largest share of
// its axis is stratified on the level's grid; the other two are stratified on their own, each
// by a shuffle of the grid's cells into as many strata (a Latin hypercube), so that every
// sample's six numbers are independent and uniform as -I's are, and -A converges to the
// picture of -I with many samples.
struct level_strata {
    int side;
    int major[2];  // the stratified component of `right` (0 ... 2) and of `up` (3 ... 5)
    int8_t shuffle[6][16];  // cell -> stratum of 0 ... side * side - 1, for the other components
};

int largest_component(const vector& d) {
    const double x = std::fabs(d.x), y = std::fabs(d.y), z = std::fabs(d.z);
    return x >= y && x >= z ? 0 : (y >= z ? 1 : 2);
}

void shuffle_strata(const pixel_samples& p, int level, level_strata* s) {
    const int cells = s->side * s->side;
    sample_numbers n{mix((static_cast<uint64_t>(p.line) << 40) ^
                         (static_cast<uint64_t>(p.column) << 20) ^
                         (0x3c6ef372fe94f82bULL + static_cast<uint64_t>(level)))};
    for (int c = 0; c < 6; c++) {
        if (c == s->major[0] || c == s->major[1]) continue;
        for (int i = 0; i < cells; i++) s->shuffle[c][i] = static_cast<int8_t>(i);
        for (int i = cells - 1; i > 0; i--)
            std::swap(s->shuffle[c][i], s->shuffle[c][static_cast<int>(n.next() * (i + 1))]);
    }
}

// One extra sample in cell (sx, sy) of the level's grid. Its time and jitter come from the
// pixel's position and the sample's index; the picture's random numbers, which the shading
// draws from (area lights, blurred reflections), are placed from the same seed.
void extra_sample(const view& v, pixel_samples* p, int index, const level_strata& strata, int sx,
                  int sy, ray& eye) {
    const uint64_t key = (static_cast<uint64_t>(p->line) << 40) ^
                         (static_cast<uint64_t>(p->column) << 20) ^ static_cast<uint64_t>(index);
    sample_numbers n{mix(key)};
    const uint64_t place = mix(key ^ 0x6a09e667f3bcc909ULL);
    rnd_set_position(static_cast<int16_t>(place % 513), static_cast<uint32_t>(place >> 32));
    tracing.current_time = v.time_middle + (n.next() - 0.5) * 2.0 * v.time_span;
    // Without an antialias width of its own the scene's extra samples spread as -I's do for
    // many samples. The pixel's size is the picture's own, also where a one-thread trace
    // jitters by the size on the command line.
    const double width = scene.antialias > 0 ? scene.antialias : 1.0;
    const double wx = v.cam->half_width / scene.xres * width;
    const double wy = v.cam->half_width / scene.yres * width;
    const int side = strata.side;
    const int cell = sy * side + sx;
    const auto offset = [&](int c) {
        const double u = c == strata.major[0]   ? (sx + n.next()) / side
                         : c == strata.major[1] ? (sy + n.next()) / side
                                                : (strata.shuffle[c][cell] + n.next()) /
                                                      (side * side);
        return jitter_offset(u);
    };
    vector a, b;
    a.x = (offset(0) * wx + p->h) * v.right.x;
    a.y = (offset(1) * wx + p->h) * v.right.y;
    a.z = (offset(2) * wx + p->h) * v.right.z;
    b.x = (offset(3) * wy + p->vv) * v.up.x;
    b.y = (offset(4) * wy + p->vv) * v.up.y;
    b.z = (offset(5) * wy + p->vv) * v.up.z;
    eye.direction = vec_normalize(vec_add(v.cam->direction, vec_add(a, b)));
    color sample;
    trace_ray(&sample, &eye, 0, 1.0);
    p->sum = p->sum + sample;
    p->weight += 1;
    const color s = shown(sample);
    p->low = {std::min(p->low.r, s.r), std::min(p->low.g, s.g), std::min(p->low.b, s.b)};
    p->high = {std::max(p->high.r, s.r), std::max(p->high.g, s.g), std::max(p->high.b, s.b)};
    p->lowest = {std::min(p->lowest.r, sample.r), std::min(p->lowest.g, sample.g),
                 std::min(p->lowest.b, sample.b)};
    p->highest = {std::max(p->highest.r, sample.r), std::max(p->highest.g, sample.g),
                  std::max(p->highest.b, sample.b)};
    p->count++;
}

// Takes the extra samples of a pixel, level by level while the new samples of the level differ
// among themselves by more than the threshold; returns false when `stop` said so. On a first
// grid of 3 x 3 the middle cell is the first sample's: it is not traced again.
// One copy, whether the cost is counted or not: the functions it calls are inlined into it.
[[gnu::noinline]] bool refine_pixel(const view& v, pixel_samples* p, double contrast, ray& eye,
                                    const std::function<bool()>& stop) {
    level_strata strata;
    strata.side = first_strata_side(contrast);
    strata.major[0] = largest_component(v.right);
    strata.major[1] = 3 + largest_component(v.up);
    int index = 1;
    for (int level = 1; level <= scene.adaptive_depth; level++) {
        if (level > 1) strata.side = LATER_GRID_SIDE;
        const int side = strata.side;
        shuffle_strata(*p, level, &strata);
        p->low = {1, 1, 1};
        p->high = {0, 0, 0};
        for (int sy = 0; sy < side; sy++)
            for (int sx = 0; sx < side; sx++) {
                if (level == 1 && side % 2 == 1 && sx == side / 2 && sy == side / 2) continue;
                if (stop()) return false;
                extra_sample(v, p, index++, strata, sx, sy, eye);
            }
        if (!differ(p->low, p->high, scene.adaptive_threshold)) break;
    }
    return true;
}

// Refines the pixels of `here` (line `line`) that differ from one of their neighbours in the
// lines above and below (null outside the picture) into work->bytes. With `counted` each pixel's
// cost is the work of its first sample and of its extra samples, which start with empty shadow
// caches: pixels are refined in an order that depends on the blocks of lines.
template <bool counted>
bool refine_line(const view& v, int line, const first_pass* above, const first_pass& here,
                 const first_pass* below, ray& eye, const std::function<bool()>& stop,
                 line_work* work, uint16_t* progress) {
    work->bytes = here.bytes;
    const double threshold = scene.adaptive_threshold;
    const int width = scene.xres;
    const double y = 1 - line * v.dy;
    const double vv = v.cam->half_width * y;
    // The picture's random numbers as the one-sample passes leave them.
    const int16_t position = rnd_position();
    const uint32_t generator = rnd_generator_state();
    bool complete = true;
    [[maybe_unused]] uint32_t* costs = nullptr;
    if constexpr (counted) costs = cost_row(line);
    double x = -1.0;
    for (int column = 0; column < width; column++, x += v.dx) {
        work->pixels_done = static_cast<uint16_t>(column);
        if (progress != nullptr) *progress = work->pixels_done;
        const color c = shown(here.colors[column]);
        // The largest channel difference from a neighbour.
        double contrast = 0;
        for (const first_pass* row : {above, &here, below}) {
            if (row == nullptr) continue;
            for (int i = std::max(column - 1, 0); i <= std::min(column + 1, width - 1); i++) {
                const color o = shown(row->colors[i]);
                contrast = std::max({contrast, std::fabs(c.r - o.r), std::fabs(c.g - o.g),
                                     std::fabs(c.b - o.b)});
            }
        }
        if (!(contrast > threshold)) {
            if constexpr (counted) costs[column] = saturated(here.work[column]);
            continue;
        }
        pixel_samples p{line,
                        column,
                        v.cam->half_width * x * v.cam->aspect,
                        vv,
                        here.colors[column],
                        1,
                        {},
                        {},
                        here.colors[column],
                        here.colors[column],
                        1};
        [[maybe_unused]] int64_t start = 0;
        if constexpr (counted) {
            forget_shadow_caches();
            start = work_so_far();
        }
        if (!refine_pixel(v, &p, contrast, eye, stop)) {
            complete = false;
            break;
        }
        if constexpr (counted)
            costs[column] = saturated(here.work[column] + work_so_far() - start);
        // The average, kept within its samples' range, which rounding can leave by an
        // ulp: samples that all have one value average to exactly that value.
        color average = (1.0 / p.weight) * p.sum;
        average = {std::clamp(average.r, p.lowest.r, p.highest.r),
                   std::clamp(average.g, p.lowest.g, p.highest.g),
                   std::clamp(average.b, p.lowest.b, p.highest.b)};
        scale_to_white(&average);
        store_pixel(work->bytes.data() + 3 * static_cast<std::size_t>(column), average);
        scene.refined_pixels++;
        scene.refined_samples += p.count - 1;
    }
    rnd_set_position(position, generator);
    if (complete) work->pixels_done = static_cast<uint16_t>(width);
    return complete;
}

}  // namespace

namespace {

template <bool counted>
bool adaptive_block(const view& v, int first, int count, ray& eye, line_random* random,
                    const std::function<bool()>& stop,
                    const std::function<void(int, line_work*)>& finish, uint16_t* progress) {
    // Three passes in turn: the line above the one being refined, that line and the one below.
    first_pass passes[3];
    first_pass* above = nullptr;
    first_pass* here = &passes[1];
    first_pass* below = &passes[2];
    const auto pass = [&](int line, first_pass* out) {
        if (random != nullptr) random->move_to(line);
        if constexpr (counted) {
            // Another type of stop gives the counted pass instances of the pixel functions of
            // its own: the uncounted pass inlines them as it does without the cost picture.
            const auto counted_stop = [&stop] { return stop(); };
            return trace_first_pass<true>(v, line, eye, out, counted_stop);
        } else {
            return trace_first_pass<false>(v, line, eye, out, stop);
        }
    };
    if (first > 0) {
        above = &passes[0];
        if (!pass(first - 1, above)) return false;
    }
    if (!pass(first, here)) return false;
    line_work work;
    for (int line = first; line < first + count; line++) {
        const bool last = line + 1 >= scene.yres;
        if (!last && !pass(line + 1, below)) return false;
        work.pixels_done = 0;
        if (!refine_line<counted>(v, line, above, *here, last ? nullptr : below, eye, stop,
                                  &work, progress))
            return false;
        finish(line, &work);
        tracing.max_depth_reached = 0;
        first_pass* spare = above != nullptr ? above : &passes[0];
        above = here;
        here = below;
        below = spare;
    }
    return true;
}

}  // namespace

bool trace_adaptive_block(const view& v, int first, int count, ray& eye, line_random* random,
                          const std::function<bool()>& stop,
                          const std::function<void(int, line_work*)>& finish,
                          uint16_t* progress) {
    if (cost_wanted())
        return adaptive_block<true>(v, first, count, eye, random, stop, finish, progress);
    return adaptive_block<false>(v, first, count, eye, random, stop, finish, progress);
}

namespace {

// One thread: the passes follow the picture's random numbers as they stand, as the one-sample
// loop's do; a continued trace starts them where line 0 starts, moved on to the line above.
void trace_adaptive_single(const view& v, const char* name) {
    ray eye = eye_ray(v);
    begin_keyboard();
    const auto poll = [] {
        poll_keyboard();
        return false;
    };
    const int first = scene.line;
    if (first > 0) skip_lines(0, first - 1);
    const int count = scene.yres - first;
    if (count > 0)
        trace_adaptive_block(v, first, count, eye, nullptr, poll, [name](int line, line_work* w) {
            scene.line = static_cast<uint16_t>(line);
            std::copy(w->bytes.begin(), w->bytes.end(), line_row());
            scene.pixel = scene.xres;
            add_search_counts();
            write_line(name);
            print_progress();
            scene.line = static_cast<uint16_t>(line + 1);
            scene.pixel = 0;
        }, &scene.pixel);
    end_keyboard();
}

// The threads share out blocks of lines; this thread writes the finished lines in order.
struct adaptive_trace {
    const view* v;
    int first_line;
    int total;
    int block;
    line_random origin;
    std::mutex lock;
    std::condition_variable writer_wake;
    int next = 0;     // the next line to hand out (from first_line)
    int written = 0;  // lines written so far
    int ready = 0;    // lines done in order so far
    std::vector<std::unique_ptr<line_work>> lines;
    std::atomic<bool> stop{false};
};

void adaptive_worker(adaptive_trace* t, int index) {
    const std::vector<double> ior = start_tracing_thread(index);
    const view& v = *t->v;
    ray eye = eye_ray(v);
    line_random random = t->origin;
    const std::function<bool()> stopped = [t] { return t->stop.load(std::memory_order_relaxed); };
    const auto finish = [t](int line, line_work* w) {
        std::lock_guard<std::mutex> hold(t->lock);
        line_work* out = t->lines[line - t->first_line].get();
        out->bytes = w->bytes;
        take_line_counts(out);
        out->pixels_done = static_cast<uint16_t>(scene.xres);
        out->done = true;
        while (t->ready < t->total && t->lines[t->ready]->done) t->ready++;
        t->writer_wake.notify_one();
    };
    for (;;) {
        int at, count;
        {
            std::lock_guard<std::mutex> hold(t->lock);
            if (t->stop || t->next >= t->total) break;
            at = t->next;
            count = std::min(t->block, t->total - at);
            t->next += count;
            for (int i = at; i < at + count; i++) t->lines[i]->started = true;
        }
        if (!trace_adaptive_block(v, t->first_line + at, count, eye, &random, stopped, finish)) {
            // Stopped: the unfinished lines' figures are dropped (-c traces those lines again),
            // so that merging this thread's counts does not write the line counters while the
            // writer reports the lines finished before the stop.
            line_work unfinished;
            take_line_counts(&unfinished);
            break;
        }
    }
    merge_thread_counts();
}

void trace_adaptive_threaded(const view& v, const char* name, int threads) {
    adaptive_trace t;
    t.v = &v;
    t.first_line = scene.line;
    const int total = scene.yres - scene.line;
    t.total = total > 0 ? total : 0;
    t.block = std::clamp(t.total / (3 * threads), ADAPTIVE_BLOCK_LINES, 64);
    t.origin = line_random_from_here();
    t.lines.resize(static_cast<std::size_t>(t.total));
    for (auto& w : t.lines) w = std::make_unique<line_work>();

    begin_keyboard();
    set_immediate_exit(true);
    tracing_threads workers(threads, [&t](int index) { adaptive_worker(&t, index); });
    std::vector<const uint8_t*> rows;
    std::unique_lock<std::mutex> hold(t.lock);
    const auto due = [&t] { return t.stop || t.ready > t.written; };
    for (;;) {
        const int ready = t.ready;
        if (ready > t.written) {
            write_finished_lines(name, t.lines, t.first_line, t.written, ready, hold, &rows);
            t.written = ready;
        }
        if (t.written >= t.total || t.stop) break;
        if (keyboard_active) {
            t.writer_wake.wait_for(hold, std::chrono::milliseconds(1), due);
            if (key_waiting()) t.stop = true;
        } else {
            t.writer_wake.wait(hold, due);
        }
    }
    hold.unlock();
    workers.join();
    set_immediate_exit(false);

    if (t.written < t.total) {
        // Stopped: the lines finished in order go to the file; the rest are traced again by -c.
        t.written = write_lines_done_in_order(name, t.lines, t.first_line, t.written, t.total);
        scene.line = static_cast<uint16_t>(t.first_line + t.written);
        scene.pixel = 0;
        stop_trace();
    }
    end_keyboard();
}

}  // namespace

[[gnu::noinline]] void trace_lines_adaptive(const view& v, const char* name, int threads) {
    if (threads > 0)
        trace_adaptive_threaded(v, name, threads);
    else
        trace_adaptive_single(v, name);
}

}  // namespace zefra
