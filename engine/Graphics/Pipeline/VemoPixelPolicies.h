// The pixel policies of the software rasterizers: destination format, depth rule and pixel path,
// chosen once per call and combined at compile time into the kernels' inner loops.
//
// How the kernels use them (each kernel is a thin instance; nothing here is chosen per pixel):
// - Colour spans and lines (VemoSegmentRasterizer): Dest = VemoDest32 / VemoDest16; the depth
//   rule from vrf_depth_mode; the path from vrf_choose_path with VemoKernel::SegmentPlain,
//   SegmentBlend or Line; general path VemoPathGeneral<Dest, VemoAlphaBit::Read, VemoOrderARGB>
//   for spans and <Dest, VemoAlphaBit::Zero, VemoOrderARGB> for lines.
// - Textured span fillers: the same Dest, depth rules and paths, chosen with
//   VemoKernel::TexturedSpan; each pixel does `if (depth.test_and_store()) { fetch; path.put }`
//   then `depth.advance()`. Plain writes go through VemoPathPlain::put_rgb (alpha 0) or store
//   a texel of the destination's own format as it is; the alpha path takes the modulated
//   channels through VemoPathAlpha::put (alpha 0-255); the general path is
//   <Dest, Read, VemoOrderARGB>, whose put keeps the low byte of each channel handed in.
//   A loop that makes every pixel and keeps it by a select on the depth test (as the colour
//   spans do) gives the same bytes and vectorizes; the order "test, store, make, write,
//   advance" is what must hold.
// - Raster blitter: VemoKernel::RasterBlit; its depth value is one vrf_depth_value(z) for the
//   whole blit, tested with the rule's pass() and stored by hand per pixel; its general path is
//   VemoPathGeneral<Dest, VemoAlphaBit::Zero, VemoOrderRGBA> (red-first factor functions, fed
//   with the canvas's byte order) on 16-bit rows and <VemoDest32, Read, VemoOrderRGBA> on
//   32-bit rows.
// Every rule that is not about the format (when a path is taken, how depth passes) lives here
// once, so a kernel differs from its neighbours only in how it produces its colour.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Pipeline/VemoRasterMath.h"
#include "Graphics/Renderers/VemoRenderTypes.h"

// ---------------------------------------------------------------------------------------------
// Destination formats. Pixels are word values; channels handed in are bytes (0-255, masked).

// How a 16-bit destination's alpha bit is read for the general path: fills read it as alpha
// 255 or 0, lines and the raster blitter read alpha 0 whatever the bit.
enum class VemoAlphaBit { Read, Zero };

// 32-bit ARGB rows, alpha in bits 31-24.
struct VemoDest32 {
    using Pixel = uint32_t;
    static constexpr int pixel_bytes = 4;

    // The colour word written plainly: as it is, alpha byte included.
    static constexpr Pixel from_argb(uint32_t argb) { return argb; }
    // Colour channels with a destination alpha of zero.
    static constexpr Pixel pack_rgb(uint32_t r, uint32_t g, uint32_t b) {
        return ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
    }
    // A blended result, alpha included.
    static constexpr Pixel pack_argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
        return ((a & 0xFFu) << 24) | pack_rgb(r, g, b);
    }
    // The destination's channels widened to 0-255 (exact here).
    static constexpr uint32_t red(Pixel p) { return (p >> 16) & 0xFFu; }
    static constexpr uint32_t green(Pixel p) { return (p >> 8) & 0xFFu; }
    static constexpr uint32_t blue(Pixel p) { return p & 0xFFu; }
    template <VemoAlphaBit>
    static constexpr uint32_t alpha(Pixel p) { return p >> 24; }
    // The pixel as an ARGB word for the factor functions.
    template <VemoAlphaBit Bit>
    static constexpr uint32_t to_argb(Pixel p) { return p; }

    static void fill(Pixel* p, Pixel v, int32_t count) {
        if (count > 0) std::fill_n(p, count, v);
    }
};

// 16-bit 1-5-5-5 rows: bit 15 the alpha bit, then red, green and blue in five bits each.
struct VemoDest16 {
    using Pixel = uint16_t;
    static constexpr int pixel_bytes = 2;

    // The colour word written plainly: the top five bits of each channel, bit 15 = 0.
    static constexpr Pixel from_argb(uint32_t argb) {
        return Pixel(((argb >> 9) & 0x7C00u) | ((argb >> 6) & 0x03E0u) | ((argb >> 3) & 0x001Fu));
    }
    static constexpr Pixel pack_rgb(uint32_t r, uint32_t g, uint32_t b) {
        return Pixel((((r & 0xFFu) >> 3) << 10) | (((g & 0xFFu) >> 3) << 5) | ((b & 0xFFu) >> 3));
    }
    // The alpha bit is set for an alpha of 128 or more.
    static constexpr Pixel pack_argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
        return Pixel(((a & 0x80u) << 8) | pack_rgb(r, g, b));
    }
    // Each five-bit channel shifted left by 3; the low three bits stay 0.
    static constexpr uint32_t red(Pixel p) { return uint32_t(p >> 7) & 0xF8u; }
    static constexpr uint32_t green(Pixel p) { return uint32_t(p >> 2) & 0xF8u; }
    static constexpr uint32_t blue(Pixel p) { return uint32_t(p << 3) & 0xF8u; }
    template <VemoAlphaBit Bit>
    static constexpr uint32_t alpha(Pixel p) {
        if constexpr (Bit == VemoAlphaBit::Read) return (p & 0x8000u) ? 0xFFu : 0u;
        return 0u;
    }
    template <VemoAlphaBit Bit>
    static constexpr uint32_t to_argb(Pixel p) {
        return (alpha<Bit>(p) << 24) | (red(p) << 16) | (green(p) << 8) | blue(p);
    }

    static void fill(Pixel* p, Pixel v, int32_t count) {
        if (count > 0) std::fill_n(p, count, v);
    }
};

// ---------------------------------------------------------------------------------------------
// Depth rules. The depth buffer holds one uint16_t per pixel; a 32-bit depth z (16 fraction
// bits) compares and stores z >> 16. "Less" is the common case and is tested inline; every
// other function goes through a mask that gives exactly do_ztest's answer without a switch.

// The depth function as a mask of the outcomes that pass: bit 0 new < stored, bit 1 new ==
// stored, bit 2 new > stored. The test off passes everything; an unknown function nothing.
constexpr uint32_t vrf_zfunc_mask(vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest) {
    if (ztest != vrx_ZTest_On) return 7u;
    switch (zfunc) {
        case vrx_ZFunc_Never: return 0u;
        case vrx_ZFunc_Always: return 7u;
        case vrx_ZFunc_Less: return 1u;
        case vrx_ZFunc_LessEqual: return 3u;
        case vrx_ZFunc_Equal: return 2u;
        case vrx_ZFunc_GreaterEqual: return 6u;
        case vrx_ZFunc_Greater: return 4u;
        case vrx_ZFunc_NotEqual: return 5u;
    }
    return 0u;
}

constexpr bool vrf_zmask_pass(uint32_t mask, uint16_t new_z, uint16_t stored_z) {
    return ((mask >> (unsigned(new_z >= stored_z) + unsigned(new_z > stored_z))) & 1u) != 0;
}

// No depth buffer: every pixel passes and nothing is stored.
struct VemoDepthNone {
    static constexpr bool enabled = false;
    static constexpr bool writes = false;
    constexpr bool pass(uint16_t, uint16_t) const { return true; }
};

// The inline "less" test (zfunc 2 with the test on): an equal stored value fails.
template <bool Write>
struct VemoDepthLess {
    static constexpr bool enabled = true;
    static constexpr bool writes = Write;
    constexpr bool pass(uint16_t new_z, uint16_t stored_z) const { return stored_z > new_z; }
};

// Any other function or the test off: the same answer as do_ztest, as three selects rather
// than a switch, so that loops over it still vectorize.
template <bool Write>
struct VemoDepthTested {
    static constexpr bool enabled = true;
    static constexpr bool writes = Write;
    bool if_less = false, if_equal = false, if_greater = false;

    constexpr VemoDepthTested() = default;
    explicit constexpr VemoDepthTested(uint32_t mask)
        : if_less((mask & 1u) != 0), if_equal((mask & 2u) != 0), if_greater((mask & 4u) != 0) {}
    constexpr bool pass(uint16_t new_z, uint16_t stored_z) const {
        return ((new_z < stored_z) & if_less) | ((new_z == stored_z) & if_equal) | ((new_z > stored_z) & if_greater);
    }
};

// Which depth rule a call takes, from its depth settings alone. Less and Tested give the same
// answers for zfunc 2 with the test on; Less is just the shorter test.
enum class VemoDepthMode { None, Less, Tested };

constexpr VemoDepthMode vrf_depth_mode(bool has_depth, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest) {
    if (!has_depth) return VemoDepthMode::None;
    if (zfunc == vrx_ZFunc_Less && ztest == vrx_ZTest_On) return VemoDepthMode::Less;
    return VemoDepthMode::Tested;
}

// Calls f with the depth rule object of the call's settings (one instance per rule).
template <class F>
decltype(auto) vrf_with_depth_rule(VemoDepthMode mode, vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest,
                                   vrx_ZBufferWrite zwrite, F&& f) {
    const bool write = zwrite == vrx_ZWrite_On;
    switch (mode) {
        case VemoDepthMode::None: break;
        case VemoDepthMode::Less:
            return write ? f(VemoDepthLess<true>{}) : f(VemoDepthLess<false>{});
        case VemoDepthMode::Tested: {
            const uint32_t mask = vrf_zfunc_mask(zfunc, ztest);
            return write ? f(VemoDepthTested<true>(mask)) : f(VemoDepthTested<false>(mask));
        }
    }
    return f(VemoDepthNone{});
}

// A depth rule walking along a span: the entry and the 32-bit depth of the current pixel.
// Per pixel: test_and_store() (the store comes before the colour is made), then advance()
// whether or not the pixel passed.
template <class Rule>
struct VemoDepthSpan {
    Rule rule;
    uint16_t* entry;
    VemoULong z;
    VemoLong dz;

    bool test_and_store() {
        const uint16_t d = vrf_depth_entry(z);
        if (!rule.pass(d, *entry)) return false;
        if constexpr (Rule::writes) *entry = d;
        return true;
    }
    void advance() {
        ++entry;
        z = vrf_depth_step(z, dz);
    }
};

template <>
struct VemoDepthSpan<VemoDepthNone> {
    VemoDepthNone rule;
    static constexpr bool test_and_store() { return true; }
    static constexpr void advance() {}
};

// ---------------------------------------------------------------------------------------------
// Pixel paths.

// Plain write: the colour replaces the pixel.
template <class Dest>
struct VemoPathPlain {
    using Pixel = typename Dest::Pixel;
    // The ARGB colour word as the format writes it plainly (32-bit: alpha included).
    static void put(Pixel* p, uint32_t argb) { *p = Dest::from_argb(argb); }
    // Channels with a destination alpha of zero.
    static void put_rgb(Pixel* p, uint32_t r, uint32_t g, uint32_t b) { *p = Dest::pack_rgb(r, g, b); }
};

// (c * a + d * (255 - a)) >> 8 for one channel: the division is by 256, so 255 under an alpha of
// 255 gives 254. 32-bit wrapping arithmetic, so an alpha above 255 (a textured modulation can
// make one) gives the low bits of that sum; the pixel keeps the low byte.
constexpr uint32_t vrf_alpha_mix(uint32_t c, uint32_t d, uint32_t a) { return (c * a + d * (255u - a)) >> 8; }

// The same for c, d and a all within 0-255: the sum is then at most 255 * 255 and fits 16 bits,
// which lets the compiler mix eight channels per vector multiply. Equal to vrf_alpha_mix there.
constexpr uint32_t vrf_alpha_mix_byte(uint32_t c, uint32_t d, uint32_t a) {
    return uint16_t(uint16_t(c * a) + uint16_t(d * (255u - a))) >> 8;
}

// Src_Alpha / Inv_Src_Alpha mixed by 256 in integers; the destination alpha becomes zero (bit
// 15 clear on 16-bit rows, where d is the five bits shifted left by 3 and the result keeps the
// top five bits of the byte, that is the sum shifted right by 11).
template <class Dest>
struct VemoPathAlpha {
    using Pixel = typename Dest::Pixel;
    static void put(Pixel* p, uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
        const Pixel d = *p;
        *p = Dest::pack_rgb(vrf_alpha_mix(r, Dest::red(d), a), vrf_alpha_mix(g, Dest::green(d), a),
                            vrf_alpha_mix(b, Dest::blue(d), a));
    }
    static void put(Pixel* p, uint32_t argb) { put(p, argb >> 24, (argb >> 16) & 0xFFu, (argb >> 8) & 0xFFu, argb & 0xFFu); }
};

// A colour whose alpha mix is fixed for a whole call: c * a and 255 - a computed once.
template <class Dest>
struct VemoAlphaConstant {
    using Pixel = typename Dest::Pixel;
    uint16_t ra, ga, ba, inv;  // every sum below stays under 65536 (see vrf_alpha_mix)

    explicit constexpr VemoAlphaConstant(uint32_t argb)
        : ra(uint16_t(((argb >> 16) & 0xFFu) * (argb >> 24))),
          ga(uint16_t(((argb >> 8) & 0xFFu) * (argb >> 24))),
          ba(uint16_t((argb & 0xFFu) * (argb >> 24))),
          inv(uint16_t(255u - (argb >> 24))) {}
    Pixel mix(Pixel d) const {
        return Dest::pack_rgb(uint16_t(ra + uint16_t(Dest::red(d) * inv)) >> 8,
                              uint16_t(ga + uint16_t(Dest::green(d) * inv)) >> 8,
                              uint16_t(ba + uint16_t(Dest::blue(d) * inv)) >> 8);
    }
};

// The byte order the factor functions are fed with. ARGB: the alpha-first functions
// (find_blend_func_argb) with bytes A, R, G, B; RGBA: the red-first ones (find_blend_func)
// with bytes R, G, B, A, as a canvas keeps them.
struct VemoOrderARGB {
    static constexpr int a = 0, r = 1, g = 2, b = 3;
    static vrx_BlendFuncPtr find(vrx_BlendFunc f) { return VemoBlendTable::find_blend_func_argb(f); }
};
struct VemoOrderRGBA {
    static constexpr int r = 0, g = 1, b = 2, a = 3;
    static vrx_BlendFuncPtr find(vrx_BlendFunc f) { return VemoBlendTable::find_blend_func(f); }
};

// Four channels (bytes) of one pixel in the order of the factor functions.
template <class Order>
inline VemoULong vrf_factor_word(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    uint8_t bytes[4];
    bytes[Order::a] = uint8_t(a);
    bytes[Order::r] = uint8_t(r);
    bytes[Order::g] = uint8_t(g);
    bytes[Order::b] = uint8_t(b);
    VemoULong w;
    std::memcpy(&w, bytes, 4);
    return w;
}

constexpr uint32_t vrf_clamp_sum(int16_t s, int16_t t) {
    const int16_t sum = int16_t(s + t);
    return sum < 0 ? 0u : sum > 255 ? 255u : uint32_t(sum);
}

// The general path: S = Fs(C, C, D), T = Fd(D, C, D), each channel S + T as a signed 16-bit sum
// clamped to 0-255, written with its alpha (16-bit rows: the alpha bit from 128). The two
// factor functions are looked up once, when the path is made.
template <class Dest, VemoAlphaBit Bit = VemoAlphaBit::Read, class Order = VemoOrderARGB>
struct VemoPathGeneral {
    using Pixel = typename Dest::Pixel;
    vrx_BlendFuncPtr src_func;
    vrx_BlendFuncPtr dst_func;

    VemoPathGeneral(vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst)
        : src_func(Order::find(blend_src)), dst_func(Order::find(blend_dst)) {}

    void put(Pixel* p, uint32_t a, uint32_t r, uint32_t g, uint32_t b) const {
        const Pixel d = *p;
        const VemoULong cw = vrf_factor_word<Order>(a, r, g, b);
        const VemoULong dw = vrf_factor_word<Order>(Dest::template alpha<Bit>(d), Dest::red(d), Dest::green(d),
                                                    Dest::blue(d));
        int16_t s[4], t[4];
        src_func(&cw, &cw, &dw, s);
        dst_func(&dw, &cw, &dw, t);
        *p = Dest::pack_argb(vrf_clamp_sum(s[Order::a], t[Order::a]), vrf_clamp_sum(s[Order::r], t[Order::r]),
                             vrf_clamp_sum(s[Order::g], t[Order::g]), vrf_clamp_sum(s[Order::b], t[Order::b]));
    }
    void put(Pixel* p, uint32_t argb) const {
        put(p, argb >> 24, (argb >> 16) & 0xFFu, (argb >> 8) & 0xFFu, argb & 0xFFu);
    }
};

// ---------------------------------------------------------------------------------------------
// The choice of path, once per call, for each family of kernels. The depth rule is chosen
// apart by vrf_depth_mode; here the depth settings only decide which path is allowed.

enum class VemoPixelPath { Plain, Alpha, General };

enum class VemoKernel {
    SegmentPlain,  // the plain colour spans: always the plain write
    SegmentBlend,  // the blending colour spans: alpha or general
    Line,          // colour lines: plain for One/Zero, general otherwise (no alpha path)
    TexturedSpan,  // the textured span fillers
    RasterBlit,    // the raster blitter
};

constexpr bool vrf_is_plain_pair(vrx_BlendFunc s, vrx_BlendFunc d) {
    return s == vrx_BlendFunc_One && d == vrx_BlendFunc_Zero;
}
constexpr bool vrf_is_alpha_pair(vrx_BlendFunc s, vrx_BlendFunc d) {
    return s == vrx_BlendFunc_Src_Alpha && d == vrx_BlendFunc_Inv_Src_Alpha;
}

// has_depth: the kernel works against the depth buffer. The fast paths (plain, alpha) of a
// depth kernel need the inline "less" test (zfunc 2, test on); without it they fall back to
// the general path, which writes alpha and rounds differently.
constexpr VemoPixelPath vrf_choose_path(VemoKernel kernel, bool has_depth, vrx_BlendFunc blend_src,
                                        vrx_BlendFunc blend_dst, vrx_ZBufferFunc zfunc = vrx_ZFunc_Less,
                                        vrx_ZBufferTest ztest = vrx_ZTest_On,
                                        vrx_ZBufferWrite zwrite = vrx_ZWrite_On) {
    const bool inline_depth = !has_depth || (zfunc == vrx_ZFunc_Less && ztest == vrx_ZTest_On);
    const bool plain = vrf_is_plain_pair(blend_src, blend_dst);
    const bool alpha = vrf_is_alpha_pair(blend_src, blend_dst);
    switch (kernel) {
        case VemoKernel::SegmentPlain: return VemoPixelPath::Plain;
        case VemoKernel::SegmentBlend:
            return alpha && inline_depth ? VemoPixelPath::Alpha : VemoPixelPath::General;
        case VemoKernel::Line: return plain ? VemoPixelPath::Plain : VemoPixelPath::General;
        case VemoKernel::TexturedSpan:
            // With depth the plain path always stores, so it needs zwrite 1 as well.
            if (plain && inline_depth && (!has_depth || zwrite == vrx_ZWrite_On)) return VemoPixelPath::Plain;
            if (alpha && inline_depth) return VemoPixelPath::Alpha;
            return VemoPixelPath::General;
        case VemoKernel::RasterBlit:
            if (plain && inline_depth) return VemoPixelPath::Plain;
            if (alpha && inline_depth) return VemoPixelPath::Alpha;
            return VemoPixelPath::General;
    }
    return VemoPixelPath::General;
}
