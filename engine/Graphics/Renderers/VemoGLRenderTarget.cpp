#include "Graphics/Renderers/VemoGLRenderTarget.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "Application/VemoWindow.h"
#include "Core/VemoError.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/Renderers/VemoGLRenderer.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderTarget.h"
#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderer.h"
#include "OS/Linux/Platform/VemoLnxGL.h"

VemoGLRenderTarget::VemoGLRenderTarget()
    : VemoRenderTarget(vrx_Engine_OpenGLTarget), retarget(nullptr), texture_units(1), first_render(true),
      rectangle_textures(false), context_depth(0) {}

VemoGLRenderTarget::VemoGLRenderTarget(VemoRenderer* renderer)
    : VemoRenderTarget(renderer, vrx_Engine_OpenGLTarget,
                       renderer != nullptr && renderer->video_engine != nullptr ? renderer->video_engine->master_window
                                                                                : nullptr),
      retarget(nullptr), texture_units(1), first_render(true), rectangle_textures(false), context_depth(0) {
    init_retarget();
}

VemoGLRenderTarget::~VemoGLRenderTarget() {
    VemoLifeGuard::mark_died(life_frames_);
    if (retarget != nullptr) {
        try {
            set_context();
        } catch (const VemoError&) {
            // The slaves' objects must not be deleted in whatever context is current instead:
            // without one their calls do nothing.
            VemoLnxGL::installed().release_current();
        }
    }
    delete_all_implementations();
    delete retarget;
    retarget = nullptr;
}

void VemoGLRenderTarget::init_retarget() {
    if (retarget == nullptr) retarget = new VemoLnxGLRtgRenderTarget;
}

VemoRenderPort* VemoGLRenderTarget::new_port() {
    return new VemoGLRenderPort(this);
}

void VemoGLRenderTarget::render() {
    VemoLifeGuard alive(life_frames_);
    enter_context();
    struct CloseBracket {
        VemoGLRenderTarget* target;
        VemoLifeGuard& alive;
        ~CloseBracket() {
            if (!alive.died) target->exit_context();
        }
    } close{this, alive};
    prepare_context(window);
    // Without a context of its own, or one a host made current, there is nothing to draw into.
    if (retarget != nullptr ? !retarget->has_context() : VemoLnxGL::installed().current_context() == nullptr) return;
    prepare_first_render();
    VemoRenderTarget::render();
    if (alive.died) return;
    // A pick frame leaves the visible buffer alone.
    if (get_pick_mode() == nullptr) flip_buffers();
}

void VemoGLRenderTarget::erase_context() {
    if (retarget == nullptr || !retarget->has_context()) return;
    try {
        retarget->make_current();
    } catch (const VemoError&) {
        VemoLnxGL::installed().release_current();
    }
    delete_all_implementations();
    retarget->destroy_context();
    // A new context starts from OpenGL's defaults, not from what the cache says.
    state.resync = true;
}

void VemoGLRenderTarget::update_context() {
    if (retarget == nullptr || !retarget->has_context()) return;
    // The window system follows the drawable's new size by itself; pending work finishes on
    // the old one.
    try {
        retarget->make_current();
        glFinish();
    } catch (const VemoError&) {
        // Not current: nothing pending to finish.
    }
}

void VemoGLRenderTarget::prepare_context(VemoWindow* on_window) {
    if (on_window == nullptr || retarget == nullptr) return;
    SDL_Window* const sdl_window = on_window->retarget != nullptr ? on_window->retarget->sdl_window() : nullptr;
    if (sdl_window == nullptr) return;  // no system window yet: nothing to draw into
    int32_t pixel_depth = 32;
    uint16_t zbuffer = 0;
    if (auto* const gl_renderer = dynamic_cast<VemoGLRenderer*>(renderer)) {
        zbuffer = gl_renderer->zbuffer_flags;
        if (gl_renderer->retarget != nullptr) pixel_depth = gl_renderer->retarget->pixel_depth;
        // The display's depth now, when the engine knows it. An engine linked to no card knows
        // none: a renderer a program keeps past the unlinking stays with the depth it was made
        // on, and its ports find the window on no screen.
        if (VemoVideoEngine* const engine = gl_renderer->video_engine) {
            try {
                if (const VemoVideoMode* const mode = engine->get_current_video_mode())
                    pixel_depth = mode->depth;
            } catch (const VemoError& error) {
                if (error.error_id != vrx_Err_NoVideoCardLinked) throw;
            }
        }
    }
    const bool is_new = !retarget->has_context();
    retarget->prepare(sdl_window, VemoLnxGLRtgRenderTarget::attributes_for(pixel_depth, zbuffer));
    if (is_new) state.resync = true;
}

void VemoGLRenderTarget::set_context() {
    if (retarget != nullptr) retarget->make_current();
}

void VemoGLRenderTarget::enter_context() {
    ++context_depth;
}

void VemoGLRenderTarget::exit_context() {
    if (context_depth > 0) --context_depth;
}

void VemoGLRenderTarget::check_texture_size(VemoLong& width, VemoLong& height) {
    ContextScope scope(this);
    fit_texture_size(width, height, get_max_texture_size());
}

VemoPickRequest* VemoGLRenderTarget::get_pick_mode() {
    return renderer != nullptr ? renderer->pick_request : nullptr;
}

void VemoGLRenderTarget::flip_buffers() {
    if (retarget != nullptr) retarget->swap();
}

bool VemoGLRenderTarget::get_video_bounds(VemoRect& bounds) {
    if (renderer == nullptr || renderer->video_engine == nullptr) return false;
    renderer->video_engine->get_bounds(bounds);
    return true;
}

void VemoGLRenderTarget::prepare_first_render() {
    if (!first_render) return;
    require_current_context();
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    texture_units = clamp_texture_units(units);
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    rectangle_textures = has_rectangle_extension(extensions);
    first_vertex_colours = has_provoking_vertex_extension(extensions);
    first_render = false;
}

VemoLong VemoGLRenderTarget::get_max_texture_size() {
    require_current_context();
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    VemoLong size = std::max<VemoLong>(largest, 1);
    if (max_texture_size_cap > 0) size = std::min(size, max_texture_size_cap);
    return size;
}

void VemoGLRenderTarget::require_current_context() {
    if (VemoLnxGL::installed().current_context() == nullptr)
        VEMO_RAISE_MSG(vrx_Err_OSError, "no OpenGL context is current");
}

VemoLong VemoGLRenderTarget::clamp_texture_units(VemoLong reported) {
    return std::clamp<VemoLong>(reported, 1, 4);
}

void VemoGLRenderTarget::fit_texture_size(VemoLong& width, VemoLong& height, VemoLong max) {
    max = std::max<VemoLong>(max, 1);
    for (VemoLong* side : {&width, &height}) {
        VemoLong wanted = std::min(*side, max);
        int64_t power = 1;
        while (power < wanted) power *= 2;
        *side = VemoLong(std::min<int64_t>(power, max));
    }
}

namespace {

// Whether the extension string holds one of the names as a whole token.
bool names_any(const char* extensions, std::initializer_list<std::string_view> names) {
    if (extensions == nullptr) return false;
    std::string_view rest(extensions);
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        const std::string_view token = rest.substr(0, space);
        if (std::find(names.begin(), names.end(), token) != names.end()) return true;
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    return false;
}

}  // namespace

bool VemoGLRenderTarget::has_rectangle_extension(const char* extensions) {
    return names_any(extensions, {"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle", "GL_NV_texture_rectangle"});
}

bool VemoGLRenderTarget::has_provoking_vertex_extension(const char* extensions) {
    return names_any(extensions, {"GL_ARB_provoking_vertex", "GL_EXT_provoking_vertex"});
}
