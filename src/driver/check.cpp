/*
 * Reads the scene and readies its objects in one fixed sequence and, when only a check is wanted,
 * prints the counts that the shared scene record then holds.
 */
#include "driver/check.h"

#include <cstdio>

#include "accel/flat_tree.h"
#include "base/messages.h"
#include "driver/adaptive.h"
#include "objects/root_list.h"
#include "scene/parse.h"
#include "shapes/triangle.h"
#include "world/scene.h"

namespace zefra {

void read_scene() {
    parse_scene(scene.input_name.c_str());
    check_adaptive_option();
    trim_record_blocks();
    forget_vector_index();
    // prepare_root_list comes after the optional build, so it works on the root as the build left
    // it.
    if (scene.auto_bounds) build_flat_tree(scene.root);
    prepare_root_list(scene.root);
}

void print_scene_summary() {
    std::printf("%d objects at toplevel, %ld bounds\n", scene.toplevel_objects,
                static_cast<long>(scene.bounds_count));
    std::printf("%ld primitives in scene, %ld non primitives\n", static_cast<long>(scene.primitives),
                static_cast<long>(scene.non_primitives));
}

void check_scene() {
    read_scene();
    print_scene_summary();
}

}  // namespace zefra
