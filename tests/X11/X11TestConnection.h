// The X connection of a test program that drives SDL's x11 driver through the X server: SDL's
// video started on it, and one connection of the process (kept open to its end, like SDL's own)
// whose server has the XTest extension. Include it after the engine's headers: Xlib's macros
// (None, Bool, Status...) would break them.
#pragma once

#include <gtest/gtest.h>

#include "OS/Linux/Platform/VemoLnxSDL.h"

#include <SDL.h>

// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on

// Use as ASSERT_NO_FATAL_FAILURE(open_x11_test_connection(display)).
inline void open_x11_test_connection(Display*& display) {
    ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));
    VemoLnxSDL::start_video();
    static Display* const connection = XOpenDisplay(nullptr);
    display = connection;
    ASSERT_NE(display, nullptr);
    int event_base, error_base, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display, &event_base, &error_base, &major, &minor));
}

// Raises an SDL window with the input focus and runs `pass` (a pass of the program's event
// handling) until SDL has read the focus: a bounded number of passes, not a time limit.
// Use as ASSERT_NO_FATAL_FAILURE(give_x11_focus(window, pass)).
template <typename Pass>
void give_x11_focus(SDL_Window* window, Pass pass) {
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
    for (int i = 0; i < 500 && SDL_GetKeyboardFocus() != window; ++i) {
        pass();
        SDL_Delay(5);
    }
    ASSERT_EQ(SDL_GetKeyboardFocus(), window);
}
