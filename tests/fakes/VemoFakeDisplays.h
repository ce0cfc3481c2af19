// Displays for the video engine's tests: any number of monitors at given origins, each with a
// mode list and a current mode, a log of mode switches and failures on demand. SDL's dummy
// driver and Xvfb each show only one display with one mode.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxDisplays.h"

struct VemoFakeDisplays : VemoLnxDisplays {
    struct Display {
        VemoLnxDisplayInfo info;
        std::vector<VemoLnxDisplayMode> modes;
        VemoLnxDisplayMode current;
    };

    // A mode record as the service reports it; bytes per pixel 0 stands for an unknown format.
    static VemoLnxDisplayMode mode(int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t refresh = 60) {
        VemoLnxDisplayMode m;
        m.width = width;
        m.height = height;
        m.bytes_per_pixel = bytes_per_pixel;
        m.pixel_format = bytes_per_pixel == 0 ? 0 : 0x1000u + uint32_t(bytes_per_pixel);
        m.refresh_rate = refresh;
        return m;
    }

    // Appends a display whose current mode is its listed mode `current_index` (or `current`).
    Display& add(int32_t left, int32_t top, bool main, std::vector<VemoLnxDisplayMode> list, size_t current_index = 0) {
        Display d;
        d.info.left = left;
        d.info.top = top;
        d.info.main = main;
        d.info.name = "Fake " + std::to_string(displays.size());
        for (size_t i = 0; i < list.size(); ++i) list[i].index = int32_t(i);
        if (current_index < list.size()) d.current = list[current_index];
        d.current.index = -1;
        d.modes = std::move(list);
        displays.push_back(std::move(d));
        return displays.back();
    }

    void start() override {
        ++starts;
        if (fail_start) fail();
    }
    int32_t display_count() override {
        if (fail_count) fail();
        return int32_t(displays.size());
    }
    VemoLnxDisplayInfo display(int32_t index) override { return at(index).info; }
    std::vector<VemoLnxDisplayMode> modes(int32_t index) override {
        if (index == fail_modes_of) fail();
        return at(index).modes;
    }
    VemoLnxDisplayMode current_mode(int32_t index) override {
        if (index == fail_current_of) fail();
        return at(index).current;
    }
    void switch_mode(SDL_Window*, int32_t display, const VemoLnxDisplayMode* mode) override {
        if (fail_switch) fail();
        switches.push_back(std::to_string(display) + ":" +
                           (mode == nullptr ? std::string("desktop")
                                            : std::to_string(mode->width) + "x" + std::to_string(mode->height) + "@" +
                                                  std::to_string(mode->refresh_rate)));
    }
    void take_display(SDL_Window*, int32_t display, bool exclusive) override {
        takes.push_back(std::to_string(display) + (exclusive ? " exclusive" : " desktop"));
    }
    void leave_display(SDL_Window*) override { takes.push_back("leave"); }
    bool can_hold(SDL_Window*, int32_t display) override {
        return std::find(unholdable.begin(), unholdable.end(), display) == unholdable.end();
    }

    Display& at(int32_t index) {
        if (index < 0 || size_t(index) >= displays.size()) fail();
        return displays[size_t(index)];
    }
    [[noreturn]] static void fail() { throw VemoError(vrx_Err_OSError, -1, "fake display failure", __FILE__, __LINE__); }

    std::vector<Display> displays;
    std::vector<std::string> switches;  // "display:WxH@rate" or "display:desktop", in order
    std::vector<std::string> takes;     // "display exclusive", "display desktop" or "leave"
    int starts = 0;
    bool fail_start = false;
    bool fail_count = false;
    int32_t fail_modes_of = -1;
    int32_t fail_current_of = -1;
    bool fail_switch = false;
    std::vector<int32_t> unholdable;  // displays no window can stand on (another X screen's)
};
