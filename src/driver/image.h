// The Targa picture file, written one finished line at a time, and continued traces.
#pragma once

#include <cstdint>

#include "math/color.h"

namespace zefra {

constexpr int TGA_HEADER_SIZE = 18;

void create_image(const char* name);
void continue_image(const char* name);
void put_pixel(const color& c);
void write_line(const char* name);

}  // namespace zefra
