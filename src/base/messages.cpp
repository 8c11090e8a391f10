#include "base/messages.h"

#include <sys/mman.h>

#include <cstdint>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace zefra {

long allocation_failure_countdown = -1;
FILE* message_stream = nullptr;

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

// The detail of the next message (see describe_next_message) and the writer of a scene place.
std::string next_description;
detail_writer place_writer = nullptr;
line_reader current_line = nullptr;

// The message without the line ends and blanks it ends with.
std::string_view trimmed(std::string_view message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.remove_suffix(1);
    return message;
}

// The detail lines of a message on standard error, after the message itself (standard output
// flushed first, so that a terminal shows the two in order).
void write_detail(FILE* out, std::string_view message) {
    // Warnings may come from several tracing threads: only the reading thread sets a
    // description, and only then is it read and cleared.
    std::string description;
    if (!next_description.empty()) description.swap(next_description);
    try {
        std::string detail;
        const std::string_view about = description.empty() ? trimmed(message) : description;
        if (place_writer == nullptr || !place_writer(&detail, about)) {
            if (description.empty()) return;
            detail = "  " + description + "\n";
        }
        std::fflush(out);
        std::fputs(detail.c_str(), stderr);
        std::fflush(stderr);
    } catch (const std::bad_alloc&) {
        // Without memory the message stands alone.
    }
}

void report(const char* kind, const char* format, va_list args) {
    // The whole message, however long: on the stack when it is short, else on the heap (the
    // part that fits on the stack when even that fails).
    char small[256];
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    char* message = small;
    if (length >= static_cast<int>(sizeof small)) {
        auto* whole = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
        if (whole != nullptr) {
            std::vsnprintf(whole, static_cast<std::size_t>(length) + 1, format, again);
            message = whole;
        }
    }
    va_end(again);
    char prefix[48];
    int line = 0;
    if (current_line != nullptr && current_line(&line))
        std::snprintf(prefix, sizeof prefix, "\n%s (line %d): ", kind, line);
    else
        std::snprintf(prefix, sizeof prefix, "\n%s: ", kind);
    FILE* out = message_stream != nullptr ? message_stream : stdout;
    std::fprintf(out, "%s%s\n", prefix, message);
    write_detail(out, message);
    if (message != small) std::free(message);
}

}  // namespace

void set_immediate_exit(bool on) { immediate_exit.store(on); }

void describe_next_message(std::string description) { next_description = std::move(description); }

void set_detail_writer(detail_writer writer) { place_writer = writer; }

void set_line_reader(line_reader reader) { current_line = reader; }

void describe_failure(const std::string& file) {
    const int reason = errno;
    if (reason != 0) describe_next_message(file + ": " + std::strerror(reason));
}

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
    message_stream = stderr;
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

namespace {

constexpr std::size_t BLOCK_BYTES = 1 << 21;
constexpr std::size_t LARGEST_RECORD = 512;

// A block: the link to the previous one, then records back to back.
struct record_block {
    record_block* previous;
};

struct free_record {
    free_record* next;
};

struct {
    record_block* newest = nullptr;
    std::size_t used = BLOCK_BYTES;  // bytes handed out of the newest block
    std::size_t blocks = 0;
    long long live = 0;  // records handed out and not returned
    free_record* freed[LARGEST_RECORD / RECORD_GRAIN + 1] = {};
} records;

// `size` bytes (a multiple of BLOCK_BYTES) at an address that is a multiple of BLOCK_BYTES,
// which the kernel may then back with large pages (one page fault instead of hundreds); null
// when there is no memory.
void* map_large_pages(std::size_t size) {
    // Mapped one large page more than asked, then trimmed to the aligned part.
    void* room = mmap(nullptr, size + BLOCK_BYTES, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(room);
    const std::uintptr_t aligned = (at + BLOCK_BYTES - 1) & ~(BLOCK_BYTES - 1);
    if (aligned > at) munmap(room, aligned - at);
    const std::uintptr_t tail = at + size + BLOCK_BYTES - (aligned + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* block = reinterpret_cast<void*>(aligned);
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void* new_block() { return map_large_pages(BLOCK_BYTES); }

std::size_t rounded(std::size_t bytes) {
    return (bytes + RECORD_GRAIN - 1) / RECORD_GRAIN * RECORD_GRAIN;
}

}  // namespace

constexpr std::size_t LARGE_FROM = 1 << 23;

void* large_space(std::size_t bytes, bool whole_pages) {
    if (bytes < LARGE_FROM && !whole_pages) return ::operator new(bytes, std::nothrow);
    return map_large_pages((bytes + BLOCK_BYTES - 1) & ~(BLOCK_BYTES - 1));
}

void large_return(void* p, std::size_t bytes, bool whole_pages) {
    if (p == nullptr) return;
    if (bytes < LARGE_FROM && !whole_pages) {
        ::operator delete(p);
        return;
    }
    munmap(p, (bytes + BLOCK_BYTES - 1) & ~(BLOCK_BYTES - 1));
}

void* record_space(std::size_t bytes) {
    bytes = rounded(bytes);
    ZEFRA_ASSERT(bytes <= LARGEST_RECORD);
    free_record*& freed = records.freed[bytes / RECORD_GRAIN];
    void* p;
    if (freed != nullptr) {
        p = freed;
        freed = freed->next;
    } else {
        if (records.used + bytes > BLOCK_BYTES) {
            auto* block = static_cast<record_block*>(new_block());
            if (block == nullptr) return nullptr;
            block->previous = records.newest;
            records.newest = block;
            records.used = rounded(sizeof(record_block));
            records.blocks++;
        }
        p = reinterpret_cast<char*>(records.newest) + records.used;
        records.used += bytes;
    }
    records.live++;
    return p;
}

void record_return(void* p, std::size_t bytes) {
    bytes = rounded(bytes);
    auto* f = static_cast<free_record*>(p);
    f->next = records.freed[bytes / RECORD_GRAIN];
    records.freed[bytes / RECORD_GRAIN] = f;
    if (--records.live == 0) release_record_blocks();
}

void release_record_blocks() {
    while (records.newest != nullptr) {
        record_block* previous = records.newest->previous;
        munmap(records.newest, BLOCK_BYTES);
        records.newest = previous;
    }
    records.used = BLOCK_BYTES;
    records.blocks = 0;
    records.live = 0;
    for (free_record*& f : records.freed) f = nullptr;
}

void trim_record_blocks() {
    if (records.newest == nullptr) return;
    constexpr std::uintptr_t PAGE = 4096;
    const auto at = reinterpret_cast<std::uintptr_t>(records.newest);
    const std::uintptr_t from = (at + records.used + PAGE - 1) & ~(PAGE - 1);
    if (from < at + BLOCK_BYTES)
        madvise(reinterpret_cast<void*>(from), at + BLOCK_BYTES - from, MADV_DONTNEED);
}

std::size_t record_block_bytes() { return records.blocks * BLOCK_BYTES; }

void assertion_failed(const char* condition, const char* file, int line) {
    std::fflush(stdout);
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace zefra
