/*
 * Keeps one work count per pixel for the current picture in file-scope state and turns the counts
 * into a gray PNG. begin_cost_picture sizes and zeroes the counts, the tracing loops fill them
 * through cost_row with differences of work_so_far, and write_cost_picture scales them over the
 * range of the whole picture. It must run before release_cost_picture, which empties the state.
 */
#include "cost/cost.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "accel/flat_tree.h"
#include "base/messages.h"
#include "world/scene.h"
#include "objects/object.h"
#include "shading/lights.h"

namespace zefra {

namespace {

int width = 0, height = 0;
// Row by row, width counts to a line. A 0 means the pixel was not traced, which the range and the
// gray levels rely on.
std::vector<uint32_t> counts;

// libpng requires that an error handler not return; this one jumps back to the setjmp in
// write_gray_png.
void png_failure(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warning_ignored(png_structp, png_const_charp) {}

// Writes the gray levels with the legend in a text chunk; false if any write fails.
bool write_gray_png(FILE* to, const std::vector<uint8_t>& levels, const std::string& legend) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failure, png_warning_ignored);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Any later libpng error lands here with a nonzero setjmp result and takes the same cleanup as
    // a failed info struct. Neither pointer is changed after the setjmp, so both still hold their
    // values after the jump.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, to);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>(legend.c_str());
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    for (int y = 0; y < height; y++)
        png_write_row(png,
                      const_cast<png_bytep>(levels.data() + static_cast<std::size_t>(y) * width));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// The sign is tested first because a negative number such as -1 also has bit 16 set in two's
// complement.
bool cost_wanted() { return scene.debug >= 0 && (scene.debug & 16) != 0; }

void begin_cost_picture(int w, int h) {
    width = w;
    height = h;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (allocation_should_fail()) alloc_error("cost picture");
    try {
        counts.assign(n, 0);
    } catch (const std::bad_alloc&) {
        alloc_error("cost picture");
    }
}

// The pointer goes stale once the counts are resized or released.
uint32_t* cost_row(int line) {
    if (counts.empty() || line < 0 || line >= height) return nullptr;
    return counts.data() + static_cast<std::size_t>(line) * width;
}

int cost_width() { return width; }
int cost_height() { return height; }

cost_range cost_range_of(int first, int count) {
    cost_range r;
    if (counts.empty() || first < 0) return r;
    // Lines past the picture's end are cut off: with height 100, first 90 and count 20 give last
    // 100.
    const int last = first + count < height ? first + count : height;
    if (last <= first) return r;
    const std::size_t end = static_cast<std::size_t>(last) * width;
    for (std::size_t i = static_cast<std::size_t>(first) * width; i < end; i++) {
        const uint32_t c = counts[i];
        if (c == 0) continue;
        // A low of 0 can only mean that no traced pixel has been met yet, since zero counts are
        // skipped above.
        if (r.low == 0 || c < r.low) r.low = c;
        if (c > r.high) r.high = c;
    }
    return r;
}

cost_range joined(cost_range a, cost_range b) {
    // A high of 0 marks an empty range; its low of 0 would otherwise win the minimum.
    if (a.high == 0) return b;
    if (b.high == 0) return a;
    return {a.low < b.low ? a.low : b.low, a.high > b.high ? a.high : b.high};
}

uint8_t cost_level(uint32_t count, cost_range range) {
    if (count == 0 || range.high == 0) return 0;
    // With a single value in the range the span below would be log(1) = 0 and a divisor; traced
    // pixels become white instead.
    if (range.high <= range.low) return 255;
    const double span = std::log(static_cast<double>(range.high) / range.low);
    // For a range of 10 to 10000, a count of 100 lies a third of the way up and gets level 85.
    const double at = std::log(static_cast<double>(count) / range.low) / span;
    const double level = std::round(255 * at);
    return static_cast<uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
}

std::string cost_file_name(const std::string& picture) {
    const std::size_t slash = picture.find_last_of('/');
    const std::size_t dot = picture.find_last_of('.');
    // A dot that starts the file name is no extension's.
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // A dot before the last slash belongs to a directory: "a.b/pic" gives "a.b/pic.cost.png".
    const bool has_extension = dot != std::string::npos && dot > start;
    return (has_extension ? picture.substr(0, dot) : picture) + ".cost.png";
}

void write_cost_picture(const char* output) {
    if (counts.empty() && width * height != 0) return;
    const cost_range r = cost_range_of(0, height);
    std::vector<uint8_t> levels(counts.size());
    for (std::size_t i = 0; i < counts.size(); i++) levels[i] = cost_level(counts[i], r);
    char legend[160];
    std::snprintf(legend, sizeof legend,
                  "cost per pixel (rays and object, bound and clip tests), logarithmic: "
                  "black %lu, white %lu",
                  static_cast<unsigned long>(r.low), static_cast<unsigned long>(r.high));
    const std::string name = cost_file_name(output);
    std::printf("%s: %s\n", name.c_str(), legend);
    FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) error("can't open %s", name.c_str());
    const bool written = write_gray_png(f, levels, legend);
    // Closing comes first in the test so that it happens even after a failed write, and because
    // buffered data may fail to reach the file only then.
    if (std::fclose(f) != 0 || !written) error("can't write %s", name.c_str());
}

void release_cost_picture() {
    counts = {};
    width = height = 0;
}

void forget_shadow_caches() {
    for (object* o = scene.light_list; o != nullptr; o = o->next) {
        light* l = static_cast<light*>(o->data);
        // Only the entries of the calling thread's index are cleared, in every light.
        for (object*& slot : l->shadow_cache[tracing.thread_index].level) slot = nullptr;
    }
}

int64_t work_so_far() {
    // Without this, tests still pending in the tree searches would be charged to a later pixel.
    add_search_counts();
    using counter_detail::local_counts;
    return local_counts[PIN_LINE_RAYS] + local_counts[PIN_OBJECTS_TESTED] +
           local_counts[PIN_BOUNDS_TESTED] + local_counts[PIN_CLIPS_TESTED];
}

}  // namespace zefra
