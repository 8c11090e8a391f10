#include "accel/flat_tree.h"

#include <emmintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/messages.h"
#include "world/scene.h"
#include "objects/composite.h"
#include "objects/csg.h"
#include "objects/intersect.h"
#include "objects/object.h"
#include "shading/lights.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"
#include "shapes/triangle.h"

namespace zefra {

namespace {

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
};

}  // namespace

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
};

namespace {

// ---------------------------------------------------------------------------------------------
// Boxes.

struct box3 {
    double lo[3], hi[3];
    bool finite;
};

box3 empty_box() {
    return {{HUGE_VAL, HUGE_VAL, HUGE_VAL}, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, true};
}
box3 infinite_box() { return {{0, 0, 0}, {0, 0, 0}, false}; }

void grow(box3* b, const box3& o) {
    if (!o.finite) {
        *b = infinite_box();
        return;
    }
    if (!b->finite) return;
    for (int i = 0; i < 3; i++) {
        b->lo[i] = std::min(b->lo[i], o.lo[i]);
        b->hi[i] = std::max(b->hi[i], o.hi[i]);
    }
}

box3 box_of(vector lo, vector hi) {
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) return infinite_box();
    return {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}, true};
}

// The span of sample times, over which moving objects are bounded.
double time_low, time_high;

// Extends a box over the object's own motion between the earliest and latest sample time.
box3 swept(box3 b, vector speed) {
    if (!b.finite || (speed.x == 0 && speed.y == 0 && speed.z == 0)) return b;
    const double s[3] = {speed.x, speed.y, speed.z};
    box3 r = b;
    for (double t : {time_low, time_high})
        for (int i = 0; i < 3; i++) {
            r.lo[i] = std::min(r.lo[i], b.lo[i] + t * s[i]);
            r.hi[i] = std::max(r.hi[i], b.hi[i] + t * s[i]);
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
    } else {
        // The prepared box of a bounded object is already narrowed to its bounds.
        b = box_of(o->bbox_min, o->bbox_max);
    }
    if (b.finite)
        for (int i = 0; i < 3; i++)
            if (!std::isfinite(b.lo[i]) || !std::isfinite(b.hi[i])) b = infinite_box();
    return swept(b, o->speed());
}

// The float next to a finite f towards -infinity or +infinity (std::nextafter's result, without
// the library call): a step of one in the bits of its magnitude, from zero to the smallest
// denormal of the direction's sign.
float float_step(float f, bool up) {
    if (f == 0) return up ? FLT_TRUE_MIN : -FLT_TRUE_MIN;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits += (f > 0) == up ? 1 : -1;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

float round_down(double x) {
    if (!(x >= -FLT_MAX)) return -HUGE_VALF;
    if (x > FLT_MAX) return FLT_MAX;
    float f = static_cast<float>(x);
    if (static_cast<double>(f) > x) f = float_step(f, false);
    return f;
}

float round_up(double x) {
    if (!(x <= FLT_MAX)) return HUGE_VALF;
    if (x < -FLT_MAX) return -FLT_MAX;
    float f = static_cast<float>(x);
    if (static_cast<double>(f) < x) f = float_step(f, true);
    return f;
}

// ---------------------------------------------------------------------------------------------
// Gathering the objects in the plain search's visiting order.

// A composite that can be merged into its parent's tree: searching it is searching its children
// in order, with nothing of its own (no bounds, clips or motion).
bool merges(object* o) {
    return o->type == T_COMPOSITE && o->bounded_by() == nullptr && o->clipped_by() == nullptr &&
           !is_motion(o->speed());
}

// Whether a test of the object looks at the best hit so far: its bound test does, for it and
// for everything searched with the caller's queue below it.
bool sees_best_hit(object* o) {
    if (o->bounded_by() != nullptr) return true;
    if (o->type == T_COMPOSITE && o->clipped_by() == nullptr)
        for (object* c = composite_children(o); c != nullptr; c = c->next)
            if (sees_best_hit(c)) return true;
    return false;
}

// Whether a composite lies inside the object: a shadow cache entry below it would then be
// tested without the object's own rules.
bool holds_composite(object* o) {
    if (o->type == T_COMPOSITE) return true;
    if (o->type == T_UNION || o->type == T_INTERSECTION)
        for (object* m = csg_members(o); m != nullptr; m = m->next)
            if (holds_composite(m)) return true;
    return false;
}

// How many objects gather finds: the list is made at its size, without regrowing.
std::size_t gathered(object* composite) {
    std::size_t n = 0;
    for (object* c = composite_children(composite); c != nullptr; c = c->next) {
        if (merges(c))
            n += gathered(c);
        else
            n += c->type != T_LIGHT;
    }
    return n;
}

void gather(object* composite, large_vector<object*>* out) {
    for (object* c = composite_children(composite); c != nullptr; c = c->next) {
        if (merges(c))
            gather(c, out);
        else if (c->type != T_LIGHT)  // a light is never hit
            out->push_back(c);
    }
}

// ---------------------------------------------------------------------------------------------
// Building.

// An object while the tree is built: its box rounded outward to floats (what the nodes keep
// anyway), kept small for large meshes. Objects are split by the sums of their boxes' sides
// (twice their centres), each side first clamped so that the sum is finite.
struct item {
    float lo[3], hi[3];
    uint32_t key;  // the object's reference, or its key marked as LATER (see early_reference)
};

item item_of(const box3& b, uint32_t key) {
    item x;
    for (int i = 0; i < 3; i++) {
        x.lo[i] = round_down(b.lo[i]);
        x.hi[i] = round_up(b.hi[i]);
    }
    x.key = key;
    return x;
}

constexpr float CENTRE_CLAMP = 1e38f;

// The sum of the item's sides on one axis; the same float as lane `axis` of centre_sum().
inline float centre_on(const item& x, int axis) {
    return std::min(std::max(x.lo[axis], -CENTRE_CLAMP), CENTRE_CLAMP) +
           std::min(std::max(x.hi[axis], -CENTRE_CLAMP), CENTRE_CLAMP);
}

// A box of float sides while the tree is built, x, y and z in the first three lanes (the
// fourth is never read); empty: infinite the wrong way round.
struct fbox {
    __m128 lo, hi;
    void grow(const fbox& o) {
        lo = _mm_min_ps(lo, o.lo);
        hi = _mm_max_ps(hi, o.hi);
    }
    // The item's box; each load takes the next field into the unread lane.
    void grow_box(const item& x) {
        lo = _mm_min_ps(lo, _mm_loadu_ps(x.lo));
        hi = _mm_max_ps(hi, _mm_loadu_ps(x.hi));
    }
    void grow_point(__m128 c) {
        lo = _mm_min_ps(lo, c);
        hi = _mm_max_ps(hi, c);
    }
    void sides(float l[4], float h[4]) const {
        _mm_storeu_ps(l, lo);
        _mm_storeu_ps(h, hi);
    }
    // The same area as of the box in doubles: the float sides are exact doubles.
    // The sides widened in registers, x and y as a pair, z on its own.
    double area() const {
        const __m128d xy = _mm_sub_pd(_mm_cvtps_pd(hi), _mm_cvtps_pd(lo));
        const __m128d zw = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(hi, hi)),
                                      _mm_cvtps_pd(_mm_movehl_ps(lo, lo)));
        const double x = _mm_cvtsd_f64(xy), y = _mm_cvtsd_f64(_mm_unpackhi_pd(xy, xy)),
                     z = _mm_cvtsd_f64(zw);
        return x * y + y * z + z * x;
    }
    box3 box() const {
        float l[4], h[4];
        sides(l, h);
        return {{l[0], l[1], l[2]}, {h[0], h[1], h[2]}, true};
    }
};
static_assert(offsetof(item, hi) == offsetof(item, lo) + 3 * sizeof(float) &&
                  offsetof(item, key) == offsetof(item, hi) + 3 * sizeof(float),
              "each field of an item is followed by another float-sized one");

fbox empty_fbox() { return {_mm_set1_ps(HUGE_VALF), _mm_set1_ps(-HUGE_VALF)}; }

// centre_on() for the three axes at once, in the first three lanes (the fourth is zero, not the
// key's bits).
inline __m128 centre_sum(const item& x) {
    const __m128 big = _mm_set1_ps(CENTRE_CLAMP), small = _mm_set1_ps(-CENTRE_CLAMP);
    const __m128 lo = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(x.lo), small), big);
    const __m128 hi = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(x.hi), small), big);
    const __m128 first_three = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return _mm_and_ps(_mm_add_ps(lo, hi), first_three);
}

// Gives the memory of the whole pages inside [begin, end) back: the build reads the items of a
// finished subtree no more. Later writes there find fresh zeroed pages.
void release_pages(const void* begin, const void* end) {
    constexpr std::uintptr_t PAGE = 4096;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + PAGE - 1) & ~(PAGE - 1);
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(end) & ~(PAGE - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

constexpr int BINS = 12;
constexpr int MAX_LEAF = 8;
// Up to this many objects always make a leaf: testing them costs about what the box tests of a
// split and the tests behind them would, and large meshes keep far fewer nodes (about one for
// every three triangles instead of every two).
constexpr int SMALLEST_SPLIT = 4;
constexpr int MEDIAN_DEPTH = 64;  // deeper: median splits only, so that no path exceeds STACK
constexpr int STACK = 128;
// A search of the nodes of four children: at most three waiting children a level, half as many
// levels.
constexpr int WIDE_STACK = 3 * (STACK / 2 + 1);

// Splits of at least this many objects build their two halves on two threads, where more than
// one tracing thread is allowed, down to `forks` levels of such splits.
constexpr int PARALLEL_ITEMS = 4096;
// The items' memory is given back in aligned stretches of this many bytes once
// the build has passed them: few calls, each page given back once.
constexpr std::uintptr_t RELEASE_STRETCH = std::uintptr_t{1} << 19;

// Splits of at least this many objects bin only the axis along which their centres spread the
// most: the best split of a large node lies across its longest extent nearly always, and the
// binning pass costs a third.
constexpr int ONE_AXIS_ITEMS = 4096;

// The least centre sum whose bin, min(BINS - 1, int((c - lo) * k)) with k = BINS / (hi - lo),
// is `split` (1 to BINS - 1) or more. The bin only grows with c, so the items whose centre sums
// are below it are those in the bins before `split`. Found among the floats in (lo, hi] next to
// lo + split / k, by widening steps and then halving.
float split_plane(float lo, float hi, int split) {
    const double k = BINS / (double{hi} - lo);
    // Floats in order as unsigned integers: the sign bit set for positive numbers, all bits
    // flipped for negative ones.
    const auto order = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return (u & 0x80000000u) != 0 ? ~u : u | 0x80000000u;
    };
    const auto value = [](uint32_t u) {
        u = (u & 0x80000000u) != 0 ? u & 0x7fffffffu : ~u;
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    };
    const auto in_split = [&](uint32_t u) { return (double{value(u)} - lo) * k >= split; };
    // Not in the split's bins at `below`, in them at `at` (never at lo; at hi the bin is
    // BINS - 1).
    const uint32_t first = order(lo), last = order(hi);
    const uint32_t guess =
        order(static_cast<float>(std::min(std::max(lo + split / k, double{lo}), double{hi})));
    uint32_t below = guess, at = guess;
    if (in_split(guess)) {
        for (uint32_t step = 1;; step *= 2) {
            below = at - first > step ? at - step : first;
            if (below == first || !in_split(below)) break;
            at = below;
        }
    } else {
        for (uint32_t step = 1;; step *= 2) {
            at = last - below > step ? below + step : last;
            if (at == last || in_split(at)) break;
            below = at;
        }
    }
    while (at - below > 1) {
        const uint32_t mid = below + (at - below) / 2;
        if (in_split(mid))
            at = mid;
        else
            below = mid;
    }
    return value(at);
}

// The box of some items and the box of their centres.
struct bounds {
    fbox box, centres;
};

// An item's key field as its leaf lists it. Made without a value, so that a list of them
// takes memory only as the leaves are written, while the items' memory is given back.
struct leaf_key {
    uint32_t key;
    leaf_key() {}  // left unset: written once its leaf is made
};

struct builder {
    large_vector<node>* nodes;  // the nodes of this builder's subtrees, in the order made
    item* it;                  // the segment's items
    leaf_key* prims;           // the segment's leaf keys, item for item
    uint32_t prims_base;       // where they start in the tree's list
    int forks;                 // levels of splits still built on two threads
    const item* released;      // the items before this are built and their memory given back
    int depth = 0;             // the deepest leaf so far

    // A builder builds its subtrees left to right, so the items before `end` of a finished
    // subtree are read no more: their memory is given back in whole stretches.
    void release_before(const item* end) {
        constexpr std::uintptr_t mask = ~(RELEASE_STRETCH - 1);
        const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(end) & mask;
        if (to >= reinterpret_cast<std::uintptr_t>(released) + RELEASE_STRETCH) {
            release_pages(released, reinterpret_cast<const void*>(to));
            released = reinterpret_cast<const item*>(to);
        }
    }

    subtree make_leaf(int begin, int end) {
        for (int i = begin; i < end; i++) prims[i].key = it[i].key;
        return {prims_base + static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin)};
    }

    bounds bounds_of(int begin, int end) const {
        bounds r = {empty_fbox(), empty_fbox()};
        for (int i = begin; i < end; i++) {
            r.box.grow_box(it[i]);
            r.centres.grow_point(centre_sum(it[i]));
        }
        return r;
    }

    // Bins items [begin, end) on one axis: the same bins as the three-axis pass. Even and odd
    // items go to bins of their own, merged at the end, so that runs of neighbouring objects
    // in one bin do not wait on each other's updates.
    void bin_axis(int begin, int end, int axis, double lo, double k, int counts[BINS],
                  fbox boxes[BINS]) const {
        int other_counts[BINS] = {};
        fbox other_boxes[BINS];
        for (fbox& x : other_boxes) x = empty_fbox();
        const auto bin = [&](const item& x) {
            return static_cast<int>(std::min((centre_on(x, axis) - lo) * k, double{BINS - 1}));
        };
        int i = begin;
        for (; i + 1 < end; i += 2) {
            const int a = bin(it[i]), b = bin(it[i + 1]);
            counts[a]++;
            boxes[a].grow_box(it[i]);
            other_counts[b]++;
            other_boxes[b].grow_box(it[i + 1]);
        }
        if (i < end) {
            const int a = bin(it[i]);
            counts[a]++;
            boxes[a].grow_box(it[i]);
        }
        for (int s = 0; s < BINS; s++) {
            counts[s] += other_counts[s];
            boxes[s].grow(other_boxes[s]);
        }
    }

    // Builds the subtree of items [begin, end), whose bounds are given, and gives its box.
    subtree build(int begin, int end, int depth_here, const bounds& bd, box3* box) {
        const subtree s = split(begin, end, depth_here, bd, box);
        release_before(it + end);
        return s;
    }

    subtree split(int begin, int end, int depth_here, const bounds& bd, box3* box) {
        const int depth = depth_here;
        // The boxes are unions of float boxes: kept in floats, whose minima and maxima are the
        // doubles' exactly, so every area and cost below is what it was with doubles.
        const fbox b = bd.box, centres = bd.centres;
        struct {
            float lo[4], hi[4];
        } cb;
        centres.sides(cb.lo, cb.hi);
        *box = b.box();
        if (depth > this->depth) this->depth = depth;
        const int count = end - begin;
        if (count <= SMALLEST_SPLIT) return make_leaf(begin, end);
        // The binned surface-area split over all three axes, binned in one pass.
        int best_axis = -1, best_split = 0;
        double best_cost = HUGE_VAL;
        fbox boxes[3][BINS];  // the boxes of the bins' objects, per axis
        if (depth < MEDIAN_DEPTH) {
            double lo[3], k[3];
            bool binned[3];
            for (int axis = 0; axis < 3; axis++) {
                lo[axis] = cb.lo[axis];
                const double extent = cb.hi[axis] - lo[axis];
                binned[axis] = extent > 0;
                k[axis] = binned[axis] ? BINS / extent : 0;
            }
            int counts[3][BINS] = {};
            for (auto& row : boxes)
                for (fbox& x : row) x = empty_fbox();
            if (count >= ONE_AXIS_ITEMS) {
                int axis = 0;
                for (int i = 1; i < 3; i++)
                    if (double{cb.hi[i]} - cb.lo[i] > double{cb.hi[axis]} - cb.lo[axis]) axis = i;
                for (int i = 0; i < 3; i++) binned[i] = binned[i] && i == axis;
                if (binned[axis])
                    bin_axis(begin, end, axis, lo[axis], k[axis], counts[axis], boxes[axis]);
            } else {
                // A bin is min(BINS - 1, int((centre - lo) * k)), as in the partition below, for
                // x and y as a pair and z on its own. (centre - lo) * k is never negative (lo is
                // the least centre, k is not), so clamping before the truncation gives the same
                // bin.
                const __m128d lo01 = _mm_set_pd(lo[1], lo[0]), k01 = _mm_set_pd(k[1], k[0]);
                const __m128d lo2 = _mm_set1_pd(lo[2]), k2 = _mm_set1_pd(k[2]);
                const __m128d top = _mm_set1_pd(BINS - 1);
                for (int i = begin; i < end; i++) {
                    const item& x = it[i];
                    const __m128 c = centre_sum(x);
                    const __m128i b01 = _mm_cvttpd_epi32(
                        _mm_min_pd(_mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(c), lo01), k01), top));
                    const __m128i b2 = _mm_cvttpd_epi32(_mm_min_pd(
                        _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(c, c)), lo2), k2), top));
                    const int bin[3] = {_mm_cvtsi128_si32(b01),
                                        _mm_cvtsi128_si32(_mm_srli_si128(b01, 4)),
                                        _mm_cvtsi128_si32(b2)};
                    for (int axis = 0; axis < 3; axis++) {
                        counts[axis][bin[axis]]++;
                        boxes[axis][bin[axis]].grow_box(x);
                    }
                }
            }
            for (int axis = 0; axis < 3; axis++) {
                if (!binned[axis]) continue;
                // Splits are tried after each bin with objects but the last. A split after an
                // empty bin has the same two sides, so the same cost, as the one before it,
                // which is kept: only the bins with objects are visited.
                const int* n = counts[axis];
                int full[BINS], m = 0;
                for (int s = 0; s < BINS; s++) {
                    full[m] = s;
                    m += n[s] != 0;
                }
                double right_area[BINS];
                int right_count[BINS];
                fbox acc = empty_fbox();
                int c = 0;
                for (int j = m - 1; j > 0; j--) {
                    acc.grow(boxes[axis][full[j]]);
                    c += n[full[j]];
                    right_area[j] = acc.area();
                    right_count[j] = c;
                }
                acc = empty_fbox();
                c = 0;
                for (int j = 0; j + 1 < m; j++) {
                    acc.grow(boxes[axis][full[j]]);
                    c += n[full[j]];
                    const double cost = acc.area() * c + right_area[j + 1] * right_count[j + 1];
                    if (cost < best_cost) {
                        best_cost = cost;
                        best_axis = axis;
                        best_split = full[j] + 1;
                    }
                }
            }
        }
        // A leaf when testing its objects costs less than the box tests of two children and the
        // tests behind them.
        const double leaf_cost = b.area() * count;
        if (best_axis >= 0 && count <= MAX_LEAF && !(best_cost + b.area() < leaf_cost))
            return make_leaf(begin, end);
        int middle;
        bounds child[2];
        if (best_axis >= 0) {
            const float plane = split_plane(cb.lo[best_axis], cb.hi[best_axis], best_split);
            const auto left = [&](const item& x) { return centre_on(x, best_axis) < plane; };
            // The children's boxes are the unions of their bins' (the same bins as above).
            child[0].box = child[1].box = empty_fbox();
            for (int s = 0; s < BINS; s++) child[s >= best_split].box.grow(boxes[best_axis][s]);
            // std::partition's exchanges exactly (so the same order), each item tested once
            // and its centre taken into its side's box then.
            fbox lc = empty_fbox(), rc = empty_fbox();
            int i = begin, j = end;
            for (;;) {
                while (i != j && left(it[i])) lc.grow_point(centre_sum(it[i++]));
                if (i == j) break;
                rc.grow_point(centre_sum(it[i]));
                --j;
                while (i != j && !left(it[j])) rc.grow_point(centre_sum(it[j--]));
                if (i == j) break;
                lc.grow_point(centre_sum(it[j]));
                std::swap(it[i], it[j]);
                ++i;
            }
            child[0].centres = lc;
            child[1].centres = rc;
            middle = i;
        } else {
            if (count <= MAX_LEAF) return make_leaf(begin, end);
            // Centres that coincide, or a tree too deep: halves along the longest side.
            int axis = 0;
            for (int i = 1; i < 3; i++)
                if (double{cb.hi[i]} - cb.lo[i] > double{cb.hi[axis]} - cb.lo[axis]) axis = i;
            middle = (begin + end) / 2;
            std::nth_element(it + begin, it + middle, it + end,
                             [axis](const item& x, const item& y) {
                                 return centre_on(x, axis) < centre_on(y, axis);
                             });
            child[0] = bounds_of(begin, middle);
            child[1] = bounds_of(middle, end);
        }
        const uint32_t n = static_cast<uint32_t>(nodes->size());
        nodes->push_back({});
        box3 child_box[2];
        subtree left, right;
        if (forks > 0 && count >= PARALLEL_ITEMS) {
            halves(begin, middle, end, depth, child, child_box, &left, &right);
        } else {
            left = build(begin, middle, depth + 1, child[0], &child_box[0]);
            right = build(middle, end, depth + 1, child[1], &child_box[1]);
        }
        node& nd = (*nodes)[n];
        nd.child[0] = left;
        nd.child[1] = right;
        for (int c = 0; c < 2; c++)
            for (int i = 0; i < 3; i++) {
                nd.lo[i][c] = round_down(child_box[c].lo[i]);
                nd.hi[i][c] = round_up(child_box[c].hi[i]);
            }
        return {n, 0};
    }

    // The two halves of a split, the second on a thread of its own into a list of nodes of its
    // own, which is then put after the first half's: the same tree as built one half after the
    // other. Leaves need no moving: their references are the items' places.
    void halves(int begin, int middle, int end, int depth_here, const bounds child[2],
                box3 child_box[2], subtree* left, subtree* right) {
        large_vector<node> half_nodes;
        half_nodes.reserve(static_cast<std::size_t>(end - middle));
        builder other{&half_nodes, it, prims, prims_base, forks - 1, it + middle};
        std::exception_ptr failure;
        std::thread worker;
        try {
            worker = std::thread([&] {
                try {
                    *right = other.build(middle, end, depth_here + 1, child[1], &child_box[1]);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {  // no thread: one half after the other
            *left = build(begin, middle, depth_here + 1, child[0], &child_box[0]);
            *right = build(middle, end, depth_here + 1, child[1], &child_box[1]);
            return;
        }
        forks--;
        try {
            *left = build(begin, middle, depth_here + 1, child[0], &child_box[0]);
        } catch (...) {
            forks++;
            worker.join();
            throw;
        }
        forks++;
        worker.join();
        if (failure) std::rethrow_exception(failure);
        // Both halves are built up to where the second one stopped giving memory back.
        release_pages(released, other.released);
        released = other.released;
        const uint32_t offset = static_cast<uint32_t>(nodes->size());
        const auto moved = [&](subtree s) {
            if (s.count == 0) s.index += offset;
            return s;
        };
        // Moved a stretch at a time, each stretch's memory given back once copied, so that the
        // nodes are not held twice.
        constexpr std::size_t STRETCH = 4096;
        for (std::size_t from = 0; from < half_nodes.size(); from += STRETCH) {
            const std::size_t to = std::min(half_nodes.size(), from + STRETCH);
            for (std::size_t i = from; i < to; i++) {
                node x = half_nodes[i];
                x.child[0] = moved(x.child[0]);
                x.child[1] = moved(x.child[1]);
                nodes->push_back(x);
            }
            release_pages(half_nodes.data() + from, half_nodes.data() + to);
        }
        *right = moved(*right);
        depth = std::max(depth, other.depth);
    }
};

// A record of the object's own kind where its test needs nothing but the kind's arithmetic;
// otherwise the generic test.
uint32_t reference(flat_tree* t, object* o, uint32_t key) {
    if (o->methods == &triangle_methods && !o->full_test) {
        // Tested from the shape's own record and the object's box: no copy of either.
        ZEFRA_ASSERT(std::strchr("xyz", triangle_of(o)->dominant_axis) != nullptr &&
                     triangle_of(o)->dominant_axis != 0);
        t->triangles++;
        return (REF_TRIANGLE << KIND_SHIFT) | key;
    }
    if (o->methods == &sphere_methods && !o->full_test && o->transform() == nullptr) {
        const sphere_data* s = sphere_of(o);
        t->spheres.push_back({{s->centre.x, s->centre.y, s->centre.z}, s->radius_sq, o, key,
                              o->inverse});
        return (REF_SPHERE << KIND_SHIFT) | static_cast<uint32_t>(t->spheres.size() - 1);
    }
    if (o->methods == &plane_methods && !o->full_test) {
        const plane_data* p = plane_of(o);
        t->planes.push_back({{p->plane_normal.x, p->plane_normal.y, p->plane_normal.z},
                             p->distance, o, key, o->inverse});
        return (REF_PLANE << KIND_SHIFT) | static_cast<uint32_t>(t->planes.size() - 1);
    }
    t->others++;
    return (REF_OTHER << KIND_SHIFT) | key;
}

// Marks a key whose object gets its reference (and record) once the leaves' order is known.
constexpr uint32_t LATER = REF_SPHERE;

// The reference of an object that needs no record, made while its memory is read in key order;
// the key marked as LATER for the rest.
uint32_t early_reference(flat_tree* t, object* o, uint32_t key) {
    if ((o->methods == &sphere_methods || o->methods == &plane_methods) && !o->full_test)
        return (LATER << KIND_SHIFT) | key;
    return reference(t, o, key);
}

// Collapses binary trees into nodes of four children, written in depth-first order. Each child
// of a node that is an inner node gives way to its own two children, so the leaves keep their
// left-to-right order. The binary nodes lie in depth-first order too, a subtree's in one run:
// those of a finished subtree are read no more, and their memory is given back as it goes, so
// that the two trees are not held at once.
struct collapser {
    const large_vector<node>& binary;
    large_vector<wide_node>* out;
    const node* released = nullptr;  // memory given back up to here

    // Collapses the subtree at binary node b; returns the index of its top node. `pending` is
    // the first binary node still to be read after the subtree's (the binary tree's size
    // where there is none).
    uint32_t collapse(uint32_t b, uint32_t pending) {
        const uint32_t at = static_cast<uint32_t>(out->size());
        out->push_back({});
        subtree kids[4];
        float lo[4][3], hi[4][3];
        int count = 0;
        const auto take = [&](const node& n, int c) {
            kids[count] = n.child[c];
            for (int i = 0; i < 3; i++) {
                lo[count][i] = n.lo[i][c];
                hi[count][i] = n.hi[i][c];
            }
            count++;
        };
        const node& n = binary[b];
        for (int c = 0; c < 2; c++) {
            if (n.child[c].count != 0) {
                take(n, c);
                continue;
            }
            const node& g = binary[n.child[c].index];
            take(g, 0);
            take(g, 1);
        }
        for (int k = 0; k < count; k++) {
            if (kids[k].count != 0) continue;
            // Everything before the next inner child (or the first node after this subtree)
            // is read once this child is collapsed.
            uint32_t next = pending;
            for (int j = k + 1; j < count; j++)
                if (kids[j].count == 0) {
                    next = kids[j].index;
                    break;
                }
            kids[k].index = collapse(kids[k].index, next);
            release(next);
        }
        wide_node& w = (*out)[at];
        for (int k = 0; k < 4; k++) {
            w.child[k] = k < count ? kids[k] : NO_CHILD;
            for (int i = 0; i < 3; i++) {
                w.lo[i][k] = k < count ? lo[k][i] : HUGE_VALF;
                w.hi[i][k] = k < count ? hi[k][i] : -HUGE_VALF;
            }
        }
        return at;
    }

    // Gives back the memory of the binary nodes before `end`, which are read no more, in
    // stretches.
    void release(uint32_t end) {
        if (released == nullptr) released = binary.data();
        constexpr std::uintptr_t mask = ~(RELEASE_STRETCH - 1);
        const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(binary.data() + end) & mask;
        if (to >= reinterpret_cast<std::uintptr_t>(released) + RELEASE_STRETCH) {
            release_pages(released, reinterpret_cast<const void*>(to));
            released = reinterpret_cast<const node*>(to);
        }
    }
};

void build_for(object* composite);

flat_tree* build_tree(object* composite) {
    flat_tree* t = new (std::nothrow) flat_tree;
    if (t == nullptr) alloc_error("flat tree");
    t->objects.reserve(gathered(composite));
    gather(composite, &t->objects);
    ZEFRA_ASSERT(t->objects.size() <= INDEX_MASK);
    // A cached blocker is tested without the rules of the composites around it, so any blocker
    // will do only in a composite without rules of its own.
    t->any_blocker = composite->bounded_by() == nullptr && composite->clipped_by() == nullptr;
    large_vector<item> items;
    // Room for everything at once: large meshes are read into these without regrowing.
    size_t spheres = 0;
    for (object* o : t->objects) spheres += o->methods == &sphere_methods;
    items.reserve(t->objects.size());
    // What the leaves list, item for item: references, and keys marked LATER whose records are
    // made once the items' memory is given back.
    std::vector<leaf_key> keys;
    keys.reserve(t->objects.size());
    // Every inner node splits its objects in two non-empty parts: fewer nodes than objects.
    // The room never used is never touched, so it takes no memory, and needs no shrinking.
    large_vector<node> binary;
    binary.reserve(t->objects.size());
    // Where more than one thread traces, the large splits near the root build their halves on
    // two threads: enough levels for every thread, and one more, as splits are rarely even.
    const int forks =
        scene.threads > 1 ? std::bit_width(static_cast<unsigned>(scene.threads - 1)) + 1 : 0;
    const auto close_segment = [&](object* ordered, uint32_t key) {
        segment s{};
        s.has_tree = !items.empty();
        if (s.has_tree) {
            box3 box;
            const int n = static_cast<int>(items.size());
            const uint32_t base = static_cast<uint32_t>(keys.size());
            keys.resize(base + items.size());
            builder b{&binary, items.data(), keys.data() + base, base, forks, items.data()};
            s.root = b.build(0, n, 1, b.bounds_of(0, n), &box);
            t->depth = std::max(t->depth, b.depth);
            items.clear();
        }
        s.unbounded_count = static_cast<uint32_t>(t->unbounded.size()) -
                            (t->segments.empty() ? 0
                                                 : t->segments.back().unbounded_first +
                                                       t->segments.back().unbounded_count);
        s.unbounded_first = static_cast<uint32_t>(t->unbounded.size()) - s.unbounded_count;
        s.ordered = ordered;
        s.ordered_key = key;
        if (ordered != nullptr) {
            const box3 ob = hit_box(ordered);
            s.ordered_finite = ob.finite;
            for (int i = 0; i < 3; i++) {
                s.ordered_lo[i] = ob.lo[i];
                s.ordered_hi[i] = ob.hi[i];
            }
        }
        t->segments.push_back(s);
    };
    for (uint32_t key = 0; key < t->objects.size(); key++) {
        object* o = t->objects[key];
        if (o->type == T_COMPOSITE) build_for(o);
        if (holds_composite(o)) t->any_blocker = false;
        if (sees_best_hit(o)) {
            t->any_blocker = false;
            t->ordered++;
            close_segment(o, key);
            continue;
        }
        const box3 box = hit_box(o);
        if (!box.finite) {
            t->unbounded.push_back(reference(t, o, key));
            continue;
        }
        items.push_back(item_of(box, early_reference(t, o, key)));
    }
    close_segment(nullptr, 0);
    // At most one node of four children for every inner node of two.
    t->nodes.reserve(binary.size());
    collapser c{binary, &t->nodes};
    const uint32_t none = static_cast<uint32_t>(binary.size());
    for (segment& sg : t->segments)
        if (sg.has_tree && sg.root.count == 0) sg.root.index = c.collapse(sg.root.index, none);
    large_vector<node>().swap(binary);
    // The items' memory is given back before the records are made, in the order the leaves
    // list the objects, which then get their references.
    large_vector<item>().swap(items);
    t->spheres.reserve(t->spheres.size() + spheres);
    t->prims.reserve(keys.size());
    for (const leaf_key& k : keys) {
        const uint32_t key = k.key & INDEX_MASK;
        t->prims.push_back(k.key >> KIND_SHIFT == LATER ? reference(t, t->objects[key], key)
                                                        : k.key);
    }
    std::vector<leaf_key>().swap(keys);
    t->spheres.shrink_to_fit();
    t->planes.shrink_to_fit();
    return t;
}

void build_for(object* composite) {
    composite_data* d = static_cast<composite_data*>(composite->data);
    if (d->tree != nullptr) return;
    try {
        d->tree = build_tree(composite);
    } catch (const std::bad_alloc&) {
        alloc_error("flat tree");
    }
    d->search = search_flat_tree;
}

// ---------------------------------------------------------------------------------------------
// Searching.

// A ray prepared for many box tests: its origin and the reciprocals of its direction (an
// infinity for a zero component), each in both lanes of a pair for the paired test.
struct slab_ray {
    __m128d o2[3], inv2[3];
    int signs;  // bit i set: axis i negative (see plane_offsets)
};

// Where in a node the entering and leaving planes of each axis are, by the signs of the
// reciprocals (bit i set: axis i negative, entered through its high side).
struct plane_offsets {
    int near[3], far[3];
};

// Prepares the ray in place (the searcher's own record: nothing copied). The same divisions as
// 1.0 / d[i], two at a time.
inline void prepare_slabs(slab_ray* s, const double* o, const double* d) {
    // The components read one at a time: they were just stored, and a load across two stores
    // would wait for both to reach memory instead of taking them from the stores. (The empty
    // statement keeps the compiler from making the two loads one.)
    __m128d d01 = _mm_load_sd(d);
    asm("" : "+x"(d01));
    const __m128d inv01 = _mm_div_pd(_mm_set1_pd(1.0), _mm_loadh_pd(d01, d + 1));
    const __m128d inv22 = _mm_set1_pd(1.0 / d[2]);
    s->o2[0] = _mm_set1_pd(o[0]);
    s->o2[1] = _mm_set1_pd(o[1]);
    s->o2[2] = _mm_set1_pd(o[2]);
    s->inv2[0] = _mm_unpacklo_pd(inv01, inv01);
    s->inv2[1] = _mm_unpackhi_pd(inv01, inv01);
    s->inv2[2] = inv22;
    // The sign bits: a reciprocal of -0 (an infinite component) counts as negative, which
    // changes nothing, as both its planes then give a zero.
    const int signs = _mm_movemask_pd(inv01) | (_mm_movemask_pd(inv22) & 1) << 2;
    s->signs = signs;
}

// Whether the ray meets the box before `limit`, and where it enters. The test must never miss a
// box the ray meets: the reciprocal costs up to two roundings more than a division, so the exit
// distance and the limit are widened by far more than that. A zero direction component gives
// an infinity, or NaN exactly on a face plane, which the comparisons ignore: the face counts as
// inside.
constexpr double WIDEN = 1 + 1e-12;

// The float test of a node's four children, which must never miss a box the ray meets either.
// The origin is taken a little above and a little below its value, both rounded to floats away
// from it: a box side's distance is worked out from the bound that can only make its entry
// nearer and its exit farther, exactly in reals. Each float operation then costs a relative
// error of at most 2^-24, five in all with the direction's rounding and its reciprocal, which
// WIDE_WIDEN covers many times over on the exit distance; WIDE_SLACK covers what an underflow to
// a denormal can lose. Rays whose origin or
// direction lies outside the range where all of this holds take the double test instead.
constexpr float WIDE_WIDEN = 1 + 0x1p-18f;
constexpr float WIDE_SLACK = 0x1p-100f;
constexpr double ORIGIN_MARGIN = 0x1p-20;
constexpr double WIDE_RANGE = 0x1p100;

struct wide_ray {
    // Per axis, each in all four lanes: the origin rounded up and down, and the reciprocal of
    // the direction.
    __m128 up[3], down[3], inv[3];
    int signs;  // as slab_ray's
    bool fast;  // false: the double test
};

inline void prepare_wide(wide_ray* w, const double* o, const double* d) {
    // Each component read on its own (see prepare_slabs).
    __m128d d01 = _mm_load_sd(d);
    __m128d o01 = _mm_load_sd(o);
    asm("" : "+x"(d01), "+x"(o01));
    d01 = _mm_loadh_pd(d01, d + 1);
    o01 = _mm_loadh_pd(o01, o + 1);
    const __m128d d22 = _mm_set1_pd(d[2]), o22 = _mm_set1_pd(o[2]);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
    const __m128d a01 = _mm_and_pd(o01, magnitude), a22 = _mm_and_pd(o22, magnitude);
    const __m128d scale = _mm_set1_pd(ORIGIN_MARGIN), least = _mm_set1_pd(0x1p-100);
    const __m128d m01 = _mm_add_pd(_mm_mul_pd(a01, scale), least);
    const __m128d m22 = _mm_add_pd(_mm_mul_pd(a22, scale), least);
    const __m128 up = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(o01, m01)),
                                    _mm_cvtpd_ps(_mm_add_pd(o22, m22)));
    const __m128 down = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(o01, m01)),
                                      _mm_cvtpd_ps(_mm_sub_pd(o22, m22)));
    // The reciprocals of the direction rounded to floats, in one division: a zero component of
    // either sign stays one, and gives an infinity of its sign.
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f),
                                  _mm_movelh_ps(_mm_cvtpd_ps(d01), _mm_cvtpd_ps(d22)));
    // Each lane in all four, by the integer shuffle, which needs no copy of its source.
    const auto lane = [](__m128 v, auto i) {
        return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), decltype(i)::value * 0x55));
    };
    w->up[0] = lane(up, std::integral_constant<int, 0>{});
    w->up[1] = lane(up, std::integral_constant<int, 1>{});
    w->up[2] = lane(up, std::integral_constant<int, 2>{});
    w->down[0] = lane(down, std::integral_constant<int, 0>{});
    w->down[1] = lane(down, std::integral_constant<int, 1>{});
    w->down[2] = lane(down, std::integral_constant<int, 2>{});
    w->inv[0] = lane(inv, std::integral_constant<int, 0>{});
    w->inv[1] = lane(inv, std::integral_constant<int, 1>{});
    w->inv[2] = lane(inv, std::integral_constant<int, 2>{});
    // The float test holds for origins and direction components up to WIDE_RANGE in size, and
    // components that are zero or at least 1 / WIDE_RANGE; NaN fails every comparison.
    const __m128d e01 = _mm_and_pd(d01, magnitude), e22 = _mm_and_pd(d22, magnitude);
    const __m128d largest = _mm_max_pd(_mm_max_pd(a01, a22), _mm_max_pd(e01, e22));
    const __m128d tiny = _mm_set1_pd(1 / WIDE_RANGE), zero = _mm_setzero_pd();
    const __m128d small01 = _mm_andnot_pd(_mm_cmpeq_pd(e01, zero), _mm_cmplt_pd(e01, tiny));
    const __m128d small22 = _mm_andnot_pd(_mm_cmpeq_pd(e22, zero), _mm_cmplt_pd(e22, tiny));
    const __m128d ok = _mm_andnot_pd(_mm_or_pd(small01, small22),
                                     _mm_cmple_pd(largest, _mm_set1_pd(WIDE_RANGE)));
    w->signs = _mm_movemask_pd(d01) | (_mm_movemask_pd(d22) & 1) << 2;
    w->fast = _mm_movemask_pd(ok) == 3;
}

// The double test of a node's four children, for the rays the float test cannot take: the
// same operations as the test of two children, one child at a time.
[[gnu::noinline]] int crosses_four_slowly(const wide_node& n, const slab_ray& s, double limit,
                                          float* entry) {
    int crossed = 0;
    for (int c = 0; c < 4; c++) {
        double near = 0, far = limit;
        for (int i = 0; i < 3; i++) {
            const double o = _mm_cvtsd_f64(s.o2[i]), inv = _mm_cvtsd_f64(s.inv2[i]);
            const bool negative = std::signbit(inv);
            const double p0 = negative ? n.hi[i][c] : n.lo[i][c];
            const double p1 = negative ? n.lo[i][c] : n.hi[i][c];
            const double t0 = (p0 - o) * inv, t1 = (p1 - o) * inv;
            // A NaN plane is ignored.
            near = t0 > near ? t0 : near;
            far = t1 < far ? t1 : far;
        }
        entry[c] = round_down(near);
        if (near <= far * WIDEN) crossed |= 1 << c;
    }
    return crossed;
}

// The case of the searches' switch on the direction's signs for rays the float test cannot take.
constexpr int SLOW_TEST = 8;

// Where in a wide node the entering and leaving planes of each axis are.
constexpr plane_offsets wide_offsets_for(int signs) {
    constexpr int lo = static_cast<int>(offsetof(wide_node, lo));
    constexpr int swap = static_cast<int>(offsetof(wide_node, hi) - offsetof(wide_node, lo));
    plane_offsets p{};
    for (int i = 0; i < 3; i++) {
        const int axis = lo + i * static_cast<int>(sizeof(float[4]));
        const bool negative = (signs >> i) & 1;
        p.near[i] = negative ? axis + swap : axis;
        p.far[i] = negative ? axis : axis + swap;
    }
    return p;
}

// The float test of the four children for one sign pattern of the direction.
template <int signs>
inline int crosses_four_fast(const wide_node& n, const wide_ray& w, __m128 limit_f, float* entry) {
    constexpr plane_offsets p = wide_offsets_for(signs);
    __m128 near = _mm_setzero_ps();
    __m128 far = limit_f;
    const char* base = reinterpret_cast<const char*>(&n);
    for (int i = 0; i < 3; i++) {
        const bool negative = (signs >> i) & 1;
        const __m128 o_near = negative ? w.down[i] : w.up[i];
        const __m128 o_far = negative ? w.up[i] : w.down[i];
        const __m128 p0 = _mm_loadu_ps(reinterpret_cast<const float*>(base + p.near[i]));
        const __m128 p1 = _mm_loadu_ps(reinterpret_cast<const float*>(base + p.far[i]));
        // max(a, b) and min(a, b) give b when a is not a number: a NaN plane is ignored.
        near = _mm_max_ps(_mm_mul_ps(_mm_sub_ps(p0, o_near), w.inv[i]), near);
        far = _mm_min_ps(_mm_mul_ps(_mm_sub_ps(p1, o_far), w.inv[i]), far);
    }
    _mm_storeu_ps(entry, near);
    far = _mm_add_ps(_mm_mul_ps(far, _mm_set1_ps(WIDE_WIDEN)), _mm_set1_ps(WIDE_SLACK));
    return _mm_movemask_ps(_mm_cmple_ps(near, far));
}

// The four children of a node: bit c of the result is set when child c may be crossed before
// `limit` (limit_f: the limit as a float, see float_limit), entering no later than about entry[c]
// (see beyond).
template <int signs>
inline int crosses_four(const wide_node& n, const wide_ray& w, const slab_ray& s, __m128 limit_f,
                        double limit, float* entry) {
    if constexpr (signs == SLOW_TEST) {
        return crosses_four_slowly(n, s, limit, entry);
    } else {
        return crosses_four_fast<signs>(n, w, limit_f, entry);
    }
}

// A distance limit (never negative) as a float for crosses_four: WIDE_WIDEN covers its rounding
// as it does the exit distances', and WIDE_SLACK one that rounds to zero.
inline __m128 float_limit(double limit) { return _mm_set1_ps(static_cast<float>(limit)); }

// Whether a waiting subtree entered at `entry` (from crosses_four) lies wholly beyond `best`.
inline bool beyond(float entry, double best) {
    return entry > best * (1 + 0x1p-18) + 0x1p-100;
}

inline bool crosses(const double* lo, const double* hi, const slab_ray& s, double limit) {
    double near = 0, far = limit * WIDEN;
    for (int i = 0; i < 3; i++) {
        const double o = _mm_cvtsd_f64(s.o2[i]), inv = _mm_cvtsd_f64(s.inv2[i]);
        double t0 = (lo[i] - o) * inv;
        double t1 = (hi[i] - o) * inv;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > near) near = t0;
        if (t1 * WIDEN < far) far = t1 * WIDEN;
    }
    return near <= far;
}

// The counts of this thread's searches, added to the statistics at every line's end. Each test
// of a record, and each search of a root composite entered directly, is also an object tested,
// and each of their hits a success: those are added then, not counted twice per test.
struct counts {
    int64_t triangle_tests, triangle_hits, sphere_tests, sphere_hits;
    int64_t plane_tests, plane_hits;
    int64_t objects;                     // objects tested through the generic test
    int64_t composites, composite_hits;  // searches of a root composite entered directly
};
constinit thread_local counts pending_counts = {};

// The best hit so far, with the visiting-order key that decides between equal distances
// (-1: the hit the search started from, which comes before everything in it).
struct best_hit {
    queue_entry entry;
    int64_t key;
};

inline bool better(double t, uint32_t key, const best_hit& b) {
    return t < b.entry.t || (t == b.entry.t && static_cast<int64_t>(key) < b.key);
}

// Component i (0, 1 or 2) of v, read without a branch.
inline double axis(const vector& v, int i) {
    static_assert(sizeof(vector) == 3 * sizeof(double) && offsetof(vector, z) == 2 * sizeof(double));
    double x;
    std::memcpy(&x, reinterpret_cast<const char*>(&v) + i * sizeof(double), sizeof x);
    return x;
}

// The triangle test of the triangle kind, step for step; a hit point near an edge is decided
// by the exact test on the triangle's own corners.
[[gnu::always_inline]] inline bool triangle_hit(const object* obj, const ray& r, const double* o,
                                                const double* d, double nearest, double* t_out,
                                                uint8_t* entering) {
    const triangle_data& tr = *static_cast<const triangle_data*>(obj->data);
    const double dn = tr.tri_normal.x * d[0] + tr.tri_normal.y * d[1] + tr.tri_normal.z * d[2];
    if (-EPSILON < dn && dn < EPSILON) return false;
    const double t = (tr.tri_distance - (tr.tri_normal.x * o[0] + tr.tri_normal.y * o[1] +
                                         tr.tri_normal.z * o[2])) /
                     dn;
    if (!(t >= scene.tolerance && t <= nearest)) return false;
    // The coordinates U and V left after dropping the dominant axis ('x', 'y' or 'z').
    const int u = tr.dominant_axis == 'x';
    const int v = 2 - (tr.dominant_axis == 'z');
    const double qu = o[u] + t * d[u];
    if (!(qu >= axis(obj->bbox_min, u) && qu <= axis(obj->bbox_max, u))) return false;
    const double qv = o[v] + t * d[v];
    if (!(qv >= axis(obj->bbox_min, v) && qv <= axis(obj->bbox_max, v))) return false;
    const double ru = qu - axis(tr.vertices[2], u);
    const double rv = qv - axis(tr.vertices[2], v);
    const double w0 = tr.weight0[0] * ru + tr.weight0[1] * rv;
    const double w1 = tr.weight1[0] * ru + tr.weight1[1] * rv;
    const int verdict = triangle_weights_verdict(w0, w1);
    if (verdict == 0) return false;
    if (verdict < 0 && !triangle_ray_inside(tr.vertices, r.origin, r.direction)) return false;
    *t_out = t;
    *entering = static_cast<uint8_t>(dn < 0);
    return true;
}

// The sphere test of the sphere kind, step for step: the nearer root beyond the tolerance.
[[gnu::always_inline]] inline bool sphere_hit(const sphere_record& s, const double* o,
                                              const double* d, double* t_out, uint8_t* entering) {
    const double oc[3] = {o[0] - s.centre[0], o[1] - s.centre[1], o[2] - s.centre[2]};
    const double b = d[0] * oc[0] + d[1] * oc[1] + d[2] * oc[2];
    const double c0 = oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2];
    if (c0 >= s.radius_sq && b > 0) return false;
    const double qb = 2 * b;
    const double qc = c0 - s.radius_sq;
    const double qa = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double disc = qb * qb - 4 * qa * qc;
    if (disc < 0) return false;
    const double root = std::sqrt(disc);
    const double t_far = (-qb + root) / (2 * qa);
    double t_near = (-qb - root) / (2 * qa);
    if (t_far < scene.tolerance) return false;
    int n = 2;
    if (t_near < scene.tolerance) {
        t_near = t_far;
        n = 1;
    }
    const uint8_t inside = static_cast<uint8_t>((n & 1) ^ s.inverse);
    *t_out = t_near;
    *entering = static_cast<uint8_t>(!inside);
    return true;
}

// The plane test of the plane kind, step for step.
[[gnu::always_inline]] inline bool plane_hit(const plane_record& p, const double* o,
                                             const double* d, double* t_out, uint8_t* entering) {
    const double a = p.normal[0] * d[0] + p.normal[1] * d[1] + p.normal[2] * d[2];
    if (a > -EPSILON && a < EPSILON) return false;
    const double t =
        (p.distance - (p.normal[0] * o[0] + p.normal[1] * o[1] + p.normal[2] * o[2])) / a;
    if (!(t >= scene.tolerance)) return false;
    const double step = 2 * scene.tolerance;
    const double ahead[3] = {o[0] + step * d[0], o[1] + step * d[1], o[2] + step * d[2]};
    const bool behind =
        p.normal[0] * ahead[0] + p.normal[1] * ahead[1] + p.normal[2] * ahead[2] < p.distance;
    const uint8_t inside = static_cast<uint8_t>(behind ^ p.inverse);
    *t_out = t;
    *entering = static_cast<uint8_t>(!inside);
    return true;
}

// A value read on its own: the empty statement keeps the compiler from making neighbouring reads
// one wider read. What a search reads from its caller's ray and queue was mostly just stored,
// and a read across two stores waits for both to reach memory instead of taking them from the
// stores.
template <class T>
[[gnu::always_inline]] inline T read_apart(const T& x) {
    T v = x;
    if constexpr (std::is_floating_point_v<T>)
        asm("" : "+x"(v));
    else
        asm("" : "+r"(v));
    return v;
}

struct searcher {
    const flat_tree* t;
    ray* r;
    const double* o;  // the ray's origin and direction, read in place
    const double* d;
    slab_ray s;
    bool prepared = false;  // s is prepared at the first box test: a tree that is one leaf and
                            // the objects without a box need none

    explicit searcher(const flat_tree* tree, ray* ray_in)
        : t(tree),
          r(ray_in),
          o(reinterpret_cast<const double*>(&ray_in->origin)),
          d(reinterpret_cast<const double*>(&ray_in->direction)) {
        static_assert(sizeof(vector) == 3 * sizeof(double) &&
                      offsetof(vector, y) == sizeof(double) &&
                      offsetof(vector, z) == 2 * sizeof(double));
    }

    const slab_ray& slabs() {
        if (!prepared) {
            prepare_slabs(&s, o, d);
            prepared = true;
        }
        return s;
    }

    // The ray for the node tests, prepared at the first; the double one too where the float
    // test cannot take it.
    wide_ray w;
    bool wide_prepared = false;
    // The sign pattern of the direction, or SLOW_TEST for the double test.
    int wide_case() {
        if (!wide_prepared) {
            prepare_wide(&w, o, d);
            if (!w.fast) slabs();
            wide_prepared = true;
        }
        return w.fast ? w.signs : SLOW_TEST;
    }

    // The generic test of one object on a queue of its own; the ray's nearest distance is the
    // best so far, beyond which objects need not report.
    bool test_other(object* o_, double nearest, queue_entry* out) {
        r->nearest = nearest;
        local_queue q;
        intersect_object(q.get(), o_, r, 0);
        if (q->object == nullptr) return false;
        *out = *q.get();
        out->next = nullptr;
        return true;
    }

    // Tests one leaf reference against the best hit (inlined into each loop: the call cost more
    // than a sphere test).
    [[gnu::always_inline]] inline void test_nearest(uint32_t ref, best_hit* best) {
        counts& c = pending_counts;
        const uint32_t index = ref & INDEX_MASK;
        double th;
        uint8_t entering;
        switch (ref >> KIND_SHIFT) {
        case REF_TRIANGLE: {
            object* obj = t->objects[index];
            c.triangle_tests++;
            if (triangle_hit(obj, *r, o, d, best->entry.t, &th, &entering)) {
                c.triangle_hits++;
                if (better(th, index, *best))
                    *best = {{obj, nullptr, th, entering, nullptr}, index};
            }
            break;
        }
        case REF_SPHERE: {
            const sphere_record& sp = t->spheres[index];
            c.sphere_tests++;
            if (sphere_hit(sp, o, d, &th, &entering)) {
                c.sphere_hits++;
                if (better(th, sp.key, *best))
                    *best = {{sp.obj, nullptr, th, entering, nullptr}, sp.key};
            }
            break;
        }
        case REF_PLANE: {
            const plane_record& pl = t->planes[index];
            c.plane_tests++;
            if (plane_hit(pl, o, d, &th, &entering)) {
                c.plane_hits++;
                if (better(th, pl.key, *best))
                    *best = {{pl.obj, nullptr, th, entering, nullptr}, pl.key};
            }
            break;
        }
        default: {
            c.objects++;
            queue_entry e;
            if (test_other(t->objects[index], best->entry.t, &e) && better(e.t, index, *best))
                *best = {e, index};
            break;
        }
        }
    }

    // Front to back: the nearer child is followed at once and the farther one waits with its
    // entry distance, skipped when the best hit so far lies before it.
    [[gnu::always_inline]] inline void nearest_in_tree(subtree root, best_hit* best) {
        if (root.count != 0) {
            for (uint32_t i = root.index; i < root.index + root.count; i++)
                test_nearest(t->prims[i], best);
            return;
        }
        switch (wide_case()) {
        case 0: return nearest_in_nodes<0>(root, best);
        case 1: return nearest_in_nodes<1>(root, best);
        case 2: return nearest_in_nodes<2>(root, best);
        case 3: return nearest_in_nodes<3>(root, best);
        case 4: return nearest_in_nodes<4>(root, best);
        case 5: return nearest_in_nodes<5>(root, best);
        case 6: return nearest_in_nodes<6>(root, best);
        case 7: return nearest_in_nodes<7>(root, best);
        default: return nearest_in_nodes<8>(root, best);
        }
    }

    // The nodes and the leaves' references are held in locals through the loop: the searcher's
    // own fields would be read again after every store through a pointer.
    template <int signs>
    [[gnu::always_inline]] inline void nearest_in_nodes(subtree root, best_hit* best) {
        struct waiting {
            subtree at;
            float entry;
        };
        waiting stack[WIDE_STACK];
        int top = 0;
        const wide_node* const nodes = t->nodes.data();
        const uint32_t* const prims = t->prims.data();
        subtree at = root;
        for (;;) {
            // Down to a leaf, in a loop of its own: the best distance does not change in it.
            if (at.count == 0) {
                const double limit = best->entry.t;
                const __m128 limit_f = float_limit(limit);
                do {
                    const wide_node& n = nodes[at.index];
                    alignas(16) float entry[4];
                    unsigned crossed = crosses_four<signs>(n, w, s, limit_f, limit, entry);
                    if (crossed == 0) goto next;
                    const int first = std::countr_zero(crossed);
                    crossed &= crossed - 1;
                    if (crossed == 0) {
                        at = n.child[first];
                    } else if ((crossed & (crossed - 1)) == 0) {
                        // Two: the farther waits with its entry.
                        int near = first, far = std::countr_zero(crossed);
                        if (entry[far] < entry[near]) std::swap(near, far);
                        stack[top++] = {n.child[far], entry[far]};
                        at = n.child[near];
                    } else {
                        // Three or four: all but the nearest wait, the nearer ones on top.
                        int order[4] = {first};
                        int k = 1;
                        for (; crossed != 0; crossed &= crossed - 1) {
                            const int c = std::countr_zero(crossed);
                            int j = k++;
                            for (; j > 0 && entry[order[j - 1]] < entry[c]; j--)
                                order[j] = order[j - 1];
                            order[j] = c;
                        }
                        for (int j = 0; j < k - 1; j++)
                            stack[top++] = {n.child[order[j]], entry[order[j]]};
                        at = n.child[order[k - 1]];
                    }
                } while (at.count == 0);
            }
            {
                const uint32_t* p = prims + at.index;
                const uint32_t* const end = p + at.count;
                do test_nearest(*p, best);
                while (++p != end);
            }
        next:
            for (;;) {
                if (top == 0) return;
                const waiting& x = stack[--top];
                if (!beyond(x.entry, best->entry.t)) {
                    at = x.at;
                    break;
                }
            }
        }
    }

    void nearest(best_hit* best) {
        for (const segment& sg : t->segments) {
            const uint32_t end = sg.unbounded_first + sg.unbounded_count;
            for (uint32_t i = sg.unbounded_first; i < end; i++) test_nearest(t->unbounded[i], best);
            if (sg.has_tree) nearest_in_tree(sg.root, best);
            if (sg.ordered == nullptr) continue;
            // An object that sees the best hit so far: tested on a queue that holds it, as the
            // plain search does at this point. Nothing can come of it where its box is missed.
            if (sg.ordered_finite &&
                !crosses(sg.ordered_lo, sg.ordered_hi, slabs(), best->entry.t))
                continue;
            r->nearest = best->entry.t;
            local_queue q;
            *q.get() = best->entry;
            q->next = nullptr;
            intersect_object(q.get(), sg.ordered, r, 0);
            if (q->t < best->entry.t) {
                *best = {*q.get(), sg.ordered_key};
                best->entry.next = nullptr;
            }
            pending_counts.objects++;
        }
        r->nearest = best->entry.t;
    }

    // Tests one reference for a blocker nearer than `limit`.
    [[gnu::always_inline]] inline bool test_blocker(uint32_t ref, double limit, queue_entry* out) {
        counts& c = pending_counts;
        const uint32_t index = ref & INDEX_MASK;
        double th;
        uint8_t entering;
        switch (ref >> KIND_SHIFT) {
        case REF_TRIANGLE: {
            object* obj = t->objects[index];
            c.triangle_tests++;
            if (!triangle_hit(obj, *r, o, d, limit, &th, &entering)) return false;
            c.triangle_hits++;
            if (!(th < limit)) return false;
            *out = {obj, nullptr, th, entering, nullptr};
            return true;
        }
        case REF_SPHERE: {
            const sphere_record& sp = t->spheres[index];
            c.sphere_tests++;
            if (!sphere_hit(sp, o, d, &th, &entering)) return false;
            c.sphere_hits++;
            if (!(th < limit)) return false;
            *out = {sp.obj, nullptr, th, entering, nullptr};
            return true;
        }
        case REF_PLANE: {
            const plane_record& pl = t->planes[index];
            c.plane_tests++;
            if (!plane_hit(pl, o, d, &th, &entering)) return false;
            c.plane_hits++;
            if (!(th < limit)) return false;
            *out = {pl.obj, nullptr, th, entering, nullptr};
            return true;
        }
        default:
            c.objects++;
            return test_other(t->objects[index], limit, out) && out->t < limit;
        }
    }

    // Any blocker nearer than `limit`, in any order: a segment's tree before its objects
    // without a box (an infinite plane the shadow rays start on, say), which every search that
    // finds nothing tests anyway and a blocker in the tree makes untested.
    bool blocker(double limit, queue_entry* out) {
        for (const segment& sg : t->segments) {
            if (sg.has_tree && blocker_in_tree(sg.root, limit, out)) return true;
            const uint32_t end = sg.unbounded_first + sg.unbounded_count;
            for (uint32_t i = sg.unbounded_first; i < end; i++)
                if (test_blocker(t->unbounded[i], limit, out)) return true;
        }
        return false;
    }

    [[gnu::always_inline]] inline bool blocker_in_tree(subtree root, double limit,
                                                       queue_entry* out) {
        if (root.count != 0) {
            for (uint32_t i = root.index; i < root.index + root.count; i++)
                if (test_blocker(t->prims[i], limit, out)) return true;
            return false;
        }
        switch (wide_case()) {
        case 0: return blocker_in_nodes<0>(root, limit, out);
        case 1: return blocker_in_nodes<1>(root, limit, out);
        case 2: return blocker_in_nodes<2>(root, limit, out);
        case 3: return blocker_in_nodes<3>(root, limit, out);
        case 4: return blocker_in_nodes<4>(root, limit, out);
        case 5: return blocker_in_nodes<5>(root, limit, out);
        case 6: return blocker_in_nodes<6>(root, limit, out);
        case 7: return blocker_in_nodes<7>(root, limit, out);
        default: return blocker_in_nodes<8>(root, limit, out);
        }
    }

    template <int signs>
    [[gnu::always_inline]] inline bool blocker_in_nodes(subtree root, double limit,
                                                        queue_entry* out) {
        subtree stack[WIDE_STACK];
        int top = 0;
        const __m128 limit_f = float_limit(limit);
        const wide_node* const nodes = t->nodes.data();
        const uint32_t* const prims = t->prims.data();
        subtree at = root;
        for (;;) {
            // Down to a leaf, in a loop of its own, the children in their stored order.
            while (at.count == 0) {
                const wide_node& n = nodes[at.index];
                alignas(16) float entry[4];
                unsigned crossed = crosses_four<signs>(n, w, s, limit_f, limit, entry);
                if (crossed == 0) goto next;
                const int first = std::countr_zero(crossed);
                for (crossed &= crossed - 1; crossed != 0;) {
                    const int last = 31 - std::countl_zero(crossed);
                    stack[top++] = n.child[last];
                    crossed &= ~(1u << last);
                }
                at = n.child[first];
            }
            {
                const uint32_t* p = prims + at.index;
                const uint32_t* const end = p + at.count;
                do
                    if (test_blocker(*p, limit, out)) return true;
                while (++p != end);
            }
        next:
            if (top == 0) return false;
            at = stack[--top];
        }
    }
};

}  // namespace

void build_flat_tree(object* composite) {
    // Sample times: middle + s * span / iterations with s in [-1, iterations).
    const double middle = (scene.time_end + scene.time_start) / 2;
    const double span = scene.time_end - scene.time_start;
    const double a = middle - span / scene.iterations, b = middle + span;
    time_low = std::min(a, b);
    time_high = std::max(a, b);
    build_for(composite);
}

void free_flat_tree(flat_tree* tree) { delete tree; }

void add_search_counts() {
    counts& c = pending_counts;
    if (c.objects == 0 && c.composites == 0 && c.triangle_tests == 0 && c.sphere_tests == 0 &&
        c.plane_tests == 0)
        return;
    triangle_methods.tests += c.triangle_tests;
    triangle_methods.hits += c.triangle_hits;
    sphere_methods.tests += c.sphere_tests;
    sphere_methods.hits += c.sphere_hits;
    plane_methods.tests += c.plane_tests;
    plane_methods.hits += c.plane_hits;
    scene.objects_tested +=
        c.objects + c.composites + c.triangle_tests + c.sphere_tests + c.plane_tests;
    scene.objects_succeeded += c.composite_hits + c.triangle_hits + c.sphere_hits + c.plane_hits;
    composite_methods.tests += c.composites;
    composite_methods.hits += c.composite_hits;
    c = {};
}

const flat_tree* tree_of(object* composite) {
    if (composite == nullptr || composite->type != T_COMPOSITE) return nullptr;
    return static_cast<composite_data*>(composite->data)->tree;
}

flat_tree_figures figures_of(const flat_tree* t) {
    return {static_cast<int64_t>(t->nodes.size()), t->triangles,
            static_cast<int64_t>(t->spheres.size()), t->others, t->ordered, t->depth,
            t->any_blocker};
}

namespace {

// Puts a hit on the caller's queue. An empty queue (one entry without an object, which every
// reader of a queue skips) takes the hit in place of that entry, with no entry taken from the
// free list; otherwise the hit is inserted in order.
inline void keep(queue_entry* root, const queue_entry& e) {
    if (root->object == nullptr && root->next == nullptr) {
        *root = e;
        root->next = nullptr;
        return;
    }
    queue_insert(root, e);
}

}  // namespace

namespace {

// The search for any blocker nearer than the ray's stop distance.
[[gnu::always_inline]] inline uint8_t blocker_search(queue_entry* root, const flat_tree* t,
                                                     ray* r) {
    searcher s(t, r);
    queue_entry e;
    if (!s.blocker(r->stop_distance, &e)) return 0;
    keep(root, e);
    r->nearest = root->t;
    return 1;
}

// The search for the nearest hit.
[[gnu::always_inline]] inline uint8_t nearest_search(queue_entry* root, const flat_tree* t,
                                                     ray* r) {
    searcher s(t, r);
    best_hit best;
    best.entry = {read_apart(root->object), read_apart(root->inner_object), read_apart(root->t),
                  read_apart(root->entering), nullptr};
    best.key = -1;
    s.nearest(&best);
    if (best.key < 0) return 0;
    keep(root, best.entry);
    r->nearest = root->t;
    return 1;
}

// A shadow search stops at its first blocker, which the shadow cache keeps. Any blocker will do
// where every object is tested on its own terms when taken from the cache.
inline bool any_blocker_will_do(const queue_entry* root, const flat_tree* t, const ray* r) {
    return t->any_blocker && !(root->t < r->stop_distance);
}

}  // namespace

uint8_t search_flat_tree(queue_entry* root, object* composite, ray* r, int16_t flags,
                         uint8_t* inside) {
    const flat_tree* t = static_cast<composite_data*>(composite->data)->tree;
    if (flags & ALL_HITS) return search_children(root, composite, r, flags, inside);
    if (r->stop_distance > 0) {
        if (!any_blocker_will_do(root, t, r))
            return search_children(root, composite, r, flags, inside);
        return blocker_search(root, t, r);
    }
    return nearest_search(root, t, r);
}

uint8_t search_root(queue_entry* root, object* composite, ray* r) {
    // The counts of intersect_object and of the composite's own test (each search here is also
    // an object tested, and each find a success: added with the statistics).
    counts& c = pending_counts;
    c.composites++;
    // search_flat_tree with no flags, its two searches in place.
    const flat_tree* t = static_cast<composite_data*>(composite->data)->tree;
    uint8_t found;
    if (r->stop_distance > 0) {
        uint8_t inside = 0;
        found = any_blocker_will_do(root, t, r) ? blocker_search(root, t, r)
                                                : search_children(root, composite, r, 0, &inside);
    } else {
        found = nearest_search(root, t, r);
    }
    c.composite_hits += found;
    return found;
}

namespace {

box3 child_box(const wide_node& n, int c) {
    box3 b;
    b.finite = true;
    for (int i = 0; i < 3; i++) b.lo[i] = n.lo[i][c], b.hi[i] = n.hi[i][c];
    return b;
}

bool holds(const box3& outer, const box3& inner) {
    for (int i = 0; i < 3; i++)
        if (!(inner.lo[i] >= outer.lo[i] && inner.hi[i] <= outer.hi[i])) return false;
    return true;
}

// Whether the box holds everything in the subtree: the boxes of an inner node's children and
// the objects of a leaf.
bool subtree_held(const flat_tree* t, subtree at, const box3& box) {
    if (at.count == 0) {
        const wide_node& n = t->nodes[at.index];
        // Two children at least; any after the first no-child slot are no children too.
        if (n.child[0].index == NO_CHILD.index || n.child[1].index == NO_CHILD.index) return false;
        for (int c = 0; c < 4; c++) {
            if (n.child[c].count == 0 && n.child[c].index == NO_CHILD.index) {
                for (int k = c; k < 4; k++)
                    if (n.child[k].index != NO_CHILD.index || n.lo[0][k] != HUGE_VALF ||
                        n.hi[0][k] != -HUGE_VALF)
                        return false;
                break;
            }
            const box3 cb = child_box(n, c);
            if (!holds(box, cb) || !subtree_held(t, n.child[c], cb)) return false;
        }
        return true;
    }
    for (uint32_t i = at.index; i < at.index + at.count; i++) {
        const uint32_t ref = t->prims[i];
        const uint32_t index = ref & INDEX_MASK;
        uint32_t key = index;
        if ((ref >> KIND_SHIFT) == REF_SPHERE) key = t->spheres[index].key;
        if ((ref >> KIND_SHIFT) == REF_PLANE) key = t->planes[index].key;
        const box3 ob = hit_box(t->objects[key]);
        if (!ob.finite || !holds(box, ob)) return false;
    }
    return true;
}

}  // namespace

box_crossing crossing_of_box(const float lo[3], const float hi[3], const double origin[3],
                             const double dir[3], double limit) {
    wide_node n;
    for (int k = 0; k < 4; k++) {
        n.child[k] = k == 0 ? subtree{0, 1} : NO_CHILD;
        for (int i = 0; i < 3; i++) {
            n.lo[i][k] = k == 0 ? lo[i] : HUGE_VALF;
            n.hi[i][k] = k == 0 ? hi[i] : -HUGE_VALF;
        }
    }
    wide_ray w;
    slab_ray s;
    prepare_wide(&w, origin, dir);
    prepare_slabs(&s, origin, dir);
    float entry[4];
    const __m128 limit_f = float_limit(limit);
    const int by_doubles = crosses_four_slowly(n, s, limit, entry);
    int by_floats = by_doubles;
    if (w.fast) {
        switch (w.signs) {
        case 0: by_floats = crosses_four_fast<0>(n, w, limit_f, entry); break;
        case 1: by_floats = crosses_four_fast<1>(n, w, limit_f, entry); break;
        case 2: by_floats = crosses_four_fast<2>(n, w, limit_f, entry); break;
        case 3: by_floats = crosses_four_fast<3>(n, w, limit_f, entry); break;
        case 4: by_floats = crosses_four_fast<4>(n, w, limit_f, entry); break;
        case 5: by_floats = crosses_four_fast<5>(n, w, limit_f, entry); break;
        case 6: by_floats = crosses_four_fast<6>(n, w, limit_f, entry); break;
        default: by_floats = crosses_four_fast<7>(n, w, limit_f, entry); break;
        }
    }
    return {(by_floats & 1) != 0, (by_doubles & 1) != 0, ((by_floats | by_doubles) & ~1) != 0};
}

bool same_tree(const flat_tree* a, const flat_tree* b) {
    static_assert(sizeof(wide_node) == 24 * sizeof(float) + 4 * sizeof(subtree),
                  "nodes have no padding");
    return a->nodes.size() == b->nodes.size() && a->prims == b->prims && a->depth == b->depth &&
           std::memcmp(a->nodes.data(), b->nodes.data(), a->nodes.size() * sizeof(wide_node)) == 0;
}

bool boxes_hold_objects(const flat_tree* t) {
    const box3 everything = {
        {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, {HUGE_VAL, HUGE_VAL, HUGE_VAL}, true};
    for (const segment& sg : t->segments)
        if (sg.has_tree && !subtree_held(t, sg.root, everything)) return false;
    return true;
}

}  // namespace zefra
