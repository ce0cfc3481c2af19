/*
 * Builds a resizable document window on a retarget whose system window is an SDL window made by
 * init_window, either at once or later by the caller when deferred. Calls that place, size, title
 * or show the window reach the system window only while it exists. The title, the size limits and
 * the visible flag are also kept in fields, and init_window applies the title and the limits.
 * Every move and resize ends in bounds_changed, which reads the content bounds back before the
 * base broadcasts them.
 */
#include "Application/VemoSingleWindow.h"

#include "Application/VemoMenu.h"
#include "Core/VemoMessageIds.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"

VemoSingleWindow::VemoSingleWindow(VemoSupervisor* supervisor, bool visible, bool defer) : VemoWindow(supervisor) {
    retarget = new VemoLnxRtgWindow;
    retarget->owner = this;
    retarget->shows_menu_bar = true;
    this->visible = visible;
    if (!defer) init_window(visible);
}

VemoSingleWindow::~VemoSingleWindow() {
    // The targets and engines go before the system window they draw in, and their listeners may
    // run a pass of the periodicals: out of the window list first.
    leave_window_list();
    destroy_dependencies();
    // Runs before the base destructor deletes the retarget this still uses; the base's own
    // destroy_dependencies then finds both lists empty.
    cleanup_window();
}

void VemoSingleWindow::init_window(bool visible) {
    VemoLnxSDLWindow::Options options;
    options.left = 16;
    options.top = 50;
    options.width = 320;
    options.height = 320;
    options.visible = visible;
    options.resizable = true;
    options.title_latin1 = title;
    options.owner = this;
    retarget->system_window = std::make_unique<VemoLnxSDLWindow>(options);
    // The window manager keeps these limits on every resize by the user.
    retarget->system_window->set_minimum_size(min_width, min_height);
    retarget->system_window->set_maximum_size(max_width, max_height);
    if (visible) retarget->make_front();
    // The fields take the requested bounds as they are; the first bounds_changed reads the real
    // ones back.
    left = 16;
    top = 50;
    width = 320;
    height = 320;
    // Menus set before the system window existed get their bar now.
    retarget->refresh_menu_bar();
    set_backcolor(backcolor);
}

void VemoSingleWindow::cleanup_window() {
    retarget->drop_front();
    retarget->system_window.reset();
}

bool VemoSingleWindow::update_message_state(VemoLong command, bool& enabled, bool& checked) {
    if (command == vrsg_Close) {
        // Close is always allowed here; checked keeps whatever the caller passed in.
        enabled = true;
        return true;
    }
    return VemoWindow::update_message_state(command, enabled, checked);
}

vrx_WindowStyle VemoSingleWindow::get_style() {
    return vrx_WindowSingle;
}

void VemoSingleWindow::close() {
    VemoWindow::close();
    // Closed windows stay listed until VemoAutoCloseWindows deletes them, so a count of one means
    // this window is the program's last.
    if (window_list.size() == 1) listen_to_message(vrsg_Quit, nullptr);
}

void VemoSingleWindow::set_menu(const VemoMenu* menu) {
    retarget->create_menus(menu != nullptr ? menu : vrc_DefaultMenus);
}

void VemoSingleWindow::place(int16_t h, int16_t v) {
    // Without a system window the place is dropped, unlike the size limits, which are kept for
    // init_window.
    if (retarget->system_window == nullptr) return;
    retarget->system_window->move(h, v);
    bounds_changed();
}

void VemoSingleWindow::set_size(int16_t w, int16_t h) {
    if (retarget->system_window == nullptr) return;
    retarget->system_window->resize(w, h);
    retarget->refresh_menu_bar();  // its titles are laid out in the new width
    retarget->invalidate();
    // Targets resize their contexts before listeners hear of the new bounds.
    update_contexts();
    bounds_changed();
}

void VemoSingleWindow::set_max_size(int16_t w, int16_t h) {
    // Kept even before the system window exists; init_window hands both limits to the window
    // manager.
    max_width = w;
    max_height = h;
    if (retarget->system_window != nullptr) retarget->system_window->set_maximum_size(w, h);
}

void VemoSingleWindow::set_min_size(int16_t w, int16_t h) {
    min_width = w;
    min_height = h;
    if (retarget->system_window != nullptr) retarget->system_window->set_minimum_size(w, h);
}

void VemoSingleWindow::get_max_size(int16_t& w, int16_t& h) {
    w = max_width;
    h = max_height;
}

void VemoSingleWindow::get_min_size(int16_t& w, int16_t& h) {
    w = min_width;
    h = min_height;
}

void VemoSingleWindow::bounds_changed() {
    retarget->read_content_bounds(left, top, width, height);
    VemoWindow::bounds_changed();
}

void VemoSingleWindow::activate() {
    if (!is_active()) retarget->bring_to_front();
}

bool VemoSingleWindow::is_active() {
    return retarget->shown_in_front();
}

void VemoSingleWindow::activated() {
    retarget->relink_menu();
    VemoWindow::activated();
}

void VemoSingleWindow::set_title(const std::string& text) {
    title = text;
    if (retarget->system_window != nullptr) retarget->system_window->set_title(text);
}

void VemoSingleWindow::show() {
    if (retarget->system_window != nullptr) {
        retarget->system_window->show();
        retarget->make_front();
    }
    visible = true;
}

void VemoSingleWindow::hide() {
    if (retarget->system_window != nullptr) {
        retarget->system_window->hide();
        retarget->drop_front();
    }
    visible = false;
}

void VemoSingleWindow::set_backcolor(const VemoRGBColor& color) {
    backcolor = color;
    // The invalidation asks for a repaint so the change shows.
    retarget->invalidate();
}
