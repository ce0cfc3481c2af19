// VemoLnxDisplays: what the desktop's displays are (origin, main flag, name), their modes and
// current mode, and switching a window's display to a mode. On X, each display's place, modes
// and mode are its own output's as the server shows them now. The real one asks SDL; tests install
// a fake with several monitors. Every failure raises 15 with SDL's message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

struct VemoLnxDisplayInfo {
    int32_t left = 0;
    int32_t top = 0;
    bool main = false;
    std::string name;
};

struct VemoLnxDisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytes_per_pixel = 0;  // 4 for a format SDL does not know (a 30-bit desktop's)
    uint32_t pixel_format = 0;    // SDL's pixel format; 0 when unknown
    int32_t refresh_rate = 0;     // hertz, 0 when not reported
    int32_t index = -1;           // position in the display's mode list; -1 for none
};

class VemoLnxDisplays {
public:
    virtual ~VemoLnxDisplays();

    // Starts the display service when it is not running (SDL video for the real one).
    virtual void start() = 0;
    virtual int32_t display_count() = 0;
    virtual VemoLnxDisplayInfo display(int32_t index) = 0;
    // The modes in the service's order, each with its index in that list.
    virtual std::vector<VemoLnxDisplayMode> modes(int32_t index) = 0;
    virtual VemoLnxDisplayMode current_mode(int32_t index) = 0;
    // Switches the display to a mode (its size, format and refresh rate) through a window that
    // takes the display over exclusively; null gives the display back its desktop mode, the
    // window staying full screen on the desktop. Where other monitors share the display's X
    // screen, the display's own CRTC alone is switched, at its place, and given back the same
    // way. A display another program turned off raises 15.
    virtual void switch_mode(SDL_Window* window, int32_t display, const VemoLnxDisplayMode* mode) = 0;
    // A window placed on a display covers it above the desktop's panels: exclusively while a
    // mode switch is in force, else as a desktop full-screen window. leave_display ends it.
    virtual void take_display(SDL_Window* window, int32_t display, bool exclusive) = 0;
    virtual void leave_display(SDL_Window* window) = 0;
    // Whether the window, moved onto the display, stands there for the service, so that covering
    // it and switching its mode reach that display and no other. Not where the display belongs to
    // another X screen than the window (SDL 2 makes every window on one X screen, and each X
    // screen's displays start at 0,0), nor where the service gives the display's area to an
    // earlier display (mirrored outputs). switch_mode and take_display raise 15 there.
    virtual bool can_hold(SDL_Window* window, int32_t display) = 0;

    // The installed displays; the real ones until a test installs others.
    static VemoLnxDisplays& installed();
    // Installs displays the caller keeps alive; null puts the real ones back.
    static void install(VemoLnxDisplays* displays);
};
