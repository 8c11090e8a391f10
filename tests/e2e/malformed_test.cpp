// Malformed input of every kind, given to the binary: each case must end within its time limit
// with its message and status, in bounded memory, without a crash or a sanitizer report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/run.h"

using namespace zefra_test;

namespace {

// ---------------------------------------------------------------------------------------------
// Picture files

std::string le16(unsigned v) { return {static_cast<char>(v & 255), static_cast<char>(v >> 8)}; }

// Builds the 18 header bytes alone, so a case can follow them with too little data, too much or
// none. The defaults give the kind of picture the tracer accepts; the rows that expect "Not a
// valid TGA!" change one of them or cut the header short.
std::string tga_header(unsigned width, unsigned height, int type = 2, int descriptor = 32,
                       int id_length = 0) {
    std::string h(18, '\0');
    // An identification field of this length lies between the header and the pixels. The caller
    // must append those bytes itself, as the row with id_length 5 does with "hello" before its one
    // pixel "abc".
    h[0] = static_cast<char>(id_length);
    // Type 2 is uncompressed true colour. The continue-file row that passes 10, run-length
    // encoded, expects to be refused.
    h[2] = static_cast<char>(type);
    // Sizes are stored low byte first: 9999 is 0x270F, so h[12] gets 0x0F and h[13] gets 0x27. Two
    // bytes hold at most 65535.
    h[12] = static_cast<char>(width & 255);
    h[13] = static_cast<char>(width >> 8);
    h[14] = static_cast<char>(height & 255);
    h[15] = static_cast<char>(height >> 8);
    // 24 bits per pixel, which is why sizes here count 3 bytes a pixel: a line of 4 pixels takes
    // 12 bytes and a line of 200 takes 600.
    h[16] = 24;
    // Bit 5 (value 32) says that the first line stored is the top one. A descriptor of 0 means
    // bottom to top, which an image map refuses.
    h[17] = static_cast<char>(descriptor);
    return h;
}

// A whole picture with every colour byte 0x60. tga(4, 4) is 18 + 48 = 66 bytes, so cutting it to
// 40 leaves one line of 12 bytes and 10 bytes of the next. The rows with huge sizes use tga_header
// with three bytes of data instead, so that the test need not build the pixels.
std::string tga(unsigned width, unsigned height) {
    return tga_header(width, height) + std::string(3 * width * height, '\x60');
}

// LZW codes (value, width in bits) packed least-significant bit first into sub-blocks.
std::string lzw_data(int min_code_size, const std::vector<std::pair<unsigned, int>>& codes) {
    // The caller gives each code's width, since nothing here follows how the code table grows;
    // that also lets a case write codes no encoder would. FOUR_PIXELS packs 4 * 3 + 2 * 4 = 20
    // bits into the bytes 44 34 05 (hex), and the result is 02 03 44 34 05 00.
    std::string bytes;
    uint32_t acc = 0;
    int bits = 0;
    for (auto [code, width] : codes) {
        // The new code goes above the bits still waiting. At most 7 wait here and the widest code
        // used is 13 bits, so 20 bits at most are in use and the 32-bit accumulator loses nothing.
        acc |= code << bits;
        bits += width;
        // A loop, not a test, because one wide code can fill two bytes: 7 waiting bits and a
        // 13-bit code make 20.
        while (bits >= 8) {
            bytes.push_back(static_cast<char>(acc & 255));
            acc >>= 8;
            bits -= 8;
        }
    }
    // The last bits still need a byte, with zeros above them. In FOUR_PIXELS the end code 5 is
    // left with 4 bits and becomes 05.
    if (bits > 0) bytes.push_back(static_cast<char>(acc));
    std::string out(1, static_cast<char>(min_code_size));
    // One length byte covers all the data, so the codes must pack into at most 255 bytes. The zero
    // added below is the empty sub-block that ends the image data.
    out.push_back(static_cast<char>(bytes.size()));
    return out + bytes + std::string(1, '\0');
}

// A 2 x 2 picture of four colours: clear, 0, 1, 2 at 3 bits, then 3 and the end code at 4.
const std::string FOUR_PIXELS = lzw_data(2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}});

// Puts one image in a GIF file, with the screen and the image the same size. The data is not
// checked against that size, so a 9999 x 9999 header can come with the data of four pixels. With
// the table, the image block starts at byte 25, so the row cut to 30 bytes ends just before the
// image's width.
std::string gif(unsigned width, unsigned height, const std::string& data, bool table = true,
                const std::string& extensions = "") {
    std::string g = "GIF89a" + le16(width) + le16(height);
    g += static_cast<char>(table ? 0x81 : 0x00);  // a global table of 4 entries
    g += std::string(2, '\0');
    // The length 12 must be given: the literal holds zero bytes, and without a length the string
    // would end at the first of them.
    if (table) g += std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
    g += extensions;
    g += '\x2c';
    g += le16(0);
    g += le16(0);
    g += le16(width);
    g += le16(height);
    // A zero here means no local colour table and no interlacing. With table false the file
    // therefore has no colours at all, which is what n.gif needs.
    g += '\0';
    g += data;
    g += '\x3b';
    return g;
}

// Two blocks to be skipped, placed between the colour table and the image. Each ends in a zero
// byte, so the lengths 8 and 9 are spelled out to keep those zeros in the strings.
const std::string GIF_EXTENSIONS = std::string("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8) +
                                   std::string("\x21\xfe\x05hello\x00", 9);

// ---------------------------------------------------------------------------------------------
// The cases

struct file_spec {
    // Relative to the temporary folder of the case, which is also where the program runs.
    std::string name;
    std::string content;
    // With -1 the file stays as written. Otherwise the content, such as a header, is kept at the
    // front and the rest reads as zeros, so a file of over 2 GiB need not be written out.
    long long sparse_size = -1;  // extended to this size with a hole (no data written)
};

// One row of the table, filled in by position: limits and check come last so that most rows can
// leave them out. The files are written first, then the program runs with args, and status and
// message are compared with what it gave.
struct malformed_case {
    const char* what;
    std::vector<file_spec> files;
    std::vector<std::string> args;
    int status;
    // Found anywhere in the output, not compared with the whole of it. Most error messages start
    // with a newline here, so that they match only at the start of a line.
    std::string message;  // expected on standard output
    run_limits limits = {};
    // Further checks on the folder after the run.
    std::function<void(const std::string& dir)> check = nullptr;
};

// A picture of 4 x 3 pixels with one eye ray each: this is where the "Total eye rays traced: 12"
// of the successful rows comes from. Changing -w or -h means changing that text and
// picture_complete too.
const std::vector<std::string> TRACE = {"-x", "-s", "-w4", "-h3", "-iscene.r", "-oout.tga"};

// Works on a copy, so TRACE stays the same for the other rows. The extra options go last, so
// -w70000 comes after the -w4 already there.
std::vector<std::string> trace_with(std::vector<std::string> more) {
    std::vector<std::string> args = TRACE;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The name must stay the one that TRACE passes with -i; the include cycle rows also expect it in
// their messages.
file_spec scene(const std::string& text) { return {"scene.r", text}; }

std::string image_map_scene(const char* kind, const char* file) {
    return std::string("plane { z, 1 texture { image_map { ") + kind + " \"" + file +
           "\" } } }\n";
}

// A missing file gives -1, so a comparison with the expected size fails as an ordinary
// expectation.
long long size_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Checks the size only, 18 + 36 = 54 bytes, not the colours: the rows with infinite or undefined
// values ask for a finished picture, not for a certain one.
void picture_complete(const std::string& dir) {
    EXPECT_EQ(size_of(dir + "/out.tga"), 18 + 3 * 4 * 3);
}

std::vector<malformed_case> cases() {
    const std::string sphere = "sphere { <0, 0, 0>, 1 }\n";
    const std::string light = "light_source { <0, 5, -5> color red 1 green 1 blue 1 }\n";
    // One more than a signed 32-bit integer can hold. Dividing by the 21 bytes of a 7-pixel line
    // gives 102261126 lines, just 2 bytes short of 2 GiB, hence the added line below: 2147483667
    // bytes. The row ending inside a line has 2147483649 bytes of data, 3 more than a whole number
    // of lines.
    const long long two_gib = 2147483648LL;
    // A 7 x 5 continue file whose data is a whole number of lines, more than 2 GiB of them.
    const long long lines_over_2gib = two_gib / 21 + 1;
    // Rows come in pairs where a limit matters: 9,000 nested parentheses pass and 10,000 do not,
    // and a picture header over the pixel limit gets another message than one under it that lacks
    // its data. Rows that must succeed expect the 12 eye rays and a complete picture.
    std::vector<malformed_case> c = {
        // Tokenizer.
        {"comment open at the end of the file", {scene(sphere + light + "/* never /* closed")},
         TRACE, 0, "Total eye rays traced: 12\n", {}, picture_complete},
        {"comment open inside a statement", {scene("sphere { <0, 0, 0>, 1 /* never closed")},
         TRACE, 1, "\nerror: parse error\n"},
        {"string open at the end of the file", {scene("plane { y, 0 texture { image_map { tga \"a.tga")},
         TRACE, 1, "\nerror (line 1): \" expected\n"},
        {"name of 150 characters", {scene("declare " + std::string(150, 'a') + " = 1")}, TRACE,
         1, "\nerror (line 1): name too long (at most 99 characters)\n"},
        {"string of 250 characters",
         {scene("plane { y, 0 texture { image_map { tga \"" + std::string(250, 's') + "\" } } }")},
         TRACE, 1, "\nerror (line 1): string too long (at most 199 characters)\n"},
        {"include name of 120 characters", {scene("include \"" + std::string(120, 'i') + "\"")},
         TRACE, 1, "\nerror (line 1): include name too long (at most 99 characters)\n"},
        {"scene file name of 300 characters", {},
         {"-x", "-i" + std::string(300, 'n'), "-oout.tga"}, 1,
         "\nerror: can't open " + std::string(300, 'n') + "\n\n"},
        {"a lone point", {scene("sphere { <0, 0, 0>, . }")}, TRACE, 1,
         "\nerror (line 1): bad number: a '.' must have digits\n"},
        {"a number past the doubles", {scene("sphere { <0, 0, 0>, 1e999 }")}, TRACE, 1,
         "\nerror (line 1): number out of range: 1e999\n"},
        {"200,000 nested comments never closed",
         {scene(sphere + light + [] {
             // The sphere and the light stand before the comments, so the scene is complete when
             // the file ends, and it must render however deep the nesting goes.
             std::string s;
             for (int i = 0; i < 200000; i++) s += "/*";
             return s;
         }())},
         TRACE, 0, "Total eye rays traced: 12\n", {}, picture_complete},
        {"100,000 names", {scene([] {
             // The number makes every name different, so the names add up and none replaces
             // another. No object is declared, and the empty scene must still give its 12 rays and
             // a whole picture.
             std::string s;
             for (int i = 0; i < 100000; i++) s += "declare name" + std::to_string(i) + " = 1\n";
             return s;
         }())},
         TRACE, 0, "Total eye rays traced: 12\n", {}, picture_complete},
        {"a NUL byte", {scene(std::string("sphere {\0 <0, 0, 0>, 1 }", 24))}, TRACE, 1,
         "\nerror (line 1): parse error\n"},
        {"a folder as the scene", {}, {"-x", "-i.", "-oout.tga"}, 1,
         "\nerror (line 1): read error in .\n"},
        {"an include cycle",
         {scene("\n" + sphere + "include \"a.r\"\n"), {"a.r", "include \"scene.r\"\n"}}, TRACE, 1,
         "\nerror (line 1): include cycle: scene.r is already being read\n"},
        {"a file that includes itself", {scene("include \"scene.r\"")}, TRACE, 1,
         "\nerror (line 1): include cycle: scene.r is already being read\n"},
        // Grammar: huge values where small integers are expected, deep nesting.
        {"depth 1e9", {scene("options { depth 1e9 }")}, TRACE, 1,
         "\nerror (line 1): depth out of range\n"},
        {"iterations 1e9", {scene("options { iterations 1e9 }")}, TRACE, 1,
         "\nerror (line 1): iterations out of range\n"},
        {"iterations -1e300", {scene("options { iterations -1e300 }")}, TRACE, 1,
         "\nerror (line 1): iterations out of range\n"},
        {"map type 1e300", {scene("plane { y, 0 texture { image_map { tga \"p.tga\" map_type 1e300 } } }"),
                            {"p.tga", tga(2, 2)}},
         TRACE, 1, "\nerror (line 1): unknown maptype\n"},
        {"interpolate 1e300",
         {scene("plane { y, 0 texture { image_map { tga \"p.tga\" interpolate 1e300 } } }"),
          {"p.tga", tga(2, 2)}},
         TRACE, 1, "\nerror (line 1): interpolate out of range\n"},
        {"open 1e300 on an extrusion",
         {scene("extrusion { 1 disc { <0, 0, 0>, z, 1 } open 1e300 }")}, TRACE, 1,
         "\nerror (line 1): open out of range\n"},
        {"formula exponent 100", {scene("algebraic { $ x^100 - 1 $ }\n" + light)}, TRACE, 1,
         "\nerror: MAX_ORDER exceeded\n"},
        {"formula exponent 1e30", {scene("algebraic { $ x^1e30 - 1 $ }\n" + light)}, TRACE, 1,
         "\nerror: MAX_ORDER exceeded\n"},
        {"10,000 nested parentheses",
         {scene("declare a = " + std::string(10000, '(') + "1" + std::string(10000, ')'))},
         TRACE, 1, "\nerror (line 1): parser stack overflow\n"},
        {"9,000 nested parentheses",
         {scene("declare a = " + std::string(9000, '(') + "1" + std::string(9000, ')') + "\n" +
                sphere)},
         TRACE, 0, "Total eye rays traced: 12\n", {}, picture_complete},
        {"100,000 nested composites", {scene([] {
             std::string s;
             for (int i = 0; i < 100000; i++) s += "composite {\n";
             return s;
         }())},
         TRACE, 1, "\nerror (line 10001): parser stack overflow\n"},
        {"a polygon with two vertices", {scene("polygon { <0, 0, 0>, <1, 0, 0> }")}, TRACE, 1,
         "\nerror: polygon must have at least 3 vertices. \n"},
        {"infinite values",
         {scene("sphere { <0, 0, 0>, 1e300 * 1e300 texture { color red 1e300 * 1e300 } }\n" +
                light)},
         TRACE, 0, "Total eye rays traced: 12\n", {}, picture_complete},
        {"CSG members so far away that their arithmetic overflows",
         {scene("union { sphere { <0, 0, 1e300>, 1 } sphere { <0.5, 0, 1e300>, 1 } }\n"
                "intersection { sphere { <0, 0, 0>, 1 } sphere { <0, 0, 0>, 2 } translate "
                "<0, 0, 1e300> }\n" + light)},
         TRACE, 0, "Total eye rays traced: 12\n", {}, picture_complete},
        {"a colour that is not a number",
         {scene("sphere { <0, 0, 0>, 5 texture { color red (1e300 * 1e300) * 0 } }\n" + light)},
         TRACE, 0, "Total eye rays traced: 12\n", {}, picture_complete},
        // Targa pictures.
        {"Targa truncated", {scene(image_map_scene("tga", "t.tga")), {"t.tga", tga(4, 4).substr(0, 40)}},
         TRACE, 1, "\nerror (line 1): TGA file t.tga is truncated\n"},
        {"Targa header asking for 12 GiB",
         {scene(image_map_scene("tga", "big.tga")), {"big.tga", tga_header(65535, 65535) + "abc"}},
         TRACE, 1,
         "\nerror (line 1): TGA file big.tga is 65535 x 65535 pixels, over the limit of 100 "
         "million (-m)\n"},
        {"Targa header asking for 300 MB, under the limit",
         {scene(image_map_scene("tga", "big.tga")), {"big.tga", tga_header(9999, 9999) + "abc"}},
         TRACE, 1, "\nerror (line 1): TGA file big.tga is truncated\n"},
        {"Targa stored bottom to top",
         {scene(image_map_scene("tga", "b.tga")), {"b.tga", tga_header(1, 1, 2, 0) + "abc"}},
         TRACE, 1, "\nerror (line 1): Not a valid TGA!\n"},
        {"Targa without pixels",
         {scene(image_map_scene("tga", "z.tga")), {"z.tga", tga_header(0, 7)}}, TRACE, 1,
         "\nerror (line 1): TGA file z.tga has no pixels\n"},
        {"Targa with an identification field",
         {scene(image_map_scene("tga", "id.tga") + light),
          {"id.tga", tga_header(1, 1, 2, 32, 5) + "hello" + "abc"}},
         TRACE, 0, "Total eye rays traced: 12\n", {}, picture_complete},
        // GIF pictures.
        {"GIF with extension blocks",
         {scene(image_map_scene("gif", "e.gif") + light),
          {"e.gif", gif(2, 2, FOUR_PIXELS, true, GIF_EXTENSIONS)}},
         TRACE, 0, "Total eye rays traced: 12\n", {}, picture_complete},
        {"GIF truncated",
         {scene(image_map_scene("gif", "t.gif")), {"t.gif", gif(2, 2, FOUR_PIXELS).substr(0, 30)}},
         TRACE, 1, "\nerror (line 1): GIF file t.gif is truncated\n"},
        {"GIF header asking for 4 GiB",
         {scene(image_map_scene("gif", "big.gif")), {"big.gif", gif(65535, 65535, FOUR_PIXELS)}},
         TRACE, 1,
         "\nerror (line 1): GIF file big.gif is 65535 x 65535 pixels, over the limit of 100 "
         "million (-m)\n"},
        {"GIF header asking for 100 MB, under the limit",
         {scene(image_map_scene("gif", "big.gif")), {"big.gif", gif(9999, 9999, FOUR_PIXELS)}},
         TRACE, 1, "\nerror (line 1): GIF file big.gif is truncated\n"},
        {"GIF code size 1",
         {scene(image_map_scene("gif", "c.gif")), {"c.gif", gif(2, 2, lzw_data(1, {{2, 2}}))}},
         TRACE, 1, "\nerror (line 1): bad GIF image data in c.gif\n"},
        {"GIF code size 12",
         {scene(image_map_scene("gif", "c.gif")), {"c.gif", gif(2, 2, lzw_data(12, {{4096, 13}}))}},
         TRACE, 1, "\nerror (line 1): bad GIF image data in c.gif\n"},
        {"GIF code past the table",
         {scene(image_map_scene("gif", "p.gif")),
          {"p.gif", gif(2, 2, lzw_data(2, {{4, 3}, {0, 3}, {7, 3}, {5, 3}}))}},
         TRACE, 1, "\nerror (line 1): bad GIF image data in p.gif\n"},
        {"GIF data ending before the picture",
         {scene(image_map_scene("gif", "s.gif")),
          {"s.gif", gif(2, 2, lzw_data(2, {{4, 3}, {0, 3}, {5, 3}}))}},
         TRACE, 1, "\nerror (line 1): bad GIF image data in s.gif\n"},
        {"GIF without a colour table",
         {scene(image_map_scene("gif", "n.gif")), {"n.gif", gif(2, 2, FOUR_PIXELS, false)}}, TRACE,
         1, "\nerror (line 1): GIF file n.gif has no colour table\n"},
        {"not a GIF file",
         {scene(image_map_scene("gif", "x.gif")), {"x.gif", "GIT89a" + std::string(20, '\0')}},
         TRACE, 1, "\nerror (line 1): File not in GIF format.\n\n"},
        // Continue files.
        {"continue file shorter than a header", {scene(sphere), {"out.tga", tga_header(4, 3).substr(0, 10)}},
         trace_with({"-c"}), 1, "\nerror: Not a valid TGA!\n"},
        {"continue file of another type", {scene(sphere), {"out.tga", tga_header(4, 3, 10)}},
         trace_with({"-c"}), 1, "\nerror: Not a valid TGA!\n"},
        {"continue file ending inside a line",
         {scene(sphere), {"out.tga", tga_header(4, 3) + std::string(12 + 5, '\0')}},
         trace_with({"-c"}), 1, "\nerror: TGA doesn't end at a scanline\n"},
        {"continue file of width 0 with data",
         {scene(sphere), {"out.tga", tga_header(0, 3) + "abc"}}, trace_with({"-c"}), 1,
         "\nerror: TGA doesn't end at a scanline\n"},
        {"continue file of width 0", {scene(sphere), {"out.tga", tga_header(0, 3)}},
         trace_with({"-c"}), 0, "xres 0 x yres 3, starting at line 3\n"},
        {"continue file of more than 2 GiB in whole lines",
         {scene(sphere), {"out.tga", tga_header(7, 5), 18 + 21 * lines_over_2gib}},
         trace_with({"-c"}), 1, "\nerror: TGA holds more lines than its height\n"},
        {"continue file of more than 2 GiB ending inside a line",
         {scene(sphere), {"out.tga", tga_header(7, 5), 18 + two_gib + 1}}, trace_with({"-c"}), 1,
         "\nerror: TGA doesn't end at a scanline\n"},
        // Output.
        {"output in a missing folder", {scene(sphere)},
         {"-x", "-s", "-w4", "-h3", "-iscene.r", "-omissing/out.tga"}, 1,
         "\nerror: can't open missing/out.tga\n"},
        {"output on a full device", {scene(sphere)},
         {"-x", "-s", "-w4", "-h3", "-iscene.r", "-o/dev/full"}, 1, "\nerror: can't write /dev/full\n"},
        {"output failing after three lines", {scene(sphere + light)},
         {"-x", "-s", "-w200", "-h10", "-iscene.r", "-oout.tga"}, 1,
         "\nerror: can't write out.tga\n", {10, 0, 18 + 3 * 600 + 100},
         [](const std::string& dir) {
             // Cut back to the last complete line, and the trace can be continued from there.
             EXPECT_EQ(size_of(dir + "/out.tga"), 18 + 3 * 600);
             // Fresh limits, not those of the row: its 1918 bytes (18 + 3 * 600 + 100) end inside
             // the fourth line, and the finished picture needs 6018.
             run_limits limits;
             // No -w or -h here, so the 200 x 10 in the output has to come from the header left in
             // out.tga. A cut file with a damaged header would fail at this point.
             const limited_result again = run_zefra_limited(
                 dir, {"-x", "-s", "-c", "-iscene.r", "-oout.tga"}, limits);
             EXPECT_EQ(again.status, 0) << again.out;
             EXPECT_NE(again.out.find("xres 200 x yres 10, starting at line 3\n"), std::string::npos)
                 << again.out;
             EXPECT_EQ(size_of(dir + "/out.tga"), 18 + 10 * 600);
         }},
        {"output failing part way with threads", {scene(sphere + light)},
         {"-x", "-s", "-j2", "-w200", "-h10", "-iscene.r", "-oout.tga"}, 1,
         "\nerror: can't write out.tga\n", {10, 0, 18 + 3 * 600 + 100},
         [](const std::string& dir) {
             // Lines go to the file several at a time: cut back to a whole line all the same.
             const long long size = size_of(dir + "/out.tga");
             // Only an upper bound, as a group of lines that did not fit may be dropped whole,
             // leaving fewer than three.
             EXPECT_LE(size, 18 + 3 * 600);
             // This also catches a missing or empty file, which the bound above lets through:
             // sizes -1 and 0 give remainders -19 and -18, not 0. A header without lines passes.
             EXPECT_EQ((size - 18) % 600, 0);
             run_limits limits;
             const limited_result again = run_zefra_limited(
                 dir, {"-x", "-s", "-c", "-j2", "-iscene.r", "-oout.tga"}, limits);
             EXPECT_EQ(again.status, 0) << again.out;
             // The same final size wherever the trace resumed: a line lost or written twice would
             // change it by 600.
             EXPECT_EQ(size_of(dir + "/out.tga"), 18 + 10 * 600);
         }},
        // Options.
        {"a sample count below 1", {scene(sphere)}, trace_with({"-I-3"}), 1,
         "\nerror: the number of samples per pixel must be at least 1, not -3\n"},
        {"a width past 16 bits", {scene(sphere)}, trace_with({"-w70000"}), 0, "Zefra <options>\n"},
    };
    return c;
}

// Runs each row in a folder of its own and checks time, status, output, error output and memory,
// then the row's own check. These are EXPECTs, so one failure does not hide the others or stop the
// later rows.
TEST(Malformed, EveryReaderEndsWithItsMessageAndStatus) {
    for (const malformed_case& m : cases()) {
        // Adds the row's description to every failure reported in this pass of the loop, which is
        // otherwise hard to tell from the next.
        SCOPED_TRACE(m.what);
        // A new folder each time, so no out.tga of an earlier row can pass for this row's picture
        // or be continued by -c.
        const std::string dir = make_temp_dir();
        for (const file_spec& f : m.files) {
            const std::string path = dir + "/" + f.name;
            write_file(path, f.content);
            // This must follow write_file, which puts the header in place before the file is
            // extended.
            if (f.sparse_size >= 0) {
                // An ASSERT ends the whole test, later rows included: without the file at its full
                // size the row would test something else.
                ASSERT_EQ(truncate(path.c_str(), f.sparse_size), 0);
            }
        }
        // A copy, because the row is const and the address space may still have to be filled in; a
        // row that sets its own value keeps it.
        run_limits limits = m.limits;
#ifndef ZEFRA_SANITIZED
        // Room for the program's reserved 1 GiB stack and 512 MB of data; a sanitized build
        // reserves far more address space for its own bookkeeping.
        if (limits.address_space == 0) limits.address_space = 2LL << 30;
#endif
        const limited_result r = run_zefra_limited(dir, m.args, limits);
        EXPECT_FALSE(r.timed_out);
        // A program killed by a signal fails here too, as its status is then 128 plus the signal's
        // number and no row expects that.
        EXPECT_EQ(r.status, m.status) << r.out << r.err;
        EXPECT_NE(r.out.find(m.message), std::string::npos) << r.out;
        // Standard error holds the message's detail only: lines that start with two blanks.
        for (std::size_t line = 0; line < r.err.size(); line = r.err.find('\n', line) + 1)
            EXPECT_EQ(r.err.compare(line, 2, "  "), 0) << r.err;
        // Peak memory really used, 512 MB in kilobytes, apart from the address space that is only
        // reserved. The Targa of 9999 x 9999 needs about 300 MB of pixels at 3 bytes each, so even
        // a reader that fills them all stays below.
        EXPECT_LT(r.max_rss_kb, 512 * 1024);
        // Last, since it looks at the files the run left and may start the program again in the
        // same folder.
        if (m.check) m.check(dir);
    }
}

// Guards the other test: if the time limit did not work, a row that never ends would hang the run
// where it should fail.
TEST(Malformed, TimeLimitKillsARunawayChild) {
    // The limit itself: a trace that cannot finish in time is killed and reported.
    const std::string dir = make_temp_dir();
    // The inner sphere both reflects and refracts, so one hit can send on two rays, and the mirror
    // sphere around it throws them back. With a depth of 30000 they multiply far past what a
    // second allows.
    write_file(dir + "/scene.r", "options { iterations 30000 depth 30000 }\n"
                                 "sphere { <0, 0, 0>, 1 texture { reflection 1 refraction 1 } }\n"
                                 "sphere { <0, 0, 0>, 2 inverse texture { reflection 1 } }\n");
    run_limits limits;
    // One second keeps the test short, as it has to wait for the whole limit.
    limits.timeout_seconds = 1;
    const limited_result r =
        run_zefra_limited(dir, {"-x", "-s", "-w64", "-h64", "-iscene.r", "-oout.tga"}, limits);
    EXPECT_TRUE(r.timed_out);
    // 9 is SIGKILL, which a program cannot catch, reported in the shell's manner as 128 plus the
    // signal.
    EXPECT_EQ(r.status, 128 + 9);
}

}  // namespace
