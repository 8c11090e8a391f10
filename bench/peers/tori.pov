// Benchmark scene tori for POV-Ray, written by bench/scenes.py: the same scene as tori.r for
// Zefra. Tori (three linked rings, one solved by Sturm's method) and algebraic surfaces (a
// sextic heart, a quartic rounded cube) on a mirror floor.
// Render with: povray +WT1 -D -A File_Gamma=1.0 +FT +W512 +H512 +Itori.pov +Otori.tga
// Matched to Zefra: linear colour (assumed_gamma 1 and File_Gamma=1.0); reflections 3 deep
// (max_trace_level 4) at any weight (adc_bailout 0); Phong highlights (phong_size is 1 /
// roughness); lights without fall-off; the rays through pixel corners (the direction is moved by
// half a pixel up and left).
// Differs from Zefra's: Colours brighter than white are clipped channel by channel (Zefra scales
// the colour down to keep its hue), so highlights on saturated colours are whiter; colours are
// rounded to bytes (Zefra truncates). The algebraic surfaces are given as expanded polynomials
// (Zefra works from the formula as written); the heart's "closed" has no counterpart.
#version 3.7;
global_settings { assumed_gamma 1.0 max_trace_level 4 adc_bailout 0 }
camera {
  perspective
  location <0, 4, -8>
  direction <-0.00136759285, -0.329059611, 0.944310141>
  right <1.40041508, 0, 0>
  up <0, 1.32179347, 0.462627715>
}
background { color rgb <0.25, 0.3, 0.5> }
light_source { <-5, 10, -8> color rgb <0.9, 0.9, 0.9> }
light_source { <6, 6, -4> color rgb <0.4, 0.4, 0.5> }
plane { <0, 1, 0>, 0 texture { pigment { rgb <0.8, 0.8, 0.85> } finish { ambient 0.1 diffuse 0.6 reflection rgb <0.24, 0.24, 0.255> } } }
torus { 1.2, 0.3 rotate <90, 0, 0> translate <-1.5, 1.8, 2> texture { pigment { rgb <1, 0.75, 0.3> } finish { ambient 0.15 diffuse 0.7 phong 0.8 phong_size 33.3333333 reflection rgb <0.25, 0.1875, 0.075> } } }
torus { 1.2, 0.3 translate <0, 1.8, 2> texture { pigment { rgb <0.85, 0.2, 0.15> } finish { ambient 0.2 diffuse 0.6 phong 0.7 phong_size 20 } } }
torus { 1.2, 0.3 sturm rotate <90, 0, 0> translate <1.5, 1.8, 2> texture { pigment { rgb <1, 0.75, 0.3> } finish { ambient 0.15 diffuse 0.7 phong 0.8 phong_size 33.3333333 reflection rgb <0.25, 0.1875, 0.075> } } }
object {
  polynomial { 6, xyz(6, 0, 0): 1, xyz(4, 2, 0): 6.75, xyz(4, 0, 2): 3, xyz(4, 0, 0): -3, xyz(2, 4, 0): 15.1875, xyz(2, 2, 2): 13.5, xyz(2, 2, 0): -13.5, xyz(2, 0, 4): 3, xyz(2, 0, 3): -1, xyz(2, 0, 2): -6, xyz(2, 0, 0): 3, xyz(0, 6, 0): 11.390625, xyz(0, 4, 2): 15.1875, xyz(0, 4, 0): -15.1875, xyz(0, 2, 4): 6.75, xyz(0, 2, 3): -0.1125, xyz(0, 2, 2): -13.5, xyz(0, 2, 0): 6.75, xyz(0, 0, 6): 1, xyz(0, 0, 4): -3, xyz(0, 0, 2): 3, xyz(0, 0, 0): -1 sturm rotate <-90, 0, 0> texture { pigment { rgb <0.9, 0.08, 0.15> } finish { ambient 0.2 diffuse 0.7 phong 0.6 phong_size 25 } } }
  bounded_by { sphere { <0, 0, 0>, 1.6 } }
  rotate <0, 20, 0>
  translate <-2.2, 1.4, -1.5>
}
object {
  polynomial { 4, xyz(4, 0, 0): 1, xyz(0, 4, 0): 1, xyz(0, 0, 4): 1, xyz(0, 0, 0): -1 texture { pigment { rgb <0.3, 0.75, 0.45> } finish { ambient 0.2 diffuse 0.7 phong 0.6 phong_size 20 } } }
  bounded_by { sphere { <0, 0, 0>, 1.4 } }
  rotate <20, 30, 0>
  scale <0.9, 0.9, 0.9>
  translate <2.2, 1.1, -1.5>
}
