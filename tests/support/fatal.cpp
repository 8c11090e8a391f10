/*
 * Turns a program exit into a C++ exception, so a test carries on after it and can look at the
 * status and the printed text. The exit handler throws, and run_capturing_exit catches. parse_text
 * builds on this: it resets the state, then parses from a scratch folder that is the current
 * directory only for that time.
 */
#include "support/fatal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/messages.h"
#include "base/stack.h"
#include "driver/program.h"
#include "scene/parse.h"
#include "scene/token.h"
#include "support/temp_dirs.h"
#include "world/scene.h"

namespace zefra_test {

namespace {

[[noreturn]] void throw_exit(int status) { throw program_ended{status}; }

}  // namespace

exit_outcome run_capturing_exit(const std::function<void()>& work) {
    zefra::exit_handler old = zefra::set_exit_handler(throw_exit);
    exit_outcome outcome{-1, ""};
    // Text still buffered from before would otherwise be flushed during the capture and end up in
    // outcome.out.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    try {
        zefra::run_with_large_stack(work);
    } catch (const program_ended& e) {
        outcome.status = e.status;
    }
    std::fflush(stdout);
    outcome.out = testing::internal::GetCapturedStdout();
    zefra::set_exit_handler(old);
    return outcome;
}

void fresh_state() { zefra::reset_program_state(); }

exit_outcome parse_text(const std::string& text,
                        const std::vector<std::pair<std::string, std::string>>& extra_files) {
    fresh_state();
    const std::string dir = zefra_test::make_temp_dir();
    for (const auto& [name, content] : extra_files) std::ofstream(dir + "/" + name) << content;
    std::ofstream(dir + "/scene.r", std::ios::binary) << text;
    char old_dir[4096];
    // An empty old_dir marks that there is no folder to go back to.
    if (getcwd(old_dir, sizeof old_dir) == nullptr) old_dir[0] = '\0';
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir";
    exit_outcome o = run_capturing_exit([] { zefra::parse_scene("scene.r"); });
    // A scene that ended in an error leaves its files open; later tests expect none.
    zefra::reset_tokenizer();
    if (old_dir[0] != '\0' && chdir(old_dir) != 0) ADD_FAILURE() << "chdir back";
    return o;
}

}  // namespace zefra_test
