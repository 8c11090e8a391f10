// The picture loop and the one entry through which every eye, reflected and refracted ray goes.
#include <cstdio>

#include "driver/camera.h"
#include "driver/image.h"
#include "driver/messages.h"
#include "driver/program.h"
#include "driver/scene.h"
#include "driver/stats.h"
#include "objects/intersec.h"
#include "shading/background.h"
#include "shading/shade.h"

namespace zefra {

void trace_ray(color* result, ray* r, int16_t depth, double weight) {
    if (depth > tracing.max_depth_reached) tracing.max_depth_reached = depth;
    const hit h = intersect_scene(*r);
    if (h.entry.object == nullptr)
        *result = background_color(*r);
    else
        *result = shade(h, *r, depth, weight);
}

void print_progress() {
    if (scene.pixel == 0) return;
    if (!scene.quiet) {
        const double rays = scene.line_rays;
        std::printf(
            "line %3d. rays shot: %ld, hits: %ld, rel: %.2lf, ray/pxl: %.2lf\n"
            "          eye: %ld shad: %ld, refl: %ld, refr %ld, depth %d/%d\n",
            scene.line, static_cast<long>(scene.line_rays), static_cast<long>(scene.line_hits),
            scene.line_hits / rays, rays / scene.xres, static_cast<long>(scene.line_eye_rays),
            static_cast<long>(scene.line_shadow_rays), static_cast<long>(scene.line_reflected_rays),
            static_cast<long>(scene.line_refracted_rays), tracing.max_depth_reached, scene.depth);
    }
    scene.total_rays += scene.line_rays;
    scene.total_hits += scene.line_hits;
    scene.total_shadow_rays += scene.line_shadow_rays;
    scene.total_reflected_rays += scene.line_reflected_rays;
    scene.total_refracted_rays += scene.line_refracted_rays;
    scene.total_eye_rays += scene.line_eye_rays;
    scene.line_rays = scene.line_hits = scene.line_shadow_rays = 0;
    scene.line_reflected_rays = scene.line_refracted_rays = scene.line_eye_rays = 0;
    tracing.max_depth_reached = 0;
}

void trace_picture(const char* name) {
    const camera* cam = scene.camera;
    const double px = 2 * cam->half_width / scene.xres;
    const double py = 2 * cam->half_width / scene.yres;

    if (scene.continue_trace) {
        continue_image(name);
    } else {
        scene.line = 0;
        create_image(name);
    }

    vector right = vec_cross(cam->sky, cam->direction);
    if (is_zero_vector(right)) error("direction vector can't be sky vector.");
    right = vec_normalize(right);
    const vector up = vec_normalize(vec_cross(cam->direction, right));

    ray eye;
    eye.origin = cam->location;
    eye.kind = RAY_EYE;
    eye.nearest = HUGE_DISTANCE;
    eye.stop_distance = 0;

    const double dx = 2.0 / scene.xres;
    const double dy = 2.0 / scene.yres;
    const double w = 1.0 / scene.iterations;
    const double time_middle = (scene.time_end + scene.time_start) / 2;
    const double time_span = scene.time_end - scene.time_start;

    begin_keyboard();
    while (scene.line < scene.yres) {
        // Each line's height comes from its index, so a continued trace meets exactly the rays
        // of an uninterrupted one.
        const double y = 1 - scene.line * dy;
        double x = -1.0;
        scene.pixel = 0;
        while (scene.pixel < scene.xres) {
            const double h = cam->half_width * x * cam->aspect;
            const double v = cam->half_width * y;
            color acc = {0, 0, 0};
            for (int k = scene.iterations - 1; k >= 0; k--) {
                poll_keyboard();
                tracing.current_time = time_middle + (k + rnd_signed()) * time_span / scene.iterations;
                const double aa = scene.antialias;
                vector a, b;
                a.x = (rnd_square() * 0.5 * px * aa + h) * right.x;
                a.y = (rnd_square() * 0.5 * px * aa + h) * right.y;
                a.z = (rnd_square() * 0.5 * px * aa + h) * right.z;
                b.x = (rnd_square() * 0.5 * py * aa + v) * up.x;
                b.y = (rnd_square() * 0.5 * py * aa + v) * up.y;
                b.z = (rnd_square() * 0.5 * py * aa + v) * up.z;
                eye.direction = vec_normalize(vec_add(cam->direction, vec_add(a, b)));
                color sample;
                trace_ray(&sample, &eye, 0, 1.0);
                acc = acc + w * sample;
            }
            clip_color(&acc, &acc);
            put_pixel(acc);
            x += dx;
            scene.pixel++;
        }
        write_line(name);
        print_progress();
        scene.line++;
    }
    end_keyboard();
    print_statistics();
}

}  // namespace zefra
