/*
 * Turns an optional transform into a matrix; absence means identity, never failure.
 */
#include "shapes/placement.h"

namespace zefra {

bool object_to_world(matrix* out, const transform* t) {
    if (t == nullptr) {
        identity_matrix(out);
        return true;
    }
    return invert_affine(out, t);
}

}  // namespace zefra
