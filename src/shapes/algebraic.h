// Algebraic surfaces: the zero set of a polynomial f(x, y, z) written as a formula, stored as
// reverse-Polish instructions and run by two stack machines that share one set of stacks for
// the whole program (one evaluation at a time).
#pragma once

#include <cstdint>

#include "math/polynomial.h"
#include "objects/object.h"

namespace zefra {

struct ray;

enum : int16_t {
    PUSH_CONST = 0,
    APPLY_OP = 1,
    PUSH_X = 2,
    PUSH_Y = 3,
    PUSH_Z = 4,
};

// One instruction, operands before their operator. APPLY_OP's operator is one of '+', '-', '*',
// '^' (power) and 'n' (negate).
struct formula_instruction {
    int16_t opcode;
    union {
        double constant;  // PUSH_CONST
        char op;          // APPLY_OP
    } operand;
};

struct algebraic_data {
    formula_instruction* formula_code;  // owned
    int16_t instruction_count;
    uint8_t sturm;   // solve with the Sturm method
    uint8_t closed;  // the inside state at the ray origin comes from the parity of the roots
};

extern object_methods algebraic_methods;

object* new_algebraic();
inline algebraic_data* algebraic_of(object* o) { return static_cast<algebraic_data*>(o->data); }

// The machines' inputs, one set per tracing thread, set by the caller just before each run.
extern __thread vector eval_origin;     // polynomial machine: x = origin.x + t direction.x, ...
extern __thread vector eval_direction;
extern __thread vector eval_point;      // gradient machine: the point and the variable differentiated
extern __thread int16_t diff_variable;  // PUSH_X, PUSH_Y or PUSH_Z

// The polynomial in t of the formula along eval_origin + t eval_direction. A product or power
// of order above MAX_ORDER is fatal ("MAX_ORDER exceeded").
polynomial run_poly_code(const algebraic_data* a);
// The partial derivative by diff_variable at eval_point, with the library power function.
double run_gradient_code(const algebraic_data* a);
// The roots along an object-space ray beyond the tolerance, ascending; `roots` has room for
// MAX_ORDER values.
int intersect_algebraic(const algebraic_data* a, const ray& r, double* roots, uint8_t all);

// The shared stacks: room for formula_stack_capacity() entries, which only grows.
int formula_stack_capacity();
// Releases the shared stacks (a fresh program state).
void release_formula_stacks();

}  // namespace zefra
