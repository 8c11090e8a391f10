// The tokenizer: characters from the scene file (and its includes) to tokens, and the names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zefra {

// Token codes: 0 is the end of input, 1..255 a single character, then the keywords, NUMBER,
// STRING and one code per kind of name.
enum token_code : int {
    END_OF_INPUT = 0,
    FIRST_KEYWORD = 256,
    K_ALGEBRAIC = FIRST_KEYWORD,
    K_ALPHA,
    K_AMBIENT,
    K_ANTIALIAS,
    K_ASPECT,
    K_ATMOSPHERE,
    K_ATTENUATION,
    K_BACKGROUND,
    K_BLUE,
    K_BOUNDED_BY,
    K_BOX,
    K_BRILLIANCE,
    K_CAMERA,
    K_CLIPPED_BY,
    K_CLOSED,
    K_COLOR,
    K_COMPOSITE,
    K_CUTOFF,
    K_CYLINDER,
    K_DECLARE,
    K_DEFAULT,
    K_DEPTH,
    K_DIFFUSE,
    K_DIRECTION,
    K_DISC,
    K_EXTRUSION,
    K_FOV,
    K_GIF,
    K_GREEN,
    K_IMAGE_MAP,
    K_INCLUDE,
    K_INTERPOLATE,
    K_INTERSECTION,
    K_INVERSE,
    K_IOR,
    K_ITERATIONS,
    K_LIGHT_SOURCE,
    K_LOCATION,
    K_LOOK_AT,
    K_MAP_TYPE,
    K_OBJECT,
    K_ONCE,
    K_OPEN,
    K_OPTIONS,
    K_PLANE,
    K_POINT_AT,
    K_POLYGON,
    K_QUADRIC,
    K_RADIUS,
    K_RED,
    K_REFLECT_ANGLE,
    K_REFLECTION,
    K_REFRACT_ANGLE,
    K_REFRACTION,
    K_RGB,
    K_ROTATE,
    K_ROUGHNESS,
    K_SCALE,
    K_SKY,
    K_SMOOTH_TRIANGLE,
    K_SPECULAR,
    K_SPEED,
    K_SPHERE,
    K_SPOTLIGHT,
    K_STURM,
    K_SUPERQ,
    K_TEXTURE,
    K_TGA,
    K_TIGHTNESS,
    K_TIME,
    K_TOLERANCE,
    K_TORUS,
    K_TRANSLATE,
    K_TRIANGLE,
    K_UNION,
    K_UVOFFSET,
    K_UVRANGE,
    K_UVSWAP,
    K_X,
    K_Y,
    K_Z,
    NUMBER,
    STRING,
    // Name kinds: the tokenizer returns a name's current kind.
    NEW_NAME,
    FLOAT_NAME,
    VECTOR_NAME,
    COLOUR_NAME,
    TEXTURE_NAME,
    IMAGE_MAP_NAME,
    CAMERA_NAME,
    SPHERE_NAME,
    PLANE_NAME,
    QUADRIC_NAME,
    BOX_NAME,
    LIGHT_NAME,
    TRIANGLE_NAME,
    SMOOTH_TRIANGLE_NAME,
    TORUS_NAME,
    POLYGON_NAME,
    DISC_NAME,
    SUPERQ_NAME,
    EXTRUSION_NAME,
    ALGEBRAIC_NAME,
    UNION_NAME,
    INTERSECTION_NAME,
    COMPOSITE_NAME,
    OBJECT_NAME,
    NO_KEYWORD = -1,
};

constexpr int TOKEN_VALUE_SIZE = 200;
constexpr int NAME_SIZE = 100;  // names and include names: at most 99 characters

struct declaration {
    char* name;
    void* value;
    int16_t kind;
    declaration* next;
};

union token_value_cell {
    double number;
    declaration* name;
    char string[TOKEN_VALUE_SIZE];
};

extern token_value_cell token_value;
extern int16_t line_number;
extern int32_t lines_read;

bool scene_file_is_open();
// Opens the main scene file (clearing the include stack) or an included one.
void open_main_scene_file(const char* name);
// An included name that cannot be opened as written is looked for in the folder of the file
// that includes it, then in each -L folder (scene.include_folders) in order.
void open_scene_file(const char* name);
// The path by which a file named in the scene opens, searched like an include; the name as
// written when it opens nowhere (its reader then reports it).
std::string find_named_file(const char* name);
void close_scene_file();
int next_token();
// After a '<' token: a vector literal of plain numbers, each perhaps after a minus sign, lying
// whole in the block read (blanks and newlines between, no comments): its components are read
// with the closing '>' and true returned. Otherwise nothing is read and false returned.
bool plain_vector_in_place(double out[3]);
// After a '<' token: count such literals, the first one's '<' read, separated by commas (with
// blanks and newlines around them): all are read, up to the last '>', and true returned.
// Otherwise nothing is read and false returned.
bool plain_vectors_in_place(double (*out)[3], int count);
// The value of a number's text as the tokenizer reads it (digits, an optional fraction and
// exponent; no sign): the nearest double. Out of range is a fatal error naming the text.
double scene_number(const char* text, std::size_t length);
int find_keyword(const char* word);
int keyword_count();
// The spellings of the keyword table, in its order ("color" and "colour" both); null past
// its end.
const char* keyword_spelling(int index);
const char* keyword_text(int code);
declaration* find_declaration(const char* name);
declaration* add_declaration(const char* name);
declaration* declaration_list();
// Releases a declared value according to its kind (used on redeclaration and at the end).
void free_declared_value(declaration* d);
void free_declarations();
// Drops every declaration, declared or not (after an error caught in-process).
void forget_declarations();
// Closes every open file and forgets the tokenizer's state (after an error caught in-process).
void reset_tokenizer();

// The main scene file named "-" is standard input, called "<stdin>" in messages.
constexpr const char* STANDARD_INPUT = "-";
constexpr const char* STANDARD_INPUT_NAME = "<stdin>";
// What the scene "-" is read from: standard input itself, unless a reader is set (zefra-mpi
// gives every process the text that process 0 read). A reader returns the stream to read, which
// is closed with the scene, or null with errno set.
using standard_input_reader = FILE* (*)();
void set_standard_input_reader(standard_input_reader reader);
bool standard_input_has_reader();

// A token's place in the scene, for a message that points at it. Taking one costs a few loads
// and stores; the line and column are worked out only when a message needs them.
struct token_mark {
    const void* file = nullptr;  // null: nowhere
    int64_t offset = 0;          // from the start of the file
    int line = 0;
};
// The start of the look-ahead token (the token read last); nowhere when no file is open.
token_mark mark_look_ahead();
// Just past the main file's last character once it has been read to its end.
token_mark mark_end_of_scene();
// The next message points at the mark instead of the look-ahead token.
void point_next_message_at(const token_mark& mark);

// What a message shows of a place: the file's name, the token's line, the characters of that
// line before and from the token (as far as they are at hand; 4 KB at most on either side), and
// the includes that led to the
// file, each with the line of its "include", innermost first.
struct token_source {
    std::string file;
    int line = 0;
    std::string before;
    long long hidden = 0;  // characters of the line before `before` that are not at hand
    std::string after;
    std::vector<std::pair<std::string, int>> included_from;
};
// The source of the mark, else of the place given to point_next_message_at (used up), else of
// the look-ahead token; false when it is in no file that is still being read.
bool source_of(std::optional<token_mark> mark, token_source* out);

}  // namespace zefra
