/*
 * Drives one run of the tracer, from command line to exit status. run_program sets defaults, lets
 * the options overwrite them, then either hands over to the animation code or reads the scene,
 * prepares the refraction stack and clock, and traces one picture. While tracing, the terminal may
 * be in raw mode so that a key press or the preview window can stop the work early, and normal
 * ends, early stops and signals lead back through restore_terminal. Nearly everything is kept in
 * the shared scene and tracing records, so the order of the steps matters.
 */
#include "driver/program.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "accel/flat_tree.h"
#include "base/messages.h"
#include "base/processors.h"
#include "cost/cost.h"
#include "driver/adaptive.h"
#include "driver/animation.h"
#include "driver/check.h"
#include "driver/progress.h"
#include "driver/stats.h"
#include "driver/trace.h"
#include "objects/composite.h"
#include "objects/root_list.h"
#include "scene/parse.h"
#include "scene/parser.h"
#include "scene/token.h"
#include "shading/image_map.h"
#include "shading/picture_limit.h"
#include "shading/texture.h"
#include "shapes/triangle.h"
#include "window/preview.h"
#include "world/camera.h"
#include "world/scene.h"

namespace zefra {

// True while a stop request can arrive, from the preview window or from a raw terminal.
// begin_keyboard sets it and restore_terminal clears it.
bool keyboard_active = false;

namespace {

using steady = std::chrono::steady_clock;
steady::time_point clock_start;

// Parses a decimal integer the way "%d" reads one: leading blanks, an optional sign, at least
// one digit, anything after the digits ignored. Values outside [lo, hi] do not parse.
bool parse_integer(const char* s, long long lo, long long hi, long long* out) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') s++;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (*s < '0' || *s > '9') return false;
    long long v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s++ - '0');
        // Checking after each digit keeps v near 10^11 at most, so a very long run of digits can't
        // overflow long long before the range test.
        if (v > 10000000000LL) return false;
    }
    if (negative) v = -v;
    // The range applies to the signed value, and out is written only on success. With the -h range
    // of 0 to 65535, "480abc" gives 480 while "-1" and "70000" fail.
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "%s": the first blank-delimited word of the rest of the argument.
bool parse_word(const char* s, std::string* out) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') s++;
    // An empty or all-blank argument fails and leaves out as it was, so a default file name is
    // never replaced by an empty one.
    if (*s == '\0') return false;
    const char* e = s;
    while (*e != '\0' && *e != ' ' && *e != '\t' && *e != '\n' && *e != '\v' && *e != '\f' &&
           *e != '\r')
        e++;
    out->assign(s, e);
    return true;
}

// Terminal state while tracing; the terminal is in raw mode while `terminal_raw` is set.
termios saved_terminal;
// saved_terminal holds valid settings only while this is true, so it is set after the switch to
// raw mode has succeeded.
bool terminal_raw = false;
steady::time_point last_poll;
bool polled_once = false;

// May be called any number of times: terminal_raw lets only the first call after a switch write
// the saved settings back. The exit hook, the signal handlers and end_keyboard can therefore all
// call it in one run.
void restore_terminal() {
    if (terminal_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        terminal_raw = false;
    }
    keyboard_active = false;
}

void restore_and_reraise(int sig) {
    restore_terminal();
    // The default action must be back before raise, or the signal would enter this handler again.
    // Raising it anew ends the process by that signal, so a parent process sees the real cause.
    signal(sig, SIG_DFL);
    raise(sig);
}

void fpe_handler(int sig, siginfo_t* info, void*) {
    std::printf("trapped sig %d, type %d\n", sig, info != nullptr ? info->si_code : 0);
    // Returning would re-run the faulting instruction for ever: end the program instead.
    std::printf("\nerror: arithmetic fault\n");
    std::fflush(stdout);
    // _exit runs no atexit handlers and flushes no streams, so both the flush and the terminal's
    // restoring have to be done by hand first.
    restore_terminal();
    _exit(1);
}

}  // namespace

void init_options() {
    scene.yres = scene.xres = 50;
    scene.debug = 0;
    scene.exit_enabled = 1;
    scene.continue_trace = 0;
    scene.quiet = 0;
    scene.time_end = scene.time_start = 0;
    scene.antialias = 0;
    scene.iterations = 1;
    scene.clock_last = 1;  // -k's default range is 0 to 1
}

// Allocates a new root composite, texture and camera without freeing earlier ones. Here it runs
// after init_options, so its antialias value of -1 replaces the 0 set there.
void init_scene() {
    scene.background = {0, 0, 0};
    scene.background_gradient = {0, 0, 0};
    scene.depth = 3;
    scene.light_list = nullptr;
    message_stream = stdout;
    scene.antialias = -1.0;
    scene.ambient_light = {1, 1, 1};
    scene.bbox_margin = {0.001, 0.001, 0.001};
    scene.tolerance = 0.001;
    scene.cutoff = 0.0;
    scene.root = new_composite();
    scene.root->texture = new_texture();
    scene.camera = new_camera();
}

void usage() {
    std::printf(
        "Zefra <options>\n-I#        number of frames\n-i<file>   input\n"
        "-i-        input from standard input\n"
        "-o<file>   output\n"
        "-h#        height\n-w#        width\n-x         disable exit\n-c         continue trace\n"
        "-j#        threads (0 = every core)\n"
        "-b         automatic bounding boxes\n"
        "-p         status line with time left\n"
        "-n         check the scene, trace nothing\n"
        "-L<folder> folder searched for included files\n"
        "-m#        largest image map, in millions of pixels (default 100)\n"
        "-A#[,#]    adaptive anti-aliasing: threshold, depth\n"
        "-f#[,#,#]  frames of an animation [and the slice traced]\n"
        "-k#,#      clock of the first and the last frame\n"
        "-D<name>=# declare a float\n"
        "-v         preview window (-d16: picture of the cost per pixel)\n"
        "-d#        debugging\n  1 = tokenizer, 2 = parser, 4 = runtime warnings, 8 = "
        "print_interior()\n\n  Zefra was compiled with DEBUG %sdefined\n",
        "not ");
    program_exit(0);
}

// Values must be attached to their letter, as in -w640; a lone -w has an empty value and ends in
// usage, which does not return. Reading stops at the first argument that starts with neither - nor
// +, so options after it are ignored.
void read_options(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (a[0] != '-' && a[0] != '+') break;
        // For a lone "-" the value points at the terminator instead of past it, and the switch
        // then falls to usage.
        const char* value = a[1] != '\0' ? a + 2 : a + 1;
        long long v = 0;
        switch (a[1]) {
        case 'I':
            if (!parse_integer(value, INT16_MIN, INT16_MAX, &v)) usage();
            scene.frames_given = static_cast<int16_t>(v);
            scene.iterations = scene.frames_given;
            break;
        case 'i':
            if (!parse_word(value, &scene.input_name)) usage();
            break;
        case 'o':
            if (!parse_word(value, &scene.output_name)) usage();
            break;
        case 'L': {
            std::string folder;
            if (!parse_word(value, &folder)) usage();
            scene.include_folders.push_back(std::move(folder));
            break;
        }
        case 'h':
            if (!parse_integer(value, 0, UINT16_MAX, &v)) usage();
            scene.yres = static_cast<uint16_t>(v);
            break;
        case 'w':
            if (!parse_integer(value, 0, UINT16_MAX, &v)) usage();
            scene.xres = static_cast<uint16_t>(v);
            break;
        case 'x':
            scene.exit_enabled = 0;
            break;
        case 'c':
            scene.continue_trace = 1;
            break;
        case 'd':
            // Without a readable number the value is -1, which has every bit set and so turns on
            // all the debug flags at once.
            scene.debug = parse_integer(value, INT32_MIN, INT32_MAX, &v) ? static_cast<int32_t>(v)
                                                                          : -1;
            break;
        case 's':
            scene.quiet = 1;
            break;
        case 'p':
            scene.progress = 1;
            break;
        case 't':
            break;
        case 'b':
            scene.auto_bounds = 1;
            break;
        case 'm':
            if (!parse_picture_limit(value, &scene.picture_limit)) usage();
            break;
        case 'n':
            scene.check_only = 1;
            break;
        case 'v':
            preview_wanted = true;
            break;
        case 'j':
            if (!parse_integer(value, 0, INT16_MAX, &v)) usage();
            scene.threads = static_cast<int>(v);
            // Zero is replaced by the processor count before the clamping, so the result lies
            // between 1 and MAX_TRACE_THREADS whichever way it was given.
            if (scene.threads == 0) scene.threads = usable_processors();
            if (scene.threads < 1) scene.threads = 1;
            if (scene.threads > MAX_TRACE_THREADS) scene.threads = MAX_TRACE_THREADS;
            break;
        case 'A':
            if (!read_adaptive_option(value)) usage();
            break;
        case 'f':
        case 'k':
        case 'D':
            if (!read_animation_option(a[1], value)) usage();
            break;
        default:
            usage();
        }
    }
}

void prepare_trace() {
    print_scene_summary();
    // A depth of 3 gives 5 entries. A negative depth counts as 0, which still leaves the two
    // entries that are filled below.
    const int entries = (scene.depth > 0 ? scene.depth : 0) + 2;
    tracing.ior_stack = allocate_array<double>(entries, "ior stack");
    tracing.ior_stack[0] = tracing.ior_stack[1] = OUTER_IOR;
    tracing.ior_top = 1;
    // Started last, so that elapsed_tenths leaves out the reading of the scene and the
    // preparation.
    start_clock();
}

void start_clock() { clock_start = steady::now(); }

// Cuts the time to whole steps of 1/18.2 second, then to whole tenths, so results round down
// twice: 1.0 second is 18 steps, 9.89 tenths, and returns 9.
int32_t tenths_from_seconds(double seconds) {
    const long long ticks = static_cast<long long>(seconds * 18.2);
    return static_cast<int32_t>(static_cast<double>(ticks) * 10 / 18.2);
}

int32_t elapsed_tenths() {
    const double seconds = std::chrono::duration<double>(steady::now() - clock_start).count();
    return tenths_from_seconds(seconds);
}

void begin_keyboard() {
    // Makes the next check_keyboard look at once instead of waiting out its sample count and its
    // millisecond.
    polled_once = false;
    // The preview window's keys and its closing are polled as the terminal is.
    if (preview_open()) keyboard_active = true;
    // Standard input that carried the scene gives no key presses.
    if (!scene.exit_enabled || scene.input_name == STANDARD_INPUT || !isatty(STDIN_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    termios raw = saved_terminal;
    // Keys arrive without Enter and are not shown. ISIG stays as it was, so the interrupt key
    // still raises its signal where the terminal had that enabled.
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    terminal_raw = true;
    keyboard_active = true;
    // The hooks stay in place for the whole process, so they are installed only once even if
    // keyboard watching begins again.
    static bool hooks = false;
    if (!hooks) {
        hooks = true;
        std::atexit(restore_terminal);
        set_immediate_exit_hook(restore_terminal);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS})
            signal(sig, restore_and_reraise);
    }
}

void end_keyboard() { restore_terminal(); }

void check_keyboard() {
    // With the window alone (no terminal) the clock is read only every 64th sample: the window
    // keeps its events until asked, and reading the clock at every sample would cost more than
    // the window does.
    static int samples = 0;
    // After the first look, 63 calls return here and the 64th goes on to read the clock.
    if (!terminal_raw && polled_once && ++samples < 64) return;
    samples = 0;
    // A system call per sample would dominate simple pictures; look at the first sample, then at
    // most every millisecond.
    const steady::time_point now = steady::now();
    if (polled_once && now - last_poll < std::chrono::milliseconds(1)) return;
    polled_once = true;
    last_poll = now;
    if (key_waiting()) stop_trace();
}

bool key_waiting() {
    if (preview_stop_requested()) return true;
    if (!terminal_raw) return false;
    // A zero timeout makes poll return at once, so tracing never waits for a key. The key is only
    // detected, not read.
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Ends the program with status 0 and does not return. The statistics are printed first, then the
// terminal and the window are given back before the exit.
void stop_trace() {
    if (scene.progress) end_progress();
    if (!scene.quiet) {
        std::printf("\nStopped at pixel %d\n", scene.pixel);
        print_progress();
    }
    print_statistics();
    end_keyboard();
    preview_close();
    program_exit(0);
}

void install_fpe_handler() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = fpe_handler;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
}

void release_scene() {
    // The light list holds records of its own that share the lights' data.
    while (scene.light_list != nullptr) {
        // The link is read before the record is deleted, since it is gone afterwards.
        object* next = scene.light_list->next;
        release(scene.light_list);
        scene.light_list = next;
    }
    release_root_list();
    free_object(scene.root);
    scene.root = nullptr;
    free_camera(scene.camera);
    scene.camera = nullptr;
    release_array(tracing.ior_stack);
    tracing.ior_stack = nullptr;
}

// Returns the process-wide state to its starting values so that another run can follow in the same
// process. It does not free the root or the camera; release_scene does that, and must run before
// the scene record is overwritten here.
void reset_program_state() {
    release_root_list();
    reset_tokenizer();
    forget_declarations();
    reset_parser();
    release_formula_buffer();
    reset_image_cache();
    rnd_reset();
    lines_read = 0;
    for (int i = 0; i < method_table_count(); i++) {
        object_methods* m = all_method_tables()[i];
        m->tests = m->hits = m->count = 0;
    }
    restore_terminal();
    preview_reset();
    release_cost_picture();
    scene = scene_record{};
    scene.input_name = "input.r";
    scene.output_name = "output.tga";
    init_options();
    init_scene();
}

void start_program(int argc, char** argv) {
    scene.input_name = "input.r";
    scene.output_name = "output.tga";
    std::printf("This is Zefra version 2.7\n");
    std::printf("\nEnjoy!\n\n");
    if (argc == 1) usage();
    // Defaults come before read_options, since running them later would wipe out what the user
    // asked for.
    init_options();
    init_scene();
    read_options(argc, argv);
    install_fpe_handler();
    if (scene.check_only) {
        // -n: each frame's scene (or the one scene) read and checked, nothing traced.
        if (scene.frames > 0)
            check_animation();
        else
            check_scene();
        program_exit(0);
    }
}

void read_and_prepare() {
    // The scene is read first because prepare_trace sizes the refraction stack from scene.depth as
    // it stands then.
    read_scene();
    prepare_trace();
}

void read_scene_for_trace(int argc, char** argv) {
    start_program(argc, argv);
    read_and_prepare();
}

void read_and_trace(const char* output) {
    read_and_prepare();
    trace_picture(output);
}

// Usage, -n and a stopped trace end inside program_exit and never come back here. A single picture
// returns normally, so it needs its own check of standard output; an animation's status is passed
// on as it is.
int run_program(int argc, char** argv) {
    start_program(argc, argv);
    if (scene.frames > 0) return run_animation();
    read_and_trace(scene.output_name.c_str());
    check_standard_output();
    return 0;
}

}  // namespace zefra
