// Whole scenes through the binary: statistics, determinism and the scene language's objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run.h"

using namespace zefra_test;

TEST(Scenes, SphereAndLightStatistics) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r",
               "sphere { <0, 0, 0>, 5 texture { color red 1 } }\n"
               "light_source { <10, 10, -10> color red 1 green 1 blue 1 }\n");
    run_result r = run_zefra(dir, {"-s"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string out = without_times(r.out);
    EXPECT_NE(out.find("2 objects at toplevel, 0 bounds\n2 primitives in scene, 1 non primitives\n"),
              std::string::npos);
    EXPECT_NE(out.find("Total eye rays traced: 2500\n"), std::string::npos);
    EXPECT_NE(out.find("\nLight:                1\t"), std::string::npos) << out;
    // Every eye ray and every shadow ray toward the light tests the sphere once.
    EXPECT_NE(out.find("\nRays:                  \t        3004\t"), std::string::npos) << out;
    EXPECT_NE(out.find("\nSphere:               1\t        3004\t"), std::string::npos) << out;
    EXPECT_NE(out.find("\nLight:                1\t         504\t           0\t"), std::string::npos);
    EXPECT_NE(out.find("light_sources: 1\ncache misses: "), std::string::npos);
    // Per-kind lines follow the walk: root composite, then its children in list order.
    EXPECT_LT(out.find("Composite:"), out.find("Light:"));
    EXPECT_LT(out.find("Light:"), out.find("Sphere:"));
}

TEST(Scenes, SameSceneSameBytesWithSamplesAreaLightsAndBlur) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r",
               "options { iterations 3 time 0, 1 }\n"
               "plane { y, -1 texture { color green 1 reflection 0.3 reflect_angle 5 } }\n"
               "object { sphere { <0, 0, 0>, 1 texture { color red 1 refraction 0.5 ior 1.3 refract_angle 3 } } speed <0.5, 0, 0> }\n"
               "light_source { <5, 5, -5> color red 1 green 1 blue 1 radius 1 }\n");
    run_result a = run_zefra(dir, {"-s", "-w30", "-h20", "-oa.tga"});
    run_result b = run_zefra(dir, {"-s", "-w30", "-h20", "-ob.tga"});
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(read_file(dir + "/a.tga"), read_file(dir + "/b.tga"));
    EXPECT_EQ(without_times(a.out), without_times(b.out));
    EXPECT_EQ(read_file(dir + "/a.tga").size(), 18u + 30 * 20 * 3);
}

// Samples without jitter or time span skip their seven random numbers instead of using them.
// A time span with nothing moving changes nothing in the picture but takes the long way, so
// both must give the same bytes, also where shading draws numbers (an area light, blur).
TEST(Scenes, SamplesThatSkipTheirNumbersGiveTheSamePicture) {
    const std::string dir = make_temp_dir();
    const std::string objects =
        "plane { y, -1 texture { color green 1 reflection 0.3 reflect_angle 5 } }\n"
        "sphere { <0, 0, 0>, 1 texture { color red 1 refraction 0.5 ior 1.3 } }\n"
        "light_source { <5, 5, -5> color red 1 green 1 blue 1 radius 1 }\n";
    for (const char* samples : {"1", "2"}) {
        const std::string opts = std::string("options { antialias 0 iterations ") + samples;
        write_file(dir + "/still.r", opts + " }\n" + objects);
        write_file(dir + "/span.r", opts + " time 0, 1 }\n" + objects);
        ASSERT_EQ(run_zefra(dir, {"-s", "-w30", "-h20", "-istill.r", "-oa.tga"}).status, 0);
        ASSERT_EQ(run_zefra(dir, {"-s", "-w30", "-h20", "-ispan.r", "-ob.tga"}).status, 0);
        EXPECT_EQ(read_file(dir + "/a.tga"), read_file(dir + "/b.tga")) << samples;
    }
}

TEST(Scenes, EveryExampleSceneRenders) {
    // Each example scene renders small and clean, from the scenes folder (where its pictures
    // and include files live).
    const std::string scenes = ZEFRA_SOURCE_DIR "/scenes";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scenes)) {
        if (entry.path().extension() != ".r") continue;
        count++;
        const std::string out = make_temp_dir() + "/picture.tga";
        run_result r = run_zefra(scenes, {"-s", "-w24", "-h18", "-i" + entry.path().filename().string(), "-o" + out});
        EXPECT_EQ(r.status, 0) << entry.path() << "\n" << r.out;
        EXPECT_EQ(read_file(out).size(), 18u + 24 * 18 * 3) << entry.path();
        EXPECT_EQ(r.out.find("warning"), std::string::npos) << entry.path() << r.out;
    }
    EXPECT_GT(count, 0);
}

TEST(Scenes, StatisticsWalkBoundsAndClips) {
    const std::string dir = make_temp_dir();
    // Written last, the bounded plane comes first in the scene's list: its bounding sphere's
    // kind is printed before the plane's own line, and the light's after.
    write_file(dir + "/input.r",
               "light_source { <0, 10, -10> color red 1 }\n"
               "object { sphere { <0, 0, 0>, 1 } clipped_by { plane { y, 0.5 } } }\n"
               "object { plane { y, -1 } bounded_by { sphere { <0, -1, 0>, 3 } } }\n");
    run_result r = run_zefra(dir, {"-s", "-w10", "-h10"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string out = r.out;
    const auto composite = out.find("\nComposite:            1\t");
    const auto sphere = out.find("\nSphere:               2\t");
    const auto plane = out.find("\nPlane:                2\t");
    const auto light = out.find("\nLight:                1\t");
    ASSERT_NE(composite, std::string::npos) << out;
    ASSERT_NE(sphere, std::string::npos) << out;
    ASSERT_NE(plane, std::string::npos) << out;
    ASSERT_NE(light, std::string::npos) << out;
    EXPECT_LT(composite, sphere);
    EXPECT_LT(sphere, plane);
    EXPECT_LT(plane, light);
    EXPECT_NE(out.find("\nObjects:              6\t"), std::string::npos) << out;
    EXPECT_NE(out.find("\nBounds:               1\t"), std::string::npos) << out;
    EXPECT_NE(out.find("\nClips:                1\t"), std::string::npos) << out;
    EXPECT_NE(out.find("3 objects at toplevel, 1 bounds\n5 primitives in scene, 1 non primitives\n"),
              std::string::npos);
}
