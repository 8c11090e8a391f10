#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "accel/flat_tree.h"
#include "objects/composite.h"
#include "objects/intersect.h"
#include "objects/root_list.h"
#include "shading/lights.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"
#include "support/fatal.h"
#include "world/camera.h"
#include "world/scene.h"

using namespace zefra;

namespace {

// Every count a search of the root moves.
std::vector<int64_t> counts_now() {
    return {scene.line_rays.value(),        scene.line_hits.value(),
            scene.line_shadow_rays.value(), scene.line_eye_rays.value(),
            scene.objects_tested.value(),   scene.objects_succeeded.value(),
            sphere_methods.tests.value(),   sphere_methods.hits.value(),
            plane_methods.tests.value(),    plane_methods.hits.value(),
            composite_methods.tests.value(), composite_methods.hits.value(),
            light_methods.tests.value(),    light_methods.hits.value(),
            scene.shadow_cache_tested.value(), scene.shadow_cache_hits.value(),
            scene.shadow_cache_misses.value()};
}

std::vector<int64_t> minus(std::vector<int64_t> a, const std::vector<int64_t>& b) {
    for (std::size_t i = 0; i < a.size(); i++) a[i] -= b[i];
    return a;
}

bool same_bits(const vector& a, const vector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What one eye ray and the shadow ray from its hit towards the first light found, with the
// counts each moved.
struct traced {
    object* o;
    double t;
    int entering;
    vector point, normal;
    std::vector<int64_t> eye_counts;
    int shadowed;
    object* cached;  // the shadow cache's slot afterwards
    std::vector<int64_t> shadow_counts;

    bool operator==(const traced& x) const {
        return o == x.o && std::memcmp(&t, &x.t, sizeof t) == 0 && entering == x.entering &&
               same_bits(point, x.point) && same_bits(normal, x.normal) &&
               eye_counts == x.eye_counts && shadowed == x.shadowed && cached == x.cached &&
               shadow_counts == x.shadow_counts;
    }
};

// `level` picks the shadow cache's slot (0) or none (5); `cached` is what the slot holds first.
traced trace_one(vector origin, vector dir, int16_t level, object* cached) {
    traced out{};
    ray r = {origin, dir, RAY_EYE, 0, 0};
    std::vector<int64_t> before = counts_now();
    const hit h = intersect_ray(&r);
    out.eye_counts = minus(counts_now(), before);
    out.o = h.entry.object;
    out.t = h.entry.t;
    out.entering = h.entry.entering;
    if (out.o == nullptr) return out;
    out.point = h.point;
    out.normal = h.normal;
    object* lo = scene.light_list;
    light* l = static_cast<light*>(lo->data);
    l->shadow_cache[0][0] = cached;
    const vector v = vec_sub(l->location, h.point);
    const double dist = vec_length(v);
    ray shadow = {h.point, vec_scale(1 / dist, v), RAY_SHADOW, 0, 0};
    before = counts_now();
    out.shadowed = in_shadow_of(&shadow, dist, lo, level);
    out.shadow_counts = minus(counts_now(), before);
    out.cached = l->shadow_cache[0][0];
    l->shadow_cache[0][0] = nullptr;
    return out;
}

vector unit(vector v) { return vec_scale(1 / vec_length(v), v); }

// Rays that graze the spheres (tangent to the ones at x = 0, z = 2), run along the planes,
// start on and inside surfaces, and go anywhere.
std::vector<std::pair<vector, vector>> probe_rays() {
    std::vector<std::pair<vector, vector>> rays;
    for (double x : {1.0, -1.0, 0.999999, 1.000001, 0.0})
        rays.push_back({{x, 0, -10}, {0, 0, 1}});
    for (double y : {-1.0, 0.0, 0.5, 2.0}) {
        rays.push_back({{-10, y, 0}, {1, 0, 0}});
        rays.push_back({{-10, y, 0.3}, unit({1, 1e-11, 0})});
    }
    rays.push_back({{0, 0, 2}, {0, 1, 0}});   // from a centre
    rays.push_back({{0, 0, 1}, {0, 0, -1}});  // from a surface, outwards
    rays.push_back({{0, 0, 1}, {0, 0, 1}});   // from a surface, inwards
    std::mt19937_64 g(11);
    std::uniform_real_distribution<double> u(-8, 8);
    for (int k = 0; k < 1500; k++) {
        const vector o = {u(g), u(g), u(g) - 4};
        const vector at = {u(g) / 3, u(g) / 3, u(g) / 3 + 2};
        rays.push_back({o, unit(vec_sub(at, o))});
    }
    return rays;
}

}  // namespace

// The eye rays' hits, the shadow rays from them and every count, searched from the list of the
// root's children and child by child: spheres apart, crossing and coincident (the same surface at
// the same distance: the first child's), inverse ones, planes the rays start on, run along and
// cross, coincident planes, and shadow rays blocked before and beyond the light, with the shadow
// cache's slot empty, holding a blocker, and absent; lights first, last and between the other
// children, one farther than any distance (whose shadow search ends after the first child).
TEST(RootList, SameHitsAndCountsAsTheChildByChildSearch) {
    const struct {
        const char* text;
        int shadowed;  // at least
    } scenes[] = {
        {"light_source { <5, 8, -6> color red 1 }\n"
         "plane { <0, 1, 0>, -1 } sphere { <0, 0.5, 0>, 1.5 }\n",
         100},
        {"sphere { <0, 0, 2>, 1 } sphere { <0, 0, 2>, 1 } light_source { <0, 9, 2> color red 1 }\n"
         "sphere { <1.5, 0, 2>, 0.5 } sphere { <2.5, 0.5, 0>, 1 inverse }\n"
         "plane { z, 0 } plane { z, 0 } plane { -y, 0.5 inverse } sphere { <0, -3, 2>, 6 }\n"
         "light_source { <-9, -9, -9> color red 1 }\n",
         100},
        // The children are searched in the reverse of the order written.
        {"plane { y, -1 } sphere { <0, 0, 2>, 1 } light_source { <0, 3e20, 0> color red 1 }\n", 0},
        {"light_source { <0, 3e20, 0> color red 1 } plane { y, -1 } sphere { <0, 0, 2>, 1 }\n",
         100},
    };
    for (const auto& [text, at_least_shadowed] : scenes) {
        SCOPED_TRACE(text);
        ASSERT_EQ(zefra_test::parse_text(text).status, -1);
        ASSERT_TRUE(can_list(scene.root));
        int hits = 0, shadowed = 0;
        object* some_sphere = nullptr;
        for (object* c = composite_children(scene.root); c != nullptr; c = c->next)
            if (c->type == T_SPHERE) some_sphere = c;
        for (const auto& [o, d] : probe_rays())
            for (int16_t level : {0, 5})
                for (object* cached : {static_cast<object*>(nullptr), some_sphere}) {
                    if (level == 5 && cached != nullptr) continue;
                    release_root_list();
                    const traced plain = trace_one(o, d, level, cached);
                    ASSERT_TRUE(prepare_root_list(scene.root));
                    const traced listed = trace_one(o, d, level, cached);
                    release_root_list();
                    ASSERT_EQ(listed, plain) << o.x << " " << o.y << " " << o.z << " / " << d.x
                                             << " " << d.y << " " << d.z;
                    hits += plain.o != nullptr;
                    shadowed += plain.shadowed;
                }
        EXPECT_GT(hits, 1000);
        EXPECT_GE(shadowed, at_least_shadowed);
    }
}

// The roots the list takes and those searched as before.
TEST(RootList, TakesRootsOfSpheresPlanesAndLightsOnly) {
    const struct {
        const char* text;
        bool bounds;  // -b
        bool listed;
    } cases[] = {
        {"sphere { <0, 0, 0>, 1 } plane { y, -1 } light_source { <0, 9, 0> color red 1 }", false,
         true},
        {"sphere { <0, 0, 0>, 1 } plane { y, -1 }", true, true},
        {"sphere { <0, 0, 0>, 1 scale <1, 2, 1> }", false, false},
        {"sphere { <0, 0, 0>, 1 } box { <0, 0, 0>, <1, 1, 1> }", false, false},
        {"composite { sphere { <0, 0, 0>, 1 } }", false, false},
        {"object { sphere { <0, 0, 0>, 1 } bounded_by { sphere { <0, 0, 0>, 2 } } }", false,
         false},
        {"sphere { <0, 0, 0>, 1 } sphere { <1, 0, 0>, 1 } sphere { <2, 0, 0>, 1 }\n"
         "sphere { <3, 0, 0>, 1 } sphere { <4, 0, 0>, 1 } sphere { <5, 0, 0>, 1 }\n"
         "sphere { <6, 0, 0>, 1 } sphere { <7, 0, 0>, 1 } sphere { <8, 0, 0>, 1 }",
         false, true},
        // The same nine with a tree: the tree tests fewer.
        {"sphere { <0, 0, 0>, 1 } sphere { <1, 0, 0>, 1 } sphere { <2, 0, 0>, 1 }\n"
         "sphere { <3, 0, 0>, 1 } sphere { <4, 0, 0>, 1 } sphere { <5, 0, 0>, 1 }\n"
         "sphere { <6, 0, 0>, 1 } sphere { <7, 0, 0>, 1 } sphere { <8, 0, 0>, 1 }",
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(zefra_test::parse_text(c.text).status, -1);
        if (c.bounds) build_flat_tree(scene.root);
        EXPECT_EQ(can_list(scene.root), c.listed);
        EXPECT_EQ(prepare_root_list(scene.root), c.listed);
        EXPECT_EQ(listed_root.root == scene.root, c.listed);
        release_root_list();
        EXPECT_EQ(listed_root.root, nullptr);
    }
}

// Two eye rays from one origin searched together against each searched alone: hits (object,
// distance, side, point, normal) and counts, for pairs that hit different objects, where one or
// both miss, from inside a sphere and from outside, grazing a sphere and running along a plane.
TEST(RootList, PairsOfEyeRaysFindWhatEachFindsAlone) {
    ASSERT_EQ(zefra_test::parse_text(
                  "sphere { <0, 0, 2>, 1 } sphere { <0, 0, 2>, 1 } light_source { <0, 9, 2> "
                  "color red 1 }\n"
                  "sphere { <1.5, 0, 2>, 0.5 } sphere { <2.5, 0.5, 0>, 1 inverse }\n"
                  "plane { y, -1 } plane { -z, -6 inverse } sphere { <0, 3, 2>, 4 }\n"
                  "camera { location <0.531, 0.217, -7.31> look_at <0, 0, 2> }\n")
                  .status,
              -1);
    ASSERT_TRUE(prepare_root_list(scene.root));
    ASSERT_TRUE(eye_pairs_listed());
    std::mt19937_64 g(5);
    std::uniform_real_distribution<double> u(-1, 1);
    // The camera's place (whose part of each test the list keeps); inside and outside spheres,
    // on a sphere and on a plane, and just over a plane (within twice the tolerance, where the
    // side a ray starts on depends on its direction).
    const vector origins[] = {scene.camera->location, {0, 0, -10}, {0, 3, 2}, {1, 0, -10},
                              {0, -1, -10}, {0, -0.9985, -10}, {0, 0, 1}};
    int hits = 0, different = 0;
    for (const vector& origin : origins)
        for (int k = 0; k < 400; k++) {
            // The first direction at random; the second its neighbour, at random, steeply
            // down, or one of the grazing and parallel rays.
            const vector d0 = unit({u(g), u(g) / 2, 1});
            vector d1 = k % 5 == 0   ? unit({u(g), u(g), u(g)})
                        : k % 5 == 1 ? vector{0, 0, 1}
                        : k % 5 == 2 ? unit({1, 0, 1e-12})
                        : k % 5 == 3 ? unit({0, -1, 0.1})
                                     : unit(vec_add(d0, {1e-3, -1e-3, 0}));
            ray single[2] = {{origin, d0, RAY_EYE, 0, 0}, {origin, d1, RAY_EYE, 0, 0}};
            hit alone[2];
            std::vector<int64_t> before = counts_now();
            for (int l = 0; l < 2; l++) alone[l] = intersect_ray(&single[l]);
            const std::vector<int64_t> alone_counts = minus(counts_now(), before);
            ray pair[2] = {{origin, d0, RAY_EYE, 0, 0}, {origin, d1, RAY_EYE, 0, 0}};
            hit together[2];
            before = counts_now();
            intersect_eye_pair(&pair[0], &pair[1], &together[0], &together[1]);
            ASSERT_EQ(minus(counts_now(), before), alone_counts);
            for (int l = 0; l < 2; l++) {
                SCOPED_TRACE(l);
                const hit& a = alone[l];
                const hit& b = together[l];
                ASSERT_EQ(b.entry.object, a.entry.object);
                ASSERT_EQ(std::memcmp(&b.entry.t, &a.entry.t, sizeof a.entry.t), 0);
                ASSERT_EQ(std::memcmp(&pair[l].nearest, &single[l].nearest, sizeof(double)), 0);
                if (a.entry.object == nullptr) continue;
                hits++;
                ASSERT_EQ(b.entry.entering, a.entry.entering);
                ASSERT_TRUE(same_bits(b.point, a.point));
                ASSERT_TRUE(same_bits(b.normal, a.normal));
            }
            different += alone[0].entry.object != alone[1].entry.object;
        }
    EXPECT_GT(hits, 2000);
    EXPECT_GT(different, 500);
    release_root_list();
    EXPECT_FALSE(eye_pairs_listed());
}
