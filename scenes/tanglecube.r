// A quartic blob, the tangle cube x^4 - 5x^2 + y^4 - 5y^2 + z^4 - 5z^2 + 11.8 = 0, written
// with its solid side positive and solved by the Sturm method, next to a closed-form quartic
// of the same kind: a rounded cube x^4 + y^4 + z^4 = 1.
options {
    background <0, -1, 0> color red 0.15 green 0.25 blue 0.35
}

camera {
    location <0, 5, -11>
    look_at <0, 0.5, 0>
    fov 50
    aspect 1.333
}

object {
    algebraic {
        $ 5*x^2 + 5*y^2 + 5*z^2 = x^4 + y^4 + z^4 + 11.8 $
        sturm
        rotate <20, 35, 0>
        texture {
            color red 0.3 green 0.75 blue 0.45
            ambient 0.2 diffuse 0.7 specular 0.7 roughness 0.03
        }
    }
    bounded_by { sphere { <0, 0, 0>, 3.5 } }
    translate <-1.6, 1.2, 0>
}

object {
    algebraic {
        $ 1 = x^4 + y^4 + z^4 $
        rotate <0, 30, 0>
        texture {
            color red 0.95 green 0.7 blue 0.2
            ambient 0.2 diffuse 0.7 specular 0.6 roughness 0.05 reflection 0.15
        }
    }
    bounded_by { sphere { <0, 0, 0>, 1.4 } }
    translate <3.3, -0.7, -1>
}

plane {
    y, -1.7
    texture { color red 0.85 green 0.85 blue 0.85 ambient 0.15 diffuse 0.6 reflection 0.2 }
}

light_source { <-6, 10, -8> color red 1 green 1 blue 1 }
light_source { <8, 4, -6> color red 0.3 green 0.3 blue 0.35 }
