#include "shapes/extrusion.h"

#include <cmath>

#include "base/messages.h"
#include "objects/intersect.h"
#include "shapes/box.h"
#include "shapes/discs.h"
#include "shapes/placement.h"
#include "shapes/polygon.h"
#include "shapes/sphere.h"
#include "world/scene.h"

namespace zefra {

namespace {

extrusion_data* new_record() {
    extrusion_data* x = allocate<extrusion_data>("extrusion");
    x->cross_section = nullptr;
    x->height = 0;
    x->cap_bottom = 1;
    x->cap_top = 1;
    return x;
}

// The cross-section's answers in the plane z = 0. Polygons and discs are flat and have no inside
// of their own: they stand for the region they cover seen along z.
uint8_t section_intersect(queue_entry* q, object* s, ray* r, uint8_t* inside) {
    switch (s->type) {
    case T_POLYGON:
        return polygon_section_intersect(q, s, r, inside);
    case T_DISC:
        return disc_section_intersect(q, s, r, inside);
    default:
        return s->methods->intersect(q, s, r, ALL_HITS | WANT_INSIDE, inside);
    }
}

bool section_inside(object* s, double x, double y) {
    switch (s->type) {
    case T_POLYGON:
        return polygon_section_inside(s, x, y);
    case T_DISC:
        return disc_section_inside(s, x, y);
    default:
        return s->methods->inside(s, {x, y, 0}) != 0;
    }
}

uint8_t extrusion_intersect(queue_entry* root, object* o, ray* r, int16_t flags,
                            uint8_t* inside) {
    extrusion_methods.tests++;
    ray local = *r;
    if (o->transform() != nullptr) {
        local.origin = transform_point(*o->transform(), r->origin);
        local.direction = transform_direction(*o->transform(), r->direction);
    }
    const vector O = local.origin, D = local.direction;
    const extrusion_data* x = extrusion_of(o);
    object* section = x->cross_section;
    const double tol = scene.tolerance;
    bool found = false;
    auto put = [&](double t, object* inner, bool entering) {
        queue_insert(root, {o, inner, t, static_cast<uint8_t>(entering), nullptr});
        found = true;
    };
    // Between end planes that coincide nothing lies inside, nor in an extrusion made without a
    // cross-section.
    if (!(x->height > 0) || section == nullptr) {
        *inside = o->inverse;
        return 0;
    }

    if (std::fabs(D.x) < EPSILON && std::fabs(D.y) < EPSILON) {
        // Along the axis: only the caps can be met.
        if (!section_inside(section, O.x, O.y) || D.z == 0) {
            *inside = o->inverse;
            return 0;
        }
        struct end {
            double t;
            bool closed;
        } ends[2] = {{-O.z / D.z, x->cap_bottom != 0}, {(x->height - O.z) / D.z, x->cap_top != 0}};
        // The end planes in the order the ray meets them, so that a ray travelling down enters
        // through the top. It starts between them when it has exactly one of them ahead.
        if (ends[1].t < ends[0].t) {
            const end e = ends[0];
            ends[0] = ends[1];
            ends[1] = e;
        }
        const int ahead = (ends[0].t > tol) + (ends[1].t > tol);
        bool state = (ahead == 1) != (o->inverse != 0);
        *inside = state;
        for (const end& e : ends) {
            if (!(e.t > tol) || !e.closed) continue;
            state = !state;
            put(e.t, nullptr, state);
        }
    } else {
        // The side walls: the crossings of the ray, projected onto z = 0, with the cross-section;
        // the projection keeps the parameter t of the ray.
        ray flat = local;
        flat.origin.z = 0;
        flat.direction.z = 0;
        // Every crossing is needed to place the caps, however far away.
        flat.nearest = HUGE_DISTANCE;
        local_queue q;
        uint8_t s_flag = 0;
        section_intersect(q.get(), section, &flat, &s_flag);
        bool s = s_flag != 0;

        // The slab 0 < z < height, mirrored when the ray travels down so that it is met near
        // face first.
        const bool down = D.z < 0;
        const double oz = down ? -O.z : O.z, dz = down ? -D.z : D.z;
        const double zn = down ? -x->height : 0, zf = down ? 0 : x->height;
        const bool near_closed = (down ? x->cap_top : x->cap_bottom) != 0;
        const bool far_closed = (down ? x->cap_bottom : x->cap_top) != 0;
        // Whether the ray is between the end planes just beyond the tolerance, and where it
        // crosses the planes still ahead.
        bool in_slab, near_ahead = false, far_ahead = false;
        double tn = 0, tf = 0;
        if (dz > 0) {
            tn = (zn - oz) / dz;
            tf = (zf - oz) / dz;
            in_slab = tn <= tol && tol < tf;
            near_ahead = tn > tol;
            far_ahead = tf > tol;
        } else {
            in_slab = zn <= oz && oz <= zf;
        }
        bool state = (in_slab && s) != (o->inverse != 0);
        *inside = state;

        const bool all = (flags & ALL_HITS) != 0;
        bool stop = false;
        // Crossing an end plane: where the ray is inside the cross-section it passes a cap.
        auto pass_plane = [&](bool near) {
            const double t = near ? tn : tf;
            in_slab = near;
            if (near)
                near_ahead = false;
            else
                far_ahead = false;
            if (s && (near ? near_closed : far_closed)) {
                state = !state;
                put(t, nullptr, state);
                if (!all) stop = true;
            }
        };
        for (queue_entry* c = q.get(); c != nullptr && c->object != nullptr && !stop; c = c->next) {
            while (!stop && near_ahead && tn < c->t) pass_plane(true);
            while (!stop && !near_ahead && far_ahead && tf < c->t) pass_plane(false);
            if (stop || (!in_slab && !near_ahead)) break;
            s = !s;
            if (in_slab) {
                state = !state;
                put(c->t, c->object, state);
                if (!all) stop = true;
            }
        }
        // Beyond the last crossing the cross-section no longer changes (an unbounded one may
        // still hold the ray): the caps still ahead.
        if (!stop && near_ahead) pass_plane(true);
        if (!stop && !near_ahead && far_ahead) pass_plane(false);
    }
    if (!found) return 0;
    extrusion_methods.hits++;
    return 1;
}

vector extrusion_normal(const hit& h, vector p) {
    object* o = h.entry.object;
    const extrusion_data* x = extrusion_of(o);
    if (o->transform() != nullptr) p = transform_point(*o->transform(), p);
    object* inner = h.entry.inner_object;
    vector n;
    if (inner == nullptr) {
        // A cap: the nearer end plane.
        n = std::fabs(p.z) <= std::fabs(p.z - x->height) ? vector{0, 0, -1} : vector{0, 0, 1};
    } else if (inner->type == T_POLYGON) {
        n = polygon_section_normal(inner, p.x, p.y);
    } else if (inner->type == T_DISC) {
        n = disc_section_normal(inner, p.x, p.y);
    } else {
        hit wall = h;
        wall.entry.object = inner;
        n = inner->methods->normal(wall, {p.x, p.y, 0});
        if (inner->inverse) n = vec_negate(n);
    }
    if (o->transform() != nullptr) n = transform_normal(*o->transform(), n);
    return vec_scale(1.0 / vec_length(n), n);
}

void extrusion_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    if (dst->type != T_EXTRUSION) dst->data = new_record();
    extrusion_data* d = extrusion_of(dst);
    *d = *extrusion_of(src);
    dst->type = src->type;
    if (d->cross_section != nullptr) {
        object* section = new_object();
        copy_object(section, d->cross_section);
        section->parent = dst;
        d->cross_section = section;
    }
}

uint8_t extrusion_inside(object* o, vector p) {
    if (o->transform() != nullptr) p = transform_point(*o->transform(), p);
    const extrusion_data* x = extrusion_of(o);
    const bool in = 0 < p.z && p.z < x->height && x->cross_section != nullptr &&
                    section_inside(x->cross_section, p.x, p.y);
    return in ? !o->inverse : o->inverse;
}

void extrusion_free(object* o) {
    free_object(extrusion_of(o)->cross_section);
    release(extrusion_of(o));
    o->data = nullptr;
    o->type = T_NONE;
}

// The exact box of an extrusion of a sphere centred on the axis: a circular cylinder. The unit
// cylinder x^2 + y^2 < 1, -1 < z < 1 is carried onto it and into the world by m; along each world
// axis, with the row (a, b, c, d) of m, it spans d -/+ (sqrt(a^2 + b^2) + |c|).
void cylinder_bounds(object* o, double radius) {
    const extrusion_data* x = extrusion_of(o);
    matrix w, s, t, m;
    if (!object_to_world(&w, o->transform())) {
        o->bbox_min = {-HUGE_DISTANCE, -HUGE_DISTANCE, -HUGE_DISTANCE};
        o->bbox_max = {HUGE_DISTANCE, HUGE_DISTANCE, HUGE_DISTANCE};
        return;
    }
    scale_matrix(&s, radius, radius, x->height / 2);
    translate_matrix(&t, 0, 0, 1);
    multiply_matrix(&m, &s, &t);
    multiply_matrix(&m, &w, &m);
    double* lo[3] = {&o->bbox_min.x, &o->bbox_min.y, &o->bbox_min.z};
    double* hi[3] = {&o->bbox_max.x, &o->bbox_max.y, &o->bbox_max.z};
    for (int i = 0; i < 3; i++) {
        const double a = m.m[i][0], b = m.m[i][1], c = m.m[i][2], d = m.m[i][3];
        const double half = std::sqrt(a * a + b * b) + std::fabs(c);
        *lo[i] = d - half;
        *hi[i] = d + half;
    }
}

void extrusion_bounds(object* o) {
    extrusion_methods.count++;
    scene.non_primitives++;
    extrusion_data* x = extrusion_of(o);
    object* section = x->cross_section;
    if (section == nullptr) return;
    check_cross_section(section);
    if (x->height < 0) error("extrusion height must not be negative");
    precompute_object(section);
    if ((section->type == T_POLYGON && polygon_section_is_edge_on(section)) ||
        (section->type == T_DISC && disc_section_is_edge_on(section)))
        error("flat extrusion cross-section is parallel to the extrusion axis");

    if (section->type == T_SPHERE && section->transform() == nullptr &&
        is_zero_vector(sphere_of(section)->centre)) {
        cylinder_bounds(o, sphere_of(section)->radius);
        return;
    }
    matrix m;
    if (o->transform() != nullptr)
        copy_matrix(&m, o->transform());
    else
        identity_matrix(&m);
    transformed_box_bounds(&o->bbox_min, &o->bbox_max, &m,
                           {section->bbox_min.x, section->bbox_min.y, 0},
                           {section->bbox_max.x, section->bbox_max.y, x->height});
}

}  // namespace

constinit object_methods extrusion_methods = {
    .intersect = extrusion_intersect,
    .normal = extrusion_normal,
    .copy = extrusion_copy,
    .inside = extrusion_inside,
    .rotate = transform_rotate,
    .translate = transform_translate,
    .scale = transform_scale,
    .free = extrusion_free,
    .print = print_nothing,
    .precompute = extrusion_bounds,
    .name = "extrusion",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

object* new_extrusion() {
    object* o = new_object();
    o->data = new_record();
    o->methods = &extrusion_methods;
    o->type = T_EXTRUSION;
    return o;
}

object* new_cylinder(vector v1, vector v2, double radius) {
    object* o = new_extrusion();
    extrusion_data* x = extrusion_of(o);
    const vector a = vec_sub(v2, v1);
    x->height = vec_length(a);
    object* section = new_sphere();
    sphere_of(section)->radius = radius;
    section->parent = o;
    x->cross_section = section;
    // Coinciding end points give an empty cylinder of height 0, with no direction to turn to.
    if (x->height > 0) {
        const double theta = std::acos(a.z / x->height);
        const double phi = safe_atan2(a.y, a.x);
        matrix r;
        rotation_matrix(&r, 0, theta, phi);
        rotate_object(o, &r);
    }
    translate_object(o, v1.x, v1.y, v1.z);
    return o;
}

void check_cross_section(const object* section) {
    switch (section->type) {
    case T_SPHERE:
    case T_QUADRIC:
    case T_PLANE:
    case T_BOX:
    case T_TORUS:
    case T_UNION:
    case T_INTERSECTION:
    case T_ALGEBRAIC:
    case T_SUPERQ:
    case T_EXTRUSION:
    case T_POLYGON:
    case T_DISC:
        return;
    default:
        error("extrusion cross-section must be a solid, a polygon or a disc");
    }
}

}  // namespace zefra
