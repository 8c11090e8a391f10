// Light sources: point lights, spotlights, area lights, attenuation; the light list.
#pragma once

#include <cstdint>

#include "math/color.h"
#include "math/raymath.h"
#include "world/scene.h"
#include "objects/object.h"

namespace zefra {

// One tracing thread's cached blockers of a light, per recursion level 0 to 2. Threads write
// them on every shadow test, so each thread's slots have a cache line of their own.
struct alignas(64) shadow_slots {
    object* level[3];
    object*& operator[](int i) { return level[i]; }
};

struct light {
    vector location;
    vector point_dir;
    zefra::color color;
    uint8_t spotlight;
    double attenuation;
    double tightness;
    double radius;
    // Per tracing thread, per recursion level 0 to 2: the object that last blocked this light.
    shadow_slots shadow_cache[MAX_TRACE_THREADS];
};

extern object_methods light_methods;

object* new_light_object();
void copy_light(object* dst, object* src);
void collect_lights(object* list);
void add_light(object* light_object);
zefra::color light_color_at(const light* l, vector p);
void light_point_at(light* l, vector p, double tightness);

}  // namespace zefra
