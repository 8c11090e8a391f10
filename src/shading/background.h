// The colour of a ray that hits nothing.
#pragma once

#include "math/color.h"

namespace zefra {

struct ray;

color background_color(const ray& r);

}  // namespace zefra
