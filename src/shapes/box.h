// Axis-aligned boxes in object coordinates; rotations always go through the transform.
#pragma once

#include "objects/object.h"

namespace zefra {

struct box_data {
    vector corner1;  // after precompute: the smallest coordinate on every axis
    vector corner2;  // after precompute: the largest coordinate on every axis
};

// Bound of a ray direction component taken as parallel, and of a point's distance to a face.
constexpr double PARALLEL_EPS = 1e-10;

extern object_methods box_methods;

object* new_box();
inline box_data* box_of(object* o) { return static_cast<box_data*>(o->data); }

// Widens the running box (box_min, box_max) by the world image of the object-space box [lo, hi]
// of an object whose world-to-object matrix is m. When m cannot be inverted (a zero scale), the
// running box becomes unbounded on every axis, so nothing is ever rejected through it.
void transformed_box_bounds(vector* box_min, vector* box_max, const matrix* m, vector lo,
                            vector hi);

}  // namespace zefra
