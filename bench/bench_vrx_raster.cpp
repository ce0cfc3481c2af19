// The colour rasterizers of the software renderer: 640 x 480 frames of flat and of gouraud
// triangles (a grid of 20,000 small ones, and four full-screen layers drawn back to front, each
// passing "less" over the one before), depth test and writes on. Each of our frames clears the
// buffers, sends the triangle list through the pipeline's draw and rasterizes the queue through
// the port's dispatch into an offscreen buffer in memory (32-bit pixels, or 16-bit for the /16
// cases). Mesa draws the same triangles at the same size with a 16-bit depth buffer in a child
// program (OSMesa): llvmpipe with one thread and softpipe, warm-up frames left out, glFinish
// after each frame (VRXMesaChild.h). Counters: pixels/s and triangles/s, from the pixels the
// scene writes (the screen once for the grid, four times for the layers) and its triangles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Application/VemoWindow.h"
#include "Engines/VemoVideoEngine.h"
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

// A video engine with one card in one mode of the given depth, linked, whose offscreen buffers
// are plain memory: the frame ends in the buffer, nothing is shown.
class MemoryVideoEngine : public VemoVideoEngine {
public:
    explicit MemoryVideoEngine(int16_t depth) : VemoVideoEngine(vrx_Engine_Platform, nullptr) {
        VemoVideoCard& card = video_cards.emplace_back();
        VemoVideoMode mode;
        mode.width = 1024;
        mode.height = 768;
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

// One software port of the scene's size on a window without a system window.
struct SoftwareFrame {
    explicit SoftwareFrame(const vrx_bench::Scene& scene, int16_t depth)
        : engine(depth), window(nullptr), renderer(&engine, nullptr, 2) {
        window.width = int16_t(scene.width);
        window.height = int16_t(scene.height);
        auto* target = static_cast<VemoVRXRenderTarget*>(renderer.new_target());
        target->window = &window;
        port = static_cast<VemoVRXRenderPort*>(target->new_port());
        VemoRect bounds{0, 0, scene.width, scene.height};
        port->set_bounds(bounds);
    }

    // Clears, draws and rasterizes one frame; false when the port has no buffer.
    bool draw(const vrx_bench::Scene& scene, std::vector<VemoRenderVertex>& vertices) {
        if (!port->begin_render()) return false;
        VemoPipeline& pipeline = *port->pipeline;
        VemoFARGBColor clear{{scene.clear[0], scene.clear[1], scene.clear[2]}, scene.clear[3]};
        pipeline.clear_all_buffers(clear);
        vrx_bench::applyState(pipeline, scene);
        pipeline.draw(vertices, vrx_RenderDraw_Triangles);
        port->end_render();
        return true;
    }

    MemoryVideoEngine engine;
    VemoWindow window;
    VemoVRXRenderer renderer;  // deletes its target, which deletes the port
    VemoVRXRenderPort* port = nullptr;
};

// Pixels of the last frame that differ from the clear colour (black, 0 in both formats), as
// Mesa's side counts them.
double covered(VemoVRXRenderPort* port) {
    VemoOffscreenBuffer* buffer = port->offscreen;
    buffer->lock();
    void* base = nullptr;
    VemoLong rowbytes = 0;
    buffer->get_pixmap(base, rowbytes);
    const size_t bytes = buffer->pixel_format == vrx_Offscreen16 ? 2 : 4;
    double n = 0;
    for (VemoLong y = 0; y < buffer->height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(base) + size_t(y) * size_t(rowbytes);
        for (VemoLong x = 0; x < buffer->width; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, row + size_t(x) * bytes, bytes);
            n += (v & 0x00FFFFFFu) != 0 ? 1 : 0;
        }
    }
    buffer->unlock();
    return n;
}

double pixels_per_frame(const vrx_bench::Scene& s) {
    const bool layers = s.id == SceneId::flatLayers || s.id == SceneId::gouraudLayers;
    return double(s.width) * double(s.height) * (layers ? 4.0 : 1.0);
}

void set_rates(benchmark::State& state, const vrx_bench::Scene& scene) {
    state.counters["pixels/s"] =
        benchmark::Counter(pixels_per_frame(scene) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles/s"] = benchmark::Counter(double(scene.vertices.size() / 3) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

void run_ours(benchmark::State& state, SceneId id, int16_t depth) {
    const vrx_bench::Scene scene = vrx_bench::makeScene(id);
    std::vector<VemoRenderVertex> vertices = vrx_bench::renderVertices(scene);
    SoftwareFrame frame(scene, depth);
    for (int i = 0; i < 3; ++i) frame.draw(scene, vertices);  // warm-up, as on Mesa's side
    for (auto _ : state) {
        if (!frame.draw(scene, vertices)) {
            state.SkipWithError("the port made no buffer");
            return;
        }
        benchmark::DoNotOptimize(frame.port->pixels);
    }
    set_rates(state, scene);
    state.counters["covered"] = covered(frame.port);
}

void run_mesa(benchmark::State& state, vrx_bench::MesaDriver driver, SceneId id, bool rgb565) {
    vrx_bench::MesaOptions options;
    options.rgb565 = rgb565;
    vrx_bench::runMesaBenchmark(state, driver, id, options);
    set_rates(state, vrx_bench::makeScene(id));
}

#define VRX_RASTER_CASE(Case, scene)                                                                               \
    void BM_##Case##_Vemo(benchmark::State& state) { run_ours(state, scene, int16_t(state.range(0))); }            \
    BENCHMARK(BM_##Case##_Vemo)->Arg(32)->Arg(16)->Unit(benchmark::kMillisecond);                                 \
    void BM_##Case##_Llvmpipe(benchmark::State& state) {                                                           \
        run_mesa(state, vrx_bench::MesaDriver::llvmpipe, scene, state.range(0) == 16);                             \
    }                                                                                                              \
    BENCHMARK(BM_##Case##_Llvmpipe)->Arg(32)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);            \
    void BM_##Case##_Softpipe(benchmark::State& state) {                                                           \
        run_mesa(state, vrx_bench::MesaDriver::softpipe, scene, state.range(0) == 16);                             \
    }                                                                                                              \
    BENCHMARK(BM_##Case##_Softpipe)->Arg(32)->Arg(16)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

VRX_RASTER_CASE(FlatSmall, SceneId::flatSmall)
VRX_RASTER_CASE(GouraudSmall, SceneId::gouraudSmall)
VRX_RASTER_CASE(FlatLayers, SceneId::flatLayers)
VRX_RASTER_CASE(GouraudLayers, SceneId::gouraudLayers)

}  // namespace
