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
// output to files in `capture`.
pid_t start_cluster(const std::string& dir, int processes, const std::vector<std::string>& args,
                    const std::string& capture) {
    std::vector<std::string> store = {ZEFRA_MPIEXEC,     "-n",          std::to_string(processes),
                                      "--oversubscribe", "--bind-to",  "none",
                                      ZEFRA_CLUSTER_BINARY};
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
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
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
    };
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

// The cost picture (-d16) of the cluster: process 0 writes it from every process's counts, the
// same as zefra's with threads.
TEST(Cluster, CostPictureIsZefrasWithThreads) {
    const std::string dir = make_temp_dir();
    // Removed when the test leaves, also on a failure.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> removed(
        &dir, [](const std::string* d) {
            std::error_code ignored;
            std::filesystem::remove_all(*d, ignored);
        });
    const struct {
        const char* scene;
        int processes;
    } cases[] = {{"shadows.r", 2}, {"bounds.r", 3}};
    for (const auto& c : cases) {
        const std::vector<std::string> args = {"-s", "-d16", "-j2", "-w48", "-h36",
                                               std::string("-i") + c.scene};
        std::vector<std::string> plain_args = args, cluster_args = args;
        plain_args.push_back("-o" + dir + "/plain.tga");
        cluster_args.push_back("-o" + dir + "/cluster.tga");
        ASSERT_EQ(run_zefra(scenes_dir, plain_args).status, 0) << c.scene;
        mpi_result cluster = run_cluster(scenes_dir, c.processes, cluster_args);
        ASSERT_EQ(cluster.status, 0) << c.scene << cluster.out << cluster.err;
        const std::string cost = read_file(dir + "/cluster.cost.png");
        EXPECT_FALSE(cost.empty()) << c.scene;
        EXPECT_TRUE(cost == read_file(dir + "/plain.cost.png")) << c.scene;
    }
}
