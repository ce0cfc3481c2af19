/*
 * Checks the brush tint two ways: the fast zarvoTintBrush must match the pixel-by-pixel
 * zarvoTintBrushGeneral byte for byte, brush and shadow buffer alike, and zarvoTintFactors must
 * turn a float colour into four factors from 0 to 256.
 */
#include "core/ZarvoBrushTint.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

// The vector path equals the pixel-by-pixel definition for every byte value and factor, and for
// counts that leave a remainder.
TEST(ZarvoBrushTint, FastPathEqualsTheDefinition) {
    // The sets include both ends of the range, 0 and 256, and uneven mixes, so no one channel's
    // handling hides another's.
    const std::array<uint16_t, 4> factorSets[] = {
        {256, 256, 256, 256}, {0, 0, 0, 0}, {256, 128, 0, 256}, {1, 255, 17, 128}, {200, 3, 256, 1},
    };
    for (size_t count : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(5), size_t(64), size_t(67)}) {
        std::vector<uint8_t> source(count * 4);
        // i * 37 spreads the bytes over 0..255, and every fifth byte gets 255 more. For example, i
        // = 0 gives 255, i = 1 gives 37, and i = 5 gives 440 mod 256 = 184.
        for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 37 + 255 * (i % 5 == 0));
        for (const auto& k : factorSets) {
            std::vector<uint8_t> fast = source, general = source;
            // The two shadows start with different fills, so they can only come out equal if both
            // functions write every shadow byte.
            std::vector<uint8_t> fastShadow(source.size(), 0xAA), generalShadow(source.size(), 0x55);
            zarvoTintBrush(fast.data(), fastShadow.data(), count, k);
            zarvoTintBrushGeneral(general.data(), generalShadow.data(), count, k);
            EXPECT_EQ(fast, general) << count << " pixels";
            EXPECT_EQ(fastShadow, generalShadow) << count << " pixels";
        }
    }
}

TEST(ZarvoBrushTint, FactorsTruncateAndHoldToTheRange) {
    // The factors are truncated: 0.5 * 256 = 128, and 0.999 * 256 = 255.744 becomes 255.
    EXPECT_EQ(zarvoTintFactors(VemoFARGBColor{{1.0f, 0.5f, 0.0f}, 0.999f}), (std::array<uint16_t, 4>{256, 128, 0, 255}));
    // Out-of-range values are held: -0.5 becomes 0 and 3.0 becomes 256. NaN gives 0.
    EXPECT_EQ(zarvoTintFactors(VemoFARGBColor{{-0.5f, 3.0f, 0.25f}, std::numeric_limits<float>::quiet_NaN()}), (std::array<uint16_t, 4>{0, 256, 64, 0}));
}
