// VemoLnxMenuBar: the menu bar the engine draws along the top of a window that has menus, and
// the menu pulled down from it: where the titles and items lie, their pictures (drawn with the
// engine's canvases and the menu font), and what the pointer and the keys do while a menu is
// open. Titles show in table order, the application menu (About...) last under the table's
// help title. A menu longer than the room below the bar scrolls: arrows at its top and bottom
// scroll it while the pointer rests on them or clicks them, the wheel scrolls it, and the keys
// bring the item they highlight into view; a highlight that scrolling hides moves onto the
// items shown. A window too short for that menu keeps it inside, with smaller arrows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/VemoRect.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"

class VemoCanvas;
class VemoLnxMenuFont;
struct VemoLnxMenu;

class VemoLnxMenuBar {
public:
    static constexpr int32_t bar_height = 22;
    static constexpr int32_t item_height = 20;
    static constexpr int32_t separator_height = 8;
    static constexpr int32_t arrow_height = 16;
    static constexpr int32_t min_arrow_height = 6;  // of a menu in a short window

    struct Title {
        size_t menu = 0;  // index in the menus
        std::string text;
        VemoRect rect{};  // window coordinates (the bar's top-left corner is 0, 0)
    };

    // What one input did to the open menu.
    struct Step {
        enum Kind { stay, redraw, close, choose } kind = stay;
        int16_t menu_id = 0;
        int16_t item = 0;  // from 1
    };

    VemoLnxMenuBar();
    ~VemoLnxMenuBar();
    VemoLnxMenuBar(const VemoLnxMenuBar&) = delete;
    VemoLnxMenuBar& operator=(const VemoLnxMenuBar&) = delete;

    // Places the titles of the menus (kept by reference until the next layout) in a bar of that
    // width; a menu without items gets no title. Menus are at most `room` tall (the window's
    // height below the bar).
    void layout(const std::vector<VemoLnxMenu>& menus, const std::string& application_title, int32_t width,
                int32_t room = INT32_MAX);
    const std::vector<Title>& titles() const { return titles_; }
    // The title under a point, or -1.
    int title_at(int32_t x, int32_t y) const;
    // The open menu's rectangle and its item's (from 0), in window coordinates. Items a
    // scrolled menu does not show have an empty rectangle.
    VemoRect menu_rect(size_t title) const;
    VemoRect item_rect(size_t title, size_t item) const;
    // Whether the title's menu is longer than the room and scrolls; its arrows' rectangles.
    bool scrolls(size_t title) const;
    VemoRect arrow_rect(size_t title, bool bottom) const;
    // The first item the open menu shows.
    int first_shown() const { return first_; }
    // While the pointer rests on an arrow of the open menu: -1 up, 1 down, else 0.
    int hover_direction() const { return hover_; }
    // Scrolls the open menu by one item in the hover direction; whether it moved.
    bool hover_step();
    // The item (from 0) under a point in the title's menu, or -1.
    int item_at(size_t title, int32_t x, int32_t y) const;

    // Opens a title's menu; from the keyboard its first choosable item is highlighted.
    void open(size_t title, bool from_keyboard);
    void close() {
        open_title_ = -1;
        highlighted_ = -1;
        first_ = 0;
        hover_ = 0;
    }
    int open_title() const { return open_title_; }
    int highlighted() const { return highlighted_; }
    // Follows one input while a menu is open.
    Step input(const VemoLnxSDLWindow::MenuInput& input);

    // R, G, B, A pictures (canvas rows) of the bar, its open title highlighted, and of the open
    // menu with its highlighted item.
    void draw_bar(VemoCanvas& canvas);
    void draw_menu(VemoCanvas& canvas);

    // "Ctrl+X" for a command key, empty for none.
    static std::string shortcut_text(char shortcut);

private:
    bool choosable(size_t title, int item) const;
    // The next choosable item from `from` in direction step (+1 or -1), wrapping; -1 for none.
    int next_choosable(size_t title, int from, int step) const;
    int32_t menu_width(size_t title) const;
    int32_t item_height_of(size_t title, size_t item) const;
    // The height the title's menu needs to show all its items.
    int64_t full_height(size_t title) const;
    // The first item a title's menu shows (0 unless it is the open one) and the last it shows
    // whole; the highest first item that still fills the menu.
    int first_of(size_t title) const;
    int last_shown(size_t title) const;
    int last_first(size_t title) const;
    // The height of each arrow of the title's menu; 0 when it does not scroll.
    int32_t arrow_height_of(size_t title) const;
    // The top and bottom of the items' area.
    void items_area(size_t title, int32_t& top, int32_t& bottom) const;
    // Scrolls the open menu by whole items, within its ends; whether it moved.
    bool scroll_by(int items);
    // Moves the highlight of a scrolled menu onto the shown items.
    void keep_highlight_shown();
    void bring_into_view(int item);

    const std::vector<VemoLnxMenu>* menus_ = nullptr;
    std::vector<Title> titles_;
    int32_t width_ = 0;
    int open_title_ = -1;
    int highlighted_ = -1;
    int32_t room_ = INT32_MAX;
    int first_ = 0;
    int hover_ = 0;
    std::unique_ptr<VemoLnxMenuFont> ink_, greyed_, inverse_;
};
