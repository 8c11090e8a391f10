/*
 * Parses short scene texts and inspects the objects they leave in the global scene, or the error
 * text they print. Status -1 means the parse went through and 1 that it stopped on an error. Each
 * parse_text call starts a new scene, so a test finishes with one parsed object before it parses
 * the next text. Lists of children and members are held in the reverse of the written order, which
 * the expected values rely on throughout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/composite.h"
#include "objects/csg.h"
#include "objects/object.h"
#include "shapes/box.h"
#include "shapes/quadric.h"
#include "shapes/sphere.h"
#include "shapes/triangle.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;
using zefra_test::parse_text;

namespace {

// The scene's top-level objects in the order written.
std::vector<object*> top_level() {
    // Each child goes in at the front, which undoes the reversed order of the composite's list, so
    // list[0] is the object written first.
    std::vector<object*> list;
    for (object* o = composite_children(scene.root); o != nullptr; o = o->next)
        list.insert(list.begin(), o);
    return list;
}

// EXPECT is used because ASSERT cannot appear in a function that returns a value. The parse may
// therefore have failed by the time this returns, and callers check for null before they use the
// result. With several objects the failure is recorded and the first one is returned.
object* only_object(const std::string& text) {
    auto o = parse_text(text);
    EXPECT_EQ(o.status, -1) << text << "\n" << o.out;
    auto list = top_level();
    EXPECT_EQ(list.size(), 1u) << text;
    return list.empty() ? nullptr : list[0];
}

// Returns the output from the first line that starts with "error", including the newline before
// it. Without such a line the whole output comes back, so a failing comparison shows what was
// printed.
std::string error_of(const std::string& text) {
    auto o = parse_text(text);
    EXPECT_EQ(o.status, 1) << text;
    const auto at = o.out.find("\nerror");
    return at == std::string::npos ? o.out : o.out.substr(at);
}

// Gives the radii in list order, last written first. The members must all be spheres, since each
// is read through sphere_of.
std::vector<double> radii(object* csg) {
    std::vector<double> r;
    for (object* m = csg_members(csg); m != nullptr; m = m->next) r.push_back(sphere_of(m)->radius);
    return r;
}

}  // namespace

TEST(ParseCsg, MembersItemsAndOrder) {
    object* u = only_object(
        "union { sphere { <0, 0, 0>, 1 } sphere { <0, 0, 0>, 2 } translate <0, 1, 0>\n"
        "        sphere { <0, 0, 0>, 3 } inverse texture { color red 1 } }");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->type, T_UNION);
    EXPECT_EQ(radii(u), (std::vector<double>{3, 2, 1}));  // reverse order of writing
    EXPECT_EQ(u->inverse, 1);
    EXPECT_NE(u->texture, nullptr);
    EXPECT_EQ(union_methods.count, 1);
    object* m = csg_members(u);
    EXPECT_EQ(m->parent, u);
    EXPECT_EQ(sphere_of(m)->centre.y, 0);  // written after the translate
    // The translate is applied to the members read so far, here those of radius 2 and 1, and not
    // to the union as a whole.
    EXPECT_EQ(sphere_of(m->next)->centre.y, 1);
    EXPECT_EQ(sphere_of(m->next->next)->centre.y, 1);

    object* i = only_object("intersection { box { <-1, -1, -1>, <1, 1, 1> } }");
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->type, T_INTERSECTION);
    EXPECT_EQ(csg_members(i)->type, T_BOX);
    // One member is enough for an intersection; an empty one is rejected, as the next test shows
    // for unions.
    EXPECT_EQ(csg_members(i)->next, nullptr);
    EXPECT_EQ(intersection_methods.count, 1);
    EXPECT_EQ(scene.non_primitives, 2);  // with the scene's own composite

    // Every solid can be a member, CSG objects included.
    object* all = only_object(
        "intersection { plane { y, 0 } quadric { <1, 1, 1>, <0, 0, 0>, <0, 0, 0>, -1 }\n"
        "  union { sphere { <0, 0, 0>, 1 } box { <0, 0, 0>, <1, 1, 1> } } }");
    ASSERT_NE(all, nullptr);
    // Written as plane, quadric, union, so the list runs union, quadric, plane.
    EXPECT_EQ(csg_members(all)->type, T_UNION);
    EXPECT_EQ(csg_members(all)->next->type, T_QUADRIC);
    EXPECT_EQ(csg_members(all)->next->next->type, T_PLANE);
}

TEST(ParseCsg, NonSolidMembersAndMisplacedItemsAreParseErrors) {
    // The texts cover members that are not solids, wrappers such as object and composite, an empty
    // union, an item before the first member, and items a CSG object does not take (speed,
    // bounded_by). The rest are names declared as another kind of object, missing commas or
    // values, and a triangle used as a bound.
    const char* bad[] = {
        "union { triangle { <0, 0, 0>, <0, 1, 0>, <1, 0, 0> } }",
        "union { sphere { <0, 0, 0>, 1 } triangle { <0, 0, 0>, <0, 1, 0>, <1, 0, 0> } }",
        ("intersection { sphere { <0, 0, 0>, 1 }\n"
         " smooth_triangle { <0, 0, 0>, z, <0, 1, 0>, z, <1, 0, 0>, z } }"),
        "union { light_source { <0, 0, 0> color red 1 } }",
        "union { sphere { <0, 0, 0>, 1 } object { sphere { <0, 0, 0>, 1 } } }",
        "union { sphere { <0, 0, 0>, 1 } composite { } }",
        "union { sphere { <0, 0, 0>, 1 } polygon }",
        "union { sphere { <0, 0, 0>, 1 } disc }",
        "union { }",
        "union { translate <1, 0, 0> sphere { <0, 0, 0>, 1 } }",
        "union { sphere { <0, 0, 0>, 1 } speed <1, 0, 0> }",
        "union { sphere { <0, 0, 0>, 1 } bounded_by { sphere { <0, 0, 0>, 2 } } }",
        "declare I = intersection { sphere { <0, 0, 0>, 1 } }\nunion { I }",
        "declare S = sphere { <0, 0, 0>, 1 }\nunion { S }",
        "box { <0, 0, 0>, <1, 1, 1> closed }",
        "box { <0, 0, 0> <1, 1, 1> }",
        "quadric { <1, 1, 1>, <0, 0, 0>, <0, 0, 0> }",
        "triangle { <0, 0, 0>, <0, 1, 0>, <1, 0, 0> inverse }",
        "triangle { <0, 0, 0>, <0, 1, 0> }",
        "smooth_triangle { <0, 0, 0>, <0, 1, 0>, <1, 0, 0> }",
        "declare S = smooth_triangle { <0, 0, 0>, z, <0, 1, 0>, z, <1, 0, 0>, z }\ntriangle { S }",
        "declare Q = quadric { <1, 1, 1>, <0, 0, 0>, <0, 0, 0>, -1 }\nbox { Q }",
        "object { sphere { <0, 0, 0>, 1 } bounded_by { triangle { <0, 0, 0>, <0, 1, 0>, <1, 0, 0> } } }",
    };
    for (const char* text : bad) {
        const std::string e = error_of(text);
        EXPECT_NE(e.find("parse error\n"), std::string::npos) << text << "\n" << e;
        // rfind with position 0 tests for a prefix: the error must carry a line number, not just
        // the words "parse error".
        EXPECT_EQ(e.rfind("\nerror (line ", 0), 0u) << text << "\n" << e;
    }
}

TEST(ParseCsg, BoxAndQuadricStatements) {
    object* b = only_object(
        "box { <1, 2, 3>, <-1, -2, -3> inverse texture { color red 1 } translate <1, 0, 0> }");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, T_BOX);
    EXPECT_EQ(b->inverse, 1);
    EXPECT_NE(b->texture, nullptr);
    // The corners are written larger first. Translating by 1 on x gives 2 and 0, which sorting
    // turns into 0 and 2.
    EXPECT_EQ(box_of(b)->corner1.x, 0);  // sorted at precompute, after the translate
    EXPECT_EQ(box_of(b)->corner2.x, 2);
    EXPECT_EQ(box_of(b)->corner2.z, 3);

    object* q = only_object(
        "quadric { <1, 2, 3>, <4, 5, 6>, <7, 8, 9>, 10 closed inverse texture { color red 1 } }");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->type, T_QUADRIC);
    // The three vectors and the constant fill the coefficients in reading order, so the text's 1
    // to 10 land at index 0 to 9.
    for (int i = 0; i < 10; i++) EXPECT_EQ(quadric_of(q)->coeff[i], i + 1);
    EXPECT_EQ(quadric_of(q)->closed, 1);
    EXPECT_EQ(q->inverse, 1);

    object* s = only_object("quadric { <1, 1, 1>, <0, 0, 0>, <0, 0, 0>, -1 }");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(quadric_of(s)->closed, 0);
    // The coefficients describe x² + y² + z² - 1: the origin gives -1 and is inside, while y = 1.5
    // gives 2.25 - 1 = 1.25 and is outside.
    EXPECT_EQ(s->methods->inside(s, {0, 0, 0}), 1);
    EXPECT_EQ(s->methods->inside(s, {0, 1.5, 0}), 0);
}

TEST(ParseCsg, TriangleStatements) {
    object* t = only_object(
        "triangle { <0, 0, 0>, <0, 1, 0>, <1, 0, 0> texture { color red 1 } scale <2, 2, 2> }");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, T_TRIANGLE);
    EXPECT_FALSE(triangle_of(t)->smooth);
    EXPECT_EQ(triangle_of(t)->corner(1).y, 2);
    // The triangle lies in the plane z = 0, so its normal points along z.
    EXPECT_EQ(triangle_of(t)->dominant_axis, 'z');
    EXPECT_NE(t->texture, nullptr);

    object* s = only_object(
        "smooth_triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0>, <0, 1, 0>, <1, 0, 0>, <0, 0, 1> }");
    ASSERT_NE(s, nullptr);
    const triangle_data* d = triangle_of(s);
    ASSERT_TRUE(d->smooth);
    // Corners and normals alternate in the text: the 1st, 3rd and 5th vectors are corners, and the
    // 2nd, 4th and 6th are the normals that go with them.
    EXPECT_EQ(d->corner(1).y, 1);
    EXPECT_EQ(d->corner(2).x, 1);
    EXPECT_EQ(d->vertex_normal(0).x, 1);
    EXPECT_EQ(d->vertex_normal(1).y, 1);
    EXPECT_EQ(d->vertex_normal(2).z, 1);
    // Smooth triangles share the type and method table of flat ones, so this one is counted here.
    EXPECT_EQ(triangle_methods.count, 1);

    // A degenerate triangle is reported and the scene goes on.
    auto o = parse_text("triangle { <0, 0, 0>, <1, 1, 1>, <2, 2, 2> }\nsphere { <0, 0, 0>, 1 }");
    // The three corners lie on one line and span no area; that earns a warning, and the parse
    // still ends with the status of a good scene.
    EXPECT_EQ(o.status, -1);
    EXPECT_NE(o.out.find("\nwarning: degenerate triangle\n"), std::string::npos) << o.out;
}

TEST(ParseCsg, TriangleCornersReadAtOnceOrOneByOneAlike) {
    // The corners and normals of a smooth triangle: literals of plain numbers are read in one
    // scan, anything else (comments, names, operators, expressions) the general way, from
    // the start of the list; both give the same vectors, and the same lines afterwards.
    const char* texts[] = {
        "<0, 0, 0>, <1, 0, 0>, <0, 1, 0>, <0, 1, 0>, <1, 0, 0>, <0, 0, 2>",
        "<0,0,0>,<1,0,0>,<0,1,0>,\n<0,1,0>,\n\t<1,0,0> ,< 0 , -0 , 2.0 >",
        "<0, 0, 0>, <1, 0, 0>, <0, 1, 0>, <0, 1, 0>, <1, 0, 0>, <0, 0, 1> * 2",
        "<0, 0, 0>, <1, 0, 0>, <0, 1, 0>, <0, 1, 0>, <1, 0, 0>, <0, 0, 1> + z",
        "<0, 0, 0>, <1, 0, 0>, <0, 1, 0>, <0, 1, 0> /* c */, <1, 0, 0>, <0, 0, 2>",
        "<0, 0, 0>, <1, 0, 0>, <0, 1, 0>, y, x, <0, 0, 2>",
        "<0, 0, 0>, <1, 0, 0>, <0, 1, 0>, <0, 1, 0>, <1, 0, 0>, <0, 0, 1+1>",
        "<0>, <1, 0, 0>, <0, 1, 0>, <0, 1, 0>, <1, 0, 0>, <0, 0, 2e0>",
    };
    for (const char* text : texts) {
        // Each text spells the same six vectors: the last normal reaches z = 2 as a literal, by *
        // 2, by + z, as 1+1 or as 2e0, and <0> stands for <0, 0, 0>.
        object* s = only_object(std::string("smooth_triangle { ") + text + " }");
        ASSERT_NE(s, nullptr) << text;
        const triangle_data* d = triangle_of(s);
        const vector corners[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
        // The last normal has length 2 and is expected back unchanged, so the parser must not
        // normalise it.
        const vector normals[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 2}};
        for (int i = 0; i < 3; i++) {
            // The text with -0 passes as well, because EXPECT_EQ compares doubles by value and -0
            // equals 0.
            EXPECT_EQ(d->corner(i).x, corners[i].x) << text << " " << i;
            EXPECT_EQ(d->corner(i).y, corners[i].y) << text << " " << i;
            EXPECT_EQ(d->corner(i).z, corners[i].z) << text << " " << i;
            EXPECT_EQ(d->vertex_normal(i).x, normals[i].x) << text << " " << i;
            EXPECT_EQ(d->vertex_normal(i).y, normals[i].y) << text << " " << i;
            EXPECT_EQ(d->vertex_normal(i).z, normals[i].z) << text << " " << i;
        }
    }
    object* t = only_object("triangle {\n<0, 0, 0>,\n<1, 0, 0>,\n<0, 1, 0> scale <2, 2, 2> }");
    ASSERT_NE(t, nullptr);
    vector flat[3];
    // corners_into writes three vectors, so the array must have room for them. The scale after the
    // list has already doubled the corners.
    triangle_of(t)->corners_into(flat);
    EXPECT_EQ(flat[1].x, 2);
    EXPECT_EQ(flat[2].y, 2);
    // Errors after lists read at once carry the line they are on; a list cut short or with a
    // missing comma is a parse error where the general reading finds it.
    EXPECT_EQ(error_of("triangle { <0, 0, 0>,\n<1, 0, 0>,\n<0, 1, 0>\nbogus }"),
              "\nerror (line 4): parse error\n");
    EXPECT_EQ(error_of("triangle { <0, 0, 0>,\n<1, 0, 0>\n<0, 1, 0> }"),
              "\nerror (line 3): parse error\n");
    EXPECT_EQ(error_of("smooth_triangle { <0, 0, 0>, <1, 0, 0>,\n<0, 1, 0>, <0, 1, 0>, <1, 0, 0> }"),
              "\nerror (line 2): parse error\n");
}

TEST(ParseCsg, DeclaredNamesAreCopiedAtEveryUse) {
    struct {
        // The text after "declare N =", so `use` has to refer to it by the name N.
        const char* declared;
        const char* use;
        int16_t type;
    } cases[] = {
        {"union { sphere { <0, 0, 0>, 1 } sphere { <1, 0, 0>, 1 } }", "union { N }", T_UNION},
        {"intersection { sphere { <0, 0, 0>, 1 } }", "intersection { N }", T_INTERSECTION},
        {"box { <0, 0, 0>, <1, 1, 1> }", "box { N }", T_BOX},
        {"quadric { <1, 1, 1>, <0, 0, 0>, <0, 0, 0>, -1 closed }", "quadric { N }", T_QUADRIC},
        {"triangle { <0, 0, 0>, <0, 1, 0>, <1, 0, 0> }", "triangle { N }", T_TRIANGLE},
        {"smooth_triangle { <0, 0, 0>, z, <0, 1, 0>, z, <1, 0, 0>, z }", "smooth_triangle { N }",
         T_TRIANGLE},
        {"box { <0, 0, 0>, <1, 1, 1> }", "object { N }", T_BOX},
    };
    for (const auto& c : cases) {
        // The name is used three times: twice at the top level, and once in a composite that is
        // moved by 5 on y. That gives three top-level objects, the last being the composite.
        const std::string text = std::string("declare N = ") + c.declared + "\n" + c.use + "\n" +
                                 c.use + "\ncomposite { " + c.use + " translate <0, 5, 0> }";
        auto o = parse_text(text);
        ASSERT_EQ(o.status, -1) << text << "\n" << o.out;
        auto list = top_level();
        ASSERT_EQ(list.size(), 3u);
        object* inner = composite_children(list[2]);
        EXPECT_EQ(list[0]->type, c.type) << text;
        EXPECT_EQ(list[1]->type, c.type);
        EXPECT_EQ(inner->type, c.type);
        EXPECT_NE(list[0], list[1]);
        // Separate objects could still share their shape data, so the data pointers are compared
        // too.
        EXPECT_NE(list[0]->data, list[1]->data);
        // Moving one copy leaves the other alone.
        if (c.type == T_BOX) {
            EXPECT_EQ(box_of(list[0])->corner2.y, 1);
            // The composite's translate reaches its child's own data: 1 + 5 = 6, while the copy at
            // the top level stays at 1.
            EXPECT_EQ(box_of(inner)->corner2.y, 6);
        }
        if (c.type == T_TRIANGLE) {
            EXPECT_EQ(triangle_of(list[0])->corner(1).y, 1);
            EXPECT_EQ(triangle_of(inner)->corner(1).y, 6);
            // T_TRIANGLE covers both kinds, so the keyword in `use` tells them apart: only the
            // flat case starts with "triangle" at position 0.
            EXPECT_EQ(!triangle_of(list[0])->smooth,
                      std::string(c.use).rfind("triangle", 0) == 0);
        }
        if (c.type == T_QUADRIC) {
            EXPECT_EQ(quadric_of(list[1])->closed, 1);
        }
        if (c.type == T_UNION) {
            EXPECT_NE(csg_members(list[0]), csg_members(list[1]));
            // The members of a copied union must point to the copy as their parent, not to the
            // declared union.
            EXPECT_EQ(csg_members(list[0])->parent, list[0]);
            EXPECT_EQ(sphere_of(csg_members(inner))->centre.y, 5);
        }
    }

    // A copied CSG object takes further members and items.
    object* u = only_object(
        "declare U = union { sphere { <0, 0, 0>, 1 } sphere { <0, 0, 0>, 2 } }\n"
        "union { U sphere { <0, 0, 0>, 3 } inverse }");
    ASSERT_NE(u, nullptr);
    // The declared list is held as 2, 1. Copying it turns it into 1, 2, and the sphere of radius
    // 3, added last, goes to the front.
    EXPECT_EQ(radii(u), (std::vector<double>{3, 1, 2}));  // the copy reverses the declared list
    EXPECT_EQ(u->inverse, 1);
}

// Solids are accepted as bounds and clips, CSG objects included; the triangle used as a bound in
// the list of bad texts is not.
TEST(ParseCsg, SolidsBoundAndClip) {
    object* o = only_object(
        "object { sphere { <0, 0, 0>, 1 }\n"
        "  bounded_by { box { <-1, -1, -1>, <1, 1, 1> } }\n"
        "  clipped_by { union { quadric { <1, 1, 0>, <0, 0, 0>, <0, 0, 0>, -0.25 } plane { y, 0 } } } }");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->bounded_by()->type, T_BOX);
    EXPECT_EQ(o->clipped_by()->type, T_UNION);
}
