/*
 * Builds the per-call blend description and implements the source-alpha kernels at three widths.
 * The scalar loop goes one pixel at a time, SSE2 takes four pixels and hands its tail to the
 * scalar loop, and AVX2 takes eight and hands its tail to SSE2. vrf_blend_op picks the path once
 * from the factors and mask, storing the row and rectangle kernels suited to the CPU. Wholly clear
 * and wholly solid source blocks are skipped or stored before any arithmetic. The instantiations
 * at the end provide both alpha positions.
 */
#include "Graphics/Canvas/VemoBlitKernels.h"

#include <immintrin.h>

#include <algorithm>

#include "Core/VemoError.h"

template <int AlphaIndex>
VemoBlendOp vrf_blend_op(vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor, VemoULong mask) {
    if (!VemoBlendTable::is_valid(src_factor) || !VemoBlendTable::is_valid(dst_factor))
        VEMO_RAISE(vrx_Err_InvalidParameter);
    VemoBlendOp op{};
    // The mask is stored most significant byte first, so mask[0] governs the first byte in memory;
    // 0xFFFFFF00 leaves mask[3] zero and the general path skips byte 3.
    vrf_store_be32(op.mask, mask);
    // The CPU is tested here once per op, so the row loops never test it.
    const bool avx2 = vrf_cpu_has_avx2();
    op.src_alpha_row = avx2 ? vrf_src_alpha_row_avx2<AlphaIndex> : vrf_src_alpha_row_sse2<AlphaIndex>;
    op.src_alpha_rect = avx2 ? vrf_src_alpha_rect_avx2<AlphaIndex> : vrf_src_alpha_rect_sse2<AlphaIndex>;
    // Only the plain copy factors with every byte enabled become a memmove; any masked byte forces
    // the general path.
    if (src_factor == vrx_BlendFunc_One && dst_factor == vrx_BlendFunc_Zero && mask == 0xFFFFFFFFu) {
        op.path = VemoBlendOp::Copy;
    } else if (src_factor == vrx_BlendFunc_Src_Alpha && dst_factor == vrx_BlendFunc_Inv_Src_Alpha &&
               mask == 0xFFFFFFFFu) {
        op.path = VemoBlendOp::SrcAlpha;
    } else {
        op.path = VemoBlendOp::General;
        // The factor functions depend on where alpha lies, so each layout has its own lookup.
        if (AlphaIndex == 3) {
            op.src_func = VemoBlendTable::find_blend_func(src_factor);
            op.dst_func = VemoBlendTable::find_blend_func(dst_factor);
        } else {
            op.src_func = VemoBlendTable::find_blend_func_argb(src_factor);
            op.dst_func = VemoBlendTable::find_blend_func_argb(dst_factor);
        }
    }
    return op;
}

template <int AlphaIndex>
void vrf_src_alpha_row_scalar(uint8_t* dst, const uint8_t* src, int32_t count) {
    for (int32_t i = 0; i < count; ++i, dst += 4, src += 4) {
        const uint32_t a = src[AlphaIndex];
        if (a == 0) continue;
        if (a == 255) {
            // memmove, not memcpy: dst and src may overlap when a canvas is drawn onto itself.
            std::memmove(dst, src, 4);
            continue;
        }
        uint8_t s[4];
        // The source pixel is copied out before any destination byte is written, so an overlapping
        // source is read intact.
        std::memcpy(s, src, 4);
        // a = 128, s = 200, d = 100 gives (25600 + 12700) / 255 = 150, truncated.
        for (int c = 0; c < 4; ++c) dst[c] = uint8_t((a * s[c] + (255u - a) * dst[c]) / 255u);
    }
}

namespace {
// x / 255 for 0 <= x <= 65025 on unsigned 16-bit lanes: (x + 1 + (x >> 8)) >> 8.
inline __m128i div255_epu16(__m128i x) {
    // x = 65025 gives (65025 + 1 + 254) >> 8 = 255, and x = 255 gives 256 >> 8 = 1. The sum stays
    // below 65536, so no lane overflows.
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

template <int AlphaIndex>
inline __m128i broadcast_alpha_epi16(__m128i px) {  // two pixels as 8 u16 lanes
    // Copies each pixel's alpha lane into its four lanes, in both 64-bit halves, so every channel
    // is multiplied by its own pixel's alpha.
    constexpr int sel = _MM_SHUFFLE(AlphaIndex, AlphaIndex, AlphaIndex, AlphaIndex);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, sel), sel);
}

template <int AlphaIndex>
inline __m128i blend_sse2(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    // Widened to 16 bits, two pixels per register, since a*s + (255-a)*d reaches 65025.
    const __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    const __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    const __m128i alo = broadcast_alpha_epi16<AlphaIndex>(slo), ahi = broadcast_alpha_epi16<AlphaIndex>(shi);
    // mullo keeps the low 16 bits, which hold the whole sum because a*s + (255-a)*d never exceeds
    // 255*255.
    const __m128i xlo = _mm_add_epi16(_mm_mullo_epi16(slo, alo), _mm_mullo_epi16(dlo, _mm_sub_epi16(c255, alo)));
    const __m128i xhi = _mm_add_epi16(_mm_mullo_epi16(shi, ahi), _mm_mullo_epi16(dhi, _mm_sub_epi16(c255, ahi)));
    return _mm_packus_epi16(div255_epu16(xlo), div255_epu16(xhi));
}

template <int AlphaIndex>
inline __m128i alpha_bytes_mask() {
    // For alpha at byte 3 this is 0xFF000000 in each 32-bit lane; for byte 0 it is 0x000000FF.
    return _mm_set1_epi32(int32_t(0xFFu << (8 * AlphaIndex)));
}
}  // namespace

template <int AlphaIndex>
void vrf_src_alpha_row_sse2(uint8_t* dst, const uint8_t* src, int32_t count) {
    const __m128i amask = alpha_bytes_mask<AlphaIndex>();
    int32_t i = 0;
    for (; i + 4 <= count; i += 4, dst += 16, src += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i sa = _mm_and_si128(s, amask);
        // Soft brushes are mostly clear at the corners and solid in the middle.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, _mm_setzero_si128())) == 0xFFFF) continue;
        // Mixed blocks blend all four pixels. The formula gives d for a = 0 and s for a = 255, so
        // the bytes match the scalar kernel.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, amask)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), s);
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), blend_sse2<AlphaIndex>(s, d));
    }
    // count - i is 0 to 3; the scalar kernel finishes the row.
    vrf_src_alpha_row_scalar<AlphaIndex>(dst, src, count - i);
}

namespace {
// x / 255 for 0 <= x <= 65025 on unsigned 16-bit lanes: (x * 0x8081) >> 23, the same quotient
// as div255_epu16 in two instructions.
__attribute__((target("avx2"))) inline __m256i div255_mulhi_avx2(__m256i x) {
    // x = 65025: 65025 * 32897 >> 16 is 32640, and >> 7 gives 255, as div255_epu16 does.
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(int16_t(0x8081))), 7);
}

// The constants of one blend, made once per call rather than once per row.
struct SrcAlphaAvx2 {
    __m256i amask, c255, alpha_lo, alpha_hi;

    // alpha_lo / alpha_hi spread each pixel's alpha byte over its four 16-bit lanes, for the
    // pixels the unpacks put in the low and the high half of each 128-bit lane.
    template <int AlphaIndex>
    __attribute__((target("avx2"))) static SrcAlphaAvx2 make() {
        // 0x80 in a vpshufb control writes a zero byte, so each 16-bit lane gets an alpha byte
        // below a zero byte. Indices count within each 128-bit lane, so both halves repeat one
        // pattern.
        constexpr char z = char(0x80), a0 = AlphaIndex, a1 = AlphaIndex + 4, a2 = AlphaIndex + 8,
                       a3 = AlphaIndex + 12;
        return {_mm256_set1_epi32(int32_t(0xFFu << (8 * AlphaIndex))), _mm256_set1_epi16(255),
                _mm256_setr_epi8(a0, z, a0, z, a0, z, a0, z, a1, z, a1, z, a1, z, a1, z, a0, z, a0, z, a0, z,
                                 a0, z, a1, z, a1, z, a1, z, a1, z),
                _mm256_setr_epi8(a2, z, a2, z, a2, z, a2, z, a3, z, a3, z, a3, z, a3, z, a2, z, a2, z, a2, z,
                                 a2, z, a3, z, a3, z, a3, z, a3, z)};
    }

    // Eight pixels: clear ones keep the destination, solid ones take the source, the rest blend.
    __attribute__((target("avx2"))) void put8(uint8_t* dst, const uint8_t* src) const {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        const __m256i sa = _mm256_and_si256(s, amask);
        // True when every alpha byte is zero: the destination is left alone.
        if (_mm256_testz_si256(sa, sa)) return;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sa, amask)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), s);
            return;
        }
        const __m256i zero = _mm256_setzero_si256();
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
        // Unpacks work per 128-bit lane: slo holds pixels 0, 1, 4, 5 and shi pixels 2, 3, 6, 7.
        // That is why alpha_lo reads byte offsets 0 and 4 and alpha_hi 8 and 12, and why packus
        // restores the order.
        const __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
        const __m256i dlo = _mm256_unpacklo_epi8(d, zero), dhi = _mm256_unpackhi_epi8(d, zero);
        const __m256i alo = _mm256_shuffle_epi8(s, alpha_lo), ahi = _mm256_shuffle_epi8(s, alpha_hi);
        const __m256i xlo =
            _mm256_add_epi16(_mm256_mullo_epi16(slo, alo), _mm256_mullo_epi16(dlo, _mm256_sub_epi16(c255, alo)));
        const __m256i xhi =
            _mm256_add_epi16(_mm256_mullo_epi16(shi, ahi), _mm256_mullo_epi16(dhi, _mm256_sub_epi16(c255, ahi)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            _mm256_packus_epi16(div255_mulhi_avx2(xlo), div255_mulhi_avx2(xhi)));
    }
};

template <int AlphaIndex>
__attribute__((target("avx2"))) void src_alpha_row_avx2(uint8_t* dst, const uint8_t* src, int32_t count) {
    const SrcAlphaAvx2 k = SrcAlphaAvx2::make<AlphaIndex>();
    int32_t i = 0;
    // Up to seven leftover pixels go to the SSE2 kernel, which passes its last three or fewer to
    // the scalar one.
    for (; i + 8 <= count; i += 8, dst += 32, src += 32) k.put8(dst, src);
    vrf_src_alpha_row_sse2<AlphaIndex>(dst, src, count - i);
}

// A small blit (a brush dab) is mostly set-up: the constants are made once for all its rows,
// and the destination rows, a row distance apart and so beyond the hardware's prefetching, are
// asked for a few rows ahead of the one being blended.
template <int AlphaIndex>
__attribute__((target("avx2"))) void src_alpha_rect_avx2(uint8_t* dst, int64_t dst_row_bytes,
                                                         const uint8_t* src, int64_t src_row_bytes, int32_t w,
                                                         int32_t h) {
    const SrcAlphaAvx2 k = SrcAlphaAvx2::make<AlphaIndex>();
    constexpr int32_t ahead = 8;
    // The offset of a row's final byte; w = 5 gives 19. Each row's first and last cache lines are
    // requested.
    const int64_t last = int64_t(w) * 4 - 1;
    for (int32_t r = 0; r < std::min(h, ahead); ++r) {
        _mm_prefetch(reinterpret_cast<const char*>(dst + r * dst_row_bytes), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(dst + r * dst_row_bytes + last), _MM_HINT_T0);
    }
    // Rounds down to a multiple of 8: w = 13 gives 8 pixels for put8 and 5 for the SSE2 kernel.
    const int32_t blocks = w & ~7;
    for (int32_t r = 0; r < h; ++r, dst += dst_row_bytes, src += src_row_bytes) {
        // Row r + 8 is requested while row r blends; the first eight rows were requested before
        // the loop.
        if (r + ahead < h) {
            _mm_prefetch(reinterpret_cast<const char*>(dst + ahead * dst_row_bytes), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(dst + ahead * dst_row_bytes + last), _MM_HINT_T0);
        }
        for (int32_t i = 0; i < blocks; i += 8) k.put8(dst + int64_t(i) * 4, src + int64_t(i) * 4);
        if (blocks < w)
            vrf_src_alpha_row_sse2<AlphaIndex>(dst + int64_t(blocks) * 4, src + int64_t(blocks) * 4,
                                               w - blocks);
    }
}
}  // namespace

// Declared without the target attribute so that the compiler does not take the two for
// versions of one function; callers check vrf_cpu_has_avx2() first.
template <int AlphaIndex>
void vrf_src_alpha_row_avx2(uint8_t* dst, const uint8_t* src, int32_t count) {
    src_alpha_row_avx2<AlphaIndex>(dst, src, count);
}

template <int AlphaIndex>
void vrf_src_alpha_rect_avx2(uint8_t* dst, int64_t dst_row_bytes, const uint8_t* src, int64_t src_row_bytes,
                             int32_t w, int32_t h) {
    src_alpha_rect_avx2<AlphaIndex>(dst, dst_row_bytes, src, src_row_bytes, w, h);
}

template <int AlphaIndex>
void vrf_src_alpha_rect_sse2(uint8_t* dst, int64_t dst_row_bytes, const uint8_t* src, int64_t src_row_bytes,
                             int32_t w, int32_t h) {
    for (int32_t r = 0; r < h; ++r, dst += dst_row_bytes, src += src_row_bytes)
        vrf_src_alpha_row_sse2<AlphaIndex>(dst, src, w);
}

bool vrf_cpu_has_avx2() {
    // A function-local static: the CPU is queried on the first call only, and initialisation
    // happens once even with threads.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

void vrf_general_row(uint8_t* dst, const uint8_t* src, int32_t count, const VemoBlendOp& op) {
    // Both factor functions see the original source and destination, since the destination bytes
    // are written only after both results are in rs and rd.
    for (int32_t i = 0; i < count; ++i, dst += 4, src += 4) {
        VemoULong s, d;
        std::memcpy(&s, src, 4);
        std::memcpy(&d, dst, 4);
        int16_t rs[4], rd[4];
        op.src_func(&s, &s, &d, rs);
        op.dst_func(&d, &s, &d, rd);
        for (int c = 0; c < 4; ++c)
            if (op.mask[c]) dst[c] = uint8_t(std::clamp(rs[c] + rd[c], 0, 255));
    }
}

// Instantiates every kernel for both alpha positions; a new kernel template needs a line here or
// its callers will not link.
#define VEMO_KERNELS(A)                                                                                     \
    template VemoBlendOp vrf_blend_op<A>(vrx_BlendFunc, vrx_BlendFunc, VemoULong);                          \
    template void vrf_src_alpha_row_scalar<A>(uint8_t*, const uint8_t*, int32_t);                           \
    template void vrf_src_alpha_row_sse2<A>(uint8_t*, const uint8_t*, int32_t);                             \
    template void vrf_src_alpha_row_avx2<A>(uint8_t*, const uint8_t*, int32_t);                             \
    template void vrf_src_alpha_rect_sse2<A>(uint8_t*, int64_t, const uint8_t*, int64_t, int32_t, int32_t); \
    template void vrf_src_alpha_rect_avx2<A>(uint8_t*, int64_t, const uint8_t*, int64_t, int32_t, int32_t);
VEMO_KERNELS(0)
VEMO_KERNELS(3)
#undef VEMO_KERNELS
