// The recursive-descent parser's shared machinery: one function per grammar symbol.
#pragma once

#include <cstdint>

#include "math/color.h"
#include "math/raymath.h"
#include "scene/token.h"

namespace zefra {

struct object;
struct texture;
struct camera;
struct image_map;

// The look-ahead token and its value.
extern int token;

void advance();
// Reads the token `code` (a character or a keyword); else a parse error that expects it (a '}'
// as the close of the innermost open block).
void expect(int code);
// A parse error at the look-ahead token. Its message stays "parse error"; its detail reads
// "found <the token>, expected <expected>" ("a float", "'{' after 'sphere'"), with the closest
// keyword or name when the token is an undeclared name.
[[noreturn]] void parse_error(const char* expected);
// The same among the items of the innermost open block: "expected <items> or '}' to close the
// '<keyword>' block opened at line <n>".
[[noreturn]] void item_error(const char* items);
// A parse error whose detail is the text as given (the look-ahead token ends what it is about).
[[noreturn]] void parse_error_saying(const char* text);

// A block of the grammar, "<keyword> { ... }", from its '{' (which the constructor reads) to
// the end of the statement that reads it: its keyword and the line of its '{' are kept on the
// statement's stack, linked to the block around it, for messages about its close. Costs a few
// stores, once per block.
class open_block {
public:
    explicit open_block(int keyword);
    ~open_block();
    open_block(const open_block&) = delete;
    open_block& operator=(const open_block&) = delete;

    // The innermost open block, or null.
    static const open_block* innermost();
    int keyword() const { return keyword_; }
    int line() const { return line_; }

private:
    int keyword_;
    int line_;
    open_block* outer_;
};

// Nesting guard: grammar symbols that can nest count their depth, which is limited like a
// parser stack.
struct nesting {
    nesting();
    ~nesting();
    nesting(const nesting&) = delete;
    nesting& operator=(const nesting&) = delete;
};
constexpr int PARSER_STACK_LIMIT = 10000;
void reset_parser();
void reset_open_blocks();

// Expressions.
double float_expr();
vector vector_expr();
// When the look-ahead starts count (1 to 6) vector literals of plain numbers separated by
// commas: reads them into out as vector_expr and expect(',') would, and returns true.
// Otherwise reads nothing and returns false.
bool plain_vector_list(vector* out, int count);
color colour_expr();
// Float conversions of option values and counts: out-of-range values are errors, not wraps.
int16_t to_int16(double f, const char* what);
int32_t to_int32(double f, const char* what);

// Blocks shared by several statements.
texture* texture_block();
void texture_items(texture* t, int closing);
image_map* image_map_block();
camera* camera_block();

// Object statements.
bool is_shape_keyword(int code);
bool is_solid_keyword(int code);
bool is_shape_name(int code);
object* shape_statement();      // the look-ahead is a shape keyword
object* object_block();         // the look-ahead is "object"
object* composite_block();      // the look-ahead is "composite"
int16_t name_kind_of_statement(int keyword);
// A copy of a declared object: a new object with copy_object from the declaration's value.
object* copy_of_declared(const declaration* d);

// Items every shape accepts ("translate", "rotate", "scale"); returns false when the look-ahead
// starts no such item.
bool transform_item(object* o);
// "inverse" and a texture block, accepted by solids and a few other shapes.
bool inverse_or_texture_item(object* o);
// The first item of a shape statement when it is a name of the statement's kind: a copy of the
// declared object; null when the look-ahead is something else.
object* copy_if_named(int name_kind);
// The items after the first up to the closing brace: translate, rotate, scale, a texture, and
// for solids "inverse"; `extra` takes the statement's own items, returning false for anything
// it does not know.
void shape_items(object* o, bool solid, bool (*extra)(object*) = nullptr);
// A rotation matrix from angles in degrees.
matrix rotation_from(vector angles);

// Each shape statement: the look-ahead is its keyword.
object* sphere_statement();
object* plane_statement();
object* light_source_statement();
object* torus_statement();
object* algebraic_statement();
object* union_statement();
object* intersection_statement();
object* box_statement();
object* quadric_statement();
object* triangle_statement();
object* smooth_triangle_statement();
object* polygon_statement();
object* disc_statement();
object* superq_statement();
object* extrusion_statement();
object* cylinder_statement();

// The formula code buffer shared by the formulas of one parse (scene/formula.h): created with
// room for one instruction at the start of parse_scene and released at its end.
void create_formula_buffer();
void release_formula_buffer();

}  // namespace zefra
