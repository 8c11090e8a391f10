// A cone and a cylinder written as quadrics, capped with planes in CSG intersections.
// quadric { <a, b, c>, <d, e, f>, <g, h, i>, j } is the solid where
// a x^2 + b y^2 + c z^2 + d xy + e yz + f xz + g x + h y + i z + j < 0.

camera {
  location <0, 2.2, -6.5>
  look_at <0, 0.3, 0>
  aspect 1.3333
}

options { background color red 0.55 green 0.6 blue 0.7 }

light_source { <-6, 9, -7> color red 1 green 1 blue 1 }

plane { y, -1 texture { color red 0.5 green 0.55 blue 0.5 } }

// Infinite cylinder x^2 + z^2 < 0.64 (radius 0.8 about the y axis), cut to -1 < y < 1.5.
intersection {
  quadric { <1, 0, 1>, <0, 0, 0>, <0, 0, 0>, -0.64 }
  plane { y, 1.5 }
  plane { -y, 1 }
  texture { color red 0.85 green 0.2 blue 0.15 specular 0.6 roughness 0.03 }
  translate <-1.6, 0, 0>
}

// Double cone x^2 + z^2 < (y / 2)^2: the inside is around the axis, so its upper nappe
// between y = 0 and y = 2.4 becomes a cone standing on its tip; turned over and moved down it
// stands on its base.
intersection {
  quadric { <1, -0.25, 1>, <0, 0, 0>, <0, 0, 0>, 0 }
  plane { y, 2.4 }
  plane { -y, 0 }
  texture { color red 0.2 green 0.45 blue 0.9 specular 0.6 roughness 0.03 }
  rotate <180, 0, 0>
  translate <1.6, 1.4, 0>
}

// An open quadric with nothing to cap it: a paraboloid y = x^2 + z^2 cut by a clipping box.
object {
  quadric { <1, 0, 1>, <0, 0, 0>, <0, -1, 0>, 0 }
  clipped_by { box { <-0.6, -0.1, -0.6>, <0.6, 0.5, 0.6> } }
  texture { color red 0.9 green 0.8 blue 0.2 }
  translate <0, -0.9, -1.8>
}
