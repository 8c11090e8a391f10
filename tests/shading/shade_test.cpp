/*
 * Checks the colour given back for a hit, along with the textures, lights, jitter and background
 * that feed it. Most shading tests build a small scene, intersect one ray with it and pass the hit
 * to shade, then compare the colour with one worked out by hand. The ray counters in the scene
 * show which secondary rays were cast, even where the colour alone would not tell. Scene and
 * tracing state are global, so each test that uses a scene starts from fresh_state and sets up the
 * index stack before shading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "driver/program.h"
#include "objects/composite.h"
#include "objects/intersect.h"
#include "shading/background.h"
#include "shading/lights.h"
#include "shading/shade.h"
#include "shading/texture.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;

namespace {

// A floor plane at y = 0 with its own texture, and optionally a light above it.
struct floor_scene {
    object* floor;
    texture* t;
    object* light_object = nullptr;

    explicit floor_scene(bool with_light, vector light_at = {0, 10, 0}) {
        // The reset comes first because the objects below are hung on the global scene root.
        zefra_test::fresh_state();
        floor = new_plane();
        t = new_texture();
        floor->texture = t;
        composite_add(scene.root, floor);
        if (with_light) {
            light_object = new_light_object();
            static_cast<light*>(light_object->data)->location = light_at;
            composite_add(scene.root, light_object);
        }
        // The light must already be in the root here, since collection walks the root's children
        // to fill the light list.
        collect_lights(composite_children(scene.root));
        precompute_object(scene.root);
        prepare_trace_quietly();
    }
    // Static, so that tests building their own scene can set up the stack without a floor.
    static void prepare_trace_quietly() {
        // Entries 0 and 1 both hold index 1.0 for the space outside, and the rest leaves room for
        // one more entry per level of depth. The top starts at 1, and shading must bring it back
        // there.
        tracing.ior_stack = new double[scene.depth + 2];
        tracing.ior_stack[0] = tracing.ior_stack[1] = 1.0;
        tracing.ior_top = 1;
    }
    // The texture's items are set between shadings: prepare it again, as precompute does.
    color shade_down(int16_t depth = 0) {
        prepare_texture(t);
        ray r = {{0, 5, 0}, {0, -1, 0}, RAY_EYE, 1e20, 0};
        hit h = intersect_scene(r);
        EXPECT_EQ(h.entry.object, floor);
        return shade(h, r, depth, 1.0);
    }
};

void expect_color(color c, double r, double g, double b) {
    EXPECT_NEAR(c.r, r, 1e-12);
    EXPECT_NEAR(c.g, g, 1e-12);
    EXPECT_NEAR(c.b, b, 1e-12);
}

}  // namespace

TEST(Shade, AmbientOnlyStillCastsShadowRays) {
    floor_scene s(true);
    s.t->ambient = {0.2, 0.2, 0.2};
    expect_color(s.shade_down(), 0.2, 0.2, 0.2);
    EXPECT_EQ(scene.line_shadow_rays, 1);
    // A new texture has no reflection, so no ray of that kind is expected.
    EXPECT_EQ(scene.line_reflected_rays, 0);
}

TEST(Shade, DiffuseSpecularBrillianceRoughnessAttenuation) {
    floor_scene s(true, {0, 10, 0});
    s.t->diffuse = {0.5, 0.5, 0.5};
    // Straight above: cosine 1, so brilliance does not matter.
    s.t->brilliance = 3;
    expect_color(s.shade_down(), 0.5, 0.5, 0.5);
    s.t->specular = {1, 1, 1};
    s.t->roughness = 0.05;
    // The ray comes down the same line as the light, so the highlight is at its peak whatever the
    // roughness: 0.5 diffuse + 1 specular = 1.5.
    expect_color(s.shade_down(), 1.5, 1.5, 1.5);
    static_cast<light*>(s.light_object->data)->attenuation = 2;
    // The light is 10 away and the exponent is 2, so everything is scaled by 10^-2: 1.5 becomes
    // 0.015.
    expect_color(s.shade_down(), 0.015, 0.015, 0.015);
}

TEST(Shade, LightBehindOrAtThePointGivesNothing) {
    floor_scene below(true, {0, -10, 0});
    below.t->diffuse = {1, 1, 1};
    // The light is on the far side; the normal faces the ray, so the light is behind.
    expect_color(below.shade_down(), 0, 0, 0);
    // A light behind the surface is dropped before any shadow ray is spent on it.
    EXPECT_EQ(scene.line_shadow_rays, 0);
}

TEST(Shade, ShadowsBlockTheLight) {
    floor_scene s(true);
    s.t->diffuse = {1, 1, 1};
    object* ball = new_sphere();
    // The ball sits between the floor and the light at y = 10, but above the start of the eye ray
    // at y = 5, so that ray still reaches the floor.
    sphere_of(ball)->centre = {0, 7, 0};
    composite_add(scene.root, ball);
    precompute_object(ball);
    ray r = {{0, 5, 0}, {0, -1, 0}, RAY_EYE, 1e20, 0};
    hit h = intersect_scene(r);
    expect_color(shade(h, r, 0, 1.0), 0, 0, 0);
}

TEST(Shade, ReflectionWeightAndCutoff) {
    floor_scene s(false);
    s.t->reflection = {0.5, 0.5, 0.5};
    scene.background = {1, 1, 1};
    expect_color(s.shade_down(), 0.5, 0.5, 0.5);
    EXPECT_EQ(scene.line_reflected_rays, 1);
    // The reflected ray would carry weight 1.0 * 0.5 = 0.5, and a weight equal to the cutoff is
    // already too small. The counter therefore stays at 1.
    scene.cutoff = 0.5;
    expect_color(s.shade_down(), 0, 0, 0);
    EXPECT_EQ(scene.line_reflected_rays, 1);
    // Cleared so that the depth alone can stop the next reflection.
    scene.cutoff = 0;
    // At the depth limit only the local light counts.
    expect_color(s.shade_down(scene.depth), 0, 0, 0);
}

TEST(Shade, RefractionThroughGlassAndTotalInternalReflection) {
    zefra_test::fresh_state();
    object* ball = new_sphere();
    ball->texture = new_texture();
    ball->texture->refraction = {1, 1, 1};
    ball->texture->ior = 1.5;
    composite_add(scene.root, ball);
    precompute_object(scene.root);
    floor_scene::prepare_trace_quietly();
    scene.background = {0.25, 0.5, 1};
    // Straight through the centre: no bending, the background shows through.
    ray r = {{0, 0, -5}, {0, 0, 1}, RAY_EYE, 1e20, 0};
    hit h = intersect_scene(r);
    color c = shade(h, r, 0, 1.0);
    expect_color(c, 0.25, 0.5, 1);
    EXPECT_EQ(tracing.ior_top, 1);
    // One refracted ray enters the ball and a second one leaves it.
    EXPECT_EQ(scene.line_refracted_rays, 2);

    // Leaving the glass at a grazing angle is totally reflected, again at every bounce of the
    // same angle, until the depth limit: only reflected rays, and the index stack is restored.
    ray inside = {{0, 0, 0.95}, vec_normalize({1, 0, 0.05}), RAY_EYE, 1e20, 0};
    h = intersect_scene(inside);
    ASSERT_EQ(h.entry.entering, 0);
    // Set by hand because this ray starts inside the ball, so no earlier refraction has put the
    // glass on the stack.
    tracing.ior_stack[1] = 1.5;  // the ray travels in the glass
    const int32_t reflected = scene.line_reflected_rays;
    const int32_t refracted = scene.line_refracted_rays;
    c = shade(h, inside, 0, 1.0);
    // The texture has no reflection of its own, so these three rays come from refraction that was
    // turned back.
    EXPECT_EQ(scene.line_reflected_rays - reflected, 3);
    EXPECT_EQ(scene.line_refracted_rays, refracted);
    EXPECT_EQ(tracing.ior_top, 1);
    expect_color(c, 0, 0, 0);
}

TEST(Shade, TextureFoundThroughParents) {
    zefra_test::fresh_state();
    object* group = new_composite();
    // Only the group is given a texture; the ball inside has to find it by going up. There is no
    // light, so its ambient is the whole result.
    group->texture = new_texture();
    group->texture->ambient = {0.3, 0.3, 0.3};
    object* ball = new_sphere();
    composite_add(group, ball);
    composite_add(scene.root, group);
    precompute_object(scene.root);
    floor_scene::prepare_trace_quietly();
    ray r = {{0, 0, -5}, {0, 0, 1}, RAY_EYE, 1e20, 0};
    hit h = intersect_scene(r);
    expect_color(shade(h, r, 0, 1.0), 0.3, 0.3, 0.3);
}

TEST(Jitter, StaysWithinTheDiscAndHandlesTheXAxis) {
    rnd_reset();
    ray r = {{0, 0, 0}, {1, 0, 0}, RAY_REFLECTED, 1e20, 0};
    for (int i = 0; i < 200; i++) {
        const ray j = jitter_direction(r, 0.1);
        EXPECT_NEAR(vec_length(j.direction), 1, 1e-12);
        EXPECT_FALSE(std::isnan(j.direction.x));
        // Dividing by x undoes the normalising and gives the offset from the axis in the disc,
        // which may not exceed the jitter of 0.1.
        EXPECT_LE(std::hypot(j.direction.y, j.direction.z) / j.direction.x, 0.1 + 1e-12);
    }
    // A jitter this small leaves the direction exactly as it was.
    const ray same = jitter_direction(r, 1e-11);
    EXPECT_EQ(same.direction.x, 1);
    EXPECT_EQ(rnd_position(), rnd_position());
}

TEST(Lights, SpotlightFalloffScalingAndCollection) {
    zefra_test::fresh_state();
    object* lo = new_light_object();
    light* l = static_cast<light*>(lo->data);
    l->location = {0, 10, 0};
    light_point_at(l, {0, 0, 0}, 10);
    expect_color(light_color_at(l, {0, 0, 0}), 1, 1, 1);
    // The cosine here is -1, and raised to the even power 10 it would give full light, so the sign
    // has to be tested before the power is taken.
    expect_color(light_color_at(l, {0, 20, 0}), 0, 0, 0);  // behind the spot
    // From (0, 10, 0) to (1, 0, 0) the cosine with the downward axis is 10 / sqrt(101), and the
    // tightness of 10 is its exponent, giving about 0.951.
    const double k = std::pow(10 / std::sqrt(101.0), 10);
    expect_color(light_color_at(l, {1, 0, 0}), k, k, k);
    l->tightness = 1;
    // This point lies 45 degrees off the axis, and tightness 1 leaves the plain cosine.
    expect_color(light_color_at(l, {10, 0, 0}), std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5));

    scale_object(lo, 2, 1, 1);
    EXPECT_EQ(l->location.y, 10);
    EXPECT_EQ(l->point_dir.y, -1);
    translate_object(lo, 1, 0, 0);
    EXPECT_EQ(l->location.x, 1);
    // Moving the light shifts its location only; the pointing direction is not a position and
    // stays.
    EXPECT_EQ(l->point_dir.x, 0);

    // Lights in composites are collected, lights elsewhere not; the list is reversed.
    object* a = new_light_object();
    object* b = new_light_object();
    object* group = new_composite();
    composite_add(group, b);
    composite_add(scene.root, a);
    composite_add(scene.root, group);
    collect_lights(composite_children(scene.root));
    ASSERT_NE(scene.light_list, nullptr);
    EXPECT_EQ(scene.light_list->data, a->data);
    ASSERT_NE(scene.light_list->next, nullptr);
    EXPECT_EQ(scene.light_list->next->data, b->data);
    // The spotlight above was never added to the scene, so just a and b are listed.
    EXPECT_EQ(scene.light_list->next->next, nullptr);
}

// A prepared texture is read in place and gives what working it out at the hit gives; a copy
// is prepared afresh, so items changed after copying are seen.
TEST(Textures, PreparedSurfaceMatchesTheWorkedOutOne) {
    texture* t = new_texture();
    texture_set_pigment(t, {0.5, 1, 0});
    t->specular = {0.3, 0.3, 0.3};
    t->roughness = 0.25;
    t->reflection = {0.5, 0.5, 0.5};
    hit h{};
    surface before_room, after_room;
    const surface before = texture_at(t, h, before_room);
    prepare_texture(t);
    const surface& after = texture_at(t, h, after_room);
    // Once prepared, the surface stored in the texture is handed out itself and the caller's room
    // is not used.
    EXPECT_EQ(&after, &t->fixed);
    // Field by field: the padding after the flags holds whatever the copy left there.
    for (auto field : {&surface::reflection, &surface::refraction, &surface::ambient,
                       &surface::diffuse, &surface::specular})
        EXPECT_EQ(std::memcmp(&(before.*field), &(after.*field), sizeof(color)), 0);
    for (auto field : {&surface::roughness, &surface::ior, &surface::reflect_angle,
                       &surface::refract_angle, &surface::brilliance, &surface::reflection_weight,
                       &surface::refraction_weight})
        EXPECT_EQ(std::memcmp(&(before.*field), &(after.*field), sizeof(double)), 0);
    EXPECT_EQ(before.has_diffuse, after.has_diffuse);
    EXPECT_EQ(before.has_specular, after.has_specular);

    texture* copy = new_texture();
    copy_texture(copy, t);
    copy->diffuse = {0.1, 0.1, 0.1};
    surface room;
    // Had the copy kept the prepared state of t, the old diffuse would show here. Instead the new
    // 0.1 is multiplied by the pigment (0.5, 1, 0).
    expect_color(texture_at(copy, h, room).diffuse, 0.05, 0.1, 0);
    prepare_texture(copy);
    expect_color(texture_at(copy, h, room).diffuse, 0.05, 0.1, 0);
    free_texture(copy);
    free_texture(t);
}

TEST(Textures, PigmentTintsCoefficientsByTheirGrey) {
    texture* t = new_texture();
    texture_set_pigment(t, {1, 0, 0});
    t->specular = {0.5, 0.5, 0.5};
    hit h{};
    surface room;
    const surface r = texture_at(t, h, room);
    // With a pigment, ambient and diffuse start at 0.2 and 0.6 and take its colour, while specular
    // stays grey.
    expect_color(r.ambient, 0.2, 0, 0);
    expect_color(r.diffuse, 0.6, 0, 0);
    expect_color(r.specular, 0.5, 0.5, 0.5);
    texture_coefficient_number(t, &t->ambient, 0.1);
    expect_color(t->ambient, 0.1, 0.1, 0.1);

    texture* plain = new_texture();
    plain->diffuse = {0, 1, 0};
    expect_color(texture_at(plain, h, room).diffuse, 0, 1, 0);
    // Without a pigment a single number keeps the hue already there, so green 1 becomes green 0.5.
    texture_coefficient_number(plain, &plain->diffuse, 0.5);
    expect_color(plain->diffuse, 0, 0.5, 0);

    texture* copy = new_texture();
    copy_texture(copy, t);
    // The copy owns its own pigment, so it can still be read after t is freed.
    EXPECT_NE(copy->pigment, t->pigment);
    free_texture(t);
    EXPECT_EQ(copy->pigment->r, 1);
    free_texture(copy);
    free_texture(plain);
}

TEST(Background, GradientAndClipping) {
    zefra_test::fresh_state();
    scene.background = {2, 1, 0.5};
    ray r = {{0, 0, 0}, {0, 0, 1}, RAY_EYE, 1e20, 0};
    // Too bright a colour is divided by its largest part, 2, which keeps the hue; capping each
    // part at 1 would give (1, 1, 0.5).
    expect_color(background_color(r), 1, 0.5, 0.25);
    scene.background = {0.5, 0.5, 0.5};
    scene.background_gradient = {0, 1, 0};
    r.direction = {0, -1, 0};
    // Looking against the gradient brightens the grey; looking along it or across it, as below,
    // leaves 0.5.
    expect_color(background_color(r), 0.9, 0.9, 0.9);
    r.direction = {0, 1, 0};
    expect_color(background_color(r), 0.5, 0.5, 0.5);
    r.direction = {1, 0, 0};
    expect_color(background_color(r), 0.5, 0.5, 0.5);
}
