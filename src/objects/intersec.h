// Rays, hits and the three entry points of ray-scene intersection.
#pragma once

#include <cstdint>

#include "math/raymath.h"
#include "objects/queue.h"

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
    // Zero lets the search run on to the nearest hit; a shadow ray holds the light's distance, so
    // any nearer hit ends it.
    double stop_distance;
};

// If entry.object is null the ray met nothing, and the other fields are not computed.
struct hit {
    queue_entry entry;
    vector normal;
    vector point;
    vector object_point;
    vector raw_normal;
};

uint8_t intersect_object(queue_entry* root, object* o, ray* r, int16_t flags);
hit intersect_scene(ray r);
uint8_t in_shadow(ray r, double distance, object* light, int16_t level);

}  // namespace zefra
