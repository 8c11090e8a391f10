// The option reader: the arguments of a command line, separated by zero bytes in the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "world/scene.h"
#include "harness.h"

namespace {

constexpr std::size_t MAX_ARGUMENTS = 64;

std::vector<std::string> arguments;
std::vector<char*> argv;

void read_command_line() { zefra::read_options(static_cast<int>(argv.size()) - 1, argv.data()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zefra_fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using zefra::scene;
    arguments.assign(1, "zefra");
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            current.push_back(static_cast<char>(data[i]));
            continue;
        }
        arguments.push_back(current);
        current.clear();
    }
    arguments.push_back(current);
    if (arguments.size() > MAX_ARGUMENTS) return -1;
    argv.clear();
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    scene.input_name = "input.r";
    scene.output_name = "output.tga";
    scene.frames_given = 0;
    scene.include_folders.clear();
    scene.picture_limit = zefra::scene_record{}.picture_limit;
    scene.adaptive_threshold = -1;
    scene.adaptive_depth = 3;
    scene.command_declarations.clear();
    scene.frames = 0;
    zefra::init_options();
    const int status = zefra_fuzz::run(read_command_line);
    zefra_fuzz::mix(static_cast<uint64_t>(status + 2));
    if (status == -1) {
        // Read options: the values the program goes on with.
        zefra_fuzz::mix(scene.xres);
        zefra_fuzz::mix(scene.yres);
        zefra_fuzz::mix(static_cast<uint64_t>(scene.debug));
        zefra_fuzz::mix(static_cast<uint64_t>(scene.iterations));
        zefra_fuzz::mix(static_cast<uint64_t>(scene.frames_given));
        zefra_fuzz::mix(static_cast<uint64_t>(scene.frames));
        zefra_fuzz::mix(static_cast<uint64_t>(scene.first_frame));
        zefra_fuzz::mix(static_cast<uint64_t>(scene.last_frame));
        zefra_fuzz::mix_double(scene.clock_first);
        zefra_fuzz::mix_double(scene.clock_last);
        for (const auto& [name, value] : scene.command_declarations) {
            zefra_fuzz::mix_bytes(name.data(), name.size());
            zefra_fuzz::mix_double(value);
        }
        zefra_fuzz::mix(scene.exit_enabled + 2u * scene.continue_trace + 4u * scene.quiet);
        zefra_fuzz::mix_bytes(scene.input_name.data(), scene.input_name.size());
        zefra_fuzz::mix_bytes(scene.output_name.data(), scene.output_name.size());
        if (scene.input_name.empty() || scene.output_name.empty()) __builtin_trap();
        for (const std::string& folder : scene.include_folders) {
            zefra_fuzz::mix_bytes(folder.data(), folder.size());
            if (folder.empty()) __builtin_trap();  // -L names a folder or prints the usage
        }
        // -m leaves a limit of at least one pixel and at most a million millions.
        zefra_fuzz::mix(scene.picture_limit);
        if (scene.picture_limit < 1 || scene.picture_limit > 1'000'000'000'000) __builtin_trap();
        // -A reads a threshold of at least 0 and a depth of 1 to 5, or prints the usage.
        zefra_fuzz::mix(static_cast<uint64_t>(scene.adaptive_depth));
        if (scene.adaptive_threshold >= 0 &&
            (!std::isfinite(scene.adaptive_threshold) || scene.adaptive_depth < 1 ||
             scene.adaptive_depth > 5))
            __builtin_trap();
        // A sample count given on the command line is the count the trace uses.
        if (scene.frames_given != 0 && scene.iterations != scene.frames_given) __builtin_trap();
    }
    zefra_fuzz::flush_checksum();
    return 0;
}
