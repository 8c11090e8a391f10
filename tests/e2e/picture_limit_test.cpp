// Image maps over the pixel limit (-m) are refused before their pixels are stored, and no
// picture reader takes memory for more than the file actually delivers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/run.h"

namespace {

using namespace zefra_test;

std::string le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string tga_header(unsigned width, unsigned height) {
    std::string h(18, '\0');
    h[2] = 2;
    h.replace(12, 2, le16(width));
    h.replace(14, 2, le16(height));
    h[16] = 24;
    h[17] = 32;
    return h;
}

std::string tga(unsigned width, unsigned height) {
    return tga_header(width, height) + std::string(3 * width * height, '\x40');
}

// A GIF of four colours whose image data is `codes` (3-bit LZW codes, minimum code size 2)
// followed by `padding` bytes of empty sub-blocks.
std::string gif_with_codes(unsigned width, unsigned height, const std::vector<unsigned>& codes,
                           std::size_t padding = 0) {
    std::string g = "GIF89a" + le16(width) + le16(height) + "\x81" + std::string(2, '\0');
    g += std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
    g += '\x2c' + le16(0) + le16(0) + le16(width) + le16(height) + '\0';
    std::string packed;
    uint32_t bits = 0;
    int count = 0;
    for (unsigned c : codes) {
        bits |= c << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8) packed += static_cast<char>(bits);
    }
    if (count > 0) packed += static_cast<char>(bits);
    g += '\x02';
    for (std::size_t i = 0; i < packed.size(); i += 255) {
        const std::string block = packed.substr(i, 255);
        g += static_cast<char>(block.size()) + block;
    }
    g += '\0';
    g += std::string(padding, '\0');
    return g + '\x3b';
}

// Every pixel colour 1: a clear code before each pair of indices keeps the codes at 3 bits.
std::string gif(unsigned width, unsigned height) {
    std::vector<unsigned> codes;
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; i += 2)
        codes.insert(codes.end(), {4, 1, 1});
    codes.push_back(5);
    return gif_with_codes(width, height, codes);
}

std::string scene_with(const char* kind, const char* file) {
    return std::string("plane { z, 1 texture { color red 1 image_map { ") + kind + " \"" + file +
           "\" } } }\n";
}

std::vector<std::string> trace(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"-x", "-s", "-w2", "-h2", "-iscene.r", "-oout.tga"};
    args.insert(args.begin(), more.begin(), more.end());
    return args;
}

run_limits small_memory() {
    run_limits limits;
    limits.timeout_seconds = 10;
#ifndef ZEFRA_SANITIZED
    // Room for the program's reserved 1 GiB stack and 64 MB more: a reader that claimed the
    // memory a lying header asks for fails to allocate it. A sanitized build reserves far more
    // address space for its own bookkeeping.
    limits.address_space = (1LL << 30) + (64LL << 20);
#endif
    return limits;
}

TEST(PictureLimit, BombsAreRefusedFastInLittleMemory) {
    // 40000 x 40000 pixels claimed by a megabyte: 1.6 billion pixels, 4.8 GB as Targa.
    const std::string megabyte(1 << 20, '\x11');
    struct {
        const char* kind;
        const char* file;
        std::string content;
        std::string message;
    } cases[] = {
        {"gif", "big.gif", gif_with_codes(40000, 40000, {4, 1, 1}, 1 << 20),
         "\nerror (line 1): GIF file big.gif is 40000 x 40000 pixels, over the limit of 100 "
         "million (-m)\n"},
        {"tga", "big.tga", tga_header(40000, 40000) + megabyte,
         "\nerror (line 1): TGA file big.tga is 40000 x 40000 pixels, over the limit of 100 "
         "million (-m)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string dir = make_temp_dir();
        write_file(dir + "/scene.r", scene_with(c.kind, c.file));
        write_file(dir + "/" + c.file, c.content);
        const auto start = std::chrono::steady_clock::now();
        const limited_result r = run_zefra_limited(dir, trace(), small_memory());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(std::string("[scene.r (") + c.file + c.message), std::string::npos)
            << r.out;
        // The detail on standard error points at the image map's file name.
        const std::string text = c.message.substr(c.message.find("): ") + 3);
        EXPECT_EQ(r.err.rfind("  scene.r:1:52: " + text, 0), 0u) << r.err;
        EXPECT_LT(seconds, 2.0);
        EXPECT_LT(r.max_rss_kb, 64 * 1024);
        EXPECT_FALSE(file_exists(dir + "/out.tga"));
    }
}

TEST(PictureLimit, PicturesUpToTheLimitAreReadAndOneMorePixelIsRefused) {
    // -m0.01 is 10,000 pixels.
    struct {
        const char* kind;
        std::string content;
        std::vector<std::string> options;
        std::string message;  // empty: read and traced
    } cases[] = {
        {"tga", tga(100, 100), {"-m0.01"}, ""},
        {"gif", gif(100, 100), {"-m0.01"}, ""},
        {"tga", tga(101, 100), {"-m0.01"},
         "TGA file p.tga is 101 x 100 pixels, over the limit of 0.01 million (-m)\n"},
        {"gif", gif(100, 101), {"-m0.01"},
         "GIF file p.gif is 100 x 101 pixels, over the limit of 0.01 million (-m)\n"},
        {"tga", tga(101, 100), {"-m0.0101"}, ""},
        {"gif", gif(101, 100), {"-m0.0101"}, ""},
        {"gif", gif(100, 100), {"-m0.009999"},
         "GIF file p.gif is 100 x 100 pixels, over the limit of 0.009999 million (-m)\n"},
        // The last -m counts, like every other option given twice.
        {"tga", tga(101, 100), {"-m0.01", "-m1"}, ""},
        {"tga", tga(101, 100), {"-m1", "-m0.01"},
         "TGA file p.tga is 101 x 100 pixels, over the limit of 0.01 million (-m)\n"},
    };
    for (const auto& c : cases) {
        const std::string file = std::string("p.") + c.kind;
        SCOPED_TRACE(file + " " + c.options.back() + " " + std::to_string(c.content.size()));
        const std::string dir = make_temp_dir();
        write_file(dir + "/scene.r", scene_with(c.kind, file.c_str()));
        write_file(dir + "/" + file, c.content);
        const run_result r = run_zefra(dir, trace(c.options));
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find("[scene.r (" + file + ")"), std::string::npos) << r.out;
            EXPECT_EQ(read_file(dir + "/out.tga").size(), 18u + 2 * 2 * 3);
        } else {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find("[scene.r (" + file + "\nerror (line 1): " + c.message),
                      std::string::npos)
                << r.out;
        }
    }
}

TEST(PictureLimit, MalformedValuesPrintTheUsage) {
    for (const char* option : {"-m", "-m0", "-m0.0", "-m-1", "-m+1", "-m 5", "-m5 ", "-mx",
                               "-m1e3", "-m.", "-m1.2.3", "-m0.0000001", "-m1000001"}) {
        SCOPED_TRACE(option);
        const std::string dir = make_temp_dir();
        write_file(dir + "/scene.r", "sphere { <0, 0, 0>, 1 }\n");
        const run_result r = run_zefra(dir, trace({option}));
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Zefra <options>\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("[scene.r"), std::string::npos) << r.out;
        EXPECT_FALSE(file_exists(dir + "/out.tga"));
    }
}

// Runs the binary in the folder with `input` on standard input through a pipe (a stream whose
// length nobody knows in advance), within the limits of small_memory().
limited_result run_with_piped_input(const std::string& dir, const std::vector<std::string>& args,
                                    const std::string& input) {
    const std::string capture = make_temp_dir();
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> store = {ZEFRA_BINARY};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    const run_limits limits = small_memory();
    const pid_t pid = fork();
    if (pid == 0) {
        if (limits.address_space > 0) {
            const rlimit as{static_cast<rlim_t>(limits.address_space),
                            static_cast<rlim_t>(limits.address_space)};
            setrlimit(RLIMIT_AS, &as);
        }
        if (chdir(dir.c_str()) != 0) _exit(127);
        FILE* out = std::freopen((capture + "/stdout").c_str(), "w", stdout);
        FILE* err = std::freopen((capture + "/stderr").c_str(), "w", stderr);
        if (out == nullptr || err == nullptr) _exit(127);
        dup2(pipe_ends[0], 0);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[0]);
    // The program may stop reading part way: a write to the closed pipe then fails quietly.
    void (*old_handler)(int) = signal(SIGPIPE, SIG_IGN);
    for (std::size_t at = 0; at < input.size();) {
        const ssize_t n = write(pipe_ends[1], input.data() + at, input.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    close(pipe_ends[1]);
    signal(SIGPIPE, old_handler);
    int wstatus = 0;
    rusage usage{};
    wait4(pid, &wstatus, 0, &usage);
    limited_result r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_file(capture + "/stdout");
    r.err = read_file(capture + "/stderr");
    r.max_rss_kb = usage.ru_maxrss;
    return r;
}

TEST(PictureLimit, StreamsThatEndEarlyTakeMemoryForWhatTheyDelivered) {
    // 9999 x 9999 is under the limit: 300 MB of Targa pixels, 100 MB of GIF indices. Read from a
    // pipe the readers cannot know the length in advance; each stream ends after 200 KB.
    const std::string delivered(200 * 1024, '\x22');
    std::vector<unsigned> codes;
    for (int i = 0; i < 600000; ++i) codes.insert(codes.end(), {4, 1, 1});
    struct {
        const char* kind;
        std::string input;
        std::string message;
    } cases[] = {
        {"tga", tga_header(9999, 9999) + delivered, "TGA file /dev/stdin is truncated\n"},
        {"gif", gif_with_codes(9999, 9999, codes).substr(0, 200 * 1024),
         "GIF file /dev/stdin is truncated\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string dir = make_temp_dir();
        write_file(dir + "/scene.r", scene_with(c.kind, "/dev/stdin"));
        const limited_result r = run_with_piped_input(dir, trace(), c.input);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("\nerror (line 1): " + c.message), std::string::npos) << r.out;
        // The detail on standard error points at the image map's file name.
        EXPECT_EQ(r.err.rfind("  scene.r:1:52: " + c.message, 0), 0u) << r.err;
        EXPECT_LT(r.max_rss_kb, 64 * 1024);
    }
}

}  // namespace
