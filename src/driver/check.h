// Reading the scene as a trace reads it, and the check of a scene without a trace (-n).
#pragma once

namespace zefra {

// Reads the scene named by the input name (includes and image maps as well), prepares its
// objects and, with -b, builds its bounds: everything before the summary and the first ray.
void read_scene();
// Prints the object summary: "%d objects at toplevel, %ld bounds" and the primitives.
void print_scene_summary();
// The check of one scene (of one frame): read_scene, then the summary. A fault ends the program
// with its message and status 1; a sound scene returns. Nothing is traced, no picture touched.
void check_scene();

}  // namespace zefra
