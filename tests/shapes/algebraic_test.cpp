#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/composite.h"
#include "objects/intersect.h"
#include "objects/object.h"
#include "shapes/algebraic.h"
#include "support/fatal.h"
#include "support/probe.h"
#include "world/scene.h"

using namespace zefra;

namespace {

using zefra_test::found;
using zefra_test::intersect;

// The scene's only object, parsed from the items of an algebraic statement.
object* surface(const std::string& items, const std::string& before = "") {
    const auto outcome = zefra_test::parse_text(before + "algebraic { " + items + " }");
    EXPECT_EQ(outcome.status, -1) << outcome.out;
    return composite_children(scene.root);
}

hit hit_on(object* o) {
    hit h{};
    h.entry.object = o;
    return h;
}

void expect_entries(const found& f, const std::vector<std::pair<double, int>>& want,
                    double eps = 1e-7) {
    ASSERT_EQ(f.entries.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_NEAR(f.entries[i].first, want[i].first, eps) << "entry " << i;
        EXPECT_EQ(f.entries[i].second, want[i].second) << "entry " << i;
    }
}

void expect_vector(vector v, vector want, double eps = 1e-9) {
    EXPECT_NEAR(v.x, want.x, eps);
    EXPECT_NEAR(v.y, want.y, eps);
    EXPECT_NEAR(v.z, want.z, eps);
}

const char* const SPHERE = "$ x^2 + y^2 + z^2 = 1 $";

}  // namespace

// The solid is where the formula is positive: for the unit-sphere formula, outside the ball.
TEST(Algebraic, PositiveValueIsInside) {
    object* o = surface(SPHERE);
    found f = intersect(o, {0, 0, -5}, {0, 0, 1}, ALL_HITS | WANT_INSIDE);
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.inside, 1);
    expect_entries(f, {{4, 0}, {6, 1}});
    f = intersect(o, {0, 0, -5}, {0, 0, 1}, 0);
    EXPECT_EQ(f.inside, 99);  // only stored when asked for
    expect_entries(f, {{4, 0}});
    f = intersect(o, {0, 0, -5}, {0, 0, 2}, WANT_INSIDE);
    expect_entries(f, {{2, 0}});
    f = intersect(o, {0, 0, 0}, {0, 0, 1}, ALL_HITS | WANT_INSIDE);
    EXPECT_EQ(f.inside, 0);
    expect_entries(f, {{1, 1}});
    f = intersect(o, {0, 0, 5}, {0, 0, 1}, WANT_INSIDE);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.inside, 1);
    EXPECT_EQ(algebraic_methods.tests, 5);
    EXPECT_EQ(algebraic_methods.hits, 4);

    EXPECT_EQ(o->methods->inside(o, {0, 0, 0}), 0);
    EXPECT_EQ(o->methods->inside(o, {0, 2, 0}), 1);
    o->inverse = 1;
    EXPECT_EQ(o->methods->inside(o, {0, 0, 0}), 1);
    f = intersect(o, {0, 0, -5}, {0, 0, 1}, ALL_HITS | WANT_INSIDE);
    EXPECT_EQ(f.inside, 0);
    expect_entries(f, {{4, 1}, {6, 0}});

    // Written the other way round, the ball is the solid.
    object* ball = surface("$ 1 = x^2 + y^2 + z^2 $");
    EXPECT_EQ(ball->methods->inside(ball, {0, 0, 0}), 1);
    f = intersect(ball, {0, 0, -5}, {0, 0, 1}, ALL_HITS | WANT_INSIDE);
    EXPECT_EQ(f.inside, 0);
    expect_entries(f, {{4, 1}, {6, 0}});
}

// "closed": the state at the ray origin is the parity of the root count, whatever the sign of
// the formula, and it is right also when only the nearest root is queued by the Sturm method.
TEST(Algebraic, ClosedSurfacesCountRoots) {
    struct {
        const char* items;
        vector origin;
        int16_t flags;
        int inside;
        std::vector<std::pair<double, int>> entries;
    } cases[] = {
        {"$ x^2 + y^2 + z^2 = 1 $ closed", {0, 0, -5}, ALL_HITS | WANT_INSIDE, 0, {{4, 1}, {6, 0}}},
        {"$ x^2 + y^2 + z^2 = 1 $ closed", {0, 0, 0}, WANT_INSIDE, 1, {{1, 0}}},
        {"$ x^2 + y^2 + z^2 = 1 $ closed inverse", {0, 0, -5}, WANT_INSIDE, 1, {{4, 0}}},
        {"$ (x^2 + y^2 + z^2 + 0.75)^2 - 4*(x^2 + z^2) $ closed", {-5, 0, 0},
         ALL_HITS | WANT_INSIDE, 0, {{3.5, 1}, {4.5, 0}, {5.5, 1}, {6.5, 0}}},
        {"$ (x^2 + y^2 + z^2 + 0.75)^2 - 4*(x^2 + z^2) $ closed", {-5, 0, 0}, WANT_INSIDE, 0,
         {{3.5, 1}}},
        {"$ (x^2 + y^2 + z^2 + 0.75)^2 - 4*(x^2 + z^2) $ closed sturm", {-5, 0, 0}, WANT_INSIDE,
         0, {{3.5, 1}}},
        {"$ (x^2 + y^2 + z^2 + 0.75)^2 - 4*(x^2 + z^2) $ closed sturm", {-5, 0, 0},
         ALL_HITS | WANT_INSIDE, 0, {{3.5, 1}, {4.5, 0}, {5.5, 1}, {6.5, 0}}},
        {"$ (x^2 + y^2 + z^2 + 0.75)^2 - 4*(x^2 + z^2) $ closed sturm", {-2, 0, 0}, WANT_INSIDE,
         0, {{0.5, 1}}},
        // Not closed: the ring formula is negative inside the tube, so the solid is the rest.
        {"$ (x^2 + y^2 + z^2 + 0.75)^2 - 4*(x^2 + z^2) $ sturm", {-5, 0, 0}, WANT_INSIDE, 1,
         {{3.5, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        object* o = surface(c.items);
        const vector dir = c.origin.x != 0 ? vector{1, 0, 0} : vector{0, 0, 1};
        const found f = intersect(o, c.origin, dir, c.flags);
        EXPECT_EQ(f.inside, c.inside);
        expect_entries(f, c.entries);
    }
}

TEST(Algebraic, GradientNormal) {
    object* o = surface(SPHERE);
    expect_vector(o->methods->normal(hit_on(o), {0, 0, -1}), {0, 0, -1});
    const double s = std::sqrt(0.5);
    expect_vector(o->methods->normal(hit_on(o), {s, s, 0}), {s, s, 0});

    // Placed as an ellipsoid: the gradient is carried back as a normal.
    object* e = surface(std::string(SPHERE) + " scale <1, 2, 1> translate <0, 0, 10>");
    expect_vector(e->methods->normal(hit_on(e), {0, 2, 10}), {0, 1, 0});
    const double k = 1 / std::sqrt(5.0);
    expect_vector(e->methods->normal(hit_on(e), {s, 2 * s, 10}), {2 * k, k, 0});
    const found f = intersect(e, {0, -5, 10}, {0, 1, 0}, ALL_HITS);
    expect_entries(f, {{3, 0}, {7, 1}});

    // At a point where the gradient vanishes the normal is zero, not NaN.
    object* cone = surface("$ x^2 + y^2 - z^2 $");
    expect_vector(cone->methods->normal(hit_on(cone), {0, 0, 0}), {0, 0, 0});
}

// The polynomial machine truncates an exponent; the gradient machine uses the library power.
TEST(Algebraic, FractionalExponents) {
    object* o = surface("$ x^2.7 $");
    const algebraic_data* a = algebraic_of(o);
    eval_origin = {2, 0, 0};
    eval_direction = {1, 0, 0};
    polynomial q = run_poly_code(a);
    ASSERT_EQ(q.ord, 2);
    EXPECT_EQ(q.coef[0], 4);
    EXPECT_EQ(q.coef[1], 4);
    EXPECT_EQ(q.coef[2], 1);
    eval_point = {2, 0, 0};
    diff_variable = PUSH_X;
    EXPECT_DOUBLE_EQ(run_gradient_code(a), 2.7 * std::pow(2, 1.7));
    diff_variable = PUSH_Y;
    EXPECT_EQ(run_gradient_code(a), 0);

    // Where the library power has a finite value it gives the normal ...
    object* s = surface("$ x^2.5 + y^2 + z^2 = 1 $");
    const vector lib = {2.5 * std::pow(0.6, 1.5), 1.6, 0};
    const double len = std::sqrt(lib.x * lib.x + lib.y * lib.y);
    expect_vector(s->methods->normal(hit_on(s), {0.6, 0.8, 0}), {lib.x / len, lib.y / len, 0});
    // ... and where it has none (a negative base) the gradient of the polynomial the
    // intersection works with does.
    expect_vector(s->methods->normal(hit_on(s), {-0.6, 0.8, 0}), {-0.6, 0.8, 0});
    expect_vector(s->methods->normal(hit_on(s), {-1, 0, 0}), {-1, 0, 0});
    object* root = surface("$ x^0.5 + y^2 + z^2 = 2 $");
    expect_vector(root->methods->normal(hit_on(root), {0, 1, 0}), {0, 1, 0});
}

// Orders above 12 stop the program at the first intersection that builds them, not before.
TEST(Algebraic, MaxOrderAtTheFirstIntersectionThatNeedsIt) {
    object* o = surface("$ (x^2 + y^2 + z^2)^7 = 1 $");
    EXPECT_EQ(algebraic_methods.count, 1);
    EXPECT_EQ(o->methods->inside(o, {3, 2, 1}), 1);  // constants only: no order is built
    auto outcome = zefra_test::run_capturing_exit([&] { intersect(o, {0, 0, -5}, {0, 0, 1}, 0); });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "\nerror: MAX_ORDER exceeded\n");

    object* twelve = surface("$ (x^2 + y^2 + z^2)^6 = 1 $");
    found f = intersect(twelve, {0, 0, -5}, {0, 0, 1}, ALL_HITS);
    // (t - 5)^12 = 1 has coefficients up to 5^12: the Sturm method gets the roots to 1e-5.
    expect_entries(f, {{4, 0}, {6, 1}}, 1e-5);

    // x is the constant 0 along a ray with no x component: order 2 only.
    object* high_x = surface("$ x^13 + y^2 + z^2 = 1 $");
    f = intersect(high_x, {0, 0, -5}, {0, 0, 1}, ALL_HITS);
    expect_entries(f, {{4, 0}, {6, 1}});
    outcome = zefra_test::run_capturing_exit([&] { intersect(high_x, {-5, 0, 0}, {1, 0, 0}, 0); });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "\nerror: MAX_ORDER exceeded\n");
}

// Exponents of any size, sign or value are evaluated without overflow: constants are powered,
// variables past order 12 are the order error.
TEST(Algebraic, ExponentsOfAnySize) {
    const std::string floats =
        "declare huge = 1e300\ndeclare negative = -40000\n"
        "declare nan = (0 - 1)^0.5\ndeclare infinite = 1e300 * 1e300\n";
    struct {
        const char* formula;
        vector origin, dir;
        int status;           // -1: returns
        double first;         // the nearest root when it returns
    } cases[] = {
        {"$ x^40000 + y^2 + z^2 = 1 $", {0, 0, -5}, {0, 0, 1}, -1, 4},
        {"$ x^40000 + y^2 + z^2 = 1 $", {-5, 0, 0}, {1, 0, 0}, 1, 0},
        {"$ x^huge + y^2 + z^2 = 1 $", {-5, 0, 0}, {1, 0, 0}, 1, 0},
        {"$ x^infinite + y^2 + z^2 = 1 $", {-5, 0, 0}, {1, 0, 0}, 1, 0},
        {"$ x^2 + y^2 + z^2 = 1.0001^40000 $", {0, 0, -20}, {0, 0, 1}, -1,
         20 - std::sqrt(std::pow(1.0001, 40000))},
        {"$ x^2 + y^2 + z^2 = 4 + 0.5^huge $", {0, 0, -5}, {0, 0, 1}, -1, 3},
        {"$ x^negative + y^2 + z^2 = 2 $", {0, 0, -5}, {0, 0, 1}, -1, 4},
        {"$ x^nan + y^2 + z^2 = 2 $", {0, 0, -5}, {0, 0, 1}, -1, 4},
        {"$ x^0.9 + y^2 + z^2 = 2 $", {0, 0, -5}, {0, 0, 1}, -1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        object* o = surface(c.formula, floats);
        found f;
        const auto outcome =
            zefra_test::run_capturing_exit([&] { f = intersect(o, c.origin, c.dir, 0); });
        EXPECT_EQ(outcome.status, c.status);
        if (c.status == 1) {
            EXPECT_EQ(outcome.out, "\nerror: MAX_ORDER exceeded\n");
        } else {
            ASSERT_EQ(f.entries.size(), 1u);
            EXPECT_NEAR(f.entries[0].first, c.first, 1e-7);
        }
    }
}

// The shared stacks grow with the longest formula and are never run past, however deep.
TEST(Algebraic, SharedStacksGrowWithTheLongestFormula) {
    release_formula_stacks();
    // 5 and 9 instructions.
    const auto outcome = zefra_test::parse_text(
        "algebraic { $ x^2 + 1 $ }\nalgebraic { $ x^2 + y^2 + 1 $ }");
    ASSERT_EQ(outcome.status, -1) << outcome.out;
    object* second = composite_children(scene.root);
    object* first = second->next;
    EXPECT_EQ(algebraic_of(first)->instruction_count, 5);
    EXPECT_EQ(algebraic_of(second)->instruction_count, 9);
    // Each tracing thread has its own stacks: preparing the surfaces here sizes this thread's.
    precompute_object(first);
    precompute_object(second);
    EXPECT_EQ(formula_stack_capacity(), 10);

    // x + (x + (x + ... )) = 3000: every x stays on the stack until the end.
    std::string deep;
    for (int i = 0; i < 2999; i++) deep += "x + (";
    deep += "x" + std::string(2999, ')') + " = 3000";
    object* plane = surface("$ " + deep + " $");
    EXPECT_EQ(algebraic_of(plane)->instruction_count, 6001);
    found f = intersect(plane, {-5, 0, 0}, {1, 0, 0}, ALL_HITS | WANT_INSIDE);
    EXPECT_EQ(formula_stack_capacity(), 6002);
    expect_entries(f, {{6, 1}});
    expect_vector(plane->methods->normal(hit_on(plane), {1, 0, 0}), {1, 0, 0});

    // A surface that never went through the precompute pass (a copy made later) still gets
    // stacks deep enough before its formula runs.
    release_formula_stacks();
    object* copy = new_object();
    copy_object(copy, plane);
    f = intersect(copy, {-5, 0, 0}, {1, 0, 0}, WANT_INSIDE);
    expect_entries(f, {{6, 1}});
    EXPECT_GE(formula_stack_capacity(), 6001);
    free_object(copy);
}

TEST(Algebraic, CopyOwnsItsInstructions) {
    object* o = surface("$ x^2 + y^2 + z^2 = 1 $ sturm closed");
    object* c = new_object();
    copy_object(c, o);
    const algebraic_data* a = algebraic_of(c);
    EXPECT_NE(a->formula_code, algebraic_of(o)->formula_code);
    EXPECT_EQ(a->instruction_count, 13);
    EXPECT_EQ(a->sturm, 1);
    EXPECT_EQ(a->closed, 1);
    // A copy of the copy outlives it.
    object* c2 = new_object();
    copy_object(c2, c);
    free_object(c);
    const found f = intersect(c2, {0, 0, -5}, {0, 0, 1}, ALL_HITS | WANT_INSIDE);
    expect_entries(f, {{4, 1}, {6, 0}});
    free_object(c2);
}
