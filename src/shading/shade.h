// The colour seen along a ray at its nearest hit.
#pragma once

#include <cstdint>

#include "math/color.h"

namespace zefra {

struct hit;
struct ray;
struct surface;

color shade(const hit& h, const ray& r, int16_t depth, double weight);
color illuminate(const surface& t, const hit& h, const ray& r, int16_t depth, double weight);
ray jitter_direction(ray r, double amount);
// The one entry through which every eye, reflected and refracted ray goes: the colour of the
// nearest hit, else of the background.
void trace_ray(color* result, ray* r, int16_t depth, double weight);
// trace_ray for a ray whose nearest hit `h` is found (by intersect_eye_pair).
void trace_found(color* result, const hit& h, const ray& r, int16_t depth, double weight);

}  // namespace zefra
