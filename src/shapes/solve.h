// Real roots of a polynomial in the ray parameter that lie beyond the scene tolerance.
#pragma once

#include <cstdint>

#include "math/polynomial.h"

namespace zefra {

// Closed forms: a value v counts as zero when -ZERO_EPS < v < ZERO_EPS.
constexpr double ZERO_EPS = 1e-10;
// Sturm method: bound of convergence and of a value taken as zero.
constexpr double CONVERGE_EPS = 1e-10;
// Iterations of the regula falsi and of every bisection loop.
constexpr int ITER_LIMIT = 800;
// Doublings of the single-precision bracket [tolerance, tolerance + 2].
constexpr int BRACKET_DOUBLINGS = 32;

// Both entry points normalise p in place and write the accepted roots to `roots`, which has room
// for MAX_ORDER values; the result is the number written. `all` non-zero asks for every root,
// zero for the nearest only (the closed forms always return every accepted root).
// solve_poly: closed forms for orders 1 to 4, the Sturm method above.
int solve_poly(polynomial& p, double* roots, uint8_t all);
// solve_poly_sturm: closed forms for a received order up to 2, the Sturm method above.
int solve_poly_sturm(polynomial& p, double* roots, uint8_t all);

// The building blocks below are used by the two entry points and exposed for the unit tests.
// Coefficient arrays are in ascending powers with a non-zero leading coefficient.

// Closed forms filtered by the tolerance: the linear, cubic and quartic keep roots strictly
// above it, the quadratic also a root equal to it. Roots come out ascending.
int solve_linear(const double* c, double* roots);
int solve_quadratic(const double* c, double* roots);
int solve_cubic_positive(const double* c, double* roots);
int solve_quartic_positive(const double* c, double* roots);
// Unfiltered, unsorted closed forms: both roots of a quadratic with a non-negative discriminant
// (0 or 2), the 1 to 3 roots of a cubic (Cardano) and the 0 to 4 roots of a quartic (Ferrari).
int solve_quadratic_pair(const double* c, double* roots);
int solve_cubic(const double* c, double* s);
int solve_quartic(const double* c, double* s);
// -1, 0 or 1 as a is smaller than, equal to or larger than b.
int compare_roots(double a, double b);

// Sturm method on a normalised polynomial of order >= 1; roots ascending.
int sturm_solve(const polynomial& p, double* roots, uint8_t all);
// seq has room for MAX_ORDER + 1 members, seq[0] holds the polynomial; fills the rest of the
// sequence and returns the index of its last member.
int build_sturm_sequence(polynomial* seq);
// r := the remainder of u divided by v, whose leading coefficient is +1 or -1; returns r.ord.
int16_t poly_remainder(const polynomial& u, const polynomial& v, polynomial& r);
// Sign changes along members 0..last at x, at 0 (constant terms) and at +infinity (leading
// coefficients).
int count_sign_changes(int last, const polynomial* seq, double x);
int sign_changes_at_zero(int last, const polynomial* seq);
int sign_changes_at_infinity(int last, const polynomial* seq);
// Modified regula falsi for a root of c in [a, b]; false when c has no sign change across [a, b]
// or the iteration leaves the finite numbers.
bool refine_regula_falsi(int16_t order, const double* c, double a, double b, double* out);
// Writes the lowest root in (lo, hi]; atmin and atmax are the sign-change counts at lo and hi.
void isolate_lowest_root(int last, const polynomial* seq, double lo, double hi, int atmin,
                         int atmax, double* out);
// Writes the atmin - atmax roots in (lo, hi] ascending and returns how many it wrote.
int isolate_all_roots(int last, const polynomial* seq, double lo, double hi, int atmin, int atmax,
                      double* out);

}  // namespace zefra
