// Infinite planes; the half-space opposite the normal is the inside.
#pragma once

#include "objects/object.h"

namespace zefra {

struct plane_data {
    vector plane_normal;
    double distance;
};

extern object_methods plane_methods;

object* new_plane();
inline plane_data* plane_of(object* o) { return static_cast<plane_data*>(o->data); }

}  // namespace zefra
