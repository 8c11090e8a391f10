// The automatic bounding hierarchy (option -b): the children of every composite with a finite
// box are arranged in a tree of boxes, so that a ray tests only the children whose boxes it
// crosses; children without a box are tested as before. The composite's search operation is
// replaced by one that walks the tree.
#pragma once

#include <cstdint>

namespace zefra {

struct object;
struct queue_entry;
struct ray;
struct bounding_tree;

// Builds the trees of the composite and of every composite below it. Moving objects are
// bounded over the whole span of sample times of the trace.
void build_bounding_hierarchy(object* composite);
// Releases a composite's tree (null: nothing) when the composite is released.
void free_bounding_tree(bounding_tree* tree);

uint8_t search_tree(queue_entry* root, object* composite, ray* r, int16_t flags, uint8_t* inside);

}  // namespace zefra
