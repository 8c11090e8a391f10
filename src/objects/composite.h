// Composite objects: groups moved, textured, bounded and clipped as one, searched child by child.
#pragma once

#include <cstdint>

#include "objects/intersect.h"
#include "objects/object.h"

namespace zefra {

using search_fn = uint8_t (*)(queue_entry* root, object* composite, ray* r, int16_t flags,
                              uint8_t* inside);

struct flat_tree;

struct composite_data {
    object* children;
    search_fn search;
    flat_tree* tree;  // the tree of the accelerated search (-b), or null
};

extern object_methods composite_methods;

object* new_composite();
void composite_add(object* composite, object* child);
object* composite_children(object* composite);
uint8_t search_children(queue_entry* root, object* composite, ray* r, int16_t flags,
                        uint8_t* inside);

// search_children without flags (the nearest hit, or a blocker before r->stop_distance) over a
// list of children.
inline uint8_t search_children_nearest(queue_entry* root, object* children, ray* r) {
    uint8_t result = 0;
    for (object* c = children; c != nullptr; c = c->next) {
        result |= intersect_object(root, c, r, 0);
        r->nearest = root->t;
        if (root->t < r->stop_distance) break;
    }
    return result;
}

}  // namespace zefra
