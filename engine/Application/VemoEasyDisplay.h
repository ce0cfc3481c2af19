// VemoEasyDisplay: a display ready to render in one step: a hidden window that every monitor's
// video engine is linked to, or a full-screen window on the main monitor in a display mode
// taken from a list of wishes. Each engine gets a renderer, an accelerated one if it can.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/VemoListener.h"
#include "Core/VemoSupervisor.h"

class VemoMonitorMap;
class VemoVideoEngine;
class VemoWindow;

// One wished display mode.
struct VemoEasyDisplayVideoMode {
    int16_t width;
    int16_t height;
    int16_t depth;  // bits per pixel
};

enum : uint16_t {
    vrc_EasyDisplayDefinitionZBuffer = 0xFFFF,  // the chosen renderer definition's own depths
};

class VemoEasyDisplay : public VemoSupervisor {
public:
    // modes: wished display modes of the full-screen set-up, in order of preference (may be
    // null). zbuffer: the depth-buffer bits to ask of the renderer. Errors of the engines and
    // renderers pass; what was built goes with the window.
    VemoEasyDisplay(VemoSupervisor* supervisor, bool fullscreen, std::vector<VemoEasyDisplayVideoMode>* modes,
                    uint16_t zbuffer);
    // The engines go first, then the window with the supervisor part.
    ~VemoEasyDisplay() override;

    VemoMonitorMap* monitor_map = nullptr;    // owned; windowed only
    VemoVideoEngine* video_engine = nullptr;  // owned; full screen only
    VemoWindow* window = nullptr;             // a subordinate
    bool fullscreen;

    // Selects the engine's last accelerated renderer definition, else its first; nothing when
    // it has none. zbuffer 0xFFFF asks for the definition's own depth-buffer sizes.
    static void choose_renderer(VemoVideoEngine* engine, uint16_t zbuffer);

private:
    // Forgets the window and its engines when the window dies first (closed by the user, say):
    // the window deletes the engines attached to it itself.
    struct WindowWatch : VemoListener {
        explicit WindowWatch(VemoEasyDisplay* display) : display(display) {}
        void listen_to_message(VemoLong message, void* data) override;
        VemoEasyDisplay* display;
    };

    void set_up_window();
    void set_up_fullscreen(const std::vector<VemoEasyDisplayVideoMode>* modes);
    uint16_t zbuffer_;
    WindowWatch window_watch_{this};
};
