// PNG pictures through the binary: the Targa's pixels, continued traces, failed writes.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/run.h"

using namespace zefra_test;

namespace {

const char* scene_text =
    "options { background <0, 1, 0> color red 0.3 green 0.6 blue 0.9 }\n"
    "sphere { <0, 0, 3>, 1.2 texture { color red 1 green 0.5 specular 0.7 roughness 0.05 } }\n"
    "sphere { <1, 0.5, 2>, 0.4 texture { color blue 1 reflection 0.5 } }\n"
    "light_source { <5, 5, -5> color red 1 green 1 blue 1 }\n";

struct decoded {
    bool valid = false;
    unsigned width = 0, height = 0;
    std::string rgb;  // red, green, blue per pixel, from the top line down
};

decoded decode_png(const std::string& path) {
    decoded d;
    const std::string bytes = read_file(path);
    // The header itself: 8 bits per channel, colour type 2 (RGB).
    if (bytes.size() < 26 || bytes[24] != 8 || bytes[25] != 2) return d;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return d;
    image.format = PNG_FORMAT_RGB;
    d.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) return d;
    d.valid = true;
    d.width = image.width;
    d.height = image.height;
    return d;
}

// The Targa's pixels turned to red, green, blue (Zefra's Targa lines run from the top).
std::string targa_rgb(const std::string& tga) {
    std::string rgb;
    for (std::size_t i = 18; i + 2 < tga.size(); i += 3) {
        rgb += tga[i + 2];
        rgb += tga[i + 1];
        rgb += tga[i];
    }
    return rgb;
}

long long modified_ns(const std::string& path) {
    struct stat s {};
    if (stat(path.c_str(), &s) != 0) return -1;
    return s.st_mtim.tv_sec * 1000000000LL + s.st_mtim.tv_nsec;
}

TEST(Png, TheTargaPixelsForEveryLetterCaseAndThreadCount) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r", scene_text);
    ASSERT_EQ(run_zefra(dir, {"-s", "-w37", "-h23", "-oref.tga"}).status, 0);
    const std::string reference = targa_rgb(read_file(dir + "/ref.tga"));
    std::string first_bytes;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-op.png"}, {"-oP.PNG"}, {"-op.Png", "-j2"}, {"-op.pnG", "-j3"}}) {
        const std::string name = args[0].substr(2);
        SCOPED_TRACE(name);
        std::vector<std::string> all = {"-s", "-w37", "-h23"};
        all.insert(all.end(), args.begin(), args.end());
        const run_result r = run_zefra(dir, all);
        ASSERT_EQ(r.status, 0) << r.out;
        const decoded d = decode_png(dir + "/" + name);
        ASSERT_TRUE(d.valid);
        EXPECT_EQ(d.width, 37u);
        EXPECT_EQ(d.height, 23u);
        EXPECT_EQ(d.rgb, reference);
        // Nothing left beside it.
        EXPECT_FALSE(file_exists(dir + "/" + name + ".part.tga"));
        EXPECT_FALSE(file_exists(dir + "/" + name + ".part"));
        // The same bytes from every run.
        if (first_bytes.empty()) first_bytes = read_file(dir + "/" + name);
        EXPECT_EQ(read_file(dir + "/" + name), first_bytes);
    }
    // Only the ending decides.
    ASSERT_EQ(run_zefra(dir, {"-s", "-w37", "-h23", "-op.png.tga"}).status, 0);
    EXPECT_EQ(read_file(dir + "/p.png.tga"), read_file(dir + "/ref.tga"));
}

TEST(Png, AStoppedTraceContinuesToTheSameBytesAndAFinishedOneStaysAsItIs) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r", scene_text);
    ASSERT_EQ(run_zefra(dir, {"-s", "-w40", "-h30", "-ofull.png"}).status, 0);
    const std::string full = read_file(dir + "/full.png");

    // Stopped by a key at the first sample: no PNG yet, the lines wait in the working Targa.
    bool restored = false;
    const run_result stopped =
        run_zefra_on_terminal(dir, {"-s", "-w40", "-h30", "-ostop.png"}, "k\n", &restored);
    EXPECT_EQ(stopped.status, 0) << stopped.out;
    EXPECT_FALSE(file_exists(dir + "/stop.png"));
    EXPECT_EQ(read_file(dir + "/stop.png.part.tga").size(), 18u);
    run_result r = run_zefra(dir, {"-s", "-c", "-ostop.png"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir + "/stop.png"), full);
    EXPECT_FALSE(file_exists(dir + "/stop.png.part.tga"));

    // A trace killed after 13 lines, continued on two threads.
    ASSERT_EQ(run_zefra(dir, {"-s", "-w40", "-h30", "-oref.tga"}).status, 0);
    write_file(dir + "/killed.png.part.tga", read_file(dir + "/ref.tga").substr(0, 18 + 13 * 120));
    r = run_zefra(dir, {"-s", "-c", "-j2", "-okilled.png"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("xres 40 x yres 30, starting at line 13\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir + "/killed.png"), full);

    // Continuing the finished picture traces nothing and leaves the file alone.
    const long long before = modified_ns(dir + "/killed.png");
    r = run_zefra(dir, {"-s", "-c", "-okilled.png"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("xres 40 x yres 30, starting at line 30\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Total eye rays traced: 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir + "/killed.png"), full);
    EXPECT_EQ(modified_ns(dir + "/killed.png"), before);
    EXPECT_FALSE(file_exists(dir + "/killed.png.part.tga"));

    // A file under the name that is not a PNG of ours.
    write_file(dir + "/other.png", "GIF89a");
    r = run_zefra(dir, {"-s", "-c", "-oother.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nerror: Not a valid PNG!\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir + "/other.png"), "GIF89a");
}

// A picture that does not compress: a sphere of its own colour in every pixel, so that its PNG
// is larger than its Targa.
std::string noise_scene() {
    std::string text;
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) % 1000) / 1000;
    };
    char buf[200];
    for (int i = 0; i < 24; i++)
        for (int j = 0; j < 24; j++) {
            const double r = next(), g = next(), b = next();
            std::snprintf(buf, sizeof buf,
                          "sphere { <%g, %g, 2>, 0.7 texture { color red %.3f green %.3f blue %.3f "
                          "ambient 1 } }\n",
                          i - 11.5, j - 11.5, r, g, b);
            text += buf;
        }
    return text;
}

TEST(Png, AFailedWriteIsFatalAndLeavesNothingUnderTheName) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r", scene_text);
    write_file(dir + "/noise.r", noise_scene());
    ASSERT_EQ(run_zefra(dir, {"-s", "-w200", "-h10", "-oref200.png"}).status, 0);
    ASSERT_EQ(run_zefra(dir, {"-s", "-w24", "-h24", "-inoise.r", "-onoise.png"}).status, 0);
    const long long noise_tga = 18 + 24 * 24 * 3;
    const long long noise_png = static_cast<long long>(read_file(dir + "/noise.png").size());
    ASSERT_GT(noise_png, noise_tga + 2);
    struct failure {
        std::vector<std::string> args;
        long long file_size;
        std::string message;
        std::string reference;  // the picture a later continue must give
    };
    const std::vector<failure> failures = {
        // The working Targa fails after three lines: cut back to them.
        {{"-w200", "-h10", "-oout.png"}, 18 + 3 * 600 + 100, "can't write out.png.part.tga",
         "ref200.png"},
        // The lines all fit; the PNG does not.
        {{"-w24", "-h24", "-inoise.r", "-oout.png"}, (noise_tga + noise_png) / 2,
         "can't write out.png", "noise.png"},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.message);
        std::vector<std::string> args = {"-s", "-x"};
        args.insert(args.end(), f.args.begin(), f.args.end());
        run_limits limits;
        limits.file_size = f.file_size;
        const limited_result r = run_zefra_limited(dir, args, limits);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("\nerror: " + f.message + "\n"), std::string::npos) << r.out;
        EXPECT_FALSE(file_exists(dir + "/out.png"));
        EXPECT_FALSE(file_exists(dir + "/out.png.part"));
        const std::string lines = read_file(dir + "/out.png.part.tga");
        EXPECT_EQ((lines.size() - 18) % 3, 0u);
        std::vector<std::string> again_args = {"-s", "-c", "-oout.png"};
        if (f.reference == "noise.png") again_args.push_back("-inoise.r");
        const run_result again = run_zefra(dir, again_args);
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(read_file(dir + "/out.png"), read_file(dir + "/" + f.reference));
        std::remove((dir + "/out.png").c_str());
    }
    // A PNG cannot be empty.
    const run_result r = run_zefra(dir, {"-s", "-w0", "-h4", "-oempty.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nerror: a PNG picture needs a width and a height of at least 1\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(file_exists(dir + "/empty.png.part.tga"));
}

}  // namespace
