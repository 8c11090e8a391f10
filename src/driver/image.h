// The Targa picture file, written one finished line at a time, and continued traces. The file
// stays open from create_image or continue_image to finish_image.
#pragma once

#include <cstdint>

#include "math/color.h"

namespace zefra {

constexpr int TGA_HEADER_SIZE = 18;

void create_image(const char* name);
void continue_image(const char* name);
void put_pixel(const color& c);
void write_line(const char* name);
// Appends one line of 3 * xres bytes (blue, green, red per pixel) to the file.
void append_line(const char* name, const uint8_t* bytes);
// Appends several whole lines with one opening of the file (the threaded trace's writer).
void append_lines(const char* name, const uint8_t* const* lines, int count);
// Closes the picture file after its last line.
void finish_image(const char* name);
// The line being traced, 3 * xres bytes, which write_line sends to the file.
uint8_t* line_row();

// Components arrive clipped into [0, 1]. A component that is not a number (undefined
// arithmetic in the scene, such as 0 times an infinite value) is stored as 0: converting it
// would be undefined.
// Written as selections rather than branches: from 1 up the product is 1 * 255, not above 0 it
// is 0 * 255.
inline uint8_t to_byte(double component) {
    const double c = component > 0 ? (component < 1 ? component : 1.0) : 0.0;
    return static_cast<uint8_t>(c * 255);
}

// The three bytes of a pixel, blue, green, red. Inline: the picture loops store every pixel.
inline void store_pixel(uint8_t* bytes, const color& c) {
    bytes[0] = to_byte(c.b);
    bytes[1] = to_byte(c.g);
    bytes[2] = to_byte(c.r);
}
// Frees the line buffer and closes the file (in-process reruns: tests, fuzz harnesses).
void release_line_buffer();

}  // namespace zefra
