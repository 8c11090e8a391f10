// Spotlights with different tightness and an attenuated point light.
// Made for 4:3 pictures, for example zefra -iscenes/spotlights.r -w320 -h240
camera { location <0, 6, -10> look_at <0, 0, 0> aspect 1.333 }
atmosphere { ambient color red 0.2 green 0.2 blue 0.2 }
plane { y, 0 texture { color red 1 green 1 blue 1 ambient 0.1 } }
sphere { <0, 1, 2>, 1 texture { color red 1 green 1 blue 1 specular 0.5 } }
light_source { <-4, 6, -2> color red 1 spotlight point_at <-2, 0, 0> tightness 10 }
light_source { <4, 6, -2> color green 1 spotlight point_at <2, 0, 0> tightness 80 }
light_source { <0, 3, -3> color blue 3 attenuation 1 }
