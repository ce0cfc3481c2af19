#include "OS/Linux/Platform/VemoLnxSDLEventSource.h"

#include <SDL.h>

#include <algorithm>
#include <iterator>

#include "OS/Linux/Platform/VemoLnxKeyTable.h"
#include "OS/Linux/Platform/VemoLnxKeyTranslator.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/Linux/Platform/VemoLnxSDLActivation.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"

VemoLnxSDLEventSource::WindowHooks VemoLnxSDLEventSource::hooks;

namespace {

uint16_t modifiers_of(SDL_Keymod mod) {
    uint16_t modifiers = 0;
    if ((mod & KMOD_CTRL) != 0) modifiers |= vrc_LnxCommandKey;
    if ((mod & KMOD_SHIFT) != 0) modifiers |= vrc_LnxShiftKey;
    // Either Alt key, and AltGr where it reaches SDL as the mode key, is the option key; the
    // level a key types at comes from the server's state (push_key).
    if ((mod & (KMOD_ALT | KMOD_MODE)) != 0) modifiers |= vrc_LnxOptionKey;
    if ((mod & KMOD_GUI) != 0) modifiers |= vrc_LnxControlKey;
    return modifiers;
}

void set_global_mouse(VemoLnxEventRecord& record) {
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    record.h = x;
    record.v = y;
}

// Events the engine never converts stay out of SDL's queue. Pointer motion is let in (and
// passed over by the conversion) because an open menu of the engine's menu bar follows it,
// and SDL drops switched-off events as it reads them from the X server, before the menu could.
constexpr Uint32 switched_off[] = {SDL_TEXTINPUT, SDL_TEXTEDITING, SDL_KEYUP, SDL_MOUSEWHEEL};
constexpr Uint32 drop_events[] = {SDL_DROPBEGIN, SDL_DROPFILE, SDL_DROPCOMPLETE};

}  // namespace

VemoWindow* VemoLnxSDLEventSource::window_of(SDL_Window* window) {
    if (window == nullptr) return nullptr;
    return static_cast<VemoWindow*>(SDL_GetWindowData(window, "VemoWindow"));
}

VemoWindow* VemoLnxSDLEventSource::window_of_id(uint32_t window_id) {
    return window_of(SDL_GetWindowFromID(window_id));
}

bool VemoLnxSDLEventSource::ready() {
    if (!VemoLnxSDL::try_start_video()) return false;
    // SDL forgets these settings and its filter when the host program quits it and starts it
    // again; a new start of its video alone turns text input on again.
    const uint32_t run = VemoLnxSDL::current_run();
    if (!configured_ || run != configured_run_ || !VemoLnxSDLActivation::installed()) {
        configured_ = true;
        configured_run_ = run;
        for (Uint32 type : switched_off) SDL_EventState(type, SDL_IGNORE);
        // SDL would drop the click that activates a window: a click on an inactive window's
        // menu bar opens the menu at once. The conversion drops such clicks in the content.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // Characters come from the key translator; SDL's text input would only start an
        // input method.
        SDL_StopTextInput();
        enable_drops(drops_enabled);
        VemoLnxSDLActivation::install();
        // The key translator follows the server's keymap from now on: keys typed before a
        // setxkbmap and read after it keep the keymap of their press.
        VemoLnxKeyTranslator::installed();
    }
    return true;
}

void VemoLnxSDLEventSource::enable_drops(bool enabled) {
    VemoLnxEventSource::enable_drops(enabled);
    if (!VemoLnxSDL::video_started()) return;  // applied when SDL starts
    for (Uint32 type : drop_events) SDL_EventState(type, enabled ? SDL_ENABLE : SDL_IGNORE);
    SDL_EventState(SDL_DROPTEXT, SDL_IGNORE);
}

VemoLnxSDLEventSource::VemoLnxSDLEventSource() {
    std::fill(std::begin(given_by_), std::end(given_by_), int16_t(-1));
}

VemoLnxKeyMap VemoLnxSDLEventSource::get_keys() {
    VemoLnxKeyMap keys{};
    if (!ready()) return keys;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    const auto held = [state, count](int scancode) { return scancode >= 0 && scancode < count && state[scancode] != 0; };
    for (unsigned code = 0; code < 128; ++code) {
        bool down = held(VemoLnxKeyTable::scancode_of(int(code))) || held(VemoLnxKeyTable::second_scancode_of(int(code)));
        if (given_by_[code] >= 0) {
            if (held(given_by_[code]))
                down = true;
            else
                given_by_[code] = -1;  // released
        }
        vrf_set_key_map_bit(keys, code, down);
    }
    return keys;
}

void VemoLnxSDLEventSource::get_mouse(int32_t& h, int32_t& v) {
    h = 0;
    v = 0;
    if (!ready()) return;
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    h = x;
    v = y;
}

bool VemoLnxSDLEventSource::button() {
    if (!ready()) return false;
    return (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
}

bool VemoLnxSDLEventSource::read_event(VemoLnxEventRecord& record) {
    if (!ready()) return false;
    SDL_Event event;
    while (pending_.empty() && SDL_PollEvent(&event) == 1) convert(event);
    if (pending_.empty() && hooks.take_update != nullptr) {
        // The queue is empty: windows invalidated by the engine get their update now.
        if (VemoWindow* window = hooks.take_update()) {
            VemoLnxEventRecord update;
            update.kind = vrx_LnxUpdate;
            update.window = window;
            update.modifiers = modifiers_of(SDL_GetModState());
            set_global_mouse(update);
            pending_.push_back(std::move(update));
        }
    }
    // A focus gained gives a resume and an activation, and the activation waits while the
    // resume is handled: a record naming a window that has closed meanwhile is dropped.
    while (!pending_.empty()) {
        record = std::move(pending_.front());
        pending_.pop_front();
        if (record.window == nullptr || hooks.window_open == nullptr || hooks.window_open(record.window)) return true;
    }
    return false;
}

void VemoLnxSDLEventSource::drop_records_of(VemoWindow* window) {
    std::erase_if(pending_, [window](const VemoLnxEventRecord& record) { return record.window == window; });
}

void VemoLnxSDLEventSource::discard_events() {
    pending_.clear();
    drop_paths_.clear();
    dropping_ = false;
    if (!ready()) return;
    SDL_PumpEvents();
    // Dropped paths are owned by their events.
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1)
        if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
}

void VemoLnxSDLEventSource::convert(const SDL_Event& event) {
    if (!drops_enabled &&
        (event.type == SDL_DROPBEGIN || event.type == SDL_DROPFILE || event.type == SDL_DROPCOMPLETE)) {
        if (event.type == SDL_DROPFILE) SDL_free(event.drop.file);
        return;
    }
    switch (event.type) {
        case SDL_KEYDOWN:
            push_key(event);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            push_button(event);
            break;
        case SDL_WINDOWEVENT:
            push_window_event(event);
            break;
        case SDL_QUIT: {
            VemoAEDesc quit;
            quit.event_class = vrc_AECoreSuite;
            quit.event_id = vrc_AEQuitApplication;
            VemoLnxEventRecord record;
            record.kind = vrx_LnxHighLevel;
            record.request = std::move(quit);
            pending_.push_back(std::move(record));
            break;
        }
        case SDL_DROPBEGIN:
            dropping_ = true;
            drop_paths_.clear();
            break;
        case SDL_DROPFILE:
            if (event.drop.file != nullptr) {
                std::string path(event.drop.file);
                SDL_free(event.drop.file);
                if (dropping_)
                    drop_paths_.push_back(std::move(path));
                else
                    push_open({std::move(path)});
            }
            break;
        case SDL_DROPTEXT:
            SDL_free(event.drop.file);
            break;
        case SDL_DROPCOMPLETE:
            if (dropping_ && !drop_paths_.empty()) push_open(std::move(drop_paths_));
            drop_paths_.clear();
            dropping_ = false;
            break;
        default:
            break;
    }
}

void VemoLnxSDLEventSource::push_key(const SDL_Event& event) {
    const SDL_Keymod mod = SDL_Keymod(event.key.keysym.mod);
    const uint16_t modifiers = modifiers_of(mod);
    VemoLnxKeyTranslator::KeyState state;
    state.shift = (mod & KMOD_SHIFT) != 0;
    // Of the Alt keys only AltGr, the right one, selects the layout's third level.
    state.option = (mod & (KMOD_RALT | KMOD_MODE)) != 0;
    state.caps_lock = (mod & KMOD_CAPS) != 0;
    state.num_lock = (mod & KMOD_NUM) != 0;
    // Shortcuts choose menu items whatever layout is active.
    state.command = (modifiers & (vrc_LnxCommandKey | vrc_LnxControlKey)) != 0;
    // The layout, keymap and modifier state of the press, not those in force when the program
    // reads it: the server's state has Shift Lock, the level-three shift of whatever key the
    // layout gives it and Num Lock, which SDL's modifiers do not tell.
    const VemoLnxSDLActivation::PressState pressed = VemoLnxSDLActivation::press_state_of(event.key);
    state.layout = pressed.layout;
    state.time = pressed.time;
    state.modifiers = pressed.modifiers;
    // Keys without a code of their own still reach the translator: the layout may make one the
    // Compose key, or Backspace.
    int keycode = pressed.keycode;
    if (keycode < 0) {
        const int evdev = VemoLnxKeyTable::evdev_from_scancode(event.key.keysym.scancode);
        if (evdev == VemoLnxKeyTable::no_key) return;
        keycode = evdev + 8;
    }
    // Dead keys and compose sequences as the desktop's other programs type them.
    const VemoLnxKeyTranslator::Press typed = VemoLnxKeyTranslator::installed().press(keycode, state);
    if (typed.code == VemoLnxKeyTable::no_key) return;
    // A key that gives another key's code holds that code down while it is held itself.
    if (typed.code >= 0 && typed.code < 128 &&
        typed.code != VemoLnxKeyTable::code_from_scancode(event.key.keysym.scancode))
        given_by_[typed.code] = int16_t(event.key.keysym.scancode);
    VemoLnxEventRecord record;
    record.kind = event.key.repeat != 0 ? vrx_LnxAutoKey : vrx_LnxKeyDown;
    record.modifiers = modifiers;
    record.message = uint32_t(typed.code) << 8 | typed.character;
    record.window = window_of_id(event.key.windowID);
    set_global_mouse(record);
    pending_.push_back(std::move(record));
}

void VemoLnxSDLEventSource::push_button(const SDL_Event& event) {
    if (event.button.button != SDL_BUTTON_LEFT) return;
    SDL_Window* sdl_window = SDL_GetWindowFromID(event.button.windowID);
    VemoLnxEventRecord record;
    record.kind = event.type == SDL_MOUSEBUTTONDOWN ? vrx_LnxMouseDown : vrx_LnxMouseUp;
    // The modifier keys held at the click, not those held when the program reads it.
    const int held = VemoLnxSDLActivation::modifiers_of(event.button);
    record.modifiers = modifiers_of(held >= 0 ? SDL_Keymod(held) : SDL_GetModState());
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    if (sdl_window != nullptr) {
        SDL_GetWindowPosition(sdl_window, &left, &top);
        SDL_GetWindowSize(sdl_window, &width, &height);
    }
    record.h = left + event.button.x;
    record.v = top + event.button.y;
    VemoWindow* const window = window_of(sdl_window);
    if (record.kind == vrx_LnxMouseDown) {
        record.window = window;
        record.part = window != nullptr ? vrc_LnxInContent : vrc_LnxInDesk;
        const VemoLnxSDLWindow* const system = VemoLnxSDLWindow::of(sdl_window);
        if (window != nullptr && system != nullptr && event.button.y < system->bar_height())
            record.part = vrc_LnxInMenuBar;
        // The content does not hear the click that activated its window; the bar does.
        if (VemoLnxSDLActivation::activated(event.button) && record.part == vrc_LnxInContent) {
            swallowed_release_ = true;
            return;
        }
        swallowed_release_ = false;
    } else {
        if (swallowed_release_) {
            swallowed_release_ = false;
            return;
        }
        // X11 sends the release to the window of the press, wherever the mouse went.
        const bool inside =
            event.button.x >= 0 && event.button.y >= 0 && event.button.x < width && event.button.y < height;
        record.window = inside ? window : nullptr;
    }
    pending_.push_back(std::move(record));
}

void VemoLnxSDLEventSource::push_window_event(const SDL_Event& event) {
    SDL_Window* const sdl_window = SDL_GetWindowFromID(event.window.windowID);
    VemoWindow* const window = window_of(sdl_window);
    VemoLnxEventRecord record;
    record.window = window;
    record.modifiers = modifiers_of(SDL_GetModState());
    set_global_mouse(record);
    switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            if (window == nullptr) return;
            record.kind = vrx_LnxUpdate;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: {
            if (window == nullptr) return;
            if (hooks.focus_changed != nullptr) hooks.focus_changed(window);
            if (suspended_) {
                suspended_ = false;
                VemoLnxEventRecord resume;
                resume.kind = vrx_LnxOSEvent;
                resume.message = vrc_LnxSuspendResumeMessage | vrc_LnxResumeFlag;
                resume.h = record.h;
                resume.v = record.v;
                pending_.push_back(std::move(resume));
            }
            record.kind = vrx_LnxActivate;
            record.modifiers |= vrc_LnxActiveFlag;
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            if (window == nullptr) return;
            // Focus moving between two of our windows comes as a loss followed by a gain.
            bool regained = false;
            SDL_Event queued[64];
            const int n = SDL_PeepEvents(queued, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
            for (int i = 0; i < n; ++i)
                if (queued[i].window.event == SDL_WINDOWEVENT_FOCUS_GAINED &&
                    window_of_id(queued[i].window.windowID) != nullptr)
                    regained = true;
            record.kind = vrx_LnxActivate;
            pending_.push_back(record);
            if (!regained) {
                if (hooks.focus_changed != nullptr) hooks.focus_changed(nullptr);
                if (!suspended_) {
                    suspended_ = true;
                    VemoLnxEventRecord suspend;
                    suspend.kind = vrx_LnxOSEvent;
                    suspend.message = vrc_LnxSuspendResumeMessage;
                    suspend.h = record.h;
                    suspend.v = record.v;
                    pending_.push_back(std::move(suspend));
                }
            }
            return;
        }
        case SDL_WINDOWEVENT_CLOSE:
            if (window == nullptr) return;
            record.kind = vrx_LnxCloseRequested;
            break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_RESIZED: {
            if (window == nullptr || sdl_window == nullptr) return;
            int left = 0;
            int top = 0;
            int width = 0;
            int height = 0;
            SDL_GetWindowPosition(sdl_window, &left, &top);
            SDL_GetWindowSize(sdl_window, &width, &height);
            if (event.window.event == SDL_WINDOWEVENT_MOVED) {
                left = event.window.data1;
                top = event.window.data2;
            } else {
                width = event.window.data1;
                height = event.window.data2;
            }
            // The engine speaks of the content, below the window's menu bar.
            if (const VemoLnxSDLWindow* system = VemoLnxSDLWindow::of(sdl_window)) {
                top += system->bar_height();
                height = std::max(height - system->bar_height(), 0);
            }
            // The engine's own moves and resizes come back here too; only outside ones count.
            if (hooks.bounds_differ != nullptr && !hooks.bounds_differ(window, left, top, width, height))
                return;
            if (event.window.event == SDL_WINDOWEVENT_MOVED) {
                record.kind = vrx_LnxWindowMoved;
            } else {
                record.kind = vrx_LnxWindowResized;
            }
            record.width = width;
            record.height = height;
            break;
        }
        default:
            return;
    }
    pending_.push_back(std::move(record));
}

void VemoLnxSDLEventSource::push_open(std::vector<std::string> paths) {
    VemoLnxEventRecord record;
    record.kind = vrx_LnxHighLevel;
    record.request.event_class = vrc_AECoreSuite;
    record.request.event_id = vrc_AEOpenDocuments;
    record.request.paths = std::move(paths);
    set_global_mouse(record);
    pending_.push_back(std::move(record));
}
