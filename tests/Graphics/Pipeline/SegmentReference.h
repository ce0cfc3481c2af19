// The untextured pixel kernels written out one pixel at a time, with every choice made at run
// time by plain switches: the reference that the segment rasterizer (and every kernel sharing
// its conversions, depth test and blending) must equal byte for byte. It is deliberately slow
// and free of the engine's policy templates; only the blend-factor functions are shared.
//
// Pixels are handled by value: 32-bit rows hold ARGB words, 16-bit rows 1-5-5-5 words.
#pragma once

#include <cstdint>
#include <cstring>

#include "Graphics/Core/VemoBlendTable.h"

namespace segment_ref {

// ---- numbers --------------------------------------------------------------------------------

// Float to int32, truncating toward zero, with the limits instead of overflow; NaN gives 0.
inline int32_t trunc_saturate(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// The 32-bit depth of a vertex depth z': trunc(z' * 2^31), 0 for a negative z'.
inline uint32_t depth32(float z) {
    const int32_t v = trunc_saturate(double(z) * 2147483648.0);
    return v < 0 ? 0u : uint32_t(v);
}

// The channel of a signed 16.16 value: its integer part (arithmetic shift), 0 when negative and
// 255 when above.
inline uint32_t channel(int32_t v) {
    const int32_t c = v >> 16;
    if (c < 0) return 0;
    if (c > 255) return 255;
    return uint32_t(c);
}

inline int32_t add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// ---- the depth test -------------------------------------------------------------------------

inline bool ztest(uint16_t new_z, uint16_t stored_z, int zfunc, int test) {
    if (test != 1) return true;
    switch (zfunc) {
        case 0: return false;
        case 1: return true;
        case 2: return new_z < stored_z;
        case 3: return new_z <= stored_z;
        case 4: return new_z == stored_z;
        case 5: return new_z >= stored_z;
        case 6: return new_z > stored_z;
        case 7: return new_z != stored_z;
        default: return false;
    }
}

// ---- pixel conversions ----------------------------------------------------------------------

// ARGB word written plainly into a 16-bit row: the top five bits of each channel, bit 15 clear.
inline uint16_t plain16(uint32_t argb) {
    const uint32_t r = (argb >> 16) & 255u, g = (argb >> 8) & 255u, b = argb & 255u;
    return uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// A 16-bit destination pixel as an ARGB word; alpha_bit_read: fills read bit 15 as alpha 255
// or 0, lines (and the raster blitter) take alpha 0.
inline uint32_t widen16(uint16_t p, bool alpha_bit_read) {
    const uint32_t r = ((p >> 10) & 31u) << 3, g = ((p >> 5) & 31u) << 3, b = (p & 31u) << 3;
    const uint32_t a = alpha_bit_read && (p & 0x8000u) ? 255u : 0u;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Blended channels into a 16-bit pixel: the alpha bit for 128 or more, five bits per channel.
inline uint16_t blended16(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return uint16_t((a >= 128 ? 0x8000u : 0u) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// ---- the general path -----------------------------------------------------------------------

struct Channels {
    uint32_t a, r, g, b;
};

inline int16_t clamp_sum(int16_t s, int16_t t) {
    const int16_t v = int16_t(s + t);
    if (v < 0) return 0;
    if (v > 255) return 255;
    return v;
}

inline VemoULong word_of_bytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    const uint8_t bytes[4] = {b0, b1, b2, b3};
    VemoULong w;
    std::memcpy(&w, bytes, 4);
    return w;
}

// Alpha-first factor functions fed with the bytes A, R, G, B of the colour c and the
// destination d; the result's four channels clamped to 0-255.
inline Channels general_argb(uint32_t c, uint32_t d, int blend_src, int blend_dst) {
    const vrx_BlendFuncPtr fs = VemoBlendTable::find_blend_func_argb(vrx_BlendFunc(blend_src));
    const vrx_BlendFuncPtr fd = VemoBlendTable::find_blend_func_argb(vrx_BlendFunc(blend_dst));
    const VemoULong cw = word_of_bytes(uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
    const VemoULong dw = word_of_bytes(uint8_t(d >> 24), uint8_t(d >> 16), uint8_t(d >> 8), uint8_t(d));
    int16_t s[4], t[4];
    fs(&cw, &cw, &dw, s);
    fd(&dw, &cw, &dw, t);
    return Channels{uint32_t(clamp_sum(s[0], t[0])), uint32_t(clamp_sum(s[1], t[1])), uint32_t(clamp_sum(s[2], t[2])),
                    uint32_t(clamp_sum(s[3], t[3]))};
}

// Red-first factor functions fed with the bytes R, G, B, A (as a canvas stores them): the
// raster blitter's general path. s and d are given as channels.
inline Channels general_rgba(Channels s_in, Channels d_in, int blend_src, int blend_dst) {
    const vrx_BlendFuncPtr fs = VemoBlendTable::find_blend_func(vrx_BlendFunc(blend_src));
    const vrx_BlendFuncPtr fd = VemoBlendTable::find_blend_func(vrx_BlendFunc(blend_dst));
    const VemoULong sw = word_of_bytes(uint8_t(s_in.r), uint8_t(s_in.g), uint8_t(s_in.b), uint8_t(s_in.a));
    const VemoULong dw = word_of_bytes(uint8_t(d_in.r), uint8_t(d_in.g), uint8_t(d_in.b), uint8_t(d_in.a));
    int16_t p[4], q[4];
    fs(&sw, &sw, &dw, p);
    fd(&dw, &sw, &dw, q);
    return Channels{uint32_t(clamp_sum(p[3], q[3])), uint32_t(clamp_sum(p[0], q[0])), uint32_t(clamp_sum(p[1], q[1])),
                    uint32_t(clamp_sum(p[2], q[2]))};
}

// ---- pixels in rows of either size ----------------------------------------------------------

inline uint32_t load(const void* pixel, int bits) {
    if (bits == 16) {
        uint16_t v;
        std::memcpy(&v, pixel, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, pixel, 4);
    return v;
}

inline void store(void* pixel, int bits, uint32_t v) {
    if (bits == 16) {
        const uint16_t w = uint16_t(v);
        std::memcpy(pixel, &w, 2);
    } else {
        std::memcpy(pixel, &v, 4);
    }
}

// ---- spans ----------------------------------------------------------------------------------

enum class Shading { Flat, Gouraud };

// One call of any of the fourteen span members: which one is told by bits, shading, depth and
// blend; the arguments the member does not take are ignored.
struct Span {
    int bits = 32;
    Shading shading = Shading::Flat;
    bool depth = false;
    bool blend = false;
    void* dest = nullptr;
    uint32_t color = 0;
    int32_t a = 0, r = 0, g = 0, b = 0, da = 0, dr = 0, dg = 0, db = 0;
    uint16_t* zbuffer = nullptr;
    uint32_t z = 0;
    int32_t dz = 0;
    int zfunc = 2, ztest_on = 1, zwrite = 1;
    int32_t count = 0;
    int blend_src = 1, blend_dst = 0;
};

inline void span(const Span& s) {
    if (s.count <= 0) return;
    const bool alpha_pair = s.blend_src == 6 && s.blend_dst == 7;
    const bool less_on = s.zfunc == 2 && s.ztest_on == 1;
    enum { Plain, Alpha, General } path = Plain;
    if (s.blend) path = alpha_pair && (!s.depth || less_on) ? Alpha : General;
    // The inline test: the plain depth members with less, test and write on; the blending
    // depth members on their alpha path.
    const bool inline_test = s.depth && (s.blend ? path == Alpha : (less_on && s.zwrite == 1));

    auto* dest = static_cast<uint8_t*>(s.dest);
    const int size = s.bits / 8;
    uint32_t z = s.z;
    int32_t a = s.a, r = s.r, g = s.g, b = s.b;
    for (int32_t i = 0; i < s.count; ++i) {
        uint8_t* px = dest + i * size;
        bool draw = true;
        if (s.depth) {
            const uint16_t d = uint16_t(z >> 16);
            const uint16_t stored = s.zbuffer[i];
            draw = inline_test ? stored > d : ztest(d, stored, s.zfunc, s.ztest_on);
            if (draw && s.zwrite == 1) s.zbuffer[i] = d;
        }
        if (draw) {
            // The colour at this pixel as an ARGB word (plain gouraud members: alpha 0).
            uint32_t c = s.color;
            if (s.shading == Shading::Gouraud)
                c = ((s.blend ? channel(a) : 0u) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
            const uint32_t cur = load(px, s.bits);
            switch (path) {
                case Plain: store(px, s.bits, s.bits == 32 ? c : plain16(c)); break;
                case Alpha: {
                    const uint32_t al = c >> 24;
                    const uint32_t cr = (c >> 16) & 255u, cg = (c >> 8) & 255u, cb = c & 255u;
                    if (s.bits == 32) {
                        const uint32_t dr = (cur >> 16) & 255u, dg = (cur >> 8) & 255u, dbl = cur & 255u;
                        const uint32_t nr = (cr * al + dr * (255u - al)) >> 8;
                        const uint32_t ng = (cg * al + dg * (255u - al)) >> 8;
                        const uint32_t nb = (cb * al + dbl * (255u - al)) >> 8;
                        store(px, 32, (nr << 16) | (ng << 8) | nb);
                    } else {
                        const uint32_t dr = ((cur >> 10) & 31u) << 3, dg = ((cur >> 5) & 31u) << 3,
                                       dbl = (cur & 31u) << 3;
                        const uint32_t nr = (cr * al + dr * (255u - al)) >> 11;
                        const uint32_t ng = (cg * al + dg * (255u - al)) >> 11;
                        const uint32_t nb = (cb * al + dbl * (255u - al)) >> 11;
                        store(px, 16, (nr << 10) | (ng << 5) | nb);
                    }
                    break;
                }
                case General: {
                    const uint32_t dw = s.bits == 32 ? cur : widen16(uint16_t(cur), true);
                    const Channels o = general_argb(c, dw, s.blend_src, s.blend_dst);
                    store(px, s.bits,
                          s.bits == 32 ? (o.a << 24) | (o.r << 16) | (o.g << 8) | o.b : blended16(o.a, o.r, o.g, o.b));
                    break;
                }
            }
        }
        z += uint32_t(s.dz);
        if (s.shading == Shading::Gouraud) {
            a = add(a, s.da);
            r = add(r, s.dr);
            g = add(g, s.dg);
            b = add(b, s.db);
        }
    }
}

// ---- lines ----------------------------------------------------------------------------------

struct Line {
    int bits = 32;
    bool depth = false;
    void* base = nullptr;
    int32_t row_bytes = 0;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float z1 = 0.0f, z2 = 0.0f;
    uint32_t color = 0;
    int blend_src = 1, blend_dst = 0;
    uint16_t* zbase = nullptr;
    uint32_t zrow_bytes = 0;
    int zfunc = 2, ztest_on = 1, zwrite = 1;
};

inline void line(const Line& l) {
    const int size = l.bits / 8;
    uint8_t* p = static_cast<uint8_t*>(l.base) + int64_t(l.y1) * l.row_bytes + int64_t(l.x1) * size;
    uint8_t* zp = l.depth ? reinterpret_cast<uint8_t*>(l.zbase) + int64_t(l.y1) * int64_t(l.zrow_bytes) + l.x1 * 2
                          : nullptr;
    int32_t dx = l.x2 - l.x1, dy = l.y2 - l.y1;
    int64_t xstep = size, zxstep = 2;
    if (!(dx > 0)) {
        dx = -dx;
        xstep = -xstep;
        zxstep = -2;
    }
    int64_t rstep = l.row_bytes, zrstep = int64_t(l.zrow_bytes);
    if (!(dy > 0)) {
        dy = -dy;
        rstep = -rstep;
        zrstep = -zrstep;
    }
    const int32_t n = dx >= dy ? dx : dy;
    // n / 2, except 1 for a one-step line, which would otherwise never reach its end point.
    int32_t ex = n == 1 ? 1 : n / 2;
    int32_t ey = ex;
    uint32_t z = 0;
    int32_t zinc = 0;
    if (l.depth) {
        z = depth32(l.z1);
        const int32_t total = trunc_saturate(double(l.z2 - l.z1) * 2147483648.0);
        zinc = n == 0 ? 0 : total / n;
    }
    const bool z_with_x = dx > dy;

    auto plot = [&]() {
        if (l.depth) {
            const uint16_t d = uint16_t(z >> 16);
            uint16_t stored;
            std::memcpy(&stored, zp, 2);
            if (!ztest(d, stored, l.zfunc, l.ztest_on)) return;
            if (l.zwrite == 1) std::memcpy(zp, &d, 2);
        }
        if (l.blend_src == 1 && l.blend_dst == 0) {
            store(p, l.bits, l.bits == 32 ? l.color : plain16(l.color));
            return;
        }
        const uint32_t cur = load(p, l.bits);
        const uint32_t dw = l.bits == 32 ? cur : widen16(uint16_t(cur), false);
        const Channels o = general_argb(l.color, dw, l.blend_src, l.blend_dst);
        store(p, l.bits, l.bits == 32 ? (o.a << 24) | (o.r << 16) | (o.g << 8) | o.b : blended16(o.a, o.r, o.g, o.b));
    };

    for (int32_t k = 0; k < n; ++k) {
        plot();
        ex += dx;
        if (ex > n) {
            ex -= n;
            p += xstep;
            if (l.depth) {
                zp += zxstep;
                if (z_with_x) z += uint32_t(zinc);
            }
        }
        ey += dy;
        if (ey > n) {
            ey -= n;
            p += rstep;
            if (l.depth) {
                zp += zrstep;
                if (!z_with_x) z += uint32_t(zinc);
            }
        }
    }
    plot();
}

}  // namespace segment_ref
