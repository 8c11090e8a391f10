// The program-wide fatal path, warnings, checked allocation and the consistency check.
#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace zefra {

// Called with the exit status and the complete text already written for a fatal error or a
// normal early end (usage, stopped trace). The default handler flushes and exits; tests and
// fuzz harnesses install one that throws so that they can catch the exact outcome in-process.
using exit_handler = void (*)(int status);
exit_handler set_exit_handler(exit_handler handler);
// Ends with status 0 only if everything written to standard output got there: else it is the
// fatal error "can't write standard output", reported on standard error.
[[noreturn]] void program_exit(int status);
// The same check on its own, for a normal end that returns from run_program.
void check_standard_output();
// While several threads trace, the program ends at once (after flushing its output and running
// the hook, which restores the terminal) instead of running the exit handlers of the run-time
// library under threads that are still working.
void set_immediate_exit(bool on);
void set_immediate_exit_hook(void (*hook)());

// Formats the message (at most 99 characters are kept), prefixes "\nerror (line %d): " while a
// scene file is open, else "\nerror: ", writes it to the message stream and ends with status 1.
[[noreturn]] void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void alloc_error(const char* label);

// The consistency check: prints "Assertion failed: %s, file %s, line %d\n" on the error stream
// and aborts.
[[noreturn]] void assertion_failed(const char* condition, const char* file, int line);
#define ZEFRA_ASSERT(cond) \
    ((cond) ? (void)0 : ::zefra::assertion_failed(#cond, __FILE__, __LINE__))
#define ZEFRA_ASSERT_TEXT(cond, text) \
    ((cond) ? (void)0 : ::zefra::assertion_failed(text, __FILE__, __LINE__))

// Fault injection for tests: when not negative, the allocation that finds it at zero fails as
// if memory had run out; each allocation counts it down.
extern long allocation_failure_countdown;
inline bool allocation_should_fail() {
    return allocation_failure_countdown >= 0 && allocation_failure_countdown-- == 0;
}

// Checked allocation of one value-initialised record; never returns null.
template <class T>
T* allocate(const char* label) {
    T* p = allocation_should_fail() ? nullptr : new (std::nothrow) T{};
    if (p == nullptr) alloc_error(label);
    return p;
}
template <class T>
T* allocate_array(std::size_t n, const char* label) {
    T* p = allocation_should_fail() ? nullptr : new (std::nothrow) T[n]{};
    if (p == nullptr) alloc_error(label);
    return p;
}
template <class T>
void release(T* p) { delete p; }
template <class T>
void release_array(T* p) { delete[] p; }

}  // namespace zefra
