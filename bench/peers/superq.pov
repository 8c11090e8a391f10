// Benchmark scene superq for POV-Ray, written by bench/scenes.py: the same scene as superq.r for
// Zefra. Superquadrics from a star to a rounded cube, and extrusions: a swept letter, a swept
// gear with a bore, a rod.
// Render with: povray +WT1 -D -A File_Gamma=1.0 +FT +W512 +H512 +Isuperq.pov +Osuperq.tga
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
  location <0, 5.5, -8.5>
  direction <-0.00136759285, -0.533896713, 0.845550809>
  right <1.40041508, 0, 0>
  up <0, 1.18309737, 0.749295001>
}
background { color rgb <0.2, 0.25, 0.4> }
light_source { <-6, 10, -8> color rgb <0.9, 0.9, 0.9> }
light_source { <8, 6, -6> color rgb <0.35, 0.35, 0.4> }
plane { <0, 1, 0>, -1 texture { pigment { rgb <0.75, 0.75, 0.7> } finish { ambient 0.15 diffuse 0.6 reflection rgb <0.15, 0.15, 0.14> } } }
superellipsoid { <4, 4> scale <0.8, 0.8, 0.8> rotate <20, 30, 0> translate <-4, -0.2, -1.5> texture { pigment { rgb <0.9, 0.5, 0.2> } finish { ambient 0.15 diffuse 0.7 phong 0.6 phong_size 25 } } }
superellipsoid { <2, 2> scale <0.8, 0.8, 0.8> rotate <0, 30, 0> translate <-2, -0.2, -1.5> texture { pigment { rgb <0.9, 0.5, 0.2> } finish { ambient 0.15 diffuse 0.7 phong 0.6 phong_size 25 } } }
superellipsoid { <1, 1> scale <0.8, 0.8, 0.8> rotate <0, 30, 0> translate <0, -0.2, -1.5> texture { pigment { rgb <0.9, 0.5, 0.2> } finish { ambient 0.15 diffuse 0.7 phong 0.6 phong_size 25 } } }
superellipsoid { <0.5, 0.5> scale <0.8, 0.8, 0.8> rotate <0, 30, 0> translate <2, -0.2, -1.5> texture { pigment { rgb <0.9, 0.5, 0.2> } finish { ambient 0.15 diffuse 0.7 phong 0.6 phong_size 25 } } }
superellipsoid { <0.2, 0.2> scale <0.8, 0.8, 0.8> rotate <0, 30, 0> translate <4, -0.2, -1.5> texture { pigment { rgb <0.9, 0.5, 0.2> } finish { ambient 0.15 diffuse 0.7 phong 0.6 phong_size 25 } } }
prism { linear_sweep linear_spline -0.6, 0, 11, <0, 0>, <3, 0>, <3, 0.7>, <1.2, 0.7>, <3, 3.3>, <3, 4>, <0, 4>, <0, 3.3>, <1.8, 3.3>, <0, 0.7>, <0, 0> rotate <-90, 0, 0> scale <0.6, 0.6, 1> rotate <0, -20, 0> translate <-4, -1, 2> texture { pigment { rgb <0.85, 0.15, 0.1> } finish { ambient 0.15 diffuse 0.7 phong 0.6 phong_size 25 } } }
intersection {
  prism { linear_sweep linear_spline -0.4, 0, 49, <1, 0>, <1.24315, 0.13066>, <1.20741, 0.32352>, <0.93358, 0.35837>, <0.86603, 0.5>, <1.01127, 0.73473>, <0.88388, 0.88388>, <0.62932, 0.77715>, <0.5, 0.86603>, <0.50842, 1.14193>, <0.32352, 1.20741>, <0.15643, 0.98769>, <0, 1>, <-0.13066, 1.24315>, <-0.32352, 1.20741>, <-0.35837, 0.93358>, <-0.5, 0.86603>, <-0.73473, 1.01127>, <-0.88388, 0.88388>, <-0.77715, 0.62932>, <-0.86603, 0.5>, <-1.14193, 0.50842>, <-1.20741, 0.32352>, <-0.98769, 0.15643>, <-1, 0>, <-1.24315, -0.13066>, <-1.20741, -0.32352>, <-0.93358, -0.35837>, <-0.86603, -0.5>, <-1.01127, -0.73473>, <-0.88388, -0.88388>, <-0.62932, -0.77715>, <-0.5, -0.86603>, <-0.50842, -1.14193>, <-0.32352, -1.20741>, <-0.15643, -0.98769>, <0, -1>, <0.13066, -1.24315>, <0.32352, -1.20741>, <0.35837, -0.93358>, <0.5, -0.86603>, <0.73473, -1.01127>, <0.88388, -0.88388>, <0.77715, -0.62932>, <0.86603, -0.5>, <1.14193, -0.50842>, <1.20741, -0.32352>, <0.98769, -0.15643>, <1, 0> rotate <-90, 0, 0> rotate <-90, 0, 0> }
  cylinder { <0, -1, 0>, <0, 1, 0>, 0.35 inverse }
  scale <1.4, 1.4, 1.4>
  rotate <0, 10, 0>
  translate <0, -1, 2.5>
  texture { pigment { rgb <0.75, 0.75, 0.8> } finish { ambient 0.15 diffuse 0.6 phong 0.9 phong_size 50 reflection rgb <0.1875, 0.1875, 0.2> } }
}
cylinder { <2.2, -0.55, 1.5>, <4.2, -0.55, 3.5>, 0.45 texture { pigment { rgb <0.2, 0.55, 0.3> } finish { ambient 0.15 diffuse 0.7 phong 0.5 phong_size 20 } } }
