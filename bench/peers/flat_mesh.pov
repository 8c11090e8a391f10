// Benchmark scene flat_mesh for POV-Ray, written by bench/scenes.py: the same scene as
// flat_mesh.r for Zefra. A torus of 65,536 smooth triangles over a floor, in one plain composite
// without bounding boxes (bench/mesh.py --flat); the peers get a plain mesh.
// Render with: povray +WT1 -D -A File_Gamma=1.0 +FT +W512 +H512 +Iflat_mesh.pov +Oflat_mesh.tga
// Matched to Zefra: linear colour (assumed_gamma 1 and File_Gamma=1.0); reflections 3 deep
// (max_trace_level 4) at any weight (adc_bailout 0); Phong highlights (phong_size is 1 /
// roughness); lights without fall-off; the rays through pixel corners (the direction is moved by
// half a pixel up and left).
// Differs from Zefra's: Colours brighter than white are clipped channel by channel (Zefra scales
// the colour down to keep its hue), so highlights on saturated colours are whiter; colours are
// rounded to bytes (Zefra truncates). The triangles are one plain mesh2 that POV-Ray bounds
// itself; the scene computes the vertices with mesh.py's formulas in full precision (Zefra's
// file has 5 decimals).
#version 3.7;
global_settings { assumed_gamma 1.0 max_trace_level 4 adc_bailout 0 }
camera {
  perspective
  location <0, 2.5, -7.5>
  direction <-0.001953125, -0.336881798, 0.941548973>
  right <2, 0, 0>
  up <0, 1.88177482, 0.677438937>
}
background { color rgb <0.2, 0.25, 0.35> }
light_source { <-6, 9, -8> color rgb <1, 1, 1> }
light_source { <7, 5, -6> color rgb <0.3, 0.3, 0.3> }
plane { <0, 1, 0>, -2.2 texture { pigment { rgb <0.6, 0.6, 0.55> } finish { ambient 0.2 diffuse 0.6 } } }
#declare Major = 256;
#declare Minor = 128;
#declare C = 0.819152044;
#declare S = -0.573576436;
// Vertex (I, J) of the grid and its normal, turned about x like mesh.py's ring.
#macro Normal(I, J)
  #local U = 2 * pi * I / Major;
  #local V = 2 * pi * J / Minor;
  #local N = <cos(V) * cos(U), sin(V), cos(V) * sin(U)>;
  <N.x, C * N.y - S * N.z, S * N.y + C * N.z>
#end
#macro Point(I, J)
  #local U = 2 * pi * I / Major;
  #local V = 2 * pi * J / Minor;
  #local N = <cos(V) * cos(U), sin(V), cos(V) * sin(U)>;
  #local P = 2 * <cos(U), 0, sin(U)> + 0.8 * N;
  <P.x, C * P.y - S * P.z, S * P.y + C * P.z>
#end
mesh2 {
  vertex_vectors { Major * Minor
    #for (I, 0, Major - 1) #for (J, 0, Minor - 1) , Point(I, J) #end #end
  }
  normal_vectors { Major * Minor
    #for (I, 0, Major - 1) #for (J, 0, Minor - 1) , Normal(I, J) #end #end
  }
  face_indices { 2 * Major * Minor
    #for (I, 0, Major - 1)
      #for (J, 0, Minor - 1)
        #local A = I * Minor + J;
        #local B = mod(I + 1, Major) * Minor + J;
        #local E = mod(I + 1, Major) * Minor + mod(J + 1, Minor);
        #local D = I * Minor + mod(J + 1, Minor);
        , <A, D, E>, <A, E, B>
      #end
    #end
  }
  texture { pigment { rgb <0.85, 0.55, 0.2> } finish { ambient 0.2 diffuse 0.6 phong 0.6 phong_size 50 } }
}

