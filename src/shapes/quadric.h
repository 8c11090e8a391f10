// General second-order surfaces; every placement is applied to the coefficients.
#pragma once

#include <cstdint>

#include "objects/object.h"

namespace zefra {

// Q(x, y, z) = c0 x^2 + c1 y^2 + c2 z^2 + c3 xy + c4 yz + c5 xz + c6 x + c7 y + c8 z + c9;
// the inside is where Q < 0.
struct quadric_data {
    double coeff[10];
    uint8_t closed;  // the surface bounds a finite solid: an odd root count means inside
};

extern object_methods quadric_methods;

object* new_quadric();
inline quadric_data* quadric_of(object* o) { return static_cast<quadric_data*>(o->data); }

// Q at a point.
double quadric_value(const quadric_data* q, vector p);

}  // namespace zefra
