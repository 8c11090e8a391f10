// Flat polygons given by a closed chain of vertices in world coordinates.
#pragma once

#include "objects/object.h"

namespace zefra {

struct polygon_data {
    int16_t vertex_count;
    vector* vertices;    // in the order written, owned
    vector* clips;       // after precompute, one inward edge vector per edge of a convex polygon
    vector poly_normal;  // unit normal from precompute; zero for a polygon without area
    double poly_distance;
    uint8_t convex;
    char dominant_axis;  // 'x', 'y' or 'z': the axis dropped for the two-dimensional tests
};

extern object_methods polygon_methods;

object* new_polygon();
inline polygon_data* polygon_of(object* o) { return static_cast<polygon_data*>(o->data); }
void polygon_add_vertex(object* o, vector v);
// A polygon with the vertices of the unit square in the plane z = 0: the kind's sample for code
// that needs an object of every kind that can be prepared (one without vertices cannot).
object* new_square_polygon();

// A polygon as the cross-section of an extrusion: the polygon seen along the z axis of the space
// it lives in, its vertices projected onto the plane z = 0 (even-odd rule). The polygon must
// have been precomputed.
//
// True when the polygon's plane is parallel to z, so that it shows no area seen along z.
bool polygon_section_is_edge_on(object* o);
// Whether (x, y) lies in the projected polygon.
bool polygon_section_inside(object* o, double x, double y);
// Queues, with object = o, the parameters t >= tolerance at which the ray (which must lie in
// the plane z = 0) crosses a projected edge, and sets *inside to whether the ray starts in the
// projected polygon (the parity of those crossings). Returns whether anything was queued.
uint8_t polygon_section_intersect(queue_entry* root, object* o, const ray* r, uint8_t* inside);
// The outward normal, in the plane z = 0, of the projected edge nearest to (x, y).
vector polygon_section_normal(object* o, double x, double y);

}  // namespace zefra
