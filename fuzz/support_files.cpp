/*
 * Builds the small pictures and scene files that fuzz runs read from the scratch folder, and
 * supplies the surroundings a run needs. The pictures are encoded in memory byte by byte and
 * written once, while the scene files are replaced for every input. Work is then run with the
 * scratch folder as working directory and handed to one long-lived thread. The working directory
 * belongs to the whole process, so that thread sees the change too. The scratch folder must exist
 * before anything is written.
 */
#include "support_files.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/stack.h"
#include "harness.h"

namespace zefra_fuzz {

std::vector<uint8_t> make_tga(unsigned width, unsigned height) {
    // An 18-byte header for uncompressed true colour, sizes low byte first; each pixel follows as
    // blue, green, red.
    std::vector<uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
                              24, 32};
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            f.push_back(static_cast<uint8_t>(x * 40));
            f.push_back(static_cast<uint8_t>(y * 60));
            f.push_back(static_cast<uint8_t>(255 - x * 20));
        }
    return f;
}

std::vector<uint8_t> make_gif(unsigned width, unsigned height, unsigned bits) {
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&](unsigned v) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    };
    word(width);
    word(height);
    // The low three bits hold the palette size as a power of two less one: bits = 2 gives 0x81, a
    // palette of 4 entries.
    f.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
    f.push_back(0);
    f.push_back(0);
    for (unsigned i = 0; i < (1u << bits); ++i) {
        f.push_back(static_cast<uint8_t>(i * 37));
        f.push_back(static_cast<uint8_t>(i * 91));
        f.push_back(static_cast<uint8_t>(255 - i * 13));
    }
    f.push_back(0x2C);
    word(0);
    word(0);
    word(width);
    word(height);
    f.push_back(0);
    // GIF allows no code size below 2, even for a two-colour picture.
    const unsigned min_code = bits < 2 ? 2 : bits;
    f.push_back(static_cast<uint8_t>(min_code));

    // Literal codes only, tracking the code width exactly as a decoder grows it.
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    unsigned acc_bits = 0;
    auto put = [&](unsigned code, unsigned width_bits) {
        // Codes are packed from the lowest bit up. At most 7 bits wait between calls, so a 12-bit
        // code fits the accumulator easily.
        acc |= code << acc_bits;
        acc_bits += width_bits;
        while (acc_bits >= 8) {
            data.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            acc_bits -= 8;
        }
    };
    const unsigned clear = 1u << min_code;
    unsigned code_bits = min_code + 1, next = clear + 2;
    bool first = true;
    put(clear, code_bits);
    for (unsigned i = 0; i < width * height; ++i) {
        // Starts afresh before the decoder's table of 4096 codes fills up; the clear code itself
        // still goes out at the old width.
        if (next >= 4094) {
            put(clear, code_bits);
            code_bits = min_code + 1;
            next = clear + 2;
            first = true;
        }
        put((i * 7 + i / width) % (1u << bits), code_bits);
        // A decoder adds no table entry for the first code after a clear. With min_code = 2, next
        // starts at 6 and reaches 8 at the third literal, so the fourth is written in 4 bits.
        if (!first) {
            ++next;
            if (next >= (1u << code_bits) && code_bits < 12) ++code_bits;
        }
        first = false;
    }
    put(clear + 1, code_bits);
    if (acc_bits > 0) data.push_back(static_cast<uint8_t>(acc));
    // The data goes out in blocks of at most 255 bytes, each led by its length; the zero after the
    // loop ends them.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = data.size() - at < 255 ? data.size() - at : 255;
        f.push_back(static_cast<uint8_t>(n));
        f.insert(f.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    f.push_back(0);
    f.push_back(0x3B);
    return f;
}

void write_support_files() {
    const std::vector<uint8_t> tga = make_tga(4, 2);
    write_file(scratch_path("pic.tga"), tga.data(), tga.size());
    const std::vector<uint8_t> gif = make_gif(5, 3, 2);
    write_file(scratch_path("pic.gif"), gif.data(), gif.size());
    write_file(scratch_path("empty.r"), std::string());
}

void write_scene_files(const uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t at = input.find(SCENE_SEPARATOR);
    if (at == std::string::npos) {
        write_file(scratch_path("scene.r"), input);
        // Emptied so that an include from the previous input cannot leak into this one.
        write_file(scratch_path("inc.r"), std::string());
    } else {
        write_file(scratch_path("scene.r"), input.substr(0, at));
        write_file(scratch_path("inc.r"), input.substr(at + std::strlen(SCENE_SEPARATOR)));
    }
}

// The work must return normally: an exception would skip the change back to the starting folder.
void in_scratch(const std::function<void()>& work) {
    static std::string home;
    if (home.empty()) {
        char buf[4096];
        if (getcwd(buf, sizeof buf) == nullptr) std::abort();
        home = buf;
    }
    if (chdir(scratch().c_str()) != 0) std::abort();
    work();
    if (chdir(home.c_str()) != 0) std::abort();
}

namespace {

// One worker thread with the program's large stack serves every input: a thread made and
// joined per input would cost more than most inputs and leave the sanitizers' per-thread
// records behind, so that memory would grow with the number of inputs.
struct worker {
    std::mutex lock;
    std::condition_variable changed;
    void (*job)() = nullptr;
    bool done = false;
};

worker* the_worker = nullptr;

void serve(worker* w) {
    for (;;) {
        std::unique_lock<std::mutex> hold(w->lock);
        w->changed.wait(hold, [w] { return w->job != nullptr; });
        void (*job)() = w->job;
        // The job runs unlocked, and its caller stays blocked until done is set.
        hold.unlock();
        job();
        hold.lock();
        // Cleared under the lock, or the next wait would run the same job again.
        w->job = nullptr;
        w->done = true;
        w->changed.notify_all();
    }
}

}  // namespace

void on_large_stack(void (*work)()) {
    if (the_worker == nullptr) {
        // Never deleted, since the detached thread uses it until the process ends.
        the_worker = new worker;
        std::thread([] { zefra::run_with_large_stack([] { serve(the_worker); }); }).detach();
    }
    std::unique_lock<std::mutex> hold(the_worker->lock);
    // Still true from the previous job; left so, the wait below would return at once.
    the_worker->done = false;
    the_worker->job = work;
    the_worker->changed.notify_all();
    the_worker->changed.wait(hold, [] { return the_worker->done; });
}

}  // namespace zefra_fuzz
