// The segment rasterizer's edge cases, each a small table with the expected pixels written out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Graphics/Pipeline/SegmentReference.h"
#include "Graphics/Pipeline/VemoRasterMath.h"
#include "Graphics/Pipeline/VemoSegmentRasterizer.h"

namespace {

using R = VemoSegmentRasterizer;

constexpr auto kOne = vrx_BlendFunc_One;
constexpr auto kZero = vrx_BlendFunc_Zero;
constexpr auto kSrcA = vrx_BlendFunc_Src_Alpha;
constexpr auto kInvSrcA = vrx_BlendFunc_Inv_Src_Alpha;
constexpr auto kOn = vrx_ZTest_On;
constexpr auto kOff = vrx_ZTest_Off;
constexpr auto kWrite = vrx_ZWrite_On;
constexpr auto kNoWrite = vrx_ZWrite_Off;

// 0x00FE7F00: with alpha 255 each channel becomes (c * 255) >> 8, so 255 gives 254, 128 gives
// 127 and 1 gives 0, and the alpha byte is cleared.
TEST(SegmentAlphaPath, OpaqueColourLosesOneStepPerChannel) {
    const uint32_t colour = 0xFFFF8001u;
    const uint32_t expected = 0x00FE7F00u;
    struct Case {
        const char* member;
        uint32_t got;
    };
    std::vector<Case> cases;
    {
        uint32_t px = 0x12345678u;
        R::fill_color_blend32(&px, colour, 1, kSrcA, kInvSrcA);
        cases.push_back({"fill_color_blend32", px});
    }
    {
        uint32_t px = 0x12345678u;
        uint16_t z = 0xFFFF;
        R::fill_color_blend_zbuffer32(&px, colour, &z, 0, 0, 1, vrx_ZFunc_Less, kOn, kWrite, kSrcA, kInvSrcA);
        cases.push_back({"fill_color_blend_zbuffer32", px});
    }
    {
        uint32_t px = 0x12345678u;
        R::fill_color_blend_interpolation32(&px, 255 << 16, 255 << 16, 128 << 16, 1 << 16, 0, 0, 0, 0, 1, kSrcA,
                                            kInvSrcA);
        cases.push_back({"fill_color_blend_interpolation32", px});
    }
    {
        uint32_t px = 0x12345678u;
        uint16_t z = 0xFFFF;
        R::fill_color_blend_interpolation_zb32(&px, 255 << 16, 255 << 16, 128 << 16, 1 << 16, 0, 0, 0, 0, &z, 0, 0,
                                               vrx_ZFunc_Less, kOn, kNoWrite, 1, kSrcA, kInvSrcA);
        cases.push_back({"fill_color_blend_interpolation_zb32", px});
    }
    for (const Case& c : cases) EXPECT_EQ(c.got, expected) << c.member;

    // On 16-bit rows the sums are shifted by 11 and bit 15 is cleared.
    uint16_t px16 = 0x8000;
    R::fill_color_blend16(&px16, 0xFFFFFFFFu, 1, kSrcA, kInvSrcA);
    EXPECT_EQ(px16, 0x7FFF);
    px16 = 0xFFFF;
    R::fill_color_blend16(&px16, 0x80000000u, 1, kSrcA, kInvSrcA);  // (248 * 127) >> 11 = 15
    EXPECT_EQ(px16, (15 << 10) | (15 << 5) | 15);
}

// Src_Alpha/Inv_Src_Alpha against the depth buffer takes the alpha path only with the "less"
// test on; otherwise the general path writes an alpha channel and rounds its own way.
TEST(SegmentAlphaPath, PairWithOtherDepthSettingsTakesTheGeneralPath) {
    const uint32_t colour = 0xFFFF8001u, dest = 0x12345678u;
    const segment_ref::Channels g = segment_ref::general_argb(colour, dest, kSrcA, kInvSrcA);
    const uint32_t general = (g.a << 24) | (g.r << 16) | (g.g << 8) | g.b;
    ASSERT_EQ(general >> 24, 0xFFu);
    ASSERT_NE(general, 0x00FE7F00u);
    struct Case {
        vrx_ZBufferFunc zfunc;
        vrx_ZBufferTest ztest;
        uint32_t expected;
    };
    const Case cases[] = {
        {vrx_ZFunc_Less, kOn, 0x00FE7F00u},
        {vrx_ZFunc_LessEqual, kOn, general},
        {vrx_ZFunc_Always, kOn, general},
        {vrx_ZFunc_Less, kOff, general},
    };
    for (const Case& c : cases) {
        uint32_t px = dest;
        uint16_t z = 0xFFFF;
        R::fill_color_blend_zbuffer32(&px, colour, &z, 0x10000u, 0, 1, c.zfunc, c.ztest, kWrite, kSrcA, kInvSrcA);
        EXPECT_EQ(px, c.expected) << "zfunc " << c.zfunc << " ztest " << c.ztest;
        EXPECT_EQ(z, 1) << "zfunc " << c.zfunc << " ztest " << c.ztest;
    }
}

// A count of 0 (or below) touches neither pixels nor depth entries.
TEST(SegmentSpans, CountZeroWritesNothing) {
    for (VemoLong count : {0, -1, -640}) {
        std::vector<uint32_t> d32(4, 0xDEADBEEFu);
        std::vector<uint16_t> d16(4, 0xBEEF);
        std::vector<uint16_t> z(4, 0xFFFF);
        const auto before32 = d32;
        const auto before16 = d16;
        const auto beforez = z;
        R::fill_color_zbuffer32(d32.data(), 0xFFu, z.data(), 0, 0, count, vrx_ZFunc_Always, kOn, kWrite);
        R::fill_color_zbuffer16(d16.data(), 0xFFu, z.data(), 0, 0, count, vrx_ZFunc_Always, kOn, kWrite);
        R::fill_color_interpolation32(d32.data(), 0, 0, 0, 0, 0, 0, count);
        R::fill_color_interpolation16(d16.data(), 0, 0, 0, 0, 0, 0, count);
        R::fill_color_interpolation_zb32(d32.data(), 0, 0, 0, 0, 0, 0, z.data(), 0, 0, vrx_ZFunc_Always, kOn, kWrite,
                                         count);
        R::fill_color_interpolation_zb16(d16.data(), 0, 0, 0, 0, 0, 0, z.data(), 0, 0, vrx_ZFunc_Always, kOn, kWrite,
                                         count);
        for (auto bs : {kOne, kSrcA, vrx_BlendFunc_Dst_Color}) {
            const auto bd = bs == kSrcA ? kInvSrcA : kZero;
            R::fill_color_blend32(d32.data(), 0xFFu, count, bs, bd);
            R::fill_color_blend16(d16.data(), 0xFFu, count, bs, bd);
            R::fill_color_blend_zbuffer32(d32.data(), 0xFFu, z.data(), 0, 0, count, vrx_ZFunc_Less, kOn, kWrite, bs, bd);
            R::fill_color_blend_zbuffer16(d16.data(), 0xFFu, z.data(), 0, 0, count, vrx_ZFunc_Less, kOn, kWrite, bs, bd);
            R::fill_color_blend_interpolation32(d32.data(), 0, 0, 0, 0, 0, 0, 0, 0, count, bs, bd);
            R::fill_color_blend_interpolation16(d16.data(), 0, 0, 0, 0, 0, 0, 0, 0, count, bs, bd);
            R::fill_color_blend_interpolation_zb32(d32.data(), 0, 0, 0, 0, 0, 0, 0, 0, z.data(), 0, 0, vrx_ZFunc_Less,
                                                   kOn, kWrite, count, bs, bd);
            R::fill_color_blend_interpolation_zb16(d16.data(), 0, 0, 0, 0, 0, 0, 0, 0, z.data(), 0, 0, vrx_ZFunc_Less,
                                                   kOn, kWrite, count, bs, bd);
        }
        EXPECT_EQ(d32, before32) << count;
        EXPECT_EQ(d16, before16) << count;
        EXPECT_EQ(z, beforez) << count;
    }
}

// The depth settings over a span whose depth entry 0x1234 meets stored entries in front of,
// equal to and behind it.
TEST(SegmentSpans, DepthSettingsDecideEachPixel) {
    struct Case {
        vrx_ZBufferFunc zfunc;
        vrx_ZBufferTest ztest;
        vrx_ZBufferWrite zwrite;
        bool drawn[3];  // stored 0x1233 (nearer), 0x1234 (equal), 0x1235 (farther)
    };
    const Case cases[] = {
        {vrx_ZFunc_Never, kOn, kWrite, {false, false, false}},
        {vrx_ZFunc_Always, kOn, kWrite, {true, true, true}},
        {vrx_ZFunc_Less, kOn, kWrite, {false, false, true}},  // an equal stored depth fails "less"
        {vrx_ZFunc_LessEqual, kOn, kWrite, {false, true, true}},
        {vrx_ZFunc_Equal, kOn, kWrite, {false, true, false}},
        {vrx_ZFunc_GreaterEqual, kOn, kWrite, {true, true, false}},
        {vrx_ZFunc_Greater, kOn, kWrite, {true, false, false}},
        {vrx_ZFunc_NotEqual, kOn, kWrite, {true, false, true}},
        {vrx_ZBufferFunc(8), kOn, kWrite, {false, false, false}},  // unknown function: nothing
        {vrx_ZFunc_Never, kOff, kWrite, {true, true, true}},       // test off: every pixel, depth stored
        {vrx_ZFunc_Less, kOn, kNoWrite, {false, false, true}},
        {vrx_ZFunc_Less, kOff, kNoWrite, {true, true, true}},
    };
    for (const Case& c : cases) {
        for (int bits : {32, 16}) {
            for (int member = 0; member < 2; ++member) {  // flat, gouraud
                uint32_t d32[3] = {1, 1, 1};
                uint16_t d16[3] = {1, 1, 1};
                uint16_t z[3] = {0x1233, 0x1234, 0x1235};
                const VemoULong zv = 0x1234ABCDu;
                if (member == 0) {
                    bits == 32 ? R::fill_color_zbuffer32(d32, 0x00FFFFFFu, z, zv, 0, 3, c.zfunc, c.ztest, c.zwrite)
                               : R::fill_color_zbuffer16(d16, 0x00FFFFFFu, z, zv, 0, 3, c.zfunc, c.ztest, c.zwrite);
                } else {
                    const VemoLong full = 255 << 16;
                    bits == 32 ? R::fill_color_interpolation_zb32(d32, full, full, full, 0, 0, 0, z, zv, 0, c.zfunc,
                                                                  c.ztest, c.zwrite, 3)
                               : R::fill_color_interpolation_zb16(d16, full, full, full, 0, 0, 0, z, zv, 0, c.zfunc,
                                                                  c.ztest, c.zwrite, 3);
                }
                const uint16_t stored[3] = {0x1233, 0x1234, 0x1235};
                for (int i = 0; i < 3; ++i) {
                    const uint32_t px = bits == 32 ? d32[i] : d16[i];
                    const uint32_t white = bits == 32 ? 0x00FFFFFFu : 0x7FFFu;
                    EXPECT_EQ(px, c.drawn[i] ? white : 1u)
                        << "zfunc " << c.zfunc << " ztest " << c.ztest << " bits " << bits << " pixel " << i;
                    const uint16_t want_z = c.drawn[i] && c.zwrite == kWrite ? 0x1234 : stored[i];
                    EXPECT_EQ(z[i], want_z) << "zfunc " << c.zfunc << " ztest " << c.ztest << " pixel " << i;
                }
            }
        }
    }
}

TEST(SegmentSpans, DoZtestTable) {
    // Rows: zfunc 0-8; columns: new < stored, new == stored, new > stored.
    const bool table[9][3] = {
        {false, false, false}, {true, true, true},   {true, false, false},
        {true, true, false},   {false, true, false}, {false, true, true},
        {false, false, true},  {true, false, true},  {false, false, false},
    };
    const uint16_t pairs[3][2] = {{0, 1}, {0x7FFF, 0x7FFF}, {0xFFFF, 0x8000}};
    for (int f = 0; f < 9; ++f)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(R::do_ztest(pairs[k][0], pairs[k][1], vrx_ZBufferFunc(f), kOn), table[f][k]) << f << " " << k;
            EXPECT_TRUE(R::do_ztest(pairs[k][0], pairs[k][1], vrx_ZBufferFunc(f), kOff));
            EXPECT_TRUE(R::do_ztest(pairs[k][0], pairs[k][1], vrx_ZBufferFunc(f), vrx_ZBufferTest(2)));
        }
}

// Gouraud channels: the integer part of each 16.16 value, stepped after every pixel; the plain
// members write alpha 0 (bit 15 clear). Channels that step outside 0-255 stay at the limit.
TEST(SegmentSpans, GouraudChannelsStepAndStayInRange) {
    uint32_t d32[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    R::fill_color_interpolation32(d32, (10 << 16) | 0x8000, 254 << 16, 1 << 16, 1 << 16, 1 << 16, -(1 << 16), 4);
    EXPECT_EQ(d32[0], 0x000AFE01u);
    EXPECT_EQ(d32[1], 0x000BFF00u);
    EXPECT_EQ(d32[2], 0x000CFF00u);  // green 256 and blue -1 are held at 255 and 0
    EXPECT_EQ(d32[3], 0x000DFF00u);

    uint16_t d16[2] = {0xFFFF, 0xFFFF};
    R::fill_color_interpolation16(d16, 255 << 16, 8 << 16, 7 << 16, 0, 0, 0, 2);
    EXPECT_EQ(d16[0], (31 << 10) | (1 << 5) | 0);
    EXPECT_EQ(d16[1], d16[0]);
}

// Bit 15 of 16-bit pixels: plain writes clear it, the general path sets it from alpha 128, fills
// read it as alpha 255 or 0 and lines read it as 0.
TEST(SegmentSpans, SixteenBitAlphaBit) {
    uint16_t z = 0xFFFF;
    uint16_t px = 0x0000;
    R::fill_color_zbuffer16(&px, 0xFFFFFFFFu, &z, 0, 0, 1, vrx_ZFunc_Less, kOn, kWrite);
    EXPECT_EQ(px, 0x7FFF);

    struct Case {
        uint32_t colour;
        uint16_t expected;
    };
    for (const Case& c : {Case{0x80FFFFFFu, 0xFFFF}, Case{0x7FFFFFFFu, 0x7FFF}, Case{0xFF000000u, 0x8000}}) {
        px = 0x1234;
        R::fill_color_blend16(&px, c.colour, 1, kOne, kZero);
        EXPECT_EQ(px, c.expected) << std::hex << c.colour;
    }

    // Zero/One keeps the destination as the path reads it.
    const uint16_t dest = 0x8000 | (3 << 10) | (9 << 5) | 17;
    px = dest;
    R::fill_color_blend16(&px, 0xFFFFFFFFu, 1, kZero, vrx_BlendFunc_One);
    EXPECT_EQ(px, dest);
    uint16_t row[2] = {dest, dest};
    R::draw_line_16(row, 4, 0, 0, 0, 0, 0xFFFFFFFFu, kZero, vrx_BlendFunc_One);
    EXPECT_EQ(row[0], dest & 0x7FFF);
    EXPECT_EQ(row[1], dest);

    // The 16-bit alpha path clears it too.
    px = 0xFFFF;
    R::fill_color_blend16(&px, 0x00000000u, 1, kSrcA, kInvSrcA);
    EXPECT_EQ(px & 0x8000, 0);
}

// A buffer of w x h pixels for the line tables, with the colour 0 everywhere.
struct Canvas32 {
    int32_t w, h;
    std::vector<uint32_t> px;
    std::vector<uint16_t> z;
    Canvas32(int32_t width, int32_t height)
        : w(width), h(height), px(size_t(width) * size_t(height), 0u), z(size_t(width) * size_t(height), 0xFFFF) {}
    int drawn() const {
        int n = 0;
        for (uint32_t p : px) n += p != 0;
        return n;
    }
    uint32_t at(int32_t x, int32_t y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
    uint16_t z_at(int32_t x, int32_t y) const { return z[size_t(y) * size_t(w) + size_t(x)]; }
};

// A line of n steps draws n + 1 pixels, its two end points included.
TEST(SegmentLines, NStepsDrawNPlusOnePixels) {
    struct Case {
        int32_t x1, y1, x2, y2;
        int pixels;
    };
    const Case cases[] = {
        {10, 5, 3, 5, 8},    // right to left: 10 down to 3
        {5, 5, 5, 5, 1},     // a point
        {0, 0, 1, 0, 2},     // one step
        {0, 1, 1, 0, 2},     // one diagonal step
        {2, 9, 9, 2, 8},     // diagonal
        {3, 0, 5, 20, 21},   // steep
        {0, 0, 40, 7, 41},   // shallow
        {40, 20, 0, 0, 41},  // shallow backwards
    };
    for (const Case& c : cases) {
        Canvas32 canvas(48, 24);
        R::draw_line_32(canvas.px.data(), 48 * 4, c.x1, c.y1, c.x2, c.y2, 0xFF102030u, kOne, kZero);
        EXPECT_EQ(canvas.drawn(), c.pixels) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
        EXPECT_EQ(canvas.at(c.x1, c.y1), 0xFF102030u);
        EXPECT_EQ(canvas.at(c.x2, c.y2), 0xFF102030u);
    }
    Canvas32 canvas(48, 24);
    R::draw_line_32(canvas.px.data(), 48 * 4, 10, 5, 3, 5, 0xFF102030u, kOne, kZero);
    for (int32_t x = 3; x <= 10; ++x) EXPECT_EQ(canvas.at(x, 5), 0xFF102030u) << x;
}

// The depth steps by Z / n with the longer axis and ends near the second end point's depth,
// whichever end comes first.
TEST(SegmentLines, DepthStepsByTotalOverSteps) {
    struct Case {
        int32_t x1, y1, x2, y2;
        float z1, z2;
    };
    const Case cases[] = {
        {0, 0, 40, 3, 0.25f, 0.75f},
        {40, 3, 0, 0, 0.25f, 0.75f},
        {0, 0, 40, 3, 0.75f, 0.25f},
        {2, 0, 5, 23, 0.25f, 0.75f},  // steep: the depth moves with the rows
        {7, 7, 7, 7, 0.5f, 0.9f},     // a point keeps its first depth
    };
    for (const Case& c : cases) {
        Canvas32 canvas(48, 24);
        R::draw_line_zb32(canvas.px.data(), 48 * 4, c.x1, c.y1, c.z1, c.x2, c.y2, c.z2, 0xFFFFFFFFu, kOne, kZero,
                          canvas.z.data(), 48 * 2, vrx_ZFunc_Less, kOn, kWrite);
        const int32_t dx = c.x2 - c.x1, dy = c.y2 - c.y1;
        const int32_t n = std::max(std::abs(dx), std::abs(dy));
        const uint32_t z0 = uint32_t(int32_t(double(c.z1) * 2147483648.0));
        const int32_t step = n ? int32_t(double(c.z2 - c.z1) * 2147483648.0) / n : 0;
        EXPECT_EQ(canvas.z_at(c.x1, c.y1), uint16_t(z0 >> 16));
        const uint32_t z_end = z0 + uint32_t(step) * uint32_t(n);
        EXPECT_EQ(canvas.z_at(c.x2, c.y2), uint16_t(z_end >> 16));
        const int want = int(double(n ? c.z2 : c.z1) * 32768.0);
        EXPECT_NEAR(canvas.z_at(c.x2, c.y2), want, 1) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
}

// Rows longer than 32767 bytes (8200 pixels of 32 bits) keep their full row step.
TEST(SegmentLines, WideRowsKeepTheirRowStep) {
    const int32_t w = 8200, h = 3;
    std::vector<uint32_t> px(size_t(w) * h, 0u);
    std::vector<uint16_t> z(size_t(w) * h, 0xFFFF);
    R::draw_line_zb32(px.data(), w * 4, 5, 2, 0.5f, 6, 0, 0.5f, 0x01020304u, kOne, kZero, z.data(), uint32_t(w) * 2,
                      vrx_ZFunc_Less, kOn, kWrite);
    int drawn = 0;
    for (uint32_t p : px) drawn += p != 0;
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(px[size_t(2) * w + 5], 0x01020304u);
    EXPECT_EQ(px[size_t(0) * w + 6], 0x01020304u);
    EXPECT_EQ(z[size_t(0) * w + 6], 0x4000);
    EXPECT_EQ(z[size_t(2) * w + 5], 0x4000);
}

}  // namespace
