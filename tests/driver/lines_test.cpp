#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/lines.h"
#include "objects/root_list.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;

namespace {

// A line traced from the random numbers it starts with, with its bytes and figures.
struct line_result {
    std::vector<uint8_t> bytes;
    int64_t rays, hits, shadow, eye;
    uint16_t pixels_done;
    bool complete;
    bool operator==(const line_result&) const = default;
};

// `stop_after` polls answered no, then yes (-1: never).
line_result trace_one_line(const view& v, uint16_t line, int stop_after) {
    const int16_t position = rnd_position();
    const uint32_t generator = rnd_generator_state();
    const std::vector<double> ior = start_tracing_thread(0);
    ray eye = eye_ray(v);
    line_work work;
    int polls = 0;
    const bool complete = trace_line(v, line, eye, &work, [&] {
        return stop_after >= 0 && polls++ >= stop_after;
    });
    take_line_counts(&work);
    rnd_set_position(position, generator);
    return {work.bytes, work.rays, work.hits, work.shadow, work.eye, work.pixels_done, complete};
}

}  // namespace

// Lines traced two pixels at a time against one at a time: the same bytes and figures, on
// widths odd and even, over spheres and planes where neighbouring pixels see different
// objects and the sky; a stop leaves the pixels before it done and counts no ray of the rest.
TEST(Lines, PairsOfPixelsGiveThePixelsOneAtATime) {
    for (const uint16_t width : {1, 2, 7, 8, 33}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(zefra_test::parse_text(
                      "camera { location <0, 1, -6> look_at <0, 0.5, 0> }\n"
                      "light_source { <5, 8, -6> color red 1 green 1 blue 1 }\n"
                      "plane { <0, 1, 0>, -1 texture { color red 0.8 green 0.8 blue 0.8 } }\n"
                      "sphere { <0, 0.5, 0>, 1.5 texture { color red 1 specular 0.6 "
                      "roughness 0.05 } }\n"
                      "sphere { <1.2, 0, -1>, 0.5 texture { color blue 1 reflection 0.5 } }\n")
                      .status,
                  -1);
        scene.xres = width;
        scene.yres = 6;
        view v = start_view();
        complete_view(&v);
        ASSERT_TRUE(v.fixed_samples);
        for (uint16_t line = 0; line < scene.yres; line++) {
            SCOPED_TRACE(line);
            release_root_list();
            const line_result alone = trace_one_line(v, line, -1);
            ASSERT_TRUE(prepare_root_list(scene.root));
            ASSERT_TRUE(fixed_pairs());
            const line_result paired = trace_one_line(v, line, -1);
            ASSERT_EQ(paired, alone);
            EXPECT_TRUE(paired.complete);
            // Stopped: the pixels done are the one-at-a-time trace's, stopped where they end.
            for (int stop_after : {0, 1, 2, 3, 4}) {
                SCOPED_TRACE(stop_after);
                ASSERT_TRUE(prepare_root_list(scene.root));
                line_result stopped = trace_one_line(v, line, stop_after);
                release_root_list();
                const line_result same_place = trace_one_line(v, line, stopped.pixels_done);
                if (stopped.complete) {
                    EXPECT_EQ(stopped, alone);
                    continue;
                }
                EXPECT_LE(stopped.pixels_done, stop_after);
                EXPECT_EQ(stopped.pixels_done, same_place.pixels_done);
                EXPECT_EQ(stopped.rays, same_place.rays);
                EXPECT_EQ(stopped.eye, same_place.eye);
                EXPECT_EQ(stopped.hits, same_place.hits);
                EXPECT_EQ(stopped.shadow, same_place.shadow);
                stopped.bytes.resize(3 * stopped.pixels_done);
                EXPECT_EQ(stopped.bytes,
                          std::vector<uint8_t>(alone.bytes.begin(),
                                               alone.bytes.begin() + 3 * stopped.pixels_done));
            }
        }
        release_root_list();
    }
}

// The eye directions of a line, worked out two pixels at a time, against trace_pixel's
// direction pixel by pixel (odd widths leave a last pixel alone; a slanted camera gives every
// component of every direction a value of its own).
TEST(Lines, EyeDirectionsAreThoseOfEachPixel) {
    for (const uint16_t width : {1, 2, 7, 8}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(zefra_test::parse_text("camera { location <0.3, 1, -6> look_at <1, 0.5, 2> }\n"
                                         "sphere { <0, 0, 0>, 1 }\n")
                      .status,
                  -1);
        scene.xres = width;
        scene.yres = 5;
        view v = start_view();
        complete_view(&v);
        std::vector<vector> out(width);
        for (uint16_t line = 0; line < scene.yres; line++) {
            const double y = 1 - line * v.dy;
            eye_directions(v, y, out.data());
            double x = -1.0;
            for (int pixel = 0; pixel < width; pixel++, x += v.dx) {
                const camera* cam = v.cam;
                const double h = cam->half_width * x * cam->aspect;
                const vector d = vec_normalize(vec_add(
                    cam->direction,
                    vec_add(vec_scale(h, v.right), vec_scale(cam->half_width * y, v.up))));
                EXPECT_EQ(std::memcmp(&out[pixel], &d, sizeof d), 0) << line << " " << pixel;
            }
        }
    }
}
