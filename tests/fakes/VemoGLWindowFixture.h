// The OpenGL tests' window: 800 x 600 on the X display (SDL's x11 driver), with a context of the
// compatibility profile, double buffered, RGBA8 with a 24-bit depth buffer, current on the
// test's thread. Tests read back the back buffer before any swap. Without a context the test
// fails: OpenGL is part of every test run.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "OS/Linux/Platform/VemoLnxSDL.h"

class VemoGLWindowFixture : public ::testing::Test {
public:
    static constexpr int width = 800;
    static constexpr int height = 600;

protected:
    void SetUp() override {
        ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"))
            << "SDL already runs the " << VemoLnxSDL::current_video_driver() << " driver in this process";
        // A display busy with many test processes at once can refuse a connection for a moment:
        // a few tries before the test fails.
        bool started = VemoLnxSDL::try_start_video();
        for (int attempt = 1; !started && attempt < 50; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            started = VemoLnxSDL::try_start_video();
        }
        ASSERT_TRUE(started) << SDL_GetError();
        ASSERT_TRUE(VemoLnxSDL::gl_library_loaded()) << "no OpenGL library";
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window_ = SDL_CreateWindow("OpenGL test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
        make_current();
    }

    void TearDown() override {
        if (context_ != nullptr) {
            SDL_GL_MakeCurrent(window_, nullptr);
            SDL_GL_DeleteContext(context_);
            context_ = nullptr;
        }
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_GL_ResetAttributes();
    }

    void make_current() { ASSERT_EQ(SDL_GL_MakeCurrent(window_, context_), 0) << SDL_GetError(); }
    void release_current() { SDL_GL_MakeCurrent(window_, nullptr); }

    SDL_Window* window() const { return window_; }
    SDL_GLContext context() const { return context_; }

    // The X connection and window under the SDL window, for contexts made without SDL.
    Display* x_display() const {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        return SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE ? info.info.x11.display : nullptr;
    }
    ::Window x_window() const {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        return SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE ? info.info.x11.window : 0;
    }

    // The back buffer's pixels in RGBA bytes, OpenGL's rows (the bottom row first).
    static std::vector<uint8_t> read_pixels(int x, int y, int w, int h) {
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // One pixel of the back buffer, in window pixels counted from the top.
    static uint32_t pixel_at_top_down(int x, int y) {
        const std::vector<uint8_t> p = read_pixels(x, height - 1 - y, 1, 1);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};
