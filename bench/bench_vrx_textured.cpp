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

#include "VRXBenchFrame.h"
#include "VRXBenchScenes.h"
#include "VRXMesaChild.h"

namespace {

using vrx_bench::SceneId;

// range(0): 32 or 16 bits a pixel; range(1): 1 when the clear is timed with the frame.
void run_ours(benchmark::State& state, SceneId id) {
    const vrx_bench::Scene scene = vrx_bench::makeScene(id);
    vrx_bench::SoftwareFrame frame(scene, int16_t(state.range(0)));
    const bool timed_clear = state.range(1) != 0;
    for (int i = 0; i < 3; ++i) frame.draw();  // warm-up, as on Mesa's side
    for (auto _ : state) {
        if (!timed_clear) {
            state.PauseTiming();
            frame.clear();
            state.ResumeTiming();
        }
        if (!frame.draw(timed_clear)) {
            state.SkipWithError("the port made no buffer");
            return;
        }
        benchmark::DoNotOptimize(frame.port()->pixels);
    }
    vrx_bench::setRates(state, scene);
    state.counters["covered"] = vrx_bench::covered(frame.port());
}

void run_mesa(benchmark::State& state, vrx_bench::MesaDriver driver, SceneId id) {
    vrx_bench::MesaOptions options;
    options.rgb565 = state.range(0) == 16;
    options.untimedClear = state.range(1) == 0;
    vrx_bench::runMesaBenchmark(state, driver, id, options);
    vrx_bench::setRates(state, vrx_bench::makeScene(id));
}

void frame_args(benchmark::internal::Benchmark* b) {
    for (int64_t depth : {32, 16})
        for (int64_t clear : {1, 0}) b->Args({depth, clear});
}

// frames: what llvmpipe draws for one figure, about a second and a half of its CPU time. Each
// reference figure comes from one child program (it starts Mesa and draws its warm-up frames,
// which takes longer than the frames measured), run once: the frames of three repetitions are
// drawn in one run, and the figure is their mean, so no child is started to find the count by
// trial either.
#define VRX_TEXTURED_CASE(Case, scene, frames)                                                          \
    void BM_##Case##_Vemo(benchmark::State& state) { run_ours(state, scene); }                          \
    BENCHMARK(BM_##Case##_Vemo)->Apply(frame_args)->Unit(benchmark::kMillisecond);                      \
    void BM_##Case##_Llvmpipe(benchmark::State& state) {                                                \
        run_mesa(state, vrx_bench::MesaDriver::llvmpipe, scene);                                        \
    }                                                                                                   \
    BENCHMARK(BM_##Case##_Llvmpipe)                                                                     \
        ->Apply(frame_args)                                                                             \
        ->UseManualTime()                                                                               \
        ->Iterations(frames)                                                                            \
        ->Repetitions(1)                                                                                \
        ->Unit(benchmark::kMillisecond);                                                                \
    void BM_##Case##_Softpipe(benchmark::State& state) {                                                \
        run_mesa(state, vrx_bench::MesaDriver::softpipe, scene);                                        \
    }                                                                                                   \
    BENCHMARK(BM_##Case##_Softpipe)                                                                     \
        ->Apply(frame_args)                                                                             \
        ->UseManualTime()                                                                               \
        ->Iterations(15)                                                                                \
        ->Repetitions(1)                                                                                \
        ->Unit(benchmark::kMillisecond);

VRX_TEXTURED_CASE(TexLayersWhite, SceneId::texLayersWhite, 300)
VRX_TEXTURED_CASE(TexLayersTinted, SceneId::texLayersTinted, 300)
VRX_TEXTURED_CASE(TexGrid, SceneId::texGrid, 42)

}  // namespace
