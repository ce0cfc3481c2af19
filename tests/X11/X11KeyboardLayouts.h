// Keyboard layouts of a test's X server, as `setxkbmap -layout us,de` leaves them and as the
// layout switch locks one of them. Include it after the engine's headers, as X11TestConnection.h.
// Use each as ASSERT_NO_FATAL_FAILURE(...).
#pragma once

#include <gtest/gtest.h>

#include <string>

// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
// clang-format on

// Loads the keymap of those symbols ("pc+us+de:2+inet(evdev)": US first, German second).
inline void load_x11_layouts(Display* display, const char* symbols) {
    std::string keycodes = "evdev+aliases(qwerty)", types = "complete", compat = "complete", symbol_names = symbols;
    XkbComponentNamesRec names{};
    names.keycodes = keycodes.data();
    names.types = types.data();
    names.compat = compat.data();
    names.symbols = symbol_names.data();
    XkbDescPtr loaded = XkbGetKeyboardByName(display, XkbUseCoreKbd, &names, XkbGBN_AllComponentsMask,
                                             XkbGBN_AllComponentsMask & ~XkbGBN_GeometryMask, True);
    ASSERT_NE(loaded, nullptr) << symbols;
    XkbFreeKeyboard(loaded, 0, True);
    XSync(display, False);
}

// Locks the layout (group) of that index, as the layout switch does.
inline void lock_x11_layout(Display* display, unsigned layout) {
    ASSERT_TRUE(XkbLockGroup(display, XkbUseCoreKbd, layout));
    XSync(display, False);
    XkbStateRec state;
    ASSERT_EQ(XkbGetState(display, XkbUseCoreKbd, &state), Success);
    ASSERT_EQ(state.group, layout);
}

// The server's own US layout alone, as the tests found it.
inline void restore_x11_us_layout(Display* display) {
    load_x11_layouts(display, "pc+us+inet(evdev)");
    lock_x11_layout(display, 0);
}
