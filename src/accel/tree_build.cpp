// Building the bounding tree of -b: the objects gathered in the plain search's visiting order,
// binned splits into a binary tree (on two threads for large splits), collapsed into nodes of
// four children; and the checks of a built tree that the tests use.

#include "accel/tree_records.h"
#include "base/processors.h"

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
#include "objects/composite.h"
#include "objects/csg.h"
#include "objects/intersect.h"
#include "objects/object.h"
#include "shading/lights.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"
#include "shapes/triangle.h"
#include "world/scene.h"

namespace zefra {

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

// How many objects each_gathered visits: the lists are made at their size, without regrowing.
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

// Calls `visit` for each object gathered, in the visiting order (their keys' order).
template <class F>
void each_gathered(object* composite, F& visit) {
    for (object* c = composite_children(composite); c != nullptr; c = c->next) {
        if (merges(c))
            each_gathered(c, visit);
        else if (c->type != T_LIGHT)  // a light is never hit
            visit(c);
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

// Asks for small pages over the whole pages inside [begin, end): the node lists, written from
// the front as the build goes, then take memory as they fill instead of a large page at a time
// (with two builders, four large pages ahead of the items given back: 8 MB more at the peak of
// a 1 M mesh).
void small_pages(const void* begin, const void* end) {
    constexpr std::uintptr_t PAGE = 4096;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + PAGE - 1) & ~(PAGE - 1);
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(end) & ~(PAGE - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_NOHUGEPAGE);
}

// Asks for small pages from the start of the large page that holds the end of a table's `used`
// bytes to the end of the small page that holds the end of its `room`: a table that ends just
// past a large page's boundary then takes a small page for its last entries instead of a whole
// large page. Tables smaller than a large page are left alone.
void small_tail(const void* begin, std::size_t used, std::size_t room) {
    constexpr std::uintptr_t PAGE = 4096, LARGE_PAGE = std::uintptr_t{1} << 21;
    if (room < LARGE_PAGE) return;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t from = std::max(at, (at + used) & ~(LARGE_PAGE - 1));
    const std::uintptr_t to = (at + room + PAGE - 1) & ~(PAGE - 1);
    small_pages(reinterpret_cast<const void*>(from), reinterpret_cast<const void*>(to));
}

// Room for `count` nodes in small pages.
void reserve_nodes(large_vector<node>* nodes, std::size_t count) {
    nodes->reserve(count);
    small_pages(nodes->data(), nodes->data() + nodes->capacity());
}

constexpr int BINS = 12;
constexpr int MAX_LEAF = 8;
// Up to this many objects always make a leaf: testing them costs about what the box tests of a
// split and the tests behind them would, and large meshes keep far fewer nodes (about one for
// every three triangles instead of every two).
constexpr int SMALLEST_SPLIT = 4;
constexpr int MEDIAN_DEPTH = 64;  // deeper: median splits only, so that no path exceeds STACK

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
        reserve_nodes(&half_nodes, static_cast<std::size_t>(end - middle));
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

// Collapses binary trees into nodes of four children, written in depth-first order. A node's
// children are its binary node's two, of which inner ones may give way to their own two
// children, at most twice (four children), as planned for the fewest nodes in the whole tree:
// the tree kept takes less memory, and a search visits fewer nodes. The leaves keep their
// left-to-right order. Where the binary tree is too deep for that (`fill` false), each inner
// child of the binary node gives way to its two children and no more, so that every path
// crosses at most half as many nodes as binary levels, which the search's stack allows for.
// The binary nodes lie in depth-first order too, a subtree's in one run: those of a finished
// subtree are read no more, and their memory is given back as it goes, so that the two trees
// are not held at once.
struct collapser {
    const large_vector<node>& binary;
    large_vector<wide_node>* out;
    bool fill;
    const node* released = nullptr;  // memory given back up to here
    // Where filling: for each binary node, the fewest nodes of four children its subtree can
    // be collapsed into with the node on top, the fewest below its two children, and which of
    // its children and grandchildren its top node opens (OPEN_ bits).
    std::vector<uint32_t> fewest = {}, fewest_below = {};
    std::vector<uint8_t> opens = {};
    enum : uint8_t {
        OPEN_LEFT = 1,
        OPEN_RIGHT = 2,
        OPEN_LEFT_LEFT = 4,
        OPEN_LEFT_RIGHT = 8,
        OPEN_RIGHT_LEFT = 16,
        OPEN_RIGHT_RIGHT = 32,
    };

    // Finds the fewest nodes bottom up (a node's children come after it in the binary nodes'
    // order). A top node holds at most four children, so it opens at most two binary nodes
    // below its own: one or both children, or a child and one of that child's children. At
    // equal counts the first of those in this order is kept: both children, a child and a
    // grandchild, one child, none.
    void plan() {
        fewest.assign(binary.size(), 0);
        fewest_below.assign(binary.size(), 0);
        opens.assign(binary.size(), 0);
        const auto at = [&](subtree s) -> uint32_t { return s.count == 0 ? fewest[s.index] : 0; };
        // Below an inner node opened: below its two children.
        const auto open_at = [&](subtree s) { return fewest_below[s.index]; };
        for (std::size_t v = binary.size(); v-- > 0;) {
            uint32_t best = UINT32_MAX;
            uint8_t choice = 0;
            const auto consider = [&](uint8_t mask, uint32_t n) {
                if (n < best) {
                    best = n;
                    choice = mask;
                }
            };
            const subtree a = binary[v].child[0], b = binary[v].child[1];
            const bool a_inner = a.count == 0, b_inner = b.count == 0;
            const uint32_t at_a = at(a), at_b = at(b);
            if (a_inner && b_inner) consider(OPEN_LEFT | OPEN_RIGHT, open_at(a) + open_at(b));
            if (a_inner) {
                const subtree a0 = binary[a.index].child[0], a1 = binary[a.index].child[1];
                if (a0.count == 0)
                    consider(OPEN_LEFT | OPEN_LEFT_LEFT, open_at(a0) + at(a1) + at_b);
                if (a1.count == 0)
                    consider(OPEN_LEFT | OPEN_LEFT_RIGHT, at(a0) + open_at(a1) + at_b);
            }
            if (b_inner) {
                const subtree b0 = binary[b.index].child[0], b1 = binary[b.index].child[1];
                if (b0.count == 0)
                    consider(OPEN_RIGHT | OPEN_RIGHT_LEFT, at_a + open_at(b0) + at(b1));
                if (b1.count == 0)
                    consider(OPEN_RIGHT | OPEN_RIGHT_RIGHT, at_a + at(b0) + open_at(b1));
            }
            if (a_inner) consider(OPEN_LEFT, open_at(a) + at_b);
            if (b_inner) consider(OPEN_RIGHT, at_a + open_at(b));
            consider(0, at_a + at_b);
            fewest[v] = 1 + best;
            fewest_below[v] = at_a + at_b;
            opens[v] = choice;
        }
    }

    // Collapses the subtree at binary node b; returns the index of its top node. `pending` is
    // the first binary node still to be read after the subtree's (the binary tree's size
    // where there is none).
    uint32_t collapse(uint32_t b, uint32_t pending) {
        const uint32_t at = static_cast<uint32_t>(out->size());
        out->push_back({});
        subtree kids[4];
        float lo[4][3], hi[4][3];
        int count = 0;
        // Puts child c of binary node n at place k, those from k on moved up one.
        const auto put = [&](const node& n, int c, int k) {
            for (int j = count; j > k; j--) {
                kids[j] = kids[j - 1];
                std::memcpy(lo[j], lo[j - 1], sizeof lo[j]);
                std::memcpy(hi[j], hi[j - 1], sizeof hi[j]);
            }
            kids[k] = n.child[c];
            for (int i = 0; i < 3; i++) {
                lo[k][i] = n.lo[i][c];
                hi[k][i] = n.hi[i][c];
            }
            count++;
        };
        // The inner child at place k gives way to its two children.
        const auto open = [&](int k) {
            const node& g = binary[kids[k].index];
            count--;
            for (int j = k; j < count; j++) {
                kids[j] = kids[j + 1];
                std::memcpy(lo[j], lo[j + 1], sizeof lo[j]);
                std::memcpy(hi[j], hi[j + 1], sizeof hi[j]);
            }
            put(g, 0, k);
            put(g, 1, k + 1);
        };
        const node& n = binary[b];
        put(n, 0, 0);
        put(n, 1, 1);
        if (fill) {
            // The right child's side first, so that the left child keeps its place.
            const uint8_t m = opens[b];
            if (m & OPEN_RIGHT) open(1);
            if (m & OPEN_RIGHT_RIGHT) open(2);
            if (m & OPEN_RIGHT_LEFT) open(1);
            if (m & OPEN_LEFT) open(0);
            if (m & OPEN_LEFT_RIGHT) open(1);
            if (m & OPEN_LEFT_LEFT) open(0);
        } else {
            for (int k = count - 1; k >= 0; k--)
                if (kids[k].count == 0) open(k);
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
    // The objects by key are listed once the items are given back (below): the build reads
    // them in key order as it makes the items, so it needs no list of them, and the two are
    // not held at once.
    const std::size_t count = gathered(composite);
    ZEFRA_ASSERT(count <= INDEX_MASK);
    // A cached blocker is tested without the rules of the composites around it, so any blocker
    // will do only in a composite without rules of its own.
    t->any_blocker = composite->bounded_by() == nullptr && composite->clipped_by() == nullptr;
    large_vector<item> items;
    // Room for everything at once: large meshes are read into these without regrowing.
    size_t spheres = 0;
    items.reserve(count);
    // What the leaves list, item for item: references, and keys marked LATER whose records are
    // made once the items' memory is given back.
    std::vector<leaf_key> keys;
    keys.reserve(count);
    // Every inner node splits its objects in two non-empty parts: fewer nodes than objects.
    // The room never used is never touched, so it takes no memory, and needs no shrinking.
    large_vector<node> binary;
    reserve_nodes(&binary, count);
    // Where more than one thread traces, the large splits near the root build their halves on
    // two threads: enough levels for every thread that has a processor to run on. More levels
    // (more halves being built than processors) took longer and held more memory at the peak
    // of a 1 M mesh: each half being built holds its items and its nodes at once.
    const int builders = std::min(scene.threads, usable_processors());
    const int forks = builders > 1 ? std::bit_width(static_cast<unsigned>(builders - 1)) : 0;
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
            for (int i = 0; i < 3; i++) {
                s.tree_lo[i] = box.lo[i];
                s.tree_hi[i] = box.hi[i];
            }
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
    uint32_t next_key = 0;
    const auto take = [&](object* o) {
        const uint32_t k = next_key++;
        spheres += o->methods == &sphere_methods;
        if (o->type == T_COMPOSITE) build_for(o);
        if (holds_composite(o)) t->any_blocker = false;
        if (sees_best_hit(o)) {
            t->any_blocker = false;
            t->ordered++;
            close_segment(o, k);
            return;
        }
        const box3 box = hit_box(o);
        if (!box.finite) {
            t->unbounded.push_back(reference(t, o, k));
            return;
        }
        items.push_back(item_of(box, early_reference(t, o, k)));
    };
    each_gathered(composite, take);
    ZEFRA_ASSERT(next_key == count);
    close_segment(nullptr, 0);
    // At most one node of four children for every inner node of two.
    t->nodes.reserve(binary.size());
    // A path of binary nodes to the deepest leaf crosses at most as many nodes of four
    // children, and the search keeps at most three waiting children for each.
    collapser c{binary, &t->nodes, 3 * (t->depth - 1) <= WIDE_STACK};
    if (c.fill) c.plan();
    const uint32_t none = static_cast<uint32_t>(binary.size());
    for (segment& sg : t->segments)
        if (sg.has_tree && sg.root.count == 0) sg.root.index = c.collapse(sg.root.index, none);
    large_vector<node>().swap(binary);
    std::vector<uint32_t>().swap(c.fewest);
    std::vector<uint32_t>().swap(c.fewest_below);
    std::vector<uint8_t>().swap(c.opens);
    // The room never used: the large page the nodes end in holds them only in part.
    release_pages(t->nodes.data() + t->nodes.size(), t->nodes.data() + t->nodes.capacity());
    t->one_leaf = t->segments.size() == 1 && t->segments[0].ordered == nullptr &&
                  (!t->segments[0].has_tree || t->segments[0].root.count != 0);
    // The items' memory is given back before the leaves' list is made and the objects are
    // listed by key.
    large_vector<item>().swap(items);
    // The keys read are given back a stretch at a time, so that the two lists are not held
    // whole at once; and before the objects are listed, so that neither is held with them.
    t->prims.reserve(keys.size());
    constexpr std::size_t KEY_STRETCH = RELEASE_STRETCH / sizeof(leaf_key);
    for (std::size_t from = 0; from < keys.size(); from += KEY_STRETCH) {
        const std::size_t to = std::min(keys.size(), from + KEY_STRETCH);
        for (std::size_t i = from; i < to; i++) t->prims.push_back(keys[i].key);
        release_pages(keys.data() + from, keys.data() + to);
    }
    std::vector<leaf_key>().swap(keys);
    t->objects.reserve(count);
    small_tail(t->objects.data(), count * sizeof(object*),
               t->objects.capacity() * sizeof(object*));
    const auto list = [t](object* o) { t->objects.push_back(o); };
    each_gathered(composite, list);
    // The records of the keys marked LATER, in the order the leaves list them, and their
    // references.
    t->spheres.reserve(t->spheres.size() + spheres);
    for (uint32_t& ref : t->prims) {
        const uint32_t key = ref & INDEX_MASK;
        if (ref >> KIND_SHIFT == LATER) ref = reference(t, t->objects[key], key);
    }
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
