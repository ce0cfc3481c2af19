/*
 * Copies an image of four-byte R, G, B, A pixels onto 32-bit ARGB or 16-bit 1-5-5-5 rows, either
 * unscaled at a point, as a clipped source rectangle, or stretched from one rectangle onto
 * another, optionally against a 16-bit depth buffer. Each public entry builds a BlitCall with
 * make_call, adds depth settings with with_depth for the zb variants, and passes it to blit_full,
 * blit_rect or blit_scaled. Those clip the request into a BlitArea: a destination rectangle, a
 * source start and 16.16 steps. blit then picks the depth rule and pixel path once per call and
 * instantiates blit_rows for that pair, so the inner loop never switches per pixel. blit_full
 * narrows itself to a source rectangle and runs through blit_rect, and blit_scaled falls back to
 * blit_rect when the two rectangles have equal sizes.
 */
#include "Graphics/Pipeline/VemoRastBlitter.h"

#include <algorithm>
#include <limits>

#include "Graphics/Canvas/VemoBlitter.h"
#include "Graphics/Pipeline/VemoPixelPolicies.h"
#include "Graphics/Pipeline/VemoRasterMath.h"

namespace {

// One blit after clipping: w x h destination pixels from (dx, dy); destination row j takes
// source row src_row + ((fy + j * ystep) >> 16) and pixel k of a row source column
// src_col + ((fx + k * xstep) >> 16). Unscaled blits have steps of one pixel and no fractions.
struct BlitArea {
    // Source pixel that destination pixel (dx, dy) starts from, in whole pixels.
    int64_t src_col = 0, src_row = 0;
    // Fractions (0-65535) of the starting source position; only scaled blits read them.
    int64_t fx = 0, fy = 0;
    // Source distance per destination pixel in 16.16; 65536 is one source pixel per destination
    // pixel.
    int64_t xstep = 65536, ystep = 65536;
    // Destination rectangle in pixels, already inside the buffer; w or h of zero or less makes
    // blit return at once.
    int64_t dx = 0, dy = 0, w = 0, h = 0;
};

// The buffers and settings of one call.
struct BlitCall {
    // Source rows are packed with no padding: pixel (col, row) starts at byte (row * sw + col) *
    // 4.
    const uint8_t* src;  // bytes R, G, B, A per pixel
    int64_t sw, sh;
    // dw and dh are in pixels; rows lie drow_bytes apart, so row padding is allowed.
    uint8_t* dest;  // first pixel of the buffer
    int64_t dw, dh, drow_bytes;
    vrx_BlendFunc blend_src, blend_dst;
    // Global alpha that scales each source alpha as (a * alpha) >> 8 in the alpha and general
    // paths; the plain path ignores it.
    VemoULong alpha;
    bool has_depth = false;
    uint16_t depth = 0;  // the entry every pixel compares and stores
    // Kept as bytes so that row offsets in zrow_bytes can be added directly; only read when
    // has_depth is set.
    uint8_t* zbuffer = nullptr;
    int64_t zrow_bytes = 0;
    // These defaults are never consulted without with_depth: has_depth false gives the None rule,
    // and vrf_choose_path then treats depth as inline.
    vrx_ZBufferFunc zfunc = vrx_ZFunc_Always;
    vrx_ZBufferTest ztest = vrx_ZTest_Off;
    vrx_ZBufferWrite zwrite = vrx_ZWrite_Off;
};

// a' = (a * global alpha) >> 8, at most 255: a global alpha above 256 (a surface colour above
// 1.0) would otherwise turn 255 - a' negative and spill into the neighbouring channels.
inline uint32_t scaled_alpha(uint32_t a, VemoULong global) {
    // The product is widened to 64 bits before the shift. Example: a = 255 with global 255 gives
    // 65025 >> 8 = 254; global 512 gives 510, clamped to 255.
    return uint32_t(std::min<uint64_t>((uint64_t(a) * global) >> 8, 255));
}

// The pixel paths of the blitter over the shared policies; s points at a source pixel's bytes.
template <class Dest>
struct PlainOp {
    // Writes R, G, B with a destination alpha of zero (bit 15 clear on 16-bit rows); the source
    // alpha byte and global alpha play no part.
    void operator()(typename Dest::Pixel* d, const uint8_t* s) const {
        VemoPathPlain<Dest>::put_rgb(d, s[0], s[1], s[2]);
    }
};

// Source alpha 0 leaves the pixel untouched, although blit_rows has already stored its depth.
// Mixing with alpha 0 would instead give (d * 255) >> 8, one step darker.
template <class Dest>
struct AlphaOp {
    VemoULong global;
    void operator()(typename Dest::Pixel* d, const uint8_t* s) const {
        const uint32_t a = s[3];
        if (a == 0) return;
        // Opaque source at full global alpha is written exactly. The mix divides by 256, so scaled
        // alpha 254 would leave the result short of the source colour.
        if (a == 255 && global == 255) {
            VemoPathPlain<Dest>::put_rgb(d, s[0], s[1], s[2]);
            return;
        }
        VemoPathAlpha<Dest>::put(d, scaled_alpha(a, global), s[0], s[1], s[2]);
    }
};

// 16-bit destinations read their alpha bit as 0 here; 32-bit ones give their alpha byte.
template <class Dest>
constexpr VemoAlphaBit blit_alpha_bit =
    std::is_same_v<Dest, VemoDest16> ? VemoAlphaBit::Zero : VemoAlphaBit::Read;

// Factor functions are looked up once, when blit constructs the op, and are fed bytes R, G, B, A
// in canvas order.
template <class Dest>
struct GeneralOp {
    VemoPathGeneral<Dest, blit_alpha_bit<Dest>, VemoOrderRGBA> path;
    VemoULong global;
    void operator()(typename Dest::Pixel* d, const uint8_t* s) const {
        path.put(d, scaled_alpha(s[3], global), s[0], s[1], s[2]);
    }
};

// Fills the area row by row. Rule and Op are fixed types, so the depth test and pixel write are
// inlined into the loop.
template <class Dest, bool Scaled, class Rule, class Op>
void blit_rows(const BlitCall& c, const BlitArea& a, Rule rule, const Op& op) {
    using Pixel = typename Dest::Pixel;
    for (int64_t j = 0; j < a.h; ++j) {
        // Scaled rows take the integer part of fy + j * ystep. Example: ystep 32768 (a half) and
        // fy 0 read source rows 0, 0, 1, 1, 2, and so on.
        const int64_t srow = Scaled ? a.src_row + ((a.fy + j * a.ystep) >> 16) : a.src_row + j;
        // The shift by 2 multiplies the pixel index by four bytes.
        const uint8_t* s = c.src + ((srow * c.sw + a.src_col) << 2);
        Pixel* d = reinterpret_cast<Pixel*>(c.dest + (a.dy + j) * c.drow_bytes) + a.dx;
        [[maybe_unused]] uint16_t* z = nullptr;
        // The depth row is only formed when the rule uses one, so a blit without depth never
        // touches the null zbuffer.
        if constexpr (Rule::enabled)
            z = reinterpret_cast<uint16_t*>(c.zbuffer + (a.dy + j) * c.zrow_bytes) + a.dx;
        // Every row restarts from the same horizontal fraction, so all rows sample the same source
        // columns.
        int64_t fx = a.fx;
        for (int64_t k = 0; k < a.w; ++k) {
            // The source position advances before the depth test, so a pixel that fails still
            // moves the next pixel on to its own source pixel.
            const uint8_t* sp = s;
            if constexpr (Scaled) {
                sp = s + ((fx >> 16) << 2);
                fx += a.xstep;
            } else {
                s += 4;
            }
            if constexpr (Rule::enabled) {
                // One depth value, c.depth, serves every pixel. The store happens before the
                // colour is written, whichever op runs.
                if (!rule.pass(c.depth, z[k])) continue;
                if constexpr (Rule::writes) z[k] = c.depth;
            }
            op(d + k, sp);
        }
    }
}

// Chooses the depth rule and the pixel path once and runs the rows.
template <class Dest, bool Scaled>
void blit(const BlitCall& c, const BlitArea& a) {
    // Empty areas return before any blend function lookup is done.
    if (a.w <= 0 || a.h <= 0) return;
    const VemoDepthMode mode = vrf_depth_mode(c.has_depth, c.zfunc, c.ztest);
    // Without the inline less test, a depth blit always takes the general path, even for the
    // One/Zero or Src_Alpha/Inv_Src_Alpha pairs.
    const VemoPixelPath path = vrf_choose_path(VemoKernel::RasterBlit, c.has_depth, c.blend_src, c.blend_dst,
                                               c.zfunc, c.ztest, c.zwrite);
    // The lambda is instantiated once per rule type. Each Dest, Scaled, rule and path gives its
    // own blit_rows.
    vrf_with_depth_rule(mode, c.zfunc, c.ztest, c.zwrite, [&](auto rule) {
        using Rule = decltype(rule);
        switch (path) {
            case VemoPixelPath::Plain:
                blit_rows<Dest, Scaled, Rule>(c, a, rule, PlainOp<Dest>{});
                break;
            case VemoPixelPath::Alpha:
                blit_rows<Dest, Scaled, Rule>(c, a, rule, AlphaOp<Dest>{c.alpha});
                break;
            case VemoPixelPath::General:
                blit_rows<Dest, Scaled, Rule>(c, a, rule,
                                              GeneralOp<Dest>{{c.blend_src, c.blend_dst}, c.alpha});
                break;
        }
    });
}

// The rectangle srect of the source at (x, y).
template <class Dest>
void blit_rect(const BlitCall& c, const VemoRect& srect, VemoLong x, VemoLong y) {
    // An empty or inverted source rectangle draws nothing.
    if (srect.left >= srect.right || srect.top >= srect.bottom) return;
    if (c.sw <= 0 || c.sh <= 0 || c.dw <= 0 || c.dh <= 0) return;
    VemoRect sr = srect;
    VemoRect dr{x, y, 0, 0};
    VemoRect clip{0, 0, VemoLong(c.dw), VemoLong(c.dh)};
    // dr carries only the top-left corner in. The clip call is relied on to set its right and
    // bottom, since the width and height come from them; a false return ends the call.
    if (!VemoBlitter::block_preparecliprects(sr, dr, clip, VemoLong(c.sw), VemoLong(c.sh))) return;
    BlitArea a;
    a.src_col = sr.left;
    a.src_row = sr.top;
    a.dx = dr.left;
    a.dy = dr.top;
    a.w = int64_t(dr.right) - dr.left;
    a.h = int64_t(dr.bottom) - dr.top;
    // The clipping keeps both areas inside their images; anything else is refused outright.
    if (a.src_col < 0 || a.src_row < 0 || a.src_col + a.w > c.sw || a.src_row + a.h > c.sh || a.dx < 0 ||
        a.dy < 0 || a.dx + a.w > c.dw || a.dy + a.h > c.dh)
        return;
    // Unscaled: the BlitArea defaults of zero fractions and 65536 steps are left as they are.
    blit<Dest, false>(c, a);
}

// The whole source at (x, y).
template <class Dest>
void blit_full(const BlitCall& c, VemoLong x, VemoLong y) {
    // Computed in 64 bits so that x + sw cannot overflow. Example: x = -10, sw = 30, dw = 100
    // gives l = 0, r = 20 and source columns 10 to 30 drawn at x = 0.
    const int64_t right = int64_t(x) + c.sw;
    const int64_t bottom = int64_t(y) + c.sh;
    // A source lying wholly left of, above, right of or below the buffer draws nothing.
    if (right <= 0 || bottom <= 0 || x >= c.dw || y >= c.dh) return;
    const int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
    const int64_t r = std::min<int64_t>(right, c.dw), b = std::min<int64_t>(bottom, c.dh);
    if (l >= r || t >= b) return;
    // The part inside the buffer, as a rectangle of the source (inside 0..sw, 0..sh).
    const VemoRect srect{VemoLong(l - x), VemoLong(t - y), VemoLong(r - x), VemoLong(b - y)};
    blit_rect<Dest>(c, srect, VemoLong(l), VemoLong(t));
}

// (f0 + n * step) >> 16 for n >= 0, saturating instead of overflowing.
int64_t reach(int64_t f0, int64_t n, int64_t step) {
    int64_t p = 0;
    if (__builtin_mul_overflow(n, step, &p) || __builtin_add_overflow(p, f0, &p))
        return std::numeric_limits<int64_t>::max() >> 16;
    return p >> 16;
}

// Keeps a scaled axis inside the source: the first index into 0..size-1, and the last one
// reached after n - 1 steps as well. Only float rounding over a huge rectangle carries the last
// pixel past the edge; its step is then cut to what the source holds.
void keep_inside(int64_t& start, int64_t f0, int64_t& step, int64_t n, int64_t size) {
    // Callers pass size >= 1 (blit_scaled has checked sw and sh), so the clamp range is never
    // empty.
    start = std::clamp<int64_t>(start, 0, size - 1);
    int64_t span = reach(f0, n - 1, step);
    if (span > size - 1) {
        // The new step ends the last pixel at or before size - 1. Example: size 10, f0 0, n 4
        // gives (9 << 16) / 3, three pixels per step, reaching index 9 exactly.
        step = std::max<int64_t>(((size - 1) << 16) - f0, 0) / (n - 1);  // n > 1: span is 0 for n = 1
        span = reach(f0, n - 1, step);
    }
    // After the step is cut, span is at most size - 1, so moving start back never makes it
    // negative.
    if (start + span > size - 1) start = size - 1 - span;
}

// srect stretched over drect.
template <class Dest>
void blit_scaled(const BlitCall& c, const VemoRect& srect, const VemoRect& drect) {
    const int64_t sw_rect = int64_t(srect.right) - srect.left, sh_rect = int64_t(srect.bottom) - srect.top;
    const int64_t dw_rect = int64_t(drect.right) - drect.left, dh_rect = int64_t(drect.bottom) - drect.top;
    // Equal sizes are an unscaled blit and share blit_rect's clipping; blit_rect checks the buffer
    // sizes itself.
    if (sw_rect == dw_rect && sh_rect == dh_rect) {
        blit_rect<Dest>(c, srect, drect.left, drect.top);
        return;
    }
    if (c.sw <= 0 || c.sh <= 0 || c.dw <= 0 || c.dh <= 0) return;
    if (srect.top >= c.sh || srect.left >= c.sw || srect.bottom <= 0 || srect.right <= 0) return;
    // Only the part of srect that lies inside the source is stretched over all of drect. Example:
    // srect 0 to 20 on a 10-wide source over 40 pixels gives in_w 10 and a scale of 0.25.
    const int64_t in_w = std::min<int64_t>(srect.right, c.sw) - std::max<int64_t>(srect.left, 0);
    const int64_t in_h = std::min<int64_t>(srect.bottom, c.sh) - std::max<int64_t>(srect.top, 0);
    if (in_w <= 0 || in_h <= 0 || dw_rect <= 0 || dh_rect <= 0) return;
    if (drect.top >= c.dh || drect.left >= c.dw || drect.bottom <= 0 || drect.right <= 0) return;
    BlitArea a;
    // The destination is clipped to the buffer, and the source offset below makes up for any
    // clipped left or top part.
    a.dx = std::max<int64_t>(drect.left, 0);
    a.dy = std::max<int64_t>(drect.top, 0);
    a.w = std::min<int64_t>(drect.right, c.dw) - a.dx;
    a.h = std::min<int64_t>(drect.bottom, c.dh) - a.dy;
    if (a.w <= 0 || a.h <= 0) return;

    // Source pixels per destination pixel.
    const float xscale = float(in_w) / float(dw_rect);
    const float yscale = float(in_h) / float(dh_rect);
    // Columns cut off left of the buffer are skipped in the source as well. Example: drect.left =
    // -8 with xscale 0.5 gives xoff 4, so the visible part starts four source pixels in.
    const float xoff = drect.left < 0 ? float(-int64_t(drect.left)) * xscale : 0.0f;
    const float yoff = drect.top < 0 ? float(-int64_t(drect.top)) * yscale : 0.0f;
    // Steps and offsets are converted to 16.16 fixed point from double.
    a.xstep = vrf_saturate_cast<int64_t>(double(xscale) * 65536.0);
    a.ystep = vrf_saturate_cast<int64_t>(double(yscale) * 65536.0);
    const int64_t tx = vrf_saturate_cast<int64_t>(double(xoff) * 65536.0);
    const int64_t ty = vrf_saturate_cast<int64_t>(double(yoff) * 65536.0);
    // The offset is split: its whole pixels move the source start, and its fraction becomes the
    // starting fraction of every row or column.
    a.fx = tx & 0xFFFF;
    a.fy = ty & 0xFFFF;
    a.src_col = srect.left + (tx >> 16);
    a.src_row = srect.top + (ty >> 16);
    // Float rounding can carry the last sampled pixel past the source edge; keep_inside adjusts
    // start and step so every read stays in the image.
    keep_inside(a.src_col, a.fx, a.xstep, a.w, c.sw);
    keep_inside(a.src_row, a.fy, a.ystep, a.h, c.sh);
    blit<Dest, true>(c, a);
}

// Depth fields keep their defaults, so a call made here has no depth buffer until with_depth sets
// one.
BlitCall make_call(const VemoULong* src, VemoLong sw, VemoLong sh, void* dest, VemoLong dw, VemoLong dh,
                   VemoLong drow_bytes, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha) {
    BlitCall c{reinterpret_cast<const uint8_t*>(src),
               sw,
               sh,
               static_cast<uint8_t*>(dest),
               dw,
               dh,
               drow_bytes,
               blend_src,
               blend_dst,
               alpha};
    return c;
}

// Takes the call by value and returns an extended copy. z becomes one 16-bit entry via
// vrf_depth_value, so every pixel of the blit tests and stores that same value.
BlitCall with_depth(BlitCall c, float z, uint16_t* zbuffer, VemoULong zrow_bytes, vrx_ZBufferFunc zfunc,
                    vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite) {
    c.has_depth = true;
    c.depth = vrf_depth_value(z);
    c.zbuffer = reinterpret_cast<uint8_t*>(zbuffer);
    c.zrow_bytes = int64_t(zrow_bytes);
    c.zfunc = zfunc;
    c.ztest = ztest;
    c.zwrite = zwrite;
    return c;
}

}  // namespace

// 32-bit entry points differ only in how the area is given: the whole source at (x, y), srect at
// (x, y), or srect stretched over drect. The rectangles are dereferenced, so they must not be
// null.
void VemoRastBlitter::draw_full_32(const VemoULong* src, VemoLong sw, VemoLong sh, uint32_t* dest,
                                   VemoLong dw, VemoLong dh, VemoLong drow_bytes, VemoLong x, VemoLong y,
                                   vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha) {
    blit_full<VemoDest32>(make_call(src, sw, sh, dest, dw, dh, drow_bytes, blend_src, blend_dst, alpha), x,
                          y);
}

void VemoRastBlitter::draw_32(const VemoULong* src, VemoLong sw, VemoLong sh, uint32_t* dest, VemoLong dw,
                              VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, VemoLong x, VemoLong y,
                              vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha) {
    blit_rect<VemoDest32>(make_call(src, sw, sh, dest, dw, dh, drow_bytes, blend_src, blend_dst, alpha),
                          *srect, x, y);
}

void VemoRastBlitter::draw_32(const VemoULong* src, VemoLong sw, VemoLong sh, uint32_t* dest, VemoLong dw,
                              VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, const VemoRect* drect,
                              vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha) {
    blit_scaled<VemoDest32>(make_call(src, sw, sh, dest, dw, dh, drow_bytes, blend_src, blend_dst, alpha),
                            *srect, *drect);
}

// Same three forms against the depth buffer; zbuffer rows lie zrow_bytes apart and are indexed
// with the destination pixel coordinates.
void VemoRastBlitter::draw_full_32zb(const VemoULong* src, VemoLong sw, VemoLong sh, uint32_t* dest,
                                     VemoLong dw, VemoLong dh, VemoLong drow_bytes, VemoLong x, VemoLong y,
                                     vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha,
                                     float z, uint16_t* zbuffer, VemoULong zrow_bytes, vrx_ZBufferFunc zfunc,
                                     vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite) {
    blit_full<VemoDest32>(
        with_depth(make_call(src, sw, sh, dest, dw, dh, drow_bytes, blend_src, blend_dst, alpha), z, zbuffer,
                   zrow_bytes, zfunc, ztest, zwrite),
        x, y);
}

void VemoRastBlitter::draw_32zb(const VemoULong* src, VemoLong sw, VemoLong sh, uint32_t* dest, VemoLong dw,
                                VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, VemoLong x,
                                VemoLong y, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha,
                                float z, uint16_t* zbuffer, VemoULong zrow_bytes, vrx_ZBufferFunc zfunc,
                                vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite) {
    blit_rect<VemoDest32>(
        with_depth(make_call(src, sw, sh, dest, dw, dh, drow_bytes, blend_src, blend_dst, alpha), z, zbuffer,
                   zrow_bytes, zfunc, ztest, zwrite),
        *srect, x, y);
}

void VemoRastBlitter::draw_32zb(const VemoULong* src, VemoLong sw, VemoLong sh, uint32_t* dest, VemoLong dw,
                                VemoLong dh, VemoLong drow_bytes, const VemoRect* srect,
                                const VemoRect* drect, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst,
                                VemoULong alpha, float z, uint16_t* zbuffer, VemoULong zrow_bytes,
                                vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite) {
    blit_scaled<VemoDest32>(
        with_depth(make_call(src, sw, sh, dest, dw, dh, drow_bytes, blend_src, blend_dst, alpha), z, zbuffer,
                   zrow_bytes, zfunc, ztest, zwrite),
        *srect, *drect);
}

// The 16-bit entry points mirror the 32-bit ones. Source alpha reaches the pixel only through the
// alpha bit that the general path sets for alpha 128 and up.
void VemoRastBlitter::draw_full_16(const VemoULong* src, VemoLong sw, VemoLong sh, uint16_t* dest,
                                   VemoLong dw, VemoLong dh, VemoLong drow_bytes, VemoLong x, VemoLong y,
                                   vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha) {
    blit_full<VemoDest16>(make_call(src, sw, sh, dest, dw, dh, drow_bytes, blend_src, blend_dst, alpha), x,
                          y);
}

void VemoRastBlitter::draw_16(const VemoULong* src, VemoLong sw, VemoLong sh, uint16_t* dest, VemoLong dw,
                              VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, VemoLong x, VemoLong y,
                              vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha) {
    blit_rect<VemoDest16>(make_call(src, sw, sh, dest, dw, dh, drow_bytes, blend_src, blend_dst, alpha),
                          *srect, x, y);
}

void VemoRastBlitter::draw_16(const VemoULong* src, VemoLong sw, VemoLong sh, uint16_t* dest, VemoLong dw,
                              VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, const VemoRect* drect,
                              vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha) {
    blit_scaled<VemoDest16>(make_call(src, sw, sh, dest, dw, dh, drow_bytes, blend_src, blend_dst, alpha),
                            *srect, *drect);
}

void VemoRastBlitter::draw_full_16zb(const VemoULong* src, VemoLong sw, VemoLong sh, uint16_t* dest,
                                     VemoLong dw, VemoLong dh, VemoLong drow_bytes, VemoLong x, VemoLong y,
                                     vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha,
                                     float z, uint16_t* zbuffer, VemoULong zrow_bytes, vrx_ZBufferFunc zfunc,
                                     vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite) {
    blit_full<VemoDest16>(
        with_depth(make_call(src, sw, sh, dest, dw, dh, drow_bytes, blend_src, blend_dst, alpha), z, zbuffer,
                   zrow_bytes, zfunc, ztest, zwrite),
        x, y);
}

void VemoRastBlitter::draw_16zb(const VemoULong* src, VemoLong sw, VemoLong sh, uint16_t* dest, VemoLong dw,
                                VemoLong dh, VemoLong drow_bytes, const VemoRect* srect, VemoLong x,
                                VemoLong y, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst, VemoULong alpha,
                                float z, uint16_t* zbuffer, VemoULong zrow_bytes, vrx_ZBufferFunc zfunc,
                                vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite) {
    blit_rect<VemoDest16>(
        with_depth(make_call(src, sw, sh, dest, dw, dh, drow_bytes, blend_src, blend_dst, alpha), z, zbuffer,
                   zrow_bytes, zfunc, ztest, zwrite),
        *srect, x, y);
}

void VemoRastBlitter::draw_16zb(const VemoULong* src, VemoLong sw, VemoLong sh, uint16_t* dest, VemoLong dw,
                                VemoLong dh, VemoLong drow_bytes, const VemoRect* srect,
                                const VemoRect* drect, vrx_BlendFunc blend_src, vrx_BlendFunc blend_dst,
                                VemoULong alpha, float z, uint16_t* zbuffer, VemoULong zrow_bytes,
                                vrx_ZBufferFunc zfunc, vrx_ZBufferTest ztest, vrx_ZBufferWrite zwrite) {
    blit_scaled<VemoDest16>(
        with_depth(make_call(src, sw, sh, dest, dw, dh, drow_bytes, blend_src, blend_dst, alpha), z, zbuffer,
                   zrow_bytes, zfunc, ztest, zwrite),
        *srect, *drect);
}

// Same mask test as the policies use. Example: LessEqual has mask 3; new 5 against stored 5 reads
// bit 1 (pass), and new 6 against stored 5 reads bit 2 (fail).
bool VemoRastBlitter::do_ztest(uint16_t new_z, uint16_t stored_z, vrx_ZBufferFunc zfunc,
                               vrx_ZBufferTest ztest) {
    return vrf_zmask_pass(vrf_zfunc_mask(zfunc, ztest), new_z, stored_z);
}
