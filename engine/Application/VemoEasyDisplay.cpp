/*
 * Builds a display that can render in one of two shapes. In the windowed shape, a monitor map's
 * engines are linked to one window. In the full-screen shape, one engine sits on the main video
 * card, switched to a wished mode when one matches. A WindowWatch listener on the window clears
 * the display's pointers if the window is deleted first, so the destructor deletes only the
 * engines still recorded. Both set-ups end by choosing a renderer for each engine.
 */
#include "Application/VemoEasyDisplay.h"

#include <utility>

#include "Application/VemoFullscreenWindow.h"
#include "Application/VemoMonitorMap.h"
#include "Application/VemoSingleWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Engines/VemoVideoEngine.h"
#include "OS/Linux/Engines/VemoEngineFactory.h"

namespace {

// Refresh rate is not compared; set_up_fullscreen handles it in its own first pass.
bool same_mode(const VemoVideoMode& mode, const VemoEasyDisplayVideoMode& wish) {
    return mode.width == wish.width && mode.height == wish.height && mode.depth == wish.depth;
}

}  // namespace

VemoEasyDisplay::VemoEasyDisplay(VemoSupervisor* supervisor, bool fullscreen,
                                 std::vector<VemoEasyDisplayVideoMode>* modes, uint16_t zbuffer)
    : VemoSupervisor(supervisor), fullscreen(fullscreen), zbuffer_(zbuffer) {
    try {
        if (fullscreen)
            set_up_fullscreen(modes);
        else
            set_up_window();
    } catch (...) {
        // The engines are attached to the window, which the supervisor part deletes.
        delete monitor_map;
        monitor_map = nullptr;
        video_engine = nullptr;
        throw;
    }
}

VemoEasyDisplay::~VemoEasyDisplay() {
    // An engine's deletion message may close the window, which takes the engines still listed
    // with it and has the display forget them: each leaves the list before it goes.
    if (monitor_map != nullptr) {
        while (!monitor_map->engines.empty()) {
            VemoVideoEngine* const engine = monitor_map->engines.front();
            monitor_map->engines.erase(monitor_map->engines.begin());
            delete engine;
        }
        delete monitor_map;
        monitor_map = nullptr;
    }
    // The member is cleared before the delete runs, so anything reached during the engine's
    // deletion finds no pointer to it.
    delete std::exchange(video_engine, nullptr);
}

void VemoEasyDisplay::WindowWatch::listen_to_message(VemoLong message, void* data) {
    // Only the deletion of this display's own window matters; every other message or window is
    // ignored.
    if (message != vrsg_WindowDeleted || data != display->window) return;
    display->window = nullptr;
    display->video_engine = nullptr;
    // After this the destructor finds an empty list and deletes only the map.
    if (display->monitor_map != nullptr) display->monitor_map->engines.clear();
}

void VemoEasyDisplay::set_up_window() {
    window = new VemoSingleWindow(this, false, false);
    // The watch is attached before any engine is linked, so a later deletion of the window is
    // always noticed.
    window->addlistener(&window_watch_);
    window->set_menu(nullptr);
    window->set_size(600, 400);
    window->place(40, 80);
    monitor_map = new VemoMonitorMap(VemoEngineFactory::get_factory()->video_engine_ids.front(), window);
    // Every engine is linked to the window before any of them gets a renderer.
    for (VemoVideoEngine* engine : monitor_map->engines) window->link_video_engine(engine);
    for (VemoVideoEngine* engine : monitor_map->engines) choose_renderer(engine, zbuffer_);
}

void VemoEasyDisplay::set_up_fullscreen(const std::vector<VemoEasyDisplayVideoMode>* modes) {
    window = new VemoFullscreenWindow(this, false);
    window->addlistener(&window_watch_);
    video_engine = VemoEngineFactory::get_factory()->create_video_engine(
        VemoEngineFactory::get_factory()->video_engine_ids.front(), window);
    window->link_video_engine(video_engine);

    // With no card there is nothing to link or pick modes from, so construction fails here.
    if (video_engine->video_cards.empty()) VEMO_RAISE(vrx_Err_NoVideoCardLinked);
    VemoVideoCard* card = &video_engine->video_cards.front();
    // A card flagged as main wins; otherwise the first card is kept.
    for (VemoVideoCard& c : video_engine->video_cards) {
        if ((c.flags & vrc_VideoCardMain) != 0) {
            card = &c;
            break;
        }
    }
    video_engine->link(card);

    if (modes != nullptr) {
        // First a wished size and depth at the refresh rate in force, else at any rate.
        const VemoLong refresh = video_engine->get_current_video_mode()->refresh_rate;
        VemoVideoMode* chosen = nullptr;
        for (VemoVideoMode& mode : card->modes) {
            if (mode.refresh_rate != refresh) continue;
            for (const VemoEasyDisplayVideoMode& wish : *modes) {
                if (same_mode(mode, wish)) {
                    chosen = &mode;
                    break;
                }
            }
            if (chosen != nullptr) break;
        }
        // Second pass: any refresh rate, first card mode matching any wish.
        for (auto mode = card->modes.begin(); chosen == nullptr && mode != card->modes.end(); ++mode) {
            for (const VemoEasyDisplayVideoMode& wish : *modes) {
                if (same_mode(*mode, wish)) {
                    chosen = &*mode;
                    break;
                }
            }
        }
        // With no match the current mode stays.
        if (chosen != nullptr) video_engine->set_mode(chosen);
    }
    // The renderer is chosen after any mode change.
    choose_renderer(video_engine, zbuffer_);
}

void VemoEasyDisplay::choose_renderer(VemoVideoEngine* engine, uint16_t zbuffer) {
    if (engine->renderer_defs.empty()) return;
    // The last accelerated definition, else the first (the software renderer here).
    VemoRendererDef* def = &engine->renderer_defs.front();
    for (VemoRendererDef& candidate : engine->renderer_defs) {
        if ((candidate.attributes & vrc_RendererAccelerated) != 0) def = &candidate;
    }
    // 0xFFFF passes the chosen definition's own depth-buffer sizes; any other value is passed as
    // given.
    engine->select_renderer(def, zbuffer == vrc_EasyDisplayDefinitionZBuffer ? def->zbuffer_depths : zbuffer);
}
