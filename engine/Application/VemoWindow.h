// VemoWindow: the portable base of the engine's windows. It hears its video engines, renderers
// and render targets, sits in a chain of supervisors and broadcasts its deletion, renderer and
// bounds changes to the viewports. It keeps one render target per linked video engine and
// owns the engines built for it. Closing only marks a window; the auto-close task deletes it.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoListener.h"
#include "Core/VemoPeriodical.h"
#include "Core/VemoSupervisor.h"
#include "Engines/VemoEngine.h"
#include "Graphics/Core/VemoRGBColor.h"

class VemoLnxRtgWindow;
class VemoRenderer;
class VemoRenderTarget;
class VemoVideoEngine;
struct VemoMenu;

// One video engine displaying in a window, with the target its renderer made here.
struct VemoWin2Engine {
    VemoVideoEngine* video_engine;
    VemoRenderer* renderer;             // the engine's renderer when the link was last updated
    VemoRenderTarget* render_target;    // owned by the window; null without a renderer
};

enum vrx_WindowStyle : int32_t {
    vrx_WindowBase = 0,
    vrx_WindowFullscreen = 1,
    vrx_WindowSingle = 2,
};

class VemoWindow : public VemoListener, public VemoSupervisor, public VemoBroadcaster {
public:
    // Becomes the main supervisor and joins the end of window_list.
    explicit VemoWindow(VemoSupervisor* supervisor);
    // Leaves window_list, broadcasts vrsg_WindowDeleted to every listener, deletes the
    // dependencies and the platform half.
    ~VemoWindow() override;
    // Its life is watched as a listener's.
    VemoLifeGuard*& life_frames() { return static_cast<VemoListener*>(this)->life_frames(); }

    void listen_to_message(VemoLong message, void* data) override;
    bool update_message_state(VemoLong command, bool& enabled, bool& checked) override;

    virtual vrx_WindowStyle get_style();
    virtual void close();
    virtual void set_menu(const VemoMenu* menu);
    virtual void place(int16_t h, int16_t v);
    virtual void set_size(int16_t width, int16_t height);
    virtual void set_max_size(int16_t width, int16_t height);
    virtual void set_min_size(int16_t width, int16_t height);
    virtual void get_max_size(int16_t& width, int16_t& height);
    virtual void get_min_size(int16_t& width, int16_t& height);
    // Broadcasts vrsg_WindowBoundsChanged with null data.
    virtual void bounds_changed();
    virtual void activate();
    virtual bool is_active();
    // Makes the window the main supervisor.
    virtual void activated();
    virtual void deactivated();
    virtual void refresh();
    virtual void set_title(const std::string& title);
    virtual void show();
    virtual void hide();
    // One link per engine; the window hears the engine and takes its renderer's target.
    virtual void link_video_engine(VemoVideoEngine* engine);
    // Deletes the link's target and forgets the link.
    virtual void unlink_video_engine(VemoVideoEngine* engine);
    virtual void set_backcolor(const VemoRGBColor& color);
    // Takes the engine's current renderer and a new target of it, then broadcasts
    // vrsg_WindowRendererChanged. A window on its way out takes neither and announces nothing:
    // its listeners have heard of its end already.
    virtual void update_renderer(VemoWin2Engine* link);
    // Deletes the links' targets, then the engines attached to the window.
    virtual void destroy_dependencies();
    virtual void enter_sleep_mode();
    virtual void exit_sleep_mode();
    virtual void erase_contexts();
    virtual void update_contexts();

    // Whether the window is being deleted (it has left window_list).
    bool on_its_way_out() const { return window_position == window_list.end(); }
    // The first step of a window's deletion, taken once: out of window_list, so that no walk of
    // the list (nor the closing of windows in a pass of the periodicals) meets it while its end
    // and the end of its dependencies are announced. A window whose destructor deletes its
    // dependencies ahead of the portable part takes it first.
    void leave_window_list();

    // The first window in list order that is active, else null.
    static VemoWindow* find_active();
    // Calls `call` for every window of window_list in list order, with a guard on its life, for
    // walks whose calls may delete or make windows: each window open when the walk began and
    // still open when its turn comes is reached once; windows made meanwhile are not.
    static void each_window(const std::function<void(VemoWindow*, const VemoLifeGuard&)>& call);

    int16_t left = 0, top = 0, width = 0, height = 0;  // the content area on the desktop
    std::string title;                                  // Latin-1
    bool closed = false;
    bool visible = true;
    VemoRGBColor backcolor{0, 0, 0};
    VemoLnxRtgWindow* retarget = nullptr;  // the platform half, owned
    std::list<VemoWindow*>::iterator window_position;
    std::list<VemoWin2Engine> engine_links;        // in link order
    VemoEngine::EngineList attached_engines;       // every engine built for this window

    // Every window in creation order.
    static inline std::list<VemoWindow*> window_list;
};

// Deletes closed windows on each pass of the periodicals.
class VemoAutoCloseWindows : public VemoPeriodical {
public:
    void spend_time() override;

    // The one task, made with the first window.
    static VemoAutoCloseWindows& auto_close();
};
