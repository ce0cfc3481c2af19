// VemoLnxSDLWindow: one system window of SDL for an engine window: creation, place, size and
// its limits, title, showing and raising, the engine window it belongs to, and painting into
// its surface. Every other part of the engine reaches SDL windows through it.
// A window may keep a bar of the given height along its top (the engine's menu bar): the
// content, which places, sizes, fills and blits speak of, lies below it. An overlay (an open
// menu) can be laid over the content; what is drawn under it is kept and comes back when the
// overlay goes. While an OpenGL render target draws in the window, the window's surface is
// never taken (SDL would make a context of its own current for it): the bar and the overlay
// are kept as pictures that the target draws into its frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/VemoRect.h"

struct SDL_Surface;
struct SDL_Window;
union SDL_Event;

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

    // What shows the bar and the overlay in a window an OpenGL render target draws in.
    class Presenter {
    public:
        // Shows the bar and the overlay over the last frame it kept. Without one it leaves them
        // to its next frame, unless they must show now (an open menu): then they show alone.
        virtual void present_pictures(bool must_show) = 0;
        // The window no longer calls it: the window goes.
        virtual void presenter_detached() = 0;

    protected:
        ~Presenter() = default;
    };

    // For OpenGL render targets and the display switches.
    SDL_Window* window() const { return window_; }
    bool has_opengl() const { return opengl_; }

    // What a menu being pulled down hears: the pointer and keys, in window coordinates (the
    // bar's top-left corner is 0, 0). The pointer leaving the window is `outside`; `leave` ends
    // the menu.
    struct MenuInput {
        enum Kind { none, motion, press, release, key, wheel, redraw, leave, outside } kind = none;
        int32_t x = 0;
        int32_t y = 0;
        int key_code = -1;    // the engine's key code of a key press, -1 for a key it has none for
        bool repeat = false;  // the key press is the key's own repeat while held down
        int32_t steps = 0;    // of the wheel, positive away from the user
    };

    // The bar's height: the system window grows or shrinks by the change so that the content
    // keeps its size and its place on the desktop.
    void set_bar_height(int32_t height);
    int32_t bar_height() const { return bar_height_; }
    // Copies R, G, B, A pixels (alpha ignored) into the bar, left-aligned, and shows them.
    void draw_bar(const uint8_t* rgba, int32_t width, int32_t height, int32_t pitch);
    // The bar's last picture (R, G, B, A rows of width * 4 bytes), for OpenGL targets, which
    // draw it into their frames since their buffers cover the whole window.
    const std::vector<uint8_t>& bar_picture(int32_t& width, int32_t& height) const {
        width = bar_picture_width_;
        height = bar_height_ > 0 ? bar_picture_height_ : 0;
        return bar_picture_;
    }
    // The overlay's picture (R, G, B, A rows of width * 4 bytes) and its place in window
    // coordinates; null when there is none.
    const std::vector<uint8_t>* overlay_picture(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    // The targets that draw the window with OpenGL. The one added last shows the bar and the
    // overlay; when it is removed, the one before it that still draws shows them again, and
    // without any they go back to the window's surface.
    void add_presenter(Presenter* presenter);
    void remove_presenter(Presenter* presenter);
    Presenter* presenter() const { return presenters_.empty() ? nullptr : presenters_.back(); }
    // While a menu is open, the presenter keeps each frame it draws, for the menu's pictures to
    // lie over.
    void keep_frames(bool keep) { keeps_frames_ = keep; }
    bool keeps_frames() const { return keeps_frames_; }
    // The size of the window's OpenGL drawable in pixels.
    void drawable_size(int32_t& width, int32_t& height) const;
    // Lays R, G, B, A pixels over the window at (x, y) in window coordinates, keeping what lies
    // beneath; replaces the previous overlay.
    void show_overlay(const uint8_t* rgba, int32_t width, int32_t height, int32_t pitch, int32_t x,
                      int32_t y);
    // Puts back what the overlay covered, with everything drawn under it meanwhile.
    void hide_overlay();
    // Waits up to timeout_ms for the next input of this window while a menu is pulled down.
    // Events that are not the menu's (other windows', drops, a request to quit...) are kept for
    // end_menu_input; a request to quit, and this window's loss of the focus, closing,
    // resizing or hiding, end the menu (leave) as well.
    bool next_menu_input(MenuInput& input, int32_t timeout_ms);
    // Puts the kept events back at the head of SDL's queue, in the order they came, and
    // switches the wheel off again when the menu switched it on.
    void end_menu_input();
    // The window's own object of an SDL window the engine made, else null.
    static VemoLnxSDLWindow* of(SDL_Window* window);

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
    // False when the window has no surface (nor while an OpenGL target draws in it, nor do the
    // blits below draw then).
    bool fill(const std::vector<VemoRect>& rects, uint32_t rgb);
    // Copies pixels (0x00RRGGBB when 32 bits, else 1-5-5-5, native order) into the surface
    // with their top-left pixel at (x, y), clipped to the window, and shows what changed.
    bool blit(const void* pixels, int32_t width, int32_t height, int32_t pitch, bool thirty_two, int32_t x, int32_t y);
    bool blit(const Pixels& pixels, int32_t x, int32_t y);

    // The engine window a system window belongs to; null for windows the engine did not make.
    static void* owner_of(SDL_Window* window);

private:
    struct Overlay;
    // Copies the overlay over what was just drawn in the rectangle (window coordinates) and
    // keeps what it covers there.
    void compose_overlay(int32_t x, int32_t y, int32_t width, int32_t height);

    SDL_Window* window_ = nullptr;
    bool opengl_ = false;
    int32_t bar_height_ = 0;
    int32_t min_width_ = 0, min_height_ = 0, max_width_ = 0, max_height_ = 0;
    std::unique_ptr<Overlay> overlay_;
    std::vector<Presenter*> presenters_;  // in the order they came; the last one shows
    std::vector<SDL_Event> held_;
    bool wheel_switched_on_ = false;
    bool menu_input_ = false;  // between a menu's first input and end_menu_input
    int menu_width_ = 0, menu_height_ = 0;
    bool keeps_frames_ = false;
    std::vector<uint8_t> bar_picture_;
    int32_t bar_picture_width_ = 0, bar_picture_height_ = 0;
};
