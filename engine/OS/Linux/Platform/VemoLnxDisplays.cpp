#include "OS/Linux/Platform/VemoLnxDisplays.h"

#include <SDL.h>

#include "OS/Linux/Platform/VemoLnxSDL.h"

namespace {

VemoLnxDisplayMode to_mode(const SDL_DisplayMode& m, int32_t index) {
    VemoLnxDisplayMode mode;
    mode.width = m.w;
    mode.height = m.h;
    mode.pixel_format = m.format;
    // SDL names no format for a desktop of 30-bit colour (10 bits a primary), whose pixels take
    // 32 bits as those of any deep desktop do; windows and offscreen buffers draw there as well.
    mode.bytes_per_pixel = m.format == SDL_PIXELFORMAT_UNKNOWN ? 4 : int32_t(SDL_BYTESPERPIXEL(m.format));
    mode.refresh_rate = m.refresh_rate;
    mode.index = index;
    return mode;
}

class SDLDisplays final : public VemoLnxDisplays {
public:
    void start() override { VemoLnxSDL::start_video(); }

    int32_t display_count() override {
        start();
        const int n = SDL_GetNumVideoDisplays();
        if (n < 0) VEMO_RAISE_SDL();
        return n;
    }

    VemoLnxDisplayInfo display(int32_t index) override {
        start();
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(index, &bounds) != 0) VEMO_RAISE_SDL();
        VemoLnxDisplayInfo info;
        info.left = bounds.x;
        info.top = bounds.y;
        // SDL lists the primary output first.
        info.main = index == 0;
        const char* name = SDL_GetDisplayName(index);
        if (name != nullptr) info.name = name;
        return info;
    }

    std::vector<VemoLnxDisplayMode> modes(int32_t index) override {
        start();
        const int n = SDL_GetNumDisplayModes(index);
        if (n < 0) VEMO_RAISE_SDL();
        std::vector<VemoLnxDisplayMode> list;
        list.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(index, i, &m) != 0) VEMO_RAISE_SDL();
            list.push_back(to_mode(m, i));
        }
        return list;
    }

    VemoLnxDisplayMode current_mode(int32_t index) override {
        start();
        SDL_DisplayMode m;
        if (SDL_GetCurrentDisplayMode(index, &m) != 0) VEMO_RAISE_SDL();
        return to_mode(m, -1);
    }

    void switch_mode(SDL_Window* window, int32_t, const VemoLnxDisplayMode* mode) override {
        start();
        if (mode == nullptr) {
            // SDL restores the desktop's mode when the window leaves exclusive full screen.
            if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) VEMO_RAISE_SDL();
            return;
        }
        SDL_DisplayMode m{};
        m.w = mode->width;
        m.h = mode->height;
        m.format = mode->pixel_format;
        m.refresh_rate = mode->refresh_rate;
        if (SDL_SetWindowDisplayMode(window, &m) != 0 || SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0)
            VEMO_RAISE_SDL();
    }

    void take_display(SDL_Window* window, int32_t, bool exclusive) override {
        start();
        // The window already stands on the display, which is how SDL chooses it.
        if (SDL_SetWindowFullscreen(window, exclusive ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            VEMO_RAISE_SDL();
    }

    void leave_display(SDL_Window* window) override {
        start();
        if (SDL_SetWindowFullscreen(window, 0) != 0) VEMO_RAISE_SDL();
    }
};

VemoLnxDisplays*& installed_displays() {
    static VemoLnxDisplays* displays = nullptr;
    return displays;
}

}  // namespace

VemoLnxDisplays::~VemoLnxDisplays() = default;

VemoLnxDisplays& VemoLnxDisplays::installed() {
    static SDLDisplays real;
    VemoLnxDisplays* const displays = installed_displays();
    return displays != nullptr ? *displays : real;
}

void VemoLnxDisplays::install(VemoLnxDisplays* displays) {
    installed_displays() = displays;
}
