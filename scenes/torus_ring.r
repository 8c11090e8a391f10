// Three linked rings on a mirror floor: tori turned about x and z, one solved by the Sturm
// method, and a glass ring in front.
options {
    depth 3
    background <0, -1, 0> color red 0.25 green 0.3 blue 0.5
}

camera {
    location <0, 4, -10>
    look_at <0, 1.2, 0>
    fov 50
    aspect 1.333
}

declare Gold = texture {
    color red 1 green 0.75 blue 0.3
    ambient 0.15 diffuse 0.7 specular 0.8 roughness 0.03 reflection 0.25
}
declare Ring = torus { 1.2, 0.3 }

plane { y, 0 texture { color red 0.8 green 0.8 blue 0.85 ambient 0.1 diffuse 0.6 reflection 0.3 } }

// The chain: each ring passes through the hole of its neighbour.
torus { Ring rotate <90, 0, 0> translate <-1.5, 1.8, 0> texture { Gold } }
torus {
    Ring translate <0, 1.8, 0>
    texture { color red 0.85 green 0.2 blue 0.15 specular 0.7 roughness 0.05 }
}
torus { Ring sturm rotate <90, 0, 0> translate <1.5, 1.8, 0> texture { Gold } }

// A flat glass ring lying on the floor in front.
torus {
    0.9, 0.25 translate <0, 0.25, -3>
    texture {
        ambient 0 diffuse 0.05 specular 1 roughness 0.01
        reflection color red 0.1 green 0.1 blue 0.1
        refraction color red 0.85 green 0.95 blue 0.9
        ior 1.5
    }
}

light_source { <-5, 10, -8> color red 0.9 green 0.9 blue 0.9 }
light_source { <6, 6, -4> color red 0.4 green 0.4 blue 0.5 }
