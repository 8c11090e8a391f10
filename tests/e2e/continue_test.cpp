// Stopped and continued traces of scenes that draw random numbers: which ones end in the bytes
// of the uninterrupted trace.
#include <gtest/gtest.h>

#include <string>

#include "support/run.h"

using namespace zefra_test;

namespace {

constexpr int WIDTH = 40, HEIGHT = 30, LINE_BYTES = 3 * WIDTH;

const std::string scenes_dir = ZEFRA_SOURCE_DIR "/scenes";

std::string size_args(int value, char letter) { return std::string("-") + letter + std::to_string(value); }

// Traces the scene with the file limited to the header and `lines` whole lines and half of
// the next: the write of that line fails and the file is cut back to whole lines.
limited_result stopped_trace(const std::string& out, const std::string& scene,
                             const std::string& samples, const char* threads, int lines) {
    run_limits limits;
    limits.file_size = 18 + static_cast<long long>(lines) * LINE_BYTES + LINE_BYTES / 2;
    std::vector<std::string> args = {"-s", "-x", samples, size_args(WIDTH, 'w'),
                                     size_args(HEIGHT, 'h'), "-i" + scene, "-o" + out};
    if (threads != nullptr) args.push_back(threads);
    return run_zefra_limited(scenes_dir, args, limits);
}

std::string eye_rays_line(long long n) {
    return "Total eye rays traced: " + std::to_string(n) + "\n";
}

}  // namespace

TEST(Continue, WithThreadsEveryStoppedTraceEndsInTheUninterruptedBytes) {
    struct {
        const char* scene;
        const char* samples;
    } scenes[] = {
        {"shadows.r", "-I1"},  // area light
        {"shadows.r", "-I4"},  // area light, jittered samples
        {"mirrors.r", "-I1"},  // blurred reflection and refraction
        {"motion.r", "-I4"},   // jitter and motion
    };
    const int stops[] = {0, HEIGHT / 2, HEIGHT - 1};
    const char* thread_pairs[][2] = {{"-j1", "-j1"}, {"-j1", "-j2"}, {"-j2", "-j1"}};
    for (const auto& s : scenes) {
        const std::string dir = make_temp_dir();
        run_result full = run_zefra(scenes_dir, {"-s", "-x", "-j2", s.samples, size_args(WIDTH, 'w'),
                                                 size_args(HEIGHT, 'h'), std::string("-i") + s.scene,
                                                 "-o" + dir + "/full.tga"});
        ASSERT_EQ(full.status, 0) << full.out;
        const std::string expected = read_file(dir + "/full.tga");
        ASSERT_EQ(expected.size(), 18u + HEIGHT * LINE_BYTES);
        const int samples = std::stoi(s.samples + 2);
        for (int stop : stops) {
            for (const auto& pair : thread_pairs) {
                const std::string what = std::string(s.scene) + " " + s.samples + " stopped at " +
                                         std::to_string(stop) + " " + pair[0] + "->" + pair[1];
                const std::string out = dir + "/part.tga";
                limited_result part = stopped_trace(out, s.scene, s.samples, pair[0], stop);
                ASSERT_FALSE(part.timed_out) << what;
                EXPECT_EQ(part.status, 1) << what << part.out;
                const std::string partial = read_file(out);
                ASSERT_EQ((partial.size() - 18) % LINE_BYTES, 0u) << what;
                ASSERT_LE(partial.size(), 18u + stop * LINE_BYTES) << what;
                ASSERT_TRUE(partial == expected.substr(0, partial.size())) << what;
                const long long lines_left =
                    HEIGHT - static_cast<long long>(partial.size() - 18) / LINE_BYTES;

                run_result rest = run_zefra(
                    scenes_dir, {"-s", "-x", "-c", pair[1], s.samples, std::string("-i") + s.scene,
                                 "-o" + out});
                ASSERT_EQ(rest.status, 0) << what << rest.out;
                EXPECT_TRUE(read_file(out) == expected) << what;
                // The continued run reports what it traced itself.
                EXPECT_NE(rest.out.find(eye_rays_line(lines_left * WIDTH * samples)),
                          std::string::npos)
                    << what << rest.out;
            }
        }
    }
}

// Without -j the random numbers start again where a continued trace starts: pictures that draw
// none (one sample per pixel, no area light, no blur, no motion) continue to the same bytes,
// the others only to a picture just as good.
TEST(Continue, WithoutThreadsOnlyPicturesWithoutRandomNumbersEndInTheSameBytes) {
    struct {
        const char* scene;
        const char* samples;
        bool same;
    } cases[] = {
        {"textures.r", "-I1", true},
        {"textures.r", "-I4", false},  // jittered samples
        {"shadows.r", "-I1", false},   // area light
    };
    for (const auto& c : cases) {
        const std::string dir = make_temp_dir();
        run_result full = run_zefra(scenes_dir, {"-s", "-x", c.samples, size_args(WIDTH, 'w'),
                                                 size_args(HEIGHT, 'h'), std::string("-i") + c.scene,
                                                 "-o" + dir + "/full.tga"});
        ASSERT_EQ(full.status, 0) << full.out;
        const std::string expected = read_file(dir + "/full.tga");
        const std::string out = dir + "/part.tga";
        limited_result part = stopped_trace(out, c.scene, c.samples, nullptr, HEIGHT / 2);
        ASSERT_EQ(part.status, 1) << part.out;
        const std::string partial = read_file(out);
        ASSERT_EQ(partial.size(), 18u + HEIGHT / 2 * LINE_BYTES);
        // The size given again: without threads the jitter is sized by -w and -h.
        run_result rest = run_zefra(scenes_dir, {"-s", "-x", "-c", c.samples, size_args(WIDTH, 'w'),
                                                 size_args(HEIGHT, 'h'), std::string("-i") + c.scene,
                                                 "-o" + out});
        ASSERT_EQ(rest.status, 0) << rest.out;
        const std::string continued = read_file(out);
        ASSERT_EQ(continued.size(), expected.size());
        EXPECT_TRUE(continued.substr(0, partial.size()) == partial) << c.scene;
        EXPECT_EQ(continued == expected, c.same) << c.scene << " " << c.samples;
    }
}
