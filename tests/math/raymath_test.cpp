/*
 * Fixes the conventions that the matrix helpers and the random number table must keep: rotation
 * order, the world-to-object direction of composed transforms, output that may alias an input, and
 * the exact sequence of draws. The random tests share one global generator, so each calls
 * rnd_reset before drawing.
 */
#include <gtest/gtest.h>

#include "math/raymath.h"

using namespace zefra;

namespace {

void expect_near(vector a, vector b, double eps = 1e-12) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace

TEST(RayMath, SafeAtan2AndZeroVector) {
    EXPECT_DOUBLE_EQ(safe_atan2(1, 0), PI / 2);
    // With x equal to 0 only a positive y gives PI / 2, so the origin falls on the negative side,
    // unlike std::atan2, which gives 0 there.
    EXPECT_DOUBLE_EQ(safe_atan2(0, 0), -PI / 2);
    EXPECT_DOUBLE_EQ(safe_atan2(-1, 0), -PI / 2);
    EXPECT_DOUBLE_EQ(safe_atan2(1, 1), PI / 4);
    EXPECT_TRUE(is_zero_vector(1e-11, 1e-11, 1e-11));
    EXPECT_FALSE(is_zero_vector(1e-10, 0, 0));
}

TEST(RayMath, RotationMatricesTurnAboutXThenYThenZ) {
    matrix m;
    rotation_matrix_deg(&m, 90, 0, 0);
    expect_near(transform_point(m, {0, 1, 0}), {0, 0, 1});
    rotation_matrix_deg(&m, 0, 0, 90);
    expect_near(transform_point(m, {1, 0, 0}), {0, 1, 0});
    rotation_matrix_deg(&m, 0, 90, 0);
    expect_near(transform_point(m, {0, 0, 1}), {1, 0, 0});
    // x first, then z: the y axis goes to z under x, and z stays under z.
    rotation_matrix_deg(&m, 90, 0, 90);
    // The opposite order would send the y axis to -x under z, and the x turn would leave it there.
    expect_near(transform_point(m, {0, 1, 0}), {0, 0, 1});
    expect_near(transform_point(m, {1, 0, 0}), {0, 1, 0});
}

TEST(RayMath, WorldToObjectTransformAndItsInverse) {
    matrix t;
    identity_matrix(&t);
    compose_scale(&t, {2, 1, 1});
    compose_translate(&t, {1, 0, 0});
    // Composing applies the inverse of each step, the latest first: 3 - 1 = 2, then 2 / 2 = 1. The
    // inverted matrix goes back with 1 * 2 + 1 = 3.
    expect_near(transform_point(t, {3, 0, 0}), {1, 0, 0});
    matrix inv;
    invert_transform(&inv, &t);
    expect_near(transform_point(inv, {1, 0, 0}), {3, 0, 0});

    // Scale then rotate: still inverted exactly.
    matrix r;
    rotation_matrix_deg(&r, 10, 20, 30);
    compose_rotate(&t, &r);
    invert_transform(&inv, &t);
    const vector p = {0.3, -1.2, 4.0};
    expect_near(transform_point(inv, transform_point(t, p)), p, 1e-12);
}

TEST(RayMath, MultiplyMayWriteIntoAnOperand) {
    matrix a, b, expected;
    rotation_matrix_deg(&a, 15, 25, 35);
    translate_matrix(&b, 1, 2, 3);
    multiply_matrix(&expected, &a, &b);
    // Storing entries straight into a would spoil values still needed for the rest of its row, so
    // the product has to be complete before it is written.
    multiply_matrix(&a, &a, &b);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(a.m[i][j], expected.m[i][j]);
}

TEST(RayMath, TransformNormalUsesTheTransposedPart) {
    matrix m;
    identity_matrix(&m);
    m.m[0][1] = 2;
    // The single off-diagonal entry tells the two apart: a normal reads it down the column and
    // gains y = 2, while a direction reads it along the row and gains x = 2.
    const vector n = transform_normal(m, {1, 0, 0});
    expect_near(n, {1, 2, 0});
    expect_near(transform_direction(m, {0, 1, 0}), {2, 1, 0});
}

TEST(Random, TableSequenceAndWrapThroughTheIntegerGenerator) {
    rnd_reset();
    const float first[] = {0.840485f, 0.353336f, 0.446583f, 0.318693f, 0.886428f};
    // The first draw after a reset is entry 1, not entry 0. The literals are floats because
    // widening a float differs from the double literal of the same digits.
    for (float f : first) EXPECT_EQ(rnd(), static_cast<double>(f));
    EXPECT_EQ(rnd_table_entry(0), 0.396465f);
    EXPECT_EQ(rnd_table_entry(511), 0.622583f);
    EXPECT_EQ(rnd_table_entry(512), 0.151954f);
    for (int i = 6; i <= 512; i++) EXPECT_EQ(rnd(), static_cast<double>(rnd_table_entry(i)));
    // Past the end: state 22695478 gives 346.
    EXPECT_EQ(rnd(), static_cast<double>(rnd_table_entry(346)));
    // 22695478 / 65536 rounds down to 346, the position expected above.
    EXPECT_EQ(rnd_generator_state(), 22695478u);
    EXPECT_EQ(rnd_position(), 346);
    for (int i = 0; i < 513; i++) {
        const float f = rnd_table_entry(i);
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);
    }
}

TEST(Random, SignedAndSquareDraws) {
    rnd_reset();
    const double r1 = rnd_table_entry(1), r2 = rnd_table_entry(2);
    EXPECT_DOUBLE_EQ(rnd_signed(), (r1 - 0.5) * 2);
    const double v = (r2 - 0.5) * 2;  // negative: 0.353336
    // The square keeps the sign of v: about -0.2933 becomes about -0.0860.
    EXPECT_DOUBLE_EQ(rnd_square(), v >= 0 ? v * v : -v * v);
    EXPECT_LT(v, 0);
}
