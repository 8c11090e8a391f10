// The showcase scene (demo.r) seen from a camera that flies once round it while a blue ball
// jumps in the middle: every value of `clock` from 0 to 1 is a frame.
//     zefra -iscenes/animation.r -oframe.png -w320 -h240 -f24 -k0,0.9583 -j0
// (the clock stops one frame short of 1: that frame would be the first one again)
include "demo.r"

camera {
    location <0, 3, -9>
    look_at <0, 0.8, 0>
    fov 60
    aspect 1.333
    rotate <0, 360 * clock, 0>
}

// Up and down once: on the floor at the start and the end, 1.6 above it half way.
declare Height = 0.45 + 6.4 * clock * (1 - clock)
sphere {
    <0.9, Height, -2.6>, 0.45
    texture { color red 0.2 green 0.4 blue 1 specular 0.8 roughness 0.02 }
}
