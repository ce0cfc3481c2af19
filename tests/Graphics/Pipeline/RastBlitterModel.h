// A per-pixel model of the raster blitter for tests: every blit written out plainly, one pixel
// at a time, with the destination format, depth rule and pixel path chosen by run-time switches.
// The kernels must match it byte for byte. The depth test, depth values, conversions and
// factor arithmetic are those of the segment rasterizer's reference.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Core/VemoRect.h"
#include "Core/VemoTypes.h"
#include "Graphics/Renderers/VemoRenderTypes.h"
#include "SegmentReference.h"

namespace rast_blitter_model {

// The buffers and settings of one blit.
struct Blit {
    const uint8_t* src = nullptr;  // bytes R, G, B, A per pixel
    int64_t sw = 0, sh = 0;
    bool sixteen = false;  // 16-bit 1-5-5-5 rows, else 32-bit ARGB rows
    uint8_t* dest = nullptr;
    int64_t dw = 0, dh = 0, drow_bytes = 0;
    int blend_src = 1, blend_dst = 0;
    uint32_t alpha = 255;
    bool depth = false;
    float z = 0.0f;
    uint8_t* zbuffer = nullptr;
    int64_t zrow_bytes = 0;
    int zfunc = 2, ztest = 1, zwrite = 1;
};

// The entry every pixel of a blit at depth z compares and stores.
inline uint16_t depth_value(float z) { return uint16_t(segment_ref::depth32(z) >> 16); }

inline uint8_t* dest_pixel(const Blit& b, int64_t x, int64_t y) {
    return b.dest + y * b.drow_bytes + x * (b.sixteen ? 2 : 4);
}

// The plain write of a colour: 32-bit rows get alpha 0, 16-bit rows bit 15 clear.
inline uint32_t plain(const Blit& b, uint32_t r, uint32_t g, uint32_t bl) {
    const uint32_t rgb = r << 16 | g << 8 | bl;
    return b.sixteen ? segment_ref::plain16(rgb) : rgb;
}

// Draws source pixel (sx, sy) over destination pixel (x, y).
inline void pixel(const Blit& b, int64_t x, int64_t y, int64_t sx, int64_t sy) {
    const uint8_t* s = b.src + (sy * b.sw + sx) * 4;
    const int bits = b.sixteen ? 16 : 32;
    const bool fast_depth = !b.depth || (b.zfunc == 2 && b.ztest == 1);
    int path = 2;  // 0 plain, 1 alpha, 2 general
    if (b.blend_src == 1 && b.blend_dst == 0 && fast_depth) path = 0;
    if (b.blend_src == 6 && b.blend_dst == 7 && fast_depth) path = 1;

    if (b.depth) {
        const uint16_t v = depth_value(b.z);
        uint8_t* zp = b.zbuffer + y * b.zrow_bytes + x * 2;
        const auto stored = uint16_t(segment_ref::load(zp, 16));
        bool pass;
        if (b.zfunc == 2 && b.ztest == 1 && path != 2)
            pass = v < stored;
        else
            pass = segment_ref::ztest(v, stored, b.zfunc, b.ztest);
        if (!pass) return;
        if (b.zwrite == 1) segment_ref::store(zp, 16, v);
    }

    uint8_t* dp = dest_pixel(b, x, y);
    const uint32_t r = s[0], g = s[1], bl = s[2], a = s[3];
    const uint32_t a2 = uint32_t(std::min<uint64_t>((uint64_t(a) * b.alpha) >> 8, 255));
    // The destination as ARGB; a 16-bit pixel's alpha bit reads as 0 here.
    const uint32_t d = b.sixteen ? segment_ref::widen16(uint16_t(segment_ref::load(dp, 16)), false)
                                 : segment_ref::load(dp, 32);
    const uint32_t dr = (d >> 16) & 255, dg = (d >> 8) & 255, db = d & 255, da = d >> 24;
    if (path == 0) {
        segment_ref::store(dp, bits, plain(b, r, g, bl));
        return;
    }
    if (path == 1) {
        if (a == 0) return;
        if (a == 255 && b.alpha == 255) {
            segment_ref::store(dp, bits, plain(b, r, g, bl));
            return;
        }
        const uint32_t nr = (r * a2 + dr * (255 - a2)) >> 8;
        const uint32_t ng = (g * a2 + dg * (255 - a2)) >> 8;
        const uint32_t nb = (bl * a2 + db * (255 - a2)) >> 8;
        segment_ref::store(dp, bits, plain(b, nr, ng, nb));
        return;
    }
    // General: the red-first factor functions on the bytes R, G, B, a'.
    const segment_ref::Channels out =
        segment_ref::general_rgba({a2, r, g, bl}, {da, dr, dg, db}, b.blend_src, b.blend_dst);
    if (b.sixteen)
        segment_ref::store(dp, 16, segment_ref::blended16(out.a, out.r, out.g, out.b));
    else
        segment_ref::store(dp, 32, out.a << 24 | out.r << 16 | out.g << 8 | out.b);
}

// The source rectangle at (x, y): clipped to the source, then the destination to the buffer.
inline void rect(const Blit& b, const VemoRect& srect, int64_t x, int64_t y) {
    int64_t sl = srect.left, st = srect.top, sr = srect.right, sb = srect.bottom;
    if (sl >= sr || st >= sb) return;
    if (sr <= 0 || sb <= 0 || sl >= b.sw || st >= b.sh) return;
    if (sl < 0) {
        x -= sl;
        sl = 0;
    }
    if (st < 0) {
        y -= st;
        st = 0;
    }
    sr = std::min(sr, b.sw);
    sb = std::min(sb, b.sh);
    int64_t dr = x + (sr - sl), db = y + (sb - st);
    if (x < 0) {
        sl -= x;
        x = 0;
    }
    if (y < 0) {
        st -= y;
        y = 0;
    }
    dr = std::min(dr, b.dw);
    db = std::min(db, b.dh);
    for (int64_t j = 0; y + j < db; ++j)
        for (int64_t k = 0; x + k < dr; ++k) pixel(b, x + k, y + j, sl + k, st + j);
}

// The whole source at (x, y).
inline void full(const Blit& b, int64_t x, int64_t y) {
    const int64_t r = x + b.sw, bt = y + b.sh;
    if (r <= 0 || bt <= 0 || x >= b.dw || y >= b.dh) return;
    for (int64_t py = std::max<int64_t>(y, 0); py < std::min(bt, b.dh); ++py)
        for (int64_t px = std::max<int64_t>(x, 0); px < std::min(r, b.dw); ++px)
            pixel(b, px, py, px - x, py - y);
}

// (f + n * step) >> 16 without overflow (saturating).
inline int64_t reach(int64_t f, int64_t n, int64_t step) {
    const __int128 v = __int128(f) + __int128(n) * step;
    const __int128 cap = __int128(INT64_MAX);
    return int64_t((v > cap ? cap : v) >> 16);
}

inline int64_t trunc64(double v) {
    if (v != v) return 0;
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(v);
}

// The source rectangle stretched over the destination rectangle, nearest pixel by 16.16 steps.
inline void scaled(const Blit& b, const VemoRect& srect, const VemoRect& drect) {
    const int64_t sw_r = int64_t(srect.right) - srect.left, sh_r = int64_t(srect.bottom) - srect.top;
    const int64_t dw_r = int64_t(drect.right) - drect.left, dh_r = int64_t(drect.bottom) - drect.top;
    if (sw_r == dw_r && sh_r == dh_r) {
        rect(b, srect, drect.left, drect.top);
        return;
    }
    if (srect.top >= b.sh || srect.left >= b.sw || srect.bottom <= 0 || srect.right <= 0) return;
    const int64_t in_w = std::min<int64_t>(srect.right, b.sw) - std::max<int64_t>(srect.left, 0);
    const int64_t in_h = std::min<int64_t>(srect.bottom, b.sh) - std::max<int64_t>(srect.top, 0);
    if (in_w <= 0 || in_h <= 0) return;
    if (dw_r <= 0 || dh_r <= 0) return;
    if (drect.top >= b.dh || drect.left >= b.dw || drect.bottom <= 0 || drect.right <= 0) return;
    const int64_t x0 = std::max<int64_t>(drect.left, 0), y0 = std::max<int64_t>(drect.top, 0);
    const int64_t x1 = std::min<int64_t>(drect.right, b.dw), y1 = std::min<int64_t>(drect.bottom, b.dh);
    if (x0 >= x1 || y0 >= y1) return;

    const float xs = float(in_w) / float(dw_r);
    const float ys = float(in_h) / float(dh_r);
    const float xo = drect.left < 0 ? float(-int64_t(drect.left)) * xs : 0.0f;
    const float yo = drect.top < 0 ? float(-int64_t(drect.top)) * ys : 0.0f;
    int64_t xstep = trunc64(double(xs) * 65536.0), ystep = trunc64(double(ys) * 65536.0);
    const int64_t tx = trunc64(double(xo) * 65536.0), ty = trunc64(double(yo) * 65536.0);
    const int64_t fx = tx & 0xFFFF, fy = ty & 0xFFFF;
    int64_t col = srect.left + (tx >> 16), row = srect.top + (ty >> 16);
    // The first column and row inside the image, and the last ones reached too.
    const int64_t n = x1 - x0, m = y1 - y0;
    col = std::clamp<int64_t>(col, 0, b.sw - 1);
    row = std::clamp<int64_t>(row, 0, b.sh - 1);
    if (reach(fx, n - 1, xstep) > b.sw - 1) xstep = std::max<int64_t>(((b.sw - 1) << 16) - fx, 0) / (n - 1);
    if (reach(fy, m - 1, ystep) > b.sh - 1) ystep = std::max<int64_t>(((b.sh - 1) << 16) - fy, 0) / (m - 1);
    if (col + reach(fx, n - 1, xstep) > b.sw - 1) col = b.sw - 1 - reach(fx, n - 1, xstep);
    if (row + reach(fy, m - 1, ystep) > b.sh - 1) row = b.sh - 1 - reach(fy, m - 1, ystep);

    for (int64_t j = 0; j < m; ++j)
        for (int64_t k = 0; k < n; ++k)
            pixel(b, x0 + k, y0 + j, col + reach(fx, k, xstep), row + reach(fy, j, ystep));
}

}  // namespace rast_blitter_model
