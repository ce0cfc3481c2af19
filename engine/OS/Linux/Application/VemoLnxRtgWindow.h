// VemoLnxRtgWindow: the platform half of a window. It holds the SDL window, paints the
// background where no render port draws, and keeps the window's menus: the items built from a
// menu table, their messages and their enabled and check states, shown in a menu bar the
// engine draws along the top of single windows (never of full-screen ones, nor while the menu
// bar is hidden). It also keeps the needs-update flag that the event source reports, and the
// process's front window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/VemoRect.h"
#include "Core/VemoRetarget.h"
#include "Core/VemoTypes.h"

class VemoLnxMenuBar;
class VemoLnxSDLWindow;
class VemoWindow;
struct SDL_Window;
struct VemoMenu;

// One menu: its id (from 1; 1 is the application menu) and its items, numbered from 1.
struct VemoLnxMenu {
    struct Item {
        std::string text;  // empty for a separator
        VemoLong message = 0;
        char shortcut = 0;
        bool separator = false;
        bool enabled = true;   // separators are disabled
        bool checked = false;
    };
    int16_t id = 0;
    std::string title;
    std::vector<Item> items;
};

// One item that sends a message.
struct VemoLnxMessage2Item {
    VemoLong message;
    int16_t item;     // from 1 within its menu
    int16_t menu_id;
    size_t menu;      // index in the menus vector
};

class VemoLnxRtgWindow : public VemoRetarget {
public:
    VemoLnxRtgWindow();
    // Deletes the menus and the SDL window.
    ~VemoLnxRtgWindow() override;

    // Paints the owner's back colour where no render port draws, unless an OpenGL target draws
    // in the window (it redraws all of it); clears the needs-update flag.
    void process_update_region();
    // Builds the menus of a table in place of the window's. A menu choice numbers menus and
    // items in 16 bits: a table with more than 32,767 items in one menu, or more than 32,767
    // menus with the application menu, raises 45 and leaves the menus as they were.
    void create_menus(const VemoMenu* table);
    void delete_menus();
    // Makes this window's menus the current ones.
    void relink_menu();
    // The message of an item; false (message 0) when no item sends one.
    bool menu_to_message(int16_t menu_id, int16_t item, VemoLong& message) const;
    // Asks the focus first, then the main supervisor, for every item's state.
    void update_menu_states();

    // Whether the window shows its menu bar now: it may, it has menus, and the menu bar is not
    // hidden.
    bool menu_bar_shown() const;
    // Shows, hides or redraws the menu bar as the menus, the window's width and the hidden
    // count have it.
    void refresh_menu_bar();
    // Lets the user choose from the menus, starting from a press at (h, v) in the window's
    // content coordinates (the bar lies above 0) or, from the keyboard, with the first menu
    // open. Returns the menu id in the high 16 bits and the item in the low ones; 0 for none.
    VemoLong menu_select(int32_t h, int32_t v);
    VemoLong menu_select_from_keyboard();
    // The bar's layout, while it is shown.
    const VemoLnxMenuBar* menu_bar_layout() const { return menu_bar_shown() ? bar_.get() : nullptr; }
    static void refresh_all_menu_bars();

    // Asks for an update event.
    void invalidate() { needs_update = true; }
    // The front window is ours while it is shown: made front when created or shown visible,
    // activated or given the focus; no longer front when hidden, deleted or when the focus
    // went to no window of ours.
    void make_front() { front_window = this; }
    void drop_front() {
        if (front_window == this) front_window = nullptr;
    }
    bool is_front() const { return front_window == this; }
    // Shown and in front: what both window kinds answer to is_active.
    bool shown_in_front() const { return system_window != nullptr && is_front(); }
    // Raises the system window with the input focus and makes it the front window.
    void bring_to_front();
    // Copies the system window's content area into the owner's bounds; leaves them as they are
    // while there is no system window.
    void read_content_bounds(int16_t& left, int16_t& top, int16_t& width, int16_t& height) const;

    SDL_Window* sdl_window() const;
    // The engine window of an SDL window the engine made, else null.
    static VemoWindow* window_of(SDL_Window* window);

    std::unique_ptr<VemoLnxSDLWindow> system_window;  // null until the owner makes it
    void* full_screen_port = nullptr;                  // never set on this platform
    std::vector<VemoLnxMenu> menus;                    // in creation order
    std::vector<VemoLnxMessage2Item> menu_map;         // in creation order
    VemoWindow* owner = nullptr;
    bool needs_update = false;
    bool shows_menu_bar = false;    // single windows show their menus in a bar
    std::string application_title;  // the application menu's title in the bar

    static inline VemoLnxRtgWindow* front_window = nullptr;
    // Whose menus are current; null when none.
    static inline VemoLnxRtgWindow* menu_bar = nullptr;
    // The system provides Quit in its own menu: the File menu then leaves Quit out.
    static inline bool system_quit = false;

private:
    // Has the window's OpenGL targets draw a frame and keep it, for the open menu to lie over.
    void keep_opengl_frame();
    // Runs a pulled-down menu until it is put away or an item is chosen.
    VemoLong track_menu(size_t title, bool from_keyboard);
    // Lays the bar out in the window's width and shows it; show_menu_bar only shows it.
    void draw_menu_bar();
    void show_menu_bar();

    std::unique_ptr<VemoLnxMenuBar> bar_;
    uint32_t menus_changes_ = 0;  // counts every rebuild or removal of the menus
};
