#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/intersect.h"
#include "objects/object.h"
#include "shapes/sphere.h"
#include "shapes/triangle.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;

namespace {

struct found {
    uint8_t result;
    std::vector<std::pair<double, int>> entries;  // t, entering
};

found intersect(object* o, vector origin, vector dir, double nearest = 1e20) {
    ray r = {origin, dir, RAY_EYE, nearest, 0};
    queue_entry* q = new_queue();
    found f;
    uint8_t inside = 0;
    f.result = o->methods->intersect(q, o, &r, ALL_HITS, &inside);
    for (queue_entry* e = q; e != nullptr && e->object != nullptr; e = e->next)
        f.entries.push_back({e->t, e->entering});
    free_queue(q);
    return f;
}

using E = std::vector<std::pair<double, int>>;

object* triangle(vector p0, vector p1, vector p2) {
    object* o = new_triangle();
    const vector p[3] = {p0, p1, p2};
    triangle_of(o)->set_corners(p);
    return o;
}

object* smooth(vector p0, vector n0, vector p1, vector n1, vector p2, vector n2) {
    object* o = new_smooth_triangle();
    triangle_data* t = triangle_of(o);
    const vector p[3] = {p0, p1, p2}, n[3] = {n0, n1, n2};
    t->set_corners(p);
    t->set_vertex_normals(n);
    return o;
}

vector normal_at(object* o, vector p) {
    hit h{};
    h.entry.object = o;
    return o->methods->normal(h, p);
}

void expect_vector(vector v, vector want, double tol = 1e-12) {
    EXPECT_NEAR(v.x, want.x, tol);
    EXPECT_NEAR(v.y, want.y, tol);
    EXPECT_NEAR(v.z, want.z, tol);
}

bool is_number(vector v) { return !std::isnan(v.x) && !std::isnan(v.y) && !std::isnan(v.z); }

}  // namespace

TEST(Triangle, PrecomputeAndHits) {
    zefra_test::fresh_state();
    object* t = triangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    precompute_object(t);
    const triangle_data* d = triangle_of(t);
    expect_vector(d->tri_normal, {0, 0, -1});
    EXPECT_EQ(d->dominant_axis, 'z');
    EXPECT_EQ(d->distance(), 0);
    expect_vector(t->bbox_min, {-0.001, -0.001, -0.001});
    expect_vector(t->bbox_max, {1.001, 1.001, 0.001});
    EXPECT_EQ(triangle_methods.count, 1);
    EXPECT_EQ(scene.primitives, 1);

    // Entering rule: a ray meeting the side the normal points to enters, one from behind
    // leaves.
    struct {
        vector origin, dir;
        double nearest;
        E entries;
    } cases[] = {
        {{0.25, 0.25, -5}, {0, 0, 1}, 1e20, {{5, 1}}},
        {{0.25, 0.25, 5}, {0, 0, -1}, 1e20, {{5, 0}}},
        {{0.75, 0.75, -5}, {0, 0, 1}, 1e20, {}},  // beyond the hypotenuse: w0 = -0.5
        {{-0.1, 0.5, -5}, {0, 0, 1}, 1e20, {}},   // outside the box
        {{0.5, -0.0005, -5}, {0, 0, 1}, 1e20, {}},  // inside the box margin, outside an edge
        {{-5, 0.25, 0}, {1, 0, 0}, 1e20, {}},     // in the plane
        {{0.25, 0.25, -5}, {0, 0, 1}, 3, {}},     // beyond the nearest hit so far
        {{0.25, 0.25, -5}, {0, 0, 1}, 5, {{5, 1}}},
        {{0.25, 0.25, 5}, {0, 0, 1}, 1e20, {}},   // behind the ray
        {{0, 0, -1}, {0, 0, 1}, 1e20, {{1, 1}}},  // a corner: the tie rule gives it to this side
    };
    for (const auto& c : cases) {
        triangle_methods.tests = triangle_methods.hits = 0;
        found f = intersect(t, c.origin, c.dir, c.nearest);
        EXPECT_EQ(f.entries, c.entries) << c.origin.x << " " << c.origin.y << " " << c.origin.z;
        EXPECT_EQ(f.result, !c.entries.empty());
        EXPECT_EQ(triangle_methods.tests, 1);
        EXPECT_EQ(triangle_methods.hits, c.entries.empty() ? 0 : 1);
    }
    // The flat normal is the plane's, whichever side is hit.
    expect_vector(normal_at(t, {0.25, 0.25, 0}), {0, 0, -1});
}

TEST(Triangle, WeightVectorsAreBarycentricForEveryDominantAxis) {
    zefra_test::fresh_state();
    struct {
        vector p0, p1, p2;
        char axis;
    } cases[] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 'z'},
        {{0, 1, 2}, {0.3, -1, 1}, {0.1, 2, -1}, 'x'},
        {{1, 0.2, 2}, {-1, 0.1, 1}, {3, -0.3, -1}, 'y'},
        {{0, 0, 0}, {1, 1, 0}, {1, 0, 1}, 'y'},  // |n| equal on all axes: y wins
        {{0, 0, 0}, {0, 1, 1}, {1, 0, 0}, 'y'},  // n = (0, 1, -1)... tie of y and z: y
    };
    for (const auto& c : cases) {
        object* t = triangle(c.p0, c.p1, c.p2);
        precompute_object(t);
        const triangle_data* d = triangle_of(t);
        EXPECT_EQ(d->dominant_axis, c.axis);
        auto drop = [&](vector v) {
            if (d->dominant_axis == 'x') v.x = 0;
            if (d->dominant_axis == 'y') v.y = 0;
            if (d->dominant_axis == 'z') v.z = 0;
            return v;
        };
        const vector a = drop(vec_sub(c.p0, c.p2)), b = drop(vec_sub(c.p1, c.p2));
        EXPECT_NEAR(vec_dot(d->weight0_vector(), a), 1, 1e-12);
        EXPECT_NEAR(vec_dot(d->weight0_vector(), b), 0, 1e-12);
        EXPECT_NEAR(vec_dot(d->weight1_vector(), a), 0, 1e-12);
        EXPECT_NEAR(vec_dot(d->weight1_vector(), b), 1, 1e-12);
        // A ray through the centroid hits; rays through points just past each edge miss.
        const vector centroid = vec_scale(1.0 / 3, vec_add(vec_add(c.p0, c.p1), c.p2));
        const vector from = vec_add(centroid, vec_scale(3, d->tri_normal));
        EXPECT_EQ(intersect(t, from, vec_negate(d->tri_normal)).entries.size(), 1u);
        const vector corners[3] = {c.p0, c.p1, c.p2};
        for (int i = 0; i < 3; i++) {
            const vector mid = vec_scale(0.5, vec_add(corners[(i + 1) % 3], corners[(i + 2) % 3]));
            const vector past = vec_add(mid, vec_scale(0.01, vec_sub(mid, corners[i])));
            EXPECT_TRUE(intersect(t, vec_add(past, vec_scale(3, d->tri_normal)),
                                  vec_negate(d->tri_normal))
                            .entries.empty());
        }
    }
}

TEST(Triangle, BoundsNarrowTheBoxAndRejectHits) {
    zefra_test::fresh_state();
    object* t = triangle({0, 0, 0}, {0, 4, 0}, {4, 0, 0});
    set_bounded_by(t, new_sphere());  // the unit sphere covers a corner only
    precompute_object(t);
    EXPECT_EQ(intersect(t, {0.5, 0.5, -5}, {0, 0, 1}).entries, (E{{5, 1}}));
    EXPECT_TRUE(intersect(t, {2, 1, -5}, {0, 0, 1}).entries.empty());
}

TEST(Triangle, SmoothNormals) {
    zefra_test::fresh_state();
    const vector z = {0, 0, 1};
    object* same = smooth({0, 0, 0}, z, {0, 1, 0}, z, {1, 0, 0}, z);
    precompute_object(same);
    expect_vector(normal_at(same, {0.2, 0.3, 0}), z);

    object* bent = smooth({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, z, {1, 0, 0}, z);
    precompute_object(bent);
    expect_vector(normal_at(bent, {0, 0, 0}), {1, 0, 0});
    expect_vector(normal_at(bent, {0, 1, 0}), z);
    const double h = 1 / std::sqrt(2.0);
    expect_vector(normal_at(bent, {0.5, 0, 0}), {h, 0, h});  // halfway from P0 to P2

    // Normals that cancel (and the default zero normal at P0) give the plane's normal rather
    // than a value that is not a number.
    object* opposed = smooth({0, 0, 0}, z, {0, 1, 0}, vec_negate(z), {1, 0, 0}, {0, 0, 0});
    precompute_object(opposed);
    expect_vector(normal_at(opposed, {0, 0.5, 0}), {0, 0, -1});
    object* defaults = new_smooth_triangle();
    precompute_object(defaults);
    EXPECT_TRUE(is_number(normal_at(defaults, {0, 0, 0})));
}

TEST(Triangle, PlacementOfVerticesAndNormals) {
    zefra_test::fresh_state();
    object* t = smooth({0, 0, 0}, {0, 0, 2}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 0});
    translate_object(t, 1, 2, 3);
    const triangle_data* d = triangle_of(t);
    expect_vector(d->corner(1), {1, 3, 3});
    expect_vector(d->vertex_normal(0), {0, 0, 2});  // normals do not move
    matrix r;
    rotation_matrix_deg(&r, 0, 0, 90);
    rotate_object(t, &r);
    expect_vector(d->corner(2), {-2, 2, 3});
    expect_vector(d->vertex_normal(1), {0, 1, 1});
    // Scaling: vertices by the factors, normals by their inverse, each keeping its length.
    scale_object(t, 2, 1, 0.5);
    expect_vector(d->corner(2), {-4, 2, 1.5});
    expect_vector(d->vertex_normal(0), {0, 0, 2});
    const double l = std::sqrt(2.0) / std::sqrt(5.0);
    expect_vector(d->vertex_normal(1), {0, l, 2 * l});
    // A zero factor flattens the triangle; normals keep a direction without dividing by zero.
    scale_object(t, 1, 1, 0);
    expect_vector(d->vertex_normal(0), {0, 0, 2});
    expect_vector(d->vertex_normal(1), {0, 0, std::sqrt(2.0)});
    EXPECT_TRUE(is_number(d->vertex_normal(2)));
    // Only precompute derives the plane data, after all placement.
    EXPECT_EQ(d->dominant_axis, ' ');
}

TEST(Triangle, DegenerateTrianglesWarnAndAreNeverHit) {
    struct {
        vector p0, p1, p2;
    } cases[] = {
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}},             // collinear
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},             // one point
        {{0, 0, 0}, {1e-6, 0, 0}, {0, 1e-6, 0}},       // area below the bound
        {{0, 0, 0}, {1e300, 1e300, 0}, {-1e300, 1e300, 0}},  // normal overflows
        {{NAN, 0, 0}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        object* t = triangle(c.p0, c.p1, c.p2);
        auto o = zefra_test::run_capturing_exit([&] {
            zefra_test::fresh_state();
            precompute_object(t);
        });
        EXPECT_EQ(o.status, -1);
        EXPECT_EQ(o.out, "\nwarning: degenerate triangle\n");
        const triangle_data* d = triangle_of(t);
        EXPECT_TRUE(is_number(d->tri_normal) && is_number(d->weight0_vector()) && is_number(d->weight1_vector()));
        EXPECT_TRUE(intersect(t, {0.1, 0.1, -5}, {0, 0, 1}).entries.empty());
        EXPECT_TRUE(intersect(t, {-5, 0.5, 0.6}, {1, 0, 0}).entries.empty());
        EXPECT_TRUE(intersect(t, {1, -5, 1}, {0, 1e9, 0}).entries.empty());
    }
    // A thin but sound triangle is kept.
    auto o = zefra_test::run_capturing_exit([] {
        zefra_test::fresh_state();
        object* t = triangle({0, 0, 0}, {1e-4, 0, 0}, {0, 1e-4, 0});
        precompute_object(t);
        EXPECT_EQ(intersect(t, {2e-5, 2e-5, -1}, {0, 0, 1}).entries, (E{{1, 0}}));
    });
    EXPECT_EQ(o.out, "");
}

TEST(Triangle, CopiesOwnTheirNormals) {
    zefra_test::fresh_state();
    object* s = smooth({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1});
    object* c = new_object();
    copy_object(c, s);
    EXPECT_EQ(c->type, T_TRIANGLE);
    ASSERT_TRUE(triangle_of(c)->smooth);
    // Turning or scaling a copy changes its normals only.
    object* turned = new_object();
    copy_object(turned, s);
    matrix r;
    rotation_matrix_deg(&r, 90, 0, 0);
    rotate_object(turned, &r);
    expect_vector(triangle_of(turned)->vertex_normal(0), {0, -1, 0});
    scale_object(turned, 1, 2, 1);
    expect_vector(triangle_of(turned)->vertex_normal(1), {0, -1, 0});
    expect_vector(triangle_of(s)->vertex_normal(0), {0, 0, 1});
    expect_vector(triangle_of(c)->vertex_normal(1), {0, 0, 1});
    free_object(turned);
    free_object(s);
    precompute_object(c);
    expect_vector(normal_at(c, {0.2, 0.2, 0}), {0, 0, 1});

    object* flat = triangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    object* fc = new_object();
    copy_object(fc, flat);
    EXPECT_FALSE(triangle_of(fc)->smooth);

    // Over a triangle of the other kind: the record changes kind with the copy.
    copy_object(fc, c);
    ASSERT_TRUE(triangle_of(fc)->smooth);
    expect_vector(triangle_of(fc)->vertex_normal(2), {0, 0, 1});
    copy_object(c, flat);
    EXPECT_FALSE(triangle_of(c)->smooth);
    EXPECT_EQ(triangle_of(c)->corner(1).y, 1);
    free_object(flat);
    free_object(fc);
    free_object(c);
}

// Corners, and corners with their normals, equal bit for bit are stored once; any other bits
// (a sign of zero, the last bit) are an entry of their own, read back exactly.
TEST(Triangle, VectorStoreKeepsEveryBit) {
    zefra_test::fresh_state();
    const double next = std::nextafter(0.6, 1.0);
    object* a = smooth({0, 0, 0}, {0.6, 0, 0.8}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {-0.0, 0, 1});
    object* b = smooth({0, 0, 0}, {0.6, 0, 0.8}, {0, 1, 0}, {next, 0, 0.8}, {1, 0, 0}, {0, 0, 1});
    const triangle_data* ta = triangle_of(a);
    const triangle_data* tb = triangle_of(b);
    EXPECT_EQ(ta->corners[0], tb->corners[0]);  // the same corner and normal
    EXPECT_NE(ta->corners[1], tb->corners[1]);  // the same corner, another normal
    EXPECT_NE(ta->corners[2], tb->corners[2]);  // normals of -0 and +0
    // A flat triangle's corners are entries of their own, shared by the flat triangles.
    object* f = triangle({0, 1, 0}, {2, 0, 0}, {0, 0, 0});
    object* g = triangle({0, 0, 0}, {0, 1, 0}, {3, 0, 0});
    EXPECT_EQ(triangle_of(f)->corners[0], triangle_of(g)->corners[1]);
    EXPECT_EQ(triangle_of(f)->corners[2], triangle_of(g)->corners[0]);
    EXPECT_NE(triangle_of(f)->corners[1], triangle_of(g)->corners[2]);
    EXPECT_NE(triangle_of(f)->corners[2], ta->corners[0]);
    free_object(f);
    free_object(g);
    // Moving one of two triangles that share vertices moves only its own; a translation keeps
    // the normals.
    object* c = smooth({0, 0, 0}, {0.6, 0, 0.8}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 0, 1});
    EXPECT_EQ(triangle_of(c)->corners[1], ta->corners[1]);
    translate_object(c, 0, 0, 1);
    expect_vector(triangle_of(c)->corner(1), {0, 1, 1});
    expect_vector(triangle_of(c)->vertex_normal(0), {0.6, 0, 0.8});
    expect_vector(triangle_of(a)->corner(1), {0, 1, 0});
    expect_vector(triangle_of(a)->vertex_normal(1), {0, 0, 1});
    free_object(c);
    EXPECT_TRUE(std::signbit(triangle_of(a)->vertex_normal(2).x));
    EXPECT_EQ(triangle_of(b)->vertex_normal(1).x, next);
    // Many corners and normals: each read back as stored, across the store's growth, also
    // after the index is gone.
    std::vector<object*> many;
    for (int i = 0; i < 40000; i++) {
        const double x = i * 0.001;
        if (i == 30000) forget_vector_index();
        many.push_back(smooth({x, 0, 2}, {x, 1, 0}, {0, 1, 0}, {x, 1, 0}, {1, 0, 0}, {0, x, 1}));
    }
    for (int i = 0; i < 40000; i++) {
        const double x = i * 0.001;
        const triangle_data* t = triangle_of(many[i]);
        ASSERT_EQ(t->vertex_normal(0).x, x);
        ASSERT_EQ(t->vertex_normal(1).x, x);
        ASSERT_EQ(t->vertex_normal(2).y, x);
        ASSERT_EQ(t->corner(0).x, x);
    }
    for (object* o : many) free_object(o);
    free_object(a);
    free_object(b);
    // A new record has the default corners.
    object* d = new_smooth_triangle();
    for (int i = 0; i < 3; i++)
        expect_vector(triangle_of(d)->vertex_normal(i), triangle_of(d)->corner(i));
    free_object(d);
}

TEST(TriangleDeathTest, NotASolidAndNotReadyBeforePrecompute) {
    object* t = new_smooth_triangle();
    EXPECT_DEATH(t->methods->inside(t, {0, 0, 0}), "Assertion failed: FALSE");
    ray r = {{0.25, 0.25, -5}, {0, 0, 1}, RAY_EYE, 1e20, 0};
    queue_entry* q = new_queue();
    uint8_t inside;
    // The default triangle is sound, so only the blank axis stops the test.
    triangle_of(t)->tri_normal = {0, 0, -1};
    EXPECT_DEATH(t->methods->intersect(q, t, &r, 0, &inside), "Assertion failed: FALSE, file .*triangle.cpp");
    EXPECT_DEATH(normal_at(t, {0, 0, 0}), "Assertion failed: FALSE, file .*triangle.cpp");
    free_queue(q);
}

namespace {

// A mesh of triangles of one kind, for rays through the edges and corners they share.
struct mesh {
    bool smooth_kind;
    std::vector<object*> triangles;

    void add(vector a, vector b, vector c) {
        // The vertex normals only shade; a smooth triangle finds its hits like a flat one.
        object* t =
            smooth_kind ? smooth(a, {0, 1, 0}, b, {0.2, 1, 0}, c, {0, 1, 0.3}) : triangle(a, b, c);
        precompute_object(t);
        triangles.push_back(t);
    }
    // The number of triangles the ray from `from` through `to` meets.
    int hits(vector from, vector to) const {
        int n = 0;
        for (object* t : triangles)
            n += static_cast<int>(intersect(t, from, vec_sub(to, from)).entries.size());
        return n;
    }
    ~mesh() {
        for (object* t : triangles) free_object(t);
    }
};

vector point_on(vector a, vector b, double s) { return vec_add(a, vec_scale(s, vec_sub(b, a))); }

// Irregular coordinates, like a tessellated surface's: the points on an edge are only as
// exact as the arithmetic allows, and the triangles around them have every orientation.
const vector fan_centre = {0.01331, 0.71047, -0.03719};
std::vector<vector> fan_ring() {
    std::vector<vector> ring;
    const double angles[] = {0.1, 0.93, 1.71, 2.83, 3.52, 4.4, 5.37};
    for (int k = 0; k < 7; k++) {
        const double r = 0.8 + 0.0731 * k, y = -0.1 - 0.0457 * (k % 3);
        ring.push_back({r * std::cos(angles[k]), y, r * std::sin(angles[k])});
    }
    return ring;
}
const vector eyes[] = {{0.3, 3.1, -0.4}, {-0.17, 2.2, 0.63}, {0.05, 5, 0.01}, {0.9, 4.1, -0.8}};

}  // namespace

// Rays through the spokes and the centre of a fan (a cone's tip seen from above, so the fan
// surrounds the ray) meet exactly one triangle: none falls through the crack between two, none
// is counted twice. The triangles alternate their winding, which the tie rule must not need.
TEST(TriangleMesh, RaysThroughTheSharedEdgesAndCentreOfAFanHitOnce) {
    zefra_test::fresh_state();
    for (bool smooth_kind : {false, true}) {
        mesh fan{smooth_kind, {}};
        const std::vector<vector> ring = fan_ring();
        for (std::size_t k = 0; k < ring.size(); k++) {
            const vector& a = ring[k];
            const vector& b = ring[(k + 1) % ring.size()];
            if (k % 2 == 0)
                fan.add(fan_centre, a, b);
            else
                fan.add(b, fan_centre, a);
        }
        for (const vector& eye : eyes) {
            EXPECT_EQ(fan.hits(eye, fan_centre), 1) << smooth_kind << " eye " << eye.x;
            for (const vector& corner : ring)
                for (double s : {0.3, 0.5, 0.81, 0.97})
                    EXPECT_EQ(fan.hits(eye, point_on(fan_centre, corner, s)), 1)
                        << smooth_kind << " eye " << eye.x << " corner " << corner.x << " at " << s;
        }
    }
}

// A strip: the diagonals inside it are shared by two triangles and hit once; its corners lie
// on its border, where a ray may pass outside, but never meets two triangles.
TEST(TriangleMesh, RaysThroughTheSharedEdgesAndCornersOfAStrip) {
    zefra_test::fresh_state();
    for (bool smooth_kind : {false, true}) {
        mesh strip{smooth_kind, {}};
        std::vector<vector> top, bottom;
        for (int i = 0; i < 6; i++) {
            top.push_back({0.3713 * i - 1.1, 0.2 + 0.0311 * (i % 3), 0.0173 * i});
            bottom.push_back({0.3713 * i - 0.91, -0.2917, 0.0417 * (i % 2)});
        }
        std::vector<std::pair<vector, vector>> shared;
        for (int i = 0; i + 1 < 6; i++) {
            strip.add(top[i], bottom[i], top[i + 1]);
            strip.add(bottom[i + 1], top[i + 1], bottom[i]);
            shared.push_back({bottom[i], top[i + 1]});
            if (i + 2 < 6) shared.push_back({bottom[i + 1], top[i + 1]});
        }
        for (const vector& eye :
             {vector{0.1, 0.3, -3}, vector{-1.3, 1.1, -2.2}, vector{2.1, -0.7, 2.9}}) {
            for (const auto& [a, b] : shared)
                for (double s : {0.11, 0.5, 0.77})
                    EXPECT_EQ(strip.hits(eye, point_on(a, b, s)), 1)
                        << smooth_kind << " edge at " << a.x << " " << b.x << " " << s;
            for (int i = 0; i < 6; i++) {
                EXPECT_LE(strip.hits(eye, top[i]), 1) << smooth_kind << " top " << i;
                EXPECT_LE(strip.hits(eye, bottom[i]), 1) << smooth_kind << " bottom " << i;
            }
        }
    }
}

// Rays exactly on an edge: the corners and the eye have few bits, so the edge functions are
// exactly zero and only the tie rule decides, for edges and corners of every direction.
TEST(TriangleMesh, RaysExactlyOnTheEdgesOfASquareGridHitOnce) {
    zefra_test::fresh_state();
    for (bool smooth_kind : {false, true}) {
        mesh grid{smooth_kind, {}};
        auto corner = [](int i, int j) { return vector{0.5 * i, 0.25 * j, 0.125 * ((i + j) % 2)}; };
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                // Both diagonals, in turn, so that edges run in all directions.
                if ((i + j) % 2 == 0) {
                    grid.add(corner(i, j), corner(i + 1, j), corner(i + 1, j + 1));
                    grid.add(corner(i, j), corner(i + 1, j + 1), corner(i, j + 1));
                } else {
                    grid.add(corner(i, j), corner(i + 1, j), corner(i, j + 1));
                    grid.add(corner(i + 1, j + 1), corner(i, j + 1), corner(i + 1, j));
                }
            }
        for (int i = 1; i < 4; i++)
            for (int j = 1; j < 4; j++) {
                const vector c = corner(i, j);
                const vector along = vec_add(c, {0, 0, -4});
                EXPECT_EQ(grid.hits(along, c), 1) << smooth_kind << " corner " << i << " " << j;
                for (const vector& next :
                     {corner(i + 1, j), corner(i, j + 1), corner(i - 1, j), corner(i, j - 1)}) {
                    const vector mid = point_on(c, next, 0.5);
                    EXPECT_EQ(grid.hits(vec_add(mid, {0, 0, -4}), mid), 1)
                        << smooth_kind << " edge " << i << " " << j;
                }
            }
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) {
                const vector mid = (i + j) % 2 == 0
                                       ? point_on(corner(i, j), corner(i + 1, j + 1), 0.5)
                                       : point_on(corner(i + 1, j), corner(i, j + 1), 0.5);
                EXPECT_EQ(grid.hits(vec_add(mid, {0, 0, -4}), mid), 1)
                    << smooth_kind << " diagonal " << i << " " << j;
            }
    }
}
