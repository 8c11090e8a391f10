#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/intersect.h"
#include "objects/object.h"
#include "shapes/box.h"
#include "shapes/superquadric.h"
#include "support/fatal.h"
#include "support/probe.h"
#include "world/scene.h"

using namespace zefra;

namespace {

struct found {
    uint8_t result;
    uint8_t inside;
    std::vector<double> t;
    std::vector<int> entering;
};

found intersect(object* o, vector origin, vector dir, int16_t flags) {
    const zefra_test::found probe = zefra_test::intersect(o, origin, dir, flags);
    found f{probe.result, probe.inside, {}, {}};
    for (const auto& [t, entering] : probe.entries) {
        f.t.push_back(t);
        f.entering.push_back(entering);
    }
    return f;
}

object* superq(vector exponents) {
    object* o = new_superq();
    superq_of(o)->exponents = exponents;
    return o;
}

vector normal_at(object* o, vector p) {
    hit h{};
    h.entry.object = o;
    return o->methods->normal(h, p);
}

void expect_near(vector a, vector b, double eps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

constexpr double STEP = 0.0005;

}  // namespace

TEST(Superq, SphereRootsFlagsAndTheBoxStatistics) {
    zefra_test::fresh_state();
    object* s = superq({2, 2, 2});
    found f = intersect(s, {0, 0, -5}, {0, 0, 1}, ALL_HITS);
    ASSERT_EQ(f.t.size(), 2u);
    EXPECT_NEAR(f.t[0], 4, STEP);
    EXPECT_LE(f.t[0], 4);  // the entry bracket's outer end
    EXPECT_NEAR(f.t[1], 6, STEP);
    EXPECT_EQ(f.entering, (std::vector<int>{1, 0}));
    EXPECT_EQ(f.inside, 0);
    EXPECT_EQ(superq_methods.tests, 1);
    EXPECT_EQ(superq_methods.hits, 1);
    EXPECT_EQ(box_methods.tests, 1);  // the pre-test counts as a box test
    EXPECT_EQ(box_methods.hits, 1);

    // Without ALL_HITS or WANT_INSIDE only the entry; WANT_INSIDE alone also finds the exit.
    ray r = {{0, 0, -5}, {0, 0, 1}, RAY_EYE, 1e20, 0};
    double roots[SUPERQ_MAX_ROOTS];
    EXPECT_EQ(intersect_superq(superq_of(s), &r, roots, 0), 1);
    EXPECT_EQ(intersect_superq(superq_of(s), &r, roots, WANT_INSIDE), 2);
    f = intersect(s, {0, 0, -5}, {0, 0, 1}, 0);
    EXPECT_EQ(f.t.size(), 1u);

    // Misses at the box: pointing away, or passing beside it. Each still counts one box test.
    box_methods.tests = box_methods.hits = superq_methods.hits = 0;
    EXPECT_EQ(intersect(s, {0, 0, -5}, {0, 0, -1}, ALL_HITS).result, 0);
    EXPECT_EQ(intersect(s, {0, 0, -5}, {1, 0, 0}, ALL_HITS).result, 0);
    EXPECT_EQ(box_methods.tests, 2);
    EXPECT_EQ(box_methods.hits, 0);
    // Passing the sphere at 1.0005 from its centre: the box is hit, the search finds nothing.
    EXPECT_EQ(intersect(s, {0, 1.0005, -5}, {0, 0, 1}, ALL_HITS).result, 0);
    EXPECT_EQ(box_methods.hits, 1);
    EXPECT_EQ(superq_methods.hits, 0);

    // From the centre: the exit only, and the ray starts inside.
    f = intersect(s, {0, 0, 0}, {0, 0, 1}, ALL_HITS);
    ASSERT_EQ(f.t.size(), 1u);
    EXPECT_NEAR(f.t[0], 1, STEP);
    EXPECT_EQ(f.inside, 1);
    EXPECT_EQ(f.entering[0], 0);

    s->inverse = 1;
    f = intersect(s, {0, 0, -5}, {0, 0, 1}, ALL_HITS);
    EXPECT_EQ(f.entering, (std::vector<int>{0, 1}));
    EXPECT_EQ(f.inside, 1);
    free_object(s);
}

TEST(Superq, InsideNormalAndBounds) {
    zefra_test::fresh_state();
    object* s = superq({2, 2, 2});
    EXPECT_EQ(s->methods->inside(s, {0, 0, 0}), 1);
    EXPECT_EQ(s->methods->inside(s, {1, 1, 0}), 0);
    expect_near(normal_at(s, {0.6, 0.8, 0}), {0.6, 0.8, 0}, 1e-12);
    // The slope function: sign(c) (e - 1) |c|^(e - 1) per axis.
    object* mixed = superq({3, 2, 4});
    const vector p = {0.5, -0.5, 0.5};
    const vector g = {2 * 0.25, -1 * 0.5, 3 * 0.125};
    expect_near(normal_at(mixed, p), vec_normalize(g), 1e-12);

    scale_object(s, 2, 1, 1);
    matrix r;
    rotation_matrix_deg(&r, 0, 0, 90);
    rotate_object(s, &r);
    translate_object(s, 0, 0, 5);
    EXPECT_EQ(s->methods->inside(s, {0, 1.9, 5}), 1);
    EXPECT_EQ(s->methods->inside(s, {1.9, 0, 5}), 0);
    s->inverse = 1;
    EXPECT_EQ(s->methods->inside(s, {0, 1.9, 5}), 0);
    expect_near(normal_at(s, {0, 2, 5}), {0, 1, 0}, 1e-12);
    precompute_object(s);
    const double m = 0.001;
    expect_near(s->bbox_min, {-1.001 - m, -2.002 - m, 5 - 1.001 - m}, 1e-12);
    expect_near(s->bbox_max, {1.001 + m, 2.002 + m, 5 + 1.001 + m}, 1e-12);
    EXPECT_EQ(superq_methods.count, 1);
    EXPECT_EQ(scene.primitives, 1);
    free_object(s);
    free_object(mixed);
}

TEST(Superq, RoundedCubeShowsItsWholeFace) {
    zefra_test::fresh_state();
    object* s = superq({10, 10, 10});
    // Straight at the face near its edge, where f along the ray stays above 1/9: the whole
    // face is there, not only its middle.
    for (double x : {0.0, 0.5, 0.85, 0.95}) {
        const found f = intersect(s, {x, 0, -5}, {0, 0, 1}, ALL_HITS);
        const double z = std::pow(1 - std::pow(x, 10), 0.1);
        ASSERT_EQ(f.t.size(), 2u) << x;
        EXPECT_NEAR(f.t[0], 5 - z, STEP) << x;
        EXPECT_NEAR(f.t[1], 5 + z, STEP) << x;
    }
    EXPECT_EQ(intersect(s, {1.0002, 0, -5}, {0, 0, 1}, ALL_HITS).t.size(), 0u);
    // Slanted rays through a box of unequal exponents agree with the inside test along them.
    object* mixed = superq({1.5, 6, 3});
    for (int i = 0; i < 40; i++) {
        const vector origin = {-3, 0.05 * i - 1, 0.3};
        const vector dir = {1, 0.1, 0.05};
        const found f = intersect(mixed, origin, dir, ALL_HITS);
        bool any_inside = false;
        for (int k = 0; k < 6000; k++)
            if (mixed->methods->inside(mixed, vec_add(origin, vec_scale(k * 0.001, dir))))
                any_inside = true;
        EXPECT_EQ(!f.t.empty(), any_inside) << i;
        for (double t : f.t) {
            const vector before = vec_add(origin, vec_scale(t - 0.002, dir));
            const vector after = vec_add(origin, vec_scale(t + 0.002, dir));
            EXPECT_NE(mixed->methods->inside(mixed, before), mixed->methods->inside(mixed, after))
                << i << " at " << t;
        }
    }
    free_object(s);
    free_object(mixed);
}

TEST(Superq, ExponentsOfOneAndBelow) {
    zefra_test::fresh_state();
    // Exponents 1: an octahedron |x| + |y| + |z| < 1.
    object* octa = superq({1, 1, 1});
    found f = intersect(octa, {0.3, 0.3, -5}, {0, 0, 1}, ALL_HITS);
    ASSERT_EQ(f.t.size(), 2u);
    EXPECT_NEAR(f.t[0], 4.6, STEP);
    EXPECT_NEAR(f.t[1], 5.4, STEP);
    EXPECT_EQ(intersect(octa, {0.6, 0.6, -5}, {0, 0, 1}, ALL_HITS).t.size(), 0u);
    expect_near(normal_at(octa, {0.3, 0.3, -0.4}), vec_normalize({1, 1, -1}), 1e-12);

    // Exponents 1/2: a star with arms along the axes. Down the middle of an arm's side...
    object* star = superq({0.5, 0.5, 0.5});
    const double z = std::pow(1 - 2 * std::sqrt(0.1), 2);
    f = intersect(star, {0.1, 0.1, -5}, {0, 0, 1}, ALL_HITS);
    ASSERT_EQ(f.t.size(), 2u);
    EXPECT_NEAR(f.t[0], 5 - z, STEP);
    EXPECT_NEAR(f.t[1], 5 + z, STEP);
    EXPECT_EQ(f.entering, (std::vector<int>{1, 0}));
    EXPECT_EQ(intersect(star, {0.5, 0.5, -5}, {0, 0, 1}, ALL_HITS).t.size(), 0u);
    // ...and across two arms: in, out between them, in again, out.
    f = intersect(star, {-3, 3.6, 0}, {1, -1, 0}, ALL_HITS);
    ASSERT_EQ(f.t.size(), 4u);
    EXPECT_EQ(f.entering, (std::vector<int>{1, 0, 1, 0}));
    for (double t : f.t)
        EXPECT_NE(star->methods->inside(star, {-3 + t - 0.001, 3.6 - t + 0.001, 0}),
                  star->methods->inside(star, {-3 + t + 0.001, 3.6 - t - 0.001, 0}))
            << t;
    f = intersect(star, {-3, 3.6, 0}, {1, -1, 0}, 0);
    EXPECT_EQ(f.t.size(), 1u);
    // Normals are finite and point outward; at a cusp, where a coordinate is 0, along the
    // cusp's axes.
    expect_near(normal_at(star, {0.1, 0.1, -z}),
                vec_normalize({1 / std::sqrt(0.1), 1 / std::sqrt(0.1), -1 / std::sqrt(z)}),
                1e-9);
    expect_near(normal_at(star, {0.25, 0.25, 0}), {0, 0, 1}, 0);
    expect_near(normal_at(star, {-1, 0, 0}), vec_normalize({0, 1, 1}), 1e-15);
    free_object(octa);
    free_object(star);
}

TEST(Superq, SearchesThatRunOutOfStepsWarn) {
    // 1e13 units away the doubles are 0.002 apart, coarser than the step bound of 0.0005: no
    // bisection there gets the bracket below it, and each stops after its 200 steps.
    const double far = 1e13;
    std::vector<double> t;
    auto run = [&](int debug, vector origin, vector dir) {
        return zefra_test::run_capturing_exit([&] {
                   zefra_test::fresh_state();
                   scene.debug = debug;
                   object* s = superq({2, 2, 2});
                   t = intersect(s, origin, dir, ALL_HITS).t;
                   free_object(s);
               })
            .out;
    };
    const std::string w = "\nwarning: intersect_superq(): can't converge\n";
    // A hit: the entry search warns only in debug mode, the exit search always.
    EXPECT_EQ(run(0, {0, 0, -far}, {0, 0, 1}), w);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0], far - 1, 0.01);
    EXPECT_NEAR(t[1], far + 1, 0.01);
    EXPECT_EQ(run(4, {0, 0, -far}, {0, 0, 1}), w + w);
    // A near miss runs the search for an inside point to its end.
    EXPECT_EQ(run(0, {0, 1.0005, -far}, {0, 0, 1}), "");
    EXPECT_EQ(run(4, {0, 1.0005, -far}, {0, 0, 1}), w);
    EXPECT_TRUE(t.empty());
    // Entering the box at (0.95, 0, -1.001) already moving away from the surface: the early
    // miss, no search.
    EXPECT_EQ(run(4, {0.95 - far, 0, -1.001 - 0.01 * far}, {1, 0, 0.01}), "");
    EXPECT_TRUE(t.empty());
}
