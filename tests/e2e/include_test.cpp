// Files named in a scene (includes and image maps) found from the including file's folder and
// from the -L folders, whatever folder Zefra runs in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"

using namespace zefra_test;

namespace {

// The colour of the first pixel of a picture, as "r g b".
std::string first_pixel(const std::string& picture) {
    if (picture.size() < 21) return "no picture";
    auto byte = [&](int i) { return std::to_string(static_cast<unsigned char>(picture[18 + i])); };
    return byte(2) + " " + byte(1) + " " + byte(0);
}

// The strongest channel of pixel i of a picture.
std::string hue(const std::string& picture, std::size_t i) {
    if (picture.size() < 18 + 3 * (i + 1)) return "no pixel";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(picture.data()) + 18 + 3 * i;
    if (p[0] == 0 && p[1] == 0 && p[2] == 0) return "black";
    return p[2] >= p[1] && p[2] >= p[0] ? "red" : p[1] >= p[0] ? "green" : "blue";
}

// A 1 x 1 Targa picture of one colour.
std::string one_pixel_tga(unsigned char r, unsigned char g, unsigned char b) {
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = s[14] = 1;
    s[16] = 24;
    s[17] = 32;
    s.push_back(static_cast<char>(b));
    s.push_back(static_cast<char>(g));
    s.push_back(static_cast<char>(r));
    return s;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

}  // namespace

// A scene given with its folder reads the includes beside it, and each nested include is
// looked for beside the file that names it; the console names the files as they were found.
TEST(IncludeFolders, IncludesBesideTheIncludingFileFromAnyFolder) {
    const std::string dir = make_temp_dir();
    std::filesystem::create_directories(dir + "/scenes/parts");
    write_file(dir + "/scenes/main.r",
               "include \"parts/colours.inc\"\noptions { background color Sky }\n");
    write_file(dir + "/scenes/parts/colours.inc",
               "include \"base.inc\"\ndeclare Sky = color Base\n");
    write_file(dir + "/scenes/parts/base.inc", "declare Base = color green 1\n");
    std::filesystem::create_directories(dir + "/elsewhere");
    for (const auto& [from, scene] : std::vector<std::pair<std::string, std::string>>{
             {dir, "scenes/main.r"}, {dir + "/elsewhere", dir + "/scenes/main.r"}}) {
        run_result r = run_zefra(from, {"-s", "-w1", "-h1", "-i" + scene, "-o" + dir + "/a.tga"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(first_pixel(read_file(dir + "/a.tga")), "0 255 0") << from;
        const std::string parts = scene.substr(0, scene.size() - 6) + "parts/";
        EXPECT_NE(
            r.out.find("[" + scene + " [" + parts + "colours.inc [" + parts + "base.inc .]]]"),
            std::string::npos)
            << r.out;
    }
}

// The places are tried in order: as written (from the working folder), the including file's
// folder, then the -L folders in the order given. Each row removes the file from the place
// that won the row before.
TEST(IncludeFolders, TheOrderAmongThePlaces) {
    const std::string dir = make_temp_dir();
    for (const char* folder : {"/scenes", "/first", "/second"})
        std::filesystem::create_directories(dir + folder);
    write_file(dir + "/scenes/main.r", "include \"sky.inc\"\noptions { background color Sky }\n");
    write_file(dir + "/sky.inc", "declare Sky = color red 1\n");
    write_file(dir + "/scenes/sky.inc", "declare Sky = color green 1\n");
    write_file(dir + "/first/sky.inc", "declare Sky = color blue 1\n");
    write_file(dir + "/second/sky.inc", "declare Sky = color red 1 green 1 blue 1\n");
    const std::vector<std::string> options = {
        "-s", "-w1", "-h1", "-iscenes/main.r", "-Lfirst", "-L" + dir + "/second/"};
    struct {
        const char* remove;  // before the run
        const char* colour;
    } rows[] = {
        {nullptr, "255 0 0"},               // as written
        {"/sky.inc", "0 255 0"},            // beside main.r
        {"/scenes/sky.inc", "0 0 255"},     // the first -L folder
        {"/first/sky.inc", "255 255 255"},  // the second one
    };
    for (const auto& row : rows) {
        if (row.remove != nullptr) std::filesystem::remove(dir + row.remove);
        run_result r = run_zefra(dir, options);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(first_pixel(read_file(dir + "/output.tga")), row.colour)
            << (row.remove ? row.remove : "");
    }
    // The -L folders in the other order.
    write_file(dir + "/first/sky.inc", "declare Sky = color blue 1\n");
    ASSERT_EQ(run_zefra(dir, {"-s", "-w1", "-h1", "-iscenes/main.r", "-Lsecond", "-Lfirst"}).status,
              0);
    EXPECT_EQ(first_pixel(read_file(dir + "/output.tga")), "255 255 255");
}

// A missing include is one error naming the file as written, whatever places were searched.
TEST(IncludeFolders, AMissingIncludeIsOneMessageWithTheNameAsWritten) {
    const std::string dir = make_temp_dir();
    std::filesystem::create_directories(dir + "/scenes");
    write_file(dir + "/scenes/main.r", "sphere { <0, 0, 0>, 1 }\ninclude \"parts/none.inc\"\n");
    run_result r = run_zefra(dir, {"-s", "-w1", "-h1", "-iscenes/main.r", "-Llib", "-L/tmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.out, "error"), 1u) << r.out;
    EXPECT_NE(r.out.find("\nerror (line 2): can't open parts/none.inc\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("lib/"), std::string::npos) << r.out;
    // -L alone names no folder: the usage text.
    r = run_zefra(dir, {"-L", "-iscenes/main.r"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("-L<folder>"), std::string::npos) << r.out;
}

// Image maps follow the same rule; a picture name is cached by the file it was found at, so
// two scene files in different folders may each use their own picture of the same name.
TEST(IncludeFolders, ImageMapsBesideTheSceneFileThatNamesThemAndInLFolders) {
    const std::string dir = make_temp_dir();
    for (const char* folder : {"/scenes/parts", "/pictures"})
        std::filesystem::create_directories(dir + folder);
    const std::string flat = " ambient 1 diffuse 0 image_map { tga \"paint.tga\" } } }\n";
    // The left half of the picture shows the main file's box, the right half the include's.
    write_file(dir + "/scenes/main.r",
               "camera { location <0, 0, -5> look_at <0, 0, 0> }\n"
               "box { <-9, -9, 0>, <0, 9, 1> texture { color red 1" +
                   flat + "include \"parts/right.inc\"\n");
    write_file(dir + "/scenes/parts/right.inc",
               "box { <0, -9, 0>, <9, 9, 1> texture { color red 1" + flat);
    write_file(dir + "/scenes/paint.tga", one_pixel_tga(255, 0, 0));
    write_file(dir + "/scenes/parts/paint.tga", one_pixel_tga(0, 255, 0));
    auto pixels = [&](const std::vector<std::string>& more) {
        std::vector<std::string> args = {"-s", "-w4", "-h1", "-iscenes/main.r"};
        args.insert(args.end(), more.begin(), more.end());
        run_result r = run_zefra(dir, args);
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string picture = read_file(dir + "/output.tga");
        return hue(picture, 0) + " " + hue(picture, 3);
    };
    EXPECT_EQ(pixels({}), "red green");
    // Not beside the scene files: found in the -L folder.
    std::filesystem::remove(dir + "/scenes/paint.tga");
    std::filesystem::remove(dir + "/scenes/parts/paint.tga");
    write_file(dir + "/pictures/paint.tga", one_pixel_tga(0, 0, 255));
    EXPECT_EQ(pixels({"-Lpictures"}), "blue blue");
    // Nowhere: the error names the picture as written.
    run_result r = run_zefra(dir, {"-s", "-w4", "-h1", "-iscenes/main.r"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("can't open paint.tga\n"), std::string::npos) << r.out;
}

// Every example scene renders from outside the scenes folder, its pictures and includes found
// beside it.
TEST(IncludeFolders, ExampleScenesRenderFromAnyFolder) {
    const std::string dir = make_temp_dir();
    for (const char* scene : {"camera_options.r", "imagemaps.r"}) {
        run_result r = run_zefra(
            dir, {"-s", "-w8", "-h6", std::string("-i") + ZEFRA_SOURCE_DIR "/scenes/" + scene});
        EXPECT_EQ(r.status, 0) << scene << r.out;
    }
}
