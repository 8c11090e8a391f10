/*
 * Keeps a plane as a normal n and a distance d, the points p with n . p = d, and answers ray and
 * inside calls from these two values and the object's inverse flag. Rotations, translations and
 * scalings rewrite the pair itself, so the intersection consults no transform. A ray meets the
 * plane at most once, so one queue entry and the side of its start describe the whole crossing.
 */
#include "shapes/plane.h"

#include <cmath>

#include "base/messages.h"
#include "objects/intersect.h"
#include "world/scene.h"

namespace zefra {

namespace {

plane_data* new_record() {
    plane_data* p = allocate<plane_data>("plane");
    p->plane_normal = {0, 1, 0};
    p->distance = 0;
    return p;
}

uint8_t plane_intersect(queue_entry* root, object* o, ray* r, int16_t flags, uint8_t* inside) {
    const plane_data* p = plane_of(o);
    count_pinned<PIN_PLANE_TESTS>();
    bool found = false;
    double t = 0;
    const double a = vec_dot(p->plane_normal, r->direction);
    if (a > -EPSILON && a < EPSILON) {
        // parallel: no intersection
    } else {
        t = (p->distance - vec_dot(p->plane_normal, r->origin)) / a;
        if (t >= scene.tolerance) {
            count_pinned<PIN_PLANE_HITS>();
            found = true;
        }
    }
    // The side of the ray's start: for the entry of a hit, and for a caller that asks for it.
    if (!found && !(flags & WANT_INSIDE)) return 0;
    // The side is taken two tolerances along the ray, since a start on the plane itself would be
    // decided by rounding. With normal (0, 1, 0), distance 0 and a ray going down from y = 0, the
    // point ahead has y < 0 and counts as inside.
    const vector ahead = vec_add(r->origin, vec_scale(2 * scene.tolerance, r->direction));
    *inside = static_cast<uint8_t>((vec_dot(p->plane_normal, ahead) < p->distance) ^ o->inverse);
    if (!found) return 0;
    queue_insert(root, {o, nullptr, t, static_cast<uint8_t>(!*inside), nullptr});
    return 1;
}

vector plane_normal_at(const hit& h, vector) { return plane_of(h.entry.object)->plane_normal; }

void plane_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(src != nullptr && dst != nullptr, "src != NULL && dst != NULL");
    if (dst->type != T_PLANE) dst->data = new_record();
    *plane_of(dst) = *plane_of(src);
    dst->type = src->type;
}

uint8_t plane_inside(object* o, vector p) {
    return vec_dot(plane_of(o)->plane_normal, p) < plane_of(o)->distance ? !o->inverse
                                                                          : o->inverse;
}

void plane_rotate(object* o, const matrix* m) {
    // Turning about the origin leaves the plane's distance from it unchanged, so the normal alone
    // is rewritten.
    transform_point_in_place(&plane_of(o)->plane_normal, m);
}

void plane_translate(object* o, double dx, double dy, double dz) {
    plane_data* p = plane_of(o);
    p->distance += vec_dot(p->plane_normal, {dx, dy, dz});
}

void plane_scale(object* o, double sx, double sy, double sz) {
    plane_data* p = plane_of(o);
    // A scaled point p' = s p satisfies (n / s) . p' = d, so the normal is divided by the factors,
    // which must not be zero. Dividing both sides by the new length keeps the normal at unit
    // length: (0, 1, 0) with distance 3 and sy = 2 gives length 0.5, hence distance 6.
    const vector n = {p->plane_normal.x / sx, p->plane_normal.y / sy, p->plane_normal.z / sz};
    const double l = vec_length(n);
    p->distance /= l;
    p->plane_normal = vec_scale(1.0 / l, n);
}

void plane_free(object* o) {
    release(plane_of(o));
    o->data = nullptr;
    o->type = T_NONE;
}

void plane_precompute(object*) {
    plane_methods.count++;
    scene.primitives++;
}

}  // namespace

constinit object_methods plane_methods = {
    .intersect = plane_intersect,
    .normal = plane_normal_at,
    .copy = plane_copy,
    .inside = plane_inside,
    .rotate = plane_rotate,
    .translate = plane_translate,
    .scale = plane_scale,
    .free = plane_free,
    .print = print_nothing,
    .precompute = plane_precompute,
    .name = "plane",
    .tests = stat_counter(PIN_PLANE_TESTS),
    .hits = stat_counter(PIN_PLANE_HITS),
    .count = 0,
};

object* new_plane() {
    object* o = new_object();
    o->data = new_record();
    o->methods = &plane_methods;
    o->type = T_PLANE;
    return o;
}

}  // namespace zefra
