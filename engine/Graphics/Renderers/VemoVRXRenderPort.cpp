#include "Graphics/Renderers/VemoVRXRenderPort.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>

#include "Application/VemoWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoLifeGuard.h"
#include "Core/VemoMessageIds.h"
#include "Engines/VemoVideoCard.h"
#include "Engines/VemoVideoEngine.h"
#include "Engines/VemoVideoMode.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Core/VemoOffscreenBuffer.h"
#include "Graphics/Core/VemoOffscreenBufferLock.h"
#include "Graphics/Core/VemoRGBColor.h"
#include "Graphics/Pipeline/VemoPipeline.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "Graphics/Renderers/VemoVRXCanvasText.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"

namespace {

// Limits r to (0, 0, width, height); false when nothing of it is left.
bool clip_to(VemoRect& r, VemoLong width, VemoLong height) {
    if (r.top >= height || r.left >= width || r.bottom <= 0 || r.right <= 0) return false;
    r.left = std::max<VemoLong>(r.left, 0);
    r.top = std::max<VemoLong>(r.top, 0);
    r.right = std::min(r.right, width);
    r.bottom = std::min(r.bottom, height);
    return r.left < r.right && r.top < r.bottom;
}

bool same_rect(const VemoRect& a, const VemoRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A channel from 0 to 1 as the 16-bit value the colour records hold; out-of-range values are
// clamped (a channel of 1.5 taken modulo 2^16 would come out dark), NaN gives 0.
uint16_t channel16(float c) {
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 0xFFFF;
    return vrf_saturate_cast<uint16_t>(double(c * 65535.0f));
}

}  // namespace

VemoVRXRenderPort::VemoVRXRenderPort(VemoRenderTarget* target) : VemoRenderPort(target) {
    ++port_counter;
    try {
        pipeline = new VemoPipeline(this);
    } catch (...) {
        --port_counter;
        throw;
    }
}

VemoVRXRenderPort::~VemoVRXRenderPort() {
    if (open_frame == this) {
        close_frame();
    } else {
        // A port deleted while a frame drawn inside its own is open: that frame ends inside the
        // one this port's frame was drawn inside, and gets back the level this one put aside.
        for (VemoVRXRenderPort* p = open_frame; p != nullptr; p = p->outer_frame_) {
            if (p->outer_frame_ != this) continue;
            p->outer_frame_ = outer_frame_;
            // p, drawn inside this frame, works in a level of its own.
            if (nested_) {
                spare_levels_.push_back(p->outer_level_);
                p->outer_level_ = outer_level_;
            }
            break;
        }
    }
    --port_counter;
    // Its deletion message clears offscreen through listen_to_message.
    delete offscreen;
    offscreen = nullptr;
    delete pipeline;
    pipeline = nullptr;
    if (port_counter == 0) {
        delete[] zbuffer;
        zbuffer = nullptr;
        zbuffer_length = 0;
        free_spare_levels();
    }
}

VemoVRXRenderPort::FrameLevel VemoVRXRenderPort::current_level() {
    return FrameLevel{VemoPipeline::point_buffer, VemoPipeline::poly_buffer, zbuffer, zbuffer_length};
}

void VemoVRXRenderPort::make_current(const FrameLevel& level) {
    VemoPipeline::point_buffer = level.points;
    VemoPipeline::poly_buffer = level.polygons;
    zbuffer = level.zbuffer;
    zbuffer_length = level.zbuffer_length;
}

void VemoVRXRenderPort::enter_level(FrameLevel& outer) {
    FrameLevel next;
    if (!spare_levels_.empty()) {
        next = spare_levels_.back();
        spare_levels_.pop_back();
    } else {
        spare_levels_.reserve(levels_made_ + 1);
        auto points = std::make_unique<VemoPipePointBuffer>();
        auto polygons = std::make_unique<VemoPipePolygonBuffer>();
        next.points = points.release();
        next.polygons = polygons.release();
        ++levels_made_;
    }
    outer = current_level();
    make_current(next);
}

void VemoVRXRenderPort::leave_level(const FrameLevel& outer) {
    // Never grows: there is room for every level made.
    spare_levels_.push_back(current_level());
    make_current(outer);
}

void VemoVRXRenderPort::free_spare_levels() {
    for (const FrameLevel& level : spare_levels_) {
        delete level.points;
        delete level.polygons;
        delete[] level.zbuffer;
    }
    spare_levels_.clear();
    spare_levels_.shrink_to_fit();
    levels_made_ = 0;
}

void VemoVRXRenderPort::close_frame() {
    open_frame = outer_frame_;
    outer_frame_ = nullptr;
    if (nested_) {
        nested_ = false;
        leave_level(outer_level_);
    }
}

VemoVRXRenderer* VemoVRXRenderPort::vrx_renderer() const {
    return target != nullptr ? static_cast<VemoVRXRenderer*>(target->renderer) : nullptr;
}

bool VemoVRXRenderPort::uses_zbuffer() const {
    const VemoVRXRenderer* const r = vrx_renderer();
    if (r == nullptr || !r->zbuffer_wanted || zbuffer == nullptr) return false;
    const int64_t needed = int64_t(visible_bounds.right - visible_bounds.left) *
                           int64_t(visible_bounds.bottom - visible_bounds.top);
    return needed <= int64_t(zbuffer_length);
}

bool VemoVRXRenderPort::picking() const {
    return target != nullptr && target->renderer != nullptr && target->renderer->pick_request != nullptr;
}

void VemoVRXRenderPort::set_bounds(VemoRect& new_bounds) { port_bounds = new_bounds; }

void VemoVRXRenderPort::listen_to_message(VemoLong message, void*) {
    if (message == vrsg_OffscreenBufferDeleted) offscreen = nullptr;
}

bool VemoVRXRenderPort::prepare_buffer() {
    VemoRenderer* const renderer = target != nullptr ? target->renderer : nullptr;
    VemoVideoEngine* const engine = renderer != nullptr ? renderer->video_engine : nullptr;
    // An engine linked to no card has no screen either: a software renderer may be selected
    // before the link, and its frames until then draw nothing rather than fail.
    VemoVideoMode* mode = nullptr;
    if (engine != nullptr) {
        try {
            mode = engine->get_current_video_mode();
        } catch (const VemoError& error) {
            if (error.error_id != vrx_Err_NoVideoCardLinked) throw;
        }
    }

    auto drop_buffer = [this] {
        delete offscreen;
        offscreen = nullptr;
    };

    VemoWindow* const window = target != nullptr ? target->window : nullptr;
    // No mode means no screen to be on.
    if (window == nullptr || mode == nullptr) {
        drop_buffer();
        return false;
    }
    const VemoLong card_left = mode->card != nullptr ? mode->card->left : 0;
    const VemoLong card_top = mode->card != nullptr ? mode->card->top : 0;
    const VemoRect screen{card_left, card_top, card_left + mode->width, card_top + mode->height};
    const VemoRect win{window->left, window->top, window->left + window->width, window->top + window->height};
    if (win.right <= screen.left || win.left >= screen.right || win.bottom <= screen.top ||
        win.top >= screen.bottom) {
        drop_buffer();
        return false;
    }

    // Only the right and bottom edges are held inside the window.
    VemoRect visible = port_bounds;
    visible.right = std::min<VemoLong>(visible.right, window->width);
    visible.bottom = std::min<VemoLong>(visible.bottom, window->height);
    const bool empty = !(visible.left < visible.right && visible.top < visible.bottom);
    if (same_rect(visible, visible_bounds) && !empty && offscreen != nullptr) return true;

    visible_bounds = visible;
    zbuffer_refused_ = false;
    drop_buffer();
    if (empty) return false;

    // In 64 bits: a port may start far left of its window.
    const int64_t width = int64_t(visible.right) - int64_t(visible.left);
    const int64_t height = int64_t(visible.bottom) - int64_t(visible.top);
    if (width > std::numeric_limits<VemoLong>::max() || height > std::numeric_limits<VemoLong>::max())
        VEMO_RAISE(vrx_Err_OutOfMemory);
    const vrx_OffscreenBufferPixelFormat format = mode->depth > 16 ? vrx_Offscreen32 : vrx_Offscreen16;
    VemoOffscreenBuffer* const buffer =
        engine->create_offscreen_buffer(VemoLong(width), VemoLong(height), format);
    offscreen = buffer;
    pixel_format = format;
    buffer->addlistener(this);

    view_width = float(width);
    view_height = float(height);
    xscale = view_width * 0.5f - 0.1f;
    yscale = view_height * 0.5f - 0.1f;
    // Set with the rectangle rather than with the depth buffer: a capture makes a buffer for a
    // new rectangle and leaves the depth buffer alone, and the depth rows must follow it still.
    const VemoVRXRenderer* const r = vrx_renderer();
    if (r != nullptr && r->zbuffer_wanted) zrowbytes = VemoLong(width * 2);
    return true;
}

void VemoVRXRenderPort::prepare_context() {
    // A kept buffer still fits the depth buffer: the one current now may be another level's, or
    // a smaller one that another port left, unless this rectangle already failed to get one.
    if (prepare_buffer() && !zbuffer_refused_) fit_zbuffer();
}

void VemoVRXRenderPort::fit_zbuffer() {
    const VemoVRXRenderer* const r = vrx_renderer();
    if (r == nullptr || !r->zbuffer_wanted) return;
    const int64_t width = int64_t(visible_bounds.right) - int64_t(visible_bounds.left);
    const int64_t height = int64_t(visible_bounds.bottom) - int64_t(visible_bounds.top);
    const int64_t entries = width * height;
    if (entries <= int64_t(zbuffer_length)) return;
    // The shared buffer only grows; the old one goes first, so a failure leaves none.
    delete[] zbuffer;
    zbuffer = nullptr;
    zbuffer_length = 0;
    uint16_t* grown = nullptr;
    if (zbuffer_allocation_failures > 0)
        --zbuffer_allocation_failures;
    else if (entries <= std::numeric_limits<VemoLong>::max())
        grown = new (std::nothrow) uint16_t[size_t(entries)];
    if (grown == nullptr) {
        zbuffer_refused_ = true;
        VEMO_RAISE(vrx_Err_OutOfMemory);
    }
    // Fresh depth lies behind everything, as after a clear.
    std::fill_n(grown, size_t(entries), uint16_t(0xFFFF));
    zbuffer = grown;
    zbuffer_length = VemoLong(entries);
}

bool VemoVRXRenderPort::begin_render() {
    const bool nested = open_frame != nullptr && open_frame != this;
    if (!nested) {
        prepare_context();
        if (offscreen == nullptr) return false;
    } else {
        // Inside another port's frame: the depth buffer that prepare_context may make again
        // and the queue that begin rewinds are this frame's own.
        prepare_context_in_level(outer_level_);
        if (offscreen == nullptr) {
            leave_level(outer_level_);
            return false;
        }
    }
    pipeline->begin(0);
    if (open_frame != this) {
        outer_frame_ = open_frame;
        open_frame = this;
        nested_ = nested;
    }
    return true;
}

void VemoVRXRenderPort::end_render() {
    struct Close {
        VemoVRXRenderPort& port;
        ~Close() {
            if (VemoVRXRenderPort::open_frame == &port) port.close_frame();
        }
    } close{*this};
    pipeline->end();
    // A listener of the frame may have deleted the buffer through its video engine.
    if (offscreen != nullptr) send_polygons();
}

void VemoVRXRenderPort::prepare_context_in_level(FrameLevel& outer) {
    enter_level(outer);
    try {
        prepare_context();
    } catch (...) {
        leave_level(outer);
        throw;
    }
}

void VemoVRXRenderPort::rasterize_queue() {
    if (pipeline == nullptr || VemoPipeline::poly_buffer == nullptr || VemoPipeline::poly_buffer->queued() == 0)
        return;
    try {
        if (offscreen != nullptr) send_polygons();
    } catch (...) {
        // Called on the way to deleting what the queue refers to: the queue is dropped all the same.
    }
    pipeline->restart_queue();
}

void VemoVRXRenderPort::before_slave_goes(VemoEngine* slave_target, const VemoVRXCanvasText* records,
                                          VemoLong count) {
    if (slave_target == nullptr) return;
    const std::less<const VemoVRXCanvasText*> before;
    // The innermost open frame works in the current level; each outer one in the level that the
    // frame just inside it put aside.
    VemoVRXRenderPort* inner = nullptr;
    for (VemoVRXRenderPort* port = open_frame; port != nullptr; inner = port, port = port->outer_frame_) {
        if (slave_target != port->target || port->pipeline == nullptr) continue;
        const VemoVRXCanvasText* const current = port->pipeline->texture;
        if (records != nullptr && current != nullptr && !before(current, records) && before(current, records + count))
            port->pipeline->texture = nullptr;
        if (inner == nullptr) {
            port->rasterize_queue();
        } else {
            // The frame inside this one works in a level of its own. Rasterizing makes nothing
            // again: the levels' pools and buffers stay where they are.
            const FrameLevel here = current_level();
            make_current(inner->outer_level_);
            port->rasterize_queue();
            make_current(here);
        }
    }
}

void VemoVRXRenderPort::render() {
    if (!begin_render()) return;
    // A listener may delete the port (or its window) while it draws: nothing more is touched then.
    VemoLifeGuard alive(VemoListener::life_frames());
    try {
        broadcast_message(vrsg_RenderPortDraw, static_cast<VemoRendererInterface*>(pipeline));
    } catch (...) {
        if (!alive.died) end_render();
        throw;
    }
    if (alive.died) return;
    end_render();
    if (picking() || offscreen == nullptr || target->window == nullptr) return;
    offscreen->draw(target->window, visible_bounds.left, visible_bounds.top);
}

void VemoVRXRenderPort::flush_pipeline() {
    pipeline->end();
    if (offscreen != nullptr) send_polygons();
    pipeline->begin(0);
}

void VemoVRXRenderPort::get_view_bounds(VemoRect& bounds_out) { bounds_out = visible_bounds; }

void VemoVRXRenderPort::clear_colorbuffer(VemoFARGBColor& color, VemoRect* rect) {
    if (offscreen == nullptr) return;
    const VemoRGBColor rgb{channel16(color.red), channel16(color.green), channel16(color.blue)};
    offscreen->fill(rgb, rect);
}

void VemoVRXRenderPort::clear_zbuffer(VemoRect* rect) {
    if (offscreen == nullptr || !uses_zbuffer()) return;
    VemoRect r = rect != nullptr ? *rect : VemoRect{0, 0, offscreen->width, offscreen->height};
    if (!clip_to(r, offscreen->width, offscreen->height)) return;
    const size_t entries_per_row = size_t(zrowbytes) / 2;
    const size_t count = size_t(r.right - r.left);
    for (VemoLong y = r.top; y < r.bottom; ++y)
        std::fill_n(zbuffer + size_t(y) * entries_per_row + size_t(r.left), count, uint16_t(0xFFFF));
}

void VemoVRXRenderPort::set_zbuffer_write(vrx_ZBufferWrite write) { zwrite = write; }

void VemoVRXRenderPort::set_zbuffer_test(vrx_ZBufferTest test) { ztest = test; }

void VemoVRXRenderPort::set_zbuffer_func(vrx_ZBufferFunc func) { zfunc = func; }

VemoRenderTarget* VemoVRXRenderPort::get_target() { return target; }

void VemoVRXRenderPort::get_zbuffer_info(vrx_ZBufferTest& test, vrx_ZBufferWrite& write,
                                         vrx_ZBufferFunc& func) {
    test = ztest;
    write = zwrite;
    func = zfunc;
}

void VemoVRXRenderPort::capture_frame(VemoCanvas& canvas) {
    // The picture needs no depth: a depth buffer made here would take memory from the frames
    // (of any level, open or to come) that draw, and a refusal would stop them trying.
    prepare_buffer();
    if (offscreen == nullptr) return;
    const VemoLong width = offscreen->width;
    const VemoLong height = offscreen->height;
    canvas.create(width, height, nullptr);
    canvas.lock(2);
    struct CanvasUnlock {
        VemoCanvas& canvas;
        ~CanvasUnlock() {
            try {
                canvas.unlock();
            } catch (const VemoError&) {
                // Balanced by the lock above; a slave's refusal is not the capture's concern.
            }
        }
    } canvas_unlock{canvas};
    VemoOffscreenBufferLock lock(*offscreen);
    void* base = nullptr;
    VemoLong pitch = 0;
    offscreen->get_pixmap(base, pitch);
    if (base == nullptr || canvas.pixels == nullptr) return;
    uint8_t* const first = reinterpret_cast<uint8_t*>(canvas.pixels);
    uint8_t* out = first;
    const uint8_t* row = static_cast<const uint8_t*>(base);
    for (VemoLong y = 0; y < height; ++y, row += pitch) {
        if (offscreen->pixel_format == vrx_Offscreen16) {
            const uint16_t* in = reinterpret_cast<const uint16_t*>(row);
            for (VemoLong x = 0; x < width; ++x, out += 4) {
                const uint32_t v = in[x];
                out[0] = uint8_t(((v >> 10) & 31) * 255 / 31);
                out[1] = uint8_t(((v >> 5) & 31) * 255 / 31);
                out[2] = uint8_t((v & 31) * 255 / 31);
                out[3] = (v & 0x8000) != 0 ? 255 : 0;
            }
        } else {
            const uint32_t* in = reinterpret_cast<const uint32_t*>(row);
            for (VemoLong x = 0; x < width; ++x, out += 4) {
                const uint32_t v = in[x];
                out[0] = uint8_t(v >> 16);
                out[1] = uint8_t(v >> 8);
                out[2] = uint8_t(v);
                out[3] = uint8_t(v >> 24);
            }
        }
    }
    canvas.rgba_to_own_order(first, int64_t(width) * int64_t(height));
}
