// The exact object-to-world matrix of a world-to-object transform, for bounding boxes of shapes
// placed through any sequence of rotations, translations and (unequal) scalings.
#pragma once

#include "math/raymath.h"

namespace zefra {

// out := the inverse of the affine matrix m (3x3 part by cofactors, then the translation).
// Returns false, leaving out unspecified, when the 3x3 part is singular or not finite.
bool invert_placement(matrix* out, const matrix* m);

// The object-to-world matrix of an object: the inverse of its transform, or the identity when it
// has none. False when the transform cannot be inverted (a zero scale).
bool object_to_world(matrix* out, const transform* t);

}  // namespace zefra
