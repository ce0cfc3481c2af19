/*
 * Tests for the colour types with 16 bits per channel: their memory layout, packing to and from
 * 32-bit and 15-bit words and single bytes, and the blending methods apply and scaled_add. Each
 * test builds colours through the two helpers below, calls one method, and compares the channels
 * with values worked out by hand from the integer formulas. Exact blending divides by 65535, while
 * the cheap form shifts right by 16 and so can come out one step lower.
 */
#include "Graphics/Core/VemoARGBColor.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Core/VemoRGBColor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace {
VemoRGBColor rgb(uint16_t r, uint16_t g, uint16_t b) { return VemoRGBColor{r, g, b}; }
// The base's three channels come first in the braces and alpha last, the same order the layout
// test reads back from memory.
VemoARGBColor argb(uint16_t r, uint16_t g, uint16_t b, uint16_t a) { return VemoARGBColor{{r, g, b}, a}; }
}  // namespace

TEST(VemoColor, PlainValuesInMemoryOrder) {
    static_assert(std::is_trivially_copyable_v<VemoARGBColor> && std::is_aggregate_v<VemoARGBColor>);
    // Six and eight bytes mean the 16-bit channels sit with no padding, so a memcpy into plain
    // words shows each channel in turn.
    static_assert(sizeof(VemoRGBColor) == 6 && sizeof(VemoARGBColor) == 8);
    static_assert(sizeof(VemoFARGBColor) == 16);
    // Alpha stands after the three channels of the base.
    VemoARGBColor c{{1, 2, 3}, 4};
    uint16_t words[4];
    std::memcpy(words, &c, sizeof words);
    EXPECT_EQ(words[3], 4);
    EXPECT_EQ(words[0], 1);
    VemoFARGBColor f{{0.25f, 0.5f, 0.75f}, 1.0f};
    float floats[4];
    std::memcpy(floats, &f, sizeof floats);
    EXPECT_EQ(floats[3], 1.0f);
}

TEST(VemoColor, SetPacked32And8) {
    // Worked example for 0x00FF8001: byte 0xFF gives 255*257 = 65535, 0x80 gives 128*257 = 32896
    // and 0x01 gives 257. The bgr forms take red from the low byte, and a 15-bit field of 1 gives
    // 1*65535/31 = 2114.
    struct Case {
        const char* op;
        uint32_t v;
        uint16_t r, g, b;
    } cases[] = {
        {"rgb32", 0x00FF8001, 65535, 32896, 257},
        {"rgb32", 0xFF000000, 0, 0, 0},  // the top byte is ignored
        {"bgr32", 0x00FF8001, 257, 32896, 65535},
        {"rgb16", 0x7FFF, 65535, 65535, 65535},
        {"rgb16", 0x0421, 2114, 2114, 2114},
        {"rgb16", 0xFC00, 65535, 0, 0},  // bit 15 is ignored
        {"bgr16", 0x001F, 65535, 0, 0},
        {"bgr16", 0x7C00, 0, 0, 65535},
    };
    for (const auto& c : cases) {
        // Starting from 1, 2, 3 makes each setter prove it overwrites all three channels.
        VemoRGBColor col = rgb(1, 2, 3);
        if (std::string(c.op) == "rgb32") col.setrgb32bits(c.v);
        if (std::string(c.op) == "bgr32") col.setbgr32bits(c.v);
        if (std::string(c.op) == "rgb16") col.setrgb16bits(uint16_t(c.v));
        if (std::string(c.op) == "bgr16") col.setbgr16bits(uint16_t(c.v));
        EXPECT_EQ(col.red, c.r) << c.op << " " << std::hex << c.v;
        EXPECT_EQ(col.green, c.g) << c.op << " " << std::hex << c.v;
        EXPECT_EQ(col.blue, c.b) << c.op << " " << std::hex << c.v;
    }
}

TEST(VemoColor, GetPacked) {
    struct Case {
        uint16_t r, g, b;
        uint32_t rgb32, bgr32;
        uint16_t rgb16, bgr16;
        // The 8-bit and 5-bit forms truncate. 65534 gives 65534*255/65535 = 254 and a 5-bit field
        // of 30 (0x7800), while 256 falls to byte 0 and 257 gives byte 1.
        uint8_t r8;
    } cases[] = {
        {65535, 32896, 257, 0x00FF8001, 0x000180FF, 0x7DE0, 0x01FF, 255},
        {65534, 0, 0, 0x00FE0000, 0x000000FE, 0x7800, 0x001E, 254},
        {257, 256, 0, 0x00010000, 0x00000001, 0x0000, 0x0000, 1},
        {256, 65535, 65535, 0x0000FFFF, 0x00FFFF00, 0x03FF, 0x7FE0, 0},
        {65535, 0, 0, 0x00FF0000, 0x000000FF, 0x7C00, 0x001F, 255},
    };
    for (const auto& c : cases) {
        const VemoRGBColor col = rgb(c.r, c.g, c.b);
        EXPECT_EQ(col.getrgb32bits(), c.rgb32) << c.r;
        EXPECT_EQ(col.getbgr32bits(), c.bgr32) << c.r;
        EXPECT_EQ(col.getrgb16bits(), c.rgb16) << c.r;
        EXPECT_EQ(col.getbgr16bits(), c.bgr16) << c.r;
        EXPECT_EQ(col.getred8bits(), c.r8) << c.r;
        EXPECT_EQ(col.getgreen8bits(), uint8_t(c.g * 255u / 65535u));
        EXPECT_EQ(col.getblue8bits(), uint8_t(c.b * 255u / 65535u));
    }
}

TEST(VemoColor, BytesGoUpBy257AndRoundTrip) {
    for (uint32_t b = 0; b < 256; ++b) {
        VemoRGBColor c = rgb(0, 0, 0);
        // Since b*257*255/65535 is exactly b, every byte survives the trip up to 16 bits and back.
        c.setred8bits(uint8_t(b));
        c.setgreen8bits(uint8_t(255 - b));
        c.setblue8bits(uint8_t(b));
        EXPECT_EQ(c.red, b * 257);
        EXPECT_EQ(c.green, (255 - b) * 257);
        EXPECT_EQ(c.getred8bits(), b);
        EXPECT_EQ(c.getgreen8bits(), 255 - b);
        VemoRGBColor d = rgb(0, 0, 0);
        d.setrgb32bits(c.getrgb32bits());
        EXPECT_EQ(d.red, c.red);
        EXPECT_EQ(d.blue, c.blue);
    }
    // Five-bit fields go up as f*65535/31 and come down truncated, so only 0 and 31 survive a
    // round trip unchanged; every other field comes back one lower.
    for (uint32_t f = 0; f < 32; ++f) {
        VemoRGBColor c = rgb(0, 0, 0);
        c.setrgb16bits(uint16_t((f << 10) | (f << 5) | f));
        ASSERT_EQ(c.red, f * 65535 / 31);
        ASSERT_EQ(c.blue, f * 65535 / 31);
        const uint32_t back = (f == 0 || f == 31) ? f : f - 1;
        ASSERT_EQ(c.getrgb16bits(), (back << 10) | (back << 5) | back) << f;
    }
    // Only three 5-bit fields are packed, so even full white leaves bit 15 clear.
    EXPECT_EQ(rgb(65535, 65535, 65535).getrgb16bits() & 0x8000, 0);
}

TEST(VemoColor, RGBApply) {
    struct Case {
        uint16_t c, s, a;
        bool exact;
        uint16_t expect;
    } cases[] = {
        {1000, 50000, 0, true, 1000},       // transparent: untouched
        {1000, 50000, 0, false, 1000},
        {1000, 50000, 65535, true, 50000},  // opaque, exact: the source exactly
        {1000, 50000, 65535, false, 49999}, // cheap form: one less
        {0, 65535, 32768, true, uint16_t(65535u * 32768u / 65535u)},
        {65535, 0, 32768, true, uint16_t(65535u * 32767u / 65535u)},
        {65535, 0, 32768, false, uint16_t((65535u * 32767u) >> 16)},
    };
    for (const auto& k : cases) {
        // Grey colours give every channel the same expected value, so red and blue can share one
        // expectation.
        VemoRGBColor col = rgb(k.c, k.c, k.c);
        col.apply(argb(k.s, k.s, k.s, k.a), k.exact);
        EXPECT_EQ(col.red, k.expect) << k.c << " " << k.s << " " << k.a << " " << k.exact;
        EXPECT_EQ(col.blue, k.expect);
    }
}

TEST(VemoColor, ARGBApplyKeepsTheLargerAlphaAndHasNoEarlyReturn) {
    // Alpha after apply is the larger of the two: 100 then 200 gives 200, and a later 50 does not
    // lower it.
    VemoARGBColor c = argb(1000, 2000, 3000, 100);
    c.apply(argb(0, 0, 0, 200), true);
    EXPECT_EQ(c.alpha, 200);
    c.apply(argb(0, 0, 0, 50), true);
    EXPECT_EQ(c.alpha, 200);

    // With alpha 0 the exact form leaves the colour as it was, but the cheap form still rescales
    // each channel, so 1000 becomes 999 and 65535 becomes 65534.
    VemoARGBColor t = argb(1000, 0, 65535, 7);
    t.apply(argb(9, 9, 9, 0), true);
    EXPECT_EQ(t.red, 1000);
    EXPECT_EQ(t.alpha, 7);
    t.apply(argb(9, 9, 9, 0), false);  // c*65535 >> 16 is one step lower for any nonzero c
    EXPECT_EQ(t.red, 999);
    EXPECT_EQ(t.green, 0);
    EXPECT_EQ(t.blue, 65534);
}

TEST(VemoColor, ScaledAdd) {
    // Equal alphas: the argument is the low colour and is scaled.
    VemoARGBColor c = argb(100, 100, 100, 32768);
    // Red gains 60000*32768/65535 = 30000, giving 30100 with no saturation, and green gains 500,
    // giving 600.
    c.scaled_add(argb(60000, 1000, 0, 32768), true);
    EXPECT_EQ(c.red, std::min(65535u, 100u + 60000u * 32768u / 65535u));
    EXPECT_EQ(c.green, 100u + 1000u * 32768u / 65535u);
    EXPECT_EQ(c.blue, 100);
    EXPECT_EQ(c.alpha, 32768);

    // The receiver is more transparent: it is scaled and the argument's alpha wins.
    VemoARGBColor d = argb(60000, 40000, 2, 65535);
    d.scaled_add(argb(30000, 30000, 30000, 65535), false);  // equal: argument low
    EXPECT_EQ(d.red, 65535);  // saturates
    EXPECT_EQ(d.green, 65535);  // 40000 + 29999 saturates
    // The cheap scale gives (30000*65535) >> 16 = 29999, so blue is 30001.
    EXPECT_EQ(d.blue, 2u + ((30000u * 65535u) >> 16));

    // Here the receiver's alpha 1000 is the lower one, so red gains 40000*1000/65535 = 610, giving
    // 50610. Green's 1 scales to 0, which leaves the argument's 2.
    VemoARGBColor e = argb(40000, 1, 0, 1000);
    e.scaled_add(argb(50000, 2, 0, 60000), true);
    EXPECT_EQ(e.red, std::min(65535u, 50000u + 40000u * 1000u / 65535u));
    EXPECT_EQ(e.green, 2);
    EXPECT_EQ(e.alpha, 60000);
}
