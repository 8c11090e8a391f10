// The formula compiler: an algebraic formula between two "$" characters becomes reverse-Polish
// instructions in one growing buffer shared by all formulas of a parse.
#pragma once

#include <cstdint>

#include "shapes/algebraic.h"

namespace zefra {

struct formula_buffer {
    formula_instruction* code;
    int32_t count;
    int32_t capacity;  // always above count: there is a free slot for the next instruction
};

// create_formula_buffer and release_formula_buffer are declared in scene/parser.h.
const formula_buffer& current_formula_buffer();

// Appends one instruction, doubling the buffer when it is full. A formula longer than an
// algebraic surface can hold (32767 instructions) is an error.
void emit_instruction(formula_instruction in);

// formula := "$" formula_expr "$"; the look-ahead is the opening "$". Leaves the formula's
// instructions at the start of the buffer.
void compile_formula();

}  // namespace zefra
