/*
 * Checks the algebraic and torus statements by parsing small scenes and looking at the objects
 * they leave in the scene. For formulas, compiled and listing turn the stored instructions into
 * reverse Polish text that can be compared with a string, and error_of does the same for the
 * message of a parse that fails. Other tests drive the shared formula buffer directly, push
 * formulas to their length and nesting limits, and make allocations fail one after another. The
 * scene is global state which the next parse replaces, so objects have to be examined before
 * parse_text is called again.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "base/messages.h"
#include "objects/composite.h"
#include "objects/object.h"
#include "scene/formula.h"
#include "scene/parse.h"
#include "scene/parser.h"
#include "shapes/algebraic.h"
#include "shapes/torus.h"
#include "support/fatal.h"
#include "support/temp_dirs.h"
#include "world/scene.h"

using namespace zefra;
using zefra_test::parse_text;

namespace {

// The instructions as text: constants by value, variables by name, operators by character.
std::string listing(const algebraic_data* a) {
    std::string s;
    for (int i = 0; i < a->instruction_count; i++) {
        // The opcode decides which operand member is read; the pushes of x, y and z use none.
        const formula_instruction& in = a->formula_code[i];
        if (!s.empty()) s += ' ';
        switch (in.opcode) {
        case PUSH_CONST: {
            // %g drops trailing zeros, so 2 is listed as "2" and 2.5 as "2.5".
            char number[32];
            std::snprintf(number, sizeof number, "%g", in.operand.constant);
            s += number;
            break;
        }
        case PUSH_X:
            s += 'x';
            break;
        case PUSH_Y:
            s += 'y';
            break;
        case PUSH_Z:
            s += 'z';
            break;
        case APPLY_OP:
            s += in.operand.op;
            break;
        // An unexpected opcode appears as '?' and so fails the comparison instead of vanishing
        // from the listing.
        default:
            s += '?';
        }
    }
    return s;
}

// before holds declarations that the formula may use. The formula's surface is the one object in
// the scene, so it is the first child of the root.
std::string compiled(const std::string& formula, const std::string& before = "") {
    const auto o = parse_text(before + "algebraic { $ " + formula + " $ }");
    EXPECT_EQ(o.status, -1) << formula << "\n" << o.out;
    // After a failed parse there may be no surface to list, and the empty string makes the
    // caller's comparison fail too.
    if (o.status != -1) return "";
    return listing(algebraic_of(composite_children(scene.root)));
}

std::string error_of(const std::string& text) {
    const auto o = parse_text(text);
    EXPECT_EQ(o.status, 1) << text;
    const auto at = o.out.find("\nerror");
    // Progress marks before the message are cut off. Without a message the whole output is
    // returned, so that the failed comparison shows it.
    return at == std::string::npos ? o.out : o.out.substr(at);
}

}  // namespace

// '=' becomes a subtraction of the right side from the left and binds loosest: "x^2 + y^2 = 1"
// ends in "1 -". Unary minus, listed as n, binds tighter than '^', so "-x^2" squares -x. Operators
// of equal rank group from the left, and a declared float such as a enters the code as its value.
TEST(FormulaCompiler, ReversePolishWithPrecedences) {
    struct {
        const char* formula;
        const char* code;
    } cases[] = {
        {"1", "1"},
        {"x^2 + y^2 = 1", "x 2 ^ y 2 ^ + 1 -"},
        {"1 + 2*3", "1 2 3 * +"},
        {"x - y - z", "x y - z -"},
        {"x*y*z", "x y * z *"},
        {"(x - y) - z", "x y - z -"},
        {"x - (y - z)", "x y z - -"},
        {"-x^2", "x n 2 ^"},
        {"-x*y", "x n y *"},
        {"- -x", "x n n"},
        {"x - -y", "x y n -"},
        {"(2^3)^2", "2 3 ^ 2 ^"},
        {"x^(2)", "x 2 ^"},
        {"x^2.5", "x 2.5 ^"},
        {"x + y*z^3 - 4", "x y z 3 ^ * + 4 -"},
        {"x*y + z = x - 1", "x y * z + x 1 - -"},
        {"(x = y)*2", "x y - 2 *"},
        {"a*x^a", "3 x 3 ^ *"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compiled(c.formula, "declare a = 3\n"), c.code) << c.formula;
}

// The exponent has to be a plain number or a float name, in parentheses or not; a sum, a sign, a
// variable or a second '^' is refused. v is declared as a vector so that "v + x" fails on its
// type.
TEST(FormulaCompiler, Errors) {
    struct {
        const char* formula;
        const char* message;
    } cases[] = {
        {"2^3^2", "^ must have integer"},
        {"x^y", "^ must have integer"},
        {"x^-2", "^ must have integer"},
        {"x^(1+1)", "^ must have integer"},
        {"x = y = z", "parse error"},
        {"x + 1 = y = z", "parse error"},
        {"2x", "parse error"},
        {"x / 2", "parse error"},
        {"v + x", "parse error"},
        {"", "parse error"},
        {"(x + y", "parse error"},
        {"x y", "parse error"},
        {"undeclared", "parse error"},
    };
    for (const auto& c : cases) {
        const std::string text =
            std::string("declare v = <1, 2, 3>\n\nalgebraic { $ ") + c.formula + " $ }";
        EXPECT_EQ(error_of(text), std::string("\nerror (line 3): ") + c.message + "\n")
            << c.formula;
    }
    // Here the closing '$' is missing, so '}' arrives inside the formula.
    EXPECT_EQ(error_of("algebraic { $ x + 1 }"), "\nerror (line 1): parse error\n");
}

// "$" starts each formula afresh: every surface holds only its own instructions.
TEST(FormulaCompiler, EachStatementKeepsItsOwnInstructions) {
    const auto o = parse_text(
        "algebraic { $ x^2 + y^2 + z^2 + 1 + 2 + 3 + 4 $ }\n"
        "algebraic { $ z $ }\n"
        "declare d = algebraic { $ y - 2 $ }\n"
        "algebraic { d }\n");
    ASSERT_EQ(o.status, -1) << o.out;
    // New objects go to the front of the list, so the children come in reverse order of the text.
    // The declared surface isn't among them; just its copy is.
    object* copy = composite_children(scene.root);
    object* single = copy->next;
    object* long_one = single->next;
    EXPECT_EQ(listing(algebraic_of(copy)), "y 2 -");
    EXPECT_EQ(listing(algebraic_of(single)), "z");
    EXPECT_EQ(listing(algebraic_of(long_one)), "x 2 ^ y 2 ^ + z 2 ^ + 1 + 2 + 3 + 4 +");
    // The buffer lives only while the scene is read.
    EXPECT_EQ(current_formula_buffer().code, nullptr);
}

// The buffer grows after an instruction is stored, as soon as count reaches capacity: the 4th
// instruction fills 4 slots and makes it 8, the 8th makes it 16. Code that adds an instruction can
// therefore write first and check afterwards.
TEST(FormulaCompiler, BufferDoublesAndAlwaysHasAFreeSlot) {
    zefra_test::fresh_state();
    create_formula_buffer();
    EXPECT_EQ(current_formula_buffer().capacity, 1);
    const int expected_capacity[] = {2, 4, 4, 8, 8, 8, 8, 16, 16};
    for (int i = 0; i < 9; i++) {
        formula_instruction in{};
        in.opcode = PUSH_CONST;
        in.operand.constant = i;
        emit_instruction(in);
        EXPECT_EQ(current_formula_buffer().count, i + 1);
        EXPECT_EQ(current_formula_buffer().capacity, expected_capacity[i]);
    }
    // The values are read back at the end to show that growing kept the earlier instructions.
    for (int i = 0; i < 9; i++) EXPECT_EQ(current_formula_buffer().code[i].operand.constant, i);
    release_formula_buffer();
    EXPECT_EQ(current_formula_buffer().code, nullptr);
}

// A surface counts its instructions in 16 bits; a longer formula is refused, never wrapped.
TEST(FormulaCompiler, FormulaLengthIsBounded) {
    std::string longest = "x";
    // Together that is 32767, the largest signed 16-bit number. Adding "+1" brings one push and
    // one addition more, which passes the limit.
    for (int i = 1; i < 16384; i++) longest += "+x";  // 16384 pushes, 16383 additions
    auto o = parse_text("algebraic { $ " + longest + " $ }");
    // The output is cut short because the formula itself has over 32000 characters.
    ASSERT_EQ(o.status, -1) << o.out.substr(0, 200);
    EXPECT_EQ(algebraic_of(composite_children(scene.root))->instruction_count, 32767);
    EXPECT_EQ(error_of("algebraic { $ " + longest + "+1 $ }"),
              "\nerror (line 1): formula too long\n");
}

// Parentheses and minus signs stay open until the operand is reached, so 20000 of them pile up in
// the parser. It has to stop with a message of its own rather than exhaust memory or crash.
TEST(FormulaCompiler, DeepNestingIsAParserStackOverflow) {
    const std::string deep = std::string(20000, '(') + "x" + std::string(20000, ')');
    EXPECT_EQ(error_of("algebraic { $ " + deep + " $ }"),
              "\nerror (line 1): parser stack overflow\n");
    std::string negations(20000, '-');
    EXPECT_EQ(error_of("algebraic { $ " + negations + "x $ }"),
              "\nerror (line 1): parser stack overflow\n");
}

TEST(TorusStatement, ItemsAndCopies) {
    auto o = parse_text(
        "declare ring = torus { 2, 0.5 sturm texture { color red 1 } }\n"
        "torus { ring translate <0, 1, 0> inverse }\n"
        "torus { -3, -1 scale <2, 2, 2> }\n"
        "torus { 1 + 1, 0.25 inverse inverse rotate <90, 0, 0> }\n");
    ASSERT_EQ(o.status, -1) << o.out;
    // The children are again in reverse order: plain is the last statement, copy the first torus
    // after the declaration.
    object* plain = composite_children(scene.root);
    object* mirrored = plain->next;
    object* copy = mirrored->next;
    ASSERT_EQ(copy->type, T_TORUS);
    EXPECT_EQ(torus_of(copy)->major, 2);
    EXPECT_EQ(torus_of(copy)->minor, 0.5);
    EXPECT_EQ(torus_of(copy)->sturm, 1);
    EXPECT_EQ(copy->inverse, 1);
    ASSERT_NE(copy->texture, nullptr);
    // The ring lies around the y axis and was moved up by 1, so (2, 1, 0) is the middle of its
    // tube. That would be inside, and 'inverse' turns the answer to 0.
    EXPECT_EQ(copy->methods->inside(copy, {2, 1, 0}), 0);  // in the tube, inverted
    // Negative radii describe the same surface as their magnitudes.
    EXPECT_EQ(torus_of(mirrored)->major, 3);
    EXPECT_EQ(torus_of(mirrored)->minor, 1);
    // Scaling by 2 puts the middle of the tube at 3 * 2 = 6 and the outer edge at (3 + 1) * 2 = 8;
    // the bounding box is 0.001 wider. The stored radii stay unscaled.
    EXPECT_EQ(mirrored->methods->inside(mirrored, {6, 0, 0}), 1);
    EXPECT_NEAR(mirrored->bbox_max.x, 8.001, 1e-9);
    EXPECT_EQ(torus_of(plain)->major, 2);
    EXPECT_EQ(torus_of(plain)->sturm, 0);
    // Two 'inverse' items cancel out.
    EXPECT_EQ(plain->inverse, 0);
    EXPECT_EQ(plain->methods->inside(plain, {0, 0, 2}), 0);  // the ring now stands in xy
    EXPECT_EQ(plain->methods->inside(plain, {0, 2, 0}), 1);
    // Three tori are in the scene; the declared one no longer counts once the parse is over.
    EXPECT_EQ(torus_methods.count, 3);

    // Refused in turn: a missing comma, an item that belongs to algebraic surfaces, and a name
    // declared for another kind of shape.
    EXPECT_EQ(error_of("torus { 1 0.5 }"), "\nerror (line 1): parse error\n");
    EXPECT_EQ(error_of("torus { 1, 0.5 closed }"), "\nerror (line 1): parse error\n");
    EXPECT_EQ(error_of("declare s = sphere { <0,0,0>, 1 }\ntorus { s }"),
              "\nerror (line 2): parse error\n");
}

TEST(AlgebraicStatement, ItemsCopiesAndSolidLists) {
    auto o = parse_text(
        "declare blob = algebraic { $ x^4 + y^4 + z^4 = 1 $ sturm closed }\n"
        "algebraic { blob translate <1, 0, 0> }\n"
        "algebraic { $ x $ inverse texture { color blue 1 } }\n"
        "object { sphere { <0, 0, 0>, 1 } bounded_by { algebraic { $ 4 = x^2 + y^2 + z^2 $ } }"
        " clipped_by { torus { 1, 0.5 } } }\n");
    ASSERT_EQ(o.status, -1) << o.out;
    object* bounded = composite_children(scene.root);
    object* half = bounded->next;
    object* copy = half->next;
    EXPECT_EQ(listing(algebraic_of(copy)), "x 4 ^ y 4 ^ + z 4 ^ + 1 -");
    EXPECT_EQ(algebraic_of(copy)->sturm, 1);
    EXPECT_EQ(algebraic_of(copy)->closed, 1);
    // Inside is where left side minus right side is positive. The move by 1 takes (1, 0, 0) to the
    // surface's own origin, where the formula gives -1, and (3, 0, 0) to x = 2, where it gives 16
    // - 1 = 15. For the same reason the bounding ball is written as "4 = x^2 + y^2 + z^2".
    EXPECT_EQ(copy->methods->inside(copy, {1, 0, 0}), 0);
    EXPECT_EQ(copy->methods->inside(copy, {3, 0, 0}), 1);
    EXPECT_EQ(half->inverse, 1);
    EXPECT_NE(half->texture, nullptr);
    EXPECT_EQ(algebraic_of(half)->sturm, 0);
    ASSERT_NE(bounded->bounded_by(), nullptr);
    EXPECT_EQ(bounded->bounded_by()->type, T_ALGEBRAIC);
    ASSERT_NE(bounded->clipped_by(), nullptr);
    EXPECT_EQ(bounded->clipped_by()->type, T_TORUS);
    // The copy, the half space and the bounding surface count; the declared blob is gone.
    EXPECT_EQ(algebraic_methods.count, 3);

    EXPECT_EQ(error_of("algebraic { x^2 }"), "\nerror (line 1): parse error\n");
    EXPECT_EQ(error_of("algebraic { $ x $ radius 2 }"), "\nerror (line 1): parse error\n");
}

// Every allocation of tori, surfaces, formulas and the shared stacks can fail cleanly, each
// with its own label.
TEST(FormulaCompiler, AllocationFailuresReportTheirLabels) {
    const std::string file = zefra_test::make_temp_dir() + "/scene.r";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the parser opens it.
    std::ofstream(file) << "declare blob = algebraic { $ x^4 + y^4 + z^4 = 1 $ }\n"
                           "algebraic { blob }\n"
                           "torus { 1, 0.5 }\n";
    std::set<std::string> labels;
    bool finished = false;
    // Each pass lets the failure strike later, until a parse gets through without meeting it. The
    // bound of 500 keeps the loop finite, and finished tells whether it was enough.
    for (long n = 0; n < 500 && !finished; n++) {
        zefra_test::fresh_state();
        // The stacks outlive a parse, so they are released here to be allocated again; otherwise
        // later passes would not reach their labels.
        release_formula_stacks();
        const auto o = zefra_test::run_capturing_exit([&] {
            allocation_failure_countdown = n;
            parse_scene(file.c_str());
        });
        // Switching the failures off comes first, so that the clean-up and the test's own work
        // can't run into one. The tokenizer is reset because a parse cut short by an error stops
        // in the middle of its file.
        allocation_failure_countdown = -1;
        reset_tokenizer();
        if (o.status == -1) {
            finished = true;
            break;
        }
        ASSERT_EQ(o.status, 1) << o.out;
        const auto at = o.out.find("could not allocate ");
        ASSERT_NE(at, std::string::npos) << n << o.out;
        // 19 is the length of "could not allocate "; the label is the rest of that line.
        labels.insert(o.out.substr(at + 19, o.out.find('\n', at) - at - 19));
    }
    EXPECT_TRUE(finished);
    // Further labels may turn up as well; these are the ones that must.
    for (const char* label : {"torus", "algebraic", "poly code", "input polycode instructions.",
                              "poly instructions", "polycode", "polystack", "dpolystack"})
        EXPECT_TRUE(labels.count(label)) << label;
}
