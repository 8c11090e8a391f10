// Discs and rings: the part of a plane between an inner and an outer radius around a centre.
#pragma once

#include "objects/object.h"

namespace zefra {

struct disc_data {
    vector disc_normal;    // as the scene gives it, not normalised
    double disc_distance;  // disc_normal . centre, set by precompute
    vector centre;
    double outer_radius;   // points belong to the disc below this distance from the centre
    double inner_radius;   // and above this one; -1 means no hole
};

extern object_methods disc_methods;

object* new_disc();
inline disc_data* disc_of(object* o) { return static_cast<disc_data*>(o->data); }

// A disc as the cross-section of an extrusion: the region of the plane z = 0 of the extrusion's
// space whose lines parallel to z meet the disc, that is the disc seen along z (an ellipse or an
// elliptic ring when the disc is tilted). The disc must have been precomputed.
//
// True when the disc's plane is parallel to z, so that it shows no area seen along z.
bool disc_section_is_edge_on(object* o);
// Whether (x, y) lies in the region.
bool disc_section_inside(object* o, double x, double y);
// Queues, with object = o, the parameters t >= tolerance at which the ray (which must lie in
// the plane z = 0) crosses the region's boundary, and sets *inside to whether the ray starts in
// the region (the parity of those crossings). Returns whether anything was queued.
uint8_t disc_section_intersect(queue_entry* root, object* o, const ray* r, uint8_t* inside);
// The outward normal of the region's boundary nearest to (x, y), in the plane z = 0.
vector disc_section_normal(object* o, double x, double y);

}  // namespace zefra
