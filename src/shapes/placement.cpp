#include "shapes/placement.h"

#include <cmath>

namespace zefra {

bool invert_placement(matrix* out, const matrix* m) {
    const double(*a)[4] = m->m;
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (!std::isfinite(det) || det == 0) return false;
    const double f = 1.0 / det;
    identity_matrix(out);
    double(*r)[4] = out->m;
    r[0][0] = c00 * f;
    r[1][0] = c01 * f;
    r[2][0] = c02 * f;
    r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * f;
    r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * f;
    r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * f;
    r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * f;
    r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * f;
    r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * f;
    for (int i = 0; i < 3; i++)
        r[i][3] = -(r[i][0] * a[0][3] + r[i][1] * a[1][3] + r[i][2] * a[2][3]);
    return true;
}

bool object_to_world(matrix* out, const transform* t) {
    if (t == nullptr) {
        identity_matrix(out);
        return true;
    }
    return invert_placement(out, t);
}

}  // namespace zefra
