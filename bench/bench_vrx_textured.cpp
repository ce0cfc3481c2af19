// The textured rasterizers of the software renderer: 640 x 480 frames of four full-screen layers
// of perspective textured quads (the 256 x 256 benchmark texture, depth "less"; once white, so
// the unmodulated fillers run, and once tinted, so the flat ones do) and of a grid of 20,000
// small textured triangles. Each of our frames sends the triangle list through the pipeline's
// draw and rasterizes the queue through the port's dispatch into an offscreen buffer in memory
// (32-bit pixels, or 16-bit for the /16 cases), with the clear of the colour and depth buffers
// timed (/1) or left out of the timing (/0). Mesa draws the same triangles with the same texture
// (GL_NEAREST, GL_REPEAT, GL_MODULATE) at the same size with a 16-bit depth buffer in the child
// program (VRXMesaChild.h): llvmpipe with one thread and softpipe, warm-up frames left out,
// glFinish after each frame. Counters: pixels/s (the screen four times for the layers, once for
// the grid) and triangles/s.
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
#include "VRXMesaChild.h"

namespace {

using vrx_bench::SceneId;

// The one card of a 640 x 480 frame in memory: a mode of the asked depth, linked, whose
// offscreen buffers are the platform's plain memory buffers (nothing is shown).
class FrameMemoryEngine : public VemoVideoEngine {
public:
    explicit FrameMemoryEngine(int16_t depth) : VemoVideoEngine(vrx_Engine_Platform, nullptr) {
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
    VemoOffscreenBuffer* create_offscreen_buffer(VemoLong w, VemoLong h,
                                                 vrx_OffscreenBufferPixelFormat f) override {
        return new VemoLnxOffscreenBuffer(this, w, h, f);
    }
};

// A software port over the whole scene, with the scene's texture as a canvas.
class TexturedFrames {
public:
    TexturedFrames(const vrx_bench::Scene& scene, int16_t depth)
        : scene_(scene),
          vertices_(vrx_bench::renderVertices(scene)),
          engine_(depth),
          window_(nullptr),
          renderer_(&engine_, nullptr, 2) {
        vrx_bench::fillTextureCanvas(texture_);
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
    // One frame of the scene, cleared first when asked.
    bool draw(bool with_clear) {
        if (!port_->begin_render()) return false;
        if (with_clear) do_clear();
        VemoPipeline& pipeline = *port_->pipeline;
        vrx_bench::applyState(pipeline, scene_);
        pipeline.set_texture(&texture_);
        pipeline.draw(vertices_, vrx_RenderDraw_Triangles);
        pipeline.set_texture(nullptr);
        port_->end_render();
        return true;
    }
    VemoVRXRenderPort* port() const { return port_; }

private:
    void do_clear() {
        const float* c = scene_.clear;
        VemoFARGBColor colour{{c[0], c[1], c[2]}, c[3]};
        port_->pipeline->clear_all_buffers(colour);
    }

    const vrx_bench::Scene& scene_;
    std::vector<VemoRenderVertex> vertices_;
    VemoCanvas texture_;  // outlives the renderer, whose target holds its software texture
    FrameMemoryEngine engine_;
    VemoWindow window_;
    VemoVRXRenderer renderer_;
    VemoVRXRenderPort* port_ = nullptr;
};

// Pixels of the last frame that differ from the clear colour (black, whose pixel is 0 in both
// formats; the texture holds no black), as Mesa's side counts them.
double covered(VemoVRXRenderPort* port) {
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

double pixels_per_frame(const vrx_bench::Scene& s) {
    const bool layers = s.id == SceneId::texLayersWhite || s.id == SceneId::texLayersTinted;
    return double(s.width) * double(s.height) * (layers ? 4.0 : 1.0);
}

void set_rates(benchmark::State& state, const vrx_bench::Scene& s) {
    state.counters["pixels/s"] =
        benchmark::Counter(pixels_per_frame(s) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles/s"] = benchmark::Counter(
        double(s.vertices.size() / 3) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// range(0): 32 or 16 bits a pixel; range(1): 1 when the clear is timed with the frame.
void run_ours(benchmark::State& state, SceneId id) {
    const vrx_bench::Scene scene = vrx_bench::makeScene(id);
    TexturedFrames frames(scene, int16_t(state.range(0)));
    const bool timed_clear = state.range(1) != 0;
    for (int i = 0; i < 3; ++i) frames.draw(true);  // warm-up, as on Mesa's side
    for (auto _ : state) {
        if (!timed_clear) {
            state.PauseTiming();
            frames.clear();
            state.ResumeTiming();
        }
        if (!frames.draw(timed_clear)) {
            state.SkipWithError("the port made no buffer");
            return;
        }
        benchmark::DoNotOptimize(frames.port()->pixels);
    }
    set_rates(state, scene);
    state.counters["covered"] = covered(frames.port());
}

void run_mesa(benchmark::State& state, vrx_bench::MesaDriver driver, SceneId id) {
    vrx_bench::MesaOptions options;
    options.rgb565 = state.range(0) == 16;
    options.untimedClear = state.range(1) == 0;
    vrx_bench::runMesaBenchmark(state, driver, id, options);
    set_rates(state, vrx_bench::makeScene(id));
}

void frame_args(benchmark::internal::Benchmark* b) {
    for (int64_t depth : {32, 16})
        for (int64_t clear : {1, 0}) b->Args({depth, clear});
}

#define VRX_TEXTURED_CASE(Case, scene)                                                                  \
    void BM_##Case##_Vemo(benchmark::State& state) { run_ours(state, scene); }                          \
    BENCHMARK(BM_##Case##_Vemo)->Apply(frame_args)->Unit(benchmark::kMillisecond);                      \
    void BM_##Case##_Llvmpipe(benchmark::State& state) {                                                \
        run_mesa(state, vrx_bench::MesaDriver::llvmpipe, scene);                                        \
    }                                                                                                   \
    BENCHMARK(BM_##Case##_Llvmpipe)->Apply(frame_args)->UseManualTime()->Unit(benchmark::kMillisecond); \
    void BM_##Case##_Softpipe(benchmark::State& state) {                                                \
        run_mesa(state, vrx_bench::MesaDriver::softpipe, scene);                                        \
    }                                                                                                   \
    BENCHMARK(BM_##Case##_Softpipe)                                                                     \
        ->Apply(frame_args)                                                                             \
        ->UseManualTime()                                                                               \
        ->Iterations(5)                                                                                 \
        ->Unit(benchmark::kMillisecond);

VRX_TEXTURED_CASE(TexLayersWhite, SceneId::texLayersWhite)
VRX_TEXTURED_CASE(TexLayersTinted, SceneId::texLayersTinted)
VRX_TEXTURED_CASE(TexGrid, SceneId::texGrid)

}  // namespace
