// The intersection queue: entries sorted by distance whose root record never moves.
#pragma once

#include <cstdint>

#include "math/raymath.h"

namespace zefra {

struct object;

struct queue_entry {
    zefra::object* object;
    zefra::object* inner_object;
    double t;
    uint8_t entering;
    queue_entry* next;
};

queue_entry* new_queue_entry();
inline queue_entry* new_queue() { return new_queue_entry(); }
void queue_insert(queue_entry* root, queue_entry e);
void free_queue(queue_entry* root);
// Returns the entries kept for reuse to the system (in-process reruns: tests, fuzz harnesses).
void release_free_entries();

// A fresh entry's values: no object, t = 1e20, leaving, no successor.
constexpr queue_entry empty_entry() { return {nullptr, nullptr, HUGE_DISTANCE, 0, nullptr}; }

// A queue whose root record lives with its user (on the stack of one test): only the entries
// behind the root come from the free list, and they go back to it when the queue ends.
class local_queue {
public:
    local_queue() = default;
    local_queue(const local_queue&) = delete;
    local_queue& operator=(const local_queue&) = delete;
    ~local_queue() { free_queue(root_.next); }
    queue_entry* get() { return &root_; }
    queue_entry* operator->() { return &root_; }

private:
    queue_entry root_ = empty_entry();
};

}  // namespace zefra
