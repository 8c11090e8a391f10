#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "scene/token.h"
#include "support/fatal.h"
#include "support/temp_dirs.h"

using namespace zefra;
using zefra_test::run_capturing_exit;

namespace {

struct lexed {
    std::vector<int> codes;
    std::vector<std::string> texts;  // number, string or name text per token, else ""
    std::vector<int> lines;
    std::vector<double> numbers;  // the value of each NUMBER token, in order
    std::string out;
    int status;
};

// Writes the files into a new folder, tokenizes "main.r" to the end and records every token.
lexed lex(const std::string& text, const std::vector<std::pair<std::string, std::string>>& more = {}) {
    zefra_test::fresh_state();
    const std::string dir = zefra_test::make_temp_dir();
    std::ofstream(dir + "/main.r", std::ios::binary) << text;
    for (const auto& [n, c] : more) std::ofstream(dir + "/" + n, std::ios::binary) << c;
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0);
    lexed r;
    auto o = run_capturing_exit([&] {
        open_main_scene_file("main.r");
        for (;;) {
            int c = next_token();
            r.codes.push_back(c);
            r.lines.push_back(line_number);
            if (c == NUMBER) r.numbers.push_back(token_value.number);
            if (c == NUMBER)
                r.texts.push_back(std::to_string(token_value.number));
            else if (c == STRING)
                r.texts.push_back(token_value.string);
            else if (c >= NEW_NAME && c <= OBJECT_NAME)
                r.texts.push_back(token_value.name->name);
            else
                r.texts.push_back("");
            if (c == END_OF_INPUT) break;
        }
    });
    EXPECT_EQ(chdir(cwd), 0);
    reset_tokenizer();
    r.out = o.out;
    r.status = o.status;
    return r;
}

}  // namespace

TEST(Tokenizer, KeywordsNamesAndCharacters) {
    lexed r = lex("colour color Sphere sphere #declare _a1 { } < > $ ~");
    std::vector<int> expected = {K_COLOR, K_COLOR, NEW_NAME, K_SPHERE, K_DECLARE, NEW_NAME,
                                 '{',     '}',     '<',      '>',      '$',       '~',
                                 END_OF_INPUT};
    EXPECT_EQ(r.codes, expected);
    EXPECT_EQ(r.texts[2], "Sphere");
    EXPECT_EQ(r.texts[5], "_a1");
    EXPECT_EQ(keyword_count(), 82);
    EXPECT_EQ(r.out, "[main.r ]<end of scene>\n");
}

TEST(Tokenizer, ANameThatStartsWithTheKeywordBeforeIsAName) {
    // The keyword read last is tried first on the next name: it must end where the name ends.
    // (After the first token, read a character at a time, the rest is read in place.)
    lexed r = lex("{ smooth_triangle smooth_triangles smooth_triangle smooth_triangle_ "
                  "smooth_triangle smooth_triangle2 smooth_triangle{ sphere sphere sphere0 x "
                  "sphere");
    std::vector<int> expected = {'{',       K_SMOOTH_TRIANGLE, NEW_NAME, K_SMOOTH_TRIANGLE,
                                 NEW_NAME,  K_SMOOTH_TRIANGLE, NEW_NAME, K_SMOOTH_TRIANGLE,
                                 '{',       K_SPHERE,          K_SPHERE, NEW_NAME,
                                 K_X,       K_SPHERE,          END_OF_INPUT};
    EXPECT_EQ(r.codes, expected);
    EXPECT_EQ(r.texts[2], "smooth_triangles");
    EXPECT_EQ(r.texts[4], "smooth_triangle_");
    EXPECT_EQ(r.texts[6], "smooth_triangle2");
    EXPECT_EQ(r.texts[11], "sphere0");
    // The same keyword ending at the edge of a read block, where the name may go on.
    for (int shift = 0; shift < 3; shift++) {
        std::string text = "{ sphere ";
        text += std::string(65536 - text.size() - 6 - shift, ' ');
        text += "spheres sphere";
        lexed e = lex(text);
        std::vector<int> codes = {'{', K_SPHERE, NEW_NAME, K_SPHERE, END_OF_INPUT};
        ASSERT_EQ(e.codes, codes) << shift;
        EXPECT_EQ(e.texts[2], "spheres") << shift;
    }
}

TEST(Tokenizer, NumbersHaveNoSignAndStopWhereTheyCannotContinue) {
    lexed r = lex("1.5e2 -3 2x .5 7. 1e 4E-1 5e+z");
    std::vector<int> expected = {NUMBER, '-',    NUMBER, NUMBER, K_X,      NUMBER, NUMBER,
                                 NUMBER, NEW_NAME, NUMBER, NUMBER, NEW_NAME, '+',
                                 K_Z,    END_OF_INPUT};
    EXPECT_EQ(r.codes, expected);
    EXPECT_EQ(r.texts[0], std::to_string(150.0));
    EXPECT_EQ(r.texts[2], std::to_string(3.0));
    EXPECT_EQ(r.texts[5], std::to_string(0.5));
    EXPECT_EQ(r.texts[6], std::to_string(7.0));
    EXPECT_EQ(r.texts[8], "e");
    EXPECT_EQ(r.texts[9], std::to_string(0.4));
    EXPECT_EQ(r.texts[11], "e");
}

TEST(Tokenizer, CommentsNestAndSlashesStayTokens) {
    lexed r = lex("a /* x /* y */ still comment **/ b // to the end\nc/d /* open at end");
    std::vector<int> expected = {NEW_NAME, NEW_NAME, NEW_NAME, '/', NEW_NAME, END_OF_INPUT};
    EXPECT_EQ(r.codes, expected);
    EXPECT_EQ(r.texts[1], "b");
    EXPECT_EQ(r.texts[4], "d");
    EXPECT_EQ(r.lines[2], 2);
}

TEST(Tokenizer, StringsAreLiteral) {
    lexed r = lex("\"a b\nc/*\" x");
    ASSERT_EQ(r.codes[0], STRING);
    EXPECT_EQ(r.texts[0], "a b\nc/*");
    EXPECT_EQ(r.codes[1], K_X);
    EXPECT_EQ(r.lines[1], 2);
}

TEST(Tokenizer, IncludesNestWithMarksAndLineNumbers) {
    lexed r = lex("a\ninclude \"one.r\" b\nc",
                  {{"one.r", "\n\nx include \"two.r\" y"}, {"two.r", "z\n"}});
    std::vector<int> expected = {NEW_NAME, K_X, K_Z, K_Y, NEW_NAME, NEW_NAME, END_OF_INPUT};
    EXPECT_EQ(r.codes, expected);
    EXPECT_EQ(r.lines[1], 3);  // x in one.r
    EXPECT_EQ(r.lines[2], 1);  // z in two.r
    EXPECT_EQ(r.lines[3], 3);  // y back in one.r
    EXPECT_EQ(r.lines[4], 2);  // b back in main.r
    EXPECT_EQ(r.lines[5], 3);
    // Dots: the first newline of the whole read and every 25th after it.
    EXPECT_EQ(r.out, "[main.r .[one.r [two.r ]]]<end of scene>\n");
}

TEST(Tokenizer, ProgressDotsCountNewlinesOverAllFiles) {
    std::string text(60, '\n');
    lexed r = lex(text + "a");
    EXPECT_EQ(r.out, "[main.r ...]<end of scene>\n");  // newlines 1, 26 and 51
}

TEST(Tokenizer, ErrorsAreFatalWithTheLineOfTheInnermostFile) {
    struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"a\n. b", "\nerror (line 2): bad number: a '.' must have digits\n"},
        {"\n\n\"never closed", "\nerror (line 3): \" expected\n"},
        {"include x", "\nerror (line 1): \" expected\n"},
        {"include \"missing.r\"", "\nerror (line 1): can't open missing.r\n\n"},
        {"1e999", "\nerror (line 1): number out of range: 1e999\n"},
        // A NUL byte is not the end of the input.
        {std::string("a\n\nb\0c", 6), "\nerror (line 3): parse error\n"},
    };
    for (const auto& c : cases) {
        lexed r = lex(c.text);
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST(Tokenizer, OverlongNamesAndStringsAreRejected) {
    lexed a = lex(std::string(100, 'n'));
    EXPECT_EQ(a.status, 1);
    EXPECT_NE(a.out.find("name too long (at most 99 characters)"), std::string::npos);
    lexed ok = lex(std::string(99, 'n'));
    EXPECT_EQ(ok.status, -1);
    lexed s = lex("\"" + std::string(200, 's') + "\"");
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.out.find("string too long (at most 199 characters)"), std::string::npos);
    lexed inc = lex("include \"" + std::string(100, 'f') + "\"");
    EXPECT_NE(inc.out.find("include name too long"), std::string::npos);
}

TEST(Tokenizer, ByteFFIsAnOrdinaryCharacter) {
    lexed r = lex("a \xff b");
    std::vector<int> expected = {NEW_NAME, 0xff, NEW_NAME, END_OF_INPUT};
    EXPECT_EQ(r.codes, expected);
}

TEST(Tokenizer, MainFileThatCannotBeOpenedHasNoLineNumber) {
    zefra_test::fresh_state();
    auto o = run_capturing_exit([] { open_main_scene_file("/nonexistent/scene.r"); });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "\nerror: can't open /nonexistent/scene.r\n\n");
}

TEST(Tokenizer, ReadErrorIsNotTheEndOfTheScene) {
    zefra_test::fresh_state();
    // A directory opens for reading but every read fails.
    auto o = run_capturing_exit([] {
        open_main_scene_file("/tmp");
        while (next_token() != END_OF_INPUT) {
        }
    });
    reset_tokenizer();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("error (line 1): read error in /tmp"), std::string::npos) << o.out;
}

TEST(Tokenizer, NumbersAreTheCorrectlyRoundedDoublesOfTheGeneralConversion) {
    // Hard cases: ties and near-ties, more digits than a double holds, the ends of the range,
    // tiny numbers and those that round to zero, the forms without digits on one side.
    std::vector<std::string> texts = {
        "0", "7.", ".5", "0.1", "1e0", "9007199254740993", "9007199254740992.5",
        "2.2250738585072011e-308", "2.2250738585072014e-308", "4.9406564584124654e-324",
        "2.4703282292062328e-324", "2.4703282292062327e-324", "1e-400", "1e-320",
        "1.7976931348623157e308", "1.7976931348623158e308", "179769313486231580793728971405301e276",
        "0.30000000000000001665334536937734810635447502136230468750000000000000000000001",
        "123456789012345678901234567890e-30", "00000000000000000000001.5", "1E+2", "3e-5",
        "9007199254740992e22", "9007199254740992e-22", "9007199254740993e-22", "1e23", "1e-23",
        "8.9884656743115795e307", "0.000000000000000000001e22", "2.79904", "0.03216"};
    std::mt19937_64 random(14);
    const char digits[] = "0123456789";
    for (int i = 0; i < 30000; i++) {
        std::string t;
        for (int n = 1 + static_cast<int>(random() % 20); n > 0; n--) t += digits[random() % 10];
        if (random() % 2) t.insert(random() % (t.size() + 1), ".");
        if (t == ".") t = "0";
        if (random() % 2) {
            t += random() % 2 ? "e" : "E";
            if (random() % 2) t += random() % 2 ? "-" : "+";
            t += std::to_string(random() % 330);
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        const double expected = std::strtod(t.c_str(), nullptr);
        if (!std::isfinite(expected)) {
            auto o = run_capturing_exit([&] { scene_number(t.c_str(), t.size()); });
            EXPECT_EQ(o.status, 1) << t;
            EXPECT_NE(o.out.find("number out of range: " + t), std::string::npos) << o.out;
            continue;
        }
        const double got = scene_number(t.c_str(), t.size());
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
            << t << ": " << got << " instead of " << expected;
    }
}

TEST(Tokenizer, NumbersConvertedAsTheyAreScannedAreTheGeneralConversion) {
    // Read from a file, between the characters that end numbers in scenes: mantissas at and
    // just over 2^53, 19 and 20 digits, leading zeros past 19 digits, exponents at and past the
    // exact powers, zeros, the tiny and denormal range, many digits.
    std::vector<std::string> texts = {
        "0", "0.0", "00000", "0e400", "0.0e-400", "2.80000", "0.03216", "-0.02252",
        "9007199254740992", "9007199254740993", "9007199254740994", "9007199254740995",
        "900719925474099.3", "9007199254740993e-16", "1234567890123456789", "12345678901234567890",
        "0.00000000000000000001234", "000000000000000000001.5", "1e22", "1e23", "1E-22",
        "1e-23", "4.5e22", "3.3e-22", "123e-25", "2.2250738585072011e-308",
        "4.9406564584124654e-324", "2.4703282292062328e-324", "1e-320",
        "1.7976931348623157e308", "0.1", "0.30000000000000004", "7.", ".5",
        "3.14159265358979323846264338327950288", "1e+5", "1e0005"};
    // Fractions of every length around the 8 digits scanned at once, with and without an
    // integer part and an exponent.
    std::mt19937_64 random(7);
    for (int i = 0; i < 3000; i++) {
        std::string t;
        for (int n = static_cast<int>(random() % 4); n > 0; n--) t += char('0' + random() % 10);
        t += '.';
        for (int n = 1 + i % 25; n > 0; n--) t += char('0' + random() % 10);
        if (random() % 4 == 0) t += "e-" + std::to_string(random() % 30);
        texts.push_back(t);
    }
    // Numbers of one to ten characters with the '.' at every place, so that the end, the '.'
    // or both fall on each byte of the eight read at once and just past them.
    for (int length = 1; length <= 10; length++) {
        for (int dot = -1; dot < length; dot++) {
            std::string t;
            for (int k = 0; k < length; k++) t += k == dot ? '.' : char('1' + (k * 7 + length) % 9);
            if (t != ".") texts.push_back(t);
        }
    }
    std::string scene;
    const char separators[] = {',', '>', '}', ' ', '\n', '*'};
    for (std::size_t i = 0; i < texts.size(); i++) scene += texts[i] + separators[i % 6];
    const lexed r = lex(scene);
    EXPECT_EQ(r.status, -1) << r.out;  // no exit
    ASSERT_EQ(r.numbers.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); i++) {
        const std::string t = texts[i][0] == '-' ? texts[i].substr(1) : texts[i];
        const double expected = std::strtod(t.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&r.numbers[i], &expected, sizeof expected), 0)
            << t << ": " << r.numbers[i] << " instead of " << expected;
    }
}

TEST(Tokenizer, VectorListsReadInPlaceAreTheGeneralConversion) {
    // Vector literals read whole after their '<': numbers of one form after another are read
    // by the form of the one before, numbers of other forms and the same form followed by an
    // exponent are not; every component is the general conversion of its text.
    std::vector<std::vector<std::string>> lists = {
        {"1.25", "1.25e2", "1.25"},   {"-0.5", "0.5", "-10.25"},  {"1.5", "12.5", "1.55"},
        {"1.5", "1.5", "15"},         {".5", ".25", ".5"},        {"7.", "7.", "8."},
        {"0.000001", "1.000001", "10.00001"}, {"2.80000", "0.00000", "-0.00563"},
        {"1.2", "1.2E1", "1.23"},     {"123456.7", "1234567.", "1.234567"},
        {"1.5", "1e5", "1.5"},        {"2.5", "2E5", "3.5"}};
    std::mt19937_64 random(27);
    for (int i = 0; i < 2000; i++) {
        std::vector<std::string> list;
        for (int c = 0; c < 3; c++) {
            std::string t = random() % 3 == 0 ? "-" : "";
            for (int n = static_cast<int>(random() % 4); n > 0; n--) t += char('0' + random() % 10);
            t += '.';
            for (int n = 1 + static_cast<int>(random() % 6); n > 0; n--) t += char('0' + random() % 10);
            if (random() % 8 == 0) t += "e" + std::to_string(random() % 5);
            list.push_back(t);
        }
        lists.push_back(list);
    }
    std::string text;
    for (const auto& list : lists) text += "<" + list[0] + ", " + list[1] + ", " + list[2] + ">\n";
    zefra_test::fresh_state();
    const std::string dir = zefra_test::make_temp_dir();
    std::ofstream(dir + "/v.r", std::ios::binary) << text;
    std::vector<double> read;
    auto o = run_capturing_exit([&] {
        open_main_scene_file((dir + "/v.r").c_str());
        for (std::size_t i = 0; i < lists.size(); i++) {
            ASSERT_EQ(next_token(), '<') << i;
            double v[1][3];
            ASSERT_TRUE(plain_vectors_in_place(v, 1)) << i;
            read.insert(read.end(), v[0], v[0] + 3);
        }
        EXPECT_EQ(next_token(), END_OF_INPUT);
    });
    reset_tokenizer();
    EXPECT_EQ(o.status, -1) << o.out;
    ASSERT_EQ(read.size(), 3 * lists.size());
    for (std::size_t i = 0; i < lists.size(); i++)
        for (int c = 0; c < 3; c++) {
            const double expected = std::strtod(lists[i][c].c_str(), nullptr);
            EXPECT_EQ(std::memcmp(&read[3 * i + c], &expected, sizeof expected), 0)
                << lists[i][c] << ": " << read[3 * i + c] << " instead of " << expected;
        }
}

TEST(Tokenizer, TokensAcrossTheEdgesOfReadBlocks) {
    // Numbers, names and comments cut by the edge of the 64 KiB blocks the file is read in.
    for (int shift = 0; shift < 8; shift++) {
        const std::string fill(65536 - 4 - shift, ' ');
        lexed r = lex(fill + "12.5e1 abc/*x*/d\n1e", {});
        std::vector<int> expected = {NUMBER, NEW_NAME, NEW_NAME, NUMBER, NEW_NAME, END_OF_INPUT};
        ASSERT_EQ(r.codes, expected) << shift;
        EXPECT_EQ(r.texts[0], std::to_string(125.0));
        EXPECT_EQ(r.texts[1], "abc");
        EXPECT_EQ(r.texts[2], "d");
        EXPECT_EQ(r.lines[3], 2);
    }
    // Keywords cut by the edge are still keywords, long ones and short ones.
    for (int shift = 0; shift < 16; shift++) {
        const std::string fill(65536 - 8 - shift, ' ');
        lexed r = lex(fill + "smooth_triangle x sphere", {});
        std::vector<int> expected = {K_SMOOTH_TRIANGLE, K_X, K_SPHERE, END_OF_INPUT};
        ASSERT_EQ(r.codes, expected) << shift;
    }
}
