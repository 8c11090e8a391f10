// The program-wide fatal path, warnings, checked allocation and the consistency check.
#pragma once

#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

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

// Formats the whole message, prefixes "\nerror (line %d): " while a scene file is open, else
// "\nerror: ", writes it to the message stream and ends with status 1. Its detail (below)
// follows on standard error.
[[noreturn]] void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void alloc_error(const char* label);

// The detail of a message, written on standard error right after it (standard output flushed
// first): lines that each start with two blanks. The description is what the first of them
// says: the text given to describe_next_message, else the message itself.
// The place writer (set by the scene reader) appends the lines that say where in the scene the
// message points and returns true, or returns false when it points nowhere; the description then
// stands on its own line when one was given, and else the message has no detail.
using detail_writer = bool (*)(std::string* out, std::string_view description);
void set_detail_writer(detail_writer writer);
// The line reader (set by the scene reader) stores the scene line being read and returns true, or
// returns false when no scene file is open: messages then start "error (line 4): ", else "error: ".
using line_reader = bool (*)(int* line);
void set_line_reader(line_reader reader);
// Where errors and warnings go: standard output when null (the default), else this stream.
extern FILE* message_stream;
// The description of the next error or warning only: what a parse error found and expected, why
// a file could not be opened ("scene.r: No such file or directory").
void describe_next_message(std::string description);
// The same with the reason errno gives, after the file's name ("out.tga: Permission denied");
// nothing when errno is 0.
void describe_failure(const std::string& file);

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

// Records that a scene holds by the hundred thousand (objects, triangles) say so with a member
// `static constexpr bool in_blocks = true;`: they are carved out of large blocks instead of
// taking one heap allocation each, which saves the heap's header and a growth of the heap per
// record. A freed record is kept for the next record of the same size. Only the thread that
// reads and prepares the scene makes and frees them.
template <class T>
concept block_record = T::in_blocks;
constexpr std::size_t RECORD_GRAIN = 8;  // record sizes are rounded up to this
// Room for a record of `bytes` (at most 512); null when no memory is left.
void* record_space(std::size_t bytes);
void record_return(void* p, std::size_t bytes);
// Gives every block back to the heap, forgetting records still in them (after a fatal error
// caught in-process, whose records are unreachable). Blocks also go back by themselves when
// their last record is freed.
void release_record_blocks();
// Gives the memory of the newest block's unused tail back (a block may be backed by one large
// page, all of it taken at the first record): called once the scene is read. Records made
// later there take fresh zeroed pages.
void trim_record_blocks();
// Bytes in blocks now (for tests and statistics).
std::size_t record_block_bytes();

// Room for a large array: from 8 MB on, whole large pages where the kernel has them, whose
// first touch costs one fault instead of hundreds; smaller, the heap, where the rounding to
// large pages would cost more memory than the faults cost time. Null when no
// memory is left. Given back with the same size.
// With `whole_pages`, large pages whatever the size: for short-lived tables whose memory is
// written all over (one fault instead of one for each small page).
void* large_space(std::size_t bytes, bool whole_pages = false);
void large_return(void* p, std::size_t bytes, bool whole_pages = false);

// An allocator of containers that may grow large (the tree build's arrays): large_space, with
// std::bad_alloc when it fails, as the standard allocator does.
template <class T>
struct large_allocator {
    using value_type = T;
    large_allocator() = default;
    template <class U>
    large_allocator(const large_allocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_alloc();
        void* p = large_space(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) { large_return(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const large_allocator<U>&) const { return true; }
};

template <class T>
using large_vector = std::vector<T, large_allocator<T>>;

// Checked allocation of one value-initialised record; never returns null.
template <class T>
T* allocate(const char* label) {
    T* p = nullptr;
    if (!allocation_should_fail()) {
        if constexpr (block_record<T>) {
            static_assert(alignof(T) <= RECORD_GRAIN);
            void* room = record_space(sizeof(T));
            if (room != nullptr) p = new (room) T{};
        } else {
            p = new (std::nothrow) T{};
        }
    }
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
void release(T* p) {
    if constexpr (block_record<T>) {
        if (p == nullptr) return;
        p->~T();
        record_return(p, sizeof(T));
    } else {
        delete p;
    }
}
template <class T>
void release_array(T* p) { delete[] p; }

}  // namespace zefra
