#include "driver/image.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "base/messages.h"
#include "world/scene.h"
#include "window/preview.h"
#include "base/messages.h"
#include "world/scene.h"

namespace zefra {

namespace {

uint8_t* line_buffer = nullptr;
std::size_t line_position = 0;

// The picture file stays open from its creation (or the continued file's check) to the end of
// the trace. Each line goes out in one unbuffered write, so a stopped or killed trace leaves
// only whole lines behind; `file_end` is where the last whole line ends.
int picture_fd = -1;
off_t file_end = 0;

void allocate_line_buffer() {
    // Cleared before the allocation, which may fail: a failed one must not leave the old buffer
    // to be released a second time by the next picture.
    release_array(line_buffer);
    line_buffer = nullptr;
    line_buffer = allocate_array<uint8_t>(3 * static_cast<std::size_t>(scene.xres), "line buffer");
    line_position = 0;
}

void close_picture() {
    if (picture_fd >= 0) close(picture_fd);
    picture_fd = -1;
}

// Writes all n bytes at the file's end; false when the system refuses part of them.
bool write_all(const uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t done = write(picture_fd, bytes, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

void create_image(const char* name) {
    close_picture();
    picture_fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (picture_fd < 0) {
        describe_failure(name);
        error("can't open %s", name);
    }
    std::printf("xres %d x yres %d\n", scene.xres, scene.yres);
    const uint8_t header[TGA_HEADER_SIZE] = {
        0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        static_cast<uint8_t>(scene.xres & 0xff), static_cast<uint8_t>(scene.xres >> 8),
        static_cast<uint8_t>(scene.yres & 0xff), static_cast<uint8_t>(scene.yres >> 8),
        24, 32};
    file_end = 0;
    errno = 0;
    if (!write_all(header, sizeof header)) {
        describe_failure(name);
        error("can't write %s", name);
    }
    file_end = TGA_HEADER_SIZE;
    allocate_line_buffer();
}

void continue_image(const char* name) {
    close_picture();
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
        describe_next_message(std::string(name) + ": " +
                              (header[TGA_HEADER_SIZE - 1] == EOF
                                   ? "shorter than a Targa header"
                                   : "not an uncompressed 24-bit Targa picture written top line "
                                     "first (the pictures this program writes)"));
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
        if (size != 0) {
            describe_next_message(std::string(name) + ": width 0 and " + std::to_string(size) +
                                  " bytes of pixels");
            error("TGA doesn't end at a scanline");
        }
        lines = scene.yres;
    } else {
        if (size % line_bytes != 0) {
            describe_next_message(std::string(name) + ": " + std::to_string(size) +
                                  " bytes of pixels, not a whole number of lines of " +
                                  std::to_string(line_bytes));
            error("TGA doesn't end at a scanline");
        }
        lines = size / line_bytes;
    }
    if (lines > scene.yres) {
        describe_next_message(std::string(name) + ": " + std::to_string(lines) +
                              " lines of pixels, height " + std::to_string(scene.yres));
        error("TGA holds more lines than its height");
    }
    scene.line = static_cast<uint16_t>(lines);
    std::printf("xres %d x yres %d, starting at line %d\n", scene.xres, scene.yres, scene.line);
    picture_fd = open(name, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (picture_fd < 0) {
        describe_failure(name);
        error("can't open %s", name);
    }
    file_end = static_cast<off_t>(TGA_HEADER_SIZE + size);
    allocate_line_buffer();
}

void put_pixel(const color& c) {
    store_pixel(line_buffer + line_position, c);
    line_position += 3;
}

uint8_t* line_row() { return line_buffer; }

void write_line(const char* name) {
    line_position = 0;
    append_line(name, line_buffer);
}

void append_line(const char* name, const uint8_t* bytes) { append_lines(name, &bytes, 1); }

void append_lines(const char* name, const uint8_t* const* lines, int count) {
    if (picture_fd < 0) error("can't open %s", name);
    const std::size_t n = 3 * static_cast<std::size_t>(scene.xres);
    // The lines the file held before these, for the preview window.
    const int first_line =
        n > 0 ? static_cast<int>((file_end - TGA_HEADER_SIZE) / static_cast<off_t>(n)) : 0;
    // Up to CHUNK lines with one system call; a write cut short goes on from where it stopped.
    constexpr int CHUNK = 64;
    for (int first = 0; first < count; first += CHUNK) {
        const int lines_now = std::min(CHUNK, count - first);
        iovec pieces[CHUNK];
        for (int i = 0; i < lines_now; i++)
            pieces[i] = {const_cast<uint8_t*>(lines[first + i]), n};
        const std::size_t total = n * static_cast<std::size_t>(lines_now);
        std::size_t written = 0;
        int at = 0;
        while (written < total) {
            const ssize_t done = writev(picture_fd, pieces + at, lines_now - at);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) {
                // A write that fails part way (disk full, file size limit) must not leave a
                // partial line: the file is cut back to its last whole line, so the trace can
                // still be continued.
                if (done < 0) describe_failure(name);
                file_end += static_cast<off_t>(written / n * n);
                if (ftruncate(picture_fd, file_end) != 0) {
                    // Nothing more can be done: the message below still reports the failure.
                }
                error("can't write %s", name);
            }
            written += static_cast<std::size_t>(done);
            // Past the pieces now written whole, and into the one cut short.
            for (std::size_t left = static_cast<std::size_t>(done); left > 0;) {
                const std::size_t take = std::min(left, pieces[at].iov_len);
                pieces[at].iov_base = static_cast<uint8_t*>(pieces[at].iov_base) + take;
                pieces[at].iov_len -= take;
                left -= take;
                if (pieces[at].iov_len == 0) at++;
            }
        }
        file_end += static_cast<off_t>(total);
    }
    if (preview_open()) preview_lines(first_line, lines, count);
}

void finish_image(const char* name) {
    if (picture_fd < 0) return;
    const bool closed = close(picture_fd) == 0;
    picture_fd = -1;
    if (!closed) {
        describe_failure(name);
        error("can't write %s", name);
    }
}

void release_line_buffer() {
    release_array(line_buffer);
    line_buffer = nullptr;
    line_position = 0;
    close_picture();
}

}  // namespace zefra
