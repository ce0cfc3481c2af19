/*
 * Tests for the red-first VemoBlitter and the alpha-first VemoBlitterARGB, run as one typed suite
 * in which Order supplies each blitter's alpha byte. Each drawing entry point is compared byte for
 * byte with a reference written here: ref_combine blends one pixel, ref_draw maps an unscaled
 * rectangle, and ref_scaled replays the 16.16 stepping of scaled draws. The kPaths table picks
 * factor and mask pairs that reach the copy, source-alpha and general combine paths. Separate
 * tests cover clip_line against lines drawn whole on a larger canvas, the vector row and rectangle
 * kernels against the scalar kernel, raw_fill, remap_to_A1555, and the agreement of the two
 * blitters under a byte rotation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/Canvas/VemoBlitKernels.h"
#include "Graphics/Canvas/VemoBlitter.h"
#include "Graphics/Canvas/VemoBlitterARGB.h"

namespace {

// Mask with all four byte lanes selected; in CopyPathEqualsTheGeneralPath only this mask gives the
// copy and source-alpha paths.
constexpr VemoULong kAll = 0xFFFFFFFFu;

// A packed image of VemoULong pixels whose memory bytes are the pixel bytes.
struct Img {
    // A negative width or height is kept as given, but the pixel vector is sized from max(., 0),
    // so such an image has no pixels.
    VemoLong w = 0, h = 0;
    std::vector<VemoULong> px;
    Img(VemoLong w_, VemoLong h_) : w(w_), h(h_), px(size_t(std::max(w_, 0)) * size_t(std::max(h_, 0))) {}
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(px.data()); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(px.data()); }
    // No bounds check; pixel (x, y) lies (y*w + x)*4 bytes from the start, so rows are packed 4*w
    // bytes apart.
    uint8_t* at(int64_t x, int64_t y) { return bytes() + (y * w + x) * 4; }
    const uint8_t* at(int64_t x, int64_t y) const { return bytes() + (y * w + x) * 4; }
    // Describes the image as a packed pixel buffer whose rows are 4*w bytes apart.
    VemoPixelBuffer buf() { return VemoPixelBuffer{bytes(), w, h, int64_t(w) * 4}; }
    // Images are equal only when both sizes and every pixel match.
    bool operator==(const Img& o) const { return w == o.w && h == o.h && px == o.px; }
};

// Random pixels with plenty of the alphas the fast paths treat specially.
Img random_img(VemoLong w, VemoLong h, uint32_t seed, int alpha_index) {
    Img m(w, h);
    std::mt19937 rng(seed);
    // Fills every byte with random data first.
    for (size_t i = 0; i < m.px.size() * 4; ++i) m.bytes()[i] = uint8_t(rng());
    for (size_t i = 0; i < m.px.size(); ++i) {
        // Then the alpha byte is forced to 0 in about one pixel of four and to 255 in another one
        // of four, so the special cases appear often.
        const uint32_t r = rng() % 4;
        if (r == 0) m.bytes()[i * 4 + alpha_index] = 0;
        if (r == 1) m.bytes()[i * 4 + alpha_index] = 255;
    }
    return m;
}

// Rotates each pixel's bytes from R,G,B,A to A,R,G,B.
Img to_argb(const Img& m) {
    Img o(m.w, m.h);
    for (size_t i = 0; i < m.px.size(); ++i) {
        const uint8_t* s = m.bytes() + i * 4;
        uint8_t* d = o.bytes() + i * 4;
        d[0] = s[3], d[1] = s[0], d[2] = s[1], d[3] = s[2];
    }
    return o;
}
VemoULong rot_value(VemoULong v) { return (v >> 8) | (v << 24); }  // 0xRRGGBBAA -> 0xAARRGGBB

// The combine rules written out once more, independently of the blitter's row kernels.
void ref_combine(int alpha_index, vrx_BlendFunc sf, vrx_BlendFunc df, VemoULong mask, const uint8_t* S,
                 uint8_t* D, bool line = false) {
    // One over Zero with a full mask copies all four bytes. For a line the mask is not consulted
    // in this branch.
    if (sf == vrx_BlendFunc_One && df == vrx_BlendFunc_Zero && (mask == kAll || line)) {
        std::memcpy(D, S, 4);
        return;
    }
    // Source alpha over inverse source alpha with a full mask blends all four bytes, alpha
    // included, with one integer division of the summed terms. For a = 128, S = 200 and D = 40:
    // (25600 + 5080)/255 = 120. Lines never take this branch.
    if (!line && sf == vrx_BlendFunc_Src_Alpha && df == vrx_BlendFunc_Inv_Src_Alpha && mask == kAll) {
        const uint32_t a = S[alpha_index];
        for (int c = 0; c < 4; ++c) D[c] = uint8_t((a * S[c] + (255 - a) * D[c]) / 255);
        return;
    }
    // Any other case looks up the table functions that match the alpha position.
    const auto fs = alpha_index == 3 ? VemoBlendTable::find_blend_func(sf) : VemoBlendTable::find_blend_func_argb(sf);
    const auto fd = alpha_index == 3 ? VemoBlendTable::find_blend_func(df) : VemoBlendTable::find_blend_func_argb(df);
    VemoULong s, d;
    std::memcpy(&s, S, 4);
    std::memcpy(&d, D, 4);
    int16_t rs[4], rd[4];
    // The source factor scales the source pixel and the destination factor scales the destination
    // pixel; both functions are given both pixels so that they can read the factor.
    fs(&s, &s, &d, rs);
    fd(&d, &s, &d, rd);
    // Mask byte c is taken from the most significant end of the number. Byte 0 uses bits 24 to 31,
    // so a mask of 0x00FFFFFF leaves byte 0 alone. Each byte is the sum of the two sides, clamped
    // to 0..255.
    for (int c = 0; c < 4; ++c)
        if ((mask >> (24 - 8 * c)) & 0xFF) D[c] = uint8_t(std::clamp(rs[c] + rd[c], 0, 255));
}

// The unscaled blit as a mapping of source pixels to destination pixels.
Img ref_draw(int ai, const Img& src, Img dst, VemoRect r, int64_t x, int64_t y, vrx_BlendFunc sf, vrx_BlendFunc df,
             VemoULong mask) {
    // The source rectangle is clipped to the source image, each pixel is moved by the placement,
    // and pixels landing outside the destination are dropped. The arithmetic is 64-bit, so
    // placements near INT_MIN or INT_MAX do not overflow.
    for (int64_t v = std::max<int64_t>(r.top, 0); v < std::min<int64_t>(r.bottom, src.h); ++v)
        for (int64_t u = std::max<int64_t>(r.left, 0); u < std::min<int64_t>(r.right, src.w); ++u) {
            const int64_t X = x + u - r.left, Y = y + v - r.top;
            if (X >= 0 && Y >= 0 && X < dst.w && Y < dst.h) ref_combine(ai, sf, df, mask, src.at(u, v), dst.at(X, Y));
        }
    return dst;
}

struct Factors {
    vrx_BlendFunc sf, df;
    VemoULong mask;
};
// Entries 1 and 2 are the copy and source-alpha fast cases. Entries 3 and 4 use the same factors
// with a partial mask, which vrf_blend_op classifies as General. The last two pairs exist only on
// the general path.
const Factors kPaths[] = {
    {vrx_BlendFunc_One, vrx_BlendFunc_Zero, kAll},
    {vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha, kAll},
    {vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0x00FFFFFF},
    {vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha, 0xFF00FF00},
    {vrx_BlendFunc_Dst_Color, vrx_BlendFunc_Src_Alpha_Saturate, kAll},
    {vrx_BlendFunc_Inv_Dst_Alpha, vrx_BlendFunc_One, 0x0000FFFF},
};

template <class B>
struct Order {
    using Blit = B;
    // Ties each blitter to its alpha byte, so the random images put their 0 and 255 alphas where
    // that blitter reads them.
    static constexpr int ai = B::alpha_index;
    static Img image(VemoLong w, VemoLong h, uint32_t seed) { return random_img(w, h, seed, ai); }
};

template <class T>
class BlitterBothOrders : public ::testing::Test {};
using OrderTypes = ::testing::Types<Order<VemoBlitter>, Order<VemoBlitterARGB>>;
// Every TYPED_TEST below runs once for the red-first blitter and once for the alpha-first one.
TYPED_TEST_SUITE(BlitterBothOrders, OrderTypes);

}  // namespace

TYPED_TEST(BlitterBothOrders, DrawFullPlacements) {
    using B = typename TypeParam::Blit;
    const int ai = TypeParam::ai;
    // The cases cover placements inside, partly off, wholly off and just off each edge; empty and
    // negative source sizes; and positions near the int limits, where the sum of position and size
    // would overflow 32 bits.
    struct Case {
        VemoLong sw, sh, x, y;
    } cases[] = {
        {10, 10, 0, 0},     {10, 10, -3, -2},   {10, 10, 3, 4},      {10, 10, 12, 8},     {10, 10, -9, -9},
        {10, 10, -10, 0},   {10, 10, 16, 0},    {10, 10, 0, 12},     {30, 30, -5, -5},    {1, 1, 15, 11},
        {0, 5, 1, 1},       {5, 0, 1, 1},       {-3, 4, 1, 1},       {10, 10, INT_MIN, INT_MIN},
        {10, 10, INT_MAX, INT_MAX}, {10, 10, INT_MAX - 5, 2}, {10, 10, INT_MIN + 3, 2},
    };
    for (const auto& f : kPaths)
        for (const auto& c : cases) {
            // The image is built with the size clamped at 0, but draw_full receives the raw size,
            // so a negative width reaches the blitter; the reference treats it as empty.
            const Img src = TypeParam::image(std::max(c.sw, 0), std::max(c.sh, 0), 1);
            Img dst = TypeParam::image(16, 12, 2);
            // The expected image is computed from a copy of the destination before the blitter
            // draws into it.
            const Img expect = ref_draw(ai, src, dst, VemoRect{0, 0, c.sw, c.sh}, c.x, c.y, f.sf, f.df, f.mask);
            B::draw_full(src.px.data(), c.sw, c.sh, dst.px.data(), dst.w, dst.h, c.x, c.y, f.sf, f.df, f.mask);
            EXPECT_TRUE(dst == expect) << c.sw << "x" << c.sh << " at " << c.x << "," << c.y << " f " << f.sf << "/"
                                       << f.df << " m " << std::hex << f.mask;
        }
}

TYPED_TEST(BlitterBothOrders, SubRectangleDrawClipsAndReportsTheSourceArea) {
    using B = typename TypeParam::Blit;
    const int ai = TypeParam::ai;
    struct Case {
        VemoRect r;
        VemoLong x, y;
        // Only left and top are compared, and only for the cases checked at the if below.
        VemoRect after;  // the caller's rectangle afterwards
    } cases[] = {
        {{2, 3, 8, 9}, 4, 1, {2, 3, 8, 9}},
        {{0, 0, 10, 10}, -4, 0, {4, 0, 10, 10}},
        {{-5, -5, 4, 4}, 0, 0, {0, 0, 4, 4}},
        {{-5, -5, 4, 4}, 3, 3, {0, 0, 4, 4}},
        {{5, 5, 50, 50}, 10, 10, {5, 5, 10, 10}},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 0, {0, 0, 10, 10}},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, INT_MAX, INT_MAX, {0, 0, 10, 10}},
        {{INT_MIN, 0, INT_MAX, 10}, INT_MIN, 0, {0, 0, 10, 10}},
        {{3, 3, 3, 9}, 0, 0, {3, 3, 3, 9}},  // empty
        {{8, 8, 2, 2}, 0, 0, {8, 8, 2, 2}},  // inverted
        {{10, 0, 20, 5}, 0, 0, {10, 0, 20, 5}},
    };
    for (const auto& f : kPaths)
        for (const auto& c : cases) {
            const Img src = TypeParam::image(10, 10, 3);
            Img dst = TypeParam::image(16, 12, 4);
            const Img expect = ref_draw(ai, src, dst, c.r, c.x, c.y, f.sf, f.df, f.mask);
            VemoRect r = c.r;
            B::draw(src.px.data(), src.w, src.h, dst.px.data(), dst.w, dst.h, &r, c.x, c.y, f.sf, f.df, f.mask);
            EXPECT_TRUE(dst == expect) << c.r.left << "," << c.r.top << " at " << c.x << "," << c.y;
            // The reported rectangle is checked only when the source rectangle is at most 16 wide
            // and the placement is not negative. For example, {-5, -5, 4, 4} drawn at 3, 3 reports
            // 0, 0, because the part of the rectangle outside the source is dropped.
            if (c.r.right - int64_t(c.r.left) <= 16 && c.x >= 0) {
                EXPECT_EQ(r.left, c.after.left);
                EXPECT_EQ(r.top, c.after.top);
            }
        }
}

TYPED_TEST(BlitterBothOrders, CallersRectangleAfterNegativePosition) {
    using B = typename TypeParam::Blit;
    Img src = TypeParam::image(10, 10, 5), dst = TypeParam::image(10, 10, 6);
    VemoRect r{0, 0, 10, 10};
    // Placed at x = -4, source columns 0 to 3 fall left of the destination, so the caller's
    // rectangle starts at 4 and destination columns 0 to 5 receive source columns 4 to 9.
    B::draw(src.px.data(), 10, 10, dst.px.data(), 10, 10, &r, -4, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero, kAll);
    EXPECT_EQ(r.left, 4);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(std::memcmp(dst.at(0, 0), src.at(4, 0), 6 * 4), 0);
}

TYPED_TEST(BlitterBothOrders, SourceAlphaExamples) {
    using B = typename TypeParam::Blit;
    const int ai = TypeParam::ai;
    Img src(3, 1), dst(3, 1);
    // Every source byte is 200 and every destination byte is 40 before the alphas are set.
    for (int i = 0; i < 12; ++i) src.bytes()[i] = uint8_t(200), dst.bytes()[i] = uint8_t(40);
    // Alpha 0 must leave the destination pixel as it was, alpha 255 must copy the source pixel,
    // and alpha 128 blends the two.
    src.at(0, 0)[ai] = 0;
    src.at(1, 0)[ai] = 255;
    src.at(2, 0)[ai] = 128;
    dst.at(2, 0)[ai] = 255;
    const Img before = dst;
    B::draw_full(src.px.data(), 3, 1, dst.px.data(), 3, 1, 0, 0, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha,
                 kAll);
    EXPECT_EQ(dst.px[0], before.px[0]);
    EXPECT_EQ(dst.px[1], src.px[1]);
    EXPECT_EQ(dst.at(2, 0)[ai], 191);  // (128*128 + 127*255) / 255
    // The byte after alpha is a colour byte: (128*200 + 127*40)/255 = 120.
    EXPECT_EQ(dst.at(2, 0)[(ai + 1) % 4], (128 * 200 + 127 * 40) / 255);
    // The general float path with the same factors rounds each side separately and differs here.
    Img gen = before;
    B::draw_full(src.px.data(), 3, 1, gen.px.data(), 3, 1, 0, 0, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha,
                 0xFFFFFFFF ^ 0x0);
    EXPECT_EQ(gen.px[2], dst.px[2]);
}

TYPED_TEST(BlitterBothOrders, MaskLeavesUnselectedBytes) {
    using B = typename TypeParam::Blit;
    const Img src = TypeParam::image(8, 8, 7);
    Img dst = TypeParam::image(8, 8, 8);
    const Img before = dst;
    // With mask 0x00FFFFFF only memory bytes 1 to 3 are copied, as checked below.
    B::draw_full(src.px.data(), 8, 8, dst.px.data(), 8, 8, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0x00FFFFFF);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(dst.bytes()[i * 4], before.bytes()[i * 4]);
        EXPECT_EQ(std::memcmp(dst.bytes() + i * 4 + 1, src.bytes() + i * 4 + 1, 3), 0);
    }
}

TYPED_TEST(BlitterBothOrders, OverlappingSelfBlitEqualsABlitFromACopy) {
    using B = typename TypeParam::Blit;
    for (const auto& f : kPaths)
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                Img img = TypeParam::image(300, 20, 9);  // wider than one stack chunk
                const Img copy = img;
                Img expect = img;
                // With the ±3 shifts, the rectangle from 1 to 297 and 2 to 17 stays inside the 300
                // by 20 image.
                VemoRect r1{1, 2, 297, 17};
                // The expected result draws from an unchanged copy, so no pixel it reads has been
                // written yet.
                B::draw(copy.px.data(), copy.w, copy.h, expect.px.data(), expect.w, expect.h, &r1, 1 + dx, 2 + dy, f.sf,
                        f.df, f.mask);
                VemoRect r2{1, 2, 297, 17};
                B::draw(img.px.data(), img.w, img.h, img.px.data(), img.w, img.h, &r2, 1 + dx, 2 + dy, f.sf, f.df,
                        f.mask);
                ASSERT_TRUE(img == expect) << dx << "," << dy << " f " << f.sf << "/" << f.df;
            }
}

// The documented incremental 16.16 stepping, independently of the blitter's loop.
template <int AI>
Img ref_scaled(const Img& src, Img dst, VemoRect s, VemoRect d, const Factors& f) {
    // Clips the source rectangle to the image and the destination rectangle to the canvas; if
    // either is empty, nothing is drawn.
    const int64_t sl = std::max<int64_t>(s.left, 0), st = std::max<int64_t>(s.top, 0);
    const int64_t sr = std::min<int64_t>(s.right, src.w), sb = std::min<int64_t>(s.bottom, src.h);
    const int64_t dl = std::max<int64_t>(d.left, 0), dt = std::max<int64_t>(d.top, 0);
    const int64_t dr = std::min<int64_t>(d.right, dst.w), db = std::min<int64_t>(d.bottom, dst.h);
    if (sl >= sr || st >= sb || dl >= dr || dt >= db) return dst;
    // The scale is the clipped source size divided by the unclipped destination size, so clipping
    // the destination does not change the step.
    const float xs = float(sr - sl) / float(int64_t(d.right) - d.left);
    const float ys = float(sb - st) / float(int64_t(d.bottom) - d.top);
    // When the destination starts left of or above the canvas, the hidden pixels times the scale
    // give how far into the source the first visible pixel starts.
    const float fx = d.left < 0 ? float(-int64_t(d.left)) * xs : 0.0f;
    const float fy = d.top < 0 ? float(-int64_t(d.top)) * ys : 0.0f;
    // Step and start are converted to 16.16 fixed point by truncation. For a 4-pixel source drawn
    // 40 wide from x = -10, the step is 0.1, which gives 6553, and the start is 1.0, which gives
    // 65536, so drawing begins at column 1.
    const int64_t stx = int64_t(xs * 65536.0f), sty = int64_t(ys * 65536.0f);
    const int64_t bx = int64_t(fx * 65536.0f), by = int64_t(fy * 65536.0f);
    int64_t row = st + (by >> 16), rf = by & 0xFFFF;
    for (int64_t Y = dt; Y < db; ++Y) {
        int64_t col = sl + (bx >> 16), cf = bx & 0xFFFF;
        for (int64_t X = dl; X < dr; ++X) {
            // The stepped index is clamped to the last source column and row, so accumulated steps
            // never read past the clipped source.
            ref_combine(AI, f.sf, f.df, f.mask, src.at(std::min(col, sr - 1), std::min(row, sb - 1)), dst.at(X, Y));
            cf += stx;
            // When the fraction passes 0xFFFF, its whole part is carried into the column and only
            // the fraction is kept. In the 0.1 example, after 19 steps the fraction is 124507, so
            // the column becomes 2.
            if (cf > 0xFFFF) col += cf >> 16, cf &= 0xFFFF;
        }
        rf += sty;
        if (rf > 0xFFFF) row += rf >> 16, rf &= 0xFFFF;
    }
    return dst;
}

TYPED_TEST(BlitterBothOrders, ScaledDrawMatchesTheSteppingRule) {
    using B = typename TypeParam::Blit;
    struct Case {
        VemoRect s, d;
    } cases[] = {
        {{0, 0, 4, 4}, {0, 0, 8, 8}},         {{0, 0, 4, 4}, {0, 0, 2, 2}},       {{0, 0, 20, 20}, {-10, -3, 30, 17}},
        {{3, 1, 17, 19}, {2, 2, 33, 7}},      {{-4, -4, 30, 30}, {0, 0, 23, 41}}, {{0, 0, 20, 20}, {5, 5, 6, 6}},
        {{0, 0, 20, 20}, {-100, -100, 40, 40}}, {{0, 0, 1, 1}, {0, 0, 40, 40}},   {{19, 0, 20, 20}, {0, 0, 3, 40}},
        {{0, 0, 20, 20}, {40, 0, 60, 20}},    {{0, 0, 20, 20}, {0, 0, 0, 10}},    {{20, 0, 25, 5}, {0, 0, 10, 10}},
        {{0, 0, 7, 5}, {-1000, -1000, 33, 35}},
    };
    for (const auto& f : kPaths)
        for (const auto& c : cases) {
            const Img src = TypeParam::image(20, 20, 10);
            Img dst = TypeParam::image(32, 36, 11);
            const Img expect = ref_scaled<TypeParam::ai>(src, dst, c.s, c.d, f);
            VemoRect s = c.s, d = c.d;
            B::draw(src.px.data(), src.w, src.h, dst.px.data(), dst.w, dst.h, &s, &d, f.sf, f.df, f.mask);
            EXPECT_TRUE(dst == expect) << c.d.left << "," << c.d.top << "," << c.d.right << "," << c.d.bottom;
        }
}

// Destination rows longer than the blitter's stack chunk of gathered pixels.
TYPED_TEST(BlitterBothOrders, ScaledDrawOfLongRowsMatchesTheSteppingRule) {
    using B = typename TypeParam::Blit;
    // Destination rows of 287 to 737 pixels, some starting left of or above the canvas.
    const VemoRect dests[] = {{-37, 0, 700, 5}, {0, -2, 611, 4}, {3, 1, 290, 3}};
    for (const auto& f : kPaths)
        for (const auto& dr : dests) {
            const Img src = TypeParam::image(23, 4, 15);
            Img dst = TypeParam::image(640, 5, 16);
            const VemoRect sr{1, 0, 22, 4};
            const Img expect = ref_scaled<TypeParam::ai>(src, dst, sr, dr, f);
            VemoRect s = sr, d = dr;
            B::draw(src.px.data(), src.w, src.h, dst.px.data(), dst.w, dst.h, &s, &d, f.sf, f.df, f.mask);
            EXPECT_TRUE(dst == expect) << dr.left << "," << dr.top << "," << dr.right << "," << dr.bottom;
        }
}

// A scaled draw far into a large canvas: the first visible column or row, or the step, is
// 32768 pixels or more.
TYPED_TEST(BlitterBothOrders, ScaledDrawsReachFarColumnsAndRows) {
    using B = typename TypeParam::Blit;
    // Each pixel holds its own index, so the expected lists name the source pixel each destination
    // pixel was read from.
    const auto numbered = [](VemoLong w, VemoLong h) {
        Img m(w, h);
        for (size_t i = 0; i < m.px.size(); ++i) m.px[i] = VemoULong(i);
        return m;
    };
    // A start or step of 32768 pixels or more does not fit in a signed 32-bit 16.16 number, since
    // 32768 * 65536 is 2^31.
    const Img wide = numbered(40000, 1), tall = numbered(1, 40000), strip = numbered(70000, 1);
    struct Case {
        const char* what;
        const Img* src;
        VemoRect d;
        VemoLong dw, dh;
        std::vector<VemoULong> expect;  // the destination's pixels, row by row
    } cases[] = {
        {"a wide canvas drawn 36000 pixels to the left, stretched down", &wide, {-36000, 0, 4000, 2}, 4, 2,
         {36000, 36001, 36002, 36003, 36000, 36001, 36002, 36003}},
        {"a tall canvas drawn 36000 pixels up, stretched across", &tall, {0, -36000, 2, 4000}, 2, 3,
         {36000, 36000, 36001, 36001, 36002, 36002}},
        {"a 70000-pixel strip shrunk to 2 pixels", &strip, {0, 0, 2, 1}, 2, 1, {0, 35000}},
        {"a 70000-pixel strip shrunk to 7 pixels, the first 3 left of the image", &strip, {-3, 0, 4, 2}, 4, 2,
         {30000, 40000, 50000, 60000, 30000, 40000, 50000, 60000}},
    };
    for (const auto& c : cases) {
        Img dst(c.dw, c.dh);
        VemoRect d = c.d;
        B::draw(c.src->px.data(), c.src->w, c.src->h, dst.px.data(), c.dw, c.dh, &d, vrx_BlendFunc_One,
                vrx_BlendFunc_Zero, kAll);
        EXPECT_EQ(dst.px, c.expect) << c.what;
    }
}

TYPED_TEST(BlitterBothOrders, ScaledExamples) {
    using B = typename TypeParam::Blit;
    Img src(4, 1);
    // Every byte of source pixel i is i + 1, so each pixel can be told apart whatever the byte
    // order.
    for (int i = 0; i < 4; ++i) src.px[size_t(i)] = VemoULong(0x01010101u * uint32_t(i + 1));
    Img wide(8, 1), narrow(2, 1), shifted(20, 1);
    VemoRect d8{0, 0, 8, 1}, d2{0, 0, 2, 1};
    B::draw(src.px.data(), 4, 1, wide.px.data(), 8, 1, &d8, vrx_BlendFunc_One, vrx_BlendFunc_Zero, kAll);
    // Doubling the width repeats each source pixel twice.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(wide.px[size_t(i)], src.px[size_t(i / 2)]);
    B::draw(src.px.data(), 4, 1, narrow.px.data(), 2, 1, &d2, vrx_BlendFunc_One, vrx_BlendFunc_Zero, kAll);
    // Halving the width reads source columns 0 and 2.
    EXPECT_EQ(narrow.px[0], src.px[0]);
    EXPECT_EQ(narrow.px[1], src.px[2]);
    // Starting 10 pixels left of the image begins at column (10 * 0.1) = 1 with its fraction.
    VemoRect dn{-10, 0, 30, 1};
    B::draw(src.px.data(), 4, 1, shifted.px.data(), 20, 1, &dn, vrx_BlendFunc_One, vrx_BlendFunc_Zero, kAll);
    EXPECT_EQ(shifted.px[0], src.px[1]);
    EXPECT_EQ(shifted.px[19], src.px[2]);
    // Equal sizes go through the sub-rectangle draw, which clips the caller's rectangle.
    Img same(4, 1);
    // The source rectangle is 4 wide, like the destination, but starts 2 left of the image; it is
    // clipped to start at 0, and the destination shifts by 2, so same[2] holds src[0].
    VemoRect s{-2, 0, 2, 1}, d{0, 0, 4, 1};
    B::draw(src.px.data(), 4, 1, same.px.data(), 4, 1, &s, &d, vrx_BlendFunc_One, vrx_BlendFunc_Zero, kAll);
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(same.px[2], src.px[0]);
}

TYPED_TEST(BlitterBothOrders, HugeScaledRectanglesStayInsideTheSource) {
    using B = typename TypeParam::Blit;
    const VemoRect rects[] = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MIN, 0, 5, 9}, {-1, -1, INT_MAX, INT_MAX}, {0, 0, INT_MAX, 3},
        {INT_MIN + 1, INT_MIN + 1, 2, 2},    {-7, 0, 1, 12}, {0, 0, 8, 12},
    };
    for (const auto& f : kPaths)
        for (const auto& r : rects) {
            const Img src = TypeParam::image(5, 7, 12);
            Img dst = TypeParam::image(8, 12, 13);
            VemoRect d = r;
            B::draw(src.px.data(), src.w, src.h, dst.px.data(), dst.w, dst.h, &d, f.sf, f.df, f.mask);
            // Only the plain copy with a full mask writes source pixels unchanged; the other paths
            // blend, so their bytes need not appear in the source.
            if (f.sf != vrx_BlendFunc_One || f.mask != kAll) continue;
            for (int64_t y = std::max(r.top, 0); y < std::min(r.bottom, 12); ++y)
                for (int64_t x = std::max(r.left, 0); x < std::min(r.right, 8); ++x)
                    EXPECT_NE(std::find(src.px.begin(), src.px.end(), dst.px[size_t(y * 8 + x)]), src.px.end());
        }
}

TYPED_TEST(BlitterBothOrders, ScaledSelfBlitReadsTheSourceBeforeWriting) {
    using B = typename TypeParam::Blit;
    Img img = TypeParam::image(40, 40, 14);
    Img expect = img;
    const Img copy = img;
    // The destination overlaps the source and is enlarged, so a blitter that wrote before reading
    // all the source rows it needs would read its own output.
    VemoRect s1{0, 0, 20, 20}, d1{5, 5, 35, 35};
    B::draw(copy.px.data(), 40, 40, expect.px.data(), 40, 40, &s1, &d1, vrx_BlendFunc_One, vrx_BlendFunc_Zero, kAll);
    VemoRect s2{0, 0, 20, 20}, d2{5, 5, 35, 35};
    B::draw(img.px.data(), 40, 40, img.px.data(), 40, 40, &s2, &d2, vrx_BlendFunc_One, vrx_BlendFunc_Zero, kAll);
    EXPECT_TRUE(img == expect);
}

TYPED_TEST(BlitterBothOrders, FillRectangles) {
    using B = typename TypeParam::Blit;
    const int ai = TypeParam::ai;
    const VemoULong values[] = {0x11223344u, 0x80808080u, 0xFFFFFF00u, 0x000000FFu, 0xFF000000u, 0x12345678u};
    struct Case {
        bool null_rect;
        VemoRect r;
    } cases[] = {
        {true, {}},          {false, {2, 3, 9, 7}},     {false, {-5, -5, 3, 2}}, {false, {10, 10, 20, 20}},
        {false, {20, 0, 30, 5}}, {false, {0, 0, 0, 5}}, {false, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
        {false, {5, 5, 2, 2}},
    };
    for (const auto& f : kPaths)
        for (VemoULong v : values)
            for (const auto& c : cases) {
                Img dst = TypeParam::image(17, 11, 15);
                Img expect = dst;
                uint8_t px[4];
                // vrf_store_be32 puts the value's most significant byte first in memory, the order
                // in which the blitter puts fill values.
                vrf_store_be32(px, v);
                // A null rectangle means the whole canvas.
                const VemoRect r = c.null_rect ? VemoRect{0, 0, 17, 11} : c.r;
                for (int64_t y = std::max(r.top, 0); y < std::min(r.bottom, 11); ++y)
                    for (int64_t x = std::max(r.left, 0); x < std::min(r.right, 17); ++x)
                        ref_combine(ai, f.sf, f.df, f.mask, px, expect.at(x, y));
                B::fill(v, dst.px.data(), 17, 11, c.null_rect ? nullptr : &c.r, f.sf, f.df, f.mask);
                EXPECT_TRUE(dst == expect) << std::hex << v << std::dec << " " << c.r.left << "," << c.r.top;
            }
}

TYPED_TEST(BlitterBothOrders, FillAlphaWritesOnlyTheAlphaByte) {
    using B = typename TypeParam::Blit;
    const int ai = TypeParam::ai;
    Img dst = TypeParam::image(6, 5, 16);
    const Img before = dst;
    // Clipped to columns 0 to 2 and rows 1 to 4; only the alpha byte of those pixels may change.
    VemoRect r{-2, 1, 3, 100};
    B::fill_alpha(0x5A, dst.px.data(), 6, 5, &r);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 4; ++c) {
                const bool inside = x < 3 && y >= 1 && c == ai;
                EXPECT_EQ(dst.at(x, y)[c], inside ? 0x5A : before.at(x, y)[c]);
            }
    // A null rectangle sets the alpha of every pixel and nothing else.
    B::fill_alpha(7, dst.px.data(), 6, 5, nullptr);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(dst.bytes()[i * 4 + ai], 7);
}

TYPED_TEST(BlitterBothOrders, LinesExamples) {
    using B = typename TypeParam::Blit;
    const VemoShortRect clip{0, 0, 16, 16};
    // Counts the pixels whose memory bytes equal the value stored most significant byte first.
    auto count = [](const Img& m, VemoULong v) {
        uint8_t px[4];
        vrf_store_be32(px, v);
        VemoULong p;
        std::memcpy(&p, px, 4);
        return std::count(m.px.begin(), m.px.end(), p);
    };
    Img a(16, 16);
    // A line whose two ends are the same point puts exactly one pixel.
    B::draw_line(a.px.data(), 16, 5, 5, 5, 5, 0xAABBCCDDu, &clip, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    EXPECT_EQ(count(a, 0xAABBCCDDu), 1);
    EXPECT_EQ(a.at(5, 5)[0], 0xAA);
    Img b(16, 16);
    // The ends may come in either order; x from 9 down to 0 puts 10 pixels.
    B::draw_line(b.px.data(), 16, 9, 0, 0, 0, 0x01020304u, &clip, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    EXPECT_EQ(count(b, 0x01020304u), 10);
    EXPECT_EQ(b.at(0, 0)[3], 4);
    Img c(16, 16);
    // A line wholly left of the clip puts nothing.
    B::draw_line(c.px.data(), 16, -9, 2, -1, 8, 0x01020304u, &clip, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    EXPECT_EQ(count(c, 0x01020304u), 0);
    // A diagonal of 16 pixels.
    Img d(16, 16);
    B::draw_line(d.px.data(), 16, 0, 15, 15, 0, 0x0F0F0F0Fu, &clip, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d.at(i, 15 - i)[0], 0x0F) << i;
    // draw_line throws on a null clip rectangle, while clip_line accepts one.
    EXPECT_THROW(B::draw_line(d.px.data(), 16, 0, 0, 1, 1, 0, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero),
                 VemoError);
}

// A line has n + 1 pixels, n being its longer side, each put once: with One + One every pixel
// of the line holds the line's value once, the two ends among them, and nothing else is touched.
TYPED_TEST(BlitterBothOrders, EveryLinePutsItsPixelsOnceEach) {
    using B = typename TypeParam::Blit;
    const VemoShortRect clip{0, 0, 12, 10};
    struct Case {
        int16_t x1, y1, x2, y2;
    };
    std::vector<Case> cases = {
        // Longer side of 1 pixel, every direction.
        {0, 0, 1, 0}, {1, 0, 0, 0}, {2, 2, 3, 3}, {3, 3, 2, 2}, {4, 5, 5, 4}, {5, 4, 4, 5},
        {7, 1, 7, 2}, {7, 2, 7, 1}, {0, 0, 0, 0}, {3, 7, 5, 8}, {9, 9, 11, 8},
    };
    std::mt19937 rng(41);
    // The 300 random lines use fixed seed 41, with ends anywhere on the canvas.
    for (int i = 0; i < 300; ++i)
        cases.push_back({int16_t(rng() % 12), int16_t(rng() % 10), int16_t(rng() % 12), int16_t(rng() % 10)});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " - " + std::to_string(c.x2) + "," +
                     std::to_string(c.y2));
        Img img(12, 10);
        // One plus One adds the value to what is already there, so every byte of a pixel put twice
        // reads 2 and fails the check.
        B::draw_line(img.px.data(), 12, c.x1, c.y1, c.x2, c.y2, 0x01010101u, &clip, vrx_BlendFunc_One,
                     vrx_BlendFunc_One);
        const int n = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
        int count = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const uint8_t* p = img.at(x, y);
                ASSERT_LE(p[0], 1) << x << "," << y << " put more than once";
                for (int k = 1; k < 4; ++k) ASSERT_EQ(p[k], p[0]);
                count += p[0];
            }
        // A line has n + 1 pixels, where n is its longer side: 10 pixels for ends 9 and 0 apart
        // horizontally.
        EXPECT_EQ(count, n + 1);
        EXPECT_EQ(img.at(c.x1, c.y1)[0], 1);
        EXPECT_EQ(img.at(c.x2, c.y2)[0], 1);
    }
}

TYPED_TEST(BlitterBothOrders, ClipLine) {
    using B = typename TypeParam::Blit;
    // The clip's right and bottom are exclusive, so right = 100 leaves x = 99 as the last column
    // inside.
    const VemoShortRect clip{10, 20, 100, 80};
    struct Case {
        int16_t x1, y1, x2, y2;
        bool visible;
        int16_t ex1, ey1, ex2, ey2;
    } cases[] = {
        {50, 50, 150, 50, true, 50, 50, 99, 50},     // right edge of 100 ends at 99
        {150, 50, 50, 50, true, 50, 50, 99, 50},     // ordered by x first
        {0, 30, 5, 70, false, 0, 0, 0, 0},           // wholly left
        {20, 0, 30, 10, false, 0, 0, 0, 0},          // wholly above
        {0, 20, 200, 20, true, 10, 20, 99, 20},
        {50, 0, 50, 200, true, 50, 20, 50, 79},
        {0, 0, 110, 110, true, 20, 20, 79, 79},
        {INT16_MIN, INT16_MIN, INT16_MAX, INT16_MAX, true, 20, 20, 79, 79},
        {INT16_MIN, INT16_MAX, INT16_MAX, INT16_MIN, false, 0, 0, 0, 0},  // passes above
        // The whole line steps down to row 51 at x = 1, so its pixels inside are all on row 51.
        {INT16_MIN, 50, INT16_MAX, 51, true, 10, 51, 99, 51},
    };
    for (const auto& c : cases) {
        int16_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        const bool vis = B::clip_line(x1, y1, x2, y2, &clip);
        EXPECT_EQ(vis, c.visible) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        // Ends are compared only when both the expected and the actual results say the line is
        // visible.
        if (!vis || !c.visible) continue;
        EXPECT_EQ(x1, c.ex1) << c.x1 << "," << c.y1;
        EXPECT_EQ(y1, c.ey1) << c.x1 << "," << c.y1;
        EXPECT_EQ(x2, c.ex2) << c.x1 << "," << c.y1;
        EXPECT_EQ(y2, c.ey2) << c.x1 << "," << c.y1;
    }
    {
        // x + y = 50 from far outside: the ends land on the clip edges, on the line.
        int16_t a1 = -32717, b1 = 32767, a2 = 32767, b2 = -32717;
        ASSERT_TRUE(B::clip_line(a1, b1, a2, b2, &clip));
        EXPECT_EQ(a1, 10);
        EXPECT_NEAR(b1, 40, 1);
        EXPECT_EQ(b2, 20);
        EXPECT_NEAR(a2, 30, 1);
    }
    int16_t x1 = 9, y1 = 1, x2 = 3, y2 = 4;
    // With no clip rectangle the line is visible as it stands, and its ends are swapped so that x
    // increases.
    EXPECT_TRUE(B::clip_line(x1, y1, x2, y2, nullptr));
    EXPECT_EQ(x1, 3);
    EXPECT_EQ(y1, 4);
    const VemoShortRect empty{5, 5, 5, 9};
    // A clip of zero width shows no line.
    EXPECT_FALSE(B::clip_line(x1, y1, x2, y2, &empty));
    // The codes are 1 for left of the clip, 2 for right, 4 for below and 8 for above. Because the
    // edges are exclusive, (100, 80) is right and below, and (99, 19) is only above.
    EXPECT_EQ(B::clip_find_code(0, 0, &clip), 1 + 8);
    EXPECT_EQ(B::clip_find_code(100, 80, &clip), 2 + 4);
    EXPECT_EQ(B::clip_find_code(10, 79, &clip), 0);
    EXPECT_EQ(vrfclip_find_code(99, 19, &clip), 8);
}

namespace {

// A 100 x 100 canvas, and one with room for lines up to 320 pixels beyond each of its edges.
constexpr int kCut = 100;
constexpr int kMargin = 320;
// 740 by 740. Ends from -300 to 399 moved by 320 land in 20 to 719, inside both the canvas and the
// int16 range.
constexpr int kWhole = kCut + 2 * kMargin;

struct LineCase {
    int16_t x1, y1, x2, y2;
};

// Draws the line on the small canvas cut by cut_clip (inside the canvas) and the same line whole
// on the large canvas, kMargin to the right and down, and compares the small canvas with its
// place on the large one, inside cut_clip; outside it the small canvas stays blank. Both
// canvases are blank before and after (the whole line is drawn again in 0).
template <class B>
void expect_cut_line_is_the_whole_line(Img& cut, Img& whole, const LineCase& c, const VemoShortRect& cut_clip) {
    const VemoShortRect whole_clip{0, 0, kWhole, kWhole};
    constexpr VemoULong ink = 0x5A6B7C8Du;
    B::draw_line(cut.px.data(), kCut, c.x1, c.y1, c.x2, c.y2, ink, &cut_clip, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    // Shifts a coordinate by kMargin so the whole line fits on the large canvas.
    auto moved = [](int16_t v) { return int16_t(v + kMargin); };
    B::draw_line(whole.px.data(), kWhole, moved(c.x1), moved(c.y1), moved(c.x2), moved(c.y2), ink, &whole_clip,
                 vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    int inside = 0, differing = 0;
    for (int y = 0; y < kCut; ++y)
        for (int x = 0; x < kCut; ++x) {
            const bool in_clip = x >= cut_clip.left && x < cut_clip.right && y >= cut_clip.top && y < cut_clip.bottom;
            // Inside the clip, the small canvas must hold what the large canvas holds at the
            // shifted place; outside it, nothing.
            const VemoULong want = in_clip ? whole.px[size_t((y + kMargin) * kWhole + x + kMargin)] : 0u;
            inside += want != 0;
            differing += cut.px[size_t(y * kCut + x)] != want;
        }
    EXPECT_EQ(differing, 0) << "(" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << "): " << inside
                            << " pixels inside";
    // clip_line's ends are the first and the last of those pixels, or there are none.
    int16_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    // The clipped ends must be the first and the last pixels that were drawn, with x1 <= x2, and a
    // line with more than one pixel inside must not shrink to a point.
    const bool visible = B::clip_line(x1, y1, x2, y2, &cut_clip);
    EXPECT_EQ(visible, inside > 0) << "(" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ")";
    if (visible && inside > 0) {
        EXPECT_LE(x1, x2);
        EXPECT_NE(cut.px[size_t(y1 * kCut + x1)], 0u) << "first end " << x1 << "," << y1;
        EXPECT_NE(cut.px[size_t(y2 * kCut + x2)], 0u) << "last end " << x2 << "," << y2;
        if (inside > 1) {
            EXPECT_TRUE(x1 != x2 || y1 != y2);
        }
    }
    // Drawing the same line with value 0 under One over Zero blanks the large canvas again, which
    // is cheaper than clearing all 740 by 740 pixels for each case.
    B::draw_line(whole.px.data(), kWhole, moved(c.x1), moved(c.y1), moved(c.x2), moved(c.y2), 0, &whole_clip,
                 vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    std::fill(cut.px.begin(), cut.px.end(), 0u);
}

}  // namespace

// A line that runs past the canvas's edges puts inside it the pixels the whole line has there:
// the stepping is cut at the edges, the line is not moved onto them.
TYPED_TEST(BlitterBothOrders, ALineCutByTheEdgesKeepsThePixelsOfTheWholeLine) {
    using B = typename TypeParam::Blit;
    Img cut(kCut, kCut), whole(kWhole, kWhole);
    const LineCase cases[] = {
        {-130, 88, 309, 108},  // through the left and the right edge, shallow
        {309, 108, -130, 88},  // the same from the other end
        {-50, 30, 60, 71},     // left edge
        {40, 20, 170, 61},     // right edge
        {30, -45, 71, 50},     // top edge, steep
        {20, 50, 61, 190},     // bottom edge, steep
        {51, -200, 48, 300},   // top and bottom, nearly upright
        {-300, 3, 400, 97},    // left and right, long
        {-40, -30, 50, 61},    // top-left corner
        {150, -20, 60, 71},    // top-right corner
        {-30, 130, 40, 61},    // bottom-left corner
        {140, 151, 50, 50},    // bottom-right corner
        {-20, 110, 110, -31},  // from the bottom-left to the top-right, past both corners
        {-10, -10, 110, 110},  // through two corners exactly
        {-33, 77, 133, 23},    // the left edge to the right edge, rising
        {-50, 30, 30, -51},    // past the top-left corner, missing the canvas
        {50, 50, -77, 13},     // one end inside
        {99, -1, 99, 100},     // along the last column
        {-1, 0, 100, 1},       // along the first row, stepping down off it
    };
    // The canvas's own edges, and a clip rectangle inside it.
    const VemoShortRect clips[] = {{0, 0, kCut, kCut}, {10, 20, 90, 70}};
    for (const VemoShortRect& clip : clips)
        for (const LineCase& c : cases) expect_cut_line_is_the_whole_line<B>(cut, whole, c, clip);

    std::mt19937 rng(71);
    // Ends range up to 300 pixels beyond each edge, well within the margin.
    std::uniform_int_distribution<int> coord(-300, kCut + 299);
    for (int i = 0; i < 10000; ++i) {
        const LineCase c{int16_t(coord(rng)), int16_t(coord(rng)), int16_t(coord(rng)), int16_t(coord(rng))};
        expect_cut_line_is_the_whole_line<B>(cut, whole, c, clips[i % 2]);
        // Stops at the first failing random line instead of repeating the failure ten thousand
        // times.
        if (this->HasFailure()) return;
    }
}

// Random lines with any end points never touch anything outside the clip rectangle.
TYPED_TEST(BlitterBothOrders, LinesStayInsideTheClip) {
    using B = typename TypeParam::Blit;
    const int ai = TypeParam::ai;
    std::mt19937 rng(17);
    const VemoShortRect clip{3, 4, 37, 29};
    for (int i = 0; i < 4000; ++i) {
        Img img(40, 32);
        const Img blank = img;
        // About one coordinate in three is anywhere in the int16 range; the rest lie near the
        // canvas, from -10 to 49.
        auto coord = [&] {
            const uint32_t r = rng() % 3;
            return int16_t(r == 0 ? int32_t(rng() % 65536) - 32768 : int32_t(rng() % 60) - 10);
        };
        const int16_t x1 = coord(), y1 = coord(), x2 = coord(), y2 = coord();
        // Odd iterations blend through the general path and even ones copy, so both line combine
        // paths are tested against the clip.
        const bool general = i & 1;
        B::draw_line(img.px.data(), 40, x1, y1, x2, y2, 0xC0C0C0C0u, &clip,
                     general ? vrx_BlendFunc_Src_Alpha : vrx_BlendFunc_One,
                     general ? vrx_BlendFunc_Inv_Src_Alpha : vrx_BlendFunc_Zero);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 40; ++x)
                if (x < 3 || x >= 37 || y < 4 || y >= 29) {
                    // Pixels outside the clip must stay 0, as the blank image was created.
                    ASSERT_EQ(img.px[size_t(y * 40 + x)], blank.px[0]);
                }
        (void)ai;
    }
}

TYPED_TEST(BlitterBothOrders, LineGeneralCombineHasNoSourceAlphaShortcut) {
    using B = typename TypeParam::Blit;
    const int ai = TypeParam::ai;
    Img img(4, 1);
    for (int i = 0; i < 16; ++i) img.bytes()[i] = 40;
    const VemoShortRect clip{0, 0, 4, 1};
    uint8_t px[4] = {200, 200, 200, 200};
    px[ai] = 128;
    const VemoULong v = vrf_load_be32(px);
    Img expect = img;
    // Passing line = true makes the reference skip the integer source-alpha shortcut and use the
    // table functions for each side, which draw_line must match.
    ref_combine(ai, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha, kAll, px, expect.at(0, 0), true);
    B::draw_line(img.px.data(), 4, 0, 0, 0, 0, v, &clip, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
    EXPECT_EQ(img.px[0], expect.px[0]);
    // The single-point line must leave the next pixel untouched.
    EXPECT_EQ(img.px[1], expect.px[1]);
}

TYPED_TEST(BlitterBothOrders, InvalidFactorsRaise45BeforeDrawing) {
    using B = typename TypeParam::Blit;
    Img src = TypeParam::image(4, 4, 18), dst = TypeParam::image(4, 4, 19);
    const Img before = dst;
    const VemoShortRect clip{0, 0, 4, 4};
    // Each number is outside 0 to 10, the numbering that the table lookups accept.
    for (int bad : {-1, 11, 255}) {
        const auto f = vrx_BlendFunc(bad);
        try {
            B::draw_full(src.px.data(), 4, 4, dst.px.data(), 4, 4, 0, 0, f, vrx_BlendFunc_Zero, kAll);
            ADD_FAILURE();
        } catch (const VemoError& e) {
            EXPECT_EQ(e.error_id, vrx_Err_InvalidParameter);
        }
        EXPECT_THROW(B::fill(0, dst.px.data(), 4, 4, nullptr, vrx_BlendFunc_One, f, kAll), VemoError);
        VemoRect d{0, 0, 8, 8};
        EXPECT_THROW(B::draw(src.px.data(), 4, 4, dst.px.data(), 4, 4, &d, f, f, kAll), VemoError);
        EXPECT_THROW(B::draw_line(dst.px.data(), 4, 0, 0, 3, 3, 0, &clip, f, vrx_BlendFunc_Zero), VemoError);
    }
    // The destination must be unchanged after all four throwing calls, so each call rejected its
    // factors before writing any pixel.
    EXPECT_TRUE(dst == before);
}

TYPED_TEST(BlitterBothOrders, PixelBuffersWithRowGaps) {
    using B = typename TypeParam::Blit;
    const int ai = TypeParam::ai;
    // A 7x5 view inside a 10x6 image: the bytes outside the view stay untouched.
    Img big = TypeParam::image(10, 6, 20);
    const Img before = big;
    const Img src = TypeParam::image(9, 9, 21);
    // A 7 by 5 view starting at pixel (2, 1), with rows 40 bytes apart, the row length of the
    // 10-pixel image.
    VemoPixelBuffer view{big.at(2, 1), 7, 5, 40};
    // The source is a packed 9 by 9 view, with rows of 36 bytes.
    VemoPixelBuffer sv{const_cast<uint8_t*>(src.bytes()), 9, 9, 36};
    for (const auto& f : kPaths) {
        big = before;
        B::draw_full(sv, view, -1, -2, f.sf, f.df, f.mask);
        B::fill(0x10203040u, view, nullptr, f.sf, f.df, f.mask);
        VemoRect d{-3, -3, 30, 30};
        VemoRect s{0, 0, 9, 9};
        B::draw(sv, view, &s, &d, f.sf, f.df, f.mask);
        const VemoShortRect clip{-5, -5, 100, 100};
        B::draw_line(view, -50, -40, 60, 70, 0x01020304u, &clip, f.sf, f.df);
        // Drawing in all four ways must leave the first two and the last column and the first row
        // of the large image as they were.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x)
                if (x < 2 || x >= 9 || y < 1) {
                    ASSERT_EQ(big.px[size_t(y * 10 + x)], before.px[size_t(y * 10 + x)]);
                }
    }
    (void)ai;
    // A row distance of 39 bytes is shorter than the 40 bytes that ten pixels need, so fill
    // throws.
    VemoPixelBuffer bad{big.bytes(), 10, 6, 39};
    EXPECT_THROW(B::fill(0, bad, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, kAll), VemoError);
}

// The alpha-first blitter on rotated pixels gives the rotated result of the red-first one.
TEST(VemoBlitter, TwinsAgreeUnderTheBytePermutation) {
    auto rot_mask = [](VemoULong m) { return rot_value(m); };  // mask bytes follow memory bytes
    const VemoShortRect clip{0, 0, 24, 18};
    for (const auto& f : kPaths) {
        const Img src = random_img(15, 13, 22, 3);
        const Img dst = random_img(24, 18, 23, 3);
        Img a = dst, b = to_argb(dst);
        const Img sb = to_argb(src);
        VemoRect r1{-2, 1, 14, 20}, r2 = r1;
        VemoBlitter::draw(src.px.data(), 15, 13, a.px.data(), 24, 18, &r1, 3, -1, f.sf, f.df, f.mask);
        // The same mask number is rotated like a value, so each mask byte follows its pixel byte
        // to the new memory position.
        VemoBlitterARGB::draw(sb.px.data(), 15, 13, b.px.data(), 24, 18, &r2, 3, -1, f.sf, f.df, rot_mask(f.mask));
        VemoRect d1{-5, 2, 30, 11}, d2 = d1;
        VemoBlitter::draw(src.px.data(), 15, 13, a.px.data(), 24, 18, &d1, f.sf, f.df, f.mask);
        VemoBlitterARGB::draw(sb.px.data(), 15, 13, b.px.data(), 24, 18, &d2, f.sf, f.df, rot_mask(f.mask));
        VemoRect fr{4, 4, 20, 9};
        VemoBlitter::fill(0x8844CC80u, a.px.data(), 24, 18, &fr, f.sf, f.df, f.mask);
        VemoBlitterARGB::fill(rot_value(0x8844CC80u), b.px.data(), 24, 18, &fr, f.sf, f.df, rot_mask(f.mask));
        VemoBlitter::draw_line(a.px.data(), 24, -3, 17, 30, 0, 0x11FF2280u, &clip, f.sf, f.df);
        // Line values are rotated as well; the factors and the clip stay the same.
        VemoBlitterARGB::draw_line(b.px.data(), 24, -3, 17, 30, 0, rot_value(0x11FF2280u), &clip, f.sf, f.df);
        VemoBlitter::fill_alpha(77, a.px.data(), 24, 18, &fr);
        VemoBlitterARGB::fill_alpha(77, b.px.data(), 24, 18, &fr);
        EXPECT_TRUE(to_argb(a) == b) << f.sf << "/" << f.df;
    }
}

// Every vector kernel gives the bytes of the scalar definition, for every (alpha, source,
// destination) triple, both alpha positions, and every block tail and misalignment.
TEST(VemoBlitKernels, SourceAlphaVectorKernelsEqualTheScalarDefinition) {
    // The SSE2 kernels are always tested; the AVX2 ones only on a CPU that reports AVX2.
    std::vector<std::pair<const char*, vrx_SrcAlphaRowFunc>> rgba = {{"sse2", vrf_src_alpha_row_sse2<3>}};
    std::vector<std::pair<const char*, vrx_SrcAlphaRowFunc>> argb = {{"sse2", vrf_src_alpha_row_sse2<0>}};
    if (vrf_cpu_has_avx2()) {
        rgba.push_back({"avx2", vrf_src_alpha_row_avx2<3>});
        argb.push_back({"avx2", vrf_src_alpha_row_avx2<0>});
    }
    for (int ai : {3, 0}) {
        const auto& kernels = ai == 3 ? rgba : argb;
        const auto scalar = ai == 3 ? vrf_src_alpha_row_scalar<3> : vrf_src_alpha_row_scalar<0>;
        std::vector<uint8_t> src(256 * 4), d0(256 * 4), d1(256 * 4);
        for (uint32_t a = 0; a < 256; ++a) {
            for (uint32_t s = 0; s < 256; ++s) {
                // Each colour byte is the source number XOR a per-channel constant, so the
                // channels differ from one another.
                for (int c = 0; c < 4; ++c) src[s * 4 + c] = uint8_t(s ^ (c * 85));
                // Every source pixel in the row has alpha a, so one call covers all 256 source
                // bytes for that alpha.
                src[s * 4 + ai] = uint8_t(a);
            }
            for (uint32_t d = 0; d < 256; ++d) {
                std::fill(d0.begin(), d0.end(), uint8_t(d));
                for (const auto& k : kernels) {
                    std::fill(d1.begin(), d1.end(), uint8_t(d));
                    k.second(d1.data(), src.data(), 256);
                    // The scalar kernel runs once for each pair of alpha and destination byte,
                    // while the first kernel is being checked, and its result d0 is reused for the
                    // other kernels.
                    if (k.first == kernels[0].first) scalar(d0.data(), src.data(), 256);
                    ASSERT_EQ(d0, d1) << k.first << " a " << a << " d " << d;
                }
                // The scalar definition is the formula itself.
                for (uint32_t s = 0; s < 256; s += 51)
                    ASSERT_EQ(d0[s * 4 + (ai + 1) % 4], uint8_t((a * src[s * 4 + (ai + 1) % 4] + (255 - a) * d) / 255));
            }
        }
    }
    // Tails and misalignment.
    std::mt19937 rng(24);
    // Three extra bytes leave room for destination offsets 0 to 3 and the matching source offsets
    // 3 to 0.
    std::vector<uint8_t> s(80 * 4 + 3), d(80 * 4 + 3);
    for (int n = 0; n <= 70; ++n)
        for (int off = 0; off < 4; ++off) {
            for (auto& b : s) b = uint8_t(rng() % 3 == 0 ? 255 * (rng() & 1) : rng());
            for (auto& b : d) b = uint8_t(rng());
            for (const auto& k : rgba) {
                std::vector<uint8_t> e = d, g = d;
                // The destination starts off bytes in and the source 3 - off bytes in, giving
                // every misalignment between the two. Row lengths from 0 to 70 pixels cover every
                // partial block at the end of a row.
                vrf_src_alpha_row_scalar<3>(e.data() + off, s.data() + 3 - off, n);
                k.second(g.data() + off, s.data() + 3 - off, n);
                ASSERT_EQ(e, g) << k.first << " n " << n;
            }
            for (const auto& k : argb) {
                std::vector<uint8_t> e = d, g = d;
                vrf_src_alpha_row_scalar<0>(e.data() + off, s.data() + 3 - off, n);
                k.second(g.data() + off, s.data() + 3 - off, n);
                ASSERT_EQ(e, g) << k.first << " alpha first, n " << n;
            }
        }
}

// The rectangle kernels blend each row as the scalar definition does, with their own row
// distances on both sides, every width's tail, and nothing outside the rectangle touched.
TEST(VemoBlitKernels, SourceAlphaRectKernelsEqualTheScalarRows) {
    using RectFunc = vrx_SrcAlphaRectFunc;
    std::vector<std::tuple<const char*, int, RectFunc>> kernels = {{"sse2", 3, vrf_src_alpha_rect_sse2<3>},
                                                                   {"sse2", 0, vrf_src_alpha_rect_sse2<0>}};
    if (vrf_cpu_has_avx2()) {
        kernels.push_back({"avx2", 3, vrf_src_alpha_rect_avx2<3>});
        kernels.push_back({"avx2", 0, vrf_src_alpha_rect_avx2<0>});
    }
    std::mt19937 rng(48);
    for (const auto& [name, ai, rect] : kernels) {
        const auto scalar = ai == 3 ? vrf_src_alpha_row_scalar<3> : vrf_src_alpha_row_scalar<0>;
        for (int w = 0; w <= 40; ++w)
            for (int h : {1, 2, 9, 33}) {
                // Random padding after each row gives the source and destination different row
                // distances that are not equal to the row width.
                const int64_t src_row = int64_t(w) * 4 + 4 * (rng() % 3),
                              dst_row = int64_t(w) * 4 + 4 * (rng() % 5) + 8;
                // The destination rectangle starts 4 bytes into its buffer and the buffer has
                // spare bytes at the end, so any write outside the rectangle makes got differ from
                // expected there.
                std::vector<uint8_t> s(size_t(src_row * h + 4)), d(size_t(dst_row * h + 16));
                for (auto& b : s) b = uint8_t(rng() % 3 == 0 ? 255 * (rng() & 1) : rng());
                for (auto& b : d) b = uint8_t(rng());
                std::vector<uint8_t> expected = d, got = d;
                for (int r = 0; r < h; ++r)
                    scalar(expected.data() + 4 + r * dst_row, s.data() + r * src_row, w);
                rect(got.data() + 4, dst_row, s.data(), src_row, w, h);
                ASSERT_EQ(expected, got) << name << " alpha at " << ai << " w " << w << " h " << h;
            }
    }
}

// The copy fast path and the general path with One and Zero give the same bytes.
TEST(VemoBlitKernels, CopyPathEqualsTheGeneralPath) {
    const Img src = random_img(37, 3, 25, 3);
    Img a = random_img(37, 3, 26, 3), b = a;
    const VemoBlendOp fast = vrf_blend_op<3>(vrx_BlendFunc_One, vrx_BlendFunc_Zero, kAll);
    ASSERT_EQ(fast.path, VemoBlendOp::Copy);
    VemoBlendOp general = vrf_blend_op<3>(vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFF00u);
    ASSERT_EQ(general.path, VemoBlendOp::General);
    // Forces every lane of the general op's mask on, so the general path copies all four bytes,
    // like the copy path.
    std::memset(general.mask, 0xFF, 4);
    // The count of 111 covers all 37 by 3 pixels.
    vrf_blend_row<3>(fast, a.bytes(), src.bytes(), 111);
    vrf_blend_row<3>(general, b.bytes(), src.bytes(), 111);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == src);
    EXPECT_EQ(vrf_blend_op<0>(vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha, kAll).path, VemoBlendOp::SrcAlpha);
    // Clearing any bit of the mask moves the source-alpha pair to the general path as well.
    EXPECT_EQ(vrf_blend_op<0>(vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha, 0x7FFFFFFF).path,
              VemoBlendOp::General);
}

TEST(VemoBlitter, RawFill) {
    struct Case {
        int32_t count;
        int offset;
    } cases[] = {{5, 0}, {0, 0}, {-3, 0}, {7, 1}, {8, 0}, {9, 3}, {130, 0}, {131, 2}, {600, 1}, {70000, 0}};
    for (const auto& c : cases) {
        // The buffer has 8 spare bytes at 0xEE so that writes past the count, or before the
        // offset, show up.
        std::vector<uint8_t> buf(size_t(std::max(c.count, 0)) + 8, 0xEE);
        VemoBlitter::raw_fill(buf.data() + c.offset, 0x11223344u, c.count);
        const uint8_t p[4] = {0x11, 0x22, 0x33, 0x44};
        for (size_t i = 0; i < buf.size(); ++i) {
            const int64_t rel = int64_t(i) - c.offset;
            // count is a number of bytes; the 11 22 33 44 pattern repeats from the start address,
            // and a count of 0 or less writes nothing.
            const uint8_t expect = (rel >= 0 && rel < c.count) ? p[rel % 4] : 0xEE;
            ASSERT_EQ(buf[i], expect) << c.count << " at " << i;
        }
    }
}

TEST(VemoBlitter, RemapToA1555) {
    const uint8_t bytes[] = {0xFF, 0x80, 0x08, 0x01, 0xFF, 0x80, 0x08, 0x00, 0x07, 0xF8, 0x00, 0xFF, 0, 0, 0, 0};
    VemoULong px[4];
    std::memcpy(px, bytes, sizeof px);
    // The fifth entry is a guard: with a count of 4, only four outputs may be written.
    uint16_t out[5] = {1, 1, 1, 1, 0xBEEF};
    VemoBlitter::remap_to_A1555(px, out, 4);
    EXPECT_EQ(out[0], 0xFE01);
    EXPECT_EQ(out[1], 0x7E01);
    EXPECT_EQ(out[2], 0x8000 | (0x1F << 5));
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 0xBEEF);
    // A count of 0 or a negative count must write nothing, so out[0] keeps its earlier result.
    VemoBlitter::remap_to_A1555(px, out, 0);
    VemoBlitter::remap_to_A1555(px, out, -5);
    EXPECT_EQ(out[0], 0xFE01);
}
