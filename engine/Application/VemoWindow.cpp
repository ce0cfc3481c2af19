#include "Application/VemoWindow.h"

#include <cstddef>
#include <iterator>
#include <vector>

#include "Core/VemoError.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Platform/VemoLnxEventSource.h"

namespace {

VemoEngine::EngineList& engines_of(VemoWindow* window) {
    return window->attached_engines;
}

}  // namespace

VemoWindow::VemoWindow(VemoSupervisor* supervisor) : VemoSupervisor(supervisor), title("VRX Output") {
    // Engines built for a window join it through this; the framework knows no windows.
    VemoEngine::window_engine_list() = &engines_of;
    VemoAutoCloseWindows::auto_close();
    main_supervisor = this;
    window_list.push_back(this);
    window_position = std::prev(window_list.end());
}

VemoWindow::~VemoWindow() {
    // Out of the window list before anyone hears of the end: a listener that runs a pass of the
    // periodicals (a modal loop) would have the closed window deleted a second time, and the
    // walks of the list would reach a window on its way out.
    leave_window_list();
    try {
        broadcast_deletion(vrsg_WindowDeleted, this);
    } catch (const VemoError&) {
        // The window goes whatever a viewport did.
    }
    destroy_dependencies();
    delete retarget;
    retarget = nullptr;
    // Nor a window gone: its system window may have given records while it was on its way out.
    VemoLnxEventSource::forget_window(this);
}

void VemoWindow::leave_window_list() {
    if (on_its_way_out()) return;
    window_list.erase(window_position);
    window_position = window_list.end();
    // Records an event source holds back for a later pass name no window on its way out.
    VemoLnxEventSource::forget_window(this);
}

void VemoWindow::listen_to_message(VemoLong message, void* data) {
    switch (message) {
        case vrsg_RenderTargetDeleted:
            for (VemoWin2Engine& link : engine_links)
                if (link.render_target == data) link.render_target = nullptr;
            break;
        case vrsg_RendererDeleted:
            for (VemoWin2Engine& link : engine_links)
                if (link.renderer == data) link.renderer = nullptr;
            break;
        case vrsg_RendererSelected:
            for (VemoWin2Engine& link : engine_links) {
                if (link.video_engine == data) {
                    update_renderer(&link);
                    break;
                }
            }
            break;
        case vrsg_VideoEngineDeleted:
            // The engine deletes its renderer and with it the target.
            for (auto it = engine_links.begin(); it != engine_links.end(); ++it) {
                if (it->video_engine == data) {
                    engine_links.erase(it);
                    break;
                }
            }
            break;
        case vrsg_Close:
            close();
            break;
        default:
            VemoSupervisor::listen_to_message(message, data);
            break;
    }
}

bool VemoWindow::update_message_state(VemoLong command, bool& enabled, bool& checked) {
    return VemoSupervisor::update_message_state(command, enabled, checked);
}

vrx_WindowStyle VemoWindow::get_style() {
    return vrx_WindowBase;
}

void VemoWindow::close() {
    closed = true;
}

void VemoWindow::set_menu(const VemoMenu*) {}
void VemoWindow::place(int16_t, int16_t) {}
void VemoWindow::set_size(int16_t, int16_t) {}
void VemoWindow::set_max_size(int16_t, int16_t) {}
void VemoWindow::set_min_size(int16_t, int16_t) {}

void VemoWindow::get_max_size(int16_t& w, int16_t& h) {
    w = 0;
    h = 0;
}

void VemoWindow::get_min_size(int16_t& w, int16_t& h) {
    w = 0;
    h = 0;
}

void VemoWindow::bounds_changed() {
    broadcast_message(vrsg_WindowBoundsChanged, nullptr);
}

void VemoWindow::activate() {}

bool VemoWindow::is_active() {
    return false;
}

void VemoWindow::activated() {
    main_supervisor = this;
}

void VemoWindow::deactivated() {}
void VemoWindow::refresh() {}
void VemoWindow::set_title(const std::string&) {}
void VemoWindow::show() {}
void VemoWindow::hide() {}
void VemoWindow::enter_sleep_mode() {}
void VemoWindow::exit_sleep_mode() {}

void VemoWindow::link_video_engine(VemoVideoEngine* engine) {
    for (const VemoWin2Engine& link : engine_links)
        if (link.video_engine == engine) return;
    engine->addlistener(this);
    engine_links.push_back(VemoWin2Engine{engine, nullptr, nullptr});
    update_renderer(&engine_links.back());
}

void VemoWindow::unlink_video_engine(VemoVideoEngine* engine) {
    for (auto it = engine_links.begin(); it != engine_links.end(); ++it) {
        if (it->video_engine != engine) continue;
        // Its deletion message finds the link with a null target already. A target on its way
        // out (whose deletion message this window has not heard yet) is let go, not deleted again.
        VemoRenderTarget* const target = it->render_target;
        it->render_target = nullptr;
        if (target != nullptr && !target->on_its_way_out()) {
            // A listener of the target's deletion may delete this window.
            VemoLifeGuard alive(life_frames());
            delete target;
            if (alive.died) return;
        }
        // The target's listeners may have changed the links: look the link up again.
        for (auto again = engine_links.begin(); again != engine_links.end(); ++again) {
            if (again->video_engine == engine) {
                engine_links.erase(again);
                break;
            }
        }
        return;
    }
}

void VemoWindow::set_backcolor(const VemoRGBColor& color) {
    backcolor = color;
}

void VemoWindow::update_renderer(VemoWin2Engine* link) {
    VemoRenderer* const renderer = link->video_engine->current_renderer;
    // A listener heard ahead of this window had the engine select again, and this window took a
    // target of the new renderer then: the older announcement, heard now, changes nothing (a
    // second target would outlive the window, which deletes only the one its link holds).
    if (renderer != nullptr && link->renderer == renderer && link->render_target != nullptr &&
        link->render_target->renderer == renderer && !link->render_target->on_its_way_out())
        return;
    link->renderer = renderer;
    // The previous target belongs to a renderer already deleted, which deleted the target too.
    link->render_target = nullptr;
    // A window on its way out, whose deletion message made its engine select a renderer, shows
    // nothing more: a new target would go at once, and a listener told of the change would
    // hear of a window it was told is gone.
    if (on_its_way_out()) {
        link->renderer = nullptr;
        return;
    }
    if (renderer != nullptr) {
        VemoRenderTarget* const target = renderer->new_target();
        link->render_target = target;
        target->window = this;
        target->addlistener(this);
        renderer->addlistener(this);
    }
    broadcast_message(vrsg_WindowRendererChanged, this);
}

void VemoWindow::destroy_dependencies() {
    // Each link leaves the list before its target goes: the target's deletion message may make
    // program code delete a video engine (whose deletion message erases its link here) or
    // another target (which the window forgets in the links still listed). A target whose
    // deletion message reached a listener ahead of this window (one that deletes the window) is
    // still linked: it is on its way out and must not die twice.
    while (!engine_links.empty()) {
        VemoRenderTarget* const target = engine_links.front().render_target;
        engine_links.pop_front();
        if (target != nullptr && !target->on_its_way_out()) delete target;
    }
    // Each engine leaves the list as it dies.
    while (!attached_engines.empty()) delete attached_engines.front();
}

void VemoWindow::erase_contexts() {
    for (VemoWin2Engine& link : engine_links)
        if (link.render_target != nullptr) link.render_target->erase_context();
}

void VemoWindow::update_contexts() {
    for (VemoWin2Engine& link : engine_links)
        if (link.render_target != nullptr) link.render_target->update_context();
}

VemoWindow* VemoWindow::find_active() {
    for (VemoWindow* window : window_list)
        if (window->is_active()) return window;
    return nullptr;
}

void VemoWindow::each_window(const std::function<void(VemoWindow*, const VemoLifeGuard&)>& call) {
    const std::vector<VemoWindow*> windows(window_list.begin(), window_list.end());
    VemoLifeFrames watched;
    for (VemoWindow* window : windows) watched.watch(window->life_frames());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (watched.died(i)) continue;
        VemoLifeGuard alive(windows[i]->life_frames());
        call(windows[i], alive);
    }
}

void VemoAutoCloseWindows::spend_time() {
    // A window's deletion deletes its subordinate windows too, which may be the entry after it,
    // so the walk starts again after each deletion; every deletion shortens the list.
    for (;;) {
        VemoWindow* closed = nullptr;
        for (VemoWindow* window : VemoWindow::window_list) {
            if (window->closed) {
                closed = window;
                break;
            }
        }
        if (closed == nullptr) return;
        delete closed;
    }
}

VemoAutoCloseWindows& VemoAutoCloseWindows::auto_close() {
    // Made with the first window rather than before the program starts, so that programs
    // without windows have no such periodical; it goes at exit, before the window list.
    static VemoAutoCloseWindows task;
    return task;
}
