// Zefra showcase: spheres on a floor, a mirror, a glass ball, a spotlight and a
// soft area light.
options {
    iterations 4
    depth 4
    background <0, -1, 0> color red 0.2 green 0.3 blue 0.55
}

camera {
    location <0, 3, -9>
    look_at <0, 0.8, 0>
    fov 60
    aspect 1.333
}

declare Matte = texture { color red 0.9 green 0.9 blue 0.85 ambient 0.15 diffuse 0.8 }
declare Shiny = texture { color red 1 specular 0.9 roughness 0.02 diffuse 0.7 }
declare Mirror = texture {
    ambient 0 diffuse 0.05 specular 1 roughness 0.01
    reflection color red 0.9 green 0.9 blue 0.9
}
declare Glass = texture {
    ambient 0 diffuse 0 specular 1 roughness 0.005
    reflection color red 0.1 green 0.1 blue 0.1
    refraction color red 0.9 green 0.95 blue 0.9
    ior 1.5
}

// The floor.
plane { y, 0 texture { Matte } }

// A large mirror ball behind, a red ball, a glass ball in front, a small gold ball.
sphere { <-2, 1.5, 3>, 1.5 texture { Mirror } }
sphere { <1.8, 1, 2>, 1 texture { Shiny } }
sphere { <0, 0.9, -1>, 0.9 texture { Glass } }
sphere { <-2.2, 0.5, -1.5>, 0.5 texture { color red 1 green 0.8 blue 0.2 specular 0.6 roughness 0.05 reflection 0.2 } }

composite {
    sphere { <2.7, 0.35, -1>, 0.35 texture { color green 0.8 blue 0.3 } }
    sphere { <3.4, 0.35, -0.4>, 0.35 texture { color blue 0.9 green 0.3 } }
}

// A soft white light above and to the left, and a warm spotlight on the red ball.
light_source { <-6, 10, -6> color red 0.8 green 0.8 blue 0.8 radius 1 }
light_source {
    <6, 8, -3> color red 1 green 0.85 blue 0.6
    spotlight point_at <1.8, 1, 2> tightness 20
}
