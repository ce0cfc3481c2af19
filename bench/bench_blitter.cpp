// The blitter's copy, brush-dab and scaling paths next to memcpy and pixman on RGBA images: copies
// of 128, 256 and 512 pixels square, 4096 dabs of 32, 64 and 128 pixels square onto 512 x 512,
// and scalings of 512 x 512. Each Vemo figure first checks its result against the scalar
// definition of the same blit. Counter ns/pixel: the time per pixel of the blit (for the dabs,
// per pixel of the brush, clipped parts included), to show how the cost grows with the size.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Graphics/Canvas/VemoBlitter.h"

namespace {

// Side of the destination image for the dabs and of the source image for scaling.
constexpr int kSize = 512;

// Counter ns/pixel from the pixels of one iteration.
void set_pixel_time(benchmark::State& state, double pixels) {
    // With kIsRate the library divides the value by the elapsed time, and kInvert turns that rate
    // into time per unit; the 1e-9 factor makes the unit nanoseconds. For example, 65536 pixels
    // (256 x 256) run for 1000 iterations in 0.01 s give 65536e-9 * 1000 / 0.01 = 6.55, which
    // inverts to about 0.153 ns per pixel.
    state.counters["ns/pixel"] = benchmark::Counter(pixels * 1e-9 * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Each iteration of a dab benchmark paints this many dabs, at the positions from dab_positions.
constexpr int kDabs = 4096;

// Pixels of w * h 32-bit values, zero-filled when the vector is constructed.
struct Image {
    int w, h;
    std::vector<uint32_t> px;  // bytes R,G,B,A in memory (pixman's a8b8g8r8 on this host)
    Image(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_)) {}
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(px.data()); }
    pixman_image_t* pixman() {
        // The pixman image uses px's storage directly with a stride of w * 4 bytes. The Image must
        // outlive it, px must not be resized while it exists, and the caller unrefs it.
        return pixman_image_create_bits(PIXMAN_a8b8g8r8, w, h, px.data(), w * 4);
    }
};

// Every pixel, alpha included, comes from mt19937 with the given seed, so a seed always yields the
// same image: copies use 1, dabs use 2 and scaling uses 3.
Image random_image(int w, int h, uint32_t seed) {
    Image m(w, h);
    std::mt19937 rng(seed);
    for (auto& p : m.px) p = rng();
    return m;
}

// A soft round brush: alpha falls off smoothly from the centre; colour premultiplied for pixman.
Image brush(int d, bool premultiplied) {
    Image m(d, d);
    const double r = d / 2.0;
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x) {
            // Distance of the pixel centre from the disc centre, in radii. For d = 64 (r = 32),
            // pixel (0,0) has its centre at (0.5, 0.5), so dist is about 31.5 * 1.414 / 32 = 1.39;
            // t clamps to 0 and the alpha is 0.
            const double dist = std::hypot(x + 0.5 - r, y + 0.5 - r) / r;
            const double t = std::clamp(1.0 - dist, 0.0, 1.0);
            // Smoothstep 3t^2 - 2t^3 of t. For t = 0.5 this gives 0.5, and lround(127.5) = 128.
            const uint32_t a = uint32_t(std::lround(255.0 * t * t * (3 - 2 * t)));
            uint8_t* p = m.bytes() + (size_t(y) * d + x) * 4;
            const uint32_t c[3] = {200, 90, 30};
            // For a = 128, premultiplied red is (200 * 128 + 127) / 255 = 100. The straight brush
            // keeps 200, 90, 30, and scalar_dab, which the Vemo path must equal, multiplies by
            // alpha itself.
            for (int k = 0; k < 3; ++k) p[k] = uint8_t(premultiplied ? (c[k] * a + 127) / 255 : c[k]);
            p[3] = uint8_t(a);
        }
    return m;
}

struct Dab {
    int x, y;
};
// A linear congruential generator with the fixed seed 12345, so both dab benchmarks of a size
// paint the same positions. With d = 64, (s >> 8) % 576 - 32 spans -32 to 543, so many dabs cross
// an edge and get clipped.
std::vector<Dab> dab_positions(int d) {
    std::vector<Dab> v;
    uint32_t s = 12345u;
    for (int i = 0; i < kDabs; ++i) {
        s = s * 1664525u + 1013904223u;
        const int x = int((s >> 8) % uint32_t(kSize + d)) - d / 2;
        s = s * 1664525u + 1013904223u;
        const int y = int((s >> 8) % uint32_t(kSize + d)) - d / 2;
        v.push_back({x, y});
    }
    return v;
}

// The scalar definitions the fast paths must equal.
void scalar_dab(const Image& b, Image& dst, int x0, int y0) {
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            const int X = x0 + x, Y = y0 + y;
            if (X < 0 || Y < 0 || X >= dst.w || Y >= dst.h) continue;
            const uint8_t* s = reinterpret_cast<const uint8_t*>(b.px.data()) + (size_t(y) * b.w + x) * 4;
            uint8_t* d = dst.bytes() + (size_t(Y) * dst.w + X) * 4;
            const uint32_t a = s[3];
            for (int c = 0; c < 4; ++c) d[c] = uint8_t((a * s[c] + (255 - a) * d[c]) / 255);
        }
}
// Nearest-neighbour sampling with a 16.16 fixed-point step. For 512 to 1024, sx = 32768: the
// fraction reaches 65536 on every second pixel, so each source pixel is written twice. The
// std::min calls keep row and col inside the source.
void scalar_scale(const Image& src, Image& dst) {
    const float xs = float(src.w) / float(dst.w), ys = float(src.h) / float(dst.h);
    const int64_t sx = int64_t(xs * 65536.0f), sy = int64_t(ys * 65536.0f);
    int64_t row = 0, rf = 0;
    for (int Y = 0; Y < dst.h; ++Y) {
        int64_t col = 0, cf = 0;
        for (int X = 0; X < dst.w; ++X) {
            dst.px[size_t(Y) * dst.w + X] = src.px[size_t(std::min<int64_t>(row, src.h - 1)) * src.w +
                                                   size_t(std::min<int64_t>(col, src.w - 1))];
            cf += sx;
            // Once the fraction passes 0xFFFF, its whole part moves into col and only the fraction
            // is kept.
            if (cf > 0xFFFF) col += cf >> 16, cf &= 0xFFFF;
        }
        rf += sy;
        if (rf > 0xFFFF) row += rf >> 16, rf &= 0xFFFF;
    }
}

void BM_Copy_Vemo(benchmark::State& state) {
    const int size = int(state.range(0));
    Image src = random_image(size, size, 1), dst(size, size);
    // One untimed blit with One/Zero factors, whose result must equal src byte for byte before any
    // timing counts.
    VemoBlitter::draw_full(src.px.data(), size, size, dst.px.data(), size, size, 0, 0, vrx_BlendFunc_One,
                           vrx_BlendFunc_Zero, 0xFFFFFFFFu);
    if (dst.px != src.px) state.SkipWithError("copy differs");
    for (auto _ : state) {
        VemoBlitter::draw_full(src.px.data(), size, size, dst.px.data(), size, size, 0, 0, vrx_BlendFunc_One,
                               vrx_BlendFunc_Zero, 0xFFFFFFFFu);
        // Makes the writes to dst count as observed, so the blit inside the loop is kept.
        benchmark::ClobberMemory();
    }
    // Counts only the destination's bytes, size * size * 4 per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * size * size * 4);
    set_pixel_time(state, double(size) * size);
}
void BM_Copy_Memcpy(benchmark::State& state) {
    const int size = int(state.range(0));
    Image src = random_image(size, size, 1), dst(size, size);
    for (auto _ : state) {
        // Row by row with explicit strides, the way a blit of a sub-rectangle would copy.
        for (int y = 0; y < size; ++y)
            std::memcpy(dst.px.data() + size_t(y) * size, src.px.data() + size_t(y) * size, size * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size * size * 4);
    set_pixel_time(state, double(size) * size);
}
void BM_Copy_PixmanSrc(benchmark::State& state) {
    const int size = int(state.range(0));
    Image src = random_image(size, size, 1), dst(size, size);
    pixman_image_t* s = src.pixman();
    pixman_image_t* d = dst.pixman();
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, size, size);
        benchmark::ClobberMemory();
    }
    // The pixman images borrow src's and dst's storage, which is still alive here.
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetBytesProcessed(int64_t(state.iterations()) * size * size * 4);
    set_pixel_time(state, double(size) * size);
}

void BM_Dabs_Vemo(benchmark::State& state) {
    const int size = int(state.range(0));
    // Straight colour, since the blend factors apply alpha themselves.
    const Image b = brush(size, false);
    const auto pos = dab_positions(size);
    {
        Image a = random_image(kSize, kSize, 2), r = a;
        for (const Dab& p : pos) {
            VemoBlitter::draw_full(b.px.data(), size, size, a.px.data(), kSize, kSize, p.x, p.y,
                                   vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha, 0xFFFFFFFFu);
            scalar_dab(b, r, p.x, p.y);
        }
        if (a.px != r.px) state.SkipWithError("dabs differ from the scalar definition");
    }
    // dst is not reset between iterations, so each iteration paints over the previous ones'
    // result.
    Image dst = random_image(kSize, kSize, 2);
    for (auto _ : state) {
        for (const Dab& p : pos)
            VemoBlitter::draw_full(b.px.data(), size, size, dst.px.data(), kSize, kSize, p.x, p.y,
                                   vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha, 0xFFFFFFFFu);
        benchmark::ClobberMemory();
    }
    // Every brush pixel counts, clipped or not: for 128 this is 4096 * 16384 = 67,108,864 pixels
    // per iteration.
    set_pixel_time(state, double(kDabs) * size * size);
}
void BM_Dabs_PixmanOver(benchmark::State& state) {
    const int size = int(state.range(0));
    // Premultiplied, as pixman's OVER takes its source; this result is not checked against the
    // scalar definition.
    Image b = brush(size, true);
    const auto pos = dab_positions(size);
    Image dst = random_image(kSize, kSize, 2);
    pixman_image_t* s = b.pixman();
    pixman_image_t* d = dst.pixman();
    for (auto _ : state) {
        for (const Dab& p : pos)
            pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, p.x, p.y, size, size);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    set_pixel_time(state, double(kDabs) * size * size);
}

void BM_Scale_Vemo(benchmark::State& state) {
    const int out = int(state.range(0));
    Image src = random_image(kSize, kSize, 3), dst(out, out), ref(out, out);
    // The whole destination, so draw scales all of the 512 x 512 source into out x out.
    VemoRect r{0, 0, out, out};
    VemoBlitter::draw(src.px.data(), kSize, kSize, dst.px.data(), out, out, &r, vrx_BlendFunc_One, vrx_BlendFunc_Zero,
                      0xFFFFFFFFu);
    scalar_scale(src, ref);
    if (dst.px != ref.px) state.SkipWithError("scaled blit differs from the scalar definition");
    for (auto _ : state) {
        VemoBlitter::draw(src.px.data(), kSize, kSize, dst.px.data(), out, out, &r, vrx_BlendFunc_One,
                          vrx_BlendFunc_Zero, 0xFFFFFFFFu);
        benchmark::ClobberMemory();
    }
    // No ns/pixel counter here; items are the output pixels.
    state.SetItemsProcessed(int64_t(state.iterations()) * out * out);
}
void BM_Scale_PixmanNearest(benchmark::State& state) {
    const int out = int(state.range(0));
    Image src = random_image(kSize, kSize, 3), dst(out, out);
    pixman_image_t* s = src.pixman();
    pixman_image_t* d = dst.pixman();
    pixman_transform_t t;
    // pixman's transform maps destination to source, so the factor is source over output: 0.5 when
    // enlarging to 1024, about 1.54 when shrinking to 333.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kSize) / out), pixman_double_to_fixed(double(kSize) / out));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, out, out);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(int64_t(state.iterations()) * out * out);
}

}  // namespace

BENCHMARK(BM_Copy_Vemo)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK(BM_Copy_Memcpy)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK(BM_Copy_PixmanSrc)->Arg(128)->Arg(256)->Arg(512);
// Dab runs report in microseconds, since 4096 dabs take far longer than one copy.
BENCHMARK(BM_Dabs_Vemo)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dabs_PixmanOver)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
// 1024 enlarges by exactly 2; 333 shrinks by a factor that is not a whole number.
BENCHMARK(BM_Scale_Vemo)->Arg(1024)->Arg(333)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scale_PixmanNearest)->Arg(1024)->Arg(333)->Unit(benchmark::kMicrosecond);
