// The intersection queue: entries sorted by distance whose root record never moves.
#pragma once

#include <cstdint>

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
queue_entry empty_entry();

}  // namespace zefra
