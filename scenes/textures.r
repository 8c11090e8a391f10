// Texture coefficients: ambient, diffuse, brilliance, specular highlights of several sizes.
// Made for 4:3 pictures, for example zefra -iscenes/textures.r -w320 -h240
camera { location <0, 0, -9> aspect 1.333 }
atmosphere { ambient color red 0.8 green 0.8 blue 1 }
declare Base = texture { color red 0.9 green 0.5 blue 0.1 }
sphere { <-3, 1.2, 0>, 1 texture { Base ambient 0.5 diffuse 0.3 } }
sphere { <0, 1.2, 0>, 1 texture { Base brilliance 4 } }
sphere { <3, 1.2, 0>, 1 texture { Base specular 1 roughness 0.3 } }
sphere { <-3, -1.2, 0>, 1 texture { Base specular 1 roughness 0.05 } }
sphere { <0, -1.2, 0>, 1 texture { Base specular 1 roughness 0.005 } }
// No pigment: the coefficients are the colours.
sphere { <3, -1.2, 0>, 1 texture { ambient color blue 0.2 diffuse color green 0.8 specular 0.5 } }
light_source { <-5, 5, -8> color red 1 green 1 blue 1 }
