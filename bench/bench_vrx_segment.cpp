// The software renderer's colour spans over a 640 x 480 frame, row by row, next to pixman doing
// the nearest work it has: a solid fill, a solid OVER and a linear gradient. Ours also test and
// write the 16-bit depth buffer (every pixel passes), which pixman does not have.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Graphics/Pipeline/VemoSegmentRasterizer.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;

struct Frame {
    std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kW) * kH, 0xFF203040u);
    std::vector<uint16_t> z = std::vector<uint16_t>(size_t(kW) * kH, 0xFFFF);
    uint32_t frame = 0;

    // A depth in front of the previous frame's, so that every pixel passes "less" and is
    // written, the dearest case; the buffer is cleared once every 32767 frames.
    VemoULong next_depth() {
        const uint32_t step = frame++ % 0x7FFFu;
        if (step == 0) std::fill(z.begin(), z.end(), uint16_t(0xFFFF));
        return (0x7FFFu - step) << 16;
    }
    pixman_image_t* pixman() { return pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, px.data(), kW * 4); }
};

void pixels(benchmark::State& state) { state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH); }

void BM_FlatSpan_Vemo(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        const VemoULong z = f.next_depth();
        for (int y = 0; y < kH; ++y)
            VemoSegmentRasterizer::fill_color_zbuffer32(&f.px[size_t(y) * kW], 0xFF336699u, &f.z[size_t(y) * kW], z,
                                                        0, kW, vrx_ZFunc_Less, vrx_ZTest_On, vrx_ZWrite_On);
        benchmark::DoNotOptimize(f.px.data());
    }
    pixels(state);
}
void BM_FlatSpan_PixmanFill(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        pixman_fill(f.px.data(), kW, 32, 0, 0, kW, kH, 0xFF336699u);
        benchmark::DoNotOptimize(f.px.data());
    }
    pixels(state);
}

// pixman moving the bytes ours moves: the colour fill above plus a 16-bit fill of the depth
// buffer with the frame's entry. Every pixel of ours passes, so this leaves the very frame ours
// leaves, without the test; the depth lines are read for ownership before they are written, as
// ours reads them for the test. The 640 x 480 frame (1.8 MB) is larger than the 1 MB second-level
// cache, so both lose every line between frames and pay its round trip to the shared cache.
void BM_FlatSpan_PixmanFillColourAndDepth(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        const uint32_t z = f.next_depth() >> 16;
        pixman_fill(f.px.data(), kW, 32, 0, 0, kW, kH, 0xFF336699u);
        pixman_fill(reinterpret_cast<uint32_t*>(f.z.data()), kW / 2, 16, 0, 0, kW, kH, z);
        benchmark::DoNotOptimize(f.px.data());
        benchmark::DoNotOptimize(f.z.data());
    }
    pixels(state);
}

// The same work as ours written as the plain loop: test each pixel's depth, and where it passes
// write the colour and the depth. The fill above moves only the colour.
void BM_FlatSpan_PlainDepthLoop(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        const uint16_t z = uint16_t(f.next_depth() >> 16);
        for (int y = 0; y < kH; ++y) {
            uint32_t* px = &f.px[size_t(y) * kW];
            uint16_t* zrow = &f.z[size_t(y) * kW];
            for (int x = 0; x < kW; ++x) {  // written as selects, so that the compiler vectorizes it
                const bool pass = z < zrow[x];
                px[x] = pass ? 0xFF336699u : px[x];
                zrow[x] = pass ? z : zrow[x];
            }
        }
        benchmark::DoNotOptimize(f.px.data());
    }
    pixels(state);
}

void BM_GouraudSpan_Vemo(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        const VemoULong z = f.next_depth();
        for (int y = 0; y < kH; ++y)
            VemoSegmentRasterizer::fill_color_interpolation_zb32(&f.px[size_t(y) * kW], 10 << 16, 200 << 16, y << 16,
                                                                 (200 << 16) / kW, -(150 << 16) / kW, 0,
                                                                 &f.z[size_t(y) * kW], z, 0, vrx_ZFunc_Less,
                                                                 vrx_ZTest_On, vrx_ZWrite_On, kW);
        benchmark::DoNotOptimize(f.px.data());
    }
    pixels(state);
}
void BM_GouraudSpan_PixmanGradient(benchmark::State& state) {
    Frame f;
    pixman_image_t* dst = f.pixman();
    // Slanted, so that every row differs, as the rows of our gouraud frame do.
    const pixman_point_fixed_t p1 = {0, 0}, p2 = {pixman_int_to_fixed(kW), pixman_int_to_fixed(kH)};
    const pixman_gradient_stop_t stops[2] = {{0, {0x0A0A, 0xC8C8, 0x8080, 0xFFFF}},
                                             {pixman_fixed_1, {0xD2D2, 0x3232, 0x8080, 0xFFFF}}};
    pixman_image_t* grad = pixman_image_create_linear_gradient(&p1, &p2, stops, 2);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, grad, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(f.px.data());
    }
    pixman_image_unref(grad);
    pixman_image_unref(dst);
    pixels(state);
}

void BM_AlphaSpan_Vemo(benchmark::State& state) {
    Frame f;
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y)
            VemoSegmentRasterizer::fill_color_blend32(&f.px[size_t(y) * kW], 0x80336699u, kW, vrx_BlendFunc_Src_Alpha,
                                                      vrx_BlendFunc_Inv_Src_Alpha);
        benchmark::DoNotOptimize(f.px.data());
    }
    pixels(state);
}
void BM_AlphaSpan_PixmanOver(benchmark::State& state) {
    Frame f;
    pixman_image_t* dst = f.pixman();
    const pixman_color_t colour = {0x1B1B, 0x3333, 0x4C4C, 0x8080};  // premultiplied 0x80336699
    pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(f.px.data());
    }
    pixman_image_unref(solid);
    pixman_image_unref(dst);
    pixels(state);
}

}  // namespace

BENCHMARK(BM_FlatSpan_Vemo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlatSpan_PixmanFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlatSpan_PixmanFillColourAndDepth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlatSpan_PlainDepthLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GouraudSpan_Vemo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GouraudSpan_PixmanGradient)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlphaSpan_Vemo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlphaSpan_PixmanOver)->Unit(benchmark::kMicrosecond);
