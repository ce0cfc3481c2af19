#include "OS/Linux/Platform/VemoLnxKeyTranslator.h"

#include <xcb/xcb.h>
// The XKB header names a member `explicit`, a keyword of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

#include "OS/Linux/Platform/VemoLnxKeyTable.h"

struct VemoLnxKeyTranslator::Keymap {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    xkb_mod_mask_t shift = 0;
    xkb_mod_mask_t level3 = 0;
    xkb_mod_mask_t lock = 0;
    xkb_mod_mask_t num_lock = 0;
    xkb_mod_mask_t level3_real = 0;  // the real modifiers (Mod5) the level-three shift stands for

    // With a server: the connection the keymap came from, kept open so that each character
    // takes the layout the server has active then, and a new keymap when the server gets one.
    xcb_connection_t* connection = nullptr;
    int32_t device = -1;
    uint8_t xkb_event_base = 0;
    xkb_layout_index_t layout = 0;  // the server's active layout, as last read
    std::mutex mutex;

    // Keymaps the server had before, for keys pressed under them and read later, the oldest
    // first, each with the server time from which it was in force.
    struct Kept {
        uint32_t since = 0;
        xkb_keymap* keymap = nullptr;
        xkb_state* state = nullptr;
        xkb_mod_mask_t shift = 0, level3 = 0, lock = 0, num_lock = 0, level3_real = 0;
    };
    static constexpr size_t kept_limit = 8;
    std::deque<Kept> kept;
    uint32_t since = 0;    // the server time from which the keymap in use is in force
    bool timed = false;    // since is known (a keymap of the server taken after a change)

    // The compose table of the locale and the sequence typed so far, made at the first typed key.
    xkb_compose_table* compose_table = nullptr;
    xkb_compose_state* compose = nullptr;
    bool compose_chosen = false;

    ~Keymap() {
        drop_compose();
        for (Kept& k : kept) unref(k);
        release();
        if (context != nullptr) xkb_context_unref(context);
        if (connection != nullptr) xcb_disconnect(connection);
    }

    void release() {
        if (state != nullptr) xkb_state_unref(state);
        if (keymap != nullptr) xkb_keymap_unref(keymap);
        state = nullptr;
        keymap = nullptr;
    }

    // Takes the keymap over; false when there is none.
    bool adopt(xkb_keymap* map) {
        keymap = map;
        if (keymap == nullptr) return false;
        state = xkb_state_new(keymap);
        if (state == nullptr) return false;
        shift = mask_of(XKB_MOD_NAME_SHIFT);
        lock = mask_of(XKB_MOD_NAME_CAPS);
        // AltGr is the level-3 shift of every layout that has a third level.
        level3 = mask_of("LevelThree");
        if (level3 == 0) level3 = mask_of("Mod5");
        num_lock = mask_of("NumLock");
        if (num_lock == 0) num_lock = mask_of("Mod2");
        // The X server's key events carry real modifiers only.
        xkb_state_update_mask(state, level3, 0, 0, 0, 0, 0);
        level3_real = xkb_state_serialize_mods(state, XKB_STATE_MODS_EFFECTIVE) & real_mods;
        xkb_state_update_mask(state, 0, 0, 0, 0, 0, 0);
        return true;
    }

    // Shift, Lock, Control and Mod1 to Mod5: the modifiers of the X server's key events.
    static constexpr xkb_mod_mask_t real_mods = 0xFF;
    static constexpr xkb_mod_mask_t real_control = 0x04;

    // The modifiers and layout a key is typed with. Control is left out: the command key's rule
    // stands for it.
    struct Typing {
        xkb_mod_mask_t mods = 0;
        int layout = -1;  // negative: the server's, as last read
    };
    Typing typing_of(const VemoLnxKeyTranslator::KeyState& key) const {
        Typing t;
        if (key.modifiers >= 0) {
            // The server's own state at the press: Shift Lock, the level-three shift of
            // whichever key the layout gives it, Num Lock, and no level from a plain Alt key.
            t.mods = xkb_mod_mask_t(key.modifiers) & real_mods & ~real_control;
            t.layout = key.layout >= 0 ? key.layout : int((unsigned(key.modifiers) >> 13) & 3u);
        } else {
            if (key.shift) t.mods |= shift;
            if (key.option) t.mods |= level3;
            if (key.caps_lock) t.mods |= lock;
            if (key.num_lock) t.mods |= num_lock;
            t.layout = key.layout;
        }
        return t;
    }

    xkb_mod_mask_t mask_of(const char* name) const {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
        return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1u) << index;
    }

    // The server's keymap and the layout it has active now. The reply to the state request
    // comes after every event the server sent before it, so a keymap the server took before
    // the layout was read is the one the layout is read with. Without an answer (the server
    // went away) the last keymap and layout stay.
    void follow_server() {
        if (connection == nullptr || xcb_connection_has_error(connection) != 0) return;
        xcb_xkb_get_state_reply_t* reply = xcb_xkb_get_state_reply(
            connection, xcb_xkb_get_state(connection, xcb_xkb_device_spec_t(device)), nullptr);
        bool new_keymap = false;
        uint32_t changed_at = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) {
            if ((event->response_type & 0x7f) == xkb_event_base) {
                const auto* notify = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t*>(event);
                if ((notify->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || notify->xkbType == XCB_XKB_MAP_NOTIFY) &&
                    notify->deviceID == uint8_t(device)) {
                    // The keymap read now is the one the last change left: keys pressed before that
                    // change are typed with the keymap kept from before (the server's keymaps
                    // between two changes read together are not known any more).
                    changed_at = notify->time;
                    new_keymap = true;
                }
            }
            std::free(event);
        }
        if (new_keymap) reload(changed_at);
        if (reply != nullptr) layout = reply->group;
        std::free(reply);
    }

    // Sets the state to those modifiers in that layout (negative: the server's, as last read);
    // false where the level-three shift is held and the key has no third or fourth level, where
    // the engine's option key types nothing.
    bool set_state(xkb_keycode_t key, const Typing& t) {
        if (state == nullptr) return false;
        // The layout the server has active, as the programs beside us type with it, unless the
        // key's own event named another.
        const xkb_layout_index_t group = t.layout >= 0 ? xkb_layout_index_t(t.layout) : layout;
        xkb_state_update_mask(state, t.mods, 0, 0, 0, 0, group);
        if ((xkb_state_serialize_mods(state, XKB_STATE_MODS_EFFECTIVE) & (level3_real | level3)) != 0) {
            // Levels count from 0 here: a character only on the third and fourth levels.
            const xkb_layout_index_t key_layout = xkb_state_key_get_layout(state, key);
            const xkb_level_index_t level = xkb_state_key_get_level(state, key, key_layout);
            if (level != 2 && level != 3) return false;
        }
        return true;
    }

    // The character of an XKB key code typed so.
    uint8_t character(xkb_keycode_t key, const Typing& t) {
        if (!set_state(key, t)) return 0;
        const uint32_t c = xkb_state_key_get_utf32(state, key);
        return c > 0xFF ? 0 : uint8_t(c);
    }

    // The character with the command or control key held (see KeyState::command).
    uint8_t command_character(xkb_keycode_t key, const Typing& t) {
        const uint8_t own = character(key, t);
        if (state == nullptr || latin_letter(own)) return own;
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
        uint8_t any = 0;
        for (xkb_layout_index_t other = 0; other < layouts; ++other) {
            const uint8_t c = character(key, Typing{t.mods, int(other)});
            if (latin_letter(c)) return c;
            if (any == 0) any = c;
        }
        return own != 0 ? own : any;
    }

    static void unref(Kept& k) {
        if (k.state != nullptr) xkb_state_unref(k.state);
        if (k.keymap != nullptr) xkb_keymap_unref(k.keymap);
        k.state = nullptr;
        k.keymap = nullptr;
    }

    // Whether server time `a` is not before `b`; the server's clock wraps after 49 days.
    static bool not_before(uint32_t a, uint32_t b) { return int32_t(a - b) >= 0; }

    // Swaps the kept keymap in force at that server time with the one in use, for as long as it
    // lives.
    class UseKept {
    public:
        UseKept(Keymap& map, int64_t time) : map_(map) {
            if (time < 0 || map.kept.empty() || !map.timed || not_before(uint32_t(time), map.since)) return;
            // The newest one taken in force at or before the press; the oldest kept when the
            // press is older still.
            kept_ = &map.kept.front();
            for (auto k = map.kept.rbegin(); k != map.kept.rend(); ++k)
                if (k == std::prev(map.kept.rend()) || not_before(uint32_t(time), k->since)) {
                    kept_ = &*k;
                    break;
                }
            swap();
        }
        ~UseKept() {
            if (kept_ != nullptr) swap();
        }
        UseKept(const UseKept&) = delete;
        UseKept& operator=(const UseKept&) = delete;

    private:
        void swap() {
            std::swap(map_.since, kept_->since);
            std::swap(map_.keymap, kept_->keymap);
            std::swap(map_.state, kept_->state);
            std::swap(map_.shift, kept_->shift);
            std::swap(map_.level3, kept_->level3);
            std::swap(map_.lock, kept_->lock);
            std::swap(map_.num_lock, kept_->num_lock);
            std::swap(map_.level3_real, kept_->level3_real);
        }
        Keymap& map_;
        Kept* kept_ = nullptr;
    };

    void drop_compose() {
        if (compose != nullptr) xkb_compose_state_unref(compose);
        if (compose_table != nullptr) xkb_compose_table_unref(compose_table);
        compose = nullptr;
        compose_table = nullptr;
    }

    bool choose_compose(const char* locale) {
        drop_compose();
        compose_chosen = true;
        if (context == nullptr) return false;
        // xkbcommon reads UTF-8 compose files only: an 8-bit locale (de_DE.ISO8859-1) types with
        // its UTF-8 twin's table, whose sequences give the same characters, else with C's.
        const std::string name(locale);
        const std::string twin = name.substr(0, name.find_first_of(".@")) + ".UTF-8";
        for (const std::string& candidate : {name, twin, std::string("C")}) {
            compose_table = xkb_compose_table_new_from_locale(context, candidate.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
            if (compose_table != nullptr) break;
        }
        if (compose_table == nullptr) return false;
        compose = xkb_compose_state_new(compose_table, XKB_COMPOSE_STATE_NO_FLAGS);
        return compose != nullptr;
    }

    // The locale's table as the desktop's programs choose it, from the environment.
    void ensure_compose() {
        if (compose_chosen) return;
        const char* locale = nullptr;
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            locale = std::getenv(name);
            if (locale != nullptr && *locale != '\0') break;
            locale = nullptr;
        }
        choose_compose(locale != nullptr ? locale : "C");
    }

    void end_sequence() {
        if (compose != nullptr) xkb_compose_state_reset(compose);
    }

    // The key typed after those before it (see VemoLnxKeyTranslator::typed): `sym` is its keysym,
    // NoSymbol where the option key types nothing on it, and `own` the character it types alone.
    uint8_t typed(xkb_keysym_t sym, uint8_t own) {
        ensure_compose();
        if (compose == nullptr) return own;
        if (sym == XKB_KEY_NoSymbol) {
            xkb_compose_state_reset(compose);
            return own;
        }
        if (xkb_compose_state_feed(compose, sym) == XKB_COMPOSE_FEED_IGNORED) return own;
        switch (xkb_compose_state_get_status(compose)) {
            case XKB_COMPOSE_COMPOSING:
                return 0;
            case XKB_COMPOSE_CANCELLED:
                xkb_compose_state_reset(compose);
                return 0;
            case XKB_COMPOSE_COMPOSED: {
                char utf8[16] = {};
                const int size = xkb_compose_state_get_utf8(compose, utf8, sizeof(utf8));
                xkb_compose_state_reset(compose);
                return latin1_of(utf8, size);
            }
            case XKB_COMPOSE_NOTHING:
            default:
                return own;
        }
    }

    // What a press of the key gives (see VemoLnxKeyTranslator::press).
    VemoLnxKeyTranslator::Press press(xkb_keycode_t key, const VemoLnxKeyTranslator::KeyState& k) {
        VemoLnxKeyTranslator::Press pressed;
        if (state == nullptr) return pressed;
        const Typing t = typing_of(k);
        const bool has_level = set_state(key, t);
        // The keysym decides the key's role, whatever key the layout puts it on.
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, key);
        const uint32_t utf32 = xkb_state_key_get_utf32(state, key);
        const int own = VemoLnxKeyTable::code_from_x11_keycode(int(key));
        const bool modifier_place = VemoLnxKeyTable::is_modifier(own);
        // A modifier key alone is no key event, as on the desktop the key codes come from, and
        // leaves a sequence begun.
        if (is_modifier_keysym(sym)) return pressed;
        const int role = VemoLnxKeyTable::code_of_keysym(sym);
        // The function row types its own character whatever the layout calls its keys (XF86Tools
        // on F13).
        const bool function_row = own != VemoLnxKeyTable::no_key && VemoLnxKeyTable::fixed_char(own) == 16;
        if (role != VemoLnxKeyTable::no_key || (function_row && utf32 == 0)) {
            // An editing or function key: its own character, and the key code of that role where
            // the key has none of its own to give. Such keys end a sequence begun.
            end_sequence();
            pressed.code = own != VemoLnxKeyTable::no_key && !modifier_place ? own : role;
            pressed.character = uint8_t(VemoLnxKeyTable::fixed_char(role != VemoLnxKeyTable::no_key ? role : own));
            return pressed;
        }
        const bool no_character = sym == XKB_KEY_NoSymbol || sym == XKB_KEY_Multi_key || is_dead(sym);
        if (k.command) {
            // Shortcuts choose menu items whatever layout is active, and end a sequence begun.
            end_sequence();
            pressed.character = command_character(key, t);
        } else {
            // Dead keys and Compose sequences on any key, with or without a code of its own.
            // A Compose or dead key begins its sequence whatever level the option key asks for.
            const uint8_t alone = has_level && utf32 <= 0xFF ? uint8_t(utf32) : 0;
            pressed.character = typed(has_level || no_character ? sym : XKB_KEY_NoSymbol, alone);
        }
        if (own == VemoLnxKeyTable::no_key || (modifier_place && no_character)) pressed.character = 0;
        else pressed.code = own;
        return pressed;
    }

    // X's own test for a modifier key's keysym: Shift_L to Hyper_R, the ISO lock, level and
    // group keys, Mode_switch and Num_Lock.
    static bool is_modifier_keysym(xkb_keysym_t sym) {
        return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) ||
               (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) || sym == XKB_KEY_Mode_switch ||
               sym == XKB_KEY_Num_Lock;
    }

    static bool is_dead(xkb_keysym_t sym) {
        return sym >= XKB_KEY_dead_grave && sym <= 0xfe93;  // dead_grave to dead_longsolidusoverlay
    }

    // The one ISO-8859-1 character of a UTF-8 text, 0 for anything else.
    static uint8_t latin1_of(const char* utf8, int size) {
        const auto* b = reinterpret_cast<const unsigned char*>(utf8);
        if (size == 1 && b[0] < 0x80) return b[0];
        if (size == 2 && (b[0] == 0xC2 || b[0] == 0xC3) && (b[1] & 0xC0) == 0x80)
            return uint8_t(((b[0] & 0x1F) << 6) | (b[1] & 0x3F));
        return 0;
    }

    static bool latin_letter(uint8_t c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    }

    // Takes the server's keymap, which it took at that server time.
    void reload(uint32_t changed_at) {
        xkb_keymap* map =
            xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (map == nullptr) return;  // the old one is better than none
        // The old one stays for keys pressed under it and not read yet.
        if (kept.size() == kept_limit) {
            unref(kept.front());
            kept.pop_front();
        }
        kept.push_back(Kept{since, keymap, state, shift, level3, lock, num_lock, level3_real});
        keymap = nullptr;
        state = nullptr;
        since = changed_at;
        timed = true;
        if (!adopt(map)) {
            // Without a state the old keymap serves on.
            release();
            Kept& old = kept.back();
            since = old.since;
            keymap = old.keymap;
            state = old.state;
            kept.pop_back();
        }
    }
};

VemoLnxKeyTranslator::VemoLnxKeyTranslator(std::unique_ptr<Keymap> keymap, bool from_server)
    : keymap_(std::move(keymap)), from_server_(from_server) {}

VemoLnxKeyTranslator::~VemoLnxKeyTranslator() = default;

std::unique_ptr<VemoLnxKeyTranslator> VemoLnxKeyTranslator::from_names(const std::string& layout,
                                                                       const std::string& variant,
                                                                       const std::string& options) {
    auto map = std::make_unique<Keymap>();
    map->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (map->context == nullptr) return nullptr;
    xkb_rule_names names{};
    names.layout = layout.empty() ? nullptr : layout.c_str();
    names.variant = layout.empty() || variant.empty() ? nullptr : variant.c_str();
    names.options = options.empty() ? nullptr : options.c_str();
    if (!map->adopt(xkb_keymap_new_from_names(map->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)))
        return nullptr;
    return std::unique_ptr<VemoLnxKeyTranslator>(new VemoLnxKeyTranslator(std::move(map), false));
}

std::unique_ptr<VemoLnxKeyTranslator> VemoLnxKeyTranslator::from_display() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return nullptr;
    auto map = std::make_unique<Keymap>();
    map->connection = xcb_connect(display, nullptr);
    if (map->connection == nullptr || xcb_connection_has_error(map->connection) != 0) return nullptr;
    if (xkb_x11_setup_xkb_extension(map->connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                    XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                    nullptr, nullptr, &map->xkb_event_base, nullptr) != 1)
        return nullptr;
    map->device = xkb_x11_get_core_keyboard_device_id(map->connection);
    map->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (map->device == -1 || map->context == nullptr) return nullptr;
    // Told when the server takes another keymap (setxkbmap, a new keyboard), before reading the
    // one it has, so that no change falls between.
    constexpr uint16_t keymap_events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    constexpr uint16_t map_parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                   XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                   XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                   XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(map->connection, xcb_xkb_device_spec_t(map->device), keymap_events, 0,
                          keymap_events, map_parts, map_parts, nullptr);
    if (!map->adopt(xkb_x11_keymap_new_from_device(map->context, map->connection, map->device,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS)))
        return nullptr;
    // The layout the server has active now.
    map->follow_server();
    return std::unique_ptr<VemoLnxKeyTranslator>(new VemoLnxKeyTranslator(std::move(map), true));
}

uint8_t VemoLnxKeyTranslator::character(int code, const KeyState& key) const {
    const int fixed = VemoLnxKeyTable::fixed_char(code);
    if (fixed >= 0) return uint8_t(fixed);
    const int evdev = VemoLnxKeyTable::evdev_of(code);
    if (evdev == VemoLnxKeyTable::no_key) return 0;
    Keymap& map = *keymap_;
    const std::lock_guard<std::mutex> hold(map.mutex);
    map.follow_server();
    const Keymap::UseKept in_force(map, key.time);
    const xkb_keycode_t xkb_key(evdev + 8);
    const Keymap::Typing typing = map.typing_of(key);
    return key.command ? map.command_character(xkb_key, typing) : map.character(xkb_key, typing);
}

uint8_t VemoLnxKeyTranslator::typed(int code, const KeyState& key) const {
    const int fixed = VemoLnxKeyTable::fixed_char(code);
    const int evdev = VemoLnxKeyTable::evdev_of(code);
    if (fixed >= 0 || evdev == VemoLnxKeyTable::no_key) {
        if (fixed > 0) {
            // Editing keys end a sequence begun; modifier keys leave it.
            Keymap& map = *keymap_;
            const std::lock_guard<std::mutex> hold(map.mutex);
            map.end_sequence();
        }
        return character(code, key);
    }
    return press(evdev + 8, key).character;
}

VemoLnxKeyTranslator::Press VemoLnxKeyTranslator::press(int x11_keycode, const KeyState& key) const {
    if (x11_keycode < 8 || x11_keycode > 255) return Press{};
    Keymap& map = *keymap_;
    const std::lock_guard<std::mutex> hold(map.mutex);
    map.follow_server();
    const Keymap::UseKept in_force(map, key.time);
    return map.press(xkb_keycode_t(x11_keycode), key);
}

bool VemoLnxKeyTranslator::use_compose_locale(const std::string& locale) const {
    Keymap& map = *keymap_;
    const std::lock_guard<std::mutex> hold(map.mutex);
    return map.choose_compose(locale.c_str());
}

std::array<VemoLnxKeyTranslator::Table, 4> VemoLnxKeyTranslator::character_tables() const {
    std::array<Table, 4> tables{};
    Keymap& map = *keymap_;
    const std::lock_guard<std::mutex> hold(map.mutex);
    map.follow_server();
    for (size_t index = 0; index < tables.size(); ++index) {
        Table& table = tables[index];
        for (int code = 0; code < int(table.size()); ++code) {
            const int fixed = VemoLnxKeyTable::fixed_char(code);
            const int evdev = VemoLnxKeyTable::evdev_of(code);
            if (fixed >= 0)
                table[size_t(code)] = uint8_t(fixed);
            else if (evdev != VemoLnxKeyTable::no_key)
                table[size_t(code)] =
                    map.character(xkb_keycode_t(evdev + 8), map.typing_of(KeyState{(index & 1) != 0, (index & 2) != 0}));
        }
    }
    return tables;
}

namespace {

const VemoLnxKeyTranslator*& installed_translator() {
    static const VemoLnxKeyTranslator* translator = nullptr;
    return translator;
}

}  // namespace

const VemoLnxKeyTranslator& VemoLnxKeyTranslator::installed() {
    if (const VemoLnxKeyTranslator* t = installed_translator()) return *t;
    static const std::unique_ptr<VemoLnxKeyTranslator> own = [] {
        std::unique_ptr<VemoLnxKeyTranslator> t = from_display();
        if (t == nullptr) t = from_names(std::string());
        if (t == nullptr) t = from_names("us");
        return t;
    }();
    if (own == nullptr) {
        // Without any keymap no key gives a layout character; the fixed ones still work.
        static const std::unique_ptr<VemoLnxKeyTranslator> empty(
            new VemoLnxKeyTranslator(std::make_unique<Keymap>(), false));
        return *empty;
    }
    return *own;
}

void VemoLnxKeyTranslator::install(const VemoLnxKeyTranslator* translator) {
    installed_translator() = translator;
}
