// VemoLnxKeyTable: the engine's key codes 0-127 (the numbering the keyboard device and the
// event records use) against SDL's scancodes and the kernel's evdev codes, both ways. A host
// maps its native key codes through it (an X11 keycode is the evdev code + 8). Left and right
// modifier keys share one code.
#pragma once

#include <cstdint>

class VemoLnxKeyTable {
public:
    static constexpr int no_key = -1;

    // The key code of an SDL scancode or evdev code; no_key for keys without one.
    static int code_from_scancode(int sdl_scancode);
    static int code_from_evdev(int evdev_code);
    static int code_from_x11_keycode(int x11_keycode) { return code_from_evdev(x11_keycode - 8); }

    // The evdev code of an SDL scancode, the right-hand modifiers' own and that of a few keys
    // without a code (Menu); no_key for others.
    static int evdev_from_scancode(int sdl_scancode);

    // Whether the code is a modifier key's (Command, Shift, Caps Lock, Option, Control).
    static bool is_modifier(int code) { return code >= 55 && code <= 59; }

    // The (left) scancode or evdev code of a key code; no_key for codes without a key.
    static int scancode_of(int code);
    static int evdev_of(int code);
    // The right-hand twin of a modifier key's scancode, no_key for other keys.
    static int second_scancode_of(int code);

    // The character a key gives whatever the layout says (control characters of the editing
    // and function keys and of the keypad's Enter), or -1 when the layout decides; 0 for codes
    // without a key.
    static int fixed_char(int code);
    // The code of the editing or function key of an X keysym (BackSpace, KP_Left, F5), whichever
    // key the layout gives it to; no_key for other keysyms.
    static int code_of_keysym(uint32_t keysym);
};
