// The vertex stage of the software renderer: 100k lit vertices (one directional light, gouraud,
// a tenth of the triangles crossing the left plane of the view volume) sent as one triangle list
// through the pipeline's draw into its queue, against Mesa llvmpipe with one thread drawing the
// same lit vertex array into a 1 x 1 viewport, so that it too does little beyond its vertex
// stage. Mesa runs in a child process (VRXMesaChild.h); the table compares CPU times per frame.
#include <benchmark/benchmark.h>

#include "VRXBenchScenes.h"
#include "VRXMesaChild.h"

namespace {

void BM_VertexStage_Llvmpipe(benchmark::State& state) {
    vrx_bench::runMesaBenchmark(state, vrx_bench::MesaDriver::llvmpipe, vrx_bench::SceneId::vertexStage);
}
BENCHMARK(BM_VertexStage_Llvmpipe)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
