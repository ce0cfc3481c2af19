// A plain per-pixel model of the textured span fillers, written apart from the engine's
// template: every choice (texel size, row size, modulation, depth, path) is a run-time switch,
// one pixel at a time, so the fillers can be compared with it byte for byte. The depth test and
// the general path's factor use come from the segment rasterizer's model.
#pragma once

#include <cstdint>
#include <cstring>

#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Pipeline/SegmentReference.h"

namespace text_span_ref {

enum class Mod { Generic, Flat, None };

// Everything one filler call receives; which fields count depends on the filler's kind.
struct Args {
    // kind
    bool t16 = false;    // 16-bit texels
    int dest_bits = 32;  // 16 or 32
    Mod mod = Mod::None;
    bool zb = false;
    // shared head
    void* dest = nullptr;
    const uint8_t* texels = nullptr;
    uint32_t wmask = 0, hmask = 0, rowshift = 0;
    int32_t U0 = 0, V0 = 0, W0 = 0, U1 = 0, V1 = 0, W1 = 0;
    // generic colour, 16.16
    int32_t a = 0, r = 0, g = 0, b = 0, da = 0, dr = 0, dg = 0, db = 0;
    int32_t sr = 0, sg = 0, sb = 0, dsr = 0, dsg = 0, dsb = 0;
    // flat colour
    uint16_t fa = 0, fr = 0, fg = 0, fb = 0, fsr = 0, fsg = 0, fsb = 0;
    // depth
    uint16_t* zbuffer = nullptr;
    uint32_t z = 0;
    int32_t dz = 0;
    int32_t zfunc = 0, ztest = 0, zwrite = 0;
    // tail
    int32_t count = 0;
    int32_t blend_src = 1, blend_dst = 0;
};

// Signed 32-bit division as the fillers define it: a divisor of 0 gives 0, and -1 gives the
// wrapping negation (the one quotient that does not fit).
inline int32_t div(int32_t n, int32_t d) {
    if (d == 0) return 0;
    if (d == -1) return int32_t(0u - uint32_t(n));
    return n / d;
}
inline int32_t add(int32_t x, int32_t y) { return int32_t(uint32_t(x) + uint32_t(y)); }
inline int32_t sub(int32_t x, int32_t y) { return int32_t(uint32_t(x) - uint32_t(y)); }
inline int32_t mul(int32_t x, int32_t y) { return int32_t(uint32_t(x) * uint32_t(y)); }
inline int32_t shl(int32_t x, int s) { return int32_t(uint32_t(x) << s); }

// The divided coordinate: quarter texels from the division, 18 more fraction bits by the shift.
inline int32_t project(int32_t U, int32_t W) { return shl(div(U, W >> 9), 18); }

// One textured span, pixel by pixel.
inline void fill(const Args& p) {
    if (p.count == 0) return;
    const int32_t count = p.count;

    const int32_t dU = div(sub(p.U1, p.U0), count);
    const int32_t dV = div(sub(p.V1, p.V0), count);
    const int32_t dW = div(sub(p.W1, p.W0), count);
    const int32_t step8U = mul(dU, 8), step8V = mul(dV, 8), step8W = mul(dW, 8);
    int32_t U = p.U0, V = p.V0, W = p.W0;
    int32_t u = project(U, W);
    int32_t v = project(V, W);
    const int32_t blocks = count >> 3;
    const int32_t tail = count & 7;

    // Path choice.
    enum { Plain, Alpha, General } path;
    const bool plain_pair = p.blend_src == 1 && p.blend_dst == 0;
    const bool alpha_pair = p.blend_src == 6 && p.blend_dst == 7;
    if (!p.zb) {
        path = plain_pair ? Plain : alpha_pair ? Alpha : General;
    } else if (p.zfunc != 2 || p.ztest != 1) {
        path = General;
    } else if (plain_pair && p.zwrite == 1) {
        path = Plain;
    } else if (alpha_pair) {
        path = Alpha;
    } else {
        path = General;
    }

    int32_t ca = p.a, cr = p.r, cg = p.g, cb = p.b, csr = p.sr, csg = p.sg, csb = p.sb;
    uint32_t z = p.z;
    int32_t du = 0, dv = 0;
    int32_t next_u = 0, next_v = 0;

    for (int32_t i = 0; i < count; ++i) {
        // Steps at the start of each block and of the tail.
        if ((i & 7) == 0 && i < blocks * 8) {
            U = add(U, step8U);
            V = add(V, step8V);
            W = add(W, step8W);
            next_u = project(U, W);
            next_v = project(V, W);
            du = sub(next_u, u) >> 3;
            dv = sub(next_v, v) >> 3;
        } else if (i == blocks * 8) {
            const int32_t Ue = add(U, mul(tail, step8U >> 3));
            const int32_t Ve = add(V, mul(tail, step8V >> 3));
            const int32_t We = add(W, mul(tail, step8W >> 3));
            du = sub(project(Ue, We), u) / tail;
            dv = sub(project(Ve, We), v) / tail;
        }

        // Depth.
        bool drawn = true;
        if (p.zb) {
            uint16_t* zp = p.zbuffer + i;
            const uint16_t zv = uint16_t(z >> 16);
            if (path == General) {
                drawn = segment_ref::ztest(zv, *zp, p.zfunc, p.ztest);
                if (drawn && p.zwrite == 1) *zp = zv;
            } else {
                drawn = *zp > zv;
                if (drawn && (path == Plain || p.zwrite == 1)) *zp = zv;
            }
        }

        if (drawn) {
            // Texel fetch and unpacking.
            const uint32_t x = uint32_t(u >> 20) & p.wmask;
            const uint32_t y = uint32_t(v >> 20) & p.hmask;
            const uint32_t offset = (x * (p.t16 ? 2u : 4u)) | (y << p.rowshift);
            uint32_t texel;
            int32_t tr, tg, tb, ta;
            if (p.t16) {
                uint16_t t;
                std::memcpy(&t, p.texels + offset, 2);
                texel = t;
                tr = (t >> 7) & 0xF8;
                tg = (t >> 2) & 0xF8;
                tb = (t << 3) & 0xF8;
                ta = (t & 0x8000) ? 255 : 0;
            } else {
                std::memcpy(&texel, p.texels + offset, 4);
                ta = int32_t(texel >> 24);
                tr = int32_t((texel >> 16) & 0xFF);
                tg = int32_t((texel >> 8) & 0xFF);
                tb = int32_t(texel & 0xFF);
            }

            // Modulation.
            int32_t c_r = tr, c_g = tg, c_b = tb;
            uint32_t A = uint32_t(ta);
            if (p.mod != Mod::None) {
                int32_t kr, kg, kb, ka, s_r, s_g, s_b;
                if (p.mod == Mod::Generic) {
                    kr = cr >> 16, kg = cg >> 16, kb = cb >> 16, ka = ca >> 16;
                    s_r = csr >> 16, s_g = csg >> 16, s_b = csb >> 16;
                } else {
                    kr = p.fr, kg = p.fg, kb = p.fb, ka = p.fa;
                    s_r = p.fsr, s_g = p.fsg, s_b = p.fsb;
                }
                auto channel = [](int32_t t, int32_t k, int32_t s) {
                    const uint16_t sum = uint16_t(((t * k) >> 8) + s);
                    return sum > 255 ? 255 : int32_t(sum);
                };
                c_r = channel(tr, kr, s_r);
                c_g = channel(tg, kg, s_g);
                c_b = channel(tb, kb, s_b);
                A = uint16_t((ta * ka) >> 8);
            }

            // Destination.
            uint16_t* d16 = static_cast<uint16_t*>(p.dest) + i;
            uint32_t* d32 = static_cast<uint32_t*>(p.dest) + i;
            auto pack16 = [](uint32_t R, uint32_t G, uint32_t B) {
                return uint16_t(((R << 7) & 0x7C00) | ((G << 2) & 0x03E0) | ((B >> 3) & 0x1F));
            };

            if (path == Plain) {
                if (p.mod == Mod::None && p.t16 && p.dest_bits == 16) {
                    *d16 = uint16_t(texel);
                } else if (p.mod == Mod::None && !p.t16 && p.dest_bits == 32) {
                    *d32 = texel;
                } else if (p.dest_bits == 16) {
                    *d16 = pack16(uint32_t(c_r), uint32_t(c_g), uint32_t(c_b));
                } else {
                    *d32 = (uint32_t(c_r) << 16) | (uint32_t(c_g) << 8) | uint32_t(c_b);
                }
            } else if (path == Alpha) {
                // The weight 255 - a: for an alpha within 0-255 the 16-bit and the 32-bit
                // difference agree; above 255 (a flat alpha beyond 257, never handed in by the
                // dispatch) the weights wrap at 32 bits and each channel keeps its low byte.
                const uint32_t ia = 255u - A;
                if (p.dest_bits == 16) {
                    if (ta != 0) {
                        const uint32_t d = *d16;
                        const uint32_t d_r = (d >> 7) & 0xF8, d_g = (d >> 2) & 0xF8, d_b = (d << 3) & 0xF8;
                        const uint32_t m_r = (uint32_t(c_r) * A + d_r * ia) >> 8;
                        const uint32_t m_g = (uint32_t(c_g) * A + d_g * ia) >> 8;
                        const uint32_t m_b = (uint32_t(c_b) * A + d_b * ia) >> 8;
                        *d16 = pack16(m_r, m_g, m_b);
                    }
                } else {
                    const uint32_t d = *d32;
                    const uint32_t d_r = (d >> 16) & 0xFF, d_g = (d >> 8) & 0xFF, d_b = d & 0xFF;
                    const uint32_t m_r = ((uint32_t(c_r) * A + d_r * ia) >> 8) & 0xFF;
                    const uint32_t m_g = ((uint32_t(c_g) * A + d_g * ia) >> 8) & 0xFF;
                    const uint32_t m_b = ((uint32_t(c_b) * A + d_b * ia) >> 8) & 0xFF;
                    *d32 = (m_r << 16) | (m_g << 8) | m_b;
                }
            } else {
                uint32_t S;
                if (p.mod == Mod::None && !p.t16) {
                    S = texel;
                } else {
                    S = ((A & 0xFF) << 24) | (uint32_t(c_r) << 16) | (uint32_t(c_g) << 8) | uint32_t(c_b);
                }
                uint32_t D;
                if (p.dest_bits == 16) {
                    const uint32_t d = *d16;
                    D = (((d >> 7) & 0xF8) << 16) | (((d >> 2) & 0xF8) << 8) | ((d << 3) & 0xF8);
                } else {
                    D = *d32;
                }
                // The factor functions and the clamped sums as the segment rasterizer's model has them.
                const segment_ref::Channels out = segment_ref::general_argb(S, D, p.blend_src, p.blend_dst);
                if (p.dest_bits == 16) {
                    *d16 = uint16_t((out.a >= 128 ? 0x8000 : 0) | pack16(out.r, out.g, out.b));
                } else {
                    *d32 = (out.a << 24) | (out.r << 16) | (out.g << 8) | out.b;
                }
            }
        }

        // Advance, drawn or not.
        u = add(u, du);
        v = add(v, dv);
        z += uint32_t(p.dz);
        if (p.mod == Mod::Generic) {
            ca = add(ca, p.da), cr = add(cr, p.dr), cg = add(cg, p.dg), cb = add(cb, p.db);
            csr = add(csr, p.dsr), csg = add(csg, p.dsg), csb = add(csb, p.dsb);
        }
        if (i % 8 == 7 && i < blocks * 8) {
            u = next_u;
            v = next_v;
        }
    }
}

}  // namespace text_span_ref
