// What every fuzz target shares: fatal errors caught in-process, a scratch folder, quiet output
// and a sink that keeps decoded data alive for the optimiser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zefra_fuzz {

// Thrown by the exit handler instead of ending the process.
struct program_ended {
    int status;
};

// Once per process: standard output to /dev/null, the throwing exit handler, a scratch folder.
void setup();

// The scratch folder of this process (absolute, no trailing slash) and a path inside it.
const std::string& scratch();
std::string scratch_path(const char* name);
void write_file(const std::string& path, const uint8_t* data, std::size_t size);
void write_file(const std::string& path, const std::string& text);

// Runs the work; returns -1 when it returned normally, else the exit status it ended with.
// Status 1 (a fatal error) and 0 (usage, a finished early end) are both clean endings; any
// other status is a harness fault and traps.
int run(const std::function<void()>& work);

// Folds values into a checksum that is finally handed to an opaque sink.
void mix(uint64_t value);
void mix_bytes(const void* data, std::size_t size);
void mix_double(double value);
void flush_checksum();

// Cleans what the program keeps in globals between runs: the tokenizer, declarations, parser,
// formula buffer and stacks, pictures, queue entries, the line buffer and the scene itself.
void release_program_state();

}  // namespace zefra_fuzz
