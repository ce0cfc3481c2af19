// VemoLnxGL: the OpenGL contexts of engine windows: their attributes, a context on an SDL
// window, making it current, releasing, swapping, deleting, and which context the calling
// thread has current. The real seam goes through SDL; tests install a fake.
#pragma once

#include <cstdint>

struct SDL_Window;

// What a context asks of its framebuffer: colour sizes as minimums, a depth size (0: none) and
// double buffering. Contexts are always of the compatibility profile.
struct VemoLnxGLAttributes {
    int32_t red = 8;
    int32_t green = 8;
    int32_t blue = 8;
    int32_t alpha = 8;
    int32_t depth = 24;
    bool double_buffer = true;

    friend bool operator==(const VemoLnxGLAttributes&, const VemoLnxGLAttributes&) = default;
};

class VemoLnxGL {
public:
    // The window system's context itself (a GLXContext or an EGLContext), as SDL hands it out.
    using Context = void*;

    virtual ~VemoLnxGL();

    // A new context for the window (made with SDL_WINDOW_OPENGL). No framebuffer configuration
    // matching the attributes raises 48, any other failure 49, both with SDL's message. The
    // calling thread's current context may have changed afterwards.
    virtual Context create_context(SDL_Window* window, const VemoLnxGLAttributes& attributes) = 0;
    // Makes the context current on the window for the calling thread; a failure raises 50 with
    // SDL's message.
    virtual void make_current(SDL_Window* window, Context context) = 0;
    // Leaves the calling thread without a current context.
    virtual void release_current() = 0;
    // Shows the back buffer of the window whose context is current on the calling thread.
    virtual void swap(SDL_Window* window) = 0;
    virtual void delete_context(Context context) = 0;
    // The context current on the calling thread, whoever made it: the window system is asked
    // (GLX, else EGL), since SDL knows only the contexts it made current itself. Null when none.
    virtual void* current_context() = 0;

    // The installed seam; the real one until a test installs another.
    static VemoLnxGL& installed();
    // Installs a seam the caller keeps alive; null puts the real one back.
    static void install(VemoLnxGL* gl);

    // The context current on the calling thread, asked of GLX and EGL directly. Every seam's
    // current_context of a real context answers this.
    static void* window_system_current_context();
};
