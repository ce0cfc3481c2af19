#include "Application/VemoFullscreenWindow.h"

#include "Core/VemoError.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Engines/VemoVideoCard.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Platform/VemoLnxDisplays.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"

VemoFullscreenWindow::VemoFullscreenWindow(VemoSupervisor* supervisor, bool show_window) : VemoWindow(supervisor) {
    retarget = new VemoLnxRtgWindow;
    retarget->owner = this;
    visible = false;
    init_window();
    update_video_engine_connection();
    if (show_window) show();
}

VemoFullscreenWindow::~VemoFullscreenWindow() {
    // The targets and engines go before the system window they draw in, and their listeners may
    // run a pass of the periodicals: out of the window list first.
    leave_window_list();
    destroy_dependencies();
    cleanup_window();
}

void VemoFullscreenWindow::init_window() {
    VemoLnxSDLWindow::Options options;
    options.left = 0;
    options.top = 0;
    options.width = 640;
    options.height = 480;
    options.visible = false;
    options.borderless = true;
    options.owner = this;
    retarget->system_window = std::make_unique<VemoLnxSDLWindow>(options);
    left = 0;
    top = 0;
    width = 640;
    height = 480;
    set_backcolor(backcolor);
}

void VemoFullscreenWindow::cleanup_window() {
    leave_display();
    retarget->drop_front();
    retarget->system_window.reset();
}

VemoVideoEngine* VemoFullscreenWindow::followed_engine() const {
    return engine_links.empty() ? nullptr : engine_links.front().video_engine;
}

bool VemoFullscreenWindow::engine_linked() const {
    const VemoVideoEngine* const engine = followed_engine();
    return engine != nullptr && (engine->flags & vrc_VideoEngineLinked) != 0;
}

void VemoFullscreenWindow::leave_display() {
    if (!holds_display_ || retarget->system_window == nullptr) return;
    holds_display_ = false;
    try {
        VemoLnxDisplays::installed().leave_display(retarget->sdl_window());
    } catch (const VemoError&) {
        // The window is hidden or going; a display it could not give back changes nothing here.
    }
}

void VemoFullscreenWindow::listen_to_message(VemoLong message, void* data) {
    // Waking and taking a new size tell the bounds listeners, which may delete this window.
    VemoLifeGuard alive(life_frames());
    switch (message) {
        case vrsg_VideoEngineLinked: exit_sleep_mode(); break;
        case vrsg_VideoEngineUnlinked: enter_sleep_mode(); break;
        case vrsg_VideoModeChanged:
            // Unlinking switches the mode back after the window went to sleep; a sleeping window
            // must not come back over the display.
            if (!sleeping) update_window_posiz();
            break;
        default: break;
    }
    if (alive.died) return;
    VemoWindow::listen_to_message(message, data);
}

vrx_WindowStyle VemoFullscreenWindow::get_style() {
    return vrx_WindowFullscreen;
}

void VemoFullscreenWindow::bounds_changed() {
    retarget->read_content_bounds(left, top, width, height);
    VemoWindow::bounds_changed();
}

void VemoFullscreenWindow::activate() {
    if (!is_active()) retarget->bring_to_front();
}

bool VemoFullscreenWindow::is_active() {
    return retarget->shown_in_front();
}

void VemoFullscreenWindow::activated() {
    retarget->relink_menu();
    VemoWindow::activated();
}

void VemoFullscreenWindow::set_title(const std::string&) {}

void VemoFullscreenWindow::show() {
    if (!sleeping && retarget->system_window != nullptr) {
        retarget->system_window->show();
        retarget->make_front();
    }
    visible = true;
}

void VemoFullscreenWindow::hide() {
    if (!sleeping && retarget->system_window != nullptr) {
        retarget->system_window->hide();
        retarget->drop_front();
    }
    visible = false;
}

void VemoFullscreenWindow::link_video_engine(VemoVideoEngine* engine) {
    if (!engine_links.empty()) return;
    // The renderer's change is told to the window's listeners, which may delete it.
    VemoLifeGuard alive(life_frames());
    VemoWindow::link_video_engine(engine);
    if (!alive.died) update_video_engine_connection();
}

void VemoFullscreenWindow::unlink_video_engine(VemoVideoEngine* engine) {
    // The target's deletion is told to listeners, which may delete this window.
    VemoLifeGuard alive(life_frames());
    VemoWindow::unlink_video_engine(engine);
    if (!alive.died) update_video_engine_connection();
}

void VemoFullscreenWindow::set_backcolor(const VemoRGBColor& color) {
    backcolor = color;
    retarget->invalidate();
}

void VemoFullscreenWindow::update_video_engine_connection() {
    if (engine_linked()) {
        sleeping = true;
        exit_sleep_mode();
    } else {
        sleeping = false;
        enter_sleep_mode();
    }
}

void VemoFullscreenWindow::enter_sleep_mode() {
    if (sleeping) return;
    sleeping = true;
    leave_display();
    if (retarget->system_window != nullptr) {
        retarget->system_window->hide();
        retarget->drop_front();
    }
}

void VemoFullscreenWindow::exit_sleep_mode() {
    if (!engine_linked() || !sleeping) return;
    sleeping = false;
    update_window_posiz();
}

void VemoFullscreenWindow::update_window_posiz() {
    retarget->full_screen_port = nullptr;
    if (!engine_linked() || retarget->system_window == nullptr) return;
    VemoVideoEngine* const engine = followed_engine();
    VemoVideoMode* const mode = engine->get_current_video_mode();
    if (auto* platform = dynamic_cast<VemoLnxVideoEngine*>(engine)) retarget->full_screen_port = platform->get_full_screen_port();
    if (mode == nullptr || mode->card == nullptr) return;
    VemoLnxSDLWindow& window = *retarget->system_window;
    // A window that already covers the display keeps it: SDL keeps the place and size below as
    // the window's own and gives the display's to it while it is full screen.
    window.move(mode->card->left, mode->card->top);
    window.resize(mode->width, mode->height);
    retarget->invalidate();
    // A window that cannot stand on the card's display would cover another: it stays hidden.
    // The engine refuses such a link for its own full-screen window.
    const bool held = VemoLnxDisplays::installed().can_hold(retarget->sdl_window(), mode->card->device.index);
    if (visible && held && retarget->full_screen_port == nullptr) {
        window.show();
        window.raise();
        retarget->make_front();
        // Above the desktop's panels; exclusively while the engine keeps a mode of its own.
        VemoLnxDisplays::installed().take_display(retarget->sdl_window(), mode->card->device.index,
                                                  (engine->flags & vrc_VideoEngineModeChanged) != 0);
        holds_display_ = true;
    } else {
        window.hide();
        retarget->drop_front();
    }
    bounds_changed();
}
