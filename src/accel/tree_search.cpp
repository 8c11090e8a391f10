// Searching the bounding tree of -b: a ray prepared once for its box tests, the nodes of four
// children tested in floats that never miss a box the ray meets (doubles where floats cannot
// tell), the leaves' records tested with their kinds' arithmetic, and the counts of it all.

#include "accel/tree_records.h"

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

// The most triangle records of a leaf whose loads are started before its tests: as many as the
// build puts in a leaf.
constexpr uint32_t PREFETCHED = 8;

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

// The test of a tree's whole box before its first node, in doubles from the ray's own values
// (the reciprocals as prepare_slabs makes them; the planes chosen by their signs and the exit
// widened as in the double node test): its set-up costs a fraction of the float node test's, and
// most rays of a scene with a model on a floor miss the model's box, which then needs neither.
// Reading nothing prepared, it leaves a searcher that is never called out of line in registers.
[[gnu::always_inline]] inline bool box_may_be_crossed(const double* lo, const double* hi,
                                                      const double* o, const double* d,
                                                      double limit) {
    double near = 0, far = limit;
    for (int i = 0; i < 3; i++) {
        const double inv = 1.0 / d[i];
        const bool negative = std::signbit(inv);
        const double t0 = ((negative ? hi[i] : lo[i]) - o[i]) * inv;
        const double t1 = ((negative ? lo[i] : hi[i]) - o[i]) * inv;
        // A NaN plane (a zero component on the plane) is ignored.
        near = t0 > near ? t0 : near;
        far = t1 < far ? t1 : far;
    }
    return near <= far * WIDEN;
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

// The triangle test of the triangle kind: the same values, and the same answer, as its steps
// one after another. Past the plane's distance the conditions are taken together, in one
// branch: each alone is hard to predict (a leaf's triangles are missed in every way), and the
// values they need are cheap and harmless where an earlier one fails (an infinity or NaN fails
// them all). A hit point near an edge is decided by the exact test on the triangle's own corners.
[[gnu::always_inline]] inline bool triangle_hit(const object* obj, const ray& r, const double* o,
                                                const double* d, double nearest, double* t_out,
                                                uint8_t* entering) {
    const triangle_data& tr = *static_cast<const triangle_data*>(obj->data);
    const double dn = tr.tri_normal.x * d[0] + tr.tri_normal.y * d[1] + tr.tri_normal.z * d[2];
    if (-EPSILON < dn && dn < EPSILON) return false;
    const double t = (tr.distance() - (tr.tri_normal.x * o[0] + tr.tri_normal.y * o[1] +
                                         tr.tri_normal.z * o[2])) /
                     dn;
    // The coordinates U and V left after dropping the dominant axis ('x', 'y' or 'z').
    const int u = tr.dominant_axis == 'x';
    const int v = 2 - (tr.dominant_axis == 'z');
    const double qu = o[u] + t * d[u];
    const double qv = o[v] + t * d[v];
    const vector& p2 = tr.corner(2);
    const double ru = qu - axis(p2, u);
    const double rv = qv - axis(p2, v);
    const double w0 = tr.weight0[0] * ru + tr.weight0[1] * rv;
    const double w1 = tr.weight1[0] * ru + tr.weight1[1] * rv;
    const double sum = w0 + w1;
    // triangle_weights_verdict's bounds: outside them nothing is hit, inside the inner ones the
    // triangle is, between them the exact test decides.
    int candidate = t >= scene.tolerance;
    candidate &= t <= nearest;
    candidate &= qu >= axis(obj->bbox_min, u);
    candidate &= qu <= axis(obj->bbox_max, u);
    candidate &= qv >= axis(obj->bbox_min, v);
    candidate &= qv <= axis(obj->bbox_max, v);
    candidate &= w0 >= -TRIANGLE_EDGE_BAND;
    candidate &= w1 >= -TRIANGLE_EDGE_BAND;
    candidate &= sum <= 1 + TRIANGLE_EDGE_BAND;
    if (!candidate) return false;
    int inner = w0 >= TRIANGLE_EDGE_BAND;
    inner &= w1 >= TRIANGLE_EDGE_BAND;
    inner &= sum <= 1 - TRIANGLE_EDGE_BAND;
    if (!inner) {
        vector corners[3];
        tr.corners_into(corners);
        if (!triangle_ray_inside(corners, r.origin, r.direction)) return false;
    }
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

    // Whether the ray may meet the box of a segment's tree before `limit` (see
    // box_may_be_crossed).
    [[gnu::always_inline]] inline bool tree_may_be_crossed(const segment& sg,
                                                           double limit) const {
        return box_may_be_crossed(sg.tree_lo, sg.tree_hi, o, d, limit);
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

    // Starts the loads of a leaf's triangle records before its tests: each test waits on a
    // chain of loads (the object by its key, then its record), and a test's hard branch would
    // otherwise hold the next triangle's chain back. Each triangle's object is found and both
    // cache lines its record may span are prefetched; objs[k] is then the object of reference
    // k if it is a triangle's, null if not (for the first `PREFETCHED`; returns how many).
    [[gnu::always_inline]] inline uint32_t prefetch_triangles(const uint32_t* p, uint32_t count,
                                                              object** objs) const {
        object* const* const objects = t->objects.data();
        const uint32_t n = std::min(count, PREFETCHED);
        for (uint32_t k = 0; k < n; k++) {
            const uint32_t ref = p[k];
            objs[k] = nullptr;
            if (ref >> KIND_SHIFT != REF_TRIANGLE) continue;
            object* const obj = objects[ref & INDEX_MASK];
            objs[k] = obj;
            const char* const record = static_cast<const char*>(obj->data);
            _mm_prefetch(record, _MM_HINT_T0);
            _mm_prefetch(record + sizeof(triangle_data) - 1, _MM_HINT_T0);
        }
        return n;
    }

    // Tests a triangle (its object and key) against the best hit.
    [[gnu::always_inline]] inline void test_nearest_triangle(object* obj, uint32_t index,
                                                             best_hit* best) {
        counts& c = pending_counts;
        double th;
        uint8_t entering;
        c.triangle_tests++;
        if (triangle_hit(obj, *r, o, d, best->entry.t, &th, &entering)) {
            c.triangle_hits++;
            if (better(th, index, *best)) *best = {{obj, nullptr, th, entering, nullptr}, index};
        }
    }

    // A leaf's references against the best hit, its triangles' records prefetched first.
    [[gnu::always_inline]] inline void test_nearest_leaf(const uint32_t* p, uint32_t count,
                                                         best_hit* best) {
        object* objs[PREFETCHED];
        const uint32_t n = prefetch_triangles(p, count, objs);
        for (uint32_t k = 0; k < count; k++) {
            if (k < n && objs[k] != nullptr)
                test_nearest_triangle(objs[k], p[k] & INDEX_MASK, best);
            else
                test_nearest(p[k], best);
        }
    }

    // Tests one leaf reference against the best hit (inlined into each loop: the call cost more
    // than a sphere test).
    [[gnu::always_inline]] inline void test_nearest(uint32_t ref, best_hit* best) {
        counts& c = pending_counts;
        const uint32_t index = ref & INDEX_MASK;
        double th;
        uint8_t entering;
        switch (ref >> KIND_SHIFT) {
        case REF_TRIANGLE:
            test_nearest_triangle(t->objects[index], index, best);
            break;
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
    [[gnu::always_inline]] inline void nearest_in_tree(const segment& sg, best_hit* best) {
        const subtree root = sg.root;
        if (root.count != 0) {
            test_nearest_run(t->prims.data() + root.index, root.count, best);
            return;
        }
        if (!tree_may_be_crossed(sg, best->entry.t)) return;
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
            test_nearest_leaf(prims + at.index, at.count, best);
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

    // A run of references, each against the best hit. The run's bounds are held in locals: the
    // tree's fields would be read again after every store to the best hit or the counts.
    [[gnu::always_inline]] inline void test_nearest_run(const uint32_t* p, uint32_t count,
                                                        best_hit* best) {
        for (const uint32_t* const end = p + count; p != end; ++p) test_nearest(*p, best);
    }

    // The nearest hit in a tree that is one leaf (flat_tree::one_leaf), in the order nearest
    // tests them: the objects without a box, then the leaf's.
    [[gnu::always_inline]] inline void nearest_in_one_leaf(best_hit* best) {
        const segment& sg = t->segments[0];
        test_nearest_run(t->unbounded.data() + sg.unbounded_first, sg.unbounded_count, best);
        if (sg.has_tree) test_nearest_run(t->prims.data() + sg.root.index, sg.root.count, best);
        r->nearest = best->entry.t;
    }

    // Inlined into the search of the root, as blocker is: a few instructions more a search
    // (register pressure), less time (one call fewer).
    [[gnu::always_inline]] inline void nearest(best_hit* best) {
        const uint32_t* const unbounded = t->unbounded.data();
        const segment* const segments_end = t->segments.data() + t->segments.size();
        for (const segment* seg = t->segments.data(); seg != segments_end; ++seg) {
            const segment& sg = *seg;
            test_nearest_run(unbounded + sg.unbounded_first, sg.unbounded_count, best);
            if (sg.has_tree) nearest_in_tree(sg, best);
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

    // Tests a triangle (its object) for a blocker nearer than `limit`.
    [[gnu::always_inline]] inline bool test_blocking_triangle(object* obj, double limit,
                                                              queue_entry* out) {
        counts& c = pending_counts;
        double th;
        uint8_t entering;
        c.triangle_tests++;
        if (!triangle_hit(obj, *r, o, d, limit, &th, &entering)) return false;
        c.triangle_hits++;
        if (!(th < limit)) return false;
        *out = {obj, nullptr, th, entering, nullptr};
        return true;
    }

    // A leaf's references, in order, for a blocker, its triangles' records prefetched first.
    // The objects found are not reused: a search that stops at an early blocker does less so.
    [[gnu::always_inline]] inline bool blocker_in_leaf(const uint32_t* p, uint32_t count,
                                                       double limit, queue_entry* out) {
        object* objs[PREFETCHED];
        prefetch_triangles(p, count, objs);
        for (uint32_t k = 0; k < count; k++)
            if (test_blocker(p[k], limit, out)) return true;
        return false;
    }

    // Tests one reference for a blocker nearer than `limit`.
    [[gnu::always_inline]] inline bool test_blocker(uint32_t ref, double limit, queue_entry* out) {
        counts& c = pending_counts;
        const uint32_t index = ref & INDEX_MASK;
        double th;
        uint8_t entering;
        switch (ref >> KIND_SHIFT) {
        case REF_TRIANGLE:
            return test_blocking_triangle(t->objects[index], limit, out);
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
    // finds nothing tests anyway and a blocker in the tree makes untested. Inlined into the
    // search of the root: a shadow search makes one call the fewer.
    [[gnu::always_inline]] inline bool blocker(double limit, queue_entry* out) {
        const uint32_t* const unbounded = t->unbounded.data();
        const segment* const segments_end = t->segments.data() + t->segments.size();
        for (const segment* seg = t->segments.data(); seg != segments_end; ++seg) {
            const segment& sg = *seg;
            if (sg.has_tree && blocker_in_tree(sg, limit, out)) return true;
            if (blocker_in_run(unbounded + sg.unbounded_first, sg.unbounded_count, limit, out))
                return true;
        }
        return false;
    }

    // A run of references, in order, for a blocker (the bounds in locals, as test_nearest_run's).
    [[gnu::always_inline]] inline bool blocker_in_run(const uint32_t* p, uint32_t count,
                                                      double limit, queue_entry* out) {
        for (const uint32_t* const end = p + count; p != end; ++p)
            if (test_blocker(*p, limit, out)) return true;
        return false;
    }

    [[gnu::always_inline]] inline bool blocker_in_tree(const segment& sg, double limit,
                                                       queue_entry* out) {
        const subtree root = sg.root;
        if (root.count != 0)
            return blocker_in_run(t->prims.data() + root.index, root.count, limit, out);
        if (!tree_may_be_crossed(sg, limit)) return false;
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
            if (blocker_in_leaf(prims + at.index, at.count, limit, out)) return true;
        next:
            if (top == 0) return false;
            at = stack[--top];
        }
    }
};

}  // namespace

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

// The search for the nearest hit, in a tree of one leaf (flat_tree::one_leaf) or any.
template <bool one_leaf>
[[gnu::always_inline]] inline uint8_t nearest_search(queue_entry* root, const flat_tree* t,
                                                     ray* r) {
    searcher s(t, r);
    best_hit best;
    best.entry = {read_apart(root->object), read_apart(root->inner_object), read_apart(root->t),
                  read_apart(root->entering), nullptr};
    best.key = -1;
    if constexpr (one_leaf)
        s.nearest_in_one_leaf(&best);
    else
        s.nearest(&best);
    if (best.key < 0) return 0;
    keep(root, best.entry);
    r->nearest = root->t;
    return 1;
}

// The nearest hit in a tree of one leaf (a scene of a few objects), in a function of its own:
// the search of larger trees keeps its code as it was.
[[gnu::noinline]] uint8_t nearest_in_one_leaf(queue_entry* root, const flat_tree* t, ray* r) {
    return nearest_search<true>(root, t, r);
}

inline uint8_t nearest_search_of(queue_entry* root, const flat_tree* t, ray* r) {
    return t->one_leaf ? nearest_in_one_leaf(root, t, r) : nearest_search<false>(root, t, r);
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
    return nearest_search_of(root, t, r);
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
        found = nearest_search_of(root, t, r);
    }
    c.composite_hits += found;
    return found;
}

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

}  // namespace zefra
