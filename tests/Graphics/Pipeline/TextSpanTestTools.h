// The 24 textured span fillers as one table the tests can walk, each callable with the
// reference model's argument record, and buffers with guard bands to run them on.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Graphics/Pipeline/TextSpanReference.h"
#include "Graphics/Pipeline/VemoTextSegmentRasterizer.h"

namespace text_span_test {

using text_span_ref::Args;
using text_span_ref::Mod;

// One row of the table: the kind fields that set_kind copies into the argument record, plus a
// trampoline that spreads the record into the rasterizer's positional parameters.
struct Filler {
    const char* name;
    // Matches the t16_ prefix of the filler's name; a Texture built with the same flag stores
    // two-byte texels instead of four.
    bool t16;
    // Either 16 or 32. Rows::apply reads it to pick the destination row, and it must agree with
    // the Pixel type that VEMO_HEAD casts dest to.
    int dest_bits;
    Mod mod;
    bool zb;
    // A captureless lambda from VEMO_ROW, which converts to a plain function pointer, so a row
    // holds no state.
    void (*call)(const Args&);
};

// The argument groups go in the order each filler takes them: head, then generic or flat
// modulation (none for nomod), then depth, then tail. A Pixel that disagrees with dest_bits makes
// the filler write the wrong width.
#define VEMO_HEAD(Pixel) \
    static_cast<Pixel*>(p.dest), p.texels, p.wmask, p.hmask, p.rowshift, p.U0, p.V0, p.W0, p.U1, p.V1, p.W1
#define VEMO_GENERIC p.a, p.r, p.g, p.b, p.da, p.dr, p.dg, p.db, p.sr, p.sg, p.sb, p.dsr, p.dsg, p.dsb
#define VEMO_FLAT p.fa, p.fr, p.fg, p.fb, p.fsr, p.fsg, p.fsb
#define VEMO_ZB \
    p.zbuffer, p.z, p.dz, vrx_ZBufferFunc(p.zfunc), vrx_ZBufferTest(p.ztest), vrx_ZBufferWrite(p.zwrite)
#define VEMO_TAIL p.count, vrx_BlendFunc(p.blend_src), vrx_BlendFunc(p.blend_dst)
// #name is both the string that filler() looks up and the member that is called, so the two cannot
// drift apart.
#define VEMO_ROW(name, t16, bits, mod, zb, ...)                                                        \
    Filler {                                                                                           \
#name, t16, bits, mod, zb, [](const Args& p) { VemoTextSegmentRasterizer::name(__VA_ARGS__); } \
    }

// Built once, on the first call. The rows come in four groups of six: plain texels with 16-bit
// rows, t16 with 16-bit, t16 with 32-bit, then plain with 32-bit. Within each group the order is
// generic, flat, nomod with depth, then the same three without.
inline const std::vector<Filler>& fillers() {
    static const std::vector<Filler> table = {
        VEMO_ROW(fill_text_generic_zb16, false, 16, Mod::Generic, true, VEMO_HEAD(uint16_t), VEMO_GENERIC,
                 VEMO_ZB, VEMO_TAIL),
        VEMO_ROW(fill_text_flat_zb16, false, 16, Mod::Flat, true, VEMO_HEAD(uint16_t), VEMO_FLAT, VEMO_ZB,
                 VEMO_TAIL),
        VEMO_ROW(fill_text_flat_nomod_zb16, false, 16, Mod::None, true, VEMO_HEAD(uint16_t), VEMO_ZB,
                 VEMO_TAIL),
        VEMO_ROW(fill_text_generic_16, false, 16, Mod::Generic, false, VEMO_HEAD(uint16_t), VEMO_GENERIC,
                 VEMO_TAIL),
        VEMO_ROW(fill_text_flat_16, false, 16, Mod::Flat, false, VEMO_HEAD(uint16_t), VEMO_FLAT, VEMO_TAIL),
        VEMO_ROW(fill_text_flat_nomod_16, false, 16, Mod::None, false, VEMO_HEAD(uint16_t), VEMO_TAIL),
        VEMO_ROW(t16_fill_text_generic_zb16, true, 16, Mod::Generic, true, VEMO_HEAD(uint16_t), VEMO_GENERIC,
                 VEMO_ZB, VEMO_TAIL),
        VEMO_ROW(t16_fill_text_flat_zb16, true, 16, Mod::Flat, true, VEMO_HEAD(uint16_t), VEMO_FLAT, VEMO_ZB,
                 VEMO_TAIL),
        VEMO_ROW(t16_fill_text_flat_nomod_zb16, true, 16, Mod::None, true, VEMO_HEAD(uint16_t), VEMO_ZB,
                 VEMO_TAIL),
        VEMO_ROW(t16_fill_text_generic_16, true, 16, Mod::Generic, false, VEMO_HEAD(uint16_t), VEMO_GENERIC,
                 VEMO_TAIL),
        VEMO_ROW(t16_fill_text_flat_16, true, 16, Mod::Flat, false, VEMO_HEAD(uint16_t), VEMO_FLAT,
                 VEMO_TAIL),
        VEMO_ROW(t16_fill_text_flat_nomod_16, true, 16, Mod::None, false, VEMO_HEAD(uint16_t), VEMO_TAIL),
        VEMO_ROW(t16_fill_text_generic_zb32, true, 32, Mod::Generic, true, VEMO_HEAD(uint32_t), VEMO_GENERIC,
                 VEMO_ZB, VEMO_TAIL),
        VEMO_ROW(t16_fill_text_flat_zb32, true, 32, Mod::Flat, true, VEMO_HEAD(uint32_t), VEMO_FLAT, VEMO_ZB,
                 VEMO_TAIL),
        VEMO_ROW(t16_fill_text_flat_nomod_zb32, true, 32, Mod::None, true, VEMO_HEAD(uint32_t), VEMO_ZB,
                 VEMO_TAIL),
        VEMO_ROW(t16_fill_text_generic_32, true, 32, Mod::Generic, false, VEMO_HEAD(uint32_t), VEMO_GENERIC,
                 VEMO_TAIL),
        VEMO_ROW(t16_fill_text_flat_32, true, 32, Mod::Flat, false, VEMO_HEAD(uint32_t), VEMO_FLAT,
                 VEMO_TAIL),
        VEMO_ROW(t16_fill_text_flat_nomod_32, true, 32, Mod::None, false, VEMO_HEAD(uint32_t), VEMO_TAIL),
        VEMO_ROW(fill_text_generic_zb32, false, 32, Mod::Generic, true, VEMO_HEAD(uint32_t), VEMO_GENERIC,
                 VEMO_ZB, VEMO_TAIL),
        VEMO_ROW(fill_text_flat_zb32, false, 32, Mod::Flat, true, VEMO_HEAD(uint32_t), VEMO_FLAT, VEMO_ZB,
                 VEMO_TAIL),
        VEMO_ROW(fill_text_flat_nomod_zb32, false, 32, Mod::None, true, VEMO_HEAD(uint32_t), VEMO_ZB,
                 VEMO_TAIL),
        VEMO_ROW(fill_text_generic_32, false, 32, Mod::Generic, false, VEMO_HEAD(uint32_t), VEMO_GENERIC,
                 VEMO_TAIL),
        VEMO_ROW(fill_text_flat_32, false, 32, Mod::Flat, false, VEMO_HEAD(uint32_t), VEMO_FLAT, VEMO_TAIL),
        VEMO_ROW(fill_text_flat_nomod_32, false, 32, Mod::None, false, VEMO_HEAD(uint32_t), VEMO_TAIL),
    };
    // The vector is a function-local static, so references to its entries stay valid for the rest
    // of the run.
    return table;
}

#undef VEMO_HEAD
#undef VEMO_GENERIC
#undef VEMO_FLAT
#undef VEMO_ZB
#undef VEMO_TAIL
#undef VEMO_ROW

// Linear search on exact names.
inline const Filler& filler(const std::string& name) {
    for (const Filler& f : fillers())
        if (name == f.name) return f;
    // A name that is not in the table, such as a misspelt one in a test, stops the whole run
    // instead of returning some other filler.
    std::abort();
}

// The kind fields of the argument record, from the filler.
inline void set_kind(Args& p, const Filler& f) {
    // Must run before Rows::apply, because apply chooses the row from p.dest_bits.
    p.t16 = f.t16;
    p.dest_bits = f.dest_bits;
    p.mod = f.mod;
    p.zb = f.zb;
}

// A power-of-two texture whose rows are exactly width texels.
struct Texture {
    std::vector<uint8_t> bytes;
    uint32_t wmask = 0, hmask = 0, rowshift = 0;
    bool t16 = false;

    // Example: sixteen, width_log2 3, height_log2 2 gives wmask 7, hmask 3 and rowshift 4 (8
    // texels of 2 bytes is 16 bytes a row), with 1 << 6 = 64 bytes in all, zeroed.
    Texture(bool sixteen, int width_log2, int height_log2) : t16(sixteen) {
        wmask = (1u << width_log2) - 1;
        hmask = (1u << height_log2) - 1;
        rowshift = uint32_t(width_log2 + (sixteen ? 1 : 2));
        bytes.assign(size_t(1) << (rowshift + uint32_t(height_log2)), 0);
    }
    void set(uint32_t x, uint32_t y, uint32_t texel) {
        // Row y starts at y << rowshift. x and y are not masked, so callers must keep x <= wmask
        // and y <= hmask.
        const size_t at = (size_t(y) << rowshift) + size_t(x) * (t16 ? 2 : 4);
        if (t16) {
            // A t16 texture keeps only the low 16 bits of texel, copied in host byte order.
            const uint16_t t = uint16_t(texel);
            std::memcpy(&bytes[at], &t, 2);
        } else {
            std::memcpy(&bytes[at], &texel, 4);
        }
    }
    // Only the pointer is shared, so the Texture must outlive every filler call made with p, and a
    // later set() changes what the filler reads.
    void apply(Args& p) const {
        p.texels = bytes.data();
        p.wmask = wmask;
        p.hmask = hmask;
        p.rowshift = rowshift;
    }
};

// A destination row and a depth row, each with guard bands on both sides.
struct Rows {
    // There are 16 elements on each side of the span. A filler that writes outside [0, count)
    // changes a guard element, and comparing two Rows shows that.
    static constexpr size_t guard = 16;
    std::vector<uint16_t> dest16;
    std::vector<uint32_t> dest32;
    std::vector<uint16_t> depth;

    // All three vectors start zeroed, guards included.
    explicit Rows(size_t count)
        : dest16(count + 2 * guard), dest32(count + 2 * guard), depth(count + 2 * guard) {}

    void apply(Args& p) {
        // Both destination rows always exist, but only the one of the filler's width is handed
        // out.
        p.dest = p.dest_bits == 16 ? static_cast<void*>(dest16.data() + guard)
                                   : static_cast<void*>(dest32.data() + guard);
        p.zbuffer = depth.data() + guard;
    }
    // These accessors skip the guard, so i counts pixels from the span's start.
    uint16_t& d16(size_t i) { return dest16[guard + i]; }
    uint32_t& d32(size_t i) { return dest32[guard + i]; }
    uint16_t& z(size_t i) { return depth[guard + i]; }
    // The defaulted comparison covers every element of all three vectors, so two runs match only
    // if they also left the guard bands the same.
    bool operator==(const Rows&) const = default;
};

// Texture coordinates at a constant q = 1: u texels at pixel 0 and at the span's end.
inline void set_affine(Args& p, double u0, double u1, double v0 = 0.0, double v1 = 0.0) {
    // 2^23 units per texel: u0 = 1.5 gives U0 = 12582912. Magnitudes must stay below 256 texels
    // for the product to fit an int32_t.
    const double unit = 8388608.0;  // 2^23
    p.U0 = int32_t(u0 * unit);
    p.U1 = int32_t(u1 * unit);
    p.V0 = int32_t(v0 * unit);
    p.V1 = int32_t(v1 * unit);
    // Equal W at both ends keeps q constant along the span, so u and v change linearly from pixel
    // 0 to the end.
    p.W0 = p.W1 = 1 << 30;
}

}  // namespace text_span_test
