// Flat shapes: a star polygon and a ring standing on a floor, a washer made by sweeping the ring,
// and a stack of discs.
options {
    background <0, -1, 0> color red 0.25 green 0.3 blue 0.45
}

camera {
    location <0, 2.4, -5.2>
    look_at <0, 0.75, 0.6>
    fov 66
    aspect 1.333
}

declare Brass = texture {
    color red 0.85 green 0.65 blue 0.25
    ambient 0.15 diffuse 0.6 specular 0.8 roughness 0.03 reflection 0.2
}

plane { y, 0 texture { color red 0.7 green 0.72 blue 0.75 ambient 0.15 diffuse 0.6 } }

// A five-pointed star written as its ten corners, standing upright; its inner corners make it
// non-convex.
polygon {
    <0, 1, 0>, <-0.2469, 0.3398, 0>, <-0.9511, 0.309, 0>, <-0.3994, -0.1298, 0>,
    <-0.5878, -0.809, 0>, <0, -0.42, 0>, <0.5878, -0.809, 0>, <0.3994, -0.1298, 0>,
    <0.9511, 0.309, 0>, <0.2469, 0.3398, 0>
    scale <1.3, 1.3, 1.3> rotate <0, -15, 0> translate <-2.6, 1.4, 0.5>
    texture { color red 0.95 green 0.8 blue 0.1 ambient 0.2 diffuse 0.7 specular 0.5 roughness 0.05 }
}

// A ring: a disc with a hole, standing upright and tilted toward the camera.
declare Ring = disc { <0, 0, 0>, z, 1, 0.55 }
disc {
    Ring rotate <-20, 25, 0> translate <0.1, 1.15, 1>
    texture { color red 0.2 green 0.5 blue 0.9 ambient 0.2 diffuse 0.7 specular 0.4 roughness 0.05 }
}

// A washer: the same ring swept 0.3 units along its axis, lying on the floor.
extrusion { 0.3 disc { Ring } rotate <-90, 0, 0> translate <2.7, 0, -0.6> texture { Brass } }

// A stack of thin discs, each a cylinder of height 0.12, getting smaller toward the top.
cylinder { <2.5, 0.3, 1.8>, <2.5, 0.42, 1.8>, 0.9 texture { Brass } }
cylinder { <2.5, 0.42, 1.8>, <2.5, 0.54, 1.8>, 0.7 texture { Brass } }
cylinder { <2.5, 0.54, 1.8>, <2.5, 0.66, 1.8>, 0.5 texture { Brass } }
cylinder { <2.5, 0, 1.8>, <2.5, 0.3, 1.8>, 0.2 texture { Brass } }

light_source { <-5, 8, -7> color red 0.9 green 0.9 blue 0.9 }
light_source { <6, 5, -5> color red 0.35 green 0.35 blue 0.4 }
