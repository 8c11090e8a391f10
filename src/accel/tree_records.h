// The bounding tree's records, shared by its build (tree_build.cpp) and its search
// (tree_search.cpp): the nodes of four children, the leaves' references, the records of spheres
// and planes, the segments of the visiting order, and the outward rounding of boxes to floats.
// Included by those two files only.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "accel/flat_tree.h"
#include "base/messages.h"
#include "objects/object.h"

namespace zefra {

namespace tree_parts {

// A reference to a subtree: an inner node (count 0) or a leaf's count references from
// prims[index].
struct subtree {
    uint32_t index;
    uint32_t count;
};

// An inner node holds the boxes of its two children side by side, rounded outward to floats
// (per axis: the low sides, then the high sides, each for child 0 and child 1), so that one
// pair of operations tests both.
struct node {
    float lo[3][2];
    float hi[3][2];
    subtree child[2];
};

// The tree searched: the binary tree built collapsed to nodes of four children, each node's
// child boxes side by side per plane (the low sides of x for children 0 to 3, then of y, of z,
// then the high sides), so that one float operation takes a plane of all four. A child is an
// inner node (count 0), a leaf, or no child (NO_CHILD, with an empty box: low sides +infinity,
// high sides -infinity, which every ray misses). Children keep the binary tree's left-to-right
// order.
struct wide_node {
    float lo[3][4];
    float hi[3][4];
    subtree child[4];
};
constexpr subtree NO_CHILD = {UINT32_MAX, 0};

// The records of spheres and planes lie in the order the leaves list them, so a leaf's tests
// read one run of memory; each names its object for the hit.
struct sphere_record {
    double centre[3];
    double radius_sq;
    object* obj;
    uint32_t key;
    uint8_t inverse;
};

struct plane_record {
    double normal[3];
    double distance;
    object* obj;
    uint32_t key;
    uint8_t inverse;
};

// A reference in a leaf: the kind in the top two bits, the record (or for other objects the
// key) below.
enum : uint32_t { REF_TRIANGLE = 0, REF_SPHERE = 1, REF_PLANE = 2, REF_OTHER = 3 };
constexpr int KIND_SHIFT = 30;
constexpr uint32_t INDEX_MASK = (1u << KIND_SHIFT) - 1;

// A run of objects in visiting order whose tests commute: a tree over those with a finite box,
// a list of those without, then possibly one object that must see the best hit so far (it has
// bounding objects) with its box (infinite when it has none).
struct segment {
    subtree root;  // count 0 and index 0 with no node: no tree (see has_tree)
    bool has_tree;
    uint32_t unbounded_first, unbounded_count;
    object* ordered;
    uint32_t ordered_key;
    bool ordered_finite;
    double ordered_lo[3], ordered_hi[3];
    double tree_lo[3], tree_hi[3];  // the box of the tree's objects (with a tree)
};


// The deepest path of the binary tree; the search of the nodes of four children keeps at most
// three waiting children a level, half as many levels.
constexpr int STACK = 128;
constexpr int WIDE_STACK = 3 * (STACK / 2 + 1);

// The float next to a finite f towards -infinity or +infinity (std::nextafter's result, without
// the library call): a step of one in the bits of its magnitude, from zero to the smallest
// denormal of the direction's sign.
inline float float_step(float f, bool up) {
    if (f == 0) return up ? FLT_TRUE_MIN : -FLT_TRUE_MIN;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits += (f > 0) == up ? 1 : -1;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline float round_down(double x) {
    if (!(x >= -FLT_MAX)) return -HUGE_VALF;
    if (x > FLT_MAX) return FLT_MAX;
    float f = static_cast<float>(x);
    if (static_cast<double>(f) > x) f = float_step(f, false);
    return f;
}

inline float round_up(double x) {
    if (!(x <= FLT_MAX)) return HUGE_VALF;
    if (x < -FLT_MAX) return -FLT_MAX;
    float f = static_cast<float>(x);
    if (static_cast<double>(f) < x) f = float_step(f, true);
    return f;
}

}  // namespace tree_parts

using namespace tree_parts;

struct flat_tree {
    large_vector<wide_node> nodes;
    std::vector<uint32_t> prims;
    std::vector<sphere_record> spheres;
    std::vector<plane_record> planes;
    large_vector<object*> objects;    // by key: the visiting order of the plain search
    std::vector<uint32_t> unbounded;  // references of the objects without a finite box
    std::vector<segment> segments;
    int depth = 0;
    int64_t triangles = 0;  // tested from their shape records (referenced by key)
    int64_t ordered = 0, others = 0;
    bool any_blocker = false;
    // One segment with nothing in visiting order, and its tree (if any) one leaf: the nearest
    // hit is searched without the loop over segments, in a function of its own.
    bool one_leaf = false;
};

}  // namespace zefra
