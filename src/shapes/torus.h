// Tori: a tube of radius `minor` around a circle of radius `major` in the xz plane of object
// space, centred at the origin with the y axis as axis of symmetry. Placement comes only from
// the object's transform.
#pragma once

#include <cstdint>

#include "objects/object.h"

namespace zefra {

struct ray;

struct torus_data {
    double major;
    double minor;
    uint8_t sturm;  // solve with the Sturm method instead of the closed-form quartic
};

extern object_methods torus_methods;

object* new_torus();
inline torus_data* torus_of(object* o) { return static_cast<torus_data*>(o->data); }

// The roots of the torus quartic along an object-space ray beyond the tolerance, ascending, at
// most 4; `roots` has room for MAX_ORDER values, as the solvers require. A bounding sphere and a
// slab in y reject most rays before the quartic is built.
int intersect_torus(const torus_data* t, const ray& r, double* roots, uint8_t all);

}  // namespace zefra
