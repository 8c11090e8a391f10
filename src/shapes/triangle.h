// Flat and smooth triangles: surfaces (not solids) in world coordinates, tested with
// precomputed barycentric weight vectors.
#pragma once

#include "objects/object.h"

namespace zefra {

struct triangle_data {
    vector tri_normal;       // unit normal of the plane (zero for a degenerate triangle)
    double tri_distance;     // tri_normal . p for the points p of the plane
    char dominant_axis;      // 'x', 'y' or 'z', the largest normal component; ' ' until precompute
    vector vertices[3];      // P0, P1, P2
    vector* vertex_normals;  // smooth: N0, N1, N2 (owned); flat: NULL
    vector weight0;          // dual vector giving the weight of P0
    vector weight1;          // dual vector giving the weight of P1
};

extern object_methods triangle_methods;

object* new_triangle();
object* new_smooth_triangle();
inline triangle_data* triangle_of(object* o) { return static_cast<triangle_data*>(o->data); }

}  // namespace zefra
