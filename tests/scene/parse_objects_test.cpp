/*
 * Parses small scene texts and checks the object tree left in the global scene: shapes, lights,
 * composites, bounds, clips and declared names. Each test calls parse_text, where status -1 means
 * the parse ended without an exit and 1 means a fatal error. It then walks from the root through
 * the next links. Siblings come newest first, so the walks meet the statements in the reverse of
 * the order written. ASSERT checks guard the type and pointer reads that follow them.
 */
#include <gtest/gtest.h>

#include <string>

#include "objects/composite.h"
#include "shading/lights.h"
#include "shading/texture.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;
using zefra_test::parse_text;

namespace {

// Gives the top-level object written last, because a new object goes to the head of the root's
// list; following next leads back towards the first statement.
object* first_child() { return composite_children(scene.root); }

}  // namespace

TEST(SceneObjects, SpherePlaneAndLightStatements) {
    auto o = parse_text(
        "sphere { <1, 2, 3>, -2 translate <1, 0, 0> inverse texture { color red 1 } }\n"
        "plane { <0, 2, 0>, 3 inverse inverse }\n"
        "light_source { <0, 10, 0> color green 1 radius 0.5 attenuation 2\n"
        "  spotlight point_at <0, 0, 0> tightness 4 translate <5, 0, 0> }\n");
    ASSERT_EQ(o.status, -1) << o.out;
    EXPECT_EQ(scene.toplevel_objects, 3);
    // Written order is sphere, plane, light, so the list gives light, plane, sphere.
    object* l = first_child();
    object* p = l->next;
    object* s = p->next;
    ASSERT_EQ(s->type, T_SPHERE);
    // The radius is written as -2 but stored as 2, so the sign is dropped.
    EXPECT_EQ(sphere_of(s)->radius, 2);
    // The centre starts at x = 1 and the translate adds 1.
    EXPECT_EQ(sphere_of(s)->centre.x, 2);
    EXPECT_EQ(s->inverse, 1);
    ASSERT_NE(s->texture, nullptr);
    EXPECT_EQ(s->texture->pigment->r, 1);
    EXPECT_EQ(s->parent, scene.root);
    ASSERT_EQ(p->type, T_PLANE);
    // Each inverse toggles the flag, so two of them cancel out and leave 0.
    EXPECT_EQ(p->inverse, 0);
    EXPECT_EQ(plane_of(p)->plane_normal.y, 2);  // as written
    ASSERT_EQ(l->type, T_LIGHT);
    light* ld = static_cast<light*>(l->data);
    EXPECT_EQ(ld->color.g, 1);
    EXPECT_EQ(ld->radius, 0.5);
    EXPECT_EQ(ld->attenuation, 2);
    EXPECT_EQ(ld->spotlight, 1);
    EXPECT_EQ(ld->tightness, 4);
    EXPECT_EQ(ld->location.x, 5);
    // The light aims from <0, 10, 0> at the origin, giving a unit vector of <0, -1, 0>. The later
    // translate moves the location to x = 5 without aiming again at the point.
    EXPECT_EQ(ld->point_dir.y, -1);  // the axis stays as aimed
    ASSERT_NE(scene.light_list, nullptr);
    // The light list entry points at the same data as the object in the tree, so a change made
    // through one is seen through the other.
    EXPECT_EQ(scene.light_list->data, l->data);
}

TEST(SceneObjects, DeclaredObjectsAreCopiedAtEveryUse) {
    auto o = parse_text(
        "declare Ball = sphere { <0, 0, 0>, 1 texture { color blue 1 } }\n"
        "sphere { Ball translate <5, 0, 0> }\n"
        "object { Ball scale <2, 2, 2> }\n"
        "declare Ball = sphere { Ball translate <0, 1, 0> }\n"
        "sphere { Ball }\n");
    ASSERT_EQ(o.status, -1) << o.out;
    object* third = first_child();
    object* second = third->next;
    object* first = second->next;
    EXPECT_EQ(sphere_of(first)->centre.x, 5);
    // The scale doubles Ball's radius of 1, and the centre stays at 0: the translate in the
    // statement before it acted on its own copy.
    EXPECT_EQ(sphere_of(second)->radius, 2);
    EXPECT_EQ(sphere_of(second)->centre.x, 0);
    // The redeclaration built on the old value before releasing it.
    EXPECT_EQ(sphere_of(third)->centre.y, 1);
    EXPECT_EQ(sphere_of(third)->centre.x, 0);
    // A copied object gets its own texture too, not a pointer shared with the other copies.
    EXPECT_NE(first->texture, second->texture);
    EXPECT_NE(o.out.find("warning (line 4): redeclaration of Ball"), std::string::npos);
}

TEST(SceneObjects, CompositesHoldChildrenInReverseAndTransformOnlyThoseBefore) {
    auto o = parse_text(
        "composite {\n"
        "  sphere { <0, 0, 0>, 1 }\n"
        "  translate <1, 0, 0>\n"
        "  sphere { <0, 0, 0>, 2 }\n"
        "  speed <0, 1, 0>\n"
        "  composite { sphere { <0, 0, 0>, 3 } }\n"
        "  object { sphere { <0, 0, 0>, 4 } speed <0, 0, 1> }\n"
        "  texture { color red 1 }\n"
        "}\n");
    ASSERT_EQ(o.status, -1) << o.out;
    object* c = first_child();
    ASSERT_EQ(c->type, T_COMPOSITE);
    // Inside the composite the order is reversed as well: radius 4, the nested composite, radius
    // 2, radius 1. The translate, speed and texture items add no list entries.
    object* r4 = composite_children(c);
    object* inner = r4->next;
    object* r2 = inner->next;
    object* r1 = r2->next;
    EXPECT_EQ(sphere_of(r4)->radius, 4);
    EXPECT_EQ(sphere_of(r2)->radius, 2);
    // The translate stands between the two spheres, so it moves the first to x = 1 and leaves the
    // second at 0.
    EXPECT_EQ(sphere_of(r1)->centre.x, 1);
    EXPECT_EQ(sphere_of(r2)->centre.x, 0);
    // The speed item comes after both spheres and reaches both. The nested composite is written
    // later, so its child keeps 0, and the last sphere has just the speed from its own block.
    EXPECT_EQ(r1->speed().y, 1);
    EXPECT_EQ(r2->speed().y, 1);
    EXPECT_EQ(composite_children(inner)->speed().y, 0);
    EXPECT_EQ(r4->speed().z, 1);
    // Speed within a composite block goes to the children present so far, not to the composite
    // itself.
    EXPECT_EQ(c->speed().y, 0);
    ASSERT_NE(c->texture, nullptr);
    // Nested objects do not count as top-level; the whole block adds one.
    EXPECT_EQ(scene.toplevel_objects, 1);
}

TEST(SceneObjects, BoundsClipsAndClipsFromBounds) {
    auto o = parse_text(
        "object { sphere { <0, 0, 0>, 1 } clipped_by { bounded_by }\n"
        "  bounded_by { sphere { <0, 0, 0>, 2 } plane { y, 0 } }\n"
        "  translate <0, 3, 0>\n"
        "  clipped_by { bounded_by } }\n"
        "object { plane { y, 0 } clipped_by { sphere { <0,0,0>, 1 } } clipped_by { sphere { <0,0,0>, 5 } } }\n");
    ASSERT_EQ(o.status, -1) << o.out;
    object* p = first_child();
    object* s = p->next;
    ASSERT_NE(s->bounded_by(), nullptr);
    EXPECT_EQ(s->bounded_by()->type, T_SPHERE);
    EXPECT_EQ(sphere_of(s->bounded_by())->centre.y, 3);  // moved by the later translate
    EXPECT_EQ(s->bounded_by()->next->type, T_PLANE);
    ASSERT_NE(s->clipped_by(), nullptr);
    EXPECT_EQ(s->clipped_by()->type, T_SPHERE);
    // Clipping by the bounds makes separate objects, so the two lists can be changed or released
    // independently. The first such item in the text stands before any bounds exist and is
    // accepted.
    EXPECT_NE(s->clipped_by(), s->bounded_by());
    // A second clipped_by replaces the first instead of adding to it: radius 5 alone remains.
    EXPECT_EQ(sphere_of(p->clipped_by())->radius, 5);
    EXPECT_EQ(p->clipped_by()->next, nullptr);
    // The counts go by object, not by shape: the first object has two bounding shapes but adds
    // one.
    EXPECT_EQ(scene.bounds_count, 1);
    EXPECT_EQ(scene.clips_count, 2);
}

TEST(SceneObjects, ItemsAStatementDoesNotAcceptAreParseErrors) {
    const char* bad[] = {
        "light_source { <0,0,0> color red 1 texture { } }",
        "bounded_by { sphere { <0,0,0>, 1 } }",
        "object { bounded_by { light_source { <0,0,0> color red 1 } } }",
        "object { sphere { <0,0,0>, 1 } bounded_by { light_source { <0,0,0> color red 1 } } }",
        "object { object { sphere { <0,0,0>, 1 } } }",
        "composite { Undeclared }",
        "sphere { <0,0,0> 1 }",
        "plane { y, 0 speed x }",
        "object { sphere { <0,0,0>, 1 } inverse }",
        "declare S = sphere { <0,0,0>, 1 } plane { S }",
        "composite { speed }",
        "sphere { <0,0,0>, 1 } }",
    };
    for (const char* text : bad) {
        auto o = parse_text(text);
        EXPECT_EQ(o.status, 1) << text;
        EXPECT_NE(o.out.find("error (line 1): parse error"), std::string::npos) << text << o.out;
    }
}

TEST(SceneObjects, DeclaredCompositeInAnObjectBlockMovesItself) {
    auto o = parse_text(
        "declare G = composite { sphere { <0,0,0>, 1 } }\n"
        "object { G speed <1, 0, 0> }\n"
        "composite { G }\n");
    ASSERT_EQ(o.status, -1) << o.out;
    object* copy2 = first_child();
    object* copy1 = copy2->next;
    // In an object block the speed belongs to the composite as a whole and its child stays at 0,
    // unlike a speed written inside a composite block.
    EXPECT_EQ(copy1->speed().x, 1);
    EXPECT_EQ(composite_children(copy1)->speed().x, 0);
    // The copies are deep: two uses of G do not share their child spheres.
    EXPECT_NE(composite_children(copy1), composite_children(copy2));
}
