/*
 * Turns a limit written in millions of pixels into an exact pixel count, using integers
 * throughout, and ends the program with a message when a picture's width times height exceeds the
 * limit held in scene.
 */
#include "shading/picture_limit.h"

#include <cstdio>

#include "base/messages.h"
#include "world/scene.h"

namespace zefra {

namespace {

constexpr uint64_t PIXELS_PER_MILLION = 1'000'000;
constexpr uint64_t LARGEST_LIMIT_MILLIONS = 1'000'000;
constexpr int LIMIT_DECIMALS = 6;  // a millionth of a million is one pixel

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parse_picture_limit(const char* text, uint64_t* pixels) {
    const char* s = text;
    uint64_t millions = 0;
    int digits = 0;
    for (; is_digit(*s); ++s, ++digits) {
        millions = millions * 10 + static_cast<uint64_t>(*s - '0');
        // Testing after each digit keeps millions small, so a long run of digits cannot overflow
        // it.
        if (millions > LARGEST_LIMIT_MILLIONS) return false;
    }
    uint64_t fraction = 0;  // in pixels
    if (*s == '.') {
        // The first decimal is worth 100000 pixels, so "0.5" gives 500000. A seventh decimal finds
        // scale at 1 and is refused, even if it is zero.
        uint64_t scale = PIXELS_PER_MILLION;
        for (++s; is_digit(*s); ++s, ++digits) {
            if (scale == 1) return false;  // finer than a pixel
            scale /= 10;
            fraction += scale * static_cast<uint64_t>(*s - '0');
        }
    }
    // Digits on both sides of the point are counted together, so ".5" and "5." pass but "." alone
    // fails.
    if (digits == 0 || *s != '\0') return false;
    const uint64_t value = millions * PIXELS_PER_MILLION + fraction;
    if (value == 0 || value > LARGEST_LIMIT_MILLIONS * PIXELS_PER_MILLION) return false;
    *pixels = value;
    return true;
}

void check_picture_size(const char* format, const char* name, unsigned width, unsigned height) {
    // Widening before the multiplication keeps 65536 x 65536 from wrapping to 0.
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    const uint64_t limit = scene.picture_limit;
    if (pixels <= limit) return;
    // The limit as it would be written after -m: whole millions, or the decimals it needs.
    char millions[32];
    const uint64_t whole = limit / PIXELS_PER_MILLION, part = limit % PIXELS_PER_MILLION;
    int n = std::snprintf(millions, sizeof millions, "%llu", static_cast<unsigned long long>(whole));
    if (part != 0) {
        // Padding keeps leading zeros: 62500 prints as ".062500" and is trimmed to ".0625". A
        // nonzero part stops the trimming before the point.
        n += std::snprintf(millions + n, sizeof millions - n, ".%0*llu", LIMIT_DECIMALS,
                           static_cast<unsigned long long>(part));
        while (millions[n - 1] == '0') millions[--n] = '\0';
    }
    error("%s file %s is %u x %u pixels, over the limit of %s million (-m)", format, name, width,
          height, millions);
}

}  // namespace zefra
