#include "shapes/algebraic.h"

#include <cmath>
#include <cstdint>

#include "base/messages.h"
#include "objects/intersect.h"
#include "shapes/solve.h"
#include "world/scene.h"

namespace zefra {

__thread vector eval_origin;
__thread vector eval_direction;
__thread vector eval_point;
__thread int16_t diff_variable;

namespace {

struct value_pair {
    double value;
    double derivative;
};

// The machine state, one set per tracing thread (the program's own thread has the only one
// when tracing on one thread). Each stack holds stack_capacity entries; polystackp counts records
// in the polynomial machine and doubles (two per pair) in the gradient machine.
__thread polynomial* polystack = nullptr;
__thread value_pair* dpolystack = nullptr;
__thread int stack_capacity = 0;
__thread int polystackp = 0;

// Grows both stacks to hold a formula of `count` instructions, which never needs a deeper
// stack than its number of instructions. Called by the precompute pass for every surface of the
// scene, and again before every run, so that no formula can run past the stacks.
void ensure_stacks(int count) {
    if (stack_capacity >= count) return;
    const int capacity = count + 1;
    release_formula_stacks();
    polystack = allocate_array<polynomial>(capacity, "polystack");
    dpolystack = allocate_array<value_pair>(capacity, "dpolystack");
    stack_capacity = capacity;
}

[[noreturn]] void bad_instruction() { assertion_failed("FALSE", __FILE__, __LINE__); }

void push_variable(double origin, double direction) {
    polynomial& p = polystack[polystackp++];
    p.coef[0] = origin;
    p.coef[1] = direction;
    p.ord = direction != 0 ? 1 : 0;
}

// a := a^e with the exponent truncated toward zero: below 1 (and NaN) it gives the constant 1.
// Past the 16-bit range only a constant base keeps the order within MAX_ORDER: it is powered
// directly, and any other base is the order error poly_pow would report.
void power(polynomial& a, double e) {
    polynomial scratch;
    if (!(e >= 1)) {
        a.ord = 0;
        a.coef[0] = 1.0;
        return;
    }
    if (e > INT16_MAX) {
        if (a.ord > 0) error("MAX_ORDER exceeded");
        a.coef[0] = std::pow(a.coef[0], std::trunc(e));
        return;
    }
    poly_pow(scratch, static_cast<int16_t>(e), a);
    poly_copy(a, scratch);
}

algebraic_data* new_record() { return allocate<algebraic_data>("algebraic"); }

uint8_t algebraic_inside(object* o, vector p) {
    if (o->transform() != nullptr) p = transform_point(*o->transform(), p);
    eval_origin = p;
    eval_direction = {0, 0, 0};
    polynomial tmp = run_poly_code(algebraic_of(o));
    poly_normalize(tmp);
    ZEFRA_ASSERT_TEXT(tmp.ord == 0, "tmp.ord == 0");
    return static_cast<uint8_t>((tmp.coef[0] > 0) ^ o->inverse);
}

uint8_t algebraic_intersect_all(queue_entry* root, object* o, ray* r, int16_t flags,
                                uint8_t* inside) {
    const algebraic_data* a = algebraic_of(o);
    ray local = *r;
    if (o->transform() != nullptr) {
        local.origin = transform_point(*o->transform(), r->origin);
        local.direction = transform_direction(*o->transform(), r->direction);
    }
    // A closed surface takes its inside state from the parity of the root count, which needs
    // every root: the Sturm method asked for the nearest one alone reports a single root.
    const uint8_t all = (flags & ALL_HITS) || a->closed ? 1 : 0;
    double roots[MAX_ORDER];
    const int n = intersect_algebraic(a, local, roots, all);
    // The inside state is only worth its evaluation when something uses it.
    if (n == 0 && !(flags & WANT_INSIDE)) return 0;
    uint8_t state;
    if (a->closed) {
        state = static_cast<uint8_t>((n & 1) ^ o->inverse);
    } else {
        const vector ahead = vec_add(r->origin, vec_scale(2 * scene.tolerance, r->direction));
        state = algebraic_inside(o, ahead);
    }
    if (flags & WANT_INSIDE) *inside = state;
    if (n == 0) return 0;
    const int queued = (flags & ALL_HITS) ? n : 1;
    for (int i = 0; i < queued; i++) {
        state ^= 1;
        queue_insert(root, {o, nullptr, roots[i], state, nullptr});
    }
    return 1;
}

bool all_finite(vector v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The gradient of the polynomial the intersection works with: the linear coefficient of the
// formula along each axis. Used where the library power has no finite value, as for a
// fractional exponent of a negative number.
vector polynomial_gradient(const algebraic_data* a, vector p) {
    const vector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double g[3];
    eval_origin = p;
    for (int i = 0; i < 3; i++) {
        eval_direction = axes[i];
        const polynomial q = run_poly_code(a);
        g[i] = q.ord >= 1 ? q.coef[1] : 0.0;
    }
    return {g[0], g[1], g[2]};
}

vector algebraic_normal(const hit& h, vector p) {
    object* o = h.entry.object;
    const algebraic_data* a = algebraic_of(o);
    if (o->transform() != nullptr) p = transform_point(*o->transform(), p);
    eval_point = p;
    vector g;
    diff_variable = PUSH_X;
    g.x = run_gradient_code(a);
    diff_variable = PUSH_Y;
    g.y = run_gradient_code(a);
    diff_variable = PUSH_Z;
    g.z = run_gradient_code(a);
    if (!all_finite(g)) {
        g = polynomial_gradient(a, p);
        if (!all_finite(g)) g = {0, 0, 0};
    }
    if (o->transform() != nullptr) g = transform_normal(*o->transform(), g);
    const double len = vec_length(g);
    if (!(len > 0) || !std::isfinite(len)) return {0, 0, 0};
    return vec_scale(1.0 / len, g);
}

void algebraic_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    if (dst->type != T_ALGEBRAIC) {
        dst->data = new_record();
        dst->type = T_ALGEBRAIC;
    } else {
        release_array(algebraic_of(dst)->formula_code);
    }
    algebraic_data* d = algebraic_of(dst);
    const algebraic_data* s = algebraic_of(src);
    *d = *s;
    d->formula_code = allocate_array<formula_instruction>(s->instruction_count, "polycode");
    for (int i = 0; i < s->instruction_count; i++) d->formula_code[i] = s->formula_code[i];
}

void algebraic_free(object* o) {
    release_array(algebraic_of(o)->formula_code);
    release(algebraic_of(o));
    o->data = nullptr;
    o->type = T_NONE;
}

void algebraic_precompute(object* o) {
    ensure_stacks(algebraic_of(o)->instruction_count);
    algebraic_methods.count++;
    scene.primitives++;
}

}  // namespace

polynomial run_poly_code(const algebraic_data* a) {
    ensure_stacks(a->instruction_count);
    polynomial scratch;
    polystackp = 0;
    for (int i = 0; i < a->instruction_count; i++) {
        const formula_instruction& in = a->formula_code[i];
        switch (in.opcode) {
        case PUSH_CONST: {
            polynomial& p = polystack[polystackp++];
            p.ord = 0;
            p.coef[0] = in.operand.constant;
            break;
        }
        case PUSH_X:
            push_variable(eval_origin.x, eval_direction.x);
            break;
        case PUSH_Y:
            push_variable(eval_origin.y, eval_direction.y);
            break;
        case PUSH_Z:
            push_variable(eval_origin.z, eval_direction.z);
            break;
        case APPLY_OP: {
            if (in.operand.op == 'n') {
                ZEFRA_ASSERT(polystackp >= 1);
                poly_neg(polystack[polystackp - 1], polystack[polystackp - 1]);
                break;
            }
            ZEFRA_ASSERT(polystackp >= 2);
            polynomial& x = polystack[polystackp - 2];
            const polynomial& y = polystack[polystackp - 1];
            switch (in.operand.op) {
            case '+':
                poly_add(x, x, y);
                polystackp--;
                break;
            case '-':
                poly_sub(x, x, y);
                polystackp--;
                break;
            case '*':
                poly_mul(scratch, x, y);
                poly_copy(x, scratch);
                polystackp--;
                break;
            case '^':
                power(x, y.coef[0]);
                polystackp--;
                break;
            default:
                break;
            }
            break;
        }
        default:
            bad_instruction();
        }
    }
    ZEFRA_ASSERT_TEXT(polystackp == 1, "polystackp == 1");
    return polystack[0];
}

double run_gradient_code(const algebraic_data* a) {
    ensure_stacks(a->instruction_count);
    polystackp = 0;
    auto push = [](double value, double derivative) {
        dpolystack[polystackp / 2] = {value, derivative};
        polystackp += 2;
    };
    for (int i = 0; i < a->instruction_count; i++) {
        const formula_instruction& in = a->formula_code[i];
        switch (in.opcode) {
        case PUSH_CONST:
            push(in.operand.constant, 0);
            break;
        case PUSH_X:
            push(eval_point.x, diff_variable == PUSH_X ? 1 : 0);
            break;
        case PUSH_Y:
            push(eval_point.y, diff_variable == PUSH_Y ? 1 : 0);
            break;
        case PUSH_Z:
            push(eval_point.z, diff_variable == PUSH_Z ? 1 : 0);
            break;
        case APPLY_OP: {
            if (in.operand.op == 'n') {
                ZEFRA_ASSERT(polystackp >= 2);
                value_pair& top = dpolystack[polystackp / 2 - 1];
                top = {-top.value, -top.derivative};
                break;
            }
            ZEFRA_ASSERT(polystackp >= 4);
            value_pair& x = dpolystack[polystackp / 2 - 2];
            const value_pair y = dpolystack[polystackp / 2 - 1];
            switch (in.operand.op) {
            case '+':
                x = {x.value + y.value, x.derivative + y.derivative};
                break;
            case '-':
                x = {x.value - y.value, x.derivative - y.derivative};
                break;
            case '*':
                x = {x.value * y.value, x.value * y.derivative + y.value * x.derivative};
                break;
            case '^':
                x = {std::pow(x.value, y.value),
                     std::pow(x.value, y.value - 1) * x.derivative * y.value};
                break;
            default:
                bad_instruction();
            }
            polystackp -= 2;
            break;
        }
        default:
            bad_instruction();
        }
    }
    ZEFRA_ASSERT_TEXT(polystackp <= 2, "polystackp <= 2");
    return dpolystack[0].derivative;
}

int intersect_algebraic(const algebraic_data* a, const ray& r, double* roots, uint8_t all) {
    algebraic_methods.tests++;
    eval_origin = r.origin;
    eval_direction = r.direction;
    polynomial q = run_poly_code(a);
    const int n = a->sturm ? solve_poly_sturm(q, roots, all) : solve_poly(q, roots, all);
    if (n > 0) algebraic_methods.hits++;
    return n;
}

int formula_stack_capacity() { return stack_capacity; }

void release_formula_stacks() {
    release_array(polystack);
    release_array(dpolystack);
    polystack = nullptr;
    dpolystack = nullptr;
    stack_capacity = 0;
    polystackp = 0;
}

constinit object_methods algebraic_methods = {
    .intersect = algebraic_intersect_all,
    .normal = algebraic_normal,
    .copy = algebraic_copy,
    .inside = algebraic_inside,
    .rotate = transform_rotate,
    .translate = transform_translate,
    .scale = transform_scale,
    .free = algebraic_free,
    .print = print_nothing,
    .precompute = algebraic_precompute,
    .name = "algebraic",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

object* new_algebraic() {
    object* o = new_object();
    o->data = new_record();
    o->methods = &algebraic_methods;
    o->type = T_ALGEBRAIC;
    return o;
}

}  // namespace zefra
