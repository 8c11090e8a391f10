// Animations end to end: the clock of each frame against stills with its value written in,
// frame files and their names, -D, continued animations, refused frame files, malformed values.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run.h"

using namespace zefra_test;

namespace {

// A folder under TMPDIR removed with everything in it when the test ends, failed or not.

// The clock moves the sphere and paints the background; CLOCK stands for `clock` in the
// animated scene and for the frame's value written as a number in the still.
const std::string scene_template =
    "options { background color red CLOCK green 0.25 blue 0 }\n"
    "sphere { <CLOCK, 0, 3>, 1 texture { color red 1 green 1 blue 1 } }\n"
    "light_source { <0, 8, -2> color red 1 green 1 blue 1 }\n";

std::string with_clock(const std::string& text, const std::string& value) {
    std::string s = text;
    for (std::size_t at; (at = s.find("CLOCK")) != std::string::npos;) s.replace(at, 5, value);
    return s;
}

std::string number_text(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string clock_text(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

const std::string size_w = "-w16", size_h = "-h12";

// The still of the scene with the clock's value written in.
std::string still_bytes(const scratch_folder& dir, double clock,
                        const std::vector<std::string>& extra = {}) {
    write_file(dir / "still.r", with_clock(scene_template, number_text(clock)));
    std::vector<std::string> args = {"-s", size_w, size_h, "-istill.r", "-ostill.tga"};
    args.insert(args.end(), extra.begin(), extra.end());
    const run_result r = run_zefra(dir.path(), args);
    EXPECT_EQ(r.status, 0) << r.out;
    return read_file(dir / "still.tga");
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

std::string usage_start = "Zefra <options>\n";

}  // namespace

// Frames, clock ranges and slices: every frame file holds the still of its clock, is named with
// its number padded to the digits of the frame count, and the slice changes no clock.
TEST(Animation, EachFrameIsTheStillOfItsClock) {
    struct {
        std::vector<std::string> args;
        int frames;
        double c0, c1;
        int first, last;
        std::string output;  // -o
        std::vector<std::string> names;
    } cases[] = {
        {{"-f3"}, 3, 0, 1, 1, 3, "f.tga", {"f1.tga", "f2.tga", "f3.tga"}},
        {{"-f5", "-k-0.5,1.5"},
         5,
         -0.5,
         1.5,
         1,
         5,
         "a.tga",
         {"a1.tga", "a2.tga", "a3.tga", "a4.tga", "a5.tga"}},
        {{"-f12,9,11", "-k0.25,1"}, 12, 0.25, 1, 9, 11, "film", {"film09", "film10", "film11"}},
        {{"-f1", "-k0.75,2"}, 1, 0.75, 2, 1, 1, "one.tga", {"one1.tga"}},
        {{"-f100,100,100"}, 100, 0, 1, 100, 100, "sub.dir/last.tga", {"sub.dir/last100.tga"}},
        {{"-f2", "-j2"}, 2, 0, 1, 1, 2, "p.png", {"p1.png", "p2.png"}},
    };
    for (const auto& c : cases) {
        scratch_folder dir;
        mkdir((dir / "sub.dir").c_str(), 0755);
        write_file(dir / "anim.r", with_clock(scene_template, "clock"));
        std::vector<std::string> args = {"-s", size_w, size_h, "-ianim.r", "-o" + c.output};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run_zefra(dir.path(), args);
        ASSERT_EQ(r.status, 0) << r.out;
        std::string expected_lines;
        for (int k = c.first; k <= c.last; k++) {
            const double clock =
                c.frames == 1 ? c.c0 : c.c0 + (k - 1) * (c.c1 - c.c0) / (c.frames - 1);
            const std::string& name = c.names[static_cast<std::size_t>(k - c.first)];
            const bool png = name.size() > 4 && name.substr(name.size() - 4) == ".png";
            const std::string still = still_bytes(
                dir, clock,
                png ? std::vector<std::string>{"-ostill.png"} : std::vector<std::string>{});
            EXPECT_TRUE(read_file(dir / name) == (png ? read_file(dir / "still.png") : still))
                << name << " " << c.args[0];
            expected_lines += "frame " + std::to_string(k) + " of " + std::to_string(c.frames) +
                              ", clock " + clock_text(clock) + ": " + name + "\n";
        }
        std::string lines;
        for (std::size_t at = r.out.find("frame "); at != std::string::npos;
             at = r.out.find("frame ", at + 1))
            lines += r.out.substr(at, r.out.find('\n', at) + 1 - at);
        EXPECT_EQ(lines, expected_lines) << c.args[0];
        // Nothing else is written: no file without a number.
        EXPECT_FALSE(file_exists(dir / c.output)) << c.args[0];
        const int frames = c.last - c.first + 1;
        EXPECT_NE(r.out.find("\nAnimation: " + std::to_string(frames) +
                             " frames traced, 0 found complete, "),
                  std::string::npos)
            << r.out;
    }
}

// The statistics are the still's for every frame; the summary adds up their rays.
TEST(Animation, EveryFrameReportsAsItsStillAndTheSummaryAddsThemUp) {
    scratch_folder dir;
    write_file(dir / "anim.r", with_clock(scene_template, "clock"));
    const run_result r =
        run_zefra(dir.path(), {size_w, size_h, "-ianim.r", "-of.tga", "-f3", "-k0,2"});
    ASSERT_EQ(r.status, 0) << r.out;
    long long rays = 0;
    std::size_t end = 0;
    for (int k = 1; k <= 3; k++) {
        write_file(dir / "still.r", with_clock(scene_template, number_text(k - 1.0)));
        const run_result still = run_zefra(dir.path(), {size_w, size_h, "-istill.r", "-ostill.tga"});
        ASSERT_EQ(still.status, 0);
        // The still's report from its scene's reading marks to its time, and the frame's.
        const std::string report = still.out.substr(still.out.find("[still.r"));
        const std::string body = without_times(report).substr(8);
        const std::size_t begin = r.out.find("[anim.r", end);
        ASSERT_NE(begin, std::string::npos);
        end = r.out.find("Time for trace", begin);
        end = r.out.find('\n', end) + 1;
        EXPECT_EQ(without_times(r.out.substr(begin, end - begin)).substr(7), body) << k;
        const std::size_t at = report.find("Rays:");
        long long tested = 0;
        std::sscanf(report.c_str() + at + 5, "%lld", &tested);
        rays += tested;
    }
    EXPECT_NE(r.out.find("\nAnimation: 3 frames traced, 0 found complete, " + std::to_string(rays) +
                         " rays, time "),
              std::string::npos)
        << r.out;
}

// -D declares a float as a declare at the top would; the scene's own declare replaces it with
// the warning. Without any animation option a scene's own `clock` reads as before: no warning.
TEST(Animation, CommandLineDeclarationsAndTheScenesOwnClock) {
    scratch_folder dir;
    const std::string tail = "options { background color red shade green level blue 0 }\n";
    write_file(dir / "d.r", tail);
    write_file(dir / "written.r", "declare shade = 0.5\ndeclare level = 0.125\n" + tail);
    const run_result written = run_zefra(dir.path(), {"-s", "-w4", "-h2", "-iwritten.r", "-ow.tga"});
    ASSERT_EQ(written.status, 0) << written.out;
    const run_result given =
        run_zefra(dir.path(), {"-s", "-w4", "-h2", "-Dshade=0.25", "-Dlevel=1.25e-1", "-Dshade=5e-1",
                             "-id.r", "-og.tga"});
    ASSERT_EQ(given.status, 0) << given.out;
    EXPECT_EQ(read_file(dir / "g.tga"), read_file(dir / "w.tga"));
    EXPECT_EQ(given.out.find("warning"), std::string::npos) << given.out;

    // The scene's declare wins, with the warning.
    const run_result replaced = run_zefra(
        dir.path(), {"-s", "-w4", "-h2", "-Dshade=0.9", "-Dlevel=0.9", "-iwritten.r", "-or.tga"});
    ASSERT_EQ(replaced.status, 0) << replaced.out;
    EXPECT_EQ(read_file(dir / "r.tga"), read_file(dir / "w.tga"));
    EXPECT_EQ(count_of(replaced.out, "warning (line 1): redeclaration of shade\n"), 1u)
        << replaced.out;
    EXPECT_EQ(count_of(replaced.out, "warning (line 2): redeclaration of level\n"), 1u);

    // A scene that declares clock (twice): no warning for the first without animation options,
    // the usual one with any of them.
    write_file(dir / "own.r",
               "declare clock = 0.5\ndeclare clock = clock * 2\n"
               "options { background color red clock green 0 blue 0 }\n");
    write_file(dir / "plain.r", "options { background color red 1 green 0 blue 0 }\n");
    const run_result plain = run_zefra(dir.path(), {"-w4", "-h2", "-iplain.r", "-oplain.tga"});
    const run_result own = run_zefra(dir.path(), {"-w4", "-h2", "-iown.r", "-oown.tga"});
    ASSERT_EQ(own.status, 0) << own.out;
    EXPECT_EQ(read_file(dir / "own.tga"), read_file(dir / "plain.tga"));
    EXPECT_EQ(count_of(own.out, "redeclaration of clock"), 1u) << own.out;
    EXPECT_NE(own.out.find("warning (line 2): redeclaration of clock\n"), std::string::npos);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-f1"}, {"-k0,1"}, {"-Dother=1"}}) {
        std::vector<std::string> args = {"-s", "-w4", "-h2", "-iown.r", "-oo.tga"};
        args.insert(args.end(), options.begin(), options.end());
        const run_result r = run_zefra(dir.path(), args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, "redeclaration of clock"), 2u) << options[0] << r.out;
        EXPECT_NE(r.out.find("warning (line 1): redeclaration of clock\n"), std::string::npos);
    }
}

// Malformed values print the usage text, as other malformed options do; nothing is written.
TEST(Animation, MalformedValuesPrintTheUsageAndTraceNothing) {
    const char* cases[] = {
        "-f",      "-f0",       "-f-2",     "-fx",    "-f3,",       "-f3,1",     "-f3,0,2",
        "-f3,2,4", "-f3,3,2",   "-f3,1,2,", "-f 3",   "-f3x",       "-f2000000", "-k",
        "-k1",     "-k1,",      "-k,1",     "-k1,x",  "-k1,2,3",    "-kinf,1",   "-k1,nan",
        "-k0x1,2", "-k1e999,1", "-k1.,.",   "-k1e,2", "-D",         "-Da",       "-Da=",
        "-D=1",    "-D1a=2",    "-Da b=1",  "-Dx=1",  "-Dsphere=1", "-Da=1x",    "-Da=<1,2,3>",
    };
    for (const char* bad : cases) {
        scratch_folder dir;
        write_file(dir / "s.r", "");
        const run_result r = run_zefra(dir.path(), {"-w4", "-h2", "-is.r", "-of.tga", "-f2", bad});
        EXPECT_EQ(r.status, 0) << bad;
        EXPECT_NE(r.out.find(usage_start), std::string::npos) << bad << r.out;
        EXPECT_EQ(r.out.find("[s.r"), std::string::npos) << bad;
        EXPECT_FALSE(file_exists(dir / "f1.tga")) << bad;
        EXPECT_FALSE(file_exists(dir / "f.tga")) << bad;
    }
}

namespace {

// A scene slow enough to stop in the middle of a frame: many samples, reflections. Without
// jitter its picture draws on no random numbers, so that the single-threaded loop continues it
// to the same bytes too.
const std::string slow_scene =
    "options { iterations 200 antialias 0 }\n"
    "options { background color red clock green 0.25 blue 0 }\n"
    "sphere { <clock - 1, 0, 3>, 1 texture { color red 1 green 1 blue 1 reflection 0.5 } }\n"
    "sphere { <1 - clock, 0.5, 4>, 1 texture { color red 1 green 0.5 blue 0.5 reflection 0.5 } }\n"
    "light_source { <0, 8, -2> color red 1 green 1 blue 1 }\n";

const std::vector<std::string> slow_args = {"-s", "-w160", "-h120", "-ianim.r", "-of.tga", "-f4"};
constexpr std::size_t SLOW_LINE = 3 * 160, SLOW_FRAME = 18 + 120 * SLOW_LINE;

std::vector<std::string> frame_files(const scratch_folder& dir) {
    std::vector<std::string> files;
    for (int k = 1; k <= 4; k++)
        files.push_back(read_file(dir / ("f" + std::to_string(k) + ".tga")));
    return files;
}

long long eye_rays(const std::string& out) {
    long long sum = 0;
    for (std::size_t at = out.find("Total eye rays traced: "); at != std::string::npos;
         at = out.find("Total eye rays traced: ", at + 1))
        sum += std::stoll(out.substr(at + 23));
    return sum;
}

}  // namespace

// A run stopped in a middle frame (SIGKILL, or a key on a terminal) and continued with -c ends
// in the bytes of an uninterrupted run; the continued run traces only the missing lines.
TEST(Animation, StoppedInAMiddleFrameContinuesToTheUninterruptedBytes) {
    scratch_folder whole;
    write_file(whole / "anim.r", slow_scene);
    ASSERT_EQ(run_zefra(whole.path(), slow_args).status, 0);
    const std::vector<std::string> expected = frame_files(whole);
    for (const auto& f : expected) ASSERT_EQ(f.size(), SLOW_FRAME);

    for (const char* threads : {"", "-j2"}) {
        scratch_folder dir;
        write_file(dir / "anim.r", slow_scene);
        std::vector<std::string> args = slow_args;
        args.insert(args.begin(), "-x");
        if (*threads != '\0') args.push_back(threads);
        std::vector<std::string> store = {ZEFRA_BINARY};
        store.insert(store.end(), args.begin(), args.end());
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0 || !freopen("/dev/null", "r", stdin) ||
                !freopen("/dev/null", "w", stdout))
                _exit(127);
            std::vector<char*> argv;
            for (auto& s : store) argv.push_back(s.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Killed once frame 2 has a few lines.
        struct stat s {};
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((stat((dir / "f2.tga").c_str(), &s) != 0 || s.st_size < 18 + 3 * (long)SLOW_LINE) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << threads << " ended before it could be killed";
        const std::vector<std::string> cut = frame_files(dir);
        ASSERT_EQ(cut[0], expected[0]);
        ASSERT_LT(cut[1].size(), SLOW_FRAME) << threads << " frame 2 was finished";
        ASSERT_EQ((cut[1].size() - 18) % SLOW_LINE, 0u);
        ASSERT_TRUE(cut[1] == expected[1].substr(0, cut[1].size()));

        std::vector<std::string> again = slow_args;
        again.push_back("-c");
        if (*threads != '\0') again.push_back(threads);
        const run_result rest = run_zefra(dir.path(), again);
        ASSERT_EQ(rest.status, 0) << rest.out;
        EXPECT_TRUE(frame_files(dir) == expected) << threads;
        EXPECT_NE(rest.out.find("frame 1 of 4, clock 0: f1.tga is complete\n"), std::string::npos)
            << rest.out;
        const long long lines_left =
            static_cast<long long>(4 * SLOW_FRAME - cut[0].size() - cut[1].size() - cut[2].size() -
                                   cut[3].size()) /
            SLOW_LINE;
        EXPECT_EQ(eye_rays(rest.out), lines_left * 160 * 200) << threads;
        EXPECT_NE(rest.out.find("\nAnimation: 3 frames traced, 1 found complete, "),
                  std::string::npos);
    }

    // A key on a terminal stops the first frame the run traces: here frame 3, the first two
    // already complete. The next -c finishes the animation.
    scratch_folder dir;
    write_file(dir / "anim.r", slow_scene);
    write_file(dir / "f1.tga", expected[0]);
    write_file(dir / "f2.tga", expected[1]);
    std::vector<std::string> again = slow_args;
    again.push_back("-c");
    bool restored = false;
    const run_result stopped = run_zefra_on_terminal(dir.path(), again, "q", &restored);
    EXPECT_EQ(stopped.status, 0) << stopped.out;
    EXPECT_TRUE(restored);
    EXPECT_EQ(stopped.out.find("frame 4 of 4"), std::string::npos) << stopped.out;
    EXPECT_EQ(stopped.out.find("Animation:"), std::string::npos);
    EXPECT_LT(read_file(dir / "f3.tga").size(), SLOW_FRAME);
    EXPECT_FALSE(file_exists(dir / "f4.tga"));
    const std::size_t left = 2 * SLOW_FRAME - read_file(dir / "f3.tga").size() - 18;
    const run_result rest = run_zefra(dir.path(), again);
    ASSERT_EQ(rest.status, 0) << rest.out;
    EXPECT_TRUE(frame_files(dir) == expected);
    EXPECT_EQ(eye_rays(rest.out), static_cast<long long>(left / SLOW_LINE) * 160 * 200);
}

// A frame file of another size or another kind than the run makes is refused, naming it,
// before any frame is traced.
TEST(Animation, FrameFilesOfAnotherSizeOrKindAreRefused) {
    scratch_folder source;
    write_file(source / "anim.r", with_clock(scene_template, "clock"));
    ASSERT_EQ(run_zefra(source.path(), {"-s", "-w8", "-h6", "-ianim.r", "-osmall.tga", "-f3"}).status,
              0);
    ASSERT_EQ(run_zefra(source.path(), {"-s", "-w8", "-h6", "-ianim.r", "-osmall.png", "-f3"}).status,
              0);
    const std::string small_tga = read_file(source / "small2.tga");
    const std::string small_png = read_file(source / "small2.png");
    struct {
        std::string output, file, content, message;
    } cases[] = {
        {"f.tga", "f2.tga", small_tga, "error: frame file f2.tga is 8 x 6, not 16 x 12\n"},
        {"f.tga", "f2.tga", small_png, "error: frame file f2.tga is not a Targa picture\n"},
        {"f.tga", "f2.tga", "short", "error: frame file f2.tga is not a Targa picture\n"},
        {"f.tga", "f2.tga",
         small_tga.substr(0, 12) + std::string("\x10\0\x0c\0\x18\x20", 6) + std::string(50, 'x'),
         "error: frame file f2.tga does not end at a whole line\n"},
        {"f.png", "f2.png", small_png, "error: frame file f2.png is 8 x 6, not 16 x 12\n"},
        {"f.png", "f2.png", small_tga, "error: frame file f2.png is not a PNG picture\n"},
        {"f.png", "f2.png.part.tga", small_tga,
         "error: frame file f2.png.part.tga is 8 x 6, not 16 x 12\n"},
    };
    for (const auto& c : cases) {
        scratch_folder dir;
        write_file(dir / "anim.r", with_clock(scene_template, "clock"));
        write_file(dir / c.file, c.content);
        const run_result r =
            run_zefra(dir.path(), {"-s", size_w, size_h, "-ianim.r", "-o" + c.output, "-f3", "-c"});
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.out.find("\n" + c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("[anim.r"), std::string::npos) << c.message;
        EXPECT_FALSE(file_exists(dir / ("f1" + c.output.substr(1)))) << c.message;
        EXPECT_EQ(read_file(dir / c.file), c.content);
    }
}

// Reading every frame afresh gives the previous frame's scene back: the peak of many frames is
// that of two.
TEST(Animation, MemoryStaysFlatOverManyFrames) {
#ifdef ZEFRA_SANITIZED
    GTEST_SKIP() << "the sanitizers hold freed memory back";
#endif
    scratch_folder dir;
    // The least peak of three runs each: a run's peak varies by a few hundred KB with the
    // machine's load, while a frame's scene held on to would add megabytes over 200 frames.
    long peak[2] = {0, 0};
    const int frames[2] = {2, 200};
    for (int i = 0; i < 2; i++) {
        for (int run = 0; run < 3; run++) {
            const limited_result r =
                run_zefra_limited(ZEFRA_SOURCE_DIR "/scenes",
                                  {"-s", "-b", "-w8", "-h6", "-idemo.r", "-o" + (dir / "d.tga"),
                                   "-f" + std::to_string(frames[i])},
                                  run_limits{60, 0, -1}, dir / "out");
            ASSERT_EQ(r.status, 0);
            ASSERT_FALSE(r.timed_out);
            if (run == 0 || r.max_rss_kb < peak[i]) peak[i] = r.max_rss_kb;
        }
    }
    EXPECT_LT(peak[1], peak[0] + 1024) << peak[0] << " KB for 2 frames, " << peak[1] << " for 200";
}

// -p names the frame and the time left of the whole animation.
TEST(Animation, ProgressNamesTheFrameAndTheTimeLeftOfTheAnimation) {
    scratch_folder dir;
    write_file(dir / "anim.r", with_clock(scene_template, "clock"));
    const run_result r = run_zefra(dir.path(), {"-p", size_w, size_h, "-ianim.r", "-of.tga", "-f3"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (int k = 1; k <= 3; k++)
        EXPECT_NE(r.out.find("frame " + std::to_string(k) + "/3  100%  12/12 lines  "),
                  std::string::npos)
            << r.out;
    EXPECT_EQ(count_of(r.out, "  animation left "), 30u) << r.out;
    EXPECT_NE(r.out.find("frame 3/3  100%  12/12 lines  "), std::string::npos);
    EXPECT_NE(r.out.find("left 0:00:00  animation left 0:00:00\n"), std::string::npos);
}
