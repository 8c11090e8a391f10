/*
 * Checks the shape that sweeps a cross-section along z from 0 to a height, closed by a cap at each
 * end unless that cap is switched off. A section is attached, the object goes through the
 * precompute pass, and a ray is then shot at it. What comes back is the queued roots with their
 * entering flags, the normal at each root and the inside state at the ray origin. Counters and
 * scene totals are shared by all objects, so a test that reads them depends on the fresh_state
 * call at its start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/csg.h"
#include "objects/intersect.h"
#include "objects/object.h"
#include "shapes/box.h"
#include "shapes/discs.h"
#include "shapes/extrusion.h"
#include "shapes/plane.h"
#include "shapes/polygon.h"
#include "shapes/sphere.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;

namespace {

struct entry {
    double t;
    int entering;
    bool wall;  // the entry names an inner object
    // The defaulted comparison is exact in t too, so it suits rays whose roots come out as exact
    // numbers. Where a root involves rounding, the tests compare t with a tolerance instead.
    bool operator==(const entry&) const = default;
};

struct found {
    uint8_t result;
    uint8_t inside;
    std::vector<entry> entries;
    std::vector<vector> normals;  // the object's normal at each entry's point
};

// Shoots one ray through the object's own intersect method and copies the queue into plain
// vectors, so the result can be read after the queue is freed. Entry i and normal i belong
// together.
found intersect(object* o, vector origin, vector dir, int16_t flags) {
    ray r = {origin, dir, RAY_EYE, 1e20, 0};
    queue_entry* q = new_queue();
    found f;
    // A value no inside flag has, so an inside state that was never stored shows up as 99 and not
    // as a plausible 0 or 1.
    f.inside = 99;
    f.result = o->methods->intersect(q, o, &r, flags, &f.inside);
    // An entry without an object ends the list, so a queue that received no roots gives no
    // entries.
    for (queue_entry* e = q; e != nullptr && e->object != nullptr; e = e->next) {
        f.entries.push_back({e->t, e->entering, e->inner_object != nullptr});
        // The hit gets the whole queue entry, not just the object, because the entry's inner
        // object is what tells a wall root from a cap root.
        hit h{};
        h.entry = *e;
        f.normals.push_back(
            e->object->methods->normal(h, vec_add(origin, vec_scale(e->t, dir))));
    }
    free_queue(q);
    return f;
}

void expect_near(vector a, vector b, double eps = 1e-9) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Attaches the section by hand, parent link included. The tests then free only the extrusion and
// leave the section to it.
object* extrusion(double height, object* section) {
    object* o = new_extrusion();
    extrusion_of(o)->height = height;
    extrusion_of(o)->cross_section = section;
    section->parent = o;
    return o;
}

// Returns its argument, so building and preparing fit in one expression. Anything the precompute
// pass reads has to be set before this call.
object* ready(object* o) {
    precompute_object(o);
    return o;
}

// The tests rely on the default sphere having radius 1 around the origin, which gives a tube with
// walls at x = -1 and x = 1.
object* unit_sphere() { return new_sphere(); }

using E = std::vector<entry>;

}  // namespace

TEST(Extrusion, CylinderAlongTheAxis) {
    zefra_test::fresh_state();
    object* c = ready(new_cylinder({0, 0, 0}, {0, 0, 2}, 1));
    found f = intersect(c, {0, 0, -5}, {0, 0, 1}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{5, 1, false}, {7, 0, false}}));
    EXPECT_EQ(f.inside, 0);
    expect_near(f.normals[0], {0, 0, -1});
    // Cap normals point out of the solid whichever way the ray travels: the bottom one is -z and
    // the top one +z, also when the ray comes from above.
    expect_near(f.normals[1], {0, 0, 1});
    // Travelling down, the ray enters through the top.
    f = intersect(c, {0.5, 0, 5}, {0, 0, -1}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{3, 1, false}, {5, 0, false}}));
    expect_near(f.normals[0], {0, 0, 1});
    // From inside, up and down.
    f = intersect(c, {0, 0, 1}, {0, 0, 1}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{1, 0, false}}));
    EXPECT_EQ(f.inside, 1);
    f = intersect(c, {0, 0, 1}, {0, 0, -2}, ALL_HITS);
    // The bottom is one unit below the origin and the direction has length 2, so t is 0.5: roots
    // are counted in lengths of the direction, which is not normalized.
    EXPECT_EQ(f.entries, (E{{0.5, 0, false}}));
    // Beside the circle: nothing, and the inside flag is the inverse flag.
    EXPECT_EQ(intersect(c, {2, 0, -5}, {0, 0, 1}, ALL_HITS).inside, 0);
    c->inverse = 1;
    f = intersect(c, {2, 0, -5}, {0, 0, 1}, ALL_HITS);
    EXPECT_TRUE(f.entries.empty());
    EXPECT_EQ(f.inside, 1);
    f = intersect(c, {0, 0, -5}, {0, 0, 1}, ALL_HITS);
    // Inverse leaves the roots at 5 and 7 and swaps only their entering flags and the inside
    // state.
    EXPECT_EQ(f.entries, (E{{5, 0, false}, {7, 1, false}}));
    EXPECT_EQ(f.inside, 1);
    free_object(c);
}

TEST(Extrusion, CylinderWallsAndSteepRays) {
    zefra_test::fresh_state();
    object* c = ready(new_cylinder({0, 0, 0}, {0, 0, 2}, 1));
    found f = intersect(c, {-5, 0, 1}, {1, 0, 0}, ALL_HITS);
    // At z = 1 the wall is still at x = -1 and 1, although the sphere itself has shrunk to a point
    // there: its circle at z = 0 is carried unchanged over the whole height.
    EXPECT_EQ(f.entries, (E{{4, 1, true}, {6, 0, true}}));
    expect_near(f.normals[0], {-1, 0, 0});
    expect_near(f.normals[1], {1, 0, 0});
    f = intersect(c, {-5, 0, 1}, {1, 0, 0}, 0);
    EXPECT_EQ(f.entries, (E{{4, 1, true}}));
    f = intersect(c, {0, 0, 1}, {1, 0, 0}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{1, 0, true}}));
    EXPECT_EQ(f.inside, 1);
    // Through both caps without touching the wall, either way along z.
    f = intersect(c, {0.1, 0, -1}, {0.1, 0, 1}, ALL_HITS);
    // At t = 1 the ray is at x = 0.2, z = 0 and at t = 3 at x = 0.4, z = 2. Both are within radius
    // 1, so the caps are crossed and the wall is not.
    EXPECT_EQ(f.entries, (E{{1, 1, false}, {3, 0, false}}));
    f = intersect(c, {0.5, 0, 3}, {-0.1, 0, -1}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{1, 1, false}, {3, 0, false}}));
    expect_near(f.normals[0], {0, 0, 1});
    expect_near(f.normals[1], {0, 0, -1});
    // In through the bottom, out through the wall; and the nearest only without ALL_HITS.
    f = intersect(c, {0, 0, -1}, {0.5, 0, 1}, ALL_HITS);
    // The ray passes the bottom at x = 0.5 and reaches x = 1 at t = 2, where z is 1, still below
    // the top.
    EXPECT_EQ(f.entries, (E{{1, 1, false}, {2, 0, true}}));
    expect_near(f.normals[1], {1, 0, 0});
    f = intersect(c, {0, 0, -1}, {0.5, 0, 1}, 0);
    EXPECT_EQ(f.entries, (E{{1, 1, false}}));
    // Beside the slab: nothing.
    EXPECT_TRUE(intersect(c, {-5, 0, 3}, {1, 0, 0}, ALL_HITS).entries.empty());
    EXPECT_EQ(c->methods->inside(c, {0, 0, 1}), 1);
    // The top plane itself counts as outside, as z = 2 is the full height.
    EXPECT_EQ(c->methods->inside(c, {0, 0, 2}), 0);
    EXPECT_EQ(c->methods->inside(c, {0.9, 0, 0.1}), 1);
    // Eight rays were shot in this test and just the last one, above the slab, missed. The inside
    // calls do not add to the count.
    EXPECT_EQ(extrusion_methods.tests, 8);
    EXPECT_EQ(extrusion_methods.hits, 7);
    free_object(c);
}

TEST(Extrusion, OpenEnds) {
    zefra_test::fresh_state();
    object* bottom_open = ready(extrusion(2, unit_sphere()));
    // Cleared after the precompute pass and still effective, so the cap flags are looked at when a
    // ray is shot.
    extrusion_of(bottom_open)->cap_bottom = 0;
    found f = intersect(bottom_open, {0.5, 0, -5}, {0, 0, 1}, ALL_HITS);
    // The ray slips through the open bottom at t = 5 without an entry. The top at t = 7 is then
    // the first surface it meets and is flagged as entering, although the ray leaves the tube
    // there.
    EXPECT_EQ(f.entries, (E{{7, 1, false}}));
    f = intersect(bottom_open, {0.5, 0, 5}, {0, 0, -1}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{3, 1, false}}));
    // Up the tube from below and out of the wall.
    f = intersect(bottom_open, {0, 0, -1}, {0.5, 0, 1}, ALL_HITS);
    ASSERT_EQ(f.entries.size(), 1u);
    EXPECT_DOUBLE_EQ(f.entries[0].t, 2);
    EXPECT_TRUE(f.entries[0].wall);

    object* both_open = ready(extrusion(2, unit_sphere()));
    extrusion_of(both_open)->cap_bottom = extrusion_of(both_open)->cap_top = 0;
    // With both caps off, a ray along the axis direction has nothing to hit, while the wall is
    // still found from the side.
    EXPECT_TRUE(intersect(both_open, {0.5, 0, -5}, {0, 0, 1}, ALL_HITS).entries.empty());
    f = intersect(both_open, {-5, 0, 1}, {1, 0, 0}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{4, 1, true}, {6, 0, true}}));
    free_object(bottom_open);
    free_object(both_open);
}

TEST(Extrusion, EnteringFlagsKeepCsgCountsRight) {
    // A union of a cylinder and a sphere above it, shot straight down the axis: the members'
    // entering flags must alternate in order along the ray.
    zefra_test::fresh_state();
    object* u = new_union();
    object* s = new_sphere();
    sphere_of(s)->centre = {0, 0, 3};
    csg_add_member(u, s);
    csg_add_member(u, new_cylinder({0, 0, 0}, {0, 0, 2}, 0.5));
    precompute_object(u);
    const auto out = zefra_test::run_capturing_exit([&] {
        found f = intersect(u, {0, 0, 10}, {0, 0, -1}, ALL_HITS);
        // The sphere covers z = 2 to 4 and the cylinder z = 0 to 2, so at t = 8 the ray leaves one
        // and enters the other. That shared point lies inside the union and is dropped, which
        // leaves t = 6 and t = 10.
        ASSERT_EQ(f.entries.size(), 2u);
        EXPECT_DOUBLE_EQ(f.entries[0].t, 6);
        EXPECT_DOUBLE_EQ(f.entries[1].t, 10);
    });
    // Status -1 means the call returned normally, so the union did not stop the program while
    // counting its members.
    EXPECT_EQ(out.status, -1);
    free_object(u);
}

TEST(Extrusion, UnboundedCrossSectionStillHasCaps) {
    zefra_test::fresh_state();
    // The half-space y < 0 swept from z = 0 to 2: a slab with no side wall for this ray.
    object* p = new_plane();
    plane_of(p)->plane_normal = {0, 1, 0};
    object* x = ready(extrusion(2, p));
    found f = intersect(x, {0, -1, -5}, {0.01, 0, 1}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{5, 1, false}, {7, 0, false}}));
    f = intersect(x, {0, -1, -5}, {0, 1.0 / 6, 1}, ALL_HITS);  // in, then out across y = 0
    // y = -1 + t / 6 reaches 0 at t = 6, where z is 1, so the ray leaves through the side before
    // it gets to the top at t = 7.
    EXPECT_EQ(f.entries, (E{{5, 1, false}, {6, 0, true}}));
    expect_near(f.normals[1], {0, 1, 0});
    free_object(x);
}

TEST(Extrusion, PolygonCrossSectionIsAPrism) {
    zefra_test::fresh_state();
    // An L with its notch at the upper right, swept from 0 to 2.
    object* ell = new_polygon();
    // The vertices run round the L: a lower arm up to x = 2 for y below 1, and a left arm up to y
    // = 2 for x below 1.
    for (vector v : {vector{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}})
        polygon_add_vertex(ell, v);
    object* x = ready(extrusion(2, ell));
    found f = intersect(x, {-5, 0.5, 1}, {1, 0, 0}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{5, 1, true}, {7, 0, true}}));
    expect_near(f.normals[0], {-1, 0, 0});
    expect_near(f.normals[1], {1, 0, 0});
    f = intersect(x, {-5, 1.5, 1}, {1, 0, 0}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{5, 1, true}, {6, 0, true}}));
    // Diagonally past the notch: out of one arm and into the other.
    f = intersect(x, {2.5, 0.3, 1}, {-1, 1, 0}, ALL_HITS);
    ASSERT_EQ(f.entries.size(), 4u);
    // The ray enters the lower arm through x = 2 at t = 0.5, leaves it through y = 1 at 0.7,
    // enters the left arm through x = 1 at 1.5 and leaves through y = 2 at 1.7.
    const double ts[] = {0.5, 0.7, 1.5, 1.7};
    const vector ns[] = {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(f.entries[i].t, ts[i], 1e-12);
        EXPECT_EQ(f.entries[i].entering, i % 2 == 0);
        expect_near(f.normals[i], ns[i]);
    }
    // Along the axis: caps inside the L, nothing in the notch.
    f = intersect(x, {0.5, 1.5, -1}, {0, 0, 1}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{1, 1, false}, {3, 0, false}}));
    EXPECT_TRUE(intersect(x, {1.5, 1.5, -1}, {0, 0, 1}, ALL_HITS).entries.empty());
    EXPECT_EQ(x->methods->inside(x, {0.5, 1.5, 1}), 1);
    EXPECT_EQ(x->methods->inside(x, {1.5, 1.5, 1}), 0);
    const double m = 0.001;
    // The sides are widened twice, once with the polygon and once with the extrusion. The z range
    // comes from 0 and the height alone and is widened once.
    expect_near(x->bbox_min, {-2 * m, -2 * m, -m}, 1e-12);
    expect_near(x->bbox_max, {2 + 2 * m, 2 + 2 * m, 2 + m}, 1e-12);
    free_object(x);
}

TEST(Extrusion, DiscCrossSectionIsATubeOrAnEllipticCylinder) {
    zefra_test::fresh_state();
    object* ring = new_disc();
    disc_of(ring)->disc_normal = {0, 0, 1};
    disc_of(ring)->inner_radius = 0.5;
    object* tube = ready(extrusion(2, ring));
    found f = intersect(tube, {-5, 0, 1}, {1, 0, 0}, ALL_HITS);
    ASSERT_EQ(f.entries.size(), 4u);
    // The line y = 0 crosses the outer circle at x = -1 and 1 and the inner one at x = -0.5 and
    // 0.5. The hole separates two solid stretches, so the entering flags alternate.
    const double ts[] = {4, 4.5, 5.5, 6};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(f.entries[i].t, ts[i], 1e-12);
        EXPECT_EQ(f.entries[i].entering, i % 2 == 0);
    }
    expect_near(f.normals[0], {-1, 0, 0});
    expect_near(f.normals[1], {1, 0, 0});  // the inner wall faces the axis
    EXPECT_TRUE(intersect(tube, {0, 0, -5}, {0, 0, 1}, ALL_HITS).entries.empty());
    f = intersect(tube, {0.75, 0, -5}, {0, 0, 1}, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{5, 1, false}, {7, 0, false}}));

    // A disc tilted about x shows an ellipse along z: x^2 + 2 y^2 < 1.
    object* tilted = new_disc();
    // The disc lies in the plane y + z = 0, so z = -y there and its rim x^2 + y^2 + z^2 = 1, seen
    // along z, becomes the ellipse.
    disc_of(tilted)->disc_normal = {0, 1, 1};
    object* oval = ready(extrusion(1, tilted));
    f = intersect(oval, {-5, 0.6, 0.5}, {1, 0, 0}, ALL_HITS);
    ASSERT_EQ(f.entries.size(), 2u);
    // At y = 0.6 the ellipse leaves x^2 = 1 - 2 * 0.36 = 0.28.
    EXPECT_NEAR(f.entries[0].t, 5 - std::sqrt(0.28), 1e-12);
    EXPECT_NEAR(f.entries[1].t, 5 + std::sqrt(0.28), 1e-12);
    const double x0 = -std::sqrt(0.28);
    // The wall normal follows the gradient of x^2 + 2 y^2, which is proportional to (x, 2y, 0),
    // and not the direction from the axis.
    expect_near(f.normals[0], vec_normalize({x0, 2 * 0.6, 0}));
    // These two points bracket the rim at y = 0.7071: 2 * 0.49 = 0.98 is inside and 2 * 0.5041 =
    // 1.0082 is outside.
    EXPECT_EQ(oval->methods->inside(oval, {0, 0.7, 0.5}), 1);
    EXPECT_EQ(oval->methods->inside(oval, {0, 0.71, 0.5}), 0);
    free_object(tube);
    free_object(oval);
}

TEST(Extrusion, UnusableCrossSectionsAreRefused) {
    // Prepares an extrusion over the given section and returns what was printed. The capture is
    // needed because a refused section stops the program from within the precompute pass.
    auto prepare = [](object* section) {
        return zefra_test::run_capturing_exit([&] {
                   zefra_test::fresh_state();
                   precompute_object(extrusion(1, section));
               })
            .out;
    };
    object* edge_on = new_disc();
    // The disc's plane contains the z direction, so seen along z it is a line with no area to
    // sweep.
    disc_of(edge_on)->disc_normal = {1, 0, 0};
    EXPECT_EQ(prepare(edge_on),
              "\nerror: flat extrusion cross-section is parallel to the extrusion axis\n");
    object* wall = new_polygon();
    // All three vertices have y = 0, which puts the polygon edge-on to z in the same way.
    for (vector v : {vector{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}) polygon_add_vertex(wall, v);
    EXPECT_EQ(prepare(wall),
              "\nerror: flat extrusion cross-section is parallel to the extrusion axis\n");
    object* negative = new_extrusion();
    extrusion_of(negative)->cross_section = new_sphere();
    extrusion_of(negative)->height = -1;
    EXPECT_EQ(zefra_test::run_capturing_exit([&] { precompute_object(negative); }).out,
              "\nerror: extrusion height must not be negative\n");
}

TEST(Extrusion, CylinderBoundsAreExact) {
    zefra_test::fresh_state();
    const double m = 0.001;
    object* upright = ready(new_cylinder({0, 0, 0}, {0, 0, 2}, 1));
    expect_near(upright->bbox_min, {-1 - m, -1 - m, -m}, 1e-12);
    expect_near(upright->bbox_max, {1 + m, 1 + m, 2 + m}, 1e-12);

    // A slanted cylinder, then stretched: the box of the sampled rims of both caps.
    object* slanted = new_cylinder({1, -1, 2}, {2, 1, 5}, 0.5);
    scale_object(slanted, 1, 2, 1);
    ready(slanted);
    // The vector from the first end of the cylinder to the second, (2 - 1, 1 + 1, 5 - 2).
    const vector a = {1, 2, 3};
    const vector axis = vec_normalize(a);
    // u and v span the plane across the axis. Crossing with x works because this axis is not
    // parallel to x; otherwise the product would be zero.
    const vector u = vec_normalize(vec_cross(axis, {1, 0, 0}));
    const vector v = vec_cross(axis, u);
    vector lo = {1e20, 1e20, 1e20}, hi = {-1e20, -1e20, -1e20};
    for (int end = 0; end < 2; end++)
        for (int i = 0; i < 3600; i++) {
            const double t = 2 * PI * i / 3600;
            vector p = vec_add({1, -1, 2}, vec_scale(end, a));
            p = vec_add(p, vec_scale(0.5, vec_add(vec_scale(std::cos(t), u),
                                                  vec_scale(std::sin(t), v))));
            // Stretched after the round rim is built, as the scale acts on the finished cylinder.
            // Scaling the end points alone would keep the rims circular.
            p.y *= 2;
            extend_bounds(&lo, &hi, p.x, p.y, p.z);
        }
    // Sampling can miss the true extreme by half a step, 2 pi / 7200. With a stretched radius of
    // at most 1 that costs less than 4e-7, well within the tolerance.
    expect_near(slanted->bbox_min, vec_sub(lo, {m, m, m}), 1e-5);
    expect_near(slanted->bbox_max, vec_add(hi, {m, m, m}), 1e-5);

    // Any other cross-section: the box of its box swept along z.
    object* b = new_box();
    object* boxed = extrusion(3, b);
    matrix r;
    rotation_matrix_deg(&r, 0, 0, 90);
    rotate_object(boxed, &r);
    ready(boxed);
    const double mb = m + m;  // the cross-section's own margin, then the extrusion's
    // The default box is square in x and y, so a quarter turn about z leaves its bounds as they
    // were.
    expect_near(boxed->bbox_min, {-1 - mb, -1 - mb, -m}, 1e-12);
    expect_near(boxed->bbox_max, {1 + mb, 1 + mb, 3 + m}, 1e-12);
    EXPECT_EQ(extrusion_methods.count, 3);
    EXPECT_EQ(scene.non_primitives, 3);
    // The spheres are the cross-sections of the two cylinders; the third extrusion sweeps a box.
    EXPECT_EQ(sphere_methods.count, 2);
    free_object(upright);
    free_object(slanted);
    free_object(boxed);
}

TEST(Extrusion, CopiesHaveTheirOwnCrossSection) {
    zefra_test::fresh_state();
    object* c = new_cylinder({0, 0, 0}, {0, 0, 2}, 1);
    extrusion_of(c)->cap_top = 0;
    object* d = new_object();
    copy_object(d, c);
    EXPECT_EQ(d->type, T_EXTRUSION);
    object* section = extrusion_of(d)->cross_section;
    EXPECT_NE(section, extrusion_of(c)->cross_section);
    // The copied section has to point to the copy, not to the original extrusion.
    EXPECT_EQ(section->parent, d);
    EXPECT_EQ(extrusion_of(d)->cap_top, 0);
    EXPECT_DOUBLE_EQ(extrusion_of(d)->height, 2);
    // The original goes first, so preparing and shooting the copy would run into freed memory if
    // the two still shared a section.
    free_object(c);
    ready(d);
    // The copy kept its open top, so only the bottom at t = 5 is found.
    EXPECT_EQ(intersect(d, {0, 0, -5}, {0, 0, 1}, ALL_HITS).entries, (E{{5, 1, false}}));
    free_object(d);
}
