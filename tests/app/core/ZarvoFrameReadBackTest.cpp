/*
 * Tests of the frame read-back helpers. applyLayout makes each pixel opaque, either by putting
 * 0xFF in its fourth byte or by moving the three colour bytes one place later and putting 0xFF
 * first. flipRows copies rows delivered bottom first into a top-first buffer and applies the same
 * layout. read returns null for a zero or negative size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "core/ZarvoFrameReadBack.h"

TEST(ZarvoFrameReadBackTest, TheLayoutStepMakesEveryPixelOpaqueInEitherOrder) {
    struct Case {
        bool alphaFirst;
        std::vector<uint8_t> out;
    };
    for (const Case& c : {Case{true, {0xFF, 0x10, 0x20, 0x30, 0xFF, 0x00, 0x7F, 0xFE}},
                          Case{false, {0x10, 0x20, 0x30, 0xFF, 0x00, 0x7F, 0xFE, 0xFF}}}) {
        std::vector<uint8_t> pixels{0x10, 0x20, 0x30, 0x40, 0x00, 0x7F, 0xFE, 0x00};
        // With alpha first, the bytes 10 20 30 40 become FF 10 20 30, so the old fourth byte is
        // dropped, not moved.
        ZarvoFrameReadBack::applyLayout(pixels.data(), 2, c.alphaFirst);
        EXPECT_EQ(pixels, c.out) << "alpha first " << c.alphaFirst;
    }
}

TEST(ZarvoFrameReadBackTest, RowsComeOutTopFirst) {
    // Two pixels wide, three rows, delivered bottom row first: row k holds k in its red byte.
    std::vector<uint8_t> bottomUp;
    // Rows are pushed in the order 2, 1, 0, so the input's last row is row 0, which must come out
    // first.
    for (uint8_t row : {2, 1, 0})
        for (uint8_t x : {0, 1}) bottomUp.insert(bottomUp.end(), {row, x, 0x55, 0x00});
    std::vector<uint8_t> out(bottomUp.size());
    ZarvoFrameReadBack::flipRows(bottomUp.data(), 2, 3, false, out.data());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            const uint8_t* p = out.data() + (y * 2 + x) * 4;
            EXPECT_EQ(p[0], y);
            EXPECT_EQ(p[1], x);
            EXPECT_EQ(p[2], 0x55);
            EXPECT_EQ(p[3], 0xFF);
        }
    ZarvoFrameReadBack::flipRows(bottomUp.data(), 2, 3, true, out.data());
    // The top row's first pixel, 0 0 55 00, comes out as FF 00 00 55 when alpha is first.
    EXPECT_EQ((std::vector<uint8_t>(out.begin(), out.begin() + 8)),
              (std::vector<uint8_t>{0xFF, 0, 0, 0x55, 0xFF, 0, 1, 0x55}));
    EXPECT_EQ(ZarvoFrameReadBack::read(0, 10, false), nullptr);
    EXPECT_EQ(ZarvoFrameReadBack::read(10, -1, true), nullptr);
}
