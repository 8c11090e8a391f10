#include "shading/image_map.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "base/messages.h"
#include "shading/picture_limit.h"

namespace zefra {

namespace {

// ---------------------------------------------------------------------------------------------
// Ownership while a picture is being read. A fault ends the read through error(), whose exit
// handler may unwind (tests, fuzz harnesses): everything held here is then released and the
// file closed, so no half-built picture is ever cached or left behind.

struct close_file {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, close_file>;
using byte_buffer = std::unique_ptr<uint8_t[]>;

struct picture_parts {
    std::unique_ptr<image> record;
    byte_buffer palette;
    byte_buffer pixels;
};

// Every picture ever read, so that pictures outside the cache stay reachable for the whole run.
struct picture_node {
    image* picture;
    picture_node* next;
};
picture_node* all_pictures = nullptr;

struct cache_entry {
    char* name;
    image* picture;
};
cache_entry image_cache[IMAGE_CACHE_SIZE];
int cache_count = 0;

image* cached_picture(const char* name) {
    for (int i = 0; i < cache_count; ++i)
        if (std::strcmp(image_cache[i].name, name) == 0) return image_cache[i].picture;
    return nullptr;
}

// Hands the finished picture over to the program: into the list of all pictures, and into the
// cache while it has room.
image* keep_picture(const char* name, picture_parts& parts) {
    std::unique_ptr<char[]> name_copy;
    if (cache_count < IMAGE_CACHE_SIZE) {
        std::size_t length = std::strlen(name);
        name_copy.reset(allocate_array<char>(length + 1, "file name"));
        std::memcpy(name_copy.get(), name, length + 1);
    }
    picture_node* node = allocate<picture_node>("pixel data");

    image* picture = parts.record.release();
    picture->palette = parts.palette.release();
    picture->pixels = parts.pixels.release();
    node->picture = picture;
    node->next = all_pictures;
    all_pictures = node;
    if (name_copy) image_cache[cache_count++] = {name_copy.release(), picture};
    return picture;
}

file_handle open_picture(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) error("can't open %s", name);
    return file_handle(f);
}

// Length of a file not yet read from, or -1 when the stream cannot tell (not a regular file).
long file_size(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long size = std::ftell(f);
    std::rewind(f);
    return size;
}

// The pixels of a picture as they arrive: room is claimed as the file supplies data, growing
// fourfold up to the size the header gives, so a file that lies about its size or ends early
// never makes a reader hold more than four times what it actually delivered. (Fourfold rather
// than twofold: each step copies and touches fresh pages, a third of the picture in all.)
class growing_pixels {
public:
    explicit growing_pixels(std::size_t total, const char* label) : total_(total), label_(label) {}

    // Room for the first `needed` bytes (at most the total); earlier contents are kept.
    uint8_t* reserve(std::size_t needed) {
        if (needed > capacity_) grow(needed);
        return data_.get();
    }
    std::size_t capacity() const { return capacity_; }
    byte_buffer release() { return std::move(data_); }

private:
    static constexpr std::size_t FIRST_ROOM = 64 * 1024;

    void grow(std::size_t needed) {
        std::size_t room = 4 * capacity_;
        if (room < FIRST_ROOM) room = FIRST_ROOM;
        if (room < needed) room = needed;
        if (room > total_) room = total_;
        byte_buffer bigger(allocate_array<uint8_t>(room, label_));
        if (capacity_ != 0) std::memcpy(bigger.get(), data_.get(), capacity_);
        data_ = std::move(bigger);
        capacity_ = room;
    }

    std::size_t total_;
    const char* label_;
    byte_buffer data_;
    std::size_t capacity_ = 0;
};

constexpr std::size_t TGA_BUFFER_SIZE = 10240;
constexpr int TGA_HEADER_SIZE = 18;

// ---------------------------------------------------------------------------------------------
// GIF: the first image of the file, through a read-ahead buffer.

constexpr std::size_t GIF_BUFFER_SIZE = 10240;
constexpr int LZW_TABLE_SIZE = 4096;
constexpr int LZW_MAX_BITS = 12;

class gif_reader {
public:
    gif_reader(std::FILE* file, const char* name)
        : file_(file),
          name_(name),
          buffer_(allocate_array<uint8_t>(GIF_BUFFER_SIZE, "gif buffer")),
          file_size_(file_size(file)) {}

    void read(picture_parts& parts);

private:
    // Next byte of the file through the read-ahead buffer, or -1 at the end of the file.
    int next_byte() {
        if (position_ == filled_) {
            filled_ = std::fread(buffer_.get(), 1, GIF_BUFFER_SIZE, file_);
            position_ = 0;
            if (filled_ == 0) return -1;
        }
        ++consumed_;
        return buffer_[position_++];
    }
    // The end of the file anywhere before the picture is complete is fatal.
    uint8_t byte() {
        int c = next_byte();
        if (c < 0) truncated();
        return static_cast<uint8_t>(c);
    }
    unsigned word() {
        unsigned low = byte();
        return low | static_cast<unsigned>(byte()) << 8;
    }
    [[noreturn]] void truncated() const { error("GIF file %s is truncated", name_); }
    [[noreturn]] void bad_data() const { error("bad GIF image data in %s", name_); }

    // Bytes still unread, or -1 when unknown.
    long long unread() const {
        return file_size_ < 0 ? -1 : static_cast<long long>(file_size_) - consumed_;
    }

    void read_palette(picture_parts& parts, unsigned packed);
    void skip_sub_blocks();
    void decode(growing_pixels& pixels, std::size_t count, unsigned min_code_size);
    int next_code(unsigned bits);

    std::FILE* file_;
    const char* name_;
    byte_buffer buffer_;
    std::size_t filled_ = 0;
    std::size_t position_ = 0;
    long file_size_;
    long long consumed_ = 0;

    // LZW data stream state: bytes left in the current sub-block, pending bits.
    unsigned block_left_ = 0;
    bool data_ended_ = false;
    uint32_t bit_buffer_ = 0;
    unsigned bit_count_ = 0;
};

// A colour table of 2^((packed & 7) + 1) entries; a local table replaces the global one.
void gif_reader::read_palette(picture_parts& parts, unsigned packed) {
    unsigned entries = 2u << (packed & 7);
    parts.palette.reset(allocate_array<uint8_t>(3 * entries, "pixel data"));
    for (unsigned i = 0; i < 3 * entries; ++i) parts.palette[i] = byte();
    parts.record->palette_size = static_cast<uint16_t>(entries);
}

void gif_reader::skip_sub_blocks() {
    for (unsigned length = byte(); length != 0; length = byte())
        for (unsigned i = 0; i < length; ++i) byte();
}

// The next code of the given width from the image data, least-significant bit first across
// the sub-blocks; -1 once the data's block terminator has been read.
int gif_reader::next_code(unsigned bits) {
    while (bit_count_ < bits) {
        if (data_ended_) return -1;
        if (block_left_ == 0) {
            block_left_ = byte();
            if (block_left_ == 0) {
                data_ended_ = true;
                return -1;
            }
        }
        bit_buffer_ |= static_cast<uint32_t>(byte()) << bit_count_;
        bit_count_ += 8;
        --block_left_;
    }
    int code = static_cast<int>(bit_buffer_ & ((1u << bits) - 1));
    bit_buffer_ >>= bits;
    bit_count_ -= bits;
    return code;
}

// Variable-length LZW decoding into count palette indices. Decoding stops once the picture is
// full; codes beyond it are not read, and the surplus of a string that crosses the end is
// dropped. Data that ends (end code or block terminator) before the picture is full is bad.
void gif_reader::decode(growing_pixels& pixels, std::size_t count, unsigned min_code_size) {
    const unsigned clear = 1u << min_code_size;
    const unsigned end = clear + 1;
    uint16_t prefix[LZW_TABLE_SIZE];
    uint8_t suffix[LZW_TABLE_SIZE];
    uint8_t first[LZW_TABLE_SIZE];  // first index of each entry's string
    uint16_t length[LZW_TABLE_SIZE];
    for (unsigned c = 0; c < clear; ++c) {
        prefix[c] = 0;
        suffix[c] = first[c] = static_cast<uint8_t>(c);
        length[c] = 1;
    }

    unsigned bits = min_code_size + 1;
    unsigned next = clear + 2;
    int previous = -1;
    std::size_t filled = 0;

    uint8_t* out = nullptr;  // the room for the indices so far, grown as strings arrive
    std::size_t room = 0;
    // Writes the string of an entry; entries point to strictly smaller prefixes, so the walk ends.
    auto put_string = [&](unsigned code) {
        const std::size_t n = length[code];
        const std::size_t end = filled + n < count ? filled + n : count;
        if (end > room) {
            out = pixels.reserve(end);
            room = pixels.capacity();
        }
        uint8_t* const at = out + filled;
        const std::size_t kept = end - filled;
        for (std::size_t i = n; i-- > 0;) {
            if (i < kept) at[i] = suffix[code];
            code = prefix[code];
        }
        filled = end;
    };
    auto add_entry = [&](unsigned base, uint8_t last) {
        if (next >= LZW_TABLE_SIZE) return;  // full table: codes go on without new entries
        prefix[next] = static_cast<uint16_t>(base);
        suffix[next] = last;
        first[next] = first[base];
        length[next] = static_cast<uint16_t>(length[base] + 1);
        ++next;
        if (next >= (1u << bits) && bits < LZW_MAX_BITS) ++bits;
    };

    while (filled < count) {
        int read = next_code(bits);
        if (read < 0) break;
        unsigned code = static_cast<unsigned>(read);
        if (code == clear) {
            bits = min_code_size + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) break;
        if (previous < 0) {
            if (code >= clear) bad_data();  // after a clear only single indices exist
        } else if (code < next) {
            add_entry(static_cast<unsigned>(previous), first[code]);
        } else if (code == next) {
            add_entry(static_cast<unsigned>(previous), first[previous]);
        } else {
            bad_data();  // a code past the table
        }
        put_string(code);
        previous = static_cast<int>(code);
    }
    if (filled < count) bad_data();
}

void gif_reader::read(picture_parts& parts) {
    image& picture = *parts.record;

    // Signature: "GIF" and a version that is not examined.
    for (char expected : {'G', 'I', 'F'})
        if (next_byte() != expected) error("File not in GIF format.\n");
    for (int i = 0; i < 3; ++i) byte();

    // Logical screen descriptor and global colour table.
    uint8_t screen[7];
    for (uint8_t& b : screen) b = byte();
    if (screen[4] & 0x80) read_palette(parts, screen[4]);

    // Extension blocks before the first image are skipped.
    for (;;) {
        uint8_t separator = byte();
        if (separator == 0x2C) break;
        if (separator == 0x21) {
            byte();  // extension label
            skip_sub_blocks();
        } else if (separator == 0x3B) {
            error("no image in GIF file %s", name_);
        } else {
            error("bad block in GIF file %s", name_);
        }
    }

    // Image descriptor (position ignored) and local colour table.
    word();
    word();
    unsigned width = word();
    unsigned height = word();
    unsigned packed = byte();
    if (packed & 0x80) read_palette(parts, packed);
    if (picture.palette_size == 0) error("GIF file %s has no colour table", name_);
    if (width == 0 || height == 0) error("GIF file %s has no pixels", name_);
    check_picture_size("GIF", name_, width, height);
    picture.width = static_cast<uint16_t>(width);
    picture.height = static_cast<uint16_t>(height);

    // Pixel indices are single bytes: 2 to 8 bits of minimum code size.
    unsigned min_code_size = byte();
    if (min_code_size < 2 || min_code_size > 8) bad_data();

    // The i-th code after a clear yields at most i indices, so n codes (each at least
    // min_code_size + 1 bits) yield at most n (n + 1) / 2. A picture larger than the rest of
    // the file can hold is rejected before its memory is claimed.
    std::size_t count = static_cast<std::size_t>(width) * height;
    if (long long left = unread(); left >= 0) {
        double codes = std::floor(8.0 * static_cast<double>(left) / (min_code_size + 1));
        if (static_cast<double>(count) > codes * (codes + 1) / 2) truncated();
    }

    growing_pixels decoded(count, "gif pixels");
    decode(decoded, count, min_code_size);
    byte_buffer stored = decoded.release();

    if (packed & 0x40) {
        // Interlaced rows arrive in four passes: every 8th row from 0, every 8th from 4,
        // every 4th from 2, every 2nd from 1.
        byte_buffer ordered(allocate_array<uint8_t>(count, "gif pixels"));
        static constexpr unsigned start[4] = {0, 4, 2, 1};
        static constexpr unsigned step[4] = {8, 8, 4, 2};
        std::size_t source = 0;
        for (int pass = 0; pass < 4; ++pass)
            for (unsigned row = start[pass]; row < height; row += step[pass], ++source)
                std::memcpy(&ordered[row * static_cast<std::size_t>(width)],
                            &stored[source * width], width);
        stored = std::move(ordered);
    }
    parts.pixels = std::move(stored);
}

// ---------------------------------------------------------------------------------------------
// Lookup

// The fractional part in [0, 1). A tiny negative value whose fraction rounds up to 1 belongs to
// the left border, and a value with no fraction (infinite or not a number, e.g. the centre of
// a spherical map) is taken as 0.
double unit_fraction(double t) {
    double f = t - std::ceil(t);
    if (f < 0) f += 1;
    return f >= 0 && f < 1 ? f : 0.0;
}

color pixel_color(const image& picture, uint64_t column, uint64_t row) {
    uint64_t total = static_cast<uint64_t>(picture.width) * picture.height;
    uint64_t index = (column + row * picture.width) % total;
    const uint8_t* rgb;
    if (picture.palette_size != 0) {
        unsigned entry = picture.pixels[index];
        if (entry >= picture.palette_size) return {0, 0, 0};  // index beyond the palette
        rgb = &picture.palette[3 * entry];
    } else {
        rgb = &picture.pixels[3 * index];
    }
    return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0};
}

color interpolated_color(const image& picture, double u, double v) {
    double xs = u * picture.width;
    double ys = v * picture.height;
    auto x0 = static_cast<uint64_t>(std::floor(xs));
    auto x1 = static_cast<uint64_t>(std::ceil(xs));
    if (x1 >= picture.width) x1 = 0;
    auto y0 = static_cast<uint64_t>(std::floor(ys));
    auto y1 = static_cast<uint64_t>(std::ceil(ys));
    if (y1 >= picture.height) y1 = 0;
    double fx = unit_fraction(xs);
    double fy = unit_fraction(ys);
    color top = fx * pixel_color(picture, x1, y1) + (1 - fx) * pixel_color(picture, x0, y1);
    color bottom = fx * pixel_color(picture, x1, y0) + (1 - fx) * pixel_color(picture, x0, y0);
    return fy * top + (1 - fy) * bottom;
}

}  // namespace

image_map* new_image_map() { return allocate<image_map>("image map"); }

void copy_image_map(image_map* dst, const image_map* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    *dst = *src;
}

void free_image_map(image_map* map) { release(map); }

void reset_image_cache() {
    for (int i = 0; i < cache_count; ++i) {
        release_array(image_cache[i].name);
        image_cache[i] = {nullptr, nullptr};
    }
    cache_count = 0;
}

void release_pictures() {
    reset_image_cache();
    while (all_pictures != nullptr) {
        picture_node* next = all_pictures->next;
        release_array(all_pictures->picture->palette);
        release_array(all_pictures->picture->pixels);
        release(all_pictures->picture);
        release(all_pictures);
        all_pictures = next;
    }
}

image* read_tga(const char* name) {
    if (image* cached = cached_picture(name)) return cached;

    byte_buffer buffer;  // declared before the file: the stream is closed before it goes
    file_handle file = open_picture(name);
    std::printf("(%s", name);
    buffer.reset(allocate_array<uint8_t>(TGA_BUFFER_SIZE, "buffer"));
    picture_parts parts;
    parts.record.reset(allocate<image>("pixel data"));
    // The buffer is installed before the first read, as the stream requires.
    if (std::setvbuf(file.get(), reinterpret_cast<char*>(buffer.get()), _IOFBF, TGA_BUFFER_SIZE) !=
        0)
        error("cannot buffer TGA input");
    long left = file_size(file.get());

    // Header: uncompressed true colour, 24 bits per pixel, top row first.
    uint8_t header[TGA_HEADER_SIZE];
    if (std::fread(header, 1, TGA_HEADER_SIZE, file.get()) != TGA_HEADER_SIZE || header[2] != 2 ||
        header[16] != 24 || header[17] != 32)
        error("Not a valid TGA!");
    image& picture = *parts.record;
    picture.width = static_cast<uint16_t>(header[12] + 256 * header[13]);
    picture.height = static_cast<uint16_t>(header[14] + 256 * header[15]);
    picture.palette = nullptr;
    picture.palette_size = 0;
    if (picture.width == 0 || picture.height == 0) error("TGA file %s has no pixels", name);
    check_picture_size("TGA", name, picture.width, picture.height);

    // The identification field and a colour map, if the file carries one, precede the pixels.
    std::size_t skip = header[0];
    if (header[1] == 1)
        skip += static_cast<std::size_t>(header[5] + 256 * header[6]) * ((header[7] + 7u) / 8);
    std::size_t size = 3 * static_cast<std::size_t>(picture.width) * picture.height;
    if (left >= 0 && static_cast<uint64_t>(left) < TGA_HEADER_SIZE + skip + size)
        error("TGA file %s is truncated", name);
    for (std::size_t i = 0; i < skip; ++i)
        if (std::getc(file.get()) == EOF) error("TGA file %s is truncated", name);

    // A file whose length is known holds all the pixels (checked above) and is read at once; a
    // stream of unknown length is read into room that grows with what it delivers.
    growing_pixels stored(size, "pixel data");
    for (std::size_t done = 0; done < size;) {
        uint8_t* room = stored.reserve(left >= 0 ? size : done + 1);
        const std::size_t chunk = stored.capacity() - done;
        if (std::fread(room + done, 1, chunk, file.get()) != chunk)
            error("TGA file %s is truncated", name);
        done += chunk;
    }
    // Pixels are stored blue, green, red and kept red, green, blue.
    parts.pixels = stored.release();
    uint8_t* pixels = parts.pixels.get();
    for (std::size_t i = 0; i < size; i += 3) std::swap(pixels[i], pixels[i + 2]);

    file.reset();
    buffer.reset();
    std::printf(")");
    return keep_picture(name, parts);
}

image* read_gif(const char* name) {
    if (image* cached = cached_picture(name)) return cached;

    picture_parts parts;
    parts.record.reset(allocate<image>("pixel data"));
    file_handle file = open_picture(name);
    std::printf("(%s", name);
    {
        gif_reader reader(file.get(), name);
        reader.read(parts);
    }
    file.reset();
    std::printf(")");
    return keep_picture(name, parts);
}

color image_map_color(const image_map* map, vector point) {
    ZEFRA_ASSERT(map != nullptr && map->image != nullptr);
    const image& picture = *map->image;
    double x = point.x, y = point.y, z = point.z;

    double u, v;
    switch (map->mapping) {
    case map_spherical: {
        double r = std::sqrt(x * x + y * y + z * z);
        u = std::acos(z / r) / PI;
        v = safe_atan2(y / r, x / r) / (2 * PI) + 0.5;
        break;
    }
    case map_cylindrical:
        u = safe_atan2(y, x) / (2 * PI) + 0.5;
        v = z;
        break;
    case map_toroidal:
        u = safe_atan2(y, x) / (2 * PI) + 0.5;
        v = safe_atan2(y, 1 - std::sqrt(x * x + y * y)) / (2 * PI) + 0.5;
        break;
    case map_planar:
    default:
        u = x;
        v = y;
        break;
    }
    if (map->swap_uv) std::swap(u, v);
    u = u * map->u_range - map->u_offset;
    v = v * map->v_range - map->v_offset;

    if (map->once && (u < 0 || u > 1 || v < 0 || v > 1)) return {0, 0, 0};

    // Rows run downwards while v grows upwards.
    u = unit_fraction(u);
    v = 1 - unit_fraction(v);

    if (map->interpolate == 0) {
        auto column = static_cast<uint64_t>(picture.width * u);
        auto row = static_cast<uint64_t>(picture.height * v);
        return pixel_color(picture, column, row);
    }
    return interpolated_color(picture, u, v);
}

}  // namespace zefra
