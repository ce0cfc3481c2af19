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

    // The layout of those names; empty names take XKB_DEFAULT_* and then xkbcommon's own
    // defaults. Null when xkbcommon cannot compile it.
    static std::unique_ptr<VemoLnxKeyTranslator> from_names(const std::string& layout,
                                                            const std::string& variant = std::string());
    // The keymap of the X server DISPLAY names; null when no server answers. It keeps a
    // connection to the server and follows it: each character is that of the layout (group) the
    // server has active at the call, from the keymap the server has then.
    static std::unique_ptr<VemoLnxKeyTranslator> from_display();

    // The character, 0 for none: a fixed character for editing, function and keypad keys,
    // else the active layout's at level 1 (none), 2 (shift), 3 (option) or 4 (both); an option state
    // gives a character only where the layout has a third or fourth level, and characters
    // above 0xFF give 0. Caps Lock upper-cases letters; command and control change nothing.
    uint8_t character(int code, bool shift, bool option, bool caps_lock = false) const;
    // The characters of codes 0 to 127 as character gives them without Caps Lock, with the
    // server's layout read once for the whole table (a character reads it at each call).
    std::array<uint8_t, 128> characters(bool shift, bool option) const;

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
