// Running the zefra binary in a scratch folder and reading what it left behind.
#pragma once

#include <string>
#include <vector>

namespace zefra_test {

struct run_result {
    int status;       // exit status, or 128 + signal
    std::string out;  // standard output
    std::string err;  // standard error
};

// A new empty folder under the system's temporary folder.
std::string make_temp_dir();
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Runs the binary with the arguments in the folder, standard input from /dev/null.
run_result run_zefra(const std::string& dir, const std::vector<std::string>& args);

// The same with standard input on a new pseudo-terminal; `keys` are typed into it right after
// the start. Reports whether the terminal's canonical and echo modes were on again afterwards.
run_result run_zefra_on_terminal(const std::string& dir, const std::vector<std::string>& args,
                                 const std::string& keys, bool* terminal_restored);

// The standard output with the elapsed-time figures of the last line blanked, for exact checks.
std::string without_times(const std::string& out);

}  // namespace zefra_test
