/*
 * Brightens the background colour for rays that point against its gradient.
 */
#include "shading/background.h"

#include "objects/intersect.h"
#include "world/scene.h"

namespace zefra {

color background_color(const ray& r) {
    const double x = vec_dot(r.direction, scene.background_gradient);
    color c = scene.background;
    // x is negative here, so the factor exceeds 1: -0.5 gives 1.4.
    if (x < -EPSILON) c = (1.0 - 0.8 * x) * scene.background;
    clip_color(&c, &c);
    return c;
}

}  // namespace zefra
