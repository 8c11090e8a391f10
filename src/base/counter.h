// Statistics counters that tracing threads increment without sharing: each thread counts in a
// slot of its own, and a thread's counts join the counter's total when the thread finishes.
// With one thread a counter behaves as a plain 64-bit integer. The counters of the ray path have
// slots fixed when the program is built, so that counting one is a single add at a fixed place.
#pragma once

#include <atomic>
#include <cstdint>

namespace zefra {

class stat_counter;

namespace counter_detail {
constexpr int MAX_SLOTS = 256;
// Plain thread-local storage: no initialisation wrapper on the counting path.
extern __thread int64_t local_counts[MAX_SLOTS];
// Gives the counter its slot the first time any thread counts with it.
int assign_slot(stat_counter* counter);
}  // namespace counter_detail

// The fixed slots: the counters the ray path moves for nearly every ray. Each has one owner, the
// counter of the scene record or of a kind's table that the registry lists first.
enum pinned_slot : int {
    PIN_LINE_RAYS,
    PIN_LINE_HITS,
    PIN_LINE_SHADOW_RAYS,
    PIN_LINE_REFLECTED_RAYS,
    PIN_LINE_REFRACTED_RAYS,
    PIN_LINE_EYE_RAYS,
    PIN_OBJECTS_TESTED,
    PIN_OBJECTS_SUCCEEDED,
    PIN_BOUNDS_TESTED,
    PIN_BOUNDS_SUCCEEDED,
    PIN_CLIPS_TESTED,
    PIN_CLIPS_SUCCEEDED,
    PIN_SHADOW_CACHE_TESTED,
    PIN_SHADOW_CACHE_HITS,
    PIN_SHADOW_CACHE_MISSES,
    PIN_COMPOSITE_TESTS,
    PIN_COMPOSITE_HITS,
    PIN_SPHERE_TESTS,
    PIN_SPHERE_HITS,
    PIN_PLANE_TESTS,
    PIN_PLANE_HITS,
    PIN_LIGHT_TESTS,
    PIN_LIGHT_HITS,
    PINNED_SLOTS
};

namespace counter_detail {
// The counters with slots, by slot: the owners of the fixed slots first, in slot order, then the
// other counters in the order they first count. Defined with the owners where the scene record
// and the kinds' tables are known (objects/counter_owners.cpp).
extern stat_counter* registry[MAX_SLOTS];
}  // namespace counter_detail

// Counts n at a fixed slot for the calling thread: what the slot's owner's ++ does, without
// looking the slot up.
template <pinned_slot S>
inline void count_pinned(int64_t n = 1) noexcept {
    counter_detail::local_counts[S] += n;
}

class stat_counter {
public:
    constexpr stat_counter(int64_t value = 0) noexcept : base_(value), slot_(-1) {}
    // The owner of a fixed slot.
    constexpr explicit stat_counter(pinned_slot slot) noexcept : base_(0), slot_(slot) {}
    stat_counter(const stat_counter& other) noexcept : base_(other.value()), slot_(-1) {}
    stat_counter& operator=(const stat_counter& other) noexcept {
        if (&other == this) return *this;
        // Another counter of the same slot is a fresh record's, assigned over the owner to reset
        // it: the thread's count at the slot is the owner's, not part of the other's value.
        const int slot = slot_.load(std::memory_order_relaxed);
        if (slot >= 0 && slot == other.slot_.load(std::memory_order_relaxed))
            return *this = other.base_;
        return *this = other.value();
    }
    stat_counter& operator=(int64_t value) noexcept {
        base_ = value;
        const int slot = slot_.load(std::memory_order_relaxed);
        if (slot >= 0) counter_detail::local_counts[slot] = 0;
        return *this;
    }

    void operator++(int) noexcept { ++local(); }
    stat_counter& operator++() noexcept {
        ++local();
        return *this;
    }
    stat_counter& operator+=(int64_t n) noexcept {
        local() += n;
        return *this;
    }

    // The total: what finished threads counted plus this thread's own count. Only counting gives
    // a counter its slot, so reading a counter (or a copy of one) never registers it.
    int64_t value() const noexcept {
        const int slot = slot_.load(std::memory_order_relaxed);
        return base_ + (slot >= 0 ? counter_detail::local_counts[slot] : 0);
    }
    operator int64_t() const noexcept { return value(); }

    // This thread's own count, which is then cleared (a finished line's figures).
    int64_t take_local() noexcept {
        const int slot = slot_.load(std::memory_order_relaxed);
        if (slot < 0) return 0;
        const int64_t n = counter_detail::local_counts[slot];
        counter_detail::local_counts[slot] = 0;
        return n;
    }
    // Adds this thread's count to the total (when the thread finishes). A counter this thread
    // did not move is left alone, so that threads never write counters they did not use.
    void merge_local() noexcept {
        const int64_t n = take_local();
        if (n != 0) base_ += n;
    }

private:
    friend int counter_detail::assign_slot(stat_counter* counter);

    int64_t& local() noexcept {
        int slot = slot_.load(std::memory_order_relaxed);
        if (__builtin_expect(slot < 0, 0)) slot = counter_detail::assign_slot(this);
        return counter_detail::local_counts[slot];
    }

    int64_t base_;
    std::atomic<int> slot_;
};

// A counter of the scene record with a fixed slot: ++ adds at that slot directly.
template <pinned_slot S>
class pinned_counter : public stat_counter {
public:
    constexpr pinned_counter() noexcept : stat_counter(S) {}
    // A copy would count at its original's slot.
    pinned_counter(const pinned_counter&) = delete;
    pinned_counter& operator=(const pinned_counter&) = default;
    pinned_counter& operator=(int64_t value) noexcept {
        stat_counter::operator=(value);
        return *this;
    }
    void operator++(int) noexcept { count_pinned<S>(); }
    pinned_counter& operator++() noexcept {
        count_pinned<S>();
        return *this;
    }
};

// Adds the calling thread's counts of every counter to the totals; tracing threads call it once,
// when they finish.
void merge_thread_counts();

}  // namespace zefra
