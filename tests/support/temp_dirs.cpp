#include "support/temp_dirs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace zefra_test {

namespace {

struct made_folders {
    std::mutex lock;
    std::vector<std::string> paths;
    pid_t owner = getpid();
};

// Never destroyed: the exit handler below still needs it after static destructors may have run.
made_folders& folders() {
    static made_folders* made = new made_folders;
    return *made;
}

void remove_made_folders() {
    made_folders& made = folders();
    const std::lock_guard<std::mutex> hold(made.lock);
    // A forked child that ends through exit() (a death test) leaves its parent's folders alone.
    if (getpid() != made.owner) return;
    for (const std::string& path : made.paths) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    made.paths.clear();
}

class remove_at_end : public testing::Environment {
public:
    void TearDown() override { remove_made_folders(); }
};

// Set up before main, so that every test program linking this file cleans up without further
// ado; GoogleTest owns and deletes the environment.
[[maybe_unused]] const bool installed = [] {
    testing::AddGlobalTestEnvironment(new remove_at_end);
    std::atexit(remove_made_folders);
    return true;
}();

}  // namespace

std::string make_temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base != nullptr && *base != '\0' ? base : "/tmp";
    pattern += "/zefra-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
    std::string path = buf.data();
    made_folders& made = folders();
    const std::lock_guard<std::mutex> hold(made.lock);
    made.paths.push_back(path);
    return path;
}

scratch_folder::~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace zefra_test
