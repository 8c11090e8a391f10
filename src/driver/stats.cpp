/*
 * Prints the closing report from counters gathered in `scene` and in the method tables that
 * objects point to. print_statistics sets the order; the type lines come from a recursive walk
 * over the object tree that zeroes each count as it prints it. The report therefore uses up part
 * of its data, and a count needed after the walk must be read before it.
 */
#include "driver/stats.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "accel/flat_tree.h"
#include "driver/adaptive.h"
#include "driver/program.h"
#include "objects/composite.h"
#include "objects/object.h"
#include "shading/lights.h"
#include "world/scene.h"

namespace zefra {

namespace {

double relative(long tested, long succeeded) {
    return tested > 0 ? static_cast<double>(succeeded) * 100.0 / static_cast<double>(tested) : 0.0;
}

// Composites and extrusions keep their member list at the start of their shape data.
object* members_of(object* o) {
    // A union's or intersection's data pointer is itself the first member, while the other two
    // need one more dereference and may have no data. Other types end the descent.
    switch (o->type) {
    case T_UNION:
    case T_INTERSECTION:
        return static_cast<object*>(o->data);
    case T_COMPOSITE:
    case T_EXTRUSION:
        return o->data != nullptr ? *static_cast<object**>(o->data) : nullptr;
    default:
        return nullptr;
    }
}

}  // namespace

void print_counter_line(const char* label, long tested, long succeeded) {
    std::printf("%-23s\t%12ld\t%12ld\t%12.2lf%%\n", label, tested, succeeded,
                relative(tested, succeeded));
}

void print_count_line(const char* label, long count, long tested, long succeeded) {
    if (count == 0) return;
    // The 17 + 6 characters match the 23 of print_counter_line's label, which keeps the columns
    // aligned.
    std::printf("%-17s%6ld\t%12ld\t%12ld\t%12.2lf%%\n", label, count, tested, succeeded,
                relative(tested, succeeded));
}

void print_type_counters(object* list) {
    if (list == nullptr) return;
    if (list->bounded_by() != nullptr) print_type_counters(list->bounded_by());
    if (list->clipped_by() != nullptr) print_type_counters(list->clipped_by());
    for (object* o = list; o != nullptr; o = o->next) {
        object_methods* m = o->methods;
        if (m->count != 0) {
            const long count = m->count;
            // The zero marks the table as printed: three objects sharing it give one line with
            // their common count, and the later two are skipped.
            m->count = 0;
            char label[64];
            if (o->type == T_LIGHT) {
                std::snprintf(label, sizeof label, "Light: ");
            } else {
                std::snprintf(label, sizeof label, "%s: ", m->name);
                label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
            }
            std::printf("%-17s%6ld\t%12ld\t%12ld\t%12.2lf%%\n", label, count,
                        static_cast<long>(m->tests), static_cast<long>(m->hits),
                        relative(m->tests, m->hits));
        }
        // Members are visited even when this object's own line was already printed, since they may
        // bring in tables not yet seen.
        print_type_counters(members_of(o));
    }
}

void print_time_line(int32_t t) {
    // t is in tenths, 36000 to the hour and 600 to the minute: 37255 prints as 1:02:05 (3725
    // seconds).
    std::printf("Time for trace: %d:%02d:%02d (%ld seconds)", t / 36000, (t / 600) % 60,
                (t % 600) / 10, static_cast<long>(t / 10));
    // A tenth is 100 ms, so 50 tenths over 1000 rays give 5.000ms.
    if (scene.total_rays > 0)
        std::printf(" Time per ray: %.3fms\n", t * 100.0 / scene.total_rays);
    else
        std::printf("\n");
}

void print_statistics() {
    add_search_counts();  // this thread's tree searches not yet counted
    std::printf("%-23s\t%12s\t%12s\t%13s\n", "", "tested", "succeeded", "relative");
    print_counter_line("Rays: ", scene.total_rays, scene.total_hits);
    print_counter_line("Shadow cache: ", scene.shadow_cache_tested, scene.shadow_cache_hits);
    print_count_line("Objects: ", scene.object_count, scene.objects_tested,
                     scene.objects_succeeded);
    // Read before the walk, which zeroes this count if it meets an object using the table.
    const long lights = light_methods.count;
    print_type_counters(scene.root);
    print_count_line("Bounds: ", scene.bounds_count, scene.bounds_tested, scene.bounds_succeeded);
    print_count_line("Clips: ", scene.clips_count, scene.clips_tested, scene.clips_succeeded);
    std::printf("Total reflected rays traced: %ld\n", static_cast<long>(scene.total_reflected_rays));
    std::printf("Total refracted rays traced: %ld\n", static_cast<long>(scene.total_refracted_rays));
    std::printf("Total eye rays traced: %ld\n", static_cast<long>(scene.total_eye_rays));
    print_adaptive_statistics();
    if (scene.light_list != nullptr) std::printf("light_sources: %ld\n", lights);
    std::printf("cache misses: %ld\n", static_cast<long>(scene.shadow_cache_misses));
    print_time_line(elapsed_tenths());
}

}  // namespace zefra
