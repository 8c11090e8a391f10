/*
 * Implements ray intersection, normals, inside tests, placement and bounds for spheres, with
 * ellipsoids handled by carrying points and rays into object space. The engine reaches these
 * functions through a method table that new_sphere attaches to each object. A sphere without a
 * transform is moved by editing its centre and radius; once it has one, all further moves go into
 * the transform. sphere_precompute must run after the last change of size or place and before
 * tracing, because it derives the squared radius that the tests read and the bounding box.
 */
#include "shapes/sphere.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/messages.h"
#include "objects/intersect.h"
#include "world/scene.h"

namespace zefra {

namespace {

sphere_data* new_record() {
    sphere_data* s = allocate<sphere_data>("sphere");
    s->centre = {0, 0, 0};
    s->radius = 1;
    // Stays 0 until sphere_precompute derives it; the ray and inside tests read this field and not
    // radius.
    s->radius_sq = 0;
    return s;
}

// The square root by the processor's instruction, which gives the library's value. The library
// call that the compiler keeps for arguments below zero (for errno) needs a stack frame, which
// every test would then set up.
inline double square_root(double d) {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(d)));
#else
    return std::sqrt(d);
#endif
}

// The roots of the sphere equation along the ray beyond the tolerance: 0, 1 or 2.
[[gnu::always_inline]] inline int solve_sphere(const sphere_data* s, const vector& origin,
                                             const vector& direction,
                        double* t_near, double* t_far) {
    count_pinned<PIN_SPHERE_TESTS>();
    const vector oc = vec_sub(origin, s->centre);
    const double b = vec_dot(direction, oc);
    const double c0 = vec_dot(oc, oc);
    // An origin on or outside the surface with the ray heading away from the centre cannot hit, so
    // this rejects it before the quadratic is built.
    if (c0 >= s->radius_sq && b > 0) return 0;
    const double qb = 2 * b;
    const double qc = c0 - s->radius_sq;
    // The direction need not have unit length: a transformed ray can have any length, so its
    // square stays in the equation.
    const double qa = vec_dot(direction, direction);
    const double d = qb * qb - 4 * qa * qc;
    if (d < 0) return 0;
    // Example: origin (0,0,-5), direction (0,0,1), unit sphere at 0 gives qb = -10, qc = 24, d =
    // 4, root = 2, so the roots are 4 and 6. A tangent ray has d = 0 and returns two equal roots,
    // which keeps the count even.
    const double root = square_root(d);
    *t_far = (-qb + root) / (2 * qa);
    *t_near = (-qb - root) / (2 * qa);
    if (*t_far < scene.tolerance) return 0;
    count_pinned<PIN_SPHERE_HITS>();
    // The near root lies behind the start or too close to it, so the exit moves into t_near, where
    // callers look for the first hit. The odd count of 1 is what tells them that the ray starts
    // inside.
    if (*t_near < scene.tolerance) {
        *t_near = *t_far;
        return 1;
    }
    return 2;
}

// Queues the roots found; out of line so that the common miss stays cheap.
[[gnu::noinline]] uint8_t report_sphere_hits(queue_entry* root, object* o, int16_t flags,
                                             uint8_t inside, int n, double t_near,
                                             double t_far) {
    // The fourth field says whether the ray enters here. From outside a plain sphere, inside is 0,
    // so the near root enters and the far one leaves; an inverted sphere swaps the two.
    queue_insert(root, {o, nullptr, t_near, static_cast<uint8_t>(!inside), nullptr});
    if ((flags & ALL_HITS) && n == 2) queue_insert(root, {o, nullptr, t_far, inside, nullptr});
    return 1;
}

// An ellipsoid: the ray carried into object space; the direction keeps its length so that t
// keeps its meaning along the world ray.
[[gnu::noinline]] uint8_t intersect_transformed(queue_entry* root, object* o, ray* r,
                                                int16_t flags, uint8_t* inside) {
    const vector origin = transform_point(*o->transform(), r->origin);
    const vector direction = transform_direction(*o->transform(), r->direction);
    double t_near = 0, t_far = 0;
    const int n = solve_sphere(sphere_of(o), origin, direction, &t_near, &t_far);
    *inside = static_cast<uint8_t>((n & 1) ^ o->inverse);
    if (n == 0) return 0;
    return report_sphere_hits(root, o, flags, *inside, n, t_near, t_far);
}

// Writes *inside even on a miss, so a ray that misses an inverted sphere still reports that it
// starts inside.
uint8_t sphere_intersect(queue_entry* root, object* o, ray* r, int16_t flags, uint8_t* inside) {
    if (o->transform() != nullptr) return intersect_transformed(root, o, r, flags, inside);
    double t_near = 0, t_far = 0;
    const int n = solve_sphere(sphere_of(o), r->origin, r->direction, &t_near, &t_far);
    *inside = static_cast<uint8_t>((n & 1) ^ o->inverse);
    if (n == 0) return 0;
    return report_sphere_hits(root, o, flags, *inside, n, t_near, t_far);
}

// Points away from the centre whatever the inverse flag says. The final scaling is needed because
// neither the offset from the centre nor the transformed normal has unit length.
vector sphere_normal(const hit& h, vector p) {
    object* o = h.entry.object;
    if (o->transform() != nullptr) p = transform_point(*o->transform(), p);
    vector n = vec_sub(p, sphere_of(o)->centre);
    if (o->transform() != nullptr) n = transform_normal(*o->transform(), n);
    return vec_scale(1.0 / vec_length(n), n);
}

void sphere_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    // An existing sphere reuses its record; the type decides this, so it is assigned only after
    // the record is ready. The transform and inverse flag are not copied here.
    if (dst->type != T_SPHERE) dst->data = new_record();
    *sphere_of(dst) = *sphere_of(src);
    dst->type = src->type;
}

uint8_t sphere_inside(object* o, vector p) {
    if (o->transform() != nullptr) p = transform_point(*o->transform(), p);
    const vector d = vec_sub(p, sphere_of(o)->centre);
    // The comparison is strict, so a point exactly on the surface counts as outside before
    // inversion.
    return vec_dot(d, d) < sphere_of(o)->radius_sq ? !o->inverse : o->inverse;
}

void sphere_rotate(object* o, const matrix* m) {
    if (o->transform() != nullptr)
        transform_rotate(o, m);
    else
        transform_point_in_place(&sphere_of(o)->centre, m);
}

void sphere_translate(object* o, double dx, double dy, double dz) {
    if (o->transform() != nullptr)
        transform_translate(o, dx, dy, dz);
    else
        sphere_of(o)->centre = vec_add(sphere_of(o)->centre, {dx, dy, dz});
}

void sphere_scale(object* o, double sx, double sy, double sz) {
    const double ax = std::fabs(sx);
    // Factors equal in size keep a sphere a sphere, and signs only mirror the centre: scaling by
    // (-2,2,2) takes centre (1,0,0), radius 3 to centre (-2,0,0), radius 6. Uneven factors, or an
    // existing transform, need the matrix.
    if (ax == std::fabs(sy) && ax == std::fabs(sz) && o->transform() == nullptr) {
        sphere_data* s = sphere_of(o);
        s->radius *= ax;
        s->centre = vec_mul(s->centre, {sx, sy, sz});
    } else {
        transform_scale(o, sx, sy, sz);
    }
}

void sphere_free(object* o) {
    release(sphere_of(o));
    o->data = nullptr;
    // Clearing the type makes a later sphere_copy into this object allocate a new record instead
    // of writing through the null pointer.
    o->type = T_NONE;
}

// atan2 with the rule that a zero second argument gives +pi/2 for a positive first one and
// -pi/2 otherwise.
double extent_angle(double y, double x) { return safe_atan2(y, x); }

void sphere_precompute(object* o) {
    sphere_data* s = sphere_of(o);
    s->radius_sq = s->radius * s->radius;
    s->radius = std::fabs(s->radius);
    matrix e, t, sc;
    translate_matrix(&t, s->centre.x, s->centre.y, s->centre.z);
    scale_matrix(&sc, s->radius, s->radius, s->radius);
    multiply_matrix(&e, &t, &sc);
    // The transform leads from world to object space, so its inverse is what places the sphere in
    // the world.
    if (o->transform() != nullptr) {
        matrix inverse;
        invert_transform(&inverse, o->transform());
        multiply_matrix(&e, &inverse, &e);
    }
    double* lo[3] = {&o->bbox_min.x, &o->bbox_min.y, &o->bbox_min.z};
    double* hi[3] = {&o->bbox_max.x, &o->bbox_max.y, &o->bbox_max.z};
    // Row i of e gives world coordinate i as a linear function of a point on the unit sphere. Its
    // extremes lie along the row's own direction, found as longitude theta and latitude phi, and
    // at the opposite point p2 = -p1.
    for (int i = 0; i < 3; i++) {
        const double theta = extent_angle(e.m[i][2], e.m[i][0]);
        const double u = e.m[i][0] * std::cos(theta) + e.m[i][2] * std::sin(theta);
        const double phi = extent_angle(e.m[i][1], u);
        const vector p1 = {std::cos(theta) * std::cos(phi), std::sin(phi),
                           std::sin(theta) * std::cos(phi)};
        const double theta2 = theta <= 0 ? theta + PI : theta - PI;
        const double phi2 = -phi;
        const vector p2 = {std::cos(theta2) * std::cos(phi2), std::sin(phi2),
                           std::sin(theta2) * std::cos(phi2)};
        // Example: radius 2 and centre x = 5 give the row (2,0,0,5), so both angles are 0, p1 =
        // (1,0,0), p2 = (-1,0,0), and the box spans 3 to 7 in x.
        const double v1 = e.m[i][0] * p1.x + e.m[i][1] * p1.y + e.m[i][2] * p1.z + e.m[i][3];
        const double v2 = e.m[i][0] * p2.x + e.m[i][1] * p2.y + e.m[i][2] * p2.z + e.m[i][3];
        *lo[i] = v1 < v2 ? v1 : v2;
        *hi[i] = v1 < v2 ? v2 : v1;
    }
    // Running the precomputation twice on one sphere would count it twice.
    sphere_methods.count++;
    scene.primitives++;
}

}  // namespace

constinit object_methods sphere_methods = {
    .intersect = sphere_intersect,
    .normal = sphere_normal,
    .copy = sphere_copy,
    .inside = sphere_inside,
    .rotate = sphere_rotate,
    .translate = sphere_translate,
    .scale = sphere_scale,
    .free = sphere_free,
    .print = print_nothing,
    .precompute = sphere_precompute,
    .name = "sphere",
    .tests = stat_counter(PIN_SPHERE_TESTS),
    .hits = stat_counter(PIN_SPHERE_HITS),
    .count = 0,
};

object* new_sphere() {
    object* o = new_object();
    o->data = new_record();
    o->methods = &sphere_methods;
    o->type = T_SPHERE;
    return o;
}

}  // namespace zefra
