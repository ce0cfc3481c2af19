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

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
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

// The layouts of the rules list, and with `variants` every variant of each.
std::vector<LayoutName> rules_layouts(bool variants) {
    std::vector<LayoutName> names;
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
        std::string name;
        if (!(fields >> name)) continue;
        if (section == "layout") {
            names.push_back({name, ""});
        } else if (section == "variant" && variants) {
            std::string layout;
            fields >> layout;  // "us:"
            if (!layout.empty() && layout.back() == ':') layout.pop_back();
            if (!layout.empty()) names.push_back({layout, name});
        }
    }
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
        xkb_state_update_mask(state_, depressed, 0, caps ? mask("Lock") : 0, 0, 0, layout);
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
        for (const VemoHIDElement* e : *list)
            if (e->element_type == vrx_HIDCharacterKey)
                elements[{static_cast<const VemoLnxHIDElement_Key*>(e)->key_code, e->command_keys}] = e->key_value;
        constexpr uint16_t combinations[] = {0, vrc_CmdKeyShift, vrc_CmdKeyAlt, vrc_CmdKeyShift | vrc_CmdKeyAlt};
        for (const int code : codes) {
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

}  // namespace
