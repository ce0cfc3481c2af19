// VemoLnxKeyTranslator: the character (ISO-8859-1) a key code gives under the shift and option
// state, from the keyboard layout through xkbcommon: the X server's keymap and its active layout
// when DISPLAY names a server that answers, else the layout named by XKB_DEFAULT_* ("us" by
// default).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class VemoLnxKeyTranslator {
public:
    ~VemoLnxKeyTranslator();
    VemoLnxKeyTranslator(const VemoLnxKeyTranslator&) = delete;
    VemoLnxKeyTranslator& operator=(const VemoLnxKeyTranslator&) = delete;

    // The layout of those names, with those options ("compose:ralt,caps:escape"); empty names
    // take XKB_DEFAULT_* and then xkbcommon's own defaults. Null when xkbcommon cannot compile it.
    static std::unique_ptr<VemoLnxKeyTranslator> from_names(const std::string& layout,
                                                            const std::string& variant = std::string(),
                                                            const std::string& options = std::string());
    // The keymap of the X server DISPLAY names; null when no server answers. It keeps a
    // connection to the server and follows it: each character is that of the layout (group) the
    // server has active at the call, from the keymap the server has then.
    static std::unique_ptr<VemoLnxKeyTranslator> from_display();

    // What a key is typed with besides its code.
    struct KeyState {
        bool shift = false;
        bool option = false;
        bool caps_lock = false;
        // Num Lock is on: the keypad types its digits (where the layout's keypad has them).
        bool num_lock = true;
        // The command or control key is held: a key whose layout gives no Latin letter takes the
        // letter of the first layout of the keymap that gives one (and a key whose layout gives no
        // character at all the character of the first that gives one), as shortcuts are typed
        // whatever layout is active.
        bool command = false;
        // The layout (group) in force when the key was pressed, as the X server's key event
        // tells it; negative: the one the server has active at the call.
        int layout = -1;
        // The X server's time of the press (its key event's, or a time before it): the keymap
        // the server had then, when it took another since (setxkbmap loads a new keymap where a
        // layout switch locks a group); negative: the keymap the server has at the call.
        int64_t time = -1;
        // The X server's modifier state at the press, as its key event carries it (Shift 1, Lock
        // 2, Control 4, Mod1 to Mod5 8 to 128, the layout in bits 13 and 14); negative: unknown,
        // and the fields above stand for it.
        int modifiers = -1;
    };

    // The character, 0 for none: a fixed character for editing and function keys, else the
    // layout's at level 1 (none), 2 (shift), 3 (option) or 4 (both); with the level-three shift
    // (option) a key gives a character only where the layout has a third or fourth level, and
    // characters above 0xFF give 0. Caps Lock upper-cases letters.
    uint8_t character(int code, const KeyState& state) const;
    // The same in the server's active layout, without the command key's rule.
    uint8_t character(int code, bool shift, bool option, bool caps_lock = false) const {
        return character(code, KeyState{shift, option, caps_lock});
    }

    // The character a key press types after the presses before it, as the desktop's other
    // programs type it: dead keys and compose sequences go through the compose table of the
    // locale (see use_compose_locale). A key that starts or continues a sequence types none; the
    // key that ends it types the composed character (none when it is above 0xFF); a key that no
    // sequence continues ends it and types none, as the compose table has it. Otherwise, and for
    // keys with the command key or with fixed characters (which end a sequence), the same as
    // character.
    uint8_t typed(int code, const KeyState& state) const;
    // What a press of the key of that X key code gives the program: the code of its key event
    // and the character typed (see typed), from the key's keysym in the state given (the
    // server's modifiers where known: Shift Lock, the level-three shift of whichever key the
    // layout gives it, Num Lock; a plain Alt selects no level). A key the layout makes a modifier
    // (Shift Lock, AltGr, a group switch, Num Lock) gives no event (code no_key); one it makes an
    // editing or function key (BackSpace or Escape on Caps Lock, the keypad's arrows with Num
    // Lock off) gives that key's character, with its own code or, on a modifier key or a key
    // without a code, that key's code; a dead key or Compose key on a key without a code of its
    // own (or on a modifier key) begins a sequence without an event.
    struct Press {
        int code = -1;
        uint8_t character = 0;
    };
    Press press(int x11_keycode, const KeyState& state) const;

    // The compose table of that locale ("fr_FR.UTF-8") for typed, in place of the one named by
    // LC_ALL, LC_CTYPE or LANG (else "C"); the sequence begun is dropped. A locale whose table
    // xkbcommon cannot read (the 8-bit ones) takes its UTF-8 twin's, else C's. False when there is
    // none of these: then no key composes.
    bool use_compose_locale(const std::string& locale) const;

    // The characters of codes 0 to 127 as character gives them without Caps Lock, in the four
    // states indexed by shift (1) and option (2), with the server's keymap and layout read once
    // for all four tables (a character reads them at each call).
    using Table = std::array<uint8_t, 128>;
    std::array<Table, 4> character_tables() const;

    bool from_server() const { return from_server_; }


    // The process's translator, made on first use (from the display, else from the names).
    static const VemoLnxKeyTranslator& installed();
    // Installs a translator the caller keeps alive; null goes back to the process's own.
    static void install(const VemoLnxKeyTranslator* translator);

private:
    struct Keymap;
    explicit VemoLnxKeyTranslator(std::unique_ptr<Keymap> keymap, bool from_server);

    std::unique_ptr<Keymap> keymap_;
    bool from_server_;
};
