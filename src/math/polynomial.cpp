#include "math/polynomial.h"

#include <algorithm>
#include <cmath>

#include "base/messages.h"

namespace zefra {

void poly_copy(polynomial& dest, const polynomial& src) {
    dest.ord = src.ord;
    for (int i = 0; i <= src.ord; ++i) dest.coef[i] = src.coef[i];
}

// Coefficient i is written only after both operands' coefficient i were read, and the order is
// stored last, so the destination may be either operand.
void poly_add(polynomial& dest, const polynomial& a, const polynomial& b) {
    const int16_t ord = std::max(a.ord, b.ord);
    for (int i = 0; i <= ord; ++i) {
        const double ta = i <= a.ord ? a.coef[i] : 0.0;
        const double tb = i <= b.ord ? b.coef[i] : 0.0;
        dest.coef[i] = ta + tb;
    }
    dest.ord = ord;
}

void poly_sub(polynomial& dest, const polynomial& a, const polynomial& b) {
    const int16_t ord = std::max(a.ord, b.ord);
    for (int i = 0; i <= ord; ++i) {
        const double ta = i <= a.ord ? a.coef[i] : 0.0;
        const double tb = i <= b.ord ? b.coef[i] : 0.0;
        dest.coef[i] = ta - tb;
    }
    dest.ord = ord;
}

void poly_neg(polynomial& dest, const polynomial& src) {
    dest.ord = src.ord;
    for (int i = 0; i <= src.ord; ++i) dest.coef[i] = -src.coef[i];
}

// The coefficients are computed from the top down: coefficient i reads only operand entries at
// indices <= i, which are not yet overwritten, so an aliased destination is still correct.
// Within a coefficient the products are summed with j ascending.
void poly_mul(polynomial& dest, const polynomial& a, const polynomial& b) {
    const int a_ord = a.ord;
    const int b_ord = b.ord;
    const int ord = a_ord + b_ord;
    if (ord > MAX_ORDER) error("MAX_ORDER exceeded");
    for (int i = ord; i >= 0; --i) {
        double sum = 0.0;
        for (int j = std::max(0, i - b_ord); j <= std::min(i, a_ord); ++j)
            sum += a.coef[j] * b.coef[i - j];
        dest.coef[i] = sum;
    }
    dest.ord = static_cast<int16_t>(ord);
}

// Every intermediate order is at most n * base.ord, so the overflow is reported exactly when
// the final power would pass MAX_ORDER.
void poly_pow(polynomial& result, int16_t n, polynomial& base) {
    if (&result == &base) {
        polynomial own_base = base;
        poly_pow(result, n, own_base);
        return;
    }
    polynomial scratch;
    result.ord = 0;
    result.coef[0] = 1.0;
    while (n > 0) {
        if (n % 2 == 0) {
            poly_mul(scratch, base, base);
            poly_copy(base, scratch);
            n = static_cast<int16_t>(n / 2);
        } else {
            poly_mul(scratch, result, base);
            poly_copy(result, scratch);
            n = static_cast<int16_t>(n - 1);
        }
    }
}

void poly_normalize(polynomial& p) {
    ZEFRA_ASSERT(p.ord >= 0 && p.ord <= MAX_ORDER);
    for (int i = 0; i <= p.ord; ++i)
        if (std::fabs(p.coef[i]) < SMALL_COEF) p.coef[i] = 0.0;
    for (int i = p.ord + 1; i <= MAX_ORDER; ++i) p.coef[i] = 0.0;
    while (p.ord > 0 && p.coef[p.ord] == 0.0) --p.ord;
}

double poly_eval(double x, int16_t order, const double* c) {
    double f = c[order];
    for (int i = order - 1; i >= 0; --i) f = x * f + c[i];
    return f;
}

}  // namespace zefra
