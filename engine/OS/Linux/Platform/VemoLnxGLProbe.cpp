#include "OS/Linux/Platform/VemoLnxGLProbe.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>

#include "OS/Linux/Platform/VemoLnxSDL.h"

namespace {

struct ContextFacts {
    std::string renderer;
    int depth = 0;
    int red = 0, green = 0, blue = 0, alpha = 0;
};

// Makes one hidden 1x1 window with a context asking for the depth size and an alpha channel,
// and reads what the context really has. False when no context came.
bool probe_context(int depth_size, ContextFacts& facts) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_size);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) return false;
    bool made = false;
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
        if (SDL_GL_MakeCurrent(window, context) == 0) {
            using GetString = const GLubyte*(APIENTRY*)(GLenum);
            const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
            const GLubyte* name = get_string != nullptr ? get_string(GL_RENDERER) : nullptr;
            if (name != nullptr) facts.renderer = reinterpret_cast<const char*>(name);
            SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &facts.depth);
            SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &facts.red);
            SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &facts.green);
            SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &facts.blue);
            SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &facts.alpha);
            made = true;
            SDL_GL_MakeCurrent(window, nullptr);
        }
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
    return made;
}

std::vector<VemoLnxGLImplementation> probe_implementation() {
    std::vector<VemoLnxGLImplementation> found;
    if (!VemoLnxSDL::gl_library_loaded()) return found;
    // The probe must not disturb a context a caller has current.
    SDL_Window* const old_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext const old_context = SDL_GL_GetCurrentContext();
    VemoLnxGLImplementation gl;
    bool any = false, alpha8 = false, rgb565 = false;
    for (const int depth : {16, 24, 32}) {
        ContextFacts facts;
        if (!probe_context(depth, facts)) continue;
        if (!any) gl.renderer = facts.renderer;
        any = true;
        if (facts.depth > 0 && std::find(gl.depth_sizes.begin(), gl.depth_sizes.end(), facts.depth) == gl.depth_sizes.end())
            gl.depth_sizes.push_back(facts.depth);
        alpha8 = alpha8 || facts.alpha == 8;
        rgb565 = rgb565 || (facts.red == 5 && facts.green == 6 && facts.blue == 5);
    }
    SDL_GL_ResetAttributes();
    if (old_context != nullptr) SDL_GL_MakeCurrent(old_window, old_context);
    SDL_ClearError();
    if (!any) return found;
    gl.color_formats.push_back(vrx_GLColorFormat::RGB888);
    if (alpha8) gl.color_formats.push_back(vrx_GLColorFormat::ARGB8888);
    if (rgb565) gl.color_formats.push_back(vrx_GLColorFormat::RGB565);
    // The driver's own answer to SDL_GL_ACCELERATED_VISUAL is 1 even on llvmpipe, so the
    // renderer's name decides.
    gl.accelerated = !VemoLnxGLProbe::is_software_renderer(gl.renderer);
    found.push_back(std::move(gl));
    return found;
}

// Probes once in each run of SDL: a host program that quits SDL and starts it again may start it
// on a driver with another OpenGL library, or none.
class SDLGLProbe final : public VemoLnxGLProbe {
public:
    const std::vector<VemoLnxGLImplementation>& implementations() override {
        const bool loaded = VemoLnxSDL::gl_library_loaded();  // begins a new run if there is one
        const uint32_t run = VemoLnxSDL::current_run();
        if (run == 0 || run != probed_run_) {
            list_ = loaded ? probe_implementation() : std::vector<VemoLnxGLImplementation>();
            probed_run_ = run;
        }
        return list_;
    }

private:
    uint32_t probed_run_ = 0;  // 0: none
    std::vector<VemoLnxGLImplementation> list_;
};

VemoLnxGLProbe*& installed_probe() {
    static VemoLnxGLProbe* probe = nullptr;
    return probe;
}

}  // namespace

VemoLnxGLProbe::~VemoLnxGLProbe() = default;

VemoLnxGLProbe& VemoLnxGLProbe::installed() {
    static SDLGLProbe real;
    VemoLnxGLProbe* const probe = installed_probe();
    return probe != nullptr ? *probe : real;
}

void VemoLnxGLProbe::install(VemoLnxGLProbe* probe) {
    installed_probe() = probe;
}

bool VemoLnxGLProbe::is_software_renderer(const std::string& renderer) {
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (renderer.find(soft) != std::string::npos) return true;
    return false;
}
