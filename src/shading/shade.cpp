/*
 * Computes the colour a ray brings back. trace_ray finds the nearest hit and passes it to shade,
 * which adds the direct light from light_at to what refracted and reflected rays return through
 * trace_ray again. The recursion ends at scene.depth, or when a ray's share of the final colour is
 * no longer above scene.cutoff. Refraction keeps the indices of the media around the ray on a
 * stack in tracing, so each push must be popped before shade returns.
 */
#include "shading/shade.h"

#include <cmath>

#include "objects/intersect.h"
#include "objects/object.h"
#include "shading/background.h"
#include "shading/lights.h"
#include "shading/texture.h"
#include "world/scene.h"

namespace zefra {

// Picks a random point in a disc of radius amount, set across the tip of the direction, and aims
// the ray through it. The direction must have unit length, or the disc is stretched along v.
ray jitter_direction(ray r, double amount) {
    if (amount < EPSILON) return r;
    const vector d = r.direction;
    vector u = vec_cross({1, 0, 0}, d);
    // A direction along the x axis has no cross product with it, so the y axis serves instead.
    if (is_zero_vector(u)) u = vec_cross({0, 1, 0}, d);
    u = vec_normalize(u);
    const vector v = vec_cross(d, u);
    double p, q;
    do {
        // Pairs outside the unit circle are drawn again, which keeps the offset within a disc
        // rather than a square.
        p = rnd_square();
        q = rnd_square();
    } while (p * p + q * q > 1.0);
    r.direction = vec_normalize(
        vec_add(d, vec_add(vec_scale(amount * p, u), vec_scale(amount * q, v))));
    return r;
}

namespace {

// The light reaching the hit directly. `nf` is the normal turned to face the ray, which shade
// works out once for this and for the reflected and refracted rays.
color light_at(const surface& t, const hit& h, const vector& d, const vector& nf, int16_t depth) {
    color acc = t.ambient * scene.ambient_light;
    ray shadow;
    shadow.origin = h.point;
    shadow.kind = RAY_SHADOW;
    shadow.nearest = HUGE_DISTANCE;
    shadow.stop_distance = 0;
    const bool has_diffuse = t.has_diffuse;
    const bool has_specular = t.has_specular;

    for (object* lo = scene.light_list; lo != nullptr; lo = lo->next) {
        const light* l = static_cast<const light*>(lo->data);
        const vector v = vec_sub(l->location, h.point);
        const double dist = vec_length(v);
        // A light at the hit point has no direction, and 1 / dist below would blow up.
        if (dist < EPSILON) continue;
        shadow.direction = vec_scale(1.0 / dist, v);
        // Dividing by dist makes the disc as wide as the light itself: radius 2 at distance 10
        // gives an amount of 0.2.
        if (l->radius != 0) shadow = jitter_direction(shadow, l->radius / dist);
        const vector ldir = shadow.direction;
        const double cosine = vec_dot(ldir, nf);
        // A light behind the surface adds nothing, so it is dropped before the shadow test has to
        // search the scene.
        if (cosine < EPSILON) continue;
        if (in_shadow_of(&shadow, dist, lo, depth)) continue;
        color term = {0, 0, 0};
        if (has_diffuse) {
            const double f = t.brilliance != 1.0 ? std::pow(cosine, t.brilliance) : cosine;
            term = f * t.diffuse;
        }
        if (has_specular) {
            // refl is the light direction mirrored about the normal, and s is its cosine with the
            // way back along the ray. Roughness 0.1 raises s to the power 10, so s = 0.9 gives
            // about 0.35; a smaller roughness gives a tighter highlight.
            const vector refl = vec_sub(vec_scale(2 * cosine, nf), ldir);
            const double s = -vec_dot(refl, d);
            if (s > EPSILON) {
                const double g = (t.roughness != 1.0 && t.roughness > EPSILON)
                                     ? std::pow(s, 1.0 / t.roughness)
                                     : s;
                term = term + g * t.specular;
            }
        }
        // Attenuation is the power of the distance by which light fades: 2 at distance 10 leaves a
        // hundredth.
        if (l->attenuation > EPSILON) term = std::pow(dist, -l->attenuation) * term;
        // Only a spotlight's colour depends on the point.
        term = term * (l->spotlight ? light_color_at(l, h.point) : l->color);
        acc = acc + term;
    }
    return acc;
}

}  // namespace

color illuminate(const surface& t, const hit& h, const ray& r, int16_t depth, double /*weight*/) {
    const vector d = r.direction;
    const vector nf = vec_dot(d, h.normal) <= 0 ? h.normal : vec_negate(h.normal);
    return light_at(t, h, d, nf, depth);
}

color shade(const hit& h, const ray& r, int16_t depth, double weight) {
    // An object without a texture takes that of its nearest textured ancestor, so at least one
    // must exist up the parent chain.
    object* o = h.entry.object;
    while (o->texture == nullptr) o = o->parent;
    // t may refer to room or to a surface stored in the texture, so room has to live as long as t
    // is used.
    surface room;
    const surface& t = texture_at(o->texture, h, room);
    const vector d = r.direction;
    const vector nf = vec_dot(d, h.normal) <= 0 ? h.normal : vec_negate(h.normal);
    color result = light_at(t, h, d, nf, depth);
    if (depth >= scene.depth) return result;
    // Most surfaces send no further ray: nothing of one is set up for them.
    const double wt = t.refraction_weight * weight;
    const double wr = t.reflection_weight * weight;
    if (!(wt > scene.cutoff) && !(wr > scene.cutoff)) return result;

    ray next;
    next.origin = h.point;
    next.nearest = HUGE_DISTANCE;
    next.stop_distance = 0;
    const double c = -vec_dot(d, nf);
    // With d = (0.6, -0.8, 0) and nf = (0, 1, 0), c is 0.8 and the mirror direction is (0.6, 0.8,
    // 0).
    const vector mirror = vec_add(d, vec_scale(2 * c, nf));
    const int16_t deeper = static_cast<int16_t>(depth + 1);

    if (wt > scene.cutoff) {
        tracing.ior_top++;
        double* stack = tracing.ior_stack;
        const int top = tracing.ior_top;
        // Entering pushes the object's own index. Leaving pushes the index beneath the current
        // one, that of the surrounding medium: with 1 and 1.5 on the stack, it pushes 1 and eta
        // becomes 1 / 1.5.
        stack[top] = h.entry.entering ? t.ior : stack[top - 2];
        const double eta = stack[top] / stack[top - 1];
        const double disc = eta * eta - 1 + c * c;
        // Total reflection: leaving index 1.5 for 1 with c = 0.5 gives disc of about -0.31. The
        // ray stays in its medium, so the index is popped before tracing, and this one ray carries
        // both weights.
        if (disc < -EPSILON) {
            tracing.ior_top--;
            next.direction = mirror;
            next.kind = RAY_REFLECTED;
            const double a = (t.reflect_angle + t.refract_angle) / 2;
            if (a > EPSILON) next = jitter_direction(next, a);
            color traced;
            trace_ray(&traced, &next, deeper, wr + wt);
            return result + traced * (t.reflection + t.refraction);
        }
        // Near zero, disc may be slightly negative, so the square root is skipped and the ray
        // leaves along the surface.
        const double k = disc >= EPSILON ? c - std::sqrt(disc) : c;
        next.direction = vec_scale(1.0 / eta, vec_add(d, vec_scale(k, nf)));
        next.kind = RAY_REFRACTED;
        if (t.refract_angle > EPSILON) next = jitter_direction(next, t.refract_angle);
        color traced;
        trace_ray(&traced, &next, deeper, wt);
        result = result + traced * t.refraction;
        // Popped only after the trace, because deeper hits read this index; the reflected ray
        // below must start from the old medium again.
        tracing.ior_top--;
    }

    if (wr > scene.cutoff) {
        next.direction = mirror;
        next.kind = RAY_REFLECTED;
        if (t.reflect_angle > EPSILON) next = jitter_direction(next, t.reflect_angle);
        color traced;
        trace_ray(&traced, &next, deeper, wr);
        result = result + traced * t.reflection;
    }
    return result;
}

void trace_found(color* result, const hit& h, const ray& r, int16_t depth, double weight) {
    if (depth > tracing.max_depth_reached) tracing.max_depth_reached = depth;
    if (h.entry.object == nullptr)
        *result = background_color(r);
    else
        *result = shade(h, r, depth, weight);
}

void trace_ray(color* result, ray* r, int16_t depth, double weight) {
    // Noted before the search, so rays that reach only the background count too.
    if (depth > tracing.max_depth_reached) tracing.max_depth_reached = depth;
    const hit h = intersect_ray(r);
    if (h.entry.object == nullptr)
        *result = background_color(*r);
    else
        *result = shade(h, *r, depth, weight);
}

}  // namespace zefra
