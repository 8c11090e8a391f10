// The cost picture's file name and its gray levels.
#include <gtest/gtest.h>

#include "cost/cost.h"

namespace zefra {
namespace {

TEST(CostFileName, IsThePictureNameWithoutItsExtension) {
    const struct {
        const char* picture;
        const char* cost;
    } cases[] = {
        {"pic.tga", "pic.cost.png"},
        {"pic.png", "pic.cost.png"},
        {"out/pic.frame.tga", "out/pic.frame.cost.png"},
        {"pic", "pic.cost.png"},
        {"a.b/pic", "a.b/pic.cost.png"},  // a dot in a folder is no extension
        {".hidden", ".hidden.cost.png"},  // nor a name's leading dot
    };
    for (const auto& c : cases) EXPECT_EQ(cost_file_name(c.picture), c.cost) << c.picture;
}

TEST(CostLevel, IsLogarithmicFromTheCheapestToTheCostliestPixel) {
    const cost_range r{10, 1000};
    const struct {
        uint32_t count;
        int level;
    } cases[] = {
        {0, 0},       // not traced
        {10, 0},      // the cheapest
        {100, 128},   // halfway on the logarithmic scale (127.5 rounded)
        {1000, 255},  // the costliest
    };
    for (const auto& c : cases) EXPECT_EQ(cost_level(c.count, r), c.level) << c.count;
    // Every pixel costing the same is white; no pixel traced leaves all black.
    EXPECT_EQ(cost_level(7, cost_range{7, 7}), 255);
    EXPECT_EQ(cost_level(7, cost_range{}), 0);
}

}  // namespace
}  // namespace zefra
