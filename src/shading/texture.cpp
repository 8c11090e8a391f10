/*
 * Holds surface coefficients and turns them into the surface that shading uses at a hit. A plain
 * texture gives the same surface everywhere, so prepare_texture can work it out once and
 * texture_at then returns the stored result. An image map's colour varies with the point, so
 * texture_at moves the hit into texture coordinates, looks up the picture and works the surface
 * out afresh.
 */
#include "shading/texture.h"

#include "base/messages.h"
#include "objects/intersect.h"
#include "shading/image_map.h"

namespace zefra {

texture* new_texture() {
    texture* t = allocate<texture>("texture");
    t->kind = TEXTURE_PLAIN;
    t->image_map = nullptr;
    t->pigment = nullptr;
    t->reflection = t->refraction = t->ambient = t->diffuse = t->specular = {0, 0, 0};
    t->roughness = 0.0;
    t->ior = 1.0;
    t->reflect_angle = 0.0;
    t->refract_angle = 0.0;
    t->brilliance = 1.0;
    identity_matrix(&t->transform);
    t->fixed = {};
    t->fixed_ready = false;
    return t;
}

void copy_texture(texture* dst, const texture* src) {
    ZEFRA_ASSERT(dst != nullptr && src != nullptr);
    *dst = *src;
    dst->fixed_ready = false;  // the copy's items may still change
    // The struct copy left both textures pointing to one pigment and one map record. Separate
    // copies let each texture be changed and freed alone.
    if (src->pigment != nullptr) {
        dst->pigment = new_color();
        *dst->pigment = *src->pigment;
    }
    if (src->kind == TEXTURE_IMAGE_MAP) {
        dst->image_map = new_image_map();
        copy_image_map(dst->image_map, src->image_map);
    }
}

void free_texture(texture* t) {
    if (t == nullptr) return;
    if (t->pigment != nullptr) free_color(t->pigment);
    if (t->kind == TEXTURE_IMAGE_MAP)
        free_image_map(t->image_map);
    else
        ZEFRA_ASSERT(t->kind == TEXTURE_PLAIN);
    release(t);
}

// A plain texture looks the same at every point, so moves are ignored. Those made before
// texture_set_image_map therefore have no effect on the map.
void texture_translate(texture* t, vector v) {
    if (t->kind != TEXTURE_PLAIN) compose_translate(&t->transform, v);
}

void texture_rotate(texture* t, const matrix* m) {
    if (t->kind != TEXTURE_PLAIN) compose_rotate(&t->transform, m);
}

void texture_scale(texture* t, vector s) {
    if (t->kind != TEXTURE_PLAIN) compose_scale(&t->transform, s);
}

namespace {

// The surface of a texture given the colour at the point (none: the texture's own coefficients).
void work_out(const texture* t, const color* c, surface* s) {
    *s = {t->reflection, t->refraction, t->ambient, t->diffuse,   t->specular,
          t->roughness,  t->ior,        t->reflect_angle, t->refract_angle, t->brilliance,
          0,             0,             false,            false};
    // With a colour, each coefficient counts only by its weight: a diffuse weight of 0.6 over (1,
    // 0.5, 0) gives (0.6, 0.3, 0). Specular is multiplied by white, so highlights don't take the
    // surface colour.
    if (c != nullptr) {
        s->ambient = color_weight(t->ambient) * *c;
        s->diffuse = color_weight(t->diffuse) * *c;
        s->specular = color_weight(t->specular) * color{1, 1, 1};
        s->reflection = color_weight(t->reflection) * *c;
        s->refraction = color_weight(t->refraction) * *c;
    }
    // These weights come after the tinting, since shade compares them with its cutoff.
    s->reflection_weight = color_weight(s->reflection);
    s->refraction_weight = color_weight(s->refraction);
    s->has_diffuse = color_weight(s->diffuse) > EPSILON;
    s->has_specular = color_weight(s->specular) > EPSILON;
}

}  // namespace

// Call this after the last change to the coefficients or pigment, because the setters below don't
// clear fixed_ready.
void prepare_texture(texture* t) {
    if (t->kind == TEXTURE_IMAGE_MAP) return;
    work_out(t, t->pigment, &t->fixed);
    t->fixed_ready = true;
}

// The result refers to either room or t, so it is valid only while both exist and room is not
// reused.
const surface& texture_at(const texture* t, const hit& h, surface& room) {
    if (t->kind == TEXTURE_IMAGE_MAP) {
        const vector p = transform_point(t->transform, h.point);
        const color c = image_map_color(t->image_map, p);
        work_out(t, &c, &room);
        return room;
    }
    if (t->fixed_ready) return t->fixed;
    work_out(t, t->pigment, &room);
    return room;
}

void texture_set_pigment(texture* t, color c) {
    // The previous pigment is dropped; releasing it keeps the heap clean.
    if (t->pigment != nullptr) free_color(t->pigment);
    t->pigment = new_color();
    *t->pigment = c;
    // Ambient and diffuse are reset here, so values meant to differ must be set after the pigment.
    t->ambient = {0.2, 0.2, 0.2};
    t->diffuse = {0.6, 0.6, 0.6};
}

// The texture takes ownership of map and frees the record it held before, so map must not be that
// same record.
void texture_set_image_map(texture* t, zefra::image_map* map) {
    if (t->kind == TEXTURE_IMAGE_MAP) free_image_map(t->image_map);
    t->kind = TEXTURE_IMAGE_MAP;
    t->image_map = map;
}

// With a pigment the coefficient is a plain grey strength, tinted later by work_out. Without one
// it carries its own colour, which f scales: 0.5 turns (1, 0.5, 0) into (0.5, 0.25, 0).
void texture_coefficient_number(texture* t, color* coefficient, double f) {
    if (t->pigment != nullptr)
        *coefficient = {f, f, f};
    else
        color_scale_in_place(coefficient, f);
}

}  // namespace zefra
