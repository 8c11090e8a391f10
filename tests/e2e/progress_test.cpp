// The status line of -p, on a pipe and on a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "support/run.h"

using namespace zefra_test;

namespace {

// Checks that -p reports progress without changing the results: each test renders a small scene
// with and without it, then compares the statistics and the picture bytes. On a pipe the progress
// arrives as whole lines, which status_lines picks out of the other output. On a terminal it is
// redrawn after carriage returns, so that test cuts the drawn stretch out by position, from the
// first carriage return to the place statistics_start finds. The run without -p supplies the
// reference picture, so it has to finish before any comparison.
const char* scene_text =
    "sphere { <0, 0, 3>, 1.2 texture { color red 1 } }\n"
    "light_source { <5, 5, -5> color red 1 green 1 blue 1 }\n";

// Where the statistics' header starts (its first column is 23 spaces wide), or npos.
std::size_t statistics_start(const std::string& out) {
    // The match begins at the tab that ends the first column, so the header starts 23 characters
    // earlier. A match closer to the start than that would wrap the unsigned subtraction, hence
    // npos.
    const auto at = out.find("\t      tested");
    return at == std::string::npos || at < 23 ? std::string::npos : at - 23;
}

// The text from the statistics' header on.
std::string statistics_of(const std::string& out) {
    const auto at = statistics_start(out);
    return at == std::string::npos ? "" : without_times(out.substr(at));
}

// "percent done/total" of every plain status line, in order.
std::vector<std::string> status_lines(const std::string& out) {
    static const std::regex line(
        R"(^ *(\d+)%  (\d+/\d+) lines  \d+\.\d\dM rays/s  elapsed \d+:\d\d:\d\d  left (\d+:\d\d:\d\d|\?)$)");
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        // A last line without a newline still counts; start then becomes out.size() + 1, which
        // ends the loop.
        if (end == std::string::npos) end = out.size();
        std::smatch m;
        // The match results point into the string they were made from, so the line needs a named
        // copy that lives until the groups are read.
        const std::string text = out.substr(start, end - start);
        if (std::regex_match(text, m, line)) found.push_back(m[1].str() + " " + m[2].str());
        start = end + 1;
    }
    return found;
}

TEST(Progress, OnAPipeALineAtEveryTenthAndTheSameStatistics) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/input.r", scene_text);
    const run_result plain = run_zefra(dir, {"-w30", "-h40", "-oplain.tga"});
    ASSERT_EQ(plain.status, 0) << plain.out;
    // With 40 lines a tenth is 4 lines, so the expected counts are exact multiples of 4, whatever
    // the thread option.
    const std::vector<std::string> every_tenth = {
        "10 4/40", "20 8/40", "30 12/40", "40 16/40", "50 20/40",
        "60 24/40", "70 28/40", "80 32/40", "90 36/40", "100 40/40"};
    for (const char* threads : {"-j0", "-j1", "-j2"}) {
        SCOPED_TRACE(threads);
        std::vector<std::string> args = {"-p", "-w30", "-h40", "-op.tga"};
        // "-j0" is only a label here for the run that gets no -j option at all.
        if (std::string(threads) != "-j0") args.push_back(threads);
        const run_result r = run_zefra(dir, args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(status_lines(r.out), every_tenth) << r.out;
        EXPECT_EQ(r.out.find("line   0."), std::string::npos);
        EXPECT_EQ(statistics_of(r.out), statistics_of(plain.out));
        EXPECT_EQ(read_file(dir + "/p.tga"), read_file(dir + "/plain.tga"));
    }
    // A continued trace counts the lines already in the file.
    const std::string whole = read_file(dir + "/plain.tga");
    for (const char* threads : {"-j0", "-j2"}) {
        // Keeps an 18-byte header and 13 complete rows of 30 pixels at 3 bytes each, 1188 bytes in
        // all.
        write_file(dir + "/part.tga", whole.substr(0, 18 + 13 * 30 * 3));
        std::vector<std::string> args = {"-p", "-c", "-opart.tga"};
        if (std::string(threads) != "-j0") args.push_back(threads);
        const run_result r = run_zefra(dir, args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(status_lines(r.out),
                  (std::vector<std::string>{"40 16/40", "50 20/40", "60 24/40", "70 28/40",
                                            "80 32/40", "90 36/40", "100 40/40"}))
            << r.out;
        EXPECT_EQ(read_file(dir + "/part.tga"), whole);
    }
}

TEST(Progress, OnATerminalRedrawnInPlaceAndClearedAtTheEnd) {
    const std::string dir = make_temp_dir();
    // Slow enough for several redraws: many samples per pixel.
    write_file(dir + "/input.r", std::string("options { iterations 40 antialias 1 }\n") + scene_text);
    const run_result plain = run_zefra(dir, {"-s", "-w60", "-h60", "-oplain.tga"});
    ASSERT_EQ(plain.status, 0);
    const auto start = std::chrono::steady_clock::now();
    const run_result r = run_zefra_with_terminal_output(dir, {"-p", "-w60", "-h60", "-op.tga"});
    // The clock covers the whole run, so the redraw limit taken from it is generous: 0.5 seconds
    // would allow 0.5 * 10 + 2 = 7.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    const auto first = r.out.find('\r');
    ASSERT_NE(first, std::string::npos) << r.out;
    const auto stats = statistics_start(r.out);
    ASSERT_NE(stats, std::string::npos);
    // Between the picture size and the statistics: only redraws of the one line, then spaces
    // that clear it and a carriage return.
    const std::string drawn = r.out.substr(first, stats - first);
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
    static const std::regex draw(
        R"(\r *\d+%  \d+/60 lines  \d+\.\d\dM rays/s  elapsed \d+:\d\d:\d\d  left (\d+:\d\d:\d\d|\?) *)");
    // The last character of drawn is the carriage return after the clearing spaces. Searching from
    // size() - 2 skips it and finds the one that opens the clearing: in "\rA\r  \r" that is index
    // 2.
    const std::size_t last = drawn.rfind('\r', drawn.size() - 2);
    ASSERT_NE(last, std::string::npos);
    const std::string clearing = drawn.substr(last);
    EXPECT_EQ(clearing.find_first_not_of(" \r"), std::string::npos) << clearing;
    const std::string draws = drawn.substr(0, last);
    int count = 0;
    for (auto it = std::sregex_iterator(draws.begin(), draws.end(), draw);
         it != std::sregex_iterator(); ++it)
        count++;
    EXPECT_GE(count, 1);
    // Removing every well-formed redraw must leave nothing, which catches stray or half-written
    // text that counting matches would miss.
    EXPECT_EQ(std::regex_replace(draws, draw, ""), "") << draws;
    // At most about ten redraws a second.
    EXPECT_LE(count, seconds * 10 + 2);
    EXPECT_EQ(statistics_of(r.out), statistics_of(plain.out));
    EXPECT_EQ(read_file(dir + "/p.tga"), read_file(dir + "/plain.tga"));
}

}  // namespace
