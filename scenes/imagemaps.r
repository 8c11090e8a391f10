// Pictures painted on surfaces with the four mappings. An image map replaces the pigment
// colour; the colour item before it sets the usual ambient and diffuse coefficients. The pictures are made by
// make_pictures.py in this folder and found beside this file from any folder:
//   zefra -iscenes/imagemaps.r -w320 -h240
camera { location <0, 4, -10> look_at <0.5, 1, 0> fov 50 aspect 1.333 }
light_source { <-5, 10, -10> color red 1 green 1 blue 1 }

// Planar: the tiles repeat over the floor (x and z of the texture's own space after the rotate).
plane { y, 0
    texture { color red 1 image_map { tga "tiles.tga" } rotate <90, 0, 0> scale <4, 4, 4> }
}

// Spherical: the globe wrapped once round a ball, interpolated.
declare Globe = image_map { gif "globe.gif" map_type 1 interpolate 1 }
sphere { <-2.5, 1.5, 0>, 1.5 texture { color red 1 image_map { Globe } rotate <0, 30, 0> translate <-2.5, 1.5, 0> } }

// Cylindrical: a column whose side carries the globe picture.
object {
    quadric { <1, 0, 1>, <0, 0, 0>, <0, 0, 0>, -1
        texture { color red 1 image_map { Globe map_type 2 } scale <1, 3, 1> }
    }
    clipped_by { plane { y, 3 } plane { -y, 0 } }
    translate <1.2, 0, 1>
}

// Toroidal: the tiles wrapped round a ring, shown once and swapped.
torus { 1.2, 0.4
    texture { color red 1 specular 0.5 image_map { tga "tiles.tga" map_type 3 uvswap uvrange 1, 1 } }
    rotate <-30, 0, 0>
    translate <3.8, 1, -1>
}
