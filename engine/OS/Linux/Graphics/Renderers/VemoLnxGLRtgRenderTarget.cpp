#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderTarget.h"

#include <GL/gl.h>

#include <atomic>

#include "Core/VemoError.h"

namespace {

std::atomic<uint64_t> next_serial{1};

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
    if (context != nullptr) VemoLnxGL::installed().swap(window);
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
