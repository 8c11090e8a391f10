/*
 * Pins down how a picture limit in millions, given as text, becomes a pixel count. One table holds
 * accepted spellings, another holds rejected ones, and the scene default is checked apart.
 */
#include "shading/picture_limit.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "world/scene.h"

namespace zefra {
namespace {

TEST(PictureLimit, DefaultIsAHundredMillionPixels) {
    EXPECT_EQ(scene_record{}.picture_limit, 100'000'000u);
}

TEST(PictureLimit, ValuesAreMillionsWholeOrDecimal) {
    struct {
        const char* text;
        uint64_t pixels;
    } cases[] = {
        {"100", 100'000'000},       {"250", 250'000'000},     {"0.5", 500'000},
        {".5", 500'000},            {"2.", 2'000'000},        {"007", 7'000'000},
        {"0.000001", 1},            {"1.234567", 1'234'567},  {"4295", 4'295'000'000},
        {"1000000", 1'000'000'000'000},
    };
    for (const auto& c : cases) {
        uint64_t pixels = 0;
        EXPECT_TRUE(parse_picture_limit(c.text, &pixels)) << c.text;
        EXPECT_EQ(pixels, c.pixels) << c.text;
    }
}

TEST(PictureLimit, MalformedValuesAreRejectedAndChangeNothing) {
    // The rule counts digits, not value: 1.0000000 has seven decimals and fails. The range ends at
    // exactly 1000000, so even 1000000.000001 is refused.
    for (const char* text : {"", "0", "0.000000", ".", "-1", "+1", " 5", "5 ", "5x", "1e3",
                             "1.2.3", "0.0000001", "1.0000000", "1000000.000001", "1000001",
                             "99999999999999999999999"}) {
        uint64_t pixels = 42;
        EXPECT_FALSE(parse_picture_limit(text, &pixels)) << text;
        EXPECT_EQ(pixels, 42u) << text;
    }
}

}  // namespace
}  // namespace zefra
