/*
 * Checks VemoRLEPacker's run-length format in 8-, 16- and 32-bit unit modes against streams built
 * by hand. Each packet starts with a signed little-endian header one unit wide: h >= 0 announces a
 * literal of h + 1 units, h = -128 is a skip packet with no data, and any other negative h
 * announces one unit repeated 1 - h times. The pack and unpack helpers copy data into exact-size
 * heap buffers, call the packer through pointer references that it advances, and record how far
 * each pointer moved. The tests can then check both the result and how much was consumed.
 */
#include "Core/VemoRLEPacker.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

int width_of(vrx_RLEPackMode mode) { return mode == vrx_RLEPack_8Bit ? 1 : mode == vrx_RLEPack_16Bit ? 2 : 4; }

// A unit named by a letter: W bytes that differ from each other, so byte order shows.
std::vector<char> unit_bytes(char letter, int w) {
    std::vector<char> u;
    for (int i = 0; i < w; ++i) u.push_back(char(letter + 16 * i));
    return u;
}

std::vector<char> units(const std::string& letters, int w) {
    std::vector<char> out;
    for (char c : letters) {
        const auto u = unit_bytes(c, w);
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

void append_header(std::vector<char>& out, int32_t h, int w) {
    // Converting through uint32_t gives negative headers their two's-complement bytes: -1 with w =
    // 2 becomes FF FF, and 1 becomes 01 00.
    const auto v = uint32_t(h);
    for (int i = 0; i < w; ++i) out.push_back(char(uint8_t(v >> (8 * i))));  // little-endian
}

// An expected packed stream: headers with their units.
struct Packet {
    int32_t header;
    std::string letters;
};

// Builds the expected stream by writing each packet's header followed by its letters as units.
std::vector<char> packed(const std::vector<Packet>& packets, int w) {
    std::vector<char> out;
    for (const auto& p : packets) {
        append_header(out, p.header, w);
        const auto u = units(p.letters, w);
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// Packs into an exact-size heap buffer of rle_max_pack_size bytes.
std::vector<char> pack(const std::vector<char>& src, vrx_RLEPackMode mode) {
    // The length is an int16_t, so inputs are capped at 32767 bytes, the largest the tests use.
    const auto len = int16_t(src.size());
    const VemoLong room = VemoRLEPacker::rle_max_pack_size(len, mode);
    // Allocating at least one byte keeps in.get() a real pointer even for empty input.
    std::unique_ptr<char[]> in(new char[src.size() ? src.size() : 1]);
    std::memcpy(in.get(), src.data(), src.size());
    std::unique_ptr<char[]> out(new char[size_t(room ? room : 1)]);
    const char* s = in.get();
    char* d = out.get();
    const VemoLong n = VemoRLEPacker::rle_pack(s, d, len, mode);
    EXPECT_LE(n, room);
    EXPECT_EQ(d - out.get(), n);
    // The source advances by whole units only; for example, 5 bytes in 16-bit mode advance it by
    // 4.
    EXPECT_EQ(s - in.get(), (len / width_of(mode)) * width_of(mode));
    return std::vector<char>(out.get(), out.get() + n);
}

struct UnpackResult {
    bool ok;
    std::vector<char> data;
    ptrdiff_t read;
    ptrdiff_t written;
};

// Unpacks from and into exact-size heap buffers, so any access beyond them trips the sanitizer.
UnpackResult unpack(const std::vector<char>& src, int16_t dst_len, vrx_RLEPackMode mode) {
    // Empty sides become null pointers, and read and written are then measured from null.
    std::unique_ptr<char[]> in(src.empty() ? nullptr : new char[src.size()]);
    if (!src.empty()) std::memcpy(in.get(), src.data(), src.size());
    std::unique_ptr<char[]> out(dst_len > 0 ? new char[size_t(dst_len)] : nullptr);
    const char* s = in.get();
    char* d = out.get();
    const bool ok = VemoRLEPacker::rle_unpack(s, d, int16_t(src.size()), dst_len, mode);
    // read and written are how far rle_unpack advanced the pointers, whether or not it returned
    // true.
    UnpackResult r{ok, {}, s - in.get(), d - out.get()};
    r.data.assign(out.get(), out.get() + r.written);
    return r;
}

const vrx_RLEPackMode all_modes[] = {vrx_RLEPack_8Bit, vrx_RLEPack_16Bit, vrx_RLEPack_32Bit};

}  // namespace

TEST(VemoRLEPacker, PackingExamplesInEveryUnitSize) {
    struct Case {
        std::string source;
        std::vector<Packet> expected;
    };
    // These cases show that a repeat at the start of a packet becomes a run at two units (AA).
    // After literal units, a repeat of five stays in the literal and a repeat of six is split out.
    // 300 equal units need three runs of 128, 128 and 44. After a full run, the single leftover A
    // joins B in a literal.
    const std::vector<Case> cases = {
        {"AAB", {{-1, "A"}, {0, "B"}}},
        {"ABCCCCCD", {{7, "ABCCCCCD"}}},
        {"ABCCCCCCD", {{1, "AB"}, {-5, "C"}, {0, "D"}}},
        {std::string(300, 'A'), {{-127, "A"}, {-127, "A"}, {-43, "A"}}},
        {"A", {{0, "A"}}},
        {"AB", {{1, "AB"}}},
        {"AA", {{-1, "A"}}},
        {"ABB", {{2, "ABB"}}},
        {"AABBBBBB", {{-1, "A"}, {-5, "B"}}},
        {std::string(129, 'A') + "B", {{-127, "A"}, {1, "AB"}}},
    };
    for (auto mode : all_modes) {
        const int w = width_of(mode);
        for (const auto& c : cases) {
            const auto src = units(c.source, w);
            const auto want = packed(c.expected, w);
            EXPECT_EQ(pack(src, mode), want) << c.source << " width " << w;
            // Unpacking the hand-built stream into exactly the source size must give back the
            // source and consume the whole stream.
            const auto back = unpack(want, int16_t(src.size()), mode);
            EXPECT_TRUE(back.ok) << c.source << " width " << w;
            EXPECT_EQ(back.data, src) << c.source << " width " << w;
            EXPECT_EQ(back.read, ptrdiff_t(want.size()));
        }
    }
}

TEST(VemoRLEPacker, LongLiteralsSplitAt128Units) {
    std::string letters;
    // Alternating A and B never repeats, so everything is literal.
    for (int i = 0; i < 300; ++i) letters += char('A' + (i % 2));
    for (auto mode : all_modes) {
        const int w = width_of(mode);
        const auto out = pack(units(letters, w), mode);
        // 300 units plus three headers, for literals of 128, 128 and 44 units.
        ASSERT_EQ(out.size(), size_t(300 * w + 3 * w));
        std::vector<char> h;
        append_header(h, 127, w);
        EXPECT_TRUE(std::equal(h.begin(), h.end(), out.begin()));
        // The second header follows one header and 128 units, so it sits 129 units in; the third
        // sits at 129 + 129 = 258.
        EXPECT_TRUE(std::equal(h.begin(), h.end(), out.begin() + 129 * w));
        std::vector<char> last;
        append_header(last, 43, w);
        EXPECT_TRUE(std::equal(last.begin(), last.end(), out.begin() + 258 * w));
    }
}

TEST(VemoRLEPacker, SixteenBitHeaderIsLittleEndianAndDataKeepsSourceOrder) {
    const std::vector<char> src = {0x12, 0x34, 0x12, 0x34};
    // Two equal 16-bit units become run header -1 as FF FF, followed by the unit's bytes in their
    // source order.
    EXPECT_EQ(pack(src, vrx_RLEPack_16Bit), (std::vector<char>{char(0xFF), char(0xFF), 0x12, 0x34}));
    const std::vector<char> lit = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(pack(lit, vrx_RLEPack_16Bit), (std::vector<char>{0x01, 0x00, 0x01, 0x02, 0x03, 0x04}));
    const std::vector<char> wide = {0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04};
    // In 32-bit mode the same run header -1 takes all four bytes.
    EXPECT_EQ(pack(wide, vrx_RLEPack_32Bit),
              (std::vector<char>{char(0xFF), char(0xFF), char(0xFF), char(0xFF), 0x01, 0x02, 0x03, 0x04}));
}

TEST(VemoRLEPacker, MaxPackSize) {
    // The values fit len plus one w-byte header per started 128 bytes: 1 gives 1 + 1 = 2, 128
    // gives 129, 129 in 16-bit mode gives 129 + 2 * 2 = 133, and 32767 in 32-bit mode needs 256
    // headers of 4 bytes.
    EXPECT_EQ(VemoRLEPacker::rle_max_pack_size(0, vrx_RLEPack_8Bit), 0);
    EXPECT_EQ(VemoRLEPacker::rle_max_pack_size(1, vrx_RLEPack_8Bit), 2);
    EXPECT_EQ(VemoRLEPacker::rle_max_pack_size(128, vrx_RLEPack_8Bit), 129);
    EXPECT_EQ(VemoRLEPacker::rle_max_pack_size(129, vrx_RLEPack_16Bit), 133);
    EXPECT_EQ(VemoRLEPacker::rle_max_pack_size(32767, vrx_RLEPack_32Bit), 32767 + 256 * 4);
    // A negative length and an unknown mode both give 0.
    EXPECT_EQ(VemoRLEPacker::rle_max_pack_size(-1, vrx_RLEPack_8Bit), 0);
    EXPECT_EQ(VemoRLEPacker::rle_max_pack_size(10, vrx_RLEPackMode(3)), 0);
}

TEST(VemoRLEPacker, ZeroNegativeAndUnknownInputsDoNothing) {
    char in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    char out[16] = {};
    for (auto mode : all_modes) {
        // -32768 is the smallest int16_t.
        for (int16_t len : {int16_t(0), int16_t(-1), int16_t(-32768)}) {
            const char* s = in;
            char* d = out;
            EXPECT_EQ(VemoRLEPacker::rle_pack(s, d, len, mode), 0);
            // Refused input leaves both pointers where they were.
            EXPECT_EQ(s, in);
            EXPECT_EQ(d, out);
        }
        const char* s = in;
        char* d = out;
        // A negative source length or a negative destination length is refused.
        EXPECT_FALSE(VemoRLEPacker::rle_unpack(s, d, -1, 4, mode));
        EXPECT_FALSE(VemoRLEPacker::rle_unpack(s, d, 8, -4, mode));
        EXPECT_EQ(s, in);
        EXPECT_EQ(d, out);
    }
    // Shorter than one unit: nothing to pack.
    const char* s = in;
    char* d = out;
    // 3 bytes are less than one 4-byte unit.
    EXPECT_EQ(VemoRLEPacker::rle_pack(s, d, 3, vrx_RLEPack_32Bit), 0);
    EXPECT_EQ(VemoRLEPacker::rle_pack(s, d, 8, vrx_RLEPackMode(7)), 0);
    EXPECT_FALSE(VemoRLEPacker::rle_unpack(s, d, 8, 8, vrx_RLEPackMode(-1)));
}

TEST(VemoRLEPacker, RemainderBytesAreLeftAlone) {
    const std::vector<char> src = {1, 2, 3, 4, 5};
    const auto out = pack(src, vrx_RLEPack_16Bit);  // checks the source advanced by 4
    // The 4 whole bytes become a one-unit literal (header 01 00); the fifth byte is not packed.
    EXPECT_EQ(out, (std::vector<char>{1, 0, 1, 2, 3, 4}));
    // A 5-byte destination succeeds with 4 bytes written, so unpacking also fills only whole
    // units.
    const auto back = unpack(out, 5, vrx_RLEPack_16Bit);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.written, 4);
}

TEST(VemoRLEPacker, UnpackingEdgeCases) {
    struct Case {
        const char* name;
        std::vector<char> src;
        int16_t dst_len;
        bool ok;
        ptrdiff_t read;
        ptrdiff_t written;
    };
    // 8-bit cases: a packet that does not fit the remaining source or destination fails without
    // moving the pointers past it, and earlier complete packets stay written ("second packet
    // short" reads 2 and writes 1). -128 headers are consumed with no output. Unpacking stops once
    // the destination is full and leaves the rest of the source unread. It returns true only when
    // the destination is filled, so "only skips" fails after reading 2.
    const std::vector<Case> cases = {
        {"empty destination reads nothing", {5, 1, 2}, 0, true, 0, 0},
        {"empty destination, empty source", {}, 0, true, 0, 0},
        {"source ends first", {}, 4, false, 0, 0},
        {"literal 5 with three units left", {5, 1, 2, 3}, 6, false, 0, 0},
        {"literal longer than destination", {3, 1, 2, 3, 4}, 3, false, 0, 0},
        {"run longer than destination", {char(-9), 7}, 4, false, 0, 0},
        {"run without its value", {char(-2)}, 3, false, 0, 0},
        {"second packet short", {0, 9, 3, 1}, 5, false, 2, 1},
        {"-128 is skipped", {char(-128), char(-128), 1, 4, 5}, 2, true, 5, 2},
        {"stops once full", {0, 1, 0, 2, 0, 3}, 2, true, 4, 2},
        {"source after the destination is full stays unread", {char(-1), 6, 99}, 2, true, 2, 2},
        {"only skips", {char(-128), char(-128)}, 1, false, 2, 0},
    };
    for (const auto& c : cases) {
        const auto r = unpack(c.src, c.dst_len, vrx_RLEPack_8Bit);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.read, c.read) << c.name;
        EXPECT_EQ(r.written, c.written) << c.name;
    }
}

TEST(VemoRLEPacker, WideHeadersAcceptTheirWholeRange) {
    // 16-bit literal header 200: 201 units.
    std::vector<char> src;
    // A 16-bit literal header of 200 is beyond the 128-unit packets the packer makes.
    append_header(src, 200, 2);
    for (int i = 0; i < 201; ++i) {
        src.push_back(char(i));
        src.push_back(char(~i));
    }
    auto r = unpack(src, 402, vrx_RLEPack_16Bit);
    EXPECT_TRUE(r.ok);
    // The last of the 201 units, index 200, occupies bytes 400 and 401.
    EXPECT_EQ(r.data[400], char(200));
    EXPECT_EQ(r.data[401], char(~200));

    // Runs longer than 128 units are read, and runs too long for the destination fail.
    std::vector<char> run;
    // -999 asks for 1000 units, or 2000 bytes, so a 1998-byte destination is one unit short and
    // fails.
    append_header(run, -999, 2);
    run.push_back(0x11);
    run.push_back(0x22);
    r = unpack(run, 2000, vrx_RLEPack_16Bit);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.data[1998], 0x11);
    EXPECT_FALSE(unpack(run, 1998, vrx_RLEPack_16Bit).ok);

    // The most negative 32-bit header asks for 2^31 + 1 units: refused without overflow.
    std::vector<char> huge;
    // 1 - INT32_MIN does not fit in 32 bits, and the packet is refused.
    append_header(huge, INT32_MIN, 4);
    for (int i = 0; i < 4; ++i) huge.push_back(1);
    EXPECT_FALSE(unpack(huge, 32764, vrx_RLEPack_32Bit).ok);
    std::vector<char> big_literal;
    // INT32_MAX + 1 = 2^31 units, far beyond the 40-byte destination.
    append_header(big_literal, INT32_MAX, 4);
    for (int i = 0; i < 40; ++i) big_literal.push_back(1);
    EXPECT_FALSE(unpack(big_literal, 40, vrx_RLEPack_32Bit).ok);

    // -128 in a 16-bit header is the skip packet too.
    std::vector<char> skip;
    append_header(skip, -128, 2);
    append_header(skip, 0, 2);
    skip.push_back(5);
    skip.push_back(6);
    // The skip header is consumed, then a one-unit literal yields 5, 6.
    r = unpack(skip, 2, vrx_RLEPack_16Bit);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.data, (std::vector<char>{5, 6}));
}

TEST(VemoRLEPacker, RandomBuffersRoundTrip) {
    // The fixed seed makes every run identical, so a failing iteration number can be reproduced.
    std::mt19937 rng(1234);
    for (int iter = 0; iter < 600; ++iter) {
        const auto mode = all_modes[iter % 3];
        const int w = width_of(mode);
        // Every fifth iteration uses up to 256 letters; the others use 1 to 4 letters, so runs are
        // common.
        const int alphabet = 1 + int(rng() % (iter % 5 == 0 ? 256 : 4));
        // The first iteration uses 32767, the largest int16_t length.
        const size_t len = iter == 0 ? 32767 : rng() % 3000;
        std::vector<char> src(len);
        // Runs of random length over a small alphabet exercise every packer state.
        for (size_t i = 0; i < len;) {
            // A third of the runs reach up to 200 units, crossing the 128-unit packet limit; the
            // rest stay at 8 or fewer.
            const size_t run = 1 + rng() % (rng() % 3 == 0 ? 200 : 8);
            const auto u = unit_bytes(char('a' + rng() % alphabet), w);
            for (size_t k = 0; k < run && i < len; ++k) {
                // Filling can stop mid-unit, so len need not be a multiple of w, which tests the
                // leftover bytes.
                for (int b = 0; b < w && i < len; ++b) src[i++] = u[b];
            }
        }
        const auto out = pack(src, mode);
        // For example, len 2999 with w = 4 gives 2996.
        const size_t whole = len / w * w;
        const auto back = unpack(out, int16_t(whole), mode);
        ASSERT_TRUE(back.ok) << iter;
        ASSERT_EQ(back.read, ptrdiff_t(out.size())) << iter;
        ASSERT_TRUE(std::equal(back.data.begin(), back.data.end(), src.begin())) << iter;
        // A shorter destination gets a correct prefix and nothing beyond its size.
        if (whole > 0) {
            const size_t shorter = rng() % whole;
            const auto part = unpack(out, int16_t(shorter), mode);
            ASSERT_LE(size_t(part.written), shorter) << iter;
            ASSERT_TRUE(std::equal(part.data.begin(), part.data.end(), src.begin())) << iter;
            // Success means exactly that the written length reached shorter rounded down to whole
            // units; for example, shorter 7 with w = 2 succeeds only if 6 bytes were written.
            EXPECT_EQ(part.ok, size_t(part.written) == shorter / w * w) << iter;
        }
    }
}

TEST(VemoRLEPacker, WorstCaseInputsFitTheMaximumSize) {
    // Patterns that keep breaking runs just before they pay off.
    const std::vector<std::string> patterns = {"AABBBBBC", "ABBBBB", "AAB", "ABBBBBBCD", "AB"};
    for (auto mode : all_modes) {
        const int w = width_of(mode);
        for (const auto& p : patterns) {
            std::string letters;
            while (letters.size() * size_t(w) + p.size() * size_t(w) <= 32000) letters += p;
            // letters grows by whole patterns while the total stays within 32000 bytes, inside the
            // int16_t length.
            const auto src = units(letters, w);
            pack(src, mode);  // asserts the packed size against rle_max_pack_size
        }
    }
}
