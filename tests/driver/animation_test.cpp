/*
 * Checks how a numbered frame gets its file name and its clock value. The option letters f and k
 * write into the shared scene, which frame_of then reads, so the options must be read before
 * frame_of is called.
 */
#include "driver/animation.h"

#include <gtest/gtest.h>

#include <string>

#include "world/scene.h"
#include "support/fatal.h"

using namespace zefra;

TEST(FrameFileName, TheNumberPaddedToTheDigitsOfTheCountBeforeTheLastPartsExtension) {
    struct {
        const char* output;
        int number, frames;
        const char* name;
    } cases[] = {
        {"film.png", 1, 120, "film001.png"},
        {"film.png", 120, 120, "film120.png"},
        {"film.tga", 7, 9, "film7.tga"},
        {"film.tga", 7, 10, "film07.tga"},
        {"film", 3, 12, "film03"},
        {"a.b/film", 3, 12, "a.b/film03"},
        {"a.b/film.x.tga", 3, 5, "a.b/film.x3.tga"},
        {"dir/.tga", 2, 2, "dir/2.tga"},
        {"film.", 1, 1, "film1."},
        {"f.tga", 999999, 1000000, "f0999999.tga"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_file_name(c.output, c.number, c.frames), c.name) << c.output << c.number;
}

TEST(FrameOf, ClocksSpreadEvenlyFromTheFirstToTheLastWhateverTheSlice) {
    zefra_test::fresh_state();
    const char* value = "5,2,3";
    ASSERT_TRUE(read_animation_option('f', value));
    ASSERT_TRUE(read_animation_option('k', "-1,1"));
    scene.output_name = "f.tga";
    EXPECT_EQ(frame_of(1).clock, -1.0);
    // Five frames over -1 to 1 step by 2 / 4 = 0.5, though only frames 2 to 3 are selected.
    EXPECT_EQ(frame_of(2).clock, -0.5);
    EXPECT_EQ(frame_of(3).clock, 0.0);
    EXPECT_EQ(frame_of(5).clock, 1.0);
    EXPECT_EQ(frame_of(3).name, "f3.tga");
    EXPECT_EQ(scene.first_frame, 2);
    EXPECT_EQ(scene.last_frame, 3);
    // A single frame takes the start clock, still -1 from the earlier k option.
    ASSERT_TRUE(read_animation_option('f', "1"));
    EXPECT_EQ(frame_of(1).clock, -1.0);
    zefra_test::fresh_state();
}
