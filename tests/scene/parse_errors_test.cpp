/*
 * Feeds faulty scene texts to the parser and checks the explanation it writes to standard error:
 * position, what was found, what was expected, the source line, a caret and the chain of includes.
 * Most tests go through parse_with_detail, which runs a whole parse and keeps the exit status and
 * the two output streams apart; lines_of and caret_column then take the detail to pieces for the
 * tables of cases. The last two tests call show_line and edit_distance directly. A status of 1
 * stands for a reported error, -1 for a parse that ran through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scene/detail.h"
#include "support/fatal.h"

using zefra_test::parse_text;

namespace {

// The two streams are held separately because the short message belongs on standard output and the
// detail on standard error, and the tests check that neither leaks into the other.
struct detail {
    int status;
    std::string out;
    std::string err;
};

// extra lists further files as pairs of name and contents, which the scene can then reach by
// include.
detail parse_with_detail(const std::string& text,
                         const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    // The capture has to start before the parse and be ended by GetCapturedStderr: googletest
    // allows one capture of standard error at a time and aborts on a second start.
    testing::internal::CaptureStderr();
    const zefra_test::exit_outcome o = parse_text(text, extra);
    // The parse is over by now, so the captured text is complete.
    return {o.status, o.out, testing::internal::GetCapturedStderr()};
}

// The lines of the detail.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // When no newline is left, end is npos and end - at is far larger than the text; substr
        // cuts the count to what remains.
        lines.push_back(text.substr(at, end - at));
        // Stepping past the newline means that a final one adds no empty line: "a\nb\n" gives a
        // and b, while "a\n\nb" keeps the empty line in the middle.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The caret's column in the detail (1 for the first character of the source line shown), or 0
// when no caret is shown.
int caret_column(const std::vector<std::string>& lines) {
    return lines.size() >= 3 && lines[2].find('^') != std::string::npos
               ? static_cast<int>(lines[2].find('^')) - 1
               : 0;
}

// first_line includes the line and column as well as the words, and caret repeats the column, so a
// case that shows its source line also checks that the two agree.
struct error_case {
    std::string text;
    std::string first_line;  // the detail's first line, after "  scene.r:"
    int caret;               // 0: no source line (an empty line at the end of the scene)
};

// Where the fault is the type of an expression, the position is that of the token after it,
// because the parser must read that token to know the expression has ended: in "camera { location
// 1 + 2 }" the closing brace at column 25 is marked. The scene with a zero byte gives its length,
// 11, to the string, since a plain literal would end at that byte.
TEST(ParseErrors, EveryKindSaysWhatItFoundAndExpected) {
    // Its length of 23 characters is built into the expected columns: after "object { " (9) and a
    // space, 'radius' starts at 9 + 23 + 1 + 1 = 34. Changing this text shifts those numbers.
    const std::string sphere = "sphere { <0, 0, 0>, 1 }";
    // Two cases run into the end of the scene. After a final newline the position is 3:1 on an
    // empty line, so no source is shown and caret is 0; the atmosphere scene has no final newline,
    // so its line of 32 characters is shown with the caret just past it, at 33.
    const std::vector<error_case> cases = {
        {"} ", "1:1: found '}', expected a statement (an object, 'camera', 'declare', 'options', "
               "'default' or 'atmosphere')", 1},
        {"\"text\"", "1:1: found the string \"text\", expected a statement (an object, 'camera', "
                     "'declare', 'options', 'default' or 'atmosphere')", 1},
        {"sphere <0, 0, 0>, 1 }", "1:8: found '<', expected '{' after 'sphere'", 8},
        {"sphere { <0, 0, 0> 1 }", "1:20: found the number 1, expected ','", 20},
        {"sphere { <0, 0, 0>, 1 radius 2 }",
         "1:23: found 'radius', expected an item of the shape or '}' to close the 'sphere' block "
         "opened at line 1", 23},
        {"object {\n  " + sphere + "\n  texture { ambient 1 }\nobject {",
         "4:1: found 'object', expected an object item or '}' to close the 'object' block "
         "opened at line 1", 1},
        {"object {\n  " + sphere + "\n",
         "3:1: found the end of the scene, expected an object item or '}' to close the 'object' "
         "block opened at line 1", 0},
        {"declare A = )", "1:13: found ')', expected a float or a vector", 13},
        {"declare T = texture { }\nsphere { T }",
         "2:10: found the texture name 'T', expected a float or a vector", 10},
        {"sphere { \x01 }", "1:10: found the byte 0x01, expected a float or a vector", 10},
        {std::string("sphere {\0 }", 11), "1:9: found the byte 0x00, which starts no token", 9},
        {"sphere { <0, 0, 0>, <1, 1, 1> }",
         "1:31: the expression before this is a vector, expected a float", 31},
        {"camera { location 1 + 2 }",
         "1:25: the expression before this is a float, expected a vector", 25},
        {"declare A = 1 + x camera { }",
         "1:19: a float and a vector on either side of an operator before this: expected two "
         "floats or two vectors", 19},
        {"declare A = x * y camera { }",
         "1:19: two vectors can't be multiplied with '*' (the operands before this): expected a "
         "float on one side", 19},
        {"declare A = 1 / x camera { }",
         "1:19: a vector can't divide (the operand before this): expected a float after '/'", 19},
        {"declare 1 = 2", "1:9: found the number 1, expected a name to declare", 9},
        {"options { speed 1 }",
         "1:11: found 'speed', expected an option ('time', 'background', 'tolerance', "
         "'iterations', 'depth', 'antialias' or 'cutoff') or '}' to close the 'options' block "
         "opened at line 1", 11},
        {"atmosphere { ambient color red 1", "1:33: found the end of the scene, expected '}' to "
                                             "close the 'atmosphere' block opened at line 1", 33},
        {"default { sphere }", "1:11: found 'sphere', expected a texture item or '}' to close "
                               "the 'default' block opened at line 1", 11},
        {"plane { y, 0 texture { image_map { tga 5 } } }",
         "1:40: found the number 5, expected the picture's file name in quotes", 40},
        {"plane { y, 0 texture { image_map { once } } }",
         "1:36: found 'once', expected 'tga', 'gif' or an image_map name", 36},
        {"camera { radius 1 }", "1:10: found 'radius', expected a camera item or '}' to close "
                                "the 'camera' block opened at line 1", 10},
        {"object { " + sphere + " bounded_by { triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> } } }",
         "1:47: found 'triangle', expected a solid or '}' to close the 'bounded_by' block opened "
         "at line 1", 47},
        {"object { " + sphere + " clipped_by sphere }",
         "1:45: found 'sphere', expected '{' after 'clipped_by'", 45},
        {"object { texture { } }",
         "1:10: found 'texture', expected a shape or a declared object's name", 10},
        {"object { " + sphere + " radius 1 }", "1:34: found 'radius', expected an object item "
                                               "or '}' to close the 'object' block opened at "
                                               "line 1", 34},
        {"composite { radius }", "1:13: found 'radius', expected an object or a composite item "
                                 "or '}' to close the 'composite' block opened at line 1", 13},
        {"light_source { <0, 0, 0> color red 1 tightness 1 }",
         "1:38: found 'tightness', expected a light_source item ('radius', 'attenuation', "
         "'spotlight' or a transformation) or '}' to close the 'light_source' block opened at "
         "line 1", 38},
        {"light_source { <0, 0, 0> color red 1 spotlight 1 }",
         "1:48: found the number 1, expected 'point_at'", 48},
        {"union { triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> } }",
         "1:9: found 'triangle', expected a solid or a declared name of the same kind", 9},
        {"union { " + sphere + " radius }", "1:33: found 'radius', expected a solid or an item "
                                            "of the shape or '}' to close the 'union' block "
                                            "opened at line 1", 33},
        {"extrusion { 1 radius }",
         "1:15: found 'radius', expected the shape of the cross-section", 15},
        {"algebraic { $ x + * $ }", "1:19: found '*', expected a number, a float name, 'x', 'y', "
                                    "'z', '(' or '-' in the formula", 19},
        {"algebraic { $ x = y = z $ }", "1:21: a formula has at most one '='", 21},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.text);
        const detail d = parse_with_detail(c.text);
        EXPECT_EQ(d.status, 1);
        // The newline before the word shows that the message starts a line of its own, after the
        // progress marks.
        EXPECT_NE(d.out.find("\nerror"), std::string::npos) << d.out;
        const std::vector<std::string> lines = lines_of(d.err);
        // lines[0] is read next, so an empty detail has to end the test here.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "  scene.r:" + c.first_line);
        EXPECT_EQ(caret_column(lines), c.caret) << d.err;
    }
}

// Standard output must match to the last character and carry nothing of the detail. In the detail,
// the number 1 is the 13th character of its line, so the caret follows 2 + 12 = 14 spaces.
TEST(ParseErrors, StandardOutputKeepsTheMessageAsItWas) {
    const detail d = parse_with_detail("sphere {\n  <0, 0, 0> 1 }\n");
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.out, "[scene.r .\nerror (line 2): parse error\n");
    EXPECT_EQ(d.err, "  scene.r:2:13: found the number 1, expected ','\n"
                     "    <0, 0, 0> 1 }\n"
                     "              ^\n");
}

// The chain runs from the innermost file outwards, and each line number is that of the include
// statement in the including file. The tab counts as one character for the column, hence 2:2, but
// is shown as 8 spaces, so with the indent the caret stands after 10.
TEST(ParseErrors, AFileReadThroughIncludesNamesTheChain) {
    const detail d = parse_with_detail(
        "// the scene\ninclude \"a.r\"\n",
        {{"a.r", "\n\ninclude \"b.r\"\n"}, {"b.r", "sphere { <0, 0, 0>, 1\n\twrongly }\n"}});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.err, "  b.r:2:2: found the undeclared name 'wrongly', expected an item of the "
                     "shape or '}' to close the 'sphere' block opened at line 1\n"
                     "          wrongly }\n"
                     "          ^\n"
                     "  included from a.r:3\n"
                     "  included from scene.r:2\n");
}

// Candidates come from the keywords as well as from the names declared in the scene: 'texure'
// leads to a keyword, 'Shinny' and 'Bal' to declarations.
TEST(ParseErrors, AnUndeclaredNameNearAKeywordOrANameIsSuggested) {
    struct suggestion_case {
        std::string text;
        std::string suggested;  // empty: none
    };
    const std::vector<suggestion_case> cases = {
        {"sphere { <0, 0, 0>, 1 texure { } }", "texture"},
        {"declare Shiny = texture { specular 1 }\nsphere { <0, 0, 0>, 1 texture { Shinny } }",
         "Shiny"},
        {"declare Ball = sphere { <0, 0, 0>, 1 }\nobject { Bal }", "Ball"},
        {"sphere { <0, 0, 0>, 1 qqqqqqq }", ""},
        // One or two letters are as far from anything as their length.
        {"sphere { <0, 0, 0>, 1 q }", ""},
    };
    for (const suggestion_case& c : cases) {
        SCOPED_TRACE(c.text);
        const detail d = parse_with_detail(c.text);
        EXPECT_EQ(d.status, 1);
        const std::vector<std::string> lines = lines_of(d.err);
        ASSERT_FALSE(lines.empty());
        // With no suggestion expected, the phrase must be missing from the whole detail; otherwise
        // the suggestion has to be its last line.
        if (c.suggested.empty())
            EXPECT_EQ(d.err.find("did you mean"), std::string::npos) << d.err;
        else
            EXPECT_EQ(lines.back(), "  did you mean '" + c.suggested + "'?") << d.err;
    }
}

TEST(ParseErrors, WarningsAndOtherMessagesPointToo) {
    const detail w = parse_with_detail("declare A = 1\ndeclare A = 2\n");
    // A redeclaration is a warning: the parse goes on to the end, yet the detail has the same
    // layout, pointing at the second A.
    EXPECT_EQ(w.status, -1);
    EXPECT_EQ(w.err, "  scene.r:2:9: redeclaration of A\n  declare A = 2\n          ^\n");
    // A file that cannot be opened says why.
    const detail missing = parse_with_detail("include \"none.r\"\n");
    // Here the message part is the file name and the system's reason, and the caret stands under
    // the opening quote of the name.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "  scene.r:1:9: none.r: No such file or directory\n"
                           "  include \"none.r\"\n          ^\n");
}

// show_line gets the source line split at the position and returns the text to print, the caret as
// a zero-based offset into that text, and the one-based column in the source. The two numbers part
// with tabs: "\tx\t" fills up to offset 16, the next multiple of 8, while y is the 4th character.
TEST(ParseErrors, TheSourceLineAsShown) {
    struct line_case {
        std::string before, after;
        std::string text;
        std::size_t caret;
        int column;
    };
    // Both halves are longer than the 60 characters kept on either side. The caret then sits after
    // "..." and 60 letters, at 63, while the column still counts all 100 characters before it and
    // is 101.
    const std::string long_start(100, 'a'), long_end(100, 'b');
    const std::vector<line_case> cases = {
        {"", "sphere {", "sphere {", 0, 1},
        {"\tx\t", "y", "        x       y", 16, 4},
        {"caf\xc3\xa9 ", "x\r", "caf\xc3\xa9 x", 5, 6},
        {"a\x01", "b", "a?b", 2, 3},
        {long_start, long_end, "..." + std::string(60, 'a') + std::string(60, 'b') + "...", 63,
         101},
    };
    for (const line_case& c : cases) {
        const zefra::shown_line shown = zefra::show_line(c.before, c.after);
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(shown.caret, c.caret) << c.text;
        EXPECT_EQ(shown.column, c.column) << c.text;
    }
}

// The third argument is the limit: a distance above 2 comes back as 3, however large it is. "a"
// and "abcdef" are really 5 apart and still give 3. Two swapped letters count as two edits, as in
// "txeture".
TEST(ParseErrors, EditDistance) {
    struct distance_case {
        const char* a;
        const char* b;
        int distance;
    };
    const distance_case cases[] = {
        {"texture", "texture", 0}, {"texure", "texture", 1}, {"txeture", "texture", 2},
        {"Shinny", "Shiny", 1},    {"abc", "xyz", 3},        {"a", "abcdef", 3},
    };
    for (const distance_case& c : cases)
        EXPECT_EQ(zefra::edit_distance(c.a, c.b, 2), std::min(c.distance, 3)) << c.a << " " << c.b;
}

}  // namespace
