// The scene's root searched from a list of its children's records. Where every child of the
// root composite is a sphere without a transformation, a plane or a light (none with a bound,
// clip or motion), a picture's searches of the root test the children in their order from
// records in one run of memory, inline, and keep the nearest hit in registers instead of a queue:
// the same values, the same hit and the same counts as the child-by-child search of the root.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "objects/intersect.h"
#include "objects/object.h"
#include "world/scene.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zefra {

enum : uint8_t { LISTED_SPHERE, LISTED_PLANE };

// A sphere or a plane among the root's children. Lights are not listed: the child-by-child
// search counts one as tested and never tests it, and so do these searches, by the places.
struct listed_child {
    double a[3];  // the sphere's centre, or the plane's normal
    double b;     // the sphere's radius squared, or the plane's distance
    object* obj;
    uint8_t kind;
    uint8_t inverse;
    uint32_t place;  // among all the root's children, from 1
};

// The list of the root being traced (root null: no list; the root is searched as before).
struct root_list {
    const object* root = nullptr;
    std::vector<listed_child> children;
    int64_t count = 0;  // all the root's children, lights too
};
extern root_list listed_root;

// Whether the children of `root` can be searched from a list: a composite with nothing of its
// own (no bound, clip or motion), searched child by child or by a tree that is worth no more than
// a short list, every child a sphere without a transformation, a plane or a light.
bool can_list(object* root);
// Makes the list of `root` its search from now on, where can_list says so, and returns whether it
// did; otherwise no root is searched from a list. The list holds the children as they are now:
// the scene is read, then listed, and the list released before the scene is.
bool prepare_root_list(object* root);
void release_root_list();

// The nearest hit so far, as the root entry of the child-by-child search's queue holds it.
struct listed_best {
    object* obj;
    const listed_child* child;  // the record of obj
    double t;
    uint8_t entering;
};

// The child-by-child search of the listed root with no flags: each child's test as its kind's
// intersect operation does it, step for step; a hit takes the queue's first place unless the
// hit there is as near (the queue's order: an earlier hit stays first at an equal distance); the
// search ends after a child once the nearest hit lies before `stop`. Counts the tests and the
// hits of the children and the composite, as the search of the root does. Returns whether any
// child was hit (at any distance).
[[gnu::always_inline]] inline uint8_t search_listed(const root_list& l, const ray& r,
                                                    double stop, listed_best* best) {
    const listed_child* c = l.children.data();
    const listed_child* const end = c + l.children.size();
    const double o[3] = {r.origin.x, r.origin.y, r.origin.z};
    const double d[3] = {r.direction.x, r.direction.y, r.direction.z};
    const double tolerance = scene.tolerance;
    double best_t = HUGE_DISTANCE;
    const listed_child* best_child = nullptr;
    uint8_t best_entering = 0;
    int64_t tested = l.count, sphere_tests = 0, sphere_hits = 0, plane_tests = 0, plane_hits = 0;
    // A stop beyond every distance ends the search after the first child, a light perhaps.
    if (HUGE_DISTANCE < stop && c != end && c->place != 1) {
        tested = 1;
        c = end;
    }
    for (; c != end; ++c) {
        if (c->kind == LISTED_SPHERE) {
            sphere_tests++;
            const double oc[3] = {o[0] - c->a[0], o[1] - c->a[1], o[2] - c->a[2]};
            const double b = d[0] * oc[0] + d[1] * oc[1] + d[2] * oc[2];
            const double c0 = oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2];
            if (!(c0 >= c->b && b > 0)) {
                const double qb = 2 * b;
                const double qc = c0 - c->b;
                const double qa = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                const double disc = qb * qb - 4 * qa * qc;
                if (!(disc < 0)) {
#if defined(__SSE2__)
                    const double root =
                        _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(disc)));
#else
                    const double root = std::sqrt(disc);
#endif
                    const double t_far = (-qb + root) / (2 * qa);
                    double t_near = (-qb - root) / (2 * qa);
                    if (!(t_far < tolerance)) {
                        sphere_hits++;
                        int n = 2;
                        if (t_near < tolerance) {
                            t_near = t_far;
                            n = 1;
                        }
                        if (!(best_t <= t_near)) {
                            best_t = t_near;
                            best_child = c;
                            best_entering = static_cast<uint8_t>(!((n & 1) ^ c->inverse));
                        }
                    }
                }
            }
        } else if (c->kind == LISTED_PLANE) {
            plane_tests++;
            const double a = c->a[0] * d[0] + c->a[1] * d[1] + c->a[2] * d[2];
            if (!(a > -EPSILON && a < EPSILON)) {
                const double t = (c->b - (c->a[0] * o[0] + c->a[1] * o[1] + c->a[2] * o[2])) / a;
                if (t >= tolerance) {
                    plane_hits++;
                    if (!(best_t <= t)) {
                        const double step = 2 * tolerance;
                        const double ahead[3] = {o[0] + step * d[0], o[1] + step * d[1],
                                                 o[2] + step * d[2]};
                        const bool behind = c->a[0] * ahead[0] + c->a[1] * ahead[1] +
                                                c->a[2] * ahead[2] <
                                            c->b;
                        best_t = t;
                        best_child = c;
                        best_entering = static_cast<uint8_t>(!(behind ^ c->inverse));
                    }
                }
            }
        }
        if (best_t < stop) {
            tested = c->place;
            break;
        }
    }
    const int64_t hits = sphere_hits + plane_hits;
    count_pinned<PIN_OBJECTS_TESTED>(tested + 1);
    count_pinned<PIN_COMPOSITE_TESTS>();
    count_pinned<PIN_SPHERE_TESTS>(sphere_tests);
    count_pinned<PIN_SPHERE_HITS>(sphere_hits);
    count_pinned<PIN_PLANE_TESTS>(plane_tests);
    count_pinned<PIN_PLANE_HITS>(plane_hits);
    const uint8_t found = hits != 0;
    count_pinned<PIN_OBJECTS_SUCCEEDED>(hits + found);
    count_pinned<PIN_COMPOSITE_HITS>(found);
    *best = {best_child != nullptr ? best_child->obj : nullptr, best_child, best_t, best_entering};
    return found;
}

#if defined(__SSE2__)
// search_listed for two rays from one origin (two neighbouring pixels' eye rays) with no stop
// distance and a positive tolerance (no hit can then end the search early), the two rays in
// the two lanes of each operation: each lane's operations are the one ray's, in its order, so
// each ray finds what search_listed finds for it, with its counts. The origin's part of each
// test (a sphere's offset and its square, a plane's product with the origin) is the same for
// both, worked out once.
[[gnu::always_inline]] inline void search_listed_pair(const root_list& l, const vector& origin,
                                                      const vector& d0, const vector& d1,
                                                      listed_best best[2]) {
    const listed_child* c = l.children.data();
    const listed_child* const end = c + l.children.size();
    const double o[3] = {origin.x, origin.y, origin.z};
    const __m128d dx = _mm_set_pd(d1.x, d0.x);
    const __m128d dy = _mm_set_pd(d1.y, d0.y);
    const __m128d dz = _mm_set_pd(d1.z, d0.z);
    const vector* dirs[2] = {&d0, &d1};
    const double tolerance = scene.tolerance;
    const __m128d tolerance2 = _mm_set1_pd(tolerance);
    const __m128d zero = _mm_setzero_pd();
    const __m128d sign = _mm_set1_pd(-0.0);
    // The direction's square, the same for every sphere.
    const __m128d qa = _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)),
                                  _mm_mul_pd(dz, dz));
    const __m128d two_qa = _mm_mul_pd(_mm_set1_pd(2), qa);
    const __m128d four_qa = _mm_mul_pd(_mm_set1_pd(4), qa);
    double best_t[2] = {HUGE_DISTANCE, HUGE_DISTANCE};
    const listed_child* best_child[2] = {nullptr, nullptr};
    uint8_t best_entering[2] = {0, 0};
    int64_t sphere_tests = 0, plane_tests = 0, sphere_hits = 0, plane_hits = 0;
    int lanes_hit = 0;  // a bit for each ray that hit anything
    for (; c != end; ++c) {
        if (c->kind == LISTED_SPHERE) {
            sphere_tests++;
            const double oc[3] = {o[0] - c->a[0], o[1] - c->a[1], o[2] - c->a[2]};
            const double c0 = oc[0] * oc[0] + oc[1] * oc[1] + oc[2] * oc[2];
            const __m128d b =
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, _mm_set1_pd(oc[0])),
                                      _mm_mul_pd(dy, _mm_set1_pd(oc[1]))),
                           _mm_mul_pd(dz, _mm_set1_pd(oc[2])));
            // Outside the sphere, a ray going away misses.
            __m128d alive = c0 >= c->b ? _mm_cmpngt_pd(b, zero) : _mm_cmpeq_pd(zero, zero);
            if (_mm_movemask_pd(alive) == 0) continue;
            const __m128d qb = _mm_mul_pd(_mm_set1_pd(2), b);
            const __m128d qc = _mm_set1_pd(c0 - c->b);
            const __m128d disc = _mm_sub_pd(_mm_mul_pd(qb, qb), _mm_mul_pd(four_qa, qc));
            alive = _mm_and_pd(alive, _mm_cmpnlt_pd(disc, zero));
            if (_mm_movemask_pd(alive) == 0) continue;
            const __m128d root = _mm_sqrt_pd(disc);
            const __m128d minus_qb = _mm_xor_pd(qb, sign);
            const __m128d far = _mm_div_pd(_mm_add_pd(minus_qb, root), two_qa);
            const __m128d near = _mm_div_pd(_mm_sub_pd(minus_qb, root), two_qa);
            const int found = _mm_movemask_pd(_mm_and_pd(alive, _mm_cmpnlt_pd(far, tolerance2)));
            if (found == 0) continue;
            lanes_hit |= found;
            alignas(16) double t_far[2], t_near[2];
            _mm_store_pd(t_far, far);
            _mm_store_pd(t_near, near);
            for (int l = 0; l < 2; l++) {
                if (!(found & (1 << l))) continue;
                sphere_hits++;
                double t = t_near[l];
                int n = 2;
                if (t < tolerance) {
                    t = t_far[l];
                    n = 1;
                }
                if (!(best_t[l] <= t)) {
                    best_t[l] = t;
                    best_child[l] = c;
                    best_entering[l] = static_cast<uint8_t>(!((n & 1) ^ c->inverse));
                }
            }
        } else if (c->kind == LISTED_PLANE) {
            plane_tests++;
            const __m128d a =
                _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(c->a[0]), dx),
                                      _mm_mul_pd(_mm_set1_pd(c->a[1]), dy)),
                           _mm_mul_pd(_mm_set1_pd(c->a[2]), dz));
            // Not parallel: outside (-EPSILON, EPSILON).
            const __m128d crossing =
                _mm_or_pd(_mm_cmpngt_pd(a, _mm_set1_pd(-EPSILON)),
                          _mm_cmpnlt_pd(a, _mm_set1_pd(EPSILON)));
            const double num = c->b - (c->a[0] * o[0] + c->a[1] * o[1] + c->a[2] * o[2]);
            const __m128d t = _mm_div_pd(_mm_set1_pd(num), a);
            const int found = _mm_movemask_pd(_mm_and_pd(crossing, _mm_cmpge_pd(t, tolerance2)));
            if (found == 0) continue;
            lanes_hit |= found;
            alignas(16) double ts[2];
            _mm_store_pd(ts, t);
            for (int l = 0; l < 2; l++) {
                if (!(found & (1 << l))) continue;
                plane_hits++;
                if (best_t[l] <= ts[l]) continue;
                const vector& d = *dirs[l];
                const double step = 2 * tolerance;
                const double ahead[3] = {o[0] + step * d.x, o[1] + step * d.y, o[2] + step * d.z};
                const bool behind =
                    c->a[0] * ahead[0] + c->a[1] * ahead[1] + c->a[2] * ahead[2] < c->b;
                best_t[l] = ts[l];
                best_child[l] = c;
                best_entering[l] = static_cast<uint8_t>(!(behind ^ c->inverse));
            }
        }
    }
    const int64_t found = (lanes_hit & 1) + (lanes_hit >> 1);
    count_pinned<PIN_OBJECTS_TESTED>(2 * (l.count + 1));
    count_pinned<PIN_COMPOSITE_TESTS>(2);
    count_pinned<PIN_SPHERE_TESTS>(2 * sphere_tests);
    count_pinned<PIN_SPHERE_HITS>(sphere_hits);
    count_pinned<PIN_PLANE_TESTS>(2 * plane_tests);
    count_pinned<PIN_PLANE_HITS>(plane_hits);
    count_pinned<PIN_OBJECTS_SUCCEEDED>(sphere_hits + plane_hits + found);
    count_pinned<PIN_COMPOSITE_HITS>(found);
    for (int l = 0; l < 2; l++)
        best[l] = {best_child[l] != nullptr ? best_child[l]->obj : nullptr, best_child[l], best_t[l],
                   best_entering[l]};
}
#endif

}  // namespace zefra
