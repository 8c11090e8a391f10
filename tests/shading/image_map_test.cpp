/*
 * Checks the Targa and GIF readers, the cache they share, the image-map records and the colour
 * lookup. Tests build picture files byte by byte with tga_file, or with lzw_encode and gif_file,
 * damage them where a failure is wanted, and write them to a temporary directory. run_reader then
 * calls a reader with an exit handler that throws, so that an exit becomes a status and the
 * printed text can be compared. The cache belongs to the whole process and goes by file name, so a
 * test that reuses a name calls reset_image_cache first unless caching itself is under test.
 * Lookup tests read a small picture whose pixels tell where they came from and pass chosen points
 * to image_map_color.
 */
#include "shading/image_map.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "support/temp_dirs.h"
#include "world/scene.h"

namespace zefra {
namespace {

using bytes = std::vector<uint8_t>;

struct rgb {
    uint8_t r, g, b;
};

// ---------------------------------------------------------------------------------------------
// Picture files of our own making.

void put16(bytes& out, unsigned v) {
    // Both formats store 16-bit numbers low byte first: 300 becomes 0x2C, 0x01. Bits above the
    // sixteenth are dropped.
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Writes an 18-byte header, the identification field and then the pixels. The number of pixels is
// not checked against width and height, which lets tests build headers that promise more than the
// file holds. The default descriptor 32 sets the bit for rows stored from the top down; 0 means
// from the bottom up.
bytes tga_file(unsigned width, unsigned height, const std::vector<rgb>& pixels,
               const bytes& id = {}, uint8_t descriptor = 32) {
    // Bytes not set below stay zero; among them are the colour map fields, so the file has no
    // colour map unless a test patches one in.
    bytes out(18, 0);
    out[0] = static_cast<uint8_t>(id.size());
    // Type 2 is uncompressed true colour.
    out[2] = 2;
    out[12] = width & 0xFF;
    out[13] = static_cast<uint8_t>(width >> 8);
    out[14] = height & 0xFF;
    out[15] = static_cast<uint8_t>(height >> 8);
    out[16] = 24;
    out[17] = descriptor;
    for (uint8_t b : id) out.push_back(b);
    // Targa stores a pixel as blue, green, red, so the order is turned round here and the reader
    // has to turn it back.
    for (const rgb& p : pixels) out.insert(out.end(), {p.b, p.g, p.r});
    return out;
}

// LSB-first bit packing of LZW codes.
struct bit_writer {
    // Whole bytes go to out at once; pending keeps the remaining bits, the oldest lowest, and
    // count says how many there are. After put returns count is below 8, so a 12-bit code needs at
    // most 19 bits of pending.
    bytes out;
    uint32_t pending = 0;
    int count = 0;
    void put(unsigned code, int bits) {
        pending |= code << count;
        count += bits;
        // Codes 4, 0, 1 of 3 bits each give 4 | 0 << 3 | 1 << 6 = 0x44 with count 9: one byte goes
        // out and one bit stays behind.
        for (; count >= 8; count -= 8, pending >>= 8) out.push_back(pending & 0xFF);
    }
    // Writes the last partial byte, its unused high bits zero. The state is not reset, so this
    // must be the last call on a writer, made once.
    bytes finish() {
        if (count > 0) out.push_back(pending & 0xFF);
        return out;
    }
};

// The image data section: minimum code size, then the packed codes in sub-blocks, terminator.
bytes image_data(unsigned min_code_size, const bytes& packed, std::size_t block = 255) {
    bytes out{static_cast<uint8_t>(min_code_size)};
    // A sub-block starts with its length in one byte, so block may not exceed 255. 600 packed
    // bytes become blocks of 255, 255 and 90; empty input gives no block, just the terminator.
    for (std::size_t i = 0; i < packed.size(); i += block) {
        std::size_t n = std::min(block, packed.size() - i);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<long>(i),
                   packed.begin() + static_cast<long>(i + n));
    }
    // A sub-block of length zero ends the data.
    out.push_back(0);
    return out;
}

// A plain LZW encoder. When the table is full it either sends a clear code or goes on without
// new entries (a deferred clear, which decoders must accept).
bytes lzw_encode(const bytes& indices, unsigned min_code_size, bool deferred_clear = false) {
    // The two codes after the colour indices are reserved. With a minimum code size of 2 the
    // indices are 0 to 3, clear is 4, end is 5, the first table entry is 6 and codes start 3 bits
    // wide.
    const unsigned clear = 1u << min_code_size, end = clear + 1;
    unsigned next = clear + 2;
    int bits = static_cast<int>(min_code_size) + 1;
    // Maps a known string's code and the index that follows it to the code of the longer string.
    std::map<std::pair<int, int>, unsigned> table;
    bit_writer w;
    w.put(clear, bits);
    // The width is tested before the caller adds its new entry, because a decoder is one entry
    // behind the encoder. With minimum code size 2 the third code still goes out in 3 bits, next
    // is 8 by then, and the fourth code takes 4 bits. Widening earlier or later would put encoder
    // and decoder out of step. Codes stop growing at 12 bits, the most GIF allows.
    auto emit = [&](unsigned code) {
        w.put(code, bits);
        if (next >= (1u << bits) && bits < 12) ++bits;
    };
    // The code of the string matched so far; -1 holds until the first index has been read.
    int current = -1;
    for (uint8_t k : indices) {
        if (current < 0) {
            current = k;
            continue;
        }
        // While the longer string is known, nothing is written and matching goes on. For indices
        // 2, 2, 2 the first 2 is emitted and (2, 2) becomes entry 6; the rest matches entry 6, so
        // code 6 follows at once, before a decoder has finished building that entry.
        auto found = table.find({current, k});
        if (found != table.end()) {
            current = static_cast<int>(found->second);
            continue;
        }
        emit(static_cast<unsigned>(current));
        // 4096 is the first number that does not fit in 12 bits. With deferred_clear nothing
        // happens here once the table is full: the old entries stay in use until the end of the
        // data.
        if (next < 4096) {
            table[{current, k}] = next++;
        } else if (!deferred_clear) {
            // The clear code must go out in the old width, since a decoder narrows its codes after
            // reading it. Table, next and bits then return to their starting values together.
            w.put(clear, bits);
            table.clear();
            next = clear + 2;
            bits = static_cast<int>(min_code_size) + 1;
        }
        // The index that broke the match was not part of the emitted code, so it begins the next
        // string, also after a clear.
        current = k;
    }
    // The last string is still pending when the input ends. Empty input has none and yields a
    // clear code followed directly by the end code.
    if (current >= 0) emit(static_cast<unsigned>(current));
    w.put(end, bits);
    return image_data(min_code_size, w.finish());
}

// The 3-bit size field of a GIF colour table: a value k stands for 2 << k entries, so 2 gives 0, 4
// gives 1 and 256 gives 7. The result is rounded up, while gif_file writes just the entries it is
// given, so a table needs a power-of-two size to agree with its header.
unsigned table_bits(std::size_t entries) {
    unsigned k = 0;
    while ((2u << k) < entries) ++k;
    return k;
}

// What gif_file needs besides the compressed data. An empty table is left out and its flag stays
// clear.
struct gif_layout {
    unsigned width = 0, height = 0;
    std::vector<rgb> global_table, local_table;
    std::vector<bytes> extensions;  // complete extension blocks placed before the image
    // Sets the flag in the image descriptor, nothing more; the caller reorders the rows with
    // interlace_rows before encoding.
    bool interlaced = false;
};

// Signature, screen size, flags and two further bytes make 13 bytes; the global table follows,
// then extensions, the image descriptor, an optional local table, the data and the trailer. The
// data is copied as given, so malformed or empty data can be placed in an otherwise regular file.
bytes gif_file(const gif_layout& g, const bytes& data) {
    bytes out{'G', 'I', 'F', '8', '9', 'a'};
    put16(out, g.width);
    put16(out, g.height);
    out.push_back(g.global_table.empty()
                      ? 0
                      : static_cast<uint8_t>(0x80 | table_bits(g.global_table.size())));
    // Background colour index and pixel aspect ratio.
    out.insert(out.end(), {0, 0});
    for (const rgb& c : g.global_table) out.insert(out.end(), {c.r, c.g, c.b});
    for (const bytes& e : g.extensions) out.insert(out.end(), e.begin(), e.end());
    // Image separator. The image starts at 0, 0 and has the size of the whole screen.
    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, g.width);
    put16(out, g.height);
    // Bit 0x40 marks interlaced rows; 0x80 below announces a local table, with its size in the low
    // three bits.
    uint8_t packed = g.interlaced ? 0x40 : 0;
    if (!g.local_table.empty())
        packed |= static_cast<uint8_t>(0x80 | table_bits(g.local_table.size()));
    out.push_back(packed);
    for (const rgb& c : g.local_table) out.insert(out.end(), {c.r, c.g, c.b});
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0x3B);
    return out;
}

// Rows in the order an interlaced file stores them.
bytes interlace_rows(const bytes& indices, unsigned width, unsigned height) {
    // Four passes pick every 8th row from 0, every 8th from 4, every 4th from 2 and every 2nd from
    // 1. Five rows are stored as 0, 4, 2, 1, 3; with a single row the last three passes add
    // nothing.
    bytes out;
    const unsigned start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (unsigned row = start[pass]; row < height; row += step[pass])
            out.insert(out.end(), indices.begin() + row * width,
                       indices.begin() + (row + 1) * width);
    return out;
}

// Builds n distinct colours, for n from 2 to 256: one entry would divide by zero. Red rises from 0
// to 255, green falls and blue is the index itself, so entry 1 of 4 is 85, 170, 1.
std::vector<rgb> grey_table(std::size_t n) {
    std::vector<rgb> t;
    for (std::size_t i = 0; i < n; ++i) {
        auto v = static_cast<uint8_t>(i * 255 / (n - 1));
        t.push_back({v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(i)});
    }
    return t;
}

// ---------------------------------------------------------------------------------------------
// Running a reader in-process: the exit handler throws the status, stdout is captured.

struct outcome {
    // Stays null when the reader exits instead of returning.
    image* picture = nullptr;
    int status = -1;  // -1: the reader returned
    std::string output;
    // Ended with status 1 and the error line carries the message.
    bool failed_with(const std::string& message) const {
        // The search for the message starts at the error line, so text printed before it, such as
        // a path in the progress mark, cannot count as a match.
        std::size_t at = output.find("\nerror: ");
        return status == 1 && at != std::string::npos &&
               output.find(message, at) != std::string::npos;
    }
};

// While alive, error() throws its exit status and standard output is captured.
class in_process_errors {
public:
    // Throwing from the handler leaves the reader's call without ending the test program. The
    // earlier handler is kept for the destructor to put back.
    in_process_errors() : previous_(set_exit_handler(+[](int status) { throw status; })) {
        testing::internal::CaptureStdout();
    }
    // Collecting the output here ends the capture on every way out of the scope, including a fatal
    // assertion that returns early from a test.
    ~in_process_errors() {
        output();
        set_exit_handler(previous_);
    }
    std::string output() {
        // The framework allows one collection for each capture, so a second call, such as the
        // destructor's after an explicit one, returns an empty string.
        if (captured_) return {};
        captured_ = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    exit_handler previous_;
    bool captured_ = false;
};

// The guard is made before the reader is called and outlives the try block, so both ways of ending
// leave their text to be collected. An int is the one type caught, since that is what the handler
// throws.
outcome run_reader(const std::function<image*()>& read) {
    outcome o;
    in_process_errors guard;
    try {
        o.picture = read();
    } catch (int status) {
        o.status = status;
    }
    o.output = guard.output();
    return o;
}

class ImageMapTest : public testing::Test {
protected:
    // Each test gets a directory of its own and an empty cache, whatever ran before it.
    void SetUp() override {
        dir_ = zefra_test::make_temp_dir();
        reset_image_cache();
    }
    void TearDown() override {
        reset_image_cache();
        // Takes the error of remove_all, which would otherwise be thrown, so that a failed cleanup
        // does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Replaces the file by a new one: rewriting a file in place can make the file system flush
    // it to disk on close, which makes thousands of small writes slow.
    std::string write(const std::string& name, const bytes& content) {
        std::string path = (dir_ / name).string();
        std::filesystem::remove(path);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
        return path;
    }
    outcome tga(const std::string& path) {
        return run_reader([&] { return read_tga(path.c_str()); });
    }
    outcome gif(const std::string& path) {
        return run_reader([&] { return read_gif(path.c_str()); });
    }

    std::filesystem::path dir_;
};

// The progress marks printed around a picture that is read.
std::string marks(const std::string& path) {
    std::string s = "(";
    s += path;
    s += ")";
    return s;
}

// Copies the raw pixel bytes: one index per pixel when the picture has a palette, otherwise three
// colour bytes. A 5 x 3 GIF gives 15 bytes, a 3 x 2 Targa 18.
bytes pixels_of(const image* p) {
    std::size_t n = static_cast<std::size_t>(p->width) * p->height * (p->palette_size ? 1 : 3);
    return bytes(p->pixels, p->pixels + n);
}

// ---------------------------------------------------------------------------------------------
// Targa

TEST_F(ImageMapTest, TgaDecodesRowsTopDownAsRedGreenBlue) {
    std::vector<rgb> px = {{1, 2, 3},    {4, 5, 6},    {7, 8, 9},
                           {10, 11, 12}, {13, 14, 15}, {16, 17, 18}};
    std::string path = write("a.tga", tga_file(3, 2, px));
    outcome o = tga(path);
    ASSERT_EQ(o.status, -1) << o.output;
    EXPECT_EQ(o.output, marks(path));
    EXPECT_EQ(o.picture->width, 3);
    EXPECT_EQ(o.picture->height, 2);
    EXPECT_EQ(o.picture->palette_size, 0);
    EXPECT_EQ(o.picture->palette, nullptr);
    EXPECT_EQ(pixels_of(o.picture),
              (bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
}

TEST_F(ImageMapTest, TgaSkipsIdentificationFieldAndColourMap) {
    std::vector<rgb> px = {{10, 20, 30}, {40, 50, 60}};
    bytes with_id = tga_file(2, 1, px, bytes{'z', 'e', 'f'});
    // A true-colour file may still carry a colour map (type 1): 3 entries of 24 bits.
    bytes with_map = tga_file(2, 1, px);
    // Byte 1 announces the colour map, byte 5 its number of entries and byte 7 the bits per entry.
    // That makes 3 * 3 = 9 bytes, inserted straight after the header because this file has no
    // identification field. Their value 0xEE does not occur in the pixels, so a map that was not
    // skipped would show.
    with_map[1] = 1;
    with_map[5] = 3;
    with_map[7] = 24;
    with_map.insert(with_map.begin() + 18, 9, 0xEE);
    for (const bytes& file : {with_id, with_map}) {
        // Both rounds write the same name; without the reset the second would get the first
        // picture from the cache.
        reset_image_cache();
        outcome o = tga(write("id.tga", file));
        ASSERT_EQ(o.status, -1) << o.output;
        EXPECT_EQ(pixels_of(o.picture), (bytes{10, 20, 30, 40, 50, 60}));
    }
}

TEST_F(ImageMapTest, TgaRejectsMalformedFiles) {
    std::vector<rgb> four(4, rgb{1, 2, 3});
    bytes bottom_up = tga_file(2, 2, four, {}, 0);
    bytes compressed = tga_file(2, 2, four);
    // Type 10 is run-length encoded true colour.
    compressed[2] = 10;
    bytes alpha = tga_file(2, 2, four);
    alpha[16] = 32;
    bytes truncated = tga_file(2, 2, four);
    truncated.pop_back();
    bytes huge = tga_file(2, 2, four);
    // Both sizes become 0xFFFF, 65535 pixels each way.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    bytes large = tga_file(2, 2, four);  // 9999 x 9999: under the limit, but not in the file
    // 9999 is 0x270F: low byte 15, high byte 39.
    large[12] = large[14] = 9999 & 0xFF;
    large[13] = large[15] = 9999 >> 8;
    bytes id_past_end = tga_file(1, 1, {{1, 2, 3}});
    // The header claims 200 bytes of identification, but just 3 bytes follow it.
    id_past_end[0] = 200;

    struct {
        const char* name;
        bytes file;
        std::string message;
    } cases[] = {
        {"bottom-up rows", bottom_up, "Not a valid TGA!"},
        {"compressed", compressed, "Not a valid TGA!"},
        {"32 bits", alpha, "Not a valid TGA!"},
        {"short header", bytes(10, 0), "Not a valid TGA!"},
        {"empty file", bytes{}, "Not a valid TGA!"},
        {"zero width", tga_file(0, 5, {}), "has no pixels"},
        {"zero height", tga_file(7, 0, {}), "has no pixels"},
        {"truncated pixels", truncated, "is truncated"},
        {"65535 x 65535 in a tiny file", huge,
         "is 65535 x 65535 pixels"},
        {"9999 x 9999 in a tiny file", large, "is truncated"},
        {"identification field past the end", id_past_end, "is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_image_cache();
        std::string path = write("bad.tga", c.file);
        outcome o = tga(path);
        EXPECT_TRUE(o.failed_with(c.message)) << o.output;
        // The name must be printed before the reader finds a fault, so the output starts with the
        // opening mark even for an empty file.
        EXPECT_EQ(o.output.rfind("(" + path, 0), 0u) << o.output;
    }
}

TEST_F(ImageMapTest, TgaEveryTruncationIsAnError) {
    std::vector<rgb> px;
    for (int i = 0; i < 12; ++i) px.push_back({static_cast<uint8_t>(i), 0, 0});
    bytes file = tga_file(4, 3, px, bytes{1, 2});
    // The file has 18 + 2 + 36 = 56 bytes, and each shorter length is tried. Below 18 the header
    // itself is incomplete, which is reported as a bad file; from 18 on the header is good and
    // data is missing.
    for (std::size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        reset_image_cache();
        outcome o = tga(write("cut.tga", bytes(file.begin(), file.begin() + static_cast<long>(n))));
        EXPECT_TRUE(o.failed_with(n < 18 ? "Not a valid TGA!" : "is truncated")) << o.output;
    }
}

TEST_F(ImageMapTest, MissingFileCannotBeOpened) {
    std::string path = (dir_ / "nowhere.tga").string();
    for (auto* reader : {&read_tga, &read_gif}) {
        outcome o = run_reader([&] { return reader(path.c_str()); });
        EXPECT_TRUE(o.failed_with("can't open " + path)) << o.output;
        // No opening mark: it may be printed only after the file has been opened.
        EXPECT_EQ(o.output.find('('), std::string::npos) << o.output;
    }
}

// ---------------------------------------------------------------------------------------------
// GIF

TEST_F(ImageMapTest, GifDecodesAfterSkippingExtensionBlocks) {
    bytes indices = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1, 2, 2, 3};  // 5 x 3
    gif_layout g;
    g.width = 5;
    g.height = 3;
    g.global_table = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    // Three kinds of extension, the last with a data block of 3 bytes after its 11-byte one. The
    // reader must follow the chain of lengths up to the zero byte, not assume one block.
    g.extensions = {
        {0x21, 0xF9, 4, 0x01, 10, 0, 3, 0},                        // graphic control
        {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 2, '!', '!', 0},  // comment
        {0x21, 0xFF, 11, 'Z', 'E', 'F', 'R', 'A', 'T', 'S', 'T', '1', '.', '0', 3, 1, 0, 0, 0},
    };
    std::string path = write("a.gif", gif_file(g, lzw_encode(indices, 2)));
    outcome o = gif(path);
    ASSERT_EQ(o.status, -1) << o.output;
    EXPECT_EQ(o.output, marks(path));
    EXPECT_EQ(o.picture->width, 5);
    EXPECT_EQ(o.picture->height, 3);
    ASSERT_EQ(o.picture->palette_size, 4);
    EXPECT_EQ(bytes(o.picture->palette, o.picture->palette + 12),
              (bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7}));
    EXPECT_EQ(pixels_of(o.picture), indices);
}

TEST_F(ImageMapTest, GifLocalColourTableReplacesGlobal) {
    gif_layout g;
    g.width = 2;
    g.height = 1;
    g.global_table = {{1, 1, 1}, {2, 2, 2}};
    // Index 3 exists in the local table but not in the two-entry global one, so the picture needs
    // the right table.
    g.local_table = {{5, 6, 7}, {8, 9, 10}, {11, 12, 13}, {14, 15, 16}};
    outcome o = gif(write("local.gif", gif_file(g, lzw_encode({3, 1}, 2))));
    ASSERT_EQ(o.status, -1) << o.output;
    ASSERT_EQ(o.picture->palette_size, 4);
    EXPECT_EQ(bytes(o.picture->palette, o.picture->palette + 12),
              (bytes{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    // Only a local table is enough too.
    g.global_table.clear();
    reset_image_cache();
    o = gif(write("local.gif", gif_file(g, lzw_encode({3, 1}, 2))));
    ASSERT_EQ(o.status, -1) << o.output;
    EXPECT_EQ(o.picture->palette_size, 4);
}

// Round trips through the encoder: interlacing, long runs (a code naming the entry being
// built), and a code table that fills up with or without a clear code.
TEST_F(ImageMapTest, GifRoundTrips) {
    // The fixed seed makes the noise the same on every run.
    std::mt19937 random(7);
    auto noise = [&](std::size_t n, unsigned colours) {
        bytes b(n);
        for (auto& v : b) v = static_cast<uint8_t>(random() % colours);
        return b;
    };
    // 33 pixels with 33 different values, so any misplaced row shows. The values need 6 bits,
    // hence the minimum code size in the first case.
    bytes ramp(3 * 11);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);

    // With 256 colours, codes 258 to 4095 leave room for 3838 entries. Noise that rich seldom
    // repeats a pair, so 12288 pixels fill the table long before the end. The single-colour run
    // instead makes code after code name the entry still being built.
    struct {
        const char* name;
        unsigned width, height, min_code_size;
        bytes indices;
        bool interlaced, deferred_clear;
    } cases[] = {
        {"interlaced, 11 rows", 3, 11, 6, ramp, true, false},
        {"interlaced, 1 row", 4, 1, 2, {1, 2, 3, 0}, true, false},
        {"one colour run", 40, 30, 2, bytes(1200, 2), false, false},
        {"full table, clear code", 128, 96, 8, noise(128 * 96, 256), false, false},
        {"full table, no clear code", 128, 96, 8, noise(128 * 96, 256), false, true},
        {"full table, no clear code, 2 bits", 120, 100, 2, noise(120 * 100, 4), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gif_layout g;
        g.width = c.width;
        g.height = c.height;
        g.global_table = grey_table(std::size_t{1} << c.min_code_size);
        g.interlaced = c.interlaced;
        // The encoder gets the rows in stored order, while the comparison below uses display
        // order: the reader has to undo the interlacing.
        bytes stored = c.interlaced ? interlace_rows(c.indices, c.width, c.height) : c.indices;
        reset_image_cache();
        outcome o = gif(
            write("round.gif", gif_file(g, lzw_encode(stored, c.min_code_size, c.deferred_clear))));
        ASSERT_EQ(o.status, -1) << o.output;
        EXPECT_EQ(pixels_of(o.picture), c.indices);
    }
}

TEST_F(ImageMapTest, GifWithSurplusPixelsKeepsTheFirstRows) {
    gif_layout g;
    g.width = 3;
    g.height = 2;
    g.global_table = grey_table(4);
    // Ten indices for a picture of six: the last four must be dropped without an error.
    outcome o = gif(write("more.gif", gif_file(g, lzw_encode({1, 2, 3, 3, 2, 1, 0, 0, 1, 1}, 2))));
    ASSERT_EQ(o.status, -1) << o.output;
    EXPECT_EQ(pixels_of(o.picture), (bytes{1, 2, 3, 3, 2, 1}));
}

TEST_F(ImageMapTest, GifRejectsMalformedFiles) {
    gif_layout g;
    g.width = 3;
    g.height = 2;
    g.global_table = grey_table(4);
    const bytes six = {0, 1, 2, 3, 2, 1};
    // Packs hand-picked codes at a fixed 3 bits for minimum code size 2, where 4 is clear, 5 is
    // end and 6 is the first free entry. After 4, 0 a decoder can accept 6, the entry being built,
    // but 7 does not exist yet. Straight after a clear even 6 is wrong, as there is no previous
    // string to extend. The lists stay short so that the width need not grow.
    auto codes = [](std::initializer_list<unsigned> list) {
        bit_writer w;
        for (unsigned c : list) w.put(c, 3);
        return image_data(2, w.finish());
    };
    gif_layout no_table = g;
    no_table.global_table.clear();
    gif_layout empty = g;
    empty.width = 0;
    gif_layout huge = g;
    huge.width = huge.height = 65535;
    gif_layout large = g;
    // Expected to be called truncated, not bad image data, although the codes end properly: the
    // size promised is out of all proportion to the file.
    large.width = large.height = 9999;
    bytes trailer_first = gif_file(g, lzw_encode(six, 2));
    // 13 header bytes and 4 * 3 table bytes put the image separator at offset 25. Replacing it
    // changes which kind of block the reader meets first.
    trailer_first[13 + 12] = 0x3B;
    bytes stray_block = gif_file(g, lzw_encode(six, 2));
    stray_block[13 + 12] = 0x00;
    bytes bad_signature = gif_file(g, lzw_encode(six, 2));
    bad_signature[1] = 'X';
    // A 1 x 1 screen without a colour table, then a comment block that announces 3 bytes and holds
    // one.
    bytes unterminated_extension = {'G', 'I', 'F', '8', '9',  'a',  1, 0,  1,
                                    0,   0,   0,   0,   0x21, 0xFE, 3, 'a'};

    struct {
        const char* name;
        bytes file;
        std::string message;
    } cases[] = {
        {"not a GIF", bad_signature, "File not in GIF format.\n"},
        {"two bytes", bytes{'G', 'I'}, "File not in GIF format.\n"},
        {"no colour table", gif_file(no_table, lzw_encode(six, 2)), "has no colour table"},
        {"zero width", gif_file(empty, lzw_encode(six, 2)), "has no pixels"},
        {"65535 x 65535 in a tiny file", gif_file(huge, lzw_encode(six, 2)),
         "is 65535 x 65535 pixels"},
        {"9999 x 9999 in a tiny file", gif_file(large, lzw_encode(six, 2)), "is truncated"},
        {"trailer before any image", trailer_first, "no image in GIF file"},
        {"unknown block", stray_block, "bad block in GIF file"},
        {"extension without end", unterminated_extension, "is truncated"},
        {"minimum code size 1", gif_file(g, image_data(1, bytes(20, 0))), "bad GIF image data"},
        {"minimum code size 9", gif_file(g, image_data(9, bytes(20, 0))), "bad GIF image data"},
        {"fewer pixels, end code", gif_file(g, lzw_encode({0, 1, 2, 3, 2}, 2)),
         "bad GIF image data"},
        {"fewer pixels, no end code", gif_file(g, codes({4, 0, 1, 2})), "bad GIF image data"},
        {"code past the table", gif_file(g, codes({4, 0, 7, 5})), "bad GIF image data"},
        {"entry code right after clear", gif_file(g, codes({4, 6, 5})), "bad GIF image data"},
        {"no data at all", gif_file(g, bytes{2, 0}), "bad GIF image data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_image_cache();
        outcome o = gif(write("bad.gif", c.file));
        EXPECT_TRUE(o.failed_with(c.message)) << o.output;
    }
}

TEST_F(ImageMapTest, GifEveryTruncationIsAnErrorOrTheSamePicture) {
    gif_layout g;
    g.width = 6;
    g.height = 5;
    g.global_table = grey_table(8);
    g.extensions = {{0x21, 0xF9, 4, 0, 0, 0, 0, 0}};
    g.interlaced = true;
    bytes indices(30);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 7 % 8);
    bytes file = gif_file(g, lzw_encode(interlace_rows(indices, 6, 5), 3));
    int decoded = 0;
    for (std::size_t n = 0; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        reset_image_cache();
        // The complete file is left out, as n stays below its size.
        outcome o = gif(write("cut.gif", bytes(file.begin(), file.begin() + static_cast<long>(n))));
        if (o.status == -1) {
            ++decoded;
            EXPECT_EQ(pixels_of(o.picture), indices);
        } else {
            // The three letters GIF must be there for the file to count as one; from the fourth
            // byte on, anything missing is a truncation.
            EXPECT_TRUE(o.failed_with(n < 3 ? "File not in GIF format.\n" : "is truncated"))
                << o.output;
        }
    }
    // Only the end code, terminator and trailer may be missing for the picture to survive.
    EXPECT_LE(decoded, 3);
}

// ---------------------------------------------------------------------------------------------
// Cache

// The limit is checked on the header, before any pixel is read: files that hold nothing after
// their header are refused for their size, not as truncated; one pixel fewer is read.
TEST_F(ImageMapTest, PicturesOverThePixelLimitAreRefusedFromTheHeader) {
    // The limit is global and would carry over into other tests, so it is put back at the end.
    const uint64_t saved = scene.picture_limit;
    // A limit of 12 pixels is 0.000012 million, as the messages print it. The bound is inclusive:
    // 12 pixels are read, 13 are refused.
    scene.picture_limit = 12;
    gif_layout g;
    g.global_table = grey_table(4);
    struct {
        const char* name;
        bool targa;
        unsigned width, height;
        bool whole;  // the pixels follow the header
        std::string message;  // empty: read
    } cases[] = {
        {"Targa of 12 pixels", true, 4, 3, true, ""},
        {"Targa of 13 pixels, header only", true, 13, 1, false,
         "\nerror: TGA file p.tga is 13 x 1 pixels, over the limit of 0.000012 million (-m)\n"},
        {"GIF of 12 pixels", false, 3, 4, true, ""},
        {"GIF of 13 pixels, header only", false, 1, 13, false,
         "\nerror: GIF file p.gif is 1 x 13 pixels, over the limit of 0.000012 million (-m)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_image_cache();
        const std::size_t count = static_cast<std::size_t>(c.width) * c.height;
        bytes file;
        if (c.targa) {
            // The parentheses matter: they ask for a number of equal pixels, and zero of them
            // leaves the bare header.
            file = tga_file(c.width, c.height, std::vector<rgb>(c.whole ? count : 0, {1, 2, 3}));
        } else {
            g.width = c.width;
            g.height = c.height;
            file = gif_file(g, c.whole ? lzw_encode(bytes(count, 2), 2) : bytes{});
        }
        write(c.targa ? "p.tga" : "p.gif", file);
        // Read by a short relative name, so that the whole message fits the error line.
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        // The working directory belongs to the whole process. It is changed just around the read
        // and restored before the results are checked, so a failed check does not leave later
        // tests in a directory that TearDown removes.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        outcome o = c.targa ? tga("p.tga") : gif("p.gif");
        ASSERT_EQ(chdir(cwd), 0);
        if (c.message.empty()) {
            ASSERT_EQ(o.status, -1) << o.output;
            EXPECT_EQ(o.picture->width, c.width);
            EXPECT_EQ(o.picture->height, c.height);
        } else {
            EXPECT_EQ(o.status, 1);
            // There is no closing parenthesis, because the reader stops between the two marks.
            EXPECT_EQ(o.output, "(" + std::string(c.targa ? "p.tga" : "p.gif") + c.message);
        }
    }
    scene.picture_limit = saved;
}

TEST_F(ImageMapTest, CacheReadsEachNameOnceAcrossBothReaders) {
    std::string path = write("shared.tga", tga_file(1, 1, {{1, 2, 3}}));
    outcome first = tga(path);
    outcome second = tga(path);
    // The file is a Targa, which the GIF reader would reject for its signature. Success shows that
    // the cache is asked by name before the file is opened, whichever reader is called.
    outcome as_gif = gif(path);
    ASSERT_EQ(first.status, -1) << first.output;
    EXPECT_EQ(first.output, marks(path));
    EXPECT_EQ(second.picture, first.picture);
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(as_gif.picture, first.picture);
    EXPECT_EQ(as_gif.output, "");
}

TEST_F(ImageMapTest, CacheHoldsTwentyPicturesThenReadsEveryTime) {
    std::vector<image*> cached;
    for (int i = 0; i < IMAGE_CACHE_SIZE; ++i) {
        outcome o = tga(
            write(std::to_string(i) + ".tga", tga_file(1, 1, {{static_cast<uint8_t>(i), 0, 0}})));
        ASSERT_EQ(o.status, -1) << o.output;
        cached.push_back(o.picture);
    }
    std::string extra = write("extra.tga", tga_file(1, 1, {{7, 7, 7}}));
    outcome a = tga(extra);
    outcome b = tga(extra);
    ASSERT_EQ(a.status, -1) << a.output;
    ASSERT_EQ(b.status, -1) << b.output;
    // With the cache full a further picture is read anew on each call, giving two separate
    // pictures that must both stay usable.
    EXPECT_NE(a.picture, b.picture);
    EXPECT_EQ(a.output, marks(extra));
    EXPECT_EQ(b.output, marks(extra));
    EXPECT_EQ(a.picture->pixels[0], 7);
    EXPECT_EQ(b.picture->pixels[0], 7);
    // Earlier entries are not pushed out by the extra reads: the sixth picture still comes back
    // without any output.
    outcome again = tga((dir_ / "5.tga").string());
    EXPECT_EQ(again.picture, cached[5]);
    EXPECT_EQ(again.output, "");
}

TEST_F(ImageMapTest, FailedReadIsNotCached) {
    std::string path = write("later.tga", bytes(5, 0));
    EXPECT_TRUE(tga(path).failed_with("Not a valid TGA!"));
    // The same name gets good content with no cache reset in between, so a remembered failure
    // would show up in the next read.
    write("later.tga", tga_file(1, 1, {{4, 5, 6}}));
    outcome o = tga(path);
    ASSERT_EQ(o.status, -1) << o.output;
    EXPECT_EQ(pixels_of(o.picture), (bytes{4, 5, 6}));
}

// ---------------------------------------------------------------------------------------------
// Image-map records

TEST(ImageMapRecord, DefaultsAndCopiesShareThePicture) {
    image_map* m = new_image_map();
    EXPECT_EQ(m->image, nullptr);
    EXPECT_EQ(m->mapping, map_planar);
    EXPECT_EQ(m->once, 0);
    EXPECT_EQ(m->interpolate, 0);
    EXPECT_EQ(m->swap_uv, 0);
    EXPECT_EQ(m->u_offset, 0.0);
    EXPECT_EQ(m->v_offset, 0.0);
    EXPECT_EQ(m->u_range, 1.0);
    EXPECT_EQ(m->v_range, 1.0);

    // A local object that the two records only point to: free_image_map must leave it alone, as
    // must copy_image_map, which shares the pointer.
    image picture{};
    m->image = &picture;
    m->mapping = map_toroidal;
    m->once = m->interpolate = m->swap_uv = 1;
    // Four different numbers, none equal to its field's default, so a copy that skips or mixes up
    // a field is noticed.
    m->u_offset = 1;
    m->v_offset = 2;
    m->u_range = 3;
    m->v_range = 4;
    image_map* c = new_image_map();
    copy_image_map(c, m);
    EXPECT_EQ(c->image, &picture);
    EXPECT_EQ(c->mapping, map_toroidal);
    EXPECT_EQ(c->once, 1);
    EXPECT_EQ(c->interpolate, 1);
    EXPECT_EQ(c->swap_uv, 1);
    EXPECT_EQ(c->u_offset, 1.0);
    EXPECT_EQ(c->v_offset, 2.0);
    EXPECT_EQ(c->u_range, 3.0);
    EXPECT_EQ(c->v_range, 4.0);
    free_image_map(m);
    free_image_map(c);
}

// ---------------------------------------------------------------------------------------------
// Lookup

// A 16 x 16 picture whose red byte is the column, green the row and blue 200, so a looked-up
// colour names the pixel it came from and black means "outside".
class ImageMapLookup : public ImageMapTest {
protected:
    void SetUp() override {
        // Must come first: it makes the directory that write uses and empties the cache.
        ImageMapTest::SetUp();
        std::vector<rgb> px;
        for (int row = 0; row < 16; ++row)
            for (int col = 0; col < 16; ++col)
                px.push_back({static_cast<uint8_t>(col), static_cast<uint8_t>(row), 200});
        outcome o = tga(write("grid.tga", tga_file(16, 16, px)));
        // A fatal failure here keeps the test body from running, so the tests can rely on grid_
        // being set.
        ASSERT_EQ(o.status, -1) << o.output;
        grid_ = o.picture;
    }
    image* grid_ = nullptr;
};

// Real rows run from 0 to 15, so -1 cannot be mistaken for one.
constexpr int BLACK = -1;

TEST_F(ImageMapLookup, MappingsTilingAndOnceSelectTheRightPixel) {
    // Infinity and NaN must land on pixel 0, 0. Converting such values, or one like 1e300,
    // straight to an integer is undefined in C++, so they have to be dealt with before that.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Expected columns follow u * 16 and rows (1 - v) * 16, cut to whole numbers, since v grows
    // upwards while rows are stored downwards. For v = .1 that is 14.4, row 14; for v = 0 it is
    // 16, which wraps to row 0. A u of -1e-20 must also give column 0, although its fraction
    // rounds up to 1.
    struct {
        const char* name;
        // On the sphere u runs from the +z pole to the -z pole: 0, .5 at the equator and 1, which
        // the range of .5 turns into columns 0, 4 and 8. On the cylinder u comes from the angle
        // round z, and at the seam the sign of a zero y decides: +0 gives u = 1 and column 8, -0
        // gives u = 0 and column 0.
        map_type mapping;
        // The range multiplies and the offset is subtracted: u = .5 with offset .25 gives .25 and
        // column 4. This comes before the once test, so u = .25 with offset .5 is -.25 and counts
        // as outside.
        double u_range, v_range, u_offset, v_offset;
        bool once, swap;
        vector point;
        int column, row;  // row BLACK: the colour must be black
    } cases[] = {
        // With a range of 0.5 the borders u, v = 0 and 1 land on different pixels: u = 0, .25,
        // .5, .75, 1 give columns 0, 2, 4, 6, 8; v = 0, .25, .5, .75, 1 give rows 0, 14, 12, 10, 8.
        {"planar origin", map_planar, .5, .5, 0, 0, false, false, {0, 0, 9}, 0, 0},
        {"planar middle", map_planar, .5, .5, 0, 0, false, false, {.5, .5, 0}, 4, 12},
        {"planar corner", map_planar, .5, .5, 0, 0, false, false, {1, 1, 0}, 8, 8},
        {"planar quarter", map_planar, .5, .5, 0, 0, false, false, {.25, .75, 0}, 2, 10},
        {"spherical +z pole", map_spherical, .5, .5, 0, 0, false, false, {0, 0, 1}, 0, 14},
        {"spherical -z pole", map_spherical, .5, .5, 0, 0, false, false, {0, 0, -2}, 8, 14},
        {"spherical +x", map_spherical, .5, .5, 0, 0, false, false, {3, 0, 0}, 4, 12},
        {"spherical -x", map_spherical, .5, .5, 0, 0, false, false, {-1, 0, 0}, 4, 8},
        {"spherical +y", map_spherical, .5, .5, 0, 0, false, false, {0, 2, 0}, 4, 10},
        {"spherical -y", map_spherical, .5, .5, 0, 0, false, false, {0, -1, 0}, 4, 14},
        {"spherical centre", map_spherical, .5, .5, 0, 0, false, false, {0, 0, 0}, 0, 0},
        {"cylindrical +x", map_cylindrical, .5, .5, 0, 0, false, false, {1, 0, .5}, 4, 12},
        {"cylindrical +y", map_cylindrical, .5, .5, 0, 0, false, false, {0, 1, 0}, 6, 0},
        {"cylindrical -y", map_cylindrical, .5, .5, 0, 0, false, false, {0, -1, 1}, 2, 8},
        {"cylindrical axis", map_cylindrical, .5, .5, 0, 0, false, false, {0, 0, .25}, 2, 14},
        {"cylindrical seam above", map_cylindrical, .5, .5, 0, 0, false, false, {-1, 0, 0}, 8, 0},
        {"cylindrical seam, -0", map_cylindrical, .5, .5, 0, 0, false, false, {-1, -0.0, 0}, 0, 0},
        {"toroidal on the ring", map_toroidal, .5, .5, 0, 0, false, false, {1, 0, 5}, 4, 14},
        {"toroidal outside", map_toroidal, .5, .5, 0, 0, false, false, {2, 0, 0}, 4, 8},
        {"toroidal inside", map_toroidal, .5, .5, 0, 0, false, false, {.5, 0, 0}, 4, 12},
        {"toroidal +y", map_toroidal, .5, .5, 0, 0, false, false, {0, .5, 0}, 6, 11},
        {"toroidal +y outside", map_toroidal, .5, .5, 0, 0, false, false, {0, 1.5, 0}, 6, 9},
        // Swap before range: the first range scales the swapped coordinate.
        {"swap", map_planar, 1, 1, 0, 0, false, true, {.25, .75, 0}, 12, 12},
        {"swap then range", map_planar, .5, 1, 0, 0, false, true, {0, .5, 0}, 4, 0},
        {"offset", map_planar, 1, 1, .25, .5, false, false, {.5, .75, 0}, 4, 12},
        // Tiling and v growing upwards.
        {"v near bottom", map_planar, 1, 1, 0, 0, false, false, {0, .1, 0}, 0, 14},
        {"v near top", map_planar, 1, 1, 0, 0, false, false, {0, .9, 0}, 0, 1},
        {"u 1.25 as .25", map_planar, 1, 1, 0, 0, false, false, {1.25, .5, 0}, 4, 8},
        {"u -.25 as .75", map_planar, 1, 1, 0, 0, false, false, {-.25, .5, 0}, 12, 8},
        {"v -.25 as .75", map_planar, 1, 1, 0, 0, false, false, {0, -.25, 0}, 0, 4},
        {"large u", map_planar, 1, 1, 0, 0, false, false, {1e6 + .25, .5, 0}, 4, 8},
        {"large negative u", map_planar, 1, 1, 0, 0, false, false, {-1e6 - .25, .5, 0}, 12, 8},
        {"tiny negative u", map_planar, 1, 1, 0, 0, false, false, {-1e-20, .5, 0}, 0, 8},
        {"u beyond doubles' fractions", map_planar, 1, 1, 0, 0, false, false, {1e300, .5, 0}, 0, 8},
        {"infinite and undefined", map_planar, 1, 1, 0, 0, false, false, {inf, nan, 0}, 0, 0},
        // Once: the closed unit square is inside, u = 1 samples the left column.
        {"once u = 1", map_planar, 1, 1, 0, 0, true, false, {1, .5, 0}, 0, 8},
        {"once u = 0, v = 1", map_planar, 1, 1, 0, 0, true, false, {0, 1, 0}, 0, 0},
        {"once u = 1.01", map_planar, 1, 1, 0, 0, true, false, {1.01, .5, 0}, 0, BLACK},
        {"once u < 0", map_planar, 1, 1, 0, 0, true, false, {-.01, .5, 0}, 0, BLACK},
        {"once v > 1", map_planar, 1, 1, 0, 0, true, false, {.5, 1.01, 0}, 0, BLACK},
        {"once v < 0", map_planar, 1, 1, 0, 0, true, false, {.5, -.01, 0}, 0, BLACK},
        {"once with offset", map_planar, 1, 1, .5, 0, true, false, {.25, .5, 0}, 0, BLACK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image_map map;
        map.image = grid_;
        map.mapping = c.mapping;
        map.u_range = c.u_range;
        map.v_range = c.v_range;
        map.u_offset = c.u_offset;
        map.v_offset = c.v_offset;
        map.once = c.once;
        map.swap_uv = c.swap;
        color got = image_map_color(&map, c.point);
        if (c.row == BLACK) {
            EXPECT_EQ(got.r + got.g + got.b, 0.0);
        } else {
            // Lookup returns components from 0 to 1; times 255 and rounded they are the stored
            // bytes again, here column and row.
            EXPECT_EQ(std::lround(got.r * 255), c.column);
            EXPECT_EQ(std::lround(got.g * 255), c.row);
            EXPECT_EQ(std::lround(got.b * 255), 200);
        }
    }
}

TEST_F(ImageMapTest, InterpolationBlendsNeighboursAndWrapsAcrossTheSeam) {
    // 4 x 2: red = 60 * column, green = 200 * row.
    std::vector<rgb> px;
    // Red is 0, 60, 120, 180 across, green 0 in the top row and 200 in the bottom one.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col)
            px.push_back({static_cast<uint8_t>(60 * col), static_cast<uint8_t>(200 * row), 0});
    outcome o = tga(write("blend.tga", tga_file(4, 2, px)));
    ASSERT_EQ(o.status, -1) << o.output;
    image_map map;
    map.image = o.picture;
    map.interpolate = 1;
    // u = .125 is column .5, halfway between 0 and 60: red 30. u = .875 is column 3.5, whose right
    // neighbour is column 0, so red is (180 + 0) / 2 = 90. v = .25 is row 1.5, between row 1 and
    // row 0 again: green 100.
    struct {
        const char* name;
        vector point;
        double red, green;  // bytes
    } cases[] = {
        {"on the left border", {0, .5, 0}, 0, 200},
        {"between columns 0 and 1", {.125, .5, 0}, 30, 200},
        {"across the right seam", {.875, .5, 0}, 90, 200},
        {"between the rows", {.5, .25, 0}, 120, 100},
        {"on the bottom border wraps to the top row", {.5, 0, 0}, 120, 0},
        {"across both seams", {.875, .25, 0}, 90, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        color got = image_map_color(&map, c.point);
        EXPECT_NEAR(got.r, c.red / 255, 1e-12);
        EXPECT_NEAR(got.g, c.green / 255, 1e-12);
        EXPECT_EQ(got.b, 0.0);
    }
}

TEST_F(ImageMapTest, PaletteLookupStaysInsideThePalette) {
    // Two palette entries but four possible indices: index 3 shows black.
    gif_layout g;
    g.width = 4;
    g.height = 1;
    g.global_table = {{255, 255, 255}, {10, 20, 30}};
    outcome o = gif(write("small.gif", gif_file(g, lzw_encode({0, 1, 3, 1}, 2))));
    ASSERT_EQ(o.status, -1) << o.output;
    // The reader keeps index 3 as it is; it is the lookup that has to notice that the palette ends
    // at 1.
    EXPECT_EQ(pixels_of(o.picture), (bytes{0, 1, 3, 1}));
    image_map map;
    map.image = o.picture;
    // With 4 columns, u = .1, .3 and .6 fall in columns 0, 1 and 2, which hold the indices 0, 1
    // and 3.
    color white = image_map_color(&map, {.1, .5, 0});
    color second = image_map_color(&map, {.3, .5, 0});
    color beyond = image_map_color(&map, {.6, .5, 0});
    EXPECT_EQ(white.r + white.g + white.b, 3.0);
    EXPECT_NEAR(second.b, 30.0 / 255, 1e-15);
    EXPECT_EQ(beyond.r + beyond.g + beyond.b, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Random damage: every mutated or cut file must either decode into a picture that can be
// looked up anywhere, or end with status 1.

TEST_F(ImageMapTest, MutatedFilesDecodeOrFailCleanly) {
    std::vector<rgb> px;
    for (int i = 0; i < 12; ++i)
        px.push_back({static_cast<uint8_t>(i * 20), static_cast<uint8_t>(i), 7});
    gif_layout plain;
    plain.width = 6;
    plain.height = 5;
    plain.global_table = grey_table(8);
    plain.extensions = {{0x21, 0xF9, 4, 0, 0, 0, 0, 0}, {0x21, 0xFE, 2, 'h', 'i', 0}};
    gif_layout interlaced;
    interlaced.width = 5;
    interlaced.height = 9;
    interlaced.global_table = grey_table(2);
    interlaced.local_table = grey_table(16);
    interlaced.interlaced = true;
    // One set of indices serves two files. The first 30 reach 4 + 3 = 7 and fit the 3-bit picture
    // of 6 x 5; all 45 reach 4 + 4 = 8 and need the 4-bit one of 5 x 9. The rows are not reordered
    // for the interlaced file, since the contents are not compared.
    bytes gif_indices(45);
    for (std::size_t i = 0; i < gif_indices.size(); ++i)
        gif_indices[i] = static_cast<uint8_t>(i % 5 + i / 9);

    // Large enough for the code table to fill up without a clear code.
    std::mt19937 random(20240611);
    gif_layout full;
    full.width = 100;
    full.height = 100;
    full.global_table = grey_table(16);
    bytes noise(10000);
    for (auto& v : noise) v = static_cast<uint8_t>(random() % 16);

    struct base {
        bytes file;
        bool is_tga;
    };
    const base bases[] = {
        {tga_file(4, 3, px, bytes{1, 2, 3}), true},
        {gif_file(plain, lzw_encode(bytes(gif_indices.begin(), gif_indices.begin() + 30), 3)),
         false},
        {gif_file(interlaced, lzw_encode(gif_indices, 4)), false},
        {gif_file(full, lzw_encode(noise, 4, true)), false},
    };

    // A number from 0 to n - 1, and 0 for n = 0, where the remainder would divide by zero.
    auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    int decoded = 0, failed = 0;

    // One guard spans the whole loop in place of run_reader's one per read, so the output of all
    // rounds is captured once and the reader's exits arrive at the catch below.
    in_process_errors guard;
    for (int round = 0; round < 3000; ++round) {
        const base& b = bases[round % 4];
        bytes f = b.file;
        // One to four edits are applied in turn. A cut may leave the file empty, which is why the
        // edits that touch an existing byte check for that first.
        for (std::size_t edits = 1 + below(4); edits-- > 0;) {
            switch (below(6)) {
            case 0:
                // Flips a single bit.
                if (!f.empty()) f[below(f.size())] ^= static_cast<uint8_t>(1u << below(8));
                break;
            case 1:
                if (!f.empty()) f[below(f.size())] = static_cast<uint8_t>(random());
                break;
            case 2:
                if (!f.empty()) f[below(f.size())] = below(2) ? 0xFF : 0x00;
                break;
            case 3:
                // Any length from zero up to the present one, so this edit may also change
                // nothing.
                f.resize(below(f.size() + 1));
                break;
            case 4: {
                // The extra position allows a byte to be added after the last one.
                std::size_t at = below(f.size() + 1);
                f.insert(f.begin() + static_cast<long>(at), static_cast<uint8_t>(random()));
                break;
            }
            default:
                if (!f.empty()) f.erase(f.begin() + static_cast<long>(below(f.size())));
                break;
            }
        }
        std::string path = write("mutant", f);
        // All rounds use one file name, so without this a picture decoded earlier would be
        // returned instead of the new file being read.
        reset_image_cache();
        try {
            image* p = b.is_tga ? read_tga(path.c_str()) : read_gif(path.c_str());
            ++decoded;
            ASSERT_GT(p->width, 0);
            ASSERT_GT(p->height, 0);
            ASSERT_NE(p->pixels, nullptr);
            // A picture has both a palette and its size or neither; pixels_of also tells the two
            // kinds apart by the size.
            ASSERT_EQ(p->palette_size == 0, p->palette == nullptr);
            image_map map;
            map.image = p;
            for (int mapping = 0; mapping < 4; ++mapping)
                for (double t = -1.5; t <= 1.5; t += 0.125) {
                    // Steps of 0.125 are exact in binary, so t takes 25 values including both
                    // ends, for each of the four mappings. They reach outside the unit square and
                    // cross zero.
                    map.mapping = static_cast<map_type>(mapping);
                    // The 13 points up to zero use plain lookup, the 12 above it interpolation.
                    map.interpolate = static_cast<uint8_t>(t > 0);
                    color c = image_map_color(&map, {t, 0.7 * t + 0.3, 1 - t});
                    // The comparisons are also false for NaN, so an undefined colour fails here
                    // just like one out of range.
                    ASSERT_TRUE(c.r >= 0 && c.r <= 1 && c.g >= 0 && c.g <= 1 && c.b >= 0 &&
                                c.b <= 1);
                }
        } catch (int status) {
            ++failed;
            ASSERT_EQ(status, 1);
        }
    }
    // Ends the capture; the text itself is not needed.
    guard.output();
    // Both outcomes must actually occur for the run to mean anything.
    EXPECT_GT(decoded, 100);
    EXPECT_GT(failed, 100);
}

}  // namespace
}  // namespace zefra
