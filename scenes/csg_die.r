// A die cut from a rounded cube with its pips drilled out, beside a glass lens.
// The die is an intersection: a cube, a sphere that rounds its corners, and one inverse
// sphere per pip (an intersection with an inverse member subtracts it).
// The lens is the intersection of two overlapping spheres.

camera {
  location <0, 2.4, -4.6>
  look_at <0, 0, 0>
  aspect 1.3333
}

options { background color red 0.35 green 0.45 blue 0.6 }

light_source { <-6, 10, -8> color red 1 green 1 blue 1 }
light_source { <8, 6, -3> color red 0.4 green 0.4 blue 0.4 }

plane { y, -1
  texture { color red 0.8 green 0.75 blue 0.65 }
}

declare Pip = sphere { <0, 0, 0>, 0.22 inverse }

intersection {
  box { <-1, -1, -1>, <1, 1, 1> }
  sphere { <0, 0, 0>, 1.42 }
  // one: the face towards the viewer (z = -1)
  sphere { Pip translate <0, 0, -1.08> }
  // six: the face on the right (x = 1)
  sphere { Pip translate <1.08, 0.5, 0.5> }
  sphere { Pip translate <1.08, 0.5, 0> }
  sphere { Pip translate <1.08, 0.5, -0.5> }
  sphere { Pip translate <1.08, -0.5, 0.5> }
  sphere { Pip translate <1.08, -0.5, 0> }
  sphere { Pip translate <1.08, -0.5, -0.5> }
  // two: the top (y = 1)
  sphere { Pip translate <-0.45, 1.08, -0.45> }
  sphere { Pip translate <0.45, 1.08, 0.45> }
  texture { color red 0.95 green 0.95 blue 0.9 specular 0.6 roughness 0.05 }
  rotate <0, 35, 0>
  translate <-1.2, 0, 0>
}

intersection {
  sphere { <0, 0, -1.6>, 2 }
  sphere { <0, 0, 1.6>, 2 }
  texture {
    color red 0.9 green 1 blue 0.95
    ambient 0.05 diffuse 0.1
    specular 0.8 roughness 0.02
    refraction 0.9 ior 1.5 reflection 0.1
  }
  rotate <0, 65, 0>
  translate <1.5, 0.2, 0.3>
}
