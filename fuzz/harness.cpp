#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/messages.h"
#include "driver/image.h"
#include "driver/program.h"
#include "objects/object.h"
#include "objects/queue.h"
#include "scene/parser.h"
#include "scene/token.h"
#include "shading/image_map.h"
#include "shapes/algebraic.h"
#include "shapes/triangle.h"
#include "world/camera.h"
#include "world/scene.h"

namespace zefra_fuzz {

namespace {

std::string scratch_dir;
pid_t scratch_owner = 0;
uint64_t checksum = 0;

// The scratch folder goes with the process that made it (a forked child leaves it alone).
void remove_scratch() {
    if (scratch_dir.empty() || getpid() != scratch_owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(scratch_dir, ignored);
}

[[noreturn]] void throw_exit(int status) { throw program_ended{status}; }

}  // namespace

// Opaque to the optimiser: whatever reaches it must have been computed.
extern "C" __attribute__((noinline, used)) void zefra_fuzz_sink(uint64_t value) {
    asm volatile("" : : "r"(value) : "memory");
}

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    // The program talks on standard output; the fuzzer reports on standard error.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        std::fflush(stdout);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    zefra::set_exit_handler(throw_exit);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/zefra-fuzz-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratch_dir = buf.data();
    scratch_owner = getpid();
    std::atexit(remove_scratch);
}

const std::string& scratch() { return scratch_dir; }

std::string scratch_path(const char* name) { return scratch_dir + "/" + name; }

void write_file(const std::string& path, const uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

void write_file(const std::string& path, const std::string& text) {
    write_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int run(const std::function<void()>& work) {
    try {
        work();
    } catch (const program_ended& e) {
        // 1: a fatal error reported with its message; 0: usage text or another normal end.
        if (e.status != 0 && e.status != 1) __builtin_trap();
        return e.status;
    }
    return -1;
}

void mix(uint64_t value) { checksum = (checksum ^ value) * 0x100000001b3ULL; }

void mix_bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) mix(p[i]);
}

void mix_double(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    mix(bits);
}

void flush_checksum() {
    zefra_fuzz_sink(checksum);
    checksum = 0;
}

void release_program_state() {
    using namespace zefra;
    reset_tokenizer();
    forget_declarations();
    reset_parser();
    release_formula_buffer();
    release_formula_stacks();
    release_pictures();
    release_free_entries();
    release_line_buffer();
    release_scene();
    // Records an error left unreachable are in the record blocks: they go with the blocks,
    // before the heap tracker frees what is left.
    release_record_blocks();
    release_stored_vectors();
    release_extras_table();
}

}  // namespace zefra_fuzz
