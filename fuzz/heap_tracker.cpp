/*
 * Replaces the global allocation operators so that blocks obtained between track_begin and
 * track_end are recorded along with the form of new that made them. Each operator new goes through
 * obtain and each operator delete through give_back, which share one map from address to kind. The
 * memory itself comes from malloc or aligned_alloc, so a plain free can return any block, recorded
 * or not. The map must never allocate through operator new, or recording a block would call itself
 * again.
 */
#include "heap_tracker.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <unordered_map>

namespace zefra_fuzz {

namespace {

// The record keeps its own memory outside operator new.
template <class T>
struct malloc_allocator {
    using value_type = T;
    malloc_allocator() = default;
    // The map rebinds its allocator to its internal node and bucket types, which needs this
    // conversion.
    template <class U>
    malloc_allocator(const malloc_allocator<U>&) {}
    T* allocate(std::size_t n) {
        void* p = std::malloc(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    // Instances hold no state, so memory taken through one can be returned through another.
    template <class U>
    bool operator==(const malloc_allocator<U>&) const { return true; }
};

enum block_kind : unsigned char { SINGLE, ARRAY };

using block_map = std::unordered_map<void*, block_kind, std::hash<void*>, std::equal_to<void*>,
                                     malloc_allocator<std::pair<void* const, block_kind>>>;

bool tracking = false;

// Placement new into malloc memory keeps the map's creation out of operator new. It is never
// destroyed, so deletes that run during static destruction can still look in it.
block_map& blocks() {
    static block_map* map = new (std::malloc(sizeof(block_map))) block_map();
    return *map;
}

void* obtain(std::size_t size, block_kind kind, std::size_t align = 0) {
    // malloc(0) may return null, which the throwing operators would take for exhausted memory.
    if (size == 0) size = 1;
    void* p;
    if (align > alignof(std::max_align_t)) {
        // Over-aligned types (a cache line of per-thread slots): the size must be a multiple.
        const std::size_t rounded = (size + align - 1) / align * align;
        // Size 100 with alignment 64 gives 128. A size near the maximum wraps round to a smaller
        // value, which is answered as a failed allocation.
        p = rounded < size ? nullptr : std::aligned_alloc(align, rounded);
    } else {
        p = std::malloc(size);
    }
    if (p != nullptr && tracking) blocks().emplace(p, kind);
    return p;
}

void give_back(void* p, block_kind kind) {
    if (p == nullptr) return;
    block_map& map = blocks();
    // Blocks obtained while tracking was off have no record; they skip the kind check and are
    // simply freed.
    if (!map.empty()) {
        auto it = map.find(p);
        if (it != map.end()) {
            // delete for new[] or the reverse: the program's fault, not the harness's.
            if (it->second != kind) __builtin_trap();
            // A record left behind would make track_end free the block a second time.
            map.erase(it);
        }
    }
    std::free(p);
}

}  // namespace

void track_begin() {
    blocks().clear();
    tracking = true;
}

// Freeing leftovers runs no destructors, and pointers to those blocks dangle afterwards, so
// globals that own recorded blocks must be released first.
void track_end(bool free_leftovers) {
    tracking = false;
    block_map& map = blocks();
    if (free_leftovers)
        for (auto& [p, kind] : map) std::free(p);
    // Stale records would trap a later delete if malloc reused an address for the other kind.
    map.clear();
}

}  // namespace zefra_fuzz

void* operator new(std::size_t size) {
    void* p = zefra_fuzz::obtain(size, zefra_fuzz::SINGLE);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) {
    void* p = zefra_fuzz::obtain(size, zefra_fuzz::ARRAY);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
// The nothrow forms hand on the null from obtain where the others throw.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return zefra_fuzz::obtain(size, zefra_fuzz::SINGLE);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return zefra_fuzz::obtain(size, zefra_fuzz::ARRAY);
}
void operator delete(void* p) noexcept { zefra_fuzz::give_back(p, zefra_fuzz::SINGLE); }
void operator delete[](void* p) noexcept { zefra_fuzz::give_back(p, zefra_fuzz::ARRAY); }
void operator delete(void* p, std::size_t) noexcept { zefra_fuzz::give_back(p, zefra_fuzz::SINGLE); }
void operator delete[](void* p, std::size_t) noexcept {
    zefra_fuzz::give_back(p, zefra_fuzz::ARRAY);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    zefra_fuzz::give_back(p, zefra_fuzz::SINGLE);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    zefra_fuzz::give_back(p, zefra_fuzz::ARRAY);
}

// The same for over-aligned types; memory from aligned_alloc goes back with free as well.
void* operator new(std::size_t size, std::align_val_t align) {
    void* p = zefra_fuzz::obtain(size, zefra_fuzz::SINGLE, static_cast<std::size_t>(align));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, std::align_val_t align) {
    void* p = zefra_fuzz::obtain(size, zefra_fuzz::ARRAY, static_cast<std::size_t>(align));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return zefra_fuzz::obtain(size, zefra_fuzz::SINGLE, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return zefra_fuzz::obtain(size, zefra_fuzz::ARRAY, static_cast<std::size_t>(align));
}
void operator delete(void* p, std::align_val_t) noexcept {
    zefra_fuzz::give_back(p, zefra_fuzz::SINGLE);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    zefra_fuzz::give_back(p, zefra_fuzz::ARRAY);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    zefra_fuzz::give_back(p, zefra_fuzz::SINGLE);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    zefra_fuzz::give_back(p, zefra_fuzz::ARRAY);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    zefra_fuzz::give_back(p, zefra_fuzz::SINGLE);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    zefra_fuzz::give_back(p, zefra_fuzz::ARRAY);
}
