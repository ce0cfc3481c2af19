#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderTarget.h"

#include <GL/gl.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"

namespace {

std::atomic<uint64_t> next_serial{1};

// The window's menu bar into the back buffer's top rows: the frame covers the whole window, bar
// included. Every state it touches is saved and given back, so the renderer's cache holds.
void draw_menu_bar(SDL_Window* window) {
    const VemoLnxSDLWindow* system = VemoLnxSDLWindow::of(window);
    if (system == nullptr) return;
    int32_t width = 0, height = 0;
    const std::vector<uint8_t>& picture = system->bar_picture(width, height);
    if (width <= 0 || height <= 0 || picture.size() < size_t(width) * size_t(height) * 4) return;
    int32_t drawable_w = 0, drawable_h = 0;
    system->drawable_size(drawable_w, drawable_h);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, drawable_w, drawable_h);
    for (GLenum cap : {GLenum(GL_DEPTH_TEST), GLenum(GL_BLEND), GLenum(GL_SCISSOR_TEST),
                       GLenum(GL_ALPHA_TEST), GLenum(GL_STENCIL_TEST), GLenum(GL_LIGHTING), GLenum(GL_FOG)})
        glDisable(cap);
    // No texture of any unit on the bar; rectangle textures only where the driver has them
    // (naming them otherwise would leave an error behind).
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const bool rectangles = extensions != nullptr && std::strstr(extensions, "_texture_rectangle") != nullptr;
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glDisable(GL_TEXTURE_1D);
        glDisable(GL_TEXTURE_2D);
        if (rectangles) glDisable(0x84F5);
    }
    glActiveTexture(GL_TEXTURE0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // From the window's top-left corner downwards.
    glRasterPos2f(-1.0f, 1.0f);
    glPixelZoom(1.0f, -1.0f);
    glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopClientAttrib();
    glPopAttrib();
}

}  // namespace

VemoLnxGLRtgRenderTarget::Record& VemoLnxGLRtgRenderTarget::record() {
    thread_local Record current;
    return current;
}

VemoLnxGL::Context VemoLnxGLRtgRenderTarget::current_context() {
    return record().context;
}

VemoLnxGLRtgRenderTarget::~VemoLnxGLRtgRenderTarget() {
    destroy_context();
}

void VemoLnxGLRtgRenderTarget::prepare(SDL_Window* on_window, const VemoLnxGLAttributes& attributes) {
    VemoLnxGL& gl = VemoLnxGL::installed();
    if (context == nullptr) {
        // Creating may leave the new context current on this thread: whatever the record said
        // no longer holds.
        record() = Record{};
        context = gl.create_context(on_window, attributes);
        serial_ = next_serial++;
        window = on_window;
    }
    if (on_window != window) {
        window = on_window;
        record() = Record{};  // current on another drawable: attach again
    }
    make_current();
}

void VemoLnxGLRtgRenderTarget::make_current() {
    if (context == nullptr) return;
    Record& current = record();
    if (current.serial == serial_) return;
    // The record changes only once the context really is current: after a failure the next
    // call tries again.
    VemoLnxGL::installed().make_current(window, context);
    current = Record{serial_, context};
}

void VemoLnxGLRtgRenderTarget::swap() {
    if (context == nullptr) return;
    draw_menu_bar(window);
    VemoLnxGL::installed().swap(window);
}

void VemoLnxGLRtgRenderTarget::destroy_context() noexcept {
    if (context == nullptr) return;
    VemoLnxGL& gl = VemoLnxGL::installed();
    try {
        make_current();
        glFinish();
    } catch (const VemoError&) {
        // Not current: nothing of it to finish.
    }
    gl.delete_context(context);
    if (record().serial == serial_) record() = Record{};
    context = nullptr;
    serial_ = 0;
}

int32_t VemoLnxGLRtgRenderTarget::depth_size_for(uint16_t flags) {
    if (flags & 2) return 16;
    if (flags & 8) return 32;
    if (flags & 4) return 24;
    if (flags & 16) return 64;
    if (flags & 1) return 8;
    return 0;
}

VemoLnxGLAttributes VemoLnxGLRtgRenderTarget::attributes_for(int32_t pixel_depth, uint16_t zbuffer_flags) {
    VemoLnxGLAttributes a;
    if (pixel_depth <= 16) {
        a.red = a.green = a.blue = 5;
        a.alpha = 0;
    } else {
        a.red = a.green = a.blue = a.alpha = 8;
    }
    a.depth = depth_size_for(zbuffer_flags);
    a.double_buffer = true;
    return a;
}
