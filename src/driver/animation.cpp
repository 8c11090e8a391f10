/*
 * Makes a numbered sequence of pictures, reading the scene again for each one with its own clock.
 * The option readers fill the global scene record, which is then copied once; each frame to be
 * checked or traced frees the previous scene and restores that copy, so settings a scene makes in
 * the record do not reach the next frame. A tracing run first sorts the frames' files into
 * missing, partial and complete, then starts, continues or skips each frame. The copy has to be
 * taken before the first frame starts, because starting a frame overwrites the record.
 */
#include "driver/animation.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "world/camera.h"
#include "driver/check.h"
#include "driver/compressed_picture.h"
#include "driver/image.h"
#include "base/messages.h"
#include "driver/program.h"
#include "driver/progress.h"
#include "world/scene.h"
#include "math/raymath.h"
#include "objects/object.h"
#include "scene/token.h"
#include "shading/image_map.h"
#include "window/preview.h"

namespace zefra {

namespace {

// Keeps a frame number within seven digits, which the 16-character buffer in frame_file_name
// relies on.
constexpr int MOST_FRAMES = 1000000;

// A whole decimal number from 1 to `most`, digits only, up to `end` (or the string's end).
bool read_count(const char* s, const char* end, int most, int* out) {
    if (s == end) return false;
    long long v = 0;
    for (const char* p = s; p != end; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // Checked after every digit, so v stays close to `most` and a very long run of digits
        // cannot overflow it. Leading zeros pass: "007" gives 7.
        if (v > most) return false;
    }
    if (v < 1) return false;
    *out = static_cast<int>(v);
    return true;
}

// A decimal number as a scene writes one, with an optional sign: digits, an optional fraction,
// an optional exponent, nothing else, and finite.
bool read_number(const char* s, const char* end, double* out) {
    const char* p = s;
    if (p != end && (*p == '+' || *p == '-')) p++;
    int digits = 0;
    while (p != end && *p >= '0' && *p <= '9') p++, digits++;
    if (p != end && *p == '.') {
        p++;
        while (p != end && *p >= '0' && *p <= '9') p++, digits++;
    }
    // One digit on either side of the point is enough: "1." and ".5" pass, "." and "-" do not.
    if (digits == 0) return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        p++;
        if (p != end && (*p == '+' || *p == '-')) p++;
        int exponent_digits = 0;
        while (p != end && *p >= '0' && *p <= '9') p++, exponent_digits++;
        if (exponent_digits == 0) return false;
    }
    if (p != end) return false;
    // The text may end at a comma rather than a null, so strtod gets a copy holding just this
    // number. The scan above has already kept out forms strtod would take, such as "inf", "nan"
    // and hexadecimal.
    const std::string text(s, end);
    const double v = std::strtod(text.c_str(), nullptr);
    // A well-formed number can still be too large: "1e999" comes back from strtod as infinity and
    // is refused here.
    if (!std::isfinite(v)) return false;
    *out = v;
    return true;
}

// A name as the scene language reads one: a letter or '_', then letters, digits and '_', at
// most NAME_SIZE - 1 characters, and no keyword.
bool read_name(const char* s, const char* end, std::string* out) {
    const auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    if (s == end || !letter(*s)) return false;
    for (const char* p = s; p != end; p++)
        if (!letter(*p) && !(*p >= '0' && *p <= '9')) return false;
    if (end - s >= NAME_SIZE) return false;
    out->assign(s, end);
    // By now `out` has been written even if the name turns out to be a keyword, so a caller may
    // use it only when the result is true.
    return find_keyword(out->c_str()) == NO_KEYWORD;
}

// Takes either a count or a count with a slice: "10" gives frames 1 to 10 of 10, and "100,20,30"
// gives frames 20 to 30 of 100. The count is read first because it bounds the other two. The
// record is written only once everything has parsed.
bool read_frames(const char* value) {
    const char* end = value + std::strlen(value);
    const char* comma = std::strchr(value, ',');
    int frames = 0, first = 1, last = 0;
    if (comma == nullptr) {
        if (!read_count(value, end, MOST_FRAMES, &frames)) return false;
        last = frames;
    } else {
        const char* second = std::strchr(comma + 1, ',');
        if (second == nullptr || !read_count(value, comma, MOST_FRAMES, &frames) ||
            !read_count(comma + 1, second, frames, &first) ||
            !read_count(second + 1, end, frames, &last) || first > last)
            return false;
    }
    scene.frames = frames;
    scene.first_frame = first;
    scene.last_frame = last;
    return true;
}

// Both ends are required, but they need not rise: "1,0" runs the clock backwards. The clock itself
// is set to the first value, which stands until a frame sets its own.
bool read_clock_range(const char* value) {
    const char* end = value + std::strlen(value);
    const char* comma = std::strchr(value, ',');
    double first = 0, last = 0;
    if (comma == nullptr || !read_number(value, comma, &first) ||
        !read_number(comma + 1, end, &last))
        return false;
    scene.clock_first = first;
    scene.clock_last = last;
    scene.clock = first;
    return true;
}

bool read_declaration(const char* value) {
    const char* end = value + std::strlen(value);
    const char* equals = std::strchr(value, '=');
    std::string name;
    double v = 0;
    if (equals == nullptr || !read_name(value, equals, &name) || !read_number(equals + 1, end, &v))
        return false;
    // Declarations pile up in the order given; a name given twice is kept twice.
    scene.command_declarations.emplace_back(std::move(name), v);
    return true;
}

using steady = std::chrono::steady_clock;

// The record as the command line left it, the scene not yet read.
scene_record command_line_options;
bool frame_scene_held = false;

// False whenever stat fails, which includes a directory on the path that cannot be searched.
bool exists(const std::string& name) {
    struct stat s;
    return stat(name.c_str(), &s) == 0;
}

}  // namespace

bool read_animation_option(char letter, const char* value) {
    bool read = false;
    switch (letter) {
    case 'f':
        read = read_frames(value);
        break;
    case 'k':
        read = read_clock_range(value);
        break;
    case 'D':
        read = read_declaration(value);
        break;
    default:
        break;
    }
    if (read) scene.animation_options = 1;
    return read;
}

// Frame 5 of 120 with "out.tga" becomes "out005.tga". Equal widths make the names sort in frame
// order.
std::string frame_file_name(const std::string& output, int number, int frames) {
    const int digits = static_cast<int>(std::to_string(frames).size());
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", digits, number);
    const std::size_t slash = output.rfind('/');
    const std::size_t dot = output.rfind('.');
    // A dot before the last slash belongs to a directory: "run.1/pic" has no extension, so the
    // number goes at its end.
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!extension) return output + text;
    return output.substr(0, dot) + text + output.substr(dot);
}

frame frame_of(int number) {
    frame f;
    f.number = number;
    const int n = scene.frames;
    const double c0 = scene.clock_first, c1 = scene.clock_last;
    // The step comes from the whole count, not the slice, so a frame has the same clock however
    // the run is split. With 5 frames over 0 to 1, frame 2 gets 0.25. A single frame would divide
    // by zero, so it takes the first clock.
    f.clock = n == 1 ? c0 : c0 + (number - 1) * (c1 - c0) / (n - 1);
    f.name = frame_file_name(scene.output_name, number, n);
    return f;
}

frame_file look_at_frame_file(const frame& f) {
    // Once the options are kept, sizes are compared with that copy, since `scene` may by then hold
    // what a frame's scene set.
    const scene_record& options = frame_scene_held ? command_line_options : scene;
    const bool png = is_png_name(f.name);
    const std::string working = png ? working_picture_name(f.name) : f.name;
    const auto check_size = [&options](const std::string& name, int width, int height) {
        if (width != options.xres || height != options.yres)
            error("frame file %s is %d x %d, not %d x %d", name.c_str(), width, height,
                  options.xres, options.yres);
    };
    if (exists(working)) {
        FILE* file = std::fopen(working.c_str(), "rb");
        if (file == nullptr) error("can't open %s", working.c_str());
        uint8_t header[TGA_HEADER_SIZE];
        const std::size_t got = std::fread(header, 1, sizeof header, file);
        std::fseek(file, 0, SEEK_END);
        const long long size = static_cast<long long>(std::ftell(file)) - TGA_HEADER_SIZE;
        std::fclose(file);
        if (got != sizeof header || header[2] != 2 || header[16] != 24 || header[17] != 32)
            error("frame file %s is not a Targa picture", working.c_str());
        // Targa stores sizes low byte first: 640 is the bytes 128 and 2.
        const int width = header[13] * 256 + header[12];
        const int height = header[15] * 256 + header[14];
        check_size(working, width, height);
        const long long line_bytes = 3LL * width;
        // Counts the whole lines after the header. At 320 x 200 a line is 960 bytes, so 96000
        // bytes are 100 lines and the file is partial, while 96001 bytes are refused. A width of
        // zero has no line size to divide by; then only an empty body counts as valid.
        const long long lines = line_bytes > 0 ? size / line_bytes : (size == 0 ? height : -1);
        if (lines < 0 || (line_bytes > 0 && size % line_bytes != 0) || lines > height)
            error("frame file %s does not end at a whole line", working.c_str());
        // A PNG's complete working file still has its PNG to be written: the trace does that.
        return lines == height && !png ? frame_file::complete : frame_file::partial;
    }
    // Reached only when no working file exists, so a leftover working file takes precedence over a
    // PNG of the same frame.
    if (png && exists(f.name)) {
        uint16_t width = 0, height = 0;
        if (!png_picture_size(f.name.c_str(), &width, &height))
            error("frame file %s is not a PNG picture", f.name.c_str());
        check_size(f.name, width, height);
        return frame_file::complete;
    }
    return frame_file::missing;
}

std::vector<frame_file> look_at_frame_files() {
    std::vector<frame_file> files;
    for (int number = scene.first_frame; number <= scene.last_frame; number++)
        files.push_back(scene.continue_trace ? look_at_frame_file(frame_of(number))
                                             : frame_file::missing);
    return files;
}

// Only a complete file is marked; a partial one prints the same line as a missing one.
void print_frame_line(const frame& f, frame_file found) {
    std::printf("frame %d of %d, clock %g: %s%s\n", f.number, scene.frames, f.clock, f.name.c_str(),
                found == frame_file::complete ? " is complete" : "");
}

void keep_command_line_options() {
    command_line_options = scene;
    // The copy must own no scene objects. Otherwise restoring it would bring back pointers to a
    // scene that release_frame_scene has already freed.
    command_line_options.root = nullptr;
    command_line_options.camera = nullptr;
    command_line_options.light_list = nullptr;
    frame_scene_held = true;
}

void release_frame_scene() {
    // The light list holds records of its own that share the lights' data.
    while (scene.light_list != nullptr) {
        // The next pointer is read before the record holding it is released.
        object* next = scene.light_list->next;
        release(scene.light_list);
        scene.light_list = next;
    }
    free_object(scene.root);
    // Each pointer is cleared once freed, because this runs before every frame and again after the
    // last, and must not free the same scene twice.
    scene.root = nullptr;
    free_camera(scene.camera);
    scene.camera = nullptr;
    release_array(tracing.ior_stack);
    tracing.ior_stack = nullptr;
    release_pictures();
}

void start_frame_scene(const frame& f, bool continued) {
    // Has to come before the record is overwritten, as the old scene's pointers are lost with it.
    release_frame_scene();
    scene = command_line_options;
    scene.clock = f.clock;
    scene.continue_trace = continued ? 1 : 0;
    init_scene();
    // These counters live in the method tables, outside the scene record, so restoring the options
    // does not clear them; without this a frame's figures would include those of earlier frames.
    for (int i = 0; i < method_table_count(); i++) {
        object_methods* m = all_method_tables()[i];
        m->tests = m->hits = m->count = 0;
    }
    // Each frame draws the random numbers a still of its scene would.
    rnd_reset();
    lines_read = 0;
}

void count_frame(animation_totals* totals) {
    totals->traced++;
    // The ray count is in the scene record, so it must be added before the next frame starts and
    // resets the record.
    totals->rays += scene.total_rays;
}

// An hour is 36000 tenths and a minute 600, so 37255 tenths print as 1:02:05 and 3725 seconds; the
// odd tenths are dropped.
void print_animation_summary(const animation_totals& totals, int tenths) {
    std::printf(
        "Animation: %d frames traced, %d found complete, %lld rays, time %d:%02d:%02d "
        "(%ld seconds)\n",
        totals.traced, totals.complete, totals.rays, tenths / 36000, (tenths / 600) % 60,
        (tenths % 600) / 10, static_cast<long>(tenths / 10));
}

void start_frame_progress(const frame& f, int frames_after, double seconds_per_frame) {
    set_progress_frame(f.number, scene.frames, frames_after, seconds_per_frame);
}

void trace_frame(const frame& f, bool continued) {
    start_frame_scene(f, continued);
    read_and_trace(f.name.c_str());
}

namespace {

// The scene "-" of an animation: standard input read once, and every frame's scene read again
// from the text kept.
std::vector<char> standard_input_text;

// Each call opens a new stream at the start of the kept text. The stream reads the vector's own
// memory, so the text must not change while one is open. Empty input goes through /dev/null
// because fmemopen may refuse a size of zero.
FILE* standard_input_copy() {
    return standard_input_text.empty()
               ? std::fopen("/dev/null", "r")
               : fmemopen(standard_input_text.data(), standard_input_text.size(), "r");
}

// Keeps standard input for the frames, unless a reader already serves it (zefra-mpi's).
void keep_standard_input_scene() {
    if (scene.input_name != STANDARD_INPUT || standard_input_has_reader()) return;
    char chunk[1 << 16];
    std::size_t n;
    // Testing for the end first avoids another read after a short last one, which at a terminal
    // would wait for a second end-of-file.
    while (!std::feof(stdin) && (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
        standard_input_text.insert(standard_input_text.end(), chunk, chunk + n);
    set_standard_input_reader(standard_input_copy);
}

}  // namespace

// Follows the same steps as a tracing run up to reading the scene, but looks at no frame files, so
// each frame is printed as if missing. Each scene is freed when the next frame starts, the last
// one after the loop.
void check_animation() {
    keep_standard_input_scene();
    keep_command_line_options();
    for (int number = scene.first_frame; number <= scene.last_frame; number++) {
        const frame f = frame_of(number);
        print_frame_line(f, frame_file::missing);
        start_frame_scene(f, false);
        check_scene();
    }
    release_frame_scene();
}

int run_animation() {
    keep_standard_input_scene();
    // The window shows each frame in turn and waits for a key only after the last.
    preview_more_pictures(true);
    keep_command_line_options();
    const steady::time_point start = steady::now();
    const std::vector<frame_file> files = look_at_frame_files();
    animation_totals totals;
    double traced_seconds = 0;
    for (int number = scene.first_frame; number <= scene.last_frame; number++) {
        const frame f = frame_of(number);
        // The list starts at the slice's first frame: in a slice from 20 to 30, frame 25 is entry
        // 5.
        const frame_file found = files[static_cast<std::size_t>(number - scene.first_frame)];
        // Each frame begins here, its name and its file known, before its scene is read.
        print_frame_line(f, found);
        // Skipping happens before the frame starts, so its scene is not read and its time does not
        // enter the average below.
        if (found == frame_file::complete) {
            totals.complete++;
            continue;
        }
        // The estimate is the mean time of the frames traced so far in this run, or -1 while there
        // are none.
        if (scene.progress)
            start_frame_progress(f, command_line_options.last_frame - number,
                                 totals.traced > 0 ? traced_seconds / totals.traced : -1);
        const steady::time_point frame_start = steady::now();
        trace_frame(f, found == frame_file::partial);
        traced_seconds += std::chrono::duration<double>(steady::now() - frame_start).count();
        count_frame(&totals);
    }
    release_frame_scene();
    // Covers the whole run, including the look at the files and the reading of scenes, unlike the
    // per-frame sum used for progress.
    const double seconds = std::chrono::duration<double>(steady::now() - start).count();
    print_animation_summary(totals, tenths_from_seconds(seconds));
    preview_more_pictures(false);
    preview_finish();
    check_standard_output();
    return 0;
}

}  // namespace zefra
