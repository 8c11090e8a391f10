/*
 * Pins down clipping, which divides by the largest component if it exceeds 1 and then zeroes
 * negatives, and weighting by absolute component values.
 */
#include <gtest/gtest.h>

#include "math/color.h"

using namespace zefra;

TEST(Color, ClipKeepsHueThenCutsNegatives) {
    struct {
        color in, out;
    } cases[] = {
        {{2, 1, 0.5}, {1, 0.5, 0.25}},
        {{1, 1, 1}, {1, 1, 1}},
        {{0.5, -0.2, 0.3}, {0.5, 0, 0.3}},
        {{-3, 2, 0}, {0, 1, 0}},
        {{0, 0, 4}, {0, 0, 1}},
    };
    // For example {-3, 2, 0} is halved to {-1.5, 1, 0} and then cut to {0, 1, 0}.
    for (const auto& c : cases) {
        color out;
        clip_color(&out, &c.in);
        EXPECT_DOUBLE_EQ(out.r, c.out.r);
        EXPECT_DOUBLE_EQ(out.g, c.out.g);
        EXPECT_DOUBLE_EQ(out.b, c.out.b);
    }
    color c = {3, 0, 0};
    clip_color(&c, &c);
    EXPECT_EQ(c.r, 1);
}

TEST(Color, WeightIgnoresSign) {
    EXPECT_DOUBLE_EQ(color_weight(color{-1, 0, 0}), 0.299);
    EXPECT_DOUBLE_EQ(color_weight(color{1, 1, 1}), 1.0);
    EXPECT_DOUBLE_EQ(color_weight(color{0, -2, 1}), 2 * 0.587 + 0.114);
}
