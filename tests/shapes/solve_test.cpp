#include "shapes/solve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "world/scene.h"

namespace zefra {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

polynomial make_poly(std::initializer_list<double> ascending) {
    polynomial p{};
    p.ord = static_cast<int16_t>(ascending.size() - 1);
    int i = 0;
    for (double c : ascending) p.coef[i++] = c;
    return p;
}

// The monic polynomial with the given roots, times `scale`.
polynomial from_roots(std::initializer_list<double> roots, double scale = 1.0) {
    polynomial p = make_poly({scale});
    for (double r : roots) poly_mul(p, p, make_poly({-r, 1}));
    return p;
}

polynomial times(const polynomial& a, const polynomial& b) {
    polynomial product;
    poly_mul(product, a, b);
    return product;
}

using solver = int (*)(polynomial&, double*, uint8_t);

std::vector<double> solve_with(solver solve, polynomial p, uint8_t all) {
    double roots[MAX_ORDER];
    const int n = solve(p, roots, all);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, MAX_ORDER);
    return std::vector<double>(roots, roots + std::max(0, std::min(n, MAX_ORDER)));
}

void expect_roots(const std::vector<double>& got, std::initializer_list<double> expected,
                  double tol, const std::string& label) {
    ASSERT_EQ(got.size(), expected.size()) << label;
    int i = 0;
    for (double e : expected) {
        EXPECT_NEAR(got[i], e, tol * std::max(1.0, std::fabs(e))) << label << ", root " << i;
        ++i;
    }
}

class SolveTest : public testing::Test {
protected:
    void SetUp() override {
        saved_tolerance_ = scene.tolerance;
        scene.tolerance = 0.001;
    }
    void TearDown() override { scene.tolerance = saved_tolerance_; }

private:
    double saved_tolerance_ = 0.0;
};

struct RootCase {
    const char* label;
    polynomial p;
    std::vector<double> expected;  // ascending
};

void check_cases(solver solve, uint8_t all, const std::vector<RootCase>& cases, double tol) {
    for (const RootCase& c : cases) {
        const std::vector<double> got = solve_with(solve, c.p, all);
        ASSERT_EQ(got.size(), c.expected.size()) << c.label;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], tol * std::max(1.0, std::fabs(c.expected[i])))
                << c.label << ", root " << i;
    }
}

TEST_F(SolveTest, ClosedFormsReturnAcceptedRootsAscending) {
    const std::vector<RootCase> cases = {
        {"constant", make_poly({5}), {}},
        {"zero polynomial", make_poly({0, 0, 0}), {}},
        {"t - 2", make_poly({-2, 1}), {2}},
        {"t + 0.0005", make_poly({0.0005, 1}), {}},
        {"t^2 - 1", make_poly({-1, 0, 1}), {1}},
        {"t^2 - 3t + 2", make_poly({2, -3, 1}), {1, 2}},
        {"-(t^2 - 3t + 2)", make_poly({-2, 3, -1}), {1, 2}},
        {"t(t + 1)", make_poly({0, 1, 1}), {}},
        {"t^2 + 1", make_poly({1, 0, 1}), {}},
        {"(t-1)(t-2)(t-3)", from_roots({1, 2, 3}), {1, 2, 3}},
        {"-2(t+1)(t-4)(t-0.5)", from_roots({-1, 4, 0.5}, -2), {0.5, 4}},
        {"t^3 - 8", make_poly({-8, 0, 0, 1}), {2}},
        {"(t-1)^2 (t-4)", from_roots({1, 1, 4}), {1, 4}},
        {"(t-2)^3", from_roots({2, 2, 2}), {2}},
        {"(t+0.5)(t+1)(t+2)", from_roots({-0.5, -1, -2}), {}},
        {"1e-13 t^4 + t - 2", make_poly({-2, 1, 0, 0, 1e-13}), {2}},
        {"(t^2-4)(t^2-9)", make_poly({36, 0, -13, 0, 1}), {2, 3}},
        {"(t-1)(t-2)(t-3)(t-5)", from_roots({1, 2, 3, 5}), {1, 2, 3, 5}},
        {"3(t+1)(t-0.25)(t-6)(t-7)", from_roots({-1, 0.25, 6, 7}, 3), {0.25, 6, 7}},
        {"(t^2+1)(t^2+4)", make_poly({4, 0, 5, 0, 1}), {}},
        {"t^4 - t", make_poly({0, -1, 0, 0, 1}), {1}},
        {"(t-1)^2 (t-3)(t-4)", from_roots({1, 1, 3, 4}), {1, 1, 3, 4}},
    };
    check_cases(solve_poly, 1, cases, 1e-9);
    check_cases(solve_poly, 0, cases, 1e-9);  // all does not matter to the closed forms
}

// The quadratic accepts a root equal to the tolerance; the other closed forms need one strictly
// above it. The roots below are computed exactly.
TEST_F(SolveTest, ToleranceBoundary) {
    scene.tolerance = 0.0;
    expect_roots(solve_with(solve_poly, make_poly({0, 1}), 1), {}, 0, "t");
    expect_roots(solve_with(solve_poly, make_poly({0, -1, 1}), 1), {0, 1}, 0, "t^2 - t");
    expect_roots(solve_with(solve_poly, make_poly({0, -1, 0, 0, 1}), 1), {1}, 0, "t^4 - t");

    scene.tolerance = 0.5;
    expect_roots(solve_with(solve_poly, make_poly({-0.5, 1}), 1), {}, 0, "t - 0.5");
    expect_roots(solve_with(solve_poly, make_poly({1, -2.5, 1}), 1), {0.5, 2}, 0,
                 "(t - 0.5)(t - 2)");
}

TEST_F(SolveTest, UnfilteredClosedForms) {
    double s[4];
    const double pair[3] = {-2, 1, 1};  // (t + 2)(t - 1), neither sorted nor filtered
    ASSERT_EQ(solve_quadratic_pair(pair, s), 2);
    EXPECT_EQ(s[0], 1.0);
    EXPECT_EQ(s[1], -2.0);
    const double double_root[3] = {1, -2, 1};
    ASSERT_EQ(solve_quadratic_pair(double_root, s), 2);
    EXPECT_EQ(s[0], 1.0);
    EXPECT_EQ(s[1], 1.0);
    const double none[3] = {1, 0, 1};
    EXPECT_EQ(solve_quadratic_pair(none, s), 0);

    const polynomial cubic = from_roots({-1, 2, 3});
    ASSERT_EQ(solve_cubic(cubic.coef, s), 3);
    std::vector<double> found(s, s + 3);
    std::sort(found.begin(), found.end());
    expect_roots(found, {-1, 2, 3}, 1e-12, "solve_cubic");

    const polynomial quartic = from_roots({-3, -1, 2, 4});
    ASSERT_EQ(solve_quartic(quartic.coef, s), 4);
    found.assign(s, s + 4);
    std::sort(found.begin(), found.end());
    expect_roots(found, {-3, -1, 2, 4}, 1e-12, "solve_quartic");
}

TEST_F(SolveTest, SturmEntryPoint) {
    const polynomial cubic = from_roots({1, 2, 3});
    expect_roots(solve_with(solve_poly_sturm, cubic, 1), {1, 2, 3}, 1e-9, "all");
    expect_roots(solve_with(solve_poly_sturm, cubic, 0), {1}, 1e-9, "nearest");
    // The double root has no sign change: the regula falsi fails and bisection finds it.
    expect_roots(solve_with(solve_poly_sturm, from_roots({1, 1, 4}), 1), {1, 4}, 1e-7,
                 "double root");
    // Here the last remainder comes out as 4.4e-16 instead of 0, so the counts see the double
    // root as two close ones; whatever is reported must still be the roots 1 and 5.
    const std::vector<double> got = solve_with(solve_poly_sturm, from_roots({1, 1, 5}), 1);
    ASSERT_GE(got.size(), 2u);
    EXPECT_NEAR(got.front(), 1.0, 1e-7);
    EXPECT_NEAR(got.back(), 5.0, 1e-9);
    for (double r : got) EXPECT_TRUE(std::fabs(r - 1) < 1e-7 || std::fabs(r - 5) < 1e-9) << r;
    expect_roots(solve_with(solve_poly_sturm, from_roots({-1, -2, -3, -4}), 1), {}, 0,
                 "negative roots");
    expect_roots(solve_with(solve_poly_sturm, from_roots({-1, 0, 0.0005}), 1), {}, 0,
                 "roots below the tolerance");

    // A received order up to 2 goes to the closed forms, which ignore `all`; a higher received
    // order uses the Sturm method even when normalising lowers it.
    expect_roots(solve_with(solve_poly_sturm, make_poly({2, -3, 1}), 0), {1, 2}, 1e-12,
                 "quadratic");
    expect_roots(solve_with(solve_poly_sturm, make_poly({2, -3, 1, 1e-13}), 0), {1}, 1e-9,
                 "quadratic after normalising");
    expect_roots(solve_with(solve_poly_sturm, make_poly({2, -3, 1, 1e-13}), 1), {1, 2}, 1e-9,
                 "quadratic after normalising, all");
    expect_roots(solve_with(solve_poly_sturm, make_poly({-2, 1, 0, 1e-13}), 1), {2}, 1e-9,
                 "linear after normalising");
    expect_roots(solve_with(solve_poly_sturm, make_poly({5, 0, 0, 1e-13}), 1), {}, 0,
                 "constant after normalising");

    // The entry points normalise the caller's record.
    polynomial p = make_poly({-2, 1, 0, 1e-13});
    double roots[MAX_ORDER];
    solve_poly_sturm(p, roots, 1);
    EXPECT_EQ(p.ord, 1);
    EXPECT_EQ(p.coef[3], 0.0);
}

TEST_F(SolveTest, HighOrdersUseTheSturmMethod) {
    const std::vector<RootCase> cases = {
        {"(t-1)...(t-5)", from_roots({1, 2, 3, 4, 5}), {1, 2, 3, 4, 5}},
        {"-(t-1)...(t-5)", from_roots({1, 2, 3, 4, 5}, -1), {1, 2, 3, 4, 5}},
        {"order 6 mixed", from_roots({-4, -0.5, 0.3, 2, 2.5, 40}, 0.1), {0.3, 2, 2.5, 40}},
        {"order 12, roots 0.5 ... 6", from_roots({0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6}),
         {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6}},
        {"t^12 - 4096", make_poly({-4096, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), {2}},
        {"t^5 + 1", make_poly({1, 0, 0, 0, 0, 1}), {}},
        {"t(t+1)(t+2)(t+3)(t+4)", from_roots({0, -1, -2, -3, -4}), {}},
        {"(t-1)^2 (t-4)(t^2+1)", times(from_roots({1, 1, 4}), make_poly({1, 0, 1})), {1, 4}},
    };
    check_cases(solve_poly, 1, cases, 1e-7);

    // With all zero only the nearest root comes back.
    for (const RootCase& c : cases) {
        const std::vector<double> got = solve_with(solve_poly, c.p, 0);
        ASSERT_EQ(got.size(), c.expected.empty() ? 0u : 1u) << c.label;
        if (!got.empty()) {
            EXPECT_NEAR(got[0], c.expected[0], 1e-7) << c.label;
        }
    }
}

TEST_F(SolveTest, SturmCountsMatchTheRoots) {
    struct Case {
        polynomial p;
        double a, b;
        int distinct;  // distinct real roots in (a, b]
    };
    const Case cases[] = {
        {from_roots({1, 2, 3}), 0, 10, 3},
        {from_roots({1, 2, 3}, -1), 1.5, 2.5, 1},
        {from_roots({1, 2, 3}, -1), -5, 0, 0},
        {from_roots({1, 1, 4}), 0, 10, 2},
        {from_roots({-2, -1, 0.5, 0.5, 0.5, 3}), -3, 1, 3},
        {from_roots({-2, -1, 0.5, 0.5, 0.5, 3}, -2), -1.5, 4, 3},
        {make_poly({1, 0, 0, 0, 0, 0, 0, 1}), -2, 2, 1},  // t^7 + 1
        {make_poly({-2, 1}), 0, 1, 0},
        {make_poly({-2, 1}), 1, 3, 1},
    };
    for (const Case& c : cases) {
        polynomial seq[MAX_ORDER + 1];
        seq[0] = c.p;
        const int last = build_sturm_sequence(seq);
        EXPECT_LE(last, c.p.ord + 1);
        EXPECT_EQ(count_sign_changes(last, seq, c.a) - count_sign_changes(last, seq, c.b),
                  c.distinct)
            << "order " << c.p.ord << " on (" << c.a << ", " << c.b << "]";
    }
}

TEST_F(SolveTest, RemainderByMonicAndNegatedDivisor) {
    // t^3 - 2t^2 + 3 = (t - 1)(t^2 - t - 1) + 2: remainder 2 of order 0.
    const polynomial u = make_poly({3, 0, -2, 1});
    polynomial r;
    EXPECT_EQ(poly_remainder(u, make_poly({-1, 1}), r), 0);
    EXPECT_DOUBLE_EQ(r.coef[0], 2.0);

    // Dividing by t^2 - 2 leaves 2t - 1 (u = (t - 2)(t^2 - 2) + 2t - 1).
    EXPECT_EQ(poly_remainder(u, make_poly({-2, 0, 1}), r), 1);
    EXPECT_DOUBLE_EQ(r.coef[0], -1.0);
    EXPECT_DOUBLE_EQ(r.coef[1], 2.0);

    // The negated divisor -(t^2 - 2) gives the same remainder up to sign.
    EXPECT_EQ(poly_remainder(u, make_poly({2, 0, -1}), r), 1);
    EXPECT_DOUBLE_EQ(std::fabs(r.coef[0]), 1.0);
    EXPECT_DOUBLE_EQ(std::fabs(r.coef[1]), 2.0);
    EXPECT_LT(r.coef[0] * r.coef[1], 0.0);
}

TEST_F(SolveTest, RegulaFalsi) {
    double out = -1;
    const double cube_minus_two[4] = {-2, 0, 0, 1};
    ASSERT_TRUE(refine_regula_falsi(3, cube_minus_two, 1, 2, &out));
    EXPECT_NEAR(out, std::cbrt(2.0), 1e-9);

    const double no_change[3] = {1, 0, 1};  // t^2 + 1
    EXPECT_FALSE(refine_regula_falsi(2, no_change, 0, 2, &out));
    const double square[3] = {1, -2, 1};  // (t - 1)^2: touches zero without a sign change
    EXPECT_FALSE(refine_regula_falsi(2, square, 0, 3, &out));

    // An end point that is already a root is returned as it is.
    const double linear[2] = {-3, 1};
    ASSERT_TRUE(refine_regula_falsi(1, linear, 3, 10, &out));
    EXPECT_EQ(out, 3.0);

    // A value that overflows makes the secant meaningless: failure, never a NaN root.
    const double steep[6] = {-1, 0, 0, 0, 0, 1e300};
    out = 5;
    EXPECT_FALSE(refine_regula_falsi(5, steep, 0, 1e10, &out));
    EXPECT_EQ(out, 5.0);
    const double not_a_number[2] = {NaN, 1};
    EXPECT_FALSE(refine_regula_falsi(1, not_a_number, 0, 1, &out));
}

// Near the top of the double range the polynomial overflows inside the bracket; the root must
// still be found by bisection.
TEST_F(SolveTest, OverflowingValuesStillGiveTheRoot) {
    const polynomial p = make_poly({-1.7e308, 0, 0, 0, 0, 7e290});
    const double root = std::pow(1.7e308 / 7e290, 0.2);
    for (uint8_t all : {0, 1})
        expect_roots(solve_with(solve_poly, p, all), {root}, 1e-9, "overflow");
}

TEST_F(SolveTest, RootsBeyondTheBracketAreNotInvented) {
    // The only positive root, 1e10, lies beyond the largest bracket (about 8.6e9).
    const polynomial far = make_poly({-1e50, 0, 0, 0, 0, 1});
    for (uint8_t all : {0, 1}) expect_roots(solve_with(solve_poly, far, all), {}, 0, "far root");

    // A root within reach is still found when another is out of it.
    const polynomial near_and_far = times(from_roots({1, 1e10}), make_poly({1, 0, 0, 1}));
    expect_roots(solve_with(solve_poly, near_and_far, 1), {1}, 1e-9, "near and far");
    expect_roots(solve_with(solve_poly, near_and_far, 0), {1}, 1e-9, "near and far, nearest");

    // A tolerance beyond the single-precision range leaves nothing to bracket.
    scene.tolerance = 1e39;
    expect_roots(solve_with(solve_poly, make_poly({-3.2e196, 0, 0, 0, 0, 1}), 1), {}, 0,
                 "huge tolerance");
}

TEST_F(SolveTest, NaNCoefficientsGiveNoRoots) {
    const polynomial cases[] = {
        make_poly({NaN, 1}),
        make_poly({2, NaN, 1}),
        make_poly({NaN, -3, 1}),
        make_poly({NaN, 11, -6, 1}),
        make_poly({-6, NaN, -6, 1}),
        make_poly({NaN, 0, -13, 0, 1}),
        make_poly({24, -50, NaN, -10, 1}),
        make_poly({NaN, 1, 1, 1, 1, 1}),
        make_poly({-120, 274, -225, 85, -15, NaN}),
    };
    for (const polynomial& p : cases)
        for (solver solve : {solve_poly, solve_poly_sturm})
            for (uint8_t all : {0, 1})
                EXPECT_EQ(solve_with(solve, p, all).size(), 0u) << "order " << p.ord;
}

// A hand-made sequence whose counts are not monotonic (2 at 0, 3 at 4, 0 at 8), which rounding
// can produce in a real sequence: the split must neither write before the output nor past the
// atmin - atmax roots it was asked for.
TEST_F(SolveTest, NonMonotonicCountsStayInsideTheOutput) {
    polynomial seq[4] = {make_poly({1}), make_poly({-6, 1}), make_poly({1}),
                         make_poly({12, -8, 1})};
    ASSERT_EQ(count_sign_changes(3, seq, 0), 2);
    ASSERT_EQ(count_sign_changes(3, seq, 4), 3);
    ASSERT_EQ(count_sign_changes(3, seq, 8), 0);

    double buffer[MAX_ORDER + 2];
    for (double& b : buffer) b = -1;
    const int n = isolate_all_roots(3, seq, 0, 8, 2, 0, buffer + 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(buffer[0], -1.0);
    for (int i = 1; i <= n; ++i) {
        EXPECT_GE(buffer[i], 0.0);
        EXPECT_LE(buffer[i], 8.0);
    }
    for (int i = n + 1; i < MAX_ORDER + 2; ++i) EXPECT_EQ(buffer[i], -1.0);
}

// Two sign changes that vanish at the same point cannot be separated: after the iteration
// limit the cluster is reported as copies of one midpoint.
TEST_F(SolveTest, InseparableClusterIsReportedAsCopies) {
    polynomial seq[4] = {make_poly({1}), make_poly({-3, 1}), make_poly({-3, 1}), make_poly({1})};
    ASSERT_EQ(count_sign_changes(3, seq, 2.9), 2);
    ASSERT_EQ(count_sign_changes(3, seq, 3.1), 0);

    double out[MAX_ORDER];
    ASSERT_EQ(isolate_all_roots(3, seq, 0, 8, 2, 0, out), 2);
    EXPECT_NEAR(out[0], 3.0, 1e-12);
    EXPECT_EQ(out[0], out[1]);

    isolate_lowest_root(3, seq, 0, 8, 2, 0, out);
    EXPECT_NEAR(out[0], 3.0, 1e-12);
}

}  // namespace
}  // namespace zefra
