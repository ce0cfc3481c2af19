#include "OS/Linux/Platform/VemoLnxGL.h"

#include <EGL/egl.h>
#include <GL/glx.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"

namespace {

// Whether the window system offers any framebuffer configuration with the attributes: SDL
// reports a missing one and any other failure alike.
bool window_system_has_config(SDL_Window* window, const VemoLnxGLAttributes& a) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return true;  // unknown: not the cause
    if (info.subsystem == SDL_SYSWM_X11) {
        Display* const display = info.info.x11.display;
        const int wanted[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                              GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, a.double_buffer ? True : False,
                              GLX_RED_SIZE, a.red, GLX_GREEN_SIZE, a.green, GLX_BLUE_SIZE, a.blue,
                              GLX_ALPHA_SIZE, a.alpha, GLX_DEPTH_SIZE, a.depth, None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), wanted, &count);
        if (configs != nullptr) XFree(configs);
        return count > 0;
    }
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    if (info.subsystem == SDL_SYSWM_WAYLAND) {
        const EGLDisplay display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(info.info.wl.display));
        if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) return true;
        const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_RED_SIZE, a.red, EGL_GREEN_SIZE, a.green, EGL_BLUE_SIZE, a.blue,
                                 EGL_ALPHA_SIZE, a.alpha, EGL_DEPTH_SIZE, a.depth, EGL_NONE};
        EGLint count = 0;
        eglChooseConfig(display, wanted, nullptr, 0, &count);
        return count > 0;
    }
#endif
    return true;
}

class SDLGL final : public VemoLnxGL {
public:
    Context create_context(SDL_Window* window, const VemoLnxGLAttributes& a) override {
        if (window == nullptr) VEMO_RAISE_MSG(vrx_Err_GLNoContext, "no window");
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, a.double_buffer ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, a.red);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, a.green);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, a.blue);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, a.alpha);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, a.depth);
        // The engine draws with the fixed-function calls of OpenGL 1.x.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_ClearError();
        SDL_GLContext context = SDL_GL_CreateContext(window);
        const std::string message = SDL_GetError();
        // SDL also chooses the visual of each new OpenGL window by these attributes: left set,
        // a depth no configuration has would keep every later window from being made.
        SDL_GL_ResetAttributes();
        if (context != nullptr) return context;
        const vrx_ErrorId id = window_system_has_config(window, a) ? vrx_Err_GLNoContext : vrx_Err_GLNoPixelFormat;
        throw VemoError(id, 0, message, __FILE__, __LINE__);
    }

    void make_current(SDL_Window* window, Context context) override {
        if (SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(context)) != 0)
            throw VemoError(vrx_Err_GLCantAttachContext, 0, SDL_GetError(), __FILE__, __LINE__);
    }

    void release_current() override { SDL_GL_MakeCurrent(nullptr, nullptr); }

    void swap(SDL_Window* window) override { SDL_GL_SwapWindow(window); }

    void delete_context(Context context) override { SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context)); }

    void* current_context() override { return window_system_current_context(); }
};

VemoLnxGL*& installed_gl() {
    static VemoLnxGL* gl = nullptr;
    return gl;
}

}  // namespace

VemoLnxGL::~VemoLnxGL() = default;

VemoLnxGL& VemoLnxGL::installed() {
    static SDLGL real;
    VemoLnxGL* const gl = installed_gl();
    return gl != nullptr ? *gl : real;
}

void VemoLnxGL::install(VemoLnxGL* gl) {
    installed_gl() = gl;
}

void* VemoLnxGL::window_system_current_context() {
    if (GLXContext glx = glXGetCurrentContext()) return glx;
    const EGLContext egl = eglGetCurrentContext();
    return egl != EGL_NO_CONTEXT ? egl : nullptr;
}
