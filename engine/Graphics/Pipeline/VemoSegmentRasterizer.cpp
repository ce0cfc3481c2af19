#include "Graphics/Pipeline/VemoSegmentRasterizer.h"

#include <immintrin.h>

#include <cstddef>
#include <type_traits>

#include "Graphics/Pipeline/VemoPixelPolicies.h"
#include "Graphics/Pipeline/VemoRasterMath.h"
#include "Graphics/Pipeline/VemoSpanVectorLevel.h"

namespace {

// A gouraud colour: four 16.16 channels and their per-pixel steps.
struct GouraudColor {
    VemoLong a, r, g, b;
    VemoLong da, dr, dg, db;

    uint32_t alpha() const { return vrf_channel_16_16(a); }
    uint32_t red() const { return vrf_channel_16_16(r); }
    uint32_t green() const { return vrf_channel_16_16(g); }
    uint32_t blue() const { return vrf_channel_16_16(b); }
    uint32_t argb() const { return (alpha() << 24) | (red() << 16) | (green() << 8) | blue(); }
    void advance() {
        a = vrf_wrap_add(a, da);
        r = vrf_wrap_add(r, dr);
        g = vrf_wrap_add(g, dg);
        b = vrf_wrap_add(b, db);
    }
};

// One span through the general path: per pixel the depth test and store, the write, then
// every value advances whether the pixel was written or not.
template <class Pixel, class Rule, class Write>
inline void walk_span(Pixel* dest, VemoDepthSpan<Rule> depth, VemoLong count, Write write) {
    for (VemoLong i = 0; i < count; ++i) {
        if (depth.test_and_store()) write(dest + i);
        depth.advance();
    }
}

// One span through the plain or alpha path. Every pixel's new value is made and then kept or
// dropped by the depth test with selects instead of branches (a failing pixel gets its old
// value back), so that the compiler can work on several pixels at once. The results are those
// of walk_span.
template <class Dest, class Rule, class Shade>
inline void select_span(typename Dest::Pixel* dest, uint16_t* zbuffer, VemoULong z, VemoLong dz, VemoLong count,
                        Rule rule, Shade shade) {
    for (VemoLong i = 0; i < count; ++i) {
        bool pass = true;
        if constexpr (Rule::enabled) {
            const uint16_t d = vrf_depth_entry(z);
            const uint16_t stored = zbuffer[i];
            pass = rule.pass(d, stored);
            if constexpr (Rule::writes) zbuffer[i] = pass ? d : stored;
            z = vrf_depth_step(z, dz);
        }
        const typename Dest::Pixel old = dest[i];
        const typename Dest::Pixel made = shade.pixel(old);
        dest[i] = pass ? made : old;
        shade.advance();
    }
}

// The vector kernels below test "less" in fewer steps than the other functions.
template <class Rule>
constexpr bool vrf_is_less_rule = false;
template <bool Write>
constexpr bool vrf_is_less_rule<VemoDepthLess<Write>> = true;

// All ones in the 16-bit lanes whose new entry passes against the stored one.
template <class Rule>
__attribute__((target("avx2"))) inline __m256i pass_lanes_avx2(const Rule& rule, __m256i d, __m256i stored) {
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i ge = _mm256_cmpeq_epi16(_mm256_max_epu16(d, stored), d);  // new >= stored
    if constexpr (vrf_is_less_rule<Rule>) {
        return _mm256_xor_si256(ge, ones);
    } else {
        const __m256i eq = _mm256_cmpeq_epi16(d, stored);
        const __m256i lt = _mm256_xor_si256(ge, ones);
        const __m256i gt = _mm256_andnot_si256(eq, ge);
        const __m256i if_less = _mm256_set1_epi16(rule.if_less ? -1 : 0);
        const __m256i if_equal = _mm256_set1_epi16(rule.if_equal ? -1 : 0);
        const __m256i if_greater = _mm256_set1_epi16(rule.if_greater ? -1 : 0);
        return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(lt, if_less), _mm256_and_si256(eq, if_equal)),
                               _mm256_and_si256(gt, if_greater));
    }
}

// Sixteen pixels at p made by shade and kept where the 16-bit lanes of pass are set.
template <class Dest, class Shade>
__attribute__((target("avx2"))) inline void put_block_avx2(typename Dest::Pixel* dest, __m256i pass,
                                                           const Shade& shade) {
    auto* p = reinterpret_cast<__m256i*>(dest);
    if constexpr (Dest::pixel_bytes == 4) {
        const __m256i m0 = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(pass));
        const __m256i m1 = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(pass, 1));
        const __m256i old0 = _mm256_loadu_si256(p), old1 = _mm256_loadu_si256(p + 1);
        _mm256_storeu_si256(p, _mm256_blendv_epi8(old0, shade.made8(old0), m0));
        _mm256_storeu_si256(p + 1, _mm256_blendv_epi8(old1, shade.made8(old1), m1));
    } else {
        const __m256i old = _mm256_loadu_si256(p);
        _mm256_storeu_si256(p, _mm256_blendv_epi8(old, shade.made16(old), pass));
    }
}

// The same span sixteen pixels at a time on AVX2, for as many whole blocks of sixteen as the
// span holds; returns how many pixels it did and leaves z at the first one it did not. The
// depth entries, the test, the depth store and the colour are those of select_span, lane by
// lane; a block whose pixels all pass is written straight, one that none pass is left alone.
template <class Dest, class Rule, class Shade>
__attribute__((target("avx2"))) VemoLong select_span_avx2(typename Dest::Pixel* dest, uint16_t* zbuffer,
                                                          VemoULong& z, VemoLong dz, VemoLong count,
                                                          Rule rule, const Shade shade) {
    const VemoLong blocks = count & ~VemoLong(15);
    if constexpr (!Rule::enabled) {
        shade.run(dest, blocks);
    } else {
        const __m256i ones = _mm256_set1_epi32(-1);
        const __m256i vdz = _mm256_set1_epi32(int32_t(dz));
        __m256i z_lo = _mm256_add_epi32(_mm256_set1_epi32(int32_t(z)),
                                        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), vdz));
        __m256i z_hi = _mm256_add_epi32(z_lo, _mm256_slli_epi32(vdz, 3));
        const __m256i z_step = _mm256_slli_epi32(vdz, 4);
        for (VemoLong i = 0; i < blocks; i += 16) {
            // The entries are the high halves of the 32-bit depths, in pixel order.
            const __m256i d = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(_mm256_srli_epi32(z_lo, 16), _mm256_srli_epi32(z_hi, 16)), 0xD8);
            z_lo = _mm256_add_epi32(z_lo, z_step);
            z_hi = _mm256_add_epi32(z_hi, z_step);
            auto* zp = reinterpret_cast<__m256i*>(zbuffer + i);
            const __m256i stored = _mm256_loadu_si256(zp);
            const __m256i pass = pass_lanes_avx2(rule, d, stored);
            if (_mm256_testz_si256(pass, pass)) continue;
            if constexpr (Rule::writes) _mm256_storeu_si256(zp, _mm256_blendv_epi8(stored, d, pass));
            if (_mm256_testc_si256(pass, ones))
                shade.run(dest + i, 16);
            else
                put_block_avx2<Dest>(dest + i, pass, shade);
        }
        z = vrf_depth_step(z, vrf_wrap_mul(blocks, dz));
    }
    return blocks;
}

// The vector forms of the flat colours: made8 gives eight 32-bit pixels, made16 sixteen 16-bit
// ones, from the pixels they replace; run writes a run of pixels that all pass.
template <class Dest>
struct FlatPlainAvx2 {
    typename Dest::Pixel value;
    __attribute__((target("avx2"))) __m256i made8(__m256i) const { return _mm256_set1_epi32(int32_t(value)); }
    __attribute__((target("avx2"))) __m256i made16(__m256i) const {
        return _mm256_set1_epi16(int16_t(value));
    }
    // n is a multiple of sixteen.
    __attribute__((target("avx2"))) void run(typename Dest::Pixel* p, VemoLong n) const {
        constexpr VemoLong per = VemoLong(32 / sizeof(typename Dest::Pixel));
        const __m256i v = Dest::pixel_bytes == 4 ? made8(__m256i{}) : made16(__m256i{});
        for (VemoLong i = 0; i < n; i += per) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), v);
    }
};

// The alpha mix of VemoAlphaConstant on every byte of eight 32-bit pixels: blue, green and red
// become (c * a + d * (255 - a)) >> 8 in 16-bit lanes, the alpha byte (0 * d + 0) >> 8 = 0.
struct FlatAlphaAvx2 {
    uint16_t ra, ga, ba, inv;
    __attribute__((target("avx2"))) __m256i made8(__m256i d) const {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i mul = _mm256_setr_epi16(int16_t(inv), int16_t(inv), int16_t(inv), 0, int16_t(inv),
                                              int16_t(inv), int16_t(inv), 0, int16_t(inv), int16_t(inv),
                                              int16_t(inv), 0, int16_t(inv), int16_t(inv), int16_t(inv), 0);
        const __m256i add = _mm256_setr_epi16(int16_t(ba), int16_t(ga), int16_t(ra), 0, int16_t(ba),
                                              int16_t(ga), int16_t(ra), 0, int16_t(ba), int16_t(ga),
                                              int16_t(ra), 0, int16_t(ba), int16_t(ga), int16_t(ra), 0);
        const __m256i lo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), mul), add), 8);
        const __m256i hi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), mul), add), 8);
        return _mm256_packus_epi16(lo, hi);
    }
    // n is a multiple of eight.
    __attribute__((target("avx2"))) void run(uint32_t* p, VemoLong n) const {
        for (VemoLong i = 0; i < n; i += 8) {
            auto* q = reinterpret_cast<__m256i*>(p + i);
            _mm256_storeu_si256(q, made8(_mm256_loadu_si256(q)));
        }
    }
};

// The lanes of 32 depth entries that pass against the stored ones, as a mask.
template <class Rule>
__attribute__((target("avx512f,avx512bw"))) inline __mmask32 pass_mask_avx512(const Rule& rule, __m512i d,
                                                                               __m512i stored) {
    if constexpr (vrf_is_less_rule<Rule>) {
        return _mm512_cmplt_epu16_mask(d, stored);
    } else {
        const __mmask32 lt = rule.if_less ? _mm512_cmplt_epu16_mask(d, stored) : 0;
        const __mmask32 eq = rule.if_equal ? _mm512_cmpeq_epu16_mask(d, stored) : 0;
        const __mmask32 gt = rule.if_greater ? _mm512_cmpgt_epu16_mask(d, stored) : 0;
        return lt | eq | gt;
    }
}

// One block of up to 32 pixels of flat_span_avx512: the lanes in live take part, d holds their
// depth entries and stored the entries read from the buffer for them. A block whose pixels all
// pass is written with plain stores.
template <class Dest, class Rule>
__attribute__((target("avx512f,avx512bw"))) inline void put_flat_block_avx512(typename Dest::Pixel* dest,
                                                                               uint16_t* zbuffer, __m512i d,
                                                                               __m512i stored, __mmask32 live,
                                                                               const Rule& rule, __m512i colour) {
    const __mmask32 all = ~__mmask32(0);
    const __mmask32 pass = pass_mask_avx512(rule, d, stored) & live;
    if (pass == all) {
        if constexpr (Rule::writes) _mm512_storeu_si512(zbuffer, d);
        _mm512_storeu_si512(dest, colour);
        if constexpr (Dest::pixel_bytes == 4) _mm512_storeu_si512(dest + 16, colour);
        return;
    }
    if constexpr (Rule::writes) _mm512_mask_storeu_epi16(zbuffer, pass, d);
    if constexpr (Dest::pixel_bytes == 4) {
        _mm512_mask_storeu_epi32(dest, __mmask16(pass), colour);
        _mm512_mask_storeu_epi32(dest + 16, __mmask16(pass >> 16), colour);
    } else {
        _mm512_mask_storeu_epi16(dest, pass, colour);
    }
}

// The same, reading the stored entries itself.
template <class Dest, class Rule>
__attribute__((target("avx512f,avx512bw"))) inline void flat_block_avx512(typename Dest::Pixel* dest,
                                                                           uint16_t* zbuffer, __m512i d,
                                                                           __mmask32 live, const Rule& rule,
                                                                           __m512i colour) {
    put_flat_block_avx512<Dest>(dest, zbuffer, d, _mm512_maskz_loadu_epi16(live, zbuffer), live, rule, colour);
}

// The depth entries of 32 pixels, the high halves of the 32-bit depths in lo (pixels 0-15)
// and hi (16-31), in pixel order; both step on by step. (The zero-masked forms of the
// intrinsics are used because the plain ones trip a false uninitialized warning in GCC 12.)
__attribute__((target("avx512f,avx512bw"))) inline __m512i depth_entries_avx512(__m512i& lo, __m512i& hi,
                                                                                 __m512i step) {
    const __mmask16 every = 0xFFFF;
    // packus works within 128-bit lanes: 64-bit groups come out as lo0 hi0 lo1 hi1 ...
    const __m512i packed =
        _mm512_packus_epi32(_mm512_maskz_srli_epi32(every, lo, 16), _mm512_maskz_srli_epi32(every, hi, 16));
    lo = _mm512_add_epi32(lo, step);
    hi = _mm512_add_epi32(hi, step);
    return _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), packed);
}

// The depths of a span along its pixels, 32 at a time.
struct FlatDepthsAvx512 {
    VemoULong z;
    VemoLong dz;
    __m512i ramp, sixteen, step;

    __attribute__((target("avx512f,avx512bw"))) FlatDepthsAvx512(VemoULong z0, VemoLong dz0) : z(z0), dz(dz0) {
        const __m512i vdz = _mm512_set1_epi32(int32_t(dz));
        ramp = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), vdz);
        sixteen = _mm512_maskz_slli_epi32(0xFFFF, vdz, 4);
        step = _mm512_maskz_slli_epi32(0xFFFF, vdz, 5);
    }
    // The depths of pixels n to n + 15 (lo) and n + 16 to n + 31 (hi).
    __attribute__((target("avx512f,avx512bw"))) void start(VemoLong n, __m512i& lo, __m512i& hi) const {
        lo = _mm512_add_epi32(_mm512_set1_epi32(int32_t(vrf_depth_step(z, vrf_wrap_mul(n, dz)))), ramp);
        hi = _mm512_add_epi32(lo, sixteen);
    }
    // The entries of pixels n to n + 31.
    __attribute__((target("avx512f,avx512bw"))) __m512i entries(VemoLong n) const {
        __m512i lo, hi;
        start(n, lo, hi);
        return depth_entries_avx512(lo, hi, step);
    }
};

// A flat colour span against the depth buffer on AVX-512, 32 pixels at a time, so the whole
// span, of any length, is done here. Lane by lane the same as select_span with FlatPlain: the
// entry is the high half of z + i * dz (wrapping), a passing lane stores its entry (when the
// rule writes) and the colour, a failing one leaves both alone. Masked loads and stores touch
// nothing outside the span.
// The whole blocks start where the colour stores meet 64-byte boundaries (a store across two
// cache lines costs both). The pixels before them and after them are done as two masked blocks
// that lie inside the span, the first at its start and the last ending at its end, so that no
// store of a span reaches into the next row's pixels. Their stored entries are read before the
// span stores anything and they are written last: a load that meets a masked store still in
// flight waits for it to reach the cache, which cost a short row more than all its whole blocks.
// Every lane is read once, before it is written, so the order gives the same pixels.
// Level is for a span whose depth does not step (dz is 0): every entry is the same, and the
// span is done without the stepping's set-up.
template <class Dest, bool Level, class Rule>
__attribute__((target("avx512f,avx512bw"))) void flat_span_avx512(typename Dest::Pixel* dest, uint16_t* zbuffer,
                                                                   VemoULong z, VemoLong dz, VemoLong count,
                                                                   Rule rule, typename Dest::Pixel value) {
    using Pixel = typename Dest::Pixel;
    const __m512i colour =
        Dest::pixel_bytes == 4 ? _mm512_set1_epi32(int32_t(value)) : _mm512_set1_epi16(int16_t(value));
    const auto lanes = [](VemoLong n) { return n >= 32 ? ~__mmask32(0) : __mmask32((uint32_t(1) << n) - 1); };
    const FlatDepthsAvx512 depths(z, dz);
    const __m512i same = _mm512_set1_epi16(int16_t(vrf_depth_entry(z)));
    // The entries of pixels n to n + 31.
    const auto entries = [&](VemoLong n) __attribute__((target("avx512f,avx512bw"))) {
        if constexpr (Level)
            return same;
        else
            return depths.entries(n);
    };
    if (count < 32) {
        flat_block_avx512<Dest>(dest, zbuffer, entries(0), lanes(count), rule, colour);
        return;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(dest);
    const VemoLong head =
        address % sizeof(Pixel) != 0 ? 0 : VemoLong(((64 - address % 64) % 64) / sizeof(Pixel));
    const VemoLong tail = (count - head) % 32;
    const VemoLong last = count - 32;  // where the tail's block starts
    const __mmask32 head_lanes = lanes(head);
    const __mmask32 tail_lanes = ~lanes(32 - tail);
    __m512i head_stored = _mm512_setzero_si512(), tail_stored = _mm512_setzero_si512();
    if (head > 0) head_stored = _mm512_maskz_loadu_epi16(head_lanes, zbuffer);
    if (tail > 0) tail_stored = _mm512_maskz_loadu_epi16(tail_lanes, zbuffer + last);
    VemoLong i = head;
    // The depth buffer's lines are asked for four blocks ahead of the test that needs them (a
    // prefetch never faults, so it may look past the span's end).
    const auto prefetch = [zbuffer](VemoLong n) {
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(zbuffer + n) + 256), _MM_HINT_T0);
    };
    if constexpr (Level) {
        for (; count - i >= 32; i += 32) {
            prefetch(i);
            flat_block_avx512<Dest>(dest + i, zbuffer + i, same, ~__mmask32(0), rule, colour);
        }
    } else {
        __m512i lo, hi;
        depths.start(i, lo, hi);
        for (; count - i >= 32; i += 32) {
            prefetch(i);
            flat_block_avx512<Dest>(dest + i, zbuffer + i, depth_entries_avx512(lo, hi, depths.step), ~__mmask32(0),
                                    rule, colour);
        }
    }
    if (head > 0)
        put_flat_block_avx512<Dest>(dest, zbuffer, entries(0), head_stored, head_lanes, rule, colour);
    if (tail > 0)
        put_flat_block_avx512<Dest>(dest + last, zbuffer + last, entries(last), tail_stored, tail_lanes, rule,
                                    colour);
}

// select_span with its whole blocks of sixteen done on AVX2 where the processor has it.
template <class Dest, class Rule, class Shade>
inline void select_span_fast(typename Dest::Pixel* dest, uint16_t* zbuffer, VemoULong z, VemoLong dz,
                             VemoLong count, Rule rule, Shade shade) {
    if (count >= 16 && vrf_span_vector_level() >= VemoSpanVectorLevel::Avx2) {
        const VemoLong done = select_span_avx2<Dest>(dest, zbuffer, z, dz, count, rule, shade.vector());
        dest += done;
        if constexpr (Rule::enabled) zbuffer += done;
        count -= done;
    }
    select_span<Dest>(dest, zbuffer, z, dz, count, rule, shade);
}

// The colours a span is made of, for select_span.
template <class Dest>
struct FlatPlain {
    typename Dest::Pixel value;
    typename Dest::Pixel pixel(typename Dest::Pixel) const { return value; }
    void advance() {}
    FlatPlainAvx2<Dest> vector() const { return {value}; }
};

template <class Dest>
struct FlatAlpha {
    VemoAlphaConstant<Dest> mix;
    typename Dest::Pixel pixel(typename Dest::Pixel d) const { return mix.mix(d); }
    void advance() {}
    FlatAlphaAvx2 vector() const { return {mix.ra, mix.ga, mix.ba, mix.inv}; }
};

template <class Dest>
struct GouraudPlain {
    GouraudColor c;
    typename Dest::Pixel pixel(typename Dest::Pixel) const { return Dest::pack_rgb(c.red(), c.green(), c.blue()); }
    void advance() { c.advance(); }
};

template <class Dest>
struct GouraudAlpha {
    GouraudColor c;
    typename Dest::Pixel pixel(typename Dest::Pixel d) const {
        const uint32_t a = c.alpha();
        return Dest::pack_rgb(vrf_alpha_mix_byte(c.red(), Dest::red(d), a),
                              vrf_alpha_mix_byte(c.green(), Dest::green(d), a),
                              vrf_alpha_mix_byte(c.blue(), Dest::blue(d), a));
    }
    void advance() { c.advance(); }
};

template <class Rule>
VemoDepthSpan<Rule> depth_span(Rule rule, uint16_t* zbuffer, VemoULong z, VemoLong dz) {
    if constexpr (Rule::enabled)
        return VemoDepthSpan<Rule>{rule, zbuffer, z, dz};
    else
        return VemoDepthSpan<Rule>{};
}

// Flat colour, blended.
template <class Dest, class Rule>
void flat_blend(typename Dest::Pixel* dest, VemoULong color, Rule rule, uint16_t* zbuffer, VemoULong z, VemoLong dz,
                VemoLong count, VemoPixelPath path, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    using Pixel = typename Dest::Pixel;
    if (path == VemoPixelPath::Alpha) {
        // 16-bit rows keep five bits a channel; their mix stays on the scalar loop.
        if constexpr (Dest::pixel_bytes == 4)
            select_span_fast<Dest>(dest, zbuffer, z, dz, count, rule,
                                   FlatAlpha<Dest>{VemoAlphaConstant<Dest>(color)});
        else
            select_span<Dest>(dest, zbuffer, z, dz, count, rule,
                              FlatAlpha<Dest>{VemoAlphaConstant<Dest>(color)});
    } else {
        const VemoPathGeneral<Dest> general(blend_src, blend_dst);
        walk_span(dest, depth_span(rule, zbuffer, z, dz), count,
                  [&general, color](Pixel* p) { general.put(p, color); });
    }
}

// Gouraud colour with alpha, blended.
template <class Dest, class Rule>
void gouraud_blend(typename Dest::Pixel* dest, GouraudColor c, Rule rule, uint16_t* zbuffer, VemoULong z,
                   VemoLong dz, VemoLong count, VemoPixelPath path, vrx_BlendFunc blend_src,
                   vrx_BlendFunc blend_dst) {
    if (path == VemoPixelPath::Alpha) {
        select_span<Dest>(dest, zbuffer, z, dz, count, rule, GouraudAlpha<Dest>{c});
    } else {
        const VemoPathGeneral<Dest> general(blend_src, blend_dst);
        VemoDepthSpan<Rule> depth = depth_span(rule, zbuffer, z, dz);
        for (VemoLong i = 0; i < count; ++i) {
            if (depth.test_and_store()) general.put(dest + i, c.argb());
            depth.advance();
            c.advance();
        }
    }
}

// fill_zbuffer below AVX-512. Kept out of line, so that the AVX-512 spans, one row each, reach
// their kernel without the set-up of these loops.
template <class Dest>
__attribute__((noinline)) void fill_zbuffer_narrow(typename Dest::Pixel* dest, typename Dest::Pixel value,
                                                   uint16_t* zbuffer, VemoULong z, VemoLong dz, VemoLong count,
                                                   vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                                   vrx_ZBufferWrite zwrite) {
    const FlatPlain<Dest> shade{value};
    vrf_with_depth_rule(vrf_depth_mode(true, zfunc, ztest), zfunc, ztest, zwrite,
                        [&](auto rule) { select_span_fast<Dest>(dest, zbuffer, z, dz, count, rule, shade); });
}

template <class Dest>
void fill_zbuffer(typename Dest::Pixel* dest, VemoULong color, uint16_t* zbuffer, VemoULong z, VemoLong dz,
                  VemoLong count, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite) {
    if (count <= 0) return;
    const typename Dest::Pixel value = Dest::from_argb(color);
    if (vrf_span_vector_level() != VemoSpanVectorLevel::Avx512)
        return fill_zbuffer_narrow<Dest>(dest, value, zbuffer, z, dz, count, zfunc, ztest, zwrite);
    // With a depth buffer the rule is never "none".
    vrf_with_depth_rule(vrf_depth_mode(true, zfunc, ztest), zfunc, ztest, zwrite, [&](auto rule) {
        if constexpr (decltype(rule)::enabled) {
            if (dz == 0) return flat_span_avx512<Dest, true>(dest, zbuffer, z, dz, count, rule, value);
            flat_span_avx512<Dest, false>(dest, zbuffer, z, dz, count, rule, value);
        }
    });
}

template <class Dest>
void fill_interpolation_zb(typename Dest::Pixel* dest, const GouraudColor& c, uint16_t* zbuffer, VemoULong z,
                           VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite,
                           VemoLong count) {
    if (count <= 0) return;
    vrf_with_depth_rule(vrf_depth_mode(true, zfunc, ztest), zfunc, ztest, zwrite, [&](auto rule) {
        select_span<Dest>(dest, zbuffer, z, dz, count, rule, GouraudPlain<Dest>{c});
    });
}

template <class Dest>
void fill_blend_zbuffer(typename Dest::Pixel* dest, VemoULong color, uint16_t* zbuffer, VemoULong z, VemoLong dz,
                        VemoLong count, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite,
                        vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    if (count <= 0) return;
    const VemoPixelPath path = vrf_choose_path(VemoKernel::SegmentBlend, true, blend_src, blend_dst, zfunc, ztest);
    vrf_with_depth_rule(vrf_depth_mode(true, zfunc, ztest), zfunc, ztest, zwrite, [&](auto rule) {
        flat_blend<Dest>(dest, color, rule, zbuffer, z, dz, count, path, blend_src, blend_dst);
    });
}

template <class Dest>
void fill_blend_interpolation_zb(typename Dest::Pixel* dest, const GouraudColor& c, uint16_t* zbuffer,
                                 VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                 vrx_ZBufferWrite zwrite, VemoLong count, vrx_BlendFunc blend_src,
                                 vrx_BlendFunc blend_dst) {
    if (count <= 0) return;
    const VemoPixelPath path = vrf_choose_path(VemoKernel::SegmentBlend, true, blend_src, blend_dst, zfunc, ztest);
    vrf_with_depth_rule(vrf_depth_mode(true, zfunc, ztest), zfunc, ztest, zwrite, [&](auto rule) {
        gouraud_blend<Dest>(dest, c, rule, zbuffer, z, dz, count, path, blend_src, blend_dst);
    });
}

// Lines: a Bresenham walk along the longer axis with error terms starting at n / 2; the depth
// steps with the longer axis.
template <class Dest, class Rule, class Plot>
void walk_line(typename Dest::Pixel* base, VemoLong row_bytes, VemoLong x1, VemoLong y1, VemoLong x2, VemoLong y2,
               uint16_t* zbase, VemoULong zrow_bytes, float z1, float z2, Rule rule, Plot plot) {
    using Pixel = typename Dest::Pixel;
    auto* p = reinterpret_cast<Pixel*>(reinterpret_cast<uint8_t*>(base) + ptrdiff_t(y1) * row_bytes) + x1;
    uint16_t* zp = nullptr;
    if constexpr (Rule::enabled)
        zp = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(zbase) + ptrdiff_t(y1) * ptrdiff_t(zrow_bytes)) +
             x1;

    VemoLong dx = vrf_wrap_sub(x2, x1);
    VemoLong dy = vrf_wrap_sub(y2, y1);
    ptrdiff_t xstep = 1;
    if (dx <= 0) {
        dx = vrf_wrap_neg(dx);
        xstep = -1;
    }
    ptrdiff_t row_step = row_bytes;
    ptrdiff_t zrow_step = ptrdiff_t(zrow_bytes);
    if (dy <= 0) {
        dy = vrf_wrap_neg(dy);
        row_step = -row_step;
        zrow_step = -zrow_step;
    }
    const VemoLong n = dx >= dy ? dx : dy;
    // With n / 2 a one-step line would never leave its first pixel (0 + 1 is not above 1), so a
    // line of one step starts its error terms at 1 and reaches its second end point.
    const VemoLong e0 = n == 1 ? 1 : n >> 1;
    VemoLong ex = e0;
    VemoLong ey = e0;

    VemoULong z = 0;
    VemoLong zinc = 0;
    const bool depth_with_x = dx > dy;
    if constexpr (Rule::enabled) {
        z = vrf_depth_from_unit(z1);
        zinc = n > 0 ? vrf_depth_delta(z1, z2) / n : 0;
    }

    auto put = [&]() {
        if constexpr (Rule::enabled) {
            const uint16_t d = vrf_depth_entry(z);
            if (!rule.pass(d, *zp)) return;
            if constexpr (Rule::writes) *zp = d;
        }
        plot(p);
    };
    auto move = [](auto*& q, ptrdiff_t bytes) {
        using Q = std::remove_reference_t<decltype(*q)>;
        q = reinterpret_cast<Q*>(reinterpret_cast<uint8_t*>(q) + bytes);
    };

    for (VemoLong k = 0; k < n; ++k) {
        put();
        ex += dx;
        if (ex > n) {
            ex -= n;
            p += xstep;
            if constexpr (Rule::enabled) {
                zp += xstep;
                if (depth_with_x) z = vrf_depth_step(z, zinc);
            }
        }
        ey += dy;
        if (ey > n) {
            ey -= n;
            move(p, row_step);
            if constexpr (Rule::enabled) {
                move(zp, zrow_step);
                if (!depth_with_x) z = vrf_depth_step(z, zinc);
            }
        }
    }
    put();
}

template <class Dest, class Rule>
void draw_line(typename Dest::Pixel* base, VemoLong row_bytes, VemoLong x1, VemoLong y1, VemoLong x2, VemoLong y2,
               uint16_t* zbase, VemoULong zrow_bytes, float z1, float z2, Rule rule, VemoULong color,
               vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    using Pixel = typename Dest::Pixel;
    if (vrf_choose_path(VemoKernel::Line, Rule::enabled, blend_src, blend_dst) == VemoPixelPath::Plain) {
        const Pixel pixel = Dest::from_argb(color);
        walk_line<Dest>(base, row_bytes, x1, y1, x2, y2, zbase, zrow_bytes, z1, z2, rule,
                        [pixel](Pixel* p) { *p = pixel; });
    } else {
        const VemoPathGeneral<Dest, VemoAlphaBit::Zero> general(blend_src, blend_dst);
        walk_line<Dest>(base, row_bytes, x1, y1, x2, y2, zbase, zrow_bytes, z1, z2, rule,
                        [&general, color](Pixel* p) { general.put(p, color); });
    }
}

template <class Dest>
void draw_line_zb(typename Dest::Pixel* base, VemoLong row_bytes, VemoLong x1, VemoLong y1, float z1, VemoLong x2,
                  VemoLong y2, float z2, VemoULong color, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst,
                  uint16_t* zbase, VemoULong zrow_bytes, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                  vrx_ZBufferWrite zwrite) {
    vrf_with_depth_rule(vrf_depth_mode(true, zfunc, ztest), zfunc, ztest, zwrite, [&](auto rule) {
        if constexpr (decltype(rule)::enabled)
            draw_line<Dest>(base, row_bytes, x1, y1, x2, y2, zbase, zrow_bytes, z1, z2, rule, color, blend_src,
                            blend_dst);
    });
}

}  // namespace

void VemoSegmentRasterizer::fill_color_zbuffer32(uint32_t* dest, VemoULong color, uint16_t* zbuffer, VemoULong z,
                                                 VemoLong dz, VemoLong count, vrx_ZBufferFunc zfunc,
                                                 vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite) {
    fill_zbuffer<VemoDest32>(dest, color, zbuffer, z, dz, count, zfunc, ztest, zwrite);
}

void VemoSegmentRasterizer::fill_color_zbuffer16(uint16_t* dest, VemoULong color, uint16_t* zbuffer, VemoULong z,
                                                 VemoLong dz, VemoLong count, vrx_ZBufferFunc zfunc,
                                                 vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite) {
    fill_zbuffer<VemoDest16>(dest, color, zbuffer, z, dz, count, zfunc, ztest, zwrite);
}

void VemoSegmentRasterizer::fill_color_interpolation32(uint32_t* dest, VemoLong r, VemoLong g, VemoLong b,
                                                       VemoLong dr, VemoLong dg, VemoLong db, VemoLong count) {
    select_span<VemoDest32>(dest, nullptr, 0, 0, count, VemoDepthNone{},
                            GouraudPlain<VemoDest32>{GouraudColor{0, r, g, b, 0, dr, dg, db}});
}

void VemoSegmentRasterizer::fill_color_interpolation16(uint16_t* dest, VemoLong r, VemoLong g, VemoLong b,
                                                       VemoLong dr, VemoLong dg, VemoLong db, VemoLong count) {
    select_span<VemoDest16>(dest, nullptr, 0, 0, count, VemoDepthNone{},
                            GouraudPlain<VemoDest16>{GouraudColor{0, r, g, b, 0, dr, dg, db}});
}

void VemoSegmentRasterizer::fill_color_interpolation_zb32(uint32_t* dest, VemoLong r, VemoLong g, VemoLong b,
                                                          VemoLong dr, VemoLong dg, VemoLong db, uint16_t* zbuffer,
                                                          VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc,
                                                          vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite,
                                                          VemoLong count) {
    fill_interpolation_zb<VemoDest32>(dest, GouraudColor{0, r, g, b, 0, dr, dg, db}, zbuffer, z, dz, zfunc, ztest,
                                      zwrite, count);
}

void VemoSegmentRasterizer::fill_color_interpolation_zb16(uint16_t* dest, VemoLong r, VemoLong g, VemoLong b,
                                                          VemoLong dr, VemoLong dg, VemoLong db, uint16_t* zbuffer,
                                                          VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc,
                                                          vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite,
                                                          VemoLong count) {
    fill_interpolation_zb<VemoDest16>(dest, GouraudColor{0, r, g, b, 0, dr, dg, db}, zbuffer, z, dz, zfunc, ztest,
                                      zwrite, count);
}

void VemoSegmentRasterizer::fill_color_blend32(uint32_t* dest, VemoULong color, VemoLong count,
                                               vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    if (count <= 0) return;
    flat_blend<VemoDest32>(dest, color, VemoDepthNone{}, nullptr, 0, 0, count,
                           vrf_choose_path(VemoKernel::SegmentBlend, false, blend_src, blend_dst), blend_src,
                           blend_dst);
}

void VemoSegmentRasterizer::fill_color_blend16(uint16_t* dest, VemoULong color, VemoLong count,
                                               vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    if (count <= 0) return;
    flat_blend<VemoDest16>(dest, color, VemoDepthNone{}, nullptr, 0, 0, count,
                           vrf_choose_path(VemoKernel::SegmentBlend, false, blend_src, blend_dst), blend_src,
                           blend_dst);
}

void VemoSegmentRasterizer::fill_color_blend_zbuffer32(uint32_t* dest, VemoULong color, uint16_t* zbuffer,
                                                       VemoULong z, VemoLong dz, VemoLong count,
                                                       vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                                       vrx_ZBufferWrite zwrite, vrx_BlendFunc blend_src,
                                                       vrx_BlendFunc blend_dst) {
    fill_blend_zbuffer<VemoDest32>(dest, color, zbuffer, z, dz, count, zfunc, ztest, zwrite, blend_src, blend_dst);
}

void VemoSegmentRasterizer::fill_color_blend_zbuffer16(uint16_t* dest, VemoULong color, uint16_t* zbuffer,
                                                       VemoULong z, VemoLong dz, VemoLong count,
                                                       vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                                       vrx_ZBufferWrite zwrite, vrx_BlendFunc blend_src,
                                                       vrx_BlendFunc blend_dst) {
    fill_blend_zbuffer<VemoDest16>(dest, color, zbuffer, z, dz, count, zfunc, ztest, zwrite, blend_src, blend_dst);
}

void VemoSegmentRasterizer::fill_color_blend_interpolation32(uint32_t* dest, VemoLong a, VemoLong r, VemoLong g,
                                                             VemoLong b, VemoLong da, VemoLong dr, VemoLong dg,
                                                             VemoLong db, VemoLong count, vrx_BlendFunc blend_src,
                                                             vrx_BlendFunc blend_dst) {
    if (count <= 0) return;
    gouraud_blend<VemoDest32>(dest, GouraudColor{a, r, g, b, da, dr, dg, db}, VemoDepthNone{}, nullptr, 0, 0,
                              count,
                              vrf_choose_path(VemoKernel::SegmentBlend, false, blend_src, blend_dst), blend_src,
                              blend_dst);
}

void VemoSegmentRasterizer::fill_color_blend_interpolation16(uint16_t* dest, VemoLong a, VemoLong r, VemoLong g,
                                                             VemoLong b, VemoLong da, VemoLong dr, VemoLong dg,
                                                             VemoLong db, VemoLong count, vrx_BlendFunc blend_src,
                                                             vrx_BlendFunc blend_dst) {
    if (count <= 0) return;
    gouraud_blend<VemoDest16>(dest, GouraudColor{a, r, g, b, da, dr, dg, db}, VemoDepthNone{}, nullptr, 0, 0,
                              count,
                              vrf_choose_path(VemoKernel::SegmentBlend, false, blend_src, blend_dst), blend_src,
                              blend_dst);
}

void VemoSegmentRasterizer::fill_color_blend_interpolation_zb32(
    uint32_t* dest, VemoLong a, VemoLong r, VemoLong g, VemoLong b, VemoLong da, VemoLong dr, VemoLong dg,
    VemoLong db, uint16_t* zbuffer, VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
    vrx_ZBufferWrite zwrite, VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    fill_blend_interpolation_zb<VemoDest32>(dest, GouraudColor{a, r, g, b, da, dr, dg, db}, zbuffer, z, dz, zfunc,
                                            ztest, zwrite, count, blend_src, blend_dst);
}

void VemoSegmentRasterizer::fill_color_blend_interpolation_zb16(
    uint16_t* dest, VemoLong a, VemoLong r, VemoLong g, VemoLong b, VemoLong da, VemoLong dr, VemoLong dg,
    VemoLong db, uint16_t* zbuffer, VemoULong z, VemoLong dz, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
    vrx_ZBufferWrite zwrite, VemoLong count, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) {
    fill_blend_interpolation_zb<VemoDest16>(dest, GouraudColor{a, r, g, b, da, dr, dg, db}, zbuffer, z, dz, zfunc,
                                            ztest, zwrite, count, blend_src, blend_dst);
}

void VemoSegmentRasterizer::draw_line_32(uint32_t* base, VemoLong row_bytes, VemoLong x1, VemoLong y1, VemoLong x2,
                                         VemoLong y2, VemoULong color, vrx_BlendFunc blend_src,
                                         vrx_BlendFunc blend_dst) {
    draw_line<VemoDest32>(base, row_bytes, x1, y1, x2, y2, nullptr, 0, 0.0f, 0.0f, VemoDepthNone{}, color, blend_src,
                          blend_dst);
}

void VemoSegmentRasterizer::draw_line_16(uint16_t* base, VemoLong row_bytes, VemoLong x1, VemoLong y1, VemoLong x2,
                                         VemoLong y2, VemoULong color, vrx_BlendFunc blend_src,
                                         vrx_BlendFunc blend_dst) {
    draw_line<VemoDest16>(base, row_bytes, x1, y1, x2, y2, nullptr, 0, 0.0f, 0.0f, VemoDepthNone{}, color, blend_src,
                          blend_dst);
}

void VemoSegmentRasterizer::draw_line_zb32(uint32_t* base, VemoLong row_bytes, VemoLong x1, VemoLong y1, float z1,
                                           VemoLong x2, VemoLong y2, float z2, VemoULong color,
                                           vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, uint16_t* zbase,
                                           VemoULong zrow_bytes, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                           vrx_ZBufferWrite zwrite) {
    draw_line_zb<VemoDest32>(base, row_bytes, x1, y1, z1, x2, y2, z2, color, blend_src, blend_dst, zbase, zrow_bytes,
                             zfunc, ztest, zwrite);
}

void VemoSegmentRasterizer::draw_line_zb16(uint16_t* base, VemoLong row_bytes, VemoLong x1, VemoLong y1, float z1,
                                           VemoLong x2, VemoLong y2, float z2, VemoULong color,
                                           vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, uint16_t* zbase,
                                           VemoULong zrow_bytes, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                           vrx_ZBufferWrite zwrite) {
    draw_line_zb<VemoDest16>(base, row_bytes, x1, y1, z1, x2, y2, z2, color, blend_src, blend_dst, zbase, zrow_bytes,
                             zfunc, ztest, zwrite);
}

bool VemoSegmentRasterizer::do_ztest(uint16_t new_z, uint16_t stored_z, vrx_ZBufferFunc zfunc,
                                     vrx_ZBufferTest ztest) {
    return vrf_zmask_pass(vrf_zfunc_mask(zfunc, ztest), new_z, stored_z);
}
