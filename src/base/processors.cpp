/*
 * Counts the processors in the affinity mask, else asks the standard library.
 */
#include "base/processors.h"

#include <sched.h>

#include <thread>

namespace zefra {

int usable_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    // Reached, for one, when the kernel's mask is wider than cpu_set_t; 0 here means unknown.
    const unsigned all = std::thread::hardware_concurrency();
    return all > 0 ? static_cast<int>(all) : 1;
}

}  // namespace zefra
