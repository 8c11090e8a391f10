// Boxes: a tall box turned about its axis and a flat one tilted about two axes, on a slab. The rotation of a box
// goes into its transform; its faces stay flat and its edges sharp at any angle.

camera {
  location <0, 2.2, -5.5>
  look_at <0, 0, 0.5>
  aspect 1.3333
}

options { background color red 0.2 green 0.2 blue 0.3 }

light_source { <-5, 8, -6> color red 1 green 1 blue 1 }
light_source { <6, 4, -8> color red 0.3 green 0.3 blue 0.3 }

// The floor and a slab as wide, flat boxes.
box { <-6, -1.2, -3>, <6, -1, 6> texture { color red 0.6 green 0.6 blue 0.55 } }
box { <-2.5, -1, -1.5>, <2.5, -0.8, 2.5> texture { color red 0.3 green 0.3 blue 0.35 reflection 0.2 } }

// Corners may be given in any order.
box { <0.6, 1.6, 0.6>, <-0.6, -0.4, -0.6>
  texture { color red 0.9 green 0.35 blue 0.1 specular 0.5 roughness 0.05 }
  rotate <0, 40, 0>
  translate <-1, -0.4, 0.5>
}

// A scaled and turned copy of a declared cube.
declare Cube = box { <-0.5, -0.5, -0.5>, <0.5, 0.5, 0.5> }
box { Cube
  scale <1.6, 0.6, 0.9>
  rotate <0, -30, 15>
  translate <1.2, -0.35, 0.3>
  texture { color red 0.2 green 0.5 blue 0.9 specular 0.4 }
}
