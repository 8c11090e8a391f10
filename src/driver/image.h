// The Targa picture file, written one finished line at a time, and continued traces. The file
// stays open from create_image or continue_image to finish_image.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Written as two selections of the form the processor's maximum and minimum take (the first
// operand when it compares greater or less, else the second), so no branch is left: not above 0
// (a NaN included) the product is 0 * 255, from 1 up it is 1 * 255.
inline uint8_t to_byte(double component) {
#if defined(__SSE2__)
    const __m128d low = _mm_max_sd(_mm_set_sd(component), _mm_setzero_pd());
    const double c = _mm_cvtsd_f64(_mm_min_sd(low, _mm_set_sd(1.0)));
#else
    const double low = component > 0 ? component : 0.0;
    const double c = low < 1 ? low : 1.0;
#endif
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
