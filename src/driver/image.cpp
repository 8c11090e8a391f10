#include "driver/image.h"

#include <unistd.h>

#include <cstdio>

#include "driver/messages.h"
#include "driver/scene.h"

namespace zefra {

namespace {

uint8_t* line_buffer = nullptr;
std::size_t line_position = 0;

void allocate_line_buffer() {
    release_array(line_buffer);
    line_buffer = allocate_array<uint8_t>(3 * static_cast<std::size_t>(scene.xres), "line buffer");
    line_position = 0;
}

// Components arrive clipped into [0, 1]. A component that is not a number (undefined
// arithmetic in the scene, such as 0 times an infinite value) is stored as 0: converting it
// would be undefined.
uint8_t to_byte(double component) {
    if (!(component > 0)) return 0;
    if (component >= 1) return 255;
    return static_cast<uint8_t>(component * 255);
}

}  // namespace

void create_image(const char* name) {
    FILE* f = std::fopen(name, "wb");
    if (f == nullptr) error("can't open %s", name);
    std::printf("xres %d x yres %d\n", scene.xres, scene.yres);
    const uint8_t header[TGA_HEADER_SIZE] = {
        0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        static_cast<uint8_t>(scene.xres & 0xff), static_cast<uint8_t>(scene.xres >> 8),
        static_cast<uint8_t>(scene.yres & 0xff), static_cast<uint8_t>(scene.yres >> 8),
        24, 32};
    const bool written = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) error("can't write %s", name);
    allocate_line_buffer();
}

void continue_image(const char* name) {
    FILE* f = std::fopen(name, "r+b");
    if (f == nullptr) {
        std::printf("error opening continue file, creating a new file\n");
        create_image(name);
        scene.line = 0;
        return;
    }
    int header[TGA_HEADER_SIZE];
    for (int& b : header) b = std::getc(f);
    if (header[2] != 2 || header[16] != 24 || header[17] != 32) {
        std::fclose(f);
        error("Not a valid TGA!");
    }
    scene.xres = static_cast<uint16_t>(header[13] * 256 + header[12]);
    scene.yres = static_cast<uint16_t>(header[15] * 256 + header[14]);
    std::fseek(f, 0, SEEK_END);
    const long long size = static_cast<long long>(std::ftell(f)) - TGA_HEADER_SIZE;
    std::fclose(f);
    const long long line_bytes = 3LL * scene.xres;
    long long lines;
    if (line_bytes == 0) {
        // A picture without columns has only empty lines: it is complete if it has no data.
        if (size != 0) error("TGA doesn't end at a scanline");
        lines = scene.yres;
    } else {
        if (size % line_bytes != 0) error("TGA doesn't end at a scanline");
        lines = size / line_bytes;
    }
    if (lines > scene.yres) error("TGA holds more lines than its height");
    scene.line = static_cast<uint16_t>(lines);
    std::printf("xres %d x yres %d, starting at line %d\n", scene.xres, scene.yres, scene.line);
    allocate_line_buffer();
}

void put_pixel(const color& c) {
    store_pixel(line_buffer + line_position, c);
    line_position += 3;
}

void write_line(const char* name) {
    line_position = 0;
    append_line(name, line_buffer);
}

void append_line(const char* name, const uint8_t* bytes) { append_lines(name, &bytes, 1); }

void append_lines(const char* name, const uint8_t* const* lines, int count) {
    FILE* f = std::fopen(name, "ab");
    if (f == nullptr) error("can't open %s", name);
    // A write that fails part way (disk full, file size limit) must not leave a partial line:
    // the file is cut back to where it ended before these lines, so the trace can still be
    // continued.
    const long complete = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    const std::size_t n = 3 * static_cast<std::size_t>(scene.xres);
    bool written = true;
    for (int i = 0; i < count && written; i++) written = std::fwrite(lines[i], 1, n, f) == n;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        if (complete >= 0 && truncate(name, complete) != 0) {
            // Nothing more can be done: the message below still reports the failure.
        }
        error("can't write %s", name);
    }
}

void store_pixel(uint8_t* bytes, const color& c) {
    bytes[0] = to_byte(c.b);
    bytes[1] = to_byte(c.g);
    bytes[2] = to_byte(c.r);
}

void release_line_buffer() {
    release_array(line_buffer);
    line_buffer = nullptr;
    line_position = 0;
}

}  // namespace zefra
