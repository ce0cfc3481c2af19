// A software render port drawing the benchmark scenes (VRXBenchScenes.h) into an offscreen
// buffer in memory, and the figures the rasterizer benchmarks report for a frame: the pixels it
// covers, as Mesa's side counts them, and its pixel and triangle rates.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Application/VemoWindow.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Pipeline/VemoPipeline.h"
#include "Graphics/Renderers/VemoVRXRenderPort.h"
#include "Graphics/Renderers/VemoVRXRenderTarget.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"
#include "OS/Linux/Graphics/Core/VemoLnxOffscreenBuffer.h"
#include "VRXBenchEngine.h"
#include "VRXBenchScenes.h"

namespace vrx_bench {

// A video engine with one card in one mode of the given depth, linked, whose offscreen buffers
// are the platform's plain memory buffers: the frame ends in the buffer, nothing is shown.
class MemoryVideoEngine : public VemoVideoEngine {
public:
    explicit MemoryVideoEngine(int16_t depth) : VemoVideoEngine(vrx_Engine_Platform, nullptr) {
        VemoVideoCard& card = video_cards.emplace_back();
        VemoVideoMode mode;
        mode.width = 1280;
        mode.height = 1024;
        mode.depth = depth;
        mode.card = &card;
        card.modes.push_back(mode);
        flags = vrc_VideoEngineLinked;
    }
    VemoVideoMode* get_current_video_mode() override { return &video_cards.front().modes.front(); }
    VemoOffscreenBuffer* create_offscreen_buffer(VemoLong w, VemoLong h, vrx_OffscreenBufferPixelFormat f) override {
        return new VemoLnxOffscreenBuffer(this, w, h, f);
    }
};

// One software port of the scene's size on a window without a system window; a textured scene
// draws with the benchmark texture as a canvas.
class SoftwareFrame {
public:
    SoftwareFrame(const Scene& scene, int16_t depth)
        : scene_(scene), vertices_(renderVertices(scene)), engine_(depth), window_(nullptr),
          renderer_(&engine_, nullptr, 2) {
        if (scene.textured) fillTextureCanvas(texture_);
        window_.width = int16_t(scene.width);
        window_.height = int16_t(scene.height);
        auto* target = static_cast<VemoVRXRenderTarget*>(renderer_.new_target());
        target->window = &window_;
        port_ = static_cast<VemoVRXRenderPort*>(target->new_port());
        VemoRect bounds{0, 0, scene.width, scene.height};
        port_->set_bounds(bounds);
    }

    // One frame of the colour and depth clear alone.
    bool clear() {
        if (!port_->begin_render()) return false;
        do_clear();
        port_->end_render();
        return true;
    }

    // One frame of the scene, cleared first when asked, sent through the pipeline's draw and
    // rasterized by the port's dispatch; false when the port has no buffer.
    bool draw(bool with_clear = true) {
        if (!port_->begin_render()) return false;
        if (with_clear) do_clear();
        VemoPipeline& pipeline = *port_->pipeline;
        applyState(pipeline, scene_);
        if (scene_.textured) pipeline.set_texture(&texture_);
        pipeline.draw(vertices_, vrx_RenderDraw_Triangles);
        if (scene_.textured) pipeline.set_texture(nullptr);
        port_->end_render();
        return true;
    }

    VemoVRXRenderPort* port() const { return port_; }

private:
    void do_clear() {
        VemoFARGBColor colour = color4(scene_.clear);
        port_->pipeline->clear_all_buffers(colour);
    }

    const Scene& scene_;
    std::vector<VemoRenderVertex> vertices_;
    VemoCanvas texture_;  // outlives the renderer, whose target holds its software texture
    MemoryVideoEngine engine_;
    VemoWindow window_;
    VemoVRXRenderer renderer_;  // deletes its target, which deletes the port
    VemoVRXRenderPort* port_ = nullptr;
};

// Pixels of the last frame whose colour differs from the clear colour (black, 0 in both formats;
// the alpha bit or byte is not colour), as Mesa's side counts them.
inline double covered(VemoVRXRenderPort* port) {
    VemoOffscreenBuffer* buffer = port->offscreen;
    buffer->lock();
    void* base = nullptr;
    VemoLong rowbytes = 0;
    buffer->get_pixmap(base, rowbytes);
    double n = 0;
    for (VemoLong y = 0; y < buffer->height; ++y) {
        const auto* row = static_cast<const uint8_t*>(base) + size_t(y) * size_t(rowbytes);
        for (VemoLong x = 0; x < buffer->width; ++x) {
            if (buffer->pixel_format == vrx_Offscreen16) {
                uint16_t v;
                std::memcpy(&v, row + size_t(x) * 2, 2);
                n += (v & 0x7FFFu) != 0 ? 1 : 0;
            } else {
                uint32_t v;
                std::memcpy(&v, row + size_t(x) * 4, 4);
                n += (v & 0xFFFFFFu) != 0 ? 1 : 0;
            }
        }
    }
    buffer->unlock();
    return n;
}

// The pixels a frame of the scene writes: the screen four times for the layers, once otherwise.
inline double pixelsPerFrame(const Scene& s) {
    const bool layers = s.id == SceneId::flatLayers || s.id == SceneId::gouraudLayers ||
                        s.id == SceneId::texLayersWhite || s.id == SceneId::texLayersTinted;
    return double(s.width) * double(s.height) * (layers ? 4.0 : 1.0);
}

inline void setRates(benchmark::State& state, const Scene& s) {
    state.counters["pixels/s"] =
        benchmark::Counter(pixelsPerFrame(s) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles/s"] =
        benchmark::Counter(double(s.vertices.size() / 3) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace vrx_bench
