/*
 * Tests for the per-factor blend functions of VemoBlendTable. Each function takes pointers to a
 * value pixel, a source pixel and a destination pixel, and writes four int16 results. pix builds a
 * pixel from bytes in memory order. call runs one function and returns its four results. The tests
 * pin the single-precision 1/255 constant and check every direct and inverse factor over all 65536
 * value and factor pairs against integer and fused-float references. They also check hand-worked
 * examples, the lookup numbering 0 to 10 with rejection of other values, and that the alpha-first
 * twin of each function equals the red-first one under a byte rotation.
 */
#include "Graphics/Core/VemoBlendTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "Core/VemoError.h"

namespace {

// Copies the bytes so that b0 sits at the lowest address whatever the machine's byte order; the
// blend functions read pixels byte by byte in this memory order.
VemoULong pix(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    const uint8_t b[4] = {b0, b1, b2, b3};
    VemoULong p;
    std::memcpy(&p, b, 4);
    return p;
}

struct Bytes {
    int16_t r[4];
};

Bytes call(vrx_BlendFuncPtr f, VemoULong v, VemoULong s, VemoULong d) {
    // Results start at -1, outside 0..255, so a slot the function never writes cannot pass for an
    // expected byte.
    Bytes out{{-1, -1, -1, -1}};
    f(&v, &s, &d, out.r);
    return out;
}

// 1/255 is divided in double and then rounded once to float; the first test pins the resulting bit
// pattern, and scale_ref depends on exactly this value.
const float k = [] {
    const float f = float(1.0 / 255.0);
    return f;
}();

// A truly fused multiply-subtract, independent of the engine's double-precision form.
float fused_inverse(uint32_t x) { return std::fmaf(-float(x), k, 1.0f); }
// What a compiler gives without fusing: the product rounded before the subtraction.
float unfused_inverse(uint32_t x) {
    // volatile makes the product go through a float store, so it is rounded before the subtraction
    // and cannot be contracted into a fused multiply-add.
    volatile float p = float(x) * k;
    return 1.0f - p;
}
// Integer reference for scaling a byte by a factor in [0, 1]: the byte is mapped to [0, 1] with k,
// multiplied, mapped back by 255 and truncated toward zero. For v = 5 and fused_inverse(102), the
// product comes out just under 3, so the result is 2, which is the example checked later.
int scale_ref(uint32_t v, float f) {
    const float a = float(v) * k;
    const float b = a * f;
    const float c = b * 255.0f;
    // The & 0xFF keeps only the low byte of the truncated integer.
    return int(c) & 0xFF;
}

}  // namespace

// The engine's one_255 must equal this float bit for bit, because the inverse test compares its
// output exactly against scale_ref built on k.
TEST(VemoBlendTable, TheConstantIsTheSinglePrecisionReciprocal) {
    EXPECT_EQ(vrf_float_bits(k), 0x3B808081u);
    EXPECT_EQ(VemoBlendTable::one_255(), k);
}

// v in the value pixel's byte 1; x placed where the factor reads it.
TEST(VemoBlendTable, DirectFactorsAreExactFloorsOverAllPairs) {
    // from_source decides whether the factor pixel is passed as the source or the destination
    // argument; alpha makes the function read the alpha byte instead of the matching colour byte.
    struct Case {
        vrx_BlendFunc f;
        bool from_source;
        bool alpha;
    } cases[] = {
        {vrx_BlendFunc_Src_Color, true, false},
        {vrx_BlendFunc_Dst_Color, false, false},
        {vrx_BlendFunc_Src_Alpha, true, true},
        {vrx_BlendFunc_Dst_Alpha, false, true},
    };
    for (const auto& c : cases) {
        for (int argb = 0; argb < 2; ++argb) {
            const vrx_BlendFuncPtr f =
                argb ? VemoBlendTable::find_blend_func_argb(c.f) : VemoBlendTable::find_blend_func(c.f);
            // The alpha byte is byte 0 in the alpha-first layout and byte 3 in the red-first one.
            const int ai = argb ? 0 : 3;
            int bad = 0;
            for (uint32_t v = 0; v < 256; ++v)
                for (uint32_t x = 0; x < 256; ++x) {
                    // The other bytes hold 7, so a function that reads the wrong byte scales by 7
                    // and shows up as a mismatch for most pairs.
                    uint8_t fb[4] = {7, 7, 7, 7};
                    // A colour factor is read channel by channel, so x goes into byte 1, the same
                    // byte as the result slot checked below.
                    fb[c.alpha ? ai : 1] = uint8_t(x);
                    const VemoULong factor_px = pix(fb[0], fb[1], fb[2], fb[3]);
                    const VemoULong value = pix(uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v));
                    const Bytes r = c.from_source ? call(f, value, factor_px, 0) : call(f, value, 0, factor_px);
                    // Direct factors must give the exact floor of v*x/255; for example v = 255, x
                    // = 51 gives 51, and v = 3, x = 170 gives 2.
                    if (r.r[1] != int(v * x / 255)) ++bad;
                }
            EXPECT_EQ(bad, 0) << "factor " << c.f << " argb " << argb;
        }
    }
}

TEST(VemoBlendTable, InverseFactorsAreFusedOverAllPairs) {
    const vrx_BlendFunc inverse[] = {vrx_BlendFunc_Inv_Src_Color, vrx_BlendFunc_Inv_Dst_Color,
                                     vrx_BlendFunc_Inv_Src_Alpha, vrx_BlendFunc_Inv_Dst_Alpha};
    for (vrx_BlendFunc fac : inverse) {
        const bool src = fac == vrx_BlendFunc_Inv_Src_Color || fac == vrx_BlendFunc_Inv_Src_Alpha;
        const bool alpha = fac == vrx_BlendFunc_Inv_Src_Alpha || fac == vrx_BlendFunc_Inv_Dst_Alpha;
        for (int argb = 0; argb < 2; ++argb) {
            const vrx_BlendFuncPtr f =
                argb ? VemoBlendTable::find_blend_func_argb(fac) : VemoBlendTable::find_blend_func(fac);
            const int ai = argb ? 0 : 3;
            int mismatches = 0, unfused_would_differ = 0, below_floor = 0;
            for (uint32_t v = 0; v < 256; ++v)
                for (uint32_t x = 0; x < 256; ++x) {
                    uint8_t fb[4] = {9, 9, 9, 9};
                    // This time colour factors go into byte 2 and result slot 2 is checked, so
                    // both tests together cover two different channels.
                    fb[alpha ? ai : 2] = uint8_t(x);
                    const VemoULong fpx = pix(fb[0], fb[1], fb[2], fb[3]);
                    const VemoULong value = pix(uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v));
                    const Bytes r = src ? call(f, value, fpx, 0) : call(f, value, 0, fpx);
                    // The expected byte comes from the single-rounding form of 1 - x/255.
                    const int expect = scale_ref(v, fused_inverse(x));
                    if (r.r[2] != expect) ++mismatches;
                    // Counts the pairs where rounding the product first would change the result;
                    // the exhaustive loop catches a double-rounding implementation only if this
                    // count is above zero.
                    if (scale_ref(v, unfused_inverse(x)) != expect) ++unfused_would_differ;
                    // Exact integer quotient of v*(255-x)/255, used to bound how far the float
                    // result may drift.
                    const int floor_q = int(v * (255 - x) / 255);
                    if (r.r[2] != floor_q) {
                        // Only whole quotients may come out one lower.
                        EXPECT_EQ(v * (255 - x) % 255, 0u);
                        EXPECT_EQ(r.r[2], floor_q - 1);
                        ++below_floor;
                    }
                }
            EXPECT_EQ(mismatches, 0) << fac;
            // The exhaustive comparison would catch an implementation that rounds twice.
            EXPECT_GT(unfused_would_differ, 0);
            // Each inverse factor in each layout has exactly 700 such one-below pairs; the count
            // pins the rounding behaviour over all 65536 pairs.
            EXPECT_EQ(below_floor, 700) << fac;
        }
    }
}

TEST(VemoBlendTable, Examples) {
    using T = VemoBlendTable;
    // Src_Alpha: value 255, source alpha 51 / 0.
    EXPECT_EQ(call(T::vrf_bfunc_Src_Alpha, pix(255, 255, 255, 255), pix(0, 0, 0, 51), 0).r[0], 51);
    EXPECT_EQ(call(T::vrf_bfunc_Src_Alpha, pix(255, 255, 255, 255), pix(0, 0, 0, 0), 0).r[0], 0);
    // Inv_Src_Alpha on value 3 with source alpha 170 is 0 (and 5 with 102 is 2).
    EXPECT_EQ(call(T::vrf_bfunc_Inv_Src_Alpha, pix(3, 3, 3, 3), pix(0, 0, 0, 170), 0).r[0], 0);
    EXPECT_EQ(call(T::vrf_bfunc_Inv_Src_Alpha, pix(5, 5, 5, 5), pix(0, 0, 0, 102), 0).r[0], 2);
    // Src_Alpha_Saturate: source alpha 255 over destination alpha 0 keeps colours; over 255 zeroes
    // them; the value's alpha stays in both.
    Bytes a = call(T::vrf_bfunc_Src_Alpha_Saturate, pix(200, 100, 50, 10), pix(0, 0, 0, 255), pix(0, 0, 0, 0));
    EXPECT_EQ(a.r[0], 200);
    EXPECT_EQ(a.r[1], 100);
    EXPECT_EQ(a.r[2], 50);
    EXPECT_EQ(a.r[3], 10);
    // With destination alpha 255, 1 - 1 is 0, so the colour slots are zeroed while slot 3 still
    // holds 10.
    Bytes b = call(T::vrf_bfunc_Src_Alpha_Saturate, pix(200, 100, 50, 10), pix(0, 0, 0, 255), pix(0, 0, 0, 255));
    EXPECT_EQ(b.r[0], 0);
    EXPECT_EQ(b.r[2], 0);
    EXPECT_EQ(b.r[3], 10);
    // Saturate takes the smaller of the two factors.
    Bytes c = call(T::vrf_bfunc_Src_Alpha_Saturate, pix(255, 255, 255, 255), pix(0, 0, 0, 51), pix(0, 0, 0, 0));
    EXPECT_EQ(c.r[0], 51);
    // Here min(1, 1 - 204/255) picks the inverse, so the expected byte follows the fused inverse
    // reference rather than an integer floor.
    Bytes d = call(T::vrf_bfunc_Src_Alpha_Saturate, pix(255, 255, 255, 255), pix(0, 0, 0, 255), pix(0, 0, 0, 204));
    EXPECT_EQ(d.r[1], scale_ref(255, fused_inverse(204)));
    // The alpha-first version reads byte 0 and writes results[0].
    Bytes e = call(T::vrf_bfunc_argb_Src_Alpha, pix(255, 255, 255, 255), pix(51, 0, 0, 0), 0);
    EXPECT_EQ(e.r[0], 51);
    EXPECT_EQ(e.r[3], 51);
    // In the alpha-first layout slot 0 is alpha and keeps the value's 10; destination alpha 255
    // zeroes the colour in slot 1.
    Bytes g = call(T::vrf_bfunc_argb_Src_Alpha_Saturate, pix(10, 200, 100, 50), pix(255, 0, 0, 0), pix(255, 0, 0, 0));
    EXPECT_EQ(g.r[0], 10);
    EXPECT_EQ(g.r[1], 0);
    // One returns the value pixel's bytes; Zero zeroes.
    Bytes o = call(T::vrf_bfunc_One, pix(1, 2, 3, 4), pix(9, 9, 9, 9), pix(5, 6, 7, 8));
    EXPECT_EQ(o.r[0], 1);
    EXPECT_EQ(o.r[3], 4);
    Bytes z = call(T::vrf_bfunc_Zero, pix(1, 2, 3, 4), pix(9, 9, 9, 9), pix(5, 6, 7, 8));
    EXPECT_EQ(z.r[0] | z.r[1] | z.r[2] | z.r[3], 0);
}

TEST(VemoBlendTable, LookupsFollowTheNumberingAndRefuseOthers) {
    const vrx_BlendFuncPtr rgba[] = {
        VemoBlendTable::vrf_bfunc_Zero,          VemoBlendTable::vrf_bfunc_One,
        VemoBlendTable::vrf_bfunc_Dst_Color,     VemoBlendTable::vrf_bfunc_Src_Color,
        VemoBlendTable::vrf_bfunc_Inv_Dst_Color, VemoBlendTable::vrf_bfunc_Inv_Src_Color,
        VemoBlendTable::vrf_bfunc_Src_Alpha,     VemoBlendTable::vrf_bfunc_Inv_Src_Alpha,
        VemoBlendTable::vrf_bfunc_Dst_Alpha,     VemoBlendTable::vrf_bfunc_Inv_Dst_Alpha,
        VemoBlendTable::vrf_bfunc_Src_Alpha_Saturate};
    const vrx_BlendFuncPtr argb[] = {
        VemoBlendTable::vrf_bfunc_argb_Zero,          VemoBlendTable::vrf_bfunc_argb_One,
        VemoBlendTable::vrf_bfunc_argb_Dst_Color,     VemoBlendTable::vrf_bfunc_argb_Src_Color,
        VemoBlendTable::vrf_bfunc_argb_Inv_Dst_Color, VemoBlendTable::vrf_bfunc_argb_Inv_Src_Color,
        VemoBlendTable::vrf_bfunc_argb_Src_Alpha,     VemoBlendTable::vrf_bfunc_argb_Inv_Src_Alpha,
        VemoBlendTable::vrf_bfunc_argb_Dst_Alpha,     VemoBlendTable::vrf_bfunc_argb_Inv_Dst_Alpha,
        VemoBlendTable::vrf_bfunc_argb_Src_Alpha_Saturate};
    // Index i of each array must be what the lookup returns for factor number i, so the two arrays
    // record the numbering 0 to 10.
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(VemoBlendTable::find_blend_func(vrx_BlendFunc(i)), rgba[i]);
        EXPECT_EQ(VemoBlendTable::find_blend_func_argb(vrx_BlendFunc(i)), argb[i]);
    }
    // Each out-of-range number, including the most negative int, must throw a VemoError. The
    // red-first lookup is also checked for vrx_Err_InvalidParameter.
    for (int bad : {-1, 11, 1000, INT32_MIN}) {
        try {
            VemoBlendTable::find_blend_func(vrx_BlendFunc(bad));
            // Reached only if the lookup returned instead of throwing.
            ADD_FAILURE() << bad;
        } catch (const VemoError& e) {
            EXPECT_EQ(e.error_id, vrx_Err_InvalidParameter);
        }
        EXPECT_THROW(VemoBlendTable::find_blend_func_argb(vrx_BlendFunc(bad)), VemoError);
    }
}

// The alpha-first table on rotated bytes gives the rotated results of the red-first table.
TEST(VemoBlendTable, TwinsAgreeUnderTheBytePermutation) {
    // A fixed seed keeps the random pixels the same from run to run.
    std::mt19937 rng(8);
    for (int f = 0; f <= 10; ++f) {
        const vrx_BlendFuncPtr a = VemoBlendTable::find_blend_func(vrx_BlendFunc(f));
        const vrx_BlendFuncPtr b = VemoBlendTable::find_blend_func_argb(vrx_BlendFunc(f));
        for (int i = 0; i < 20000; ++i) {
            uint8_t v[4], s[4], d[4];
            for (int j = 0; j < 4; ++j) v[j] = uint8_t(rng()), s[j] = uint8_t(rng()), d[j] = uint8_t(rng());
            // The first four iterations force both alphas to 0 or both to 255, the values at which
            // Saturate's min switches sides.
            if (i < 4) s[3] = d[3] = uint8_t(i & 1 ? 255 : 0);
            const Bytes r = call(a, pix(v[0], v[1], v[2], v[3]), pix(s[0], s[1], s[2], s[3]), pix(d[0], d[1], d[2], d[3]));
            // Each pixel is rotated from R,G,B,A to A,R,G,B before the alpha-first function sees
            // it.
            const Bytes q = call(b, pix(v[3], v[0], v[1], v[2]), pix(s[3], s[0], s[1], s[2]), pix(d[3], d[0], d[1], d[2]));
            // The results must be rotated in the same way: alpha-first slot 0 equals red-first
            // slot 3, and so on.
            ASSERT_EQ(q.r[0], r.r[3]) << f;
            ASSERT_EQ(q.r[1], r.r[0]) << f;
            ASSERT_EQ(q.r[2], r.r[1]) << f;
            ASSERT_EQ(q.r[3], r.r[2]) << f;
            // Every result of every function must fit in a byte.
            for (int j = 0; j < 4; ++j) ASSERT_TRUE(r.r[j] >= 0 && r.r[j] <= 255);
        }
    }
}
