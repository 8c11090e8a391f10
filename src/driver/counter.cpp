/*
 * Hands out the per-thread slots of the statistics counters and adds a finishing thread's counts
 * to the shared totals. A counter without a fixed slot reaches assign_slot on its first count and
 * is entered in the registry. merge_thread_counts walks that same registry, so a counter missing
 * from it would lose other threads' counts.
 */
#include "driver/counter.h"

#include <mutex>

#include "driver/messages.h"
#include "driver/scene.h"
#include "objects/composite.h"
#include "shading/lights.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"

namespace zefra {

namespace counter_detail {

// Indexed by slot and zero when a thread starts; what a thread has not merged is gone when it
// ends.
__thread int64_t local_counts[MAX_SLOTS];

namespace {
std::mutex registry_lock;
// The owners of the fixed slots first, in slot order; the other counters follow as they count.
stat_counter* registry[MAX_SLOTS] = {
    &scene.line_rays,
    &scene.line_hits,
    &scene.line_shadow_rays,
    &scene.line_reflected_rays,
    &scene.line_refracted_rays,
    &scene.line_eye_rays,
    &scene.objects_tested,
    &scene.objects_succeeded,
    &scene.bounds_tested,
    &scene.bounds_succeeded,
    &scene.clips_tested,
    &scene.clips_succeeded,
    &scene.shadow_cache_tested,
    &scene.shadow_cache_hits,
    &scene.shadow_cache_misses,
    &composite_methods.tests,
    &composite_methods.hits,
    &sphere_methods.tests,
    &sphere_methods.hits,
    &plane_methods.tests,
    &plane_methods.hits,
    &light_methods.tests,
    &light_methods.hits,
};
// The next free slot: the first counter without a fixed one gets 23.
int used_slots = PINNED_SLOTS;
static_assert(PINNED_SLOTS == 23, "every fixed slot has its owner in the registry");
}  // namespace

[[gnu::cold, gnu::noinline]] int assign_slot(stat_counter* counter) {
    std::lock_guard<std::mutex> hold(registry_lock);
    // Another thread may have given it a slot meanwhile.
    for (int i = 0; i < used_slots; i++)
        if (registry[i] == counter) return i;
    ZEFRA_ASSERT(used_slots < MAX_SLOTS);
    const int slot = used_slots++;
    registry[slot] = counter;
    counter->slot_.store(slot, std::memory_order_release);
    return slot;
}

}  // namespace counter_detail

void merge_thread_counts() {
    using namespace counter_detail;
    // The totals are plain integers, so two threads finishing together could lose an addition
    // without the lock.
    std::lock_guard<std::mutex> hold(registry_lock);
    for (int i = 0; i < used_slots; i++) registry[i]->merge_local();
}

}  // namespace zefra
