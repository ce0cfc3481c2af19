// Every keyboard layout of the system's XKB rules list against xkbcommon itself: for each key
// code and shift level, the character the key translator gives (the one of key events) and the
// keyboard device's elements must be xkbcommon's character for that key, in ISO-8859-1 (none
// where it is above 0xFF); a dead key followed by each letter must type what the locale's compose
// table gives; the layout of a key press is the one locked for it in a keymap of two; and every
// key that types a character has a key code. The base layouts run here; VEMO_LAYOUT_SWEEP=all
// adds every variant of every layout.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engines/VemoHIDElement.h"
#include "OS/Linux/Engines/VemoLnxHIDElement_Key.h"
#include "OS/Linux/Engines/VemoLnxHID_Keyboard.h"
#include "OS/Linux/Engines/VemoLnxInputEngine.h"
#include "OS/Linux/Platform/VemoLnxKeyTable.h"
#include "OS/Linux/Platform/VemoLnxKeyTranslator.h"
#include "fakes/VemoFakeEventSource.h"

namespace {

constexpr const char* rules_list = "/usr/share/X11/xkb/rules/evdev.lst";

struct LayoutName {
    std::string layout;
    std::string variant;
    std::string label() const { return variant.empty() ? layout : layout + "(" + variant + ")"; }
};

// Gives each line of the rules list to `take`, with the name of the "! section" it stands in.
template <typename Take>
void for_each_rules_line(Take take) {
    std::ifstream in(rules_list);
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '!') {
            section = line.substr(1);
            section.erase(0, section.find_first_not_of(' '));
            continue;
        }
        std::istringstream fields(line);
        take(section, fields);
    }
}

// The layouts of the rules list, and with `variants` every variant of each.
std::vector<LayoutName> rules_layouts(bool variants) {
    std::vector<LayoutName> names;
    for_each_rules_line([&](const std::string& section, std::istringstream& fields) {
        std::string name;
        if (!(fields >> name)) return;
        if (section == "layout") {
            names.push_back({name, ""});
        } else if (section == "variant" && variants) {
            std::string layout;
            fields >> layout;  // "us:"
            if (!layout.empty() && layout.back() == ':') layout.pop_back();
            if (!layout.empty()) names.push_back({layout, name});
        }
    });
    return names;
}

// xkbcommon's own answer, from a keymap of its own compiled from the same names.
class Reference {
public:
    Reference(xkb_context* context, const LayoutName& name) {
        xkb_rule_names names{};
        names.layout = name.layout.c_str();
        names.variant = name.variant.empty() ? nullptr : name.variant.c_str();
        keymap_ = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap_ != nullptr) state_ = xkb_state_new(keymap_);
    }
    ~Reference() {
        if (state_ != nullptr) xkb_state_unref(state_);
        if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    }
    bool ok() const { return state_ != nullptr; }
    xkb_keymap* keymap() const { return keymap_; }

    // The keysym of a key with Shift, the level-three shift (AltGr) and Caps Lock as the X
    // server's state has them, in that layout (group) locked; NoSymbol where the level-three
    // shift is held and the key has no third or fourth level.
    xkb_keysym_t keysym(xkb_keycode_t key, bool shift, bool level3, bool caps, xkb_layout_index_t layout = 0) {
        xkb_mod_mask_t depressed = 0;
        if (shift) depressed |= mask("Shift");
        if (level3) depressed |= mask("Mod5") | mask("LevelThree");
        // Num Lock on, as the keypad's digits are typed.
        xkb_state_update_mask(state_, depressed, 0, (caps ? mask("Lock") : 0) | mask("NumLock"), 0, 0, layout);
        if (level3) {
            const xkb_level_index_t level =
                xkb_state_key_get_level(state_, key, xkb_state_key_get_layout(state_, key));
            if (level != 2 && level != 3) return XKB_KEY_NoSymbol;
        }
        return xkb_state_key_get_one_sym(state_, key);
    }

    // The character of that keysym in the engine's text encoding, ISO-8859-1: 0 for none.
    static uint8_t latin1(xkb_keysym_t sym) {
        if (sym == XKB_KEY_NoSymbol) return 0;
        char utf8[16] = {};
        const int size = xkb_keysym_to_utf8(sym, utf8, sizeof(utf8));  // counts the final zero
        return latin1_of_utf8(utf8, size - 1);
    }
    static uint8_t latin1_of_utf8(const char* utf8, int size) {
        // Decoded by hand: one code point of one or two bytes, at most U+00FF.
        const auto* b = reinterpret_cast<const unsigned char*>(utf8);
        if (size == 1 && b[0] < 0x80) return b[0];
        if (size == 2 && b[0] >= 0xC0 && b[0] <= 0xC3) return uint8_t((b[0] - 0xC0) << 6 | (b[1] - 0x80));
        return 0;
    }

    uint8_t character(xkb_keycode_t key, bool shift, bool level3, bool caps, xkb_layout_index_t layout = 0) {
        return latin1(keysym(key, shift, level3, caps, layout));
    }

private:
    xkb_mod_mask_t mask(const char* name) const {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, name);
        return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << index;
    }

    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

bool is_dead(xkb_keysym_t sym) {
    char name[64] = {};
    xkb_keysym_get_name(sym, name, sizeof(name));
    return std::string(name).rfind("dead_", 0) == 0;
}

// The key codes whose character the layout decides.
std::vector<int> layout_codes() {
    std::vector<int> codes;
    for (int code = 0; code < 128; ++code)
        if (VemoLnxKeyTable::fixed_char(code) < 0 && VemoLnxKeyTable::evdev_of(code) != VemoLnxKeyTable::no_key)
            codes.push_back(code);
    return codes;
}

xkb_keycode_t xkb_key_of(int code) { return xkb_keycode_t(VemoLnxKeyTable::evdev_of(code) + 8); }

// Keys that type a character on some layouts but have no code in the desktop's numbering, which
// has no place for them: the keypad's parentheses and plus-minus sign of a few keyboards.
const std::set<int> keys_without_a_code = {118 /* KEY_KPPLUSMINUS */, 179 /* KEY_KPLEFTPAREN */,
                                           180 /* KEY_KPRIGHTPAREN */};

// The locale whose compose table a user of the layout types with, where it has one of its own.
std::string compose_locale_of(const std::string& layout) {
    static const std::map<std::string, std::string> own = {
        {"br", "pt_BR.UTF-8"}, {"gr", "el_GR.UTF-8"}, {"fi", "fi_FI.UTF-8"},
        {"cz", "cs_CZ.UTF-8"}, {"et", "am_ET.UTF-8"}, {"kh", "km_KH.UTF-8"},
    };
    const auto found = own.find(layout);
    return found != own.end() ? found->second : "en_US.UTF-8";
}

struct Tally {
    size_t layouts = 0;
    size_t keys = 0;        // key codes with their shift levels, compared through the translator
    size_t elements = 0;    // the same compared against the keyboard device's elements
    size_t sequences = 0;   // dead key and letter pairs
    size_t switched = 0;    // keys compared in a locked second layout
    std::vector<std::string> faults;

    void fault(const std::string& text) {
        if (faults.size() < 60) faults.push_back(text);
    }
};

std::string hex(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%02X", v);
    return text;
}

void sweep_layout(xkb_context* context, const LayoutName& name, Tally& tally) {
    Reference reference(context, name);
    if (!reference.ok()) return;  // the rules name a layout xkbcommon cannot build: nothing to type
    std::unique_ptr<VemoLnxKeyTranslator> translator = VemoLnxKeyTranslator::from_names(name.layout, name.variant);
    if (translator == nullptr) {
        tally.fault(name.label() + ": the translator has no keymap");
        return;
    }
    ++tally.layouts;
    const std::vector<int> codes = layout_codes();

    // Key events: every code in every state.
    for (const int code : codes) {
        for (int index = 0; index < 8; ++index) {
            const bool shift = (index & 1) != 0, option = (index & 2) != 0, caps = (index & 4) != 0;
            const uint8_t expected = reference.character(xkb_key_of(code), shift, option, caps);
            const uint8_t got = translator->character(code, shift, option, caps);
            ++tally.keys;
            if (got != expected)
                tally.fault(name.label() + ": key " + std::to_string(code) + " state " + std::to_string(index) +
                            " gives " + hex(got) + ", xkbcommon " + hex(expected));
        }
    }

    // The keyboard device: one character element per code and shift state with a character.
    {
        VemoLnxKeyTranslator::install(translator.get());
        VemoFakeEventSource source;
        ScopedEventSource installed{&source};
        VemoLnxInputEngine engine{nullptr, true, vrx_Engine_Platform};
        VemoLnxHID_Keyboard keyboard{&engine};
        VemoHumanInterfaceDevice::ElementList* list = keyboard.lock();
        std::map<std::pair<int, uint16_t>, VemoLong> elements;
        std::set<int> special;  // keys the device names as special keys (the keypad's)
        for (const VemoHIDElement* e : *list) {
            if (e->element_type == vrx_HIDCharacterKey)
                elements[{static_cast<const VemoLnxHIDElement_Key*>(e)->key_code, e->command_keys}] = e->key_value;
            else if (e->element_type == vrx_HIDSpecialKey)
                special.insert(static_cast<const VemoLnxHIDElement_Key*>(e)->key_code);
        }
        constexpr uint16_t combinations[] = {0, vrc_CmdKeyShift, vrc_CmdKeyAlt, vrc_CmdKeyShift | vrc_CmdKeyAlt};
        for (const int code : codes) {
            if (special.count(code) != 0) continue;
            for (int index = 0; index < 4; ++index) {
                const uint8_t expected = reference.character(xkb_key_of(code), (index & 1) != 0, (index & 2) != 0, false);
                const auto found = elements.find({code, combinations[index]});
                const VemoLong got = found != elements.end() ? found->second : 0;
                ++tally.elements;
                if (got != expected)
                    tally.fault(name.label() + ": the keyboard device's key " + std::to_string(code) + " state " +
                                std::to_string(index) + " is " + hex(unsigned(got)) + ", xkbcommon " + hex(expected));
            }
        }
        keyboard.unlock();
        VemoLnxKeyTranslator::install(nullptr);
    }

    // Keys that type a character must have a code.
    for (xkb_keycode_t key = 8; key < 256; ++key) {
        const int evdev = int(key) - 8;
        if (VemoLnxKeyTable::code_from_evdev(evdev) != VemoLnxKeyTable::no_key || keys_without_a_code.count(evdev) != 0)
            continue;
        for (int shift = 0; shift < 2; ++shift) {
            const uint8_t c = reference.character(key, shift != 0, false, false);
            if (c >= 0x20 && c != 0x7F)
                tally.fault(name.label() + ": the key of evdev code " + std::to_string(evdev) + " types " + hex(c) +
                            " but has no key code");
        }
    }

    // Dead keys followed by each letter, through the locale's compose table.
    const std::string locale = compose_locale_of(name.layout);
    xkb_compose_table* table = xkb_compose_table_new_from_locale(context, locale.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (table == nullptr) {
        tally.fault(locale + ": xkbcommon has no compose table");
        return;
    }
    xkb_compose_state* compose = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
    if (!translator->use_compose_locale(locale)) tally.fault(name.label() + ": the translator has no compose table");
    struct Stroke {
        int code;
        bool shift;
        xkb_keysym_t sym;
    };
    std::vector<Stroke> dead_keys;
    std::vector<Stroke> letters;
    for (const int code : codes) {
        for (int shift = 0; shift < 2; ++shift) {
            const xkb_keysym_t sym = reference.keysym(xkb_key_of(code), shift != 0, false, false);
            if (is_dead(sym)) dead_keys.push_back({code, shift != 0, sym});
            const uint8_t c = Reference::latin1(sym);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters.push_back({code, shift != 0, sym});
        }
    }
    for (const Stroke& dead : dead_keys) {
        for (const Stroke& letter : letters) {
            xkb_compose_state_reset(compose);
            xkb_compose_state_feed(compose, dead.sym);
            xkb_compose_state_feed(compose, letter.sym);
            uint8_t expected = 0;
            const xkb_compose_status status = xkb_compose_state_get_status(compose);
            if (status == XKB_COMPOSE_COMPOSED) {
                char utf8[16] = {};
                const int size = xkb_compose_state_get_utf8(compose, utf8, sizeof(utf8));
                expected = Reference::latin1_of_utf8(utf8, size);
            } else if (status == XKB_COMPOSE_COMPOSING) {
                continue;  // a longer sequence: not a dead key and a letter
            }
            VemoLnxKeyTranslator::KeyState state;
            state.shift = dead.shift;
            const uint8_t on_dead = translator->typed(dead.code, state);
            state.shift = letter.shift;
            const uint8_t got = translator->typed(letter.code, state);
            translator->typed(53, VemoLnxKeyTranslator::KeyState{});  // Escape ends what is left
            ++tally.sequences;
            if (on_dead != 0 || got != expected)
                tally.fault(name.label() + ": dead key " + std::to_string(dead.code) + " then key " +
                            std::to_string(letter.code) + (letter.shift ? " with shift" : "") + " types " +
                            hex(on_dead) + " " + hex(got) + ", the compose table of " + locale + " " + hex(expected));
        }
    }
    xkb_compose_state_unref(compose);
    xkb_compose_table_unref(table);
}

// The layout locked for a key press: a keymap of "us" and the layout, the layout's keys read in
// its group.
void sweep_switch(xkb_context* context, const LayoutName& name, Tally& tally) {
    if (name.layout == "us" && name.variant.empty()) return;
    const LayoutName pair{"us," + name.layout, name.variant.empty() ? "" : "," + name.variant};
    Reference reference(context, pair);
    if (!reference.ok() || xkb_keymap_num_layouts(reference.keymap()) < 2) return;
    std::unique_ptr<VemoLnxKeyTranslator> translator = VemoLnxKeyTranslator::from_names(pair.layout, pair.variant);
    if (translator == nullptr) return;
    for (const int code : layout_codes()) {
        for (int group = 0; group < 2; ++group) {
            for (int shift = 0; shift < 2; ++shift) {
                VemoLnxKeyTranslator::KeyState state;
                state.shift = shift != 0;
                state.layout = group;
                const uint8_t expected = reference.character(xkb_key_of(code), shift != 0, false, false, xkb_layout_index_t(group));
                const uint8_t got = translator->character(code, state);
                ++tally.switched;
                if (got != expected)
                    tally.fault(pair.layout + " in layout " + std::to_string(group) + ": key " + std::to_string(code) +
                                " gives " + hex(got) + ", xkbcommon " + hex(expected));
            }
        }
    }
}

TEST(LayoutSweepTest, EveryLayoutOfTheRulesListTypesWhatXkbcommonTypes) {
    const char* wanted = std::getenv("VEMO_LAYOUT_SWEEP");
    const bool variants = wanted != nullptr && std::string(wanted) == "all";
    const std::vector<LayoutName> names = rules_layouts(variants);
    ASSERT_GT(names.size(), 50u) << "the rules list " << rules_list << " names too few layouts";
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    ASSERT_NE(context, nullptr);
    // Layouts the rules name but the data lacks say so on the log; they are no fault of ours.
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    Tally tally;
    for (const LayoutName& name : names) {
        sweep_layout(context, name, tally);
        sweep_switch(context, name, tally);
    }
    xkb_context_unref(context);
    std::printf("layouts %zu of %zu named; keys compared %zu, keyboard device elements %zu, dead key sequences %zu, "
                "keys in a locked second layout %zu\n",
                tally.layouts, names.size(), tally.keys, tally.elements, tally.sequences, tally.switched);
    EXPECT_GT(tally.layouts, 50u);
    EXPECT_GT(tally.sequences, 0u);
    for (const std::string& fault : tally.faults) ADD_FAILURE() << fault;
}


// ---- Options and lock states: what each press gives the program ----
//
// The census is the rules list's own: every option of its "! option" section (compose:*, caps:*,
// lv3:*, kpdl:*, keypad:*, shift:*, grp:* and the rest), each over two layouts, and every layout
// (with VEMO_LAYOUT_SWEEP=all every variant) without options. In each keymap a user's keyboard is
// played on xkbcommon's own state: the Caps Lock and Num Lock keys tapped or not, Shift, right
// Alt and left Alt held or not, and then every X key code from 8 to 255 pressed. What the
// translator makes of that press, told the server's modifier state as the key event carries it,
// must be what xkbcommon's keysym says: no key event for a modifier key, the key event of an
// editing or function key for a key the layout gives that role, and otherwise the key's own code
// with the character xkbcommon types (none where the level-three shift is held and the key has
// no third level). Compose keys (the compose:* options) then start random sequences that must
// type what the locale's compose table composes.

// The options of the rules list ("caps:escape"), in its order.
std::vector<std::string> rules_options() {
    std::vector<std::string> options;
    for_each_rules_line([&](const std::string& section, std::istringstream& fields) {
        std::string name;
        if (section == "option" && (fields >> name) && name.find(':') != std::string::npos) options.push_back(name);
    });
    return options;
}

// X's own test for a modifier key's keysym (IsModifierKey of Xutil.h): Shift_L to Hyper_R, the
// ISO lock, level and group keys, Mode_switch and Num_Lock.
bool is_modifier_keysym(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) ||
           sym == XKB_KEY_Mode_switch || sym == XKB_KEY_Num_Lock;
}

// The keys of the desktop's numbering whose character is their role: the key code and character
// a keysym of that role gives, whichever key the layout puts it on.
struct RoleKey {
    xkb_keysym_t sym;
    int code;
    uint8_t character;
};
constexpr RoleKey role_keys[] = {
    {XKB_KEY_BackSpace, 51, 8},   {XKB_KEY_Tab, 48, 9},        {XKB_KEY_ISO_Left_Tab, 48, 9},
    {XKB_KEY_Return, 36, 13},     {XKB_KEY_KP_Enter, 76, 3},   {XKB_KEY_Escape, 53, 27},
    {XKB_KEY_Delete, 117, 127},   {XKB_KEY_KP_Delete, 117, 127}, {XKB_KEY_Insert, 114, 5},
    {XKB_KEY_KP_Insert, 114, 5},  {XKB_KEY_Home, 115, 1},      {XKB_KEY_KP_Home, 115, 1},
    {XKB_KEY_End, 119, 4},        {XKB_KEY_KP_End, 119, 4},    {XKB_KEY_Prior, 116, 11},
    {XKB_KEY_KP_Prior, 116, 11},  {XKB_KEY_Next, 121, 12},     {XKB_KEY_KP_Next, 121, 12},
    {XKB_KEY_Left, 123, 28},      {XKB_KEY_KP_Left, 123, 28},  {XKB_KEY_Right, 124, 29},
    {XKB_KEY_KP_Right, 124, 29},  {XKB_KEY_Down, 125, 31},     {XKB_KEY_KP_Down, 125, 31},
    {XKB_KEY_Up, 126, 30},        {XKB_KEY_KP_Up, 126, 30},    {XKB_KEY_F1, 122, 16},
    {XKB_KEY_F2, 120, 16},        {XKB_KEY_F3, 99, 16},        {XKB_KEY_F4, 118, 16},
    {XKB_KEY_F5, 96, 16},         {XKB_KEY_F6, 97, 16},        {XKB_KEY_F7, 98, 16},
    {XKB_KEY_F8, 100, 16},        {XKB_KEY_F9, 101, 16},       {XKB_KEY_F10, 109, 16},
    {XKB_KEY_F11, 103, 16},       {XKB_KEY_F12, 111, 16},      {XKB_KEY_F13, 105, 16},
    {XKB_KEY_F14, 107, 16},       {XKB_KEY_F15, 113, 16},
};

const RoleKey* role_of(xkb_keysym_t sym) {
    for (const RoleKey& r : role_keys)
        if (r.sym == sym) return &r;
    return nullptr;
}

// X key codes of the keys a user plays with here (evdev + 8).
constexpr xkb_keycode_t caps_key = 66, num_lock_key = 77, left_shift_key = 50, right_alt_key = 108,
                        left_alt_key = 64;

// A keyboard in the hands of a user: xkbcommon's state fed with real key presses.
class Played {
public:
    Played(xkb_keymap* keymap, const std::vector<xkb_keycode_t>& tapped, const std::vector<xkb_keycode_t>& held)
        : keymap_(keymap), state_(xkb_state_new(keymap)) {
        for (const xkb_keycode_t key : tapped) {
            xkb_state_update_key(state_, key, XKB_KEY_DOWN);
            xkb_state_update_key(state_, key, XKB_KEY_UP);
        }
        for (const xkb_keycode_t key : held) xkb_state_update_key(state_, key, XKB_KEY_DOWN);
        // The real modifiers the level-three shift stands for.
        xkb_state* probe = xkb_state_new(keymap);
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, "LevelThree");
        if (index != XKB_MOD_INVALID) {
            xkb_state_update_mask(probe, xkb_mod_mask_t(1) << index, 0, 0, 0, 0, 0);
            level3_ = xkb_state_serialize_mods(probe, XKB_STATE_MODS_EFFECTIVE) & 0xFF;
        }
        xkb_state_unref(probe);
    }
    ~Played() { xkb_state_unref(state_); }
    Played(const Played&) = delete;
    Played& operator=(const Played&) = delete;

    // The modifier state of a key event now, as the X server sends it.
    int server_state() const {
        const xkb_mod_mask_t mods = xkb_state_serialize_mods(state_, XKB_STATE_MODS_EFFECTIVE) & 0xFF;
        const xkb_layout_index_t layout = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
        return int(mods | (layout & 3u) << 13);
    }
    xkb_layout_index_t layout() const { return xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE); }
    bool control() const { return (server_state() & 4) != 0; }
    xkb_keysym_t keysym(xkb_keycode_t key) const { return xkb_state_key_get_one_sym(state_, key); }

    // What the program must get of a press of the key now.
    VemoLnxKeyTranslator::Press expected(xkb_keycode_t key) const {
        VemoLnxKeyTranslator::Press press;
        const xkb_keysym_t sym = keysym(key);
        const int own = VemoLnxKeyTable::code_from_x11_keycode(int(key));
        const bool own_key = own != VemoLnxKeyTable::no_key && (own < 55 || own > 59);
        if (is_modifier_keysym(sym)) return press;
        if (const RoleKey* role = role_of(sym)) {
            press.code = own_key ? own : role->code;
            press.character = role->character;
            return press;
        }
        if (sym == XKB_KEY_NoSymbol || sym == XKB_KEY_Multi_key || is_dead(sym)) {
            if (own_key) press.code = own;
            return press;
        }
        if (own == VemoLnxKeyTable::no_key) return press;
        press.code = own;
        // The function row types its own character whatever the layout calls its keys
        // (XF86Tools on F13).
        if (VemoLnxKeyTable::fixed_char(own) == 16 && xkb_state_key_get_utf32(state_, key) == 0) {
            press.character = 16;
            return press;
        }
        if ((server_state() & int(level3_)) != 0 && level3_ != 0) {
            const xkb_level_index_t level = xkb_state_key_get_level(state_, key, xkb_state_key_get_layout(state_, key));
            if (level != 2 && level != 3) return press;
        }
        char utf8[16] = {};
        const int size = xkb_state_key_get_utf8(state_, key, utf8, sizeof(utf8));
        press.character = Reference::latin1_of_utf8(utf8, size);
        return press;
    }

    xkb_keymap* keymap() const { return keymap_; }

private:
    xkb_keymap* keymap_;
    xkb_state* state_;
    xkb_mod_mask_t level3_ = 0;
};

// The key state the event source gives the translator for a press in that state: what SDL
// tells of the modifier keys held, and the server's own state of the key event.
VemoLnxKeyTranslator::KeyState key_state_of(const Played& played, const std::vector<xkb_keycode_t>& held) {
    VemoLnxKeyTranslator::KeyState state;
    for (const xkb_keycode_t key : held) {
        if (key == left_shift_key) state.shift = true;
        if (key == right_alt_key || key == left_alt_key) state.option = true;
    }
    state.modifiers = played.server_state();
    state.caps_lock = (state.modifiers & 2) != 0;
    state.layout = int(played.layout());
    return state;
}

struct OptionTally {
    size_t keymaps = 0;
    size_t presses = 0;
    size_t sequences = 0;
    std::set<std::string> groups;  // option groups reached
    std::vector<std::string> faults;
    std::map<std::string, size_t> faults_by_group;

    // A few of each group's faults are told, and how many it has.
    void fault(const std::string& group, const std::string& text) {
        if (++faults_by_group[group] <= 6) faults.push_back(text);
    }
};

std::string press_text(const VemoLnxKeyTranslator::Press& p) {
    return p.code == VemoLnxKeyTable::no_key ? std::string("no event") : "code " + std::to_string(p.code) + " char " + hex(p.character);
}

// The compose key's sequences: random pairs of the keymap's ASCII keys after the key whose keysym
// is Multi_key, against the compose table of en_US.UTF-8.
void sweep_compose_key(const Played& plain, const LayoutName& name, const std::string& options,
                       VemoLnxKeyTranslator& translator, xkb_compose_table* table, std::mt19937& random,
                       OptionTally& tally) {
    xkb_keycode_t compose_key = 0;
    for (xkb_keycode_t key = 8; key < 256 && compose_key == 0; ++key)
        if (plain.keysym(key) == XKB_KEY_Multi_key) compose_key = key;
    if (compose_key == 0) return;
    std::vector<xkb_keycode_t> typing;
    for (xkb_keycode_t key = 8; key < 256; ++key) {
        const xkb_keysym_t sym = plain.keysym(key);
        if (sym > 0x20 && sym < 0x7F && VemoLnxKeyTable::code_from_x11_keycode(int(key)) != VemoLnxKeyTable::no_key)
            typing.push_back(key);
    }
    if (typing.empty()) return;
    xkb_compose_state* compose = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
    const std::vector<xkb_keycode_t> none;
    const VemoLnxKeyTranslator::KeyState state = key_state_of(plain, none);
    // Random pairs until 40 are sequences of the table (most pairs are none).
    int found = 0;
    for (int run = 0; run < 4000 && found < 40; ++run) {
        const xkb_keycode_t first = typing[random() % typing.size()], second = typing[random() % typing.size()];
        xkb_compose_state_reset(compose);
        xkb_compose_state_feed(compose, XKB_KEY_Multi_key);
        xkb_compose_state_feed(compose, plain.keysym(first));
        if (xkb_compose_state_get_status(compose) != XKB_COMPOSE_COMPOSING) continue;
        xkb_compose_state_feed(compose, plain.keysym(second));
        if (xkb_compose_state_get_status(compose) != XKB_COMPOSE_COMPOSED) continue;
        char utf8[16] = {};
        const int size = xkb_compose_state_get_utf8(compose, utf8, sizeof(utf8));
        const uint8_t expected = Reference::latin1_of_utf8(utf8, size);
        ++found;
        translator.typed(53, VemoLnxKeyTranslator::KeyState{});  // Escape: nothing begun
        const VemoLnxKeyTranslator::Press on_compose = translator.press(int(compose_key), state);
        const VemoLnxKeyTranslator::Press on_first = translator.press(int(first), state);
        const VemoLnxKeyTranslator::Press on_second = translator.press(int(second), state);
        ++tally.sequences;
        if (on_compose.character != 0 || on_first.character != 0 || on_second.character != expected ||
            on_second.code == VemoLnxKeyTable::no_key)
            tally.fault("compose", name.label() + " " + options + ": Compose (X key " + std::to_string(compose_key) +
                                       ") then X keys " + std::to_string(first) + " " + std::to_string(second) +
                                       " give " + hex(on_compose.character) + " " + hex(on_first.character) + " " +
                                       press_text(on_second) + ", the compose table " + hex(expected));
    }
    xkb_compose_state_unref(compose);
}

void sweep_keymap(xkb_context* context, const LayoutName& name, const std::string& options, xkb_compose_table* table,
                  std::mt19937& random, OptionTally& tally) {
    xkb_rule_names names{};
    names.layout = name.layout.c_str();
    names.variant = name.variant.empty() ? nullptr : name.variant.c_str();
    names.options = options.empty() ? nullptr : options.c_str();
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) return;  // the rules name what the data lacks: nothing to type
    std::unique_ptr<VemoLnxKeyTranslator> translator = VemoLnxKeyTranslator::from_names(name.layout, name.variant, options);
    const std::string group = options.empty() ? std::string("layout") : options.substr(0, options.find(':'));
    const std::string label = name.label() + (options.empty() ? "" : " " + options);
    if (translator == nullptr) {
        tally.fault(group, label + ": the translator has no keymap");
        xkb_keymap_unref(keymap);
        return;
    }
    translator->use_compose_locale("en_US.UTF-8");
    ++tally.keymaps;
    tally.groups.insert(group);
    const std::vector<std::vector<xkb_keycode_t>> taps = {{}, {caps_key}, {num_lock_key}, {caps_key, num_lock_key}};
    const std::vector<std::vector<xkb_keycode_t>> holds = {
        {}, {left_shift_key}, {right_alt_key}, {left_alt_key}, {left_shift_key, right_alt_key}};
    for (const auto& tapped : taps) {
        for (const auto& held : holds) {
            const Played played(keymap, tapped, held);
            if (played.control()) continue;  // shortcuts: the command key's own rule
            const VemoLnxKeyTranslator::KeyState state = key_state_of(played, held);
            for (xkb_keycode_t key = 8; key < 256; ++key) {
                if (std::find(held.begin(), held.end(), key) != held.end()) continue;
                translator->typed(53, VemoLnxKeyTranslator::KeyState{});  // Escape: nothing begun
                const VemoLnxKeyTranslator::Press expected = played.expected(key);
                const VemoLnxKeyTranslator::Press got = translator->press(int(key), state);
                ++tally.presses;
                if (got.code != expected.code || got.character != expected.character) {
                    std::string how = "state " + hex(unsigned(state.modifiers));
                    for (const xkb_keycode_t t : tapped) how += " tapped " + std::to_string(t);
                    for (const xkb_keycode_t h : held) how += " held " + std::to_string(h);
                    char sym[64] = {};
                    xkb_keysym_get_name(played.keysym(key), sym, sizeof(sym));
                    tally.fault(group, label + ": X key " + std::to_string(key) + " (" + sym + ") in " + how + " gives " +
                                           press_text(got) + ", xkbcommon " + press_text(expected));
                }
            }
        }
    }
    const Played plain(keymap, {}, {});
    sweep_compose_key(plain, name, options, *translator, table, random, tally);
    xkb_keymap_unref(keymap);
}

TEST(LayoutSweepTest, EveryOptionOfTheRulesListInEveryLockStateGivesWhatXkbcommonTypes) {
    const char* wanted = std::getenv("VEMO_LAYOUT_SWEEP");
    const bool variants = wanted != nullptr && std::string(wanted) == "all";
    const std::vector<LayoutName> layouts = rules_layouts(false);
    const std::vector<LayoutName> names = rules_layouts(variants);
    const std::vector<std::string> options = rules_options();
    ASSERT_GT(options.size(), 100u) << "the rules list " << rules_list << " names too few options";
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    ASSERT_NE(context, nullptr);
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    xkb_compose_table* table = xkb_compose_table_new_from_locale(context, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    ASSERT_NE(table, nullptr);
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    OptionTally tally;
    for (const LayoutName& name : names) sweep_keymap(context, name, "", table, random, tally);
    // Each option over US and one other layout, in turn through the rules list's layouts.
    for (size_t i = 0; i < options.size(); ++i) {
        sweep_keymap(context, LayoutName{"us", ""}, options[i], table, random, tally);
        sweep_keymap(context, layouts[1 + i % (layouts.size() - 1)], options[i], table, random, tally);
    }
    xkb_compose_table_unref(table);
    xkb_context_unref(context);
    std::string groups;
    for (const std::string& g : tally.groups) groups += " " + g;
    std::printf("seed %u; keymaps %zu (%zu layouts, %zu options); presses compared %zu, compose sequences %zu; "
                "option groups reached:%s\n",
                seed, tally.keymaps, names.size(), options.size(), tally.presses, tally.sequences, groups.c_str());
    for (const auto& [group, count] : tally.faults_by_group) std::printf("  faults in %s: %zu\n", group.c_str(), count);
    EXPECT_GT(tally.keymaps, 300u);
    EXPECT_GT(tally.sequences, 0u);
    for (const std::string& fault : tally.faults) ADD_FAILURE() << fault;
}


// ---- Every locale: dead keys and Compose through the compose table the desktop types with there ----
//
// The census: the system's locales (`locale -a`) and every locale the X compose tables are listed
// for (compose.dir), UTF-8 and 8-bit alike. In each, random dead key and letter pairs of the US
// international layout, and random Compose sequences on its right Alt key, must type what the
// locale's compose table composes; xkbcommon reads only
// UTF-8 tables, so an 8-bit locale types with its UTF-8 twin's (de_DE.UTF-8 for de_DE.ISO8859-1),
// else with C's, which hold the same sequences for the characters the engine types.

constexpr const char* compose_list = "/usr/share/X11/locale/compose.dir";

std::vector<std::string> system_locales() {
    std::set<std::string> names;
    if (FILE* pipe = popen("locale -a 2>/dev/null", "r")) {
        char line[256];
        while (std::fgets(line, sizeof(line), pipe) != nullptr) {
            std::string name(line);
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
            if (!name.empty()) names.insert(name);
        }
        pclose(pipe);
    }
    std::ifstream in(compose_list);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, name;
        if (fields >> file >> name) names.insert(name);
    }
    return {names.begin(), names.end()};
}

// The locale's UTF-8 twin: its language and territory with the UTF-8 code set.
std::string utf8_twin(const std::string& locale) {
    const std::string base = locale.substr(0, locale.find_first_of(".@"));
    return base + ".UTF-8";
}

TEST(LayoutSweepTest, DeadKeysAndComposeTypeInEveryLocaleWhatTheLocalesComposeTableHas) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    ASSERT_NE(context, nullptr);
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    const std::vector<std::string> locales = system_locales();
    ASSERT_GT(locales.size(), 100u) << "too few locales in locale -a and " << compose_list;
    // US international with Compose on the right Alt key (X key 108).
    std::unique_ptr<VemoLnxKeyTranslator> translator = VemoLnxKeyTranslator::from_names("us", "intl", "compose:ralt");
    ASSERT_NE(translator, nullptr);
    Reference reference(context, LayoutName{"us", "intl"});
    ASSERT_TRUE(reference.ok());
    constexpr int compose_key = 108;
    std::vector<std::pair<int, bool>> dead_keys, letters, typing;
    for (const int code : layout_codes())
        for (int shift = 0; shift < 2; ++shift) {
            const xkb_keysym_t sym = reference.keysym(xkb_key_of(code), shift != 0, false, false);
            if (is_dead(sym)) dead_keys.emplace_back(code, shift != 0);
            const uint8_t c = Reference::latin1(sym);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ') letters.emplace_back(code, shift != 0);
            if (c > 0x20 && c < 0x7F) typing.emplace_back(code, shift != 0);
        }
    ASSERT_FALSE(dead_keys.empty());
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::map<std::string, xkb_compose_table*> tables;  // by the locale whose table it is
    size_t sequences = 0, compose_sequences = 0, eight_bit = 0;
    std::vector<std::string> faults;
    for (const std::string& locale : locales) {
        std::string source = locale;
        xkb_compose_table* table = nullptr;
        for (const std::string& candidate : {locale, utf8_twin(locale), std::string("C")}) {
            auto found = tables.find(candidate);
            if (found == tables.end())
                found = tables.emplace(candidate, xkb_compose_table_new_from_locale(context, candidate.c_str(),
                                                                                    XKB_COMPOSE_COMPILE_NO_FLAGS))
                            .first;
            if (found->second != nullptr) {
                table = found->second;
                source = candidate;
                break;
            }
        }
        ASSERT_NE(table, nullptr) << locale;
        if (source != locale) ++eight_bit;
        if (!translator->use_compose_locale(locale)) {
            if (faults.size() < 60) faults.push_back(locale + ": the translator has no compose table");
            continue;
        }
        xkb_compose_state* compose = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
        for (int run = 0; run < 12; ++run) {
            const auto dead = dead_keys[random() % dead_keys.size()];
            const auto letter = letters[random() % letters.size()];
            xkb_compose_state_reset(compose);
            xkb_compose_state_feed(compose, reference.keysym(xkb_key_of(dead.first), dead.second, false, false));
            xkb_compose_state_feed(compose, reference.keysym(xkb_key_of(letter.first), letter.second, false, false));
            // No sequence of the table: the letter types itself.
            uint8_t expected = Reference::latin1(reference.keysym(xkb_key_of(letter.first), letter.second, false, false));
            const xkb_compose_status status = xkb_compose_state_get_status(compose);
            if (status == XKB_COMPOSE_COMPOSING) continue;
            if (status == XKB_COMPOSE_CANCELLED) expected = 0;
            if (status == XKB_COMPOSE_COMPOSED) {
                char utf8[16] = {};
                const int size = xkb_compose_state_get_utf8(compose, utf8, sizeof(utf8));
                expected = Reference::latin1_of_utf8(utf8, size);
            }
            translator->typed(53, VemoLnxKeyTranslator::KeyState{});
            VemoLnxKeyTranslator::KeyState state;
            state.shift = dead.second;
            const uint8_t on_dead = translator->typed(dead.first, state);
            state.shift = letter.second;
            const uint8_t got = translator->typed(letter.first, state);
            ++sequences;
            if ((on_dead != 0 || got != expected) && faults.size() < 60)
                faults.push_back(locale + ": dead key " + std::to_string(dead.first) + " then key " +
                                 std::to_string(letter.first) + " type " + hex(on_dead) + " " + hex(got) +
                                 ", the compose table of " + source + " " + hex(expected));
        }
        // Compose and two keys, random pairs until 6 are sequences of the table.
        int found = 0;
        for (int run = 0; run < 600 && found < 6; ++run) {
            const auto first = typing[random() % typing.size()], second = typing[random() % typing.size()];
            const xkb_keysym_t first_sym = reference.keysym(xkb_key_of(first.first), first.second, false, false);
            const xkb_keysym_t second_sym = reference.keysym(xkb_key_of(second.first), second.second, false, false);
            xkb_compose_state_reset(compose);
            xkb_compose_state_feed(compose, XKB_KEY_Multi_key);
            xkb_compose_state_feed(compose, first_sym);
            if (xkb_compose_state_get_status(compose) != XKB_COMPOSE_COMPOSING) continue;
            xkb_compose_state_feed(compose, second_sym);
            if (xkb_compose_state_get_status(compose) != XKB_COMPOSE_COMPOSED) continue;
            ++found;
            char utf8[16] = {};
            const int size = xkb_compose_state_get_utf8(compose, utf8, sizeof(utf8));
            const uint8_t expected = Reference::latin1_of_utf8(utf8, size);
            translator->typed(53, VemoLnxKeyTranslator::KeyState{});
            const uint8_t on_compose = translator->press(compose_key, VemoLnxKeyTranslator::KeyState{}).character;
            VemoLnxKeyTranslator::KeyState state;
            state.shift = first.second;
            const uint8_t on_first = translator->typed(first.first, state);
            state.shift = second.second;
            const uint8_t got = translator->typed(second.first, state);
            ++compose_sequences;
            if ((on_compose != 0 || on_first != 0 || got != expected) && faults.size() < 60)
                faults.push_back(locale + ": Compose, key " + std::to_string(first.first) + ", key " +
                                 std::to_string(second.first) + " type " + hex(on_compose) + " " + hex(on_first) +
                                 " " + hex(got) + ", the compose table of " + source + " " + hex(expected));
        }
        xkb_compose_state_unref(compose);
    }
    for (auto& [name, table] : tables)
        if (table != nullptr) xkb_compose_table_unref(table);
    xkb_context_unref(context);
    std::printf("seed %u; locales %zu (%zu without a UTF-8 table of their own); dead key sequences %zu, Compose "
                "sequences %zu\n",
                seed, locales.size(), eight_bit, sequences, compose_sequences);
    EXPECT_GT(sequences, locales.size());
    EXPECT_GT(compose_sequences, locales.size());
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

}  // namespace
