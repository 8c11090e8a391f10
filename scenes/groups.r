// Composites and object blocks: one declared group placed three times, each with its own
// texture inherited by the members that have none.
// Made for 4:3 pictures, for example zefra -iscenes/groups.r -w320 -h240
camera { location <0, 5, -12> look_at <0, 0.5, 0> aspect 1.333 }
plane { y, 0 texture { color red 0.6 green 0.7 blue 0.6 } }
declare Snowman = composite {
    sphere { <0, 0.8, 0>, 0.8 }
    sphere { <0, 2.0, 0>, 0.55 }
    sphere { <0, 2.9, 0>, 0.38 }
    sphere { <0, 2.95, -0.35>, 0.08 texture { color red 1 green 0.4 } }
}
composite { Snowman texture { color red 1 green 1 blue 1 } translate <-3, 0, 0> }
composite { Snowman texture { color red 0.7 green 0.8 blue 1 } }
object { Snowman texture { color red 1 green 0.9 blue 0.6 } scale <0.7, 0.7, 0.7> translate <3, 0, 0> }
light_source { <-5, 10, -10> color red 1 green 1 blue 1 }
