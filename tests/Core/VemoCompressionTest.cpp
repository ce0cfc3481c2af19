/*
 * Tests VemoCRC and VemoCompression: CRC and Adler-32 checksums, compress, uncompress and
 * compress_bound. The CRC is checked against known values and against reference_crc, a bitwise
 * version with no table. Compression is checked by round trips at several levels and against the
 * zlib library's own functions in both directions. Errors are read through error_id_of, and every
 * bad length, short buffer or damaged stream must give vrx_Err_Compression. compress_all sizes its
 * output with compress_bound and trims it to the length that compress reports back through its
 * room argument.
 */
#include "Core/VemoCRC.h"
#include "ErrorIdOf.h"
#include "Core/VemoCompression.h"
#include "Core/VemoError.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// A fixed seed makes each buffer the same on every run, so a failure can be reproduced.
std::vector<unsigned char> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

// Bit-at-a-time CRC of the PNG definition, independent of any table.
uint32_t reference_crc(const unsigned char* p, size_t n) {
    // The register starts at all ones and is inverted at the end. Empty input therefore yields 0,
    // as the known values below expect.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // Works one bit at a time in reflected, least-significant-bit-first form, so it shares no
        // table with VemoCRC.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    }
    return ~c;
}

const unsigned char* bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }


std::vector<unsigned char> compress_all(const std::vector<unsigned char>& src, uint16_t level) {
    std::vector<unsigned char> out(size_t(VemoCompression::compress_bound(VemoLong(src.size()))));
    // room goes in as the buffer size and comes back as the number of bytes written. A return
    // value of 0 means success.
    VemoLong room = VemoLong(out.size());
    EXPECT_EQ(VemoCompression::compress(src.data(), VemoLong(src.size()), out.data(), room, level), 0);
    out.resize(size_t(room));
    return out;
}

}  // namespace

TEST(VemoCRC, KnownValues) {
    EXPECT_EQ(VemoCRC::crc(bytes("IEND"), 4), 0xAE426082u);
    EXPECT_EQ(VemoCRC::crc(bytes("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(VemoCRC::crc(bytes(""), 0), 0u);
    EXPECT_EQ(VemoCRC::crc(nullptr, 0), 0u);
}

TEST(VemoCRC, MatchesBitwiseDefinitionOnRandomBuffers) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const auto data = random_bytes(seed * 37, seed);
        EXPECT_EQ(VemoCRC::crc(data.data(), int(data.size())), reference_crc(data.data(), data.size())) << seed;
    }
}

TEST(VemoCRC, ChainedPiecesEqualTheWholeAndNonPositiveLengthsKeepTheRegister) {
    const auto data = random_bytes(1000, 7);
    // update_crc works on the raw register: the caller starts it at all ones and inverts it at the
    // end. Feeding 13 bytes and then 987 must equal crc over all 1000 bytes.
    VemoULong reg = 0xFFFFFFFFu;
    reg = VemoCRC::update_crc(reg, data.data(), 13);
    // Lengths of 0 or below leave the register unchanged, as the final expectation checks with -1.
    reg = VemoCRC::update_crc(reg, data.data() + 13, 0);
    reg = VemoCRC::update_crc(reg, data.data() + 13, -5);
    reg = VemoCRC::update_crc(reg, data.data() + 13, 987);
    EXPECT_EQ(~reg, VemoCRC::crc(data.data(), 1000));
    EXPECT_EQ(VemoCRC::update_crc(0x12345678u, data.data(), -1), 0x12345678u);
}

TEST(VemoCompression, Adler32KnownValueAndChaining) {
    EXPECT_EQ(VemoCompression::adler32(1, bytes("Wikipedia"), 9), 0x11E60398u);
    // Adler-32 starts from 1. Continuing from the value for "Wiki" with "pedia" must give the
    // value for the whole word.
    const VemoULong part = VemoCompression::adler32(1, bytes("Wiki"), 4);
    EXPECT_EQ(VemoCompression::adler32(part, bytes("pedia"), 5), 0x11E60398u);
    EXPECT_EQ(VemoCompression::adler32(1, nullptr, 0), 1u);
    // As zlib: a null buffer asks for the starting value, whatever the running value.
    EXPECT_EQ(VemoCompression::adler32(0x11E60398u, nullptr, 0), 1u);
}

TEST(VemoCompression, OneMebibyteRoundTripsAtLevels1_6_9) {
    const auto src = random_bytes(1 << 20, 42);
    for (uint16_t level : {uint16_t(1), uint16_t(6), uint16_t(9)}) {
        const auto packed = compress_all(src, level);
        std::vector<unsigned char> back(src.size());
        VemoLong produced = VemoLong(back.size());
        // produced is in and out, like room: it gives the capacity and returns the bytes written,
        // which must equal the source size.
        EXPECT_EQ(VemoCompression::uncompress(packed.data(), VemoLong(packed.size()), back.data(), produced), 0);
        EXPECT_EQ(produced, VemoLong(src.size())) << level;
        EXPECT_TRUE(back == src) << level;
    }
}

TEST(VemoCompression, CompressibleDataShrinksAndRoundTrips) {
    std::vector<unsigned char> src(100000);
    // Runs of 100 equal bytes compress to less than a tenth of their size.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>((i / 100) & 0xFF);
    const auto packed = compress_all(src, 6);
    EXPECT_LT(packed.size(), src.size() / 10);
    std::vector<unsigned char> back(src.size());
    VemoLong produced = VemoLong(back.size());
    VemoCompression::uncompress(packed.data(), VemoLong(packed.size()), back.data(), produced);
    EXPECT_TRUE(back == src);
}

TEST(VemoCompression, LevelsAboveNineActAsNine) {
    const auto src = random_bytes(5000, 3);
    std::vector<unsigned char> text(20000);
    // Mixes a repeating phrase with bytes from a 97-byte cycle of random data. The result has
    // repeats to compress, so any difference between the levels would show in the output.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<unsigned char>("the quick brown fox "[i % 20] ^ src[i % 97]);
    EXPECT_EQ(compress_all(text, 9), compress_all(text, 200));
}

TEST(VemoCompression, EmptyInputRoundTrips) {
    const std::vector<unsigned char> empty;
    const auto packed = compress_all(empty, 6);
    // Even empty input produces a stream, since a zlib stream always carries its header and
    // trailer.
    EXPECT_FALSE(packed.empty());
    unsigned char dummy = 0;
    VemoLong produced = 0;
    VemoCompression::uncompress(packed.data(), VemoLong(packed.size()), &dummy, produced);
    EXPECT_EQ(produced, 0);

    // An empty output buffer may have no address at all (an empty vector's data()).
    std::vector<unsigned char> none;
    produced = 0;
    EXPECT_EQ(VemoCompression::uncompress(packed.data(), VemoLong(packed.size()), none.data(), produced), 0);
    EXPECT_EQ(produced, 0);
    // With no room, a stream that holds bytes is still refused.
    const std::vector<unsigned char> one_byte{42};
    const auto packed_one = compress_all(one_byte, 6);
    produced = 0;
    // With nowhere to write, a stream that decodes to bytes must raise rather than report success.
    EXPECT_EQ(error_id_of([&] {
                  VemoCompression::uncompress(packed_one.data(), VemoLong(packed_one.size()), nullptr, produced);
              }),
              vrx_Err_Compression);
}

TEST(VemoCompression, OutputRoomTooSmallRaises51) {
    const auto src = random_bytes(4096, 9);
    // A 100-byte output for 4096 random bytes is too small, and compress must raise rather than
    // truncate.
    std::vector<unsigned char> out(100);
    VemoLong room = VemoLong(out.size());
    EXPECT_EQ(error_id_of([&] { VemoCompression::compress(src.data(), 4096, out.data(), room, 6); }),
              vrx_Err_Compression);
}

TEST(VemoCompression, DamagedStreamsRaise51) {
    const auto src = random_bytes(10000, 11);
    const auto good = compress_all(src, 6);
    struct Case {
        const char* name;
        std::vector<unsigned char> stream;
        VemoLong expected;
    };
    auto flipped = good;
    flipped[flipped.size() / 2] ^= 0x40;
    auto bad_header = good;
    bad_header[0] = 0x00;
    auto bad_checksum = good;
    bad_checksum.back() ^= 0x01;
    std::vector<Case> cases = {
        {"flipped byte", flipped, 10000},
        {"bad header", bad_header, 10000},
        {"bad checksum", bad_checksum, 10000},
        {"truncated", std::vector<unsigned char>(good.begin(), good.begin() + good.size() / 2), 10000},
        {"only two bytes", std::vector<unsigned char>(good.begin(), good.begin() + 2), 10000},
        {"empty", {}, 10000},
        {"garbage", random_bytes(500, 5), 10000},
        {"room too small", good, 9999},
        {"stream shorter than expected", good, 10001},
    };
    for (const auto& c : cases) {
        // The buffer is one byte larger than the room announced in produced, so a decoder that
        // wrote past the room would not go beyond the vector.
        std::vector<unsigned char> out(size_t(c.expected) + 1);
        VemoLong produced = c.expected;
        EXPECT_EQ(error_id_of([&] {
                      VemoCompression::uncompress(c.stream.data(), VemoLong(c.stream.size()), out.data(), produced);
                  }),
                  vrx_Err_Compression)
            << c.name;
        // Even on failure, produced never reports more bytes than the room it was given.
        EXPECT_LE(produced, c.expected) << c.name;
    }
}

// What the engine writes is an ordinary zlib stream at every level, and it reads what zlib
// writes; bytes after the end of a stream are left alone, as zlib leaves them.
TEST(VemoCompression, StreamsInterchangeWithZlibAtEveryLevel) {
    std::vector<unsigned char> src = random_bytes(70000, 21);
    // Reshapes the random bytes into slowly changing values with low-bit noise. This gives every
    // level, including 0, a mix of repeats and noise to handle.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>((i / 4 % 300) / 3 + (src[i] & 3));
    for (uint16_t level = 0; level <= 9; ++level) {
        const auto ours = compress_all(src, level);
        ASSERT_GE(ours.size(), 2u) << level;
        EXPECT_EQ(ours[0], 0x78) << level;
        // The two header bytes, read as a big-endian number, must be a multiple of 31, the check
        // the zlib format requires.
        EXPECT_EQ((ours[0] * 256 + ours[1]) % 31, 0) << level;
        std::vector<unsigned char> back(src.size());
        uLongf n = uLongf(back.size());
        ASSERT_EQ(::uncompress(back.data(), &n, ours.data(), uLong(ours.size())), Z_OK) << level;
        EXPECT_EQ(n, src.size()) << level;
        EXPECT_TRUE(back == src) << level;

        std::vector<unsigned char> theirs(compressBound(uLong(src.size())));
        uLongf m = uLongf(theirs.size());
        ASSERT_EQ(compress2(theirs.data(), &m, src.data(), uLong(src.size()), level), Z_OK);
        theirs.resize(m);
        // Three extra bytes after zlib's stream must be ignored: decoding still succeeds with the
        // full length.
        theirs.insert(theirs.end(), {1, 2, 3});
        // Clearing back ensures that data left from the first round trip cannot satisfy the
        // comparison.
        std::fill(back.begin(), back.end(), 0);
        VemoLong produced = VemoLong(back.size());
        EXPECT_EQ(VemoCompression::uncompress(theirs.data(), VemoLong(theirs.size()), back.data(), produced), 0);
        EXPECT_EQ(produced, VemoLong(src.size()));
        EXPECT_TRUE(back == src) << level;
    }
}

TEST(VemoCompression, NegativeLengthsRaise51) {
    unsigned char buf[16] = {};
    VemoLong room = 16;
    // A negative source length, a negative room and a negative compressed length each raise before
    // any data is read.
    EXPECT_EQ(error_id_of([&] { VemoCompression::compress(buf, -1, buf, room, 6); }), vrx_Err_Compression);
    room = -1;
    EXPECT_EQ(error_id_of([&] { VemoCompression::compress(buf, 4, buf, room, 6); }), vrx_Err_Compression);
    room = 16;
    EXPECT_EQ(error_id_of([&] { VemoCompression::uncompress(buf, -3, buf, room); }), vrx_Err_Compression);
}
