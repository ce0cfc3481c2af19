// Small helpers of the OpenGL tests: canvases filled from a byte function, their memory read
// without telling their slaves, colours, a target on a 1280 x 1024 screen, OpenGL integers, a
// GLX context that SDL did not make, and SDL's video started on the X display.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/VemoRect.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"

using Bytes = std::vector<uint8_t>;
using ByteFn = uint8_t (*)(VemoLong x, VemoLong y, int k);

// Neighbouring pixels differ in every byte, and so do a pixel's channels: a texel off by one
// shows.
inline uint8_t pattern(VemoLong x, VemoLong y, int k) {
    return uint8_t((x * 7 + y * 13 + k * 61 + (x >> 3) * 5 + (y >> 2) * 3) & 0xFF);
}

// Makes the canvas w x h and writes bytes(x, y, channel) into every byte.
inline void fill_canvas(VemoCanvas& c, VemoLong w, VemoLong h, ByteFn bytes = pattern) {
    c.create(w, h, nullptr);
    c.lock(VemoCanvas::lock_write);
    auto* p = reinterpret_cast<uint8_t*>(c.pixels);
    for (VemoLong y = 0; y < h; ++y)
        for (VemoLong x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) p[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(k)] = bytes(x, y, k);
    c.unlock();
}

// The canvas's bytes, rows top-down, read without telling its slaves.
inline Bytes memory_of(VemoCanvas& c) {
    c.lowLevelLockMemory();
    Bytes out(size_t(c.width) * size_t(c.height) * 4);
    if (!out.empty()) std::memcpy(out.data(), c.pixels, out.size());
    c.lowLevelUnLockMemory();
    return out;
}

inline VemoFARGBColor colour(float r, float g, float b, float a = 1.0f) {
    VemoFARGBColor c;
    c.red = r;
    c.green = g;
    c.blue = b;
    c.alpha = a;
    return c;
}

// A host-style target (the test's context is current) on a window that lies on a 1280 x 1024
// display.
struct ScreenTarget : VemoGLRenderTarget {
    bool get_video_bounds(VemoRect& b) override {
        b = VemoRect{0, 0, 1280, 1024};
        return true;
    }
};

inline GLint integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// A GLX context for the window's visual, made directly on the display (null when that fails).
inline GLXContext make_glx_context(Display* display, Window window) {
    XWindowAttributes window_attributes;
    if (XGetWindowAttributes(display, window, &window_attributes) == 0) return nullptr;
    XVisualInfo wanted;
    wanted.visualid = XVisualIDFromVisual(window_attributes.visual);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    if (visual == nullptr) return nullptr;
    GLXContext glx = glXCreateContext(display, visual, nullptr, True);
    XFree(visual);
    return glx;
}

// SDL's video runs with the x11 driver and the OpenGL library is loaded, or the test fails (call
// under ASSERT_NO_FATAL_FAILURE).
inline void start_x11_video() {
    ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"))
        << "SDL already runs the " << VemoLnxSDL::current_video_driver() << " driver in this process";
    ASSERT_TRUE(VemoLnxSDL::try_start_video()) << SDL_GetError();
    ASSERT_TRUE(VemoLnxSDL::gl_library_loaded());
}
