/*
 * Handles flat rings, given by a normal, a centre and two radii, in two ways. In space, a ray is
 * met with the ring's plane and the distance of the hit from the centre decides. In section, the
 * ring is seen along z as a flat figure in the plane z = 0, and rays are met with its rims. Both
 * ways read the plane distance, which disc_bounds derives from the normal and the centre. The
 * edits leave that distance stale, so disc_bounds has to run after the last of them and before the
 * first ray.
 */
#include "shapes/discs.h"

#include <cmath>

#include "base/messages.h"
#include "objects/intersect.h"
#include "objects/queue.h"
#include "shapes/placement.h"
#include "world/scene.h"

namespace zefra {

namespace {

disc_data* new_record() {
    disc_data* d = allocate<disc_data>("disc");
    d->disc_normal = {0, 0, 0};
    d->disc_distance = 0;
    d->centre = {0, 0, 0};
    d->outer_radius = 1.0;
    // A distance from the centre is never negative, so an inner radius of -1 cuts no hole. With 0,
    // the strict test in disc_intersect would lose the centre point itself.
    d->inner_radius = -1.0;
    return d;
}

// The inside flag is not written here, and the queued state is 0, because a flat disc encloses
// nothing.
uint8_t disc_intersect(queue_entry* root, object* o, ray* r, int16_t, uint8_t*) {
    ray local = *r;
    if (o->transform() != nullptr) {
        local.origin = transform_point(*o->transform(), r->origin);
        local.direction = transform_direction(*o->transform(), r->direction);
    }
    const disc_data* d = disc_of(o);
    disc_methods.tests++;
    const double dn = vec_dot(local.direction, d->disc_normal);
    // A ray parallel to the plane has no single crossing. A zero normal also ends here, since its
    // product is zero for every finite direction.
    if (dn > -EPSILON && dn < EPSILON) return 0;
    // The normal need not have length one, because its length cancels. With normal (0, 2, 0) and
    // centre (0, 3, 0) the plane distance is 6; from (0, 5, 0) along (0, -1, 0), t is (6 - 10) /
    // -2 = 2.
    const double t = (d->disc_distance - vec_dot(d->disc_normal, local.origin)) / dn;
    if (t < scene.tolerance || t > r->nearest) return 0;
    const vector p = vec_add(local.origin, vec_scale(t, local.direction));
    const double dist = vec_length(vec_sub(p, d->centre));
    if (!(d->inner_radius < dist && dist < d->outer_radius)) return 0;
    disc_methods.hits++;
    queue_insert(root, {o, nullptr, t, 0, nullptr});
    return 1;
}

// The hit point is ignored, as a plane has the same normal everywhere. A zero normal would divide
// by zero here, but disc_intersect queues no hit for one.
vector disc_normal_at(const hit& h, vector) {
    object* o = h.entry.object;
    vector n = disc_of(o)->disc_normal;
    if (o->transform() != nullptr) n = transform_normal(*o->transform(), n);
    return vec_scale(1.0 / vec_length(n), n);
}

void disc_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    if (dst->type != T_DISC) dst->data = new_record();
    *disc_of(dst) = *disc_of(src);
    dst->type = src->type;
}

void disc_rotate(object* o, const matrix* m) {
    if (o->transform() != nullptr) {
        transform_rotate(o, m);
        return;
    }
    disc_data* d = disc_of(o);
    // Turning the normal like a point is right only for a matrix without a translation part.
    transform_point_in_place(&d->disc_normal, m);
    transform_point_in_place(&d->centre, m);
}

void disc_translate(object* o, double dx, double dy, double dz) {
    if (o->transform() != nullptr)
        transform_translate(o, dx, dy, dz);
    else
        disc_of(o)->centre = vec_add(disc_of(o)->centre, {dx, dy, dz});
}

void disc_scale(object* o, double sx, double sy, double sz) {
    const double ax = std::fabs(sx);
    // Factors of equal size keep the ring circular, even when their signs differ, so they can go
    // into the record. Unequal ones would make an ellipse, which two radii cannot describe, and
    // need the transform.
    if (ax == std::fabs(sy) && ax == std::fabs(sz) && o->transform() == nullptr) {
        disc_data* d = disc_of(o);
        // Normals scale by the inverse factors. Under (2, -2, 2) the normal (0, 1, 0) becomes (0,
        // -0.5, 0) while an outer radius of 1 becomes 2; the code that reads the normal allows for
        // its length.
        d->disc_normal = {d->disc_normal.x / sx, d->disc_normal.y / sy, d->disc_normal.z / sz};
        d->outer_radius *= ax;
        d->inner_radius *= ax;
        d->centre = vec_mul(d->centre, {sx, sy, sz});
    } else {
        transform_scale(o, sx, sy, sz);
    }
}

void disc_free(object* o) {
    release(disc_of(o));
    o->data = nullptr;
    o->type = T_NONE;
}

void disc_bounds(object* o) {
    disc_data* d = disc_of(o);
    const vector n = d->disc_normal;
    // The product uses the normal at its stored length, as disc_intersect does, so the two must
    // change together.
    d->disc_distance = vec_dot(n, d->centre);
    // A zero normal defines no plane: the disc is never hit (every ray counts as parallel to it)
    // and its box is its centre.
    if (is_zero_vector(n)) {
        warning("disc has a zero normal");
        const vector c = d->centre;
        if (o->transform() == nullptr) {
            extend_bounds(&o->bbox_min, &o->bbox_max, c.x, c.y, c.z);
        } else {
            matrix w;
            if (object_to_world(&w, o->transform())) {
                const vector q = transform_point(w, c);
                extend_bounds(&o->bbox_min, &o->bbox_max, q.x, q.y, q.z);
            }
        }
        disc_methods.count++;
        scene.primitives++;
        return;
    }

    // m carries the unit disc of the xz plane (normal +y) onto the disc, then into the world.
    const double theta = std::acos(n.y / vec_length(n));
    const double phi = safe_atan2(n.z, n.x);
    matrix t, ry, rz, m;
    translate_matrix(&t, d->centre.x, d->centre.y, d->centre.z);
    rotation_matrix(&ry, 0, -phi, 0);
    rotation_matrix(&rz, 0, 0, -theta);
    // The rightmost matrix acts first: tilt, then heading, then the move to the centre. The next
    // product reads and writes m, so it relies on multiply_matrix accepting its result as an
    // operand.
    multiply_matrix(&m, &t, &ry);
    multiply_matrix(&m, &m, &rz);
    matrix w;
    if (!object_to_world(&w, o->transform())) {
        o->bbox_min = {-HUGE_DISTANCE, -HUGE_DISTANCE, -HUGE_DISTANCE};
        o->bbox_max = {HUGE_DISTANCE, HUGE_DISTANCE, HUGE_DISTANCE};
    } else {
        multiply_matrix(&m, &w, &m);
        double* lo[3] = {&o->bbox_min.x, &o->bbox_min.y, &o->bbox_min.z};
        double* hi[3] = {&o->bbox_max.x, &o->bbox_max.y, &o->bbox_max.z};
        for (int i = 0; i < 3; i++) {
            // A rim point at angle u has the coordinate R (a cos u + c sin u) + dd on this axis.
            // It peaks at u = atan2(c, a) and is lowest half a turn away. With a = 3, c = 4, R = 2
            // and dd = 1 the limits are 11 and -9. Column 1 plays no part because the unit disc
            // has y = 0.
            const double a = m.m[i][0], c = m.m[i][2], dd = m.m[i][3];
            const double u = safe_atan2(c, a);
            const double u2 = u <= 0 ? u + PI : u - PI;
            const double v1 = d->outer_radius * (a * std::cos(u) + c * std::sin(u)) + dd;
            const double v2 = d->outer_radius * (a * std::cos(u2) + c * std::sin(u2)) + dd;
            *lo[i] = v1 < v2 ? v1 : v2;
            *hi[i] = v1 < v2 ? v2 : v1;
        }
    }
    disc_methods.count++;
    scene.primitives++;
}

// The disc seen along the z axis of the space it lives in. A point (x, y) of the plane z = 0 is
// lifted along z onto the disc's plane, in the disc's own coordinates; the lift is affine, so a
// line of the plane z = 0 lifts to a line of the disc's plane, and its crossings of the rim are
// those of that line with the spheres of the two radii.
struct lift {
    vector base;  // the lift of (0, 0)
    vector ex;    // its change per unit of x
    vector ey;    // its change per unit of y
};

vector own_point(const object* o, vector p) {
    return o->transform() != nullptr ? transform_point(*o->transform(), p) : p;
}
vector own_direction(const object* o, vector d) {
    return o->transform() != nullptr ? transform_direction(*o->transform(), d) : d;
}

// Divides by nu, which vanishes when the disc is seen edge-on, so disc_section_is_edge_on has to
// be ruled out first.
lift lift_of(const object* o) {
    const disc_data* d = static_cast<const disc_data*>(o->data);
    const vector n = d->disc_normal;
    const vector up = own_direction(o, {0, 0, 1});
    const double nu = vec_dot(n, up);
    const vector p0 = own_point(o, {0, 0, 0});
    // Slides v along the viewing direction until it is at right angles to the normal, and so lies
    // in the plane. For normal (0, 1, 1) without a transform, (0, 1, 0) becomes (0, 1, -1).
    auto onto_plane = [&](vector v) { return vec_sub(v, vec_scale(vec_dot(n, v) / nu, up)); };
    lift l;
    l.base = vec_add(p0, vec_scale((d->disc_distance - vec_dot(n, p0)) / nu, up));
    l.ex = onto_plane(own_direction(o, {1, 0, 0}));
    l.ey = onto_plane(own_direction(o, {0, 1, 0}));
    return l;
}

vector lifted(const lift& l, double x, double y) {
    return vec_add(l.base, vec_add(vec_scale(x, l.ex), vec_scale(y, l.ey)));
}

}  // namespace

constinit object_methods disc_methods = {
    .intersect = disc_intersect,
    .normal = disc_normal_at,
    .copy = disc_copy,
    .inside = inside_never,
    .rotate = disc_rotate,
    .translate = disc_translate,
    .scale = disc_scale,
    .free = disc_free,
    .print = print_nothing,
    .precompute = disc_bounds,
    .name = "disc",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

object* new_disc() {
    object* o = new_object();
    o->data = new_record();
    o->methods = &disc_methods;
    o->type = T_DISC;
    return o;
}

bool disc_section_is_edge_on(object* o) {
    const vector n = disc_of(o)->disc_normal;
    const vector up = own_direction(o, {0, 0, 1});
    const double nu = vec_dot(n, up);
    // Scaling the bound by both lengths makes this a test on the cosine alone. Written as a
    // negated comparison, it also reports a zero normal as edge-on.
    return !(std::fabs(nu) > EPSILON * vec_length(n) * vec_length(up));
}

bool disc_section_inside(object* o, double x, double y) {
    const disc_data* d = disc_of(o);
    const double r = vec_length(vec_sub(lifted(lift_of(o), x, y), d->centre));
    return d->inner_radius < r && r < d->outer_radius;
}

uint8_t disc_section_intersect(queue_entry* root, object* o, const ray* r, uint8_t* inside) {
    const disc_data* d = disc_of(o);
    disc_methods.tests++;
    const lift l = lift_of(o);
    // Measured from the centre, the lifted ray is start + t along. Setting its squared length to a
    // squared radius gives the quadratic in t solved below.
    const vector start = vec_sub(lifted(l, r->origin.x, r->origin.y), d->centre);
    const vector along =
        vec_add(vec_scale(r->direction.x, l.ex), vec_scale(r->direction.y, l.ey));
    const double a = vec_dot(along, along);
    const double b = 2 * vec_dot(along, start);
    const double c0 = vec_dot(start, start);
    // The ring is empty unless the outer radius exceeds the inner one; an inner radius of zero
    // or less cuts no hole.
    double radii[2];
    int circles = 0;
    if (d->outer_radius > 0 && d->outer_radius > d->inner_radius) {
        radii[circles++] = d->outer_radius;
        if (d->inner_radius > 0) radii[circles++] = d->inner_radius;
    }
    // Each rim crossed ahead of the origin switches between ring and empty space, so an odd count
    // means a start within the ring. With radii 2 and 1 and a start 1.5 before the centre, heading
    // for it at unit speed, the outer rim gives -0.5 and 3.5 and the inner one 0.5 and 2.5: three
    // lie ahead.
    int crossings = 0;
    // A ray without movement in x and y lifts to a single point and crosses no rim.
    if (a > 0) {
        for (int i = 0; i < circles; i++) {
            const double discriminant = b * b - 4 * a * (c0 - radii[i] * radii[i]);
            // A ray that just touches a rim has a discriminant of zero and yields the same t
            // twice, which leaves the parity unchanged.
            if (discriminant < 0) continue;
            const double sq = std::sqrt(discriminant);
            const double ts[2] = {(-b - sq) / (2 * a), (-b + sq) / (2 * a)};
            for (double t : ts) {
                if (t < scene.tolerance) continue;
                queue_insert(root, {o, nullptr, t, 0, nullptr});
                crossings++;
            }
        }
    }
    *inside = static_cast<uint8_t>(crossings & 1);
    if (crossings == 0) return 0;
    disc_methods.hits++;
    return 1;
}

// The direction in which the distance from the centre grows fastest as x and y change, found from
// the products of rel with the two lift vectors. It stays in the plane z = 0.
vector disc_section_normal(object* o, double x, double y) {
    const disc_data* d = disc_of(o);
    const lift l = lift_of(o);
    const vector rel = vec_sub(lifted(l, x, y), d->centre);
    vector n = {vec_dot(rel, l.ex), vec_dot(rel, l.ey), 0};
    // On the inner rim the solid lies outside the circle.
    const double r = vec_length(rel);
    // The nearer rim is taken as the one that was hit: with radii 1 and 3, a point at 1.2 belongs
    // to the inner rim and its normal turns towards the hole. A tie goes to the outer rim.
    if (d->inner_radius > 0 && std::fabs(r - d->inner_radius) < std::fabs(r - d->outer_radius))
        n = vec_negate(n);
    const double len = vec_length(n);
    // At the centre no direction stands out, so a fixed unit axis is returned instead of dividing
    // by zero.
    if (!(len > 0)) return {1, 0, 0};
    return vec_scale(1.0 / len, n);
}

}  // namespace zefra
