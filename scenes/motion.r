// Motion blur: moving objects are drawn at a random time of the shutter interval for each
// sample. Render with many samples: zefra -iscenes/motion.r -I16 -w320 -h240
options { time 0, 1 }
camera { location <0, 2, -8> look_at <0, 0.8, 0> aspect 1.333 }
plane { y, 0 texture { color red 0.7 green 0.7 blue 0.7 } }
object { sphere { <-2, 1, 0>, 0.8 texture { color red 1 green 0.2 } } speed <1.5, 0, 0> }
sphere { <1.5, 1, 0>, 0.8 texture { color blue 1 green 0.4 } }
composite {
    sphere { <0, 0.3, -2>, 0.3 texture { color green 1 } }
    sphere { <1, 0.3, -2>, 0.3 texture { color green 1 red 1 } }
    speed <0, 0.8, 0>
}
light_source { <3, 8, -6> color red 1 green 1 blue 1 }
