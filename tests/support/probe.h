// Calling one object's intersect operation directly and collecting what it queued.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "math/raymath.h"

namespace zefra {
struct object;
}

namespace zefra_test {

using entry_list = std::vector<std::pair<double, int>>;  // t, entering

struct found {
    uint8_t result;
    uint8_t inside;  // 99 when the operation did not set it
    entry_list entries;
};

// An eye ray with the given origin, direction and nearest distance.
found intersect(zefra::object* o, zefra::vector origin, zefra::vector dir, int16_t flags,
                double nearest = 1e20);

}  // namespace zefra_test
