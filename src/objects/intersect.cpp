#include "objects/intersect.h"

#include <cstdint>
#include <cstring>

#include "accel/flat_tree.h"
#include "base/messages.h"
#include "objects/composite.h"
#include "objects/object.h"
#include "objects/root_list.h"
#include "shading/lights.h"
#include "world/scene.h"

namespace zefra {

namespace {

// The bounding objects decide whether the object is tested at all; they use the caller's ray,
// not moved by the object's motion. Returns false when a bound rejects the object.
bool passes_bounds(queue_entry* root, object* o, ray* r, int16_t flags) {
    for (object* b = o->bounded_by(); b != nullptr; b = b->next) {
        if (b->methods->inside(b, r->origin)) continue;
        scene.bounds_tested++;
        local_queue q;
        if (!intersect_object(q.get(), b, r, 0)) return false;
        if (!(flags & ALL_HITS) && q->t >= root->t) return false;
        scene.bounds_succeeded++;
    }
    return true;
}

// Intersects a clipped object: all of its hits go to a private queue, and those inside every
// clipping object pass to the caller's queue.
uint8_t intersect_clipped(queue_entry* root, object* o, ray* moved, int16_t flags) {
    uint8_t inside = 0;
    uint8_t result = 0;
    local_queue q;
    o->methods->intersect(q.get(), o, moved, static_cast<int16_t>(flags | ALL_HITS), &inside);
    for (queue_entry* e = q.get(); e != nullptr && e->object != nullptr; e = e->next) {
        if (!(flags & ALL_HITS) && result) break;
        const vector p = vec_add(moved->origin, vec_scale(e->t, moved->direction));
        scene.clips_tested++;
        bool survives = true;
        for (object* c = o->clipped_by(); c != nullptr; c = c->next)
            if (!c->methods->inside(c, p)) {
                survives = false;
                break;
            }
        if (survives) {
            queue_insert(root, *e);
            scene.clips_succeeded++;
            result = 1;
        }
    }
    return result;
}

// How the scene's root is searched: by its tree (-b); child by child in place, with the counts
// of intersect_object and of the composite's own test (a plain composite without bounds, clips
// or motion of its own); or as any other object.
enum class root_search { tree, plain, generic };

inline root_search root_search_of(const object* root) {
    if (root->type == T_COMPOSITE && !root->full_test) {
        const composite_data* d = static_cast<const composite_data*>(root->data);
        if (d->tree != nullptr) return root_search::tree;
        if (d->search == search_children) return root_search::plain;
    }
    return root_search::generic;
}

template <root_search K>
inline uint8_t intersect_root(queue_entry* q, ray* r) {
    object* root = scene.root;
    if constexpr (K == root_search::tree) {
        return search_root(q, root, r);
    } else if constexpr (K == root_search::plain) {
        scene.objects_tested++;
        count_pinned<PIN_COMPOSITE_TESTS>();
        const uint8_t found =
            search_child_list(q, static_cast<composite_data*>(root->data)->children, r, 0);
        if (found) {
            count_pinned<PIN_COMPOSITE_HITS>();
            scene.objects_succeeded++;
        }
        return found;
    } else {
        return intersect_object(q, root, r, 0);
    }
}

// The hit's point, its object's point and the normals, for a found entry.
[[gnu::always_inline]] inline void complete_hit(hit& h, const ray& r) {
    scene.line_hits++;
    object* o = h.entry.object;
    h.point = vec_add(r.origin, vec_scale(h.entry.t, r.direction));
    h.object_point = vec_add(h.point, vec_scale(-tracing.current_time, o->speed()));
    h.raw_normal = o->methods->normal(h, h.object_point);
    h.normal = o->inverse ? vec_negate(h.raw_normal) : h.raw_normal;
}

// complete_hit for a hit found from the list of the root's children: the normal of its kind,
// from its record (the kind's normal operation for a sphere without a transformation or a plane,
// worked out in place).
[[gnu::always_inline]] inline void complete_listed_hit(hit& h, const ray& r,
                                                       const listed_child* c) {
    scene.line_hits++;
    object* o = h.entry.object;
    h.point = vec_add(r.origin, vec_scale(h.entry.t, r.direction));
    h.object_point = vec_add(h.point, vec_scale(-tracing.current_time, o->speed()));
    const vector a = {c->a[0], c->a[1], c->a[2]};
    if (c->kind == LISTED_SPHERE) {
        const vector n = vec_sub(h.object_point, a);
        h.raw_normal = vec_scale(1.0 / vec_length(n), n);
    } else {
        h.raw_normal = a;
    }
    h.normal = o->inverse ? vec_negate(h.raw_normal) : h.raw_normal;
}

// intersect_ray once the ray is counted and its search limits set.
template <root_search K>
inline hit nearest_hit(ray& r) {
    hit h;
    // The hit's own entry is the search's queue: the nearest entry stays in place, and the
    // entries behind it go back at once.
    h.entry = empty_entry();
    intersect_root<K>(&h.entry, &r);
    free_queue(h.entry.next);
    h.entry.next = nullptr;
    if (h.entry.object == nullptr) return h;
    complete_hit(h, r);
    return h;
}

// The nearest hit from the list of the root's children (objects/root_list.h).
inline hit nearest_listed(ray& r) {
    listed_best best;
    search_listed(listed_root, r, r.stop_distance, &best);
    r.nearest = best.t;
    hit h;
    h.entry = empty_entry();
    if (best.obj == nullptr) return h;
    h.entry.object = best.obj;
    h.entry.t = best.t;
    h.entry.entering = best.entering;
    complete_listed_hit(h, r, best.child);
    return h;
}

// The full shadow test of in_shadow_of (after the cache): the scene's root searched for a
// blocker before the light. `cached` is the level's slot in this thread's shadow cache, empty by
// now, or null for a level without one: only a blocker found fills it.
template <root_search K>
inline uint8_t blocked(queue_entry* q, ray& r, double distance, object** cached) {
    if (intersect_root<K>(q, &r)) {
        scene.line_hits++;
        if (!(q->t >= distance)) {
            count_pinned<PIN_LIGHT_HITS>();
            if (cached != nullptr) *cached = q->object;
            return 1;
        }
    }
    return 0;
}

// The searches other than the plain one out of line, so that the plain search stays in the
// entry points. (Flattening the tree's searches into these saved instructions but cost time:
// the code grew by a quarter of a megabyte.)
[[gnu::noinline]] hit nearest_hit_by_tree(ray& r) {
    return nearest_hit<root_search::tree>(r);
}
[[gnu::noinline]] hit nearest_hit_generic(ray& r) {
    return nearest_hit<root_search::generic>(r);
}
[[gnu::noinline]] uint8_t blocked_by_tree(queue_entry* q, ray& r, double distance,
                                          object** cached) {
    return blocked<root_search::tree>(q, r, distance, cached);
}
[[gnu::noinline]] uint8_t blocked_generic(queue_entry* q, ray& r, double distance,
                                          object** cached) {
    return blocked<root_search::generic>(q, r, distance, cached);
}

}  // namespace

uint8_t intersect_object_fully(queue_entry* root, object* o, ray* r, int16_t flags) {
    if (o->bounded_by() != nullptr && !passes_bounds(root, o, r, flags)) return 0;

    // A moving object sees the ray moved back by its motion at the sample's time.
    ray moved_ray;
    ray* moved = r;
    const vector speed = o->speed();
    if (speed.x != 0 || speed.y != 0 || speed.z != 0) {
        moved_ray = *r;
        moved_ray.origin = vec_add(r->origin, vec_scale(-tracing.current_time, speed));
        moved = &moved_ray;
    }

    uint8_t result;
    if (o->clipped_by() == nullptr) {
        uint8_t inside = 0;
        result = o->methods->intersect(root, o, moved, flags, &inside);
    } else {
        result = intersect_clipped(root, o, moved, flags);
    }
    if (result) scene.objects_succeeded++;
    return result;
}

hit intersect_ray(ray* ray_in) {
    ray& r = *ray_in;
    scene.line_rays++;
    switch (r.kind) {
    case RAY_REFLECTED:
        scene.line_reflected_rays++;
        break;
    case RAY_REFRACTED:
        scene.line_refracted_rays++;
        break;
    case RAY_EYE:
        scene.line_eye_rays++;
        break;
    default:
        assertion_failed("FALSE", __FILE__, __LINE__);
    }
    r.nearest = HUGE_DISTANCE;
    r.stop_distance = 0;
    if (listed_root.root == scene.root) return nearest_listed(r);
    switch (root_search_of(scene.root)) {
    case root_search::plain:
        return nearest_hit<root_search::plain>(r);
    case root_search::tree:
        return nearest_hit_by_tree(r);
    default:
        return nearest_hit_generic(r);
    }
}

#if defined(__SSE2__)
bool eye_pairs_listed() { return listed_root.root == scene.root && scene.tolerance > 0; }

void intersect_eye_pair(ray* a, ray* b, hit* ha, hit* hb) {
    ray* rays[2] = {a, b};
    hit* hits[2] = {ha, hb};
    for (ray* r : rays) {
        scene.line_rays++;
        scene.line_eye_rays++;
        r->nearest = HUGE_DISTANCE;
        r->stop_distance = 0;
    }
    listed_best best[2];
    search_listed_pair(listed_root, a->origin, a->direction, b->direction, best);
    for (int l = 0; l < 2; l++) {
        ray& r = *rays[l];
        hit& h = *hits[l];
        r.nearest = best[l].t;
        h.entry = empty_entry();
        if (best[l].obj == nullptr) continue;
        h.entry.object = best[l].obj;
        h.entry.t = best[l].t;
        h.entry.entering = best[l].entering;
        complete_listed_hit(h, r, best[l].child);
    }
}
#else
bool eye_pairs_listed() { return false; }
void intersect_eye_pair(ray*, ray*, hit*, hit*) {}
#endif

uint8_t in_shadow_of(ray* shadow, double distance, object* light_object, int16_t level) {
    ray& r = *shadow;
    light* l = static_cast<light*>(light_object->data);
    r.nearest = HUGE_DISTANCE;
    r.stop_distance = distance;
    local_queue q;
    count_pinned<PIN_LIGHT_TESTS>();
    // This thread's slot for the level in the light's cache (levels 0 to 2 have one).
    object** cached =
        level >= 0 && level < 3 ? &l->shadow_cache[tracing.thread_index][level] : nullptr;
    if (cached != nullptr && *cached != nullptr) {
        scene.shadow_cache_tested++;
        object* candidate = *cached;
        while (candidate->parent != nullptr && candidate->parent->type != T_COMPOSITE)
            candidate = candidate->parent;
        if (intersect_object(q.get(), candidate, &r, 0) && q->t < distance) {
            count_pinned<PIN_LIGHT_HITS>();
            scene.shadow_cache_hits++;
            return 1;
        }
        scene.shadow_cache_misses++;
        *cached = nullptr;
    }
    scene.line_shadow_rays++;
    scene.line_rays++;
    if (listed_root.root == scene.root) {
        listed_best best;
        if (!search_listed(listed_root, r, distance, &best))
            return 0;
        r.nearest = best.t;
        scene.line_hits++;
        if (best.t >= distance) return 0;
        count_pinned<PIN_LIGHT_HITS>();
        if (cached != nullptr) *cached = best.obj;
        return 1;
    }
    switch (root_search_of(scene.root)) {
    case root_search::plain:
        return blocked<root_search::plain>(q.get(), r, distance, cached);
    case root_search::tree:
        return blocked_by_tree(q.get(), r, distance, cached);
    default:
        return blocked_generic(q.get(), r, distance, cached);
    }
}

}  // namespace zefra
