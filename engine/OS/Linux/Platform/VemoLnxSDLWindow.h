// VemoLnxSDLWindow: one system window of SDL for an engine window: creation, place, size and
// its limits, title, showing and raising, the engine window it belongs to, and painting into
// its surface. Every other part of the engine reaches SDL windows through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/VemoRect.h"

struct SDL_Surface;
struct SDL_Window;

class VemoLnxSDLWindow {
public:
    // Pixels in memory the caller owns (0x00RRGGBB when 32 bits, else 1-5-5-5, native order)
    // as SDL sees them; made once, so that SDL keeps its copy path between draws.
    class Pixels {
    public:
        // False from valid() when SDL cannot wrap them.
        Pixels(void* pixels, int32_t width, int32_t height, int32_t pitch, bool thirty_two);
        ~Pixels();
        Pixels(const Pixels&) = delete;
        Pixels& operator=(const Pixels&) = delete;
        bool valid() const { return surface_ != nullptr; }

    private:
        friend class VemoLnxSDLWindow;
        SDL_Surface* surface_ = nullptr;
    };

    struct Options {
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool visible = false;
        bool borderless = false;
        bool resizable = false;
        std::string title_latin1;
        void* owner = nullptr;  // the engine window, kept as the window's "VemoWindow" data
    };

    // Starts SDL video when needed; an OpenGL window when the driver loaded an OpenGL library.
    // A failure raises 15 with SDL's message.
    explicit VemoLnxSDLWindow(const Options& options);
    ~VemoLnxSDLWindow();
    VemoLnxSDLWindow(const VemoLnxSDLWindow&) = delete;
    VemoLnxSDLWindow& operator=(const VemoLnxSDLWindow&) = delete;

    // For OpenGL render targets and the display switches.
    SDL_Window* window() const { return window_; }
    bool has_opengl() const { return opengl_; }

    void move(int32_t left, int32_t top);
    void resize(int32_t width, int32_t height);
    void set_minimum_size(int32_t width, int32_t height);
    void set_maximum_size(int32_t width, int32_t height);
    // Latin-1 text, shown as UTF-8.
    void set_title(const std::string& latin1);
    void show();
    void hide();
    // Brings the window to the front and asks for the keyboard focus.
    void raise();
    // The content area on the desktop: left, top, width and height.
    void content_bounds(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const;

    // Fills the rectangles of the window's surface with 0x00RRGGBB and shows the whole surface.
    // False when the window has no surface.
    bool fill(const std::vector<VemoRect>& rects, uint32_t rgb);
    // Copies pixels (0x00RRGGBB when 32 bits, else 1-5-5-5, native order) into the surface
    // with their top-left pixel at (x, y), clipped to the window, and shows what changed.
    bool blit(const void* pixels, int32_t width, int32_t height, int32_t pitch, bool thirty_two, int32_t x, int32_t y);
    bool blit(const Pixels& pixels, int32_t x, int32_t y);

    // The engine window a system window belongs to; null for windows the engine did not make.
    static void* owner_of(SDL_Window* window);
    static std::string latin1_to_utf8(const std::string& latin1);

private:
    SDL_Window* window_ = nullptr;
    bool opengl_ = false;
};
