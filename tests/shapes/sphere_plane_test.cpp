/*
 * Checks how sphere and plane objects answer ray intersection, inside and normal queries, and how
 * scaling, rotating or translating changes their stored data. Each test calls fresh_state() first,
 * then builds objects and sends rays through the probe's intersect(), which returns a result, an
 * inside flag and a list of (distance, entering) pairs. Hit and test counters live in the shared
 * method tables, so a test must zero them before counting.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "objects/intersect.h"
#include "objects/object.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"
#include "support/fatal.h"
#include "support/probe.h"
#include "world/scene.h"

using namespace zefra;

namespace {

using zefra_test::found;
using zefra_test::intersect;

using E = zefra_test::entry_list;

}  // namespace

TEST(Sphere, RootsInsideFlagsAndCounters) {
    zefra_test::fresh_state();
    object* s = new_sphere();
    precompute_object(s);
    found f = intersect(s, {0, 0, -5}, {0, 0, 1}, 0);
    EXPECT_EQ(f.entries, (E{{4, 1}}));
    EXPECT_EQ(f.inside, 0);
    f = intersect(s, {0, 0, -5}, {0, 0, 1}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{4, 1}, {6, 0}}));
    // From the centre the roots are -1 and 1; only the one ahead is reported, as an exit.
    f = intersect(s, {0, 0, 0}, {0, 0, 1}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{1, 0}}));
    EXPECT_EQ(f.inside, 1);
    sphere_methods.tests = sphere_methods.hits = 0;
    f = intersect(s, {0, 0, 5}, {0, 0, 1}, 0);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(sphere_methods.tests, 1);
    EXPECT_EQ(sphere_methods.hits, 0);
    // Distances are in units of the direction's length: with length 2, the crossings at 4 and 6
    // become 2 and 3.
    f = intersect(s, {0, 0, -5}, {0, 0, 2}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{2, 1}, {3, 0}}));

    s->inverse = 1;
    f = intersect(s, {0, 0, -5}, {0, 0, 1}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{4, 0}, {6, 1}}));
    EXPECT_EQ(f.inside, 1);
    EXPECT_EQ(s->methods->inside(s, {0, 0, 0}), 0);
    EXPECT_EQ(s->methods->inside(s, {0, 0, 1}), 1);  // on the surface counts as outside
}

TEST(Sphere, ScalingUniformlyInDataOtherwiseThroughATransform) {
    zefra_test::fresh_state();
    object* s = new_sphere();
    sphere_of(s)->centre = {1, 1, 1};
    // Factors of equal magnitude count as uniform even when signs differ: the radius becomes 2 and
    // the centre's x goes from 1 to -2, with no transform created.
    scale_object(s, -2, 2, 2);
    EXPECT_EQ(s->transform(), nullptr);
    EXPECT_EQ(sphere_of(s)->radius, 2);
    EXPECT_EQ(sphere_of(s)->centre.x, -2);
    scale_object(s, 1, 2, 1);
    ASSERT_NE(s->transform(), nullptr);
    // Once a transform exists, even a uniform scale no longer touches the radius, which stays 2.
    scale_object(s, 3, 3, 3);
    EXPECT_EQ(sphere_of(s)->radius, 2);

    object* neg = new_sphere();
    sphere_of(neg)->radius = -2;
    precompute_object(neg);
    EXPECT_EQ(sphere_of(neg)->radius, 2);
    EXPECT_EQ(sphere_of(neg)->radius_sq, 4);
}

TEST(Sphere, ExactBoxesOfEllipsoids) {
    zefra_test::fresh_state();
    struct {
        vector centre;
        vector scale;
        vector rotate;
        // Expected corners before the 0.001 margin that the box gets on every side. In the 45
        // degree case the half extent in x and y is sqrt((2*2 + 1*1) / 2) = sqrt(2.5).
        vector lo, hi;
    } cases[] = {
        {{0, 0, 0}, {1, 2, 1}, {0, 0, 0}, {-1, -2, -1}, {1, 2, 1}},
        {{3, 0, 0}, {1, 2, 1}, {0, 0, 0}, {2, -2, -1}, {4, 2, 1}},
        {{0, 0, 0}, {2, 1, 1}, {0, 0, 90}, {-1, -2, -1}, {1, 2, 1}},
        {{0, 0, 0}, {2, 1, 1}, {0, 0, 45}, {-std::sqrt(2.5), -std::sqrt(2.5), -1}, {std::sqrt(2.5), std::sqrt(2.5), 1}},
    };
    for (const auto& c : cases) {
        object* s = new_sphere();
        sphere_of(s)->centre = c.centre;
        scale_object(s, c.scale.x, c.scale.y, c.scale.z);
        matrix r;
        rotation_matrix_deg(&r, c.rotate.x, c.rotate.y, c.rotate.z);
        rotate_object(s, &r);
        precompute_object(s);
        EXPECT_NEAR(s->bbox_min.x, c.lo.x - 0.001, 1e-9);
        EXPECT_NEAR(s->bbox_min.y, c.lo.y - 0.001, 1e-9);
        EXPECT_NEAR(s->bbox_min.z, c.lo.z - 0.001, 1e-9);
        EXPECT_NEAR(s->bbox_max.x, c.hi.x + 0.001, 1e-9);
        EXPECT_NEAR(s->bbox_max.y, c.hi.y + 0.001, 1e-9);
        EXPECT_NEAR(s->bbox_max.z, c.hi.z + 0.001, 1e-9);
    }
}

TEST(Sphere, EllipsoidHitsAndNormals) {
    zefra_test::fresh_state();
    object* s = new_sphere();
    scale_object(s, 1, 2, 1);
    precompute_object(s);
    found f = intersect(s, {0, -5, 0}, {0, 1, 0}, ALL_HITS);
    ASSERT_EQ(f.entries.size(), 2u);
    EXPECT_NEAR(f.entries[0].first, 3, 1e-12);
    EXPECT_NEAR(f.entries[1].first, 7, 1e-12);
    hit h{};
    h.entry.object = s;
    // On the ellipsoid x^2 + y^2/4 = 1 at (sqrt(0.5), sqrt(2), 0) the normal is along (x, y/4).
    const vector n = s->methods->normal(h, {std::sqrt(0.5), std::sqrt(2.0), 0});
    const vector expect = vec_normalize({std::sqrt(0.5), std::sqrt(2.0) / 4, 0});
    EXPECT_NEAR(n.x, expect.x, 1e-12);
    EXPECT_NEAR(n.y, expect.y, 1e-12);
    // The semi-axis along y is 2, so 1.9 is inside, while along x it is 1, so 1.1 is outside.
    EXPECT_EQ(s->methods->inside(s, {0, 1.9, 0}), 1);
    EXPECT_EQ(s->methods->inside(s, {1.1, 0, 0}), 0);
}

TEST(Plane, HitsSidesAndPlacement) {
    zefra_test::fresh_state();
    object* p = new_plane();
    found f = intersect(p, {0, 5, 0}, {0, -1, 0}, 0);
    EXPECT_EQ(f.entries, (E{{5, 1}}));
    EXPECT_EQ(f.inside, 0);
    f = intersect(p, {0, -5, 0}, {0, 1, 0}, 0);
    EXPECT_EQ(f.entries, (E{{5, 0}}));
    EXPECT_EQ(f.inside, 1);
    f = intersect(p, {0, 1, 0}, {1, 0, 0}, 0);
    EXPECT_EQ(f.result, 0);
    // Without a hit the side of the start is given only when asked for.
    f = intersect(p, {0, 1, 0}, {1, 0, 0}, WANT_INSIDE);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.inside, 0);
    // Starting exactly on the plane gives no hit at distance 0, and the start counts as inside.
    f = intersect(p, {0, 0, 0}, {0, -1, 0}, WANT_INSIDE);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.inside, 1);

    p->inverse = 1;
    f = intersect(p, {0, 5, 0}, {0, -1, 0}, 0);
    EXPECT_EQ(f.entries, (E{{5, 0}}));
    EXPECT_EQ(f.inside, 1);
    EXPECT_EQ(p->methods->inside(p, {0, -1, 0}), 0);

    translate_object(p, 0, 2, 0);
    EXPECT_EQ(plane_of(p)->distance, 2);
    // Doubling y takes the distance from 2 to 4, while the normal keeps unit length.
    scale_object(p, 1, 2, 1);
    EXPECT_EQ(plane_of(p)->distance, 4);
    EXPECT_EQ(plane_of(p)->plane_normal.y, 1);

    object* q = new_plane();
    plane_of(q)->plane_normal = {0, 2, 0};
    hit h{};
    h.entry.object = q;
    // The normal comes back as stored, with length 2, because precompute_object() has not run yet.
    EXPECT_EQ(q->methods->normal(h, {1, 2, 3}).y, 2);
    precompute_object(q);
    // A plane has no finite extent; its box has min above max, so it can't be read as an ordinary
    // one.
    EXPECT_GT(q->bbox_min.x, q->bbox_max.x);
}
