// Pipework: runs of cylinders joined by spheres at the bends, flanges made of short wide
// cylinders, and a cut-open pipe (a cylinder with a thinner one subtracted, then halved).
options {
    background <0, -1, 0> color red 0.3 green 0.32 blue 0.4
}

camera {
    location <1, 4.5, -8>
    look_at <0.5, 1.3, 0.5>
    fov 60
    aspect 1.333
}

declare Steel = texture {
    color red 0.6 green 0.62 blue 0.66
    ambient 0.15 diffuse 0.55 specular 0.9 roughness 0.02 reflection 0.3
}
declare Paint = texture {
    color red 0.15 green 0.45 blue 0.75
    ambient 0.15 diffuse 0.7 specular 0.5 roughness 0.05
}

plane { y, 0 texture { color red 0.55 green 0.5 blue 0.45 ambient 0.15 diffuse 0.7 } }
plane { z, 3 texture { color red 0.8 green 0.78 blue 0.7 ambient 0.2 diffuse 0.6 } }

// A blue run from the wall down to the floor: out of the wall, across, down, along the floor.
declare R = 0.22
composite {
    cylinder { <-3.5, 2.6, 3>, <-3.5, 2.6, 1>, R }
    sphere { <-3.5, 2.6, 1>, R }
    cylinder { <-3.5, 2.6, 1>, <-0.5, 2.6, 1>, R }
    sphere { <-0.5, 2.6, 1>, R }
    cylinder { <-0.5, 2.6, 1>, <-0.5, 0.5, 1>, R }
    sphere { <-0.5, 0.5, 1>, R }
    cylinder { <-0.5, 0.5, 1>, <-0.5, 0.5, -1.5>, R }
    // Flanges where the run leaves the wall and at the end.
    cylinder { <-3.5, 2.6, 3>, <-3.5, 2.6, 2.8>, 0.4 }
    cylinder { <-0.5, 0.5, -1.5>, <-0.5, 0.5, -1.3>, 0.4 }
    texture { Paint }
}

// A slanted steel pipe on two supports.
cylinder { <1, 0.9, -1.5>, <3.5, 2.2, 2.5>, 0.3 texture { Steel } }
cylinder { <1.3, 0, -1>, <1.3, 1.05, -1>, 0.12 texture { Steel } }
cylinder { <3, 0, 1.7>, <3, 1.9, 1.7>, 0.12 texture { Steel } }

// A pipe cut open along its length: the wall between radii 0.35 and 0.45, the upper half gone.
intersection {
    cylinder { <-1.5, 0.46, -2.5>, <1.5, 0.46, -2.5>, 0.45 }
    cylinder { <-1.6, 0.46, -2.5>, <1.6, 0.46, -2.5>, 0.35 inverse }
    plane { y, 0.46 }
    texture { color red 0.8 green 0.4 blue 0.15 ambient 0.2 diffuse 0.7 specular 0.4 roughness 0.05 }
}

light_source { <-4, 8, -6> color red 0.85 green 0.85 blue 0.85 }
light_source { <6, 5, -5> color red 0.35 green 0.35 blue 0.4 }
