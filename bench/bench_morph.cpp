// One frame of morph blending for a shape of 20,000 points, normals and colours: the current
// frame's lists moved toward the next frame's by a factor, normals brought back to unit length,
// into lists that keep their storage from frame to frame. The reference is a plain scalar loop
// doing the same arithmetic over flat float arrays allocated once. Both report their allocations
// per frame, which must be 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "World/Anim/VemoMorphBlend.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Every allocation of the program is counted. The replacements pair malloc with free, which
// GCC cannot see through once they are inlined into a new-expression's deletion.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

constexpr size_t count = 20000;

struct MorphPair {
    std::vector<Vemo3DPoint> points[2];
    std::vector<Vemo3DVector> normals[2];
    std::vector<VemoFARGBColor> colors[2];
    MorphPair() {
        for (int k = 0; k < 2; ++k) {
            for (size_t i = 0; i < count; ++i) {
                const float a = float(i) * 0.001f + float(k);
                points[k].emplace_back(std::cos(a) * 50.0f, std::sin(a) * 50.0f, float(i % 97) - 48.0f, 1.0f);
                normals[k].emplace_back(std::cos(a + 1.0f), std::sin(a * 2.0f), 0.5f - float(k), 0.0f);
                colors[k].push_back(
                    VemoFARGBColor{{float(i % 255) / 255.0f, 0.5f, float(k)}, 1.0f - float(k) * 0.5f});
            }
        }
    }
};

const MorphPair& pair() {
    static const MorphPair p;
    return p;
}

// The factor of frame i: a different blend every frame, as playing by time gives.
float factor_of(long i) { return float(i % 1000) / 1000.0f; }

void BM_MorphFrame_Vemo(benchmark::State& state) {
    const MorphPair& p = pair();
    std::vector<Vemo3DPoint> points;
    std::vector<Vemo3DVector> normals;
    std::vector<VemoFARGBColor> colors;
    long frame = 0;
    vrf_morph_points(p.points[0], p.points[1], 0.0f, points);  // the lists grow once
    vrf_morph_normals(p.normals[0], p.normals[1], 0.0f, normals);
    vrf_morph_colors(p.colors[0], p.colors[1], 0.0f, colors);
    const long before = allocations.load();
    for (auto _ : state) {
        const float f = factor_of(frame++);
        vrf_morph_points(p.points[0], p.points[1], f, points);
        vrf_morph_normals(p.normals[0], p.normals[1], f, normals);
        vrf_morph_colors(p.colors[0], p.colors[1], f, colors);
        benchmark::DoNotOptimize(points.data());
        benchmark::DoNotOptimize(normals.data());
        benchmark::DoNotOptimize(colors.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_frame"] = double(allocations.load() - before) / double(frame ? frame : 1);
}
BENCHMARK(BM_MorphFrame_Vemo);

// The same arithmetic over flat arrays: four floats per entry, x y z w or r g b a.
void BM_MorphFrame_ScalarLoop(benchmark::State& state) {
    const MorphPair& p = pair();
    std::vector<float> pc(count * 4), pn(count * 4), nc(count * 4), nn(count * 4), cc(count * 4),
        cn(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const Vemo3DPoint &a = p.points[0][i], &b = p.points[1][i];
        const Vemo3DVector &u = p.normals[0][i], &v = p.normals[1][i];
        const VemoFARGBColor &c = p.colors[0][i], &d = p.colors[1][i];
        const float pa[4] = {a.x, a.y, a.z, a.w}, pb[4] = {b.x, b.y, b.z, b.w};
        const float na[4] = {u.x, u.y, u.z, u.w}, nb[4] = {v.x, v.y, v.z, v.w};
        const float ca[4] = {c.red, c.green, c.blue, c.alpha}, cb[4] = {d.red, d.green, d.blue, d.alpha};
        for (int k = 0; k < 4; ++k) {
            pc[i * 4 + k] = pa[k];
            pn[i * 4 + k] = pb[k];
            nc[i * 4 + k] = na[k];
            nn[i * 4 + k] = nb[k];
            cc[i * 4 + k] = ca[k];
            cn[i * 4 + k] = cb[k];
        }
    }
    std::vector<float> po(count * 4, 1.0f), no(count * 4, 0.0f), co(count * 4, 0.0f);
    long frame = 0;
    const long before = allocations.load();
    for (auto _ : state) {
        const float f = factor_of(frame++);
        for (size_t i = 0; i < count * 4; i += 4) {
            po[i] = pc[i] + (pn[i] - pc[i]) * f;
            po[i + 1] = pc[i + 1] + (pn[i + 1] - pc[i + 1]) * f;
            po[i + 2] = pc[i + 2] + (pn[i + 2] - pc[i + 2]) * f;
        }
        for (size_t i = 0; i < count * 4; i += 4) {
            const float x = nc[i] + (nn[i] - nc[i]) * f;
            const float y = nc[i + 1] + (nn[i + 1] - nc[i + 1]) * f;
            const float z = nc[i + 2] + (nn[i + 2] - nc[i + 2]) * f;
            const float length = std::sqrt(x * x + y * y + z * z);
            const float d = length > 0.0f ? length : 1.0f;
            no[i] = x / d;
            no[i + 1] = y / d;
            no[i + 2] = z / d;
        }
        for (size_t i = 0; i < count * 4; ++i) co[i] = cc[i] + (cn[i] - cc[i]) * f;
        benchmark::DoNotOptimize(po.data());
        benchmark::DoNotOptimize(no.data());
        benchmark::DoNotOptimize(co.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_frame"] = double(allocations.load() - before) / double(frame ? frame : 1);
}
BENCHMARK(BM_MorphFrame_ScalarLoop);

}  // namespace
