/*
 * Exercises option reading, the statistics text, the picture loop and the arithmetic fault
 * handler. Options and scene files both write the one global scene, so fresh_state clears it
 * before a case that must not see earlier settings. Calls that may print or exit run inside
 * run_capturing_exit, which hands back their output and status. Tests that change something
 * process-wide, such as the processor mask or a fatal signal, do so in a child and judge it by its
 * exit status or piped output.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/processors.h"
#include "driver/program.h"
#include "driver/stats.h"
#include "driver/trace.h"
#include "scene/parse.h"
#include "support/fatal.h"
#include "support/temp_dirs.h"
#include "world/camera.h"
#include "world/scene.h"

using namespace zefra;
using zefra_test::run_capturing_exit;

TEST(Options, EveryLetterAndBothPrefixes) {
    zefra_test::fresh_state();
    const char* args[] = {"zefra", "+w80", "-h60", "-I4", "-iscene.r", "+oout.tga", "-x", "-c", "-s", "-d5", "-t"};
    auto o = run_capturing_exit([&] { read_options(11, const_cast<char**>(args)); });
    // An exit status lies between 0 and 255, so -1 cannot be one: the call returned.
    EXPECT_EQ(o.status, -1) << o.out;
    EXPECT_EQ(scene.xres, 80);
    EXPECT_EQ(scene.yres, 60);
    EXPECT_EQ(scene.iterations, 4);
    // The one option -I4 sets both iterations and frames_given.
    EXPECT_EQ(scene.frames_given, 4);
    EXPECT_EQ(scene.input_name, "scene.r");
    EXPECT_EQ(scene.output_name, "out.tga");
    EXPECT_EQ(scene.exit_enabled, 0);
    EXPECT_EQ(scene.continue_trace, 1);
    EXPECT_EQ(scene.quiet, 1);
    EXPECT_EQ(scene.debug, 5);

    // The scene is not reset here, so debug still holds 5 and a bare -d has to overwrite it.
    const char* debug_only[] = {"zefra", "-d"};
    run_capturing_exit([&] { read_options(2, const_cast<char**>(debug_only)); });
    EXPECT_EQ(scene.debug, -1);
    const char* debug_letter[] = {"zefra", "-dx"};
    auto d = run_capturing_exit([&] { read_options(2, const_cast<char**>(debug_letter)); });
    EXPECT_EQ(d.status, -1);
    EXPECT_EQ(scene.debug, -1);
}

TEST(Options, CommandLineSampleCountBeatsTheScene) {
    zefra_test::fresh_state();
    const char* args[] = {"zefra", "-I4"};
    run_capturing_exit([&] { read_options(2, const_cast<char**>(args)); });
    const std::string dir = zefra_test::make_temp_dir();
    const std::string file = dir + "/s.r";
    FILE* f = std::fopen(file.c_str(), "w");
    std::fputs("options { iterations 16 }", f);
    // Closing flushes the text to disk before parse_scene opens the file by name.
    std::fclose(f);
    auto o = run_capturing_exit([&] { parse_scene(file.c_str()); });
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(scene.iterations, 4);
    EXPECT_DOUBLE_EQ(scene.antialias, 0.75);

    // A count of zero does not override the scene, so the same file's 16 now applies.
    zefra_test::fresh_state();
    const char* zero[] = {"zefra", "-I0"};
    run_capturing_exit([&] { read_options(2, const_cast<char**>(zero)); });
    o = run_capturing_exit([&] { parse_scene(file.c_str()); });
    EXPECT_EQ(scene.iterations, 16);
}

// -j0 takes the processors the process may run on, not the machine's: a child limited to one
// processor (as by taskset) traces with one thread, and with its first two (where the machine
// has them) with two.
TEST(Options, EveryProcessorMeansTheOnesThisProcessMayUse) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &all)) allowed.push_back(c);
    EXPECT_EQ(usable_processors(), static_cast<int>(allowed.size()));
    for (std::size_t n : {std::size_t{1}, std::size_t{2}}) {
        if (allowed.size() < n) continue;
        // The narrowed mask and the changed scene stay in the child, leaving later tests with
        // every processor.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            cpu_set_t few;
            CPU_ZERO(&few);
            for (std::size_t i = 0; i < n; i++) CPU_SET(allowed[i], &few);
            // Status 2 means the mask could not be set, which tells it apart from 1, a wrong
            // thread count. _exit also keeps the child from running the parent's exit handlers.
            if (sched_setaffinity(0, sizeof few, &few) != 0) _exit(2);
            zefra_test::fresh_state();
            const char* argv[] = {"zefra", "-j0"};
            read_options(2, const_cast<char**>(argv));
            _exit(scene.threads == static_cast<int>(n) && usable_processors() == static_cast<int>(n)
                      ? 0
                      : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << n << " processors";
    }
}

TEST(Statistics, LineFormatsAndTimes) {
    auto o = run_capturing_exit([] {
        print_counter_line("Rays: ", 200, 50);
        print_counter_line("Shadow cache: ", 0, 0);
        // A zero first count suppresses the whole line, so no Bounds line is expected below. A
        // zero total, as in the Shadow cache line, still prints, with 0.00%.
        print_count_line("Bounds: ", 0, 10, 5);
        print_count_line("Objects: ", 3, 4, 1);
    });
    EXPECT_EQ(o.out,
              "Rays:                  \t         200\t          50\t       25.00%\n"
              "Shadow cache:          \t           0\t           0\t        0.00%\n"
              "Objects:              3\t           4\t           1\t       25.00%\n");
    zefra_test::fresh_state();
    scene.total_rays = 1000;
    // The argument is in tenths of a second: 37254 is 3725.4 seconds, or 1:02:05, and over 1000
    // rays that is 3725.400 ms each. With no rays the second part is left out.
    o = run_capturing_exit([] { print_time_line(37254); });
    EXPECT_EQ(o.out, "Time for trace: 1:02:05 (3725 seconds) Time per ray: 3725.400ms\n");
    scene.total_rays = 0;
    o = run_capturing_exit([] { print_time_line(5); });
    EXPECT_EQ(o.out, "Time for trace: 0:00:00 (0 seconds)\n");
    // Ticks of 1/18.2 second: 1 second is 18 ticks, 9.89 tenths, printed as 9.
    EXPECT_EQ(tenths_from_seconds(1.0), 9);
    // 3725.4 seconds is 67802 whole ticks, which is 3725.38 seconds, cut to 37253 tenths.
    EXPECT_EQ(tenths_from_seconds(3725.4), 37253);
}

TEST(PictureLoop, SevenDrawsPerSampleAndTheCameraFrame) {
    zefra_test::fresh_state();
    const std::string dir = zefra_test::make_temp_dir();
    const std::string out = dir + "/p.tga";
    scene.xres = 3;
    scene.yres = 2;
    scene.iterations = 2;
    scene.antialias = 0.5;
    scene.quiet = 1;
    int16_t position = -1;
    auto o = run_capturing_exit([&] {
        prepare_trace();
        trace_picture(out.c_str());
        position = rnd_position();  // the random position is the tracing thread's own
    });
    EXPECT_EQ(o.status, -1) << o.out;
    // Seven draws for each of 3 x 2 pixels at 2 samples make 84, and the same 12 samples are the
    // eye rays below.
    EXPECT_EQ(position, 7 * 3 * 2 * 2);
    EXPECT_EQ(scene.total_eye_rays, 12);
}

TEST(FloatingPointTrap, ReportsAndEndsInsteadOfLooping) {
    // The death test runs its block in a child process, and the empty pattern accepts any error
    // output.
    EXPECT_EXIT(
        {
            install_fpe_handler();
            std::raise(SIGFPE);
        },
        testing::ExitedWithCode(1), "");
    // The report is on standard output; check it in a child whose output is captured.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        install_fpe_handler();
#ifdef ZEFRA_SANITIZED
        // The sanitizer stops an integer division by zero before the processor traps it.
        sigval value{};
        // A queued signal carries the code -1, hence the type -1 expected below.
        sigqueue(getpid(), SIGFPE, value);
#else
        volatile int zero = 0;
        // Volatile keeps the compiler from working out the division itself. A handler that
        // returned would run the same instruction again and fault forever. The fault's code for
        // integer division is 1, printed as the type.
        volatile int x = 7 / zero;  // a real integer division fault
        (void)x;
#endif
        // Reached only if the signal did not end the child, and then status 0 fails the check for
        // 1.
        _exit(0);
    }
    // The read loop ends only when no write end is open, so the parent must drop its own copy
    // first.
    close(fds[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
#ifdef ZEFRA_SANITIZED
    EXPECT_EQ(text, "trapped sig 8, type -1\n\nerror: arithmetic fault\n");
#else
    EXPECT_EQ(text, "trapped sig 8, type 1\n\nerror: arithmetic fault\n");
#endif
}
