// Benchmark scene csg for POV-Ray, written by bench/scenes.py: the same scene as csg.r for
// Zefra. Dice (a cube rounded by a sphere, pips subtracted), a lens, a snowman and a hollow
// cube: CSG intersections and unions, each in a bounding solid.
// Render with: povray +WT1 -D -A File_Gamma=1.0 +FT +W512 +H512 +Icsg.pov +Ocsg.tga
// Matched to Zefra: linear colour (assumed_gamma 1 and File_Gamma=1.0); reflections 3 deep
// (max_trace_level 4) at any weight (adc_bailout 0); Phong highlights (phong_size is 1 /
// roughness); lights without fall-off; the rays through pixel corners (the direction is moved by
// half a pixel up and left).
// Differs from Zefra's: Colours brighter than white are clipped channel by channel (Zefra scales
// the colour down to keep its hue), so highlights on saturated colours are whiter; colours are
// rounded to bytes (Zefra truncates).
#version 3.7;
global_settings { assumed_gamma 1.0 max_trace_level 4 adc_bailout 0 }
camera {
  perspective
  location <0, 4.5, -8>
  direction <-0.00136759285, -0.466679058, 0.884427796>
  right <1.40041508, 0, 0>
  up <0, 1.23766992, 0.655237018>
}
background { color rgb <0.35, 0.45, 0.6> }
light_source { <-6, 10, -8> color rgb <1, 1, 1> }
light_source { <8, 6, -3> color rgb <0.4, 0.4, 0.4> }
plane { <0, 1, 0>, -1 texture { pigment { rgb <0.8, 0.75, 0.65> } finish { ambient 0.2 diffuse 0.6 } } }
object {
  intersection {
    box { <-1, -1, -1>, <1, 1, 1> }
    sphere { <0, 0, 0>, 1.42 }
    sphere { <0, 0, -1.08>, 0.22 inverse }
    sphere { <1.08, 0.5, 0.5>, 0.22 inverse }
    sphere { <1.08, 0.5, 0>, 0.22 inverse }
    sphere { <1.08, 0.5, -0.5>, 0.22 inverse }
    sphere { <1.08, -0.5, 0.5>, 0.22 inverse }
    sphere { <1.08, -0.5, 0>, 0.22 inverse }
    sphere { <1.08, -0.5, -0.5>, 0.22 inverse }
    sphere { <-0.45, 1.08, -0.45>, 0.22 inverse }
    sphere { <0.45, 1.08, 0.45>, 0.22 inverse }
    texture { pigment { rgb <0.95, 0.95, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.6 phong_size 20 } }
  }
  bounded_by { box { <-1, -1, -1>, <1, 1, 1> } }
  rotate <0, 20, 0>
  translate <-3, 0, 2>
}
object {
  intersection {
    box { <-1, -1, -1>, <1, 1, 1> }
    sphere { <0, 0, 0>, 1.42 }
    sphere { <0, 0, -1.08>, 0.22 inverse }
    sphere { <1.08, 0.5, 0.5>, 0.22 inverse }
    sphere { <1.08, 0.5, 0>, 0.22 inverse }
    sphere { <1.08, 0.5, -0.5>, 0.22 inverse }
    sphere { <1.08, -0.5, 0.5>, 0.22 inverse }
    sphere { <1.08, -0.5, 0>, 0.22 inverse }
    sphere { <1.08, -0.5, -0.5>, 0.22 inverse }
    sphere { <-0.45, 1.08, -0.45>, 0.22 inverse }
    sphere { <0.45, 1.08, 0.45>, 0.22 inverse }
    texture { pigment { rgb <0.85, 0.2, 0.15> } finish { ambient 0.2 diffuse 0.6 phong 0.6 phong_size 20 } }
  }
  bounded_by { box { <-1, -1, -1>, <1, 1, 1> } }
  rotate <0, 45, 0>
  translate <0, 0, 2>
}
object {
  intersection {
    box { <-1, -1, -1>, <1, 1, 1> }
    sphere { <0, 0, 0>, 1.42 }
    sphere { <0, 0, -1.08>, 0.22 inverse }
    sphere { <1.08, 0.5, 0.5>, 0.22 inverse }
    sphere { <1.08, 0.5, 0>, 0.22 inverse }
    sphere { <1.08, 0.5, -0.5>, 0.22 inverse }
    sphere { <1.08, -0.5, 0.5>, 0.22 inverse }
    sphere { <1.08, -0.5, 0>, 0.22 inverse }
    sphere { <1.08, -0.5, -0.5>, 0.22 inverse }
    sphere { <-0.45, 1.08, -0.45>, 0.22 inverse }
    sphere { <0.45, 1.08, 0.45>, 0.22 inverse }
    texture { pigment { rgb <0.2, 0.4, 0.85> } finish { ambient 0.2 diffuse 0.6 phong 0.6 phong_size 20 } }
  }
  bounded_by { box { <-1, -1, -1>, <1, 1, 1> } }
  rotate <0, 70, 0>
  translate <3, 0, 2>
}
object {
  intersection {
    sphere { <0, 0, -1.6>, 2 }
    sphere { <0, 0, 1.6>, 2 }
    texture { pigment { rgb <0.9, 0.9, 0.95> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.27, 0.27, 0.285> } }
  }
  bounded_by { sphere { <0, 0, 0>, 1.25 } }
  rotate <0, -25, 0>
  translate <-3, 0.25, -1.5>
}
object {
  union {
    sphere { <0, -0.3, 0>, 0.7 }
    sphere { <0, 0.6, 0>, 0.5 }
    sphere { <0, 1.3, 0>, 0.35 }
    texture { pigment { rgb <0.9, 0.9, 0.85> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } }
  }
  bounded_by { box { <-0.71, -1.01, -0.71>, <0.71, 1.66, 0.71> } }
  translate <0, 0, -1.5>
}
object {
  intersection {
    box { <-0.9, -0.9, -0.9>, <0.9, 0.9, 0.9> }
    sphere { <0, 0, 0>, 1.15 inverse }
    cylinder { <0, 0, -2>, <0, 0, 2>, 0.45 inverse }
    cylinder { <-2, 0, 0>, <2, 0, 0>, 0.45 inverse }
    cylinder { <0, -2, 0>, <0, 2, 0>, 0.45 inverse }
    texture { pigment { rgb <0.3, 0.7, 0.35> } finish { ambient 0.2 diffuse 0.6 phong 0.5 phong_size 20 } }
  }
  bounded_by { box { <-0.9, -0.9, -0.9>, <0.9, 0.9, 0.9> } }
  rotate <0, 30, 0>
  translate <3, -0.1, -1.5>
}
