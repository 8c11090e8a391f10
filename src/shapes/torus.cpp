#include "shapes/torus.h"

#include <cmath>

#include "base/messages.h"
#include "math/polynomial.h"
#include "objects/intersect.h"
#include "shapes/solve.h"
#include "shapes/sphere.h"
#include "world/scene.h"

namespace zefra {

namespace {

// Fixed margin of the bounding sphere around the tube (not the scene tolerance).
constexpr double BOUND_MARGIN = 0.001;

torus_data* new_record() {
    torus_data* t = allocate<torus_data>("torus");
    t->major = 1.0;
    t->minor = 0.5;
    t->sturm = 0;
    return t;
}

// The sphere equation solve for a sphere centred at the origin: 0, 1 or 2 roots not below the
// tolerance, ascending. It counts in the sphere statistics, so that the torus pre-tests show
// there.
int solve_bounding_sphere(const ray& r, double radius_sq, double* t0, double* t1) {
    sphere_methods.tests++;
    const double b = vec_dot(r.direction, r.origin);
    const double c0 = vec_dot(r.origin, r.origin);
    if (c0 >= radius_sq && b > 0) return 0;
    const double qb = 2 * b;
    const double qc = c0 - radius_sq;
    const double qa = vec_dot(r.direction, r.direction);
    const double d = qb * qb - 4 * qa * qc;
    if (d < 0) return 0;
    const double s = std::sqrt(d);
    const double far = (-qb + s) / (2 * qa);
    const double near = (-qb - s) / (2 * qa);
    if (far < scene.tolerance) return 0;
    sphere_methods.hits++;
    if (near < scene.tolerance) {
        *t0 = far;
        return 1;
    }
    *t0 = near;
    *t1 = far;
    return 2;
}

uint8_t torus_intersect_all(queue_entry* root, object* o, ray* r, int16_t flags,
                            uint8_t* inside) {
    ray local = *r;
    if (o->transform() != nullptr) {
        local.origin = transform_point(*o->transform(), r->origin);
        local.direction = transform_direction(*o->transform(), r->direction);
    }
    // Every root is asked for even when only the nearest is queued: the inside state comes from
    // the parity of the root count, and the Sturm method asked for the nearest root alone
    // reports one root whatever the count.
    double roots[MAX_ORDER];
    const int n = intersect_torus(torus_of(o), local, roots, 1);
    uint8_t state = static_cast<uint8_t>((n & 1) ^ o->inverse);
    *inside = state;
    if (n == 0) return 0;
    const int queued = (flags & ALL_HITS) ? n : 1;
    for (int i = 0; i < queued; i++) {
        state ^= 1;
        queue_insert(root, {o, nullptr, roots[i], state, nullptr});
    }
    return 1;
}

vector torus_normal(const hit& h, vector p) {
    object* o = h.entry.object;
    const torus_data* t = torus_of(o);
    if (o->transform() != nullptr) p = transform_point(*o->transform(), p);
    // The nearest point of the centre circle. On the axis every point of the circle is equally
    // near; the torus centre is taken instead, so that the normal points along the axis, away
    // from the centre (the exact normal of the sphere a torus of major radius 0 is).
    vector n = p;
    const double ring = std::sqrt(p.x * p.x + p.z * p.z);
    if (ring > 0) {
        n.x -= p.x * (t->major / ring);
        n.z -= p.z * (t->major / ring);
    }
    if (o->transform() != nullptr) n = transform_normal(*o->transform(), n);
    if (std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z) < EPSILON && (scene.debug & 4)) {
        warning("Weird torus!");
        return n;
    }
    const double len = vec_length(n);
    if (len == 0) return n;
    return vec_scale(1.0 / len, n);
}

void torus_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    if (dst->type != T_TORUS) dst->data = new_record();
    *torus_of(dst) = *torus_of(src);
    dst->type = src->type;
}

uint8_t torus_inside(object* o, vector p) {
    if (o->transform() != nullptr) p = transform_point(*o->transform(), p);
    const torus_data* t = torus_of(o);
    const double r2 = t->major * t->major;
    const double k = vec_dot(p, p) + r2 - t->minor * t->minor;
    const double f = k * k - 4 * r2 * (p.x * p.x + p.z * p.z);
    return static_cast<uint8_t>((f < 0) ^ o->inverse);
}

void torus_free(object* o) {
    release(torus_of(o));
    o->data = nullptr;
    o->type = T_NONE;
}

// The exact axis-aligned box of the placed torus: along each world axis the coordinate of a
// torus point is linear in the object point, and its extremes lie at one longitude and tube
// angle and at the antipodal pair of angles.
void torus_bounds(object* o) {
    const torus_data* t = torus_of(o);
    const double big = t->major;
    const double small = t->minor;
    matrix m;
    if (o->transform() != nullptr)
        invert_transform(&m, o->transform());
    else
        identity_matrix(&m);
    double* lo[3] = {&o->bbox_min.x, &o->bbox_min.y, &o->bbox_min.z};
    double* hi[3] = {&o->bbox_max.x, &o->bbox_max.y, &o->bbox_max.z};
    for (int i = 0; i < 3; i++) {
        const double a = m.m[i][0], b = m.m[i][1], c = m.m[i][2], d = m.m[i][3];
        const double u = safe_atan2(c, a);
        const double e = a * std::cos(u) + c * std::sin(u);
        const double v = safe_atan2(b, e);
        const double u2 = u <= 0 ? u + PI : u - PI;
        const double v2 = -v;
        auto value = [&](double p, double q) {
            const double ring = small * std::cos(q) + big;
            return ring * (a * std::cos(p)) + b * small * std::sin(q) + ring * (c * std::sin(p)) +
                   d;
        };
        const double v1 = value(u, v);
        const double w1 = value(u2, v2);
        *lo[i] = v1 < w1 ? v1 : w1;
        *hi[i] = v1 < w1 ? w1 : v1;
    }
    torus_methods.count++;
    scene.primitives++;
}

}  // namespace

int intersect_torus(const torus_data* t, const ray& r, double* roots, uint8_t all) {
    torus_methods.tests++;
    const double big = t->major;
    const double small = t->minor;
    const double bound = big + small + BOUND_MARGIN;
    double t0 = 0, t1 = 0;
    const int crossings = solve_bounding_sphere(r, bound * bound, &t0, &t1);
    if (crossings == 0) return 0;
    const vector& p = r.origin;
    const vector& d = r.direction;
    if (crossings == 2) {
        if (t0 > r.nearest) return 0;
        const double y0 = p.y + t0 * d.y;
        const double y1 = p.y + t1 * d.y;
        if (y0 > small && y1 > small) return 0;
        if (y0 < -small && y1 < -small) return 0;
    }
    const double r2 = big * big;
    const double k = vec_dot(p, p) + r2 - small * small;
    const double j = 2 * vec_dot(p, d);
    const double i = vec_dot(d, d);
    const double a = 4 * r2 * (p.x * p.x + p.z * p.z);
    const double b = 8 * r2 * (p.x * d.x + p.z * d.z);
    const double c = 4 * r2 * (d.x * d.x + d.z * d.z);
    polynomial q;
    q.ord = 4;
    q.coef[0] = k * k - a;
    q.coef[1] = 2 * k * j - b;
    q.coef[2] = j * j + 2 * k * i - c;
    q.coef[3] = 2 * j * i;
    q.coef[4] = i * i;
    for (int n = 5; n <= MAX_ORDER; n++) q.coef[n] = 0;
    const int n = t->sturm ? solve_poly_sturm(q, roots, all) : solve_poly(q, roots, all);
    if (n > 0) torus_methods.hits++;
    return n;
}

constinit object_methods torus_methods = {
    .intersect = torus_intersect_all,
    .normal = torus_normal,
    .copy = torus_copy,
    .inside = torus_inside,
    .rotate = transform_rotate,
    .translate = transform_translate,
    .scale = transform_scale,
    .free = torus_free,
    .print = print_nothing,
    .precompute = torus_bounds,
    .name = "torus",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

object* new_torus() {
    object* o = new_object();
    o->data = new_record();
    o->methods = &torus_methods;
    o->type = T_TORUS;
    return o;
}

}  // namespace zefra
