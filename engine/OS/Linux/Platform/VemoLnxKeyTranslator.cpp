#include "OS/Linux/Platform/VemoLnxKeyTranslator.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

#include "OS/Linux/Platform/VemoLnxKeyTable.h"

struct VemoLnxKeyTranslator::Keymap {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    xkb_mod_mask_t shift = 0;
    xkb_mod_mask_t level3 = 0;
    xkb_mod_mask_t lock = 0;

    ~Keymap() {
        if (state != nullptr) xkb_state_unref(state);
        if (keymap != nullptr) xkb_keymap_unref(keymap);
        if (context != nullptr) xkb_context_unref(context);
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
        return true;
    }

    xkb_mod_mask_t mask_of(const char* name) const {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
        return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1u) << index;
    }
};

VemoLnxKeyTranslator::VemoLnxKeyTranslator(std::unique_ptr<Keymap> keymap, bool from_server)
    : keymap_(std::move(keymap)), from_server_(from_server) {}

VemoLnxKeyTranslator::~VemoLnxKeyTranslator() = default;

std::unique_ptr<VemoLnxKeyTranslator> VemoLnxKeyTranslator::from_names(const std::string& layout,
                                                                       const std::string& variant) {
    auto map = std::make_unique<Keymap>();
    map->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (map->context == nullptr) return nullptr;
    xkb_rule_names names{};
    names.layout = layout.empty() ? nullptr : layout.c_str();
    names.variant = layout.empty() || variant.empty() ? nullptr : variant.c_str();
    if (!map->adopt(xkb_keymap_new_from_names(map->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)))
        return nullptr;
    return std::unique_ptr<VemoLnxKeyTranslator>(new VemoLnxKeyTranslator(std::move(map), false));
}

std::unique_ptr<VemoLnxKeyTranslator> VemoLnxKeyTranslator::from_display() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return nullptr;
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    if (connection == nullptr) return nullptr;
    std::unique_ptr<VemoLnxKeyTranslator> translator;
    if (xcb_connection_has_error(connection) == 0 &&
        xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                    nullptr) == 1) {
        const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
        auto map = std::make_unique<Keymap>();
        map->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (device != -1 && map->context != nullptr &&
            map->adopt(xkb_x11_keymap_new_from_device(map->context, connection, device,
                                                      XKB_KEYMAP_COMPILE_NO_FLAGS)))
            translator.reset(new VemoLnxKeyTranslator(std::move(map), true));
    }
    // The keymap is a copy: the connection is not needed any more.
    xcb_disconnect(connection);
    return translator;
}

uint8_t VemoLnxKeyTranslator::character(int code, bool shift, bool option, bool caps_lock) const {
    const int fixed = VemoLnxKeyTable::fixed_char(code);
    if (fixed >= 0) return uint8_t(fixed);
    const int evdev = VemoLnxKeyTable::evdev_of(code);
    if (evdev == VemoLnxKeyTable::no_key) return 0;
    const xkb_keycode_t key = xkb_keycode_t(evdev + 8);
    Keymap& map = *keymap_;
    if (map.state == nullptr) return 0;
    xkb_mod_mask_t mods = 0;
    if (shift) mods |= map.shift;
    if (option) mods |= map.level3;
    xkb_state_update_mask(map.state, mods, 0, caps_lock ? map.lock : 0, 0, 0, 0);
    if (option) {
        // Levels count from 0 here: a character only on the third and fourth levels.
        const xkb_layout_index_t layout = xkb_state_key_get_layout(map.state, key);
        const xkb_level_index_t level = xkb_state_key_get_level(map.state, key, layout);
        if (level != 2 && level != 3) return 0;
    }
    const uint32_t c = xkb_state_key_get_utf32(map.state, key);
    return c > 0xFF ? 0 : uint8_t(c);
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
