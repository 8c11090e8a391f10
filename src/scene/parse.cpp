// The scene file, declarations, expressions, options, atmosphere, default texture, camera,
// texture and image-map blocks.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "objects/composite.h"
#include "objects/object.h"
#include "scene/parse.h"
#include "scene/parser.h"
#include "scene/predeclared.h"
#include "shading/image_map.h"
#include "shading/lights.h"
#include "shading/texture.h"
#include "world/camera.h"
#include "world/scene.h"

namespace zefra {

// Reads a scene by recursive descent with a single token of look-ahead, held in `token`, with its
// content in `token_value`. parse_scene sets up the input, the formula buffer and the predeclared
// names, runs the statements up to the end of input, then completes the scene record. Statements
// change `scene` or a declaration, and take their values from the block readers and from one
// precedence-climbing expression parser that serves floats and vectors alike. A reader is entered
// with the look-ahead on its first token and leaves it on the token after its last. Content in
// `token_value` must therefore be taken before advance().
int token = END_OF_INPUT;

namespace {

// The number of `nesting` guards now alive. The shortcuts for plain vector literals compare it
// with PARSER_STACK_LIMIT beforehand, so that a scene too deep for the ordinary path is refused
// there as well.
int nesting_depth = 0;

// What a type error says; the look-ahead token ends the expression it is about.
constexpr const char* NOT_A_FLOAT = "the expression before this is a vector, expected a float";
constexpr const char* NOT_A_VECTOR = "the expression before this is a float, expected a vector";
constexpr const char* MIXED_OPERANDS =
    "a float and a vector on either side of an operator before this: expected two floats or two "
    "vectors";

// A typed operand of the expression climber: floats and vectors share one grammar of operators.
struct operand {
    // Tells which of `v` and `f` holds the value. Code that reads one of them has to test this
    // first, because the two makers below fill the other with zero.
    bool is_vector;
    double f;
    vector v;
};

operand float_operand(double f) { return {false, f, {0, 0, 0}}; }
operand vector_operand(vector v) { return {true, 0, v}; }

operand expression(int min_precedence);
void climb(operand* left, int min_precedence);

// The binding strength of a binary operator; 0 stands for any token that is not one, which is how
// an expression finds its end without a closing token.
int precedence_of(int op) {
    switch (op) {
    case '+':
    case '-':
        return 1;
    case '*':
    case '/':
        return 2;
    case '^':
        return 3;
    default:
        return 0;
    }
}

operand primary();

// A float expression inside a vector literal. Most are a number, perhaps negated: read here
// at once, then the operators after it (usually none) as float_expr would read them. The
// nesting is counted as on the way through primary, so that the depth limit stays where it is.
double vector_component() {
    // Anything but a number or a minus sign, such as a name or a parenthesis, takes the general
    // path, which does its own nesting count and type check.
    if (token != NUMBER && token != '-') return float_expr();
    operand left;
    {
        // The guard lives only to the end of this scope, so it is released before the operators
        // are climbed, just as primary's guard is gone when primary returns to expression.
        nesting guard;  // primary's for the number or the minus sign
        if (token == NUMBER) {
            left = float_operand(token_value.number);
            advance();
        } else {
            advance();
            if (token == NUMBER) {
                nesting inner;  // primary's for the number after the sign
                left = float_operand(-token_value.number);
                advance();
            } else {
                left = primary();
                if (left.is_vector)
                    left.v = vec_negate(left.v);
                else
                    left.f = -left.f;
            }
        }
    }
    // Handles what follows the first number: in `<1+2, 0, 0>` the 1 is already in `left`, and
    // climb reads `+2` and stops at the comma, which has precedence 0.
    climb(&left, 1);
    if (left.is_vector) parse_error_saying(NOT_A_FLOAT);
    return left.f;
}

// Reads one operand without the binary operators after it. The guard bounds the recursion through
// parentheses, minus signs and vector literals, so deeply nested input ends in an error message
// instead of exhausting the stack.
operand primary() {
    nesting guard;
    switch (token) {
    case NUMBER: {
        const double f = token_value.number;
        advance();
        return float_operand(f);
    }
    case FLOAT_NAME: {
        // The cast relies on the token code of a declared name being the kind of its value.
        // declaration_statement keeps this true by setting `value` and `kind` together.
        const double f = *static_cast<double*>(token_value.name->value);
        advance();
        return float_operand(f);
    }
    case VECTOR_NAME: {
        const vector v = *static_cast<vector*>(token_value.name->value);
        advance();
        return vector_operand(v);
    }
    case K_X:
        advance();
        return vector_operand({1, 0, 0});
    case K_Y:
        advance();
        return vector_operand({0, 1, 0});
    case K_Z:
        advance();
        return vector_operand({0, 0, 1});
    case '<': {
        // A literal of plain numbers is read whole where the components' nesting (two for a
        // negated number) stays within the limit; anything else a token at a time.
        double plain[3];
        // This call's own guard is already counted, hence 2 more and not 3 as in vector_expr. When
        // the scan declines, the code below starts again from the `<`, so it depends on the
        // look-ahead still being there.
        if (nesting_depth + 2 <= PARSER_STACK_LIMIT && plain_vector_in_place(plain)) {
            advance();
            return vector_operand({plain[0], plain[1], plain[2]});
        }
        advance();
        // A colour can stand inside the brackets and becomes a plain vector: `<color red 1 green
        // 0.5>` gives (1, 0.5, 0).
        if (token == K_COLOR) {
            const color c = colour_expr();
            expect('>');
            return vector_operand({c.r, c.g, c.b});
        }
        const double x = vector_component();
        // A single component is used for all three axes: `<5>` is (5, 5, 5).
        if (token == '>') {
            advance();
            return vector_operand({x, x, x});
        }
        expect(',');
        const double y = vector_component();
        expect(',');
        const double z = vector_component();
        expect('>');
        return vector_operand({x, y, z});
    }
    case '(': {
        advance();
        operand e = expression(1);
        // Two vectors in one pair of parentheses are a dot product and yield a float: `(<1,2,3>,
        // <4,5,6>)` is 4 + 10 + 18 = 32. After a float the comma is not accepted, and expect
        // reports it.
        if (e.is_vector && token == ',') {
            advance();
            const vector b = vector_expr();
            expect(')');
            return float_operand(vec_dot(e.v, b));
        }
        expect(')');
        return e;
    }
    case '-': {
        // Unary minus binds tighter than every binary operator: -2^2 is 4.
        advance();
        operand e = primary();
        if (e.is_vector)
            e.v = vec_negate(e.v);
        else
            e.f = -e.f;
        return e;
    }
    default:
        parse_error("a float or a vector");
    }
}

// Combines two finished operands, with the operand types choosing the operation. `+` and `-` need
// equal types, `*` takes at most one vector, `/` needs a float on the right, and `^` is a power
// for floats and a cross product for vectors.
operand apply(int op, const operand& a, const operand& b) {
    switch (op) {
    case '+':
    case '-': {
        if (a.is_vector != b.is_vector) parse_error_saying(MIXED_OPERANDS);
        if (a.is_vector) return vector_operand(op == '+' ? vec_add(a.v, b.v) : vec_sub(a.v, b.v));
        return float_operand(op == '+' ? a.f + b.f : a.f - b.f);
    }
    case '*':
        if (a.is_vector && b.is_vector)
            parse_error_saying("two vectors can't be multiplied with '*' (the operands before "
                               "this): expected a float on one side");
        if (a.is_vector) return vector_operand(vec_scale(b.f, a.v));
        if (b.is_vector) return vector_operand(vec_scale(a.f, b.v));
        return float_operand(a.f * b.f);
    case '/':
        if (b.is_vector)
            parse_error_saying("a vector can't divide (the operand before this): expected a "
                               "float after '/'");
        // Only an exact zero (of either sign) is refused; a tiny divisor goes through and can give
        // a huge or infinite result.
        if (b.f == 0) error("division by zero");
        if (a.is_vector) return vector_operand(vec_scale(1.0 / b.f, a.v));
        return float_operand(a.f / b.f);
    default:  // '^'
        if (a.is_vector != b.is_vector) parse_error_saying(MIXED_OPERANDS);
        if (a.is_vector) return vector_operand(vec_cross(a.v, b.v));
        return float_operand(std::pow(a.f, b.f));
    }
}

// Reads an operand and the operators after it that bind at least as tightly as min_precedence.
// Callers that want a whole expression pass 1, the lowest precedence of an operator.
operand expression(int min_precedence) {
    operand e = primary();
    climb(&e, min_precedence);
    return e;
}

// Applies the operators after the operand *left whose precedence is at least min_precedence.
void climb(operand* left, int min_precedence) {
    for (;;) {
        const int op = token;
        const int p = precedence_of(op);
        if (p == 0 || p < min_precedence) return;
        // The right side is read with a minimum one higher for left-associative operators. In
        // `8-3-2` it takes just the 3, the loop then applies `-2` to 5, and the result is 3. For
        // `^` the minimum stays the same, so `2^3^2` reads `3^2` first and gives 2^9 = 512. In
        // `2+3*4` the right side takes `3*4`, giving 14.
        advance();
        // "^" is right-associative, the others left-associative.
        const operand right = expression(op == '^' ? p : p + 1);
        *left = apply(op, *left, right);
    }
}

// Applies one item to the colour built so far. `red`, `green` and `blue` replace a single
// component, while `rgb` and a colour name replace all three, so `red 1 rgb <0,1,0>` ends as (0,
// 1, 0).
void colour_item(color* c) {
    switch (token) {
    case K_RED:
        advance();
        c->r = float_expr();
        break;
    case K_GREEN:
        advance();
        c->g = float_expr();
        break;
    case K_BLUE:
        advance();
        c->b = float_expr();
        break;
    case K_RGB: {
        advance();
        const vector v = vector_expr();
        *c = {v.x, v.y, v.z};
        break;
    }
    case COLOUR_NAME:
        *c = *static_cast<color*>(token_value.name->value);
        advance();
        break;
    case K_ALPHA:
        // The number is parsed to get past it and its value is dropped; `c` stays as it was.
        advance();
        (void)float_expr();
        break;
    default:
        parse_error("a colour item ('red', 'green', 'blue', 'rgb', 'alpha' or a colour name)");
    }
}

// Has to list the same tokens as the cases of colour_item. A colour has no closing token, so a new
// item missing here would end the colour early and be taken for the next item of the enclosing
// block.
bool starts_colour_item(int t) {
    return t == K_RED || t == K_GREEN || t == K_BLUE || t == K_RGB || t == COLOUR_NAME ||
           t == K_ALPHA;
}

void options_statement() {
    advance();
    open_block block(K_OPTIONS);
    while (token != '}') {
        switch (token) {
        case K_TIME: {
            advance();
            const double a = float_expr();
            expect(',');
            const double b = float_expr();
            scene.time_start = a;
            scene.time_end = b;
            break;
        }
        case K_BACKGROUND:
            advance();
            // The two forms are told apart by the first token: `color` directly means a uniform
            // background and clears any gradient set earlier, while anything else is read as the
            // gradient vector with a colour after it.
            if (token == K_COLOR) {
                scene.background = colour_expr();
                scene.background_gradient = {0, 0, 0};
            } else {
                const vector g = vector_expr();
                const color c = colour_expr();
                scene.background_gradient = g;
                scene.background = c;
            }
            break;
        case K_TOLERANCE:
            advance();
            scene.tolerance = float_expr();
            break;
        case K_ITERATIONS: {
            advance();
            const int16_t n = to_int16(float_expr(), "iterations");
            // When `frames_given` is nonzero the value already in `scene.iterations` stays. The
            // number in the file is still parsed and checked for range, so a bad one is an error
            // either way.
            if (scene.frames_given == 0) scene.iterations = n;
            break;
        }
        case K_DEPTH:
            advance();
            scene.depth = to_int16(float_expr(), "depth");
            break;
        case K_ANTIALIAS:
            advance();
            scene.antialias = float_expr();
            break;
        case K_CUTOFF:
            advance();
            scene.cutoff = float_expr();
            break;
        default:
            item_error("an option ('time', 'background', 'tolerance', 'iterations', 'depth', "
                       "'antialias' or 'cutoff')");
        }
    }
    advance();
}

void atmosphere_statement() {
    advance();
    open_block block(K_ATMOSPHERE);
    // The block must hold exactly one `ambient` colour; unlike in the options block there is no
    // loop, so an empty block is an error.
    expect(K_AMBIENT);
    const color c = colour_expr();
    expect('}');
    scene.ambient_light = c;
}

void default_statement() {
    advance();
    open_block block(K_DEFAULT);
    texture* t = new_texture();
    // texture_items consumes the closing brace too, so no expect('}') may follow here.
    texture_items(t, '}');
    // The root composite holds the default texture. The old one is released only after the new one
    // has been read in full, and a later `default` block replaces an earlier one.
    free_texture(scene.root->texture);
    scene.root->texture = t;
}

void camera_statement() {
    camera* c = camera_block();
    free_camera(scene.camera);
    scene.camera = c;
}

// True for the token of a name that already has a value, whatever its kind. declaration_statement
// uses it to accept a redeclaration, where the lexer gives the name's kind and not NEW_NAME.
bool is_any_name(int t) {
    return t == FLOAT_NAME || t == VECTOR_NAME || t == CAMERA_NAME || t == TEXTURE_NAME ||
           t == COLOUR_NAME || t == IMAGE_MAP_NAME || is_shape_name(t);
}

void declaration_statement() {
    advance();
    if (token != NEW_NAME && !is_any_name(token)) parse_error("a name to declare");
    // The declaration and its place are taken before advance() moves on from the name; the mark
    // lets the redeclaration warning point at the name and not at the `=`.
    declaration* d = token_value.name;
    const token_mark name = mark_look_ahead();
    advance();
    // A name keeps the kind NEW_NAME until its value is complete. `declare a = a` with a new `a`
    // is therefore a parse error, while with an old `a` the right side reads the old value.
    const bool redeclared = d->kind != NEW_NAME;
    if (redeclared && !quiet_redeclaration(d)) {
        point_next_message_at(name);
        warning("redeclaration of %s", d->name);
    }
    expect('=');
    // The old value stays readable while the new one is built (it may be named in it), and is
    // released once the new value is complete.
    void* value = nullptr;
    int16_t kind;
    if (token == K_OBJECT) {
        value = object_block();
        kind = OBJECT_NAME;
    } else if (token == K_COMPOSITE) {
        value = composite_block();
        kind = COMPOSITE_NAME;
    } else if (is_shape_keyword(token)) {
        // The kind is derived from the keyword in the look-ahead, so it has to be found before
        // shape_statement consumes that keyword.
        kind = name_kind_of_statement(token);
        value = shape_statement();
    } else if (token == K_TEXTURE) {
        value = texture_block();
        kind = TEXTURE_NAME;
    } else if (token == K_IMAGE_MAP) {
        value = image_map_block();
        kind = IMAGE_MAP_NAME;
    } else if (token == K_COLOR) {
        color* c = new_color();
        *c = colour_expr();
        value = c;
        kind = COLOUR_NAME;
    } else if (token == K_CAMERA) {
        value = camera_block();
        kind = CAMERA_NAME;
    } else {
        // The type of the result decides the kind of the name: `declare a = 2*<1,0,0>` makes `a` a
        // vector, `declare a = 2*3` a float.
        const operand e = expression(1);
        if (e.is_vector) {
            vector* v = new_vector();
            *v = e.v;
            value = v;
            kind = VECTOR_NAME;
        } else {
            double* f = new_float();
            *f = e.f;
            value = f;
            kind = FLOAT_NAME;
        }
    }
    // Must come before the two assignments below, which overwrite the old value's pointer and
    // kind. The new kind may differ from the old one, and the name then gives a different token
    // from here on.
    if (redeclared) free_declared_value(d);
    d->value = value;
    d->kind = kind;
}

void statement() {
    if (is_shape_keyword(token) || token == K_COMPOSITE || token == K_OBJECT) {
        object* o;
        if (token == K_COMPOSITE)
            o = composite_block();
        else if (token == K_OBJECT)
            o = object_block();
        else
            o = shape_statement();
        composite_add(scene.root, o);
        // Counts the objects written as statements of their own; the members inside a composite
        // are not added here.
        scene.toplevel_objects++;
        return;
    }
    switch (token) {
    case K_CAMERA:
        camera_statement();
        break;
    case K_DECLARE:
        declaration_statement();
        break;
    case K_OPTIONS:
        options_statement();
        break;
    case K_DEFAULT:
        default_statement();
        break;
    case K_ATMOSPHERE:
        atmosphere_statement();
        break;
    default:
        parse_error("a statement (an object, 'camera', 'declare', 'options', 'default' or "
                    "'atmosphere')");
    }
}

void scene_file() {
    // Loads the first look-ahead token, which each statement expects to find in place.
    advance();
    while (token != END_OF_INPUT) statement();
}

}  // namespace

nesting::nesting() {
    // The count goes up before the test, so a depth equal to PARSER_STACK_LIMIT is still allowed
    // and the next level is the error. The shortcuts use `<=` to match this.
    if (++nesting_depth > PARSER_STACK_LIMIT) error("parser stack overflow");
}

nesting::~nesting() { nesting_depth--; }

// Puts the depth, the chain of open blocks and the look-ahead back to their starting state,
// whatever an earlier parse left in them.
void reset_parser() {
    nesting_depth = 0;
    reset_open_blocks();
    token = END_OF_INPUT;
}

void advance() { token = next_token(); }

double float_expr() {
    const operand e = expression(1);
    if (e.is_vector) parse_error_saying(NOT_A_FLOAT);
    return e.f;
}

vector vector_expr() {
    // A literal of plain numbers read whole as primary would read it (at the depth its guard
    // and the components' nesting reach), without the calls down to it; operators after it
    // climb as in expression.
    double plain[3];
    // The 3 levels are primary's own guard and the two that a negated component needs. Nearer to
    // the limit the ordinary path runs and decides whether the scene is too deep.
    if (token == '<' && nesting_depth + 3 <= PARSER_STACK_LIMIT && plain_vector_in_place(plain)) {
        advance();
        operand e = vector_operand({plain[0], plain[1], plain[2]});
        if (precedence_of(token) != 0) climb(&e, 1);
        if (!e.is_vector) parse_error_saying(NOT_A_VECTOR);
        return e.v;
    }
    const operand e = expression(1);
    if (!e.is_vector) parse_error_saying(NOT_A_VECTOR);
    return e.v;
}

bool plain_vector_list(vector* out, int count) {
    // Read as vector_expr and expect(',') would read them, in one scan: each literal is
    // followed by a comma but the last, after which operators climb as in vector_expr.
    constexpr int MOST = 6;
    // Callers must ask for 1 to 6 vectors, the size of the local array; smooth_triangle uses all
    // 6.
    ZEFRA_ASSERT(count >= 1 && count <= MOST);
    double plain[MOST][3];
    // On false, `out` is untouched and the caller reads the vectors one by one from the same `<`.
    if (token != '<' || nesting_depth + 3 > PARSER_STACK_LIMIT ||
        !plain_vectors_in_place(plain, count))
        return false;
    advance();
    for (int k = 0; k < count; k++) out[k] = {plain[k][0], plain[k][1], plain[k][2]};
    // Only the last literal can have operators after it: in `<0,0,0>, <1,0,0>, <0,1,0>*2` the
    // third vector becomes (0, 2, 0).
    if (precedence_of(token) != 0) {
        operand e = vector_operand(out[count - 1]);
        climb(&e, 1);
        if (!e.is_vector) parse_error_saying(NOT_A_VECTOR);
        out[count - 1] = e.v;
    }
    return true;
}

// Starts from black and applies items until a token that is none, so components not named are 0
// and a bare `color` is black.
color colour_expr() {
    expect(K_COLOR);
    color c = {0, 0, 0};
    while (starts_colour_item(token)) colour_item(&c);
    return c;
}

// Cuts the fraction off before the range check: 32767.9 passes as 32767, 32768 is an error. The
// condition is written negated so that a NaN, which fails both comparisons, is an error too and
// does not reach the cast.
int16_t to_int16(double f, const char* what) {
    const double t = std::trunc(f);
    if (!(t >= INT16_MIN && t <= INT16_MAX)) error("%s out of range", what);
    return static_cast<int16_t>(t);
}

int32_t to_int32(double f, const char* what) {
    const double t = std::trunc(f);
    if (!(t >= INT32_MIN && t <= INT32_MAX)) error("%s out of range", what);
    return static_cast<int32_t>(t);
}

// Takes the angles about x, y and z in degrees, one per component of the vector.
matrix rotation_from(vector angles) {
    matrix m;
    rotation_matrix_deg(&m, angles.x, angles.y, angles.z);
    return m;
}

texture* texture_block() {
    nesting guard;
    expect(K_TEXTURE);
    open_block block(K_TEXTURE);
    texture* t = new_texture();
    texture_items(t, '}');
    return t;
}

// Reads items up to and including the token `closing`. A texture name may come first and is
// copied, so the items after it change this texture and not the declared one. Items act in file
// order on what the earlier ones left. Cases that read their whole value end in `continue`; the
// coefficients end in `break` and share the code after the switch.
void texture_items(texture* t, int closing) {
    if (token == TEXTURE_NAME) {
        copy_texture(t, static_cast<texture*>(token_value.name->value));
        advance();
    }
    while (token != closing) {
        color* coefficient = nullptr;
        switch (token) {
        case K_COLOR:
            texture_set_pigment(t, colour_expr());
            continue;
        case K_AMBIENT:
            coefficient = &t->ambient;
            break;
        case K_DIFFUSE:
            coefficient = &t->diffuse;
            break;
        case K_SPECULAR:
            coefficient = &t->specular;
            break;
        case K_REFLECTION:
            coefficient = &t->reflection;
            break;
        case K_REFRACTION:
            coefficient = &t->refraction;
            break;
        case K_ROUGHNESS:
            advance();
            t->roughness = float_expr();
            continue;
        case K_BRILLIANCE:
            advance();
            t->brilliance = float_expr();
            continue;
        case K_IOR:
            advance();
            t->ior = float_expr();
            continue;
        case K_REFLECT_ANGLE:
            advance();
            // Angles are given in degrees in the scene and stored in radians.
            t->reflect_angle = deg_to_rad(float_expr());
            continue;
        case K_REFRACT_ANGLE:
            advance();
            t->refract_angle = deg_to_rad(float_expr());
            continue;
        case K_IMAGE_MAP:
            texture_set_image_map(t, image_map_block());
            continue;
        case K_TRANSLATE:
            advance();
            texture_translate(t, vector_expr());
            continue;
        case K_ROTATE: {
            advance();
            const matrix m = rotation_from(vector_expr());
            texture_rotate(t, &m);
            continue;
        }
        case K_SCALE:
            advance();
            texture_scale(t, vector_expr());
            continue;
        default:
            item_error("a texture item");
        }
        // The five coefficients accept either a colour, stored as it is, or a single number, which
        // goes through texture_coefficient_number.
        advance();
        if (token == K_COLOR)
            *coefficient = colour_expr();
        else
            texture_coefficient_number(t, coefficient, float_expr());
    }
    advance();
}

image_map* image_map_block() {
    expect(K_IMAGE_MAP);
    open_block block(K_IMAGE_MAP);
    image_map* map = new_image_map();
    if (token == K_TGA || token == K_GIF) {
        const bool tga = token == K_TGA;
        advance();
        if (token != STRING) parse_error("the picture's file name in quotes");
        char name[TOKEN_VALUE_SIZE];
        std::memcpy(name, token_value.string, sizeof name);
        // Found like an include; the picture is cached by the path it was found at.
        const std::string path = find_named_file(name);
        // A picture that opens nowhere: the message of its reader says why.
        if (access(path.c_str(), R_OK) != 0) describe_failure(name);
        map->image = tga ? read_tga(path.c_str()) : read_gif(path.c_str());
        // Clears the description set for a failing reader, so that it does not stick to a later,
        // unrelated message. The look-ahead moves on only after this, and so is still the file
        // name while the picture is read.
        describe_next_message("");
        advance();
    } else if (token == IMAGE_MAP_NAME) {
        copy_image_map(map, static_cast<image_map*>(token_value.name->value));
        advance();
    } else {
        parse_error("'tga', 'gif' or an image_map name");
    }
    while (token != '}') {
        switch (token) {
        case K_MAP_TYPE: {
            advance();
            // The fraction is cut off first, so 2.9 selects 2 and -0.5 selects 0. The negated test
            // also rejects a NaN before the cast to an integer.
            const double f = std::trunc(float_expr());
            if (!(f >= 0 && f <= 3)) error("unknown maptype");
            map->mapping = static_cast<map_type>(static_cast<int>(f));
            break;
        }
        case K_INTERPOLATE:
            // to_int32 cuts the fraction off before the comparison with 0, so 0.5 counts as 0 and
            // leaves interpolation off.
            advance();
            // Kept in 8 bits as a flag: any nonzero value interpolates.
            map->interpolate = to_int32(float_expr(), "interpolate") != 0;
            break;
        case K_ONCE:
            advance();
            map->once = 1;
            break;
        case K_UVRANGE: {
            advance();
            const double u = float_expr();
            expect(',');
            map->u_range = u;
            map->v_range = float_expr();
            break;
        }
        case K_UVOFFSET: {
            advance();
            const double u = float_expr();
            expect(',');
            map->u_offset = u;
            map->v_offset = float_expr();
            break;
        }
        case K_UVSWAP:
            advance();
            map->swap_uv = 1;
            break;
        default:
            item_error("an image_map item ('map_type', 'interpolate', 'once', 'uvrange', "
                       "'uvoffset' or 'uvswap')");
        }
    }
    advance();
    return map;
}

// Builds a new camera, starting from a copy when a camera name comes first. Items take effect in
// file order: look_at, fov and the transformations work on the camera as the earlier items left
// it, so changing their order can change the view.
camera* camera_block() {
    expect(K_CAMERA);
    open_block block(K_CAMERA);
    camera* c = new_camera();
    if (token == CAMERA_NAME) {
        copy_camera(c, static_cast<camera*>(token_value.name->value));
        advance();
    }
    while (token != '}') {
        switch (token) {
        case K_LOCATION:
            advance();
            c->location = vector_expr();
            break;
        case K_DIRECTION:
            advance();
            c->direction = vector_expr();
            break;
        case K_SKY:
            advance();
            c->sky = vector_expr();
            break;
        case K_LOOK_AT:
            advance();
            camera_look_at(c, vector_expr());
            break;
        case K_FOV:
            advance();
            // The angle is converted at once and only the half width is stored, using the camera
            // as it stands at this item.
            c->half_width = fov_to_half_width(c, float_expr());
            break;
        case K_ASPECT:
            advance();
            c->aspect = float_expr();
            break;
        case K_TRANSLATE:
            advance();
            camera_translate(c, vector_expr());
            break;
        case K_ROTATE: {
            advance();
            const matrix m = rotation_from(vector_expr());
            camera_rotate(c, &m);
            break;
        }
        case K_SCALE:
            advance();
            camera_scale(c, vector_expr());
            break;
        default:
            item_error("a camera item");
        }
    }
    advance();
    return c;
}

// The order matters: the names must exist before the first statement is read, and the lights and
// the root object can be handled only when all statements are in. The declarations and the shared
// formula buffer serve the reading alone and are released last.
void parse_scene(const char* name) {
    reset_parser();
    open_main_scene_file(name);
    create_formula_buffer();
    predeclare_names();
    scene_file();
    collect_lights(composite_children(scene.root));
    // Checked before the division below, which would otherwise divide by zero for 0 samples.
    if (scene.iterations < 1)
        error("the number of samples per pixel must be at least 1, not %d", scene.iterations);
    // A negative value asks for a threshold derived from the sample count: 4 samples give 1 - 1/4
    // = 0.75, and 1 sample gives 0.
    if (scene.antialias < 0) scene.antialias = 1 - 1.0 / scene.iterations;
    precompute_object(scene.root);
    free_declarations();
    release_formula_buffer();
}

}  // namespace zefra
