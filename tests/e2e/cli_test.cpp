// The binary end to end: command line, console output, picture bytes and exit statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run.h"

using namespace zefra_test;

namespace {

// Compared character for character with the start of the console output. The empty line at its end
// is part of the text, so the scene report and the error messages that follow it begin on a fresh
// line.
const std::string banner = "This is Zefra version 2.7\n\nEnjoy!\n\n";
// The complete usage text, not a pattern: a new or reworded option in the program makes the two
// usage tests fail until the same words stand here.
const std::string usage_text =
    "Zefra <options>\n-I#        number of frames\n-i<file>   input\n"
    "-i-        input from standard input\n"
    "-o<file>   output\n"
    "-h#        height\n-w#        width\n-x         disable exit\n-c         continue trace\n"
    "-j#        threads (0 = every core)\n"
    "-b         automatic bounding boxes\n"
    "-p         status line with time left\n"
    "-n         check the scene, trace nothing\n"
    "-L<folder> folder searched for included files\n"
    "-m#        largest image map, in millions of pixels (default 100)\n"
    "-A#[,#]    adaptive anti-aliasing: threshold, depth\n"
    "-f#[,#,#]  frames of an animation [and the slice traced]\n"
    "-k#,#      clock of the first and the last frame\n"
    "-D<name>=# declare a float\n"
    "-v         preview window (-d16: picture of the cost per pixel)\n"
    "-d#        debugging\n  1 = tokenizer, 2 = parser, 4 = runtime warnings, 8 = "
    "print_interior()\n\n  Zefra was compiled with DEBUG not defined\n";

// Builds the 18 header bytes of an uncompressed picture with 24 bits per pixel, stored from the
// top line down. Width and height are two bytes each, low byte first: a width of 300 becomes 44
// and 1 (300 = 1 * 256 + 44). Larger sizes than 65535 don't fit. With no pixels after it, the
// result is also what a trace that stopped before its first line leaves behind.
std::string tga_header(int w, int h) {
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = static_cast<char>(w & 255);
    s[13] = static_cast<char>(w >> 8);
    s[14] = static_cast<char>(h & 255);
    s[15] = static_cast<char>(h >> 8);
    s[16] = 24;
    s[17] = 32;
    return s;
}

// Fits just the lines on which no ray hits anything, since hits, shadow, reflected and refracted
// rays are fixed at 0. The same count therefore serves as the total and as the eye rays. The cast
// keeps the fraction of the rays per pixel: 3 rays on 2 pixels print 1.50, where integer division
// would give 1.00.
std::string progress_line(int line, int rays, int xres) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "line %3d. rays shot: %d, hits: 0, rel: 0.00, ray/pxl: %.2f\n"
                  "          eye: %d shad: 0, refl: 0, refr 0, depth 0/3\n",
                  line, rays, static_cast<double>(rays) / xres, rays);
    return buf;
}

// The statistics of a scene without objects after `rays` eye rays.
std::string empty_statistics(int rays) {
    // The columns have fixed widths: 23 characters of label, a tab, then a number padded to 12
    // characters. The labels and tabs must stay exact, because the result is compared as text.
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "                       \t      tested\t   succeeded\t     relative\n"
                  "Rays:                  \t%12d\t           0\t        0.00%%\n"
                  "Shadow cache:          \t           0\t           0\t        0.00%%\n"
                  "Objects:              1\t%12d\t           0\t        0.00%%\n"
                  "Composite:            1\t%12d\t           0\t        0.00%%\n"
                  "Total reflected rays traced: 0\nTotal refracted rays traced: 0\n"
                  "Total eye rays traced: %d\ncache misses: 0\n",
                  rays, rays, rays, rays);
    // The T stands where the times are once without_times has gone over the real output, so the
    // expected text has to be compared with that and not with the raw output. Without any rays
    // there is no time per ray, and the line ends after the total.
    return std::string(buf) + (rays > 0 ? "Time for trace: T Time per ray: Tms\n"
                                         : "Time for trace: T\n");
}

}  // namespace

// An empty command line is not an error: the status is 0, the text goes to standard output, and
// standard error stays empty.
TEST(CommandLine, NoArgumentsPrintsTheUsage) {
    const std::string dir = make_temp_dir();
    run_result r = run_zefra(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner + usage_text);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(file_exists(dir + "/output.tga"));
}

// A wrong option is answered just like an empty command line, with status 0, so a caller can't
// tell the two apart by the status.
TEST(CommandLine, BadOptionsPrintTheUsage) {
    // Covers an unknown letter, options without their value, a value given as a separate argument
    // (-w 80), letters in place of a number, a negative height and a lone dash. 70000 is more than
    // the two width bytes of the picture header can hold.
    const std::vector<std::vector<std::string>> cases = {
        {"-q"}, {"-w"}, {"-w", "80"}, {"+hx"}, {"-I"}, {"-i"}, {"-o"}, {"-w70000"}, {"-h-1"}, {"-"},
    };
    // A new directory for each case, so that an output.tga found afterwards can only come from
    // that case.
    for (const auto& args : cases) {
        const std::string dir = make_temp_dir();
        run_result r = run_zefra(dir, args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out, banner + usage_text) << args[0];
        EXPECT_FALSE(file_exists(dir + "/output.tga"));
    }
}

TEST(CommandLine, OptionsWithEitherPrefixAndTheFirstNonOptionEndsThem) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/s.r", "");
    // Mixes both prefixes in one command line. -d stands here without its number and is still
    // accepted, as are -t and -s.
    run_result r = run_zefra(dir, {"+w3", "-h2", "-is.r", "+opic.tga", "-t", "-d", "-s", "-x"});
    EXPECT_EQ(r.status, 0) << r.out;
    // 3 * 2 pixels of 3 bytes make the 18 zero bytes: a scene without objects or background colour
    // is black.
    EXPECT_EQ(read_file(dir + "/pic.tga"), tga_header(3, 2) + std::string(18, '\0'));
    // Quiet: no progress lines.
    EXPECT_EQ(r.out.find("line "), std::string::npos);

    // "s.r" is not an option: the width stays 50 and the input stays input.r.
    write_file(dir + "/input.r", "");
    // The first run wrote pic.tga, so the output.tga read below comes from this run. -s stands
    // before the file name and still counts, while -w80 behind it is not looked at.
    r = run_zefra(dir, {"-s", "s.r", "-w80"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("[input.r ]"), std::string::npos);
    EXPECT_NE(r.out.find("xres 50 x yres 50\n"), std::string::npos);
    // 50 * 50 * 3 + 18 = 7518 bytes. Had -w80 been obeyed, the picture would have 80 * 50 pixels
    // and 12018 bytes.
    EXPECT_EQ(read_file(dir + "/output.tga").size(), 18u + 50 * 50 * 3);
}

// Pins the entire output in its order: banner, scene report, size, one progress entry per line,
// statistics. Any added, missing or moved text fails here, while most other tests look for single
// phrases.
TEST(EndToEnd, EmptySceneConsoleOutputAndPictureAreExact) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r", "");
    run_result r = run_zefra(dir, {"-w2", "-h2"});
    ASSERT_EQ(r.status, 0);
    // Even an empty scene counts one non primitive. It shows again in the statistics as the one
    // composite, tested once by each of the 2 * 2 = 4 eye rays.
    const std::string expected = banner + "[input.r ]<end of scene>\n" +
                                 "0 objects at toplevel, 0 bounds\n"
                                 "0 primitives in scene, 1 non primitives\n"
                                 "xres 2 x yres 2\n" +
                                 progress_line(0, 2, 2) + progress_line(1, 2, 2) +
                                 empty_statistics(4);
    EXPECT_EQ(without_times(r.out), expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir + "/output.tga"), tga_header(2, 2) + std::string(12, '\0'));
}

TEST(EndToEnd, DefaultPictureSizeAndByteOrder) {
    const std::string dir = make_temp_dir();
    // Blue 2 is out of range on purpose: the colour is scaled down as a whole by its largest part
    // instead of having that part cut off, which would leave red at 1.
    write_file(dir + "/input.r", "options { background color red 1 green 0.999 blue 2 }");
    run_result r = run_zefra(dir, {"-s"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string pic = read_file(dir + "/output.tga");
    ASSERT_EQ(pic.size(), 7518u);
    EXPECT_EQ(pic.substr(0, 18), tga_header(50, 50));
    // (1, 0.999, 2) clips to (0.5, 0.4995, 1): blue 255, green 127, red 127.
    EXPECT_EQ(static_cast<unsigned char>(pic[18]), 255);
    // The bytes are stored blue, green, red. 0.4995 * 255 = 127.37 is cut to 127.
    EXPECT_EQ(static_cast<unsigned char>(pic[19]), 127);
    // 0.5 * 255 = 127.5 gives 127, so the conversion cuts off the fraction; rounding to nearest
    // would give 128.
    EXPECT_EQ(static_cast<unsigned char>(pic[20]), 127);
}

TEST(EndToEnd, BackgroundGradientBrightensRaysAgainstIt) {
    const std::string dir = make_temp_dir();
    // Looking straight down the gradient's opposite: the top-left ray (-1, 1, 1)/sqrt(3)
    // has x = direction . (0, -1, 0) = -0.577; the factor is 1 + 0.8 * 0.577.
    write_file(dir + "/input.r", "options { background <0, -1, 0> color red 0.5 green 0.5 blue 0.5 }");
    run_result r = run_zefra(dir, {"-s", "-w2", "-h2"});
    ASSERT_EQ(r.status, 0);
    const std::string pic = read_file(dir + "/output.tga");
    ASSERT_EQ(pic.size(), 18u + 12);
    // The background is grey, so the blue byte speaks for the whole pixel. The cast matters where
    // char is signed: the expected 186 would otherwise read as -70.
    const int top = static_cast<unsigned char>(pic[18]);
    // A line of 2 pixels takes 6 bytes, so this is the first pixel of the second line.
    const int bottom = static_cast<unsigned char>(pic[18 + 6]);
    // (1 + 0.8 * 0.577) * 0.5 = 0.731, and 0.731 * 255 = 186.4 is cut to 186. The base colour of
    // 0.5 leaves room for the brightening: the result stays below 1 and is not scaled back.
    EXPECT_EQ(top, static_cast<int>((1 + 0.8 / std::sqrt(3.0)) * 0.5 * 255));
    // The second line looks along y = 0: plain background.
    EXPECT_EQ(bottom, static_cast<int>(0.5 * 255));
}

TEST(EndToEnd, SkyAlongTheDirectionIsFatalAfterTheHeader) {
    const std::string dir = make_temp_dir();
    // The length 2 shows that the check is about the direction alone: a sky vector that is
    // parallel to the view but not equal to it is refused too.
    write_file(dir + "/input.r", "camera { sky <0, 0, 2> }");
    run_result r = run_zefra(dir, {"-w4", "-h4"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("xres 4 x yres 4\n\nerror: direction vector can't be sky vector.\n"),
              std::string::npos)
        << r.out;
    // The error comes up after the output was opened and its header written, so a file without
    // pixels remains. A scene that can't be parsed leaves no file at all.
    EXPECT_EQ(read_file(dir + "/output.tga"), tga_header(4, 4));
}

TEST(EndToEnd, SceneErrorsCarryTheLineAndEndWithStatusOne) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r", "options {\n  depth 2\n  wrong\n}");
    run_result r = run_zefra(dir, {"-w4"});
    EXPECT_EQ(r.status, 1);
    // The word that can't be parsed stands on the third line of the scene, and the message names
    // that line. The comparison is exact, so nothing may be printed after the error.
    EXPECT_EQ(r.out, banner + "[input.r .\nerror (line 3): parse error\n");
    // The scene is read before the output is opened, so a faulty scene doesn't overwrite an
    // earlier picture.
    EXPECT_FALSE(file_exists(dir + "/output.tga"));

    // A scene file that can't be opened has no line to report, so this message comes without a
    // line number.
    r = run_zefra(dir, {"-imissing.r"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + "\nerror: can't open missing.r\n\n");
}

TEST(EndToEnd, OutputThatCannotBeWrittenIsFatal) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r", "");
    // /dev/full can be opened, but writes to it fail for lack of space. That reaches the write
    // error, while the missing folder below fails earlier, when the file is opened.
    run_result r = run_zefra(dir, {"-w4", "-h4", "-o/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nerror: can't write /dev/full\n"), std::string::npos) << r.out;
    r = run_zefra(dir, {"-w4", "-h4", "-o/nonexistent/dir/x.tga"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nerror: can't open /nonexistent/dir/x.tga\n"), std::string::npos);
}

TEST(EndToEnd, StandardOutputThatCannotBeWrittenIsFatal) {
    // A full disk behind standard output: the run reports it on standard error and fails, after
    // a finished trace (whose picture is complete) as after the usage text.
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r", "sphere { <0, 0, 3>, 1 }");
    const run_limits limits;
    // Two finished traces, the second with the status line, and an empty command line that prints
    // the usage text. The number of arguments (2, 3 or 0) names the failing case.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-w30", "-h20"}, std::vector<std::string>{"-p", "-w30", "-h20"},
          std::vector<std::string>{}}) {
        const limited_result r = run_zefra_limited(dir, args, limits, "/dev/full");
        EXPECT_EQ(r.status, 1) << args.size();
        // Other fatal errors are expected in the standard output; this one has to go to standard
        // error, since standard output is what failed.
        EXPECT_EQ(r.err, "\nerror: can't write standard output\n");
    }
    // The last run has no arguments and writes no picture, so this file is from the run with -p:
    // 18 + 1800 bytes.
    EXPECT_EQ(read_file(dir + "/output.tga").size(), 18u + 30 * 20 * 3);
}

TEST(EndToEnd, LongFileNamesWork) {
    const std::string dir = make_temp_dir();
    // With its extension the name has 154 characters, still under the usual limit of 255 for one
    // file name, so a failure is the program's and not the file system's.
    const std::string name(150, 'n');
    write_file(dir + "/" + name + ".r", "");
    run_result r = run_zefra(dir, {"-s", "-w1", "-h1", "-i" + name + ".r", "-o" + name + ".tga"});
    EXPECT_EQ(r.status, 0) << r.out;
    // One pixel: 18 header bytes and 3 colour bytes.
    EXPECT_EQ(read_file(dir + "/" + name + ".tga").size(), 21u);
}

TEST(Continue, ResumesAtTheFirstMissingLine) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r", "options { background color red 1 }");
    std::string partial = tga_header(50, 50);
    // Fills 20 lines of 50 red pixels. Red is the third byte of a pixel, hence the remainder 2.
    for (int i = 0; i < 20 * 150; i++) partial += static_cast<char>(i % 3 == 2 ? 255 : 0);
    write_file(dir + "/output.tga", partial);
    // The size in the header of the existing file wins over -w10 and -h10; tracing on with another
    // width would shift all later lines.
    run_result r = run_zefra(dir, {"-c", "-w10", "-h10"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("xres 50 x yres 50, starting at line 20\nline  20. "), std::string::npos)
        << r.out;
    // Only the missing part is traced: 30 lines of 50 pixels, one ray each.
    EXPECT_NE(r.out.find("Total eye rays traced: 1500\n"), std::string::npos);
    const std::string pic = read_file(dir + "/output.tga");
    ASSERT_EQ(pic.size(), 7518u);
    // Runs over old and new pixels alike, so a gap, a shifted line or a changed byte order at the
    // seam shows up.
    for (std::size_t i = 18; i < pic.size(); i += 3)
        ASSERT_EQ(static_cast<unsigned char>(pic[i + 2]), 255) << i;
}

TEST(Continue, EveryFailureOfTheContinueFile) {
    struct {
        std::string file;
        int status;
        std::string message;
    } cases[] = {
        {tga_header(50, 50) + std::string(20 * 150 + 50, '\0'), 1,
         "\nerror: TGA doesn't end at a scanline\n"},
        {tga_header(50, 50).substr(0, 17), 1, "\nerror: Not a valid TGA!\n"},
        {std::string("\0\0\x0a", 3) + tga_header(50, 50).substr(3), 1, "\nerror: Not a valid TGA!\n"},
        {tga_header(50, 50).substr(0, 16) + "\x20\x20", 1, "\nerror: Not a valid TGA!\n"},
        {tga_header(50, 50).substr(0, 17) + "\x00", 1, "\nerror: Not a valid TGA!\n"},
        {tga_header(2, 1) + std::string(12, '\0'), 1, "\nerror: TGA holds more lines than its height\n"},
        {tga_header(0, 5), 0, "xres 0 x yres 5, starting at line 5\n"},
        {tga_header(0, 5) + "x", 1, "\nerror: TGA doesn't end at a scanline\n"},
        {tga_header(50, 50) + std::string(50 * 150, '\0'), 0, "xres 50 x yres 50, starting at line 50\n"},
    };
    for (const auto& c : cases) {
        const std::string dir = make_temp_dir();
        write_file(dir + "/input.r", "");
        write_file(dir + "/output.tga", c.file);
        run_result r = run_zefra(dir, {"-c"});
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        if (c.status == 0) {
            // Nothing left to trace: no rays, and the time line ends bare.
            EXPECT_NE(without_times(r.out).find(empty_statistics(0)), std::string::npos) << r.out;
            // Continuing a complete picture must leave its bytes as they are.
            EXPECT_EQ(read_file(dir + "/output.tga"), c.file);
        }
    }
}

TEST(Continue, MissingFileStartsANewOne) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r", "");
    // Without a file there is no header to take the size from, so here -w and -h count.
    run_result r = run_zefra(dir, {"-c", "-w3", "-h3", "-s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("error opening continue file, creating a new file\nxres 3 x yres 3\n"),
              std::string::npos);
    EXPECT_EQ(read_file(dir + "/output.tga").size(), 18u + 27);
}

TEST(KeyPress, StopsTheTraceAndTheRestCanBeContinued) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r",
               "options { background <0, 1, 0> color red 0.3 green 0.6 blue 0.9 }");
    // The uninterrupted picture is the reference for all the comparisons below. One sample per
    // pixel and a plain background draw no random numbers, which is why a continued trace can
    // match it exactly.
    run_result full = run_zefra(dir, {"-w40", "-h30", "-s", "-ofull.tga"});
    ASSERT_EQ(full.status, 0);

    // A key typed before the trace starts is seen at the first sample.
    bool restored = false;
    run_result stopped = run_zefra_on_terminal(dir, {"-w40", "-h30", "-ostop.tga"}, "k\n", &restored);
    EXPECT_EQ(stopped.status, 0);
    EXPECT_TRUE(restored);
    EXPECT_NE(without_times(stopped.out)
                  .find("xres 40 x yres 30\n\nStopped at pixel 0\n" + empty_statistics(0)),
              std::string::npos)
        << stopped.out;
    // No line was finished, so only the header is there. That is a valid file to continue from, as
    // the last run of this test shows.
    EXPECT_EQ(read_file(dir + "/stop.tga"), tga_header(40, 30));

    // With -x the key is ignored.
    run_result ignored = run_zefra_on_terminal(dir, {"-w40", "-h30", "-x", "-s", "-oignored.tga"},
                                               "k\n", &restored);
    EXPECT_EQ(ignored.status, 0);
    EXPECT_EQ(read_file(dir + "/ignored.tga"), read_file(dir + "/full.tga"));

    // Continuing the stopped picture gives the uninterrupted one, byte for byte.
    std::string part = read_file(dir + "/full.tga").substr(0, 18 + 13 * 40 * 3);
    // Cut from the finished picture after 13 lines (18 + 13 * 120 = 1578 bytes), since the place
    // where a key press stops a trace can't be chosen.
    write_file(dir + "/part.tga", part);
    // No -w or -h: the size comes from the header of part.tga.
    run_result cont = run_zefra(dir, {"-c", "-s", "-opart.tga"});
    EXPECT_EQ(cont.status, 0);
    EXPECT_EQ(read_file(dir + "/part.tga"), read_file(dir + "/full.tga"));
    run_result cont2 = run_zefra(dir, {"-c", "-s", "-ostop.tga"});
    EXPECT_EQ(cont2.status, 0);
    EXPECT_EQ(read_file(dir + "/stop.tga"), read_file(dir + "/full.tga"));
}

TEST(Threads, SamePictureForEveryThreadCount) {
    const std::string scenes = ZEFRA_SOURCE_DIR "/scenes";
    // Shading that draws random numbers (area lights, blur, motion): the same for every -j.
    for (const char* scene : {"shadows.r", "mirrors.r", "motion.r", "heart.r", "csg_die.r"}) {
        const std::string dir = make_temp_dir();
        std::string first;
        for (const char* j : {"-j1", "-j2", "-j3"}) {
            // Runs inside the scenes folder, so scene names are relative to it, while the picture
            // goes to the temporary directory and the source tree stays unchanged.
            run_result r = run_zefra(scenes, {"-s", "-x", j, "-I2", "-w40", "-h30",
                                              std::string("-i") + scene, "-o" + dir + "/p.tga"});
            ASSERT_EQ(r.status, 0) << scene << " " << j << r.out;
            const std::string picture = read_file(dir + "/p.tga");
            // Besides the size, this makes sure that the picture isn't empty. The empty string in
            // first can then only mean the first thread count, whose picture becomes the
            // reference.
            ASSERT_EQ(picture.size(), 18u + 40 * 30 * 3);
            if (first.empty())
                first = picture;
            else
                EXPECT_EQ(picture, first) << scene << " " << j;
        }
    }
}

TEST(Threads, WithoutRandomShadingTheSameAsOneThreadAndTheSameReport) {
    const std::string scenes = ZEFRA_SOURCE_DIR "/scenes";
    const std::string dir = make_temp_dir();
    write_file(dir + "/plain.r", read_file(scenes + "/textures.r"));
    run_result plain = run_zefra(dir, {"-s", "-w48", "-h36", "-iplain.r", "-oplain.tga"});
    run_result threaded1 = run_zefra(dir, {"-s", "-j1", "-w48", "-h36", "-iplain.r", "-oplain1.tga"});
    // Runs without -s, because the progress lines are checked below.
    run_result threaded3 = run_zefra(dir, {"-j3", "-w48", "-h36", "-iplain.r", "-oplain3.tga"});
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(threaded1.status, 0);
    ASSERT_EQ(threaded3.status, 0);
    EXPECT_EQ(read_file(dir + "/plain1.tga"), read_file(dir + "/plain.tga"));
    EXPECT_EQ(read_file(dir + "/plain3.tga"), read_file(dir + "/plain.tga"));
    // One worker keeps one shadow cache, as the plain loop does: the same report.
    EXPECT_EQ(without_times(threaded1.out), without_times(plain.out));
    // Several: every line reported in order, and every eye ray counted.
    const std::string out = threaded3.out;
    // Each search starts where the previous line was found, so a line printed too early is not
    // found and fails the test. The number is padded to three places, as in "line   7. ".
    std::size_t at = 0;
    for (int line = 0; line < 36; line++) {
        char head[32];
        std::snprintf(head, sizeof head, "line %3d. ", line);
        const auto found = out.find(head, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    // 48 * 36 = 1728, one ray per pixel added up over the three workers.
    EXPECT_NE(out.find("Total eye rays traced: 1728\n"), std::string::npos);
}

// Lines far cheaper to trace than to write, many times the lines the threads may trace ahead of
// the writer: tracers wait for room, the writer takes lines in batches, and still every line
// comes out in order, the same as the plain loop's.
TEST(Threads, TracersAheadOfTheWriterWaitAndEveryLineComesInOrder) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/s.r",
               "sphere { <0, 0, 0>, 4 texture { color red 1 } }\n"
               "light_source { <5, 5, -5> color red 1 green 1 blue 1 }\n");
    // A line has just 2 pixels, 6 bytes in the file, and there are 700 of them.
    run_result plain = run_zefra(dir, {"-s", "-x", "-w2", "-h700", "-is.r", "-oplain.tga"});
    ASSERT_EQ(plain.status, 0);
    for (const char* j : {"-j1", "-j2", "-j3", "-j5"}) {
        run_result r = run_zefra(dir, {"-x", j, "-w2", "-h700", "-is.r", "-othreads.tga"});
        ASSERT_EQ(r.status, 0) << j;
        EXPECT_EQ(read_file(dir + "/threads.tga"), read_file(dir + "/plain.tga")) << j;
        std::size_t at = 0;
        for (int line = 0; line < 700; line++) {
            char head[32];
            std::snprintf(head, sizeof head, "line %3d. ", line);
            const auto found = r.out.find(head, at);
            ASSERT_NE(found, std::string::npos) << j << " " << line;
            at = found;
        }
    }
}

TEST(Threads, KeyStopsEveryThreadAndTheRestCanBeContinued) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r",
               "options { background <0, 1, 0> color red 0.3 green 0.6 blue 0.9 }\n"
               "sphere { <0, 0, 0>, 4 texture { color red 1 } }\n"
               "light_source { <5, 5, -5> color red 1 green 1 blue 1 }\n");
    // The reference is traced with -j2 like the stopped and the continued run, so the bytes can be
    // compared directly.
    run_result full = run_zefra(dir, {"-s", "-j2", "-w300", "-h200", "-ofull.tga"});
    ASSERT_EQ(full.status, 0);
    bool restored = false;
    run_result stopped =
        run_zefra_on_terminal(dir, {"-j2", "-w300", "-h200", "-ostop.tga"}, "k\n", &restored);
    EXPECT_EQ(stopped.status, 0);
    EXPECT_TRUE(restored);
    EXPECT_NE(stopped.out.find("\nStopped at pixel "), std::string::npos) << stopped.out;
    // The report is printed once.
    const auto first = stopped.out.find("Total eye rays traced");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(stopped.out.find("Total eye rays traced", first + 1), std::string::npos);
    const std::string part = read_file(dir + "/stop.tga");
    // With several threads the stopping point varies from run to run, so the test asks for whole
    // lines of 900 bytes and not for a fixed length. A partial line would make the file unfit for
    // -c.
    ASSERT_EQ((part.size() - 18) % (300 * 3), 0u);
    // Shows that the key really stopped the trace; a finished picture would pass the comparison of
    // the beginnings as well.
    EXPECT_LT(part.size(), read_file(dir + "/full.tga").size());
    EXPECT_EQ(part, read_file(dir + "/full.tga").substr(0, part.size()));
    run_result rest = run_zefra(dir, {"-s", "-c", "-j2", "-ostop.tga"});
    EXPECT_EQ(rest.status, 0);
    EXPECT_EQ(read_file(dir + "/stop.tga"), read_file(dir + "/full.tga"));
}

TEST(Threads, AnErrorInATracingThreadEndsTheRunOnce) {
    const std::string dir = make_temp_dir();
    // Order 13: too high, found at the first ray that meets the surface.
    write_file(dir + "/input.r", "algebraic { $ x^13 + y^2 + z^2 - 1 $ }\n");
    run_result r = run_zefra(dir, {"-s", "-j2", "-w20", "-h20"});
    EXPECT_EQ(r.status, 1);
    const auto at = r.out.find("\nerror: MAX_ORDER exceeded\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The first "MAX_ORDER" begins 8 characters after at, so a search from at + 10 can't meet it
    // again. A hit would mean that a second thread reported the error too.
    EXPECT_EQ(r.out.find("MAX_ORDER exceeded", at + 10), std::string::npos);
}

namespace {

// One picture with and without -b, at one and two samples, with one thread and two.
void expect_same_pictures(const std::string& dir, const std::string& scene,
                          const std::vector<std::string>& size) {
    // Both pictures of a comparison use the same mode. Pictures of different modes are not
    // compared with each other.
    const std::vector<std::vector<std::string>> modes = {
        {"-j1"}, {"-j2"}, {"-I2", "-j1"}, {"-I2", "-j2"}};
    for (const auto& mode : modes) {
        std::vector<std::string> plain = {"-s", "-i" + scene, "-oa.tga"};
        plain.insert(plain.end(), size.begin(), size.end());
        plain.insert(plain.end(), mode.begin(), mode.end());
        std::vector<std::string> fast = plain;
        // Index 2 is the -o argument in the list above, so the order of its first three entries
        // matters.
        fast[2] = "-ob.tga";
        fast.push_back("-b");
        // A failed ASSERT leaves only this function, not the test that called it, and it requires
        // the function to return nothing. The caller goes on with its next scene.
        ASSERT_EQ(run_zefra(dir, plain).status, 0) << scene;
        const run_result r = run_zefra(dir, fast);
        ASSERT_EQ(r.status, 0) << scene << r.out;
        EXPECT_EQ(read_file(dir + "/b.tga"), read_file(dir + "/a.tga"))
            << scene << " " << mode.front() << " " << mode.back();
    }
}

}  // namespace

TEST(AutomaticBounds, SamePictureOnEveryGalleryScene) {
    const std::string dir = make_temp_dir();
    std::filesystem::copy(ZEFRA_SOURCE_DIR "/scenes", dir,
                          std::filesystem::copy_options::recursive);
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // The pictures are written into the directory being listed and may turn up as entries; the
        // extension keeps them out.
        if (entry.path().extension() != ".r") continue;
        expect_same_pictures(dir, entry.path().filename().string(), {"-w40", "-h30"});
        checked++;
    }
    // Without this count, an empty or moved scenes folder would let the test pass with nothing
    // compared.
    EXPECT_GT(checked, 10);
}

// The benchmark scenes, and the torus mesh also written as one composite without any bounds
// (smaller than the benchmark's, so that the plain search stays quick).
TEST(AutomaticBounds, SamePictureOnTheBenchmarkScenes) {
    const std::string dir = make_temp_dir();
    const std::string bench = ZEFRA_SOURCE_DIR "/bench";
    if (std::system(("python3 " + bench + "/scenes.py " + dir + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "python3 cannot write the benchmark scenes";
    // grep drops whole lines, so flat.r stays a valid scene only while mesh.py writes each
    // bounded_by clause on a line of its own. Unlike a failure of scenes.py above, a failure here
    // fails the test, since python3 has just been shown to work.
    ASSERT_EQ(std::system(("python3 " + bench + "/mesh.py " + dir +
                           "/small.r --major 48 --minor 24 >/dev/null 2>&1 && grep -v bounded_by " +
                           dir + "/small.r > " + dir + "/flat.r")
                              .c_str()),
              0);
    for (const char* name : {"simple", "spheres", "mesh", "csg", "quadrics", "tori", "superq",
                             "small", "flat"})
        expect_same_pictures(dir, std::string(name) + ".r", {"-w32", "-h24"});
}

// Surfaces at exactly the same distance: coincident spheres and triangles, in merged and
// bounded composites, in either order. The plain search keeps the one it meets first.
TEST(AutomaticBounds, EqualDistancesShowWhatThePlainSearchShows) {
    const std::string dir = make_temp_dir();
    std::string text = "camera { location <0, 0, -10> look_at <0, 0, 0> }\n"
                       "light_source { <5, 10, -15> color red 1 green 1 blue 1 }\n";
    const char* colours[] = {"red 1", "green 1", "blue 1", "red 1 green 1"};
    for (int k = 0; k < 4; k++) {
        const std::string c = std::string("texture { color ") + colours[k] + " }";
        // The next colour in the list, with the last one paired with the first. The two coinciding
        // surfaces thus differ in colour, and a wrong choice between them changes pixels.
        const std::string c2 = std::string("texture { color ") + colours[(k + 1) % 4] + " }";
        // Gives -3, -1, 1 and 3, one column per round.
        const std::string x = std::to_string(k * 2 - 3);
        // The sphere inside the composite comes before its twin at top level. The triangles below
        // are the other way round, with the composite second, so both orders occur.
        text += "composite { sphere { <" + x + ", 1, 0>, 0.9 " + c + " } }\n";
        text += "sphere { <" + x + ", 1, 0>, 0.9 " + c2 + " }\n";
        text += "triangle { <" + x + ", -2, 0>, <" + x + ", 0, 0>, <" + std::to_string(k * 2 - 1) +
                ", -2, 0> " + c + " }\n";
        text += "composite { triangle { <" + x + ", -2, 0>, <" + x + ", 0, 0>, <" +
                std::to_string(k * 2 - 1) + ", -2, 0> " + c2 + " } bounded_by { box { <-5, -3, " +
                "-1>, <5, 3, 1> } } }\n";
    }
    write_file(dir + "/input.r", text);
    expect_same_pictures(dir, "input.r", {"-w64", "-h48"});
}

// The camera is in the plane y = 0, and the middle line's rays (no jitter with one sample) run
// in it, along the faces of the boxes: the tree's box tests must not drop any of them. No two
// surfaces coincide, so nothing is left to ties.
TEST(AutomaticBounds, RaysAlongFacePlanesAreNotDropped) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r",
               "camera { location <0, 0, -10> look_at <0, 0, 0> }\n"
               "light_source { <5, 10, -5> color red 1 green 1 blue 1 }\n"
               "box { <-3, 0, -1>, <0, 2, 1> texture { color red 1 } }\n"
               "box { <0.5, 0, -2>, <3, 2, -1.5> texture { color green 1 } }\n"
               "box { <-3, -2, 2>, <0, 0, 3> texture { color blue 1 } }\n"
               "box { <0, -2, 4>, <3, 0, 5> texture { color red 1 green 1 } }\n"
               "sphere { <0, 0, 8>, 1 texture { color red 1 blue 1 } }\n"
               "sphere { <0, -3, 8>, 1 texture { color green 1 blue 1 } }\n");
    // The height stays at 40, which keeps a line of rays in the plane y = 0, while the two widths
    // place the pixels at different positions along it.
    for (const char* size : {"-w40", "-w41"}) {
        ASSERT_EQ(run_zefra(dir, {"-s", size, "-h40", "-oa.tga"}).status, 0);
        ASSERT_EQ(run_zefra(dir, {"-s", "-b", size, "-h40", "-ob.tga"}).status, 0);
        EXPECT_EQ(read_file(dir + "/b.tga"), read_file(dir + "/a.tga")) << size;
    }
}

TEST(AutomaticBounds, FewerObjectTestsOnAGridOfSpheres) {
    const std::string dir = make_temp_dir();
    std::string text = "camera { location <0, 8, -12> look_at <0, 0, 0> }\n"
                       "light_source { <5, 10, -5> color red 1 green 1 blue 1 }\n"
                       "plane { y, -1 }\n";
    // 64 spheres with centres from -7 to 7 in steps of 2. The radius of 0.8 leaves gaps of 0.4, so
    // bounds can separate them.
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            text += "sphere { <" + std::to_string(2 * i - 7) + ", 0, " + std::to_string(2 * j - 7) +
                    ">, 0.8 }\n";
    write_file(dir + "/input.r", text);
    run_result plain = run_zefra(dir, {"-s", "-w40", "-h40", "-oa.tga"});
    run_result bounded = run_zefra(dir, {"-s", "-b", "-w40", "-h40", "-ob.tga"});
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(bounded.status, 0);
    EXPECT_EQ(read_file(dir + "/b.tga"), read_file(dir + "/a.tga"));
    // Reads the tested column of the Sphere row: from the line break, 1 + 23 characters of label +
    // 1 tab make 25, and the number is 12 wide. stol skips the padding.
    const auto tests = [](const std::string& out) {
        const auto at = out.find("\nSphere:");
        return std::stol(out.substr(at + 25, 12));
    };
    // Equal pictures alone would also pass if -b did nothing. The tests must fall below a third of
    // the plain search's.
    EXPECT_LT(tests(bounded.out) * 3, tests(plain.out));
}
