/*
 * Component-wise colour arithmetic through pointers, with nothing clamped, so results may pass 1.0
 * or fall below 0.
 */
#include "math/color.h"

#include <cmath>

#include "base/messages.h"

namespace zefra {

// The whole sum is formed before it is stored, so `out` may be `a` or `b`.
color* color_add(color* out, const color* a, const color* b) {
    *out = {a->r + b->r, a->g + b->g, a->b + b->b};
    return out;
}

color* color_mul(color* out, const color* a, const color* b) {
    *out = {a->r * b->r, a->g * b->g, a->b * b->b};
    return out;
}

color* color_scale(color* out, double s, const color* c) {
    *out = {s * c->r, s * c->g, s * c->b};
    return out;
}

void color_scale_in_place(color* c, double s) {
    c->r *= s;
    c->g *= s;
    c->b *= s;
}

color* copy_color(color* dst, const color* src) {
    ZEFRA_ASSERT(dst != nullptr && src != nullptr);
    *dst = *src;
    return dst;
}

// The caller owns the result and gives it back through free_color.
color* new_color() { return allocate<color>("color"); }

void free_color(color* c) { release(c); }

}  // namespace zefra
