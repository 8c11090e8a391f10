// Hard shadows from a point light and soft shadows from an area light.
// Render with several samples for smooth penumbras: zefra -iscenes/shadows.r -I8 -w320 -h240
camera { location <0, 4, -8> look_at <0, 0.5, 0> aspect 1.333 }
plane { y, 0 texture { color red 0.9 green 0.9 blue 0.9 } }
sphere { <-1.5, 1, 0>, 1 texture { color red 1 green 0.3 blue 0.2 } }
sphere { <1.5, 1, 0>, 1 texture { color red 0.2 green 0.4 blue 1 } }
// A hard light on the left, a soft one (radius 1.5) on the right.
light_source { <-6, 8, -2> color red 0.6 green 0.6 blue 0.6 }
light_source { <6, 8, -2> color red 0.6 green 0.6 blue 0.6 radius 1.5 }
