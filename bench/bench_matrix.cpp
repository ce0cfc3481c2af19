// Transforming a million points through VemoMatrix_4x4 with each kind hint, next to a plain
// scalar 4x4 row-vector loop over the same points in the same run. The transforms work in place,
// so each iteration transforms what the one before left; every iteration works on ordinary
// floats all the same: a projection applied again and again drives the points to infinities or
// into denormals, whose arithmetic some processors run far slower. Before its loop, each
// benchmark learns how many times in a row its transform keeps the points ordinary, and puts
// the source points back, outside the timed part, once every that many iterations (never, for
// a transform that leaves them as they are: a copy of 16 MB for an iteration of a few
// nanoseconds would make the row run for many minutes).
#include "Core/VemoMatrix_4x4.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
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

// The longest run between two restores, and the range of an ordinary value (zero is one too).
constexpr int64_t k_longest_run = 64;
constexpr int64_t k_unbounded = std::numeric_limits<int64_t>::max();
constexpr float k_smallest = 1e-30f, k_largest = 1e30f;

bool ordinary(const std::vector<float>& pts) {
    for (float v : pts)
        if (v != 0.0f && !(std::fabs(v) >= k_smallest && std::fabs(v) <= k_largest)) return false;
    return true;
}

// How many times in a row apply(points) may transform the source points with every result
// ordinary: at least once (the source points themselves are), at most k_longest_run, and
// k_unbounded when a transform leaves the points as they are.
template <class Apply>
int64_t run_in_range(Apply apply) {
    std::vector<float> pts = source_points(), before;
    for (int64_t n = 1; n <= k_longest_run; ++n) {
        before = pts;
        apply(pts.data());
        if (pts == before) return k_unbounded;
        if (!ordinary(pts)) return std::max<int64_t>(n - 1, 1);
    }
    return k_longest_run;
}

// The points a benchmark transforms, put back from the source once every `run` iterations.
class Points {
public:
    explicit Points(int64_t run) : pts(source_points()), run_(run), left_(run) {}
    // Called first in every iteration.
    void refill(benchmark::State& state) {
        if (left_ == 0) {
            restore(state, pts);
            left_ = run_;
        }
        --left_;
    }
    std::vector<float> pts;

private:
    int64_t run_, left_;
};

// The run of each benchmark, learnt once: Google Benchmark calls a benchmark several times.
// Kept out of line: inlined into a benchmark, its loops would leave the compiler too little room
// to split the timed loop by hint.
enum Way { k_scalar, k_each, k_all, k_ways };
template <class Apply>
[[gnu::noinline]] int64_t cached_run(Way way, int32_t hint, Apply apply) {
    static int64_t runs[k_ways][8] = {};
    int64_t& run = runs[way][hint & 7];
    if (run == 0) run = run_in_range(apply);
    return run;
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

// One pass over the points each way. Always inlined into the timed loop below, where the matrix
// is a local whose address goes nowhere else: the compiler then knows the points' stores leave
// it alone, keeps its rows in registers and splits a loop over points by hint, as it would in a
// program. (Through a matrix whose address has escaped, every point reloads the rows and tests
// the hint again, which measures the benchmark's plumbing rather than the transform.)

// The reference: the full 4x4 product written out, no hint, no dispatch.
[[gnu::always_inline]] inline void scalar_pass(const VemoMatrix_4x4& mat, float* p) {
    const auto& a = mat.m;
    for (int i = 0; i < k_points; ++i, p += 4) {
        const float x = p[0], y = p[1], z = p[2], w = p[3];
        p[0] = x * a[0][0] + y * a[1][0] + z * a[2][0] + w * a[3][0];
        p[1] = x * a[0][1] + y * a[1][1] + z * a[2][1] + w * a[3][1];
        p[2] = x * a[0][2] + y * a[1][2] + z * a[2][2] + w * a[3][2];
        p[3] = x * a[0][3] + y * a[1][3] + z * a[2][3] + w * a[3][3];
    }
}

// multiply(float*) once per point, the hint tested for every point.
[[gnu::always_inline]] inline void each_pass(const VemoMatrix_4x4& mat, float* p) {
    for (int i = 0; i < k_points; ++i, p += 4) mat.multiply(p);
}

// multiply_points: the path chosen once for the whole run.
[[gnu::always_inline]] inline void all_pass(const VemoMatrix_4x4& mat, float* p) { mat.multiply_points(p, k_points); }

template <void (*pass)(const VemoMatrix_4x4&, float*)>
void transform_points(benchmark::State& state, Way way, int32_t hint) {
    Points points(cached_run(way, hint, [hint](float* p) { pass(matrix_for_hint(hint), p); }));
    const VemoMatrix_4x4 mat = matrix_for_hint(hint);
    for (auto _ : state) {
        points.refill(state);
        pass(mat, points.pts.data());
        benchmark::DoNotOptimize(points.pts.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * k_points);
}

// The reference stands beside both ways of transforming, under each one's name.
void BM_TransformEach_Scalar(benchmark::State& state) { transform_points<scalar_pass>(state, k_scalar, vrx_Matrix_General); }
void BM_TransformAll_Scalar(benchmark::State& state) { transform_points<scalar_pass>(state, k_scalar, vrx_Matrix_General); }
void BM_TransformEach_Vemo(benchmark::State& state) { transform_points<each_pass>(state, k_each, int32_t(state.range(0))); }
void BM_TransformAll_Vemo(benchmark::State& state) { transform_points<all_pass>(state, k_all, int32_t(state.range(0))); }

}  // namespace

BENCHMARK(BM_TransformEach_Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformEach_Vemo)->DenseRange(0, 6)->ArgName("hint")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformAll_Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformAll_Vemo)->DenseRange(0, 6)->ArgName("hint")->Unit(benchmark::kMillisecond);
