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
color* clip_color(color* out, const color* c);

// Value forms used by shading.
inline color operator+(color a, color b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline color operator*(color a, color b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline color operator*(double s, color c) { return {s * c.r, s * c.g, s * c.b}; }
inline double color_weight(color c) { return color_weight(&c); }

}  // namespace zefra
