// Extrusions: a letter Z swept from its outline, a gear with a bore (a swept polygon with a
// cylinder subtracted), a rounded slot swept from a union, and a half-open tube.
options {
    background <0, -1, 0> color red 0.2 green 0.22 blue 0.35
}

camera {
    location <0.3, 3.4, -5.6>
    look_at <0.2, 0.7, 0.6>
    fov 62
    aspect 1.333
}

plane { y, 0 texture { color red 0.75 green 0.75 blue 0.72 ambient 0.15 diffuse 0.6 reflection 0.15 } }

// The letter: its outline in the plane z = 0, swept 0.6 along z, then stood upright.
extrusion {
    0.6
    polygon {
        <0, 0, 0>, <3, 0, 0>, <3, 0.7, 0>, <1.2, 0.7, 0>, <3, 3.3, 0>,
        <3, 4, 0>, <0, 4, 0>, <0, 3.3, 0>, <1.8, 3.3, 0>, <0, 0.7, 0>
    }
    scale <0.6, 0.6, 1> rotate <0, -20, 0> translate <-3.6, 0, 0.8>
    texture { color red 0.85 green 0.15 blue 0.1 ambient 0.15 diffuse 0.7 specular 0.6 roughness 0.04 }
}

// The gear: twelve teeth swept 0.4, lying flat, with a cylinder taken out of its middle.
intersection {
    extrusion {
        0.4
        polygon {
            <1, 0, 0>, <1.2475, 0.0785, 0>, <1.2155, 0.2918, 0>, <0.9558, 0.294, 0>,
            <0.866, 0.5, 0>, <1.0412, 0.6917, 0>, <0.9067, 0.8604, 0>, <0.6807, 0.7325, 0>,
            <0.5, 0.866, 0>, <0.5558, 1.1196, 0>, <0.355, 1.1985, 0>, <0.2233, 0.9748, 0>,
            <0, 1, 0>, <-0.0785, 1.2475, 0>, <-0.2918, 1.2155, 0>, <-0.294, 0.9558, 0>,
            <-0.5, 0.866, 0>, <-0.6917, 1.0412, 0>, <-0.8604, 0.9067, 0>, <-0.7325, 0.6807, 0>,
            <-0.866, 0.5, 0>, <-1.1196, 0.5558, 0>, <-1.1985, 0.355, 0>, <-0.9748, 0.2233, 0>,
            <-1, 0, 0>, <-1.2475, -0.0785, 0>, <-1.2155, -0.2918, 0>, <-0.9558, -0.294, 0>,
            <-0.866, -0.5, 0>, <-1.0412, -0.6917, 0>, <-0.9067, -0.8604, 0>, <-0.6807, -0.7325, 0>,
            <-0.5, -0.866, 0>, <-0.5558, -1.1196, 0>, <-0.355, -1.1985, 0>, <-0.2233, -0.9748, 0>,
            <0, -1, 0>, <0.0785, -1.2475, 0>, <0.2918, -1.2155, 0>, <0.294, -0.9558, 0>,
            <0.5, -0.866, 0>, <0.6917, -1.0412, 0>, <0.8604, -0.9067, 0>, <0.7325, -0.6807, 0>,
            <0.866, -0.5, 0>, <1.1196, -0.5558, 0>, <1.1985, -0.355, 0>, <0.9748, -0.2233, 0>
        }
        rotate <-90, 0, 0>
    }
    cylinder { <0, -1, 0>, <0, 1, 0>, 0.35 inverse }
    scale <1.4, 1.4, 1.4> rotate <0, 10, 0> translate <0.4, 0, 0.6>
    texture { color red 0.75 green 0.75 blue 0.8 ambient 0.15 diffuse 0.6 specular 0.9 roughness 0.02 reflection 0.25 }
}

// A slot with round ends: a box and two spheres united, swept 0.3 upward.
extrusion {
    0.3
    union {
        box { <-0.6, -0.35, -1>, <0.6, 0.35, 1> }
        sphere { <-0.6, 0, 0>, 0.35 }
        sphere { <0.6, 0, 0>, 0.35 }
    }
    rotate <-90, 0, 0> rotate <0, 15, 0> translate <2.3, 0, -1.2>
    texture { color red 0.2 green 0.55 blue 0.3 ambient 0.15 diffuse 0.7 specular 0.5 roughness 0.05 }
}

// A tube open at both ends, lying on its side: one sees into it.
extrusion {
    2 sphere { <0, 0, 0>, 0.45 } open 0
    rotate <0, -35, 0> translate <2.4, 0.45, 0.6>
    texture { color red 0.9 green 0.6 blue 0.2 ambient 0.25 diffuse 0.6 specular 0.5 roughness 0.05 }
}

light_source { <-5, 9, -7> color red 0.9 green 0.9 blue 0.9 }
light_source { <7, 6, -5> color red 0.35 green 0.35 blue 0.4 }
