#include "Graphics/Renderers/VemoMipmapGenerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

VemoULong bytes_all(uint8_t b) { return VemoULong(b) * 0x01010101u; }

// The average of two bytes as the level chain computes it.
uint8_t avg(uint8_t a, uint8_t b) { return uint8_t((a + b) >> 1); }

}  // namespace

TEST(VemoMipmapGenerator, TwoByTwoAveragesRowsThenColumns) {
    std::vector<VemoULong> px{bytes_all(0), bytes_all(255), bytes_all(10), bytes_all(20)};
    VemoMipmapGenerator g(2, 2, 2, px.data());
    ASSERT_TRUE(g.generate_next_mipmap());
    EXPECT_EQ(g.width, 1);
    EXPECT_EQ(g.height, 1);
    EXPECT_EQ(g.level, 1);
    EXPECT_EQ(px[0], bytes_all(71));  // 127 and 15 from the rows, then their average
    EXPECT_FALSE(g.generate_next_mipmap());
    EXPECT_EQ(g.level, 1);
    EXPECT_EQ(px[0], bytes_all(71));
}

TEST(VemoMipmapGenerator, FourByOneGivesThreeLevels) {
    std::vector<VemoULong> px{bytes_all(1), bytes_all(4), bytes_all(100), bytes_all(201)};
    VemoMipmapGenerator g(4, 1, 4, px.data());
    std::vector<std::pair<VemoLong, VemoLong>> sizes{{g.width, g.height}};
    while (g.generate_next_mipmap()) sizes.emplace_back(g.width, g.height);
    const std::vector<std::pair<VemoLong, VemoLong>> expected{{4, 1}, {2, 1}, {1, 1}};
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(g.level, 2);
    EXPECT_EQ(px[0], bytes_all(avg(avg(1, 4), avg(100, 201))));
}

// Each byte of a pixel is averaged on its own, with no carry into its neighbour, and rows keep
// their starts at r * row_length while the used width shrinks. 40 pixels wide: runs of eight
// output pixels and a remainder.
TEST(VemoMipmapGenerator, BytesStayApartAndRowsKeepTheirStride) {
    constexpr VemoLong w = 40, h = 6, row = 44;  // four unused pixels at the end of each row
    constexpr VemoULong unused = 0xDEADBEEFu;
    std::vector<VemoULong> px(size_t(row * h), unused);
    auto byte_of = [](VemoLong x, VemoLong y, int k) {
        return uint8_t((x * 61 + y * 97 + k * 53 + 255 * (k & 1) + (x * y) % 7) & 0xFF);
    };
    for (VemoLong y = 0; y < h; ++y)
        for (VemoLong x = 0; x < w; ++x) {
            uint8_t b[4];
            for (int k = 0; k < 4; ++k) b[k] = byte_of(x, y, k);
            std::memcpy(&px[size_t(y * row + x)], b, 4);
        }
    // The expected level 1, computed byte by byte from the definition: rows first, then columns.
    constexpr VemoLong nw = w / 2, nh = h / 2;
    std::vector<uint8_t> expect(size_t(nw * nh * 4));
    for (VemoLong y = 0; y < nh; ++y)
        for (VemoLong x = 0; x < nw; ++x)
            for (int k = 0; k < 4; ++k)
                expect[size_t((y * nw + x) * 4 + k)] =
                    avg(avg(byte_of(2 * x, 2 * y, k), byte_of(2 * x + 1, 2 * y, k)),
                        avg(byte_of(2 * x, 2 * y + 1, k), byte_of(2 * x + 1, 2 * y + 1, k)));

    VemoMipmapGenerator g(w, h, row, px.data());
    ASSERT_TRUE(g.generate_next_mipmap());
    EXPECT_EQ(g.width, nw);
    EXPECT_EQ(g.height, nh);
    EXPECT_EQ(g.row_length, row);
    for (VemoLong y = 0; y < nh; ++y)
        for (VemoLong x = 0; x < nw; ++x) {
            uint8_t b[4];
            std::memcpy(b, &px[size_t(y * row + x)], 4);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(b[k], expect[size_t((y * nw + x) * 4 + k)]) << x << "," << y << " byte " << k;
        }
    // The padding at the end of the rows is never touched.
    for (VemoLong y = 0; y < h; ++y)
        for (VemoLong x = w; x < row; ++x) EXPECT_EQ(px[size_t(y * row + x)], unused);
}

TEST(VemoMipmapGenerator, OddSidesDropTheirLastColumnAndRow) {
    std::vector<VemoULong> px{bytes_all(10), bytes_all(20), bytes_all(250),  //
                              bytes_all(30), bytes_all(40), bytes_all(250),  //
                              bytes_all(250), bytes_all(250), bytes_all(250)};
    VemoMipmapGenerator g(3, 3, 3, px.data());
    ASSERT_TRUE(g.generate_next_mipmap());
    EXPECT_EQ(g.width, 1);
    EXPECT_EQ(g.height, 1);
    EXPECT_EQ(px[0], bytes_all(avg(avg(10, 20), avg(30, 40))));
}

TEST(VemoMipmapGenerator, TallImageHalvesOnlyItsHeightOnceNarrow) {
    std::vector<VemoULong> px{bytes_all(8), bytes_all(16), bytes_all(32), bytes_all(64)};
    VemoMipmapGenerator g(1, 4, 1, px.data());
    ASSERT_TRUE(g.generate_next_mipmap());
    EXPECT_EQ(g.width, 1);
    EXPECT_EQ(g.height, 2);
    EXPECT_EQ(px[0], bytes_all(12));
    EXPECT_EQ(px[1], bytes_all(48));
    ASSERT_TRUE(g.generate_next_mipmap());
    EXPECT_EQ(px[0], bytes_all(30));
    EXPECT_FALSE(g.generate_next_mipmap());
    EXPECT_EQ(g.level, 2);
}
