// Benchmark scene quadrics for POV-Ray, written by bench/scenes.py: the same scene as quadrics.r
// for Zefra. Quadrics: a cylinder, a cone and a hyperboloid capped by planes, an ellipsoid, a
// paraboloid clipped by a box and a lying cylinder, each in a bounding box.
// Render with: povray +WT1 -D -A File_Gamma=1.0 +FT +W512 +H512 +Iquadrics.pov +Oquadrics.tga
// Matched to Zefra: linear colour (assumed_gamma 1 and File_Gamma=1.0); reflections 3 deep
// (max_trace_level 4) at any weight (adc_bailout 0); Phong highlights (phong_size is 1 /
// roughness); lights without fall-off; the rays through pixel corners (the direction is moved by
// half a pixel up and left).
// Differs from Zefra's: Colours brighter than white are clipped channel by channel (Zefra scales
// the colour down to keep its hue), so highlights on saturated colours are whiter; colours are
// rounded to bytes (Zefra truncates). The ellipsoid's "closed" (Zefra's inside test by counting
// crossings) has no counterpart; the picture is the same.
#version 3.7;
global_settings { assumed_gamma 1.0 max_trace_level 4 adc_bailout 0 }
camera {
  perspective
  location <0, 3.5, -7>
  direction <-0.00136759285, -0.401486836, 0.915865815>
  right <1.40041508, 0, 0>
  up <0, 1.28182097, 0.564001227>
}
background { color rgb <0.55, 0.6, 0.7> }
light_source { <-6, 9, -7> color rgb <1, 1, 1> }
light_source { <7, 5, -5> color rgb <0.3, 0.3, 0.35> }
plane { <0, 1, 0>, -1 texture { pigment { rgb <0.5, 0.55, 0.5> } finish { ambient 0.2 diffuse 0.6 } } }
object {
  intersection {
    quadric { <1, 0, 1>, <0, 0, 0>, <0, 0, 0>, -0.36 }
    plane { <0, 1, 0>, 1.5 }
    plane { <0, -1, 0>, 1 }
    texture { pigment { rgb <0.85, 0.2, 0.15> } finish { ambient 0.2 diffuse 0.6 phong 0.6 phong_size 33.3333333 } }
  }
  bounded_by { box { <-0.61, -1.01, -0.61>, <0.61, 1.51, 0.61> } }
  translate <-2.6, 0, 2>
}
object {
  intersection {
    quadric { <1, -0.09, 1>, <0, 0, 0>, <0, 0, 0>, 0 }
    plane { <0, 1, 0>, 0 }
    plane { <0, -1, 0>, 2.5 }
    texture { pigment { rgb <0.2, 0.45, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.6 phong_size 33.3333333 } }
  }
  bounded_by { box { <-0.76, -2.51, -0.76>, <0.76, 0.01, 0.76> } }
  translate <0, 1.5, 2>
}
object {
  intersection {
    quadric { <1, -0.5, 1>, <0, 0, 0>, <0, 0, 0>, -0.2 }
    plane { <0, 1, 0>, 1.2 }
    plane { <0, -1, 0>, 1 }
    texture { pigment { rgb <0.9, 0.8, 0.2> } finish { ambient 0.2 diffuse 0.6 phong 0.6 phong_size 33.3333333 } }
  }
  bounded_by { box { <-1.01, -1.01, -1.01>, <1.01, 1.21, 1.01> } }
  translate <2.6, 0, 2>
}
object {
  quadric { <1, 4, 2>, <0, 0, 0>, <0, 0, 0>, -1 texture { pigment { rgb <0.7, 0.3, 0.8> } finish { ambient 0.2 diffuse 0.6 phong 0.6 phong_size 33.3333333 reflection rgb <0.14, 0.06, 0.16> } } }
  bounded_by { box { <-1.01, -0.51, -0.71>, <1.01, 0.51, 0.71> } }
  rotate <0, 30, 0>
  translate <-2.4, -0.45, -1>
}
object {
  quadric { <1, 0, 1>, <0, 0, 0>, <0, -1, 0>, 0 texture { pigment { rgb <0.9, 0.55, 0.2> } finish { ambient 0.2 diffuse 0.6 } } }
  bounded_by { box { <-0.81, -0.11, -0.81>, <0.81, 0.65, 0.81> } }
  clipped_by { box { <-0.8, -0.1, -0.8>, <0.8, 0.64, 0.8> } }
  translate <0, -0.9, -1>
}
object {
  intersection {
    quadric { <1, 0, 1>, <0, 0, 0>, <0, 0, 0>, -0.25 }
    plane { <0, 1, 0>, 1 }
    plane { <0, -1, 0>, 1 }
    texture { pigment { rgb <0.3, 0.75, 0.7> } finish { ambient 0.2 diffuse 0.6 phong 0.6 phong_size 33.3333333 } }
  }
  bounded_by { box { <-0.51, -1.01, -0.51>, <0.51, 1.01, 0.51> } }
  rotate <90, 0, 0>
  rotate <0, -40, 0>
  translate <2.4, -0.5, -1>
}
