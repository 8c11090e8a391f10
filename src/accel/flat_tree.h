// The accelerated per-ray path of option -b: one flattened tree of boxes over the objects of a
// composite, with the composites inside it that change no picture merged in. Triangles and
// spheres are tested from contiguous records of their own, with the same arithmetic as their
// kind's intersect operation; every other object through the generic test.
//
// The nearest hit is the one the plain child-by-child search would keep: the smallest distance,
// and at equal distances the object that search meets first (its visiting order is carried as a
// key). Objects with bounding objects see the best hit so far in their bound test, so they are
// tested in visiting order between the trees of the objects around them.
#pragma once

#include <cstdint>

namespace zefra {

struct object;
struct queue_entry;
struct ray;
struct flat_tree;

// Builds the trees of the composite and of every composite kept whole below it, and makes them
// the composites' search. Moving objects are bounded over the whole span of sample times.
void build_flat_tree(object* composite);
// Releases a composite's tree (null: nothing).
void free_flat_tree(flat_tree* tree);

// The composite search through the tree: the nearest hit, or for a shadow search any blocker
// where that finds what the plain search would; otherwise (every hit asked for, or a shadow
// search whose blocker decides what the shadow cache keeps) the plain search.
uint8_t search_flat_tree(queue_entry* root, object* composite, ray* r, int16_t flags,
                         uint8_t* inside);

// The test of the scene's root composite with a tree and nothing of its own (no bounds, clips
// or motion) entered directly: what intersect_object would find, with the same counts.
uint8_t search_root(queue_entry* root, object* composite, ray* r);

// Adds the counts of the calling thread's tree searches to the statistics: tracing threads call
// it as each line's counts are taken, and the report adds the calling thread's.
void add_search_counts();

// Figures of a built tree, for tests and statistics.
struct flat_tree_figures {
    int64_t nodes;
    int64_t triangles;  // triangles tested from their own records
    int64_t spheres;    // spheres tested from their own records
    int64_t others;     // objects tested through the generic test
    int64_t ordered;    // objects tested in visiting order between the trees
    int depth;          // the deepest leaf
    bool any_blocker;   // shadow searches stop at any blocker
};
flat_tree_figures figures_of(const flat_tree* tree);
// The tree of a composite (null without one).
const flat_tree* tree_of(object* composite);

// Whether the box of every node holds the boxes of the objects below it (over the sample times).
bool boxes_hold_objects(const flat_tree* tree);
// Whether a ray meets a box of float sides before `limit` by the node test of four children:
// by its float test and by its double test (which takes the rays the float one cannot; for
// them both answers are the double test's). For tests: the float test must find every box the
// double one finds, and neither test may find the three empty children of the node.
struct box_crossing {
    bool by_floats, by_doubles, empty_crossed;
};
box_crossing crossing_of_box(const float lo[3], const float hi[3], const double origin[3],
                             const double dir[3], double limit);
// Whether two trees are the same node for node and reference for reference.
bool same_tree(const flat_tree* a, const flat_tree* b);

}  // namespace zefra
