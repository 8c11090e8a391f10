/*
 * Checks polygons, discs, superquadrics, extrusions and cylinders from the scene text to the ray
 * hits they give. The helpers parse a text, return its top-level objects in written order or its
 * error message, and send a ray straight into an object's intersect method. Stored fields show
 * what the parser built, while hit distances show that caps, holes and transforms work together.
 * The objects live in the global scene, so each test finishes with one parse's objects before it
 * starts the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/stats.h"
#include "objects/composite.h"
#include "objects/intersect.h"
#include "objects/object.h"
#include "shading/texture.h"
#include "shapes/box.h"
#include "shapes/discs.h"
#include "shapes/extrusion.h"
#include "shapes/polygon.h"
#include "shapes/sphere.h"
#include "shapes/superquadric.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;
using zefra_test::parse_text;

namespace {

// The top-level objects in the order written (the root holds them in reverse).
std::vector<object*> objects_of(const std::string& text) {
    // A failed parse is reported but does not stop the helper, which then lists whatever the root
    // holds.
    const auto o = parse_text(text);
    EXPECT_EQ(o.status, -1) << text << "\n" << o.out;
    std::vector<object*> list;
    // The root lists the newest object first, so inserting each one at the front restores the
    // written order, and index 0 is the first statement.
    for (object* c = composite_children(scene.root); c != nullptr; c = c->next)
        list.insert(list.begin(), c);
    return list;
}

object* only_object(const std::string& text) {
    const auto list = objects_of(text);
    EXPECT_EQ(list.size(), 1u) << text;
    // A wrong count is a non-fatal failure, so the empty case needs its own answer; indexing an
    // empty list would be undefined.
    return list.empty() ? nullptr : list[0];
}

std::string error_of(const std::string& text) {
    const auto o = parse_text(text);
    EXPECT_EQ(o.status, 1) << text;
    // Cuts off the progress output before the message and keeps everything from the newline that
    // starts it. Comparing the result with a full string therefore also proves that nothing was
    // printed after the error. Without a message the whole output is returned, so the failing
    // comparison shows it.
    const auto at = o.out.find("\nerror");
    return at == std::string::npos ? o.out : o.out.substr(at);
}

void expect_vector(vector a, vector b) {
    // EXPECT_DOUBLE_EQ allows a few units in the last place, enough for the rounding of a
    // transform.
    EXPECT_DOUBLE_EQ(a.x, b.x);
    EXPECT_DOUBLE_EQ(a.y, b.y);
    EXPECT_DOUBLE_EQ(a.z, b.z);
}

// The hit distances of a ray with the object.
std::vector<double> hits_of(object* o, vector origin, vector dir) {
    // The directions passed in have length 1, so each t is also the distance from the origin of
    // the ray.
    ray r = {origin, dir, RAY_EYE, 1e20, 0};
    queue_entry* q = new_queue();
    uint8_t inside = 0;
    o->methods->intersect(q, o, &r, ALL_HITS, &inside);
    std::vector<double> ts;
    // The end of the hits is either the end of the chain or the first entry without an object, so
    // a queue with unused entries gives just the real hits. The distances are copied out before
    // the queue is freed.
    for (queue_entry* e = q; e != nullptr && e->object != nullptr; e = e->next) ts.push_back(e->t);
    free_queue(q);
    return ts;
}

}  // namespace

TEST(ParsePolygonsExtrusions, PolygonsAndDiscs) {
    object* p = only_object(
        "polygon { <0, 0, 0>, <1, 0, 0>, <1, 1, 0>, <0, 1, 0> translate <0, 0, 2> "
        "texture { color red 1 } }");
    ASSERT_EQ(p->type, T_POLYGON);
    const polygon_data* pd = polygon_of(p);
    ASSERT_EQ(pd->vertex_count, 4);
    // The translate is applied to the stored vertices themselves: z goes from 0 to 2.
    expect_vector(pd->vertices[0], {0, 0, 2});
    expect_vector(pd->vertices[2], {1, 1, 2});
    ASSERT_NE(p->texture, nullptr);
    EXPECT_EQ(polygon_methods.count, 1);

    const auto discs = objects_of(
        "disc { <1, 2, 3>, y, 2 }\n"
        "disc { <0, 0, 0>, <0, 0, 2>, 2, 1 scale <3, 3, 3> }");
    ASSERT_EQ(discs.size(), 2u);
    const disc_data* whole = disc_of(discs[0]);
    expect_vector(whole->centre, {1, 2, 3});
    expect_vector(whole->disc_normal, {0, 1, 0});
    EXPECT_DOUBLE_EQ(whole->outer_radius, 2);
    // A disc written without a fourth value has no hole, which is stored as an inner radius of -1.
    // A value of 0 or more would be a real radius.
    EXPECT_DOUBLE_EQ(whole->inner_radius, -1);
    // The distance is the dot product of normal and centre: 0*1 + 1*2 + 0*3 = 2.
    EXPECT_DOUBLE_EQ(whole->disc_distance, 2);
    const disc_data* ring = disc_of(discs[1]);
    // The uniform scale of 3 is worked into the radii: 2 becomes 6 and 1 becomes 3.
    EXPECT_DOUBLE_EQ(ring->outer_radius, 6);
    EXPECT_DOUBLE_EQ(ring->inner_radius, 3);
    // A ray along the axis goes through the hole and hits nothing. At x = 4 it falls between the
    // radii 3 and 6 and meets the plane z = 0 after 5 units.
    EXPECT_EQ(hits_of(discs[1], {0, 0, -5}, {0, 0, 1}), std::vector<double>{});
    EXPECT_EQ(hits_of(discs[1], {4, 0, -5}, {0, 0, 1}), std::vector<double>{5});
}

TEST(ParsePolygonsExtrusions, SuperquadricsAreSolids) {
    object* s = only_object("superq { <4, 4, 4> scale <2, 1, 1> inverse texture { color } }");
    ASSERT_EQ(s->type, T_SUPERQ);
    // The scale leaves the exponents alone and is kept in the object's transform instead.
    expect_vector(superq_of(s)->exponents, {4, 4, 4});
    EXPECT_NE(s->transform(), nullptr);
    EXPECT_EQ(s->inverse, 1);
    // Intersections and bounds take solids, so being accepted in both places is the proof that a
    // superquadric counts as one.
    object* u = only_object("intersection { sphere { <0, 0, 0>, 2 } superq { <2, 2, 2> inverse } }");
    EXPECT_EQ(u->type, T_INTERSECTION);
    object* o = only_object(
        "object { sphere { <0, 0, 0>, 1 } bounded_by { superq { <2, 2, 2> scale <2, 2, 2> } } }");
    ASSERT_NE(o->bounded_by(), nullptr);
    EXPECT_EQ(o->bounded_by()->type, T_SUPERQ);
}

TEST(ParsePolygonsExtrusions, ExtrusionsOpenEndsAndCylinders) {
    const auto list = objects_of(
        "extrusion { 2 sphere { <0, 0, 0>, 1 } }\n"
        "extrusion { 2 sphere { <0, 0, 0>, 1 } open 0 }\n"
        "extrusion { 2 sphere { <0, 0, 0>, 1 } open 2 }\n"
        "extrusion { 2 sphere { <0, 0, 0>, 1 } open 1 open 7 }\n"
        "extrusion { 1 polygon { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> } translate x }\n"
        "cylinder { <0, 0, 0>, <0, 0, 2>, 1 texture { color blue 1 } }");
    ASSERT_EQ(list.size(), 6u);
    // Expected bottom and top caps for the first four extrusions. Without an open item both ends
    // are closed; open 0 leaves neither cap, open 2 leaves the top one, and open 1 followed by
    // open 7 ends with both.
    const int caps[][2] = {{1, 1}, {0, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(extrusion_of(list[i])->cap_bottom != 0, caps[i][0] != 0) << i;
        EXPECT_EQ(extrusion_of(list[i])->cap_top != 0, caps[i][1] != 0) << i;
        EXPECT_DOUBLE_EQ(extrusion_of(list[i])->height, 2);
        // The cross-section's parent is the extrusion that holds it, not the root.
        EXPECT_EQ(extrusion_of(list[i])->cross_section->parent, list[i]);
    }
    // The bottom at z = 0 is open, so the ray enters without a hit, and the cap at z = 2 gives 5 +
    // 2 = 7.
    EXPECT_EQ(hits_of(list[2], {0.5, 0, -5}, {0, 0, 1}), std::vector<double>{7});
    // After the translate the triangle has its right angle at x = 1, so the point (1.2, 0.2) lies
    // inside it. The ends at z = 0 and z = 1 give 5 and 6.
    EXPECT_EQ(hits_of(list[4], {1.2, 0.2, -5}, {0, 0, 1}), (std::vector<double>{5, 6}));
    object* c = list[5];
    // A cylinder has no type of its own: it becomes an extrusion of a sphere, and a ray across it
    // meets the wall at x = -1 and x = 1, hence 4 and 6.
    EXPECT_EQ(c->type, T_EXTRUSION);
    EXPECT_EQ(extrusion_of(c)->cross_section->type, T_SPHERE);
    EXPECT_EQ(hits_of(c, {-5, 0, 1}, {1, 0, 0}), (std::vector<double>{4, 6}));
    // Five extrusion statements and the cylinder share one method table and its counter.
    EXPECT_EQ(extrusion_methods.count, 6);
    EXPECT_EQ(scene.non_primitives, 7);  // six extrusions and the root
}

TEST(ParsePolygonsExtrusions, DeclaredNamesAsFirstItems) {
    const auto list = objects_of(
        "declare tri = polygon { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> }\n"
        "declare ring = disc { <0, 0, 0>, z, 1, 0.5 }\n"
        "declare pipe = cylinder { <0, 0, 0>, <0, 0, 2>, 1 }\n"
        "declare blob = superq { <3, 3, 3> }\n"
        "extrusion { 3 polygon { tri } }\n"
        "extrusion { pipe open 2 }\n"
        "cylinder { pipe translate <5, 0, 0> }\n"
        "disc { ring }\n"
        "superq { blob }\n"
        "object { superq { blob } }\n"
        "extrusion { 1 disc { ring } }");
    // Eleven statements give seven objects, since the four declarations add nothing to the scene.
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(extrusion_of(list[0])->cross_section->type, T_POLYGON);
    EXPECT_DOUBLE_EQ(extrusion_of(list[0])->height, 3);
    // The open item changes this copy of pipe alone. The cylinder made from the same name
    // afterwards still has both caps, which give its hits at 1 and 3.
    EXPECT_EQ(extrusion_of(list[1])->cap_bottom, 0);
    EXPECT_DOUBLE_EQ(extrusion_of(list[1])->height, 2);
    EXPECT_EQ(hits_of(list[2], {5, 0, -1}, {0, 0, 1}), (std::vector<double>{1, 3}));
    EXPECT_DOUBLE_EQ(disc_of(list[3])->inner_radius, 0.5);
    expect_vector(superq_of(list[5])->exponents, {3, 3, 3});
    // The ring lies between radii 0.5 and 1, so x = 0.75 meets material; from z = -1 the ends at 0
    // and 1 are 1 and 2 units away.
    EXPECT_EQ(hits_of(list[6], {0.75, 0, -1}, {0, 0, 1}), (std::vector<double>{1, 2}));
}

TEST(ParsePolygonsExtrusions, GrammarAndNameRules) {
    // Every rejected text below is one line and must give this exact message, with nothing after
    // it.
    const std::string parse_error = "\nerror (line 1): parse error\n";
    const char* rejected[] = {
        // Items a statement does not take.
        "polygon { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> inverse }",
        "disc { <0, 0, 0>, y, 1 inverse }",
        "disc { <0, 0, 0>, y, 1, 0.5, 0.2 }",
        "cylinder { <0, 0, 0>, y, 1 open 1 }",
        "superq { <2, 2, 2> open 1 }",
        // Flat shapes are not solids.
        "union { polygon { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> } }",
        "object { sphere { <0, 0, 0>, 1 } clipped_by { disc { <0, 0, 0>, y, 1 } } }",
        // A cross-section must be a shape statement.
        "extrusion { 1 object { sphere { <0, 0, 0>, 1 } } }",
        // Polygon, disc and extrusion names stand neither alone in an object block nor in a
        // second declaration.
        "declare p = polygon { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> } object { p }",
        "declare d = disc { <0, 0, 0>, y, 1 } object { d }",
        "declare c = cylinder { <0, 0, 0>, y, 1 } object { c }",
        "declare p = polygon { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> } declare p = 1",
        "declare d = disc { <0, 0, 0>, y, 1 } declare d = 1",
        "declare c = extrusion { 1 sphere { <0, 0, 0>, 1 } } declare c = 1",
        // A name of another kind.
        "declare d = disc { <0, 0, 0>, y, 1 } polygon { d }",
        "declare c = cylinder { <0, 0, 0>, y, 1 } superq { c }",
    };
    for (const char* text : rejected) EXPECT_EQ(error_of(text), parse_error) << text;
    // A declared superquadric may be declared again and used in an object block.
    const auto o = parse_text("declare s = superq { <2, 2, 2> } declare s = superq { <3, 3, 3> } object { s }");
    EXPECT_EQ(o.status, -1);
    // The second declaration brings a warning and not an error, so the parse still runs to its
    // end.
    EXPECT_NE(o.out.find("redeclaration of s"), std::string::npos);
}

TEST(ParsePolygonsExtrusions, ShapeErrorsAfterParsingAndRefusedCrossSections) {
    // This message has no line number, unlike the errors raised at a place in the text.
    EXPECT_EQ(error_of("polygon { <0, 0, 0>, <1, 0, 0> }"),
              "\nerror: polygon must have at least 3 vertices. \n");
    const std::string refused =
        "\nerror (line 2): extrusion cross-section must be a solid, a polygon or a disc\n";
    EXPECT_EQ(error_of("\nextrusion { 1 triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> } }"), refused);
    EXPECT_EQ(error_of("\nextrusion { 1 light_source { <0, 0, 0> color red 1 } }"), refused);
    // A disc with normal x lies in a plane that contains the z axis, so pushing it along z would
    // sweep out no volume.
    EXPECT_EQ(error_of("extrusion { 1 disc { <0, 0, 0>, x, 1 } }"),
              "\nerror: flat extrusion cross-section is parallel to the extrusion axis\n");
    EXPECT_EQ(error_of("extrusion { 1 sphere { <0, 0, 0>, 1 } open 1e10 }"),
              "\nerror (line 1): open out of range\n");
}

TEST(ParsePolygonsExtrusions, StatisticsListTheCrossSectionAfterItsExtrusion) {
    const auto list = objects_of(
        "cylinder { <0, 0, 0>, <0, 0, 2>, 1 }\n"
        "superq { <4, 4, 4> }\n"
        "extrusion { 1 disc { <0, 0, 0>, z, 1, 0.5 } }");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(scene.primitives, 3);  // the sphere, the superquadric and the disc
    // The cylinder counts as an extrusion here, with its sphere counted among the primitives.
    EXPECT_EQ(scene.non_primitives, 3);  // two extrusions and the root
    // The hits are thrown away: the call is made for its effect on the counters, which would
    // otherwise all print as zero. It tests one extrusion and, through it, the sphere.
    hits_of(list[0], {-5, 0, 1}, {1, 0, 0});
    const auto printed = zefra_test::run_capturing_exit([] { print_type_counters(scene.root); });
    // The root holds the statements in reverse: the last one written is listed first.
    EXPECT_EQ(printed.out,
              "Composite:            1\t           0\t           0\t        0.00%\n"
              "Extrusion:            2\t           1\t           1\t      100.00%\n"
              "Disc:                 1\t           0\t           0\t        0.00%\n"
              "Superquadric:         1\t           0\t           0\t        0.00%\n"
              "Sphere:               1\t           1\t           1\t      100.00%\n");
}
