// The whole scene path: parse (with includes and image maps), precompute, and a tiny trace.
//
// Input: the main scene file, optionally followed by "\n%%%%\n" and a second file "inc.r" that
// the scene may include. The scratch folder also holds "pic.tga", "pic.gif" and "empty.r".
//
// Work is bounded so that a legal but huge scene is not taken for a hang:
// - inputs over 8 KiB are skipped;
// - parsing may make at most 20000 checked allocations (past that, the allocation fails with
//   the program's own "could not allocate" error, as it would when memory runs out);
// - the picture is 4 x 3 pixels, at most 2 samples per pixel, reflection depth at most 2;
// - the trace is skipped when objects x (lights + 1) exceeds 2000.
// Inputs of odd size are traced through the automatic bounding hierarchy (option -b).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/messages.h"
#include "driver/program.h"
#include "driver/trace.h"
#include "world/camera.h"
#include "world/scene.h"
#include "harness.h"
#include "heap_tracker.h"
#include "accel/flat_tree.h"
#include "objects/object.h"
#include "scene/parse.h"
#include "support_files.h"

namespace {

constexpr std::size_t INPUT_LIMIT = 8192;
constexpr long PARSE_ALLOCATIONS = 20000;
constexpr int16_t MAX_SAMPLES = 2;
constexpr int16_t MAX_DEPTH = 2;
constexpr int64_t MAX_TRACE_WORK = 2000;

bool with_hierarchy = false;

int64_t count_lights() {
    int64_t n = 0;
    for (zefra::object* l = zefra::scene.light_list; l != nullptr; l = l->next) n++;
    return n;
}

void parse_and_trace() {
    using zefra::scene;
    zefra::reset_program_state();
    scene.exit_enabled = 0;
    scene.debug = 4;
    scene.xres = 4;
    scene.yres = 3;
    zefra::allocation_failure_countdown = PARSE_ALLOCATIONS;
    zefra::parse_scene("scene.r");
    zefra::allocation_failure_countdown = -1;
    const int64_t objects = scene.primitives + scene.non_primitives;
    zefra_fuzz::mix(static_cast<uint64_t>(objects));
    zefra_fuzz::mix(static_cast<uint64_t>(scene.object_count));
    zefra_fuzz::mix_double(scene.root->bbox_min.x + scene.root->bbox_max.y);
    if (objects * (count_lights() + 1) > MAX_TRACE_WORK) return;
    scene.iterations = std::min(scene.iterations, MAX_SAMPLES);
    scene.depth = std::min(scene.depth, MAX_DEPTH);
    if (with_hierarchy) {
        scene.auto_bounds = 1;
        zefra::build_flat_tree(scene.root);
    }
    zefra::prepare_trace();
    zefra::trace_picture("/dev/null");
    zefra_fuzz::mix(static_cast<uint64_t>(scene.total_rays));
    zefra_fuzz::mix(static_cast<uint64_t>(scene.total_hits));
    zefra_fuzz::mix(static_cast<uint64_t>(scene.total_shadow_rays));
}

void one_input() {
    zefra_fuzz::track_begin();
    const int status = zefra_fuzz::run(parse_and_trace);
    zefra::allocation_failure_countdown = -1;
    zefra_fuzz::mix(static_cast<uint64_t>(status + 2));
    zefra_fuzz::release_program_state();
    zefra_fuzz::track_end(status != -1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zefra_fuzz::setup();
    zefra_fuzz::write_support_files();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > INPUT_LIMIT) return -1;
    zefra_fuzz::write_scene_files(data, size);
    with_hierarchy = size % 2 == 1;
    zefra_fuzz::in_scratch([] { zefra_fuzz::on_large_stack(one_input); });
    zefra_fuzz::flush_checksum();
    return 0;
}
