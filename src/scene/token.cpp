#include "scene/token.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "objects/object.h"
#include "scene/detail.h"
#include "shading/image_map.h"
#include "shading/texture.h"
#include "world/camera.h"
#include "world/scene.h"

namespace zefra {

token_value_cell token_value;
int16_t line_number = 0;
int32_t lines_read = 0;

namespace {

struct keyword {
    const char* text;
    int code;
};

// Sorted by byte value; "color" and "colour" share one code.
constexpr keyword keywords[] = {
    {"algebraic", K_ALGEBRAIC},       {"alpha", K_ALPHA},
    {"ambient", K_AMBIENT},           {"antialias", K_ANTIALIAS},
    {"aspect", K_ASPECT},             {"atmosphere", K_ATMOSPHERE},
    {"attenuation", K_ATTENUATION},   {"background", K_BACKGROUND},
    {"blue", K_BLUE},                 {"bounded_by", K_BOUNDED_BY},
    {"box", K_BOX},                   {"brilliance", K_BRILLIANCE},
    {"camera", K_CAMERA},             {"clipped_by", K_CLIPPED_BY},
    {"closed", K_CLOSED},             {"color", K_COLOR},
    {"colour", K_COLOR},              {"composite", K_COMPOSITE},
    {"cutoff", K_CUTOFF},             {"cylinder", K_CYLINDER},
    {"declare", K_DECLARE},           {"default", K_DEFAULT},
    {"depth", K_DEPTH},               {"diffuse", K_DIFFUSE},
    {"direction", K_DIRECTION},       {"disc", K_DISC},
    {"extrusion", K_EXTRUSION},       {"fov", K_FOV},
    {"gif", K_GIF},                   {"green", K_GREEN},
    {"image_map", K_IMAGE_MAP},       {"include", K_INCLUDE},
    {"interpolate", K_INTERPOLATE},   {"intersection", K_INTERSECTION},
    {"inverse", K_INVERSE},           {"ior", K_IOR},
    {"iterations", K_ITERATIONS},     {"light_source", K_LIGHT_SOURCE},
    {"location", K_LOCATION},         {"look_at", K_LOOK_AT},
    {"map_type", K_MAP_TYPE},         {"object", K_OBJECT},
    {"once", K_ONCE},                 {"open", K_OPEN},
    {"options", K_OPTIONS},           {"plane", K_PLANE},
    {"point_at", K_POINT_AT},         {"polygon", K_POLYGON},
    {"quadric", K_QUADRIC},           {"radius", K_RADIUS},
    {"red", K_RED},                   {"reflect_angle", K_REFLECT_ANGLE},
    {"reflection", K_REFLECTION},     {"refract_angle", K_REFRACT_ANGLE},
    {"refraction", K_REFRACTION},     {"rgb", K_RGB},
    {"rotate", K_ROTATE},             {"roughness", K_ROUGHNESS},
    {"scale", K_SCALE},               {"sky", K_SKY},
    {"smooth_triangle", K_SMOOTH_TRIANGLE}, {"specular", K_SPECULAR},
    {"speed", K_SPEED},               {"sphere", K_SPHERE},
    {"spotlight", K_SPOTLIGHT},       {"sturm", K_STURM},
    {"superq", K_SUPERQ},             {"texture", K_TEXTURE},
    {"tga", K_TGA},                   {"tightness", K_TIGHTNESS},
    {"time", K_TIME},                 {"tolerance", K_TOLERANCE},
    {"torus", K_TORUS},               {"translate", K_TRANSLATE},
    {"triangle", K_TRIANGLE},         {"union", K_UNION},
    {"uvoffset", K_UVOFFSET},         {"uvrange", K_UVRANGE},
    {"uvswap", K_UVSWAP},             {"x", K_X},
    {"y", K_Y},                       {"z", K_Z},
};
constexpr int KEYWORDS = sizeof keywords / sizeof keywords[0];

// The keywords' lengths, compared before their characters.
struct keyword_lengths {
    std::size_t of[KEYWORDS];
    constexpr keyword_lengths() : of() {
        for (int k = 0; k < KEYWORDS; k++)
            while (keywords[k].text[of[k]] != 0) of[k]++;
    }
};
constexpr keyword_lengths lengths;

// The eight bytes at p as a number, the first in the lowest byte.
inline uint64_t load_little(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The keywords by a hash of their length and end characters, for the names read in place,
// each compared as two eight-byte words (the block has room for loading them past its end).
constexpr int LONGEST_KEYWORD = 16;
constexpr int KEYWORD_SLOTS = 256;

constexpr unsigned keyword_hash(std::size_t n, unsigned first, unsigned last) {
    return (static_cast<unsigned>(n) * 29 + first * 7 + last) % KEYWORD_SLOTS;
}

struct keyword_hash_table {
    int8_t slot[KEYWORD_SLOTS];  // keyword index + 1, probed on, or 0 for none
    uint64_t text[KEYWORDS][2];  // the characters, zero past the end
    constexpr keyword_hash_table() : slot(), text() {
        for (int k = 0; k < KEYWORDS; k++) {
            const std::size_t n = lengths.of[k];
            for (std::size_t i = 0; i < n; i++)
                text[k][i / 8] |= uint64_t{static_cast<unsigned char>(keywords[k].text[i])}
                                  << (8 * (i % 8));
            unsigned h = keyword_hash(n, static_cast<unsigned char>(keywords[k].text[0]),
                                      static_cast<unsigned char>(keywords[k].text[n - 1]));
            while (slot[h] != 0) h = (h + 1) % KEYWORD_SLOTS;
            slot[h] = static_cast<int8_t>(k + 1);
        }
    }
};
constexpr keyword_hash_table hashed;
static_assert(KEYWORDS < 127 && KEYWORDS < KEYWORD_SLOTS / 2);

// keyword_of for n characters at word with at least LONGEST_KEYWORD bytes readable there.
int keyword_in_place(const unsigned char* word, std::size_t n) {
    if (n >= LONGEST_KEYWORD) return NO_KEYWORD;
    const uint64_t all = ~uint64_t{0};
    const uint64_t mask0 = n >= 8 ? all : ~(all << (8 * n));
    const uint64_t mask1 = n <= 8 ? 0 : ~(all << (8 * (n - 8)));
    const uint64_t w0 = load_little(word) & mask0, w1 = load_little(word + 8) & mask1;
    for (unsigned h = keyword_hash(n, word[0], word[n - 1]); hashed.slot[h] != 0;
         h = (h + 1) % KEYWORD_SLOTS) {
        const int k = hashed.slot[h] - 1;
        if (hashed.text[k][0] == w0 && hashed.text[k][1] == w1) return keywords[k].code;
    }
    return NO_KEYWORD;
}

// The keyword code of the n characters at word, or NO_KEYWORD.
int keyword_of(const char* word, std::size_t n) {
    if (n == 0 || n >= LONGEST_KEYWORD) return NO_KEYWORD;
    unsigned char padded[LONGEST_KEYWORD] = {};
    std::memcpy(padded, word, n);
    return keyword_in_place(padded, n);
}

constexpr std::size_t READ_BLOCK = 64 * 1024;
constexpr std::size_t CARRY_SIZE = 1024;

// An open scene file. Its characters are read a block at a time into `block`; `at` is the next
// one to hand out and `end` the end of what the last read brought.
struct file_info {
    FILE* stream = nullptr;
    int16_t line = 1;
    std::string name;  // the path the file was opened by
    int pushed[4] = {};  // characters pushed back, read last-in first-out
    int pushed_count = 0;
    file_info* next = nullptr;
    std::size_t at = 0;
    std::size_t end = 0;
    // Where the token read last starts, from block[0] (below 0: in the block before), and the
    // offset of block[0] in the file: the place a message points at.
    std::ptrdiff_t token = 0;
    int64_t base = 0;
    int64_t line_start = 0;  // the start of the last line that began before the block
    bool seekable = false;  // a regular file, whose lines a message can read again
    // The last characters of the block before (for the line a message shows).
    std::size_t carry_length = 0;
    unsigned char carry[CARRY_SIZE];
    // The characters read, then a NUL, then room for the eight-byte loads of the number scan
    // starting at that NUL at the latest and the keyword loads of a name ending before it
    // (zeroed when the file opens, never uninitialized).
    unsigned char block[READ_BLOCK + LONGEST_KEYWORD];
};

file_info* files = nullptr;  // the include stack, innermost on top
file_info* ended = nullptr;  // the main file once read to its end
token_mark pointed;          // where the next message points, when not at the look-ahead
standard_input_reader input_reader = nullptr;

// Standard input is not closed with the scene read from it.
void close_stream(FILE* stream) {
    if (stream != nullptr && stream != stdin) std::fclose(stream);
}
int counted_keywords = 0;
declaration* declarations = nullptr;
// The same records by name: a scene with many names must not be read in quadratic time.
using name_index = std::unordered_map<std::string_view, declaration*>;
name_index declaration_index;

// Empties the index and returns its memory, buckets included.
void drop_declaration_index() { name_index().swap(declaration_index); }

constexpr bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Character classes of the in-place scan, one table lookup per byte.
enum : uint8_t {
    C_SPACE = 1,   // skipped: blanks, '\r' and '#' ('\n' is counted apart)
    C_SINGLE = 2,  // a token of its own: every byte that starts nothing longer
    C_DIGIT = 4,
    C_NAME = 8,    // letters, digits and '_'
    C_NEWLINE = 16,
    C_BLANK = C_SPACE | C_NEWLINE,  // one test for "no blank here", the usual case
};

struct class_table {
    uint8_t of[256];
    constexpr class_table() : of() {
        for (int c = 0; c < 256; c++) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '#' || c == '\v' || c == '\f')
                of[c] = C_SPACE;
            else if (is_digit(c))
                of[c] = C_DIGIT | C_NAME;
            else if (is_letter(c) || c == '_')
                of[c] = C_NAME;
            else if (c == '\n')
                of[c] = C_NEWLINE;
            else if (c != '.' && c != '"' && c != '/' && c != 0)
                of[c] = C_SINGLE;
        }
    }
};
constexpr class_table classes;

// Reads the next block of the file; false at its end.
bool refill(file_info* f) {
    if (f->end != 0) {  // not again at the end of the file
        const void* newline = memrchr(f->block, '\n', f->end);
        if (newline != nullptr)
            f->line_start = f->base + (static_cast<const unsigned char*>(newline) - f->block) + 1;
        f->carry_length = std::min(f->end, CARRY_SIZE);
        std::memcpy(f->carry, f->block + f->end - f->carry_length, f->carry_length);
        f->token -= static_cast<std::ptrdiff_t>(f->end);
        f->base += static_cast<int64_t>(f->end);
    }
    f->at = 0;
    // A terminal's end of input (^D) ends the scene: what is typed after it is not read.
    f->end = std::feof(f->stream) ? 0 : std::fread(f->block, 1, READ_BLOCK, f->stream);
    f->block[f->end] = 0;
    if (f->end == 0 && std::ferror(f->stream)) {
        describe_next_message(f->name + ": " + std::strerror(errno));
        error("read error in %s", f->name.c_str());
    }
    return f->end != 0;
}

// A progress dot every 25 lines read from files (lines pushed back and read again not counted).
void count_line() {
    if (lines_read % 25 == 0) std::printf(".");
    lines_read++;
}

inline int read_char() {
    file_info* f = files;
    if (f == nullptr) return EOF;
    int c;
    if (f->pushed_count > 0) {
        c = f->pushed[--f->pushed_count];
    } else {
        if (f->at == f->end && !refill(f)) return EOF;
        c = f->block[f->at++];
        if (c == '\n') count_line();
    }
    if (c == '\n') line_number++;
    return c;
}

void unread_char(int c) {
    if (files == nullptr || c == EOF) return;
    ZEFRA_ASSERT(files->pushed_count < 4);
    files->pushed[files->pushed_count++] = c;
    if (c == '\n') line_number--;
}

// The opening "/*" has been read. Nesting is counted, not recursed, so that no depth of
// nested comments can exhaust the stack.
void skip_block_comment() {
    long long depth = 1;
    while (depth > 0) {
        int c = read_char();
        if (c == EOF) return;
        if (c == '/') {
            int d = read_char();
            if (d == '*')
                depth++;
            else
                unread_char(d);
        } else if (c == '*') {
            int d = read_char();
            if (d == '/')
                depth--;
            else
                unread_char(d);
        }
    }
}

// The file whose next characters are in its block, nothing pushed back: the fast scans below
// read there in place, with the same result as the reading a character at a time, which takes
// over wherever a token may run on into the next block or is malformed.
file_info* reading_in_place() {
    file_info* f = files;
    return f != nullptr && f->pushed_count == 0 ? f : nullptr;
}

// The token about to be read starts at the next character.
void mark_token_start() {
    if (file_info* f = files) f->token = static_cast<std::ptrdiff_t>(f->at) - f->pushed_count;
}

void skip_space() {
    if (file_info* f = reading_in_place()) {
        while (f->at < f->end) {
            const int c = f->block[f->at];
            if (c == '\n') {
                f->at++;
                count_line();
                line_number++;
            } else if (classes.of[c] & C_SPACE) {
                f->at++;
            } else if (c == '/') {
                break;  // perhaps a comment: the general loop below
            } else {
                return;
            }
        }
    }
    for (;;) {
        int c = read_char();
        if (c == '#' || c == '\r' || (c != EOF && is_space(c))) continue;
        if (c == '/') {
            int d = read_char();
            if (d == '*') {
                skip_block_comment();
                continue;
            }
            if (d == '/') {
                do c = read_char();
                while (c != '\n' && c != EOF);
                continue;
            }
            unread_char(d);
            unread_char('/');
            return;
        }
        unread_char(c);
        return;
    }
}

// Reads a quoted string of at most limit - 1 characters into out.
void read_string(char* out, int limit, const char* what) {
    skip_space();
    mark_token_start();
    if (read_char() != '"') error("\" expected");
    int n = 0;
    for (;;) {
        int c = read_char();
        if (c == EOF) error("\" expected");
        if (c == '"') break;
        if (n >= limit - 1) error("%s too long (at most %d characters)", what, limit - 1);
        out[n++] = static_cast<char>(c);
    }
    out[n] = '\0';
}

void read_number() {
    char text[TOKEN_VALUE_SIZE];
    int n = 0;
    auto put = [&](int c) {
        if (n >= TOKEN_VALUE_SIZE - 1) error("number too long");
        text[n++] = static_cast<char>(c);
    };
    int c = read_char();
    int digits = 0;
    while (is_digit(c)) {
        put(c);
        digits++;
        c = read_char();
    }
    if (c == '.') {
        put(c);
        c = read_char();
        while (is_digit(c)) {
            put(c);
            digits++;
            c = read_char();
        }
    }
    if (digits == 0) {
        unread_char(c);
        error("bad number: a '.' must have digits");
    }
    if (c == 'e' || c == 'E') {
        // An exponent needs a digit, optionally after a sign; otherwise the number ends before
        // the letter, which starts the next token.
        int sign = read_char();
        int first = sign;
        if (sign == '+' || sign == '-') first = read_char();
        if (is_digit(first)) {
            put(c);
            if (first != sign) put(sign);
            c = first;
            while (is_digit(c)) {
                put(c);
                c = read_char();
            }
        } else {
            unread_char(first);
            if (first != sign) unread_char(sign);
        }
    }
    unread_char(c);
    text[n] = '\0';
    token_value.number = scene_number(text, static_cast<std::size_t>(n));
}

}  // namespace

namespace {

// Powers of ten that are exact doubles.
constexpr double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Most numbers of a scene are short decimals: digits making an integer m of at most 2^53 and a
// power of ten 10^e with |e| <= 22. Both are exact doubles, so the one multiplication or
// division m * 10^e or m / 10^-e, rounded once, is the correctly rounded value of the text.
// False for any other number.
bool short_decimal(const char* t, std::size_t n, double* out) {
    uint64_t m = 0;
    int digits = 0, exponent = 0;
    std::size_t i = 0;
    for (; i < n && is_digit(t[i]); i++) {
        if (++digits > 19) return false;
        m = m * 10 + static_cast<uint64_t>(t[i] - '0');
    }
    if (i < n && t[i] == '.') {
        for (i++; i < n && is_digit(t[i]); i++) {
            if (++digits > 19) return false;
            m = m * 10 + static_cast<uint64_t>(t[i] - '0');
            exponent--;
        }
    }
    if (i < n) {  // the exponent: e, an optional sign, digits
        i++;
        const bool negative = i < n && t[i] == '-';
        if (i < n && (t[i] == '+' || t[i] == '-')) i++;
        int e = 0;
        for (; i < n; i++) {
            if (e > 1000) return false;
            e = e * 10 + (t[i] - '0');
        }
        exponent += negative ? -e : e;
    }
    if (m > (uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
    const double v = static_cast<double>(m);
    *out = exponent < 0 ? v / EXACT_POWERS[-exponent] : v * EXACT_POWERS[exponent];
    return true;
}

// The value of a number's n characters at p by scene_number (which needs them ended by a NUL).
[[gnu::noinline]] double number_of_text(const unsigned char* p, std::size_t n) {
    char text[TOKEN_VALUE_SIZE];
    std::memcpy(text, p, n);
    text[n] = '\0';
    return scene_number(text, n);
}

// Appends the digits at q to *m (wrapping) and returns the end of them: two digits a turn, one
// pointer step for both. A digit is never the NUL after the block, so q[1] is in the block.
[[gnu::always_inline]] inline const unsigned char* digit_run(const unsigned char* q, uint64_t* m) {
    uint64_t v = *m;
    unsigned d;
    for (;; q += 2) {
        if ((d = q[0] - unsigned{'0'}) >= 10) break;
        v = v * 10 + d;
        if ((d = q[1] - unsigned{'0'}) >= 10) {
            q++;
            break;
        }
        v = v * 10 + d;
    }
    *m = v;
    return q;
}

constexpr uint64_t BYTES = 0x0101010101010101;  // one in each byte

// The eight characters at p, the first in the lowest byte, with '0' taken off each (exclusive
// or): a digit becomes its value 0..9, any other character a byte of 10 or more.
inline uint64_t eight_characters(const unsigned char* p) { return load_little(p) ^ (BYTES * '0'); }

// 0x80 in each byte of x (from eight_characters) that is no digit, 0 in the others. Each
// byte's sum stays below 0x100: no carry runs into the next byte.
inline uint64_t non_digits(uint64_t x) {
    return (((x & (BYTES * 0x7F)) + BYTES * 0x76) | x) & (BYTES * 0x80);
}

// The value of eight digit values, the first (lowest byte) the most significant: pairs, then
// fours, then the eight, each step a multiplication that adds a lane times its weight to the
// next lane up.
inline uint64_t eight_digit_value(uint64_t x) {
    x = (x * (10 * 256 + 1)) >> 8;
    x = ((x & 0x00FF00FF00FF00FF) * (100 * 65536 + 1)) >> 16;
    return ((x & 0x0000FFFF0000FFFF) * ((uint64_t{10000} << 32) + 1)) >> 32;
}

// p + n, where n is usually the length *guess of the number before: then the sum is made from
// the guess, which the compiler is kept from seeing equal to n, so that the next number's scan
// waits only on a well-predicted branch, not on the bit scans that found n.
[[gnu::always_inline]] inline const unsigned char* step(const unsigned char* p, int n, int* guess) {
    int g = *guess;
    asm("" : "+r"(g));
    if (n == *guess) [[likely]]
        return p + g;
    *guess = n;
    return p + n;
}

// The form of the last short decimal scan_number read from one load: where its '.' and its end
// are, and what its value then takes. The numbers of a mesh are mostly written alike, and a
// number of the same form is read without finding them again.
struct number_form {
    int guess = 0;              // the length of the number before (see step)
    uint64_t places = 0;        // the no-digit bytes' top bits up to the end, of non_digits...
    uint64_t others = 1;        // ... and those it must find there (none matches at first)
    uint64_t dot_mask = 0;      // the byte of the '.', of eight_characters...
    uint64_t dot = 0;           // ... and the '.' in it
    uint64_t below = 0;         // the digits' bytes before the '.'
    int length = 0;             // characters
    int shift = 0;              // of the digits to the top of the word
    double divisor = 1;         // 10^(digits after the '.')
};

// Scans a number lying whole in the block at p: its end, or null when it may go on past the
// block, has no digits or is too long (the reading a character at a time then reports it).
// A short decimal (see short_decimal) is converted as it is scanned: *exact is then true and
// *value its value. The scans stop at the NUL after the block's end without a bounds check.
// Inlined into both of its callers: the call and its results through memory cost more than
// the scan of a short number.
[[gnu::always_inline]] inline const unsigned char* scan_number(const unsigned char* p,
                                                               const unsigned char* end,
                                                               bool* exact, double* value,
                                                               number_form* form) {
    int* const guess = &form->guess;
    // Most numbers end within their first eight characters, without an exponent: digits, a
    // '.' and digits read from one load. Their value m / 10^k (m < 10^7, k < 7) is exact
    // before the one rounding division (none for a whole number).
    {
        const uint64_t x = eight_characters(p);
        const uint64_t others = non_digits(x);
        // The form of the number before: digits, its '.' and digits up to a character that is
        // no digit at the same places, worked out as below.
        if ((others & form->places) == form->others && (x & form->dot_mask) == form->dot) {
            const unsigned char* q = p + form->length;
            if (q != end && (*q | 0x20) != 'e') {
                const uint64_t digits = (x & form->below) | ((x >> 8) & ~form->below);
                const auto m = static_cast<int64_t>(eight_digit_value(digits << form->shift));
                *exact = true;
                *value = static_cast<double>(m) / form->divisor;
                return q;
            }
        }
        if (others != 0) {
            const int whole = std::countr_zero(others) >> 3;  // digits before the '.'
            if (p[whole] == '.') {
                const uint64_t after = others & (others - 1);  // the '.' cleared
                if (after != 0) {
                    const int length = std::countr_zero(after) >> 3;
                    const unsigned char* q = step(p, length, guess);
                    const int count = length - 1;  // digits
                    if (count != 0 && q != end && (*q | 0x20) != 'e') {
                        // The digits from the lowest byte up, the '.' left out.
                        const uint64_t below = (uint64_t{1} << (8 * whole)) - 1;
                        const uint64_t digits = (x & below) | ((x >> 8) & ~below);
                        const auto m = static_cast<int64_t>(eight_digit_value(digits << (64 - 8 * count)));
                        *exact = true;
                        *value = static_cast<double>(m) / EXACT_POWERS[count - whole];
                        // This form for the next number (length <= 7: the shift stays below 64).
                        form->places = (BYTES * 0x80) & ((uint64_t{2} << (8 * length + 7)) - 1);
                        form->others = (uint64_t{0x80} << (8 * whole)) | (uint64_t{0x80} << (8 * length));
                        form->dot_mask = uint64_t{0xFF} << (8 * whole);
                        form->dot = uint64_t{'.' ^ '0'} << (8 * whole);
                        form->below = below;
                        form->length = length;
                        form->shift = 64 - 8 * count;
                        form->divisor = EXACT_POWERS[count - whole];
                        return q;
                    }
                }
            } else if (whole != 0) {
                const unsigned char* q = step(p, whole, guess);
                if (q != end && (*q | 0x20) != 'e') {
                    *exact = true;
                    *value = static_cast<double>(
                        static_cast<int64_t>(eight_digit_value(x << (64 - 8 * whole))));
                    return q;
                }
            }
        }
    }
    const unsigned char* q = p;
    uint64_t m = 0;  // wraps past 19 digits, when it is not used
    unsigned d;
    q = digit_run(q, &m);
    std::ptrdiff_t digits = q - p;
    int exponent = 0;
    if (*q == '.') {
        const unsigned char* fraction = ++q;
        q = digit_run(q, &m);
        digits += q - fraction;
        exponent = -static_cast<int>(q - fraction);
    }
    if (q == end || digits == 0) return nullptr;
    if ((*q | 0x20) != 'e' && digits <= 19 && m <= (uint64_t{1} << 53)) {
        // The usual number, short and without an exponent: a power of ten of at most 19
        // fraction digits (dividing by 10^0 is exact), at most 20 characters.
        *exact = true;
        *value = static_cast<double>(m) / EXACT_POWERS[-exponent];
        return q;
    }
    if ((*q | 0x20) == 'e') {
        const unsigned char* e = q + 1;
        const bool negative = *e == '-';
        if (*e == '+' || *e == '-') e++;
        if (e == end) return nullptr;
        if (is_digit(*e)) {
            int x = 0;
            for (; (d = *e - unsigned{'0'}) < 10; e++)
                if (x <= 1000) x = x * 10 + static_cast<int>(d);
            if (e == end) return nullptr;
            exponent += negative ? -x : x;
            q = e;
        }
    }
    if (q - p >= TOKEN_VALUE_SIZE - 1) return nullptr;
    *exact = digits <= 19 && m <= (uint64_t{1} << 53) && exponent >= -22 && exponent <= 22;
    if (*exact) {
        const double v = static_cast<double>(m);
        *value = exponent < 0 ? v / EXACT_POWERS[-exponent] : v * EXACT_POWERS[exponent];
    }
    return q;
}

bool number_in_place(file_info* f, const unsigned char* p, const unsigned char* end) {
    bool exact;
    double v;
    number_form form;
    const unsigned char* q = scan_number(p, end, &exact, &v, &form);
    if (q == nullptr) return false;
    const std::size_t n = static_cast<std::size_t>(q - p);
    token_value.number = exact ? v : number_of_text(p, n);
    f->at += n;
    return true;
}

// The keyword name_in_place found last, as its two eight-byte words with the masks of its
// length: a mesh repeats the same keyword line after line, and the next name is compared with
// it before its characters are scanned one by one.
struct last_keyword {
    uint64_t word[2] = {};
    uint64_t mask[2] = {};
    std::size_t length = 0;  // 0: none yet
    int code = NO_KEYWORD;
};
last_keyword last_found;

// A name lying whole in the block at p: its keyword or its declaration's kind; NO_KEYWORD when
// it may go on past the block, is too long, or is "include".
int name_in_place(file_info* f, const unsigned char* p, const unsigned char* end) {
    {
        // The keyword of the name before, followed by a character that is no part of a name
        // and lies in the block (the NUL after it may stand for more of the name).
        const last_keyword& k = last_found;
        const unsigned char* after = p + k.length;
        if ((load_little(p) & k.mask[0]) == k.word[0] &&
            (load_little(p + 8) & k.mask[1]) == k.word[1] && k.length != 0 && after < end &&
            !(classes.of[*after] & C_NAME)) {
            f->at += k.length;
            return k.code;
        }
    }
    const unsigned char* q = p + 1;
    while (classes.of[*q] & C_NAME) q++;
    const std::size_t n = static_cast<std::size_t>(q - p);
    if (q == end || n >= NAME_SIZE) return NO_KEYWORD;
    const char* word = reinterpret_cast<const char*>(p);
    const int code = keyword_in_place(p, n);
    if (code == K_INCLUDE) return NO_KEYWORD;
    f->at += n;
    if (code != NO_KEYWORD) {
        const uint64_t all = ~uint64_t{0};
        last_found.mask[0] = n >= 8 ? all : ~(all << (8 * n));
        last_found.mask[1] = n <= 8 ? 0 : ~(all << (8 * (n - 8)));
        last_found.word[0] = load_little(p) & last_found.mask[0];
        last_found.word[1] = load_little(p + 8) & last_found.mask[1];
        last_found.length = n;
        last_found.code = code;
        return code;
    }
    const auto found = declaration_index.find(std::string_view(word, n));
    declaration* d = found != declaration_index.end() ? found->second : nullptr;
    if (d == nullptr) {
        char name[NAME_SIZE];
        std::memcpy(name, word, n);
        name[n] = '\0';
        d = add_declaration(name);
    }
    token_value.name = d;
    return d->kind;
}

// The next token read in place from the block, as the reading a character at a time would
// read it; NO_KEYWORD where that must take over: at the block's end, with characters pushed
// back, at comments, strings, includes and anything malformed or unusually long.
int token_in_place() {
    file_info* f = reading_in_place();
    if (f == nullptr) return NO_KEYWORD;
    const unsigned char* p = f->block + f->at;
    const unsigned char* const end = f->block + f->end;
    for (; classes.of[*p] & C_BLANK; p++) {  // to the NUL after the block's end at the latest
        if (*p == '\n') {
            count_line();
            line_number++;
        }
    }
    f->at = static_cast<std::size_t>(p - f->block);
    f->token = p - f->block;
    if (p == end) return NO_KEYWORD;
    const int c = *p;
    const uint8_t k = classes.of[c];
    if (k & C_SINGLE) {
        f->at++;
        return c;
    }
    if (k & C_DIGIT || c == '.') return number_in_place(f, p, end) ? NUMBER : NO_KEYWORD;
    if (k & C_NAME) return name_in_place(f, p, end);
    if (c == '/' && p + 1 < end && p[1] != '*' && p[1] != '/') {
        f->at++;
        return '/';
    }
    return NO_KEYWORD;
}

}  // namespace

namespace {

// Blanks and newlines from p on (to the NUL after the block at the latest), counting newlines.
[[gnu::always_inline]] inline const unsigned char* skip_blanks(const unsigned char* p,
                                                               int* newlines) {
    while (classes.of[*p] & C_BLANK) [[unlikely]] {
        *newlines += *p == '\n';
        p++;
    }
    return p;
}

// The rest of a vector literal of plain numbers after its '<' at p, lying whole in the block:
// the components in out and the place after the '>', or null.
[[gnu::always_inline]] inline const unsigned char* scan_plain_vector(const unsigned char* p,
                                                                     const unsigned char* end,
                                                                     int* newlines, number_form* form,
                                                                     double out[3]) {
    int i = 0;
    for (;;) {
        // The usual component is a number right here, perhaps after a minus sign; blanks
        // before either are looked for only when no number is found.
        bool negative = *p == '-';
        p += negative;
        bool exact;
        double v;
        const unsigned char* q = scan_number(p, end, &exact, &v, form);
        if (q == nullptr) [[unlikely]] {
            if (!(classes.of[*p] & C_BLANK)) return nullptr;
            p = skip_blanks(p, newlines);
            if (!negative) {
                negative = *p == '-';
                if (negative) p = skip_blanks(p + 1, newlines);
            }
            // Anything but a number (no digit here) ends the scan there.
            q = scan_number(p, end, &exact, &v, form);
            if (q == nullptr) return nullptr;
        }
        if (!exact) return nullptr;
        p = q;
        // The sign by its bit, without a branch: signs follow no pattern a branch could learn.
        out[i] = std::bit_cast<double>(std::bit_cast<uint64_t>(v) ^
                                       (static_cast<uint64_t>(negative) << 63));
        if (*p != ',') {
            p = skip_blanks(p, newlines);
            if (*p != ',') break;
        }
        if (++i == 3) return nullptr;
        p++;
        if (__builtin_expect(*p == ' ', 1)) p++;  // the usual single blank after a comma
    }
    if (*p != '>' || i == 1) return nullptr;
    if (i == 0) out[1] = out[2] = out[0];  // "<x>"
    return p + 1;
}

// The file's reading moves on to p, past the newlines counted.
void read_in_place_to(file_info* f, const unsigned char* p, int newlines) {
    for (; newlines > 0; newlines--) {
        count_line();
        line_number++;
    }
    f->at = static_cast<std::size_t>(p - f->block);
}

}  // namespace

bool plain_vector_in_place(double out[3]) {
    file_info* f = reading_in_place();
    if (f == nullptr) return false;
    int newlines = 0;
    number_form form;
    const unsigned char* p =
        scan_plain_vector(f->block + f->at, f->block + f->end, &newlines, &form, out);
    if (p == nullptr) return false;
    read_in_place_to(f, p, newlines);
    return true;
}

bool plain_vectors_in_place(double (*out)[3], int count) {
    file_info* f = reading_in_place();
    if (f == nullptr) return false;
    const unsigned char* const end = f->block + f->end;
    int newlines = 0;
    number_form form;  // of the number before
    const unsigned char* p = f->block + f->at;
    for (int k = 0; k < count; k++) {
        if (k > 0) {
            p = skip_blanks(p, &newlines);
            if (*p != ',') return false;
            p = skip_blanks(p + 1, &newlines);
            if (*p != '<') return false;
            p++;
        }
        p = scan_plain_vector(p, end, &newlines, &form, out[k]);
        if (p == nullptr) return false;
    }
    read_in_place_to(f, p, newlines);
    return true;
}

double scene_number(const char* text, std::size_t length) {
    double v;
    if (short_decimal(text, length, &v)) return v;
    // The text has the form digits [. digits] [e [sign] digits]: both conversions read all of
    // it and round it correctly to the nearest double, so they agree wherever the value is in
    // range. A value too large or too small for from_chars takes the general path, which
    // gives the number too large to hold (an error) or the tiny one.
    const auto [end, failed] = std::from_chars(text, text + length, v);
    if (failed != std::errc() || end != text + length) {
        errno = 0;
        v = std::strtod(text, nullptr);
    }
    if (!std::isfinite(v)) error("number out of range: %s", text);
    return v;
}

bool scene_file_is_open() { return files != nullptr; }

namespace {
// The line the error path names in its messages.
bool read_line(int* line) {
    if (!scene_file_is_open()) return false;
    *line = line_number;
    return true;
}
}  // namespace

void open_main_scene_file(const char* name) {
    reset_tokenizer();
    set_detail_writer(write_scene_place);
    set_line_reader(read_line);
    counted_keywords = KEYWORDS;
    open_scene_file(name);
}

namespace {

// The folder part of a path, with its final '/', or "" for a bare name.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The places a name written in the scene stands for, in the order they are tried: as written,
// in the folder of the scene file being read, then in each -L folder. An absolute name stands
// for itself only.
std::vector<std::string> search_places(const char* name) {
    std::vector<std::string> places{name};
    if (name[0] == '/' || name[0] == '\0') return places;
    if (files != nullptr) {
        const std::string folder = folder_of(files->name);
        if (!folder.empty()) places.push_back(folder + name);
    }
    for (const std::string& folder : scene.include_folders) {
        if (folder.empty()) continue;
        places.push_back(folder.back() == '/' ? folder + name : folder + '/' + name);
    }
    return places;
}

// Opens the first place for the name that can be opened; *path is set to it.
FILE* open_first(const char* name, const char* mode, std::string* path) {
    for (std::string& place : search_places(name)) {
        if (FILE* stream = std::fopen(place.c_str(), mode)) {
            *path = std::move(place);
            return stream;
        }
    }
    return nullptr;
}

}  // namespace

std::string find_named_file(const char* name) {
    std::string path;
    FILE* stream = open_first(name, "rb", &path);
    if (stream == nullptr) return name;
    std::fclose(stream);
    return path;
}

void open_scene_file(const char* name) {
    std::string path;
    // The main file (no file open yet) is only looked for as written; "-" is standard input.
    const bool from_input = files == nullptr && std::strcmp(name, STANDARD_INPUT) == 0;
    errno = 0;
    FILE* stream = from_input        ? (input_reader != nullptr ? input_reader() : stdin)
                   : files == nullptr ? std::fopen(name, "r")
                                      : open_first(name, "r", &path);
    if (stream == nullptr) {
        const int reason = errno != 0 ? errno : ENOENT;
        describe_next_message(std::string(name) + ": " + std::strerror(reason));
        // The message carries no line number for the main file, which is not open yet.
        error("can't open %s\n", name);
    }
    if (path.empty()) path = from_input ? STANDARD_INPUT_NAME : name;
    // A file that includes itself, directly or through others, would be read for ever.
    struct stat opened {};
    if (fstat(fileno(stream), &opened) == 0) {
        for (const file_info* g = files; g != nullptr; g = g->next) {
            struct stat open_before;
            if (fstat(fileno(g->stream), &open_before) == 0 && open_before.st_dev == opened.st_dev &&
                open_before.st_ino == opened.st_ino) {
                close_stream(stream);
                error("include cycle: %s is already being read", name);
            }
        }
    }
    if (files != nullptr) files->line = line_number;
    file_info* f = allocation_should_fail() ? nullptr : new (std::nothrow) file_info;
    if (f == nullptr) {
        close_stream(stream);
        alloc_error("file info");
    }
    f->stream = stream;
    f->seekable = !from_input && S_ISREG(opened.st_mode);
    f->line = 1;
    f->name = path;
    f->pushed_count = 0;
    std::memset(f->block, 0, sizeof f->block);  // nothing read yet: the NUL after the (empty) block
    f->next = files;
    files = f;
    line_number = 1;
    std::printf("[%s ", path.c_str());
}

void close_scene_file() {
    if (files == nullptr) return;
    std::printf("]");
    file_info* f = files;
    close_stream(f->stream);
    f->stream = nullptr;
    files = f->next;
    if (files != nullptr) {
        line_number = files->line;
        delete f;
    } else {
        // Kept for a message about the end of the scene.
        f->token = static_cast<std::ptrdiff_t>(f->at);
        delete ended;
        ended = f;
        std::printf("<end of scene>\n");
    }
}

namespace {

[[gnu::noinline]] int any_token() {
    for (;;) {
        // Most tokens are read in place; a character at a time where that stops, and once past
        // comments, in place again.
        int code = token_in_place();
        if (code != NO_KEYWORD) return code;
        skip_space();
        code = token_in_place();
        if (code != NO_KEYWORD) return code;
        mark_token_start();
        int c = read_char();
        if (is_letter(c) || c == '_') {
            char word[NAME_SIZE];
            int n = 0;
            while (is_letter(c) || is_digit(c) || c == '_') {
                if (n >= NAME_SIZE - 1)
                    error("name too long (at most %d characters)", NAME_SIZE - 1);
                word[n++] = static_cast<char>(c);
                c = read_char();
            }
            unread_char(c);
            word[n] = '\0';
            code = find_keyword(word);
            if (code == K_INCLUDE) {
                char file_name[NAME_SIZE];
                read_string(file_name, NAME_SIZE, "include name");
                open_scene_file(file_name);
                continue;
            }
            if (code != NO_KEYWORD) return code;
            declaration* d = find_declaration(word);
            if (d == nullptr) d = add_declaration(word);
            token_value.name = d;
            return d->kind;
        }
        if (is_digit(c) || c == '.') {
            unread_char(c);
            read_number();
            return NUMBER;
        }
        if (c == EOF) {
            if (files == nullptr) return END_OF_INPUT;
            close_scene_file();
            continue;
        }
        // A NUL byte is not the end of the input.
        if (c == 0) {
            describe_next_message("found the byte 0x00, which starts no token");
            error("parse error");
        }
        if (c == '"') {
            unread_char(c);
            read_string(token_value.string, TOKEN_VALUE_SIZE, "string");
            return STRING;
        }
        return c;
    }
}

}  // namespace

int next_token() {
    // A one-character token at most one blank on: most punctuation of a scene, read without
    // the frame of the general reading below.
    if (file_info* f = reading_in_place()) {
        const unsigned char* p = f->block + f->at;  // ended by a NUL at the block's end
        p += *p == ' ';
        if (classes.of[*p] & C_SINGLE) {
            f->token = p - f->block;
            f->at = static_cast<std::size_t>(p + 1 - f->block);
            return *p;
        }
    }
    return any_token();
}

int find_keyword(const char* word) { return keyword_of(word, std::strlen(word)); }

int keyword_count() { return counted_keywords; }

const char* keyword_spelling(int index) {
    return index >= 0 && index < KEYWORDS ? keywords[index].text : nullptr;
}

const char* keyword_text(int code) {
    for (const keyword& k : keywords)
        if (k.code == code) return k.text;
    return nullptr;
}

declaration* find_declaration(const char* name) {
    const auto found = declaration_index.find(name);
    return found != declaration_index.end() ? found->second : nullptr;
}

declaration* add_declaration(const char* name) {
    declaration* d = allocate<declaration>("declaration");
    std::size_t len = std::strlen(name);
    d->name = allocate_array<char>(len + 1, "identifier name");
    std::memcpy(d->name, name, len + 1);
    d->value = nullptr;
    d->kind = NEW_NAME;
    try {
        declaration_index.emplace(d->name, d);
    } catch (const std::bad_alloc&) {
        release_array(d->name);
        release(d);
        alloc_error("declaration");
    }
    d->next = declarations;
    declarations = d;
    return d;
}

declaration* declaration_list() { return declarations; }

void free_declared_value(declaration* d) {
    switch (d->kind) {
    case NEW_NAME:
        break;
    case FLOAT_NAME:
        release(static_cast<double*>(d->value));
        break;
    case VECTOR_NAME:
        release(static_cast<vector*>(d->value));
        break;
    case COLOUR_NAME:
        free_color(static_cast<color*>(d->value));
        break;
    case TEXTURE_NAME:
        free_texture(static_cast<texture*>(d->value));
        break;
    case IMAGE_MAP_NAME:
        free_image_map(static_cast<image_map*>(d->value));
        break;
    case CAMERA_NAME:
        free_camera(static_cast<camera*>(d->value));
        break;
    default:
        free_object(static_cast<object*>(d->value));
        break;
    }
    d->value = nullptr;
}

void free_declarations() {
    declaration* d = declarations;
    while (d != nullptr) {
        declaration* next = d->next;
        ZEFRA_ASSERT(d->kind != NEW_NAME);
        release_array(d->name);
        free_declared_value(d);
        release(d);
        d = next;
    }
    declarations = nullptr;
    drop_declaration_index();
}

void forget_declarations() {
    declaration* d = declarations;
    while (d != nullptr) {
        declaration* next = d->next;
        release_array(d->name);
        free_declared_value(d);
        release(d);
        d = next;
    }
    declarations = nullptr;
    drop_declaration_index();
}

void reset_tokenizer() {
    while (files != nullptr) {
        file_info* f = files;
        close_stream(f->stream);
        files = f->next;
        delete f;
    }
    delete ended;
    ended = nullptr;
    pointed = {};
    line_number = 0;
}

token_mark mark_look_ahead() {
    if (files == nullptr) return {};
    return {files, files->base + files->token, line_number};
}

token_mark mark_end_of_scene() {
    if (ended == nullptr || files != nullptr) return {};
    return {ended, ended->base + ended->token, line_number};
}

void point_next_message_at(const token_mark& mark) { pointed = mark; }

void set_standard_input_reader(standard_input_reader reader) { input_reader = reader; }

bool standard_input_has_reader() { return input_reader != nullptr; }

namespace {

// The file of a mark when it is still being read (or is the main file just ended).
const file_info* file_of(const token_mark& mark) {
    if (mark.file == nullptr) return nullptr;
    if (mark.file == ended) return ended;
    for (const file_info* f = files; f != nullptr; f = f->next)
        if (f == mark.file) return f;
    return nullptr;
}

// The characters of f from offset `from` up to `to` that are at hand: read again from a
// regular file, else those still in memory (the block and the carry before it).
std::string file_text(const file_info* f, int64_t from, int64_t to) {
    std::string text;
    if (from < 0) from = 0;
    if (to <= from) return text;
    if (f->seekable && f->stream != nullptr) {
        text.resize(static_cast<std::size_t>(to - from));
        const ssize_t n = pread(fileno(f->stream), text.data(), text.size(), from);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return text;
    }
    const int64_t first = f->base - static_cast<int64_t>(f->carry_length);
    from = std::max(from, first);
    to = std::min(to, f->base + static_cast<int64_t>(f->end));
    for (int64_t i = from; i < to; i++)
        text.push_back(
            static_cast<char>(i < f->base ? f->carry[i - first] : f->block[i - f->base]));
    return text;
}

}  // namespace

bool source_of(std::optional<token_mark> mark, token_source* out) {
    const bool look_ahead = !mark && pointed.file == nullptr;
    if (!mark) mark = look_ahead ? mark_look_ahead() : pointed;
    // Tracing threads may warn at the same time: nothing is written unless a place was given.
    if (pointed.file != nullptr) pointed = {};
    const file_info* f = file_of(*mark);
    if (f == nullptr) return false;
    constexpr int64_t REACH = 4096;  // the most of a line kept on either side of the token
    const int64_t at = mark->offset;
    // From memory, all that is at hand: the start of the line is perhaps far back in it.
    const bool rereadable = f->seekable && f->stream != nullptr;
    std::string before = file_text(f, rereadable ? at - REACH : 0, at);
    const int64_t kept_from = at - static_cast<int64_t>(before.size());
    const std::size_t newline = before.rfind('\n');
    out->hidden = 0;
    if (newline != std::string::npos) {
        before.erase(0, newline + 1);
    } else if (kept_from > 0 && rereadable) {
        // A longer line: its characters before those kept, counted back to its start.
        for (int64_t to = kept_from; to > 0;) {
            const std::string part = file_text(f, to - READ_BLOCK, to);
            if (part.empty()) break;
            const std::size_t start = part.rfind('\n');
            const std::size_t from = start == std::string::npos ? 0 : start + 1;
            for (std::size_t i = from; i < part.size(); i++)
                out->hidden += (static_cast<unsigned char>(part[i]) & 0xC0) != 0x80;
            if (start != std::string::npos) break;
            to -= static_cast<int64_t>(part.size());
        }
    } else if (kept_from > f->line_start) {
        // Read from a pipe: the line started where the last line before the carry started.
        out->hidden = kept_from - f->line_start;
    }
    if (before.size() > static_cast<std::size_t>(REACH)) {
        const std::size_t cut = before.size() - static_cast<std::size_t>(REACH);
        for (std::size_t i = 0; i < cut; i++)
            out->hidden += (static_cast<unsigned char>(before[i]) & 0xC0) != 0x80;
        before.erase(0, cut);
    }
    std::string after = file_text(f, at, at + REACH);
    out->line = mark->line;
    if (look_ahead) {
        // The line of the token's start: the tokenizer may be further on (a string read over
        // several lines).
        const int64_t now = f->base + static_cast<int64_t>(f->at) - f->pushed_count;
        const std::string read = file_text(f, at, now);
        out->line -= static_cast<int>(std::count(read.begin(), read.end(), '\n'));
    }
    const std::size_t end = after.find('\n');
    if (end != std::string::npos) after.resize(end);
    out->file = f->name;
    out->before = std::move(before);
    out->after = std::move(after);
    out->included_from.clear();
    for (const file_info* g = f->next; g != nullptr; g = g->next)
        out->included_from.emplace_back(g->name, g->line);
    return true;
}

}  // namespace zefra
