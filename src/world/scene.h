// The one global record of options, scene settings, picture-loop state and counters.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/counter.h"
#include "math/color.h"
#include "math/raymath.h"

namespace zefra {

struct object;
struct camera;

struct scene_record {
    uint16_t xres;
    uint16_t yres;
    int32_t debug;
    uint8_t exit_enabled;
    uint8_t continue_trace;
    uint8_t quiet;
    uint8_t progress;  // one status line instead of the per-line report (-p)
    int16_t frames_given;
    int16_t iterations;
    int16_t depth;
    double antialias;
    double cutoff;
    double tolerance;
    double time_start;
    double time_end;
    color background;
    vector background_gradient;
    color ambient_light;
    object* root;
    zefra::camera* camera;
    object* light_list;
    vector bbox_margin;

    int threads;  // tracing threads (-j); 0 = the single-threaded picture loop
    uint8_t auto_bounds;  // build the automatic bounding hierarchy (-b)
    uint64_t picture_limit = 100'000'000;  // the most pixels an image map may have (-m)
    uint8_t check_only;   // read and check the scene, trace nothing (-n)
    std::string input_name;
    std::string output_name;
    std::vector<std::string> include_folders;  // -L: searched in order for included files

    // Picture-loop state.
    uint16_t line;
    uint16_t pixel;

    // Object counts printed at start-up.
    int16_t toplevel_objects;
    int64_t primitives;
    int64_t non_primitives;

    // Counters are 64-bit so that long traces cannot overflow them.
    // Per-line ray counters, added to the totals after each line.
    pinned_counter<PIN_LINE_RAYS> line_rays;
    pinned_counter<PIN_LINE_HITS> line_hits;
    pinned_counter<PIN_LINE_SHADOW_RAYS> line_shadow_rays;
    pinned_counter<PIN_LINE_REFLECTED_RAYS> line_reflected_rays;
    pinned_counter<PIN_LINE_REFRACTED_RAYS> line_refracted_rays;
    pinned_counter<PIN_LINE_EYE_RAYS> line_eye_rays;
    stat_counter total_rays, total_hits, total_shadow_rays, total_reflected_rays,
        total_refracted_rays, total_eye_rays;

    // Test counters, never reset.
    int64_t object_count;
    pinned_counter<PIN_OBJECTS_TESTED> objects_tested;
    pinned_counter<PIN_OBJECTS_SUCCEEDED> objects_succeeded;
    int64_t bounds_count;
    pinned_counter<PIN_BOUNDS_TESTED> bounds_tested;
    pinned_counter<PIN_BOUNDS_SUCCEEDED> bounds_succeeded;
    int64_t clips_count;
    pinned_counter<PIN_CLIPS_TESTED> clips_tested;
    pinned_counter<PIN_CLIPS_SUCCEEDED> clips_succeeded;
    pinned_counter<PIN_SHADOW_CACHE_TESTED> shadow_cache_tested;
    pinned_counter<PIN_SHADOW_CACHE_HITS> shadow_cache_hits;
    pinned_counter<PIN_SHADOW_CACHE_MISSES> shadow_cache_misses;

    // Adaptive anti-aliasing (-A): the colour difference that refines a pixel (below 0: off)
    // and the levels of refinement.
    double adaptive_threshold = -1;
    int16_t adaptive_depth = 3;
    // Pixels that -A refined, and the samples they took beyond their first.
    stat_counter refined_pixels, refined_samples;
    // Animation (driver/animation.h). `frames` 0 is a single picture.
    int frames;                 // -f: frames of the whole animation
    int first_frame;            // the slice traced, 1 to frames
    int last_frame;
    double clock_first;         // -k: the clock of the first and the last frame
    double clock_last;
    uint8_t animation_options;  // any of -f, -k, -D given
    double clock;               // the value of the predeclared float `clock`
    std::vector<std::pair<std::string, double>> command_declarations;  // -D, in order
};

extern scene_record scene;

// The state of the ray path being traced, one per tracing thread: the sample's time, the
// refractive indices along the path, the deepest recursion of the line, and the thread's index
// (0 for the program's own thread).
struct trace_state {
    double current_time;
    double* ior_stack;
    int16_t ior_top;
    int16_t max_depth_reached;
    int thread_index;
};
extern __thread trace_state tracing;

// The most threads a trace uses; each light keeps one shadow cache per thread.
constexpr int MAX_TRACE_THREADS = 64;

constexpr double OUTER_IOR = 1.0;

// Option defaults, then scene defaults (root composite, default texture, default camera).
void init_options();
void init_scene();
// Reads the command line into the scene record; returns normally or ends through usage().
void read_options(int argc, char** argv);
[[noreturn]] void usage();
void prepare_trace();

}  // namespace zefra
