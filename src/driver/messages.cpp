#include "driver/messages.h"

#include <atomic>
#include <mutex>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "driver/scene.h"
#include "scene/token.h"

namespace zefra {

long allocation_failure_countdown = -1;

namespace {

std::atomic<bool> immediate_exit{false};

// True when a replaced exit handler (tests, fuzzing) may turn the error into an exception, so
// the error path must not keep a lock.
bool in_handled_exit();
void (*immediate_exit_hook)() = nullptr;

[[noreturn]] void default_exit(int status) {
    std::fflush(nullptr);
    if (immediate_exit.load()) {
        if (immediate_exit_hook != nullptr) immediate_exit_hook();
        std::_Exit(status);
    }
    std::exit(status);
}

exit_handler current_exit = default_exit;

// The message buffer holds 100 characters; longer messages are cut, never overrun.
constexpr std::size_t MESSAGE_SIZE = 100;

void report(const char* kind, const char* format, va_list args) {
    char message[MESSAGE_SIZE];
    std::vsnprintf(message, sizeof message, format, args);
    char prefix[48];
    if (scene_file_is_open())
        std::snprintf(prefix, sizeof prefix, "\n%s (line %d): ", kind, static_cast<int>(line_number));
    else
        std::snprintf(prefix, sizeof prefix, "\n%s: ", kind);
    FILE* out = scene.message_stream != nullptr ? scene.message_stream : stdout;
    std::fprintf(out, "%s%s\n", prefix, message);
}

}  // namespace

void set_immediate_exit(bool on) { immediate_exit.store(on); }

namespace {
bool in_handled_exit() { return current_exit != default_exit; }
}  // namespace
void set_immediate_exit_hook(void (*hook)()) { immediate_exit_hook = hook; }

exit_handler set_exit_handler(exit_handler handler) {
    exit_handler old = current_exit;
    current_exit = handler != nullptr ? handler : default_exit;
    return old;
}

void check_standard_output() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    // The report cannot go where the failed text went.
    std::clearerr(stdout);
    scene.message_stream = stderr;
    error("can't write standard output");
}

void program_exit(int status) {
    if (status == 0) check_standard_output();
    std::fflush(stdout);
    current_exit(status);
    // A handler must not return; if one does, end anyway.
    default_exit(status);
}

void error(const char* format, ...) {
    // With several tracing threads only the first error is reported; the program ends with it.
    static std::mutex reporting;
    if (!in_handled_exit()) reporting.lock();
    va_list args;
    va_start(args, format);
    report("error", format, args);
    va_end(args);
    program_exit(1);
}

void warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    report("warning", format, args);
    va_end(args);
}

void alloc_error(const char* label) { error("could not allocate %s\n", label); }

void assertion_failed(const char* condition, const char* file, int line) {
    std::fflush(stdout);
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace zefra
