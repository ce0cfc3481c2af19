/*
 * Checks the raster math helpers against hand-worked tables: converting a unit depth to a 31-bit
 * depth and a 16-bit depth entry, wrapping integer arithmetic and shifts, guarded division,
 * float-to-integer saturation and 16.16 channel extraction. Each table row pairs an input with its
 * expected result, and the streamed value names the row that fails.
 */
#include "Graphics/Pipeline/VemoRasterMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(RasterMath, DepthConventionSaturatesAtOne) {
    struct Case {
        float z;
        VemoULong depth;
        uint16_t entry;
    };
    // 0.25 * 2^31 = 0x20000000, and the 16-bit entry is the top half of that depth, 0x2000.
    // Anything at or beyond 1 saturates to 0x7FFFFFFF, and negative or NaN input gives 0.
    const Case cases[] = {
        {0.0f, 0u, 0},
        {0.25f, 0x20000000u, 0x2000},
        {0.5f, 0x40000000u, 0x4000},
        {1.0f, 0x7FFFFFFFu, 0x7FFF},  // 2^31 saturates
        {2.0f, 0x7FFFFFFFu, 0x7FFF},
        {std::numeric_limits<float>::infinity(), 0x7FFFFFFFu, 0x7FFF},
        {-0.25f, 0u, 0},  // in front of the near plane: the nearest depth
        {std::numeric_limits<float>::quiet_NaN(), 0u, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vrf_depth_from_unit(c.z), c.depth) << c.z;
        EXPECT_EQ(vrf_depth_value(c.z), c.entry) << c.z;
    }
    // The delta is (z2 - z1) * 2^31, so 0.5 gives 0x40000000. A difference of 2.0 does not fit in
    // int32 and is expected to clamp to the int32 limits.
    EXPECT_EQ(vrf_depth_delta(0.25f, 0.75f), 0x40000000);
    EXPECT_EQ(vrf_depth_delta(0.75f, 0.25f), -0x40000000);
    EXPECT_EQ(vrf_depth_delta(-1.0f, 1.0f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(vrf_depth_delta(1.0f, -1.0f), std::numeric_limits<int32_t>::min());
    // Steps are expected to wrap modulo 2^32: 0xFFFF0000 + 0x10000 gives 0, and 5 - 6 gives
    // 0xFFFFFFFF.
    EXPECT_EQ(vrf_depth_step(0xFFFF0000u, 0x10000), 0u);
    EXPECT_EQ(vrf_depth_step(5u, -6), 0xFFFFFFFFu);
}

TEST(RasterMath, WrappingAndShifts) {
    const int32_t max = std::numeric_limits<int32_t>::max();
    const int32_t min = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(vrf_wrap_add(max, 1), min);
    EXPECT_EQ(vrf_wrap_sub(min, 1), max);
    EXPECT_EQ(vrf_wrap_add(0xFFFFFFFFu, 2u), 1u);
    EXPECT_EQ(vrf_wrap_mul(0x10000, 0x10000), 0);
    EXPECT_EQ(vrf_wrap_mul(8, 0x10000000), min);
    EXPECT_EQ(vrf_wrap_neg(min), min);
    EXPECT_EQ(vrf_wrap_shl(-1, 31), min);
    EXPECT_EQ(vrf_wrap_shl(0x40000000, 2), 0);
    // The arithmetic shift floors, so -5 >> 1 is -3 (-2.5 rounded down), and -1 stays -1 however
    // far it is shifted.
    EXPECT_EQ(vrf_asr(-5, 1), -3);  // toward minus infinity
    EXPECT_EQ(vrf_asr(-1, 16), -1);
    EXPECT_EQ(vrf_asr(0x7FFF0000, 16), 0x7FFF);
    // Division by zero gives 0, and min / -1, which overflows in plain C++, is expected to give
    // min. Otherwise the quotient truncates toward zero, as in -7 / 2 = -3.
    EXPECT_EQ(vrf_safe_div(7, 0), 0);
    EXPECT_EQ(vrf_safe_div(min, -1), min);
    EXPECT_EQ(vrf_safe_div(-7, 2), -3);  // toward zero
    // Out-of-range doubles saturate to the limits of the target type, while in-range values
    // truncate toward zero.
    EXPECT_EQ(vrf_raster_int<int32_t>(1e20), max);
    EXPECT_EQ(vrf_raster_int<int16_t>(-1e9), std::numeric_limits<int16_t>::min());
    EXPECT_EQ(vrf_raster_int<int32_t>(-2.9), -2);
}

TEST(RasterMath, ChannelOfSixteenSixteen) {
    struct Case {
        int32_t v;
        uint32_t channel;
    };
    // The channel is the integer part of the 16.16 value, held to 0-255. 0xFFFF has integer part
    // 0, 0x1000000 has 256 and is clamped to 255, and negative values give 0.
    const Case cases[] = {
        {0, 0}, {0xFFFF, 0}, {0x10000, 1}, {0xFF0000 | 0xFFFF, 255}, {0x1000000, 255}, {-1, 0}, {std::numeric_limits<int32_t>::min(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(vrf_channel_16_16(c.v), c.channel) << c.v;
}

}  // namespace
