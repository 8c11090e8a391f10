#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/intersect.h"
#include "objects/object.h"
#include "shapes/box.h"
#include "support/fatal.h"
#include "support/probe.h"
#include "world/scene.h"

using namespace zefra;

namespace {

using zefra_test::found;
using zefra_test::intersect;

using E = zefra_test::entry_list;

object* box(vector c1, vector c2) {
    object* o = new_box();
    box_of(o)->corner1 = c1;
    box_of(o)->corner2 = c2;
    return o;
}

vector normal_at(object* o, vector p) {
    hit h{};
    h.entry.object = o;
    return o->methods->normal(h, p);
}

void expect_vector(vector v, vector want, double tol = 1e-12) {
    EXPECT_NEAR(v.x, want.x, tol);
    EXPECT_NEAR(v.y, want.y, tol);
    EXPECT_NEAR(v.z, want.z, tol);
}

}  // namespace

TEST(Box, SlabRootsInsideFlagsAndTheParallelTest) {
    zefra_test::fresh_state();
    object* b = box({-1, -1, -1}, {1, 1, 1});
    precompute_object(b);
    struct {
        vector origin, dir;
        int16_t flags;
        E entries;
        int inside;
    } cases[] = {
        {{0, 0, -5}, {0, 0, 1}, ALL_HITS, {{4, 1}, {6, 0}}, 0},
        {{0, 0, -5}, {0, 0, 1}, 0, {{4, 1}}, 0},
        {{0, 0, 0}, {0, 0, 1}, ALL_HITS, {{1, 0}}, 1},
        {{-5, 1, 0}, {1, 0, 0}, ALL_HITS, {{4, 1}, {6, 0}}, 0},  // on the face plane y = 1
        {{-5, 2, 0}, {1, 0, 0}, ALL_HITS, {}, 0},                 // parallel, outside
        {{0, 0, 5}, {0, 0, 1}, ALL_HITS, {}, 0},                  // behind the ray
        {{-5, -5, 0}, {1, 1, 0}, ALL_HITS, {{4, 1}, {6, 0}}, 0},  // through an edge
        {{-5, 0, 0}, {1, 3, 0}, ALL_HITS, {}, 0},                 // slabs do not overlap
        {{-5, 0, 0}, {2, 0, 0}, ALL_HITS, {{2, 1}, {3, 0}}, 0},   // t in units of direction
    };
    for (const auto& c : cases) {
        box_methods.tests = box_methods.hits = 0;
        found f = intersect(b, c.origin, c.dir, c.flags);
        EXPECT_EQ(f.entries, c.entries) << c.origin.x << " " << c.origin.y << " " << c.origin.z;
        EXPECT_EQ(f.inside, c.inside);
        EXPECT_EQ(f.result, !c.entries.empty());
        EXPECT_EQ(box_methods.tests, 1);
        EXPECT_EQ(box_methods.hits, c.entries.empty() ? 0 : 1);
    }
    b->inverse = 1;
    found f = intersect(b, {0, 0, -5}, {0, 0, 1}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{4, 0}, {6, 1}}));
    EXPECT_EQ(f.inside, 1);
    EXPECT_EQ(b->methods->inside(b, {0, 0, 0}), 0);
    EXPECT_EQ(b->methods->inside(b, {0, 0, 2}), 1);
    b->inverse = 0;
    EXPECT_EQ(b->methods->inside(b, {0, 0, 0}), 1);
    EXPECT_EQ(b->methods->inside(b, {0, 0, 1}), 0);  // a face is outside
}

TEST(Box, CornersAreSortedAtPrecompute) {
    zefra_test::fresh_state();
    object* b = box({1, 1, 1}, {-1, -1, -1});
    precompute_object(b);
    expect_vector(box_of(b)->corner1, {-1, -1, -1});
    expect_vector(box_of(b)->corner2, {1, 1, 1});
    EXPECT_EQ(intersect(b, {0, 0, -5}, {0, 0, 1}, ALL_HITS).entries, (E{{4, 1}, {6, 0}}));

    // Without a transform, translate and scale go into the corners; a negative factor swaps.
    object* s = box({0, 0, 0}, {1, 2, 3});
    scale_object(s, -1, 2, 1);
    translate_object(s, 0, 0, 1);
    EXPECT_EQ(s->transform(), nullptr);
    expect_vector(box_of(s)->corner1, {0, 0, 1});
    expect_vector(box_of(s)->corner2, {-1, 4, 4});
    precompute_object(s);
    expect_vector(box_of(s)->corner1, {-1, 0, 1});
    expect_vector(box_of(s)->corner2, {0, 4, 4});
    expect_vector(s->bbox_min, {-1.001, -0.001, 0.999});
    expect_vector(s->bbox_max, {0.001, 4.001, 4.001});
}

TEST(Box, RotationGoesThroughTheTransform) {
    zefra_test::fresh_state();
    object* b = box({0, 0, 0}, {1, 1, 1});
    matrix r;
    rotation_matrix_deg(&r, 0, 0, 45);
    rotate_object(b, &r);
    ASSERT_NE(b->transform(), nullptr);
    translate_object(b, 0, 0, 1);  // now through the transform as well
    expect_vector(box_of(b)->corner1, {0, 0, 0});
    precompute_object(b);
    const double h = std::sqrt(2.0) / 2;
    expect_vector(b->bbox_min, {-h - 0.001, -0.001, 0.999});
    expect_vector(b->bbox_max, {h + 0.001, 2 * h + 0.001, 2.001});

    // The diamond's left corner lies at (-h, h); a ray along x at y = h meets it there and
    // leaves at the right corner.
    found f = intersect(b, {-5, h, 1.5}, {1, 0, 0}, ALL_HITS);
    ASSERT_EQ(f.entries.size(), 2u);
    EXPECT_NEAR(f.entries[0].first, 5 - h, 1e-9);
    EXPECT_NEAR(f.entries[1].first, 5 + h, 1e-9);
    // A face normal is rotated with the box.
    const vector n = normal_at(b, {-h / 2, h / 2, 1.5});  // on the face x = 0 of the cube
    EXPECT_NEAR(std::fabs(n.x), h, 1e-9);
    EXPECT_NEAR(std::fabs(n.y), h, 1e-9);
    EXPECT_NEAR(n.x * n.y, 0.5, 1e-9);
    EXPECT_EQ(b->methods->inside(b, {0, h, 1.5}), 1);
    EXPECT_EQ(b->methods->inside(b, {0.5, 0.1, 1.5}), 0);
}

TEST(Box, TransformedBoundsAreExactForAnyPlacement) {
    zefra_test::fresh_state();
    // Rotated first, then scaled unequally: the world box is the box of the eight world
    // corners, here (+-2 sqrt 2, 0) and (0, +-sqrt 2).
    object* b = box({-1, -1, -1}, {1, 1, 1});
    matrix r;
    rotation_matrix_deg(&r, 0, 0, 45);
    rotate_object(b, &r);
    scale_object(b, 2, 1, 1);
    translate_object(b, 10, 0, 0);
    vector lo = {1e20, 1e20, 1e20}, hi = {-1e20, -1e20, -1e20};
    transformed_box_bounds(&lo, &hi, b->transform(), {-1, -1, -1}, {1, 1, 1});
    const double s = std::sqrt(2.0);
    expect_vector(lo, {10 - 2 * s, -s, -1}, 1e-9);
    expect_vector(hi, {10 + 2 * s, s, 1}, 1e-9);

    // The running box only grows.
    lo = {-20, 0, 0};
    hi = {0, 0, 5};
    transformed_box_bounds(&lo, &hi, b->transform(), {-1, -1, -1}, {1, 1, 1});
    expect_vector(lo, {-20, -s, -1}, 1e-9);
    expect_vector(hi, {10 + 2 * s, s, 5}, 1e-9);

    // A flattened box (zero scale) has no inverse: its bounds reject nothing.
    object* flat = box({-1, -1, -1}, {1, 1, 1});
    rotate_object(flat, &r);
    scale_object(flat, 1, 0, 1);
    precompute_object(flat);
    EXPECT_LE(flat->bbox_min.x, -1e20);
    EXPECT_GE(flat->bbox_max.y, 1e20);
}

TEST(Box, NormalsPreferXThenYAndNeverFail) {
    zefra_test::fresh_state();
    object* b = box({-1, -1, -1}, {1, 1, 1});
    precompute_object(b);
    struct {
        vector p, n;
    } cases[] = {
        {{0, 0, -1}, {0, 0, 1}},             // a face: the positive axis
        {{0.3, -1, 0.2}, {0, 1, 0}},
        {{1, 1, 1}, {1, 0, 0}},              // a corner: x wins
        {{0.3, 1, -1}, {0, 1, 0}},           // an edge of y and z: y wins
        {{1 + 5e-11, 0, 0}, {1, 0, 0}},      // within 1e-10 of a face
        {{0.5, 0.999999, 0.2}, {0, 1, 0}},   // off every face: the nearest one
        {{0.2, 0.1, -0.99}, {0, 0, 1}},
        {{0.9, -0.9, 0}, {1, 0, 0}},         // equally near: x before y
        {{NAN, 0, 0}, {1, 0, 0}},            // still a unit vector
    };
    for (const auto& c : cases) {
        const vector n = normal_at(b, c.p);
        expect_vector(n, c.n);
    }

    // Far from the origin and turned, rounding puts hit points off the face planes; the
    // normal is still the face's.
    object* far = box({-1, -1, -1}, {1, 1, 1});
    matrix r;
    rotation_matrix_deg(&r, 0, 30, 0);
    rotate_object(far, &r);
    translate_object(far, 1e6, 1e6, 1e6);
    precompute_object(far);
    const ray ray_in = {{1e6 + 0.3, 1e6 + 0.2, 1e6 - 5}, {0.01, 0.03, 1}, RAY_EYE, 1e20, 0};
    found f = intersect(far, ray_in.origin, ray_in.direction, 0);
    ASSERT_EQ(f.entries.size(), 1u);
    const vector p = vec_add(ray_in.origin, vec_scale(f.entries[0].first, ray_in.direction));
    const vector local = transform_point(*far->transform(), p);
    ASSERT_GT(std::fabs(std::fabs(local.z) - 1), 1e-10) << "the point should be off the face";
    const vector n = normal_at(far, p);
    expect_vector(n, {std::sin(PI / 6), 0, std::cos(PI / 6)}, 1e-12);
}

TEST(Box, CopiesAreIndependent) {
    zefra_test::fresh_state();
    object* b = box({0, 0, 0}, {1, 2, 3});
    matrix r;
    rotation_matrix_deg(&r, 10, 20, 30);
    rotate_object(b, &r);
    object* c = new_object();
    copy_object(c, b);
    EXPECT_EQ(c->type, T_BOX);
    EXPECT_NE(c->data, b->data);
    expect_vector(box_of(c)->corner2, {1, 2, 3});
    free_object(b);
    precompute_object(c);
    EXPECT_EQ(box_methods.count, 1);
    EXPECT_EQ(scene.primitives, 1);
    free_object(c);
}
