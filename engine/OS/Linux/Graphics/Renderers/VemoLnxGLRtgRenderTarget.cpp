#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderTarget.h"

#include <GL/gl.h>

#include <atomic>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"

namespace {

std::atomic<uint64_t> next_serial{1};

// Sets up plain pixel drawing for the pictures and gives every state it touches back
// afterwards, so the renderer's cache holds: no tests, no blending, no textures, identity
// matrices over the whole drawable.
class PixelDrawing {
public:
    PixelDrawing(int32_t drawable_w, int32_t drawable_h) : width_(drawable_w), height_(drawable_h) {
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
        // No texture of any unit; rectangle textures only where the driver has them (naming
        // them otherwise would leave an error behind).
        const bool rectangles = VemoGLRenderTarget::has_rectangle_extension(
            reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        for (GLint unit = 0; unit < units; ++unit) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glDisable(GL_TEXTURE_1D);
            glDisable(GL_TEXTURE_2D);
            if (rectangles) glDisable(GL_TEXTURE_RECTANGLE_ARB);
        }
        glActiveTexture(GL_TEXTURE0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        for (GLenum store : {GLenum(GL_UNPACK_ROW_LENGTH), GLenum(GL_UNPACK_SKIP_ROWS), GLenum(GL_UNPACK_SKIP_PIXELS),
                             GLenum(GL_PACK_ROW_LENGTH), GLenum(GL_PACK_SKIP_ROWS), GLenum(GL_PACK_SKIP_PIXELS)})
            glPixelStorei(store, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    ~PixelDrawing() {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopClientAttrib();
        glPopAttrib();
    }
    PixelDrawing(const PixelDrawing&) = delete;
    PixelDrawing& operator=(const PixelDrawing&) = delete;

    // R, G, B, A rows, top row first, with their top-left pixel at (x, y) from the drawable's
    // top-left corner.
    void draw_top_down(const uint8_t* rgba, int32_t w, int32_t h, int32_t x, int32_t y) const {
        if (w <= 0 || h <= 0 || x < 0 || y < 0 || x >= width_ || y >= height_) return;
        glRasterPos2f(-1.0f + 2.0f * float(x) / float(width_), 1.0f - 2.0f * float(y) / float(height_));
        glPixelZoom(1.0f, -1.0f);
        glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    // The whole drawable, bottom row first, as read_back gives it.
    void draw_all(const uint8_t* rgba) const {
        glRasterPos2f(-1.0f, -1.0f);
        glPixelZoom(1.0f, 1.0f);
        glDrawPixels(width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    void read_back(std::vector<uint8_t>& rgba) const {
        rgba.resize(size_t(width_) * size_t(height_) * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }

private:
    int32_t width_, height_;
};

// The window's menu bar and open menu into the back buffer: the frame covers the whole window,
// bar included.
void draw_pictures(const VemoLnxSDLWindow& system, const PixelDrawing& drawing) {
    int32_t width = 0, height = 0;
    const std::vector<uint8_t>& bar = system.bar_picture(width, height);
    if (width > 0 && height > 0 && bar.size() >= size_t(width) * size_t(height) * 4)
        drawing.draw_top_down(bar.data(), width, height, 0, 0);
    int32_t x = 0, y = 0;
    if (const std::vector<uint8_t>* menu = system.overlay_picture(x, y, width, height))
        drawing.draw_top_down(menu->data(), width, height, x, y);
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
    present_on(VemoLnxSDLWindow::of(window));
}

void VemoLnxGLRtgRenderTarget::make_current() {
    if (context == nullptr) return;
    Record& current = record();
    // SDL makes contexts of its own current behind the record's back (its renderers do on some
    // window events): the window system's word is asked too, which costs no round trip.
    if (current.serial == serial_ && VemoLnxGL::installed().current_context() == context) return;
    // The record changes only once the context really is current: after a failure the next
    // call tries again.
    VemoLnxGL::installed().make_current(window, context);
    current = Record{serial_, context};
}

void VemoLnxGLRtgRenderTarget::swap() {
    if (context == nullptr) return;
    last_frame_.clear();
    const VemoLnxSDLWindow* system = VemoLnxSDLWindow::of(window);
    const auto has_pictures = [&] {
        int32_t w = 0, h = 0, x = 0, y = 0;
        system->bar_picture(w, h);
        return h > 0 || system->overlay_picture(x, y, w, h) != nullptr;
    };
    // Windows without a bar leave the frame as the ports drew it.
    if (system != nullptr && (system->keeps_frames() || has_pictures())) {
        int32_t w = 0, h = 0;
        system->drawable_size(w, h);
        if (w > 0 && h > 0) {
            const PixelDrawing drawing(w, h);
            // A frame drawn while a menu is open is the one the menu's next pictures lie over.
            if (system->keeps_frames()) {
                drawing.read_back(last_frame_);
                last_width_ = w;
                last_height_ = h;
            }
            draw_pictures(*system, drawing);
        }
    }
    VemoLnxGL::installed().swap(window);
}

void VemoLnxGLRtgRenderTarget::present_pictures(bool must_show) {
    if (context == nullptr || presented_ == nullptr) return;
    int32_t w = 0, h = 0;
    presented_->drawable_size(w, h);
    if (w <= 0 || h <= 0) return;
    if (w != last_width_ || h != last_height_) last_frame_.clear();
    if (last_frame_.empty() && !must_show) return;  // the next frame shows the pictures
    try {
        make_current();
    } catch (const VemoError&) {
        return;  // not current: the next frame shows them
    }
    const PixelDrawing drawing(w, h);
    glDrawBuffer(GL_BACK);
    if (!last_frame_.empty()) {
        drawing.draw_all(last_frame_.data());
    } else {
        // No frame was kept (the window drew none since the menu opened): the pictures alone.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    draw_pictures(*presented_, drawing);
    VemoLnxGL::installed().swap(window);
}

void VemoLnxGLRtgRenderTarget::presenter_detached() {
    presented_ = nullptr;
    last_frame_.clear();
}

void VemoLnxGLRtgRenderTarget::present_on(VemoLnxSDLWindow* system) {
    if (system == presented_) return;
    if (presented_ != nullptr) presented_->remove_presenter(this);
    presenter_detached();
    presented_ = system;
    if (system != nullptr) system->add_presenter(this);
}

void VemoLnxGLRtgRenderTarget::destroy_context() noexcept {
    present_on(nullptr);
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
