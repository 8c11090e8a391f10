#include <gtest/gtest.h>

#include "objects/composite.h"
#include "objects/intersect.h"
#include "objects/object.h"
#include "shading/lights.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;

namespace {

object* sphere_at(vector c, double r) {
    object* s = new_sphere();
    sphere_of(s)->centre = c;
    sphere_of(s)->radius = r;
    return s;
}

ray ray_from(vector o, vector d, uint8_t kind = RAY_EYE) {
    return {o, d, kind, 1e20, 0};
}

}  // namespace

TEST(IntersectObject, BoundMissedMeansTheObjectIsNeverTested) {
    zefra_test::fresh_state();
    object* s = sphere_at({0, 0, 0}, 1);
    set_bounded_by(s, sphere_at({10, 0, 0}, 1));
    precompute_object(s);
    ray r = ray_from({0, 0, -5}, {0, 0, 1});
    queue_entry* q = new_queue();
    EXPECT_EQ(intersect_object(q, s, &r, 0), 0);
    EXPECT_EQ(sphere_methods.tests, 1);  // only the bound
    EXPECT_EQ(scene.bounds_tested, 1);
    EXPECT_EQ(scene.bounds_succeeded, 0);
    EXPECT_EQ(scene.objects_tested, 2);
    free_queue(q);

    // Starting inside the bound: the bound is not intersected at all.
    set_bounded_by(s, sphere_at({0, 0, 0}, 10));
    precompute_object(s->bounded_by());
    sphere_methods.tests = 0;
    q = new_queue();
    EXPECT_EQ(intersect_object(q, s, &r, 0), 1);
    EXPECT_EQ(sphere_methods.tests, 1);
    EXPECT_EQ(q->t, 4);
    free_queue(q);
}

TEST(IntersectObject, BoundBeyondTheBestHitRejectsWithoutAllHits) {
    zefra_test::fresh_state();
    object* s = sphere_at({0, 0, 5}, 1);
    set_bounded_by(s, sphere_at({0, 0, 5}, 2));
    precompute_object(s);
    ray r = ray_from({0, 0, -5}, {0, 0, 1});
    queue_entry* q = new_queue();
    queue_insert(q, {s, nullptr, 3, 1, nullptr});  // something nearer already found
    EXPECT_EQ(intersect_object(q, s, &r, 0), 0);
    EXPECT_EQ(intersect_object(q, s, &r, ALL_HITS), 1);
    free_queue(q);
}

TEST(IntersectObject, ClipsLeaveHolesAndMoveWithTheObject) {
    zefra_test::fresh_state();
    // A unit sphere cut by the plane z < 0.5 (its inside): a ray along z through the cut cap
    // passes the removed front... the front hit at z = -1 survives, the back at z = 1 does not.
    object* s = sphere_at({0, 0, 0}, 1);
    set_clipped_by(s, new_plane());
    plane_of(s->clipped_by())->plane_normal = {0, 0, -1};
    plane_of(s->clipped_by())->distance = 0.5;  // inside: -z < 0.5, i.e. z > -0.5
    precompute_object(s);
    ray r = ray_from({0, 0, -5}, {0, 0, 1});
    queue_entry* q = new_queue();
    EXPECT_EQ(intersect_object(q, s, &r, 0), 1);
    // The front cap (z = -1) is cut away: the ray meets the far inside wall, leaving.
    EXPECT_EQ(q->t, 6);
    EXPECT_EQ(q->entering, 0);
    EXPECT_EQ(scene.clips_tested, 2);
    EXPECT_EQ(scene.clips_succeeded, 1);
    free_queue(q);

    // Moving: at time 2 the sphere and its clip sit 2 units further along z.
    set_speed(s, {0, 0, 1});
    tracing.current_time = 2;
    q = new_queue();
    EXPECT_EQ(intersect_object(q, s, &r, 0), 1);
    EXPECT_EQ(q->t, 8);
    free_queue(q);
}

TEST(IntersectScene, NearestHitWithNormalPointAndInverse) {
    zefra_test::fresh_state();
    object* a = sphere_at({0, 0, 0}, 1);
    object* b = sphere_at({0, 0, 10}, 1);
    composite_add(scene.root, a);
    composite_add(scene.root, b);
    precompute_object(scene.root);
    hit h = intersect_scene(ray_from({0, 0, -5}, {0, 0, 1}));
    ASSERT_EQ(h.entry.object, a);
    EXPECT_EQ(h.entry.t, 4);
    EXPECT_EQ(h.point.z, -1);
    EXPECT_EQ(h.normal.z, -1);
    EXPECT_EQ(scene.line_rays, 1);
    EXPECT_EQ(scene.line_eye_rays, 1);
    EXPECT_EQ(scene.line_hits, 1);

    a->inverse = 1;
    h = intersect_scene(ray_from({0, 0, -5}, {0, 0, 1}, RAY_REFLECTED));
    EXPECT_EQ(h.raw_normal.z, -1);
    EXPECT_EQ(h.normal.z, 1);
    EXPECT_EQ(scene.line_reflected_rays, 1);

    h = intersect_scene(ray_from({0, 5, -5}, {0, 0, 1}, RAY_REFRACTED));
    EXPECT_EQ(h.entry.object, nullptr);
    EXPECT_EQ(scene.line_hits, 2);
    EXPECT_EQ(scene.line_refracted_rays, 1);
}

TEST(IntersectScene, LightsAmongTheChildrenAreCountedAndBoundsStillTested) {
    zefra_test::fresh_state();
    object* plain_light = new_light_object();
    object* bounded_light = new_light_object();
    set_bounded_by(bounded_light, sphere_at({0, 10, 0}, 1));  // missed by the ray
    object* s = sphere_at({0, 0, 0}, 1);
    composite_add(scene.root, s);
    composite_add(scene.root, bounded_light);
    composite_add(scene.root, plain_light);  // searched first
    precompute_object(scene.root);
    hit h = intersect_scene(ray_from({0, 0, -5}, {0, 0, 1}));
    ASSERT_EQ(h.entry.object, s);
    EXPECT_EQ(h.entry.t, 4);
    // The root, three children and the bound of the second light.
    EXPECT_EQ(scene.objects_tested, 5);
    EXPECT_EQ(scene.objects_succeeded, 2);
    EXPECT_EQ(scene.bounds_tested, 1);
    EXPECT_EQ(scene.bounds_succeeded, 0);
    EXPECT_EQ(sphere_methods.tests, 2);  // the bound and the sphere
}

TEST(IntersectScene, CompositeHandsDownNearestAndStopsShadowSearches) {
    zefra_test::fresh_state();
    object* c = new_composite();
    object* far = sphere_at({0, 0, 10}, 1);
    object* near = sphere_at({0, 0, 0}, 1);
    composite_add(c, far);
    composite_add(c, near);  // searched first
    precompute_object(c);
    ray r = ray_from({0, 0, -5}, {0, 0, 1});
    queue_entry* q = new_queue();
    uint8_t inside = 0;
    EXPECT_EQ(c->methods->intersect(q, c, &r, 0, &inside), 1);
    EXPECT_EQ(r.nearest, 4);
    EXPECT_EQ(q->t, 4);
    EXPECT_EQ(sphere_methods.tests, 2);
    free_queue(q);

    r.stop_distance = 20;
    r.nearest = 1e20;
    q = new_queue();
    sphere_methods.tests = 0;
    EXPECT_EQ(intersect_object(q, c, &r, 0), 1);
    EXPECT_EQ(sphere_methods.tests, 1);  // stopped after the first child with a hit
    free_queue(q);

    r.stop_distance = 0;
    r.nearest = 1e20;
    q = new_queue();
    EXPECT_EQ(c->methods->intersect(q, c, &r, ALL_HITS, &inside), 1);
    EXPECT_EQ(r.nearest, 1e20);
    int n = 0;
    for (queue_entry* e = q; e != nullptr && e->object != nullptr; e = e->next) n++;
    EXPECT_EQ(n, 4);
    free_queue(q);

    object* empty = new_composite();
    q = new_queue();
    EXPECT_EQ(intersect_object(q, empty, &r, 0), 0);
    EXPECT_EQ(q->object, nullptr);
    free_queue(q);
}

TEST(InShadow, CacheOfThreeLevels) {
    zefra_test::fresh_state();
    object* blocker = sphere_at({0, 5, 0}, 1);
    composite_add(scene.root, blocker);
    object* lo = new_light_object();
    static_cast<light*>(lo->data)->location = {0, 10, 0};
    composite_add(scene.root, lo);
    precompute_object(scene.root);
    light* l = static_cast<light*>(lo->data);
    const ray up = ray_from({0, 0, 0}, {0, 1, 0}, RAY_SHADOW);

    EXPECT_EQ(in_shadow(up, 10, lo, 0), 1);
    EXPECT_EQ(l->shadow_cache[0][0], blocker);
    EXPECT_EQ(scene.line_shadow_rays, 1);
    EXPECT_EQ(light_methods.tests, 1);
    EXPECT_EQ(light_methods.hits, 1);

    // Answered from the cache: no new full test.
    EXPECT_EQ(in_shadow(up, 10, lo, 0), 1);
    EXPECT_EQ(scene.line_shadow_rays, 1);
    EXPECT_EQ(scene.shadow_cache_tested, 1);
    EXPECT_EQ(scene.shadow_cache_hits, 1);

    // A light nearer than the blocker: the cached object fails, the entry is cleared.
    EXPECT_EQ(in_shadow(up, 3, lo, 0), 0);
    EXPECT_EQ(scene.shadow_cache_misses, 1);
    EXPECT_EQ(l->shadow_cache[0][0], nullptr);
    EXPECT_EQ(scene.line_shadow_rays, 2);
    EXPECT_EQ(scene.line_hits, 2);  // the full test hit the blocker beyond the light

    // Level 3 and above never use the cache.
    EXPECT_EQ(in_shadow(up, 10, lo, 3), 1);
    EXPECT_EQ(l->shadow_cache[0][0], nullptr);
    EXPECT_EQ(in_shadow(up, 10, lo, 3), 1);
    EXPECT_EQ(scene.shadow_cache_tested, 2);
    EXPECT_EQ(scene.line_shadow_rays, 4);
}

TEST(InShadow, CachedMemberRetestsItsTopLevelAncestor) {
    zefra_test::fresh_state();
    // Nested composites: the cache tests the blocker itself (its parent is a composite).
    object* group = new_composite();
    object* blocker = sphere_at({0, 5, 0}, 1);
    composite_add(group, blocker);
    composite_add(scene.root, group);
    object* lo = new_light_object();
    static_cast<light*>(lo->data)->location = {0, 10, 0};
    precompute_object(scene.root);
    const ray up = ray_from({0, 0, 0}, {0, 1, 0}, RAY_SHADOW);
    EXPECT_EQ(in_shadow(up, 10, lo, 1), 1);
    EXPECT_EQ(static_cast<light*>(lo->data)->shadow_cache[0][1], blocker);
    const int32_t composite_tests = composite_methods.tests;
    EXPECT_EQ(in_shadow(up, 10, lo, 1), 1);
    EXPECT_EQ(composite_methods.tests, composite_tests);
}
