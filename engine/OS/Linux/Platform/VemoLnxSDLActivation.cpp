#include "OS/Linux/Platform/VemoLnxSDLActivation.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

// Last: Xlib's macros (None, Bool, Status...) would break the headers above.
#include <SDL_syswm.h>
#include <X11/XKBlib.h>

namespace {

// A press judged to be an activation, as it lies in SDL's queue: SDL's own time of the event
// and the rest of what it carries name it there.
struct Press {
    uint64_t serial = 0;  // 0: none
    uint32_t timestamp = 0;
    uint32_t window = 0;
    uint32_t which = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// A key press as it lies in SDL's queue, and the keyboard layout (XKB group) the X server had in
// force when the key went down.
struct TypedKey {
    uint64_t serial = 0;  // 0: none
    uint32_t timestamp = 0;
    uint32_t window = 0;
    int32_t scancode = 0;
    uint8_t repeat = 0;
    uint8_t layout = 0;
    int64_t time = -1;  // the server's time of the press (or of an event before it), -1: none
    int32_t keycode = -1;    // the X key code of the press, -1: not told
    int32_t modifiers = -1;  // the X server's modifier state at the press, -1: not told

    bool names(const SDL_KeyboardEvent& k) const {
        return timestamp == k.timestamp && window == k.windowID && scancode == int32_t(k.keysym.scancode) &&
               repeat == k.repeat;
    }
};

// A mouse button event as it lies in SDL's queue, and the modifier keys SDL had down when it
// queued it: SDL's state, read later, has taken in the key events that came after.
struct ClickedButton {
    uint64_t serial = 0;  // 0: none
    uint32_t type = 0;
    uint32_t timestamp = 0;
    uint32_t window = 0;
    uint32_t which = 0;
    uint8_t button = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint16_t modifiers = 0;

    bool names(const SDL_MouseButtonEvent& b) const {
        return type == b.type && timestamp == b.timestamp && window == b.windowID && which == b.which &&
               button == b.button && x == b.x && y == b.y;
    }
};

// Events noted as SDL queued them and not yet read, the oldest overwritten first: a user types
// and clicks on while the program is busy, and switches layouts or lets modifier keys go before
// it reads them.
template <typename Note>
struct Notes {
    Note notes[256]{};
    size_t next = 0;

    void add(const Note& note) {
        notes[next] = note;
        next = (next + 1) % std::size(notes);
    }

    // The note of an event read from the queue: events alike in all SDL tells of them are read in
    // the order they were noted, so the oldest is this one. It and those noted before it are out
    // of the queue and are forgotten. False when none.
    template <typename Event>
    bool take(const Event& event, Note& found) {
        uint64_t serial = 0;
        for (const Note& n : notes)
            if (n.serial != 0 && n.names(event) && (serial == 0 || n.serial < serial)) {
                serial = n.serial;
                found = n;
            }
        if (serial == 0) return false;
        for (Note& n : notes)
            if (n.serial != 0 && n.serial <= serial) n = Note{};
        return true;
    }
};

// The X event SDL took in last: SDL queues the events it makes of it right after telling it.
enum class SystemEvent : uint8_t { other, press, client_message, key_press };

// The filter that was there when an install put ours over it: the host program's, called as
// before. Each install gives SDL a number of its own as our filter's data, so that a host that
// set a filter over ours and takes it away by putting back the one it found (ours, with that
// install's number) has the filters called that were under it then, and never its own again.
struct Chain {
    uintptr_t install = 0;  // 0: none
    SDL_EventFilter filter = nullptr;
    void* data = nullptr;
};

struct State {
    std::mutex mutex;
    // The latest installs', the oldest overwritten first; an install older than these calls no
    // filter before ours.
    Chain chains[16]{};
    uintptr_t installs = 0;
    // The host program asked SDL for the X events itself: they stay in the queue for it.
    bool host_system_events = false;
    bool enabled_by_us = false;  // SDL was asked for them by an install of ours
    // An event type of our own that an install switches off: while it is off, SDL runs with
    // the settings that install made (SDL forgets them all when it is quit).
    Uint32 marker = 0;
    SystemEvent last = SystemEvent::other;
    uint32_t last_time = 0;  // the server's time of a press; a client message's data
    // The window that last gained the focus, until the next press, and the server time of the
    // first focus offer the window manager sent it since (its WM_TAKE_FOCUS names the time of
    // the user's action that gave the focus).
    uint32_t focus_window = 0;
    bool offered = false;
    uint32_t offered_at = 0;
    // Activations not yet read, the oldest overwritten first: presses taken out of the queue
    // by others (a flush, a host program) leave theirs here. A user who clicks back and forth
    // between windows while the program is busy leaves one for each click, all taken in at the
    // program's next read: room for far more than a person clicks meanwhile.
    Press presses[256]{};
    size_t next = 0;
    uint64_t serial = 0;
    // Key presses not yet read, the oldest overwritten first, as the presses above: a user types
    // on while the program is busy, and the layout may be switched before it reads the keys.
    uint8_t last_layout = 0;  // of the X key press taken in last
    int32_t last_keycode = -1;
    int32_t last_modifiers = -1;
    // The keyboard's layout and the server's clock as of the X event SDL takes in: the server's
    // XKB state events on SDL's own connection come in order with its key presses, also with
    // those SDL's input method path turns into key events without telling their X event.
    const void* display = nullptr;  // the connection (Display) they are asked for on
    int xkb_event = -1;             // the XKB extension's event code there, -1: none
    bool group_known = false;
    uint8_t group = 0;
    bool time_known = false;
    uint32_t time = 0;  // of the last X event with a time
    Notes<TypedKey> keys;
    Notes<ClickedButton> buttons;
};

// SDL may call the filter while the process ends, after static objects with destructors went;
// this state has none.
constinit State state;
static_assert(std::is_trivially_destructible_v<State>);

// The event this thread's filter is passing to the filter before it. A host program that set a
// filter over ours, calling ours from its own, is called from ours again once ours is put back
// over it: ours then leaves that event to its outer call.
thread_local SDL_Event* chained_event = nullptr;

// Whether server time `a` is not before `b`; the server's clock wraps after 49 days.
bool not_before(uint32_t a, uint32_t b) {
    return int32_t(a - b) >= 0;
}

bool same_press(const Press& p, const SDL_MouseButtonEvent& e) {
    return p.serial != 0 && p.timestamp == e.timestamp && p.window == e.windowID && p.which == e.which &&
           p.x == e.x && p.y == e.y;
}

// Asks the server for its keyboard's state events on SDL's connection, and reads the layout in
// force now. Called with the state locked.
void follow_keyboard(Display* display) {
    state.display = display;
    state.xkb_event = -1;
    state.group_known = false;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor)) return;
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    XkbStateRec now{};
    if (XkbGetState(display, XkbUseCoreKbd, &now) == Success) {
        state.group = uint8_t(now.group & 3);
        state.group_known = true;
    }
    state.xkb_event = event;
}

// The server's time an event of one of these kinds carries; false for other kinds.
bool server_time_of(const XEvent& x, Time& time) {
    switch (x.type) {
        case KeyPress:
        case KeyRelease:
            time = x.xkey.time;
            return true;
        case ButtonPress:
        case ButtonRelease:
            time = x.xbutton.time;
            return true;
        case MotionNotify:
            time = x.xmotion.time;
            return true;
        case EnterNotify:
        case LeaveNotify:
            time = x.xcrossing.time;
            return true;
        case PropertyNotify:
            time = x.xproperty.time;
            return true;
        default:
            return false;
    }
}

// Called with the state locked.
void note_system_event(const SDL_Event& event) {
    state.last = SystemEvent::other;
    const SDL_SysWMmsg* const message = event.syswm.msg;
    if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return;
    const XEvent& x = message->msg.x11.event;
    if (x.xany.display != nullptr && x.xany.display != state.display) follow_keyboard(x.xany.display);
    if (state.xkb_event >= 0 && x.type == state.xkb_event) {
        const XkbEvent& xkb = reinterpret_cast<const XkbEvent&>(x);
        state.time = uint32_t(xkb.any.time);
        state.time_known = true;
        if (xkb.any.xkb_type == XkbStateNotify) {
            state.group = uint8_t(xkb.state.group & 3);
            state.group_known = true;
        }
        return;
    }
    // The server's clock as of this event, for key events SDL makes without telling theirs.
    if (Time time = CurrentTime; server_time_of(x, time)) {
        state.time = uint32_t(time);
        state.time_known = true;
    }
    if (x.type == ButtonPress) {
        state.last = SystemEvent::press;
        state.last_time = uint32_t(x.xbutton.time);
    } else if (x.type == KeyPress) {
        // The state of a key event carries the group in force at the press in its bits 13 and 14.
        state.last = SystemEvent::key_press;
        state.last_layout = uint8_t((x.xkey.state >> 13) & 3u);
        state.last_keycode = int32_t(x.xkey.keycode);
        state.last_modifiers = int32_t(x.xkey.state & 0x7FFFu);
        state.group = state.last_layout;
        state.group_known = true;
    } else if (x.type == ClientMessage && x.xclient.format == 32) {
        // A window manager's protocol message carries its time second.
        state.last = SystemEvent::client_message;
        state.last_time = uint32_t(x.xclient.data.l[1]);
    }
}

// Called with the state locked; `queued`: the event goes on into SDL's queue.
void note_event(const SDL_Event& event, bool queued) {
    if ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) && queued) {
        const SDL_MouseButtonEvent& b = event.button;
        state.buttons.add(ClickedButton{++state.serial, b.type, b.timestamp, b.windowID, b.which, b.button, b.x, b.y,
                                        uint16_t(SDL_GetModState())});
    }
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            state.focus_window = event.window.windowID;
            state.offered = false;
        } else if (event.window.event == SDL_WINDOWEVENT_TAKE_FOCUS) {
            // The first offer since the window gained the focus: the window manager's word on
            // what gave it. Later ones (a manager may offer it again on each click) say nothing.
            if (event.window.windowID == state.focus_window && !state.offered &&
                state.last == SystemEvent::client_message) {
                state.offered = true;
                state.offered_at = state.last_time;
            }
        }
    } else if (event.type == SDL_KEYDOWN) {
        // SDL's key event of the X key press taken in just before it, or of one its input method
        // path took in without telling it: the layout of the state events before it.
        const bool told = state.last == SystemEvent::key_press;
        if ((told || state.group_known) && queued) {
            const SDL_KeyboardEvent& k = event.key;
            state.keys.add(TypedKey{++state.serial, k.timestamp, k.windowID, int32_t(k.keysym.scancode), k.repeat,
                                    told ? state.last_layout : state.group,
                                    state.time_known ? int64_t(state.time) : int64_t(-1),
                                    told ? state.last_keycode : -1, told ? state.last_modifiers : -1});
        }
        state.last = SystemEvent::other;
    } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
        const SDL_MouseButtonEvent& b = event.button;
        const bool activating = state.focus_window != 0 && b.windowID == state.focus_window && state.offered &&
                                state.last == SystemEvent::press && not_before(state.offered_at, state.last_time);
        state.focus_window = 0;
        state.offered = false;
        state.last = SystemEvent::other;
        if (activating && queued) {
            Press& p = state.presses[state.next];
            state.next = (state.next + 1) % std::size(state.presses);
            p = Press{++state.serial, b.timestamp, b.windowID, b.which, b.x, b.y};
        }
    }
}

}  // namespace

int VemoLnxSDLActivation::filter(void* userdata, SDL_Event* event) {
    if (event == chained_event) return 1;
    SDL_EventFilter chain = nullptr;
    void* chain_data = nullptr;
    {
        const std::lock_guard lock(state.mutex);
        if (event->type == SDL_SYSWMEVENT) {
            note_system_event(*event);
            if (!state.host_system_events) return 0;
        }
        const uintptr_t install = reinterpret_cast<uintptr_t>(userdata);
        const Chain& c = state.chains[install % std::size(state.chains)];
        if (install != 0 && c.install == install) {
            chain = c.filter;
            chain_data = c.data;
        }
    }
    // Unlocked: the host's filter may push events of its own.
    int keep = 1;
    if (chain != nullptr) {
        SDL_Event* const outer = chained_event;
        chained_event = event;
        keep = chain(chain_data, event);
        chained_event = outer;
    }
    const std::lock_guard lock(state.mutex);
    note_event(*event, keep != 0);
    return keep;
}

bool VemoLnxSDLActivation::installed() {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
    SDL_EventFilter current = nullptr;
    void* data = nullptr;
    return SDL_GetEventFilter(&current, &data) == SDL_TRUE && current == &filter;
}

void VemoLnxSDLActivation::install() {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
    SDL_EventFilter current = nullptr;
    void* current_data = nullptr;
    SDL_GetEventFilter(&current, &current_data);
    if (current == &filter) return;
    // SDL empties its queue when a filter is set: what is queued is taken out first and put
    // back after, in one read each way (a system event's message lasts until the next read).
    const int count = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    std::unique_ptr<SDL_Event[]> queued;
    if (count > 0) {
        queued.reset(new (std::nothrow) SDL_Event[size_t(count)]);
        if (queued == nullptr) return;  // the next read tries again
    }
    const bool asked = SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY) == SDL_ENABLE;
    const bool same_run = state.marker != 0 && SDL_EventState(state.marker, SDL_QUERY) == SDL_DISABLE;
    if (!same_run) {
        const Uint32 marker = SDL_RegisterEvents(1);
        state.marker = marker != Uint32(-1) ? marker : 0;
        if (state.marker != 0) SDL_EventState(state.marker, SDL_DISABLE);
    }
    uintptr_t install = 0;
    {
        const std::lock_guard lock(state.mutex);
        // Switched on by the host program, not by an earlier install of ours in this run.
        state.host_system_events = asked && !(same_run && state.enabled_by_us);
        state.enabled_by_us = !state.host_system_events;
        // A host holding our filter of an earlier run puts back none of that run's filters.
        if (!same_run)
            for (Chain& c : state.chains) c = Chain{};
        install = ++state.installs;
        state.chains[install % std::size(state.chains)] = Chain{install, current, current_data};
        // SDL may have been started again: nothing of the earlier events holds.
        state.last = SystemEvent::other;
        if (!same_run) {
            state.display = nullptr;
            state.xkb_event = -1;
            state.group_known = false;
            state.time_known = false;
        }
        state.focus_window = 0;
        state.offered = false;
    }
    const int taken = count > 0 ? SDL_PeepEvents(queued.get(), count, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) : 0;
    SDL_SetEventFilter(&filter, reinterpret_cast<void*>(install));
    if (taken > 0) SDL_PeepEvents(queued.get(), taken, SDL_ADDEVENT, 0, 0);
    // The X server's events reach the filter only while SDL is asked for them.
    if (!asked) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

int VemoLnxSDLActivation::layout_of(const SDL_KeyboardEvent& key) {
    return press_state_of(key).layout;
}

VemoLnxSDLActivation::PressState VemoLnxSDLActivation::press_state_of(const SDL_KeyboardEvent& key) {
    const std::lock_guard lock(state.mutex);
    TypedKey found;
    if (!state.keys.take(key, found)) return PressState{};
    return PressState{int(found.layout), found.time, found.keycode, found.modifiers};
}

int VemoLnxSDLActivation::modifiers_of(const SDL_MouseButtonEvent& button) {
    const std::lock_guard lock(state.mutex);
    ClickedButton found;
    return state.buttons.take(button, found) ? int(found.modifiers) : -1;
}

bool VemoLnxSDLActivation::activated(const SDL_MouseButtonEvent& press) {
    const std::lock_guard lock(state.mutex);
    // Presses alike in all SDL tells of them (one point of a window, taken in within one
    // millisecond) are read in the order they were noted: the oldest is this one.
    uint64_t found = 0;
    for (const Press& p : state.presses)
        if (same_press(p, press) && (found == 0 || p.serial < found)) found = p.serial;
    if (found == 0) return false;
    // That press and those judged before it are out of the queue.
    for (Press& p : state.presses)
        if (p.serial != 0 && p.serial <= found) p = Press{};
    return true;
}
