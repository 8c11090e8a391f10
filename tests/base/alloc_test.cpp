// Every allocation can fail cleanly: the run ends with "could not allocate <label>" and status 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/messages.h"
#include "driver/program.h"
#include "driver/trace.h"
#include "scene/parse.h"
#include "scene/token.h"
#include "shapes/triangle.h"
#include "support/fatal.h"
#include "support/temp_dirs.h"
#include "world/camera.h"
#include "world/scene.h"

using namespace zefra;

TEST(Allocation, EveryFailureIsReportedWithItsLabel) {
    const std::string dir = zefra_test::make_temp_dir();
    std::ofstream(dir + "/inc.r") << "declare V = <1, 2, 3>\n";
    std::ofstream(dir + "/scene.r")
        << "include \"" + dir + "/inc.r\"\ndeclare F = 2\ndeclare C = color red 1\n"
           "declare T = texture { color red 1 }\n"
           "camera { location <0, 0, -5> }\n"
           "object { sphere { V, F texture { T } scale <1, 2, 1> } bounded_by { sphere { V, 3 } } }\n"
           "composite { plane { y, -1 } light_source { <0, 5, -5> color C }\n"
           "  smooth_triangle { <0, 0, 0>, <0, 0, 1>, <0, 1, 0>, <0, 0, 1>,\n"
           "    <1, 0, 0>, <0, 1, 0> } }\n";
    const std::string scene_file = dir + "/scene.r", picture = dir + "/p.tga";

    // Triangles that tests run before this one in the same process made and left may still
    // hold the store of corners: start without it, so that its first allocation is reached.
    zefra_test::fresh_state();
    release_stored_vectors();
    std::set<std::string> labels;
    bool finished = false;
    for (long n = 0; n < 2000 && !finished; n++) {
        zefra_test::fresh_state();
        scene.xres = scene.yres = 3;
        scene.quiet = 1;
        auto o = zefra_test::run_capturing_exit([&] {
            allocation_failure_countdown = n;
            parse_scene(scene_file.c_str());
            prepare_trace();
            trace_picture(picture.c_str());
        });
        allocation_failure_countdown = -1;
        reset_tokenizer();
        if (o.status == -1) {
            finished = true;
            break;
        }
        ASSERT_EQ(o.status, 1) << o.out;
        const auto at = o.out.find("could not allocate ");
        ASSERT_NE(at, std::string::npos) << n << o.out;
        const auto end = o.out.find('\n', at);
        labels.insert(o.out.substr(at + 19, end - at - 19));
    }
    EXPECT_TRUE(finished);
    for (const char* label : {"object", "sphere", "plane", "lightsource", "composite", "texture",
                              "color", "vector", "float", "camera", "transform", "declaration",
                              "identifier name", "file info", "line buffer", "queue entry",
                              "triangle", "triangle vector"})
        EXPECT_TRUE(labels.count(label)) << label;
}

// Trimming the newest block gives back only room no record holds: records made before keep
// their values, and records made after start value-initialised and stay apart from them.
namespace {
struct filler {
    static constexpr bool in_blocks = true;
    double v[5];
};
}  // namespace

TEST(Allocation, TrimmingTheNewestBlockKeepsItsRecords) {
    std::vector<filler*> kept;
    for (int i = 0; i < 1000; i++) {
        kept.push_back(allocate<filler>("filler"));
        for (double& x : kept.back()->v) x = i + 0.5;
    }
    trim_record_blocks();
    for (int i = 0; i < 1000; i++) {
        filler* f = allocate<filler>("filler");
        for (double x : f->v) ASSERT_EQ(x, 0.0);
        for (double& x : f->v) x = -1;
        kept.push_back(f);
    }
    for (int i = 0; i < 1000; i++)
        for (double x : kept[i]->v) ASSERT_EQ(x, i + 0.5) << i;
    for (filler* f : kept) release(f);
}

// Large arrays keep their values as they grow past the heap into large pages and back.
TEST(Allocation, LargeArraysGrowAndShrink) {
    std::vector<uint32_t, large_allocator<uint32_t>> v;
    for (uint32_t i = 0; i < 4000000; i++) v.push_back(i * 7);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % (1 << 21), 0u);
    for (uint32_t i = 0; i < 4000000; i++) ASSERT_EQ(v[i], i * 7);
    v.resize(10);
    v.shrink_to_fit();
    EXPECT_EQ(v[9], 63u);
    std::vector<uint32_t, large_allocator<uint32_t>>().swap(v);
    EXPECT_THROW(v.reserve(v.max_size() / 2 + 1), std::exception);
}
