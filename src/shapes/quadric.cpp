/*
 * Intersects rays with second-degree surfaces held as ten coefficients, and moves those surfaces
 * about. Rotation, translation and scaling rewrite the coefficients in place, so rays are tested
 * directly in the space the object was moved to. An intersection substitutes the ray into Q,
 * passes the resulting polynomial in the ray parameter to solve_poly and queues the roots; the
 * normal is the normalised gradient of Q.
 */
#include "shapes/quadric.h"

#include <cmath>

#include "base/messages.h"
#include "math/polynomial.h"
#include "objects/intersect.h"
#include "shapes/solve.h"
#include "world/scene.h"

namespace zefra {

namespace {

quadric_data* new_record() {
    quadric_data* q = allocate<quadric_data>("quadric");
    for (double& c : q->coeff) c = 0;
    q->closed = 0;
    return q;
}

// The roots of Q along the ray beyond the tolerance, ascending.
int solve_quadric(const quadric_data* q, const ray& r, double* roots) {
    quadric_methods.tests++;
    const double* c = q->coeff;
    const double x0 = r.origin.x, y0 = r.origin.y, z0 = r.origin.z;
    const double dx = r.direction.x, dy = r.direction.y, dz = r.direction.z;
    polynomial p;
    p.ord = 2;
    p.coef[2] = c[0] * dx * dx + c[1] * dy * dy + c[2] * dz * dz + c[3] * dx * dy +
                c[4] * dy * dz + c[5] * dx * dz;
    p.coef[1] = 2 * (c[0] * x0 * dx + c[1] * y0 * dy + c[2] * z0 * dz) +
                c[3] * (dx * y0 + dy * x0) + c[4] * (dy * z0 + dz * y0) +
                c[5] * (dx * z0 + dz * x0) + c[6] * dx + c[7] * dy + c[8] * dz;
    p.coef[0] = quadric_value(q, r.origin);
    // Order 2 is only an upper bound: solve_poly normalises p and uses the linear form if the
    // order comes out as 1. For x^2 + y^2 + z^2 - 1 and a ray from (0, 0, -3) along +z, p is t^2 -
    // 6t + 8, with roots 2 and 4.
    const int n = solve_poly(p, roots, 1);
    if (n > 0) quadric_methods.hits++;
    return n;
}

// A point exactly on the surface has Q = 0 and counts as outside, or as inside when the object is
// inverted.
uint8_t quadric_inside(object* o, vector p) {
    return quadric_value(quadric_of(o), p) < 0 ? !o->inverse : o->inverse;
}

uint8_t quadric_intersect(queue_entry* root, object* o, ray* r, int16_t flags,
                          uint8_t* inside) {
    const quadric_data* q = quadric_of(o);
    double roots[MAX_ORDER];
    const int n = solve_quadric(q, *r, roots);
    if (q->closed) {
        *inside = static_cast<uint8_t>((n & 1) ^ o->inverse);
    } else {
        // An open surface says nothing through the root count: look at the side the ray moves
        // into, a little way along it, so that a ray starting on the surface counts as there.
        const vector ahead = vec_add(r->origin, vec_scale(2 * scene.tolerance, r->direction));
        *inside = quadric_inside(o, ahead);
    }
    // Even on a miss, *inside has been set by now.
    if (n == 0) return 0;
    // The flag is 1 where the ray passes from outside to inside, so the second root gets the
    // opposite value.
    queue_insert(root, {o, nullptr, roots[0], static_cast<uint8_t>(!*inside), nullptr});
    if (n > 1 && (flags & ALL_HITS)) queue_insert(root, {o, nullptr, roots[1], *inside, nullptr});
    return 1;
}

// The gradient points towards growing Q, away from the side where Q < 0; o->inverse is not
// consulted here.
vector quadric_normal(const hit& h, vector p) {
    const double* c = quadric_of(h.entry.object)->coeff;
    const vector g = {2 * c[0] * p.x + c[3] * p.y + c[5] * p.z + c[6],
                      2 * c[1] * p.y + c[4] * p.z + c[3] * p.x + c[7],
                      2 * c[2] * p.z + c[5] * p.x + c[4] * p.y + c[8]};
    // A gradient of (nearly) zero length is returned as it is rather than divided by zero.
    if (std::fabs(g.x) + std::fabs(g.y) + std::fabs(g.z) < EPSILON) return g;
    return vec_scale(1.0 / vec_length(g), g);
}

void quadric_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "FALSE");
    // A destination that is already a quadric keeps its record and has it overwritten.
    if (dst->type != T_QUADRIC) dst->data = new_record();
    *quadric_of(dst) = *quadric_of(src);
    dst->type = src->type;
}

// Substitutes R^T p for p, which undoes the rotation only if R is orthonormal. The constant c[9]
// does not change.
void quadric_rotate(object* o, const matrix* r) {
    ZEFRA_ASSERT_TEXT(o != nullptr && o->data != nullptr, "FALSE");
    double* c = quadric_of(o)->coeff;
    // The quadratic part as a symmetric matrix S, turned into R S R^T.
    const double s[3][3] = {{c[0], c[3] / 2, c[5] / 2},
                            {c[3] / 2, c[1], c[4] / 2},
                            {c[5] / 2, c[4] / 2, c[2]}};
    double rs[3][3], t[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            rs[i][j] = r->m[i][0] * s[0][j] + r->m[i][1] * s[1][j] + r->m[i][2] * s[2][j];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t[i][j] = rs[i][0] * r->m[j][0] + rs[i][1] * r->m[j][1] + rs[i][2] * r->m[j][2];
    c[0] = t[0][0];
    c[1] = t[1][1];
    c[2] = t[2][2];
    // Each mixed coefficient was split over two symmetric entries, so both are added back.
    c[3] = t[0][1] + t[1][0];
    c[4] = t[1][2] + t[2][1];
    c[5] = t[0][2] + t[2][0];
    const double lx = c[6], ly = c[7], lz = c[8];
    c[6] = r->m[0][0] * lx + r->m[0][1] * ly + r->m[0][2] * lz;
    c[7] = r->m[1][0] * lx + r->m[1][1] * ly + r->m[1][2] * lz;
    c[8] = r->m[2][0] * lx + r->m[2][1] * ly + r->m[2][2] * lz;
}

// Replaces p by p - t in Q. The new c[9] needs the old linear terms, so all results are computed
// before any is stored. Moving x^2 - 1 by tx = 3 gives x^2 - 6x + 8, zero at 2 and 4.
void quadric_translate(object* o, double tx, double ty, double tz) {
    double* c = quadric_of(o)->coeff;
    const double c9 = c[0] * tx * tx + c[1] * ty * ty + c[2] * tz * tz + c[3] * tx * ty +
                      c[4] * ty * tz + c[5] * tx * tz - (c[6] * tx + c[7] * ty + c[8] * tz) + c[9];
    const double c6 = -2 * c[0] * tx - c[3] * ty - c[5] * tz + c[6];
    const double c7 = -2 * c[1] * ty - c[4] * tz - c[3] * tx + c[7];
    const double c8 = -2 * c[2] * tz - c[5] * tx - c[4] * ty + c[8];
    c[6] = c6;
    c[7] = c7;
    c[8] = c8;
    c[9] = c9;
}

// Replaces each coordinate by itself divided by its factor, so factors must be non-zero. With sx =
// 2, x^2 - 1 becomes x^2/4 - 1, zero at -2 and 2.
void quadric_scale(object* o, double sx, double sy, double sz) {
    ZEFRA_ASSERT_TEXT(o->data != nullptr, "FALSE");
    double* c = quadric_of(o)->coeff;
    const double fx = 1 / sx, fy = 1 / sy, fz = 1 / sz;
    c[0] *= fx * fx;
    c[1] *= fy * fy;
    c[2] *= fz * fz;
    c[3] *= fx * fy;
    c[4] *= fy * fz;
    c[5] *= fx * fz;
    c[6] *= fx;
    c[7] *= fy;
    c[8] *= fz;
}

void quadric_free(object* o) {
    release(quadric_of(o));
    o->data = nullptr;
    // Clearing the type makes a later quadric_copy into this object allocate a new record.
    o->type = T_NONE;
}

// Only counts the object, as the coefficients already include its placement.
void quadric_precompute(object*) {
    quadric_methods.count++;
    scene.primitives++;
}

}  // namespace

double quadric_value(const quadric_data* q, vector p) {
    const double* c = q->coeff;
    return c[0] * p.x * p.x + c[1] * p.y * p.y + c[2] * p.z * p.z + c[3] * p.x * p.y +
           c[4] * p.y * p.z + c[5] * p.x * p.z + c[6] * p.x + c[7] * p.y + c[8] * p.z + c[9];
}

constinit object_methods quadric_methods = {
    .intersect = quadric_intersect,
    .normal = quadric_normal,
    .copy = quadric_copy,
    .inside = quadric_inside,
    .rotate = quadric_rotate,
    .translate = quadric_translate,
    .scale = quadric_scale,
    .free = quadric_free,
    .print = print_nothing,
    .precompute = quadric_precompute,
    .name = "quadric",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

object* new_quadric() {
    object* o = new_object();
    o->data = new_record();
    o->methods = &quadric_methods;
    o->type = T_QUADRIC;
    return o;
}

}  // namespace zefra
