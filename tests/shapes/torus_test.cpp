#include "shapes/torus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/intersect.h"
#include "objects/object.h"
#include "shapes/sphere.h"
#include "support/fatal.h"
#include "support/probe.h"
#include "world/scene.h"

using namespace zefra;

namespace {

using zefra_test::found;
using zefra_test::intersect;

object* make_torus(double major, double minor, uint8_t sturm = 0) {
    object* o = new_torus();
    torus_of(o)->major = major;
    torus_of(o)->minor = minor;
    torus_of(o)->sturm = sturm;
    return o;
}

hit hit_on(object* o) {
    hit h{};
    h.entry.object = o;
    return h;
}

void expect_entries(const found& f, const std::vector<std::pair<double, int>>& want) {
    ASSERT_EQ(f.entries.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_NEAR(f.entries[i].first, want[i].first, 1e-7) << "entry " << i;
        EXPECT_EQ(f.entries[i].second, want[i].second) << "entry " << i;
    }
}

void expect_vector(vector v, vector want, double eps = 1e-9) {
    EXPECT_NEAR(v.x, want.x, eps);
    EXPECT_NEAR(v.y, want.y, eps);
    EXPECT_NEAR(v.z, want.z, eps);
}

}  // namespace

// The same crossings and entering flags through the closed-form quartic and the Sturm method,
// with and without every hit asked for, and with the solid inverted.
TEST(Torus, CrossingsAndEnteringFlags) {
    for (uint8_t sturm : {0, 1}) {
        SCOPED_TRACE(sturm ? "sturm" : "closed form");
        zefra_test::fresh_state();
        object* o = make_torus(1, 0.5, sturm);
        found f = intersect(o, {-5, 0, 0}, {1, 0, 0}, ALL_HITS);
        EXPECT_EQ(f.result, 1);
        EXPECT_EQ(f.inside, 0);
        expect_entries(f, {{3.5, 1}, {4.5, 0}, {5.5, 1}, {6.5, 0}});
        f = intersect(o, {-5, 0, 0}, {1, 0, 0}, 0);
        EXPECT_EQ(f.inside, 0);
        expect_entries(f, {{3.5, 1}});
        // A ray starting inside the tube leaves it first.
        f = intersect(o, {1, 0, 0}, {-1, 0, 0}, 0);
        EXPECT_EQ(f.inside, 1);
        expect_entries(f, {{0.5, 0}});
        f = intersect(o, {1, 0, 0}, {-1, 0, 0}, ALL_HITS);
        expect_entries(f, {{0.5, 0}, {1.5, 1}, {2.5, 0}});

        o->inverse = 1;
        f = intersect(o, {-5, 0, 0}, {1, 0, 0}, ALL_HITS);
        EXPECT_EQ(f.inside, 1);
        expect_entries(f, {{3.5, 0}, {4.5, 1}, {5.5, 0}, {6.5, 1}});
        f = intersect(o, {-5, 0, 0}, {1, 0, 0}, 0);
        expect_entries(f, {{3.5, 0}});
        EXPECT_EQ(torus_methods.hits, 6);
        free_object(o);
    }
}

// The ray parameter is measured in units of the world direction, through any placement.
TEST(Torus, PlacedTorusKeepsTheWorldRayParameter) {
    zefra_test::fresh_state();
    object* o = make_torus(1, 0.5);
    scale_object(o, 2, 2, 2);
    matrix m;
    rotation_matrix_deg(&m, 90, 0, 0);  // axis along z
    rotate_object(o, &m);
    translate_object(o, 0, 0, 10);
    found f = intersect(o, {0, 0, 0}, {0, 0, 2}, ALL_HITS);
    // Looking down the axis through the hole of a ring of radii 2 and 1: nothing.
    EXPECT_EQ(f.result, 0);
    f = intersect(o, {-10, 0, 10}, {2, 0, 0}, ALL_HITS);
    expect_entries(f, {{3.5, 1}, {4.5, 0}, {5.5, 1}, {6.5, 0}});
}

TEST(Torus, BoundingSphereCountsAsSphereTestAndRejects) {
    zefra_test::fresh_state();
    object* o = make_torus(1, 0.5);
    struct {
        const char* what;
        vector origin, dir;
        double nearest;
        int sphere_hits;  // the bounding sphere is crossed
        size_t entries;
    } cases[] = {
        {"misses the bounding sphere", {-5, 3, 0}, {1, 0, 0}, 1e20, 0, 0},
        {"down the axis through the hole", {0, 5, 0}, {0, -1, 0}, 1e20, 1, 0},
        {"above the tube (slab)", {-5, 0.6, 0}, {1, 0, 0}, 1e20, 1, 0},
        {"below the tube (slab)", {-5, -0.6, 0}, {1, 0, 0}, 1e20, 1, 0},
        {"diagonal through the slab", {-5, 4, 0}, {1, -1, 0}, 1e20, 1, 1},
        {"diagonal from below", {-5, -4, 0}, {1, 1, 0}, 1e20, 1, 1},
        {"sphere entered beyond the nearest hit", {-5, 0, 0}, {1, 0, 0}, 3.4, 1, 0},
        {"sphere entered before the nearest hit", {-5, 0, 0}, {1, 0, 0}, 3.6, 1, 1},
        {"origin inside the sphere, above the tube", {0, 0.6, 0}, {1, 0, 0}, 1e20, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sphere_methods.tests = sphere_methods.hits = 0;
        torus_methods.tests = torus_methods.hits = 0;
        const found f = intersect(o, c.origin, c.dir, 0, c.nearest);
        EXPECT_EQ(sphere_methods.tests, 1);
        EXPECT_EQ(sphere_methods.hits, c.sphere_hits);
        EXPECT_EQ(torus_methods.tests, 1);
        EXPECT_EQ(torus_methods.hits, c.entries > 0 ? 1 : 0);
        EXPECT_EQ(f.entries.size(), c.entries);
        EXPECT_EQ(f.result, c.entries > 0 ? 1 : 0);
    }
    // The diagonal rays really cross the tube where the quartic says.
    const found f = intersect(o, {-5, 4, 0}, {1, -1, 0}, 0);
    ASSERT_EQ(f.entries.size(), 1u);
    const double t = f.entries[0].first;
    EXPECT_FALSE(torus_methods.inside(o, {-5 + (t - 0.01), 4 - (t - 0.01), 0}));
    EXPECT_TRUE(torus_methods.inside(o, {-5 + (t + 0.01), 4 - (t + 0.01), 0}));
}

TEST(Torus, InsideTest) {
    zefra_test::fresh_state();
    object* o = make_torus(1, 0.5);
    EXPECT_EQ(o->methods->inside(o, {0, 0, 0}), 0);  // the hole
    EXPECT_EQ(o->methods->inside(o, {1, 0, 0}), 1);
    EXPECT_EQ(o->methods->inside(o, {0, 0.4, -1}), 1);
    EXPECT_EQ(o->methods->inside(o, {0, 0.6, -1}), 0);
    translate_object(o, 0, 5, 0);
    EXPECT_EQ(o->methods->inside(o, {1, 0, 0}), 0);
    EXPECT_EQ(o->methods->inside(o, {1, 5, 0}), 1);
    o->inverse = 1;
    EXPECT_EQ(o->methods->inside(o, {1, 5, 0}), 0);
    EXPECT_EQ(o->methods->inside(o, {0, 5, 0}), 1);
}

TEST(Torus, Normal) {
    zefra_test::fresh_state();
    object* o = make_torus(1, 0.5);
    const double s = std::sqrt(0.5);
    expect_vector(o->methods->normal(hit_on(o), {1.5, 0, 0}), {1, 0, 0});
    expect_vector(o->methods->normal(hit_on(o), {0, 0, -0.5}), {0, 0, 1});
    expect_vector(o->methods->normal(hit_on(o), {0, 0.5, 1}), {0, 1, 0});
    expect_vector(o->methods->normal(hit_on(o), {1 + 0.5 * s, 0.5 * s, 0}), {s, s, 0});

    // Placed: the normal is carried back to world space and has unit length.
    matrix m;
    rotation_matrix_deg(&m, 0, 0, 90);  // object +x becomes world +y
    rotate_object(o, &m);
    scale_object(o, 1, 1, 3);
    translate_object(o, 5, 0, 0);
    expect_vector(o->methods->normal(hit_on(o), {5, 1.5, 0}), {0, 1, 0});
    expect_vector(o->methods->normal(hit_on(o), {5.5, 1, 0}), {1, 0, 0});
    const vector n = o->methods->normal(hit_on(o), {5, 0, 4.5});
    expect_vector(n, {0, 0, 1});
}

// On the axis (a torus whose tube is wider than its ring) the nearest point of the centre
// circle is not unique: the normal points along the axis, away from the centre.
TEST(Torus, NormalOnTheAxisIsSound) {
    zefra_test::fresh_state();
    object* o = make_torus(0.5, 1);
    const double y = std::sqrt(0.75);
    expect_vector(o->methods->normal(hit_on(o), {0, y, 0}), {0, 1, 0});
    expect_vector(o->methods->normal(hit_on(o), {0, -y, 0}), {0, -1, 0});
    // A torus of major radius 0 is a sphere, with the sphere's normals everywhere.
    object* ball = make_torus(0, 2);
    expect_vector(ball->methods->normal(hit_on(ball), {0, 2, 0}), {0, 1, 0});
    expect_vector(ball->methods->normal(hit_on(ball), {0, 0, -2}), {0, 0, -1});
}

// A point on the centre circle has no normal: "Weird torus!" only under debug bit 4, and the
// zero vector either way, never a NaN.
TEST(Torus, WeirdTorusWarningOnlyUnderDebugBit4) {
    for (int32_t debug : {0, 3, 4, -1}) {
        zefra_test::fresh_state();
        scene.debug = debug;
        object* o = make_torus(1, 0.5);
        vector n{};
        auto outcome = zefra_test::run_capturing_exit(
            [&] { n = o->methods->normal(hit_on(o), {0, 0, 1}); });
        EXPECT_EQ(outcome.status, -1);
        const bool warned = (debug & 4) != 0;
        EXPECT_EQ(outcome.out, warned ? "\nwarning: Weird torus!\n" : "") << debug;
        EXPECT_EQ(n.x, 0);
        EXPECT_EQ(n.y, 0);
        EXPECT_EQ(n.z, 0);
    }
}

// The box of a placed torus is exact: no point of the surface lies outside it, and every face
// is touched.
TEST(Torus, ExactBoundingBox) {
    zefra_test::fresh_state();
    object* plain = make_torus(1, 0.5);
    precompute_object(plain);
    expect_vector(plain->bbox_min, {-1.501, -0.501, -1.501}, 1e-12);
    expect_vector(plain->bbox_max, {1.501, 0.501, 1.501}, 1e-12);
    EXPECT_EQ(torus_methods.count, 1);
    EXPECT_EQ(scene.primitives, 1);

    object* o = make_torus(2, 0.75);
    scale_object(o, 1, 2, 0.5);
    matrix m;
    rotation_matrix_deg(&m, 30, 40, 50);
    rotate_object(o, &m);
    translate_object(o, 1, -2, 3);
    precompute_object(o);
    matrix to_world;
    invert_transform(&to_world, o->transform());
    vector lo = {1e9, 1e9, 1e9}, hi = {-1e9, -1e9, -1e9};
    const int steps = 720;
    for (int i = 0; i < steps; i++)
        for (int j = 0; j < steps; j++) {
            const double p = 2 * PI * i / steps, q = 2 * PI * j / steps;
            const double ring = 2 + 0.75 * std::cos(q);
            const vector obj = {ring * std::cos(p), 0.75 * std::sin(q), ring * std::sin(p)};
            const vector w = transform_point(to_world, obj);
            extend_bounds(&lo, &hi, w.x, w.y, w.z);
        }
    const double margin = 0.001;
    const double sampling = 1e-3;  // a 0.5-degree grid misses the extremes by less than this
    EXPECT_NEAR(o->bbox_min.x + margin, lo.x, sampling);
    EXPECT_NEAR(o->bbox_min.y + margin, lo.y, sampling);
    EXPECT_NEAR(o->bbox_min.z + margin, lo.z, sampling);
    EXPECT_NEAR(o->bbox_max.x - margin, hi.x, sampling);
    EXPECT_NEAR(o->bbox_max.y - margin, hi.y, sampling);
    EXPECT_NEAR(o->bbox_max.z - margin, hi.z, sampling);
    EXPECT_LE(o->bbox_min.x + margin, lo.x + 1e-12);
    EXPECT_LE(o->bbox_min.y + margin, lo.y + 1e-12);
    EXPECT_LE(o->bbox_min.z + margin, lo.z + 1e-12);
    EXPECT_GE(o->bbox_max.x - margin, hi.x - 1e-12);
    EXPECT_GE(o->bbox_max.y - margin, hi.y - 1e-12);
    EXPECT_GE(o->bbox_max.z - margin, hi.z - 1e-12);
}

TEST(Torus, CopyIsIndependent) {
    zefra_test::fresh_state();
    object* o = make_torus(3, 1, 1);
    translate_object(o, 1, 0, 0);
    object* c = new_object();
    copy_object(c, o);
    free_object(o);
    ASSERT_EQ(c->type, T_TORUS);
    EXPECT_EQ(torus_of(c)->major, 3);
    EXPECT_EQ(torus_of(c)->minor, 1);
    EXPECT_EQ(torus_of(c)->sturm, 1);
    EXPECT_EQ(c->methods->inside(c, {4, 0, 0}), 1);
    EXPECT_EQ(c->methods->inside(c, {1, 0, 0}), 0);
    free_object(c);
}
