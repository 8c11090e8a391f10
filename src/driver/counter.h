// Statistics counters that tracing threads increment without sharing: each thread counts in a
// slot of its own, and a thread's counts join the counter's total when the thread finishes.
// With one thread a counter behaves as a plain 64-bit integer.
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

class stat_counter {
public:
    constexpr stat_counter(int64_t value = 0) noexcept : base_(value), slot_(-1) {}
    stat_counter(const stat_counter& other) noexcept : base_(other.value()), slot_(-1) {}
    stat_counter& operator=(const stat_counter& other) noexcept { return *this = other.value(); }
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

// Adds the calling thread's counts of every counter to the totals; tracing threads call it once,
// when they finish.
void merge_thread_counts();

}  // namespace zefra
