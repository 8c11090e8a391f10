// The owners of the statistics counters' fixed slots: counters of the scene record and of the
// kinds' tables, which the counters themselves (below every room that owns one) cannot name.
#include "base/counter.h"
#include "objects/composite.h"
#include "shading/lights.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"
#include "world/scene.h"

namespace zefra::counter_detail {

// The owners of the fixed slots first, in slot order; the other counters follow as they count.
stat_counter* registry[MAX_SLOTS] = {
    &scene.line_rays,
    &scene.line_hits,
    &scene.line_shadow_rays,
    &scene.line_reflected_rays,
    &scene.line_refracted_rays,
    &scene.line_eye_rays,
    &scene.objects_tested,
    &scene.objects_succeeded,
    &scene.bounds_tested,
    &scene.bounds_succeeded,
    &scene.clips_tested,
    &scene.clips_succeeded,
    &scene.shadow_cache_tested,
    &scene.shadow_cache_hits,
    &scene.shadow_cache_misses,
    &composite_methods.tests,
    &composite_methods.hits,
    &sphere_methods.tests,
    &sphere_methods.hits,
    &plane_methods.tests,
    &plane_methods.hits,
    &light_methods.tests,
    &light_methods.hits,
};
static_assert(PINNED_SLOTS == 23, "every fixed slot has its owner in the registry");

}  // namespace zefra::counter_detail
