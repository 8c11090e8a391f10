#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "accel/flat_tree.h"
#include "objects/composite.h"
#include "objects/intersect.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;

namespace {

struct outcome {
    object* o;
    double t;
    int entering;
    bool operator==(const outcome& x) const {
        return o == x.o && std::memcmp(&t, &x.t, sizeof t) == 0 && entering == x.entering;
    }
};

std::ostream& operator<<(std::ostream& s, const outcome& x) {
    return s << "{" << static_cast<const void*>(x.o) << ", " << x.t << ", " << x.entering << "}";
}

// The root composite searched with the given search operation.
outcome search(search_fn fn, vector origin, vector dir, double stop = 0) {
    ray r = {origin, dir, static_cast<uint8_t>(stop > 0 ? RAY_SHADOW : RAY_EYE), HUGE_DISTANCE,
             stop};
    local_queue q;
    uint8_t inside = 0;
    fn(q.get(), scene.root, &r, 0, &inside);
    return {q->object, q->t, q->entering};
}

vector unit(vector v) { return vec_scale(1 / vec_length(v), v); }

// A mesh of the square [-4, 4]² in the plane z = 0 cut into triangles that share their edges,
// each written twice (the same surface at the same distance), inside nested composites.
std::string mesh_text() {
    std::string s = "composite {\n composite {\n";
    for (int i = -4; i < 4; i++)
        for (int j = -4; j < 4; j++) {
            const std::string a = "<" + std::to_string(i) + ", " + std::to_string(j) + ", 0>";
            const std::string b = "<" + std::to_string(i + 1) + ", " + std::to_string(j) + ", 0>";
            const std::string c = "<" + std::to_string(i) + ", " + std::to_string(j + 1) + ", 0>";
            const std::string d =
                "<" + std::to_string(i + 1) + ", " + std::to_string(j + 1) + ", 0>";
            s += "  triangle { " + a + ", " + b + ", " + d + " }\n";
            s += "  triangle { " + a + ", " + d + ", " + c + " }\n";
            s += "  triangle { " + d + ", " + a + ", " + b + " }\n";
        }
    return s + " }\n}\n";
}

// Rays at the mesh's shared vertices and edges, along the faces of boxes, and at random.
std::vector<std::pair<vector, vector>> probe_rays(int random_count) {
    std::vector<std::pair<vector, vector>> rays;
    for (int i = -5; i <= 5; i++)
        for (int j = -5; j <= 5; j++) {
            rays.push_back({{i * 0.5, j * 0.5, -10}, {0, 0, 1}});
            rays.push_back({{0.3, -0.7, -9}, unit({i - 0.3, j + 0.7, 9})});
            rays.push_back({{-10, j * 0.5, 0}, {1, 0, 0}});       // in the mesh's plane
            rays.push_back({{i * 0.5, -10, 1e-3}, {0, 1, 0}});  // along the boxes' faces
        }
    // Against every axis, with zero components of either sign (infinite reciprocals of
    // either sign), grazing the boxes of the mesh's cells.
    for (double z : {0.0, -0.0})
        for (double s : {1.0, -1.0}) {
            rays.push_back({{0.5, 1.0, 10 * s}, {z, z, -s}});
            rays.push_back({{10 * s, 0.5, 0}, {-s, z, -z}});
            rays.push_back({{-1.0, 10 * s, 1e-3}, {-z, -s, z}});
        }
    std::mt19937_64 g(7);
    std::uniform_real_distribution<double> u(-12, 12);
    for (int k = 0; k < random_count; k++) {
        const vector o = {u(g), u(g), u(g)};
        const vector at = {u(g) / 2, u(g) / 2, u(g) / 8};
        rays.push_back({o, unit(vec_sub(at, o))});
    }
    return rays;
}

}  // namespace

// Nearest hits and shadow blockers through the tree against the plain search on scenes that
// hold every case the tree treats apart: merged composites, triangles and spheres of their own
// records, coincident surfaces, unbounded and transformed objects, CSG, and bounded objects
// whose bounds cut them (tested in visiting order).
TEST(FlatTree, SameHitsAsThePlainSearch) {
    const std::string mesh = mesh_text();
    const std::string spheres =
        "composite { sphere { <0, 0, 2>, 1 } composite { sphere { <0, 0, 2>, 1 } } }\n"
        "sphere { <2, 2, 3>, 1.5 inverse }\n"
        "sphere { <-2, 2, -3>, 1 scale <1, 2, 1> }\n";
    const std::string others =
        "plane { z, 6 }\n"
        "union { sphere { <3, -3, -2>, 1 } box { <2, -4, -2>, <4, -2, -1> } }\n"
        "object { sphere { <-3, -3, -2>, 1.2 } bounded_by { sphere { <-3, -3, -1>, 1 } } }\n"
        "composite { sphere { <1, -1, 1>, 0.5 } sphere { <1, -1, 1>, 0.5 }\n"
        "  bounded_by { box { <0.4, -1.6, 0.4>, <1.3, -0.4, 1.6> } } }\n"
        "light_source { <0, 0, -20> color red 1 }\n";
    // A tree of one leaf, searched apart: spheres that touch, cross and coincide (the same
    // surface at the same distance), over and under a plane the rays start on and graze.
    const std::string few =
        "sphere { <0, 0, 2>, 1 } sphere { <0, 0, 2>, 1 } sphere { <1.5, 0, 2>, 0.5 }\n"
        "sphere { <2.5, 0.5, 0>, 1 inverse } plane { z, 0 } plane { -y, 0.5 }\n";
    // Small spheres sunk into the mesh's cells: leaves that hold triangles and spheres together.
    std::string sunk;
    for (int i = -3; i <= 3; i += 2)
        for (int j = -3; j <= 3; j += 2)
            sunk += "sphere { <" + std::to_string(i + 0.5) + ", " + std::to_string(j + 0.5) +
                    ", 0>, 0.3 }\n";
    const struct {
        const char* name;
        std::string text;
        bool any_blocker;
        bool one_leaf;  // no node: the root a leaf
    } cases[] = {
        {"mesh", mesh, true, false},
        {"mesh and spheres", mesh + spheres, true, false},
        {"spheres in the mesh's leaves", mesh + sunk, true, false},
        {"everything", mesh + spheres + others, false, false},
        {"one leaf", few, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(zefra_test::parse_text(c.text).status, -1);
        build_flat_tree(scene.root);
        const flat_tree* tree = tree_of(scene.root);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(figures_of(tree).any_blocker, c.any_blocker);
        EXPECT_EQ(figures_of(tree).nodes == 0, c.one_leaf);
        EXPECT_TRUE(boxes_hold_objects(tree));
        int hits = 0;
        for (const auto& [o, d] : probe_rays(3000)) {
            const outcome plain = search(search_children, o, d);
            const outcome flat = search(search_flat_tree, o, d);
            ASSERT_EQ(flat, plain) << o.x << " " << o.y << " " << o.z << " / " << d.x << " "
                                   << d.y << " " << d.z;
            hits += plain.o != nullptr;
            for (double stop : {2.0, 9.0}) {
                const outcome ps = search(search_children, o, d, stop);
                const outcome fs = search(search_flat_tree, o, d, stop);
                ASSERT_EQ(fs.t < stop, ps.t < stop) << o.x << " " << o.y << " " << o.z;
                if (fs.t < stop) {
                    EXPECT_NE(fs.o, nullptr);
                }
            }
        }
        EXPECT_GT(hits, 500);
    }
}

// The leaf's triangle test against the triangle kind's: tents of triangles facing each axis
// (each triangle written twice, the same surface at the same distance), sharing their edges and
// apex, hit at their corners, on their edges, just inside and outside them (about the band
// where the exact test decides), from slanted rays and from rays that graze their planes on
// either side of the parallel test's threshold, with and without a nearer hit to beat.
TEST(FlatTree, TriangleRecordsGiveTheKindsHits) {
    const auto text_of = [](vector p) {
        char b[96];
        std::snprintf(b, sizeof b, "<%.17g, %.17g, %.17g>", p.x, p.y, p.z);
        return std::string(b);
    };
    std::string text = "composite {\n";
    std::vector<std::vector<vector>> triangles;
    for (int k = 0; k < 3; k++) {
        vector axis_k = {0, 0, 0}, e_i = {0, 0, 0}, e_j = {0, 0, 0};
        (&axis_k.x)[k] = 1;
        (&e_i.x)[(k + 1) % 3] = 1;
        (&e_j.x)[(k + 2) % 3] = 1;
        const vector centre = vec_scale(3.0 * (k - 1), {1, 1, 1});
        const vector apex = vec_add(centre, vec_scale(0.3, axis_k));
        const vector corners[4] = {
            vec_add(centre, vec_add(e_i, e_j)), vec_add(centre, vec_sub(e_j, e_i)),
            vec_sub(centre, vec_add(e_i, e_j)), vec_add(centre, vec_sub(e_i, e_j))};
        for (int c = 0; c < 4; c++) {
            const std::vector<vector> tri = {apex, corners[c], corners[(c + 1) % 4]};
            triangles.push_back(tri);
            for (int copy = 0; copy < 2; copy++)
                text += " triangle { " + text_of(tri[0]) + ", " + text_of(tri[1]) + ", " +
                        text_of(tri[2]) + " }\n";
        }
    }
    text += "}\nplane { y, -9 }\n";
    ASSERT_EQ(zefra_test::parse_text(text).status, -1);
    build_flat_tree(scene.root);
    ASSERT_NE(tree_of(scene.root), nullptr);
    EXPECT_EQ(figures_of(tree_of(scene.root)).triangles, 24);
    int hits = 0, rays = 0;
    for (const auto& tri : triangles) {
        const vector e1 = vec_sub(tri[1], tri[0]), e2 = vec_sub(tri[2], tri[0]);
        const vector n = unit(vec_cross(e1, e2));
        // Points by their weights of corners 1 and 2: the corners, edge points, and points
        // just inside and outside an edge.
        std::vector<vector> targets;
        for (double a : {0.0, 0.5, 1.0})
            for (double off : {0.0, 1e-12, -1e-12, 1e-9, -1e-9, 1e-7, -1e-7}) {
                targets.push_back(vec_add(tri[0], vec_add(vec_scale(a, e1), vec_scale(off, e2))));
                targets.push_back(vec_add(tri[0], vec_add(vec_scale(off, e1), vec_scale(a, e2))));
                targets.push_back(vec_add(tri[0], vec_add(vec_scale(a - off, e1),
                                                          vec_scale(1 - a - off, e2))));
            }
        const vector along = unit(e1);
        std::vector<vector> directions = {vec_scale(-1, n), n, unit(vec_sub(n, vec_add(e1, e2)))};
        for (double lift : {0.0, 0.9e-10, 1.1e-10, 1e-8, 1e-4})
            for (double side : {1.0, -1.0})
                directions.push_back(unit(vec_add(along, vec_scale(side * lift, n))));
        for (const vector& at : targets)
            for (const vector& d : directions)
                for (double back : {5.0, 1e-3}) {
                    const vector o = vec_sub(at, vec_scale(back, d));
                    const outcome plain = search(search_children, o, d);
                    ASSERT_EQ(search(search_flat_tree, o, d), plain)
                        << o.x << " " << o.y << " " << o.z << " / " << d.x << " " << d.y << " "
                        << d.z;
                    hits += plain.o != nullptr;
                    rays++;
                    const outcome ps = search(search_children, o, d, back);
                    const outcome fs = search(search_flat_tree, o, d, back);
                    ASSERT_EQ(fs.t < back, ps.t < back) << o.x << " " << o.y << " " << o.z;
                }
    }
    EXPECT_GT(hits, rays / 4);
    EXPECT_LT(hits, rays);
}

// Before its first node a tree's whole box is tested in doubles. Rays with a zero direction
// component of either sign, in the planes of the objects' outermost coordinates (their boxes
// reach a margin beyond), meet the triangles with an edge there, and shadow rays stop there:
// the box test must keep them all. Spheres inside make the tree more than one leaf.
TEST(FlatTree, RaysAtTheOutermostEdgesFindThem) {
    std::string text = "composite {\n";
    const auto point = [](double x, double y, double z) {
        return "<" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ">";
    };
    // For each axis a and side, a triangle in the plane where the next axis is 0, with an edge
    // where axis a is at -4 or 4 (corner k's coordinate on axis a is p[k][a]).
    for (int a = 0; a < 3; a++)
        for (double side : {-4.0, 4.0}) {
            const int c = (a + 2) % 3;
            double p[3][3] = {};
            p[0][a] = side, p[0][c] = -1;
            p[1][a] = side, p[1][c] = 1;
            p[2][a] = side / 2;
            text += " triangle { " + point(p[0][0], p[0][1], p[0][2]) + ", " +
                    point(p[1][0], p[1][1], p[1][2]) + ", " + point(p[2][0], p[2][1], p[2][2]) +
                    " }\n";
        }
    for (int i = -1; i <= 1; i++)
        for (int j = -1; j <= 1; j++)
            for (int k = -1; k <= 1; k++)
                text += " sphere { " + point(i * 1.5, j * 1.5, k * 1.5) + ", 0.3 }\n";
    text += "}\n";
    ASSERT_EQ(zefra_test::parse_text(text).status, -1);
    build_flat_tree(scene.root);
    ASSERT_NE(tree_of(scene.root), nullptr);
    ASSERT_GT(figures_of(tree_of(scene.root)).nodes, 0);
    int hits = 0, rays = 0;
    for (int a = 0; a < 3; a++)
        for (double side : {-4.0, 4.0})
            for (double zero : {0.0, -0.0})
                for (double along : {-0.5, 0.0, 0.5})
                    for (double towards : {1.0, -1.0}) {
                        // From far on the plane's side of the triangle, through its edge.
                        const int b = (a + 1) % 3, c = (a + 2) % 3;
                        double o[3], dir[3];
                        o[a] = side, o[b] = -6 * towards, o[c] = along;
                        dir[a] = zero, dir[b] = towards, dir[c] = 0;
                        const vector origin = {o[0], o[1], o[2]}, d = {dir[0], dir[1], dir[2]};
                        SCOPED_TRACE(testing::Message() << a << " " << side << " " << zero << " "
                                                        << along << " " << towards);
                        const outcome plain = search(search_children, origin, d);
                        EXPECT_EQ(search(search_flat_tree, origin, d), plain);
                        hits += plain.o != nullptr;
                        rays++;
                        const outcome ps = search(search_children, origin, d, 7);
                        const outcome fs = search(search_flat_tree, origin, d, 7);
                        EXPECT_EQ(fs.o != nullptr, ps.o != nullptr);
                    }
    // An edge's point is the triangle's from one side only (shared edges are hit once).
    EXPECT_GE(hits, rays / 4);
}

// The nodes of four children are tested in floats, from the origin rounded both ways, and rays
// outside the range where that holds take the double test: neither may miss a box the ray meets.
// Rays from far away, with direction components tiny or huge on either side of that range,
// grazing touching spheres and starting on the mesh's shared vertices and edges; shadow searches
// also stop exactly at the nearest hit.
TEST(FlatTree, FourChildNodeTestsMissNothing) {
    // Near the origin, and far from it, where floats are coarser than the boxes' margin.
    for (const double shift : {0.0, 3e5}) {
        SCOPED_TRACE(shift);
        const auto point = [shift](double x, double y, double z) {
            return "<" + std::to_string(x + shift) + ", " + std::to_string(y - shift) + ", " +
                   std::to_string(z + shift) + ">";
        };
        std::string text = "composite {\n";
        for (int i = -4; i < 4; i++)
            for (int j = -4; j < 4; j++) {
                text += " triangle { " + point(i, j, 0) + ", " + point(i + 1, j, 0) + ", " +
                        point(i + 1, j + 1, 0.25) + " }\n";
                text += " triangle { " + point(i, j, 0) + ", " + point(i + 1, j + 1, 0.25) + ", " +
                        point(i, j + 1, 0) + " }\n";
            }
        text += "}\n";
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                text += "sphere { " + point(i - 1.5, j - 1.5, 2) + ", 0.5 }\n";
        text += "plane { z, " + std::to_string(shift - 3) + " }\n";
        ASSERT_EQ(zefra_test::parse_text(text).status, -1);
        build_flat_tree(scene.root);
        ASSERT_TRUE(boxes_hold_objects(tree_of(scene.root)));
        // Targets: the mesh's vertices and edge middles (its outer ones on its boxes' sides), and
        // the points where the spheres touch.
        std::vector<vector> targets;
        for (int i = -8; i <= 8; i++)
            for (int j = -8; j <= 8; j++)
                targets.push_back({i * 0.5 + shift, j * 0.5 - shift, shift});
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 4; j++)
                targets.push_back({i - 1.0 + shift, j - 1.5 - shift, 2 + shift});
        const vector slant = unit({0.3, -0.2, 1});
        const struct {
            const char* name;
            // The ray towards a target with the given direction.
            std::pair<vector, vector> (*ray_to)(vector at, vector slant);
        } families[] = {
            {"from 1e3 away",
             [](vector at, vector s) {
                 return std::pair{vec_sub(at, vec_scale(1e3, s)), s};
             }},
            {"from 1e7 away",
             [](vector at, vector s) {
                 return std::pair{vec_sub(at, vec_scale(1e7, s)), s};
             }},
            {"from 1e12 away",
             [](vector at, vector s) {
                 return std::pair{vec_sub(at, vec_scale(1e12, s)), s};
             }},
            {"a component of 1e-20",
             [](vector at, vector s) {
                 return std::pair{vec_sub(at, s), vector{1e-20, s.y, s.z}};
             }},
            {"a component of -1e-35",
             [](vector at, vector s) {
                 return std::pair{vec_sub(at, s), vector{-1e-35, s.y, s.z}};
             }},
            {"a direction of size 1e25",
             [](vector at, vector s) {
                 return std::pair{vec_sub(at, s), vec_scale(1e25, s)};
             }},
            {"a direction of size 1e35",
             [](vector at, vector s) {
                 return std::pair{vec_sub(at, s), vec_scale(1e35, s)};
             }},
            {"grazing along z",
             [](vector at, vector) {
                 return std::pair{vector{at.x, at.y, -5}, vector{0, 0, 1}};
             }},
            {"grazing aslant",
             [](vector at, vector) {
                 return std::pair{vector{at.x, at.y - 5, -3}, unit({0, 5, 5})};
             }},
            {"from the target up",
             [](vector at, vector s) {
                 return std::pair{at, s};
             }},
            {"from the target down",
             [](vector at, vector s) {
                 return std::pair{at, vec_negate(s)};
             }},
            {"from the target along x",
             [](vector at, vector) {
                 return std::pair{at, vector{1, 0, 0}};
             }},
        };
        int hits = 0;
        for (const auto& f : families) {
            SCOPED_TRACE(f.name);
            for (const vector& at : targets) {
                const auto [o, d] = f.ray_to(at, slant);
                const outcome plain = search(search_children, o, d);
                ASSERT_EQ(search(search_flat_tree, o, d), plain)
                    << at.x << " " << at.y << " " << at.z;
                hits += plain.o != nullptr;
                if (plain.o == nullptr) continue;
                for (double stop : {plain.t, std::nextafter(plain.t, HUGE_VAL), 2 * plain.t}) {
                    const outcome ps = search(search_children, o, d, stop);
                    const outcome fs = search(search_flat_tree, o, d, stop);
                    ASSERT_EQ(fs.t < stop, ps.t < stop) << at.x << " " << at.y << " " << stop;
                }
            }
        }
        EXPECT_GT(hits, 1000);
    }
}

// The float test of a node's children against its double test, on boxes of float sides at
// several scales: rays through their corners, the middles of their edges and points of their
// faces, from near and far, some with zero direction components of either sign, some with
// components too small or too large for floats (the double test alone), limits at the point
// and just before it, and rays from the origin itself. The float test must find every box the
// double one does.
TEST(FlatTree, FloatBoxTestFindsWhatTheDoubleTestFinds) {
    std::mt19937_64 g(11);
    std::uniform_real_distribution<double> u(-1, 1);
    int found = 0, tried = 0;
    for (const double scale : {1e-3, 1.0, 3e5, 1e9}) {
        SCOPED_TRACE(scale);
        for (int k = 0; k < 20000; k++) {
            float lo[3], hi[3];
            double at[3], dir[3], origin[3];
            for (int i = 0; i < 3; i++) {
                const double centre = u(g) * 4 * scale, half = std::fabs(u(g)) * scale;
                lo[i] = static_cast<float>(centre - half);
                hi[i] = std::max(lo[i], static_cast<float>(centre + half));
                // A corner, an edge's middle or a face's point: each coordinate on a side or
                // between them.
                const int where = static_cast<int>(g() % 3);
                at[i] = where == 0 ? lo[i] : where == 1 ? hi[i] : (lo[i] + hi[i]) / 2 + u(g) * half;
                dir[i] = u(g);
            }
            const int special = static_cast<int>(g() % 8);
            if (special == 1) dir[g() % 3] = 0;
            if (special == 2) dir[g() % 3] = -0.0;
            if (special == 3) dir[g() % 3] = 1e-35 * u(g);
            if (special == 4)
                for (double& c : dir) c *= 1e35;
            const double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            if (!(length > 0)) continue;
            double distance = (g() % 2 ? 1e-3 : 100) * scale / length;
            for (int i = 0; i < 3; i++) origin[i] = at[i] - distance * dir[i];
            if (special == 5) {
                // From the origin itself, exact in floats: only the widening of the exit
                // distances covers the roundings.
                for (int i = 0; i < 3; i++) origin[i] = 0, dir[i] = at[i];
                distance = 1;
            }
            for (const double limit : {HUGE_DISTANCE, distance, distance * (1 - 1e-9)}) {
                const box_crossing c = crossing_of_box(lo, hi, origin, dir, limit);
                tried++;
                found += c.by_doubles;
                ASSERT_FALSE(c.empty_crossed);
                if (c.by_doubles) {
                    ASSERT_TRUE(c.by_floats) << scale << " " << k << " " << limit;
                }
            }
        }
    }
    EXPECT_GT(found, tried / 3);
}

// Moving objects are bounded over every sample time (here from 0.5 to 3): at each of them the
// tree finds what the plain search finds.
TEST(FlatTree, MovingObjectsAreFoundAtEverySampleTime) {
    std::string text = "options { time 0, 2 iterations 4 }\n";
    for (int i = 0; i < 20; i++)
        text += "object { sphere { <" + std::to_string(i - 10) + ", 0, 0>, 0.4 } speed <0, " +
                std::to_string(i % 3 - 1) + ", 0.5> }\n";
    ASSERT_EQ(zefra_test::parse_text(text).status, -1);
    build_flat_tree(scene.root);
    const flat_tree* tree = tree_of(scene.root);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(boxes_hold_objects(tree));
    int hits = 0;
    for (double time : {0.5, 0.9, 1.5, 2.0, 2.5, 3.0}) {
        tracing.current_time = time;
        for (const auto& [o, d] : probe_rays(300)) {
            const outcome plain = search(search_children, vec_scale(2, o), d);
            ASSERT_EQ(search(search_flat_tree, vec_scale(2, o), d), plain) << time;
            hits += plain.o != nullptr;
        }
    }
    tracing.current_time = 0;
    EXPECT_GT(hits, 50);
}

// The statistics of searches of the root entered directly: each test of a record counts once
// for its kind and once as an object tested, each hit once as a success, and the root's own
// test as a composite's and an object's.
TEST(FlatTree, RootSearchesCountEachTestOnce) {
    ASSERT_EQ(zefra_test::parse_text("sphere { <0, 0, 5>, 1 }\nplane { z, 10 }\n").status, -1);
    build_flat_tree(scene.root);
    add_search_counts();  // nothing left over from other searches on this thread
    for (object_methods* m : {&sphere_methods, &plane_methods, &composite_methods})
        m->tests = m->hits = 0;
    scene.objects_tested = 0;
    scene.objects_succeeded = 0;
    const auto root_search = [](vector dir, double stop) {
        ray r = {{0, 0, 0}, dir, static_cast<uint8_t>(stop > 0 ? RAY_SHADOW : RAY_EYE),
                 HUGE_DISTANCE, stop};
        local_queue q;
        return search_root(q.get(), scene.root, &r);
    };
    const struct {
        const char* name;
        vector dir;
        double stop;
        int found;
        int64_t sphere[2], plane[2], objects[2];  // tests and hits after the search
    } cases[] = {
        // The nearest hit: the sphere and the plane both hit, the sphere kept.
        {"nearest", {0, 0, 1}, 0, 1, {1, 1}, {1, 1}, {3, 3}},
        // A shadow search stops at the sphere: the plane is not tested.
        {"shadow", {0, 0, 1}, 20, 1, {2, 2}, {1, 1}, {5, 5}},
        // Away from both: each tested, nothing found.
        {"miss", {0, 0, -1}, 0, 0, {3, 2}, {2, 1}, {8, 5}},
    };
    int64_t searches = 0, finds = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(root_search(c.dir, c.stop), c.found);
        searches++;
        finds += c.found;
        add_search_counts();
        EXPECT_EQ(sphere_methods.tests, c.sphere[0]);
        EXPECT_EQ(sphere_methods.hits, c.sphere[1]);
        EXPECT_EQ(plane_methods.tests, c.plane[0]);
        EXPECT_EQ(plane_methods.hits, c.plane[1]);
        EXPECT_EQ(composite_methods.tests, searches);
        EXPECT_EQ(composite_methods.hits, finds);
        EXPECT_EQ(scene.objects_tested, c.objects[0]);
        EXPECT_EQ(scene.objects_succeeded, c.objects[1]);
    }
}

// A composite of many children written without bounds becomes one tree of its own records.
TEST(FlatTree, AFlatMeshBecomesOneTreeOfTriangleRecords) {
    ASSERT_EQ(zefra_test::parse_text(mesh_text()).status, -1);
    build_flat_tree(scene.root);
    const flat_tree_figures f = figures_of(tree_of(scene.root));
    EXPECT_EQ(f.triangles, 3 * 64);
    EXPECT_EQ(f.others, 0);
    EXPECT_EQ(f.ordered, 0);
    EXPECT_LT(f.nodes, 2 * 3 * 64);
    EXPECT_LT(f.depth, 20);
}

// A composite with bounds keeps them: it is tested in visiting order with a tree of its own, and
// a shadow search inside it takes the plain search's first blocker (the shadow cache would test
// any other blocker without the composite's bounds).
TEST(FlatTree, ABoundedCompositeKeepsItsOwnTree) {
    ASSERT_EQ(zefra_test::parse_text("sphere { <5, 0, 0>, 1 }\n"
                                     "composite { sphere { <0, 0, 0>, 1 } sphere { <0, 0, 3>, 1 }\n"
                                     "  bounded_by { box { <-2, -2, -2>, <2, 2, 5> } } }\n")
                  .status,
              -1);
    build_flat_tree(scene.root);
    const flat_tree_figures root = figures_of(tree_of(scene.root));
    EXPECT_EQ(root.ordered, 1);
    EXPECT_EQ(root.spheres, 1);
    EXPECT_FALSE(root.any_blocker);
    object* bounded = composite_children(scene.root);
    ASSERT_EQ(bounded->type, T_COMPOSITE);
    const flat_tree* inner = tree_of(bounded);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(figures_of(inner).spheres, 2);
    EXPECT_FALSE(figures_of(inner).any_blocker);
}

// Where more than one thread is allowed, the large splits of a tree build their halves on
// several threads: the same tree, node for node, so the same hits, as built on one. The tree is
// large enough for the memory of the binary nodes to be given back as they are collapsed, and
// its hits are the plain search's.
TEST(FlatTree, ThreadedBuildMakesTheOneThreadTree) {
    // 51200 triangles of a bumpy sheet over [-5, 5]², enough for splits on threads two levels
    // deep.
    std::string text = "composite {\n";
    for (int i = 0; i < 160; i++)
        for (int j = 0; j < 160; j++) {
            const auto corner = [](int a, int b) {
                const double x = a / 16.0 - 5, y = b / 16.0 - 5;
                return "<" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                       std::to_string(std::sin(x * 1.7) * std::cos(y * 1.3)) + ">";
            };
            text += " triangle { " + corner(i, j) + ", " + corner(i + 1, j) + ", " +
                    corner(i + 1, j + 1) + " }\n";
            text += " triangle { " + corner(i, j) + ", " + corner(i + 1, j + 1) + ", " +
                    corner(i, j + 1) + " }\n";
        }
    text += "}\n";
    ASSERT_EQ(zefra_test::parse_text(text).status, -1);
    const int threads = scene.threads;
    auto* d = static_cast<composite_data*>(scene.root->data);
    const auto built_with = [d](int count) {
        d->tree = nullptr;
        scene.threads = count;
        build_flat_tree(scene.root);
        const flat_tree* tree = tree_of(scene.root);
        EXPECT_TRUE(boxes_hold_objects(tree));
        std::vector<outcome> hits;
        for (const auto& [o, dir] : probe_rays(2000))
            hits.push_back(search(search_flat_tree, o, dir));
        return std::make_pair(tree, hits);
    };
    free_flat_tree(d->tree);
    const auto [one, one_hits] = built_with(0);
    int found = 0;
    for (const outcome& h : one_hits) found += h.o != nullptr;
    EXPECT_GT(found, 300);
    EXPECT_EQ(figures_of(one).triangles, 51200);
    const auto rays = probe_rays(2000);
    for (std::size_t k = 0; k < rays.size(); k += 10)
        ASSERT_EQ(one_hits[k], search(search_children, rays[k].first, rays[k].second)) << k;
    for (const int count : {2, 3}) {
        const auto [many, many_hits] = built_with(count);
        EXPECT_TRUE(same_tree(many, one)) << count;
        EXPECT_EQ(many_hits, one_hits) << count;
        free_flat_tree(d->tree);
    }
    d->tree = const_cast<flat_tree*>(one);
    scene.threads = threads;
}
