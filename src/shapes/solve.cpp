#include "shapes/solve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "world/scene.h"

namespace zefra {

namespace {

bool is_zero(double v) { return v > -ZERO_EPS && v < ZERO_EPS; }

// Real cube root. A NaN is passed on rather than turned into 0, so that it cannot become a
// plausible root.
double cube_root(double v) {
    if (v > 0.0) return std::pow(v, 1.0 / 3.0);
    if (v < 0.0) return -std::pow(-v, 1.0 / 3.0);
    return v == 0.0 ? 0.0 : v;
}

// Insertion sort of at most four roots; equal roots keep the order the closed form gave them.
void sort_roots(double* s, int n) {
    for (int i = 1; i < n; ++i) {
        const double x = s[i];
        int j = i;
        for (; j > 0 && compare_roots(s[j - 1], x) > 0; --j) s[j] = s[j - 1];
        s[j] = x;
    }
}

// Copies, in order, the roots strictly above the tolerance (a NaN never passes).
int keep_positive(const double* s, int n, double* roots) {
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (s[i] > scene.tolerance) roots[count++] = s[i];
    return count;
}

// Bisection of [lo, hi] by Sturm counts towards the lowest root above lo; atmin is the count
// at lo. Stops when the interval is small relative to the midpoint (absolute near zero).
double bisect_lowest(int last, const polynomial* seq, double lo, double hi, int atmin) {
    double mid = lo;
    for (int i = 0; i < ITER_LIMIT; ++i) {
        mid = (lo + hi) / 2.0;
        const int atmid = count_sign_changes(last, seq, mid);
        const double width = hi - lo;
        const bool converged = std::fabs(mid) > CONVERGE_EPS
                                   ? std::fabs(width / mid) < CONVERGE_EPS
                                   : std::fabs(width) < CONVERGE_EPS;
        if (converged) return mid;
        if (atmin - atmid == 0)
            lo = mid;
        else
            hi = mid;
    }
    return mid;
}

}  // namespace

int solve_linear(const double* c, double* roots) {
    const double x = -c[0] / c[1];
    roots[0] = x;
    return x > scene.tolerance ? 1 : 0;
}

int solve_quadratic(const double* c, double* roots) {
    const double p = c[1] / (2.0 * c[2]);
    const double q = c[0] / c[2];
    const double d = p * p - q;
    if (d < 0.0) return 0;
    const double s = std::sqrt(d);
    double r1 = s - p;
    double r2 = -s - p;
    if (r1 > r2) {
        const double t = r1;
        r1 = r2;
        r2 = t;
    }
    // Written as a negated test so that a NaN root is rejected, not returned.
    if (!(r2 >= scene.tolerance)) return 0;
    if (r1 >= scene.tolerance) {
        roots[0] = r1;
        roots[1] = r2;
        return 2;
    }
    roots[0] = r2;
    return 1;
}

int solve_quadratic_pair(const double* c, double* roots) {
    const double p = c[1] / (2.0 * c[2]);
    const double q = c[0] / c[2];
    const double d = p * p - q;
    if (d < 0.0) return 0;
    const double s = std::sqrt(d);
    roots[0] = s - p;
    roots[1] = -s - p;
    return 2;
}

int solve_cubic(const double* c, double* s) {
    const double a2 = c[2] / c[3];
    const double a1 = c[1] / c[3];
    const double a0 = c[0] / c[3];
    const double sq = a2 * a2;

    // Depressed cubic y^3 + 3p y + 2q.
    const double p = 1.0 / 3.0 * (a1 + sq * (-1.0 / 3.0));
    const double q = 1.0 / 2.0 * (sq * (a2 * (2.0 / 27.0)) - a1 * (a2 * (1.0 / 3.0)) + a0);
    const double cb = p * (p * p);
    const double d = q * q + cb;

    int n;
    if (is_zero(d)) {
        if (is_zero(q)) {
            s[0] = 0.0;
            n = 1;
        } else {
            const double u = cube_root(-q);
            s[0] = 2.0 * u;
            s[1] = -u;
            n = 2;
        }
    } else if (d < 0.0) {
        // Three real roots. d < 0 means q * q < -cb after rounding, which keeps the cosine
        // within [-1, 1].
        const double phi = 1.0 / 3.0 * std::acos(-q / std::sqrt(-cb));
        const double t = 2.0 * std::sqrt(-p);
        s[0] = t * std::cos(phi);
        s[1] = -t * std::cos(phi + std::numbers::pi / 3.0);
        s[2] = -t * std::cos(phi - std::numbers::pi / 3.0);
        n = 3;
    } else {
        const double r = std::sqrt(d);
        s[0] = cube_root(r - q) - cube_root(q + r);
        n = 1;
    }

    const double shift = a2 / 3.0;
    for (int i = 0; i < n; ++i) s[i] -= shift;
    return n;
}

int solve_quartic(const double* c, double* s) {
    const double a3 = c[3] / c[4];
    const double a2 = c[2] / c[4];
    const double a1 = c[1] / c[4];
    const double a0 = c[0] / c[4];
    const double sq = a3 * a3;

    // Depressed quartic y^4 + p y^2 + q y + r.
    const double p = -3.0 / 8.0 * sq + a2;
    const double q = a3 * (sq * (1.0 / 8.0)) - a2 * (a3 * (1.0 / 2.0)) + a1;
    const double r = sq * (sq * (-3.0 / 256.0)) + a2 * (sq * (1.0 / 16.0)) -
                     a1 * (a3 * (1.0 / 4.0)) + a0;

    int n;
    if (is_zero(r)) {
        // y (y^3 + p y + q) = 0.
        const double cubic[4] = {q, p, 0.0, 1.0};
        n = solve_cubic(cubic, s);
        s[n++] = 0.0;
    } else {
        const double resolvent[4] = {1.0 / 2.0 * r * p - q * (1.0 / 8.0 * q), -r, -1.0 / 2.0 * p,
                                     1.0};
        double cubic_roots[3];
        solve_cubic(resolvent, cubic_roots);
        const double z = cubic_roots[0];

        double u = z * z - r;
        double v = 2.0 * z - p;
        if (is_zero(u))
            u = 0.0;
        else if (u <= 0.0)
            return 0;
        else
            u = std::sqrt(u);
        if (is_zero(v))
            v = 0.0;
        else if (v <= 0.0)
            return 0;
        else
            v = std::sqrt(v);

        const double first[3] = {z - u, q < 0.0 ? -v : v, 1.0};
        n = solve_quadratic_pair(first, s);
        const double second[3] = {z + u, q < 0.0 ? v : -v, 1.0};
        n += solve_quadratic_pair(second, s + n);
    }

    const double shift = a3 / 4.0;
    for (int i = 0; i < n; ++i) s[i] -= shift;
    return n;
}

int compare_roots(double a, double b) {
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;
}

int solve_cubic_positive(const double* c, double* roots) {
    double s[4];
    const int n = solve_cubic(c, s);
    sort_roots(s, n);
    return keep_positive(s, n, roots);
}

int solve_quartic_positive(const double* c, double* roots) {
    double s[4];
    const int n = solve_quartic(c, s);
    sort_roots(s, n);
    return keep_positive(s, n, roots);
}

int16_t poly_remainder(const polynomial& u, const polynomial& v, polynomial& r) {
    for (int i = 0; i <= u.ord; ++i) r.coef[i] = u.coef[i];

    const int vo = v.ord;
    const int diff = u.ord - vo;
    if (v.coef[vo] < 0.0) {
        for (int k = diff - 1; k >= 0; k -= 2) r.coef[k] = -r.coef[k];
        for (int k = diff; k >= 0; --k)
            for (int j = vo + k - 1; j >= k; --j)
                r.coef[j] = -r.coef[j] - r.coef[vo + k] * v.coef[j - k];
    } else {
        for (int k = diff; k >= 0; --k)
            for (int j = vo + k - 1; j >= k; --j)
                r.coef[j] = r.coef[j] - r.coef[vo + k] * v.coef[j - k];
    }

    int k = vo - 1;
    while (k >= 0 && r.coef[k] == 0.0) --k;
    r.ord = static_cast<int16_t>(k < 0 ? 0 : k);
    return r.ord;
}

// Each remainder has a lower order than its divisor, so an order-m polynomial gives at most
// m + 1 members.
int build_sturm_sequence(polynomial* seq) {
    const int m = seq[0].ord;
    seq[1].ord = static_cast<int16_t>(m - 1);
    const double f = std::fabs(seq[0].coef[m] * m);
    for (int i = 1; i <= m; ++i) seq[1].coef[i - 1] = i * seq[0].coef[i] / f;

    int k = 2;
    while (poly_remainder(seq[k - 2], seq[k - 1], seq[k]) != 0) {
        const double g = -std::fabs(seq[k].coef[seq[k].ord]);
        for (int i = 0; i <= seq[k].ord; ++i) seq[k].coef[i] /= g;
        ++k;
    }
    seq[k].coef[0] = -seq[k].coef[0];
    return k;
}

int count_sign_changes(int last, const polynomial* seq, double x) {
    int changes = 0;
    double lf = poly_eval(x, seq[0].ord, seq[0].coef);
    for (int i = 1; i <= last; ++i) {
        const double f = poly_eval(x, seq[i].ord, seq[i].coef);
        if (lf * f < 0.0 || lf == 0.0) ++changes;
        lf = f;
    }
    return changes;
}

int sign_changes_at_zero(int last, const polynomial* seq) {
    int changes = 0;
    double lf = seq[0].coef[0];
    for (int i = 1; i <= last; ++i) {
        const double f = seq[i].coef[0];
        if (lf * f < 0.0 || (lf == 0.0 && f != 0.0)) ++changes;
        lf = f;
    }
    return changes;
}

int sign_changes_at_infinity(int last, const polynomial* seq) {
    int changes = 0;
    double lf = seq[0].coef[seq[0].ord];
    for (int i = 1; i <= last; ++i) {
        const double f = seq[i].coef[seq[i].ord];
        if (lf * f < 0.0 || (lf == 0.0 && f != 0.0)) ++changes;
        lf = f;
    }
    return changes;
}

// Illinois variant: when the same end is kept twice in a row, the value at the other end is
// halved so that the secant keeps moving towards the root.
bool refine_regula_falsi(int16_t order, const double* c, double a, double b, double* out) {
    double fa = poly_eval(a, order, c);
    double fb = poly_eval(b, order, c);
    if (fa * fb > 0.0) return false;
    if (std::fabs(fa) < CONVERGE_EPS) {
        *out = a;
        return true;
    }
    if (std::fabs(fb) < CONVERGE_EPS) {
        *out = b;
        return true;
    }

    double lfx = fa;
    double x = a;
    for (int i = 0; i < ITER_LIMIT; ++i) {
        x = (fb * a - fa * b) / (fb - fa);
        // An overflowing value (or a NaN coefficient) makes the secant meaningless; the caller
        // then falls back to bisection by Sturm counts.
        if (!std::isfinite(x)) return false;
        const double fx = poly_eval(x, order, c);
        const bool converged = std::fabs(x) > CONVERGE_EPS ? std::fabs(fx / x) < CONVERGE_EPS
                                                           : std::fabs(fx) < CONVERGE_EPS;
        if (converged) {
            *out = x;
            return true;
        }
        if (fa * fx < 0.0) {
            b = x;
            fb = fx;
            if (lfx * fx > 0.0) fa /= 2.0;
        } else {
            a = x;
            fa = fx;
            if (lfx * fx > 0.0) fb /= 2.0;
        }
        lfx = fx;
    }
    *out = x;
    return true;
}

// atmax is not needed: the search only compares counts with the one at lo.
void isolate_lowest_root(int last, const polynomial* seq, double lo, double hi, int atmin,
                         int /*atmax*/, double* out) {
    for (int i = 0; i < ITER_LIMIT; ++i) {
        const double mid = (lo + hi) / 2.0;
        const int atmid = count_sign_changes(last, seq, mid);
        if (atmin - atmid == 1) {
            // Exactly one root in (lo, mid]. A root of even multiplicity has no sign change:
            // then bisect the whole current interval instead.
            if (!refine_regula_falsi(seq[0].ord, seq[0].coef, lo, mid, out))
                *out = bisect_lowest(last, seq, lo, hi, atmin);
            return;
        }
        if (atmin - atmid == 0)
            lo = mid;
        else
            hi = mid;
    }
    *out = lo;
}

int isolate_all_roots(int last, const polynomial* seq, double lo, double hi, int atmin, int atmax,
                      double* out) {
    const int k = atmin - atmax;
    if (k <= 0) return 0;
    if (k == 1) {
        if (!refine_regula_falsi(seq[0].ord, seq[0].coef, lo, hi, out))
            out[0] = bisect_lowest(last, seq, lo, hi, atmin);
        return 1;
    }

    double mid = lo;
    for (int i = 0; i < ITER_LIMIT; ++i) {
        mid = (lo + hi) / 2.0;
        // Rounding can make the counts non-monotonic; a count outside [atmax, atmin] is taken
        // as the nearer bound, so the two halves never claim more than k roots between them
        // and nothing is written outside out[0..k-1].
        const int atmid = std::clamp(count_sign_changes(last, seq, mid), atmax, atmin);
        const int left = atmin - atmid;
        const int right = atmid - atmax;
        if (left != 0 && right != 0)
            return isolate_all_roots(last, seq, lo, mid, atmin, atmid, out) +
                   isolate_all_roots(last, seq, mid, hi, atmid, atmax, out + left);
        if (left == 0)
            lo = mid;
        else
            hi = mid;
    }
    // The roots are too close to separate: report the cluster as k copies of the midpoint.
    for (int i = 0; i < k; ++i) out[i] = mid;
    return k;
}

int sturm_solve(const polynomial& p, double* roots, uint8_t all) {
    polynomial seq[MAX_ORDER + 1];
    poly_copy(seq[0], p);
    const int last = build_sturm_sequence(seq);

    // Quick rejection: no root above zero at all.
    const int at_infinity = sign_changes_at_infinity(last, seq);
    if (sign_changes_at_zero(last, seq) - at_infinity == 0) return 0;

    // n distinct real roots above the tolerance.
    const int atmin = count_sign_changes(last, seq, scene.tolerance);
    const int n = atmin - at_infinity;
    if (n <= 0) return 0;

    // Grow a single-precision bracket until it holds all n roots. When every try fails, hi has
    // been doubled once more after the last count, which belongs to the previous hi. A tolerance
    // outside the single-precision range cannot start a bracket.
    if (!(std::fabs(scene.tolerance) <= std::numeric_limits<float>::max())) return 0;
    const float lo = static_cast<float>(scene.tolerance);
    float hi = lo + 2.0f;
    int atmax = 0;
    for (int i = 0; i < BRACKET_DOUBLINGS; ++i) {
        atmax = count_sign_changes(last, seq, hi);
        if (atmin - atmax == n) break;
        hi *= 2.0f;
    }

    if (n == 1 || all == 0) {
        // With a failed bracket, the nearest root may lie beyond reach altogether: report none
        // rather than a point near hi.
        if (atmin - atmax != n && atmin - count_sign_changes(last, seq, hi) <= 0) return 0;
        isolate_lowest_root(last, seq, lo, hi, atmin, atmax, roots);
        return 1;
    }
    return isolate_all_roots(last, seq, lo, hi, atmin, atmax, roots);
}

int solve_poly(polynomial& p, double* roots, uint8_t all) {
    poly_normalize(p);
    switch (p.ord) {
        case 0: return 0;
        case 1: return solve_linear(p.coef, roots);
        case 2: return solve_quadratic(p.coef, roots);
        case 3: return solve_cubic_positive(p.coef, roots);
        case 4: return solve_quartic_positive(p.coef, roots);
        default: return sturm_solve(p, roots, all);
    }
}

int solve_poly_sturm(polynomial& p, double* roots, uint8_t all) {
    if (p.ord <= 2) return solve_poly(p, roots, all);
    poly_normalize(p);
    if (p.ord == 0) return 0;
    return sturm_solve(p, roots, all);
}

}  // namespace zefra
