/*
 * Decides which file a trace's lines go to, and turns a finished working Targa into a PNG through
 * libpng. open_picture creates, continues or recognises an already finished picture and leaves
 * size and first line in the shared scene record; write_png_from_working later needs that size to
 * read the Targa line by line. The two libpng helpers turn library errors into false, so their
 * callers, which own the open files, close them and then report.
 */
#include "driver/compressed_picture.h"

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>

#include "base/messages.h"
#include "driver/image.h"
#include "world/scene.h"

namespace zefra {

namespace {

// libpng reports its errors here; the caller's setjmp takes them.
void png_failure(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// With a null handler libpng would print its warnings to stderr itself.
void png_warning_ignored(png_structp, png_const_charp) {}

// Reads width and height of an 8-bit RGB PNG; false when the file is not one.
bool read_png_size(FILE* f, png_uint_32* width, png_uint_32* height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failure,
                                             png_warning_ignored);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // An error in a libpng call below returns here with a nonzero value, so one cleanup serves it
    // and a failed allocation. png and info are set before this point and not reassigned after it,
    // so they still hold their values after the jump.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    int depth = 0, type = 0;
    png_get_IHDR(png, info, width, height, &depth, &type, nullptr, nullptr, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // A grey, palette, alpha or 16-bit picture gives false, although width and height are already
    // filled in.
    return depth == 8 && type == PNG_COLOR_TYPE_RGB;
}

// Writes the PNG of the Targa lines in `from` (after its header) to `to`; false if any write
// fails. `row` holds one line.
bool write_png(FILE* from, FILE* to, png_bytep row) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failure, png_warning_ignored);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, to);
    png_set_IHDR(png, info, scene.xres, scene.yres, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The Targa's pixels are blue, green, red, from the top line down, as the lines are traced.
    png_set_bgr(png);
    const std::size_t n = 3 * static_cast<std::size_t>(scene.xres);
    for (int y = 0; y < scene.yres; y++) {
        // png_error does not return: it jumps to the setjmp above, so a Targa that ends early
        // gives false just as a failed write does. A width of 640 reads 1920 bytes a line.
        if (std::fread(row, 1, n, from) != n) png_error(png, "short working file");
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool is_png_name(const std::string& name) {
    // A shorter name would make the subtraction below wrap around; ".png" alone, exactly 4
    // characters, passes.
    if (name.size() < 4) return false;
    const std::string end = name.substr(name.size() - 4);
    return end[0] == '.' && (end[1] == 'p' || end[1] == 'P') && (end[2] == 'n' || end[2] == 'N') &&
           (end[3] == 'g' || end[3] == 'G');
}

std::string working_picture_name(const std::string& png_name) { return png_name + ".part.tga"; }

bool png_picture_size(const char* name, uint16_t* width, uint16_t* height) {
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return false;
    png_uint_32 w = 0, h = 0;
    const bool valid = read_png_size(f, &w, &h);
    std::fclose(f);
    // Sizes are kept in 16 bits: 65535 passes, while 65536 would become 0 in the cast. On failure
    // the outputs stay untouched.
    if (!valid || w > UINT16_MAX || h > UINT16_MAX) return false;
    *width = static_cast<uint16_t>(w);
    *height = static_cast<uint16_t>(h);
    return true;
}

void continue_finished_png(const char* png_name) {
    FILE* f = std::fopen(png_name, "rb");
    if (f == nullptr) {
        describe_failure(png_name);
        error("can't open %s", png_name);
    }
    png_uint_32 width = 0, height = 0;
    const bool valid = read_png_size(f, &width, &height);
    std::fclose(f);
    if (!valid || width > UINT16_MAX || height > UINT16_MAX) error("Not a valid PNG!");
    scene.xres = static_cast<uint16_t>(width);
    scene.yres = static_cast<uint16_t>(height);
    scene.line = scene.yres;
    std::printf("xres %d x yres %d, starting at line %d\n", scene.xres, scene.yres, scene.line);
}

void write_png_from_working(const char* working_name, const char* png_name) {
    const std::string temporary = std::string(png_name) + ".part";
    FILE* from = std::fopen(working_name, "rb");
    if (from == nullptr) {
        describe_failure(working_name);
        error("can't open %s", working_name);
    }
    FILE* to = std::fopen(temporary.c_str(), "wb");
    if (to == nullptr) {
        describe_failure(temporary);
        std::fclose(from);
        error("can't open %s", png_name);
    }
    uint8_t* row = allocate_array<uint8_t>(3 * static_cast<std::size_t>(scene.xres), "PNG line");
    const bool read_header = std::fseek(from, TGA_HEADER_SIZE, SEEK_SET) == 0;
    const bool written = read_header && write_png(from, to, row);
    release_array(row);
    std::fclose(from);
    // fclose flushes what is still buffered, so a full disk may show only here.
    const bool closed = std::fclose(to) == 0;
    // The rename is tried only after a complete write and close; on failure the working Targa
    // stays.
    if (!written || !closed || std::rename(temporary.c_str(), png_name) != 0) {
        std::remove(temporary.c_str());
        error("can't write %s", png_name);
    }
    // Only now is the working file no longer needed; if this fails the next -c writes the same
    // PNG again from it.
    std::remove(working_name);
}

picture_file open_picture(const char* output) {
    picture_file f;
    f.png = is_png_name(output);
    f.working = f.png ? working_picture_name(output) : std::string(output);
    f.png_finished = false;
    const char* name = f.working.c_str();
    const auto check_png_size = [&f] {
        if (f.png && (scene.xres == 0 || scene.yres == 0))
            error("a PNG picture needs a width and a height of at least 1");
    };
    // If both files exist, the working Targa wins and its length decides where tracing resumes.
    if (scene.continue_trace && f.png && access(name, F_OK) != 0 && access(output, F_OK) == 0) {
        continue_finished_png(output);
        f.png_finished = true;
    } else if (scene.continue_trace) {
        continue_image(name);
        check_png_size();
    } else {
        scene.line = 0;
        // Checked before create_image touches the file; when continuing, the check has to follow
        // continue_image, which may take the size from the file.
        check_png_size();
        create_image(name);
    }
    return f;
}

}  // namespace zefra
