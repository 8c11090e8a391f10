// A heart: the sextic (x^2 + 9/4 y^2 + z^2 - 1)^3 - x^2 z^3 - 9/80 y^2 z^3 = 0, written with the
// solid side positive, turned so that its point faces down. Orders above 4 are always solved by
// the Sturm method; the bounding sphere keeps the rays that miss it cheap.
options {
    background <0, -1, 0> color red 0.35 green 0.15 blue 0.25
}

camera {
    location <0, 1.5, -5>
    look_at <0, 0, 0>
    fov 40
    aspect 1.333
}

object {
    algebraic {
        $ x^2*z^3 + 0.1125*y^2*z^3 = (x^2 + 2.25*y^2 + z^2 - 1)^3 $
        closed
        rotate <-90, 0, 0>
        texture {
            color red 0.9 green 0.08 blue 0.15
            ambient 0.2 diffuse 0.7 specular 0.6 roughness 0.04
        }
    }
    bounded_by { sphere { <0, 0, 0>, 1.6 } }
    rotate <0, 20, 0>
}

plane { y, -1.4 texture { color red 0.9 green 0.85 blue 0.85 ambient 0.15 diffuse 0.6 } }

light_source { <-4, 6, -6> color red 1 green 1 blue 1 }
light_source { <5, 2, -3> color red 0.3 green 0.3 blue 0.4 }
