// Superquadrics from a star to a cube: the same solid |x|^e + |y|^e + |z|^e < 1 with the
// exponent growing from left to right, then a rounded box stretched by a scale and a pillow with
// unequal exponents.
options {
    background <0, -1, 0> color red 0.2 green 0.25 blue 0.4
}

camera {
    location <0, 3.2, -8.5>
    look_at <0, 0.2, 0.6>
    fov 62
    aspect 1.333
}

declare Enamel = texture {
    color red 0.9 green 0.5 blue 0.2
    ambient 0.15 diffuse 0.7 specular 0.6 roughness 0.04
}

plane { y, -1 texture { color red 0.75 green 0.75 blue 0.7 ambient 0.15 diffuse 0.6 reflection 0.2 } }

// Front row: exponents 0.5 (a star), 1 (an octahedron), 2 (a sphere), 4 and 10 (rounded cubes).
superq { <0.5, 0.5, 0.5> scale <1.3, 1.3, 1.3> rotate <20, 30, 0> translate <-4.4, 0.3, -1> texture { Enamel } }
superq { <1, 1, 1> rotate <0, 30, 0> translate <-2.2, 0, -1> texture { Enamel } }
superq { <2, 2, 2> translate <0, 0, -1> texture { Enamel } }
superq { <4, 4, 4> rotate <0, 30, 0> translate <2.2, 0, -1> texture { Enamel } }
superq { <10, 10, 10> rotate <0, 30, 0> translate <4.4, 0, -1> texture { Enamel } }

// Back row: a rounded slab and a pillow, flat along one axis and round along another.
superq {
    <8, 8, 8> scale <2, 0.5, 1> rotate <0, -20, 0> translate <-2, -0.5, 2.5>
    texture { color red 0.3 green 0.6 blue 0.9 ambient 0.15 diffuse 0.7 specular 0.5 roughness 0.05 }
}
superq {
    <2, 6, 2.5> scale <1.4, 0.7, 1.4> rotate <0, 20, 0> translate <2.5, -0.3, 2.5>
    texture { color red 0.4 green 0.8 blue 0.4 ambient 0.15 diffuse 0.7 specular 0.5 roughness 0.05 }
}

light_source { <-6, 10, -8> color red 0.9 green 0.9 blue 0.9 }
light_source { <8, 6, -6> color red 0.35 green 0.35 blue 0.4 }
