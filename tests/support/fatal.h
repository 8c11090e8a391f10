// In-process checks of the program's exits: a throwing exit handler and state resets.
#pragma once

#include <functional>
#include <string>

namespace zefra_test {

struct program_ended {
    int status;
};

// Runs the work with an exit handler that throws; returns the status it ended with (or -1
// when it returned normally) and what it printed on standard output.
struct exit_outcome {
    int status;
    std::string out;
};
exit_outcome run_capturing_exit(const std::function<void()>& work);

// Fresh options, scene defaults, tokenizer, declarations, counters and random numbers.
void fresh_state();

// Parses the scene text (written to a scratch file named `name` in a new folder, with any
// extra files) after fresh_state(); returns the outcome.
exit_outcome parse_text(const std::string& text,
                        const std::vector<std::pair<std::string, std::string>>& extra_files = {});

}  // namespace zefra_test
