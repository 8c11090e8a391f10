// The torus and algebraic-surface statements.
#include <cmath>

#include "base/messages.h"
#include "objects/object.h"
#include "scene/formula.h"
#include "scene/parser.h"
#include "shapes/algebraic.h"
#include "shapes/torus.h"

namespace zefra {

namespace {

// Passed to shape_items as its extra function, which must read the item it accepts and leave any
// other token alone.
bool torus_item(object* o) {
    if (token != K_STURM) return false;
    advance();
    torus_of(o)->sturm = 1;
    return true;
}

bool algebraic_item(object* o) {
    if (token == K_STURM)
        algebraic_of(o)->sturm = 1;
    else if (token == K_CLOSED)
        algebraic_of(o)->closed = 1;
    else
        return false;
    // Shared by both keywords; the branch for unknown tokens has already returned, so nothing is
    // read for those.
    advance();
    return true;
}

}  // namespace

object* torus_statement() {
    expect(K_TORUS);
    open_block block(K_TORUS);
    object* o = copy_if_named(TORUS_NAME);
    if (o == nullptr) {
        const double major = float_expr();
        expect(',');
        const double minor = float_expr();
        o = new_torus();
        // The quartic only sees the squares of the radii; the bounds, the slab test and the
        // normal need them non-negative.
        torus_of(o)->major = std::fabs(major);
        torus_of(o)->minor = std::fabs(minor);
    }
    shape_items(o, true, torus_item);
    return o;
}

object* algebraic_statement() {
    expect(K_ALGEBRAIC);
    open_block block(K_ALGEBRAIC);
    object* o = copy_if_named(ALGEBRAIC_NAME);
    if (o == nullptr) {
        // Reads the formula with both its '$' signs into the shared buffer: $x^2 - 1$ becomes x,
        // 2, ^, 1, -, five instructions.
        compile_formula();
        const formula_buffer& b = current_formula_buffer();
        o = new_algebraic();
        algebraic_data* a = algebraic_of(o);
        // The surface needs its own copy, as the next formula starts again at the front of the
        // shared buffer.
        a->formula_code = allocate_array<formula_instruction>(b.count, "poly instructions");
        for (int32_t i = 0; i < b.count; i++) a->formula_code[i] = b.code[i];
        // The cast cannot lose anything: emit_instruction raises an error before the count passes
        // INT16_MAX.
        a->instruction_count = static_cast<int16_t>(b.count);
    }
    shape_items(o, true, algebraic_item);
    return o;
}

}  // namespace zefra
