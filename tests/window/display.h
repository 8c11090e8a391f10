// An X server of a test's own (Xvfb on a free display), the program run on it in the
// background, and what the window tests do there: find the window, take a screenshot, press a
// key, ask the window to close. Everything started here is ended by the destructors, also when
// a test fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zefra_test {

class x_server {
public:
    // Starts Xvfb with one screen of width x height at 24 bits; `error()` says why not.
    x_server(int width, int height);
    ~x_server();
    x_server(const x_server&) = delete;
    x_server& operator=(const x_server&) = delete;
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string display_, error_;
};

// The program running in `dir` with DISPLAY set to `display` (unset when empty), standard input
// from /dev/null, its output in files of the scratch folder, in a process group of its own (so
// that a launcher and what it starts end together). `program` comes before the arguments: zefra,
// or a launcher and its options.
class background_run {
public:
    background_run(const std::string& dir, const std::string& display,
                   const std::vector<std::string>& args,
                   const std::vector<std::string>& program = {ZEFRA_BINARY});
    ~background_run();  // kills the program if it still runs
    background_run(const background_run&) = delete;
    background_run& operator=(const background_run&) = delete;
    // Waits for the end: the exit status (128 + signal), or -1 when it did not end in time
    // (it is then killed).
    int wait(int timeout_seconds);
    bool running();
    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string out_path_, err_path_;
};

// A command's standard output (run through the shell with DISPLAY set); `status` its exit status.
std::string run_tool(const std::string& display, const std::string& command, int* status = nullptr);

// The first window whose title matches the pattern (xdotool's regular expression); 0 when none
// came within the time.
unsigned long find_window(const std::string& display, const std::string& title_pattern,
                          int timeout_seconds);
std::string window_title(const std::string& display, unsigned long window);

// The window's pixels, blue, green, red, from xwd; width 0 when it failed.
struct screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr;
};
screenshot take_screenshot(const std::string& display, unsigned long window);

// A key pressed and released in the window (given the focus first).
void press_key(const std::string& display, unsigned long window, const std::string& key);
// What a window manager sends when the window's close button is pressed.
bool request_close(const std::string& display, unsigned long window);

}  // namespace zefra_test
