// Scratch folders for tests, all removed when the test program ends.
#pragma once

#include <string>

namespace zefra_test {

// A new empty folder "zefra-test-XXXXXX" under TMPDIR (or /tmp when TMPDIR is unset or empty).
// Every folder made is removed with all it holds when the test program ends, whether its tests
// passed or failed: at the end of the test run and, should the program end through exit()
// before that, from an exit handler.
std::string make_temp_dir();

// A scratch folder of make_temp_dir's that a test owns: removed with everything in it when the
// test leaves it, passed or failed, so that a long test run does not keep every folder to its end.
class scratch_folder {
public:
    scratch_folder() : path_(make_temp_dir()) {}
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace zefra_test
