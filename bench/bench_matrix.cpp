// Transforming a million points through VemoMatrix_4x4 with each kind hint, next to a plain
// scalar 4x4 row-vector loop over the same points in the same run. Every iteration transforms the
// same finite points: the transforms work in place, so the points are put back, outside the timed
// part, before each one (a projection applied again and again drives them to infinities, whose
// arithmetic some processors run far slower).
#include "Core/VemoMatrix_4x4.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int k_points = 1000000;

const std::vector<float>& source_points() {
    static const std::vector<float> points = [] {
        std::vector<float> p(4 * k_points);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-100, 100);
        for (int i = 0; i < k_points; ++i) {
            p[4 * i] = d(rng);
            p[4 * i + 1] = d(rng);
            p[4 * i + 2] = d(rng);
            p[4 * i + 3] = 1.0f;
        }
        return p;
    }();
    return points;
}

// Puts the source points back into pts without counting the copy.
void restore(benchmark::State& state, std::vector<float>& pts) {
    state.PauseTiming();
    const std::vector<float>& source = source_points();
    std::copy(source.begin(), source.end(), pts.begin());
    benchmark::DoNotOptimize(pts.data());
    benchmark::ClobberMemory();
    state.ResumeTiming();
}

VemoMatrix_4x4 matrix_for_hint(int32_t hint) {
    VemoMatrix_4x4 m = VemoMatrix_4x4::identity();
    const float v[16] = {0.9f, 0.1f, -0.2f, 0.0f, -0.1f, 1.1f, 0.3f, 0.0f, 0.25f, -0.3f, 0.8f, 0.0f, 5, -6, 7, 1};
    for (int i = 0; i < 16; ++i) m.data()[i] = v[i];
    if (hint == vrx_Matrix_Projection) {
        m.m[2][3] = -1.0f;
        m.m[3][3] = 0.0f;
    }
    m.hint = hint;
    return m;
}

// The reference: the full 4x4 product written out, no hint, no dispatch.
void plain_scalar_4x4(benchmark::State& state) {
    const VemoMatrix_4x4 mat = matrix_for_hint(vrx_Matrix_General);
    const auto& a = mat.m;
    std::vector<float> pts = source_points();
    for (auto _ : state) {
        restore(state, pts);
        float* p = pts.data();
        for (int i = 0; i < k_points; ++i, p += 4) {
            const float x = p[0], y = p[1], z = p[2], w = p[3];
            p[0] = x * a[0][0] + y * a[1][0] + z * a[2][0] + w * a[3][0];
            p[1] = x * a[0][1] + y * a[1][1] + z * a[2][1] + w * a[3][1];
            p[2] = x * a[0][2] + y * a[1][2] + z * a[2][2] + w * a[3][2];
            p[3] = x * a[0][3] + y * a[1][3] + z * a[2][3] + w * a[3][3];
        }
        benchmark::DoNotOptimize(pts.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * k_points);
}

// The reference stands beside both ways of transforming, under each one's name.
void BM_TransformEach_Scalar(benchmark::State& state) { plain_scalar_4x4(state); }
void BM_TransformAll_Scalar(benchmark::State& state) { plain_scalar_4x4(state); }

// multiply(float*) once per point, the hint tested for every point.
void BM_TransformEach_Vemo(benchmark::State& state) {
    const VemoMatrix_4x4 mat = matrix_for_hint(int32_t(state.range(0)));
    std::vector<float> pts = source_points();
    for (auto _ : state) {
        restore(state, pts);
        float* p = pts.data();
        for (int i = 0; i < k_points; ++i, p += 4) mat.multiply(p);
        benchmark::DoNotOptimize(pts.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * k_points);
}

// multiply_points: the path chosen once for the whole run.
void BM_TransformAll_Vemo(benchmark::State& state) {
    const VemoMatrix_4x4 mat = matrix_for_hint(int32_t(state.range(0)));
    std::vector<float> pts = source_points();
    for (auto _ : state) {
        restore(state, pts);
        mat.multiply_points(pts.data(), k_points);
        benchmark::DoNotOptimize(pts.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * k_points);
}

}  // namespace

BENCHMARK(BM_TransformEach_Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformEach_Vemo)->DenseRange(0, 6)->ArgName("hint")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformAll_Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformAll_Vemo)->DenseRange(0, 6)->ArgName("hint")->Unit(benchmark::kMillisecond);
