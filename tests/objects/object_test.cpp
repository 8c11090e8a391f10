/*
 * Checks the operations that work on objects of different shapes: copying, placing, setting speed,
 * bounding, clipping and precomputing. Apart from the death test, each test starts with
 * fresh_state, because the counters live in the global scene and in shared method tables such as
 * sphere_methods and would otherwise carry over. Where a test frees its objects it frees only the
 * outermost one, since bounds, clips and composite children belong to the object that holds them.
 */
#include <gtest/gtest.h>

#include "driver/program.h"
#include "objects/composite.h"
#include "objects/intersect.h"
#include "objects/object.h"
#include "shading/texture.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;

// EXPECT_DEATH runs its statement in a child process, so `o` survives in the parent and serves the
// next check. A new object already has a method table, so a call through it reaches an assertion
// and not a null pointer.
TEST(ObjectDeathTest, AFreshObjectStopsOnAnyOperation) {
    object* o = new_object();
    EXPECT_EQ(o->type, T_NONE);
    EXPECT_STREQ(o->methods->name, "(none)");
    EXPECT_DEATH(o->methods->precompute(o), "Assertion failed: FALSE, file .*object.cpp");
    EXPECT_DEATH(translate_object(o, 1, 0, 0), "Assertion failed: FALSE");
    EXPECT_DEATH(copy_object(nullptr, o), "Assertion failed: dst != NULL && src != NULL");
    EXPECT_DEATH(object_list_append(nullptr, o), "Assertion failed: o != NULL");
}

TEST(Object, CopyIsDeepAndKeepsListOrder) {
    zefra_test::fresh_state();
    object* src = new_sphere();
    src->texture = new_texture();
    texture_set_pigment(src->texture, {1, 0, 0});
    scale_object(src, 1, 2, 1);  // attaches a transform
    set_speed(src, {1, 2, 3});
    src->inverse = 1;
    set_bounded_by(src, new_sphere());
    sphere_of(src->bounded_by())->radius = 5;
    object* second = new_plane();
    // Appending to the head of the bounds gives the list sphere, plane; the copy must show that
    // order and end there.
    object_list_append(src->bounded_by(), second);
    set_clipped_by(src, new_plane());

    object* dst = new_object();
    copy_object(dst, src);
    EXPECT_EQ(dst->type, T_SPHERE);
    EXPECT_EQ(dst->methods, &sphere_methods);
    EXPECT_EQ(dst->inverse, 1);
    EXPECT_EQ(dst->speed().z, 3);
    EXPECT_EQ(dst->next, nullptr);
    EXPECT_EQ(dst->parent, nullptr);
    // Neither object has been precomputed, so this is a starting value and not an extent of the
    // sphere.
    EXPECT_EQ(dst->bbox_min.x, 1e20);
    ASSERT_NE(dst->transform(), nullptr);
    EXPECT_NE(dst->transform(), src->transform());
    // The matrix undoes the scale: a factor of 2 on y is stored as 1/2.
    EXPECT_EQ(dst->transform()->m[1][1], 0.5);
    ASSERT_NE(dst->texture, nullptr);
    EXPECT_NE(dst->texture->pigment, src->texture->pigment);
    ASSERT_NE(dst->bounded_by(), nullptr);
    EXPECT_EQ(dst->bounded_by()->type, T_SPHERE);
    EXPECT_EQ(sphere_of(dst->bounded_by())->radius, 5);
    ASSERT_NE(dst->bounded_by()->next, nullptr);
    EXPECT_EQ(dst->bounded_by()->next->type, T_PLANE);
    EXPECT_EQ(dst->bounded_by()->next->next, nullptr);
    ASSERT_NE(dst->clipped_by(), nullptr);
    EXPECT_NE(dst->clipped_by(), src->clipped_by());

    // Freeing the source first means the reads below can succeed only on memory the copy owns.
    free_object(src);
    // The copy is independent of the freed source.
    EXPECT_EQ(dst->texture->pigment->r, 1);
    EXPECT_EQ(sphere_of(dst->bounded_by())->radius, 5);
    free_object(dst);
}

TEST(Object, PlacementCarriesTextureSpeedBoundsAndClips) {
    zefra_test::fresh_state();
    object* o = new_sphere();
    set_speed(o, {1, 0, 0});
    set_bounded_by(o, new_sphere());
    // A second bound shows that placement walks the whole list and does not stop at its head.
    object_list_append(o->bounded_by(), new_sphere());
    set_clipped_by(o, new_plane());
    translate_object(o, 0, 2, 0);
    EXPECT_EQ(sphere_of(o)->centre.y, 2);
    EXPECT_EQ(sphere_of(o->bounded_by())->centre.y, 2);
    EXPECT_EQ(sphere_of(o->bounded_by()->next)->centre.y, 2);
    EXPECT_EQ(plane_of(o->clipped_by())->distance, 2);
    EXPECT_EQ(o->speed().x, 1);  // translation leaves the speed

    matrix r;
    // A quarter turn about z takes x to y and y to -x: the speed (1, 0, 0) becomes (0, 1, 0), and
    // the centre (0, 2, 0) becomes (-2, 0, 0).
    rotation_matrix_deg(&r, 0, 0, 90);
    rotate_object(o, &r);
    EXPECT_NEAR(o->speed().y, 1, 1e-12);
    EXPECT_NEAR(sphere_of(o->bounded_by()->next)->centre.x, -2, 1e-12);

    // A uniform scale fits in the sphere's own data, so the radius goes from 1 to 3; the speed is
    // scaled with it.
    scale_object(o, 3, 3, 3);
    EXPECT_NEAR(o->speed().y, 3, 1e-12);
    EXPECT_NEAR(sphere_of(o->bounded_by())->radius, 3, 1e-12);
    free_object(o);
}

TEST(Object, SpeedGoesToTheLeavesOfComposites) {
    zefra_test::fresh_state();
    object* outer = new_composite();
    object* inner = new_composite();
    object* a = new_sphere();
    object* b = new_sphere();
    composite_add(inner, a);
    composite_add(outer, inner);
    composite_add(outer, b);
    // The composites pass the speed down and keep none themselves: `a` is reached through two
    // levels, `b` through one.
    add_speed(outer, {1, 0, 0});
    EXPECT_EQ(outer->speed().x, 0);
    EXPECT_EQ(inner->speed().x, 0);
    EXPECT_EQ(a->speed().x, 1);
    EXPECT_EQ(b->speed().x, 1);
    // Children are held in the reverse order of addition.
    EXPECT_EQ(composite_children(outer), b);
    EXPECT_EQ(b->next, inner);
    EXPECT_EQ(a->parent, inner);
    free_object(outer);
}

TEST(Object, ClipsFromBounds) {
    zefra_test::fresh_state();
    object* o = new_sphere();
    object* clip = new_plane();
    set_clipped_by(o, clip);
    copy_bounds_to_clips(o);
    EXPECT_EQ(o->clipped_by(), clip);  // no bounds: unchanged
    set_bounded_by(o, new_sphere());
    // The bounds now replace the plane at the head of the clips, as a copy. With separate objects
    // in the two lists, free_object can release both without freeing one twice.
    copy_bounds_to_clips(o);
    ASSERT_NE(o->clipped_by(), nullptr);
    EXPECT_EQ(o->clipped_by()->type, T_SPHERE);
    EXPECT_NE(o->clipped_by(), o->bounded_by());
    free_object(o);
}

TEST(Object, PrecomputeBoxesAndCounts) {
    zefra_test::fresh_state();
    object* s = new_sphere();
    precompute_object(s);
    // The box of the unit sphere is widened by 0.001 on each side, giving -1.001 to 1.001.
    EXPECT_NEAR(s->bbox_min.x, -1.001, 1e-12);
    EXPECT_NEAR(s->bbox_max.z, 1.001, 1e-12);
    EXPECT_EQ(scene.object_count, 1);
    EXPECT_EQ(scene.primitives, 1);
    EXPECT_EQ(sphere_methods.count, 1);

    // Bounded by a smaller sphere: the box narrows to the bound's (already widened) box.
    object* t = new_sphere();
    sphere_of(t)->radius = 3;
    set_bounded_by(t, new_sphere());
    precompute_object(t);
    // The bound's box ends at 1.001 and is widened once more to 1.002; without the bound the
    // radius of 3 would give 3.001.
    EXPECT_NEAR(t->bbox_max.x, 1.002, 1e-12);
    EXPECT_EQ(scene.bounds_count, 1);
    // The bounding sphere counts as an object too: `s`, `t` and the bound of `t` make 3.
    EXPECT_EQ(scene.object_count, 3);

    // Bounded by a plane: the empty box.
    object* u = new_sphere();
    set_bounded_by(u, new_plane());
    precompute_object(u);
    // A minimum above the maximum is how an empty box is recognised.
    EXPECT_GT(u->bbox_min.x, u->bbox_max.x);
}

// Only an object with a motion, bounds, clips or a transformation has extras; a speed that
// turns into -0 (a mirroring scale) is motion and takes the long way, as before.
TEST(Object, ExtrasOnlyForWhatNeedsThem) {
    zefra_test::fresh_state();
    object* plain = new_sphere();
    // A sphere takes a translation into its centre, so no transform is attached, and adding a zero
    // speed must not create extras either.
    translate_object(plain, 1, 2, 3);
    add_speed(plain, {0, 0, 0});
    precompute_object(plain);
    EXPECT_EQ(plain->extras(), nullptr);
    EXPECT_EQ(plain->full_test, 0);
    object* copy = new_object();
    copy_object(copy, plain);
    EXPECT_EQ(copy->extras(), nullptr);

    object* mirrored = new_sphere();
    scale_object(mirrored, -1, 1, 1);  // its speed of 0 becomes -0 on x
    ASSERT_NE(mirrored->extras(), nullptr);
    // -0 compares equal to 0, so only the sign bit can show the difference.
    EXPECT_TRUE(std::signbit(mirrored->speed().x));
    precompute_object(mirrored);
    EXPECT_EQ(mirrored->full_test, 1);

    object* still = new_plane();
    // Setting null bounds or a plain zero speed on an object without extras must not allocate
    // them.
    set_bounded_by(still, nullptr);
    set_speed(still, {0, 0, 0});
    EXPECT_EQ(still->extras(), nullptr);
    set_speed(still, {0, 0, -0.0});
    EXPECT_TRUE(is_motion(still->speed()));
    free_object(plain);
    free_object(copy);
    free_object(mirrored);
    free_object(still);
}
