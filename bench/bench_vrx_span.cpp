// The textured span fillers over a 640 x 480 frame of perspective spans (one span per row, a
// 256 x 256 texture repeated, q falling from 1 to 1/2 across each row), next to pixman drawing
// the same projective mapping with nearest sampling and normal repeat: SRC for the plain
// copy, SRC through a solid mask for the flat tint, OVER for the alpha path. pixman has no
// depth buffer; the depth cases ("Depth") are ours alone, with the depth cleared every frame.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Graphics/Pipeline/VemoTextSegmentRasterizer.h"

namespace {

// The destination frame and the square texture; kTex must stay a power of two, because the fillers
// wrap texel coordinates with kMask (kTex - 1).
constexpr int kWidth = 640, kHeight = 480, kTex = 256;

// u*q = a x + b y, v*q = d x + e y, q = 1 + g x: the same homogeneous mapping for both.
constexpr double ma = 0.3, mb = 0.05, md = 0.02, me = 0.4, mg = -0.5 / kWidth;

// The buffers every benchmark in this file draws from and into, built once and shared through
// frame(); the 32-bit and 16-bit paths each have their own texture and destination, and the depth
// buffer serves both.
struct Frame {
    std::vector<uint32_t> tex32 = std::vector<uint32_t>(kTex * kTex);
    std::vector<uint16_t> tex16 = std::vector<uint16_t>(kTex * kTex);
    std::vector<uint32_t> dest32 = std::vector<uint32_t>(kWidth * kHeight);
    std::vector<uint16_t> dest16 = std::vector<uint16_t>(kWidth * kHeight);
    std::vector<uint16_t> depth = std::vector<uint16_t>(kWidth * kHeight);

    Frame() {
        // A fixed seed, so each run draws the same texels and the figures stay comparable.
        std::mt19937 gen(7);
        for (size_t i = 0; i < tex32.size(); ++i) {
            tex32[i] = gen() | 0xFF000000u;  // opaque: pixman's premultiplied texels are then ours
            // Setting the top bit makes each texel opaque under pixman's a1r5g5b5, the format the
            // 16-bit pixman case reads this texture as.
            tex16[i] = uint16_t(gen() | 0x8000u);
        }
    }
};

// One static frame for all benchmarks, built on first use; the destination keeps what the previous
// benchmark drew, and only the depth cases reset their buffer.
Frame& frame() {
    static Frame f;
    return f;
}

// The two ends of one row's span in homogeneous form: U and V are u*q and v*q, W is q, at x = 0
// and x = kWidth.
struct Row {
    int32_t U0, V0, W0, U1, V1, W1;
};
Row row(int y) {
    // u*q and v*q are scaled by 2^23 and q by 2^30. For y = 100: U0 = 0.05*100*2^23 = 41943040, U1
    // = (0.3*640 + 5)*2^23 = 1652555776, W0 = 2^30 and W1 = 0.5*2^30 = 536870912. At y = 479 the
    // largest value, U1, is about 216*2^23, still inside int32.
    const double unit = 8388608.0, wunit = 1073741824.0;
    return {int32_t((mb * y) * unit),
            int32_t((me * y) * unit),
            int32_t(wunit),
            int32_t((ma * kWidth + mb * y) * unit),
            int32_t((md * kWidth + me * y) * unit),
            int32_t((1.0 + mg * kWidth) * wunit)};
}

// Counts each frame as every pixel of the screen, so the pixels/s figures of ours and pixman's
// compare directly.
void report(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.SetLabel("pixels");
}

template <class Fill>
void frame_loop(benchmark::State& state, bool clear_depth, Fill fill) {
    Frame& f = frame();
    for (auto _ : state) {
        // Resetting to 0xFFFF, the farthest 16-bit depth, makes each frame test against the clear
        // value and not against the previous frame's depths.
        if (clear_depth) std::fill(f.depth.begin(), f.depth.end(), uint16_t(0xFFFF));
        for (int y = 0; y < kHeight; ++y) fill(f, y, row(y));
        // Keeps the compiler from dropping the span writes as unused.
        benchmark::ClobberMemory();
    }
    report(state);
}

// The fillers take the texture as raw bytes; these overloads only reinterpret the vector's
// storage.
const uint8_t* bytes(const std::vector<uint32_t>& v) { return reinterpret_cast<const uint8_t*>(v.data()); }
const uint8_t* bytes(const std::vector<uint16_t>& v) { return reinterpret_cast<const uint8_t*>(v.data()); }

constexpr VemoULong kMask = kTex - 1;

void BM_TextCopy32_Vemo(benchmark::State& state) {
    // One and Zero: the texel replaces the destination, the counterpart of pixman's SRC.
    frame_loop(state, false, [](Frame& f, int y, const Row& r) {
        VemoTextSegmentRasterizer::fill_text_flat_nomod_32(
            &f.dest32[size_t(y) * kWidth], bytes(f.tex32), kMask, kMask, 10, r.U0, r.V0, r.W0, r.U1, r.V1,
            r.W1, kWidth, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    });
}
void BM_TextCopyDepth32_Vemo(benchmark::State& state) {
    // The same copy with the depth test and write on, the only difference from BM_TextCopy32_Vemo;
    // passes true so the depth buffer is cleared each frame.
    frame_loop(state, true, [](Frame& f, int y, const Row& r) {
        VemoTextSegmentRasterizer::fill_text_flat_nomod_zb32(
            &f.dest32[size_t(y) * kWidth], bytes(f.tex32), kMask, kMask, 10, r.U0, r.V0, r.W0, r.U1, r.V1,
            r.W1, &f.depth[size_t(y) * kWidth], 0x20000000u, -256, vrx_ZFunc_Less, vrx_ZTest_On,
            vrx_ZWrite_On, kWidth, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    });
}
void BM_TextTint32_Vemo(benchmark::State& state) {
    frame_loop(state, false, [](Frame& f, int y, const Row& r) {
        VemoTextSegmentRasterizer::fill_text_flat_32(
            &f.dest32[size_t(y) * kWidth], bytes(f.tex32), kMask, kMask, 10, r.U0, r.V0, r.W0, r.U1, r.V1,
            r.W1, 255, 200, 180, 90, 0, 0, 0, kWidth, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    });
}
void BM_TextTintDepth32_Vemo(benchmark::State& state) {
    frame_loop(state, true, [](Frame& f, int y, const Row& r) {
        VemoTextSegmentRasterizer::fill_text_flat_zb32(
            &f.dest32[size_t(y) * kWidth], bytes(f.tex32), kMask, kMask, 10, r.U0, r.V0, r.W0, r.U1, r.V1,
            r.W1, 255, 200, 180, 90, 0, 0, 0, &f.depth[size_t(y) * kWidth], 0x20000000u, -256, vrx_ZFunc_Less,
            vrx_ZTest_On, vrx_ZWrite_On, kWidth, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    });
}
// The gouraud colour case: colour starts and per-pixel steps in 16.16 fixed point, e.g. 255 << 16
// for a channel starting at 255, on top of the perspective texture.
void BM_TextGouraudDepth32_Vemo(benchmark::State& state) {
    frame_loop(state, true, [](Frame& f, int y, const Row& r) {
        VemoTextSegmentRasterizer::fill_text_generic_zb32(
            &f.dest32[size_t(y) * kWidth], bytes(f.tex32), kMask, kMask, 10, r.U0, r.V0, r.W0, r.U1, r.V1,
            r.W1, 255 << 16, 250 << 16, 10 << 16, 128 << 16, 0, -(1 << 14), 1 << 14, 0, 0, 0, 0, 0, 0, 0,
            &f.depth[size_t(y) * kWidth], 0x20000000u, -256, vrx_ZFunc_Less, vrx_ZTest_On, vrx_ZWrite_On,
            kWidth, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    });
}
void BM_TextOver32_Vemo(benchmark::State& state) {
    // The blended path over texels whose alpha is always 0xFF, so the picture equals the copy's
    // while the cost is that of the blend, as with pixman's OVER below.
    frame_loop(state, false, [](Frame& f, int y, const Row& r) {
        VemoTextSegmentRasterizer::fill_text_flat_nomod_32(
            &f.dest32[size_t(y) * kWidth], bytes(f.tex32), kMask, kMask, 10, r.U0, r.V0, r.W0, r.U1, r.V1,
            r.W1, kWidth, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
    });
}
void BM_TextCopy16_Vemo(benchmark::State& state) {
    // 16-bit texels into 16-bit pixels, against pixman's a1r5g5b5 SRC.
    frame_loop(state, false, [](Frame& f, int y, const Row& r) {
        VemoTextSegmentRasterizer::t16_fill_text_flat_nomod_16(
            &f.dest16[size_t(y) * kWidth], bytes(f.tex16), kMask, kMask, 9, r.U0, r.V0, r.W0, r.U1, r.V1,
            r.W1, kWidth, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    });
}
void BM_TextCopyDepth16_Vemo(benchmark::State& state) {
    frame_loop(state, true, [](Frame& f, int y, const Row& r) {
        VemoTextSegmentRasterizer::t16_fill_text_flat_nomod_zb16(
            &f.dest16[size_t(y) * kWidth], bytes(f.tex16), kMask, kMask, 9, r.U0, r.V0, r.W0, r.U1, r.V1,
            r.W1, &f.depth[size_t(y) * kWidth], 0x20000000u, -256, vrx_ZFunc_Less, vrx_ZTest_On,
            vrx_ZWrite_On, kWidth, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    });
}
void BM_TextTintDepth16_Vemo(benchmark::State& state) {
    frame_loop(state, true, [](Frame& f, int y, const Row& r) {
        VemoTextSegmentRasterizer::t16_fill_text_flat_zb16(
            &f.dest16[size_t(y) * kWidth], bytes(f.tex16), kMask, kMask, 9, r.U0, r.V0, r.W0, r.U1, r.V1,
            r.W1, 255, 200, 180, 90, 0, 0, 0, &f.depth[size_t(y) * kWidth], 0x20000000u, -256, vrx_ZFunc_Less,
            vrx_ZTest_On, vrx_ZWrite_On, kWidth, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    });
}

// pixman: the same projective mapping (destination to source), nearest, normal repeat.
struct PixmanScene {
    pixman_image_t* src;
    pixman_image_t* dst;
    pixman_image_t* tint = nullptr;
    // Builds source and destination over the frame's own buffers, strides in bytes. The matrix
    // rows are (ma mb 0), (md me 0), (mg 0 1), the mapping the Row end points use; pixman takes it
    // from destination to source and divides by the third row.
    PixmanScene(pixman_format_code_t format, void* tex, int tex_stride, void* dest, int dest_stride) {
        src = pixman_image_create_bits(format, kTex, kTex, static_cast<uint32_t*>(tex), tex_stride);
        dst = pixman_image_create_bits(format, kWidth, kHeight, static_cast<uint32_t*>(dest), dest_stride);
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        t.matrix[0][0] = pixman_double_to_fixed(ma);
        t.matrix[0][1] = pixman_double_to_fixed(mb);
        t.matrix[0][2] = 0;
        t.matrix[1][0] = pixman_double_to_fixed(md);
        t.matrix[1][1] = pixman_double_to_fixed(me);
        t.matrix[1][2] = 0;
        t.matrix[2][0] = pixman_double_to_fixed(mg);
        t.matrix[2][1] = 0;
        t.matrix[2][2] = pixman_double_to_fixed(1.0);
        pixman_image_set_transform(src, &t);
        pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
        // Normal repeat and nearest filtering, so the 256 x 256 texture tiles as the fillers'
        // kMask wrap does.
        pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
    }
    void set_tint() {
        // 8-bit channels widened to pixman's 16 bits by times 257, e.g. 200 * 257 = 51400.
        const pixman_color_t c = {200 * 257, 180 * 257, 90 * 257, 0xFFFF};
        tint = pixman_image_create_solid_fill(&c);
    }
    ~PixmanScene() {
        pixman_image_unref(src);
        pixman_image_unref(dst);
        // tint exists only after set_tint, so it alone is released conditionally.
        if (tint) pixman_image_unref(tint);
    }
};

// sixteen selects the a1r5g5b5 texture and destination (2 bytes a pixel) over the a8r8g8b8 ones (4
// bytes).
void pixman_loop(benchmark::State& state, pixman_op_t op, bool sixteen, bool tint) {
    Frame& f = frame();
    PixmanScene scene =
        sixteen ? PixmanScene(PIXMAN_a1r5g5b5, f.tex16.data(), kTex * 2, f.dest16.data(), kWidth * 2)
                : PixmanScene(PIXMAN_a8r8g8b8, f.tex32.data(), kTex * 4, f.dest32.data(), kWidth * 4);
    if (tint) scene.set_tint();
    for (auto _ : state) {
        // With no tint the mask is null and the source is composited alone; with one, the solid
        // image is the mask.
        pixman_image_composite32(op, scene.src, scene.tint, scene.dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    report(state);
}

void BM_TextCopy32_Pixman(benchmark::State& state) { pixman_loop(state, PIXMAN_OP_SRC, false, false); }
void BM_TextTint32_Pixman(benchmark::State& state) { pixman_loop(state, PIXMAN_OP_SRC, false, true); }
void BM_TextOver32_Pixman(benchmark::State& state) { pixman_loop(state, PIXMAN_OP_OVER, false, false); }
void BM_TextCopy16_Pixman(benchmark::State& state) { pixman_loop(state, PIXMAN_OP_SRC, true, false); }

}  // namespace

// Each pixman case is registered after its counterpart of ours; the depth and gouraud cases have
// none.
BENCHMARK(BM_TextCopy32_Vemo);
BENCHMARK(BM_TextCopy32_Pixman);
BENCHMARK(BM_TextCopyDepth32_Vemo);
BENCHMARK(BM_TextTint32_Vemo);
BENCHMARK(BM_TextTint32_Pixman);
BENCHMARK(BM_TextTintDepth32_Vemo);
BENCHMARK(BM_TextGouraudDepth32_Vemo);
BENCHMARK(BM_TextOver32_Vemo);
BENCHMARK(BM_TextOver32_Pixman);
BENCHMARK(BM_TextCopy16_Vemo);
BENCHMARK(BM_TextCopy16_Pixman);
BENCHMARK(BM_TextCopyDepth16_Vemo);
BENCHMARK(BM_TextTintDepth16_Vemo);
