#include "OS/Linux/Application/VemoLnxRtgWindow.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "Application/VemoMenu.h"
#include "Application/VemoWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "OS/Linux/Application/VemoLnxMenuBar.h"
#include "OS/Linux/Core/VemoLnxHideMBar.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"
#include "World/VemoFocus.h"

namespace {

// The parts of `area` that none of `holes` covers, as rectangles: the edges of the holes cut
// the area into a grid, and the cells no hole covers are kept, joined along each band.
std::vector<VemoRect> subtract(const VemoRect& area, const std::vector<VemoRect>& holes) {
    std::vector<VemoLong> xs{area.left, area.right};
    std::vector<VemoLong> ys{area.top, area.bottom};
    std::vector<VemoRect> clipped;
    for (const VemoRect& h : holes) {
        const VemoRect c{std::max(h.left, area.left), std::max(h.top, area.top), std::min(h.right, area.right),
                         std::min(h.bottom, area.bottom)};
        if (c.right <= c.left || c.bottom <= c.top) continue;
        clipped.push_back(c);
        xs.push_back(c.left);
        xs.push_back(c.right);
        ys.push_back(c.top);
        ys.push_back(c.bottom);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<VemoRect> result;
    if (area.right <= area.left || area.bottom <= area.top) return result;
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        VemoLong run_start = 0;
        bool in_run = false;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            const bool covered = std::any_of(clipped.begin(), clipped.end(), [&](const VemoRect& c) {
                return c.left <= xs[i] && xs[i + 1] <= c.right && c.top <= ys[j] && ys[j + 1] <= c.bottom;
            });
            if (!covered && !in_run) {
                run_start = xs[i];
                in_run = true;
            } else if (covered && in_run) {
                result.push_back(VemoRect{run_start, ys[j], xs[i], ys[j + 1]});
                in_run = false;
            }
        }
        if (in_run) result.push_back(VemoRect{run_start, ys[j], xs.back(), ys[j + 1]});
    }
    return result;
}

// Hands a canvas's pixels, locked, to a window: R, G, B, A rows of width * 4 bytes.
template <typename Put>
void put_pixels(VemoCanvas& picture, Put put) {
    VemoDrawLock lock(picture, 1);
    put(reinterpret_cast<const uint8_t*>(picture.pixels), picture.width, picture.height, picture.width * 4);
    lock.release();
}

VemoLnxMenu::Item item_of(const VemoMenu& entry) {
    VemoLnxMenu::Item item;
    item.text = entry.text != nullptr ? entry.text : "";
    item.message = entry.message;
    item.shortcut = entry.shortcut;
    item.checked = (entry.flags & vrc_MenuChecked) != 0;
    return item;
}

}  // namespace

// Waiting for the next input of an open menu wakes up this often; it only bounds the wait.
constexpr int32_t menu_wait_ms = 500;
// A long menu scrolls by one item this often while the pointer rests on one of its arrows.
constexpr int32_t menu_scroll_ms = 60;

VemoLnxRtgWindow::VemoLnxRtgWindow() : VemoRetarget(vrx_Rtg_Window) {
    VemoLnxHideMBar::changed = &VemoLnxRtgWindow::refresh_all_menu_bars;
}

VemoLnxRtgWindow::~VemoLnxRtgWindow() {
    // The window deleting this half is on its way out: the bar that goes with the menus moves no
    // content of it, and its listeners, told of its deletion, hear nothing more of it.
    owner = nullptr;
    delete_menus();
    drop_front();
}

SDL_Window* VemoLnxRtgWindow::sdl_window() const {
    return system_window != nullptr ? system_window->window() : nullptr;
}

VemoWindow* VemoLnxRtgWindow::window_of(SDL_Window* window) {
    return static_cast<VemoWindow*>(VemoLnxSDLWindow::owner_of(window));
}

void VemoLnxRtgWindow::process_update_region() {
    needs_update = false;
    if (owner == nullptr || system_window == nullptr) return;
    if (menu_bar_shown()) draw_menu_bar();
    std::vector<VemoRect> ports;
    for (const VemoWin2Engine& link : owner->engine_links) {
        if (link.render_target == nullptr) continue;
        // OpenGL targets redraw the whole window each frame; painting under them would flicker.
        if (link.render_target->engine_id == vrx_Engine_OpenGLTarget) return;
        for (const VemoRenderPort* port : link.render_target->ports) ports.push_back(port->bounds);
    }
    const VemoRect whole{0, 0, owner->width, owner->height};
    const uint32_t rgb = (uint32_t(owner->backcolor.red >> 8) << 16) | (uint32_t(owner->backcolor.green >> 8) << 8) |
                         uint32_t(owner->backcolor.blue >> 8);
    system_window->fill(subtract(whole, ports), rgb);
}

void VemoLnxRtgWindow::create_menus(const VemoMenu* table) {
    // A menu choice carries the menu id and the item number in 16 bits each: a table that needs
    // more is refused before anything changes, and the window keeps the menus it had.
    const auto next_number = [](size_t count, const char* what) {
        if (count >= size_t(std::numeric_limits<int16_t>::max()))
            VEMO_RAISE_MSG(vrx_Err_InvalidParameter, what);
        return int16_t(count + 1);
    };
    constexpr const char* too_many_items = "A menu of more than 32767 items";
    std::vector<VemoLnxMenu> built;
    std::vector<VemoLnxMessage2Item> map;
    VemoLnxMenu application;
    application.id = 1;
    application.title = "\x14";
    for (const VemoMenu* e = table; e->kind != vrc_MenuEnd; ++e) {
        if (e->kind != vrc_MenuAboutItem) continue;
        const int16_t item = next_number(application.items.size(), too_many_items);
        application.items.push_back(item_of(*e));
        map.push_back(VemoLnxMessage2Item{e->message, item, 1, 0});
    }
    built.push_back(std::move(application));

    size_t current = 0;
    for (const VemoMenu* e = table; e->kind != vrc_MenuEnd; ++e) {
        switch (e->kind) {
            case vrc_MenuTitle: {
                VemoLnxMenu menu;
                menu.id = next_number(built.size(), "A menu bar of more than 32767 menus");
                menu.title = e->text != nullptr ? e->text : "";
                built.push_back(std::move(menu));
                current = built.size() - 1;
                break;
            }
            case vrc_MenuItem: {
                if (system_quit && e->message == vrsg_Quit) break;
                VemoLnxMenu& menu = built[current];
                const int16_t item = next_number(menu.items.size(), too_many_items);
                menu.items.push_back(item_of(*e));
                map.push_back(VemoLnxMessage2Item{e->message, item, menu.id, current});
                break;
            }
            case vrc_MenuSeparator: {
                if (system_quit && e[1].kind != vrc_MenuEnd && e[1].message == vrsg_Quit) break;
                next_number(built[current].items.size(), too_many_items);
                VemoLnxMenu::Item line;
                line.separator = true;
                line.enabled = false;
                built[current].items.push_back(line);
                break;
            }
            default:
                break;  // help titles and application-menu items
        }
    }
    // The old bar's going may move the content, whose listeners may delete the window and this
    // half with it: nothing is built into a half that is gone.
    VemoLifeGuard alive(vrf_life_frames_of(owner));
    delete_menus();
    if (alive.died) return;
    menus = std::move(built);
    menu_map = std::move(map);
    ++menus_changes_;
    application_title = "Help";
    for (const VemoMenu* e = table; e->kind != vrc_MenuEnd; ++e)
        if (e->kind == vrc_MenuHelpTitle && e->text != nullptr) application_title = e->text;
    menu_bar = this;
    refresh_menu_bar();
}

void VemoLnxRtgWindow::delete_menus() {
    if (menus.empty()) return;
    ++menus_changes_;
    if (menu_bar == this) menu_bar = nullptr;
    menus.clear();
    menu_map.clear();
    refresh_menu_bar();
}

bool VemoLnxRtgWindow::menu_bar_shown() const {
    return shows_menu_bar && system_window != nullptr && !menus.empty() && !VemoLnxHideMBar::hidden();
}

void VemoLnxRtgWindow::refresh_menu_bar() {
    if (system_window == nullptr) return;
    const bool shown = menu_bar_shown();
    const int32_t before = system_window->bar_height();
    system_window->set_bar_height(shown ? VemoLnxMenuBar::bar_height : 0);
    if (shown) draw_menu_bar();
    if (before != system_window->bar_height() && owner != nullptr) {
        // The content keeps its place unless the window met the desktop's top edge.
        int16_t l = owner->left, t = owner->top, w = owner->width, h = owner->height;
        read_content_bounds(l, t, w, h);
        if (l != owner->left || t != owner->top || w != owner->width || h != owner->height)
            owner->bounds_changed();
    }
}

void VemoLnxRtgWindow::refresh_all_menu_bars() {
    // A bar that comes or goes moves the content, whose listeners may delete windows.
    VemoWindow::each_window([](VemoWindow* window, const VemoLifeGuard&) {
        if (window->retarget != nullptr) window->retarget->refresh_menu_bar();
    });
}

void VemoLnxRtgWindow::draw_menu_bar() {
    if (bar_ == nullptr) bar_ = std::make_unique<VemoLnxMenuBar>();
    int32_t l = 0, t = 0, w = 0, h = 0;
    system_window->content_bounds(l, t, w, h);
    const int open = bar_->open_title();
    bar_->layout(menus, application_title, w, h);
    if (open >= 0) bar_->open(size_t(open), false);
    show_menu_bar();
}

void VemoLnxRtgWindow::show_menu_bar() {
    VemoCanvas picture;
    bar_->draw_bar(picture);
    put_pixels(picture, [&](const uint8_t* rgba, int32_t w, int32_t h, int32_t pitch) {
        system_window->draw_bar(rgba, w, h, pitch);
    });
}

VemoLong VemoLnxRtgWindow::menu_select(int32_t h, int32_t v) {
    if (!menu_bar_shown()) return 0;
    draw_menu_bar();
    const int title = bar_->title_at(h, v + system_window->bar_height());
    return title < 0 ? 0 : track_menu(size_t(title), false);
}

VemoLong VemoLnxRtgWindow::menu_select_from_keyboard() {
    if (!menu_bar_shown()) return 0;
    draw_menu_bar();
    return bar_->titles().empty() ? 0 : track_menu(0, true);
}

void VemoLnxRtgWindow::keep_opengl_frame() {
    if (owner == nullptr || system_window == nullptr || system_window->presenter() == nullptr) return;
    system_window->keep_frames(true);
    std::vector<VemoRenderTarget*> targets;
    for (const VemoWin2Engine& link : owner->engine_links)
        if (link.render_target != nullptr && link.render_target->engine_id == vrx_Engine_OpenGLTarget)
            targets.push_back(link.render_target);
    for (VemoRenderTarget* target : targets) {
        // A port's listener may have taken a target away meanwhile.
        const bool linked = std::any_of(owner->engine_links.begin(), owner->engine_links.end(),
                                        [&](const VemoWin2Engine& link) { return link.render_target == target; });
        if (!linked) continue;
        VemoLifeGuard alive(vrf_life_frames_of(owner));
        try {
            target->render();
        } catch (const VemoError&) {
            // No frame: the menu shows without the window's picture beneath.
        }
        // A port's listener may have deleted the window, and this half with it.
        if (alive.died) return;
    }
}

VemoLong VemoLnxRtgWindow::track_menu(size_t title, bool from_keyboard) {
    VemoLnxSDLWindow& window = *system_window;
    // An OpenGL window's menu lies over a frame drawn now and kept. Its ports' listeners may
    // delete the window, and this half with it: then nothing was chosen.
    VemoLifeGuard owner_alive(vrf_life_frames_of(owner));
    keep_opengl_frame();
    if (owner_alive.died) return 0;
    bar_->open(title, from_keyboard);
    const auto show = [&] {
        show_menu_bar();
        VemoCanvas picture;
        bar_->draw_menu(picture);
        const VemoRect place = bar_->menu_rect(size_t(bar_->open_title()));
        put_pixels(picture, [&](const uint8_t* rgba, int32_t w, int32_t h, int32_t pitch) {
            window.show_overlay(rgba, w, h, pitch, place.left, place.top);
        });
    };
    show();
    // An error on the way puts the menu away too.
    struct Tracking {
        VemoLnxSDLWindow& window;
        VemoLnxMenuBar& bar;
        ~Tracking() {
            window.hide_overlay();
            window.keep_frames(false);
            bar.close();
            window.end_menu_input();
        }
    };
    VemoLong choice = 0;
    {
        Tracking tracking{window, *bar_};
        auto last_scroll = std::chrono::steady_clock::now();
        for (bool open = true; open;) {
            // While the pointer rests on an arrow of a long menu, it scrolls at a steady pace,
            // whether the pointer moves or not.
            if (bar_->hover_direction() != 0) {
                const auto now = std::chrono::steady_clock::now();
                if (now - last_scroll >= std::chrono::milliseconds(menu_scroll_ms)) {
                    last_scroll = now;
                    if (bar_->hover_step()) show();
                }
            }
            VemoLnxSDLWindow::MenuInput input;
            if (!window.next_menu_input(input, bar_->hover_direction() != 0 ? menu_scroll_ms : menu_wait_ms)) continue;
            const VemoLnxMenuBar::Step step = bar_->input(input);
            switch (step.kind) {
                case VemoLnxMenuBar::Step::redraw:
                    show();
                    break;
                case VemoLnxMenuBar::Step::choose:
                    choice = (VemoLong(step.menu_id) << 16) | VemoLong(uint16_t(step.item));
                    open = false;
                    break;
                case VemoLnxMenuBar::Step::close:
                    open = false;
                    break;
                case VemoLnxMenuBar::Step::stay:
                    break;
            }
        }
    }
    draw_menu_bar();
    return choice;
}

void VemoLnxRtgWindow::relink_menu() {
    menu_bar = this;
}

bool VemoLnxRtgWindow::menu_to_message(int16_t menu_id, int16_t item, VemoLong& message) const {
    message = 0;
    for (const VemoLnxMessage2Item& entry : menu_map) {
        if (entry.menu_id == menu_id && entry.item == item) {
            message = entry.message;
            return true;
        }
    }
    return false;
}

void VemoLnxRtgWindow::update_menu_states() {
    // An answer may rebuild the menus (set_menu) or delete the window: the walk goes by index,
    // starts over once on menus rebuilt meanwhile and writes nothing into the menus it asked
    // about, and ends with the window.
    VemoLifeGuard alive(vrf_life_frames_of(owner));
    bool started_over = false;
    for (size_t i = 0; i < menu_map.size();) {
        if (VemoSupervisor::main_supervisor == nullptr) return;
        const VemoLnxMessage2Item entry = menu_map[i];
        const uint32_t menus_before = menus_changes_;
        bool enabled = false;
        bool checked = false;
        const bool answered =
            VemoFocus::focus != nullptr && VemoFocus::focus->update_message_state(entry.message, enabled, checked);
        if (alive.died) return;
        if (!answered && VemoSupervisor::main_supervisor != nullptr)
            VemoSupervisor::main_supervisor->update_message_state(entry.message, enabled, checked);
        if (alive.died) return;
        if (menus_changes_ != menus_before) {
            if (started_over) return;
            started_over = true;
            i = 0;
            continue;
        }
        VemoLnxMenu::Item& item = menus[entry.menu].items[size_t(entry.item - 1)];
        item.enabled = enabled;
        item.checked = checked;
        ++i;
    }
}

void VemoLnxRtgWindow::bring_to_front() {
    if (system_window == nullptr) return;
    system_window->raise();
    make_front();
}

void VemoLnxRtgWindow::read_content_bounds(int16_t& left, int16_t& top, int16_t& width, int16_t& height) const {
    if (system_window == nullptr) return;
    int32_t l = 0, t = 0, w = 0, h = 0;
    system_window->content_bounds(l, t, w, h);
    left = int16_t(l);
    top = int16_t(t);
    width = int16_t(w);
    height = int16_t(h);
}
