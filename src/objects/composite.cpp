/*
 * Implements the object operations of a group by passing them on to its linked list of children.
 * Rays go from composite_intersect through the search pointer in composite_data, which is the
 * child-by-child search until another one is installed. Precomputing prepares the children,
 * derives the group's box from theirs and selects the plain search again, so a replacement search
 * has to be installed afterwards. The composite owns its children and frees them with its own
 * data.
 */
#include "objects/composite.h"

#include "base/messages.h"
#include "world/scene.h"
#include "accel/flat_tree.h"
#include "objects/intersect.h"

namespace zefra {

namespace {

composite_data* data_of(object* o) { return static_cast<composite_data*>(o->data); }

uint8_t composite_intersect(queue_entry* root, object* o, ray* r, int16_t flags,
                            uint8_t* inside) {
    count_pinned<PIN_COMPOSITE_TESTS>();
    uint8_t found = data_of(o)->search(root, o, r, flags, inside);
    if (found) count_pinned<PIN_COMPOSITE_HITS>();
    return found;
}

// Copies the children deeply. The type tells whether dst already has composite data; if so, its
// existing children stay and the copies join them. Since composite_add prepends, the copies end up
// in the reverse of the source order.
void composite_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    if (dst->type != T_COMPOSITE) {
        composite_data* d = allocate<composite_data>("composite");
        d->children = nullptr;
        d->search = search_children;
        d->tree = nullptr;
        dst->data = d;
    }
    dst->type = src->type;
    for (object* c = data_of(src)->children; c != nullptr; c = c->next) {
        object* copy = new_object();
        copy_object(copy, c);
        composite_add(dst, copy);
    }
}

void composite_rotate(object* o, const matrix* rotation) {
    rotate_object_list(data_of(o)->children, rotation);
}

void composite_translate(object* o, double dx, double dy, double dz) {
    translate_object_list(data_of(o)->children, dx, dy, dz);
}

void composite_scale(object* o, double sx, double sy, double sz) {
    scale_object_list(data_of(o)->children, sx, sy, sz);
}

void composite_free(object* o) {
    // The children go first because the head of their list is stored in the data released below.
    free_object_list(data_of(o)->children);
    free_flat_tree(data_of(o)->tree);
    release(data_of(o));
    o->data = nullptr;
    // Clearing the type along with data keeps composite_copy from taking this object for one that
    // still has its data.
    o->type = T_NONE;
}

void composite_precompute(object* o) {
    composite_data* d = data_of(o);
    // The children's boxes must be ready before the loop below merges them.
    precompute_object_list(d->children);
    for (object* c = d->children; c != nullptr; c = c->next) {
        if (c->bbox_min.x < o->bbox_min.x) o->bbox_min.x = c->bbox_min.x;
        if (c->bbox_min.y < o->bbox_min.y) o->bbox_min.y = c->bbox_min.y;
        if (c->bbox_min.z < o->bbox_min.z) o->bbox_min.z = c->bbox_min.z;
        if (c->bbox_max.x > o->bbox_max.x) o->bbox_max.x = c->bbox_max.x;
        if (c->bbox_max.y > o->bbox_max.y) o->bbox_max.y = c->bbox_max.y;
        if (c->bbox_max.z > o->bbox_max.z) o->bbox_max.z = c->bbox_max.z;
    }
    // Narrows the box to its overlap with each bounding object: children spanning -5 to 5 in x
    // under a bound of -1 to 1 leave -1 to 1. Without overlap the box ends up inverted, with min
    // above max.
    for (object* b = o->bounded_by(); b != nullptr; b = b->next) {
        if (o->bbox_min.x < b->bbox_min.x) o->bbox_min.x = b->bbox_min.x;
        if (o->bbox_min.y < b->bbox_min.y) o->bbox_min.y = b->bbox_min.y;
        if (o->bbox_min.z < b->bbox_min.z) o->bbox_min.z = b->bbox_min.z;
        if (o->bbox_max.x > b->bbox_max.x) o->bbox_max.x = b->bbox_max.x;
        if (o->bbox_max.y > b->bbox_max.y) o->bbox_max.y = b->bbox_max.y;
        if (o->bbox_max.z > b->bbox_max.z) o->bbox_max.z = b->bbox_max.z;
    }
    d->search = search_children;
    composite_methods.count++;
    scene.non_primitives++;
}

}  // namespace

constinit object_methods composite_methods = {
    .intersect = composite_intersect,
    .normal = normal_never,
    .copy = composite_copy,
    .inside = inside_never,
    .rotate = composite_rotate,
    .translate = composite_translate,
    .scale = composite_scale,
    .free = composite_free,
    .print = print_nothing,
    .precompute = composite_precompute,
    .name = "composite",
    .tests = stat_counter(PIN_COMPOSITE_TESTS),
    .hits = stat_counter(PIN_COMPOSITE_HITS),
    .count = 0,
};

object* new_composite() {
    object* o = new_object();
    composite_data* d = allocate<composite_data>("composite");
    d->children = nullptr;
    d->search = search_children;
    d->tree = nullptr;
    o->data = d;
    o->methods = &composite_methods;
    o->type = T_COMPOSITE;
    return o;
}

// Prepends, so adding A, B, C makes the search visit C, B, A. It overwrites child->next, so the
// child must not be in another list, and a caller walking a list must save the next pointer first.
void composite_add(object* composite, object* child) {
    composite_data* d = data_of(composite);
    child->next = d->children;
    d->children = child;
    child->parent = composite;
}

object* composite_children(object* composite) { return data_of(composite)->children; }

uint8_t search_children(queue_entry* root, object* composite, ray* r, int16_t flags,
                        uint8_t* /*inside*/) {
    return search_child_list(root, data_of(composite)->children, r, flags);
}

}  // namespace zefra
