/*
 * Decodes a PNG file into 8-bit gray levels with libpng's simplified API.
 */
#include "support/gray_png.h"

#include <png.h>

namespace zefra_test {

gray_picture read_gray_png(const std::string& path) {
    gray_picture g;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return g;
    image.format = PNG_FORMAT_GRAY;
    g.levels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, g.levels.data(), 0, nullptr)) return g;
    // The size is set last, so a failed decode leaves width 0 although levels was already resized.
    g.width = static_cast<int>(image.width);
    g.height = static_cast<int>(image.height);
    return g;
}

}  // namespace zefra_test
