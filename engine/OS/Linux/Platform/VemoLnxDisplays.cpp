#include "OS/Linux/Platform/VemoLnxDisplays.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"

// Xlib's names (None, BadMatch, Window...) are macros and types: after the engine's headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

// The X display, the window and the root of the window's screen when SDL shows the window on
// X; null display otherwise.
struct XPlace {
    Display* display = nullptr;
    Window window = 0;
    Window root = 0;
};

XPlace x_place_of(SDL_Window* window) {
    XPlace place;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return place;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) return place;
    place.display = info.info.x11.display;
    place.window = info.info.x11.window;
    place.root = attributes.root;
    return place;
}

// The refresh rate SDL gives a RandR mode: the whole hertz nearest its timing.
int32_t refresh_of(const XRRModeInfo& m) {
    if (m.hTotal == 0 || m.vTotal == 0) return 0;
    return int32_t(std::lround(double(m.dotClock) / (double(m.hTotal) * double(m.vTotal))));
}

// Where SDL's display of that index stands on the X server: its X screen, its output and the
// CRTC that shows it. SDL 2's X11 back end lists the default screen's primary output first, then every screen's
// outputs in the server's order, each one that is connected (or of unknown state) and shown by a
// CRTC. Known only while the server's outputs add up to SDL's displays and the CRTC stands at
// the display's origin.
struct XDisplayPlace {
    int screen = -1;
    RROutput output = None;
    RRCrtc crtc = None;
    int x = 0;
    int y = 0;
};

XDisplayPlace x_display_place(Display* x, int32_t sdl_display) {
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(x, &event_base, &error_base) == 0) return {};
    const int default_screen = DefaultScreen(x);
    const RROutput primary = XRRGetOutputPrimary(x, RootWindow(x, default_screen));
    std::vector<XDisplayPlace> places;
    for (int pass = 0; pass < 2; ++pass) {
        for (int screen = 0; screen < ScreenCount(x); ++screen) {
            if (pass == 0 && screen != default_screen) continue;
            XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, RootWindow(x, screen));
            if (resources == nullptr) continue;
            for (int o = 0; o < resources->noutput; ++o) {
                const bool is_primary = screen == default_screen && resources->outputs[o] == primary;
                if (is_primary != (pass == 0)) continue;
                XRROutputInfo* output = XRRGetOutputInfo(x, resources, resources->outputs[o]);
                if (output == nullptr) continue;
                if (output->crtc != None && output->connection != RR_Disconnected) {
                    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, output->crtc)) {
                        places.push_back(XDisplayPlace{screen, resources->outputs[o], output->crtc, crtc->x, crtc->y});
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                XRRFreeOutputInfo(output);
            }
            XRRFreeScreenResources(resources);
        }
    }
    SDL_Rect bounds{};
    if (int32_t(places.size()) != SDL_GetNumVideoDisplays() || sdl_display < 0 ||
        sdl_display >= int32_t(places.size()) || SDL_GetDisplayBounds(sdl_display, &bounds) != 0)
        return {};
    const XDisplayPlace& place = places[size_t(sdl_display)];
    if (place.x != bounds.x || place.y != bounds.y) return {};
    return place;
}

// The X screen whose root the window has.
int x_screen_of(const XPlace& place) {
    for (int screen = 0; screen < ScreenCount(place.display); ++screen)
        if (RootWindow(place.display, screen) == place.root) return screen;
    return -1;
}

// Whether the X server still offers the mode on the outputs that show the display at its
// origin. SDL lists the modes once; a mode the outputs no longer offer would make the server
// refuse the switch (BadMatch) after SDL has turned the output off. True where it cannot tell.
bool x_offers(const XPlace& place, const SDL_Rect& bounds, const VemoLnxDisplayMode& mode) {
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(place.display, &event_base, &error_base) == 0) return true;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(place.display, place.root);
    if (resources == nullptr) return true;
    bool showing = false, offered = false;
    for (int c = 0; c < resources->ncrtc && !offered; ++c) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(place.display, resources, resources->crtcs[c]);
        if (crtc == nullptr) continue;
        if (crtc->mode != None && crtc->x == bounds.x && crtc->y == bounds.y) {
            showing = true;
            for (int o = 0; o < crtc->noutput && !offered; ++o) {
                XRROutputInfo* output = XRRGetOutputInfo(place.display, resources, crtc->outputs[o]);
                if (output == nullptr) continue;
                for (int k = 0; k < output->nmode && !offered; ++k)
                    for (int i = 0; i < resources->nmode; ++i) {
                        const XRRModeInfo& m = resources->modes[i];
                        if (m.id == output->modes[k] && int32_t(m.width) == mode.width &&
                            int32_t(m.height) == mode.height &&
                            (mode.refresh_rate == 0 || refresh_of(m) == mode.refresh_rate))
                            offered = true;
                    }
                XRRFreeOutputInfo(output);
            }
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    return offered || !showing;
}

// What the X server shows now on SDL's display and the modes the display's output offers now,
// when SDL runs on X: SDL keeps the modes it found at its start, though the desktop's may have
// changed since (another program, the user's settings). Read from the display's CRTC and output;
// with one X screen where SDL's displays no longer add up, from the CRTC at the display's origin
// and its first output. Asked on a connection of its own, closed again, since SDL's is not
// reachable without a window. Sizes and refresh rates only (the caller gives the format). False
// where the server cannot tell; when the modes are asked for, also where the output offers none.
bool x_output_state(int32_t sdl_display, VemoLnxDisplayMode* current, std::vector<VemoLnxDisplayMode>* offered) {
    if (VemoLnxSDL::current_video_driver() != "x11") return false;
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(sdl_display, &bounds) != 0) return false;
    Display* const x = XOpenDisplay(nullptr);
    if (x == nullptr) return false;
    bool found = false;
    VemoLnxDisplayMode shown;
    std::vector<VemoLnxDisplayMode> modes;
    int event_base = 0, error_base = 0;
    const XDisplayPlace place = x_display_place(x, sdl_display);
    if ((place.screen >= 0 || ScreenCount(x) == 1) && XRRQueryExtension(x, &event_base, &error_base) != 0) {
        const Window root = RootWindow(x, place.screen >= 0 ? place.screen : DefaultScreen(x));
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, root);
        for (int c = 0; resources != nullptr && c < resources->ncrtc && !found; ++c) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, resources->crtcs[c]);
            if (crtc == nullptr) continue;
            const bool shows = place.screen >= 0 ? resources->crtcs[c] == place.crtc
                                                 : crtc->x == bounds.x && crtc->y == bounds.y;
            if (crtc->mode != None && shows) {
                for (int i = 0; i < resources->nmode && !found; ++i) {
                    const XRRModeInfo& m = resources->modes[i];
                    if (m.id != crtc->mode) continue;
                    found = true;
                    shown.width = int32_t(m.width);
                    shown.height = int32_t(m.height);
                    shown.refresh_rate = refresh_of(m);
                }
                const RROutput output_id =
                    place.screen >= 0 ? place.output : crtc->noutput > 0 ? crtc->outputs[0] : RROutput(None);
                XRROutputInfo* output =
                    found && offered != nullptr && output_id != None ? XRRGetOutputInfo(x, resources, output_id) : nullptr;
                for (int k = 0; output != nullptr && k < output->nmode; ++k)
                    for (int i = 0; i < resources->nmode; ++i) {
                        const XRRModeInfo& m = resources->modes[i];
                        if (m.id != output->modes[k]) continue;
                        VemoLnxDisplayMode mode;
                        mode.width = int32_t(m.width);
                        mode.height = int32_t(m.height);
                        mode.refresh_rate = refresh_of(m);
                        modes.push_back(mode);
                    }
                if (output != nullptr) XRRFreeOutputInfo(output);
            }
            XRRFreeCrtcInfo(crtc);
        }
        if (resources != nullptr) XRRFreeScreenResources(resources);
    }
    XCloseDisplay(x);
    if (!found || (offered != nullptr && modes.empty())) return false;
    if (current != nullptr) {
        current->width = shown.width;
        current->height = shown.height;
        current->refresh_rate = shown.refresh_rate;
    }
    if (offered != nullptr) *offered = std::move(modes);
    return true;
}

// Whether SDL lists a mode of that size and rate for its display (its rounding of the rate may
// differ by one): SDL switches only to modes it found at its start.
bool sdl_lists(int32_t sdl_display, const VemoLnxDisplayMode& mode) {
    const int n = SDL_GetNumDisplayModes(sdl_display);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode listed;
        if (SDL_GetDisplayMode(sdl_display, i, &listed) == 0 && listed.w == mode.width && listed.h == mode.height &&
            (mode.refresh_rate == 0 || std::abs(listed.refresh_rate - mode.refresh_rate) <= 1))
            return true;
    }
    return false;
}

// Keeps the X errors of one display while SDL switches its mode, instead of Xlib's default
// handler, which ends the process: the switch then raises 15 with the error's code. Other
// displays' errors go to the handler that was there. The handler is the process's for the time
// of the switch only.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display) {
        if (display == nullptr) return;
        XSync(display, False);
        display_ = display;
        error_ = 0;
        previous_ = XSetErrorHandler(&keep);
    }
    ~XErrorTrap() { finish(); }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server's answers; the first error's code, or 0.
    int finish() {
        if (display_ == nullptr) return 0;
        XSync(display_, False);
        XSetErrorHandler(previous_);
        display_ = nullptr;
        return error_;
    }

private:
    static int keep(Display* display, XErrorEvent* event) {
        if (display != display_) return previous_ != nullptr ? previous_(display, event) : 0;
        if (error_ == 0) error_ = event->error_code;
        return 0;
    }
    static inline Display* display_ = nullptr;
    static inline int error_ = 0;
    static inline XErrorHandler previous_ = nullptr;
};

// Gives the X screen of SDL's display the size and rate of a mode (RandR's screen
// configuration), on a connection of its own as x_output_state. 0, the X error's code, or
// BadImplementation where the screen has no such size or the display's screen is not known.
int x_set_screen_mode(int32_t sdl_display, const VemoLnxDisplayMode& mode) {
    Display* const x = XOpenDisplay(nullptr);
    if (x == nullptr) return BadImplementation;
    int result = BadImplementation;
    int event_base = 0, error_base = 0;
    const int screen = ScreenCount(x) == 1 ? DefaultScreen(x) : x_display_place(x, sdl_display).screen;
    if (screen >= 0 && XRRQueryExtension(x, &event_base, &error_base) != 0) {
        const Window root = RootWindow(x, screen);
        XRRScreenConfiguration* config = XRRGetScreenInfo(x, root);
        int count = 0;
        XRRScreenSize* sizes = config != nullptr ? XRRConfigSizes(config, &count) : nullptr;
        for (int i = 0; i < count && result == BadImplementation; ++i) {
            if (sizes[i].width != mode.width || sizes[i].height != mode.height) continue;
            int rates = 0;
            short* rate = XRRConfigRates(config, i, &rates);
            // The rate nearest the mode's, one hertz off at most (the rounding may differ).
            short chosen = 0;
            for (int r = 0; r < rates; ++r)
                if (std::abs(rate[r] - mode.refresh_rate) <= 1 &&
                    (chosen == 0 || std::abs(rate[r] - mode.refresh_rate) < std::abs(chosen - mode.refresh_rate)))
                    chosen = rate[r];
            Rotation rotation = RR_Rotate_0;
            XRRConfigCurrentConfiguration(config, &rotation);
            XErrorTrap trap(x);
            const Status status = chosen != 0
                                      ? XRRSetScreenConfigAndRate(x, config, root, i, rotation, chosen, CurrentTime)
                                      : XRRSetScreenConfig(x, config, root, i, rotation, CurrentTime);
            const int error = trap.finish();
            result = error != 0 ? error : status == RRSetConfigSuccess ? 0 : BadMatch;
        }
        if (config != nullptr) XRRFreeScreenConfigInfo(config);
    }
    XCloseDisplay(x);
    return result;
}

// Gives a mode SDL's pixel format for it and the size of its pixels.
void set_format(VemoLnxDisplayMode& mode, uint32_t format) {
    mode.pixel_format = format;
    // SDL names no format for a desktop of 30-bit colour (10 bits a primary), whose pixels take
    // 32 bits as those of any deep desktop do; windows and offscreen buffers draw there as well.
    mode.bytes_per_pixel = format == SDL_PIXELFORMAT_UNKNOWN ? 4 : int32_t(SDL_BYTESPERPIXEL(format));
}

VemoLnxDisplayMode to_mode(const SDL_DisplayMode& m, int32_t index) {
    VemoLnxDisplayMode mode;
    mode.width = m.w;
    mode.height = m.h;
    set_format(mode, m.format);
    mode.refresh_rate = m.refresh_rate;
    mode.index = index;
    return mode;
}

// Gives a desktop full-screen window the size the X server now shows on the display, at the
// display's origin, as a window manager would: SDL sizes such a window by the mode it last knew.
void fit_window(SDL_Window* window, int32_t display) {
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != SDL_WINDOW_FULLSCREEN_DESKTOP) return;
    const XPlace place = x_place_of(window);
    SDL_Rect bounds{};
    VemoLnxDisplayMode shown;
    if (place.display == nullptr || SDL_GetDisplayBounds(display, &bounds) != 0 ||
        !x_output_state(display, &shown, nullptr))
        return;
    XMoveResizeWindow(place.display, place.window, bounds.x, bounds.y, unsigned(shown.width), unsigned(shown.height));
    XSync(place.display, False);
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

    // On X, the modes the display's output offers now (SDL's list is the one it found at its
    // start): SDL's pixel format, each size and rate once, in SDL's order (largest first, then
    // the fastest rate first).
    std::vector<VemoLnxDisplayMode> modes(int32_t index) override {
        start();
        if (std::vector<VemoLnxDisplayMode> offered; x_output_state(index, nullptr, &offered)) {
            SDL_DisplayMode desktop;
            if (SDL_GetDesktopDisplayMode(index, &desktop) != 0) VEMO_RAISE_SDL();
            const auto order = [](const VemoLnxDisplayMode& a, const VemoLnxDisplayMode& b) {
                return std::tie(b.width, b.height, b.refresh_rate) < std::tie(a.width, a.height, a.refresh_rate);
            };
            const auto same = [](const VemoLnxDisplayMode& a, const VemoLnxDisplayMode& b) {
                return a.width == b.width && a.height == b.height && a.refresh_rate == b.refresh_rate;
            };
            std::sort(offered.begin(), offered.end(), order);
            offered.erase(std::unique(offered.begin(), offered.end(), same), offered.end());
            for (size_t i = 0; i < offered.size(); ++i) {
                set_format(offered[i], desktop.format);
                offered[i].index = int32_t(i);
            }
            return offered;
        }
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
        VemoLnxDisplayMode mode = to_mode(m, -1);
        x_output_state(index, &mode, nullptr);
        return mode;
    }

    void switch_mode(SDL_Window* window, int32_t display, const VemoLnxDisplayMode* mode) override {
        start();
        if (mode == nullptr) {
            // SDL restores the desktop's mode when the window leaves exclusive full screen: the
            // mode it found at its start. Where the desktop had another when the first switch
            // began, the X server is given that one back.
            if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) VEMO_RAISE_SDL();
            beside_sdl_.erase({window, display});
            const auto before = before_switch_.find({window, display});
            if (before == before_switch_.end()) return;
            const VemoLnxDisplayMode wanted = before->second;
            before_switch_.erase(before);
            const VemoLnxDisplayMode now = current_mode(display);
            if (now.width != wanted.width || now.height != wanted.height || now.refresh_rate != wanted.refresh_rate) {
                if (const int error = x_set_screen_mode(display, wanted))
                    throw VemoError(vrx_Err_OSError, error, "The X server refused the desktop's mode", __FILE__,
                                    __LINE__);
                fit_window(window, display);
            }
            return;
        }
        refuse_unless_held(window, display);
        // Kept only once a switch is in force: a refused first switch leaves none to come back from.
        struct FirstSwitch {
            std::map<std::pair<SDL_Window*, int32_t>, VemoLnxDisplayMode>* before;
            std::pair<SDL_Window*, int32_t> key;
            bool pending;
            ~FirstSwitch() {
                if (pending) before->erase(key);
            }
        } first{&before_switch_, {window, display}, before_switch_.count({window, display}) == 0};
        if (first.pending) before_switch_[first.key] = current_mode(display);
        SDL_DisplayMode m{};
        m.w = mode->width;
        m.h = mode->height;
        m.format = mode->pixel_format;
        m.refresh_rate = mode->refresh_rate;
        const XPlace place = x_place_of(window);
        SDL_Rect bounds{};
        if (place.display != nullptr && SDL_GetDisplayBounds(display, &bounds) == 0 && !x_offers(place, bounds, *mode))
            throw VemoError(vrx_Err_OSError, BadMatch, "The display no longer offers the mode", __FILE__, __LINE__);
        if (place.display != nullptr && !sdl_lists(display, *mode)) {
            // A mode the X server offers that SDL did not find at its start (SDL would take its
            // nearest own mode instead): the window covers the display as a desktop full-screen
            // window, and the X server is given the mode directly.
            if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) VEMO_RAISE_SDL();
            if (const int error = x_set_screen_mode(display, *mode))
                throw VemoError(vrx_Err_OSError, error, "The X server refused the mode", __FILE__, __LINE__);
            fit_window(window, display);
            beside_sdl_.insert(first.key);
            first.pending = false;
            return;
        }
        XErrorTrap trap(place.display);
        const bool switched =
            SDL_SetWindowDisplayMode(window, &m) == 0 && SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0;
        if (const int error = trap.finish())
            throw VemoError(vrx_Err_OSError, error, "The X server refused the mode", __FILE__, __LINE__);
        if (!switched) VEMO_RAISE_SDL();
        beside_sdl_.erase(first.key);
        // SDL gives a hidden window's display its mode only when the window is shown (a
        // full-screen window not shown yet, or asleep): the X server takes it now, as the
        // engine reports it from now on.
        if (place.display != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) == 0) {
            if (const int error = x_set_screen_mode(display, *mode))
                throw VemoError(vrx_Err_OSError, error, "The X server refused the mode", __FILE__, __LINE__);
        }
        first.pending = false;
    }

    void take_display(SDL_Window* window, int32_t display, bool exclusive) override {
        start();
        // The window already stands on the display, which is how SDL chooses it; one that
        // cannot stand there would cover another display.
        refuse_unless_held(window, display);
        // A mode SDL does not know stays in force under a desktop full-screen window: SDL would
        // switch to its own nearest mode.
        const bool beside_sdl = beside_sdl_.count({window, display}) != 0;
        if (SDL_SetWindowFullscreen(window, exclusive && !beside_sdl ? SDL_WINDOW_FULLSCREEN
                                                                     : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            VEMO_RAISE_SDL();
        if (beside_sdl) fit_window(window, display);
    }

    // Per window and display switched away from its desktop mode: the mode in force before that
    // window's first switch (two full-screen windows of the program may stand on one display,
    // each going back to the mode of its own engine's link).
    std::map<std::pair<SDL_Window*, int32_t>, VemoLnxDisplayMode> before_switch_;
    // Per window and display, where the mode in force is one SDL does not list.
    std::set<std::pair<SDL_Window*, int32_t>> beside_sdl_;

    void leave_display(SDL_Window* window) override {
        start();
        if (SDL_SetWindowFullscreen(window, 0) != 0) VEMO_RAISE_SDL();
    }

    bool can_hold(SDL_Window* window, int32_t display) override {
        start();
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(display, &bounds) != 0) VEMO_RAISE_SDL();
        // SDL gives a window the first display that holds its centre, and a full-screen window
        // that display's mode and area.
        if (SDL_GetRectDisplayIndex(&bounds) != display) return false;
        const XPlace place = x_place_of(window);
        if (place.display == nullptr || ScreenCount(place.display) == 1) return true;
        const int screen = x_display_place(place.display, display).screen;
        return screen >= 0 && screen == x_screen_of(place);
    }

private:
    void refuse_unless_held(SDL_Window* window, int32_t display) {
        if (window != nullptr && !can_hold(window, display))
            VEMO_RAISE_MSG(vrx_Err_OSError, "The window cannot stand on that display");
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

