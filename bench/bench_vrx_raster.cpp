// The colour rasterizers of the software renderer: frames of flat and of gouraud
// triangles (a grid of 20,000 small ones, and four full-screen layers drawn back to front, each
// passing "less" over the one before), depth test and writes on. Each of our frames clears the
// buffers, sends the triangle list through the pipeline's draw and rasterizes the queue through
// the port's dispatch into an offscreen buffer in memory (32-bit pixels, or 16-bit for the /16
// cases). Mesa draws the same triangles at the same size with a 16-bit depth buffer in a child
// program (OSMesa): llvmpipe with one thread and softpipe, warm-up frames left out, glFinish
// after each frame (VRXMesaChild.h). Arguments: the pixel depth, then the frame's width (height
// three quarters of it): 32-bit frames at 320 x 240, 640 x 480 and 1280 x 960, to show how the
// cost grows with the pixels, and 16-bit ones at 640 x 480. Counters: pixels/s and triangles/s,
// from the pixels the scene writes (the screen once for the grid, four times for the layers) and
// its triangles; ns/pixel, the time per written pixel.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "VRXBenchFrame.h"
#include "VRXBenchScenes.h"
#include "VRXMesaChild.h"

namespace {

using vrx_bench::SceneId;

vrx_bench::Scene sized_scene(const benchmark::State& state, SceneId id) {
    const int width = int(state.range(1));
    return vrx_bench::makeScene(id, width, width * 3 / 4);
}

// CPU time per written pixel, in nanoseconds.
void set_pixel_time(benchmark::State& state, const vrx_bench::Scene& scene) {
    state.counters["ns/pixel"] = benchmark::Counter(vrx_bench::pixelsPerFrame(scene) * 1e-9 * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void run_ours(benchmark::State& state, SceneId id, int16_t depth) {
    const vrx_bench::Scene scene = sized_scene(state, id);
    vrx_bench::SoftwareFrame frame(scene, depth);
    for (int i = 0; i < 3; ++i) frame.draw();  // warm-up, as on Mesa's side
    for (auto _ : state) {
        if (!frame.draw()) {
            state.SkipWithError("the port made no buffer");
            return;
        }
        benchmark::DoNotOptimize(frame.port()->pixels);
    }
    vrx_bench::setRates(state, scene);
    set_pixel_time(state, scene);
    state.counters["covered"] = vrx_bench::covered(frame.port());
}

void run_mesa(benchmark::State& state, vrx_bench::MesaDriver driver, SceneId id, bool rgb565) {
    vrx_bench::MesaOptions options;
    options.rgb565 = rgb565;
    const vrx_bench::Scene scene = sized_scene(state, id);
    options.width = scene.width;
    options.height = scene.height;
    vrx_bench::runMesaBenchmark(state, driver, id, options);
    vrx_bench::setRates(state, scene);
    set_pixel_time(state, scene);
}

// The pixel depth and the frame's width of each case.
constexpr int64_t frame_sizes[][2] = {{32, 320}, {32, 640}, {32, 1280}, {16, 640}};

void sizes(benchmark::internal::Benchmark* b) {
    for (const auto& size : frame_sizes) b->Args({size[0], size[1]});
}

// The frames llvmpipe draws for one figure: about a second and a half of its CPU time (the
// grids cost it about the same at every size, the layers grow with the pixels). Each reference
// figure comes from one child program (it starts Mesa and draws its warm-up frames, which takes
// longer than the frames measured), run once: the frames of three repetitions are drawn in one
// run, and the figure is their mean, so no child is started to find the count by trial either.
int64_t llvmpipe_frames(SceneId id, int64_t width) {
    if (id == SceneId::flatSmall || id == SceneId::gouraudSmall) return 3 * 14;
    return 3 * 250 * 640 * 640 / (width * width);
}

bool register_llvmpipe(const char* name, SceneId id) {
    for (const auto& size : frame_sizes)
        benchmark::RegisterBenchmark(name,
                                     [id](benchmark::State& state) {
                                         run_mesa(state, vrx_bench::MesaDriver::llvmpipe, id, state.range(0) == 16);
                                     })
            ->Args({size[0], size[1]})
            ->Iterations(llvmpipe_frames(id, size[1]))
            ->Repetitions(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}

#define VRX_RASTER_CASE(Case, scene)                                                                  \
    void BM_##Case##_Vemo(benchmark::State& state) { run_ours(state, scene, int16_t(state.range(0))); } \
    BENCHMARK(BM_##Case##_Vemo)->Apply(sizes)->Unit(benchmark::kMillisecond);                         \
    [[maybe_unused]] const bool Case##_llvmpipe = register_llvmpipe("BM_" #Case "_Llvmpipe", scene);    \
    void BM_##Case##_Softpipe(benchmark::State& state) {                                              \
        run_mesa(state, vrx_bench::MesaDriver::softpipe, scene, state.range(0) == 16);                \
    }                                                                                                 \
    BENCHMARK(BM_##Case##_Softpipe)                                                                   \
        ->Apply(sizes)                                                                                \
        ->UseManualTime()                                                                             \
        ->Iterations(15)                                                                              \
        ->Repetitions(1)                                                                              \
        ->Unit(benchmark::kMillisecond);

VRX_RASTER_CASE(FlatSmall, SceneId::flatSmall)
VRX_RASTER_CASE(GouraudSmall, SceneId::gouraudSmall)
VRX_RASTER_CASE(FlatLayers, SceneId::flatLayers)
VRX_RASTER_CASE(GouraudLayers, SceneId::gouraudLayers)

}  // namespace
