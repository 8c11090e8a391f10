// Rays, hits and the three entry points of ray-scene intersection.
#pragma once

#include <cstdint>

#include "math/raymath.h"
#include "objects/object.h"
#include "objects/queue.h"
#include "world/scene.h"

namespace zefra {

struct object;

enum : uint8_t {
    RAY_SHADOW = 1,
    RAY_REFLECTED = 2,
    RAY_REFRACTED = 4,
    RAY_EYE = 8,
};

struct ray {
    vector origin;
    vector direction;
    uint8_t kind;
    double nearest;
    double stop_distance;
};

struct hit {
    queue_entry entry;
    vector normal;
    vector point;
    vector object_point;
    vector raw_normal;
};

// The full test of one object: bounds, motion, clips. intersect_object below takes it only for
// objects that have any of these.
uint8_t intersect_object_fully(queue_entry* root, object* o, ray* r, int16_t flags);

// intersect_object without counting the test: for searches that count their tests together.
inline uint8_t intersect_uncounted(queue_entry* root, object* o, ray* r, int16_t flags) {
    // The full test counts its own success.
    if (o->full_test) return intersect_object_fully(root, o, r, flags);
    uint8_t inside;
    const uint8_t result = o->methods->intersect(root, o, r, flags, &inside);
    if (result) scene.objects_succeeded++;
    return result;
}

// Tests one object, counting the test and its success. Inline, because composites call it for
// every child on every ray.
inline uint8_t intersect_object(queue_entry* root, object* o, ray* r, int16_t flags) {
    scene.objects_tested++;
    return intersect_uncounted(root, o, r, flags);
}

// The nearest hit of a counted ray (reflected, refracted or eye) with the scene, its search
// limits set in the caller's ray itself.
hit intersect_ray(ray* r);
inline hit intersect_scene(ray r) { return intersect_ray(&r); }
// Whether intersect_eye_pair may take the eye rays: the scene's root is searched from a list of
// its children (objects/root_list.h) and the tolerance is positive.
bool eye_pairs_listed();
// intersect_ray on two eye rays from one origin at once, where eye_pairs_listed says so: the
// same hits, and the same counts, as intersect_ray on each.
void intersect_eye_pair(ray* a, ray* b, hit* ha, hit* hb);
// The shadow test on the caller's own scratch ray, whose nearest and stop_distance it sets: what
// in_shadow does with its copy.
uint8_t in_shadow_of(ray* shadow, double distance, object* light, int16_t level);
inline uint8_t in_shadow(ray r, double distance, object* light, int16_t level) {
    return in_shadow_of(&r, distance, light, level);
}

}  // namespace zefra
