// Windows under SDL's dummy driver, with fake displays and OpenGL for their video engines, and
// a log that names who sent each message.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "Application/VemoEventManager.h"
#include "Application/VemoWindow.h"
#include "Core/VemoListener.h"
#include "Core/VemoSupervisor.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Core/VemoLnxHideMBar.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Platform/VemoLnxDisplays.h"
#include "OS/Linux/Platform/VemoLnxGLProbe.h"
#include "OS/SDLVideoDriverTest.h"
#include "World/VemoFocus.h"
#include "fakes/VemoFakeDisplays.h"
#include "fakes/VemoFakeGLProbe.h"

struct Heard {
    std::string who;
    VemoLong message;
    bool operator==(const Heard&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Heard& h) {
    return out << h.who << ' ' << h.message;
}

// Records "who" and the id of every message it hears, in a log shared with other recorders.
struct NamedRecorder : VemoListener {
    NamedRecorder(std::vector<Heard>* log, std::string who) : log(log), who(std::move(who)) {}
    void listen_to_message(VemoLong message, void* data) override {
        log->push_back(Heard{who, message});
        last_data = data;
    }
    std::vector<Heard>* log;
    std::string who;
    void* last_data = nullptr;
};

// The top of a chain of command that records what climbs to it and answers state queries from
// a table.
struct RecordingParent : VemoSupervisor {
    void listen_to_message(VemoLong message, void*) override { heard.push_back(message); }
    bool update_message_state(VemoLong command, bool& enabled, bool& checked) override {
        for (const Answer& a : answers) {
            if (a.command == command) {
                enabled = a.enabled;
                checked = a.checked;
                return true;
            }
        }
        return false;
    }
    struct Answer {
        VemoLong command;
        bool enabled, checked;
    };
    std::vector<VemoLong> heard;
    std::vector<Answer> answers;
};

// The event manager as a program starts it: no key held down, not asleep.
inline void reset_event_manager() {
    VemoEventManager::keydown.clear();
    VemoEventManager::sleepCount = 0;
}

class WindowTest : public DummyVideoTest {
protected:
    void SetUp() override {
        DummyVideoTest::SetUp();
        if (IsSkipped()) return;
        VemoLnxVideoEngine::renderer_map.clear();
        VemoLnxVideoEngine::accel_cache.clear();
        VemoLnxHideMBar::count = 0;
        VemoLnxDisplays::install(&displays);
        VemoLnxGLProbe::install(&probe);
        // Main 1024x768 at 0,0; a secondary display at 1024,0 with 800x600 and 1024x768 at two
        // refresh rates, the first mode in force.
        displays.add(0, 0, true, {VemoFakeDisplays::mode(1024, 768, 4)});
        displays.add(1024, 0, false,
                     {VemoFakeDisplays::mode(800, 600, 4, 60), VemoFakeDisplays::mode(1024, 768, 4, 60),
                      VemoFakeDisplays::mode(1024, 768, 4, 75)});
    }
    void TearDown() override {
        // Windows a test left open go before the displays they may use.
        while (!VemoWindow::window_list.empty()) delete VemoWindow::window_list.front();
        VemoSupervisor::main_supervisor = nullptr;
        VemoLnxRtgWindow::system_quit = false;
        VemoLnxDisplays::install(nullptr);
        VemoLnxGLProbe::install(nullptr);
        VemoLnxVideoEngine::renderer_map.clear();
        VemoLnxVideoEngine::accel_cache.clear();
    }

    static SDL_Window* sdl(VemoWindow& window) { return window.retarget->sdl_window(); }

    // The 0x00RRGGBB colour of one pixel of a window's surface.
    static uint32_t pixel_at(VemoWindow& window, int x, int y) {
        SDL_Surface* s = SDL_GetWindowSurface(sdl(window));
        if (s == nullptr) return 0xFFFFFFFF;
        const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
        Uint32 value = 0;
        std::memcpy(&value, p, s->format->BytesPerPixel);
        Uint8 r, g, b;
        SDL_GetRGB(value, s->format, &r, &g, &b);
        return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    }

    static void paint_surface(VemoWindow& window, uint32_t rgb) {
        SDL_Surface* s = SDL_GetWindowSurface(sdl(window));
        ASSERT_NE(s, nullptr);
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb)));
    }

    VemoFakeDisplays displays;
    VemoFakeGLProbe probe;
};
