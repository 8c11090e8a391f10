// The formula compiler, a precedence climber of its own: "=" lowest and non-associative, then
// "+" "-", then "*", then "^" (right-associative), then unary "-". Each instruction is emitted
// when its rule is complete, which gives the reverse-Polish order.
#include <cstdint>

#include "base/messages.h"
#include "scene/formula.h"
#include "scene/parser.h"

namespace zefra {

namespace {

formula_buffer buffer = {nullptr, 0, 0};

// An algebraic surface keeps its instruction count in 16 bits.
constexpr int32_t MAX_INSTRUCTIONS = INT16_MAX;

void emit_constant(double c) {
    formula_instruction in;
    in.opcode = PUSH_CONST;
    in.operand.constant = c;
    emit_instruction(in);
}

void emit_variable(int16_t opcode) {
    formula_instruction in;
    in.opcode = opcode;
    in.operand.constant = 0;
    emit_instruction(in);
}

void emit_operator(char op) {
    formula_instruction in;
    in.opcode = APPLY_OP;
    in.operand.constant = 0;
    in.operand.op = op;
    emit_instruction(in);
}

int precedence_of(int op) {
    switch (op) {
    case '=':
        return 1;
    case '+':
    case '-':
        return 2;
    case '*':
        return 3;
    case '^':
        return 4;
    default:
        return 0;
    }
}

void formula_expr(int min_precedence);

// An atom, a parenthesised formula or a negation, which binds tighter than every operator:
// -x^2 is (-x)^2. Every level of nesting passes through here, so the guard bounds the depth.
void formula_primary() {
    nesting guard;
    switch (token) {
    case NUMBER:
        emit_constant(token_value.number);
        advance();
        return;
    case FLOAT_NAME:
        emit_constant(*static_cast<double*>(token_value.name->value));
        advance();
        return;
    case K_X:
        emit_variable(PUSH_X);
        advance();
        return;
    case K_Y:
        emit_variable(PUSH_Y);
        advance();
        return;
    case K_Z:
        emit_variable(PUSH_Z);
        advance();
        return;
    case '(':
        advance();
        formula_expr(1);
        expect(')');
        return;
    case '-':
        advance();
        formula_primary();
        emit_operator('n');
        return;
    default:
        parse_error("a number, a float name, 'x', 'y', 'z', '(' or '-' in the formula");
    }
}

void formula_expr(int min_precedence) {
    formula_primary();
    bool equation = false;
    for (;;) {
        const int op = token;
        const int p = precedence_of(op);
        if (p == 0 || p < min_precedence) return;
        // "=" is non-associative: a = b = c is a syntax error.
        if (op == '=') {
            if (equation) parse_error_saying("a formula has at most one '='");
            equation = true;
        }
        advance();
        formula_expr(op == '^' ? p : p + 1);
        if (op == '^' && buffer.code[buffer.count - 1].opcode != PUSH_CONST)
            error("^ must have integer");
        // The equation a = b is the formula a - b.
        emit_operator(op == '=' ? '-' : static_cast<char>(op));
    }
}

}  // namespace

void create_formula_buffer() {
    release_formula_buffer();
    buffer.code = allocate_array<formula_instruction>(1, "poly code");
    buffer.capacity = 1;
    buffer.count = 0;
}

void release_formula_buffer() {
    release_array(buffer.code);
    buffer = {nullptr, 0, 0};
}

const formula_buffer& current_formula_buffer() { return buffer; }

void emit_instruction(formula_instruction in) {
    ZEFRA_ASSERT(buffer.code != nullptr);
    if (buffer.count >= MAX_INSTRUCTIONS) error("formula too long");
    buffer.code[buffer.count++] = in;
    if (buffer.count == buffer.capacity) {
        const int32_t capacity = buffer.capacity * 2;
        formula_instruction* code =
            allocate_array<formula_instruction>(capacity, "input polycode instructions.");
        for (int32_t i = 0; i < buffer.count; i++) code[i] = buffer.code[i];
        release_array(buffer.code);
        buffer.code = code;
        buffer.capacity = capacity;
    }
}

void compile_formula() {
    expect('$');
    buffer.count = 0;
    formula_expr(1);
    expect('$');
}

}  // namespace zefra
