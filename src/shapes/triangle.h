// Flat and smooth triangles: surfaces (not solids) in world coordinates, tested with
// precomputed barycentric weight vectors.
#pragma once

#include "objects/object.h"

namespace zefra {

// The vertex normals N0, N1, N2 of a smooth triangle.
struct vertex_normal_set {
    static constexpr bool in_blocks = true;
    vector n[3];
    vector& operator[](int i) { return n[i]; }
    const vector& operator[](int i) const { return n[i]; }
};

// Until precompute the record holds the three vertices as read and moved; precompute works out
// the plane and the weight vectors from them and puts the weights where P0 and P1 were, which
// the test and the normal no longer need (they read P2 and the weights).
struct triangle_data {
    static constexpr bool in_blocks = true;
    vector tri_normal;                  // unit normal of the plane (zero for a degenerate triangle)
    double tri_distance;                // tri_normal . p for the points p of the plane
    char dominant_axis;                 // 'x', 'y' or 'z', the largest normal component; ' ' until precompute
    vertex_normal_set* vertex_normals;  // smooth: owned; flat: NULL
    union {
        vector vertices[3];  // P0, P1, P2 until precompute; P2 after it
        struct {
            vector weight0;  // after precompute: dual vector giving the weight of P0
            vector weight1;  // after precompute: dual vector giving the weight of P1
        };
    };
};

extern object_methods triangle_methods;

object* new_triangle();
object* new_smooth_triangle();
inline triangle_data* triangle_of(object* o) { return static_cast<triangle_data*>(o->data); }

}  // namespace zefra
