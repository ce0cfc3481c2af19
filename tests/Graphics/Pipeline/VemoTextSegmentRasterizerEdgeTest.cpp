// The textured span fillers' edge cases as tables of concrete values.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "Graphics/Pipeline/TextSpanReference.h"
#include "Graphics/Pipeline/TextSpanTestTools.h"
#include "Graphics/Pipeline/VemoTextSegmentRasterizer.h"

using namespace text_span_test;

namespace {

// Runs one filler on the given rows; the reference must agree on every case here too.
Rows run(const std::string& name, Args p, const Texture& texture, Rows rows) {
    const Filler& f = filler(name);
    set_kind(p, f);
    Rows expected = rows;
    texture.apply(p);
    expected.apply(p);
    text_span_ref::fill(p);
    rows.apply(p);
    f.call(p);
    EXPECT_EQ(rows, expected) << name << ": the filler and the reference disagree";
    return rows;
}

// A one-texel texture (every coordinate reads it).
Texture single(bool t16, uint32_t texel) {
    Texture t(t16, 0, 0);
    t.set(0, 0, texel);
    return t;
}

Args flat(uint16_t a, uint16_t r, uint16_t g, uint16_t b, uint16_t s = 0) {
    Args p;
    set_affine(p, 0, 1);
    p.fa = a, p.fr = r, p.fg = g, p.fb = b, p.fsr = p.fsg = p.fsb = s;
    return p;
}

Args depth(Args p, uint32_t z, int32_t zfunc, int32_t ztest, int32_t zwrite) {
    p.z = z, p.dz = 0, p.zfunc = zfunc, p.ztest = ztest, p.zwrite = zwrite;
    return p;
}

}  // namespace

TEST(VemoTextSegmentRasterizerEdges, CountZeroReadsAndWritesNothing) {
    for (const Filler& f : fillers()) {
        Rows rows(0);
        for (size_t i = 0; i < rows.depth.size(); ++i)
            rows.dest16[i] = 0x1234, rows.dest32[i] = 0x12345678, rows.depth[i] = 7;
        const Rows before = rows;
        Args p;
        set_kind(p, f);
        rows.apply(p);
        p.texels = nullptr;  // nothing may be read
        p.count = 0;
        p.blend_src = 2, p.blend_dst = 3, p.zfunc = 1, p.ztest = 1, p.zwrite = 1;
        f.call(p);
        EXPECT_EQ(rows, before) << f.name;
    }
}

// u runs from 0 at q = 1 to 64 texels at q = 1/2 (a perspective span): a span shorter than 8
// divides at both ends and steps linearly; a block of 8 steps linearly to its own division, and
// the pixel after a block starts exactly on the division (pixel 8 of 9 reads 51 = 51.2 texels,
// the true perspective value, where the block's line would give 48).
TEST(VemoTextSegmentRasterizerEdges, CountsOneToNineDivideAtTheBlockAndTailEnds) {
    const std::vector<std::vector<uint32_t>> columns = {
        {0},
        {0, 32},
        {0, 21, 42},
        {0, 16, 32, 48},
        {0, 12, 25, 38, 51},
        {0, 10, 21, 31, 42, 53},
        {0, 9, 18, 27, 36, 45, 54},
        {0, 8, 16, 24, 32, 40, 48, 56},
        {0, 6, 12, 19, 25, 31, 38, 44, 51},
    };
    for (bool t16 : {false, true}) {
        Texture texture(t16, 7, 0);  // 128 texels, each holding its column
        for (uint32_t x = 0; x < 128; ++x) texture.set(x, 0, t16 ? 0x8000u | x : 0xFF000000u | x);
        for (size_t n = 1; n <= columns.size(); ++n) {
            Args p;
            p.count = int32_t(n);
            p.U0 = 0, p.W0 = 1 << 30;
            p.U1 = 1 << 28, p.W1 = 1 << 29;  // 64 texels times q = 1/2
            Rows rows(n);
            rows = run(t16 ? "t16_fill_text_flat_nomod_16" : "fill_text_flat_nomod_32", p, texture, rows);
            for (size_t i = 0; i < n; ++i) {
                const uint32_t column = t16 ? rows.d16(i) & 0x7FFFu : rows.d32(i) & 0xFFFFu;
                EXPECT_EQ(column, columns[n - 1][i])
                    << "count " << n << " pixel " << i << (t16 ? " t16" : "");
            }
            EXPECT_EQ(rows.dest16[Rows::guard + n], 0u);
            EXPECT_EQ(rows.dest32[Rows::guard + n], 0u);
        }
    }
}

// Coordinates wrap in both directions through the masks; the division truncates toward zero,
// so only a quarter texel below 0 reaches the last column.
TEST(VemoTextSegmentRasterizerEdges, CoordinatesWrapAroundTheTexture) {
    struct Case {
        double u, v;
        uint32_t column, row;
    } cases[] = {
        {-0.25, 0.0, 15, 0}, {0.0, -0.25, 0, 7}, {-0.25, -0.25, 15, 7}, {16.0, 0.0, 0, 0},
        {0.0, 8.0, 0, 0},    {-0.2, 0.0, 0, 0},  {15.75, 7.75, 15, 7},  {-16.0, -8.0, 0, 0},
        {33.5, 17.0, 1, 1},  {-1.0, 0, 15, 0},
    };
    Texture texture(false, 4, 3);  // 16 x 8
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) texture.set(x, y, (y << 8) | x);
    for (const Case& c : cases) {
        Args p;
        p.count = 1;
        set_affine(p, c.u, c.u + 1.0, c.v, c.v);
        const Rows rows = run("fill_text_flat_nomod_32", p, texture, Rows(1));
        EXPECT_EQ(rows.dest32[Rows::guard], (c.row << 8) | c.column) << c.u << ", " << c.v;
    }
}

// Modulation: ((t * k) >> 8) + s, the sum read as unsigned 16-bit and capped at 255.
TEST(VemoTextSegmentRasterizerEdges, ModulatedChannelsAreCappedAfterTheSpecularSum) {
    struct Case {
        uint32_t texel;
        uint16_t colour, specular;
        uint32_t channel;
    } cases[] = {
        {255, 255, 10, 255},  // 254 + 10
        {255, 255, 0, 254},  {100, 255, 0, 99},  {255, 255, 255, 255},
        {0, 0, 0, 0},        {255, 0, 200, 200}, {128, 128, 1, 65},
    };
    for (const Case& c : cases) {
        Args p = flat(255, c.colour, c.colour, c.colour, c.specular);
        p.count = 1;
        const uint32_t texel = 0xFF000000u | (c.texel << 16) | (c.texel << 8) | c.texel;
        const Rows rows = run("fill_text_flat_32", p, single(false, texel), Rows(1));
        EXPECT_EQ(rows.dest32[Rows::guard], (c.channel << 16) | (c.channel << 8) | c.channel)
            << c.texel << " " << c.colour << " " << c.specular;
    }
    // A generic integer part below 0 that makes the sum negative reads as unsigned: full.
    Args p;
    set_affine(p, 0, 1);
    p.count = 1;
    p.a = p.r = p.g = p.b = 255 << 16;
    p.sr = p.sg = p.sb = -(1 << 16);
    const Rows rows = run("fill_text_generic_32", p, single(false, 0xFF000000u), Rows(1));
    EXPECT_EQ(rows.dest32[Rows::guard], 0x00FFFFFFu);
}

// A 5-bit field widens to 248: under a colour of 255 it comes out one step lower.
TEST(VemoTextSegmentRasterizerEdges, Texel248UnderColour255Gives247) {
    Args p = flat(255, 255, 255, 255);
    p.count = 1;
    Rows rows = run("t16_fill_text_flat_32", p, single(true, 0x7FFF), Rows(1));
    EXPECT_EQ(rows.dest32[Rows::guard], 0x00F7F7F7u);
    rows = run("t16_fill_text_flat_16", p, single(true, 0xFFFF), Rows(1));
    EXPECT_EQ(rows.dest16[Rows::guard], uint16_t((30 << 10) | (30 << 5) | 30));
    rows = run("t16_fill_text_flat_16", p, single(true, 0x0421), Rows(1));  // every field 1
    EXPECT_EQ(rows.dest16[Rows::guard], 0u);
    p.fsr = p.fsg = p.fsb = 255;
    rows = run("t16_fill_text_flat_16", p, single(true, 0xFFFF), Rows(1));
    EXPECT_EQ(rows.dest16[Rows::guard], 0x7FFFu);
    rows = run("t16_fill_text_flat_32", p, single(true, 0x7FFF), Rows(1));
    EXPECT_EQ(rows.dest32[Rows::guard], 0x00FFFFFFu);
}

// The plain path of the unmodulated fillers: texels of the row's own format are stored as they
// are; others are converted with a destination alpha of zero.
TEST(VemoTextSegmentRasterizerEdges, UnmodulatedPlainWrites) {
    struct Case {
        const char* filler;
        uint32_t texel;
        uint32_t written;
    } cases[] = {
        {"t16_fill_text_flat_nomod_16", 0x7FFF, 0x7FFF},
        {"t16_fill_text_flat_nomod_16", 0x8000, 0x8000},
        {"t16_fill_text_flat_nomod_zb16", 0xFFFF, 0xFFFF},
        {"t16_fill_text_flat_nomod_32", 0x8000, 0},
        {"t16_fill_text_flat_nomod_32", 0xFFFF, 0x00F8F8F8},
        {"t16_fill_text_flat_nomod_zb32", 0x7FFF, 0x00F8F8F8},
        {"fill_text_flat_nomod_16", 0xFFFFFFFF, 0x7FFF},
        {"fill_text_flat_nomod_zb16", 0x80FF4020, (31 << 10) | (8 << 5) | 4},
        {"fill_text_flat_nomod_16", 0xFF070707, 0},
        {"fill_text_flat_nomod_32", 0x80FF4020, 0x80FF4020},
        {"fill_text_flat_nomod_zb32", 0x00123456, 0x00123456},
    };
    for (const Case& c : cases) {
        const Filler& f = filler(c.filler);
        Args p;
        set_affine(p, 0, 1);
        p = depth(p, 0x10000, 2, 1, 1);
        p.count = 1;
        Rows rows(1);
        rows.z(0) = 0xFFFF;
        rows = run(c.filler, p, single(f.t16, c.texel), rows);
        const uint32_t written = f.dest_bits == 16 ? rows.d16(0) : rows.d32(0);
        EXPECT_EQ(written, c.written) << c.filler << " " << std::hex << c.texel;
        if (f.zb) {
            EXPECT_EQ(rows.z(0), 1u) << c.filler;
        }
    }
}

// The alpha path: an opaque texel under an alpha of 255 mixes with 254; an unmodulated opaque
// texel with 255; a transparent texel skips 16-bit rows (after the depth store) and mixes with
// 0 into 32-bit rows, (d * 255) >> 8.
TEST(VemoTextSegmentRasterizerEdges, AlphaPathMixes) {
    struct Case {
        const char* filler;
        uint32_t texel;
        uint16_t alpha;  // flat colour alpha (colour 255, no specular)
        uint32_t before;
        uint32_t after;
    } cases[] = {
        // 32-bit rows
        {"fill_text_flat_zb32", 0xFF804020, 255, 0xFF000000, 0x007E3E1E},  // (c * 254) >> 8 of 127, 63, 31
        {"fill_text_flat_nomod_zb32", 0xFFFF0000, 0, 0x00000000, 0x00FE0000},
        {"fill_text_flat_nomod_zb32", 0x00FFFFFF, 0, 0xFF204060, 0x001F3F5F},
        {"fill_text_flat_nomod_32", 0x00000000, 0, 0xFFFFFF01, 0x00FEFE00},
        {"t16_fill_text_flat_nomod_zb32", 0x7FFF, 0, 0xFF204060, 0x001F3F5F},
        {"t16_fill_text_flat_nomod_zb32", 0xFFFF, 0, 0xFF000000, 0x00F7F7F7},
        {"t16_fill_text_flat_zb32", 0xFC00, 128, 0x00000000, 0x007A0000},  // A = 127, red 247 -> 122
        // 16-bit rows: a transparent texel leaves the colour, bit 15 included
        {"t16_fill_text_flat_nomod_zb16", 0x7FFF, 0, 0x8421, 0x8421},
        {"fill_text_flat_nomod_zb16", 0x00FFFFFF, 0, 0x8421, 0x8421},
        {"fill_text_flat_zb16", 0x00FFFFFF, 255, 0xFFFF, 0xFFFF},
        {"t16_fill_text_flat_nomod_zb16", 0xFFFF, 0, 0x0000, (30 << 10) | (30 << 5) | 30},
        {"t16_fill_text_flat_zb16", 0xFFFF, 0, 0xFFFF, (30 << 10) | (30 << 5) | 30},  // A = 0: (d*255)>>11
        {"fill_text_flat_nomod_zb16", 0xFFFFFFFF, 0, 0xFFFF, 0x7FFF},  // (255*255)>>8 = 254 -> 31
    };
    for (const Case& c : cases) {
        const Filler& f = filler(c.filler);
        Args p = depth(flat(c.alpha, 255, 255, 255), 0x50000, 2, 1, 1);
        p.count = 1;
        p.blend_src = 6, p.blend_dst = 7;
        Rows rows(1);
        rows.z(0) = 9;
        if (f.dest_bits == 16)
            rows.d16(0) = uint16_t(c.before);
        else
            rows.d32(0) = c.before;
        rows = run(c.filler, p, single(f.t16, c.texel), rows);
        const uint32_t after = f.dest_bits == 16 ? rows.d16(0) : rows.d32(0);
        EXPECT_EQ(after, c.after) << c.filler << " " << std::hex << c.texel;
        if (f.zb) {
            EXPECT_EQ(rows.z(0), 5u) << c.filler << ": the depth is stored whatever the texel";
        }
    }
}

// The inline "less" test: an equal stored depth keeps both the pixel and the entry.
TEST(VemoTextSegmentRasterizerEdges, EqualStoredDepthFailsTheInlineTest) {
    for (const char* name :
         {"fill_text_flat_nomod_zb32", "t16_fill_text_flat_zb16", "fill_text_generic_zb16"}) {
        for (int32_t src : {1, 6}) {
            Args p = depth(flat(255, 255, 255, 255), 0x0007FFFF, 2, 1, 1);
            p.a = p.r = p.g = p.b = 255 << 16;
            p.count = 2;
            p.blend_src = src, p.blend_dst = src == 1 ? 0 : 7;
            Rows rows(2);
            rows.z(0) = 7, rows.z(1) = 8;
            rows.d16(0) = rows.d16(1) = 0x1234, rows.d32(0) = rows.d32(1) = 0x12345678;
            rows = run(name, p, single(filler(name).t16, 0xFFFFFFFF), rows);
            EXPECT_EQ(rows.z(0), 7u) << name;
            EXPECT_EQ(filler(name).dest_bits == 16 ? rows.d16(0) : rows.d32(0),
                      filler(name).dest_bits == 16 ? 0x1234u : 0x12345678u)
                << name;
            EXPECT_EQ(rows.z(1), 7u) << name << ": the next pixel passes";
        }
    }
}

// One and Zero with zwrite 0 take the general path: the same colour, no depth store, and the
// destination alpha receives the source alpha.
TEST(VemoTextSegmentRasterizerEdges, OneZeroWithoutDepthWriteTakesTheGeneralPath) {
    struct Case {
        const char* filler;
        uint32_t texel;
        uint32_t plain;    // zwrite 1: the plain path
        uint32_t general;  // zwrite 0
    } cases[] = {
        {"fill_text_flat_zb32", 0xFF804020, 0x007F3F1F, 0xFE7F3F1F},
        {"fill_text_flat_nomod_zb32", 0x80FF4020, 0x80FF4020, 0x80FF4020},
        {"t16_fill_text_flat_nomod_zb32", 0xFFFF, 0x00F8F8F8, 0xFFF8F8F8},
        {"t16_fill_text_flat_nomod_zb32", 0x7FFF, 0x00F8F8F8, 0x00F8F8F8},
        {"t16_fill_text_flat_zb16", 0xFFFF, 0x7BDE, 0xFBDE},  // A = 254 sets bit 15
        {"t16_fill_text_flat_nomod_zb16", 0x8421, 0x8421, 0x8421},
        {"fill_text_flat_zb16", 0x7FFFFFFF, 0x7FFF, 0x7FFF},  // A = 126: bit 15 stays clear
    };
    for (const Case& c : cases) {
        const Filler& f = filler(c.filler);
        for (int32_t zwrite : {1, 0}) {
            Args p = depth(flat(255, 255, 255, 255), 0x30000, 2, 1, zwrite);
            p.count = 1;
            Rows rows(1);
            rows.z(0) = 100;
            rows = run(c.filler, p, single(f.t16, c.texel), rows);
            const uint32_t written = f.dest_bits == 16 ? rows.d16(0) : rows.d32(0);
            EXPECT_EQ(written, zwrite ? c.plain : c.general) << c.filler << " zwrite " << zwrite;
            EXPECT_EQ(rows.z(0), zwrite ? 3u : 100u) << c.filler << " zwrite " << zwrite;
        }
    }
}

// 16-bit rows are read with alpha 0 by the factor functions, whatever bit 15 holds.
TEST(VemoTextSegmentRasterizerEdges, SixteenBitRowsReadDestinationAlphaAsZero) {
    for (const char* name : {"fill_text_flat_16", "t16_fill_text_flat_nomod_zb16"}) {
        Args p = depth(flat(255, 255, 255, 255), 0, 1, 1, 0);
        p.count = 1;
        p.blend_src = 0, p.blend_dst = 9;  // Zero, Inv_Dst_Alpha: the destination kept whole
        Rows rows(1);
        rows.d16(0) = 0xD6B5;
        rows = run(name, p, single(filler(name).t16, 0xFFFFFFFF), rows);
        EXPECT_EQ(rows.d16(0), 0x56B5u) << name << ": colour kept, alpha bit cleared";
        p.blend_dst = 8;  // Dst_Alpha: nothing of the destination
        rows.d16(0) = 0xD6B5;
        rows = run(name, p, single(filler(name).t16, 0xFFFFFFFF), rows);
        EXPECT_EQ(rows.d16(0), 0u) << name;
    }
    // 32-bit rows keep their alpha byte for the factors: One/One adds bytes, alpha included.
    Args p;
    set_affine(p, 0, 1);
    p.count = 1;
    p.blend_src = 1, p.blend_dst = 1;
    Rows rows(1);
    rows.d32(0) = 0x40C01020;
    rows = run("fill_text_flat_nomod_32", p, single(false, 0x80604010), rows);
    EXPECT_EQ(rows.d32(0), 0xC0FF5030u);
}

// The two texel formats share argument lists, and a 32-bit texture holding the widened 16-bit
// texels gives the same rows under the same arguments (the unmodulated plain copy aside).
TEST(VemoTextSegmentRasterizerEdges, SixteenAndThirtyTwoBitTexelFillersTakeTheSameArguments) {
    using R = VemoTextSegmentRasterizer;
    static_assert(
        std::is_same_v<decltype(&R::fill_text_generic_zb16), decltype(&R::t16_fill_text_generic_zb16)>);
    static_assert(std::is_same_v<decltype(&R::fill_text_flat_zb16), decltype(&R::t16_fill_text_flat_zb16)>);
    static_assert(
        std::is_same_v<decltype(&R::fill_text_flat_nomod_zb16), decltype(&R::t16_fill_text_flat_nomod_zb16)>);
    static_assert(std::is_same_v<decltype(&R::fill_text_generic_16), decltype(&R::t16_fill_text_generic_16)>);
    static_assert(std::is_same_v<decltype(&R::fill_text_flat_16), decltype(&R::t16_fill_text_flat_16)>);
    static_assert(
        std::is_same_v<decltype(&R::fill_text_flat_nomod_16), decltype(&R::t16_fill_text_flat_nomod_16)>);
    static_assert(
        std::is_same_v<decltype(&R::fill_text_generic_zb32), decltype(&R::t16_fill_text_generic_zb32)>);
    static_assert(std::is_same_v<decltype(&R::fill_text_flat_zb32), decltype(&R::t16_fill_text_flat_zb32)>);
    static_assert(
        std::is_same_v<decltype(&R::fill_text_flat_nomod_zb32), decltype(&R::t16_fill_text_flat_nomod_zb32)>);
    static_assert(std::is_same_v<decltype(&R::fill_text_generic_32), decltype(&R::t16_fill_text_generic_32)>);
    static_assert(std::is_same_v<decltype(&R::fill_text_flat_32), decltype(&R::t16_fill_text_flat_32)>);
    static_assert(
        std::is_same_v<decltype(&R::fill_text_flat_nomod_32), decltype(&R::t16_fill_text_flat_nomod_32)>);

    std::mt19937 gen(1234);
    Texture t16(true, 3, 3), t32(false, 3, 3);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint32_t t = gen() & 0xFFFF;
            t16.set(x, y, t);
            t32.set(x, y,
                    ((t & 0x8000) ? 0xFF000000u : 0u) | (((t >> 7) & 0xF8) << 16) | (((t >> 2) & 0xF8) << 8) |
                        ((t << 3) & 0xF8));
        }
    }
    const int32_t pairs[][2] = {{1, 0}, {6, 7}, {3, 4}, {1, 1}};
    for (const Filler& f : fillers()) {
        if (!f.t16) continue;
        const std::string twin = std::string(f.name).substr(4);
        for (const auto& pair : pairs) {
            if (f.mod == Mod::None && pair[0] == 1 && pair[1] == 0) continue;
            Args p;
            p.count = 37;
            p.U0 = int32_t(gen()), p.V0 = int32_t(gen()), p.U1 = int32_t(gen()), p.V1 = int32_t(gen());
            p.W0 = int32_t(gen() >> 1), p.W1 = int32_t(gen() >> 1);
            p.a = 200 << 16, p.r = 40 << 16, p.g = 255 << 16, p.b = 128 << 16, p.dr = 3 << 16,
            p.da = -(1 << 16);
            p.sr = 5 << 16, p.dsg = 1 << 15;
            p.fa = 180, p.fr = 255, p.fg = 90, p.fb = 3, p.fsb = 20;
            p = depth(p, 0x4000000, 2, 1, 1);
            p.dz = 0x8000;
            p.blend_src = pair[0], p.blend_dst = pair[1];
            Rows rows(37);
            for (size_t i = 0; i < rows.depth.size(); ++i)
                rows.depth[i] = uint16_t(gen()), rows.dest16[i] = uint16_t(gen()), rows.dest32[i] = gen();
            const Rows from16 = run(f.name, p, t16, rows);
            const Rows from32 = run(twin, p, t32, rows);
            EXPECT_EQ(from16, from32)
                << f.name << " and " << twin << " factors " << pair[0] << "/" << pair[1];
        }
    }
}

// The perspective division never traps: a divisor W >> 9 of 0 gives 0, one of -1 the wrapping
// negation (INT32_MIN stays INT32_MIN); every other quotient is the truncated one.
TEST(VemoTextSegmentRasterizerEdges, PerspectiveDivisionIsGuarded) {
    struct Case {
        int32_t U, W;
        uint32_t column;
    } cases[] = {
        {123456789, 0, 0},
        {-5, 511, 0},
        {INT32_MAX, 100, 0},
        {-12, -1, 3},
        {-12, -512, 3},
        {INT32_MIN, -1, 0},
        {INT32_MIN, -512, 0},
        {12 << 23, 1 << 30, 12},
        {-(12 << 23), -(1 << 30), 12},
        {(3 << 2) + 1, 512, 3},
        {INT32_MIN, 1 << 30, 0},
    };
    Texture texture(false, 6, 0);  // 64 texels, each holding its column
    for (uint32_t x = 0; x < 64; ++x) texture.set(x, 0, x);
    for (const Case& c : cases) {
        for (int32_t count : {1, 9}) {
            Args p;
            p.count = count;
            p.U0 = p.U1 = c.U;
            p.W0 = p.W1 = c.W;
            Rows rows = run("fill_text_flat_nomod_32", p, texture, Rows(size_t(count)));
            EXPECT_EQ(rows.d32(0), c.column) << c.U << " / (" << c.W << " >> 9), count " << count;
        }
    }
}
