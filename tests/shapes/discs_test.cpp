#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/intersect.h"
#include "objects/object.h"
#include "shapes/discs.h"
#include "shapes/placement.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;

namespace {

std::vector<double> hits_of(object* o, vector origin, vector dir, double nearest = 1e20) {
    ray r = {origin, dir, RAY_EYE, nearest, 0};
    queue_entry* q = new_queue();
    uint8_t inside = 0;
    o->methods->intersect(q, o, &r, ALL_HITS, &inside);
    std::vector<double> ts;
    for (queue_entry* e = q; e != nullptr && e->object != nullptr; e = e->next) ts.push_back(e->t);
    free_queue(q);
    return ts;
}

object* disc(vector centre, vector normal, double outer, double inner = -1) {
    object* o = new_disc();
    disc_of(o)->centre = centre;
    disc_of(o)->disc_normal = normal;
    disc_of(o)->outer_radius = outer;
    disc_of(o)->inner_radius = inner;
    return o;
}

vector normal_of(object* o) {
    hit h{};
    h.entry.object = o;
    return o->methods->normal(h, {0, 0, 0});
}

void expect_near(vector a, vector b, double eps = 1e-12) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

using T = std::vector<double>;

}  // namespace

TEST(Disc, PlaneTestAndTheRingBetweenTheRadii) {
    zefra_test::fresh_state();
    object* full = disc({0, 0, 0}, {0, 1, 0}, 1);
    object* ring = disc({0, 0, 0}, {0, 1, 0}, 1, 0.5);
    precompute_object(full);
    precompute_object(ring);
    struct {
        vector origin;
        T full, ring;
    } cases[] = {
        {{0, 5, 0}, {5}, {}},               // the centre is in the hole
        {{0.5, 5, 0.5}, {5}, {5}},          // r = 0.707
        {{1, 5, 0}, {}, {}},                // r = 1 is not below the outer radius
        {{0.5, 5, 0}, {5}, {}},             // r = 0.5 is not above the inner radius
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hits_of(full, c.origin, {0, -1, 0}), c.full) << c.origin.x;
        EXPECT_EQ(hits_of(ring, c.origin, {0, -1, 0}), c.ring) << c.origin.x;
    }
    // In the plane: never a hit. Behind the origin, or beyond the nearest hit so far: none.
    EXPECT_EQ(hits_of(full, {-5, 0, 0}, {1, 0, 0}), T{});
    EXPECT_EQ(hits_of(full, {0, -5, 0}, {0, -1, 0}), T{});
    EXPECT_EQ(hits_of(full, {0, 5, 0}, {0, -1, 0}, 4), T{});
    EXPECT_EQ(disc_methods.tests, 11);
    EXPECT_EQ(disc_methods.hits, 4);
    // A disc has no inside; its entries are never entering.
    ray r = {{0, 5, 0}, {0, -1, 0}, RAY_EYE, 1e20, 0};
    queue_entry* q = new_queue();
    uint8_t inside = 7;
    full->methods->intersect(q, full, &r, ALL_HITS, &inside);
    EXPECT_EQ(q->entering, 0);
    EXPECT_EQ(q->inner_object, nullptr);
    free_queue(q);
    free_object(full);
    free_object(ring);
}

TEST(Disc, PlacementInItsDataOrThroughATransform) {
    zefra_test::fresh_state();
    object* d = disc({1, 0, 0}, {0, 2, 0}, 1, 0.25);
    expect_near(normal_of(d), {0, 1, 0});

    scale_object(d, 2, 2, 2);
    EXPECT_EQ(d->transform(), nullptr);
    expect_near(disc_of(d)->centre, {2, 0, 0});
    EXPECT_DOUBLE_EQ(disc_of(d)->outer_radius, 2);
    EXPECT_DOUBLE_EQ(disc_of(d)->inner_radius, 0.5);

    // A mirror moves the centre and turns the normal; the radii stay positive.
    scale_object(d, -1, 1, -1);
    EXPECT_EQ(d->transform(), nullptr);
    expect_near(disc_of(d)->centre, {-2, 0, 0});
    EXPECT_DOUBLE_EQ(disc_of(d)->outer_radius, 2);

    matrix r;
    rotation_matrix_deg(&r, 0, 0, 90);
    rotate_object(d, &r);
    translate_object(d, 0, 0, 3);
    EXPECT_EQ(d->transform(), nullptr);
    expect_near(disc_of(d)->centre, {0, -2, 3});
    expect_near(normal_of(d), {-1, 0, 0});

    // An unequal scale goes into a transform, and everything after it too.
    scale_object(d, 1, 2, 1);
    ASSERT_NE(d->transform(), nullptr);
    const disc_data before = *disc_of(d);
    scale_object(d, 2, 2, 2);
    translate_object(d, 1, 0, 0);
    rotate_object(d, &r);
    EXPECT_EQ(disc_of(d)->centre.z, before.centre.z);
    EXPECT_EQ(disc_of(d)->outer_radius, before.outer_radius);
    precompute_object(d);
    // In the world the ring now lies in the plane y = 1 around (8, 1, 6), with the semi-axes
    // 8 along x and 4 along z (inner ones 2 and 1); its normal (-1,0,0) has become (0,-1,0).
    ray down = {{4, 10, 6}, {0, -1, 0}, RAY_EYE, 1e20, 0};
    ray in_hole = {{7, 10, 6}, {0, -1, 0}, RAY_EYE, 1e20, 0};
    ray beyond = {{8, 10, 9.9}, {0, -1, 0}, RAY_EYE, 1e20, 0};
    queue_entry* q = new_queue();
    uint8_t inside = 0;
    EXPECT_EQ(d->methods->intersect(q, d, &in_hole, 0, &inside), 0);
    EXPECT_EQ(d->methods->intersect(q, d, &beyond, 0, &inside), 1);  // 3.9 of 4 along z
    free_queue(q);
    q = new_queue();
    ASSERT_EQ(d->methods->intersect(q, d, &down, 0, &inside), 1);  // half-way along x
    EXPECT_NEAR(q->t, 9, 1e-9);
    hit h{};
    h.entry = *q;
    expect_near(d->methods->normal(h, {4, 1, 6}), {0, -1, 0}, 1e-12);
    free_queue(q);
    free_object(d);
}

TEST(Disc, BoundingBoxOfTheRim) {
    zefra_test::fresh_state();
    const double m = 0.001;  // the margin every box is widened by
    object* flat = disc({0, 0, 0}, {0, 1, 0}, 1);
    precompute_object(flat);
    expect_near(flat->bbox_min, {-1 - m, -m, -1 - m});
    expect_near(flat->bbox_max, {1 + m, m, 1 + m});
    object* moved = disc({5, 0, 0}, {0, 1, 0}, 1);
    precompute_object(moved);
    EXPECT_NEAR(moved->bbox_min.x, 4 - m, 1e-12);
    EXPECT_NEAR(moved->bbox_max.x, 6 + m, 1e-12);

    // Tilted, then stretched through a transform after a rotation: the box is that of the rim.
    object* tilted = disc({1, 2, 3}, {1, 2, 2}, 1.5);
    scale_object(tilted, 1, 3, 1);
    matrix r;
    rotation_matrix_deg(&r, 30, 40, 50);
    rotate_object(tilted, &r);
    scale_object(tilted, 2, 1, 0.5);
    precompute_object(tilted);
    // The rim sampled in the disc's own space and carried to the world by the exact inverse of
    // the transform.
    const disc_data* d = disc_of(tilted);
    const vector n = vec_normalize(d->disc_normal);
    const vector u = vec_normalize(vec_cross(n, {1, 0, 0}));
    const vector v = vec_cross(n, u);
    matrix w;
    ASSERT_TRUE(invert_affine(&w, tilted->transform()));
    vector lo = {1e20, 1e20, 1e20}, hi = {-1e20, -1e20, -1e20};
    for (int i = 0; i < 3600; i++) {
        const double a = 2 * PI * i / 3600;
        const vector own = vec_add(
            d->centre, vec_scale(d->outer_radius, vec_add(vec_scale(std::cos(a), u),
                                                          vec_scale(std::sin(a), v))));
        const vector p = transform_point(w, own);
        extend_bounds(&lo, &hi, p.x, p.y, p.z);
    }
    expect_near(tilted->bbox_min, vec_sub(lo, {m, m, m}), 1e-5);
    expect_near(tilted->bbox_max, vec_add(hi, {m, m, m}), 1e-5);
    free_object(flat);
    free_object(moved);
    free_object(tilted);
}

TEST(Disc, ZeroNormalWarnsAndIsNeverHit) {
    object* d = nullptr;
    const auto out = zefra_test::run_capturing_exit([&] {
        zefra_test::fresh_state();
        d = disc({1, 2, 3}, {0, 0, 0}, 1);
        precompute_object(d);
    });
    EXPECT_EQ(out.status, -1);
    EXPECT_EQ(out.out, "\nwarning: disc has a zero normal\n");
    EXPECT_TRUE(std::isfinite(d->bbox_min.x) && std::isfinite(d->bbox_max.z));
    EXPECT_EQ(hits_of(d, {1, 2, -5}, {0, 0, 1}), T{});
    free_object(d);
}
