// Benchmark scene simple for POV-Ray, written by bench/scenes.py: the same scene as simple.r for
// Zefra. One sphere, one plane, one light.
// Render with: povray +WT1 -D -A File_Gamma=1.0 +FT +W800 +H800 +Isimple.pov +Osimple.tga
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
  location <0, 1, -6>
  direction <-0.00125, -0.0817997977, 0.996649565>
  right <2, 0, 0>
  up <0, 1.99309152, 0.16609096>
}
background { color rgb <0, 0, 0> }
light_source { <5, 8, -6> color rgb <1, 1, 1> }
plane { <0, 1, 0>, -1 texture { pigment { rgb <0.8, 0.8, 0.8> } finish { ambient 0.2 diffuse 0.6 } } }
sphere { <0, 0.5, 0>, 1.5 texture { pigment { rgb <1, 0, 0> } finish { ambient 0.2 diffuse 0.6 phong 0.6 phong_size 20 } } }
