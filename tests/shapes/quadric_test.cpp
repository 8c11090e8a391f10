/*
 * Checks second-degree surfaces held as ten coefficients of a polynomial Q, where Q < 0 is the
 * inside. Small helpers build an object from literal coefficients and ask it for a normal; the
 * tests then use its method table or the general object calls to check hits, inside flags,
 * placement, normals and copies. Hits are compared as pairs of distance and entering flag, nearest
 * first. The global scene and the counters in quadric_methods are shared between tests, so those
 * that read totals begin with fresh_state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/intersect.h"
#include "objects/object.h"
#include "shapes/quadric.h"
#include "support/fatal.h"
#include "support/probe.h"
#include "world/scene.h"

using namespace zefra;

namespace {

using zefra_test::found;
using zefra_test::intersect;

using E = zefra_test::entry_list;

// The values go in as x^2, y^2, z^2, three mixed terms starting with xy, then x, y, z and the
// constant at index 9. They are written straight into the record, so this must come before any
// placement call, which rewrites the same array.
object* quadric(std::initializer_list<double> c, bool closed = false) {
    object* o = new_quadric();
    int i = 0;
    for (double v : c) quadric_of(o)->coeff[i++] = v;
    quadric_of(o)->closed = closed;
    return o;
}

object* unit_sphere(bool closed) { return quadric({1, 1, 1, 0, 0, 0, 0, 0, 0, -1}, closed); }

// The normal method finds its quadric through the hit record, so the object has to be set there as
// well.
vector normal_at(object* o, vector p) {
    hit h{};
    h.entry.object = o;
    return o->methods->normal(h, p);
}

}  // namespace

TEST(Quadric, SphereClosedOrOpenGivesTheSameHits) {
    zefra_test::fresh_state();
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        object* q = unit_sphere(closed);
        precompute_object(q);
        // Along this ray Q = (t - 5)^2 - 1, with roots 4 and 6: the ray enters at the first and
        // leaves at the second.
        found f = intersect(q, {0, 0, -5}, {0, 0, 1}, ALL_HITS);
        EXPECT_EQ(f.entries, (E{{4, 1}, {6, 0}}));
        EXPECT_EQ(f.inside, 0);
        f = intersect(q, {0, 0, -5}, {0, 0, 1}, 0);
        EXPECT_EQ(f.entries, (E{{4, 1}}));
        // From the centre the roots are -1 and 1; the one behind the origin is not reported.
        f = intersect(q, {0, 0, 0}, {0, 0, 1}, ALL_HITS);
        EXPECT_EQ(f.entries, (E{{1, 0}}));
        EXPECT_EQ(f.inside, 1);
        // Inversion keeps the distances but swaps the entering flags and the inside answer. It
        // takes effect without another precompute_object.
        q->inverse = 1;
        f = intersect(q, {0, 0, -5}, {0, 0, 1}, ALL_HITS);
        EXPECT_EQ(f.entries, (E{{4, 0}, {6, 1}}));
        EXPECT_EQ(f.inside, 1);
        EXPECT_EQ(q->methods->inside(q, {0, 0, 0}), 0);
        q->inverse = 0;
        EXPECT_EQ(q->methods->inside(q, {0, 0, 0}), 1);
        EXPECT_EQ(q->methods->inside(q, {1, 0, 0}), 0);  // the surface is outside
        EXPECT_EQ(q->bbox_min.x, 1e20 - 0.001);          // no box of its own
    }
    EXPECT_EQ(quadric_methods.count, 2);
    EXPECT_EQ(scene.primitives, 2);
}

TEST(Quadric, OpenSurfacesTakeTheInsideFlagFromAlongTheRay) {
    zefra_test::fresh_state();
    object* open = quadric({1, 1, 0, 0, 0, 0, 0, 0, 0, -1});  // the cylinder x^2 + y^2 = 1
    object* closed = quadric({1, 1, 0, 0, 0, 0, 0, 0, 0, -1}, true);
    // Zeroed here so that the totals below cover just the two rays along the axis.
    quadric_methods.tests = quadric_methods.hits = 0;
    // Along the axis the polynomial falls to order 0: no roots. Only the open rule knows that
    // the ray runs inside.
    found f = intersect(open, {0, 0, -5}, {0, 0, 1}, ALL_HITS);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.inside, 1);
    EXPECT_EQ(intersect(closed, {0, 0, -5}, {0, 0, 1}, ALL_HITS).inside, 0);
    // A ray without roots still counts as a test, and an inside flag alone does not make it a hit.
    EXPECT_EQ(quadric_methods.tests, 2);
    EXPECT_EQ(quadric_methods.hits, 0);

    EXPECT_EQ(intersect(open, {-5, 0, 3}, {1, 0, 0}, ALL_HITS).entries, (E{{4, 1}, {6, 0}}));
    // A ray starting on the surface counts as being on the side it moves into.
    f = intersect(open, {1, 0, 0}, {-1, 0, 0}, ALL_HITS);
    EXPECT_EQ(f.inside, 1);
    EXPECT_EQ(f.entries, (E{{2, 0}}));
    // Moving outward, Q = (1 + t)^2 - 1 = t^2 + 2t is positive for t > 0, so the ray starts
    // outside; the roots 0 and -2 give no entry.
    f = intersect(open, {1, 0, 0}, {1, 0, 0}, ALL_HITS);
    EXPECT_EQ(f.inside, 0);
    EXPECT_EQ(f.result, 0);

    // A cone x^2 + y^2 = z^2: the inside (Q < 0) is around the axis; a ray from one nappe to
    // the other leaves, then enters.
    object* cone = quadric({1, 1, -1, 0, 0, 0, 0, 0, 0, 0});
    // The ray meets the cone where z^2 = 0.25, so at z = -0.5 and 0.5, which are distances 1.5 and
    // 2.5 from z = -2.
    f = intersect(cone, {0, 0.5, -2}, {0, 0, 1}, ALL_HITS);
    EXPECT_EQ(f.inside, 1);
    EXPECT_EQ(f.entries, (E{{1.5, 0}, {2.5, 1}}));
}

TEST(Quadric, PlacementTransformsTheCoefficients) {
    zefra_test::fresh_state();
    object* s = unit_sphere(true);
    translate_object(s, 2, 0, 0);
    // (x - 2)^2 - 1 expands to x^2 - 4x + 3, hence -4 for x and 3 for the constant.
    const double* c = quadric_of(s)->coeff;
    EXPECT_EQ(c[6], -4);
    EXPECT_EQ(c[9], 3);

    object* big = unit_sphere(true);
    scale_object(big, 2, 2, 2);
    // Doubling the size puts x / 2 in place of x, so each square term is divided by 4.
    EXPECT_EQ(quadric_of(big)->coeff[0], 0.25);
    EXPECT_EQ(quadric_of(big)->coeff[2], 0.25);
    EXPECT_EQ(intersect(big, {0, 0, -5}, {0, 0, 1}, ALL_HITS).entries, (E{{3, 1}, {7, 0}}));

    // The pair of planes x = -1 and x = 1 turns into y = -1 and y = 1, moving the square term from
    // index 0 to index 1.
    object* slab = quadric({1, 0, 0, 0, 0, 0, 0, 0, 0, -1});
    matrix r;
    rotation_matrix_deg(&r, 0, 0, 90);
    rotate_object(slab, &r);
    EXPECT_NEAR(quadric_of(slab)->coeff[0], 0, 1e-15);
    EXPECT_NEAR(quadric_of(slab)->coeff[1], 1, 1e-15);
    EXPECT_EQ(quadric_of(slab)->coeff[9], -1);

    object* plane = quadric({0, 0, 0, 0, 0, 0, 1, 0, 0, -1});  // x = 1
    rotate_object(plane, &r);
    EXPECT_NEAR(quadric_of(plane)->coeff[6], 0, 1e-15);
    EXPECT_NEAR(quadric_of(plane)->coeff[7], 1, 1e-15);  // y = 1

    // Any placement: the moved quadric takes at the moved point the value the original takes
    // at the point.
    const std::initializer_list<double> general = {1, 2, -3, 0.5, -1.5, 2.5, 1, -2, 3, -4};
    object* before = quadric(general);
    object* after = quadric(general);
    matrix rot;
    rotation_matrix_deg(&rot, 20, -35, 50);
    scale_object(after, 2, -0.5, 3);
    rotate_object(after, &rot);
    translate_object(after, 1, -2, 0.5);
    for (vector p : {vector{0, 0, 0}, vector{1, 2, 3}, vector{-0.7, 0.4, 2.2}}) {
        // The point must go through the same scale, rotation and translation in the same order as
        // the object, or the two values would differ.
        vector moved = {p.x * 2, p.y * -0.5, p.z * 3};
        transform_point_in_place(&moved, &rot);
        moved = vec_add(moved, {1, -2, 0.5});
        EXPECT_NEAR(quadric_value(quadric_of(after), moved), quadric_value(quadric_of(before), p),
                    1e-9);
    }
}

TEST(Quadric, GradientNormals) {
    zefra_test::fresh_state();
    object* s = unit_sphere(true);
    vector n = normal_at(s, {1, 0, 0});
    EXPECT_EQ(n.x, 1);
    EXPECT_EQ(n.y, 0);
    n = normal_at(s, {0, 0.6, -0.8});
    EXPECT_NEAR(n.y, 0.6, 1e-15);
    EXPECT_NEAR(n.z, -0.8, 1e-15);
    // The apex of a cone has no gradient: it comes back as it is, not divided by zero.
    object* cone = quadric({1, 1, -1, 0, 0, 0, 0, 0, 0, 0});
    n = normal_at(cone, {0, 0, 0});
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
    EXPECT_EQ(n.z, 0);
    // Mixed and linear terms take part: Q = xy + z, gradient (y, x, 1).
    object* saddle = quadric({0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    n = normal_at(saddle, {0, 0, 0});
    EXPECT_EQ(n.z, 1);
    // The gradient here is (1, 2, 1), of length sqrt(6), so the result is checked to be of unit
    // length.
    n = normal_at(saddle, {2, 1, -2});
    EXPECT_NEAR(n.x, 1 / std::sqrt(6.0), 1e-15);
    EXPECT_NEAR(n.y, 2 / std::sqrt(6.0), 1e-15);
}

TEST(Quadric, CopiesAreIndependent) {
    zefra_test::fresh_state();
    object* q = unit_sphere(true);
    object* c = new_object();
    copy_object(c, q);
    EXPECT_EQ(c->type, T_QUADRIC);
    EXPECT_NE(c->data, q->data);
    EXPECT_EQ(quadric_of(c)->closed, 1);
    EXPECT_EQ(quadric_of(c)->coeff[9], -1);
    // The original is freed before the copy is used, so the copy must own its coefficients.
    free_object(q);
    EXPECT_EQ(intersect(c, {0, 0, -5}, {0, 0, 1}, 0).entries, (E{{4, 1}}));
    free_object(c);
}

TEST(QuadricDeathTest, MissingRecordsStop) {
    object* q = new_quadric();
    EXPECT_DEATH(q->methods->copy(nullptr, q), "Assertion failed: FALSE, file .*quadric.cpp");
    object* bare = new_object();
    // This object has the quadric methods but was never given a coefficient record, which rotate
    // and scale must refuse.
    bare->methods = &quadric_methods;
    matrix r;
    identity_matrix(&r);
    EXPECT_DEATH(bare->methods->rotate(bare, &r), "Assertion failed: FALSE");
    EXPECT_DEATH(bare->methods->scale(bare, 1, 1, 1), "Assertion failed: FALSE");
}
