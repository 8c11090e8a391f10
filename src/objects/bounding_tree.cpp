#include "objects/bounding_tree.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/messages.h"
#include "driver/scene.h"
#include "objects/composite.h"
#include "objects/csg.h"
#include "objects/intersect.h"
#include "objects/object.h"

namespace zefra {

struct box3 {
    vector lo, hi;
    bool finite;
};

struct tree_node {
    box3 box;
    int left, right;       // children nodes, or -1 for a leaf
    int first, count;      // a leaf's objects in the tree's object list
};

struct bounding_tree {
    std::vector<tree_node> nodes;
    std::vector<object*> objects;    // the bounded children, grouped by leaf
    std::vector<object*> unbounded;  // children without a finite box, in list order
};

namespace {

constexpr int LEAF_SIZE = 4;

box3 empty_box() { return {{HUGE_DISTANCE, HUGE_DISTANCE, HUGE_DISTANCE}, {-HUGE_DISTANCE, -HUGE_DISTANCE, -HUGE_DISTANCE}, true}; }
box3 infinite_box() { return {{0, 0, 0}, {0, 0, 0}, false}; }

void grow(box3* b, const box3& o) {
    if (!o.finite) {
        *b = infinite_box();
        return;
    }
    if (!b->finite) return;
    b->lo = {std::min(b->lo.x, o.lo.x), std::min(b->lo.y, o.lo.y), std::min(b->lo.z, o.lo.z)};
    b->hi = {std::max(b->hi.x, o.hi.x), std::max(b->hi.y, o.hi.y), std::max(b->hi.z, o.hi.z)};
}

bool is_empty(const vector& lo, const vector& hi) {
    return !(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z);
}

// The span of sample times, over which moving objects are bounded.
double time_low, time_high;

// Extends a box over the object's own motion between the earliest and latest sample time.
box3 swept(box3 b, vector speed) {
    if (!b.finite || (speed.x == 0 && speed.y == 0 && speed.z == 0)) return b;
    box3 r = b;
    for (double t : {time_low, time_high}) {
        const vector d = vec_scale(t, speed);
        grow(&r, {vec_add(b.lo, d), vec_add(b.hi, d), true});
    }
    return r;
}

// A box that holds every point where a ray can meet the object, or an infinite one.
box3 hit_box(object* o) {
    box3 b;
    if (o->type == T_COMPOSITE) {
        b = empty_box();
        for (object* c = composite_children(o); c != nullptr; c = c->next) grow(&b, hit_box(c));
    } else if (o->type == T_UNION || o->type == T_INTERSECTION) {
        // Every reported hit lies on a member's surface.
        b = empty_box();
        for (object* m = csg_members(o); m != nullptr; m = m->next) grow(&b, hit_box(m));
        if (csg_members(o) == nullptr) b = {{0, 0, 0}, {0, 0, 0}, true};
    } else if (o->type == T_LIGHT) {
        // Never hit: a point box keeps it out of the way.
        b = {{0, 0, 0}, {0, 0, 0}, true};
    } else {
        b = is_empty(o->bbox_min, o->bbox_max) ? infinite_box()
                                               : box3{o->bbox_min, o->bbox_max, true};
    }
    // Bounding objects decide whether the object is tested at all; its prepared box is already
    // narrowed to them.
    if (o->bounded_by != nullptr && o->type != T_COMPOSITE) {
        b = is_empty(o->bbox_min, o->bbox_max) ? infinite_box()
                                               : box3{o->bbox_min, o->bbox_max, true};
    }
    if (b.finite && (!std::isfinite(b.lo.x) || !std::isfinite(b.lo.y) || !std::isfinite(b.lo.z) ||
                     !std::isfinite(b.hi.x) || !std::isfinite(b.hi.y) || !std::isfinite(b.hi.z)))
        b = infinite_box();
    return swept(b, o->speed);
}

struct item {
    object* o;
    box3 box;
    vector centre;
};

int build(bounding_tree* t, std::vector<item>& items, int begin, int end) {
    tree_node node;
    node.box = empty_box();
    for (int i = begin; i < end; i++) grow(&node.box, items[i].box);
    const int index = static_cast<int>(t->nodes.size());
    t->nodes.push_back(node);
    if (end - begin <= LEAF_SIZE) {
        t->nodes[index].left = t->nodes[index].right = -1;
        t->nodes[index].first = static_cast<int>(t->objects.size());
        t->nodes[index].count = end - begin;
        for (int i = begin; i < end; i++) t->objects.push_back(items[i].o);
        return index;
    }
    // Split at the median of the centres along the longest side of their spread.
    box3 spread = empty_box();
    for (int i = begin; i < end; i++) grow(&spread, {items[i].centre, items[i].centre, true});
    const vector size = vec_sub(spread.hi, spread.lo);
    const int axis = size.x >= size.y && size.x >= size.z ? 0 : (size.y >= size.z ? 1 : 2);
    const auto key = [axis](const item& a) {
        return axis == 0 ? a.centre.x : (axis == 1 ? a.centre.y : a.centre.z);
    };
    const int middle = (begin + end) / 2;
    std::nth_element(items.begin() + begin, items.begin() + middle, items.begin() + end,
                     [&](const item& a, const item& b) { return key(a) < key(b); });
    const int left = build(t, items, begin, middle);
    const int right = build(t, items, middle, end);
    t->nodes[index].left = left;
    t->nodes[index].right = right;
    t->nodes[index].first = t->nodes[index].count = 0;
    return index;
}

// A ray prepared for many box tests: its origin and the reciprocals of its direction (an
// infinity for a zero component), so that each slab costs multiplications, not divisions.
struct slab_ray {
    double o[3];
    double inv[3];
};

slab_ray slabs_of(const ray& r) {
    return {{r.origin.x, r.origin.y, r.origin.z},
            {1.0 / r.direction.x, 1.0 / r.direction.y, 1.0 / r.direction.z}};
}

// Whether the ray meets the box before `limit`, and where it enters. The test must never miss a
// box the ray meets: the reciprocal costs up to two roundings more than a division, so the exit
// distance and the limit are widened by far more than that. A zero direction component gives
// an infinity, or NaN exactly on a face plane, which the comparisons ignore: the face counts as
// inside.
constexpr double WIDEN = 1 + 1e-12;

bool crosses(const box3& b, const slab_ray& s, double limit, double* entry) {
    double near = 0, far = limit * WIDEN;
    const double lo[3] = {b.lo.x, b.lo.y, b.lo.z};
    const double hi[3] = {b.hi.x, b.hi.y, b.hi.z};
    for (int i = 0; i < 3; i++) {
        double t0 = (lo[i] - s.o[i]) * s.inv[i];
        double t1 = (hi[i] - s.o[i]) * s.inv[i];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > near) near = t0;
        if (t1 * WIDEN < far) far = t1 * WIDEN;
        if (!(near <= far)) return false;
    }
    *entry = near;
    return true;
}

void build_for(object* composite) {
    composite_data* d = static_cast<composite_data*>(composite->data);
    bounding_tree* t = new (std::nothrow) bounding_tree;
    if (t == nullptr) alloc_error("bounding tree");
    std::vector<item> items;
    for (object* c = d->children; c != nullptr; c = c->next) {
        if (c->type == T_COMPOSITE) build_for(c);
        const box3 b = hit_box(c);
        if (b.finite)
            items.push_back({c, b, vec_scale(0.5, vec_add(b.lo, b.hi))});
        else
            t->unbounded.push_back(c);
    }
    if (items.size() < 2) {
        delete t;
        return;
    }
    build(t, items, 0, static_cast<int>(items.size()));
    d->tree = t;
    d->search = search_tree;
}

}  // namespace

void build_bounding_hierarchy(object* composite) {
    // Sample times: middle + s * span / iterations with s in [-1, iterations).
    const double middle = (scene.time_end + scene.time_start) / 2;
    const double span = scene.time_end - scene.time_start;
    const double a = middle - span / scene.iterations, b = middle + span;
    time_low = std::min(a, b);
    time_high = std::max(a, b);
    build_for(composite);
}

void free_bounding_tree(bounding_tree* tree) { delete tree; }

uint8_t search_tree(queue_entry* root, object* composite, ray* r, int16_t flags, uint8_t*) {
    const bounding_tree* t = static_cast<composite_data*>(composite->data)->tree;
    const bool all = (flags & ALL_HITS) != 0;
    uint8_t result = 0;
    // Children without a box first, in list order, as the plain search would meet them.
    for (object* c : t->unbounded) {
        result |= intersect_object(root, c, r, flags);
        if (!all) r->nearest = root->t;
        if (root->t < r->stop_distance) return result;
    }
    // Then the tree, nearer boxes first; a box beyond the best hit so far cannot hold a nearer
    // one. Shadow searches stop at the first blocker.
    // Each waiting box is kept with the distance at which the ray enters it: as the best hit
    // only comes nearer, that is all a later look needs to drop it (its exit was checked when
    // it was pushed).
    struct waiting {
        int node;
        double entry;
    };
    waiting stack[128];
    int top = 0;
    const slab_ray s = slabs_of(*r);
    double entry = 0;
    if (crosses(t->nodes[0].box, s, all ? HUGE_DISTANCE : root->t, &entry)) stack[top++] = {0, entry};
    while (top > 0) {
        const waiting w = stack[--top];
        if (!all && w.entry > root->t * WIDEN) continue;
        const tree_node& n = t->nodes[w.node];
        if (n.left < 0) {
            for (int i = n.first; i < n.first + n.count; i++) {
                result |= intersect_object(root, t->objects[i], r, flags);
                if (!all) r->nearest = root->t;
                if (root->t < r->stop_distance) return result;
            }
            continue;
        }
        double near_left = 0, near_right = 0;
        const double limit = all ? HUGE_DISTANCE : root->t;
        const bool hit_left = crosses(t->nodes[n.left].box, s, limit, &near_left);
        const bool hit_right = crosses(t->nodes[n.right].box, s, limit, &near_right);
        ZEFRA_ASSERT(top + 2 <= 128);
        const waiting left = {n.left, near_left}, right = {n.right, near_right};
        if (hit_left && hit_right) {
            // The nearer box is searched first (pushed last).
            if (near_left <= near_right) {
                stack[top++] = right;
                stack[top++] = left;
            } else {
                stack[top++] = left;
                stack[top++] = right;
            }
        } else if (hit_left) {
            stack[top++] = left;
        } else if (hit_right) {
            stack[top++] = right;
        }
    }
    return result;
}

}  // namespace zefra
