/*
 * Pins the exact text and exit status of warnings, errors and failed assertions by running each
 * call captured and comparing its whole output.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "base/messages.h"
#include "support/fatal.h"

using namespace zefra;
using zefra_test::run_capturing_exit;

TEST(Messages, ErrorsAndWarningsWithAndWithoutALine) {
    zefra_test::fresh_state();
    // No exit status can be -1, so it sets a warning apart from the 1 of errors.
    auto o = run_capturing_exit([] { warning("careful %d", 3); });
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.out, "\nwarning: careful 3\n");
    o = run_capturing_exit([] { error("bad %s", "thing"); });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "\nerror: bad thing\n");
    o = run_capturing_exit([] { alloc_error("line buffer"); });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "\nerror: could not allocate line buffer\n\n");
}

TEST(Messages, LongMessagesAreWrittenWhole) {
    // Shorter and longer than the room kept on the stack.
    for (const std::size_t length : {255, 256, 500, 20000}) {
        const std::string word(length, 'w');
        // The tail after the word exposes truncation: 255 letters plus " and 7" make 261
        // characters.
        auto o = run_capturing_exit([&] { error("%s and %d", word.c_str(), 7); });
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "\nerror: " + word + " and 7\n");
    }
}

TEST(Messages, AssertionLineGoesToTheErrorStream) {
    // EXPECT_DEATH matches only the child's stderr; the pattern leaves directory and line number
    // free.
    EXPECT_DEATH(ZEFRA_ASSERT(1 == 2), "^Assertion failed: 1 == 2, file .*messages_test.cpp, line [0-9]+\n$");
}
