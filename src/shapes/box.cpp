/*
 * Intersects rays with boxes whose faces are square to the object axes, and supplies the normal,
 * inside test, bounds and edits that the method table hands out. A ray or point is first taken
 * into object space when the object has a transform, and is then compared with the two stored
 * corners. Moves and scales may leave those corners in either order, so box_precompute has to sort
 * them before any ray or inside test runs. It also works out the bounding box, and the box
 * counters and the scene's primitive count are updated as the methods run.
 */
#include "shapes/box.h"

#include <cmath>

#include "base/messages.h"
#include "objects/intersect.h"
#include "world/scene.h"

namespace zefra {

namespace {

box_data* new_record() {
    box_data* b = allocate<box_data>("box");
    b->corner1 = {-1, -1, -1};
    b->corner2 = {1, 1, 1};
    return b;
}

// One slab of the slab method; false when the ray misses the box on this axis.
inline bool slab(double o, double d, double lo, double hi, double* tnear, double* tfar) {
    // A parallel ray never crosses these two planes, so it leaves the interval alone and only has
    // to start between them, faces included. Dividing by such a small d is avoided as well.
    if (-PARALLEL_EPS < d && d < PARALLEL_EPS) return !(o < lo || o > hi);
    // With o = -3, d = 1 and the slab from -1 to 1, t1 is 2 and t2 is 4. With d = -1 and o = 3
    // they come out as 4 and 2, hence the swap.
    double t1 = (lo - o) / d;
    double t2 = (hi - o) / d;
    if (t1 > t2) {
        const double t = t1;
        t1 = t2;
        t2 = t;
    }
    // The interval only shrinks: the box is the overlap of its three slabs, so the latest entry
    // and the earliest exit count.
    if (t1 > *tnear) *tnear = t1;
    if (t2 < *tfar) *tfar = t2;
    return true;
}

// The roots of the box along the ray beyond the tolerance: 0, 1 (the origin is inside) or 2.
int solve_box(const box_data* b, const ray& r, double* t_near, double* t_far) {
    box_methods.tests++;
    double tnear = -HUGE_DISTANCE, tfar = HUGE_DISTANCE;
    const vector& o = r.origin;
    const vector& d = r.direction;
    if (!slab(o.x, d.x, b->corner1.x, b->corner2.x, &tnear, &tfar)) return 0;
    // An exit short of the tolerance means that the box lies behind the origin, and the remaining
    // axes cannot move the exit forward again.
    if (tfar < scene.tolerance) return 0;
    if (!slab(o.y, d.y, b->corner1.y, b->corner2.y, &tnear, &tfar)) return 0;
    if (tfar < scene.tolerance || tfar < tnear) return 0;
    if (!slab(o.z, d.z, b->corner1.z, b->corner2.z, &tnear, &tfar)) return 0;
    if (tfar < scene.tolerance || tfar < tnear) return 0;
    box_methods.hits++;
    // The entry is behind the origin or too close to it, so the exit is the only root. It is
    // returned through t_near, and t_far is left unwritten.
    if (tnear < scene.tolerance) {
        *t_near = tfar;
        return 1;
    }
    *t_near = tnear;
    *t_far = tfar;
    return 2;
}

uint8_t box_intersect(queue_entry* root, object* o, ray* r, int16_t flags, uint8_t* inside) {
    ray local = *r;
    if (o->transform() != nullptr) {
        local.origin = transform_point(*o->transform(), r->origin);
        local.direction = transform_direction(*o->transform(), r->direction);
    }
    double t_near = 0, t_far = 0;
    // One root means that the ray starts inside, so the parity of n is the inside state, flipped
    // for an inverse object. It is written even on a miss.
    const int n = solve_box(box_of(o), local, &t_near, &t_far);
    *inside = static_cast<uint8_t>((n & 1) ^ o->inverse);
    if (n == 0) return 0;
    // Each queued entry carries the state beyond its crossing. For a plain box met from outside,
    // the near entry gets 1 and the far one 0.
    queue_insert(root, {o, nullptr, t_near, static_cast<uint8_t>(!*inside), nullptr});
    if ((flags & ALL_HITS) && n == 2) queue_insert(root, {o, nullptr, t_far, *inside, nullptr});
    return 1;
}

inline bool near_plane(double p, double plane) {
    const double d = p - plane;
    return -PARALLEL_EPS < d && d < PARALLEL_EPS;
}

// The distance of p to the nearer of the two face planes of one axis.
inline double face_distance(double p, double lo, double hi) {
    const double a = std::fabs(p - lo), b = std::fabs(p - hi);
    return a < b ? a : b;
}

// Both faces of an axis give the same positive axis, so the sign does not tell which of the two
// was hit. On an edge or corner x wins over y, and y over z.
vector box_normal(const hit& h, vector p) {
    object* o = h.entry.object;
    const box_data* b = box_of(o);
    if (o->transform() != nullptr) p = transform_point(*o->transform(), p);
    vector n;
    if (near_plane(p.x, b->corner1.x) || near_plane(p.x, b->corner2.x)) {
        n = {1, 0, 0};
    } else if (near_plane(p.y, b->corner1.y) || near_plane(p.y, b->corner2.y)) {
        n = {0, 1, 0};
    } else if (near_plane(p.z, b->corner1.z) || near_plane(p.z, b->corner2.z)) {
        n = {0, 0, 1};
    } else {
        // Rounding left the point farther from every face plane than the bound (large
        // coordinates, a transform): take the axis of the nearest face plane, x before y
        // before z on ties. Whatever the point, the result is a unit axis.
        const double dx = face_distance(p.x, b->corner1.x, b->corner2.x);
        const double dy = face_distance(p.y, b->corner1.y, b->corner2.y);
        const double dz = face_distance(p.z, b->corner1.z, b->corner2.z);
        n = {1, 0, 0};
        double best = dx;
        if (dy < best) {
            n = {0, 1, 0};
            best = dy;
        }
        if (dz < best) n = {0, 0, 1};
    }
    // The transform can change the length of the normal, so it is scaled back to one afterwards.
    if (o->transform() != nullptr) n = transform_normal(*o->transform(), n);
    return vec_scale(1.0 / vec_length(n), n);
}

void box_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    // A destination that is already a box keeps its record and only has it overwritten. The
    // corners are plain values, so the copies share nothing.
    if (dst->type != T_BOX) dst->data = new_record();
    *box_of(dst) = *box_of(src);
    dst->type = src->type;
}

uint8_t box_inside(object* o, vector p) {
    if (o->transform() != nullptr) p = transform_point(*o->transform(), p);
    const box_data* b = box_of(o);
    // The comparisons are strict, so a point on a face counts as outside. They can only hold with
    // the corners sorted.
    const bool in = b->corner1.x < p.x && p.x < b->corner2.x && b->corner1.y < p.y &&
                    p.y < b->corner2.y && b->corner1.z < p.z && p.z < b->corner2.z;
    return in ? !o->inverse : o->inverse;
}

// Without a transform the corners move directly and the box needs no matrix. Once there is one,
// the corners are in object space, and a later move has to follow the earlier ones through the
// matrix.
void box_translate(object* o, double dx, double dy, double dz) {
    if (o->transform() != nullptr) {
        transform_translate(o, dx, dy, dz);
        return;
    }
    box_data* b = box_of(o);
    b->corner1 = vec_add(b->corner1, {dx, dy, dz});
    b->corner2 = vec_add(b->corner2, {dx, dy, dz});
}

void box_scale(object* o, double sx, double sy, double sz) {
    if (o->transform() != nullptr) {
        transform_scale(o, sx, sy, sz);
        return;
    }
    box_data* b = box_of(o);
    // A negative factor reverses the corners on its axis: -1 and 1 scaled by -2 become 2 and -2.
    // box_precompute puts them back in order.
    b->corner1 = vec_mul(b->corner1, {sx, sy, sz});
    b->corner2 = vec_mul(b->corner2, {sx, sy, sz});
}

void box_free(object* o) {
    release(box_of(o));
    o->data = nullptr;
    o->type = T_NONE;
}

void box_precompute(object* o) {
    box_data* b = box_of(o);
    const vector c1 = b->corner1, c2 = b->corner2;
    // The parallel case of slab and the test in box_inside both need corner1 to be the smaller on
    // every axis.
    b->corner1 = {std::fmin(c1.x, c2.x), std::fmin(c1.y, c2.y), std::fmin(c1.z, c2.z)};
    b->corner2 = {std::fmax(c1.x, c2.x), std::fmax(c1.y, c2.y), std::fmax(c1.z, c2.z)};
    matrix m;
    if (o->transform() != nullptr)
        copy_matrix(&m, o->transform());
    else
        identity_matrix(&m);
    transformed_box_bounds(&o->bbox_min, &o->bbox_max, &m, b->corner1, b->corner2);
    box_methods.count++;
    scene.primitives++;
}


}  // namespace

void transformed_box_bounds(vector* box_min, vector* box_max, const matrix* m, vector lo,
                            vector hi) {
    // m leads from world to object, so its inverse w carries the corners out to the world.
    matrix w;
    if (!invert_affine(&w, m)) {
        *box_min = {-HUGE_DISTANCE, -HUGE_DISTANCE, -HUGE_DISTANCE};
        *box_max = {HUGE_DISTANCE, HUGE_DISTANCE, HUGE_DISTANCE};
        return;
    }
    // The corners go through the exact inverse: invert_transform is exact only when the rows of
    // the 3x3 part are orthogonal, which a rotation followed by an unequal scale breaks.
    for (int i = 0; i < 8; i++) {
        // The three low bits of i choose between lo and hi for x, y and z: i = 5 is binary 101 and
        // gives hi.x, lo.y, hi.z.
        const vector corner = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y,
                               (i & 4) ? hi.z : lo.z};
        const vector q = transform_point(w, corner);
        // A corner that is not a number bounds nothing, so the box is given up as unbounded
        // instead of being left too small.
        if (std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z)) {
            *box_min = {-HUGE_DISTANCE, -HUGE_DISTANCE, -HUGE_DISTANCE};
            *box_max = {HUGE_DISTANCE, HUGE_DISTANCE, HUGE_DISTANCE};
            return;
        }
        extend_bounds(box_min, box_max, q.x, q.y, q.z);
    }
}

constinit object_methods box_methods = {
    .intersect = box_intersect,
    .normal = box_normal,
    .copy = box_copy,
    .inside = box_inside,
    .rotate = transform_rotate,
    .translate = box_translate,
    .scale = box_scale,
    .free = box_free,
    .print = print_nothing,
    .precompute = box_precompute,
    .name = "box",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

object* new_box() {
    object* o = new_object();
    o->data = new_record();
    o->methods = &box_methods;
    o->type = T_BOX;
    return o;
}

}  // namespace zefra
