// Colours: three doubles, 1.0 full intensity, brought into range only per pixel.
#pragma once

#include <cmath>

namespace zefra {

struct color {
    double r, g, b;
};

color* color_add(color* out, const color* a, const color* b);
color* color_mul(color* out, const color* a, const color* b);
color* color_scale(color* out, double s, const color* c);
void color_scale_in_place(color* c, double s);
color* copy_color(color* dst, const color* src);
color* new_color();
void free_color(color* c);
// The luma weights applied to the absolute values of the components.
inline double color_weight(const color* c) {
    return 0.299 * std::fabs(c->r) + 0.587 * std::fabs(c->g) + 0.114 * std::fabs(c->b);
}
// Scales a colour brighter than white down to keep its hue, and raises negative components to 0.
// Inline: every pixel goes through it.
inline color* clip_color(color* out, const color* c) {
    color v = *c;
    double m = v.r > v.g ? v.r : v.g;
    m = m > v.b ? m : v.b;
    if (m > 1.0) {
        v.r /= m;
        v.g /= m;
        v.b /= m;
    }
    if (v.r < 0) v.r = 0;
    if (v.g < 0) v.g = 0;
    if (v.b < 0) v.b = 0;
    *out = v;
    return out;
}

// Value forms used by shading.
inline color operator+(color a, color b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline color operator*(color a, color b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline color operator*(double s, color c) { return {s * c.r, s * c.g, s * c.b}; }
inline double color_weight(color c) { return color_weight(&c); }

}  // namespace zefra
