// The tokenizer alone: every token of a scene file and its includes, up to the end of input.
//
// Input: as for the scene target, the main file, optionally followed by "\n%%%%\n" and "inc.r".
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "harness.h"
#include "scene/token.h"
#include "support_files.h"

namespace {

constexpr std::size_t INPUT_LIMIT = 65536;

void read_all_tokens() {
    using namespace zefra;
    lines_read = 0;
    open_main_scene_file("scene.r");
    for (;;) {
        const int code = next_token();
        zefra_fuzz::mix(static_cast<uint64_t>(code));
        zefra_fuzz::mix(static_cast<uint64_t>(line_number));
        if (code == END_OF_INPUT) break;
        if (code == NUMBER) {
            zefra_fuzz::mix_double(token_value.number);
        } else if (code == STRING) {
            zefra_fuzz::mix_bytes(token_value.string, std::strlen(token_value.string));
        } else if (code >= NEW_NAME) {
            const declaration* d = token_value.name;
            zefra_fuzz::mix_bytes(d->name, std::strlen(d->name));
            // Every name is found again under the same record.
            if (find_declaration(d->name) != d) __builtin_trap();
        } else if (code >= FIRST_KEYWORD) {
            const char* text = keyword_text(code);
            if (text == nullptr || find_keyword(text) != code) __builtin_trap();
        }
    }
    // After the end of input the tokenizer keeps answering the end.
    if (next_token() != END_OF_INPUT || scene_file_is_open()) __builtin_trap();
}

void one_input() {
    const int status = zefra_fuzz::run(read_all_tokens);
    zefra_fuzz::mix(static_cast<uint64_t>(status + 2));
    zefra::reset_tokenizer();
    zefra::forget_declarations();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zefra_fuzz::setup();
    zefra_fuzz::write_support_files();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > INPUT_LIMIT) return -1;
    zefra_fuzz::write_scene_files(data, size);
    zefra_fuzz::in_scratch([] { zefra_fuzz::on_large_stack(one_input); });
    zefra_fuzz::flush_checksum();
    return 0;
}
