// The preview window through SDL2 on the X display: the picture's lines in a buffer per layer,
// drawn into the window's own surface (no renderer, so no graphics driver is needed), scaled
// down by whole pixels when the picture is larger than the screen. Only the lines that changed
// since the last drawing are drawn again.
// Every SDL call is made on a thread of the window's own, which draws at most about 30 times a
// second and looks at the window's events every 10 ms: the tracer only copies its lines into the
// buffer, so a slow or distant X server never holds up the trace.
// SDL2 is loaded when a window is first asked for, not when the program starts: a trace without
// -v never loads it and the libraries it brings (tens of them, a few milliseconds of start-up).
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "window/preview.h"

namespace zefra {

namespace {

struct sdl_window {
    bool video = false;
    SDL_Window* window = nullptr;
    int width = 0, height = 0;  // the picture's
    int shown_width = 1, shown_height = 1;  // the window's
    std::vector<uint8_t> layers[2];  // blue, green, red per pixel
    std::vector<std::size_t> columns;  // each window column's pixel, as a byte offset in a line
    bool has_cost = false;
    int layer = LAYER_PICTURE;
    int changed_first = INT_MAX, changed_last = -1;  // picture lines of the shown layer
    bool all_changed = true;
    std::string title;
    bool title_changed = false;
    bool exposed = false;
    std::chrono::steady_clock::time_point created;
};

sdl_window w;

// The SDL functions the window uses, found in the library when it is loaded.
struct sdl_library {
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
    decltype(&SDL_Init) Init;
    decltype(&SDL_GetError) GetError;
    decltype(&SDL_Quit) Quit;
    decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
    decltype(&SDL_CreateWindow) CreateWindow;
    decltype(&SDL_SetWindowSize) SetWindowSize;
    decltype(&SDL_SetWindowTitle) SetWindowTitle;
    decltype(&SDL_GetWindowSurface) GetWindowSurface;
    decltype(&SDL_LockSurface) LockSurface;
    decltype(&SDL_UnlockSurface) UnlockSurface;
    decltype(&SDL_MapRGB) MapRGB;
    decltype(&SDL_UpdateWindowSurfaceRects) UpdateWindowSurfaceRects;
    decltype(&SDL_PollEvent) PollEvent;
    decltype(&SDL_DestroyWindow) DestroyWindow;
};

sdl_library sdl;
void* sdl_handle = nullptr;

// Loads SDL2 once; false, with the reason, when it or one of its functions is missing.
bool load_sdl(std::string* why) {
    if (sdl_handle != nullptr) return true;
    void* h = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        *why = "SDL2 is not installed";
        return false;
    }
    bool found = true;
    const auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(h, name));
        found &= function != nullptr;
    };
    find(sdl.SetHint, "SDL_SetHint");
    find(sdl.SetHintWithPriority, "SDL_SetHintWithPriority");
    find(sdl.Init, "SDL_Init");
    find(sdl.GetError, "SDL_GetError");
    find(sdl.Quit, "SDL_Quit");
    find(sdl.GetDisplayUsableBounds, "SDL_GetDisplayUsableBounds");
    find(sdl.CreateWindow, "SDL_CreateWindow");
    find(sdl.SetWindowSize, "SDL_SetWindowSize");
    find(sdl.SetWindowTitle, "SDL_SetWindowTitle");
    find(sdl.GetWindowSurface, "SDL_GetWindowSurface");
    find(sdl.LockSurface, "SDL_LockSurface");
    find(sdl.UnlockSurface, "SDL_UnlockSurface");
    find(sdl.MapRGB, "SDL_MapRGB");
    find(sdl.UpdateWindowSurfaceRects, "SDL_UpdateWindowSurfaceRects");
    find(sdl.PollEvent, "SDL_PollEvent");
    find(sdl.DestroyWindow, "SDL_DestroyWindow");
    if (!found) {
        *why = "this SDL2 lacks a function the window needs";
        dlclose(h);
        return false;
    }
    sdl_handle = h;
    return true;
}

// The largest size not above the usable screen, never above the picture's own.
void fit_to_screen(int width, int height) {
    w.shown_width = std::max(width, 1);
    w.shown_height = std::max(height, 1);
    SDL_Rect usable;
    if (width <= 0 || height <= 0 || sdl.GetDisplayUsableBounds(0, &usable) != 0) return;
    if (width <= usable.w && height <= usable.h) return;
    // The smaller of the two ratios, worked out in integers so that the size is exact.
    if (static_cast<long long>(usable.w) * height <= static_cast<long long>(usable.h) * width) {
        w.shown_width = usable.w;
        w.shown_height =
            std::max(1, static_cast<int>(static_cast<long long>(height) * usable.w / width));
    } else {
        w.shown_height = usable.h;
        w.shown_width =
            std::max(1, static_cast<int>(static_cast<long long>(width) * usable.h / height));
    }
}

bool open_on_thread(int width, int height, std::string* why) {
    if (!w.video) {
        if (!load_sdl(why)) return false;
        // Ctrl-C and the other signals stay the program's own.
        sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The X display, unless SDL_VIDEODRIVER names another; without one there is no window
        // (SDL would otherwise try the console's graphics devices).
        sdl.SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_DEFAULT);
        // The window's surface straight to the X server, not through OpenGL (which without a
        // graphics card is a software rasteriser costing more than the trace).
        sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // The window takes no text: the X input method needs no compose table, whose reading
        // would cost more than drawing the whole picture.
        setenv("XCOMPOSEFILE", "/dev/null", 0);
        const char* display = std::getenv("DISPLAY");
        if (std::getenv("SDL_VIDEODRIVER") == nullptr && (display == nullptr || *display == '\0')) {
            *why = "DISPLAY is not set";
            return false;
        }
        if (sdl.Init(SDL_INIT_VIDEO) != 0) {
            *why = sdl.GetError();
            sdl.Quit();
            return false;
        }
        w.video = true;
    }
    w.width = width;
    w.height = height;
    w.columns.clear();
    fit_to_screen(width, height);
    const std::size_t bytes =
        3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (auto& layer : w.layers) layer.assign(bytes, 0);
    w.has_cost = false;
    w.layer = LAYER_PICTURE;
    w.all_changed = true;
    if (w.window == nullptr) {
        w.window = sdl.CreateWindow("Zefra", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    w.shown_width, w.shown_height, SDL_WINDOW_SHOWN);
        if (w.window == nullptr) {
            *why = sdl.GetError();
            sdl.Quit();
            w.video = false;
            return false;
        }
        // Drawing before the window is on the screen would be lost: the thread draws from its
        // first exposure on (or after a second without one).
        w.exposed = false;
        w.created = std::chrono::steady_clock::now();
    } else {
        sdl.SetWindowSize(w.window, w.shown_width, w.shown_height);
    }
    return true;
}

void copy_lines_locked(int layer, int first, const uint8_t* const* rows, int count) {
    if (first < 0 || first + count > w.height || w.width == 0) return;
    const std::size_t n = 3 * static_cast<std::size_t>(w.width);
    for (int i = 0; i < count; i++)
        std::memcpy(w.layers[layer].data() + static_cast<std::size_t>(first + i) * n, rows[i], n);
    if (layer == LAYER_COST) w.has_cost = true;
    if (layer == w.layer) {
        w.changed_first = std::min(w.changed_first, first);
        w.changed_last = std::max(w.changed_last, first + count - 1);
    }
}

// Draws window rows [top, bottom) from the shown layer; each window pixel takes the picture
// pixel at its top left corner (`columns` holds their byte offsets in a line). A surface of 32
// bits with 8 bits a colour, as X servers of 24 and 32 bits give, is written directly; any other
// through SDL's mapping.
void draw_rows(SDL_Surface* s, int top, int bottom) {
    const SDL_PixelFormat* f = s->format;
    if (static_cast<int>(w.columns.size()) != w.shown_width) {
        w.columns.resize(static_cast<std::size_t>(w.shown_width));
        for (int x = 0; x < w.shown_width; x++)
            w.columns[static_cast<std::size_t>(x)] =
                3 * static_cast<std::size_t>(static_cast<long long>(x) * w.width / w.shown_width);
    }
    const bool direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
    const uint8_t* picture = w.layers[w.layer].data();
    const std::size_t n = 3 * static_cast<std::size_t>(w.width);
    for (int y = top; y < bottom; y++) {
        const uint8_t* line =
            picture +
            static_cast<std::size_t>(static_cast<long long>(y) * w.height / w.shown_height) * n;
        uint8_t* out = static_cast<uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch;
        if (direct) {
            Uint32* pixels = reinterpret_cast<Uint32*>(out);
            for (int x = 0; x < w.shown_width; x++) {
                const uint8_t* p = line + w.columns[static_cast<std::size_t>(x)];
                pixels[x] = static_cast<Uint32>(p[2]) << f->Rshift |
                            static_cast<Uint32>(p[1]) << f->Gshift |
                            static_cast<Uint32>(p[0]) << f->Bshift | f->Amask;
            }
        } else {
            for (int x = 0; x < w.shown_width; x++) {
                const uint8_t* p = line + w.columns[static_cast<std::size_t>(x)];
                const Uint32 value = sdl.MapRGB(f, p[2], p[1], p[0]);
                std::memcpy(out + static_cast<std::size_t>(x) * f->BytesPerPixel, &value,
                            f->BytesPerPixel);
            }
        }
    }
}

// Draws the changed rows, then sets the title: a title saying the picture is done comes with
// its last lines on the screen.
void draw_changed();
void draw_on_thread() {
    if (w.window == nullptr) return;
    draw_changed();
    if (w.title_changed) sdl.SetWindowTitle(w.window, w.title.c_str());
    w.title_changed = false;
}

void draw_changed() {
    if (w.width == 0 || w.height == 0) return;
    SDL_Surface* s = sdl.GetWindowSurface(w.window);
    if (s == nullptr || s->format->BytesPerPixel > 4) return;
    int top = 0, bottom = 0;
    if (w.all_changed || s->w != w.shown_width || s->h != w.shown_height) {
        w.shown_width = s->w;
        w.shown_height = s->h;
        bottom = w.shown_height;
    } else if (w.changed_last >= 0) {
        // The window rows whose picture line is among the changed ones.
        const long long H = w.shown_height, h = w.height;
        top = static_cast<int>((w.changed_first * H + h - 1) / h);
        bottom = static_cast<int>(((w.changed_last + 1) * H + h - 1) / h);
    }
    w.all_changed = false;
    w.changed_first = INT_MAX;
    w.changed_last = -1;
    if (bottom <= top) return;
    if (SDL_MUSTLOCK(s)) sdl.LockSurface(s);
    draw_rows(s, top, bottom);
    if (SDL_MUSTLOCK(s)) sdl.UnlockSurface(s);
    const SDL_Rect rows{0, top, w.shown_width, bottom - top};
    sdl.UpdateWindowSurfaceRects(w.window, &rows, 1);
}

int events_on_thread() {
    int events = 0;
    SDL_Event e;
    bool redraw = false;
    int got = sdl.PollEvent(&e);
    while (got) {
        if (e.type == SDL_QUIT) {
            events |= WINDOW_CLOSED;
        } else if (e.type == SDL_WINDOWEVENT) {
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) events |= WINDOW_CLOSED;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) w.exposed = true;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                redraw = true;
        } else if (e.type == SDL_KEYDOWN) {
            if (e.key.keysym.sym == SDLK_TAB) {
                if (w.has_cost) {
                    w.layer = w.layer == LAYER_PICTURE ? LAYER_COST : LAYER_PICTURE;
                    redraw = true;
                }
            } else {
                events |= WINDOW_KEY;
            }
        }
        got = sdl.PollEvent(&e);
    }
    if (redraw && w.window != nullptr && w.exposed) {
        w.all_changed = true;
        draw_on_thread();
    }
    return events;
}

void close_on_thread() {
    if (w.window != nullptr) sdl.DestroyWindow(w.window);
    w.window = nullptr;
    for (auto& layer : w.layers) layer = {};
    if (w.video) sdl.Quit();
    w.video = false;
}

// What the tracer's side and the window's thread share, under `lock`. Made once and kept to the
// end of the program, so that an early end never finds it destroyed under a running thread.
struct window_thread {
    std::mutex lock;
    std::condition_variable wake;      // the thread waits here for a request
    std::condition_variable answered;  // the tracer waits here for an answer or an event
    enum { NONE, OPEN, CLOSE } request = NONE;
    int width = 0, height = 0;
    bool opened = false;  // the answer to OPEN
    std::string why;
    int events = 0;  // window_event bits not yet taken
    bool running = false;
    std::thread thread;
};

window_thread* shared = nullptr;

void run_window_thread(window_thread* t) {
    using steady = std::chrono::steady_clock;
    steady::time_point last_draw{};
    std::unique_lock<std::mutex> hold(t->lock);
    for (;;) {
        t->wake.wait_for(hold, std::chrono::milliseconds(10),
                         [t] { return t->request != window_thread::NONE; });
        if (t->request == window_thread::OPEN) {
            t->opened = open_on_thread(t->width, t->height, &t->why);
            t->request = window_thread::NONE;
            t->answered.notify_all();
            continue;
        }
        if (t->request == window_thread::CLOSE) {
            close_on_thread();
            t->request = window_thread::NONE;
            t->running = false;
            t->answered.notify_all();
            return;
        }
        if (w.window == nullptr) continue;
        const steady::time_point now = steady::now();
        if (!w.exposed && now - w.created > std::chrono::seconds(1)) w.exposed = true;
        if (w.exposed && now - last_draw >= std::chrono::milliseconds(33) &&
            (w.changed_last >= 0 || w.all_changed || w.title_changed)) {
            draw_on_thread();
            last_draw = now;
        }
        const int events = events_on_thread();
        if (events != 0) {
            t->events |= events;
            t->answered.notify_all();
        }
    }
}

bool open_window(int width, int height, std::string* why) {
    if (shared == nullptr) shared = new window_thread;
    window_thread* t = shared;
    std::unique_lock<std::mutex> hold(t->lock);
    if (!t->running) {
        if (t->thread.joinable()) t->thread.join();
        t->running = true;
        t->events = 0;
        t->thread = std::thread(run_window_thread, t);
    }
    t->width = width;
    t->height = height;
    t->request = window_thread::OPEN;
    t->wake.notify_all();
    t->answered.wait(hold, [t] { return t->request == window_thread::NONE; });
    if (t->opened) return true;
    *why = t->why;
    // No window: the thread is of no more use.
    t->request = window_thread::CLOSE;
    t->wake.notify_all();
    t->answered.wait(hold, [t] { return !t->running; });
    hold.unlock();
    t->thread.join();
    return false;
}

void copy_lines(int layer, int first, const uint8_t* const* rows, int count) {
    std::lock_guard<std::mutex> hold(shared->lock);
    copy_lines_locked(layer, first, rows, count);
}

// The title is set by the thread with the next drawing, after the lines that came before it.
void draw(const char* title) {
    std::lock_guard<std::mutex> hold(shared->lock);
    if (w.title != title) {
        w.title = title;
        w.title_changed = true;
    }
}

int take_events(bool wait) {
    std::unique_lock<std::mutex> hold(shared->lock);
    if (wait) shared->answered.wait(hold, [] { return shared->events != 0 || !shared->running; });
    const int events = shared->events;
    shared->events = 0;
    // A thread that ended has no window left: as if it had been closed.
    return shared->running ? events : events | WINDOW_CLOSED;
}

void close_window() {
    window_thread* t = shared;
    if (t == nullptr) return;
    std::unique_lock<std::mutex> hold(t->lock);
    if (t->running) {
        t->request = window_thread::CLOSE;
        t->wake.notify_all();
        t->answered.wait(hold, [t] { return !t->running; });
    }
    hold.unlock();
    if (t->thread.joinable()) t->thread.join();
}

constinit const window_operations sdl_operations = {
    open_window, copy_lines, draw, take_events, close_window,
};

}  // namespace

void install_window() { window_table = &sdl_operations; }

}  // namespace zefra
