// zefra-mpi end to end under mpirun: the same pictures and figures as zefra for every number of
// processes and threads, runs ended part way and continued, and its failures.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run.h"

using namespace zefra_test;

namespace {

const std::string scenes_dir = ZEFRA_SOURCE_DIR "/scenes";

struct mpi_result {
    int status = -1;
    std::string out, err;
    bool timed_out = false;
};

// Starts mpirun with `processes` copies of zefra-mpi in `dir`, in a process group of its own,
// output to files in `capture`, standard input from `input`.
pid_t start_cluster(const std::string& dir, int processes, const std::vector<std::string>& args,
                    const std::string& capture, const std::string& input = "/dev/null") {
    std::vector<std::string> store = {ZEFRA_MPIEXEC,     "-n",          std::to_string(processes),
                                      "--oversubscribe", "--bind-to",  "none",
                                      ZEFRA_CLUSTER_BINARY};
    // With ZEFRA_CLUSTER_TRANSPORT=tcp the messages go over TCP, as between machines: the ob1
    // layer (which uses the transports named) with TCP and a process's messages to itself.
    const char* transport = std::getenv("ZEFRA_CLUSTER_TRANSPORT");
    if (transport != nullptr && std::string(transport) == "tcp")
        store.insert(store.begin() + 1, {"--mca", "pml", "ob1", "--mca", "btl", "self,tcp"});
    for (const auto& a : args) store.push_back(a);
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string out = capture + "/stdout", err = capture + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        // Open MPI refuses to start as root without these; harmless otherwise.
        setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
        setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
        // Open MPI's hardware discovery would look for X displays (:0, :1, ...) and end the process
        // when one of them, another test's X server, goes away meanwhile.
        setenv("HWLOC_COMPONENTS", "-gl", 1);
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen(input.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
            !freopen(err.c_str(), "w", stderr))
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

// Waits for mpirun; after the time limit its whole process group is killed.
mpi_result finish_cluster(pid_t pid, const std::string& capture, int timeout_seconds = 120) {
    mpi_result r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    int wstatus = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The tracing processes may end a moment after mpirun: the group is gone when they are.
    for (int i = 0; i < 500 && kill(-pid, 0) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_file(capture + "/stdout");
    r.err = read_file(capture + "/stderr");
    return r;
}

mpi_result run_cluster(const std::string& dir, int processes, const std::vector<std::string>& args) {
    const std::string capture = make_temp_dir();
    return finish_cluster(start_cluster(dir, processes, args, capture), capture);
}

// The figures that do not depend on how lines are shared out: the lines reported, in order,
// and the totals of eye, reflected and refracted rays. (Each thread of each process keeps its own
// shadow cache, so the cache, shadow-ray and object-test figures depend on the sharing.)
std::string sharing_free_figures(const std::string& out) {
    std::istringstream in(out);
    std::string kept, line;
    while (std::getline(in, line)) {
        if (line.rfind("line ", 0) == 0)
            kept += line.substr(0, 9) + "\n";
        else if (line.rfind("Total ", 0) == 0 || line.rfind("xres ", 0) == 0)
            kept += line + "\n";
    }
    return kept;
}

std::size_t file_size(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? static_cast<std::size_t>(s.st_size) : 0;
}

// The processes of a run whose command line names `marker` and whose rank is `rank`.
std::vector<pid_t> ranked_processes(const std::string& marker, int rank) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
    while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        const std::string base = std::string("/proc/") + e->d_name;
        std::string cmdline = read_file(base + "/cmdline");
        if (cmdline.find("zefra-mpi") == std::string::npos ||
            cmdline.find(marker) == std::string::npos || cmdline.find("mpirun") != std::string::npos)
            continue;
        std::string environ = read_file(base + "/environ");
        std::replace(environ.begin(), environ.end(), '\0', '\n');
        if (("\n" + environ).find("\n" + wanted + "\n") != std::string::npos) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

}  // namespace

// Every gallery scene (every kind of object, image maps, area lights, blur, motion) with one of
// the process and thread counts in turn: the picture, the lines reported and the ray totals of
// zefra; with one process of one thread, zefra -j1's whole report.
TEST(Cluster, GalleryScenesGiveZefrasPicturesAndFigures) {
    const char* scenes[] = {"box.r",        "csg_die.r",     "extrusions.r", "flat_shapes.r",
                            "groups.r",     "heart.r",       "imagemaps.r",  "mesh.r",
                            "mirrors.r",    "motion.r",      "pipes.r",      "quadrics.r",
                            "shadows.r",    "spotlights.r",  "superquadrics.r", "tanglecube.r",
                            "textures.r",   "torus_ring.r",  "bounds.r",     "camera_options.r"};
    const int counts[] = {1, 2, 3, 5};
    const std::string dir = make_temp_dir();
    int turn = 0;
    for (const char* scene : scenes) {
        const int processes = counts[turn % 4];
        const std::string threads = turn / 4 % 2 == 0 ? "-j1" : "-j2";
        const bool bounds = turn / 8 % 2 == 1;
        turn++;
        std::vector<std::string> args = {threads, "-I2", "-w48", "-h36",
                                         std::string("-i") + scene};
        if (bounds) args.push_back("-b");
        std::vector<std::string> plain_args = args, cluster_args = args;
        plain_args.push_back("-o" + dir + "/plain.tga");
        cluster_args.push_back("-o" + dir + "/cluster.tga");
        const std::string what = std::string(scene) + " " + std::to_string(processes) +
                                 " processes " + threads + (bounds ? " -b" : "");
        run_result plain = run_zefra(scenes_dir, plain_args);
        ASSERT_EQ(plain.status, 0) << what << plain.out;
        mpi_result cluster = run_cluster(scenes_dir, processes, cluster_args);
        ASSERT_FALSE(cluster.timed_out) << what;
        ASSERT_EQ(cluster.status, 0) << what << cluster.out << cluster.err;
        EXPECT_TRUE(read_file(dir + "/cluster.tga") == read_file(dir + "/plain.tga")) << what;
        EXPECT_EQ(sharing_free_figures(cluster.out), sharing_free_figures(plain.out)) << what;
        // Process 0 alone prints: one banner, one report.
        EXPECT_EQ(cluster.out.find("This is Zefra", 1), std::string::npos) << what;
        if (processes == 1 && threads == "-j1") {
            EXPECT_EQ(without_times(cluster.out), without_times(plain.out)) << what;
        }
    }
}

// A scene drawing random numbers in shading, with every combination of 1, 2, 3 and 5
// processes, one and two threads, with and without -b: the picture of zefra -j.
TEST(Cluster, EveryProcessAndThreadCountGivesTheSameBytes) {
    const std::string dir = make_temp_dir();
    for (const bool bounds : {false, true}) {
        std::vector<std::string> args = {"-s", "-I3", "-w40", "-h30", "-ishadows.r"};
        if (bounds) args.push_back("-b");
        std::vector<std::string> plain_args = args;
        plain_args.push_back("-j2");
        plain_args.push_back("-o" + dir + "/plain.tga");
        ASSERT_EQ(run_zefra(scenes_dir, plain_args).status, 0);
        const std::string expected = read_file(dir + "/plain.tga");
        for (int processes : {1, 2, 3, 5}) {
            for (const char* threads : {"-j1", "-j2"}) {
                std::vector<std::string> cluster_args = args;
                cluster_args.push_back(threads);
                cluster_args.push_back("-o" + dir + "/cluster.tga");
                mpi_result r = run_cluster(scenes_dir, processes, cluster_args);
                const std::string what =
                    std::to_string(processes) + " " + threads + (bounds ? " -b" : "");
                ASSERT_EQ(r.status, 0) << what << r.out << r.err;
                EXPECT_TRUE(read_file(dir + "/cluster.tga") == expected) << what;
            }
        }
    }
}

// Only process 0 is given standard input: it hands the scene to the others. An animation's
// frames, one after the other (one process) or dealt out whole (three), each read the whole
// scene that process 0 shared once.
TEST(Cluster, TheSceneFromStandardInputReachesEveryProcess) {
    const std::string dir = make_temp_dir();
    const struct {
        const char* scene;
        std::vector<std::string> options;
        std::vector<std::string> names;  // the pictures, without ".tga"
    } cases[] = {{"shadows.r", {"-w40", "-h30", "-b"}, {""}},
                 {"animation.r", {"-w32", "-h24", "-f6"}, {"1", "2", "3", "4", "5", "6"}}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-s", "-j2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<std::string> plain_args = args;
        plain_args.push_back(std::string("-i") + c.scene);
        plain_args.push_back("-o" + dir + "/plain.tga");
        ASSERT_EQ(run_zefra(scenes_dir, plain_args).status, 0) << c.scene;
        for (int processes : {1, 3}) {
            std::vector<std::string> cluster_args = args;
            cluster_args.push_back("-i-");
            cluster_args.push_back("-o" + dir + "/cluster.tga");
            const std::string capture = make_temp_dir();
            const mpi_result r = finish_cluster(
                start_cluster(scenes_dir, processes, cluster_args, capture,
                              scenes_dir + "/" + c.scene),
                capture);
            ASSERT_EQ(r.status, 0) << c.scene << processes << r.out << r.err;
            EXPECT_NE(r.out.find("[<stdin> "), std::string::npos) << c.scene;
            for (const std::string& n : c.names)
                EXPECT_TRUE(read_file(dir + "/cluster" + n + ".tga") ==
                            read_file(dir + "/plain" + n + ".tga"))
                    << c.scene << " " << processes << " " << n;
        }
    }
}

TEST(Cluster, ManyProcessesOnTwoCoresGiveTheSameBytes) {
    const std::string dir = make_temp_dir();
    const std::vector<std::string> args = {"-s", "-I2", "-w40", "-h30", "-imirrors.r"};
    std::vector<std::string> plain_args = args;
    plain_args.push_back("-j1");
    plain_args.push_back("-o" + dir + "/plain.tga");
    ASSERT_EQ(run_zefra(scenes_dir, plain_args).status, 0);
    // 64 processes on 30 lines: most of them are dealt nothing at all.
    for (int processes : {16, 64}) {
        std::vector<std::string> cluster_args = args;
        cluster_args.push_back("-o" + dir + "/cluster.tga");
        mpi_result r = run_cluster(scenes_dir, processes, cluster_args);
        ASSERT_FALSE(r.timed_out) << processes;
        ASSERT_EQ(r.status, 0) << processes << r.out << r.err;
        EXPECT_TRUE(read_file(dir + "/cluster.tga") == read_file(dir + "/plain.tga"))
            << processes;
    }
}

// A run ended part way, by a killed tracing process or by SIGTERM to mpirun, leaves whole lines
// in order; -c with another number of processes ends in the uninterrupted picture.
TEST(Cluster, RunsEndedPartWayContinueToTheSameBytes) {
    const std::string dir = make_temp_dir();
    const std::vector<std::string> picture = {"-s", "-I80", "-w300", "-h1200", "-ishadows.r"};
    std::vector<std::string> plain_args = picture;
    plain_args.push_back("-j2");
    plain_args.push_back("-o" + dir + "/plain.tga");
    ASSERT_EQ(run_zefra(scenes_dir, plain_args).status, 0);
    const std::string expected = read_file(dir + "/plain.tga");
    const std::size_t line_bytes = 300 * 3;

    struct {
        const char* name;
        bool kill_a_process;  // else SIGTERM to mpirun
        int continue_processes;
        const char* continue_threads;
    } cases[] = {{"killed.tga", true, 3, "-j1"}, {"terminated.tga", false, 1, "-j2"}};
    for (const auto& c : cases) {
        const std::string out = dir + "/" + c.name;
        std::vector<std::string> args = picture;
        args.push_back("-o" + out);
        const std::string capture = make_temp_dir();
        const pid_t mpirun = start_cluster(scenes_dir, 2, args, capture);
        // Once the first lines are in the file, end the run (it takes about a second to end).
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (file_size(out) < 18 + 2 * line_bytes && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (c.kill_a_process) {
            for (pid_t p : ranked_processes(out, 1)) kill(p, SIGKILL);
        } else {
            kill(mpirun, SIGTERM);
        }
        mpi_result ended = finish_cluster(mpirun, capture);
        ASSERT_FALSE(ended.timed_out) << c.name;
        EXPECT_NE(ended.status, 0) << c.name;
        const std::string partial = read_file(out);
        ASSERT_EQ((partial.size() - 18) % line_bytes, 0u) << c.name;
        ASSERT_LT(partial.size(), expected.size()) << c.name << " ended too late to tell";
        ASSERT_TRUE(partial == expected.substr(0, partial.size())) << c.name;

        std::vector<std::string> rest_args = {"-s", "-c", "-I80", "-ishadows.r",
                                              c.continue_threads, "-o" + out};
        mpi_result rest = run_cluster(scenes_dir, c.continue_processes, rest_args);
        ASSERT_EQ(rest.status, 0) << c.name << rest.out << rest.err;
        EXPECT_TRUE(read_file(out) == expected) << c.name;
        // The continued run counts what it traced itself.
        const std::size_t lines_left = (expected.size() - partial.size()) / line_bytes;
        EXPECT_NE(rest.out.find("Total eye rays traced: " + std::to_string(lines_left * 300 * 80) +
                                "\n"),
                  std::string::npos)
            << c.name << rest.out;
    }
}

TEST(Cluster, FailuresAreReportedOnceAndEndEveryProcessWithStatusOne) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/bad.r", "sphere { <0, 0, 0> 1 texture { color red 1 }\n");
    write_file(dir + "/good.r", "sphere { <0, 0, 0>, 1 texture { color red 1 } }\n");
    struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-ibad.r", "-obad.tga"}, "\nerror (line "},
        {{"-igood.r", "-o" + dir + "/missing/folder/picture.tga"}, "\nerror: can't open "},
        // Refused before any frame is traced: the run's size is 50 x 50.
        {{"-igood.r", "-ofilm.tga", "-f8", "-c"},
         "\nerror: frame file film2.tga is 4 x 2, not 50 x 50\n"},
    };
    write_file(dir + "/film2.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\4\0\2\0\x18\x20", 18));
    for (const auto& c : cases) {
        mpi_result r = run_cluster(dir, 3, c.args);
        ASSERT_FALSE(r.timed_out) << c.message;
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const auto at = r.out.find(c.message);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\nerror", at + 1), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("This is Zefra", 1), std::string::npos) << r.out;
    }
}

// -A on a scene with an area light: the picture and the refinement figures of zefra -j for every
// number of processes.
TEST(Cluster, AdaptiveAntialiasingGivesTheSameBytesForEveryProcessCount) {
    const std::string dir = make_temp_dir();
    // A still, and four frames of it, which without -A would go out in whole frames.
    const struct {
        const char* scene;
        std::vector<std::string> names;  // the pictures, without ".tga"
        const char* frames;
    } cases[] = {{"shadows.r", {""}, nullptr}, {"shadows.r", {"1", "2", "3", "4"}, "-f4"}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-s", "-A0.1", "-w40", "-h30",
                                         std::string("-i") + c.scene};
        if (c.frames != nullptr) args.push_back(c.frames);
        std::vector<std::string> plain_args = args;
        plain_args.push_back("-j2");
        plain_args.push_back("-o" + dir + "/plain.tga");
        run_result plain = run_zefra(scenes_dir, plain_args);
        ASSERT_EQ(plain.status, 0) << plain.out;
        const std::size_t at = plain.out.find("Pixels refined: ");
        ASSERT_NE(at, std::string::npos) << plain.out;
        const std::string figures = plain.out.substr(at, plain.out.find('\n', at) - at);
        for (int processes : {1, 2, 3}) {
            std::vector<std::string> cluster_args = args;
            cluster_args.push_back("-j2");
            cluster_args.push_back("-o" + dir + "/cluster.tga");
            mpi_result r = run_cluster(scenes_dir, processes, cluster_args);
            ASSERT_EQ(r.status, 0) << c.scene << processes << r.out << r.err;
            for (const std::string& n : c.names)
                EXPECT_TRUE(read_file(dir + "/cluster" + n + ".tga") ==
                            read_file(dir + "/plain" + n + ".tga"))
                    << c.scene << " " << processes << " " << n;
            EXPECT_NE(r.out.find(figures + "\n"), std::string::npos) << processes << r.out;
        }
    }
    std::filesystem::remove_all(dir);
}

// Frames and slices of an animation (an area light: random numbers in shading) on 1 to 4
// processes of one and two threads, whole frames dealt out or lines in each: zefra -j's frame
// files, one frame line each in order, the same per-line reports, one summary.
TEST(Cluster, AnimationsGiveZefrasFramesOnEveryProcessCount) {
    const std::string dir = make_temp_dir();
    struct {
        std::vector<std::string> frames;
        std::vector<int> numbers;
    } runs[] = {
        {{"-f4"}, {1, 2, 3, 4}},                        // whole frames on 2 processes
        {{"-f12,5,7", "-k0.25,0.75"}, {5, 6, 7}},       // a few frames: lines dealt in each
        {{"-f16,3,14"}, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},  // whole frames from 2 on
    };
    int turn = 0;
    for (const auto& run : runs) {
        std::vector<std::string> args = {"-s", "-w32", "-h24", "-ianimation.r", "-b"};
        args.insert(args.end(), run.frames.begin(), run.frames.end());
        std::vector<std::string> plain_args = args;
        plain_args.push_back("-j2");
        plain_args.push_back("-o" + dir + "/plain.tga");
        const run_result plain = run_zefra(scenes_dir, plain_args);
        ASSERT_EQ(plain.status, 0) << plain.out;
        const int digits = run.frames[0] == "-f4" ? 1 : 2;
        std::string frame_lines;
        for (int k : run.numbers) {
            const std::size_t at = plain.out.find("frame " + std::to_string(k) + " of ");
            ASSERT_NE(at, std::string::npos);
            frame_lines += plain.out.substr(at, plain.out.find(':', at) - at) + "\n";
        }
        const auto name = [digits](const std::string& base, int k) {
            std::string n = std::to_string(k);
            if (static_cast<int>(n.size()) < digits) n.insert(0, digits - n.size(), '0');
            return base + n + ".tga";
        };
        for (int processes : {1, 2, 3, 4}) {
            const char* threads = turn++ % 2 == 0 ? "-j1" : "-j2";
            std::vector<std::string> cluster_args = args;
            cluster_args.push_back(threads);
            cluster_args.push_back("-o" + dir + "/cluster.tga");
            const mpi_result r = run_cluster(scenes_dir, processes, cluster_args);
            const std::string what =
                run.frames[0] + " " + std::to_string(processes) + " " + threads;
            ASSERT_FALSE(r.timed_out) << what;
            ASSERT_EQ(r.status, 0) << what << r.out << r.err;
            for (int k : run.numbers)
                EXPECT_TRUE(read_file(name(dir + "/cluster", k)) ==
                            read_file(name(dir + "/plain", k)))
                    << what << " frame " << k;
            std::string lines;
            for (std::size_t at = r.out.find("frame "); at != std::string::npos;
                 at = r.out.find("frame ", at + 1))
                lines += r.out.substr(at, r.out.find(':', at) - at) + "\n";
            EXPECT_EQ(lines, frame_lines) << what;
            EXPECT_EQ(sharing_free_figures(r.out), sharing_free_figures(plain.out)) << what;
            EXPECT_NE(r.out.find("\nAnimation: " + std::to_string(run.numbers.size()) +
                                 " frames traced, 0 found complete, "),
                      std::string::npos)
                << what << r.out;
            EXPECT_EQ(r.out.find("This is Zefra", 1), std::string::npos) << what;
        }
    }
}

// An animation ended part way (SIGTERM to mpirun) in a middle frame continues with -c and
// another number of processes to the frames of an uninterrupted run, tracing only what is
// missing.
TEST(Cluster, AnimationsEndedPartWayContinueToTheSameFrames) {
    const std::string dir = make_temp_dir();
    const std::vector<std::string> animation = {"-s", "-I80", "-w300", "-h1500", "-ishadows.r",
                                                "-f3"};
    std::vector<std::string> plain_args = animation;
    plain_args.push_back("-j2");
    plain_args.push_back("-o" + dir + "/plain.tga");
    ASSERT_EQ(run_zefra(scenes_dir, plain_args).status, 0);
    const std::size_t line_bytes = 300 * 3, frame_bytes = 18 + 1500 * line_bytes;
    std::vector<std::string> args = animation;
    const std::string out = dir + "/f.tga";
    args.push_back("-o" + out);
    const std::string capture = make_temp_dir();
    const pid_t mpirun = start_cluster(scenes_dir, 2, args, capture);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (file_size(dir + "/f2.tga") < 18 + 2 * line_bytes &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(mpirun, SIGTERM);
    const mpi_result ended = finish_cluster(mpirun, capture);
    ASSERT_FALSE(ended.timed_out);
    EXPECT_NE(ended.status, 0);
    ASSERT_EQ(read_file(dir + "/f1.tga"), read_file(dir + "/plain1.tga"));
    const std::string partial = read_file(dir + "/f2.tga");
    ASSERT_LT(partial.size(), frame_bytes) << "ended too late to tell";
    ASSERT_EQ((partial.size() - 18) % line_bytes, 0u);
    ASSERT_TRUE(partial == read_file(dir + "/plain2.tga").substr(0, partial.size()));
    const std::size_t third = file_size(dir + "/f3.tga");

    std::vector<std::string> rest_args = args;
    rest_args.push_back("-c");
    rest_args.push_back("-j2");
    const mpi_result rest = run_cluster(scenes_dir, 3, rest_args);
    ASSERT_EQ(rest.status, 0) << rest.out << rest.err;
    for (int k = 1; k <= 3; k++)
        EXPECT_TRUE(read_file(dir + "/f" + std::to_string(k) + ".tga") ==
                    read_file(dir + "/plain" + std::to_string(k) + ".tga"))
            << k;
    EXPECT_NE(rest.out.find("frame 1 of 3, clock 0: " + dir + "/f1.tga is complete\n"),
              std::string::npos)
        << rest.out;
    long long eye = 0;
    for (std::size_t at = rest.out.find("Total eye rays traced: "); at != std::string::npos;
         at = rest.out.find("Total eye rays traced: ", at + 1))
        eye += std::stoll(rest.out.substr(at + 23));
    const std::size_t lines_left = (frame_bytes - partial.size()) / line_bytes +
                                   (third > 0 ? (frame_bytes - third) / line_bytes : 1500);
    EXPECT_EQ(eye, static_cast<long long>(lines_left * 300 * 80)) << rest.out;
}

// Whole frames dealt to two processes, one of them killed while both have frames part way:
// every file holds whole lines of its frame, and -c on three processes ends in the frames of an
// uninterrupted run, tracing only the missing lines.
TEST(Cluster, WholeFramesEndedPartWayContinueToTheSameFrames) {
    const std::string dir = make_temp_dir();
    const int frames = 8, width = 200, height = 400, samples = 40;
    const std::vector<std::string> animation = {
        "-s", "-j1", "-I" + std::to_string(samples), "-w" + std::to_string(width),
        "-h" + std::to_string(height), "-ishadows.r", "-f" + std::to_string(frames)};
    std::vector<std::string> plain_args = animation;
    plain_args.push_back("-j2");
    plain_args.push_back("-o" + dir + "/plain.tga");
    ASSERT_EQ(run_zefra(scenes_dir, plain_args).status, 0);
    const std::size_t line_bytes = 3 * width, frame_bytes = 18 + height * line_bytes;
    const auto frame_name = [&dir](const char* base, int k) {
        return dir + "/" + base + std::to_string(k) + ".tga";
    };
    std::vector<std::string> args = animation;
    args.push_back("-o" + dir + "/f.tga");
    const std::string capture = make_temp_dir();
    const pid_t mpirun = start_cluster(scenes_dir, 2, args, capture);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((file_size(frame_name("f", 1)) < 18 + 2 * line_bytes ||
            file_size(frame_name("f", 2)) < 18 + 2 * line_bytes) &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (pid_t p : ranked_processes(dir + "/f.tga", 1)) kill(p, SIGKILL);
    const mpi_result ended = finish_cluster(mpirun, capture);
    ASSERT_FALSE(ended.timed_out);
    EXPECT_NE(ended.status, 0);
    std::size_t traced_before = 0;
    int cut = 0;
    for (int k = 1; k <= frames; k++) {
        const std::string part = read_file(frame_name("f", k));
        if (part.empty()) continue;
        ASSERT_GE(part.size(), 18u) << k;
        ASSERT_EQ((part.size() - 18) % line_bytes, 0u) << k;
        ASSERT_TRUE(part == read_file(frame_name("plain", k)).substr(0, part.size())) << k;
        traced_before += (part.size() - 18) / line_bytes;
        if (part.size() < frame_bytes) cut++;
    }
    ASSERT_GE(cut, 2) << "ended too late to tell";

    std::vector<std::string> rest_args = args;
    rest_args.push_back("-c");
    const mpi_result rest = run_cluster(scenes_dir, 3, rest_args);
    ASSERT_EQ(rest.status, 0) << rest.out << rest.err;
    for (int k = 1; k <= frames; k++)
        EXPECT_TRUE(read_file(frame_name("f", k)) == read_file(frame_name("plain", k))) << k;
    long long eye = 0;
    for (std::size_t at = rest.out.find("Total eye rays traced: "); at != std::string::npos;
         at = rest.out.find("Total eye rays traced: ", at + 1))
        eye += std::stoll(rest.out.substr(at + 23));
    EXPECT_EQ(eye, static_cast<long long>((frames * height - traced_before) * width * samples));
    // The frames are reported in order.
    std::size_t at = 0;
    for (int k = 1; k <= frames; k++) {
        at = rest.out.find("frame " + std::to_string(k) + " of " + std::to_string(frames), at);
        ASSERT_NE(at, std::string::npos) << k << rest.out;
    }
}

// The cost picture (-d16) of the cluster: process 0 writes it from every process's counts, the
// same as zefra's with threads, also with -A (the blocks of lines differ from -j's).
TEST(Cluster, CostPictureIsZefrasWithThreads) {
    const std::string dir = make_temp_dir();
    // Removed when the test leaves, also on a failure.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removed(
        &dir, [](const std::string* d) {
            std::error_code ignored;
            std::filesystem::remove_all(*d, ignored);
        });
    // An animation of four frames on two processes would go out in whole frames; with the cost
    // picture each frame gets every process and has its own cost picture.
    const struct {
        const char* scene;
        int processes;
        std::vector<std::string> names;  // the pictures, without ".tga"
        const char* option;               // -f or -A, or none
    } cases[] = {{"shadows.r", 2, {""}, nullptr},
                 {"bounds.r", 3, {""}, nullptr},
                 {"animation.r", 2, {"1", "2", "3", "4"}, "-f4"},
                 {"bounds.r", 1, {""}, "-A0.1"},
                 {"bounds.r", 3, {""}, "-A0.1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " on " + std::to_string(c.processes) +
                     (c.option != nullptr ? std::string(" ") + c.option : ""));
        std::vector<std::string> args = {"-s", "-d16", "-j2", "-w48", "-h36",
                                         std::string("-i") + c.scene};
        if (c.option != nullptr) args.push_back(c.option);
        std::vector<std::string> plain_args = args, cluster_args = args;
        plain_args.push_back("-o" + dir + "/plain.tga");
        cluster_args.push_back("-o" + dir + "/cluster.tga");
        ASSERT_EQ(run_zefra(scenes_dir, plain_args).status, 0) << c.scene;
        mpi_result cluster = run_cluster(scenes_dir, c.processes, cluster_args);
        ASSERT_EQ(cluster.status, 0) << c.scene << cluster.out << cluster.err;
        for (const std::string& n : c.names) {
            const std::string cost = read_file(dir + "/cluster" + n + ".cost.png");
            EXPECT_FALSE(cost.empty()) << c.scene << n;
            EXPECT_TRUE(cost == read_file(dir + "/plain" + n + ".cost.png")) << c.scene << n;
        }
    }
}
