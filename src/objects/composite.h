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

// The child-by-child search over a list of children: with ALL_HITS clear each child sees the
// nearest hit so far, and a hit before r->stop_distance ends the search. Inlined where the
// flags are known (the scene's root searches with none).
// The children's tests are counted together when the search ends. A light is never hit: one
// without extras (no bound, clip or motion) is counted and not tested; lights take the branch
// of the long way, so that the other children's way stays one test. No test moves the ray's
// stop distance.
inline uint8_t search_child_list(queue_entry* root, object* children, ray* r, int16_t flags) {
    uint8_t result = 0;
    int64_t tested = 0;
    const double stop = r->stop_distance;
    for (object* c = children; c != nullptr; c = c->next) {
        tested++;
        if (!c->full_test) {
            uint8_t inside;
            const uint8_t found = c->methods->intersect(root, c, r, flags, &inside);
            if (found) scene.objects_succeeded++;
            result |= found;
        } else if (c->type != T_LIGHT || c->extras_place != 0) {
            result |= intersect_object_fully(root, c, r, flags);
        }
        if (!(flags & ALL_HITS)) r->nearest = root->t;
        if (root->t < stop) break;
    }
    count_pinned<PIN_OBJECTS_TESTED>(tested);
    return result;
}

}  // namespace zefra
