// Polynomials in one real variable (the ray parameter t) with a fixed capacity.
#pragma once

#include <cstdint>

namespace zefra {

constexpr int MAX_ORDER = 12;

// Coefficients smaller in magnitude than this (an absolute bound) are zeroed by poly_normalize.
constexpr double SMALL_COEF = 1e-12;

// coef[i] multiplies t^i. Only coef[0..ord] are meaningful; the arithmetic does not trim, so a
// result may carry a zero leading coefficient until poly_normalize runs.
struct polynomial {
    int16_t ord;
    double coef[MAX_ORDER + 1];
};

// dest := src (order and coef[0..ord]).
void poly_copy(polynomial& dest, const polynomial& src);
// dest := a + b and dest := a - b; dest may be a or b.
void poly_add(polynomial& dest, const polynomial& a, const polynomial& b);
void poly_sub(polynomial& dest, const polynomial& a, const polynomial& b);
// dest := -src, order kept; may be in place.
void poly_neg(polynomial& dest, const polynomial& src);
// dest := a * b. An order above MAX_ORDER is fatal ("MAX_ORDER exceeded"); dest is then left
// untouched. dest may also be a or b.
void poly_mul(polynomial& dest, const polynomial& a, const polynomial& b);
// result := base^n by square and multiply; n <= 0 gives the constant 1. base is used as working
// storage and is overwritten (unless it is result itself).
void poly_pow(polynomial& result, int16_t n, polynomial& base);
// Zeroes coefficients below SMALL_COEF, clears the entries above ord and lowers ord past zero
// leading coefficients (the zero polynomial ends at order 0).
void poly_normalize(polynomial& p);
// Horner evaluation of c[0] + c[1] x + ... + c[order] x^order.
double poly_eval(double x, int16_t order, const double* c);

}  // namespace zefra
