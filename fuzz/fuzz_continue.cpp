// The continue-file reader: an existing picture file is checked, its size taken from its header
// and the trace resumed after its last complete line, which is then extended by one line.
//
// Input: the file's bytes. An input that starts with "S" followed by four bytes n (little-
// endian) stands for the rest of the input extended with n zero bytes, made as a sparse file,
// so that files of several gigabytes are tried without writing them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/image.h"
#include "world/scene.h"
#include "harness.h"

namespace {

std::string path;

long long size_of(const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) __builtin_trap();
    std::fseek(f, 0, SEEK_END);
    const long long size = std::ftell(f);
    std::fclose(f);
    return size;
}

void continue_and_extend() {
    using zefra::scene;
    zefra::continue_image(path.c_str());
    zefra_fuzz::mix(scene.xres);
    zefra_fuzz::mix(scene.yres);
    zefra_fuzz::mix(scene.line);
    const long long line_bytes = 3LL * scene.xres;
    const long long before = size_of(path);
    // The resumed trace starts after the complete lines the file holds, within the picture.
    if (scene.line > scene.yres) __builtin_trap();
    if (line_bytes > 0 && before != zefra::TGA_HEADER_SIZE + scene.line * line_bytes)
        __builtin_trap();
    if (scene.line == scene.yres) return;
    for (int x = 0; x < scene.xres; ++x)
        zefra::put_pixel({(x % 100) * 0.01, 0.5, 1.0 - (x % 1000) * 0.001});
    zefra::write_line(path.c_str());
    if (size_of(path) != before + line_bytes) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zefra_fuzz::setup();
    path = zefra_fuzz::scratch_path("continue.tga");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    uint64_t extension = 0;
    if (size >= 5 && data[0] == 'S') {
        extension = data[1] | data[2] << 8 | data[3] << 16 | static_cast<uint64_t>(data[4]) << 24;
        data += 5;
        size -= 5;
    }
    zefra_fuzz::write_file(path, data, size);
    if (extension != 0 && truncate(path.c_str(), static_cast<off_t>(size + extension)) != 0)
        __builtin_trap();
    // Width and height from the command line, which the file's header replaces.
    zefra::scene.xres = 7;
    zefra::scene.yres = 5;
    zefra::scene.line = 0;
    const int status = zefra_fuzz::run(continue_and_extend);
    zefra_fuzz::mix(static_cast<uint64_t>(status + 2));
    zefra::release_line_buffer();
    zefra_fuzz::flush_checksum();
    return 0;
}
