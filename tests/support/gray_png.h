// Reading a gray PNG that the program wrote (the cost picture), for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zefra_test {

// A gray PNG's levels, one byte per pixel, top line first; width 0 when it is not one.
struct gray_picture {
    int width = 0, height = 0;
    std::vector<uint8_t> levels;
};
gray_picture read_gray_png(const std::string& path);

}  // namespace zefra_test
