/*
 * Keeps intersections linked in order of distance behind a root whose address stays valid, and
 * recycles their entries through a free list of each thread's own. Inserting and starting a queue
 * draw from that list, free_queue returns entries to it, and release_free_entries empties the
 * calling thread's.
 */
#include "objects/queue.h"

#include "base/messages.h"
#include "math/raymath.h"

namespace zefra {

namespace {

// Released entries are kept for reuse, so a trace allocates only while its queues grow deeper
// than any before.
__thread queue_entry* free_entries = nullptr;

queue_entry* take_entry() {
    queue_entry* e = free_entries;
    if (e != nullptr) {
        free_entries = e->next;
        return e;
    }
    return allocate<queue_entry>("queue entry");
}

}  // namespace

queue_entry* new_queue_entry() {
    queue_entry* e = take_entry();
    *e = empty_entry();
    return e;
}

void queue_insert(queue_entry* root, queue_entry e) {
    ZEFRA_ASSERT_TEXT(root != nullptr, "root != NULL");
    queue_entry* prev = nullptr;
    queue_entry* p = root;
    while (p != nullptr && p->t <= e.t) {
        prev = p;
        p = p->next;
    }
    queue_entry* n = take_entry();
    // The new record takes over p's contents and p takes e, so a new nearest hit lands in the root
    // itself.
    if (p != nullptr) {
        *n = *p;
        *p = e;
        p->next = n;
    } else {
        prev->next = n;
        *n = e;
        n->next = nullptr;
    }
}

void free_queue(queue_entry* root) {
    while (root != nullptr) {
        queue_entry* next = root->next;
        root->next = free_entries;
        free_entries = root;
        root = next;
    }
}

void release_free_entries() {
    while (free_entries != nullptr) {
        queue_entry* next = free_entries->next;
        release(free_entries);
        free_entries = next;
    }
}

}  // namespace zefra
