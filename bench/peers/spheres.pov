// Benchmark scene spheres for POV-Ray, written by bench/scenes.py: the same scene as spheres.r
// for Zefra. A 10 x 10 grid of spheres over a plane, two lights, every third sphere a mirror.
// Render with: povray +WT1 -D -A File_Gamma=1.0 +FT +W512 +H512 +Ispheres.pov +Ospheres.tga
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
  location <0, 9, -14>
  direction <-0.001953125, -0.539114665, 0.842234643>
  right <2, 0, 0>
  up <0, 1.68235695, 1.08151518>
}
background { color rgb <0, 0, 0> }
light_source { <-10, 15, -10> color rgb <0.8, 0.8, 0.8> }
light_source { <10, 12, -5> color rgb <0.5, 0.5, 0.6> }
plane { <0, 1, 0>, -1 texture { pigment { rgb <0.7, 0.7, 0.7> } finish { ambient 0.2 diffuse 0.6 } } }
sphere { <-9, 0, -9>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-9, 0, -7>, 0.8 texture { pigment { rgb <0.3, 0.84, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-9, 0, -5>, 0.8 texture { pigment { rgb <0.3, 0.78, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-9, 0, -3>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-9, 0, -1>, 0.8 texture { pigment { rgb <0.3, 0.66, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-9, 0, 1>, 0.8 texture { pigment { rgb <0.3, 0.6, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-9, 0, 3>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-9, 0, 5>, 0.8 texture { pigment { rgb <0.3, 0.48, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-9, 0, 7>, 0.8 texture { pigment { rgb <0.3, 0.42, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-9, 0, 9>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-7, 0, -9>, 0.8 texture { pigment { rgb <0.37, 0.9, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-7, 0, -7>, 0.8 texture { pigment { rgb <0.37, 0.84, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-7, 0, -5>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-7, 0, -3>, 0.8 texture { pigment { rgb <0.37, 0.72, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-7, 0, -1>, 0.8 texture { pigment { rgb <0.37, 0.66, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-7, 0, 1>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-7, 0, 3>, 0.8 texture { pigment { rgb <0.37, 0.54, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-7, 0, 5>, 0.8 texture { pigment { rgb <0.37, 0.48, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-7, 0, 7>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-7, 0, 9>, 0.8 texture { pigment { rgb <0.37, 0.36, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-5, 0, -9>, 0.8 texture { pigment { rgb <0.44, 0.9, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-5, 0, -7>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-5, 0, -5>, 0.8 texture { pigment { rgb <0.44, 0.78, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-5, 0, -3>, 0.8 texture { pigment { rgb <0.44, 0.72, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-5, 0, -1>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-5, 0, 1>, 0.8 texture { pigment { rgb <0.44, 0.6, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-5, 0, 3>, 0.8 texture { pigment { rgb <0.44, 0.54, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-5, 0, 5>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-5, 0, 7>, 0.8 texture { pigment { rgb <0.44, 0.42, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-5, 0, 9>, 0.8 texture { pigment { rgb <0.44, 0.36, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-3, 0, -9>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-3, 0, -7>, 0.8 texture { pigment { rgb <0.51, 0.84, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-3, 0, -5>, 0.8 texture { pigment { rgb <0.51, 0.78, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-3, 0, -3>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-3, 0, -1>, 0.8 texture { pigment { rgb <0.51, 0.66, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-3, 0, 1>, 0.8 texture { pigment { rgb <0.51, 0.6, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-3, 0, 3>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-3, 0, 5>, 0.8 texture { pigment { rgb <0.51, 0.48, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-3, 0, 7>, 0.8 texture { pigment { rgb <0.51, 0.42, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-3, 0, 9>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-1, 0, -9>, 0.8 texture { pigment { rgb <0.58, 0.9, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-1, 0, -7>, 0.8 texture { pigment { rgb <0.58, 0.84, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-1, 0, -5>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-1, 0, -3>, 0.8 texture { pigment { rgb <0.58, 0.72, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-1, 0, -1>, 0.8 texture { pigment { rgb <0.58, 0.66, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-1, 0, 1>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-1, 0, 3>, 0.8 texture { pigment { rgb <0.58, 0.54, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-1, 0, 5>, 0.8 texture { pigment { rgb <0.58, 0.48, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <-1, 0, 7>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <-1, 0, 9>, 0.8 texture { pigment { rgb <0.58, 0.36, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <1, 0, -9>, 0.8 texture { pigment { rgb <0.65, 0.9, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <1, 0, -7>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <1, 0, -5>, 0.8 texture { pigment { rgb <0.65, 0.78, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <1, 0, -3>, 0.8 texture { pigment { rgb <0.65, 0.72, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <1, 0, -1>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <1, 0, 1>, 0.8 texture { pigment { rgb <0.65, 0.6, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <1, 0, 3>, 0.8 texture { pigment { rgb <0.65, 0.54, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <1, 0, 5>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <1, 0, 7>, 0.8 texture { pigment { rgb <0.65, 0.42, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <1, 0, 9>, 0.8 texture { pigment { rgb <0.65, 0.36, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <3, 0, -9>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <3, 0, -7>, 0.8 texture { pigment { rgb <0.72, 0.84, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <3, 0, -5>, 0.8 texture { pigment { rgb <0.72, 0.78, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <3, 0, -3>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <3, 0, -1>, 0.8 texture { pigment { rgb <0.72, 0.66, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <3, 0, 1>, 0.8 texture { pigment { rgb <0.72, 0.6, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <3, 0, 3>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <3, 0, 5>, 0.8 texture { pigment { rgb <0.72, 0.48, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <3, 0, 7>, 0.8 texture { pigment { rgb <0.72, 0.42, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <3, 0, 9>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <5, 0, -9>, 0.8 texture { pigment { rgb <0.79, 0.9, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <5, 0, -7>, 0.8 texture { pigment { rgb <0.79, 0.84, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <5, 0, -5>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <5, 0, -3>, 0.8 texture { pigment { rgb <0.79, 0.72, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <5, 0, -1>, 0.8 texture { pigment { rgb <0.79, 0.66, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <5, 0, 1>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <5, 0, 3>, 0.8 texture { pigment { rgb <0.79, 0.54, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <5, 0, 5>, 0.8 texture { pigment { rgb <0.79, 0.48, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <5, 0, 7>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <5, 0, 9>, 0.8 texture { pigment { rgb <0.79, 0.36, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <7, 0, -9>, 0.8 texture { pigment { rgb <0.86, 0.9, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <7, 0, -7>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <7, 0, -5>, 0.8 texture { pigment { rgb <0.86, 0.78, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <7, 0, -3>, 0.8 texture { pigment { rgb <0.86, 0.72, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <7, 0, -1>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <7, 0, 1>, 0.8 texture { pigment { rgb <0.86, 0.6, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <7, 0, 3>, 0.8 texture { pigment { rgb <0.86, 0.54, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <7, 0, 5>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <7, 0, 7>, 0.8 texture { pigment { rgb <0.86, 0.42, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <7, 0, 9>, 0.8 texture { pigment { rgb <0.86, 0.36, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <9, 0, -9>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <9, 0, -7>, 0.8 texture { pigment { rgb <0.93, 0.84, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <9, 0, -5>, 0.8 texture { pigment { rgb <0.93, 0.78, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <9, 0, -3>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <9, 0, -1>, 0.8 texture { pigment { rgb <0.93, 0.66, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <9, 0, 1>, 0.8 texture { pigment { rgb <0.93, 0.6, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <9, 0, 3>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
sphere { <9, 0, 5>, 0.8 texture { pigment { rgb <0.93, 0.48, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <9, 0, 7>, 0.8 texture { pigment { rgb <0.93, 0.42, 0.5> } finish { ambient 0.2 diffuse 0.6 phong 0.4 phong_size 10 } } }
sphere { <9, 0, 9>, 0.8 texture { pigment { rgb <0.9, 0.9, 0.9> } finish { ambient 0.2 diffuse 0.6 phong 0.8 phong_size 50 reflection rgb <0.54, 0.54, 0.54> } } }
