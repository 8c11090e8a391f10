// Image maps: pictures read from Targa and GIF files, shared through a small cache, and the
// lookup that paints them onto a surface through one of four (u, v) mappings.
#pragma once

#include <cstdint>

#include "math/color.h"
#include "math/raymath.h"

namespace zefra {

// One decoded picture, rows from the top down, each row left to right. True-colour pictures
// (palette_size 0) hold three bytes red, green, blue per pixel; palette pictures hold one
// palette index per pixel. Pictures are shared and stay in memory until the program ends.
struct image {
    uint16_t width;
    uint16_t height;
    uint8_t* palette;  // palette_size entries of red, green, blue, or null
    uint8_t* pixels;
    uint16_t palette_size;
};

enum map_type : uint8_t {
    map_planar = 0,
    map_spherical = 1,
    map_cylindrical = 2,
    map_toroidal = 3
};

struct image_map {
    zefra::image* image = nullptr;
    map_type mapping = map_planar;
    uint8_t once = 0;
    uint8_t interpolate = 0;
    uint8_t swap_uv = 0;
    double u_offset = 0.0;
    double v_offset = 0.0;
    double u_range = 1.0;
    double v_range = 1.0;
};

// Number of pictures the cache remembers by file name; later pictures are read every time.
constexpr int IMAGE_CACHE_SIZE = 20;

image_map* new_image_map();
// Copies every field; both maps then share one picture.
void copy_image_map(image_map* dst, const image_map* src);
// Releases the record only; the picture stays (it may be shared and cached).
void free_image_map(image_map* map);

// Both readers return the cached picture when the same name was read before. Any fault in
// the file is fatal through error().
image* read_tga(const char* name);
image* read_gif(const char* name);

// Forgets every cached name. Pictures already handed out stay valid.
void reset_image_cache();
// Empties the cache and frees every picture read so far; image maps that still point to one
// must not be used afterwards (in-process reruns: tests, fuzz harnesses).
void release_pictures();

// The colour of the map's picture at a point given in the texture's own coordinates;
// each component lies in [0, 1].
color image_map_color(const image_map* map, vector point);

}  // namespace zefra
