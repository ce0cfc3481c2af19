/*
 * Translates the engine's key codes to and from SDL scancodes and evdev codes, using one constant
 * list of keys. From that list, three lookup arrays are built once, on first use, and every query
 * reads them. The right-hand modifier keys are folded into their left key's code, so both Shift
 * keys give one code. A separate keysym list finds the editing and function keys by the symbol the
 * layout gives them rather than by position.
 */
#include "OS/Linux/Platform/VemoLnxKeyTable.h"

#include <SDL_scancode.h>
#include <linux/input-event-codes.h>

#include <array>
#include <utility>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

// One key: its engine code (0-127), its SDL scancode, its evdev code (below 256), the right-hand
// modifier's scancode and evdev code when there is one, and its fixed character. Modifier keys
// have a fixed character of 0.
struct KeyEntry {
    int code;
    int scancode;
    int evdev;
    int scancode2;  // the right-hand modifier, or no_key
    int evdev2;
    int fixed_char;  // -1: from the layout
};

// Marks an absent field, and fills the lookup arrays for scancodes and evdev codes that have no
// key. It equals no_key, so the lookups can return it unchanged.
constexpr int none = VemoLnxKeyTable::no_key;

// Function keys all give char 16, as does every key of that row on the desktop this
// numbering comes from. What the keypad types is the layout's, as Num Lock has it: the decimal
// key is a comma on many layouts, and with Num Lock off the digits are arrows and editing keys.
constexpr KeyEntry entries[] = {
    {0, SDL_SCANCODE_A, KEY_A, none, none, -1},
    {1, SDL_SCANCODE_S, KEY_S, none, none, -1},
    {2, SDL_SCANCODE_D, KEY_D, none, none, -1},
    {3, SDL_SCANCODE_F, KEY_F, none, none, -1},
    {4, SDL_SCANCODE_H, KEY_H, none, none, -1},
    {5, SDL_SCANCODE_G, KEY_G, none, none, -1},
    {6, SDL_SCANCODE_Z, KEY_Z, none, none, -1},
    {7, SDL_SCANCODE_X, KEY_X, none, none, -1},
    {8, SDL_SCANCODE_C, KEY_C, none, none, -1},
    {9, SDL_SCANCODE_V, KEY_V, none, none, -1},
    {10, SDL_SCANCODE_NONUSBACKSLASH, KEY_102ND, none, none, -1},
    {11, SDL_SCANCODE_B, KEY_B, none, none, -1},
    {12, SDL_SCANCODE_Q, KEY_Q, none, none, -1},
    {13, SDL_SCANCODE_W, KEY_W, none, none, -1},
    {14, SDL_SCANCODE_E, KEY_E, none, none, -1},
    {15, SDL_SCANCODE_R, KEY_R, none, none, -1},
    {16, SDL_SCANCODE_Y, KEY_Y, none, none, -1},
    {17, SDL_SCANCODE_T, KEY_T, none, none, -1},
    {18, SDL_SCANCODE_1, KEY_1, none, none, -1},
    {19, SDL_SCANCODE_2, KEY_2, none, none, -1},
    {20, SDL_SCANCODE_3, KEY_3, none, none, -1},
    {21, SDL_SCANCODE_4, KEY_4, none, none, -1},
    {22, SDL_SCANCODE_6, KEY_6, none, none, -1},
    {23, SDL_SCANCODE_5, KEY_5, none, none, -1},
    {24, SDL_SCANCODE_EQUALS, KEY_EQUAL, none, none, -1},
    {25, SDL_SCANCODE_9, KEY_9, none, none, -1},
    {26, SDL_SCANCODE_7, KEY_7, none, none, -1},
    {27, SDL_SCANCODE_MINUS, KEY_MINUS, none, none, -1},
    {28, SDL_SCANCODE_8, KEY_8, none, none, -1},
    {29, SDL_SCANCODE_0, KEY_0, none, none, -1},
    {30, SDL_SCANCODE_RIGHTBRACKET, KEY_RIGHTBRACE, none, none, -1},
    {31, SDL_SCANCODE_O, KEY_O, none, none, -1},
    {32, SDL_SCANCODE_U, KEY_U, none, none, -1},
    {33, SDL_SCANCODE_LEFTBRACKET, KEY_LEFTBRACE, none, none, -1},
    {34, SDL_SCANCODE_I, KEY_I, none, none, -1},
    {35, SDL_SCANCODE_P, KEY_P, none, none, -1},
    {36, SDL_SCANCODE_RETURN, KEY_ENTER, none, none, 13},
    {37, SDL_SCANCODE_L, KEY_L, none, none, -1},
    {38, SDL_SCANCODE_J, KEY_J, none, none, -1},
    {39, SDL_SCANCODE_APOSTROPHE, KEY_APOSTROPHE, none, none, -1},
    {40, SDL_SCANCODE_K, KEY_K, none, none, -1},
    {41, SDL_SCANCODE_SEMICOLON, KEY_SEMICOLON, none, none, -1},
    {42, SDL_SCANCODE_BACKSLASH, KEY_BACKSLASH, none, none, -1},
    {43, SDL_SCANCODE_COMMA, KEY_COMMA, none, none, -1},
    {44, SDL_SCANCODE_SLASH, KEY_SLASH, none, none, -1},
    {45, SDL_SCANCODE_N, KEY_N, none, none, -1},
    {46, SDL_SCANCODE_M, KEY_M, none, none, -1},
    {47, SDL_SCANCODE_PERIOD, KEY_DOT, none, none, -1},
    {48, SDL_SCANCODE_TAB, KEY_TAB, none, none, 9},
    {49, SDL_SCANCODE_SPACE, KEY_SPACE, none, none, -1},
    {50, SDL_SCANCODE_GRAVE, KEY_GRAVE, none, none, -1},
    {51, SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE, none, none, 8},
    {53, SDL_SCANCODE_ESCAPE, KEY_ESC, none, none, 27},
    {55, SDL_SCANCODE_LCTRL, KEY_LEFTCTRL, SDL_SCANCODE_RCTRL, KEY_RIGHTCTRL, 0},
    {56, SDL_SCANCODE_LSHIFT, KEY_LEFTSHIFT, SDL_SCANCODE_RSHIFT, KEY_RIGHTSHIFT, 0},
    {57, SDL_SCANCODE_CAPSLOCK, KEY_CAPSLOCK, none, none, 0},
    {58, SDL_SCANCODE_LALT, KEY_LEFTALT, SDL_SCANCODE_RALT, KEY_RIGHTALT, 0},
    {59, SDL_SCANCODE_LGUI, KEY_LEFTMETA, SDL_SCANCODE_RGUI, KEY_RIGHTMETA, 0},
    {65, SDL_SCANCODE_KP_PERIOD, KEY_KPDOT, none, none, -1},
    {67, SDL_SCANCODE_KP_MULTIPLY, KEY_KPASTERISK, none, none, -1},
    {69, SDL_SCANCODE_KP_PLUS, KEY_KPPLUS, none, none, -1},
    {71, SDL_SCANCODE_NUMLOCKCLEAR, KEY_NUMLOCK, none, none, 0},
    {75, SDL_SCANCODE_KP_DIVIDE, KEY_KPSLASH, none, none, -1},
    {76, SDL_SCANCODE_KP_ENTER, KEY_KPENTER, none, none, 3},
    {78, SDL_SCANCODE_KP_MINUS, KEY_KPMINUS, none, none, -1},
    {81, SDL_SCANCODE_KP_EQUALS, KEY_KPEQUAL, none, none, -1},
    {82, SDL_SCANCODE_KP_0, KEY_KP0, none, none, -1},
    {83, SDL_SCANCODE_KP_1, KEY_KP1, none, none, -1},
    {84, SDL_SCANCODE_KP_2, KEY_KP2, none, none, -1},
    {85, SDL_SCANCODE_KP_3, KEY_KP3, none, none, -1},
    {86, SDL_SCANCODE_KP_4, KEY_KP4, none, none, -1},
    {87, SDL_SCANCODE_KP_5, KEY_KP5, none, none, -1},
    {88, SDL_SCANCODE_KP_6, KEY_KP6, none, none, -1},
    {89, SDL_SCANCODE_KP_7, KEY_KP7, none, none, -1},
    {91, SDL_SCANCODE_KP_8, KEY_KP8, none, none, -1},
    {92, SDL_SCANCODE_KP_9, KEY_KP9, none, none, -1},
    // The extra keys of Japanese (JIS) and Brazilian (ABNT2) keyboards: Yen, and Ro beside the
    // right Shift; what they type is the layout's.
    {93, SDL_SCANCODE_INTERNATIONAL3, KEY_YEN, none, none, -1},
    {94, SDL_SCANCODE_INTERNATIONAL1, KEY_RO, none, none, -1},
    // The keypad's comma of Brazilian and Japanese keyboards, a full stop or a comma by layout.
    {95, SDL_SCANCODE_KP_COMMA, KEY_KPCOMMA, none, none, -1},
    {96, SDL_SCANCODE_F5, KEY_F5, none, none, 16},
    {97, SDL_SCANCODE_F6, KEY_F6, none, none, 16},
    {98, SDL_SCANCODE_F7, KEY_F7, none, none, 16},
    {99, SDL_SCANCODE_F3, KEY_F3, none, none, 16},
    {100, SDL_SCANCODE_F8, KEY_F8, none, none, 16},
    {101, SDL_SCANCODE_F9, KEY_F9, none, none, 16},
    {103, SDL_SCANCODE_F11, KEY_F11, none, none, 16},
    {105, SDL_SCANCODE_F13, KEY_F13, none, none, 16},
    {107, SDL_SCANCODE_F14, KEY_F14, none, none, 16},
    {109, SDL_SCANCODE_F10, KEY_F10, none, none, 16},
    {111, SDL_SCANCODE_F12, KEY_F12, none, none, 16},
    {113, SDL_SCANCODE_F15, KEY_F15, none, none, 16},
    {114, SDL_SCANCODE_INSERT, KEY_INSERT, none, none, 5},
    {115, SDL_SCANCODE_HOME, KEY_HOME, none, none, 1},
    {116, SDL_SCANCODE_PAGEUP, KEY_PAGEUP, none, none, 11},
    {117, SDL_SCANCODE_DELETE, KEY_DELETE, none, none, 127},
    {118, SDL_SCANCODE_F4, KEY_F4, none, none, 16},
    {119, SDL_SCANCODE_END, KEY_END, none, none, 4},
    {120, SDL_SCANCODE_F2, KEY_F2, none, none, 16},
    {121, SDL_SCANCODE_PAGEDOWN, KEY_PAGEDOWN, none, none, 12},
    {122, SDL_SCANCODE_F1, KEY_F1, none, none, 16},
    {123, SDL_SCANCODE_LEFT, KEY_LEFT, none, none, 28},
    {124, SDL_SCANCODE_RIGHT, KEY_RIGHT, none, none, 29},
    {125, SDL_SCANCODE_DOWN, KEY_DOWN, none, none, 31},
    {126, SDL_SCANCODE_UP, KEY_UP, none, none, 30},
};

// The lookup arrays built from the entries. by_code stays null for codes with no entry, such as
// 52, 54 and 60-64.
struct Tables {
    std::array<const KeyEntry*, 128> by_code{};
    std::array<int16_t, SDL_NUM_SCANCODES> from_scancode{};
    std::array<int16_t, 256> from_evdev{};

    Tables() {
        // Unlisted scancodes and evdev codes must read as no_key. by_code needs no fill, because
        // its brace initialiser already makes every pointer null.
        from_scancode.fill(int16_t(none));
        from_evdev.fill(int16_t(none));
        for (const KeyEntry& e : entries) {
            // Every entry's code must be below 128, its scancode below SDL_NUM_SCANCODES and its
            // evdev code below 256, or these stores go out of range.
            by_code[size_t(e.code)] = &e;
            from_scancode[size_t(e.scancode)] = int16_t(e.code);
            from_evdev[size_t(e.evdev)] = int16_t(e.code);
            // The right-hand twin maps to the same code: SDL_SCANCODE_RSHIFT and
            // SDL_SCANCODE_LSHIFT both give 56.
            if (e.scancode2 != none) from_scancode[size_t(e.scancode2)] = int16_t(e.code);
            if (e.evdev2 != none) from_evdev[size_t(e.evdev2)] = int16_t(e.code);
        }
    }
};

// A function-local static, so the tables are built on the first query only, and C++ makes that
// first build thread-safe.
const Tables& tables() {
    static const Tables t;
    return t;
}

// Null for negative codes, codes of 128 and up, and gaps in the numbering, so the callers below
// need no range checks of their own.
const KeyEntry* entry(int code) { return code >= 0 && code < 128 ? tables().by_code[size_t(code)] : nullptr; }

}  // namespace

int VemoLnxKeyTable::code_from_scancode(int sdl_scancode) {
    // Out-of-range scancodes are checked here rather than indexed; in-range ones without a key
    // read none from the filled array.
    if (sdl_scancode < 0 || sdl_scancode >= SDL_NUM_SCANCODES) return no_key;
    return tables().from_scancode[size_t(sdl_scancode)];
}

int VemoLnxKeyTable::code_from_evdev(int evdev_code) {
    // code_from_x11_keycode passes keycode - 8, so X11 keycodes below 8 arrive negative and give
    // no_key here.
    if (evdev_code < 0 || evdev_code >= 256) return no_key;
    return tables().from_evdev[size_t(evdev_code)];
}

int VemoLnxKeyTable::evdev_from_scancode(int sdl_scancode) {
    // Keys without a code that layouts give roles to (Menu is Compose under compose:menu).
    static constexpr std::array<std::pair<int, int>, 1> without_code = {{{SDL_SCANCODE_APPLICATION, KEY_COMPOSE}}};
    // Checked first because these scancodes have no entry, so the lookup below would return no_key
    // for them.
    for (const auto& [scancode, evdev] : without_code)
        if (scancode == sdl_scancode) return evdev;
    const KeyEntry* e = entry(code_from_scancode(sdl_scancode));
    if (e == nullptr) return no_key;
    // For a right-hand modifier this returns that key's own evdev code. For example,
    // SDL_SCANCODE_RCTRL maps to code 55, matches that entry's scancode2, and gives KEY_RIGHTCTRL,
    // while SDL_SCANCODE_LCTRL gives KEY_LEFTCTRL.
    return e->scancode2 != none && e->scancode2 == sdl_scancode ? e->evdev2 : e->evdev;
}

int VemoLnxKeyTable::scancode_of(int code) {
    const KeyEntry* e = entry(code);
    // Always the left key's scancode, even for modifiers that have a right-hand twin.
    return e != nullptr ? e->scancode : no_key;
}

int VemoLnxKeyTable::evdev_of(int code) {
    const KeyEntry* e = entry(code);
    return e != nullptr ? e->evdev : no_key;
}

int VemoLnxKeyTable::second_scancode_of(int code) {
    const KeyEntry* e = entry(code);
    // Keys without a twin store none there, which equals no_key.
    return e != nullptr ? e->scancode2 : no_key;
}

int VemoLnxKeyTable::fixed_char(int code) {
    const KeyEntry* e = entry(code);
    // Three outcomes: the fixed character (fixed_char(36) is 13), -1 when the layout decides
    // (fixed_char(0)), and 0 for codes with no key (fixed_char(52)). Callers test for >= 0, so a
    // missing code counts as fixed with no character.
    return e != nullptr ? e->fixed_char : 0;
}

namespace {

// The editing and function keys by their keysyms, the keypad's among them.
struct KeysymKey {
    uint32_t keysym;
    int code;
};

// The keypad's editing keysyms map to the same codes as the main editing keys, so with Num Lock
// off, KP_Left acts as the left arrow (123). ISO_Left_Tab, which Shift+Tab often gives, maps to
// Tab (48).
constexpr KeysymKey keysym_keys[] = {
    {XKB_KEY_BackSpace, 51}, {XKB_KEY_Tab, 48},      {XKB_KEY_ISO_Left_Tab, 48}, {XKB_KEY_Return, 36},
    {XKB_KEY_KP_Enter, 76},  {XKB_KEY_Escape, 53},   {XKB_KEY_Delete, 117},      {XKB_KEY_KP_Delete, 117},
    {XKB_KEY_Insert, 114},   {XKB_KEY_KP_Insert, 114}, {XKB_KEY_Home, 115},      {XKB_KEY_KP_Home, 115},
    {XKB_KEY_End, 119},      {XKB_KEY_KP_End, 119},  {XKB_KEY_Prior, 116},       {XKB_KEY_KP_Prior, 116},
    {XKB_KEY_Next, 121},     {XKB_KEY_KP_Next, 121}, {XKB_KEY_Left, 123},        {XKB_KEY_KP_Left, 123},
    {XKB_KEY_Right, 124},    {XKB_KEY_KP_Right, 124}, {XKB_KEY_Down, 125},       {XKB_KEY_KP_Down, 125},
    {XKB_KEY_Up, 126},       {XKB_KEY_KP_Up, 126},   {XKB_KEY_F1, 122},          {XKB_KEY_F2, 120},
    {XKB_KEY_F3, 99},        {XKB_KEY_F4, 118},      {XKB_KEY_F5, 96},           {XKB_KEY_F6, 97},
    {XKB_KEY_F7, 98},        {XKB_KEY_F8, 100},      {XKB_KEY_F9, 101},          {XKB_KEY_F10, 109},
    {XKB_KEY_F11, 103},      {XKB_KEY_F12, 111},     {XKB_KEY_F13, 105},         {XKB_KEY_F14, 107},
    {XKB_KEY_F15, 113},
};

}  // namespace

int VemoLnxKeyTable::code_of_keysym(uint32_t keysym) {
    // A linear search that returns the first match; each keysym appears only once in the list.
    for (const KeysymKey& k : keysym_keys)
        if (k.keysym == keysym) return k.code;
    return no_key;
}
