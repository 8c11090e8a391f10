/*
 * Checks the expression grammar and the settings blocks of the scene language by parsing short
 * texts and reading the global scene afterwards. Floats, vectors and colours have no output of
 * their own, so helpers place an expression in an item of the matching type and read that field
 * back. Errors are compared as full messages with their line, so wording and line counting are
 * tested together. Other tests cover the order in which items apply, the defaults they replace,
 * and the nesting limit of the parser.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "objects/composite.h"
#include "shading/texture.h"
#include "support/fatal.h"
#include "world/camera.h"
#include "world/scene.h"

using namespace zefra;
using zefra_test::parse_text;

namespace {

// Uses the tolerance option as a carrier, since it takes a float expression and stores the result
// unchanged. A failed parse is reported with its output, and the stale or default value is still
// returned.
double float_of(const std::string& expr) {
    auto o = parse_text("options { tolerance " + expr + " }");
    EXPECT_EQ(o.status, -1) << expr << "\n" << o.out;
    return scene.tolerance;
}

vector vector_of(const std::string& expr) {
    auto o = parse_text("camera { location " + expr + " }");
    EXPECT_EQ(o.status, -1) << expr << "\n" << o.out;
    // The value is read from the scene's camera after a camera block whose one item is the
    // location.
    return scene.camera->location;
}

color colour_of(const std::string& expr) {
    auto o = parse_text("atmosphere { ambient " + expr + " }");
    EXPECT_EQ(o.status, -1) << expr << "\n" << o.out;
    return scene.ambient_light;
}

std::string error_of(const std::string& text) {
    auto o = parse_text(text);
    EXPECT_EQ(o.status, 1) << text;
    // Drops the progress output and keeps the message from its leading newline, or returns
    // everything if there is no message, so that a failed comparison shows what was printed.
    const auto at = o.out.find("\nerror");
    return at == std::string::npos ? o.out : o.out.substr(at);
}

}  // namespace

TEST(Parser, FloatPrecedenceAndAssociativity) {
    // The power operator groups from the right, so 2^3^2 is 2^9 = 512, while subtraction and
    // division group from the left. A sign binds tighter than the power: -2^2 is (-2)^2 = 4. Two
    // vectors in parentheses form a dot product, here 4 + 10 + 18 = 32.
    struct {
        const char* expr;
        double value;
    } cases[] = {
        {"1+2*3", 7},       {"2^3^2", 512},       {"-2^2", 4},          {"8/2/2", 2},
        {"10-4-3", 3},      {"(1+2)*3", 9},       {"2*-3", -6},         {"- -2", 2},
        {"2^-1", 0.5},      {"(<1,2,3>,<4,5,6>)", 32}, {"(x, y)", 0}, {"3 - - 1", 4},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(float_of(c.expr), c.value) << c.expr;
}

TEST(Parser, DeclaredFloatsAndRedeclaration) {
    auto o = parse_text("declare a = 2\ndeclare b = a * 3\n\ndeclare a = b + a\noptions { tolerance a }");
    EXPECT_EQ(o.status, -1);
    // The first a is 2, so b is 6. The new a is worked out from the old one before it is replaced:
    // 6 + 2 = 8.
    EXPECT_DOUBLE_EQ(scene.tolerance, 8);
    EXPECT_NE(o.out.find("\nwarning (line 4): redeclaration of a\n"), std::string::npos) << o.out;
}

TEST(Parser, VectorExpressions) {
    // A single number fills all three components, and a colour in angle brackets becomes a vector
    // of red, green and blue. Between vectors ^ is the cross product, so x ^ y gives z.
    struct {
        const char* expr;
        vector value;
    } cases[] = {
        {"<2>", {2, 2, 2}},
        {"<color red 1>", {1, 0, 0}},
        {"x ^ y", {0, 0, 1}},
        {"2 * <1, 2, 3> - y", {2, 3, 6}},
        {"<1, 2, 3> * 2 / 4", {0.5, 1, 1.5}},
        {"-(x + z)", {-1, 0, -1}},
        {"<1, 1+1, 3^2>", {1, 2, 9}},
    };
    for (const auto& c : cases) {
        const vector v = vector_of(c.expr);
        EXPECT_DOUBLE_EQ(v.x, c.value.x) << c.expr;
        EXPECT_DOUBLE_EQ(v.y, c.value.y) << c.expr;
        EXPECT_DOUBLE_EQ(v.z, c.value.z) << c.expr;
    }
    // A declared name works as a vector operand too: z is 3 * 2 = 6.
    auto o = parse_text("declare v = <1, 2, 3>\ncamera { location v * 2 }");
    EXPECT_EQ(o.status, -1);
    EXPECT_DOUBLE_EQ(scene.camera->location.z, 6);
}

TEST(Parser, VectorComponentsAreWholeFloatExpressions) {
    // Plain and negated numbers are read at once; whatever follows them is read on as the
    // rest of the expression, and components that start otherwise take the general way.
    struct {
        const char* expr;
        // The expected values show that a component follows the same rules as a float elsewhere:
        // with a = 3, -a^2 is (-3)^2 = 9, and the dot product of <1,2,3> and z is 3. The last
        // number is too large for a signed 64-bit integer, so it has to be converted as a double.
        vector value;
    } cases[] = {
        {"<1.5, -2, 0.25>", {1.5, -2, 0.25}},
        {"<-2^2, 2^-1, -2*3+1>", {4, 0.5, -5}},
        {"<10-4-3, 1+2*3, 8/2/2>", {3, 7, 2}},
        {"<- -2, -(1+2), (1)>", {2, -3, 1}},
        {"<-a, a*a, -a^2>", {-3, 9, 9}},
        {"<1, (<1,2,3>, z), -(x, x)>", {1, 3, -1}},
        {"<-7>", {-7, -7, -7}},
        {"< - 1 ,\t2e1 ,3.5e-1\r>", {-1, 20, 0.35}},
        {"<  -1,-  2 ,\n  - 3>", {-1, -2, -3}},
        {"<1, 2, 3 /* c */>", {1, 2, 3}},
        {"<1, 2, 12345678901234567890>", {1, 2, 12345678901234567890.0}},
    };
    for (const auto& c : cases) {
        auto o = parse_text("declare a = 3\ncamera { location " + std::string(c.expr) + " }");
        EXPECT_EQ(o.status, -1) << c.expr << "\n" << o.out;
        const vector v = scene.camera->location;
        EXPECT_DOUBLE_EQ(v.x, c.value.x) << c.expr;
        EXPECT_DOUBLE_EQ(v.y, c.value.y) << c.expr;
        EXPECT_DOUBLE_EQ(v.z, c.value.z) << c.expr;
    }
    const struct {
        // Each text goes in the middle component, with valid numbers around it, so the error must
        // come from that component. Mixing in a vector, as in 1 + x, is a type mismatch and is
        // reported as a parse error.
        const char* component;
        const char* message;
    } errors[] = {
        {"1 + x", "parse error"}, {"-x", "parse error"},   {"2 * y", "parse error"},
        {"1 2", "parse error"},   {"-", "parse error"},    {"1 / 0", "division by zero"},
        {"-2 / (1 - 1)", "division by zero"},
    };
    for (const auto& e : errors)
        EXPECT_EQ(error_of("camera { location <0, " + std::string(e.component) + ", 0> }"),
                  "\nerror (line 1): " + std::string(e.message) + "\n")
            << e.component;
    EXPECT_EQ(error_of("camera { location <1,\n2,\n3> bogus }"), "\nerror (line 3): parse error\n");
    // A literal has one component or three; two and four are refused.
    EXPECT_EQ(error_of("camera { location <1, 2> }"), "\nerror (line 1): parse error\n");
    EXPECT_EQ(error_of("camera { location <1, 2, 3, 4> }"), "\nerror (line 1): parse error\n");
    EXPECT_EQ(parse_text("camera { location <-0, 0, 0> }").status, -1);
    // Comparing with 0 would not tell -0 from 0, so the sign bit is tested to prove that the minus
    // was applied and not lost.
    EXPECT_TRUE(std::signbit(scene.camera->location.x));
    // The nesting limit counts a component's signs as before: 9998 after "<" are the most.
    const auto signs = [](int n) { return "camera { location <" + std::string(n, '-') + "1> }"; };
    EXPECT_EQ(parse_text(signs(9998)).status, -1);
    EXPECT_EQ(error_of(signs(9999)), "\nerror (line 1): parser stack overflow\n");
}

TEST(Parser, ColoursApplyItemsLeftToRight) {
    // Components that are not named stay 0, and the order of the names is free.
    color c = colour_of("color blue 1 red 1");
    EXPECT_EQ(c.r, 1);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.b, 1);
    c = colour_of("color rgb <0.1, 0.2, 0.3> green 1 alpha 0.5");
    EXPECT_DOUBLE_EQ(c.r, 0.1);
    // The later green item replaces the 0.2 from rgb and leaves red and blue alone; alpha changes
    // none of the three.
    EXPECT_DOUBLE_EQ(c.g, 1);
    EXPECT_DOUBLE_EQ(c.b, 0.3);
    // A declared colour serves as the starting value, and the items after it override single
    // components: blue goes from 0.5 to 1 while red stays.
    auto o = parse_text("declare Grey = colour red 0.5 green 0.5 blue 0.5\n"
                        "atmosphere { ambient color Grey blue 1 }");
    EXPECT_EQ(o.status, -1);
    EXPECT_DOUBLE_EQ(scene.ambient_light.r, 0.5);
    EXPECT_DOUBLE_EQ(scene.ambient_light.b, 1);
}

TEST(Parser, TypeMismatchesAndSyntaxErrorsAreParseErrors) {
    // The texts mix type errors, such as a vector where a float is needed, with unknown words,
    // undeclared names and items that belong to another statement. The parser gives the same
    // message for them all.
    const char* bad[] = {
        "options { tolerance <1,2,3> }",
        "camera { location 1 }",
        "options { tolerance 1 + x }",
        "options { tolerance x * y }",
        "options { tolerance 1 / x }",
        "options { tolerance (1, 2) }",
        "options { bogus 1 }",
        "atmosphere { ambient red 1 }",
        "sphere { <0,0,0>, 1 radius 2 }",
        "light_source { <0,0,0> color red 1 inverse }",
        "declare a = 1 declare = 2",
        "options { tolerance undeclared }",
        "camera { location <1,2> }",
    };
    for (const char* text : bad) EXPECT_EQ(error_of(text), "\nerror (line 1): parse error\n") << text;
    EXPECT_EQ(error_of("options {\n\n}\n\n}"), "\nerror (line 5): parse error\n");
}

TEST(Parser, DivisionByZeroForFloatsAndVectors) {
    // The divisor is itself an expression that comes to zero, so the check must look at the value
    // and not at the text.
    EXPECT_EQ(error_of("options { tolerance 1 / (2 - 2) }"), "\nerror (line 1): division by zero\n");
    EXPECT_EQ(error_of("camera { location x / 0 }"), "\nerror (line 1): division by zero\n");
}

TEST(Parser, StackOverflowAtTheLimitButNotBelow) {
    // Nesting of 9000 must still work, and 10001 must end in a clean fatal error instead of
    // exhausting the machine stack. Signs nest as well, so a long run of them meets the same
    // limit.
    std::string deep(9000, '(');
    deep += "1" + std::string(9000, ')');
    EXPECT_DOUBLE_EQ(float_of(deep), 1);
    std::string too_deep(10001, '(');
    too_deep += "1" + std::string(10001, ')');
    EXPECT_EQ(error_of("options { tolerance " + too_deep + " }"),
              "\nerror (line 1): parser stack overflow\n");
    std::string minus(20000, '-');
    EXPECT_EQ(error_of("options { tolerance " + minus + "1 }"),
              "\nerror (line 1): parser stack overflow\n");
    // A literal read whole as the second vector of a dot product: the deepest nesting it is
    // read at, with a negated component one deeper, and a following operator.
    struct {
        const char* second;
        // The largest number of outer parentheses that still parses. The negated component needs
        // one level more than a plain one, so its limit is 9996 and not 9997; the operator after
        // the literal costs nothing extra.
        int deepest;
    } dots[] = {{"<1, 2, -3>", 9996}, {"<1, 2, 3>", 9997}, {"<1, 2, 3> * 2", 9997}};
    for (const auto& d : dots) {
        const auto nested = [&](int n) {
            return std::string(n, '(') + "(x, " + d.second + ")" + std::string(n, ')');
        };
        // The dot product with x is 1, or 2 with the multiplication, so a positive result proves
        // that the literal was read. One more parenthesis must then overflow, which fixes the
        // limit exactly.
        EXPECT_GT(float_of(nested(d.deepest)), 0) << d.second;
        EXPECT_EQ(error_of("options { tolerance " + nested(d.deepest + 1) + " }"),
                  "\nerror (line 1): parser stack overflow\n")
            << d.second;
    }
}

TEST(Parser, OptionsItems) {
    auto o = parse_text(
        "options { time 1, 2 background <0, 1, 0> color red 0.5 tolerance 0.01 iterations 4.9 "
        "depth 5 antialias 0.3 cutoff 0.1 time 3, 4 }");
    ASSERT_EQ(o.status, -1) << o.out;
    // Time is given twice and the later pair, 3 and 4, wins.
    EXPECT_EQ(scene.time_start, 3);
    EXPECT_EQ(scene.time_end, 4);
    EXPECT_EQ(scene.background_gradient.y, 1);
    EXPECT_EQ(scene.background.r, 0.5);
    EXPECT_EQ(scene.tolerance, 0.01);
    // The count is cut down to a whole number, not rounded: 4.9 gives 4.
    EXPECT_EQ(scene.iterations, 4);
    EXPECT_EQ(scene.depth, 5);
    EXPECT_EQ(scene.antialias, 0.3);
    EXPECT_EQ(scene.cutoff, 0.1);

    o = parse_text("options { background <0,1,0> color red 1 background color blue 1 }");
    // The second background replaces the first completely, so the gradient goes back to 0 together
    // with the change of colour.
    EXPECT_EQ(scene.background_gradient.y, 0);
    EXPECT_EQ(scene.background.b, 1);

    // A count from the command line wins over the scene's.
    zefra_test::fresh_state();
    o = parse_text("options { iterations 16 }");
    EXPECT_EQ(scene.iterations, 16);
    // Without an antialias item the value follows from the count: 1 - 1/16 = 0.9375.
    EXPECT_DOUBLE_EQ(scene.antialias, 1 - 1.0 / 16);
}

TEST(Parser, SampleCountsAndIntegerOptionsAreChecked) {
    // A count below 1 is reported without a line number, whereas a value outside the range of its
    // option is reported with the line where it stands.
    EXPECT_EQ(error_of("options { iterations 0 }"),
              "\nerror: the number of samples per pixel must be at least 1, not 0\n");
    EXPECT_EQ(error_of("options { iterations -3 }"),
              "\nerror: the number of samples per pixel must be at least 1, not -3\n");
    EXPECT_EQ(error_of("options { depth 1e10 }"), "\nerror (line 1): depth out of range\n");
    EXPECT_EQ(error_of("options { iterations 40000 }"),
              "\nerror (line 1): iterations out of range\n");
}

TEST(Parser, CameraItemsApplyInOrder) {
    // The half width is the length of the direction times the tangent of half the angle, taken
    // when fov is read. With fov first the length is still 1, and the later direction does not
    // change the result; with the direction first it is 2.
    auto o = parse_text("camera { fov 60 direction <0, 0, 2> }");
    ASSERT_EQ(o.status, -1);
    EXPECT_NEAR(scene.camera->half_width, std::tan(PI / 6), 1e-12);
    o = parse_text("camera { direction <0, 0, 2> fov 60 }");
    EXPECT_NEAR(scene.camera->half_width, 2 * std::tan(PI / 6), 1e-12);
    // The target lies along x from the camera. look_at turns the direction that way but keeps its
    // length of 3, and the half width is left as it was.
    o = parse_text("camera { location <0, 0, -5> direction <0, 0, 3> look_at <5, 0, -5> }");
    EXPECT_NEAR(scene.camera->direction.x, 3, 1e-12);
    EXPECT_NEAR(scene.camera->direction.z, 0, 1e-12);
    EXPECT_DOUBLE_EQ(scene.camera->half_width, 1.0);
    o = parse_text("camera { translate <1, 0, 0> rotate <0, 90, 0> scale <2, 2, 2> aspect 1.5 sky <0, 0, 1> }");
    // The values follow from a starting z of -10: the translate gives x = 1, the turn of 90
    // degrees about y takes (1, -10) to (-10, -1) in x and z, and the scale doubles both. The
    // direction is turned and scaled but not translated, so its x is 2.
    EXPECT_NEAR(scene.camera->location.x, -20, 1e-12);
    EXPECT_NEAR(scene.camera->location.z, -2, 1e-12);
    EXPECT_NEAR(scene.camera->direction.x, 2, 1e-12);
    EXPECT_EQ(scene.camera->aspect, 1.5);
    EXPECT_EQ(scene.camera->sky.z, 1);
    // The block starts from the declared camera and changes just the aspect, so the location from
    // C is kept.
    o = parse_text("declare C = camera { location <1, 2, 3> }\ncamera { C aspect 2 }");
    EXPECT_EQ(scene.camera->location.y, 2);
    EXPECT_EQ(scene.camera->aspect, 2);
    // With both points equal there is no direction to turn to, so this is a fatal error and not a
    // zero vector.
    EXPECT_EQ(error_of("camera { location <1,1,1> look_at <1,1,1> }"),
              "\nerror (line 1): look_at point is the camera location\n");
}

TEST(Parser, TextureItemsAndDefault) {
    auto o = parse_text("default { color red 1 ambient 0.3 specular 0.5 roughness 0.05 ior 1.5 "
                        "brilliance 2 reflect_angle 1 refract_angle 2 reflection color blue 1 }");
    ASSERT_EQ(o.status, -1) << o.out;
    // The default block edits the texture of the root object, so that is where the results are
    // read.
    const texture* t = scene.root->texture;
    ASSERT_NE(t->pigment, nullptr);
    EXPECT_EQ(t->pigment->r, 1);
    EXPECT_EQ(t->ambient.g, 0.3);
    EXPECT_EQ(t->diffuse.g, 0.6);
    EXPECT_EQ(t->specular.b, 0.5);
    EXPECT_EQ(t->roughness, 0.05);
    EXPECT_EQ(t->ior, 1.5);
    EXPECT_EQ(t->brilliance, 2);
    // Angles are written in degrees and stored in radians: 1 degree is about 0.0174533.
    EXPECT_NEAR(t->reflect_angle, 0.0174533, 1e-7);
    EXPECT_NEAR(t->refract_angle, 0.0349066, 1e-7);
    EXPECT_EQ(t->reflection.b, 1);

    // Without a pigment a number multiplies; a later colour resets ambient and diffuse.
    o = parse_text("default { ambient color red 0.5 green 0.5 ambient 0.5 diffuse 0.5 }");
    t = scene.root->texture;
    // Ambient is 0.5 after the colour, and the number multiplies it to 0.25. Diffuse had no colour
    // before its number, so it stays at 0 * 0.5 = 0.
    EXPECT_EQ(t->ambient.r, 0.25);
    EXPECT_EQ(t->diffuse.r, 0);
    o = parse_text("default { ambient 0.5 color green 1 }");
    // The colour comes after the ambient item and sets it back to 0.2, losing the 0.5. Red is 0.2
    // although the pigment is green, so the reset value is not scaled by the pigment.
    EXPECT_EQ(scene.root->texture->ambient.r, 0.2);

    // A declared texture is taken as the starting point, and the diffuse item after it replaces
    // that one value while pigment and specular remain from T.
    o = parse_text("declare T = texture { color red 1 specular 1 }\ndefault { T diffuse 0.1 }");
    ASSERT_EQ(o.status, -1) << o.out;
    t = scene.root->texture;
    EXPECT_EQ(t->specular.r, 1);
    EXPECT_EQ(t->diffuse.r, 0.1);
    EXPECT_EQ(t->pigment->r, 1);
}

TEST(Parser, EmptySceneHasOnlyTheRoot) {
    auto o = parse_text("");
    EXPECT_EQ(o.status, -1);
    // Even an empty text is opened and read to its end, so the file mark and the closing line are
    // printed.
    EXPECT_EQ(o.out, "[scene.r ]<end of scene>\n");
    EXPECT_EQ(composite_children(scene.root), nullptr);
    // The root exists without any statement and is counted as an object and as a non-primitive, so
    // counts elsewhere include it.
    EXPECT_EQ(scene.object_count, 1);
    EXPECT_EQ(scene.non_primitives, 1);
    EXPECT_EQ(scene.antialias, 0);
}
