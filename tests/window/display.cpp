/*
 * Forks an Xvfb server and the program under test as child processes, then drives and inspects the
 * program's window from outside, partly by xdotool in a shell and partly by Xlib. The server comes
 * first: its display string goes into the program's environment and into the window calls, and the
 * window number from find_window goes into the title, screenshot, key and close calls. Each Xlib
 * helper opens and closes its own connection. A child is known by its pid, and -1 stands for
 * nothing left to kill or reap.
 */
#include "window/display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zefra_test {

namespace {

using steady = std::chrono::steady_clock;

int status_of(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Kills and reaps a child, with its process group.
void end_child(pid_t pid) {
    // Without this test a pid of -1 would make the second kill address every process the user may
    // signal, and 0 would hit the test's own group.
    if (pid <= 0) return;
    // The X server gets no group of its own, so for it the group kill finds nothing and the kill
    // by pid does the work.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int ws = 0;
    waitpid(pid, &ws, 0);
}

// The lowest bit set in a mask, and the mask's value of a pixel as a byte.
int byte_of(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) shift++;
    // For the mask 0xff0000 shift is 16 and top 255, so the byte comes out unchanged; a five-bit
    // field has top 31, and its value 16 becomes 16 * 255 / 31 = 131.
    const unsigned long top = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / top);
}

// Opens the display with X errors reported, not fatal (a window gone in between).
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

x_server::x_server(int width, int height) {
    int ready[2];
    if (pipe(ready) != 0) {
        error_ = "pipe failed";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        const int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, 0);
        dup2(nothing, 2);
        const std::string fd = std::to_string(ready[1]);
        // With -displayfd the server picks a free display itself, so tests can run side by side.
        // The pipe's write end has to survive the exec to carry the number back. -noreset keeps
        // the server from resetting when its last client leaves, which can happen here between
        // short xdotool calls.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held a copy of the write end, a server that died early would not show up as
    // end of file on the read end.
    close(ready[1]);
    if (pid_ < 0) {
        close(ready[0]);
        error_ = "fork failed";
        return;
    }
    // Xvfb writes the display's number once it takes connections.
    std::string number;
    const steady::time_point end = steady::now() + std::chrono::seconds(20);
    while (steady::now() < end) {
        pollfd p{ready[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        const ssize_t n = read(ready[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        error_ = "Xvfb did not start (is the Debian package xvfb installed?)";
        end_child(pid_);
        pid_ = -1;
        return;
    }
    display_ = ":" + number;
}

x_server::~x_server() { end_child(pid_); }

background_run::background_run(const std::string& dir, const std::string& display,
                               const std::vector<std::string>& args,
                               const std::vector<std::string>& program) {
    out_path_ = dir + "/zefra.out";
    err_path_ = dir + "/zefra.err";
    // argv points into these strings, so the list is complete before the first pointer is taken
    // and stays alive until the exec.
    std::vector<std::string> store = program;
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        // Open MPI refuses to start as root without these; harmless otherwise.
        setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
        setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
        // Open MPI's hardware discovery would look for X displays (:0, :1, ...) and end the process
        // when one of them, another test's X server, goes away meanwhile.
        setenv("HWLOC_COMPONENTS", "-gl", 1);
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display.c_str(), 1);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever of them runs first and a kill of
    // the group reaches the launcher's children too.
    if (pid_ > 0) setpgid(pid_, pid_);
}

background_run::~background_run() {
    // running() reaps a child that has already ended and clears pid_, so a pid the system may have
    // reused is not killed.
    if (running()) end_child(pid_);
}

bool background_run::running() {
    if (pid_ <= 0) return false;
    int ws = 0;
    // waitpid gives 0 while the child lives and its pid once it has ended. The status can be
    // collected a single time, so it is kept in status_ for wait(), and pid_ is cleared.
    const pid_t done = waitpid(pid_, &ws, WNOHANG);
    if (done == pid_) {
        status_ = status_of(ws);
        pid_ = -1;
        return false;
    }
    return done == 0;
}

int background_run::wait(int timeout_seconds) {
    const steady::time_point end = steady::now() + std::chrono::seconds(timeout_seconds);
    while (running()) {
        if (steady::now() > end) {
            end_child(pid_);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

std::string background_run::out() const { return read_all(out_path_); }
std::string background_run::err() const { return read_all(err_path_); }

std::string run_tool(const std::string& display, const std::string& command, int* status) {
    const std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
    FILE* p = popen(line.c_str(), "r");
    if (p == nullptr) {
        if (status != nullptr) *status = -1;
        return "";
    }
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int ws = pclose(p);
    if (status != nullptr) *status = status_of(ws);
    return out;
}

unsigned long find_window(const std::string& display, const std::string& title_pattern,
                          int timeout_seconds) {
    const steady::time_point end = steady::now() + std::chrono::seconds(timeout_seconds);
    while (steady::now() < end) {
        const std::string found =
            run_tool(display, "xdotool search --onlyvisible --name '" + title_pattern + "'");
        // xdotool prints one number a line, and stoul stops at the first newline, so the first
        // match counts.
        if (!found.empty()) return std::stoul(found);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

std::string window_title(const std::string& display, unsigned long window) {
    std::string t = run_tool(display, "xdotool getwindowname " + std::to_string(window));
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

screenshot take_screenshot(const std::string& display, unsigned long window) {
    screenshot s;
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return s;
    // Xlib's default handler ends the process on an error such as BadWindow; with this one a
    // vanished window leads to a failed call and an empty screenshot.
    XSetErrorHandler(ignore_errors);
    XWindowAttributes a;
    if (XGetWindowAttributes(d, window, &a) != 0) {
        XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (image != nullptr) {
            s.width = a.width;
            s.height = a.height;
            s.bgr.resize(3 * static_cast<std::size_t>(a.width) * a.height);
            for (int y = 0; y < a.height; y++)
                for (int x = 0; x < a.width; x++) {
                    const unsigned long p = XGetPixel(image, x, y);
                    uint8_t* out = &s.bgr[3 * (static_cast<std::size_t>(y) * a.width + x)];
                    out[0] = static_cast<uint8_t>(byte_of(p, image->blue_mask));
                    out[1] = static_cast<uint8_t>(byte_of(p, image->green_mask));
                    out[2] = static_cast<uint8_t>(byte_of(p, image->red_mask));
                }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(d);
    return s;
}

void press_key(const std::string& display, unsigned long window, const std::string& key) {
    run_tool(display, "xdotool windowfocus --sync " + std::to_string(window) + " key " + key);
}

bool request_close(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    XSetErrorHandler(ignore_errors);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
    // The event may still be in Xlib's buffer here; XSync sends it and waits until the server has
    // handled it.
    XSync(d, False);
    XCloseDisplay(d);
    return sent;
}

}  // namespace zefra_test
