// Parse errors: what the look-ahead token is, what the grammar expected there, and the blocks
// open around it.
#include <cstdio>
#include <string>

#include "base/messages.h"
#include "scene/detail.h"
#include "scene/parser.h"

namespace zefra {

namespace {

// The open blocks, each on the stack of the statement that reads it, linked outwards.
open_block* innermost_block = nullptr;

// What the look-ahead token of a declared name's kind is called.
const char* name_kind_text(int kind) {
    switch (kind) {
    case FLOAT_NAME:
        return "float";
    case VECTOR_NAME:
        return "vector";
    case COLOUR_NAME:
        return "colour";
    case TEXTURE_NAME:
        return "texture";
    case IMAGE_MAP_NAME:
        return "image_map";
    case CAMERA_NAME:
        return "camera";
    case SPHERE_NAME:
        return "sphere";
    case PLANE_NAME:
        return "plane";
    case QUADRIC_NAME:
        return "quadric";
    case BOX_NAME:
        return "box";
    case LIGHT_NAME:
        return "light_source";
    case TRIANGLE_NAME:
        return "triangle";
    case SMOOTH_TRIANGLE_NAME:
        return "smooth_triangle";
    case TORUS_NAME:
        return "torus";
    case POLYGON_NAME:
        return "polygon";
    case DISC_NAME:
        return "disc";
    case SUPERQ_NAME:
        return "superq";
    case EXTRUSION_NAME:
        return "extrusion";
    case ALGEBRAIC_NAME:
        return "algebraic";
    case UNION_NAME:
        return "union";
    case INTERSECTION_NAME:
        return "intersection";
    case COMPOSITE_NAME:
        return "composite";
    default:
        return "object";
    }
}

std::string quoted(const char* text) { return std::string("'") + text + "'"; }

// A token code as the grammar writes it: "'{'", "'sphere'".
std::string code_text(int code) {
    if (code >= FIRST_KEYWORD && code < NUMBER) return quoted(keyword_text(code));
    const char c[2] = {static_cast<char>(code), '\0'};
    return quoted(c);
}

// The look-ahead token as a message describes it.
std::string found_text() {
    char text[64];
    switch (token) {
    case END_OF_INPUT:
        return "the end of the scene";
    case NUMBER:
        std::snprintf(text, sizeof text, "the number %g", token_value.number);
        return text;
    case STRING:
        return std::string("the string \"") + token_value.string + "\"";
    case NEW_NAME:
        return "the undeclared name " + quoted(token_value.name->name);
    default:
        break;
    }
    if (token >= FIRST_KEYWORD && token < NUMBER) return code_text(token);
    if (token > NUMBER) {
        return std::string("the ") + name_kind_text(token) + " name " +
               quoted(token_value.name->name);
    }
    if (token > ' ' && token < 0x7F) return code_text(token);
    std::snprintf(text, sizeof text, "the byte 0x%02X", static_cast<unsigned>(token));
    return text;
}

// The close of the innermost open block, as expected.
std::string block_close() {
    const open_block* b = open_block::innermost();
    if (b == nullptr) return "'}'";
    return "'}' to close the " + code_text(b->keyword()) + " block opened at line " +
           std::to_string(b->line());
}

[[noreturn]] void report(std::string description) {
    // An undeclared name is perhaps a keyword or a name misspelt.
    if (token == NEW_NAME) {
        std::string near = closest_word(token_value.name->name);
        if (!near.empty()) suggest_in_next_message(std::move(near));
    }
    // At the end of the scene the main file is closed: the message points just past its end.
    if (token == END_OF_INPUT) point_next_message_at(mark_end_of_scene());
    describe_next_message(std::move(description));
    error("parse error");
}

}  // namespace

void parse_error(const char* expected) {
    report("found " + found_text() + ", expected " + expected);
}

void item_error(const char* items) {
    report("found " + found_text() + ", expected " + items + " or " + block_close());
}

void parse_error_saying(const char* text) { report(text); }

namespace {

// The error paths of expect and open_block, kept out of their callers.
[[noreturn, gnu::cold, gnu::noinline]] void expected_code(int code) {
    const std::string expected = code == '}' ? block_close() : code_text(code);
    parse_error(expected.c_str());
}

[[noreturn, gnu::cold, gnu::noinline]] void expected_brace(int keyword) {
    const std::string expected = "'{' after " + code_text(keyword);
    parse_error(expected.c_str());
}

}  // namespace

void expect(int code) {
    if (token != code) [[unlikely]]
        expected_code(code);
    advance();
}

open_block::open_block(int keyword)
    : keyword_(keyword), line_(line_number), outer_(innermost_block) {
    if (token != '{') [[unlikely]]
        expected_brace(keyword);
    innermost_block = this;
    advance();
}

open_block::~open_block() { innermost_block = outer_; }

const open_block* open_block::innermost() { return innermost_block; }

void reset_open_blocks() { innermost_block = nullptr; }

}  // namespace zefra
