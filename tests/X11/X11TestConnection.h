// The X connection of a test program that drives SDL's x11 driver through the X server: SDL's
// video started on it, and one connection of the process (kept open to its end, like SDL's own)
// whose server has the XTest extension. Include it after the engine's headers: Xlib's macros
// (None, Bool, Status...) would break them.
#pragma once

#include <gtest/gtest.h>

#include "OS/Linux/Platform/VemoLnxSDL.h"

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
