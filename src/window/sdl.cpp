// The preview window through SDL2 on the X display: the picture's lines in a buffer per layer,
// drawn into the window's own surface (no renderer, so no graphics driver is needed), scaled
// down by whole pixels when the picture is larger than the screen. Only the lines that changed
// since the last drawing are drawn again.
// SDL2 is loaded when a window is first asked for, not when the program starts: a trace without
// -v never loads it and the libraries it brings (tens of them, a few milliseconds of start-up).
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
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
    bool has_cost = false;
    int layer = LAYER_PICTURE;
    int changed_first = INT_MAX, changed_last = -1;  // picture lines of the shown layer
    bool all_changed = true;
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
    decltype(&SDL_GetWindowTitle) GetWindowTitle;
    decltype(&SDL_GetWindowSurface) GetWindowSurface;
    decltype(&SDL_LockSurface) LockSurface;
    decltype(&SDL_UnlockSurface) UnlockSurface;
    decltype(&SDL_MapRGB) MapRGB;
    decltype(&SDL_UpdateWindowSurfaceRects) UpdateWindowSurfaceRects;
    decltype(&SDL_WaitEvent) WaitEvent;
    decltype(&SDL_PollEvent) PollEvent;
    decltype(&SDL_DestroyWindow) DestroyWindow;
    decltype(&SDL_GetWindowID) GetWindowID;
    decltype(&SDL_Delay) Delay;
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
    find(sdl.GetWindowTitle, "SDL_GetWindowTitle");
    find(sdl.GetWindowSurface, "SDL_GetWindowSurface");
    find(sdl.LockSurface, "SDL_LockSurface");
    find(sdl.UnlockSurface, "SDL_UnlockSurface");
    find(sdl.MapRGB, "SDL_MapRGB");
    find(sdl.UpdateWindowSurfaceRects, "SDL_UpdateWindowSurfaceRects");
    find(sdl.WaitEvent, "SDL_WaitEvent");
    find(sdl.PollEvent, "SDL_PollEvent");
    find(sdl.DestroyWindow, "SDL_DestroyWindow");
    find(sdl.GetWindowID, "SDL_GetWindowID");
    find(sdl.Delay, "SDL_Delay");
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
        w.shown_height = std::max(1, static_cast<int>(static_cast<long long>(height) * usable.w / width));
    } else {
        w.shown_height = usable.h;
        w.shown_width = std::max(1, static_cast<int>(static_cast<long long>(width) * usable.h / height));
    }
}

bool open_window(int width, int height, std::string* why) {
    if (!w.video) {
        if (!load_sdl(why)) return false;
        // Ctrl-C and the other signals stay the program's own.
        sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The X display, unless SDL_VIDEODRIVER names another; without one there is no window
        // (SDL would otherwise try the console's graphics devices).
        sdl.SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_DEFAULT);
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
    fit_to_screen(width, height);
    const std::size_t bytes = 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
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
        // Drawing before the window is on the screen would be lost: wait (a second at most) for
        // its first exposure.
        const Uint32 id = sdl.GetWindowID(w.window);
        for (int waited = 0; waited < 1000; waited += 5) {
            SDL_Event e;
            bool shown = false;
            while (sdl.PollEvent(&e))
                shown |= e.type == SDL_WINDOWEVENT && e.window.windowID == id &&
                         e.window.event == SDL_WINDOWEVENT_EXPOSED;
            if (shown) break;
            sdl.Delay(5);
        }
    } else {
        sdl.SetWindowSize(w.window, w.shown_width, w.shown_height);
    }
    return true;
}

void copy_lines(int layer, int first, const uint8_t* const* rows, int count) {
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
// pixel at its top left corner.
void draw_rows(SDL_Surface* s, int top, int bottom) {
    const SDL_PixelFormat* f = s->format;
    const uint8_t* picture = w.layers[w.layer].data();
    const std::size_t n = 3 * static_cast<std::size_t>(w.width);
    for (int y = top; y < bottom; y++) {
        const uint8_t* line =
            picture + static_cast<std::size_t>(static_cast<long long>(y) * w.height / w.shown_height) * n;
        uint8_t* out = static_cast<uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch;
        for (int x = 0; x < w.shown_width; x++) {
            const uint8_t* p =
                line + 3 * static_cast<std::size_t>(static_cast<long long>(x) * w.width / w.shown_width);
            const Uint32 value = sdl.MapRGB(f, p[2], p[1], p[0]);
            std::memcpy(out + static_cast<std::size_t>(x) * f->BytesPerPixel, &value,
                        f->BytesPerPixel);
        }
    }
}

// Draws the changed rows, then sets the title: a title saying the picture is done comes with
// its last lines on the screen.
void draw_changed();
void draw(const char* title) {
    if (w.window == nullptr) return;
    draw_changed();
    sdl.SetWindowTitle(w.window, title);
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

int take_events(bool wait) {
    int events = 0;
    SDL_Event e;
    bool redraw = false;
    int got = wait ? sdl.WaitEvent(&e) : sdl.PollEvent(&e);
    while (got) {
        if (e.type == SDL_QUIT) {
            events |= WINDOW_CLOSED;
        } else if (e.type == SDL_WINDOWEVENT) {
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) events |= WINDOW_CLOSED;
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
    if (redraw && w.window != nullptr) {
        w.all_changed = true;
        const char* title = sdl.GetWindowTitle(w.window);
        const std::string kept = title != nullptr ? title : "";
        draw(kept.c_str());
    }
    return events;
}

void close_window() {
    if (w.window != nullptr) sdl.DestroyWindow(w.window);
    w.window = nullptr;
    for (auto& layer : w.layers) layer = {};
    if (w.video) sdl.Quit();
    w.video = false;
}

constinit const window_operations sdl_operations = {
    open_window, copy_lines, draw, take_events, close_window,
};

}  // namespace

void install_window() { window_table = &sdl_operations; }

}  // namespace zefra
