// Adaptive anti-aliasing (-A): which pixels it refines, what they become, the same bytes for
// every way of tracing, its statistics and its malformed values.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"

using namespace zefra_test;

namespace {

constexpr int WIDTH = 40, HEIGHT = 30, LINE_BYTES = 3 * WIDTH, HEADER = 18;

// A flat yellow half-plane seen edge on across a flat blue background: one straight edge.
const char* const edge_scene =
    "options { background color red 0.1 green 0.2 blue 0.3 }\n"
    "camera { location <0, 0, -5> look_at <0, 0, 0> }\n"
    "light_source { <0, 0, -10> color red 1 green 1 blue 1 }\n"
    "plane { <1, 0.3, 0>, 0.05 texture { color red 1 green 0.8 blue 0.2 ambient 1 diffuse 0 } }\n";

// The two sides' bytes (blue, green, red), as store_pixel truncates them.
const unsigned char background[3] = {76, 51, 25};
const unsigned char plane_side[3] = {51, 204, 255};

// A scratch folder under TMPDIR with the edge scene, removed with everything in it.
struct scratch {
    std::string dir = make_temp_dir();
    scratch() { write_file(dir + "/edge.r", edge_scene); }
    ~scratch() { std::filesystem::remove_all(dir); }
};

std::vector<std::string> trace_args(const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args = {"-s", "-x", "-iedge.r", "-o" + out,
                                     "-w" + std::to_string(WIDTH), "-h" + std::to_string(HEIGHT)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Traces into dir/name and returns the file's bytes (empty when the trace failed).
std::string picture(const scratch& s, const std::string& name, std::vector<std::string> extra,
                    run_result* result = nullptr) {
    run_result r = run_zefra(s.dir, trace_args(s.dir + "/" + name, extra));
    EXPECT_EQ(r.status, 0) << r.out;
    if (result != nullptr) *result = r;
    return r.status == 0 ? read_file(s.dir + "/" + name) : std::string();
}

const unsigned char* pixel_at(const std::string& file, int line, int column) {
    return reinterpret_cast<const unsigned char*>(file.data()) + HEADER + line * LINE_BYTES +
           3 * column;
}

// Whether pixel (line, column) of a has the bytes of pixel (other_line, other_column) of b.
bool same_pixel(const std::string& a, const std::string& b, int line, int column,
                int other_line, int other_column) {
    const unsigned char* p = pixel_at(a, line, column);
    const unsigned char* q = pixel_at(b, other_line, other_column);
    return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
}
bool same_pixel(const std::string& a, const std::string& b, int line, int column) {
    return same_pixel(a, b, line, column, line, column);
}

// The refinement figures of the statistics: pixels and more samples (-1 when not reported).
std::pair<long, long> refined(const std::string& out) {
    const std::string label = "Pixels refined: ";
    const std::size_t at = out.find(label);
    if (at == std::string::npos) return {-1, -1};
    char* end = nullptr;
    const long pixels = std::strtol(out.c_str() + at + label.size(), &end, 10);
    const std::string more = ", with ";
    if (out.compare(static_cast<std::size_t>(end - out.c_str()), more.size(), more) != 0)
        return {-1, -1};
    return {pixels, std::strtol(end + more.size(), nullptr, 10)};
}

// A gray PNG's levels, one byte per pixel, top line first; empty when it is not one.
std::vector<uint8_t> gray_levels(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> levels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, levels.data(), 0, nullptr)) return {};
    return levels;
}

// Whether some neighbour of pixel (line, column) has other bytes in the picture.
bool beside_a_difference(const std::string& picture, int line, int column) {
    bool beside = false;
    for (int l = std::max(line - 1, 0); l <= std::min(line + 1, HEIGHT - 1); l++)
        for (int c = std::max(column - 1, 0); c <= std::min(column + 1, WIDTH - 1); c++)
            beside |= !same_pixel(picture, picture, l, c, line, column);
    return beside;
}

}  // namespace

// Only pixels beside the edge change, each to a colour between the two sides'; every other
// pixel keeps the one-sample bytes.
TEST(Adaptive, RefinesOnlyPixelsBesideTheEdgeToColoursBetweenTheSides) {
    scratch s;
    run_result plain_run, adaptive_run;
    const std::string plain = picture(s, "plain.tga", {}, &plain_run);
    const std::string adaptive = picture(s, "adaptive.tga", {"-A0.1"}, &adaptive_run);
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(HEADER + HEIGHT * LINE_BYTES));
    ASSERT_EQ(adaptive.size(), plain.size());
    EXPECT_EQ(plain.substr(0, HEADER), adaptive.substr(0, HEADER));
    EXPECT_EQ(refined(plain_run.out).first, -1) << "no refinement line without -A";

    int changed = 0;
    for (int line = 0; line < HEIGHT; line++)
        for (int column = 0; column < WIDTH; column++) {
            // Beside the edge: some neighbour's one-sample bytes differ from the pixel's.
            const bool beside = beside_a_difference(plain, line, column);
            if (same_pixel(plain, adaptive, line, column)) continue;
            changed++;
            EXPECT_TRUE(beside) << "line " << line << " column " << column;
            const unsigned char* p = pixel_at(adaptive, line, column);
            for (int k = 0; k < 3; k++) {
                EXPECT_GE(p[k], std::min(background[k], plane_side[k])) << line << " " << column;
                EXPECT_LE(p[k], std::max(background[k], plane_side[k])) << line << " " << column;
            }
        }
    // The edge crosses every line.
    EXPECT_GE(changed, HEIGHT / 2);
    const auto figures = refined(adaptive_run.out);
    EXPECT_GE(figures.first, changed);
    EXPECT_LT(figures.first, WIDTH * HEIGHT / 4);
}

// The cost picture (-d16) counts every sample of a pixel: the pixels beside the edge, each
// refined, are costlier than any other. The picture is the one without it.
TEST(Adaptive, CostPictureIsBrightestOnTheRefinedPixels) {
    scratch s;
    const std::string plain = picture(s, "plain.tga", {});
    const std::string adaptive = picture(s, "adaptive.tga", {"-A0.1"});
    EXPECT_TRUE(picture(s, "counted.tga", {"-A0.1", "-d16"}) == adaptive);
    const std::vector<uint8_t> cost = gray_levels(s.dir + "/counted.cost.png");
    ASSERT_EQ(cost.size(), static_cast<std::size_t>(WIDTH * HEIGHT));
    int darkest_beside = 256, brightest_elsewhere = -1, beside = 0;
    for (int line = 0; line < HEIGHT; line++)
        for (int column = 0; column < WIDTH; column++) {
            const int level = cost[static_cast<std::size_t>(line) * WIDTH + column];
            if (beside_a_difference(plain, line, column)) {
                beside++;
                darkest_beside = std::min(darkest_beside, level);
            } else {
                brightest_elsewhere = std::max(brightest_elsewhere, level);
            }
        }
    ASSERT_GE(beside, HEIGHT);
    ASSERT_GE(brightest_elsewhere, 0);
    EXPECT_GT(darkest_beside, brightest_elsewhere);
}

// One picture for one thread, several, with automatic bounds, and the refinement statistics
// the same for each.
TEST(Adaptive, EveryThreadCountAndBoundsGiveTheSameBytes) {
    scratch s;
    run_result first;
    const std::string expected = picture(s, "one.tga", {"-A0.1"}, &first);
    ASSERT_FALSE(expected.empty());
    const std::vector<std::vector<std::string>> ways = {
        {"-j1"}, {"-j2"}, {"-j3"}, {"-b"}, {"-b", "-j2"}};
    for (const auto& way : ways) {
        std::vector<std::string> extra = {"-A0.1"};
        extra.insert(extra.end(), way.begin(), way.end());
        run_result r;
        EXPECT_TRUE(picture(s, "other.tga", extra, &r) == expected) << way.back();
        EXPECT_EQ(refined(r.out), refined(first.out)) << way.back();
    }
}

// A trace ended after any whole line (the file limited to that many lines and half the next)
// continues with -c, with or without threads, to the uninterrupted bytes.
TEST(Adaptive, StoppedTracesContinueToTheSameBytes) {
    scratch s;
    const std::string expected = picture(s, "full.tga", {"-A0.1"});
    ASSERT_FALSE(expected.empty());
    const char* thread_pairs[][2] = {{"", ""}, {"-j2", ""}, {"", "-j2"}, {"-j2", "-j3"}};
    for (int stop : {0, 1, HEIGHT / 2, HEIGHT - 1}) {
        for (const auto& pair : thread_pairs) {
            const std::string what = "stopped after " + std::to_string(stop) + " lines, '" +
                                     pair[0] + "' then '" + pair[1] + "'";
            const std::string out = s.dir + "/part.tga";
            std::filesystem::remove(out);
            std::vector<std::string> extra = {"-A0.1"};
            if (*pair[0] != '\0') extra.push_back(pair[0]);
            run_limits limits;
            limits.file_size = HEADER + static_cast<long long>(stop) * LINE_BYTES + LINE_BYTES / 2;
            limited_result part = run_zefra_limited(s.dir, trace_args(out, extra), limits);
            ASSERT_FALSE(part.timed_out) << what;
            EXPECT_EQ(part.status, 1) << what << part.out;
            ASSERT_EQ(read_file(out).size(),
                      static_cast<std::size_t>(HEADER + stop * LINE_BYTES)) << what;

            std::vector<std::string> rest_args = {"-s", "-x", "-c", "-A0.1", "-iedge.r",
                                                  "-o" + out};
            if (*pair[1] != '\0') rest_args.push_back(pair[1]);
            run_result rest = run_zefra(s.dir, rest_args);
            ASSERT_EQ(rest.status, 0) << what << rest.out;
            EXPECT_TRUE(read_file(out) == expected) << what;
        }
    }
}

// Scenes whose samples draw random numbers (an area light, blurred reflection and refraction,
// motion): with threads, the same bytes for every count, with -b, and after a stop and -c.
TEST(Adaptive, RandomScenesWithThreadsGiveTheSameBytesEveryWay) {
    scratch s;
    const std::string scenes = ZEFRA_SOURCE_DIR "/scenes";
    for (const char* name : {"shadows.r", "mirrors.r", "motion.r"}) {
        const auto args = [&](const std::string& out, std::vector<std::string> extra) {
            std::vector<std::string> a = {"-s", "-x", "-A0.1", std::string("-i") + name,
                                          "-w" + std::to_string(WIDTH),
                                          "-h" + std::to_string(HEIGHT), "-o" + s.dir + "/" + out};
            a.insert(a.end(), extra.begin(), extra.end());
            return a;
        };
        ASSERT_EQ(run_zefra(scenes, args("one.tga", {"-j1"})).status, 0) << name;
        const std::string expected = read_file(s.dir + "/one.tga");
        for (const auto& way : std::vector<std::vector<std::string>>{{"-j3"}, {"-b", "-j2"}}) {
            ASSERT_EQ(run_zefra(scenes, args("other.tga", way)).status, 0) << name;
            EXPECT_TRUE(read_file(s.dir + "/other.tga") == expected) << name << " " << way[0];
        }
        run_limits limits;
        limits.file_size = HEADER + static_cast<long long>(HEIGHT / 2) * LINE_BYTES + 1;
        limited_result part = run_zefra_limited(scenes, args("part.tga", {"-j2"}), limits);
        ASSERT_EQ(part.status, 1) << name << part.out;
        run_result rest = run_zefra(scenes, {"-s", "-x", "-c", "-A0.1", "-j3",
                                             std::string("-i") + name, "-o" + s.dir + "/part.tga"});
        ASSERT_EQ(rest.status, 0) << name << rest.out;
        EXPECT_TRUE(read_file(s.dir + "/part.tga") == expected) << name;
    }
}

// The same pixels are refined at any depth; depth 1 takes exactly one grid of samples each, a
// deeper refinement more on the edge's pixels, never more than its grids hold. The edge's
// contrast (0.9 in red) is above 3.5 times a threshold of 0.1, so its pixels' first grid is
// 4 x 4; at 0.3 (above 2.5 times) 3 x 3 without its middle cell (the first sample's); at 0.5
// 2 x 2. Every later grid is 2 x 2.
TEST(Adaptive, DepthSetsTheSamplesOfRefinedPixels) {
    scratch s;
    struct {
        const char* option;
        int first_grid;      // more samples at depth 1
        int most_per_pixel;  // the first grid and the deeper ones the depth allows
    } depths[] = {{"-A0.1,1", 16, 16},    {"-A0.1,2", 16, 16 + 4}, {"-A0.1", 16, 16 + 4 + 4},
                  {"-A0.1,5", 16, 16 + 4 * 4}, {"-A0.3,1", 8, 8},      {"-A0.3", 8, 8 + 4 + 4},
                  {"-A0.5,1", 4, 4},           {"-A0.5", 4, 4 + 4 + 4}};
    std::vector<std::pair<long, long>> figures;
    for (const auto& d : depths) {
        run_result r;
        picture(s, "depth.tga", {d.option}, &r);
        const auto f = refined(r.out);
        ASSERT_GT(f.first, 0) << d.option << r.out;
        EXPECT_LE(f.second, f.first * d.most_per_pixel) << d.option;
        EXPECT_GE(f.second, f.first * d.first_grid) << d.option;
        if (d.first_grid == d.most_per_pixel) {
            EXPECT_EQ(f.second, f.first * d.first_grid) << d.option;
        }
        figures.push_back(f);
    }
    for (std::size_t i = 1; i < 4; i++) {
        EXPECT_EQ(figures[i].first, figures[0].first) << depths[i].option;
        EXPECT_GT(figures[i].second, figures[i - 1].second) << depths[i].option;
    }
    for (std::size_t i : {5, 7}) {
        EXPECT_EQ(figures[i].first, figures[i - 1].first) << depths[i].option;
        EXPECT_GT(figures[i].second, figures[i - 1].second) << depths[i].option;
    }
    // A threshold of 1 or more refines nothing: the one-sample picture.
    run_result r;
    const std::string none = picture(s, "none.tga", {"-A1"}, &r);
    EXPECT_EQ(refined(r.out), std::make_pair(0L, 0L));
    EXPECT_TRUE(none == picture(s, "plain.tga", {}));
}

// Malformed values end like the other malformed options, with the usage text; more than one
// sample per pixel with -A is refused.
TEST(Adaptive, MalformedValuesAndMoreSamplesAreRefused) {
    scratch s;
    for (const char* bad : {"-A", "-A-0.1", "-Ax", "-A0.1x", "-A0.1,", "-A0.1,0", "-A0.1,6",
                            "-A0.1,2x", "-A0.1,-2", "-Anan", "-Ainf", "-A,3"}) {
        run_result r = run_zefra(s.dir, trace_args(s.dir + "/bad.tga", {bad}));
        EXPECT_EQ(r.status, 0) << bad;
        EXPECT_NE(r.out.find("Zefra <options>\n"), std::string::npos) << bad << r.out;
        EXPECT_FALSE(file_exists(s.dir + "/bad.tga")) << bad;
    }
    write_file(s.dir + "/four.r", std::string("options { iterations 4 }\n") + edge_scene);
    struct {
        std::vector<std::string> args;
    } refused[] = {{{"-I4", "-A0.1"}}, {{"-A0.1", "-I2"}}, {{"-A0.1", "-ifour.r"}}};
    for (const auto& c : refused) {
        run_result r = run_zefra(s.dir, trace_args(s.dir + "/refused.tga", c.args));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("error: -A starts from one sample per pixel, not "),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(file_exists(s.dir + "/refused.tga"));
    }
    // -I1 says what -A starts from anyway.
    EXPECT_FALSE(picture(s, "one.tga", {"-I1", "-A0.1"}).empty());
}

// A key press on a terminal stops the trace with and without threads: the terminal is restored,
// the file ends at a whole line, and -c continues it to the uninterrupted bytes.
TEST(Adaptive, KeyPressStopsAndTheTraceContinues) {
    scratch s;
    const std::string scenes = ZEFRA_SOURCE_DIR "/scenes";
    // A scene slow enough to be stopped part way, every pixel next to a difference refined.
    const std::vector<std::string> common = {"-isuperquadrics.r", "-w300", "-h200", "-A0"};
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), common.begin(), common.end());
        return args;
    };
    const std::string full = s.dir + "/full.tga", stop = s.dir + "/stop.tga";
    ASSERT_EQ(run_zefra(scenes, with({"-s", "-x", "-j2", "-o" + full})).status, 0);
    const std::string expected = read_file(full);
    for (const char* threads : {"-j1", "-j3"}) {
        std::filesystem::remove(stop);
        bool restored = false;
        run_result stopped =
            run_zefra_on_terminal(scenes, with({threads, "-o" + stop}), "k\n", &restored);
        EXPECT_EQ(stopped.status, 0) << threads;
        EXPECT_TRUE(restored) << threads;
        EXPECT_NE(stopped.out.find("\nStopped at pixel "), std::string::npos) << stopped.out;
        EXPECT_NE(stopped.out.find("Pixels refined: "), std::string::npos) << stopped.out;
        const std::string partial = read_file(stop);
        ASSERT_LT(partial.size(), expected.size()) << threads;
        ASSERT_EQ((partial.size() - HEADER) % (3 * 300), 0u) << threads;
        EXPECT_TRUE(partial == expected.substr(0, partial.size())) << threads;
        run_result rest = run_zefra(scenes, {"-s", "-x", "-c", "-A0", "-j2",
                                             "-isuperquadrics.r", "-o" + stop});
        ASSERT_EQ(rest.status, 0) << rest.out;
        EXPECT_TRUE(read_file(stop) == expected) << threads;
    }
}
