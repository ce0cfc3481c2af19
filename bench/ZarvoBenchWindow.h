// ZarvoBenchWindow: the painting view's OpenGL context for the application's benchmarks: an
// SDL window of side x side pixels on the X display with a compatibility-profile, double-
// buffered context and a depth buffer, swapping without waiting for the display.
#pragma once

#include <SDL.h>

#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "core/ZarvoRenderContext.h"

struct ZarvoBenchWindow final : ZarvoRenderContext {
    explicit ZarvoBenchWindow(int side) {
        if (!VemoLnxSDL::choose_video_driver("x11") || !VemoLnxSDL::try_start_video()) return;
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        window = SDL_CreateWindow("benchmark", 0, 0, side, side, SDL_WINDOW_OPENGL);
        if (window == nullptr) return;
        context = SDL_GL_CreateContext(window);
        if (context == nullptr || SDL_GL_MakeCurrent(window, context) != 0) return;
        SDL_GL_SetSwapInterval(0);
        ok = true;
    }
    ~ZarvoBenchWindow() override {
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
    }
    bool makeCurrent() override {
        return SDL_GL_GetCurrentContext() == context || SDL_GL_MakeCurrent(window, context) == 0;
    }
    void doneCurrent() override {}
    void swapBuffers() override { SDL_GL_SwapWindow(window); }

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool ok = false;
};
