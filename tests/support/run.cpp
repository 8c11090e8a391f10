/*
 * Runs the built binary as a child process and collects its exit status, standard output and
 * standard error. The run functions build the argument list, fork, redirect the child's
 * descriptors and exec, while the parent waits and reads the output back. They differ in what the
 * child is attached to: plain files, a pseudo-terminal as input, a pseudo-terminal as output, or
 * files under resource limits and a deadline. without_times then masks the elapsed times in such
 * output.
 */
#include "support/run.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <sstream>
#include <stdexcept>

namespace zefra_test {

namespace {

// The returned pointers lead into the strings of `store`, so the caller keeps `store` alive and
// unchanged until the exec. All strings are added before the first pointer is taken, because
// growth of the vector could move them. The closing null is what execv needs to find the end.
std::vector<char*> argv_of(const std::vector<std::string>& args, std::vector<std::string>& store) {
    store.clear();
    store.push_back(ZEFRA_BINARY);
    for (const auto& a : args) store.push_back(a);
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

// A death by signal is reported the way shells do it: SIGKILL, number 9, gives 137.
int status_of(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

// In the child: standard input from `in` (or /dev/null when -1), output to the two files, then
// the binary. Never returns.
[[noreturn]] void exec_child(const std::string& dir, int in, const std::string& out_path,
                             const std::string& err_path, std::vector<char*>& argv) {
    // _exit rather than exit: the child is a copy of the test process and must not run its exit
    // handlers or flush its buffered output a second time.
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (in < 0) in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

void write_file(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary);
    f << content;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

run_result run_zefra(const std::string& dir, const std::vector<std::string>& args) {
    // Captured output goes to a folder of its own, never into the folder the program runs in.
    const std::string capture = make_temp_dir();
    const std::string out_path = capture + "/stdout", err_path = capture + "/stderr";
    std::vector<std::string> store;
    std::vector<char*> argv = argv_of(args, store);
    pid_t pid = fork();
    if (pid == 0) exec_child(dir, -1, out_path, err_path, argv);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return {status_of(wstatus), read_file(out_path), read_file(err_path)};
}

run_result run_zefra_on_terminal(const std::string& dir, const std::vector<std::string>& args,
                                 const std::string& keys, bool* terminal_restored) {
    const std::string capture = make_temp_dir();
    const std::string out_path = capture + "/stdout", err_path = capture + "/stderr";
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    std::vector<std::string> store;
    std::vector<char*> argv = argv_of(args, store);
    // Typed before the program starts: the key waits in the terminal until the program looks.
    if (!keys.empty() && write(master, keys.data(), keys.size()) < 0)
        throw std::runtime_error("write to terminal failed");
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        exec_child(dir, slave, out_path, err_path, argv);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // The parent has kept its own slave descriptor open, so the settings the program left behind
    // can still be read after it has ended.
    termios t{};
    tcgetattr(slave, &t);
    if (terminal_restored != nullptr)
        *terminal_restored = (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0;
    close(master);
    close(slave);
    return {status_of(wstatus), read_file(out_path), read_file(err_path)};
}

run_result run_zefra_with_terminal_output(const std::string& dir,
                                          const std::vector<std::string>& args) {
    const std::string capture = make_temp_dir();
    const std::string err_path = capture + "/stderr";
    // Raw mode keeps the terminal from rewriting the output, such as turning each "\n" into
    // "\r\n", so `out` holds the bytes as the program wrote them.
    termios raw{};
    cfmakeraw(&raw);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    std::vector<std::string> store;
    std::vector<char*> argv = argv_of(args, store);
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(slave, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent also held the slave side open, the read loop below would never see the end
    // of the output.
    close(slave);
    // Read as the program writes, so that it never waits on a full terminal; reading ends with
    // an error once the program has closed its side.
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(master);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return {status_of(wstatus), out, read_file(err_path)};
}

limited_result run_zefra_limited(const std::string& dir, const std::vector<std::string>& args,
                                 const run_limits& limits, const std::string& output_path) {
    const std::string capture = make_temp_dir();
    const std::string out_path = capture + "/stdout", err_path = capture + "/stderr";
    std::vector<std::string> store;
    std::vector<char*> argv = argv_of(args, store);
    pid_t pid = fork();
    if (pid == 0) {
        // Set after the fork, so the limits bind the child and not the tests; they stay in force
        // across the exec. An address space of 0 means no limit.
        if (limits.address_space > 0) {
            const rlimit as{static_cast<rlim_t>(limits.address_space),
                            static_cast<rlim_t>(limits.address_space)};
            setrlimit(RLIMIT_AS, &as);
        }
        // Here 0 is a real limit and only a negative value means none. It covers every regular
        // file the child writes, its redirected output included.
        if (limits.file_size >= 0) {
            // A write past the limit then fails with an error instead of ending the process.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit fs{static_cast<rlim_t>(limits.file_size),
                            static_cast<rlim_t>(limits.file_size)};
            setrlimit(RLIMIT_FSIZE, &fs);
        }
        exec_child(dir, -1, output_path.empty() ? out_path : output_path, err_path,
                   argv);
    }
    limited_result result;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeout_seconds);
    int wstatus = 0;
    rusage usage{};
    for (;;) {
        // WNOHANG makes wait4 return 0 while the child still runs, which leads on to the deadline
        // check and a 5 ms sleep.
        const pid_t done = wait4(pid, &wstatus, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0) throw std::runtime_error("wait4 failed");
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // This wait blocks: it reaps the killed child and fills in its status and usage.
            wait4(pid, &wstatus, 0, &usage);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.status = status_of(wstatus);
    // With an output_path given, nothing creates out_path, so `out` is empty and the caller reads
    // its own file.
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    result.max_rss_kb = usage.ru_maxrss;
    return result;
}

std::string without_times(const std::string& out) {
    // "Time for trace: H:MM:SS (N seconds)" and " Time per ray: Xms" hold elapsed times.
    const std::string head = "Time for trace: ", per_ray = " Time per ray: ";
    // The last match is taken, so earlier text with the same words stays as it is. "Time for
    // trace: 0:01:05 (65 seconds) Time per ray: 3ms" becomes "Time for trace: T Time per ray:
    // Tms". Output without the heading, or without a closing bracket after it, comes back
    // unchanged.
    const auto at = out.rfind(head);
    if (at == std::string::npos) return out;
    const auto close = out.find(')', at);
    if (close == std::string::npos) return out;
    std::string result = out.substr(0, at + head.size());
    result += "T";
    std::string rest = out.substr(close + 1);
    if (rest.compare(0, per_ray.size(), per_ray) == 0) {
        const auto ms = rest.find("ms");
        if (ms != std::string::npos) {
            result += per_ray;
            result += "T";
            rest = rest.substr(ms);
        }
    }
    return result + rest;
}

}  // namespace zefra_test
