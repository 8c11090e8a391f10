#include "shapes/superquadric.h"

#include <cmath>

#include "base/messages.h"
#include "objects/intersect.h"
#include "shapes/box.h"
#include "world/scene.h"

namespace zefra {

namespace {

constexpr double STEP_BOUND = 0.0005;  // bracket width at which a search stops
constexpr int STEP_LIMIT = 200;        // steps per search
constexpr int SAMPLES = 16;            // samples per stretch of a ray for exponents below 1
constexpr const char* NO_CONVERGENCE = "intersect_superq(): can't converge";

// The box that encloses every superquadric in object space, intersected through the box table
// so that its tests count in the box statistics.
box_data superq_box_data = {{-1.001, -1.001, -1.001}, {1.001, 1.001, 1.001}};
object superq_box = {
    .type = T_BOX,
    .inverse = 0,
    .full_test = 0,
    .extras_place = 0,
    .data = &superq_box_data,
    .bbox_max = {0, 0, 0},
    .bbox_min = {0, 0, 0},
    .parent = nullptr,
    .next = nullptr,
    .texture = nullptr,
    .methods = &box_methods,
};

superq_data* new_record() {
    superq_data* s = allocate<superq_data>("superquadric");
    s->exponents = {2, 2, 2};
    return s;
}

inline vector at(const ray& r, double t) { return vec_add(r.origin, vec_scale(t, r.direction)); }

// f(P) = |x|^ex + |y|^ey + |z|^ez; inside below 1.
inline double superq_value(vector e, vector p) {
    return std::pow(std::fabs(p.x), e.x) + std::pow(std::fabs(p.y), e.y) +
           std::pow(std::fabs(p.z), e.z);
}

// g(P), the slope function: per axis sign(c) (e - 1) |c|^(e - 1), the sign of 0 being +1.
inline double slope_component(double c, double e) {
    return (c < 0 ? -1.0 : 1.0) * (e - 1) * std::pow(std::fabs(c), e - 1);
}
inline vector superq_slope(vector e, vector p) {
    return {slope_component(p.x, e.x), slope_component(p.y, e.y), slope_component(p.z, e.z)};
}

// The rate of change of f along d at p, from the right (moving forward along d), so that a
// coordinate at 0 counts as growing whichever way it moves. Finite for exponents of 1 and above.
inline double rate_component(double c, double dc, double e) {
    if (dc == 0) return 0;
    const bool growing = c > 0 || (c == 0 && dc > 0);
    return e * (growing ? dc : -dc) * std::pow(std::fabs(c), e - 1);
}
inline double rate_along(vector e, vector p, vector d) {
    return rate_component(p.x, d.x, e.x) + rate_component(p.y, d.y, e.y) +
           rate_component(p.z, d.z, e.z);
}

inline bool convex_exponents(vector e) { return e.x >= 1 && e.y >= 1 && e.z >= 1; }

// Exponents of 1 and above make f convex along every ray: one stretch inside at most, found by
// narrowing toward the minimum of f and then bisecting toward each end.
int convex_roots(vector e, const ray& r, double lo, double hi, bool starts_in_box, double* roots,
                 int16_t flags) {
    const vector d = r.direction;
    // A ray starting inside the solid: only the exit. Far along a ray the doubles are coarser
    // than the step bound and the bracket stops shrinking, so this search is bounded too.
    if (starts_in_box && superq_value(e, at(r, lo)) < 1) {
        int steps = 0;
        while (std::fabs(lo - hi) > STEP_BOUND && steps < STEP_LIMIT) {
            steps++;
            const double mid = (lo + hi) / 2;
            if (superq_value(e, at(r, mid)) < 1)
                lo = mid;
            else
                hi = mid;
        }
        if (steps == STEP_LIMIT && (scene.debug & 4)) warning("%s", NO_CONVERGENCE);
        roots[0] = lo;
        return 1;
    }
    // Early miss: where the ray enters the box, f already grows along it.
    if (rate_along(e, at(r, lo), d) > 0) return 0;

    bool found = false;
    double mid = lo;
    int steps = 0;
    while (std::fabs(lo - hi) > STEP_BOUND && steps < STEP_LIMIT) {
        steps++;
        mid = (lo + hi) / 2;
        const vector q = at(r, mid);
        if (superq_value(e, q) < 1) {
            found = true;
            break;
        }
        if (rate_along(e, q, d) < 0)
            lo = mid;
        else
            hi = mid;
    }
    if (!found && steps == STEP_LIMIT && (scene.debug & 4)) warning("%s", NO_CONVERGENCE);
    if (!found) return 0;
    const double m = mid, h = hi;

    hi = m;
    steps = 0;
    while (std::fabs(lo - hi) > STEP_BOUND && steps < STEP_LIMIT) {
        steps++;
        mid = (lo + hi) / 2;
        if (superq_value(e, at(r, mid)) < 1)
            hi = mid;
        else
            lo = mid;
    }
    if (steps == STEP_LIMIT && (scene.debug & 4)) warning("%s", NO_CONVERGENCE);
    roots[0] = lo;
    if (!(flags & (ALL_HITS | WANT_INSIDE))) return 1;

    lo = m;
    hi = h;
    steps = 0;
    while (std::fabs(lo - hi) > STEP_BOUND && steps < STEP_LIMIT) {
        steps++;
        mid = (lo + hi) / 2;
        if (superq_value(e, at(r, mid)) < 1)
            lo = mid;
        else
            hi = mid;
    }
    if (steps == STEP_LIMIT) warning("%s", NO_CONVERGENCE);
    roots[1] = hi;
    return 2;
}

// Exponents below 1 make the solid star-shaped, and f is no longer convex along a ray. Between
// the places where the ray crosses a coordinate plane each term of f is monotone, so the ray is
// cut there and each stretch is sampled; every change between inside and outside is bisected.
// The roots are the outside ends of the final brackets.
int star_roots(vector e, const ray& r, double lo, double hi, double* roots, int16_t flags) {
    double cuts[5] = {lo, hi, hi, hi, hi};
    int n_cuts = 1;
    const double o[3] = {r.origin.x, r.origin.y, r.origin.z};
    const double d[3] = {r.direction.x, r.direction.y, r.direction.z};
    for (int i = 0; i < 3; i++) {
        if (d[i] == 0) continue;
        const double t = -o[i] / d[i];
        if (!(t > lo && t < hi)) continue;
        int j = n_cuts++;
        for (; j > 1 && cuts[j - 1] > t; j--) cuts[j] = cuts[j - 1];
        cuts[j] = t;
    }
    cuts[n_cuts++] = hi;

    int count = 0;
    double prev_t = lo;
    bool prev_in = superq_value(e, at(r, lo)) < 1;
    for (int c = 0; c + 1 < n_cuts; c++) {
        for (int k = 1; k <= SAMPLES; k++) {
            const double t = cuts[c] + (cuts[c + 1] - cuts[c]) * k / SAMPLES;
            const bool in = superq_value(e, at(r, t)) < 1;
            if (in != prev_in) {
                double a = prev_t, b = t;  // a on the side of prev_in, b on the side of in
                int steps = 0;
                while (std::fabs(a - b) > STEP_BOUND && steps < STEP_LIMIT) {
                    steps++;
                    const double mid = (a + b) / 2;
                    if ((superq_value(e, at(r, mid)) < 1) == prev_in)
                        a = mid;
                    else
                        b = mid;
                }
                if (steps == STEP_LIMIT && (scene.debug & 4)) warning("%s", NO_CONVERGENCE);
                if (count < SUPERQ_MAX_ROOTS) roots[count++] = prev_in ? b : a;
                if (!(flags & (ALL_HITS | WANT_INSIDE))) return count;
            }
            prev_t = t;
            prev_in = in;
        }
    }
    return count;
}

uint8_t superq_intersect_all(queue_entry* root, object* o, ray* r, int16_t flags,
                             uint8_t* inside) {
    ray local = *r;
    if (o->transform() != nullptr) {
        local.origin = transform_point(*o->transform(), r->origin);
        local.direction = transform_direction(*o->transform(), r->direction);
    }
    double roots[SUPERQ_MAX_ROOTS];
    const int c =
        intersect_superq(superq_of(o), &local, roots, static_cast<int16_t>(flags & 3));
    *inside = static_cast<uint8_t>((c & 1) ^ o->inverse);
    if (c == 0) return 0;
    queue_insert(root, {o, nullptr, roots[0], static_cast<uint8_t>(!*inside), nullptr});
    if (flags & ALL_HITS)
        for (int i = 1; i < c; i++)
            queue_insert(root, {o, nullptr, roots[i],
                                static_cast<uint8_t>((i & 1) ? *inside : !*inside), nullptr});
    return 1;
}

vector superq_normal(const hit& h, vector p) {
    object* o = h.entry.object;
    if (o->transform() != nullptr) p = transform_point(*o->transform(), p);
    const vector e = superq_of(o)->exponents;
    vector n;
    if (e.x > 1 && e.y > 1 && e.z > 1) {
        n = superq_slope(e, p);
    } else {
        // The slope function loses the axes whose exponent is 1 (and turns around below 1): the
        // gradient of f is used instead. At a cusp of a star-shaped solid it is infinite along
        // the cusp's axes, which then give the direction.
        const double c[3] = {p.x, p.y, p.z}, ex[3] = {e.x, e.y, e.z};
        double g[3];
        bool cusp = false;
        for (int i = 0; i < 3; i++) {
            g[i] = (c[i] < 0 ? -1.0 : 1.0) * ex[i] * std::pow(std::fabs(c[i]), ex[i] - 1);
            if (std::isinf(g[i])) cusp = true;
        }
        if (cusp)
            for (double& gi : g) gi = std::isinf(gi) ? (gi < 0 ? -1.0 : 1.0) : 0.0;
        n = {g[0], g[1], g[2]};
    }
    const double len = vec_length(n);
    // A point where f has no usable slope (rounding at a degenerate point): the direction from
    // the centre.
    if (!(len > 0) || !std::isfinite(len)) n = vec_length(p) > 0 ? p : vector{0, 1, 0};
    if (o->transform() != nullptr) n = transform_normal(*o->transform(), n);
    return vec_scale(1.0 / vec_length(n), n);
}

void superq_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    if (dst->type != T_SUPERQ) dst->data = new_record();
    *superq_of(dst) = *superq_of(src);
    dst->type = src->type;
}

uint8_t superq_inside(object* o, vector p) {
    if (o->transform() != nullptr) p = transform_point(*o->transform(), p);
    const bool in = superq_value(superq_of(o)->exponents, p) < 1;
    return in ? !o->inverse : o->inverse;
}

void superq_free(object* o) {
    release(superq_of(o));
    o->data = nullptr;
    o->type = T_NONE;
}

void superq_bounds(object* o) {
    superq_methods.count++;
    matrix m;
    if (o->transform() != nullptr)
        copy_matrix(&m, o->transform());
    else
        identity_matrix(&m);
    transformed_box_bounds(&o->bbox_min, &o->bbox_max, &m, superq_box_data.corner1,
                           superq_box_data.corner2);
    scene.primitives++;
}

}  // namespace

int intersect_superq(const superq_data* s, const ray* r, double* roots, int16_t flags) {
    superq_methods.tests++;
    ray box_ray = *r;
    int n = 0;
    double t[2] = {0, 0};
    {
        local_queue q;
        uint8_t in_box = 0;
        box_methods.intersect(q.get(), &superq_box, &box_ray, ALL_HITS, &in_box);
        for (queue_entry* e = q.get(); e != nullptr && e->object != nullptr && n < 2; e = e->next)
            t[n++] = e->t;
    }
    if (n == 0) return 0;
    const double lo = n == 1 ? 2 * scene.tolerance : t[0];
    const double hi = n == 1 ? t[0] : t[1];
    const vector e = s->exponents;
    const int count = convex_exponents(e) ? convex_roots(e, *r, lo, hi, n == 1, roots, flags)
                                          : star_roots(e, *r, lo, hi, roots, flags);
    if (count > 0) superq_methods.hits++;
    return count;
}

constinit object_methods superq_methods = {
    .intersect = superq_intersect_all,
    .normal = superq_normal,
    .copy = superq_copy,
    .inside = superq_inside,
    .rotate = transform_rotate,
    .translate = transform_translate,
    .scale = transform_scale,
    .free = superq_free,
    .print = print_nothing,
    .precompute = superq_bounds,
    .name = "superquadric",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

object* new_superq() {
    object* o = new_object();
    o->data = new_record();
    o->methods = &superq_methods;
    o->type = T_SUPERQ;
    return o;
}

}  // namespace zefra
