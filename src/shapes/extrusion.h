// Extrusions: a cross-section swept along z from 0 to a height, closed by caps unless opened;
// cylinders are extrusions of a sphere placed onto two end points.
#pragma once

#include "objects/object.h"

namespace zefra {

struct extrusion_data {
    object* cross_section;  // first: the statistics walk reads it as the member list
    double height;
    uint8_t cap_bottom;  // the face z = 0 is closed
    uint8_t cap_top;     // the face z = height is closed
};

extern object_methods extrusion_methods;

object* new_extrusion();
object* new_cylinder(vector v1, vector v2, double radius);
inline extrusion_data* extrusion_of(object* o) { return static_cast<extrusion_data*>(o->data); }

// Stops with an error when the object cannot serve as a cross-section: only solids, polygons and
// discs have an area to sweep.
void check_cross_section(const object* section);

}  // namespace zefra
