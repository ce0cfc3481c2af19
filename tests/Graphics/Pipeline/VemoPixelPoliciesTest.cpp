/*
 * Checks the pixel policies that the span, segment, line and blit kernels share against tables and
 * the segment_ref reference functions. The path choice is read from a case table, the depth mask
 * is compared exhaustively with the reference depth test, the span walker is traced over three
 * entries, and the 16-bit conversions, alpha mixes and general blend path are compared
 * exhaustively or over seeded random inputs. The tests share no state, and each generator has a
 * fixed seed, so a failing input repeats from run to run.
 */
#include "Graphics/Pipeline/VemoPixelPolicies.h"

#include <gtest/gtest.h>

#include <random>

#include "Graphics/Pipeline/SegmentReference.h"

namespace {

// Short aliases keep each row of the case table on one line.
constexpr auto kOne = vrx_BlendFunc_One;
constexpr auto kZero = vrx_BlendFunc_Zero;
constexpr auto kSrcA = vrx_BlendFunc_Src_Alpha;
constexpr auto kInvSrcA = vrx_BlendFunc_Inv_Src_Alpha;
constexpr auto kDstC = vrx_BlendFunc_Dst_Color;
constexpr auto kLess = vrx_ZFunc_Less;
constexpr auto kLessEq = vrx_ZFunc_LessEqual;
constexpr auto kOn = vrx_ZTest_On;
constexpr auto kOff = vrx_ZTest_Off;
constexpr auto kW = vrx_ZWrite_On;
constexpr auto kNoW = vrx_ZWrite_Off;

// Each row gives a kernel, whether a depth buffer is bound, a blend pair, depth settings and the
// path vrf_choose_path must pick. The rows pin the boundaries: for a textured span with depth,
// One/Zero under Less with test and write on is Plain, but the same row with writing off falls to
// General.
TEST(PixelPolicies, PathChoiceOfEveryKernelFamily) {
    using K = VemoKernel;
    using P = VemoPixelPath;
    // One expectation: the inputs of vrf_choose_path in call order, then the path it must return.
    struct Case {
        K kernel;
        bool depth;
        vrx_BlendFunc src, dst;
        vrx_ZBufferFunc zfunc;
        vrx_ZBufferTest ztest;
        vrx_ZBufferWrite zwrite;
        P expected;
    };
    const Case cases[] = {
        {K::SegmentPlain, true, kSrcA, kInvSrcA, kLessEq, kOff, kNoW, P::Plain},
        {K::SegmentBlend, false, kSrcA, kInvSrcA, kLessEq, kOn, kW, P::Alpha},
        {K::SegmentBlend, false, kOne, kZero, kLess, kOn, kW, P::General},
        {K::SegmentBlend, true, kSrcA, kInvSrcA, kLess, kOn, kNoW, P::Alpha},
        {K::SegmentBlend, true, kSrcA, kInvSrcA, kLessEq, kOn, kW, P::General},  // the pair with zfunc 3
        {K::SegmentBlend, true, kSrcA, kInvSrcA, kLess, kOff, kW, P::General},
        {K::SegmentBlend, true, kOne, kZero, kLess, kOn, kW, P::General},
        {K::Line, false, kOne, kZero, kLess, kOn, kW, P::Plain},
        {K::Line, true, kOne, kZero, kLessEq, kOff, kNoW, P::Plain},
        {K::Line, false, kSrcA, kInvSrcA, kLess, kOn, kW, P::General},  // lines have no alpha path
        {K::TexturedSpan, false, kOne, kZero, kLessEq, kOff, kNoW, P::Plain},
        {K::TexturedSpan, false, kSrcA, kInvSrcA, kLessEq, kOff, kNoW, P::Alpha},
        {K::TexturedSpan, false, kDstC, kZero, kLess, kOn, kW, P::General},
        {K::TexturedSpan, true, kOne, kZero, kLess, kOn, kW, P::Plain},
        {K::TexturedSpan, true, kOne, kZero, kLess, kOn, kNoW, P::General},  // One/Zero with zwrite 0
        {K::TexturedSpan, true, kOne, kZero, kLessEq, kOn, kW, P::General},
        {K::TexturedSpan, true, kSrcA, kInvSrcA, kLess, kOn, kNoW, P::Alpha},
        {K::TexturedSpan, true, kSrcA, kInvSrcA, kLess, kOff, kW, P::General},
        {K::RasterBlit, false, kOne, kZero, kLessEq, kOff, kNoW, P::Plain},
        {K::RasterBlit, false, kSrcA, kInvSrcA, kLess, kOn, kW, P::Alpha},
        {K::RasterBlit, true, kOne, kZero, kLess, kOn, kNoW, P::Plain},
        {K::RasterBlit, true, kOne, kZero, vrx_ZFunc_Always, kOn, kW, P::General},
        {K::RasterBlit, true, kSrcA, kInvSrcA, kLess, kOff, kW, P::General},
        {K::RasterBlit, true, kDstC, kOne, kLess, kOn, kW, P::General},
    };
    // The row index is streamed into each failure so a mismatch names its row of the table.
    int row = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(vrf_choose_path(c.kernel, c.depth, c.src, c.dst, c.zfunc, c.ztest, c.zwrite), c.expected)
            << "row " << row;
        ++row;
    }
}

// The depth mask gives do_ztest's answer for every function, test value and ordering.
TEST(PixelPolicies, DepthRulesAgreeWithTheDepthTest) {
    // The values cover both ends and both sides of 0x7FFF/0x8000, where a signed or off-by-one
    // comparison would part from the reference.
    const uint16_t values[] = {0, 1, 2, 0x7FFE, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    // zfunc -1 and 9 and ztest 2 lie outside the ranges the blitter test sweeps, so the mask must
    // agree with the reference on such values too.
    for (int zfunc = -1; zfunc <= 9; ++zfunc)
        for (int ztest = 0; ztest <= 2; ++ztest) {
            const auto f = vrx_ZBufferFunc(zfunc);
            const auto t = vrx_ZBufferTest(ztest);
            // The mask is computed once per function and test pair; pass() then decides each pixel
            // from it alone.
            const VemoDepthTested<true> tested{vrf_zfunc_mask(f, t)};
            for (uint16_t n : values)
                for (uint16_t s : values) {
                    EXPECT_EQ(tested.pass(n, s), segment_ref::ztest(n, s, zfunc, ztest))
                        << zfunc << " " << ztest << " " << n << " " << s;
                    if (zfunc == kLess && ztest == kOn) {
                        // For Less with the test on, the specialised policy must be a strict n <
                        // s, so an equal stored depth fails.
                        EXPECT_EQ(VemoDepthLess<true>{}.pass(n, s), n < s);
                    }
                }
        }
    // No depth buffer gives None whatever the function; among these calls only Less with the test
    // on gets its own mode, and every other bound case is Tested.
    EXPECT_EQ(vrf_depth_mode(false, kLess, kOn), VemoDepthMode::None);
    EXPECT_EQ(vrf_depth_mode(true, kLess, kOn), VemoDepthMode::Less);
    EXPECT_EQ(vrf_depth_mode(true, kLess, kOff), VemoDepthMode::Tested);
    EXPECT_EQ(vrf_depth_mode(true, kLessEq, kOn), VemoDepthMode::Tested);
}

// A span walker stores before the colour is made and steps whether or not a pixel passed.
TEST(PixelPolicies, DepthSpanStoresOnPassAndAlwaysAdvances) {
    // The accumulator starts at 0x00020000 and steps 0x00010000, and the stored entries come out 2
    // and 4, so the high 16 bits are what gets stored: 2 < 0x10 passes, 3 < 1 fails and leaves 1,
    // 4 < 0x30 passes.
    uint16_t z[3] = {0x0010, 0x0001, 0x0030};
    VemoDepthSpan<VemoDepthLess<true>> span{{}, z, 0x00020000u, 0x00010000};
    bool passed[3];
    for (bool& p : passed) {
        p = span.test_and_store();
        span.advance();
    }
    EXPECT_TRUE(passed[0]);
    EXPECT_FALSE(passed[1]);
    EXPECT_TRUE(passed[2]);
    EXPECT_EQ(z[0], 2);
    EXPECT_EQ(z[1], 1);
    EXPECT_EQ(z[2], 4);
    // The entry pointer moved past all three entries even though the middle pixel failed.
    EXPECT_EQ(span.entry, z + 3);
}

TEST(PixelPolicies, SixteenBitConversionsMatchTheReference) {
    // A 32-bit counter lets p reach 0xFFFF and stop; a 16-bit one would wrap to 0 and never end.
    for (uint32_t p = 0; p <= 0xFFFF; ++p) {
        const auto px = uint16_t(p);
        // ASSERT stops at the first mismatch rather than reporting thousands from one fault; Read
        // and Zero must match widen16 with and without the top bit as alpha.
        ASSERT_EQ(VemoDest16::to_argb<VemoAlphaBit::Read>(px), segment_ref::widen16(px, true)) << p;
        ASSERT_EQ(VemoDest16::to_argb<VemoAlphaBit::Zero>(px), segment_ref::widen16(px, false)) << p;
    }
    std::mt19937 rng(1609);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t c = rng();
        ASSERT_EQ(VemoDest16::from_argb(c), segment_ref::plain16(c)) << c;
        // Split so that alpha is the top byte, as the 32-bit packers must rebuild c exactly and
        // pack_rgb must clear only that byte.
        const uint32_t a = c >> 24, r = (c >> 16) & 255u, g = (c >> 8) & 255u, b = c & 255u;
        ASSERT_EQ(VemoDest16::pack_argb(a, r, g, b), segment_ref::blended16(a, r, g, b)) << c;
        ASSERT_EQ(VemoDest32::pack_argb(a, r, g, b), c);
        ASSERT_EQ(VemoDest32::pack_rgb(r, g, b), c & 0x00FFFFFFu);
    }
}

// The 16-bit mix equals the 32-bit one over every byte triple; the wide one keeps its wrapping
// arithmetic for an alpha above 255.
TEST(PixelPolicies, AlphaMixInSixteenBitsEqualsTheWideMix) {
    // c steps by 3, giving 86 source values and about 5.6 million triples, while every alpha and
    // destination byte is still covered.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t c = 0; c < 256; c += 3)
            for (uint32_t d = 0; d < 256; ++d)
                ASSERT_EQ(vrf_alpha_mix_byte(c, d, a), vrf_alpha_mix(c, d, a)) << a << " " << c << " " << d;
    // The mix shifts by 8 rather than dividing by 255: (255*255 + 255*0) >> 8 = 254, so full alpha
    // over itself loses one.
    EXPECT_EQ(vrf_alpha_mix(255, 255, 255), 254u);
    // With alpha 300, 255u - 300u wraps; 100*300 + 8*(2^32 - 45) wraps to 29640, and 29640 >> 8
    // gives 115.
    EXPECT_EQ(vrf_alpha_mix(100, 8, 300), uint32_t(100 * 300 + 8 * (255u - 300u)) >> 8);
}

// The mix fixed for a call gives what the per-pixel alpha path gives.
TEST(PixelPolicies, AlphaConstantEqualsThePerPixelMix) {
    std::mt19937 rng(77);
    for (uint32_t a = 0; a < 256; ++a)
        for (int i = 0; i < 64; ++i) {
            // The alpha byte is set to a so every alpha from 0 to 255 is tried, with random colour
            // bits under it.
            const uint32_t colour = (a << 24) | (rng() & 0x00FFFFFFu);
            // e32 starts equal to d32 so the in-place put and the returned mix start from the same
            // destination.
            uint32_t d32 = rng(), e32 = d32;
            const VemoAlphaConstant<VemoDest32> mix32(colour);
            VemoPathAlpha<VemoDest32>::put(&e32, colour);
            ASSERT_EQ(mix32.mix(d32), e32);
            uint16_t d16 = uint16_t(rng()), e16 = d16;
            const VemoAlphaConstant<VemoDest16> mix16(colour);
            VemoPathAlpha<VemoDest16>::put(&e16, colour);
            ASSERT_EQ(mix16.mix(d16), e16);
        }
}

// The general path fed red first (as the raster blitter feeds it, destination alpha read as 0
// on 16-bit rows) gives the red-first reference over every blend pair.
TEST(PixelPolicies, RedFirstGeneralPathMatchesTheReference) {
    std::mt19937 rng(2024);
    // Eleven blend values on each side, 121 pairs, each with 200 random source and destination
    // pairs.
    for (int bs = 0; bs < 11; ++bs)
        for (int bd = 0; bd < 11; ++bd) {
            const VemoPathGeneral<VemoDest32, VemoAlphaBit::Read, VemoOrderRGBA> p32{vrx_BlendFunc(bs),
                                                                                       vrx_BlendFunc(bd)};
            const VemoPathGeneral<VemoDest16, VemoAlphaBit::Zero, VemoOrderRGBA> p16{vrx_BlendFunc(bs),
                                                                                       vrx_BlendFunc(bd)};
            for (int i = 0; i < 200; ++i) {
                // Four random bytes per source channel; the reference and put take them in the
                // same a, r, g, b order.
                const segment_ref::Channels s{uint32_t(rng() & 255u), uint32_t(rng() & 255u), uint32_t(rng() & 255u),
                                              uint32_t(rng() & 255u)};
                const uint32_t d32 = rng();
                uint32_t got32 = d32;
                p32.put(&got32, s.a, s.r, s.g, s.b);
                const segment_ref::Channels o32 = segment_ref::general_rgba(
                    s, {d32 >> 24, (d32 >> 16) & 255u, (d32 >> 8) & 255u, d32 & 255u}, bs, bd);
                ASSERT_EQ(got32, (o32.a << 24) | (o32.r << 16) | (o32.g << 8) | o32.b) << bs << "/" << bd;

                const auto d16 = uint16_t(rng());
                uint16_t got16 = d16;
                p16.put(&got16, s.a, s.r, s.g, s.b);
                // widen16 with false reads the top bit as alpha 0, matching the explicit 0 given
                // to the reference on the next line.
                const uint32_t w = segment_ref::widen16(d16, false);
                const segment_ref::Channels o16 =
                    segment_ref::general_rgba(s, {0u, (w >> 16) & 255u, (w >> 8) & 255u, w & 255u}, bs, bd);
                // The 16-bit result is compared after packing the reference channels with
                // blended16.
                ASSERT_EQ(got16, segment_ref::blended16(o16.a, o16.r, o16.g, o16.b)) << bs << "/" << bd;
            }
        }
}

}  // namespace
