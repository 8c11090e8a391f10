/*
 * Builds a one-off ray and queue, calls the object's own intersect operation and copies what it
 * queued into plain values.
 */
#include "support/probe.h"

#include "objects/intersect.h"
#include "objects/object.h"
#include "objects/queue.h"

namespace zefra_test {

found intersect(zefra::object* o, zefra::vector origin, zefra::vector dir, int16_t flags,
                double nearest) {
    zefra::ray r = {origin, dir, zefra::RAY_EYE, nearest, 0};
    zefra::queue_entry* q = zefra::new_queue();
    found f;
    f.inside = 99;
    f.result = o->methods->intersect(q, o, &r, flags, &f.inside);
    // Entries are copied out before the queue is freed; a null object also ends the list.
    for (zefra::queue_entry* e = q; e != nullptr && e->object != nullptr; e = e->next)
        f.entries.push_back({e->t, e->entering});
    zefra::free_queue(q);
    return f;
}

}  // namespace zefra_test
