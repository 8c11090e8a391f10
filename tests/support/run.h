// Running the zefra binary in a scratch folder and reading what it left behind.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dirs.h"

namespace zefra_test {

struct run_result {
    int status;       // exit status, or 128 + signal
    std::string out;  // standard output
    std::string err;  // standard error
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Runs the binary with the arguments in the folder, standard input from /dev/null.
run_result run_zefra(const std::string& dir, const std::vector<std::string>& args);

// The same with standard input on a new pseudo-terminal; `keys` are typed into it right after
// the start. Reports whether the terminal's canonical and echo modes were on again afterwards.
run_result run_zefra_on_terminal(const std::string& dir, const std::vector<std::string>& args,
                                 const std::string& keys, bool* terminal_restored);

// The same with standard output on a new pseudo-terminal in raw mode (no newline translation);
// `out` holds everything the terminal received.
run_result run_zefra_with_terminal_output(const std::string& dir,
                                          const std::vector<std::string>& args);

// Limits for one run of the binary.
struct run_limits {
    int timeout_seconds = 10;        // the child is killed after this long
    long long address_space = 0;     // RLIMIT_AS in bytes; 0 leaves it unlimited
    long long file_size = -1;        // RLIMIT_FSIZE in bytes (SIGXFSZ ignored); -1: unlimited
};

struct limited_result : run_result {
    bool timed_out = false;  // killed at the time limit
    long max_rss_kb = 0;     // the child's peak resident memory
};

// Runs the binary like run_zefra, within the limits; standard output goes to `output_path`
// instead of being captured when one is given.
limited_result run_zefra_limited(const std::string& dir, const std::vector<std::string>& args,
                                 const run_limits& limits, const std::string& output_path = "");

// The standard output with the elapsed-time figures of the last line blanked, for exact checks.
std::string without_times(const std::string& out);

}  // namespace zefra_test
