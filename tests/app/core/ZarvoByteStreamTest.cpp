// The byte stream under the document file: reading a caller's bytes in place, writing into a
// vector with overwrites and seeks, and the engine's value encoding on top of both.
#include <gtest/gtest.h>

#include <vector>

#include "ErrorIdOf.h"
#include "core/ZarvoByteStream.h"

TEST(ZarvoByteStream, ReadsTheCallersBytesAndStopsAtTheirEnd) {
    const std::vector<uint8_t> bytes{0x12, 0x34, 0x56, 0x78, 0x9A};
    ZarvoByteStream s(bytes.data(), bytes.size());
    EXPECT_EQ(s.getsize(), 5u);
    int32_t v = 0;
    s >> v;
    EXPECT_EQ(v, 0x12345678);
    EXPECT_EQ(s.remaining(), 1u);
    // A value longer than what is left is not read, and the position stays in the data.
    s >> v;
    EXPECT_EQ(v, 0x12345678);
    EXPECT_LE(s.getposition(), 5);
    s.setposition(100, 2);
    EXPECT_EQ(s.getposition(), 5);
    s.setposition(-100, 2);
    EXPECT_EQ(s.getposition(), 0);
    s.setposition(1, 1);
    uint8_t last = 0;
    EXPECT_TRUE(s.read_exact(&last, 1));
    EXPECT_EQ(last, 0x9A);
    EXPECT_FALSE(s.read_exact(&last, 1));
    // Read-only: writing raises and changes nothing.
    EXPECT_EQ(error_id_of([&] { s << int32_t(1); }), vrx_Err_InvalidParameter);
    EXPECT_EQ(s.getsize(), 5u);
    EXPECT_TRUE(s.take().empty());
}

TEST(ZarvoByteStream, WritesOverwritesAndHandsTheBytesOver) {
    ZarvoByteStream s;
    s.reserve(64);
    s << uint32_t(0x41424344) << int16_t(-2);
    s.setposition(3, 0);
    s << uint32_t(0x01020304);  // over the end of what was written
    EXPECT_EQ(s.getsize(), 7u);
    s.setposition(0, 0);
    uint8_t first = 0;
    s >> first;
    EXPECT_EQ(first, 0x41);
    EXPECT_EQ(s.take(), (std::vector<uint8_t>{0x41, 0x42, 0x43, 1, 2, 3, 4}));
    EXPECT_EQ(s.getsize(), 0u);
}
