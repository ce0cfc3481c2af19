// VemoLnxSDLEventSource: the event source over SDL's queue, key state and mouse. SDL starts at
// the first read, not before. Events the engine does not convert (motion, text, key release,
// wheel) are switched off; the key map comes from SDL's key state through the key table and
// the characters from the key translator. The click that gave a window the focus is told by the
// X server's times (VemoLnxSDLActivation), which SDL's own, taken when it reads, cannot tell.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "OS/Linux/Platform/VemoLnxEventSource.h"

union SDL_Event;
struct SDL_Window;

class VemoLnxSDLEventSource : public VemoLnxEventSource {
public:
    VemoLnxSDLEventSource();
    VemoLnxKeyMap get_keys() override;
    void get_mouse(int32_t& h, int32_t& v) override;
    bool button() override;
    void enable_drops(bool enabled) override;

    // What the window code does for the adapter; every hook may be left null.
    struct WindowHooks {
        // A window whose needs-update flag is set, its flag cleared; null when none.
        VemoWindow* (*take_update)() = nullptr;
        // The window gained the focus, or (null) no window of ours holds it any more.
        void (*focus_changed)(VemoWindow* window) = nullptr;
        // Whether the window's bounds differ from this desktop rectangle.
        bool (*bounds_differ)(VemoWindow* window, int32_t left, int32_t top, int32_t width,
                              int32_t height) = nullptr;
        // Whether the window is open: neither gone nor on its way out.
        bool (*window_open)(VemoWindow* window) = nullptr;
    };
    static WindowHooks hooks;

    // The engine window an SDL window carries, null for none.
    static VemoWindow* window_of(SDL_Window* window);
    static VemoWindow* window_of_id(uint32_t window_id);

protected:
    bool read_event(VemoLnxEventRecord& record) override;
    void discard_events() override;
    void drop_records_of(VemoWindow* window) override;

private:
    // Starts SDL and sets which events it queues; false when SDL cannot start.
    bool ready();
    // Converts one SDL event into records; returns without any for events that give none.
    void convert(const SDL_Event& event);
    void push_key(const SDL_Event& event);
    void push_button(const SDL_Event& event);
    void push_window_event(const SDL_Event& event);
    void push_open(std::vector<std::string> paths);

    std::deque<VemoLnxEventRecord> pending_;
    std::vector<std::string> drop_paths_;
    bool dropping_ = false;
    bool configured_ = false;
    uint32_t configured_run_ = 0;  // the run of SDL the settings were made in
    bool suspended_ = false;
    bool swallowed_release_ = false;  // the release of a dropped press is dropped too
    // The scancode of the key whose press gave a code not its own (Caps Lock the layout makes
    // Escape gives Escape's), -1 for none: the code is down while that key is.
    int16_t given_by_[128];
};
