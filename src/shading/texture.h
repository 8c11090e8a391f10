// Textures: coefficient colours, exponents, refraction, blur and an optional pigment.
#pragma once

#include <cstdint>

#include "math/color.h"
#include "math/raymath.h"

namespace zefra {

struct image_map;
struct hit;

enum : int16_t {
    TEXTURE_PLAIN = 0,
    TEXTURE_IMAGE_MAP = 2,
};

// The coefficients that shade one point: a texture's own, tinted by its pigment or its image.
struct surface {
    color reflection;
    color refraction;
    color ambient;
    color diffuse;
    color specular;
    double roughness;
    double ior;
    double reflect_angle;
    double refract_angle;
    double brilliance;
    // Worked out with the coefficients above, so that shading does not weigh them per hit.
    double reflection_weight;  // color_weight(reflection)
    double refraction_weight;  // color_weight(refraction)
    bool has_diffuse;          // color_weight(diffuse) > EPSILON
    bool has_specular;         // color_weight(specular) > EPSILON
};

struct texture {
    int16_t kind;
    zefra::image_map* image_map;
    color* pigment;
    color reflection;
    color refraction;
    color ambient;
    color diffuse;
    color specular;
    double roughness;
    double ior;
    double reflect_angle;
    double refract_angle;
    double brilliance;
    matrix transform;
    // The surface of a texture without an image map, the same at every point: worked out once
    // before tracing (prepare_texture), so that shading reads it in place.
    surface fixed;
    bool fixed_ready;
};

texture* new_texture();
void copy_texture(texture* dst, const texture* src);
void free_texture(texture* t);
void texture_translate(texture* t, vector v);
void texture_rotate(texture* t, const matrix* m);
void texture_scale(texture* t, vector s);
// Fills in the fixed surface of a texture whose coefficients no longer change.
void prepare_texture(texture* t);
// The surface at a hit: the prepared one, or one worked out in `room`.
const surface& texture_at(const texture* t, const hit& h, surface& room);

// Texture block items.
void texture_set_pigment(texture* t, color c);
void texture_set_image_map(texture* t, zefra::image_map* map);
// "ambient" and the like followed by a number: a grey level with a pigment, else a factor.
void texture_coefficient_number(texture* t, color* coefficient, double f);

}  // namespace zefra
