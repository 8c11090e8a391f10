#include "objects/intersect.h"

#include <cstdint>
#include <cstring>

#include "accel/flat_tree.h"
#include "driver/messages.h"
#include "driver/scene.h"
#include "objects/composite.h"
#include "objects/object.h"
#include "shading/lights.h"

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

// The scene's root for the nearest hit or a shadow blocker: a root composite searched by its
// tree (-b) is entered directly, without the generic object and composite layers.
inline uint8_t intersect_root(queue_entry* q, ray* r) {
    object* root = scene.root;
    if (root->type == T_COMPOSITE && !root->full_test &&
        static_cast<composite_data*>(root->data)->tree != nullptr)
        return search_root(q, root, r);
    return intersect_object(q, root, r, 0);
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

hit intersect_scene(ray r) {
    hit h;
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
    {
        local_queue q;
        intersect_root(q.get(), &r);
        h.entry = *q.get();
    }
    if (h.entry.object == nullptr) return h;
    scene.line_hits++;
    object* o = h.entry.object;
    h.point = vec_add(r.origin, vec_scale(h.entry.t, r.direction));
    h.object_point = vec_add(h.point, vec_scale(-tracing.current_time, o->speed()));
    h.raw_normal = o->methods->normal(h, h.object_point);
    h.normal = o->inverse ? vec_negate(h.raw_normal) : h.raw_normal;
    return h;
}

uint8_t in_shadow(ray r, double distance, object* light_object, int16_t level) {
    light* l = static_cast<light*>(light_object->data);
    r.nearest = HUGE_DISTANCE;
    r.stop_distance = distance;
    local_queue q;
    light_methods.tests++;
    const bool cached_level = level >= 0 && level < 3;
    if (cached_level && l->shadow_cache[tracing.thread_index][level] != nullptr) {
        scene.shadow_cache_tested++;
        object* candidate = l->shadow_cache[tracing.thread_index][level];
        while (candidate->parent != nullptr && candidate->parent->type != T_COMPOSITE)
            candidate = candidate->parent;
        if (intersect_object(q.get(), candidate, &r, 0) && q->t < distance) {
            light_methods.hits++;
            scene.shadow_cache_hits++;
            return 1;
        }
        scene.shadow_cache_misses++;
        l->shadow_cache[tracing.thread_index][level] = nullptr;
    }
    scene.line_shadow_rays++;
    scene.line_rays++;
    uint8_t result = 0;
    if (intersect_root(q.get(), &r)) {
        scene.line_hits++;
        if (q->t >= distance) {
            if (cached_level) l->shadow_cache[tracing.thread_index][level] = nullptr;
        } else {
            light_methods.hits++;
            if (cached_level) l->shadow_cache[tracing.thread_index][level] = q->object;
            result = 1;
        }
    } else if (cached_level) {
        l->shadow_cache[tracing.thread_index][level] = nullptr;
    }
    return result;
}

}  // namespace zefra
