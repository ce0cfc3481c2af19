#include "Application/VemoEventManager.h"

#include <algorithm>
#include <cctype>

#include "Application/VemoWindow.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "OS/Linux/Application/VemoAppleEvent.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Core/VemoThread.h"
#include "OS/Linux/Platform/VemoLnxEventSource.h"
#include "OS/Linux/Platform/VemoLnxSDLEventSource.h"
#include "World/Anim/VemoAnimPeriodical.h"

std::list<VemoLnxKeyDown> VemoEventManager::keydown;

namespace {

// What the SDL adapter asks of the windows.
VemoWindow* take_update() {
    for (VemoWindow* window : VemoWindow::window_list) {
        VemoLnxRtgWindow* half = window->retarget;
        if (half != nullptr && half->needs_update && half->system_window != nullptr) {
            half->needs_update = false;
            return window;
        }
    }
    return nullptr;
}

void focus_changed(VemoWindow* window) {
    if (window != nullptr) {
        if (window->retarget != nullptr) window->retarget->make_front();
    } else {
        VemoLnxRtgWindow::front_window = nullptr;
    }
}

bool bounds_differ(VemoWindow* window, int32_t left, int32_t top, int32_t width, int32_t height) {
    return window->left != left || window->top != top || window->width != width || window->height != height;
}

// Asked of a window a record names, which may be gone: compared with the open ones, not read.
bool window_open(VemoWindow* window) {
    return std::find(VemoWindow::window_list.begin(), VemoWindow::window_list.end(), window) !=
           VemoWindow::window_list.end();
}

void install_window_hooks() {
    VemoLnxSDLEventSource::hooks.take_update = take_update;
    VemoLnxSDLEventSource::hooks.focus_changed = focus_changed;
    VemoLnxSDLEventSource::hooks.bounds_differ = bounds_differ;
    VemoLnxSDLEventSource::hooks.window_open = window_open;
}

void send_to_main(VemoLong message, void* data) {
    if (VemoSupervisor::main_supervisor != nullptr)
        VemoSupervisor::main_supervisor->listen_to_message(message, data);
}

// F10, and the modifiers that make it another key.
constexpr uint8_t vrc_LnxMenuBarKeyCode = 109;
constexpr uint16_t vrc_LnxModifierMask = vrc_LnxCommandKey | vrc_LnxShiftKey | vrc_LnxOptionKey | vrc_LnxControlKey;

// Whether the main supervisor is the window or one of its subordinates (a viewport in it).
bool commands_reach(VemoWindow* window) {
    for (VemoSupervisor* s = VemoSupervisor::main_supervisor; s != nullptr; s = s->its_supervisor)
        if (s == window) return true;
    return false;
}

void set_local(VemoEvent* event) {
    if (event->window == nullptr) return;
    event->local_h = event->global_h - event->window->left;
    event->local_v = event->global_v - event->window->top;
}

}  // namespace

VemoEventManager::VemoEventManager() {
    install_window_hooks();
    event_manager = this;
}

VemoEventManager::~VemoEventManager() {
    if (event_manager == this) event_manager = nullptr;
}

void VemoEventManager::spend_time() {
    VemoEvent event;
    if (VemoThread::get_current_process_priority() == 0) {
        VemoLnxEventRecord record;
        if (VemoLnxEventSource::installed().next_event(record)) {
            // A filter may delete the record's window without claiming the event: the record
            // then names no window, and the kinds that need one are dropped.
            VemoLifeGuard window_alive(vrf_life_frames_of(record.window));
            const bool handled = filter_event(&record);
            if (window_alive.died) record.window = nullptr;
            if (!handled) {
                osevent_to_vrxevent(&record, &event);
                if (event.type != vrx_EventNone) send_to_main(vrsg_Event, &event);
            }
        }
    }
    release_keys();
}

void VemoEventManager::release_keys() {
    if (keydown.empty()) return;
    VemoLnxEventSource& source = VemoLnxEventSource::installed();
    const VemoLnxKeyMap keys = source.get_keys();
    int32_t h = 0;
    int32_t v = 0;
    source.get_mouse(h, v);
    // One released key at a time leaves the list, then its messages go: a receiver that runs a
    // pass of its own releases the others itself, none twice, and one that raises leaves the
    // keys not told yet listed for the next pass.
    for (;;) {
        const auto it = std::find_if(keydown.begin(), keydown.end(),
                                     [&](const VemoLnxKeyDown& key) { return !vrf_key_map_bit(keys, key.key_code); });
        if (it == keydown.end()) return;
        const VemoLnxKeyDown key = *it;
        keydown.erase(it);
        VemoEvent up;
        up.type = vrx_EventKeyUp;
        up.character = key.character;
        up.command_keys = key.command_keys;
        vrx_oseventspkey_to_vrxevent(key.key_code, &up);
        up.global_h = h;
        up.global_v = v;
        send_key(vrsg_KeyUp, &up);
        if (up.type != vrx_EventNone) send_to_main(vrsg_Event, &up);
    }
}

void VemoEventManager::send_key(VemoLong message, VemoEvent* event) {
    if (local_message_handler != nullptr)
        local_message_handler->listen_to_message(message, event);
    else
        key_broadcaster.broadcast_message(message, event);
}

void VemoEventManager::report_click(VemoEvent* event) {
    event->type = vrx_EventMouseDown;
    VemoMessagePort* const remembered = local_message_handler;
    // The click may delete the handler: one that is gone hears nothing.
    VemoLifeGuard alive(vrf_life_frames_of(remembered));
    local_message_handler = nullptr;
    // Told whatever a listener of the click raised: it lost the keys either way.
    const auto tell = [&] {
        if (local_message_handler != remembered && remembered != nullptr && !alive.died)
            remembered->listen_to_message(vrsg_LocalHandlerReplaced, nullptr);
    };
    try {
        mouse_broadcaster.broadcast_message(vrsg_MouseClick, event);
    } catch (...) {
        tell();
        throw;
    }
    tell();
}

void VemoEventManager::osevent_to_vrxevent(void* osevent, VemoEvent* event) {
    const auto* record = static_cast<const VemoLnxEventRecord*>(osevent);
    VemoWindow* const window = record->window;
    switch (record->kind) {
        case vrx_LnxMouseDown: {
            event->type = vrx_EventNone;
            vrx_oseventextra_to_vrxevent(record, event);
            if (window == nullptr) return;  // the desk: there is no menu bar to choose from
            event->window = window;
            set_local(event);
            if (record->part == vrc_LnxInMenuBar) {
                // The bar belongs to its window: choosing from it makes the window active first,
                // and the choice is that window's, whatever the window system reports meanwhile.
                // Its focus event may come after the menu, or never (without a window manager),
                // so the window is made the main supervisor here rather than on that event.
                if (!window->is_active()) window->activate();
                if (!commands_reach(window)) window->activated();
                if (window->retarget == nullptr) return;
                // The program's answers to the menu-state questions may delete the window.
                VemoLifeGuard alive(window->life_frames());
                update_menu_states();
                if (alive.died) return;
                if (VemoWindow::find_active() != window) window->retarget->update_menu_states();
                if (alive.died) return;
                handle_menu_of(window, window->retarget->menu_select(event->local_h, event->local_v));
                return;
            }
            if (record->part != vrc_LnxInContent) return;
            // The click that activates a window is not reported.
            if (!window->is_active()) {
                window->activate();
                return;
            }
            // A window the click deleted is named by no event.
            VemoLifeGuard alive(window->life_frames());
            report_click(event);
            if (alive.died) event->type = vrx_EventNone;
            return;
        }
        case vrx_LnxMouseUp: {
            event->type = vrx_EventMouseUp;
            vrx_oseventextra_to_vrxevent(record, event);
            // The window released in is looked at after the listeners, which may delete it.
            VemoLifeGuard alive(vrf_life_frames_of(window));
            mouse_broadcaster.broadcast_message(vrsg_MouseClick_Up, event);
            // A release outside every window, or in one that is gone, goes no further than the
            // broadcast.
            if (window == nullptr || alive.died) {
                event->type = vrx_EventNone;
                return;
            }
            event->window = window;
            set_local(event);
            return;
        }
        case vrx_LnxKeyDown:
        case vrx_LnxAutoKey: {
            event->type = vrx_EventKeyDown;
            event->character = int8_t(uint8_t(record->message & 0xFF));
            const uint8_t code = uint8_t(record->message >> 8);
            // F10 opens the first menu of the active window's bar, as desktops have it.
            if (code == vrc_LnxMenuBarKeyCode && (record->modifiers & vrc_LnxModifierMask) == 0) {
                VemoWindow* const active = VemoWindow::find_active();
                if (active != nullptr && active->retarget != nullptr && active->retarget->menu_bar_shown()) {
                    event->type = vrx_EventNone;
                    if (record->kind == vrx_LnxAutoKey) return;  // held down: it opened the menu once
                    VemoLifeGuard alive(active->life_frames());
                    update_menu_states();
                    if (alive.died || active->retarget == nullptr) return;
                    vrf_HandleMenu(active->retarget->menu_select_from_keyboard());
                    return;
                }
            }
            if ((record->modifiers & vrc_LnxCommandKey) != 0 && event->character > 32) {
                VemoWindow* const active = VemoWindow::find_active();
                if (active != nullptr && active->retarget != nullptr && !active->retarget->menus.empty()) {
                    update_menu_states();
                    const VemoLong choice = menu_key(char(event->character));
                    if ((choice >> 16) != 0) {
                        event->type = vrx_EventNone;
                        vrf_HandleMenu(choice);
                        return;
                    }
                }
            }
            vrx_oseventspkey_to_vrxevent(code, event);
            vrx_oseventextra_to_vrxevent(record, event);
            // Listed before it is told: a listener that raises leaves a key to be released.
            if (record->kind == vrx_LnxKeyDown)
                keydown.push_back(VemoLnxKeyDown{event->command_keys, code, event->character});
            send_key(vrsg_KeyDown, event);
            return;
        }
        case vrx_LnxUpdate:
            if (window == nullptr) return;
            if (window->retarget != nullptr) window->retarget->process_update_region();
            event->window = window;
            event->type = vrx_EventUpdate;
            break;
        case vrx_LnxActivate:
            if (window == nullptr) return;
            event->window = window;
            event->type =
                (record->modifiers & vrc_LnxActiveFlag) != 0 ? vrx_EventActivate : vrx_EventDeactivate;
            break;
        case vrx_LnxOSEvent: {
            if ((record->message & vrc_LnxSuspendResumeMessage) == 0) return;
            if (VemoWindow::window_list.empty() ||
                VemoWindow::window_list.front()->get_style() != vrx_WindowFullscreen)
                return;
            VemoAnimPeriodical* const clock = VemoAnimPeriodical::get_anim_periocial();
            if ((record->message & vrc_LnxResumeFlag) == 0) {
                ++sleepCount;
                if (clock != nullptr) clock->periodical_skip = true;
                VemoWindow::each_window([](VemoWindow* w, const VemoLifeGuard& alive) {
                    w->erase_contexts();
                    if (!alive.died) w->enter_sleep_mode();
                });
            } else if (sleepCount > 0) {
                if (clock != nullptr) clock->periodical_skip = false;
                VemoWindow::each_window([](VemoWindow* w, const VemoLifeGuard&) { w->exit_sleep_mode(); });
                sleepCount = 0;
            }
            return;
        }
        case vrx_LnxHighLevel:
            VemoAppleEvent::process(record->request);
            return;
        case vrx_LnxWindowMoved:
            if (window != nullptr) window->bounds_changed();
            return;
        case vrx_LnxWindowResized: {
            if (window == nullptr) return;
            int16_t min_w = 0, min_h = 0, max_w = 0, max_h = 0;
            window->get_min_size(min_w, min_h);
            window->get_max_size(max_w, max_h);
            int32_t w = std::max<int32_t>(record->width, min_w);
            int32_t h = std::max<int32_t>(record->height, min_h);
            if (max_w > 0) w = std::min<int32_t>(w, max_w);
            if (max_h > 0) h = std::min<int32_t>(h, max_h);
            window->set_size(int16_t(std::min<int32_t>(w, INT16_MAX)),
                             int16_t(std::min<int32_t>(h, INT16_MAX)));
            return;
        }
        case vrx_LnxCloseRequested:
            if (window == nullptr) return;
            window->activate();
            event->window = window;
            event->type = vrx_EventCloseBox;
            break;
        default:
            return;
    }
    if (event->type != vrx_EventNone) vrx_oseventextra_to_vrxevent(record, event);
}

bool VemoEventManager::filter_event(void* osevent) {
    VemoFilterEventRecord filter{osevent, false};
    filter_broadcaster.broadcast_message(vrsg_FilterEvent, &filter);
    return filter.handled;
}

void VemoEventManager::update_menu_states() {
    VemoWindow* const active = VemoWindow::find_active();
    if (active != nullptr && active->retarget != nullptr) active->retarget->update_menu_states();
}

void VemoEventManager::vrx_oseventspkey_to_vrxevent(int16_t key_code, VemoEvent* event) {
    switch (uint8_t(event->character)) {
        case 28:
            event->special_key = vrx_SpkLeftArrow;
            break;
        case 29:
            event->special_key = vrx_SpkRightArrow;
            break;
        case 30:
            event->special_key = vrx_SpkTopArrow;
            break;
        case 31:
            event->special_key = vrx_SpkBottomArrow;
            break;
        case 127:
            event->special_key = vrx_SpkDelete;
            break;
        case 8:
            event->special_key = vrx_SpkBackspace;
            break;
        case 9:
            event->special_key = vrx_SpkTab;
            break;
        case 13:
            event->special_key = vrx_SpkReturn;
            break;
        case 3:
            event->special_key = vrx_SpkEnter;
            break;
        default:
            break;
    }
    struct CodeKey {
        int16_t code;
        VemoLong key;
    };
    static constexpr CodeKey by_code[] = {
        {53, 1},   {122, 11}, {120, 12}, {99, 13},  {118, 14}, {96, 15},  {97, 16},  {98, 17},
        {100, 18}, {101, 19}, {109, 20}, {103, 21}, {111, 22}, {105, 23}, {107, 24}, {113, 25},
    };
    for (const CodeKey& entry : by_code)
        if (entry.code == key_code) event->special_key = vrx_SpecialKey(entry.key);
}

void VemoEventManager::vrx_oseventextra_to_vrxevent(const VemoLnxEventRecord* osevent, VemoEvent* event) {
    const uint16_t modifiers = osevent->modifiers;
    if ((modifiers & vrc_LnxShiftKey) != 0) event->command_keys |= vrc_CmdKeyShift;
    if ((modifiers & vrc_LnxCommandKey) != 0) event->command_keys |= vrc_CmdKeyCommand;
    if ((modifiers & vrc_LnxOptionKey) != 0) event->command_keys |= vrc_CmdKeyAlt;
    if ((modifiers & vrc_LnxControlKey) != 0) event->command_keys |= vrc_CmdKeyControl;
    event->global_h = osevent->h;
    event->global_v = osevent->v;
    set_local(event);
}

void VemoEventManager::vrf_HandleMenu(VemoLong choice) {
    handle_menu_of(VemoWindow::find_active(), choice);
}

void VemoEventManager::handle_menu_of(VemoWindow* window, VemoLong choice) {
    const int16_t menu = int16_t(choice >> 16);
    const int16_t item = int16_t(choice & 0xFFFF);
    if (menu == 0) return;
    if (window == nullptr || window->retarget == nullptr) return;
    VemoLong message = 0;
    if (window->retarget->menu_to_message(menu, item, message) && message != 0) send_to_main(message, window);
}

VemoLong VemoEventManager::menu_key(char character) {
    VemoWindow* const active = VemoWindow::find_active();
    if (active == nullptr || active->retarget == nullptr) return 0;
    const char wanted = char(std::toupper(static_cast<unsigned char>(character)));
    for (const VemoLnxMenu& menu : active->retarget->menus) {
        for (size_t i = 0; i < menu.items.size(); ++i) {
            const char shortcut = char(std::toupper(static_cast<unsigned char>(menu.items[i].shortcut)));
            if (menu.items[i].shortcut == 0 || shortcut != wanted) continue;
            // A disabled item's key does nothing: the key goes on as a plain key press.
            if (!menu.items[i].enabled) return 0;
            return (VemoLong(menu.id) << 16) | VemoLong(i + 1);
        }
    }
    return 0;
}
