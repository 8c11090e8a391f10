/*
 * Creates a camera and places it by look-at, translation, rotation and scaling. The field of view
 * rests on half_width relative to the length of direction, so a step that changes one without the
 * other changes the angle.
 */
#include "world/camera.h"

#include <cmath>

#include "base/messages.h"

namespace zefra {

camera* new_camera() {
    camera* c = allocate<camera>("camera");
    c->direction = {0, 0, 1};
    c->location = {0, 0, -10};
    c->sky = {0, 1, 0};
    c->half_width = 1.0;
    c->aspect = 1.0;
    return c;
}

void copy_camera(camera* dst, const camera* src) {
    ZEFRA_ASSERT(dst != nullptr && src != nullptr);
    *dst = *src;
}

void free_camera(camera* c) { release(c); }

double fov_to_half_width(const camera* c, double fov) {
    return vec_length(c->direction) * std::tan(deg_to_rad(fov) / 2);
}

void camera_look_at(camera* c, vector p) {
    const double length = vec_length(c->direction);
    const vector d = vec_sub(p, c->location);
    // A point at the eye gives no direction; normalising it would make every ray undefined.
    if (is_zero_vector(d)) error("look_at point is the camera location");
    // The old length is kept, so a half_width worked out from it still gives the same angle.
    c->direction = vec_scale(length, vec_normalize(d));
}

void camera_translate(camera* c, vector t) { c->location = vec_add(c->location, t); }

void camera_rotate(camera* c, const matrix* m) {
    transform_point_in_place(&c->direction, m);
    transform_point_in_place(&c->location, m);
    transform_point_in_place(&c->sky, m);
}

void camera_scale(camera* c, vector s) {
    // half_width stays as it is, so doubling a unit direction narrows 90 degrees to about 53.
    c->direction = vec_mul(c->direction, s);
    c->location = vec_mul(c->location, s);
    c->sky = vec_mul(c->sky, s);
}

}  // namespace zefra
