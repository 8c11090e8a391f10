// The cost picture (-d16): where it goes, what it says, and that it counts work, not time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/gray_png.h"
#include "support/run.h"

using namespace zefra_test;

namespace {

const std::string scenes_dir = ZEFRA_SOURCE_DIR "/scenes";

// One costly object on the left, a bounded group of 64 small spheres; one plain sphere on the
// right.
std::string one_costly_object() {
    std::string s =
        "camera { location <0, 0, -10> look_at <0, 0, 0> }\n"
        "light_source { <0, 10, -10> color red 1 green 1 blue 1 }\n"
        "sphere { <3, 0, 0>, 1 texture { color red 1 } }\n"
        "composite {\n";
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++)
                s += "  sphere { <" + std::to_string(-3.6 + 0.4 * i) + ", " +
                     std::to_string(-0.6 + 0.4 * j) + ", " + std::to_string(-0.6 + 0.4 * k) +
                     ">, 0.15 }\n";
    s += "  bounded_by { sphere { <-3, 0, 0>, 1.2 } }\n  texture { color green 1 }\n}\n";
    return s;
}

// A floor wholly in the shadow of a plane above it, and a few spheres: every shadow test finds
// the blocker its thread's cache kept, except where the cache is empty.
const char* shadowed_floor =
    "camera { location <0, 3, 0> look_at <0, -1, 4> }\n"
    "light_source { <0, 50, 0> color red 1 green 1 blue 1 }\n"
    "plane { y, 10 texture { color red 1 } }\n"
    "plane { y, -1 texture { color green 1 } }\n"
    "sphere { <-20, 0, 30>, 1 } sphere { <20, 0, 30>, 1 } sphere { <0, 0, 60>, 1 }\n";

// The floor's left half in the shadow of one box, its right half in another's, and a sphere on
// the left: a line leaves its thread's cache with the right box, the refined pixels of the
// sphere's edge with the left one.
const char* two_shadows =
    "camera { location <0, 3, 0> look_at <0, -1, 4> }\n"
    "light_source { <0, 50, 0> color red 1 green 1 blue 1 }\n"
    "box { <-100, 9, -100>, <0, 10, 100> texture { color red 1 } }\n"
    "box { <0, 9, -100>, <100, 10, 100> texture { color blue 1 } }\n"
    "plane { y, -1 texture { color green 1 } }\n"
    "sphere { <-3, 0, 8>, 1 } sphere { <3, 0, 20>, 1 }\n";

// A scratch folder removed with what it holds when the test leaves, also on a failure.
struct scratch {
    std::string path = make_temp_dir();
    ~scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

TEST(CostPicture, BesideThePictureItsSizeWithItsRangeInTheConsoleAndTheFile) {
    const scratch folder;
    const std::string& dir = folder.path;
    write_file(dir + "/costly.r", one_costly_object());
    const run_result r = run_zefra(dir, {"-d16", "-w80", "-h60", "-icostly.r", "-opic.png"});
    ASSERT_EQ(r.status, 0) << r.out;
    const gray_picture cost = read_gray_png(dir + "/pic.cost.png");
    ASSERT_EQ(cost.width, 80);
    ASSERT_EQ(cost.height, 60);
    const std::string legend_start = "pic.cost.png: cost per pixel";
    const std::size_t at = r.out.find(legend_start);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string legend =
        r.out.substr(at + 14, r.out.find('\n', at) - at - 14);  // after "pic.cost.png: "
    const std::string chunk = std::string("Comment\0", 8) + legend;
    EXPECT_NE(read_file(dir + "/pic.cost.png").find(chunk), std::string::npos) << legend;
    // The costliest pixels are on the costly object, on the left; the plain sphere on the right
    // is darker.
    int brightest_left = 0, brightest_right = 0;
    for (int y = 0; y < cost.height; y++)
        for (int x = 0; x < cost.width; x++) {
            const int level = cost.levels[static_cast<std::size_t>(y) * cost.width + x];
            int& side = x < cost.width / 2 ? brightest_left : brightest_right;
            if (level > side) side = level;
        }
    EXPECT_EQ(brightest_left, 255);
    EXPECT_LT(brightest_right, 200);
}

TEST(CostPicture, IsTheSameForEveryNumberOfThreads) {
    const struct {
        const char* scene;
        std::vector<std::vector<std::string>> runs;
    } cases[] = {
        // The shadow caches of the threads see different lines before each line. Scenes that
        // draw random numbers (the area light of shadows.r) have one picture with threads and
        // another without, and so their cost.
        {"bounds.r", {{}, {"-j1"}, {"-j2"}, {"-j3"}}},
        {"shadowed floor", {{}, {"-j1"}, {"-j2"}, {"-j3"}}},
        {"shadows.r", {{"-j1"}, {"-j2"}, {"-j3"}}},
        {"bounds.r", {{"-b"}, {"-b", "-j1"}, {"-b", "-j3"}}},
        // -A's threads trace blocks of lines, each the lines beside it too, and refine pixels
        // block by block.
        {"two shadows", {{"-A0.1"}, {"-A0.1", "-j1"}, {"-A0.1", "-j2"}, {"-A0.1", "-j4"}}},
        {"bounds.r", {{"-A0.1"}, {"-A0.1", "-j2"}}},
        {"bounds.r", {{"-A0.1", "-b"}, {"-A0.1", "-b", "-j2"}}},
    };
    for (const auto& c : cases) {
        const scratch folder;
        const std::string& dir = folder.path;
        write_file(dir + "/floor.r", shadowed_floor);
        write_file(dir + "/two.r", two_shadows);
        const std::string name = c.scene;
        const std::string scene = name == "shadowed floor" ? dir + "/floor.r"
                                  : name == "two shadows"  ? dir + "/two.r"
                                                           : scenes_dir + "/" + c.scene;
        std::string first;
        for (const auto& options : c.runs) {
            std::vector<std::string> args = {"-s", "-d16", "-w64", "-h48",
                                             "-i" + scene,
                                             "-o" + dir + "/pic.tga"};
            args.insert(args.end(), options.begin(), options.end());
            ASSERT_EQ(run_zefra(dir, args).status, 0) << c.scene;
            const std::string cost = read_file(dir + "/pic.cost.png");
            ASSERT_FALSE(cost.empty());
            if (first.empty())
                first = cost;
            else
                EXPECT_TRUE(cost == first) << c.scene << " with " << options.back();
        }
        }
}
