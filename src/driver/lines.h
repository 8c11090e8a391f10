// Tracing lines of the picture: the view every loop derives from the camera, one pixel's colour,
// one line into a row of bytes with its figures, and the random numbers a line starts from.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include <pthread.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "accel/flat_tree.h"
#include "cost/cost.h"
#include "driver/image.h"
#include "math/raymath.h"
#include "objects/intersect.h"
#include "shading/shade.h"
#include "world/camera.h"
#include "world/scene.h"

namespace zefra {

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
    // With fixed samples, each column's step along `right` (h * right), the same on every line,
    // and whether no column sits at a position of -0.
    std::vector<vector> across;
    bool across_fixed = false;
};

// The jitter units per pixel come from the size given on the command line, before a continued
// file sets the picture's own size: the view starts with them, and is completed after.
view start_view();
// The directions, steps and sample weights; ends through error() if the sky is the direction.
void complete_view(view* v);

// Sets up the calling tracing thread's state (its index, the time, the refractive-index stack)
// and returns the stack's storage, which the thread keeps while it traces. Inline, as is
// take_line_counts: each picture loop's threads inline their own copy.
inline std::vector<double> start_tracing_thread(int index) {
    tracing.thread_index = index;
    tracing.current_time = 0;
    const int entries = (scene.depth > 0 ? scene.depth : 0) + 2;
    std::vector<double> ior(static_cast<std::size_t>(entries));
    tracing.ior_stack = ior.data();
    tracing.ior_stack[0] = tracing.ior_stack[1] = OUTER_IOR;
    tracing.ior_top = 1;
    return ior;
}

// Tracing threads, each running body(index), with stacks deep enough for the deepest recursion.
// A thread that cannot start is the fatal error. The owner joins them before it goes, and one
// set runs at a time. The threads stay for the next set (the frames of an animation start theirs
// for every frame): each waits for its next body between sets.
class tracing_threads {
public:
    tracing_threads(int count, std::function<void(int)> body);
    tracing_threads(const tracing_threads&) = delete;
    tracing_threads& operator=(const tracing_threads&) = delete;
    // Waits for every thread to finish its body.
    void join();

private:
    std::function<void(int)> body_;
    bool joined_ = false;
};

// Compares the bits at once: -0 is the one value with the sign bit alone set.
inline bool negative_zero(double d) {
    return std::bit_cast<uint64_t>(d) == 0x8000000000000000ULL;
}

// Draws of the picture loop per sample: the time and six jitter offsets.
constexpr int DRAWS_PER_SAMPLE = 7;

// A pixel's colour brought into range for store_pixel: one brighter than white is scaled down to
// keep its hue, as clip_color does. Negative components (and NaNs) are left as they are:
// store_pixel stores them as 0, which is what clip_color's raising them to 0 comes to.
inline void scale_to_white(color* c) {
    double m = c->r > c->g ? c->r : c->g;
    m = m > c->b ? m : c->b;
    if (m > 1.0) {
        c->r /= m;
        c->g /= m;
        c->b /= m;
    }
}

// One pixel's colour, for store_pixel. `stop` is asked before every sample; when it says so the
// pixel is abandoned and false returned. `line_direction`, when given, is the pixel's eye
// direction for fixed samples as eye_directions worked it out.
template <class stop_check>
bool trace_pixel(const view& v, double x, double y, ray& eye, color* result, stop_check stop,
                 const vector* line_direction = nullptr) {
    const camera* cam = v.cam;
    const double h = cam->half_width * x * cam->aspect;
    const double vv = cam->half_width * y;
    const double aa = scene.antialias;
    color acc = {0, 0, 0};
    // A jitter of exactly zero added to h or vv changes nothing, unless one of them is -0:
    // then every sample is the same ray, worked out once.
    const bool fixed = v.fixed_samples && !negative_zero(h) && !negative_zero(vv);
    if (fixed)
        eye.direction = line_direction != nullptr
                             ? *line_direction
                             : vec_normalize(vec_add(cam->direction, vec_add(vec_scale(h, v.right),
                                                                             vec_scale(vv, v.up))));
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
    scale_to_white(&acc);
    *result = acc;
    return true;
}

// The eye directions of a line's pixels for fixed samples (v.fixed_samples), the same values
// trace_pixel would work out pixel by pixel, x stepping from -1 by v.dx as the loops step it.
// Worked out in one pass, the square roots and divisions of neighbouring pixels overlap instead
// of each waiting in front of its pixel's trace. `out` holds scene.xres directions. Returns
// whether every pixel of the line has fixed samples (no position of -0), so that
// trace_fixed_pixel serves the whole line.
inline bool eye_directions(const view& v, double y, vector* out) {
    const camera* cam = v.cam;
    const double vv = cam->half_width * y;
    const vector up = vec_scale(vv, v.up);
    const vector* across = v.across.data();
    const int width = scene.xres;
    int pixel = 0;
#if defined(__SSE2__)
    // Two pixels at a time, one in each lane: each lane's operations are vec_normalize's and
    // vec_add's, in their order.
    const __m128d dir_x = _mm_set1_pd(cam->direction.x), dir_y = _mm_set1_pd(cam->direction.y),
                  dir_z = _mm_set1_pd(cam->direction.z);
    const __m128d up_x = _mm_set1_pd(up.x), up_y = _mm_set1_pd(up.y), up_z = _mm_set1_pd(up.z);
    const __m128d one = _mm_set1_pd(1.0);
    for (; pixel + 1 < width; pixel += 2) {
        const vector& a0 = across[pixel];
        const vector& a1 = across[pixel + 1];
        const __m128d x = _mm_add_pd(dir_x, _mm_add_pd(_mm_set_pd(a1.x, a0.x), up_x));
        const __m128d y2 = _mm_add_pd(dir_y, _mm_add_pd(_mm_set_pd(a1.y, a0.y), up_y));
        const __m128d z = _mm_add_pd(dir_z, _mm_add_pd(_mm_set_pd(a1.z, a0.z), up_z));
        const __m128d length = _mm_sqrt_pd(_mm_add_pd(
            _mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y2, y2)), _mm_mul_pd(z, z)));
        const __m128d k = _mm_div_pd(one, length);
        alignas(16) double nx[2], ny[2], nz[2];
        _mm_store_pd(nx, _mm_mul_pd(k, x));
        _mm_store_pd(ny, _mm_mul_pd(k, y2));
        _mm_store_pd(nz, _mm_mul_pd(k, z));
        out[pixel] = {nx[0], ny[0], nz[0]};
        out[pixel + 1] = {nx[1], ny[1], nz[1]};
    }
#endif
    for (; pixel < width; pixel++)
        out[pixel] = vec_normalize(vec_add(cam->direction, vec_add(across[pixel], up)));
    return v.across_fixed && !negative_zero(vv);
}

// The eye directions of line height y for fixed samples in the calling thread's buffer, grown once
// to the picture's width; null without fixed samples. `all_fixed` is eye_directions' answer.
inline const vector* thread_directions(const view& v, double y, bool* all_fixed) {
    static thread_local std::vector<vector> directions;
    *all_fixed = false;
    if (!v.fixed_samples) return nullptr;
    directions.resize(scene.xres);
    *all_fixed = eye_directions(v, y, directions.data());
    return directions.data();
}

// trace_pixel for a pixel of fixed samples whose eye direction eye_directions worked out.
template <class stop_check>
bool trace_fixed_pixel(const view& v, ray& eye, const vector& direction, color* result,
                       stop_check stop) {
    eye.direction = direction;
    color acc = {0, 0, 0};
    if (scene.iterations == 1) {
        // One sample of weight 1 is the pixel: 0 + 1 * c differs from c only in the sign of a
        // zero, which store_pixel stores as 0 either way.
        if (stop()) return false;
        tracing.current_time = v.time_middle;
        rnd_skip(DRAWS_PER_SAMPLE);
        trace_ray(&acc, &eye, 0, 1.0);
    } else {
        for (int k = scene.iterations - 1; k >= 0; k--) {
            if (stop()) return false;
            tracing.current_time = v.time_middle;
            rnd_skip(DRAWS_PER_SAMPLE);
            color sample;
            trace_ray(&sample, &eye, 0, 1.0);
            acc = acc + v.weight * sample;
        }
    }
    scale_to_white(&acc);
    *result = acc;
    return true;
}

// Whether a line of fixed samples may be traced two pixels at a time (trace_fixed_pair): one
// sample a pixel, and eye rays the scene's root searches in pairs.
inline bool fixed_pairs() { return scene.iterations == 1 && eye_pairs_listed(); }

// trace_fixed_pixel for two neighbouring pixels (fixed_pairs() true) whose eye rays are searched
// together: the same colours, random draws and counts as trace_fixed_pixel on each in turn (the
// search draws no random numbers and changes nothing the first pixel's shading reads). `stop`
// is asked for both pixels before either is traced; returns how many were done (0, 1 or 2), a
// stop leaving the rest undone.
template <class stop_check>
int trace_fixed_pair(const view& v, ray& eye, const vector* directions, color* result,
                     stop_check stop) {
    if (stop()) return 0;
    if (stop()) {
        eye.direction = directions[0];
        tracing.current_time = v.time_middle;
        rnd_skip(DRAWS_PER_SAMPLE);
        trace_ray(&result[0], &eye, 0, 1.0);
        scale_to_white(&result[0]);
        return 1;
    }
    ray second = eye;
    eye.direction = directions[0];
    second.direction = directions[1];
    hit found[2];
    tracing.current_time = v.time_middle;
    rnd_skip(DRAWS_PER_SAMPLE);
    intersect_eye_pair(&eye, &second, &found[0], &found[1]);
    trace_found(&result[0], found[0], eye, 0, 1.0);
    scale_to_white(&result[0]);
    tracing.current_time = v.time_middle;
    rnd_skip(DRAWS_PER_SAMPLE);
    trace_found(&result[1], found[1], second, 0, 1.0);
    scale_to_white(&result[1]);
    eye = second;
    return 2;
}

// The eye ray every pixel of the loop reuses.
ray eye_ray(const view& v);

// Moves the calling thread's random numbers on by n draws, as the picture loop would.
void skip_draws(int64_t n);

// The draws of one line if every sample draws exactly its seven numbers.
int64_t draws_per_line();

// Moves the calling thread's random numbers from where line `from` starts to where line `to`
// (not before it) starts. The picture's random numbers as they stand when tracing begins are
// where line 0 starts, in a new and in a continued trace alike.
void skip_lines(int from, int to);

// One line traced away from the writer: its pixels and its figures for the progress report.
struct line_work {
    std::vector<uint8_t> bytes;
    int64_t rays = 0, hits = 0, shadow = 0, reflected = 0, refracted = 0, eye = 0;
    int16_t max_depth = 0;
    uint16_t pixels_done = 0;  // the whole line, or where a stop left it
    bool done = false;
    bool started = false;
};

// Traces a line into work->bytes with the calling thread's random numbers as they stand; sets
// pixels_done and returns whether the line is complete (false when `stop` said so). `cost` is
// told of the line and of each pixel (cost/cost.h).
template <class stop_check, class cost_hook = no_cost>
bool trace_line(const view& v, uint16_t line, ray& eye, line_work* work, stop_check stop,
                cost_hook cost = {}) {
    tracing.max_depth_reached = 0;
    work->bytes.assign(3 * static_cast<std::size_t>(scene.xres), 0);
    const double y = 1 - line * v.dy;
    bool all_fixed;
    const vector* directions = thread_directions(v, y, &all_fixed);
    uint8_t* row = work->bytes.data();
    uint16_t pixel = 0;
    bool complete = true;
    cost.line(line);
    if (all_fixed && std::is_same_v<cost_hook, no_cost> && fixed_pairs()) {
        color c[2];
        for (; pixel + 1 < scene.xres; pixel += 2) {
            const int done = trace_fixed_pair(v, eye, directions + pixel, c, stop);
            for (int k = 0; k < done; k++)
                store_pixel(row + 3 * static_cast<std::size_t>(pixel + k), c[k]);
            if (done < 2) {
                work->pixels_done = static_cast<uint16_t>(pixel + done);
                return false;
            }
        }
    }
    if (all_fixed) {
        for (; pixel < scene.xres; pixel++) {
            color c;
            cost.before();
            if (!trace_fixed_pixel(v, eye, directions[pixel], &c, stop)) {
                complete = false;
                break;
            }
            cost.after(pixel);
            store_pixel(row + 3 * static_cast<std::size_t>(pixel), c);
        }
    } else {
        double x = -1.0;
        for (; pixel < scene.xres; pixel++) {
            color c;
            cost.before();
            if (!trace_pixel(v, x, y, eye, &c, stop,
                             v.fixed_samples ? &directions[pixel] : nullptr)) {
                complete = false;
                break;
            }
            cost.after(pixel);
            store_pixel(row + 3 * static_cast<std::size_t>(pixel), c);
            x += v.dx;
        }
    }
    work->pixels_done = pixel;
    return complete;
}

// Moves the calling thread's counts of the line counters and its deepest recursion into the
// line's figures.
inline void take_line_counts(line_work* work) {
    add_search_counts();  // the tree searches' counts join the statistics with the line
    work->rays = scene.line_rays.take_local();
    work->hits = scene.line_hits.take_local();
    work->shadow = scene.line_shadow_rays.take_local();
    work->reflected = scene.line_reflected_rays.take_local();
    work->refracted = scene.line_refracted_rays.take_local();
    work->eye = scene.line_eye_rays.take_local();
    work->max_depth = tracing.max_depth_reached;
}

// The figures of a line traced elsewhere become the current line's, for the report.
void take_line_figures(const line_work& w);

// The writer of a threaded loop: lines [written, ready) of `lines` (line first_line + i at i),
// finished, go to the file with `hold` released, each with its progress report, and are freed
// under `hold` again. `rows` is the caller's scratch list.
void write_finished_lines(const char* name, std::vector<std::unique_ptr<line_work>>& lines,
                          int first_line, int written, int ready,
                          std::unique_lock<std::mutex>& hold, std::vector<const uint8_t*>* rows);
// After a stop, the workers joined: the lines done in order from `written` on (of `total`) go to
// the file, each with its report. Returns how many lines are then written.
int write_lines_done_in_order(const char* name, std::vector<std::unique_ptr<line_work>>& lines,
                              int first_line, int written, int total);

}  // namespace zefra
