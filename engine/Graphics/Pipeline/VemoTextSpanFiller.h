// The one definition behind every textured span filler: a template over the texel format, the
// destination rows, the modulation and the depth buffer, with the perspective stepper that all
// of them share. VemoTextSegmentRasterizer instantiates it 24 times.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Pipeline/VemoPixelPolicies.h"
#include "Graphics/Pipeline/VemoRasterMath.h"
#include "Graphics/Renderers/VemoRenderTypes.h"

// ---- Perspective stepping -------------------------------------------------------------------

// Texture coordinates along a span: a true division at the start, at every block of 8 pixels
// and at the end of the tail, with linear steps in between. U and V carry u*q*2^23, W q*2^30;
// the divided coordinate has 20 fraction bits.
struct VemoPerspectiveStepper {
    static int32_t project(int32_t U, int32_t W) { return vrf_wrap_shl(vrf_safe_div(U, vrf_asr(W, 9)), 18); }

    // Calls pixel(u, v) once per pixel, in order. count is 1 or more.
    template <class Pixel>
    static inline __attribute__((always_inline)) void run(int32_t U0, int32_t V0, int32_t W0, int32_t U1,
                                                          int32_t V1, int32_t W1, int32_t count,
                                                          Pixel&& pixel) {
        run(U0, V0, W0, U1, V1, W1, count, pixel, [&](int32_t u, int32_t du, int32_t v, int32_t dv) {
            for (int k = 0; k < 8; ++k) {
                pixel(u, v);
                u = vrf_wrap_add(u, du);
                v = vrf_wrap_add(v, dv);
            }
        });
    }

    // The same with each block of 8 handed to block(u, du, v, dv) whole, which must draw the
    // 8 pixels at u, u + du, ... (wrapping) as pixel() would; the tail still goes to pixel().
    template <class Pixel, class Block>
    static inline __attribute__((always_inline)) void run(int32_t U0, int32_t V0, int32_t W0, int32_t U1,
                                                          int32_t V1, int32_t W1, int32_t count,
                                                          Pixel&& pixel, Block&& block) {
        const int32_t dU = vrf_safe_div(vrf_wrap_sub(U1, U0), count);
        const int32_t dV = vrf_safe_div(vrf_wrap_sub(V1, V0), count);
        const int32_t dW = vrf_safe_div(vrf_wrap_sub(W1, W0), count);
        // The block steps wrap when a pixel steps 2^28 or more; the tail takes the wrapped
        // value back by a shift, as the blocks would have seen it.
        const int32_t step8U = vrf_wrap_mul(dU, 8), step8V = vrf_wrap_mul(dV, 8),
                      step8W = vrf_wrap_mul(dW, 8);
        int32_t U = U0, V = V0, W = W0;
        int32_t u = project(U, W);
        int32_t v = project(V, W);
        for (int32_t blocks = count >> 3; blocks > 0; --blocks) {
            U = vrf_wrap_add(U, step8U);
            V = vrf_wrap_add(V, step8V);
            W = vrf_wrap_add(W, step8W);
            const int32_t u_next = project(U, W);
            const int32_t v_next = project(V, W);
            const int32_t du = vrf_asr(vrf_wrap_sub(u_next, u), 3);
            const int32_t dv = vrf_asr(vrf_wrap_sub(v_next, v), 3);
            block(u, du, v, dv);
            // Each block starts exactly on its division, whatever the shifted steps lost.
            u = u_next;
            v = v_next;
        }
        const int32_t n = count & 7;
        if (n == 0) return;
        const int32_t Ue = vrf_wrap_add(U, vrf_wrap_mul(n, vrf_asr(step8U, 3)));
        const int32_t Ve = vrf_wrap_add(V, vrf_wrap_mul(n, vrf_asr(step8V, 3)));
        const int32_t We = vrf_wrap_add(W, vrf_wrap_mul(n, vrf_asr(step8W, 3)));
        const int32_t du = vrf_wrap_sub(project(Ue, We), u) / n;
        const int32_t dv = vrf_wrap_sub(project(Ve, We), v) / n;
        for (int32_t k = 0; k < n; ++k) {
            pixel(u, v);
            u = vrf_wrap_add(u, du);
            v = vrf_wrap_add(v, dv);
        }
    }
};

// ---- Texel formats --------------------------------------------------------------------------

// 32-bit ARGB texels: channels as read.
struct VemoTexelARGB32 {
    using Word = uint32_t;
    static constexpr unsigned size_shift = 2;
    static Word fetch(const uint8_t* texels, uint32_t offset) {
        Word t;
        std::memcpy(&t, texels + offset, sizeof t);
        return t;
    }
    static uint32_t red(Word t) { return (t >> 16) & 0xFFu; }
    static uint32_t green(Word t) { return (t >> 8) & 0xFFu; }
    static uint32_t blue(Word t) { return t & 0xFFu; }
    static uint32_t alpha(Word t) { return t >> 24; }
    // The unmodulated source word of the blending path.
    static uint32_t argb(Word t) { return t; }
};

// 16-bit 1-5-5-5 texels: each field at the top of a byte (0 to 248), alpha 255 or 0.
struct VemoTexel1555 {
    using Word = uint16_t;
    static constexpr unsigned size_shift = 1;
    static Word fetch(const uint8_t* texels, uint32_t offset) {
        Word t;
        std::memcpy(&t, texels + offset, sizeof t);
        return t;
    }
    static uint32_t red(Word t) { return (uint32_t(t) >> 7) & 0xF8u; }
    static uint32_t green(Word t) { return (uint32_t(t) >> 2) & 0xF8u; }
    static uint32_t blue(Word t) { return (uint32_t(t) << 3) & 0xF8u; }
    static uint32_t alpha(Word t) { return (0u - (uint32_t(t) >> 15)) & 0xFFu; }
    static uint32_t argb(Word t) { return (alpha(t) << 24) | (red(t) << 16) | (green(t) << 8) | blue(t); }
};

// ---- Modulation -----------------------------------------------------------------------------

// What one pixel draws: its colour channels (0 to 255) and the alpha the blend uses (a 16-bit
// value, at most 254 from a modulation within range).
struct VemoTextSource {
    uint32_t r, g, b, a;
};

// Texel times colour plus specular, the sum read as unsigned 16-bit and capped at 255.
inline uint32_t vrf_modulate_channel(uint32_t t, int32_t k, int32_t s) {
    const uint32_t sum = uint16_t(uint32_t(vrf_asr(int32_t(t) * k, 8)) + uint32_t(s));
    return sum > 255u ? 255u : sum;
}
inline uint32_t vrf_modulate_alpha(uint32_t t, int32_t k) { return uint16_t(vrf_asr(int32_t(t) * k, 8)); }

// A colour and a specular colour that change along the span (signed 16.16).
struct VemoTextModGeneric {
    static constexpr bool modulates = true;
    int32_t a, r, g, b, da, dr, dg, db, sr, sg, sb, dsr, dsg, dsb;
    template <class Texel>
    VemoTextSource source(typename Texel::Word t) const {
        return {vrf_modulate_channel(Texel::red(t), vrf_asr(r, 16), vrf_asr(sr, 16)),
                vrf_modulate_channel(Texel::green(t), vrf_asr(g, 16), vrf_asr(sg, 16)),
                vrf_modulate_channel(Texel::blue(t), vrf_asr(b, 16), vrf_asr(sb, 16)),
                vrf_modulate_alpha(Texel::alpha(t), vrf_asr(a, 16))};
    }
    void advance() {
        a = vrf_wrap_add(a, da), r = vrf_wrap_add(r, dr), g = vrf_wrap_add(g, dg), b = vrf_wrap_add(b, db);
        sr = vrf_wrap_add(sr, dsr), sg = vrf_wrap_add(sg, dsg), sb = vrf_wrap_add(sb, dsb);
    }
};

// One colour and one specular colour for the whole span (unsigned 16-bit channels).
struct VemoTextModFlat {
    static constexpr bool modulates = true;
    uint16_t a, r, g, b, sr, sg, sb;
    template <class Texel>
    VemoTextSource source(typename Texel::Word t) const {
        return {vrf_modulate_channel(Texel::red(t), r, sr), vrf_modulate_channel(Texel::green(t), g, sg),
                vrf_modulate_channel(Texel::blue(t), b, sb), vrf_modulate_alpha(Texel::alpha(t), a)};
    }
    void advance() {}
};

// The texel alone.
struct VemoTextModNone {
    static constexpr bool modulates = false;
    template <class Texel>
    VemoTextSource source(typename Texel::Word t) const {
        return {Texel::red(t), Texel::green(t), Texel::blue(t), Texel::alpha(t)};
    }
    void advance() {}
};

// ---- The filler ------------------------------------------------------------------------------

// The depth arguments of a filler with depth buffer (unused without one).
struct VemoTextDepthArgs {
    uint16_t* zbuffer = nullptr;
    VemoULong z = 0;
    VemoLong dz = 0;
    vrx_ZBufferFunc zfunc = vrx_ZFunc_Less;
    vrx_ZBufferTest ztest = vrx_ZTest_On;
    vrx_ZBufferWrite zwrite = vrx_ZWrite_On;
};

// One span: the path and the depth rule are chosen once, then one loop per pair runs the
// per-pixel rule: depth test and store, texel fetch, write, then everything advances whether
// the pixel was drawn or not.
template <class Texel, class Dest, class Mod, bool HasDepth>
struct VemoTextSpanFiller {
    using Pixel = typename Dest::Pixel;
    using TexelPolicy = Texel;
    using DestPolicy = Dest;
    using ModPolicy = Mod;
    static constexpr bool has_depth = HasDepth;

    static void fill(Pixel* dest, const uint8_t* texels, VemoULong wmask, VemoULong hmask, VemoULong rowshift,
                     VemoLong U0, VemoLong V0, VemoLong W0, VemoLong U1, VemoLong V1, VemoLong W1, Mod mod,
                     const VemoTextDepthArgs& depth, VemoLong count, vrx_BlendFunc blend_src,
                     vrx_BlendFunc blend_dst) {
        if (count <= 0) return;
        const Span span{dest, texels, wmask, hmask, rowshift, U0, V0, W0, U1, V1, W1, count};
        const VemoPixelPath path = vrf_choose_path(VemoKernel::TexturedSpan, HasDepth, blend_src, blend_dst,
                                                   depth.zfunc, depth.ztest, depth.zwrite);
        vrf_with_depth_rule(
            vrf_depth_mode(HasDepth, depth.zfunc, depth.ztest), depth.zfunc, depth.ztest, depth.zwrite,
            [&](auto rule) {
                using Rule = decltype(rule);
                const VemoDepthSpan<Rule> walk = depth_walk(rule, depth);
                if (path == VemoPixelPath::Plain) {
                    // The plain path only runs without depth or under "less" with
                    // the store on; other rules never reach it.
                    if constexpr (!Rule::enabled || std::is_same_v<Rule, VemoDepthLess<true>>) {
#if defined(__SSE2__)
                        // (A bare copy without depth gains nothing from blocks.)
                        if constexpr (!Mod::modulates && (Rule::enabled || !copies_texel)) {
                            return run_plain_blocks(span, mod, walk);
                        } else if constexpr (std::is_same_v<Mod, VemoTextModFlat>) {
                            if (fits_16_bit_lanes(mod)) return run_plain_blocks(span, mod, walk);
                        }
#endif
                        run(span, mod, walk, Plain{});
                    }
                } else if (path == VemoPixelPath::Alpha) {
                    if constexpr (!Rule::enabled || is_less<Rule>) run(span, mod, walk, Alpha{});
                } else {
                    run(span, mod, walk, General{blend_src, blend_dst});
                }
            });
    }

private:
    struct Span {
        Pixel* dest;
        const uint8_t* texels;
        VemoULong wmask, hmask, rowshift;
        VemoLong U0, V0, W0, U1, V1, W1;
        VemoLong count;
    };

    template <class Rule>
    static constexpr bool is_less =
        std::is_same_v<Rule, VemoDepthLess<true>> || std::is_same_v<Rule, VemoDepthLess<false>>;

    template <class Rule>
    static VemoDepthSpan<Rule> depth_walk(Rule rule, const VemoTextDepthArgs& depth) {
        if constexpr (Rule::enabled) {
            return {rule, depth.zbuffer, depth.z, depth.dz};
        } else {
            return {};
        }
    }

    // Texels of the destination's own format, unmodulated, are stored as they are.
    static constexpr bool copies_texel = !Mod::modulates && sizeof(typename Texel::Word) == sizeof(Pixel);
    // Only 16-bit rows skip a transparent texel on the alpha path.
    static constexpr bool skips_transparent = sizeof(Pixel) == 2;

    struct Plain {
        void put(Pixel* p, typename Texel::Word t, const Mod& mod) const {
            if constexpr (copies_texel) {
                *p = Pixel(t);
            } else {
                const VemoTextSource s = mod.template source<Texel>(t);
                VemoPathPlain<Dest>::put_rgb(p, s.r, s.g, s.b);
            }
        }
    };
    struct Alpha {
        void put(Pixel* p, typename Texel::Word t, const Mod& mod) const {
            if constexpr (skips_transparent) {
                if (Texel::alpha(t) == 0) return;
            }
            const VemoTextSource s = mod.template source<Texel>(t);
            VemoPathAlpha<Dest>::put(p, s.a, s.r, s.g, s.b);
        }
    };
    // The destination's alpha bit is not read on 16-bit rows: it counts as 0.
    struct General {
        VemoPathGeneral<Dest, VemoAlphaBit::Zero, VemoOrderARGB> path;
        General(vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst) : path(blend_src, blend_dst) {}
        void put(Pixel* p, typename Texel::Word t, const Mod& mod) const {
            const VemoTextSource s = mod.template source<Texel>(t);
            path.put(p, s.a, s.r, s.g, s.b);
        }
    };

    // Masks and the row shift alone: the texture repeats both ways, negative coordinates
    // included.
    static uint32_t texel_offset(int32_t u, int32_t v, const Span& span) {
        const uint32_t x = uint32_t(vrf_asr(u, 20)) & span.wmask;
        const uint32_t y = uint32_t(vrf_asr(v, 20)) & span.hmask;
        return (x << Texel::size_shift) | vrf_wrap_shl(y, span.rowshift);
    }

#if defined(__SSE2__)
    // A flat colour and specular of at most 257 keep every product t * k within 16 bits and
    // every sum within 512, so eight lanes of 16 bits give the scalar rule's exact values; the
    // cap at 255 is the unsigned saturation of the pack.
    static bool fits_16_bit_lanes(const VemoTextModFlat& m) {
        return m.r <= 257 && m.g <= 257 && m.b <= 257 && m.sr <= 257 && m.sg <= 257 && m.sb <= 257;
    }

    // The depth tests and stores of a block of 8 pixels, in one go for "less": the 8 depths
    // z + k * dz (wrapping) against the 8 stored entries, the passing ones stored. Gives the
    // bits of the pixels that passed.
    template <class Rule>
    static unsigned block_depth(VemoDepthSpan<Rule>& depth) {
        if constexpr (!Rule::enabled) {
            return 0xFFu;
        } else if constexpr (is_less<Rule>) {
            const uint32_t z = depth.z, dz = uint32_t(depth.dz);
            const __m128i z0 = _mm_setr_epi32(int(z), int(z + dz), int(z + 2 * dz), int(z + 3 * dz));
            const __m128i z1 = _mm_add_epi32(z0, _mm_set1_epi32(int(4 * dz)));
            // The arithmetic shift keeps each high half within the signed pack's range.
            const __m128i new_z = _mm_packs_epi32(_mm_srai_epi32(z0, 16), _mm_srai_epi32(z1, 16));
            __m128i* const entries = reinterpret_cast<__m128i*>(depth.entry);
            const __m128i stored = _mm_loadu_si128(entries);
            const __m128i bias = _mm_set1_epi16(short(0x8000));  // unsigned order through the signed compare
            const __m128i pass = _mm_cmpgt_epi16(_mm_xor_si128(stored, bias), _mm_xor_si128(new_z, bias));
            if constexpr (Rule::writes)
                _mm_storeu_si128(entries,
                                 _mm_or_si128(_mm_and_si128(pass, new_z), _mm_andnot_si128(pass, stored)));
            depth.entry += 8;
            depth.z = z + 8 * dz;
            return unsigned(_mm_movemask_epi8(_mm_packs_epi16(pass, _mm_setzero_si128()))) & 0xFFu;
        } else {
            unsigned pass = 0;
            for (int i = 0; i < 8; ++i) {
                if (depth.test_and_store()) pass |= 1u << i;
                depth.advance();
            }
            return pass;
        }
    }

    // The plain path of the flat and unmodulated spans a block at a time: the 8 depth tests and
    // stores, the 8 texel fetches in pixel order, then the 8 colours side by side and the
    // stores of the pixels that passed. The texture is never the destination or the depth
    // buffer, so the order of those three among each other changes nothing.
    template <class Rule>
    static void run_plain_blocks(const Span& span, const Mod& mod, VemoDepthSpan<Rule> depth) {
        Pixel* dest = span.dest;
        const uint8_t* const texels = span.texels;
        const __m128i zero = _mm_setzero_si128();
        // The lanes of one ARGB word are its bytes from the least significant: blue, green,
        // red, alpha. Alpha gets 0 and 0, so the plain path's alpha of zero comes out.
        __m128i k = zero, s = zero;
        if constexpr (Mod::modulates) {
            k = _mm_setr_epi16(short(mod.b), short(mod.g), short(mod.r), 0, short(mod.b), short(mod.g),
                               short(mod.r), 0);
            s = _mm_setr_epi16(short(mod.sb), short(mod.sg), short(mod.sr), 0, short(mod.sb), short(mod.sg),
                               short(mod.sr), 0);
        }
        auto colour = [&](__m128i words) {
            if constexpr (Mod::modulates) {
                const __m128i lo =
                    _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(words, zero), k), 8), s);
                const __m128i hi =
                    _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(words, zero), k), 8), s);
                return _mm_packus_epi16(lo, hi);
            } else {
                return _mm_and_si128(words, _mm_set1_epi32(0x00FFFFFF));
            }
        };
        // ((w >> 9) & 0x7C00) | ((w >> 6) & 0x03E0) | ((w >> 3) & 0x001F) per word.
        auto to_1555 = [](__m128i w) {
            return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(w, 9), _mm_set1_epi32(0x7C00)),
                                             _mm_and_si128(_mm_srli_epi32(w, 6), _mm_set1_epi32(0x03E0))),
                                _mm_and_si128(_mm_srli_epi32(w, 3), _mm_set1_epi32(0x001F)));
        };
        const Plain plain;
        VemoPerspectiveStepper::run(
            span.U0, span.V0, span.W0, span.U1, span.V1, span.W1, span.count,
            [&](int32_t u, int32_t v) __attribute__((always_inline)) {
                if (depth.test_and_store())
                    plain.put(dest, Texel::fetch(texels, texel_offset(u, v, span)), mod);
                depth.advance();
                ++dest;
            },
            [&](int32_t u, int32_t du, int32_t v, int32_t dv) __attribute__((always_inline)) {
                const unsigned pass = block_depth(depth);
                alignas(16) Pixel out[8];
                if constexpr (copies_texel) {
                    for (int i = 0; i < 8; ++i) {
                        out[i] = Pixel(Texel::fetch(texels, texel_offset(u, v, span)));
                        u = vrf_wrap_add(u, du);
                        v = vrf_wrap_add(v, dv);
                    }
                } else {
                    alignas(16) uint32_t words[8];
                    for (int i = 0; i < 8; ++i) {
                        words[i] = Texel::argb(Texel::fetch(texels, texel_offset(u, v, span)));
                        u = vrf_wrap_add(u, du);
                        v = vrf_wrap_add(v, dv);
                    }
                    const __m128i c0 = colour(_mm_load_si128(reinterpret_cast<const __m128i*>(words)));
                    const __m128i c1 = colour(_mm_load_si128(reinterpret_cast<const __m128i*>(words + 4)));
                    if constexpr (sizeof(Pixel) == 4) {
                        _mm_store_si128(reinterpret_cast<__m128i*>(out), c0);
                        _mm_store_si128(reinterpret_cast<__m128i*>(out + 4), c1);
                    } else {
                        _mm_store_si128(reinterpret_cast<__m128i*>(out),
                                        _mm_packs_epi32(to_1555(c0), to_1555(c1)));
                    }
                }
                if (pass == 0xFFu) {
                    std::memcpy(dest, out, sizeof out);
                } else {
                    for (int i = 0; i < 8; ++i)
                        if (pass & (1u << i)) dest[i] = out[i];
                }
                dest += 8;
            });
    }
#endif

    template <class Rule, class Path>
    static void run(const Span& span, Mod mod, VemoDepthSpan<Rule> depth, const Path& path) {
        Pixel* dest = span.dest;
        const uint8_t* const texels = span.texels;
        VemoPerspectiveStepper::run(
            span.U0, span.V0, span.W0, span.U1, span.V1, span.W1,
            span.count, [&](int32_t u, int32_t v) __attribute__((always_inline)) {
                if (depth.test_and_store())
                    path.put(dest, Texel::fetch(texels, texel_offset(u, v, span)), mod);
                depth.advance();
                mod.advance();
                ++dest;
            });
    }
};
