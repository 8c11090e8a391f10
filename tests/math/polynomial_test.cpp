#include "math/polynomial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

#include "base/messages.h"
#include "world/scene.h"

namespace zefra {
namespace {

// Coefficients in ascending powers; entries above the order are filled with a marker so that
// tests can see what an operation leaves alone.
constexpr double UNUSED = 777.0;

polynomial make_poly(std::initializer_list<double> ascending) {
    polynomial p;
    for (double& c : p.coef) c = UNUSED;
    p.ord = static_cast<int16_t>(ascending.size() - 1);
    int i = 0;
    for (double c : ascending) p.coef[i++] = c;
    return p;
}

void expect_coefs(const polynomial& p, std::initializer_list<double> ascending) {
    ASSERT_EQ(p.ord, static_cast<int>(ascending.size()) - 1);
    int i = 0;
    for (double c : ascending) {
        EXPECT_EQ(p.coef[i], c) << "coefficient " << i;
        ++i;
    }
}

// Runs fn, which must end through the fatal path, and returns what it wrote to standard output.
template <class F>
std::string fatal_output(F fn) {
    const exit_handler previous = set_exit_handler([](int status) { throw status; });
    FILE* previous_stream = message_stream;
    message_stream = nullptr;
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        fn();
    } catch (int s) {
        status = s;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    message_stream = previous_stream;
    set_exit_handler(previous);
    EXPECT_EQ(status, 1);
    return out;
}

TEST(PolyArithmetic, AddAndSubtractTakeTheLargerOrderWithoutTrimming) {
    const polynomial a = make_poly({1, 2, 3});
    const polynomial b = make_poly({10, 20, 30, 40, 50, 60});
    polynomial sum = make_poly({0});
    poly_add(sum, a, b);
    expect_coefs(sum, {11, 22, 33, 40, 50, 60});
    EXPECT_EQ(sum.coef[6], UNUSED);  // entries above the order are left alone

    polynomial diff = make_poly({0});
    poly_sub(diff, a, b);
    expect_coefs(diff, {-9, -18, -27, -40, -50, -60});

    // 2t + 1 minus 2t keeps order 1 with a zero leading coefficient.
    poly_sub(diff, make_poly({1, 2}), make_poly({0, 2}));
    expect_coefs(diff, {1, 0});
}

TEST(PolyArithmetic, InPlaceFormsReadBeforeWriting) {
    polynomial a = make_poly({1, 2});
    const polynomial b = make_poly({5, 6, 7});
    poly_add(a, a, b);
    expect_coefs(a, {6, 8, 7});

    polynomial c = make_poly({1, 1, 1, 1});
    polynomial d = make_poly({4, 3});
    poly_sub(d, c, d);  // destination is the second operand, of lower order
    expect_coefs(d, {-3, -2, 1, 1});

    polynomial e = make_poly({1, -2, 0});
    poly_neg(e, e);
    expect_coefs(e, {-1, 2, -0.0});
    EXPECT_EQ(e.coef[3], UNUSED);

    polynomial f = make_poly({0});
    poly_copy(f, b);
    expect_coefs(f, {5, 6, 7});
    EXPECT_EQ(f.coef[3], UNUSED);
}

TEST(PolyMul, MultipliesAndAllowsAliasing) {
    polynomial out = make_poly({0});
    poly_mul(out, make_poly({1, 1}), make_poly({-1, 1}));
    expect_coefs(out, {-1, 0, 1});

    // (2 - t + 3t^2)(4 + 5t) = 8 + 6t + 7t^2 + 15t^3
    poly_mul(out, make_poly({2, -1, 3}), make_poly({4, 5}));
    expect_coefs(out, {8, 6, 7, 15});

    polynomial sq = make_poly({1, 2, 3});
    poly_mul(sq, sq, sq);  // (1 + 2t + 3t^2)^2
    expect_coefs(sq, {1, 4, 10, 12, 9});
}

TEST(PolyMul, OrderTwelveIsTheLimit) {
    polynomial six = make_poly({1, 1, 1, 1, 1, 1, 1});
    polynomial seven = make_poly({1, 1, 1, 1, 1, 1, 1, 1});
    polynomial out = make_poly({0});
    poly_mul(out, six, six);
    ASSERT_EQ(out.ord, 12);
    EXPECT_EQ(out.coef[6], 7.0);
    EXPECT_EQ(out.coef[12], 1.0);

    polynomial untouched = make_poly({42});
    EXPECT_EQ(fatal_output([&] { poly_mul(untouched, seven, six); }),
              "\nerror: MAX_ORDER exceeded\n");
    expect_coefs(untouched, {42});
}

TEST(PolyPow, SquareAndMultiply) {
    const double binomial12[13] = {1, 12, 66, 220, 495, 792, 924, 792, 495, 220, 66, 12, 1};
    polynomial base = make_poly({1, 1});
    polynomial result = make_poly({0});
    poly_pow(result, 12, base);
    ASSERT_EQ(result.ord, 12);
    for (int i = 0; i <= 12; ++i) EXPECT_EQ(result.coef[i], binomial12[i]) << i;

    // Odd exponent and a result that is also the base.
    polynomial p = make_poly({-2, 1});
    poly_pow(p, 3, p);
    expect_coefs(p, {-8, 12, -6, 1});

    for (int16_t n : {0, -1, -32768}) {
        base = make_poly({3, 4, 5});
        poly_pow(result, n, base);
        expect_coefs(result, {1});
    }
}

TEST(PolyPow, OverflowIsFatalExactlyPastTwelve) {
    polynomial base = make_poly({1, 1});
    polynomial result = make_poly({0});
    EXPECT_EQ(fatal_output([&] { poly_pow(result, 13, base); }), "\nerror: MAX_ORDER exceeded\n");

    // Constants can be raised to any power.
    base = make_poly({2});
    poly_pow(result, 30, base);
    expect_coefs(result, {1073741824.0});

    // t^2 to the 6th is order 12 and fine; to the 7th it is not.
    base = make_poly({0, 0, 1});
    poly_pow(result, 6, base);
    EXPECT_EQ(result.ord, 12);
    base = make_poly({0, 0, 1});
    EXPECT_EQ(fatal_output([&] { poly_pow(result, 7, base); }), "\nerror: MAX_ORDER exceeded\n");
}

TEST(PolyNormalize, ZeroesTinyCoefficientsClearsTheTailAndTrims) {
    struct Case {
        polynomial in;
        polynomial expected;
    };
    const Case cases[] = {
        {make_poly({2, 0, 0, 1e-13}), make_poly({2})},
        {make_poly({0, 0, 0}), make_poly({0})},
        {make_poly({1e-12, -9e-13, 5}), make_poly({1e-12, 0, 5})},  // the bound is strict
        {make_poly({-3e-13, 1, -1e-13, 0}), make_poly({0, 1})},
        {make_poly({1e-13}), make_poly({0})},
    };
    for (const Case& c : cases) {
        polynomial p = c.in;
        poly_normalize(p);
        ASSERT_EQ(p.ord, c.expected.ord);
        for (int i = 0; i <= MAX_ORDER; ++i)
            EXPECT_EQ(p.coef[i], i <= p.ord ? c.expected.coef[i] : 0.0) << "coefficient " << i;
    }
}

TEST(PolyEval, HornerFromTheTop) {
    const double constant[1] = {-3.5};
    for (double x : {-1e300, -1.0, 0.0, 2.0, 1e300, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(poly_eval(x, 0, constant), -3.5);

    const double cubic[4] = {-6, 11, -6, 1};  // (t - 1)(t - 2)(t - 3)
    for (double x : {-2.0, 0.0, 1.0, 1.5, 2.0, 4.0, 10.0})
        EXPECT_EQ(poly_eval(x, 3, cubic), (x - 1) * (x - 2) * (x - 3)) << x;
    // Only coefficients up to the given order are used.
    EXPECT_EQ(poly_eval(2.0, 1, cubic), 16.0);
}

}  // namespace
}  // namespace zefra
