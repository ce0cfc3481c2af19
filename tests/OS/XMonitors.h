// The monitors of one X screen as another program (a desktop's display settings) sees and sets
// them through RandR on a connection of its own: each output's CRTC, lit at a place in a mode or
// off. As such a program does, it makes the screen as large as the lit CRTCs need before it
// lights or moves one, and as small as they need after. Xorg's dummy driver offers an output
// once a mode has been added to it and the server probes it again.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

struct XMonitor {
    bool on = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const XMonitor& o) const {
        return on == o.on && (!on || std::tie(x, y, width, height) == std::tie(o.x, o.y, o.width, o.height));
    }
};

inline std::string to_string(const XMonitor& m) {
    if (!m.on) return "off";
    return std::to_string(m.width) + "x" + std::to_string(m.height) + "+" + std::to_string(m.x) + "+" +
           std::to_string(m.y);
}

class XMonitors {
public:
    XMonitors(Display* x, int screen) : x_(x), root_(RootWindow(x, screen)) {
        XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root_);
        for (int o = 0; o < r->noutput; ++o) outputs_.push_back(r->outputs[o]);
        XRRFreeScreenResources(r);
    }

    size_t output_count() const { return outputs_.size(); }
    RROutput output(size_t index) const { return outputs_[index]; }

    XMonitor state(size_t index) {
        XMonitor m;
        XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root_);
        XRROutputInfo* o = XRRGetOutputInfo(x_, r, outputs_[index]);
        if (o->crtc != None) {
            XRRCrtcInfo* c = XRRGetCrtcInfo(x_, r, o->crtc);
            if (c->mode != None) m = XMonitor{true, c->x, c->y, int(c->width), int(c->height)};
            XRRFreeCrtcInfo(c);
        }
        XRRFreeOutputInfo(o);
        XRRFreeScreenResources(r);
        return m;
    }
    std::vector<XMonitor> states(size_t count) {
        std::vector<XMonitor> all;
        for (size_t i = 0; i < count; ++i) all.push_back(state(i));
        return all;
    }

    // The sizes an output offers, ascending, each once.
    std::vector<std::pair<int, int>> sizes(size_t index) {
        std::vector<std::pair<int, int>> found;
        for (const auto& m : modes_of(index)) found.push_back(m.second);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

    // Offers the output a size the server knows (the first output's modes), so that the dummy
    // driver counts it as connected.
    void offer(size_t index, int width, int height) {
        if (mode_of(index, width, height) == None) {
            XRRAddOutputMode(x_, outputs_[index], known_mode(width, height));
            XSync(x_, False);
        }
        // A probe makes the driver see the output connected.
        XRRFreeScreenResources(XRRGetScreenResources(x_, root_));
    }

    // Lights the output at a place in a mode it offers (offering the size first); false where
    // the server refuses.
    bool light(size_t index, int x, int y, int width, int height) {
        offer(index, width, height);
        std::vector<XMonitor> after = states(outputs_.size());
        after[index] = XMonitor{true, x, y, width, height};
        fit_screen(after, true);
        XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root_);
        XRROutputInfo* o = XRRGetOutputInfo(x_, r, outputs_[index]);
        RRCrtc crtc = o->crtc != None ? o->crtc : free_crtc(o);
        RROutput out = outputs_[index];
        const Status status =
            crtc == None ? BadMatch
                         : XRRSetCrtcConfig(x_, r, crtc, CurrentTime, x, y, mode_of(index, width, height),
                                            RR_Rotate_0, &out, 1);
        XRRFreeOutputInfo(o);
        XRRFreeScreenResources(r);
        XSync(x_, False);
        fit_screen(states(outputs_.size()), false);
        return status == RRSetConfigSuccess;
    }
    void turn_off(size_t index) {
        XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root_);
        XRROutputInfo* o = XRRGetOutputInfo(x_, r, outputs_[index]);
        if (o->crtc != None) XRRSetCrtcConfig(x_, r, o->crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
        XRRFreeOutputInfo(o);
        XRRFreeScreenResources(r);
        XSync(x_, False);
        fit_screen(states(outputs_.size()), false);
    }

    // The screen's size.
    std::pair<int, int> screen_size() {
        XWindowAttributes a;
        XGetWindowAttributes(x_, root_, &a);
        return {a.width, a.height};
    }

private:
    std::vector<std::pair<RRMode, std::pair<int, int>>> modes_of(size_t index) {
        std::vector<std::pair<RRMode, std::pair<int, int>>> found;
        XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root_);
        XRROutputInfo* o = XRRGetOutputInfo(x_, r, outputs_[index]);
        for (int k = 0; k < o->nmode; ++k)
            for (int i = 0; i < r->nmode; ++i)
                if (r->modes[i].id == o->modes[k])
                    found.push_back({r->modes[i].id, {int(r->modes[i].width), int(r->modes[i].height)}});
        XRRFreeOutputInfo(o);
        XRRFreeScreenResources(r);
        return found;
    }
    // The output's mode of that size at the fastest rate, or None.
    RRMode mode_of(size_t index, int width, int height) {
        RRMode chosen = None;
        double best = -1;
        XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root_);
        XRROutputInfo* o = XRRGetOutputInfo(x_, r, outputs_[index]);
        for (int k = 0; k < o->nmode; ++k)
            for (int i = 0; i < r->nmode; ++i) {
                const XRRModeInfo& m = r->modes[i];
                if (m.id != o->modes[k] || int(m.width) != width || int(m.height) != height) continue;
                const double rate = m.hTotal == 0 || m.vTotal == 0 ? 0 : double(m.dotClock) / (double(m.hTotal) * m.vTotal);
                if (chosen == None || rate > best) {
                    chosen = m.id;
                    best = rate;
                }
            }
        XRRFreeOutputInfo(o);
        XRRFreeScreenResources(r);
        return chosen;
    }
    RRMode known_mode(int width, int height) {
        RRMode chosen = None;
        XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root_);
        for (int i = 0; i < r->nmode && chosen == None; ++i)
            if (int(r->modes[i].width) == width && int(r->modes[i].height) == height) chosen = r->modes[i].id;
        XRRFreeScreenResources(r);
        return chosen;
    }
    // The dummy driver gives each output a CRTC of its own.
    static RRCrtc free_crtc(XRROutputInfo* o) { return o->ncrtc > 0 ? o->crtcs[0] : RRCrtc(None); }
    // Grows (or, with grow false, shrinks) the screen to the lit CRTCs' bounding box.
    void fit_screen(const std::vector<XMonitor>& monitors, bool grow) {
        int width = 0, height = 0;
        for (const XMonitor& m : monitors)
            if (m.on) {
                width = std::max(width, m.x + m.width);
                height = std::max(height, m.y + m.height);
            }
        const std::pair<int, int> now = screen_size();
        if (width == 0 || height == 0) return;
        if (grow) {
            width = std::max(width, now.first);
            height = std::max(height, now.second);
        }
        if (std::make_pair(width, height) == now) return;
        const int mm_width = DisplayWidthMM(x_, 0), mm_height = DisplayHeightMM(x_, 0);
        XRRSetScreenSize(x_, root_, width, height, std::max(1, mm_width * width / std::max(1, now.first)),
                         std::max(1, mm_height * height / std::max(1, now.second)));
        XSync(x_, False);
    }

    Display* x_;
    Window root_;
    std::vector<RROutput> outputs_;
};
