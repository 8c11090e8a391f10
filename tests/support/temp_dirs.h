// Scratch folders for tests, all removed when the test program ends.
#pragma once

#include <string>

namespace zefra_test {

// A new empty folder "zefra-test-XXXXXX" under TMPDIR (or /tmp when TMPDIR is unset or empty).
// Every folder made is removed with all it holds when the test program ends, whether its tests
// passed or failed: at the end of the test run and, should the program end through exit()
// before that, from an exit handler.
std::string make_temp_dir();

}  // namespace zefra_test
