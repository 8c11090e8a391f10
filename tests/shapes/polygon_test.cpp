#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/intersect.h"
#include "objects/object.h"
#include "shapes/polygon.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;

namespace {

object* polygon(std::initializer_list<vector> vertices) {
    object* o = new_polygon();
    for (const vector& v : vertices) polygon_add_vertex(o, v);
    return o;
}

// Prepares the polygon, returning what it printed.
std::string prepare(object* o) {
    return zefra_test::run_capturing_exit([&] { precompute_object(o); }).out;
}

// The hit distance along +z from (x, y, -1), or -1 for none.
double hit_at(object* o, double x, double y, double nearest = 1e20) {
    ray r = {{x, y, -1}, {0, 0, 1}, RAY_EYE, nearest, 0};
    queue_entry* q = new_queue();
    uint8_t inside = 0;
    const uint8_t found = o->methods->intersect(q, o, &r, 0, &inside);
    const double t = found ? q->t : -1;
    EXPECT_EQ(found != 0, q->object != nullptr);
    free_queue(q);
    return t;
}

void expect_near(vector a, vector b, double eps = 1e-12) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace

TEST(Polygon, SquarePlaneAxisConvexityAndHits) {
    zefra_test::fresh_state();
    object* ccw = polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    object* cw = polygon({{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(prepare(ccw), "");
    EXPECT_EQ(prepare(cw), "");
    expect_near(polygon_of(ccw)->poly_normal, {0, 0, 1});
    expect_near(polygon_of(cw)->poly_normal, {0, 0, -1});
    for (object* o : {ccw, cw}) {
        EXPECT_EQ(polygon_of(o)->dominant_axis, 'z');
        EXPECT_EQ(polygon_of(o)->convex, 1);
        ASSERT_NE(polygon_of(o)->clips, nullptr);
        EXPECT_DOUBLE_EQ(hit_at(o, 0.5, 0.5), 1);
        EXPECT_DOUBLE_EQ(hit_at(o, 1, 0.5), 1);      // on an edge: inside
        EXPECT_DOUBLE_EQ(hit_at(o, 1.5, 0.5), -1);   // outside the box
        EXPECT_DOUBLE_EQ(hit_at(o, 0.5, 0.5, 0.9), -1);  // beyond the nearest hit
        hit h{};
        h.entry.object = o;
        expect_near(o->methods->normal(h, {0.5, 0.5, 0}), polygon_of(o)->poly_normal);
    }
    // Parallel to the plane, even within it: never.
    ray in_plane = {{-1, 0.5, 0}, {1, 0, 0}, RAY_EYE, 1e20, 0};
    queue_entry* q = new_queue();
    uint8_t inside = 0;
    EXPECT_EQ(ccw->methods->intersect(q, ccw, &in_plane, ALL_HITS, &inside), 0);
    free_queue(q);
    EXPECT_EQ(polygon_methods.count, 2);
    EXPECT_EQ(scene.primitives, 2);
    free_object(ccw);
    free_object(cw);
}

TEST(Polygon, DominantAxisTiesGoToYAndAwayFromZ) {
    zefra_test::fresh_state();
    struct {
        std::initializer_list<vector> vertices;
        char axis;
    } cases[] = {
        {{{0, 0, 0}, {0, 1, 0}, {0, 1, 1}}, 'x'},
        {{{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}, 'y'},
        {{{0, 0, 0}, {1, 1, 0}, {1, 1, 1}}, 'y'},  // normal along (1, -1, 0): a tie of x and y
        {{{0, 0, 0}, {1, 0, 1}, {1, 1, 1}}, 'x'},  // normal along (-1, 0, 1): a tie of x and z
        {{{0, 0, 0}, {0, 1, 1}, {1, 1, 1}}, 'y'},  // a tie of y and z
    };
    for (const auto& c : cases) {
        object* o = polygon(c.vertices);
        prepare(o);
        EXPECT_EQ(polygon_of(o)->dominant_axis, c.axis) << polygon_of(o)->poly_normal.x << " "
                                                        << polygon_of(o)->poly_normal.y << " "
                                                        << polygon_of(o)->poly_normal.z;
        free_object(o);
    }
}

TEST(Polygon, NonConvexShapesUseTheCrossingCount) {
    zefra_test::fresh_state();
    // An L: the notch at the upper right.
    object* ell = polygon({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}});
    // A dart whose only reflex corner is the first vertex: the turn back to the first edge
    // decides.
    object* dart = polygon({{0.5, 1, 0}, {0, 0, 0}, {2, 1, 0}, {0, 2, 0}});
    // A pentagram: every corner turns the same way, but the chain winds twice.
    object* star = new_polygon();
    for (int i = 0; i < 5; i++) {
        const double a = PI / 2 + 2 * PI * (2 * i) / 5;
        polygon_add_vertex(star, {std::cos(a), std::sin(a), 0});
    }
    for (object* o : {ell, dart, star}) {
        EXPECT_EQ(prepare(o), "");
        EXPECT_EQ(polygon_of(o)->convex, 0);
        EXPECT_EQ(polygon_of(o)->clips, nullptr);
    }
    EXPECT_DOUBLE_EQ(hit_at(ell, 1.5, 1.5), -1);  // the notch
    EXPECT_DOUBLE_EQ(hit_at(ell, 1.5, 0.5), 1);   // the arms
    EXPECT_DOUBLE_EQ(hit_at(ell, 0.5, 1.5), 1);
    // Beyond the lines through the reflex corner's edges, yet inside the dart.
    EXPECT_DOUBLE_EQ(hit_at(dart, 0.7, 1.5), 1);
    EXPECT_DOUBLE_EQ(hit_at(dart, 0.7, 0.5), 1);
    EXPECT_DOUBLE_EQ(hit_at(dart, 1.5, 0.9), 1);
    EXPECT_DOUBLE_EQ(hit_at(dart, 0.3, 1), -1);   // in the notch
    EXPECT_DOUBLE_EQ(hit_at(star, 0, 0.8), 1);    // a tip
    EXPECT_DOUBLE_EQ(hit_at(star, 0, 0), -1);     // the centre is covered twice: even
    free_object(ell);
    free_object(dart);
    free_object(star);
}

TEST(Polygon, DegenerateChains) {
    zefra_test::fresh_state();
    // A repeated vertex: one warning per zero-length edge, and the polygon still works.
    object* repeated = polygon({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 0}});
    EXPECT_EQ(prepare(repeated), "\nwarning: degenerate polygon\n\nwarning: degenerate polygon\n");
    expect_near(polygon_of(repeated)->poly_normal, {0, 0, 1});
    EXPECT_EQ(polygon_of(repeated)->convex, 1);
    EXPECT_DOUBLE_EQ(hit_at(repeated, 0.5, 0.5), 1);
    EXPECT_DOUBLE_EQ(hit_at(repeated, 0.5, 1.5), -1);

    // The first three vertices on a line: the plane comes from the whole chain.
    object* collinear = polygon({{0, 0, 2}, {1, 0, 2}, {2, 0, 2}, {2, 1, 2}, {0, 1, 2}});
    EXPECT_EQ(prepare(collinear), "");
    expect_near(polygon_of(collinear)->poly_normal, {0, 0, 1});
    EXPECT_DOUBLE_EQ(polygon_of(collinear)->poly_distance, 2);
    EXPECT_DOUBLE_EQ(hit_at(collinear, 1.5, 0.5), 3);
    EXPECT_DOUBLE_EQ(hit_at(collinear, 2.5, 0.5), -1);

    // No area at all: a warning, and never a hit (nor a NaN).
    object* line = polygon({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    EXPECT_EQ(prepare(line), "\nwarning: degenerate polygon\n");
    expect_near(polygon_of(line)->poly_normal, {0, 0, 0});
    EXPECT_DOUBLE_EQ(hit_at(line, 0.5, 0.5), -1);
    EXPECT_EQ(line->bbox_max.x, 3 + 0.001);
    free_object(repeated);
    free_object(collinear);
    free_object(line);
}

TEST(Polygon, FewerThanThreeVerticesStopTheProgram) {
    const auto out = zefra_test::run_capturing_exit([] {
        zefra_test::fresh_state();
        object* o = polygon({{0, 0, 0}, {1, 0, 0}});
        precompute_object(o);
    });
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out, "\nerror: polygon must have at least 3 vertices. \n");
}

TEST(Polygon, PlacementMovesTheVerticesAndCopiesAreIndependent) {
    zefra_test::fresh_state();
    object* o = polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    scale_object(o, 2, 3, 4);
    matrix r;
    rotation_matrix_deg(&r, 0, 0, 90);
    rotate_object(o, &r);
    translate_object(o, 1, 1, 1);
    EXPECT_EQ(o->transform(), nullptr);
    object* c = new_object();
    copy_object(c, o);
    EXPECT_NE(polygon_of(c)->vertices, polygon_of(o)->vertices);
    translate_object(o, 100, 0, 0);
    const polygon_data* p = polygon_of(c);
    ASSERT_EQ(p->vertex_count, 3);
    expect_near(p->vertices[0], {1, 1, 1});
    expect_near(p->vertices[1], {1, 3, 1});
    expect_near(p->vertices[2], {-2, 1, 1});
    prepare(c);
    EXPECT_DOUBLE_EQ(hit_at(c, 0, 1.5), 2);
    free_object(o);
    free_object(c);
}
