// Superquadrics: |x|^ex + |y|^ey + |z|^ez < 1 in object space, placed through the transform.
#pragma once

#include "objects/object.h"

namespace zefra {

struct ray;

struct superq_data {
    vector exponents;  // ex, ey, ez
};

extern object_methods superq_methods;

object* new_superq();
inline superq_data* superq_of(object* o) { return static_cast<superq_data*>(o->data); }

// The most roots one ray can give: two for exponents of 1 and above (the solid is convex), more
// below 1, where the solid is star-shaped.
constexpr int SUPERQ_MAX_ROOTS = 64;

// The roots of the ray (in object space) with the superquadric, ascending, in roots; returns
// their number. flags: the caller's ALL_HITS and WANT_INSIDE; with neither, the search stops at
// the first root.
int intersect_superq(const superq_data* s, const ray* r, double* roots, int16_t flags);

}  // namespace zefra
