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

// Every screen's lit outputs in SDL's order, each at its CRTC's origin.
std::vector<XDisplayPlace> x_list_places(Display* x) {
    std::vector<XDisplayPlace> places;
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(x, &event_base, &error_base) == 0) return places;
    const int default_screen = DefaultScreen(x);
    const RROutput primary = XRRGetOutputPrimary(x, RootWindow(x, default_screen));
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
    return places;
}

// The X screen and output of each of SDL's displays, found when SDL's run began (SDL lists its
// displays once, at its start): afterwards another program may turn outputs off and on or move
// them, and SDL's picture of where they stand no longer holds. Empty where the server's outputs
// did not add up to SDL's displays then.
struct XOutputMap {
    uint32_t run = 0;
    std::vector<XDisplayPlace> outputs;
};

XOutputMap& x_output_map() {
    static XOutputMap map;
    return map;
}

// Learns the outputs of SDL's displays once in each run, when SDL runs on X.
void learn_outputs() {
    XOutputMap& map = x_output_map();
    const uint32_t run = VemoLnxSDL::current_run();
    if (run == map.run) return;
    map.run = run;
    map.outputs.clear();
    if (VemoLnxSDL::current_video_driver() != "x11") return;
    Display* const x = XOpenDisplay(nullptr);
    if (x == nullptr) return;
    std::vector<XDisplayPlace> places = x_list_places(x);
    XCloseDisplay(x);
    if (int32_t(places.size()) != SDL_GetNumVideoDisplays()) return;
    for (size_t i = 0; i < places.size(); ++i) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(int(i), &bounds) != 0 || places[i].x != bounds.x || places[i].y != bounds.y) return;
    }
    map.outputs = std::move(places);
}

// Where SDL's display of that index stands on the X server now: its X screen, its output and the
// CRTC that shows it (None while the output is off), at that CRTC's origin. From the outputs
// learnt at SDL's start where they are known; else from the outputs lit now, while they add up
// to SDL's displays and the CRTC stands at the display's origin.
XDisplayPlace x_display_place(Display* x, int32_t sdl_display) {
    const XOutputMap& map = x_output_map();
    if (map.run == VemoLnxSDL::current_run() && sdl_display >= 0 && size_t(sdl_display) < map.outputs.size()) {
        XDisplayPlace place = map.outputs[size_t(sdl_display)];
        place.crtc = None;
        place.x = place.y = 0;
        if (place.screen >= ScreenCount(x)) return {};
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, RootWindow(x, place.screen));
        if (resources == nullptr) return {};
        if (XRROutputInfo* output = XRRGetOutputInfo(x, resources, place.output)) {
            if (output->crtc != None) {
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, output->crtc)) {
                    if (crtc->mode != None) {
                        place.crtc = output->crtc;
                        place.x = crtc->x;
                        place.y = crtc->y;
                    }
                    XRRFreeCrtcInfo(crtc);
                }
            }
            XRRFreeOutputInfo(output);
        }
        XRRFreeScreenResources(resources);
        return place;
    }
    const std::vector<XDisplayPlace> places = x_list_places(x);
    SDL_Rect bounds{};
    if (int32_t(places.size()) != SDL_GetNumVideoDisplays() || sdl_display < 0 ||
        sdl_display >= int32_t(places.size()) || SDL_GetDisplayBounds(sdl_display, &bounds) != 0)
        return {};
    const XDisplayPlace& place = places[size_t(sdl_display)];
    if (place.x != bounds.x || place.y != bounds.y) return {};
    return place;
}

// The place of SDL's display on a connection of its own, closed again (SDL's is not reachable
// without a window); screen -1 where it is not known or SDL does not run on X.
XDisplayPlace x_display_place(int32_t sdl_display) {
    if (VemoLnxSDL::current_video_driver() != "x11") return {};
    Display* const x = XOpenDisplay(nullptr);
    if (x == nullptr) return {};
    const XDisplayPlace place = x_display_place(x, sdl_display);
    XCloseDisplay(x);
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

// The size in millimetres of a screen grown or shrunk from old to now pixels, at the same
// resolution.
int scaled_mm(int mm, int old_pixels, int new_pixels) {
    return old_pixels > 0 && mm > 0 ? std::max(1, int(int64_t(mm) * new_pixels / old_pixels)) : new_pixels;
}

// Gives the CRTC that shows SDL's display the size and rate of a mode the display's output
// offers, at the CRTC's place; every other CRTC of the X screen stays as it is. The screen grows
// first where the CRTC needs more room and ends as large as its lit CRTCs need. A display whose
// output is off is lit at `origin` where one is given. On a connection of its own, the server
// grabbed meanwhile, as x_output_state. 0, the X error's code (the CRTC and the screen put back
// as they were), BadMatch where the output does not offer the mode or the screen cannot be as
// large as the mode needs, BadImplementation where the display's output is not known.
int x_set_crtc_mode(int32_t sdl_display, const VemoLnxDisplayMode& mode, const std::pair<int, int>* origin) {
    if (VemoLnxSDL::current_video_driver() != "x11") return BadImplementation;
    Display* const x = XOpenDisplay(nullptr);
    if (x == nullptr) return BadImplementation;
    int result = BadImplementation;
    int event_base = 0, error_base = 0;
    const XDisplayPlace place = x_display_place(x, sdl_display);
    if (place.screen >= 0 && place.output != None && XRRQueryExtension(x, &event_base, &error_base) != 0) {
        const Window root = RootWindow(x, place.screen);
        XGrabServer(x);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, root);
        XRROutputInfo* output = resources != nullptr ? XRRGetOutputInfo(x, resources, place.output) : nullptr;
        const RRCrtc crtc_id = place.crtc != None                           ? place.crtc
                               : origin != nullptr && output != nullptr && output->ncrtc > 0 ? output->crtcs[0]
                                                                                             : RRCrtc(None);
        XRRCrtcInfo* crtc = crtc_id != None ? XRRGetCrtcInfo(x, resources, crtc_id) : nullptr;
        // The output's mode of that size nearest the rate (one hertz off at most).
        RRMode chosen = None;
        int32_t chosen_rate = 0;
        for (int k = 0; output != nullptr && k < output->nmode; ++k)
            for (int i = 0; i < resources->nmode; ++i) {
                const XRRModeInfo& m = resources->modes[i];
                if (m.id != output->modes[k] || int32_t(m.width) != mode.width || int32_t(m.height) != mode.height)
                    continue;
                const int32_t rate = refresh_of(m);
                if (mode.refresh_rate != 0 && std::abs(rate - mode.refresh_rate) > 1) continue;
                if (chosen == None || std::abs(rate - mode.refresh_rate) < std::abs(chosen_rate - mode.refresh_rate)) {
                    chosen = m.id;
                    chosen_rate = rate;
                }
            }
        if (crtc != nullptr && chosen == None) result = BadMatch;
        if (crtc != nullptr && chosen != None) {
            const bool lit = place.crtc != None;
            const int left = lit ? crtc->x : origin->first;
            const int top = lit ? crtc->y : origin->second;
            const Rotation rotation = lit ? crtc->rotation : Rotation(RR_Rotate_0);
            const bool turned = (rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
            // The room the lit CRTCs need with this one in the mode.
            int width = left + (turned ? mode.height : mode.width);
            int height = top + (turned ? mode.width : mode.height);
            for (int c = 0; c < resources->ncrtc; ++c) {
                if (resources->crtcs[c] == crtc_id) continue;
                if (XRRCrtcInfo* other = XRRGetCrtcInfo(x, resources, resources->crtcs[c])) {
                    if (other->mode != None) {
                        width = std::max(width, other->x + int(other->width));
                        height = std::max(height, other->y + int(other->height));
                    }
                    XRRFreeCrtcInfo(other);
                }
            }
            int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
            XRRGetScreenSizeRange(x, root, &min_width, &min_height, &max_width, &max_height);
            width = std::max(width, min_width);
            height = std::max(height, min_height);
            XWindowAttributes attributes{};
            XGetWindowAttributes(x, root, &attributes);
            const int old_width = attributes.width, old_height = attributes.height;
            const int mm_width = DisplayWidthMM(x, place.screen), mm_height = DisplayHeightMM(x, place.screen);
            if (width > max_width || height > max_height) {
                result = BadMatch;
            } else {
                const int grown_width = std::max(width, old_width), grown_height = std::max(height, old_height);
                RROutput own = place.output;
                RROutput* outputs = lit ? crtc->outputs : &own;
                const int output_count = lit ? crtc->noutput : 1;
                XErrorTrap trap(x);
                if (grown_width != old_width || grown_height != old_height)
                    XRRSetScreenSize(x, root, grown_width, grown_height, scaled_mm(mm_width, old_width, grown_width),
                                     scaled_mm(mm_height, old_height, grown_height));
                Status status = XRRSetCrtcConfig(x, resources, crtc_id, CurrentTime, left, top, chosen, rotation,
                                                 outputs, output_count);
                if (status == RRSetConfigSuccess && (width != grown_width || height != grown_height))
                    XRRSetScreenSize(x, root, width, height, scaled_mm(mm_width, old_width, width),
                                     scaled_mm(mm_height, old_height, height));
                int error = trap.finish();
                if (error == 0 && status != RRSetConfigSuccess) error = BadMatch;
                if (error != 0) {
                    // Put back as it was: the CRTC, then the screen's size.
                    XErrorTrap again(x);
                    XRRScreenResources* now = XRRGetScreenResourcesCurrent(x, root);
                    if (now != nullptr) {
                        XRRSetCrtcConfig(x, now, crtc_id, CurrentTime, crtc->x, crtc->y, crtc->mode, crtc->rotation,
                                         crtc->outputs, crtc->noutput);
                        XRRFreeScreenResources(now);
                    }
                    XRRSetScreenSize(x, root, old_width, old_height, mm_width, mm_height);
                    again.finish();
                }
                result = error;
            }
        }
        if (crtc != nullptr) XRRFreeCrtcInfo(crtc);
        if (output != nullptr) XRRFreeOutputInfo(output);
        if (resources != nullptr) XRRFreeScreenResources(resources);
        XUngrabServer(x);
        XSync(x, False);
    }
    XCloseDisplay(x);
    return result;
}

// Gives SDL's display a mode directly: its CRTC alone where its output is known, else its whole
// X screen (RandR's screen configuration).
int x_set_display_mode(int32_t sdl_display, const VemoLnxDisplayMode& mode) {
    const int result = x_set_crtc_mode(sdl_display, mode, nullptr);
    return result == BadImplementation ? x_set_screen_mode(sdl_display, mode) : result;
}

// What the X server shows of SDL's display's X screen: whether the display's output is known,
// whether it is lit, whether another CRTC of its screen is lit beside it, and whether SDL's
// picture of the displays still holds: SDL's switch gives the whole X screen the mode's size
// and chooses the display by the window's place in that picture.
struct XMonitorsBeside {
    bool known = false;
    bool lit = false;
    bool others_lit = false;
    bool as_sdl_found = false;
};

XMonitorsBeside x_monitors_beside(int32_t sdl_display) {
    XMonitorsBeside beside;
    if (VemoLnxSDL::current_video_driver() != "x11") return beside;
    Display* const x = XOpenDisplay(nullptr);
    if (x == nullptr) return beside;
    const XDisplayPlace place = x_display_place(x, sdl_display);
    if (place.screen >= 0 && place.output != None) {
        beside.known = true;
        beside.lit = place.crtc != None;
        const std::vector<XDisplayPlace> places = x_list_places(x);
        beside.as_sdl_found = place.x == 0 && place.y == 0 && int32_t(places.size()) == SDL_GetNumVideoDisplays();
        for (size_t i = 0; i < places.size() && beside.as_sdl_found; ++i) {
            SDL_Rect bounds{};
            beside.as_sdl_found = SDL_GetDisplayBounds(int(i), &bounds) == 0 && bounds.x == places[i].x &&
                                  bounds.y == places[i].y &&
                                  (i >= x_output_map().outputs.size() || places[i].output == x_output_map().outputs[i].output);
        }
        if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, RootWindow(x, place.screen))) {
            for (int c = 0; c < resources->ncrtc; ++c) {
                if (resources->crtcs[c] == place.crtc) continue;
                if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, resources->crtcs[c])) {
                    if (crtc->mode != None) beside.others_lit = true;
                    XRRFreeCrtcInfo(crtc);
                }
            }
            XRRFreeScreenResources(resources);
        }
    }
    XCloseDisplay(x);
    return beside;
}

// The colour depth of the X screen that shows SDL's display; 0 where it is not known.
int x_depth_of(int32_t sdl_display) {
    if (VemoLnxSDL::current_video_driver() != "x11") return 0;
    Display* const x = XOpenDisplay(nullptr);
    if (x == nullptr) return 0;
    const int screen = ScreenCount(x) == 1 ? DefaultScreen(x) : x_display_place(x, sdl_display).screen;
    const int depth = screen >= 0 ? DefaultDepth(x, screen) : 0;
    XCloseDisplay(x);
    return depth;
}

// Gives a mode SDL's pixel format for it and the size of its pixels. SDL names no format for a
// desktop of 256 colours (an 8-bit colour map) nor for one of 30-bit colour (10 bits a primary),
// whose pixels take 32 bits as those of any deep desktop do: the size then comes from the X
// screen's depth.
void set_format(VemoLnxDisplayMode& mode, uint32_t format, int depth) {
    mode.pixel_format = format;
    if (format != SDL_PIXELFORMAT_UNKNOWN)
        mode.bytes_per_pixel = int32_t(SDL_BYTESPERPIXEL(format));
    else
        mode.bytes_per_pixel = depth > 0 && depth <= 8 ? 1 : depth == 15 || depth == 16 ? 2 : 4;
}

VemoLnxDisplayMode to_mode(const SDL_DisplayMode& m, int32_t index, int depth) {
    VemoLnxDisplayMode mode;
    mode.width = m.w;
    mode.height = m.h;
    set_format(mode, m.format, depth);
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
    if (const XDisplayPlace output = x_display_place(place.display, display); output.crtc != None) {
        bounds.x = output.x;
        bounds.y = output.y;
    }
    XMoveResizeWindow(place.display, place.window, bounds.x, bounds.y, unsigned(shown.width), unsigned(shown.height));
    XSync(place.display, False);
}

class SDLDisplays final : public VemoLnxDisplays {
public:
    void start() override {
        VemoLnxSDL::start_video();
        learn_outputs();
    }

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
        // SDL's origin is the one it found at its start: the output's CRTC tells where the
        // display stands now.
        if (const XDisplayPlace place = x_display_place(index); place.crtc != None) {
            info.left = place.x;
            info.top = place.y;
        }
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
            const int depth = x_depth_of(index);
            for (size_t i = 0; i < offered.size(); ++i) {
                set_format(offered[i], desktop.format, depth);
                offered[i].index = int32_t(i);
            }
            return offered;
        }
        // SDL reads a display's modes from its CRTC the first time they are asked for: one that
        // another program turned off offers none, and SDL's reading would end the program.
        if (const XDisplayPlace place = x_display_place(index); place.output != None && place.crtc == None) return {};
        const int n = SDL_GetNumDisplayModes(index);
        if (n < 0) VEMO_RAISE_SDL();
        std::vector<VemoLnxDisplayMode> list;
        list.reserve(size_t(n));
        const int depth = x_depth_of(index);
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(index, i, &m) != 0) VEMO_RAISE_SDL();
            list.push_back(to_mode(m, i, depth));
        }
        return list;
    }

    VemoLnxDisplayMode current_mode(int32_t index) override {
        start();
        SDL_DisplayMode m;
        if (SDL_GetCurrentDisplayMode(index, &m) != 0) VEMO_RAISE_SDL();
        VemoLnxDisplayMode mode = to_mode(m, -1, x_depth_of(index));
        x_output_state(index, &mode, nullptr);
        return mode;
    }

    void switch_mode(SDL_Window* window, int32_t display, const VemoLnxDisplayMode* mode) override {
        start();
        if (mode == nullptr) {
            switch_back(window, display);
            return;
        }
        refuse_unless_held(window, display);
        // Kept only once a switch is in force: a refused first switch leaves none to come back from.
        struct FirstSwitch {
            std::map<std::pair<SDL_Window*, int32_t>, Before>* before;
            std::pair<SDL_Window*, int32_t> key;
            bool pending;
            ~FirstSwitch() {
                if (pending) before->erase(key);
            }
        } first{&before_switch_, {window, display}, before_switch_.count({window, display}) == 0};
        const XMonitorsBeside beside = x_monitors_beside(display);
        // A display whose output another program turned off shows no mode to switch from.
        if (beside.known && !beside.lit)
            throw VemoError(vrx_Err_OSError, BadMatch, "The display is turned off", __FILE__, __LINE__);
        if (first.pending) {
            Before& before = before_switch_[first.key];
            before.mode = current_mode(display);
            if (const XDisplayPlace place = x_display_place(display); place.crtc != None) {
                before.origin = {place.x, place.y};
                before.placed = true;
            }
        }
        SDL_DisplayMode m{};
        m.w = mode->width;
        m.h = mode->height;
        m.format = mode->pixel_format;
        m.refresh_rate = mode->refresh_rate;
        const XPlace place = x_place_of(window);
        SDL_Rect bounds{};
        const bool offered = beside.known ? output_offers(display, *mode)
                                          : place.display == nullptr || SDL_GetDisplayBounds(display, &bounds) != 0 ||
                                                x_offers(place, bounds, *mode);
        if (!offered)
            throw VemoError(vrx_Err_OSError, BadMatch, "The display no longer offers the mode", __FILE__, __LINE__);
        // SDL switches only to modes it found at its start (it would take its nearest own mode
        // instead), and gives the whole X screen the mode's size, which turns off or refuses the
        // monitors beside the display and one that does not stand at the screen's origin; where
        // the displays moved since its start it switches another. There the window covers the
        // display as a desktop full-screen window and the display's CRTC alone is given the mode.
        if (place.display != nullptr &&
            (beside.others_lit || (beside.known && !beside.as_sdl_found) || !sdl_lists(display, *mode))) {
            if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) VEMO_RAISE_SDL();
            if (const int error = x_set_display_mode(display, *mode))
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
            if (const int error = x_set_display_mode(display, *mode))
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
    struct Before {
        VemoLnxDisplayMode mode;
        std::pair<int, int> origin{0, 0};  // where the display's CRTC stood
        bool placed = false;
    };
    std::map<std::pair<SDL_Window*, int32_t>, Before> before_switch_;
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
    // SDL restores the desktop's mode when the window leaves exclusive full screen: the mode it
    // found at its start, for the whole X screen. Where the desktop had another mode when the
    // first switch began, the display's CRTC is given that one back; one that SDL left dark (the
    // server refused its screen's size beside another monitor) is lit again where it stood.
    void switch_back(SDL_Window* window, int32_t display) {
        const XPlace place = x_place_of(window);
        XErrorTrap trap(place.display);
        const bool left_exclusive = SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
        const int sdl_error = trap.finish();
        beside_sdl_.erase({window, display});
        const auto before = before_switch_.find({window, display});
        if (before == before_switch_.end()) {
            if (sdl_error != 0)
                throw VemoError(vrx_Err_OSError, sdl_error, "The X server refused the desktop's mode", __FILE__,
                                __LINE__);
            if (!left_exclusive) VEMO_RAISE_SDL();
            return;
        }
        const Before wanted = before->second;
        before_switch_.erase(before);
        const XMonitorsBeside beside = x_monitors_beside(display);
        bool set = false;
        int error = 0;
        if (beside.known && !beside.lit) {
            set = wanted.placed;
            if (set) error = x_set_crtc_mode(display, wanted.mode, &wanted.origin);
        } else {
            const VemoLnxDisplayMode now = current_mode(display);
            set = now.width != wanted.mode.width || now.height != wanted.mode.height ||
                  now.refresh_rate != wanted.mode.refresh_rate;
            if (set) error = x_set_display_mode(display, wanted.mode);
        }
        if (error != 0)
            throw VemoError(vrx_Err_OSError, error, "The X server refused the desktop's mode", __FILE__, __LINE__);
        if (set) fit_window(window, display);
        if (!left_exclusive) VEMO_RAISE_SDL();
    }

    // Whether the display's output offers the mode now (its size, its rate one hertz off at
    // most); true where the server cannot tell.
    static bool output_offers(int32_t display, const VemoLnxDisplayMode& mode) {
        std::vector<VemoLnxDisplayMode> offered;
        if (!x_output_state(display, nullptr, &offered)) return true;
        return std::any_of(offered.begin(), offered.end(), [&](const VemoLnxDisplayMode& m) {
            return m.width == mode.width && m.height == mode.height &&
                   (mode.refresh_rate == 0 || std::abs(m.refresh_rate - mode.refresh_rate) <= 1);
        });
    }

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

