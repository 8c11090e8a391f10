/*
 * Gives counters their slots on first use and adds a finishing thread's counts to the totals, both
 * under one lock.
 */
#include "base/counter.h"

#include <mutex>

#include "base/messages.h"

namespace zefra {

namespace counter_detail {

__thread int64_t local_counts[MAX_SLOTS];

namespace {
std::mutex registry_lock;
// The enum puts 23 fixed slots at 0 to 22, so the first assigned slot is 23.
int used_slots = PINNED_SLOTS;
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
    // base_ is a plain integer, so threads finishing together must add to it in turn.
    std::lock_guard<std::mutex> hold(registry_lock);
    for (int i = 0; i < used_slots; i++) registry[i]->merge_local();
}

}  // namespace zefra
