/*
 * Checks how unions and intersections turn the hits of their members into boundaries of the
 * combined solid. Most tests build a small solid from spheres on the x axis, shoot a ray along
 * that axis and compare the boundary list, the inside flag and the return value with hand-computed
 * ones. The counters sit in method tables and a scene shared by the whole program, so a test
 * expecting exact counts calls fresh_state first. Members are added before precompute_object,
 * which descends into them. The last tests feed in a fake member with contradictory flags and ask
 * a CSG object for a normal.
 */
#include <gtest/gtest.h>

#include <vector>

#include "objects/composite.h"
#include "objects/csg.h"
#include "objects/intersect.h"
#include "objects/object.h"
#include "shading/shade.h"
#include "shapes/sphere.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;

namespace {

struct entry {
    double t;
    int entering;
    object* hit;
    // Distances are compared exactly, which works because the scenes use coordinates such as 0.5
    // and 3.5 that binary doubles hold without rounding.
    bool operator==(const entry& o) const {
        return t == o.t && entering == o.entering && hit == o.hit;
    }
    // GoogleTest finds this by argument-dependent lookup and uses it to print entries when a
    // comparison fails.
    friend void PrintTo(const entry& e, std::ostream* os) {
        *os << "{t " << e.t << ", entering " << e.entering << ", " << e.hit << "}";
    }
};

struct found {
    uint8_t result;
    uint8_t inside;
    std::vector<entry> entries;
};

// Calls the object's own intersect slot directly, so the bound and clip handling of
// intersect_object plays no part.
found intersect(object* o, vector origin, vector dir, int16_t flags) {
    ray r = {origin, dir, RAY_EYE, 1e20, 0};
    queue_entry* q = new_queue();
    found f;
    // 99 is neither 0 nor 1, so a method that forgets to write the flag fails the checks on it.
    f.inside = 99;
    f.result = o->methods->intersect(q, o, &r, flags, &f.inside);
    // An entry with a null object ends the list; on a miss that is already the head, so nothing is
    // collected.
    for (queue_entry* e = q; e != nullptr && e->object != nullptr; e = e->next)
        f.entries.push_back({e->t, e->entering, e->object});
    // The entries were copied out by value above, so they outlive the queue; the object pointers
    // in them still belong to the scene under test.
    free_queue(q);
    return f;
}

object* sphere_at(double x, double radius, bool inverse = false) {
    object* s = new_sphere();
    sphere_of(s)->centre = {x, 0, 0};
    sphere_of(s)->radius = radius;
    s->inverse = inverse;
    return s;
}

// A union of A = unit sphere at x = -0.5 and B = unit sphere at x = 0.5 (B written last, so
// first in the member list).
struct pair {
    object* csg;
    object* a;
    object* b;
};

// Pass precompute = false when the object is to be moved first, and precompute it after the move.
pair two_spheres(object* (*make)(), bool precompute = true) {
    pair p = {make(), sphere_at(-0.5, 1), sphere_at(0.5, 1)};
    csg_add_member(p.csg, p.a);
    csg_add_member(p.csg, p.b);
    if (precompute) precompute_object(p.csg);
    return p;
}

using E = std::vector<entry>;
const vector from_left = {-5, 0, 0};
const vector along_x = {1, 0, 0};

}  // namespace

TEST(Csg, MembersAreHeldInReverseOrderWithTheirParent) {
    zefra_test::fresh_state();
    pair p = two_spheres(new_union);
    EXPECT_EQ(csg_members(p.csg), p.b);
    EXPECT_EQ(p.b->next, p.a);
    EXPECT_EQ(p.a->next, nullptr);
    EXPECT_EQ(p.a->parent, p.csg);
    EXPECT_EQ(p.b->parent, p.csg);
    // Precompute counts the CSG object as a non-primitive, its members as primitives, and
    // leaves its own box empty.
    EXPECT_EQ(union_methods.count, 1);
    EXPECT_EQ(sphere_methods.count, 2);
    EXPECT_EQ(scene.non_primitives, 1);
    EXPECT_EQ(scene.primitives, 2);
    // Doubles near 1e20 are 16384 apart, so the subtraction rounds away and the expected value is
    // 1e20 itself.
    EXPECT_EQ(p.csg->bbox_min.x, 1e20 - 0.001);
}

TEST(Csg, UnionAndIntersectionBoundaries) {
    zefra_test::fresh_state();
    pair u = two_spheres(new_union);
    found f = intersect(u.csg, from_left, along_x, ALL_HITS);
    // Along the ray the number of members holding the point goes 0, 1 (3.5), 2 (4.5), 1 (5.5), 0
    // (6.5). A union has boundaries only where it leaves or returns to 0, so the crossings at 4.5
    // and 5.5 drop out.
    EXPECT_EQ(f.entries, (E{{3.5, 1, u.a}, {6.5, 0, u.b}}));
    EXPECT_EQ(f.inside, 0);
    EXPECT_EQ(f.result, 1);
    // Without ALL_HITS only the nearest boundary is handed back.
    f = intersect(u.csg, from_left, along_x, 0);
    EXPECT_EQ(f.entries, (E{{3.5, 1, u.a}}));
    EXPECT_EQ(union_methods.tests, 2);
    EXPECT_EQ(union_methods.hits, 2);

    pair i = two_spheres(new_intersection);
    f = intersect(i.csg, from_left, along_x, ALL_HITS);
    // An intersection has boundaries where the count reaches or leaves the number of members, here
    // 2: B's entry at 4.5 completes it and A's exit at 5.5 breaks it.
    EXPECT_EQ(f.entries, (E{{4.5, 1, i.b}, {5.5, 0, i.a}}));
    EXPECT_EQ(f.inside, 0);
    f = intersect(i.csg, from_left, along_x, 0);
    EXPECT_EQ(f.entries, (E{{4.5, 1, i.b}}));

    // Misses count a test and no hit.
    f = intersect(i.csg, {-5, 3, 0}, along_x, ALL_HITS);
    EXPECT_EQ(f.result, 0);
    EXPECT_TRUE(f.entries.empty());
    EXPECT_EQ(intersection_methods.tests, 3);
    EXPECT_EQ(intersection_methods.hits, 2);

    // A ray starting inside A only: the union reports where it leaves the last member holding
    // it; the intersection, entered at B and left at A.
    f = intersect(u.csg, {-1, 0, 0}, along_x, ALL_HITS);
    EXPECT_EQ(f.inside, 1);
    // From x = -1 the count starts at 1, rises to 2 at 0.5 (into B), falls to 1 at 1.5 (out of A)
    // and reaches 0 at 2.5.
    EXPECT_EQ(f.entries, (E{{2.5, 0, u.b}}));
    f = intersect(i.csg, {-1, 0, 0}, along_x, ALL_HITS);
    EXPECT_EQ(f.inside, 0);
    EXPECT_EQ(f.entries, (E{{0.5, 1, i.b}, {1.5, 0, i.a}}));
    // Starting in the common part.
    f = intersect(i.csg, {0, 0, 0}, along_x, ALL_HITS);
    EXPECT_EQ(f.inside, 1);
    // The count starts at 2, so A's exit at 0.5 is the only boundary; B's exit at 1.5 takes it
    // from 1 to 0, which means nothing to an intersection.
    EXPECT_EQ(f.entries, (E{{0.5, 0, i.a}}));
}

TEST(Csg, InverseMembersSubtract) {
    zefra_test::fresh_state();
    object* d = new_intersection();
    object* a = sphere_at(0, 2);
    object* b = sphere_at(0, 0.5, true);
    csg_add_member(d, a);
    csg_add_member(d, b);
    precompute_object(d);
    found f = intersect(d, from_left, along_x, ALL_HITS);
    // The origin lies outside the small sphere, hence inside its inverse, and the count starts at
    // 1. It becomes 2 at 3, 1 at 4.5 where the ray goes into the hole, 2 at 5.5 and 1 at 7, giving
    // four boundaries.
    EXPECT_EQ(f.entries, (E{{3, 1, a}, {4.5, 0, b}, {5.5, 1, b}, {7, 0, a}}));
    EXPECT_EQ(f.inside, 0);
    // From inside the hole: outside the difference.
    f = intersect(d, {0, 0, 0}, along_x, ALL_HITS);
    EXPECT_EQ(f.inside, 0);
    EXPECT_EQ(f.entries, (E{{0.5, 1, b}, {2, 0, a}}));
    EXPECT_EQ(d->methods->inside(d, {0, 0, 0}), 0);
    EXPECT_EQ(d->methods->inside(d, {1, 0, 0}), 1);
    EXPECT_EQ(d->methods->inside(d, {3, 0, 0}), 0);
}

TEST(Csg, InverseCsgObjectsReverseEverythingAndNest) {
    zefra_test::fresh_state();
    pair u = two_spheres(new_union);
    // Set after precomputing and still honoured: the distances stay as they were, while the
    // entering flags and the inside flag flip.
    u.csg->inverse = 1;
    found f = intersect(u.csg, from_left, along_x, ALL_HITS);
    EXPECT_EQ(f.entries, (E{{3.5, 0, u.a}, {6.5, 1, u.b}}));
    EXPECT_EQ(f.inside, 1);
    EXPECT_EQ(u.csg->methods->inside(u.csg, {0, 0, 0}), 0);
    EXPECT_EQ(u.csg->methods->inside(u.csg, {5, 0, 0}), 1);

    pair i = two_spheres(new_intersection);
    i.csg->inverse = 1;
    EXPECT_EQ(i.csg->methods->inside(i.csg, {0, 0, 0}), 0);
    // x = -1 lies in A only, so it is outside the intersection and inside its inverse.
    EXPECT_EQ(i.csg->methods->inside(i.csg, {-1, 0, 0}), 1);

    // A big sphere minus the inverse union: the hits name the primitives of both levels.
    object* outer = new_intersection();
    object* big = sphere_at(0, 2);
    csg_add_member(outer, big);
    csg_add_member(outer, u.csg);
    precompute_object(outer);
    f = intersect(outer, from_left, along_x, ALL_HITS);
    // The ray starts inside the inverse union, so the count runs 1, 2 (3), 1 (3.5), 2 (6.5), 1
    // (7).
    EXPECT_EQ(f.entries, (E{{3, 1, big}, {3.5, 0, u.a}, {6.5, 1, u.b}, {7, 0, big}}));
    EXPECT_EQ(outer->methods->inside(outer, {0, 0, 0}), 0);
    // 1.8 is past the union's right end at 1.5 but still within the big sphere's radius of 2.
    EXPECT_EQ(outer->methods->inside(outer, {1.8, 0, 0}), 1);
}

TEST(Csg, EmptyObjectsHaveNoHitsAndTheirInsideRule) {
    zefra_test::fresh_state();
    for (int inverse = 0; inverse < 2; inverse++) {
        object* u = new_union();
        object* i = new_intersection();
        u->inverse = i->inverse = static_cast<uint8_t>(inverse);
        precompute_object(u);
        precompute_object(i);
        found f = intersect(u, from_left, along_x, ALL_HITS);
        EXPECT_EQ(f.result, 0);
        // No member holds the point, so an empty union is outside everywhere; an empty
        // intersection has no member to fail and is inside everywhere. The inverse flag swaps
        // both, yet neither has a surface to hit.
        EXPECT_EQ(f.inside, inverse);
        f = intersect(i, from_left, along_x, ALL_HITS);
        EXPECT_EQ(f.result, 0);
        EXPECT_EQ(f.inside, !inverse);
        EXPECT_EQ(u->methods->inside(u, {0, 0, 0}), inverse);
        EXPECT_EQ(i->methods->inside(i, {0, 0, 0}), !inverse);
        object* c = new_object();
        copy_object(c, u);
        EXPECT_EQ(csg_members(c), nullptr);
        free_object(c);
        free_object(u);
        free_object(i);
    }
}

TEST(Csg, CopiesAreDeepAndReverseTheMemberList) {
    zefra_test::fresh_state();
    object* u = new_union();
    for (double r : {1.0, 2.0, 3.0}) csg_add_member(u, sphere_at(0, r));  // list: 3, 2, 1
    u->inverse = 1;
    object* c = new_object();
    copy_object(c, u);
    EXPECT_EQ(c->type, T_UNION);
    EXPECT_EQ(c->inverse, 1);
    std::vector<double> radii;
    for (object* m = csg_members(c); m != nullptr; m = m->next) {
        // Parent links must lead to the copy, since the source is freed below and texture lookup
        // follows them.
        EXPECT_EQ(m->parent, c);
        radii.push_back(sphere_of(m)->radius);
    }
    EXPECT_EQ(radii, (std::vector<double>{1, 2, 3}));
    free_object(u);
    sphere_of(csg_members(c))->centre.x = 7;  // still ours to use after the source is gone
    free_object(c);
}

TEST(Csg, PlacementMovesEveryMember) {
    zefra_test::fresh_state();
    pair u = two_spheres(new_union, false);
    translate_object(u.csg, 0, 2, 0);
    scale_object(u.csg, 2, 2, 2);
    precompute_object(u.csg);
    found f = intersect(u.csg, {-10, 4, 0}, along_x, ALL_HITS);
    // Scaling is about the origin and also moves the centres: A goes from (-0.5, 2) to (-1, 4) and
    // B to (1, 4), both with radius 2. The union then spans x from -3 to 3, which is t 7 to 13
    // from x = -10.
    EXPECT_EQ(f.entries, (E{{7, 1, u.a}, {13, 0, u.b}}));
}

TEST(Csg, HitsNameTheMemberAndFindTheTextureThroughParent) {
    auto o = zefra_test::parse_text(
        "union { sphere { <-0.5, 0, 0>, 1 } sphere { <0.5, 0, 0>, 1 texture { color green 1 } }\n"
        "        texture { color red 1 } }");
    ASSERT_EQ(o.status, -1) << o.out;
    object* u = composite_children(scene.root);
    ASSERT_EQ(u->type, T_UNION);
    ray r = {{-5, 0, -0.1}, {1, 0, 0}, RAY_EYE, 1e20, 0};
    hit h = intersect_scene(r);
    ASSERT_NE(h.entry.object, nullptr);
    EXPECT_EQ(h.entry.object->type, T_SPHERE);
    EXPECT_EQ(h.entry.object->parent, u);
    // The ray runs 0.1 off the axis, so the exact normal has x = -sqrt(0.99), about -0.995; hence
    // the tolerance.
    EXPECT_NEAR(h.normal.x, -1, 0.01);  // the member's own normal
    color c = shade(h, r, 0, 1);
    EXPECT_GT(c.r, 0);
    EXPECT_EQ(c.g, 0);  // the union's texture, not the default
    // From the right the ray meets the second sphere first, the one with its own green texture.
    r.origin = {5, 0, -0.1};
    r.direction = {-1, 0, 0};
    h = intersect_scene(r);
    c = shade(h, r, 0, 1);
    EXPECT_EQ(c.r, 0);  // the member's own texture comes first
    EXPECT_GT(c.g, 0);
}

namespace {

// A member whose flags contradict each other: it reports the inside flag `inside_flag` and one
// entry with the entering flag `entering_flag`.
uint8_t inside_flag, entering_flag;
uint8_t inconsistent_intersect(queue_entry* root, object* o, ray*, int16_t, uint8_t* inside) {
    *inside = inside_flag;
    queue_insert(root, {o, nullptr, 1.0, entering_flag, nullptr});
    return 1;
}
// The null slots are never reached, because the fake is only added to a parent and intersected,
// not precomputed, moved, copied or freed.
object_methods inconsistent_methods = {
    .intersect = inconsistent_intersect,
    .normal = normal_never,
    .copy = nullptr,
    .inside = inside_never,
    .rotate = nullptr,
    .translate = nullptr,
    .scale = nullptr,
    .free = nullptr,
    .print = print_nothing,
    .precompute = nullptr,
    .name = "inconsistent",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

// The flags travel through file-level variables since the intersect signature has no room for
// them; they must be set before the ray is shot.
found intersect_inconsistent(object* (*make)(), uint8_t in, uint8_t entering) {
    inside_flag = in;
    entering_flag = entering;
    object* c = make();
    object* m = new_object();
    m->methods = &inconsistent_methods;
    csg_add_member(c, m);
    return intersect(c, from_left, along_x, ALL_HITS);
}

}  // namespace

TEST(Csg, ContradictoryMemberEntriesAreIgnored) {
    // Exact arithmetic never gives them, but coordinates so large that it overflows can: a
    // member inside at the origin that enters again, or outside that leaves. The count stays
    // in range, the entry is no boundary, and nothing aborts.
    for (object* (*make)() : {new_union, new_intersection})
        for (uint8_t flag : {0, 1}) {
            // Using one flag for both makes the contradiction: 1 and 1 would push the count to 2
            // with a single member, 0 and 0 would push it to -1.
            const found f = intersect_inconsistent(make, flag, flag);
            EXPECT_EQ(f.result, 0);
            EXPECT_TRUE(f.entries.empty());
            EXPECT_EQ(f.inside, flag);
        }
}

TEST(CsgDeathTest, NormalIsNeverAsked) {
    object* u = new_union();
    // Hits name the primitive that was struck, and the normal is taken from that. EXPECT_DEATH
    // runs the call in a child process, so the abort does not end the test run.
    EXPECT_DEATH(u->methods->normal(hit{}, {0, 0, 0}), "Assertion failed: FALSE");
}
