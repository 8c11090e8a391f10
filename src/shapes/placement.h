// The exact object-to-world matrix of a world-to-object transform, for bounding boxes of shapes
// placed through any sequence of rotations, translations and (unequal) scalings.
#pragma once

#include "math/raymath.h"

namespace zefra {

// The object-to-world matrix of an object: the inverse of its transform, or the identity when it
// has none. False when the transform cannot be inverted (a zero scale).
bool object_to_world(matrix* out, const transform* t);

}  // namespace zefra
