#include "objects/csg.h"

#include "base/messages.h"
#include "objects/intersect.h"
#include "objects/queue.h"
#include "world/scene.h"

namespace zefra {

namespace {

// First phase of both tests: every member's intersections, all of them, in one private queue;
// returns that queue, with the number of members and of those that contain the ray origin.
queue_entry* collect_member_hits(object* csg, ray* r, int* total, int* encl_shapes) {
    queue_entry* q = new_queue();
    // Members are asked for every hit, so none may leave out hits beyond the caller's nearest.
    ray member_ray = *r;
    member_ray.nearest = HUGE_DISTANCE;
    *total = 0;
    *encl_shapes = 0;
    for (object* m = csg_members(csg); m != nullptr; m = m->next) {
        ++*total;
        uint8_t member_inside = 0;
        m->methods->intersect(q, m, &member_ray, ALL_HITS | WANT_INSIDE, &member_inside);
        if (member_inside) ++*encl_shapes;
    }
    return q;
}

// Passes a boundary entry on to the caller's queue with the combined object's state.
inline void pass_on(queue_entry* root, queue_entry* e, uint8_t* state) {
    *state = !*state;
    e->entering = *state;
    queue_insert(root, *e);
}

uint8_t union_intersect(queue_entry* root, object* o, ray* r, int16_t flags, uint8_t* inside) {
    union_methods.tests++;
    const bool all = (flags & ALL_HITS) != 0;
    int total, encl_shapes;
    queue_entry* q = collect_member_hits(o, r, &total, &encl_shapes);
    uint8_t state = static_cast<uint8_t>((encl_shapes != 0) ^ o->inverse);
    *inside = state;
    uint8_t found = 0;
    for (queue_entry* e = q; e != nullptr && (all || !found); e = e->next) {
        if (e->object == nullptr) continue;
        // Entering more members than there are, or leaving more than were entered, cannot
        // happen with exact arithmetic; coordinates so large that it overflows (1e300) can
        // produce such entries, and they are ignored.
        if (e->entering ? encl_shapes == total : encl_shapes == 0) continue;
        bool boundary;
        if (e->entering) {
            encl_shapes++;
            boundary = encl_shapes == 1;
        } else {
            encl_shapes--;
            boundary = encl_shapes == 0;
        }
        if (boundary) {
            pass_on(root, e, &state);
            found = 1;
        }
    }
    if (found) union_methods.hits++;
    free_queue(q);
    return found;
}

uint8_t intersection_intersect(queue_entry* root, object* o, ray* r, int16_t flags,
                               uint8_t* inside) {
    intersection_methods.tests++;
    const bool all = (flags & ALL_HITS) != 0;
    int total, encl_shapes;
    queue_entry* q = collect_member_hits(o, r, &total, &encl_shapes);
    uint8_t state = static_cast<uint8_t>((encl_shapes == total) ^ o->inverse);
    *inside = state;
    uint8_t found = 0;
    for (queue_entry* e = q; e != nullptr && (all || !found); e = e->next) {
        if (e->object == nullptr) continue;
        // Impossible entries from overflowing arithmetic are ignored, as in the union.
        if (e->entering ? encl_shapes == total : encl_shapes == 0) continue;
        bool boundary;
        if (e->entering) {
            encl_shapes++;
            boundary = encl_shapes == total;
        } else {
            boundary = encl_shapes == total;
            encl_shapes--;
        }
        if (boundary) {
            pass_on(root, e, &state);
            found = 1;
        }
    }
    if (found) intersection_methods.hits++;
    free_queue(q);
    return found;
}

void csg_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    dst->type = src->type;
    dst->data = nullptr;
    for (object* m = csg_members(src); m != nullptr; m = m->next) {
        object* copy = new_object();
        copy_object(copy, m);
        csg_add_member(dst, copy);
    }
}

uint8_t union_inside(object* o, vector p) {
    for (object* m = csg_members(o); m != nullptr; m = m->next)
        if (m->methods->inside(m, p)) return !o->inverse;
    return o->inverse;
}

uint8_t intersection_inside(object* o, vector p) {
    for (object* m = csg_members(o); m != nullptr; m = m->next)
        if (!m->methods->inside(m, p)) return o->inverse;
    return !o->inverse;
}

void csg_rotate(object* o, const matrix* rotation) { rotate_object_list(csg_members(o), rotation); }

void csg_translate(object* o, double dx, double dy, double dz) {
    translate_object_list(csg_members(o), dx, dy, dz);
}

void csg_scale(object* o, double sx, double sy, double sz) {
    scale_object_list(csg_members(o), sx, sy, sz);
}

void csg_free(object* o) {
    free_object_list(csg_members(o));
    o->data = nullptr;
    o->type = T_NONE;
}

// The members' boxes are computed; the CSG object's own box stays empty.
void csg_precompute(object* o) {
    precompute_object_list(csg_members(o));
    if (o->type == T_INTERSECTION)
        intersection_methods.count++;
    else
        union_methods.count++;
    scene.non_primitives++;
}

}  // namespace

constinit object_methods union_methods = {
    .intersect = union_intersect,
    .normal = normal_never,
    .copy = csg_copy,
    .inside = union_inside,
    .rotate = csg_rotate,
    .translate = csg_translate,
    .scale = csg_scale,
    .free = csg_free,
    .print = print_nothing,
    .precompute = csg_precompute,
    .name = "union",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

constinit object_methods intersection_methods = {
    .intersect = intersection_intersect,
    .normal = normal_never,
    .copy = csg_copy,
    .inside = intersection_inside,
    .rotate = csg_rotate,
    .translate = csg_translate,
    .scale = csg_scale,
    .free = csg_free,
    .print = print_nothing,
    .precompute = csg_precompute,
    .name = "intersection",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

object* new_union() {
    object* o = new_object();
    o->methods = &union_methods;
    o->type = T_UNION;
    return o;
}

object* new_intersection() {
    object* o = new_object();
    o->methods = &intersection_methods;
    o->type = T_INTERSECTION;
    return o;
}

void csg_add_member(object* csg, object* member) {
    member->next = csg_members(csg);
    csg->data = member;
    member->parent = csg;
}

}  // namespace zefra
