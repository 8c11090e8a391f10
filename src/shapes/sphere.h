// Spheres, and ellipsoids through a transform.
#pragma once

#include "objects/object.h"

namespace zefra {

struct sphere_data {
    vector centre;
    double radius;
    double radius_sq;
};

extern object_methods sphere_methods;

object* new_sphere();
inline sphere_data* sphere_of(object* o) { return static_cast<sphere_data*>(o->data); }

}  // namespace zefra
