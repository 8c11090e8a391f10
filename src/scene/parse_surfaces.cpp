// The torus and algebraic-surface statements.
#include <cmath>

#include "driver/messages.h"
#include "objects/object.h"
#include "scene/formula.h"
#include "scene/parser.h"
#include "shapes/algebrai.h"
#include "shapes/torus.h"

namespace zefra {

object* torus_statement() {
    expect(K_TORUS);
    expect('{');
    object* o;
    if (token == TORUS_NAME) {
        o = copy_of_declared(token_value.name);
        advance();
    } else {
        const double major = float_expr();
        expect(',');
        const double minor = float_expr();
        o = new_torus();
        // The quartic only sees the squares of the radii; the bounds, the slab test and the
        // normal need them non-negative.
        torus_of(o)->major = std::fabs(major);
        torus_of(o)->minor = std::fabs(minor);
    }
    while (token != '}') {
        if (transform_item(o) || inverse_or_texture_item(o)) continue;
        if (token != K_STURM) parse_error();
        advance();
        torus_of(o)->sturm = 1;
    }
    advance();
    return o;
}

object* algebraic_statement() {
    expect(K_ALGEBRAIC);
    expect('{');
    object* o;
    if (token == ALGEBRAIC_NAME) {
        o = copy_of_declared(token_value.name);
        advance();
    } else {
        compile_formula();
        const formula_buffer& b = current_formula_buffer();
        o = new_algebraic();
        algebraic_data* a = algebraic_of(o);
        a->formula_code = allocate_array<formula_instruction>(b.count, "poly instructions");
        for (int32_t i = 0; i < b.count; i++) a->formula_code[i] = b.code[i];
        a->instruction_count = static_cast<int16_t>(b.count);
    }
    algebraic_data* a = algebraic_of(o);
    while (token != '}') {
        if (transform_item(o) || inverse_or_texture_item(o)) continue;
        if (token == K_STURM)
            a->sturm = 1;
        else if (token == K_CLOSED)
            a->closed = 1;
        else
            parse_error();
        advance();
    }
    advance();
    return o;
}

}  // namespace zefra
