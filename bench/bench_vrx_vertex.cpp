// The vertex stage of the software renderer: 100k lit vertices (one directional light, gouraud,
// back faces culled, a tenth of the triangles crossing the left plane of the view volume) sent
// as one triangle list through the pipeline's draw into its queue of screen polygons, against
// Mesa llvmpipe with one thread drawing the same lit vertex array into a 1 x 1 viewport, so that
// it too does little beyond its vertex stage. Mesa runs in a child process (VRXMesaChild.h) and
// times each frame by its own CPU clock; the table compares it with our CPU time per frame.
// Counter "polygons" is what our frame queued (the clipped triangles and the rest).
#include <benchmark/benchmark.h>

#include <vector>

#include "Graphics/Pipeline/VemoPipe2RendererInterface.h"
#include "Graphics/Pipeline/VemoPipeline.h"
#include "VRXBenchEngine.h"
#include "VRXBenchScenes.h"
#include "VRXMesaChild.h"

namespace {

// A port that keeps the depth settings and draws nothing: the queue is the measured result.
class QueueOnlyPort : public VemoPipe2RendererInterface {
public:
    void flush_pipeline() override {}
    void get_view_bounds(VemoRect& bounds) override { bounds = VemoRect{0, 0, 1, 1}; }
    void clear_colorbuffer(VemoFARGBColor&, VemoRect*) override {}
    void clear_zbuffer(VemoRect*) override {}
    void set_zbuffer_write(vrx_ZBufferWrite w) override { write_ = w; }
    void set_zbuffer_test(vrx_ZBufferTest t) override { test_ = t; }
    void set_zbuffer_func(vrx_ZBufferFunc f) override { func_ = f; }
    VemoRenderTarget* get_target() override { return nullptr; }
    void get_zbuffer_info(vrx_ZBufferTest& t, vrx_ZBufferWrite& w, vrx_ZBufferFunc& f) override {
        t = test_;
        w = write_;
        f = func_;
    }

private:
    vrx_ZBufferTest test_ = vrx_ZTest_Off;
    vrx_ZBufferWrite write_ = vrx_ZWrite_Off;
    vrx_ZBufferFunc func_ = vrx_ZFunc_Less;
};

void BM_VertexStage_Vemo(benchmark::State& state) {
    const vrx_bench::Scene scene = vrx_bench::makeScene(vrx_bench::SceneId::vertexStage);
    std::vector<VemoRenderVertex> vertices = vrx_bench::renderVertices(scene);
    QueueOnlyPort port;
    VemoPipeline pipeline(&port);
    VemoLong queued = 0;
    for (auto _ : state) {
        pipeline.begin(0);
        vrx_bench::applyState(pipeline, scene);
        pipeline.draw(vertices, vrx_RenderDraw_Triangles);
        queued = VemoPipeline::poly_buffer->queued();
        benchmark::DoNotOptimize(queued);
        pipeline.end();
    }
    state.counters["polygons"] = double(queued);
    state.counters["vertices/s"] =
        benchmark::Counter(double(vertices.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VertexStage_Vemo)->Unit(benchmark::kMillisecond);

void BM_VertexStage_Llvmpipe(benchmark::State& state) {
    vrx_bench::runMesaBenchmark(state, vrx_bench::MesaDriver::llvmpipe, vrx_bench::SceneId::vertexStage);
}
BENCHMARK(BM_VertexStage_Llvmpipe)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
