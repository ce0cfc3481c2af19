// Test fixtures that choose SDL's video driver before SDL starts. ctest runs every test suite
// (the cases of one fixture) in a process of its own, so each suite starts SDL afresh with its
// fixture's driver; a run of the whole executable in one process skips the cases whose driver
// differs from the one that started first.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "OS/Linux/Platform/VemoLnxSDL.h"

class SDLVideoDriverTest : public ::testing::Test {
protected:
    void choose_driver(const char* driver) {
        if (!VemoLnxSDL::choose_video_driver(driver))
            GTEST_SKIP() << "SDL already runs the " << VemoLnxSDL::current_video_driver() << " driver in this process";
    }
};

// One 1024x768 display with one mode, no OpenGL, an internal clipboard, no system cursors.
class DummyVideoTest : public SDLVideoDriverTest {
protected:
    void SetUp() override { choose_driver("dummy"); }
};

// Real X windows and OpenGL (under Xvfb: one display, one mode, GLX on llvmpipe).
class X11VideoTest : public SDLVideoDriverTest {
protected:
    void SetUp() override { choose_driver("x11"); }
};
