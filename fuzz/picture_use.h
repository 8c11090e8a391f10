// Uses a decoded picture: every stored byte goes into the checksum, and colours are looked up
// through each mapping with and without interpolation, so that a reader's fault cannot be
// optimised away and the look-up meets every picture shape the readers let through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "shading/image_map.h"

namespace zefra_fuzz {

inline void use_picture(zefra::image* picture) {
    using namespace zefra;
    mix(picture->width);
    mix(picture->height);
    mix(picture->palette_size);
    const std::size_t pixels = static_cast<std::size_t>(picture->width) * picture->height;
    if (picture->palette_size != 0) {
        mix_bytes(picture->palette, 3u * picture->palette_size);
        mix_bytes(picture->pixels, pixels);
    } else {
        mix_bytes(picture->pixels, 3 * pixels);
    }
    image_map map;
    map.image = picture;
    static const vector points[] = {{0, 0, 0},       {0.5, 0.5, 0.5},   {1, 1, 1},
                                    {-0.25, 1.75, 3}, {0.999, -0.001, 0}, {1e-300, -1e300, 2}};
    for (int mapping = 0; mapping < 4; ++mapping)
        for (int interpolate = 0; interpolate < 2; ++interpolate) {
            map.mapping = static_cast<map_type>(mapping);
            map.interpolate = static_cast<uint8_t>(interpolate);
            for (const vector& p : points) {
                const color c = image_map_color(&map, p);
                if (!(c.r >= 0 && c.r <= 1 && c.g >= 0 && c.g <= 1 && c.b >= 0 && c.b <= 1))
                    __builtin_trap();
                mix_double(c.r + 2 * c.g + 4 * c.b);
            }
        }
}

}  // namespace zefra_fuzz
