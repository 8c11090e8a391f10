// Bounding and clipping objects. A bounding sphere lets rays skip a whole group; clipping
// cuts holes: a bowl is a sphere clipped by a plane, seen from above.
// Made for 4:3 pictures, for example zefra -iscenes/bounds.r -w320 -h240
camera { location <0, 6, -9> look_at <0, 0.5, 0> aspect 1.333 }
plane { y, -1 texture { color red 0.8 green 0.8 blue 0.8 } }
composite {
    sphere { <-0.6, 0, 0>, 0.5 } sphere { <0.6, 0, 0>, 0.5 } sphere { <0, 0, 0.6>, 0.5 }
    bounded_by { sphere { <0, 0, 0.2>, 1.3 } }
    texture { color blue 1 green 0.5 }
    translate <-2.5, 0, 0>
}
// The bowl: a hollow half sphere.
object {
    sphere { <0, 0, 0>, 1.5 texture { color red 1 green 0.8 blue 0.3 } }
    clipped_by { plane { y, 0.3 } }
    translate <2, 0, 1>
}
// A sphere with a slice taken out by a second, inverse-sided clip.
object {
    sphere { <0, 0, 0>, 1 texture { color red 0.9 green 0.2 blue 0.2 } }
    clipped_by { plane { x, 0.5 } plane { z, -0.3 inverse } }
    translate <0, 0, -2>
}
light_source { <-4, 10, -8> color red 1 green 1 blue 1 }
