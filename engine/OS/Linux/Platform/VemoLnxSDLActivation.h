// VemoLnxSDLActivation: which presses gave their window the focus, judged by the X server's
// clock. A filter on SDL's queue sees every event as SDL takes it in, in order and whoever reads
// the queue later (the program, or an open menu that holds events back): the server times of
// presses and of the window manager's focus offers come from the X server's own events, which
// the filter notes and keeps out of the queue (unless the host program asked SDL for them), so
// that pointer motion anywhere on the screen costs the queue nothing. A filter the host program
// set is called as it was. The same filter notes the keyboard layout of each key press, which the
// X server's key event carries and SDL's does not, and the modifier keys held at each click.
#pragma once

#include <cstdint>

struct SDL_KeyboardEvent;
struct SDL_MouseButtonEvent;
union SDL_Event;

class VemoLnxSDLActivation {
public:
    // Puts the filter on SDL's queue unless it is there: SDL forgets it when it is quit and
    // started again, and a host program may set a filter of its own over it (a host that takes
    // its filter away again, setting none or putting back the one it found, has it called no
    // more). The events already queued stay queued, in order. Nothing without SDL's events
    // running.
    static void install();
    static bool installed();

    // Whether a left press read from SDL's queue is the click that gave its window the focus:
    // the window had gained the focus since the press before, and the window manager offered it
    // the focus for this very press (or a later action) by the server's clock. A focus that
    // came earlier, however late the program read it, leaves the press to the content.
    static bool activated(const SDL_MouseButtonEvent& press);

    // The keyboard layout (XKB group) in force when the X server took the key press SDL made this
    // key event of, however long the event waited in the queue; -1 when the filter did not see
    // it (a key event that came from no X key press, or from before the filter was put on). Keys
    // that SDL's input method path sends without their X event (dead keys and the keys after
    // them) take the layout of the server's state events that came before them.
    static int layout_of(const SDL_KeyboardEvent& key);
    // The same, and the server's time of the press (for keys SDL's input method path sends,
    // that of the server's event before them), -1 when unknown: the key translator types with
    // the keymap in force then, whatever keymap the server took since (setxkbmap).
    // The X key code of the press and the server's modifier state at it (its key event's
    // state: Shift, Lock, Control, Mod1 to Mod5 and the layout), -1 where the filter did not see
    // the X event (keys SDL's input method path sends).
    struct PressState {
        int layout = -1;
        int64_t time = -1;
        int keycode = -1;
        int modifiers = -1;
    };
    static PressState press_state_of(const SDL_KeyboardEvent& key);
    // The modifier keys (SDL_Keymod) SDL had down when it queued this mouse button event, in the
    // order of the server's events, however long it waited; -1 when the filter did not see it.
    static int modifiers_of(const SDL_MouseButtonEvent& button);

private:
    // SDL's event filter: notes what the rule needs of each event SDL is about to queue, and
    // calls the filter that was set when the install named by `userdata` put it there.
    static int filter(void* userdata, SDL_Event* event);
};
