// Reflection and refraction, sharp and blurred. Without a pigment the coefficients are given as
// colours (a bare number would multiply the black default).
// Made for 4:3 pictures, for example zefra -iscenes/mirrors.r -w320 -h240
options { depth 5 background <0, -1, 0> color red 0.3 green 0.4 blue 0.7 }
camera { location <0, 3, -8> look_at <0, 1, 0> aspect 1.333 }
plane { y, 0 texture { color red 0.8 green 0.8 blue 0.7 } }
declare Silver = color red 0.9 green 0.9 blue 0.9
declare Clear = color red 0.95 green 0.95 blue 0.95
// Sharp mirror, blurred mirror, clear glass, frosted glass.
sphere { <-3, 1, 1>, 1 texture { reflection color Silver specular color Silver roughness 0.01 } }
sphere { <-1, 1, 1>, 1 texture { reflection color Silver reflect_angle 4 } }
sphere { <1, 1, 1>, 1 texture { refraction color Clear ior 1.5 specular color Clear roughness 0.005 } }
sphere { <3, 1, 1>, 1 texture { refraction color Clear ior 1.5 refract_angle 6 } }
sphere { <0, 0.5, 5>, 0.5 texture { color red 1 green 0.5 } }
light_source { <4, 10, -6> color red 1 green 1 blue 1 }
