// The camera.
#pragma once

#include <cstdint>

#include "math/color.h"
#include "math/raymath.h"

namespace zefra {

struct camera {
    vector direction;
    vector location;
    vector sky;
    // Half the view's width at the direction's tip: 1.0 with a unit direction means 90 degrees.
    double half_width;
    double aspect;
};

camera* new_camera();
void copy_camera(camera* dst, const camera* src);
void free_camera(camera* c);
double fov_to_half_width(const camera* c, double fov);
// Set the location first: a later translate moves the eye without turning the direction.
void camera_look_at(camera* c, vector p);
void camera_translate(camera* c, vector t);
void camera_rotate(camera* c, const matrix* m);
void camera_scale(camera* c, vector s);

}  // namespace zefra
