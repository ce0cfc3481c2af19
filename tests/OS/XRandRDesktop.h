// An X screen's first output as another program on a connection of its own sees it and changes
// it through RandR: the size it shows, the modes it offers, modes added and taken away, and the
// screen's size. The default X screen unless another is named.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

class XRandRDesktop {
public:
    explicit XRandRDesktop(Display* x) : XRandRDesktop(x, DefaultScreen(x)) {}
    XRandRDesktop(Display* x, int screen) : x_(x), root_(RootWindow(x, screen)) {
        XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root_);
        if (r->noutput > 0) output_ = r->outputs[0];
        XRRFreeScreenResources(r);
    }

    // Whether the screen has an output; the rest needs one.
    bool has_output() const { return output_ != None; }

    // The size shown on the output; 0x0 with the output off.
    std::pair<int, int> shown() {
        std::pair<int, int> size{0, 0};
        XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root_);
        XRROutputInfo* o = XRRGetOutputInfo(x_, r, output_);
        if (o->crtc != None) {
            XRRCrtcInfo* c = XRRGetCrtcInfo(x_, r, o->crtc);
            if (c->mode != None) size = {int(c->width), int(c->height)};
            XRRFreeCrtcInfo(c);
        }
        XRRFreeOutputInfo(o);
        XRRFreeScreenResources(r);
        return size;
    }

    // The output's modes: id and size.
    std::vector<std::pair<RRMode, std::pair<int, int>>> offered() {
        std::vector<std::pair<RRMode, std::pair<int, int>>> modes;
        XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root_);
        XRROutputInfo* o = XRRGetOutputInfo(x_, r, output_);
        for (int k = 0; k < o->nmode; ++k)
            for (int i = 0; i < r->nmode; ++i)
                if (r->modes[i].id == o->modes[k])
                    modes.push_back({r->modes[i].id, {int(r->modes[i].width), int(r->modes[i].height)}});
        XRRFreeOutputInfo(o);
        XRRFreeScreenResources(r);
        return modes;
    }
    // The output's modes as sizes and refresh rates (the whole hertz nearest each mode's
    // timing), each once, in ascending order.
    std::vector<std::tuple<int, int, int>> offered_rates() {
        std::vector<std::tuple<int, int, int>> modes;
        XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root_);
        XRROutputInfo* o = XRRGetOutputInfo(x_, r, output_);
        for (int k = 0; k < o->nmode; ++k)
            for (int i = 0; i < r->nmode; ++i) {
                const XRRModeInfo& m = r->modes[i];
                if (m.id != o->modes[k]) continue;
                const int rate = m.hTotal == 0 || m.vTotal == 0
                                     ? 0
                                     : int(std::lround(double(m.dotClock) / (double(m.hTotal) * double(m.vTotal))));
                modes.emplace_back(int(m.width), int(m.height), rate);
            }
        XRRFreeOutputInfo(o);
        XRRFreeScreenResources(r);
        std::sort(modes.begin(), modes.end());
        modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
        return modes;
    }
    bool offers(int width, int height) {
        for (const auto& m : offered())
            if (m.second == std::make_pair(width, height)) return true;
        return false;
    }

    // All modes the server knows, offered or not.
    std::vector<std::pair<RRMode, std::pair<int, int>>> known() {
        std::vector<std::pair<RRMode, std::pair<int, int>>> modes;
        XRRScreenResources* r = XRRGetScreenResourcesCurrent(x_, root_);
        for (int i = 0; i < r->nmode; ++i)
            modes.push_back({r->modes[i].id, {int(r->modes[i].width), int(r->modes[i].height)}});
        XRRFreeScreenResources(r);
        return modes;
    }

    void add(RRMode mode) {
        XRRAddOutputMode(x_, output_, mode);
        XSync(x_, False);
    }
    void remove(RRMode mode) {
        XRRDeleteOutputMode(x_, output_, mode);
        XSync(x_, False);
    }
    // A new mode of that size, not offered yet.
    RRMode create(int width, int height) {
        std::string name = "vemo" + std::to_string(width) + "x" + std::to_string(height);
        XRRModeInfo info{};
        info.width = unsigned(width);
        info.height = unsigned(height);
        info.hSyncStart = unsigned(width + 16);
        info.hSyncEnd = unsigned(width + 96);
        info.hTotal = unsigned(width + 196);
        info.vSyncStart = unsigned(height + 6);
        info.vSyncEnd = unsigned(height + 8);
        info.vTotal = unsigned(height + 26);
        info.dotClock = (unsigned long)(info.hTotal) * info.vTotal * 60;
        info.name = name.data();
        info.nameLength = unsigned(name.size());
        const RRMode mode = XRRCreateMode(x_, root_, &info);
        XSync(x_, False);
        return mode;
    }
    // Sets the screen to an offered size; false when the server has no such size.
    bool resize(int width, int height) {
        XRRScreenConfiguration* config = XRRGetScreenInfo(x_, root_);
        int count = 0;
        XRRScreenSize* sizes = XRRConfigSizes(config, &count);
        int chosen = -1;
        for (int i = 0; i < count; ++i)
            if (sizes[i].width == width && sizes[i].height == height) chosen = i;
        const bool done = chosen >= 0 && XRRSetScreenConfig(x_, config, root_, chosen, RR_Rotate_0, CurrentTime) == 0;
        XRRFreeScreenConfigInfo(config);
        XSync(x_, False);
        return done;
    }

private:
    Display* x_;
    Window root_;
    RROutput output_ = None;
};
