/*
 * Implements lights as scene objects that report no ray hits, and builds the separate list that
 * shading walks. collect_lights descends an object tree, and add_light puts an entry at the front
 * of scene.light_list for each light found, sharing the light's record instead of copying it.
 * light_color_at then gives the colour sent towards a point, using the axis and tightness that
 * light_point_at stored for a spotlight.
 */
#include "shading/lights.h"

#include <cmath>

#include "base/messages.h"
#include "objects/composite.h"
#include "world/scene.h"

namespace zefra {

namespace {

light* data_of(object* o) { return static_cast<light*>(o->data); }

light* new_light_record() {
    light* l = allocate<light>("lightsource");
    l->location = {0, 0, 0};
    l->point_dir = {0, 0, 0};
    l->color = {1, 1, 1};
    l->spotlight = 0;
    l->attenuation = 0.0;
    l->tightness = 1.0;
    l->radius = 0.0;
    for (auto& cache : l->shadow_cache) cache[0] = cache[1] = cache[2] = nullptr;
    return l;
}

uint8_t light_intersect(queue_entry*, object*, ray*, int16_t, uint8_t*) { return 0; }

void light_rotate(object* o, const matrix* m) {
    transform_point_in_place(&data_of(o)->location, m);
    transform_point_in_place(&data_of(o)->point_dir, m);
}

// point_dir is a direction, not a target point, so moving the light leaves it unchanged.
void light_translate(object* o, double dx, double dy, double dz) {
    data_of(o)->location = vec_add(data_of(o)->location, {dx, dy, dz});
}

void light_scale(object* o, double sx, double sy, double sz) {
    light* l = data_of(o);
    l->location = vec_mul(l->location, {sx, sy, sz});
    l->point_dir = vec_mul(l->point_dir, {1.0 / sx, 1.0 / sy, 1.0 / sz});
}

// Setting T_NONE makes a later copy_light onto this object allocate a new record instead of
// writing through the null pointer.
void light_free(object* o) {
    release(data_of(o));
    o->data = nullptr;
    o->type = T_NONE;
}

void light_precompute(object*) {
    light_methods.count++;
    scene.primitives++;
}

}  // namespace

constinit object_methods light_methods = {
    .intersect = light_intersect,
    .normal = normal_never,
    .copy = copy_light,
    .inside = inside_never,
    .rotate = light_rotate,
    .translate = light_translate,
    .scale = light_scale,
    .free = light_free,
    .print = print_nothing,
    .precompute = light_precompute,
    .name = "lightsource",
    .tests = stat_counter(PIN_LIGHT_TESTS),
    .hits = stat_counter(PIN_LIGHT_HITS),
    .count = 0,
};

object* new_light_object() {
    object* o = new_object();
    o->data = new_light_record();
    o->methods = &light_methods;
    o->type = T_LIGHT;
    return o;
}

void copy_light(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    // A dst that is already a light has a record to overwrite; any other object needs one before
    // the struct copy below.
    if (dst->type != T_LIGHT) dst->data = new_light_record();
    *data_of(dst) = *data_of(src);
    dst->type = T_LIGHT;
}

void collect_lights(object* list) {
    for (; list != nullptr; list = list->next) {
        if (list->type == T_LIGHT)
            add_light(list);
        else if (list->type == T_COMPOSITE)
            collect_lights(composite_children(list));
    }
}

void add_light(object* light_object) {
    object* o = new_object();
    o->type = T_LIGHT;
    o->methods = &light_methods;
    // Both objects now point to one record, so it must outlive the list entry and be released
    // through only one of them.
    o->data = light_object->data;
    o->next = scene.light_list;
    scene.light_list = o;
}

color light_color_at(const light* l, vector p) {
    if (!l->spotlight) return l->color;
    const vector d = vec_sub(p, l->location);
    // A point at the light itself lies on no direction from it; treat it as off the axis.
    if (is_zero_vector(d)) return {0, 0, 0};
    double k = vec_dot(vec_normalize(d), l->point_dir);
    // Behind the light the cosine is negative, and std::pow would give NaN for a fractional
    // tightness. In front, a point 60 degrees off the axis has k = 0.5, so tightness 2 leaves a
    // quarter of the colour.
    if (k < 0) k = 0;
    return std::pow(k, l->tightness) * l->color;
}

void light_point_at(light* l, vector p, double tightness) {
    const vector d = vec_sub(p, l->location);
    // A spotlight aimed at its own position has no axis; leave it lighting nothing.
    l->point_dir = is_zero_vector(d) ? vector{0, 0, 0} : vec_normalize(d);
    l->tightness = tightness;
    l->spotlight = 1;
}

}  // namespace zefra
