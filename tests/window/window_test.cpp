// The preview window (-v) of the real program on an X server of the test's own (Xvfb): what it
// shows, how it stops the trace, and the trace without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/gray_png.h"
#include "support/run.h"
#include "window/display.h"

using namespace zefra_test;

namespace {

const std::string scenes_dir = ZEFRA_SOURCE_DIR "/scenes";

// A scene slow enough (a few seconds) that a key can stop it in its first lines: 1024 spheres
// without bounds, each a little reflective.
std::string slow_scene() {
    std::string s =
        "camera { location <0, 9, -14> look_at <0, 0, 0> }\n"
        "light_source { <-10, 15, -10> color red 1 green 1 blue 1 }\n"
        "plane { <0, 1, 0>, -1 texture { color red 0.7 green 0.7 blue 0.7 } }\n";
    // The centres run from -9.3 to 0.6 * 31 - 9.3 = 9.3 on both axes, so the grid is centred on
    // the origin; a spacing of 0.6 leaves a gap of 0.1 between spheres of radius 0.25.
    for (int i = 0; i < 32; i++)
        for (int j = 0; j < 32; j++)
            s += "sphere { <" + std::to_string(0.6 * i - 9.3) + ", 0, " +
                 std::to_string(0.6 * j - 9.3) + ">, 0.25 texture { color red " +
                 std::to_string(i / 32.0) + " green 0.5 blue 0.5 reflection 0.3 } }\n";
    return s;
}

// The pixels of a Targa written by the program (blue, green, red, top line first).
std::string targa_pixels(const std::string& file) {
    // The header takes 18 bytes and the pixels follow directly. A missing or cut file gives an
    // empty string, so that the comparison fails rather than substr throwing.
    return file.size() >= 18 ? file.substr(18) : "";
}

std::string shot_bytes(const screenshot& s) { return std::string(s.bgr.begin(), s.bgr.end()); }

// The console text with the figures that depend on the clock blanked.
std::string console(const std::string& out) { return without_times(out); }

// Waits until the title says the trace is done; false when it did not within the time.
bool wait_until_done(const std::string& display, unsigned long window, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // The title keeps this text while the program waits for a key, so polling cannot miss it;
        // with -x the window closes at the end and this wait would be a race.
        if (window_title(display, window).find("100% - done") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits until the title shows at least one percent done.
bool wait_until_started(const std::string& display, unsigned long window, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::string t = window_title(display, window);
        const std::size_t dash = t.find(" - ");
        // The first " - " separates the file name from the percent. For "pic.tga - 0% - ..." the
        // five characters there are " - 0%" and the wait goes on; for 12% they are " - 12" and it
        // ends. A title without the separator counts as not started.
        if (dash != std::string::npos && t.compare(dash, 5, " - 0%") != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace

TEST(Window, AtTheEndShowsExactlyThePictureFileAndAKeyCloses) {
    // The screen is larger than the 200 x 150 picture, so the window needs no scaling and its
    // pixels can equal the file's.
    x_server x(640, 480);
    ASSERT_TRUE(x.error().empty()) << x.error();
    struct {
        const char* what;
        std::vector<std::string> options;
        const char* output;
        bool finished_before = false;  // -c of a picture already finished
    } cases[] = {
        {"one thread", {}, "pic.tga"},
        {"threads", {"-j2"}, "pic.tga"},
        {"automatic bounds", {"-b", "-j2"}, "pic.tga"},
        {"-A, threads", {"-A0.1", "-j2"}, "pic.tga"},
        {"PNG output", {}, "pic.png"},
        {"a finished PNG continued", {}, "pic.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_folder dir;
        std::vector<std::string> args = {"-w200", "-h150", "-i" + scenes_dir + "/mirrors.r"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<std::string> plain = args;
        // The / binds tighter than the +, so this is "-o" followed by the full path in the folder.
        plain.push_back("-o" + dir / "plain.tga");
        const run_result reference = run_zefra(dir.path(), plain);
        ASSERT_EQ(reference.status, 0) << reference.out;

        // A complete picture is written first, so the run with -c has nothing left to trace and
        // the window has to get its lines from the file.
        if (c.finished_before) {
            std::vector<std::string> first = args;
            first.push_back("-o" + dir / c.output);
            ASSERT_EQ(run_zefra(dir.path(), first).status, 0);
            args.push_back("-c");
        }
        args.push_back("-v");
        args.push_back("-o" + dir / c.output);
        background_run run(dir.path(), x.display(), args);
        const unsigned long window = find_window(x.display(), c.output, 20);
        ASSERT_NE(window, 0u) << run.out() << run.err();
        ASSERT_TRUE(wait_until_done(x.display(), window, 30)) << window_title(x.display(), window);
        const screenshot shot = take_screenshot(x.display(), window);
        EXPECT_EQ(shot.width, 200);
        EXPECT_EQ(shot.height, 150);
        EXPECT_TRUE(shot_bytes(shot) == targa_pixels(read_file(dir / "plain.tga")))
            << "the window differs from the picture";
        // The window waits for a key after the end; the trace's output is all there already.
        EXPECT_TRUE(run.running());
        press_key(x.display(), window, "space");
        EXPECT_EQ(run.wait(20), 0) << run.err();
        // With threads the shadow caches' figures depend on which thread took which line.
        if (c.options.empty() && !c.finished_before) {
            EXPECT_TRUE(console(run.out()) == console(reference.out));
        }
        // A Targa can be compared byte for byte with plain.tga; a PNG is another format, so its
        // presence is checked here and the pixels through the window.
        if (std::string(c.output) == "pic.tga")
            EXPECT_TRUE(read_file(dir / "pic.tga") == read_file(dir / "plain.tga"));
        else
            EXPECT_TRUE(file_exists(dir / "pic.png"));
    }
}

TEST(Window, ShowsAPictureLargerThanTheScreenWholeScaledDown) {
    x_server x(320, 240);
    ASSERT_TRUE(x.error().empty()) << x.error();
    scratch_folder dir;
    // 400 x 300 does not fit the 320 x 240 screen; both are 4:3, so the scaled window fills the
    // screen exactly.
    background_run run(dir.path(), x.display(),
                       {"-x", "-v", "-w400", "-h300", "-i" + scenes_dir + "/mirrors.r",
                        "-o" + dir / "big.tga", "-j2"});
    // -x: the window closes by itself at the end, so the picture is taken while it is open
    // through a second run that waits.
    EXPECT_EQ(run.wait(30), 0) << run.err();
    // With -c the finished file is shown again. No size is given here, yet the checks below expect
    // 320 x 240 in the window and 400 x 300 in the file.
    background_run shown(dir.path(), x.display(),
                         {"-v", "-c", "-i" + scenes_dir + "/mirrors.r", "-o" + dir / "big.tga"});
    const unsigned long window = find_window(x.display(), "big.tga", 20);
    ASSERT_NE(window, 0u) << shown.out();
    ASSERT_TRUE(wait_until_done(x.display(), window, 20));
    const screenshot shot = take_screenshot(x.display(), window);
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 240);
    // Each window pixel is the picture's pixel at its top left corner.
    const std::string picture = targa_pixels(read_file(dir / "big.tga"));
    ASSERT_EQ(picture.size(), 3u * 400 * 300);
    // The mismatches are counted over 320 * 240 * 3 = 230400 bytes, so a failure gives one number
    // and not a flood of messages.
    int wrong = 0;
    for (int y = 0; y < 240; y++)
        for (int xx = 0; xx < 320; xx++)
            for (int k = 0; k < 3; k++)
                wrong += shot.bgr[3 * (y * 320 + xx) + k] !=
                         static_cast<uint8_t>(
                             picture[3 * ((y * 300 / 240) * 400 + xx * 400 / 320) + k]);
    EXPECT_EQ(wrong, 0);
    request_close(x.display(), window);
    EXPECT_EQ(shown.wait(20), 0);
}

TEST(Window, AKeyOrClosingStopsWithWholeLinesAndContinueEndsInTheUninterruptedBytes) {
    x_server x(640, 480);
    ASSERT_TRUE(x.error().empty()) << x.error();
    struct {
        const char* what;
        // true asks the window to close, false presses a key. The cases with -x use closing,
        // because with -x a key does not stop the trace.
        bool close;
        std::vector<std::string> options;
        bool adaptive = false;  // -A0 (every pixel beside a difference refined) instead of -I16
    } cases[] = {
        {"key, one thread", false, {}},
        {"key, threads", false, {"-j2"}},
        {"closing, one thread", true, {}},
        {"closing with -x, threads", true, {"-x", "-j2"}},
        {"-A: key, one thread", false, {}, true},
        {"-A: closing with -x, threads", true, {"-x", "-j2"}, true},
    };
    scratch_folder scene_dir;
    write_file(scene_dir / "slow.r", slow_scene());
    // The uninterrupted files, indexed by adaptive: 0 holds the -I16 picture and 1 the -A0 one.
    // Each is traced once, since the scene is slow, and then serves the cases with that option.
    std::string fulls[2];
    for (const bool adaptive : {false, true}) {
        const std::vector<std::string> common = {"-w200", "-h150", adaptive ? "-A0" : "-I16",
                                                 "-i" + scene_dir / "slow.r"};
        std::vector<std::string> full_args = common;
        full_args.insert(full_args.end(), {"-s", "-j4", "-o" + scene_dir / "full.tga"});
        ASSERT_EQ(run_zefra(scene_dir.path(), full_args).status, 0);
        fulls[adaptive] = read_file(scene_dir / "full.tga");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> common = {"-w200", "-h150", c.adaptive ? "-A0" : "-I16",
                                                 "-i" + scene_dir / "slow.r"};
        const std::string& full = fulls[c.adaptive];
        scratch_folder dir;
        std::vector<std::string> args = common;
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-v", "-o" + dir / "pic.tga"});
        background_run run(dir.path(), x.display(), args);
        const unsigned long window = find_window(x.display(), "pic.tga", 20);
        ASSERT_NE(window, 0u) << run.out() << run.err();
        // Stopping before the first lines are written could leave a file with a header alone,
        // which the size check below refuses.
        ASSERT_TRUE(wait_until_started(x.display(), window, 30));
        if (c.close)
            ASSERT_TRUE(request_close(x.display(), window));
        else
            press_key(x.display(), window, "q");
        ASSERT_EQ(run.wait(30), 0) << run.err();
        EXPECT_NE(run.out().find("Stopped at pixel"), std::string::npos) << run.out();
        const std::string stopped = read_file(dir / "pic.tga");
        ASSERT_GT(stopped.size(), 18u);
        // A file of full size would mean that the trace ended before the key came, and the checks
        // after it would prove nothing about stopping.
        ASSERT_LT(stopped.size(), full.size()) << "the trace was not stopped";
        // A line is 3 * 200 = 600 bytes: seven lines make 18 + 4200 = 4218, and 4200 % 600 is 0,
        // while a line cut short leaves a remainder.
        EXPECT_EQ((stopped.size() - 18) % (3 * 200), 0u) << "a partial line";
        // The stopped file has to be a beginning of the full one, header included, so the header
        // already gives the final size.
        EXPECT_TRUE(full.compare(0, stopped.size(), stopped) == 0);
        std::vector<std::string> rest = common;
        rest.insert(rest.end(), {"-s", "-c", "-j4", "-o" + dir / "pic.tga"});
        ASSERT_EQ(run_zefra(dir.path(), rest).status, 0);
        EXPECT_TRUE(read_file(dir / "pic.tga") == full);
    }
}

#if defined(ZEFRA_CLUSTER_BINARY)
// zefra-mpi: process 0 shows the window, and a key there stops the run as Ctrl-C does (mpirun
// reports the interrupt); the file holds whole lines, and -c ends in the uninterrupted bytes.
TEST(Window, OnTheClusterProcessZeroShowsItAndAKeyStopsTheRun) {
    x_server x(640, 480);
    ASSERT_TRUE(x.error().empty()) << x.error();
    scratch_folder dir;
    write_file(dir / "slow.r", slow_scene());
    // background_run puts this list before the program's own arguments, so the cluster binary
    // comes last in it. Two processes are started even where the machine has fewer slots.
    const std::vector<std::string> mpirun = {ZEFRA_MPIEXEC, "-n", "2", "--oversubscribe",
                                             "--bind-to", "none", ZEFRA_CLUSTER_BINARY};
    const std::vector<std::string> common = {"-s", "-w200", "-h150", "-I16", "-islow.r"};
    std::vector<std::string> full_args = common;
    full_args.insert(full_args.end(), {"-j4", "-ofull.tga"});
    ASSERT_EQ(run_zefra(dir.path(), full_args).status, 0);
    const std::string full = read_file(dir / "full.tga");

    std::vector<std::string> args = common;
    args.insert(args.end(), {"-v", "-opic.tga"});
    {
        background_run run(dir.path(), x.display(), args, mpirun);
        const unsigned long window = find_window(x.display(), "pic.tga", 30);
        ASSERT_NE(window, 0u) << run.out() << run.err();
        ASSERT_TRUE(wait_until_started(x.display(), window, 30));
        press_key(x.display(), window, "q");
        // The launcher ends with a failure status after an interrupt, unlike the program alone,
        // which gives 0. The message checked next tells an interrupt from the -1 of a timeout.
        EXPECT_NE(run.wait(60), 0);
        EXPECT_NE(run.err().find("Interrupt"), std::string::npos) << run.err();
    }
    const std::string stopped = read_file(dir / "pic.tga");
    ASSERT_GT(stopped.size(), 18u);
    ASSERT_LT(stopped.size(), full.size()) << "the run was not stopped";
    EXPECT_EQ((stopped.size() - 18) % (3 * 200), 0u) << "a partial line";
    std::vector<std::string> rest = common;
    rest.insert(rest.end(), {"-c", "-opic.tga"});
    // Without -v no display is needed, so DISPLAY is left unset while the run takes up the stopped
    // file again.
    background_run again(dir.path(), "", rest, mpirun);
    ASSERT_EQ(again.wait(120), 0) << again.err();
    EXPECT_TRUE(read_file(dir / "pic.tga") == full);
}
#endif

// The frames of an animation in turn in one window, without a wait between them; at the end the
// window shows the last frame and waits for a key. The same with zefra-mpi, where the window's
// frames get every process.
TEST(Window, AnAnimationShowsEachFrameInTurnAndWaitsAfterTheLast) {
    x_server x(640, 480);
    ASSERT_TRUE(x.error().empty()) << x.error();
    std::vector<std::vector<std::string>> launchers = {{ZEFRA_BINARY}};
#ifdef ZEFRA_CLUSTER_BINARY
    launchers.push_back({ZEFRA_MPIEXEC, "-n", "2", "--oversubscribe", "--bind-to", "none",
                         ZEFRA_CLUSTER_BINARY});
#endif
    for (const auto& launcher : launchers) {
        SCOPED_TRACE(launcher.size() == 1 ? "zefra" : "zefra-mpi");
        scratch_folder dir;
        const std::vector<std::string> common = {"-w64", "-h48", "-j2", "-f3",
                                                 "-i" + scenes_dir + "/animation.r"};
        // Three frames are written to numbered files, plain1.tga to plain3.tga here and film1.tga
        // to film3.tga with the window.
        std::vector<std::string> plain = common;
        plain.push_back("-o" + dir / "plain.tga");
        ASSERT_EQ(run_zefra(dir.path(), plain).status, 0);
        std::vector<std::string> args = common;
        args.insert(args.end(), {"-v", "-o" + dir / "film.tga"});
        background_run run(dir.path(), x.display(), args, launcher);
        // Looking for the last frame's name skips the earlier frames, whose titles may pass too
        // quickly to be seen. The same window carries each frame's name in turn.
        const unsigned long window = find_window(x.display(), "film3.tga", 60);
        ASSERT_NE(window, 0u) << run.out() << run.err();
        ASSERT_TRUE(wait_until_done(x.display(), window, 60)) << window_title(x.display(), window);
        const screenshot shot = take_screenshot(x.display(), window);
        EXPECT_TRUE(shot_bytes(shot) == targa_pixels(read_file(dir / "plain3.tga")));
        EXPECT_TRUE(run.running());
        press_key(x.display(), window, "space");
        EXPECT_EQ(run.wait(30), 0) << run.err();
        for (const char* k : {"1", "2", "3"})
            EXPECT_TRUE(read_file(dir / ("film" + std::string(k) + ".tga")) ==
                        read_file(dir / ("plain" + std::string(k) + ".tga")))
                << k;
    }
}

TEST(Window, WithXKeysDoNotStopAndTheWindowClosesByItselfAtTheEnd) {
    x_server x(640, 480);
    ASSERT_TRUE(x.error().empty()) << x.error();
    scratch_folder dir;
    write_file(dir / "slow.r", slow_scene());
    // The picture is a quarter of the 200 x 150 used for stopping, so that the slow scene can run
    // to its end within the time.
    background_run run(dir.path(), x.display(),
                       {"-x", "-v", "-w100", "-h75", "-I16", "-islow.r", "-opic.tga"});
    const unsigned long window = find_window(x.display(), "pic.tga", 20);
    ASSERT_NE(window, 0u) << run.out() << run.err();
    ASSERT_TRUE(wait_until_started(x.display(), window, 30));
    press_key(x.display(), window, "q");
    ASSERT_EQ(run.wait(60), 0) << run.err();
    EXPECT_EQ(run.out().find("Stopped"), std::string::npos);
    // 18 + 3 * 100 * 75 = 22518 bytes is the size with each line written, so the key did not cut
    // the trace short.
    EXPECT_EQ(read_file(dir / "pic.tga").size(), 18u + 3 * 100 * 75);
}

TEST(Window, WithoutADisplayOneWarningAndTheSamePicture) {
    struct {
        const char* what;
        const char* display;  // empty: DISPLAY unset
        // The first case gives the whole warning; the second matches up to the opening
        // parenthesis, whatever reason follows.
        const char* warning;
    } cases[] = {
        {"no DISPLAY", "", "\nwarning: no window (DISPLAY is not set): -v is ignored\n"},
        {"a display that refuses", ":4095", "\nwarning: no window ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_folder dir;
        const std::vector<std::string> args = {"-w40", "-h30", "-i" + scenes_dir + "/mirrors.r"};
        std::vector<std::string> plain = args, shown = args;
        plain.push_back("-o" + dir / "plain.tga");
        shown.insert(shown.end(), {"-v", "-o" + dir / "pic.tga"});
        const run_result reference = run_zefra(dir.path(), plain);
        background_run run(dir.path(), c.display, shown);
        ASSERT_EQ(run.wait(20), 0) << run.err();
        const std::string out = run.out();
        const std::size_t at = out.find(c.warning);
        ASSERT_NE(at, std::string::npos) << out;
        // One line more than without -v, nothing else changed.
        const std::size_t end = out.find('\n', at + 1);
        // at is the newline that begins the warning and end the one that closes it. Both belong to
        // the warning, so cutting from at through end joins the text around it without an extra
        // blank line.
        EXPECT_EQ(console(out.substr(0, at) + out.substr(end + 1)), console(reference.out));
        EXPECT_TRUE(read_file(dir / "pic.tga") == read_file(dir / "plain.tga"));
        EXPECT_EQ(run.err(), "");
    }
}

TEST(Window, TabShowsTheCostPictureAndDoesNotStop) {
    x_server x(640, 480);
    ASSERT_TRUE(x.error().empty()) << x.error();
    scratch_folder dir;
    background_run run(dir.path(), x.display(),
                       {"-v", "-d16", "-w160", "-h120", "-i" + scenes_dir + "/mirrors.r",
                        "-o" + dir / "pic.tga"});
    const unsigned long window = find_window(x.display(), "pic.tga", 20);
    ASSERT_NE(window, 0u) << run.out() << run.err();
    ASSERT_TRUE(wait_until_done(x.display(), window, 30));
    press_key(x.display(), window, "Tab");
    // The test has no sign to poll for here, so a fixed pause gives the window time to repaint.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(run.running()) << "Tab ended the program";
    const screenshot cost_shot = take_screenshot(x.display(), window);
    // The file is read while the program still waits for a key, so it has to be complete before
    // that wait begins.
    const gray_picture cost = read_gray_png(dir / "pic.cost.png");
    ASSERT_EQ(cost.width, 160);
    ASSERT_EQ(cost_shot.width, 160);
    int wrong = 0;
    // The cost picture has one gray level a pixel, and the window shows it in blue, green and red
    // alike: level i is compared with bytes 3 * i to 3 * i + 2.
    for (std::size_t i = 0; i < cost.levels.size(); i++)
        for (int k = 0; k < 3; k++) wrong += cost_shot.bgr[3 * i + k] != cost.levels[i];
    EXPECT_EQ(wrong, 0) << "the window's cost picture differs from the file";
    // Tab again: the picture.
    press_key(x.display(), window, "Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(shot_bytes(take_screenshot(x.display(), window)) ==
                targa_pixels(read_file(dir / "pic.tga")));
    // Escape, unlike Tab, ends the wait.
    press_key(x.display(), window, "Escape");
    EXPECT_EQ(run.wait(20), 0);
}
