// A camera given by direction and sky instead of look_at, an image map shifted by uvoffset,
// named colours from an include file, and the remaining options: antialias, cutoff, tolerance.
// Made for 4:3 pictures with several samples: zefra -icamera_options.r -w320 -h240 -I4
include "colours.inc"

options {
    iterations 4
    antialias 0.5       // less jitter than the default 1 - 1/4
    cutoff 0.05         // reflections weaker than this are not traced
    tolerance 0.0005
    depth 6
    background color Sky
}

// Tilted camera: the sky vector leans the picture's up direction to the right.
camera {
    location <0, 2, -8>
    direction <0, -0.15, 1.5>
    sky <0.2, 1, 0>
    aspect 1.333
}

plane { y, 0 texture { color White image_map { tga "tiles.tga" uvoffset 0.5, 0.25 } rotate <90, 0, 0> } }
sphere { <-1.2, 1, 1>, 1 texture { Chrome } }
sphere { <1.2, 1, 1>, 1 texture { color Orange specular 0.5 roughness 0.05 } }
light_source { <-5, 8, -6> color White }
