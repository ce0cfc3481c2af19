/*
 * Checks the legacy image reader by building its files byte by byte with an independent writer and
 * decoding them through the canvas converter's format choice. LegacyImage holds every header
 * field, and pack_row packs its rows. decode reads the resulting canvas back into an RGBA Image,
 * and each test compares it with pixels worked out in the test itself. decode_error runs malformed
 * or truncated files and returns the raised id, also checking that the canvas was emptied and the
 * stream never went past the file. The last test keeps the fuzzer's seed files equal to the
 * writer's output.
 */
#include "Stream/Converter/VemoVRXConverter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/VemoCanvasConverter.h"
#include "Stream/StreamBytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using RGBA = std::array<uint8_t, 4>;

// Only the low byte of v is kept; higher bits are dropped silently.
void put8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
// Big-endian: put16(b, 0x1234) appends 0x12 then 0x34, and bits above 16 are dropped, so header
// fields are written most significant byte first.
void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
// Shifts 24, 16, 8, 0 in turn, so 0x01020304 appends 01 02 03 04.
void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
// Copies exactly four characters and no terminator; every tag and magic used here has four.
void put_tag(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }

// A packet header of the given unit width, least significant byte first.
void put_header(Bytes& b, int32_t h, int w) {
    // Unlike the big-endian header fields, packet headers go low byte first in two's complement.
    // For example h = -2 gives FE FF at width 2 and just FE at width 1.
    for (int i = 0; i < w; ++i) b.push_back(uint8_t(uint32_t(h) >> (8 * i)));
}

// Literal makes every packet a literal; Runs folds neighbouring equal units into run packets.
enum class Packets { Literal, Runs };

// An independent packer: runs of two or more equal units become run packets (in Runs style),
// everything else literal packets of at most 128 units; a trailing partial unit is dropped.
Bytes pack_row(const Bytes& row, int mode, Packets style) {
    // Packing 0 packs 1-byte units, 1 packs 2-byte units, and any other value packs 4-byte units.
    const int w = mode == 0 ? 1 : mode == 1 ? 2 : 4;
    // Integer division drops a trailing partial unit; 5 bytes in mode 1 give 2 units.
    const size_t units = row.size() / size_t(w);
    // Compares units a and b byte by byte over the unit width.
    auto unit_eq = [&](size_t a, size_t b) {
        return std::equal(row.begin() + ptrdiff_t(a * w), row.begin() + ptrdiff_t(a * w + w), row.begin() + ptrdiff_t(b * w));
    };
    Bytes out;
    size_t i = 0;
    while (i < units) {
        // A run is only searched for in Runs style and stops at 128 units, so a 300-unit run
        // becomes packets of 128, 128 and 44.
        size_t run = 1;
        while (style == Packets::Runs && i + run < units && run < 128 && unit_eq(i, i + run)) ++run;
        if (run >= 2) {
            // The run header is 1 - run, so 2 units give -1 and 128 give -127; one copy of the
            // unit follows. No header ever written here is -128.
            put_header(out, 1 - int32_t(run), w);
            out.insert(out.end(), row.begin() + ptrdiff_t(i * w), row.begin() + ptrdiff_t(i * w + w));
            i += run;
            continue;
        }
        // A literal grows until 128 units, the row end, or (in Runs style) the point where the
        // next two units are equal. For units A B C C, this gives literal A B and then a run of C
        // twice.
        size_t n = 1;
        while (i + n < units && n < 128 && !(style == Packets::Runs && i + n + 1 < units && unit_eq(i + n, i + n + 1))) ++n;
        // The literal header is n - 1, so 1 unit gives 0 and 128 give 127; all n units follow.
        put_header(out, int32_t(n) - 1, w);
        out.insert(out.end(), row.begin() + ptrdiff_t(i * w), row.begin() + ptrdiff_t((i + n) * w));
        i += n;
    }
    return out;
}

// Channels are 16 bits as stored in the file; entry_rgba keeps only the low byte.
struct PaletteEntry {
    uint16_t r, g, b;
};

// Everything a legacy image file holds, written field by field in its order.
struct LegacyImage {
    const char* magic = "VrCv";
    const char* tag = "VrGW";
    // Signed 16-bit fields let the tests write negative sizes and depths.
    int16_t width = 0;
    int16_t height = 0;
    int16_t depth = 8;
    // Packing also picks pack_row's unit width; the writer stores any value, including ones the
    // reader rejects.
    int8_t packing = 0;
    // Key form 0 always writes a colour triple, even without has_key. A positive form writes a
    // 32-bit value only with has_key. A negative form writes nothing.
    int8_t key_form = 0;
    int16_t row_bytes = INT16_MIN;  // INT16_MIN: the rows' own length
    bool has_key = false;
    PaletteEntry key_colour{0, 0, 0};
    uint32_t key_value = 0;
    bool has_palette = false;
    const char* palette_tag = "VrPa";
    bool long_name = true;  // FF FF form of the name, else the length-byte form
    std::vector<PaletteEntry> palette;
    // All ones means the count is palette.size(). Any other value is written as the count while
    // the entries still come from palette.
    uint32_t palette_count_override = 0xFFFFFFFF;
    std::vector<Bytes> rows;  // unpacked
    Packets style = Packets::Runs;

    // Each row is packed on its own and preceded by its packed length as a big-endian 16-bit word.
    Bytes packed_data() const {
        Bytes d;
        for (const Bytes& r : rows) {
            const Bytes p = pack_row(r, packing, style);
            put16(d, uint32_t(p.size()));
            d.insert(d.end(), p.begin(), p.end());
        }
        return d;
    }

    Bytes bytes() const { return bytes_with_data(packed_data()); }

    // Writes the fields in file order: magic, a fixed word, image tag, width, height, depth,
    // packing, key form, row bytes, key flag, key data, palette flag, palette chunk, data size,
    // data.
    Bytes bytes_with_data(const Bytes& data) const {
        Bytes b;
        put_tag(b, magic);
        put32(b, 0xDEADBEEF);
        put_tag(b, tag);
        put16(b, uint16_t(width));
        put16(b, uint16_t(height));
        put16(b, uint16_t(depth));
        put8(b, uint8_t(packing));
        put8(b, uint8_t(key_form));
        // Row bytes are either the explicit value or the first row's length, with 0 when there are
        // no rows; indexed8(6, 3) writes 6.
        put16(b, uint16_t(row_bytes != INT16_MIN ? row_bytes : (rows.empty() ? 0 : int16_t(rows[0].size()))));
        put16(b, has_key ? 1 : 0);
        // Form 0 writes a triple whether or not has_key is set, so the reader must read it in both
        // cases.
        if (key_form == 0) {
            put16(b, key_colour.r);
            put16(b, key_colour.g);
            put16(b, key_colour.b);
        } else if (key_form > 0 && has_key) {
            put32(b, key_value);
        }
        put16(b, has_palette ? 1 : 0);
        if (has_palette) {
            put_tag(b, palette_tag);
            const std::string name = "Colours";
            // Long form: FF FF, then a 32-bit length. Short form: a single length byte. Both are
            // followed by the seven name characters.
            if (long_name) {
                put16(b, 0xFFFF);
                put32(b, uint32_t(name.size()));
            } else {
                put8(b, uint32_t(name.size()));
            }
            b.insert(b.end(), name.begin(), name.end());
            put32(b, palette_count_override != 0xFFFFFFFF ? palette_count_override : uint32_t(palette.size()));
            for (const PaletteEntry& e : palette) {
                put16(b, e.r);
                put16(b, e.g);
                put16(b, e.b);
            }
            // A VPa2 chunk carries 4096 extra bytes after its entries, and PaletteChunkForms
            // expects the reader to consume them.
            if (std::string(palette_tag) == "VPa2") b.insert(b.end(), 4096, uint8_t(0x5A));
        }
        // A 32-bit big-endian byte count precedes the packed rows; the malformed-file test edits
        // this word in place.
        put32(b, uint32_t(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

// Pixels are row-major, so at(2, 1) in a 3-wide image is index 5.
struct Image {
    VemoLong width = 0;
    VemoLong height = 0;
    std::vector<RGBA> pixels;
    const RGBA& at(VemoLong x, VemoLong y) const { return pixels[size_t(y * width + x)]; }
};

// Copies width × height four-byte pixels in memory order while the canvas is locked; a canvas with
// no area gives no pixels and is never locked.
Image read_canvas(VemoCanvas& canvas) {
    Image img{canvas.width, canvas.height, {}};
    if (canvas.width > 0 && canvas.height > 0) {
        canvas.lock(1);
        const auto* p = reinterpret_cast<const uint8_t*>(canvas.pixels);
        for (VemoLong i = 0; i < canvas.width * canvas.height; ++i)
            img.pixels.push_back({p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]});
        canvas.unlock();
    }
    return img;
}

// Reads the file through the format choice, as a canvas does.
Image decode(const Bytes& file) {
    auto s = stream_of(file);
    VemoCanvas canvas;
    // The format is chosen from the stream's first bytes, and the chosen reader must be the legacy
    // image converter; with no reader an empty Image is returned.
    auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
    EXPECT_NE(dynamic_cast<VemoVRXConverter*>(reader.get()), nullptr);
    if (!reader) return {};
    reader->convert();
    return read_canvas(canvas);
}

// The id a file raises, with the canvas checked to be empty afterwards.
int decode_error(const Bytes& file) {
    auto s = stream_of(file);
    VemoCanvas canvas;
    canvas.create(3, 2, nullptr);  // something to lose
    auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
    if (!reader) return -2;
    const int id = error_id_of([&] { reader->convert(); });
    EXPECT_EQ(canvas.width, 0);
    EXPECT_EQ(canvas.height, 0);
    EXPECT_LE(s->getposition(), VemoLong(file.size()));
    return id;
}

// Entry i has red i × 257, so its high and low bytes are both i (5 gives 0x0505). Green is (255 -
// i) × 257 and blue is (3i mod 256) × 257, which keeps most entries distinct.
std::vector<PaletteEntry> grey_palette(int n) {
    std::vector<PaletteEntry> p;
    for (int i = 0; i < n; ++i) p.push_back({uint16_t(i * 257), uint16_t((255 - i) * 257), uint16_t(i * 3 % 256 * 257)});
    return p;
}

// The uint8_t casts keep the low byte of each channel, with alpha 255.
RGBA entry_rgba(const PaletteEntry& e) { return {uint8_t(e.r), uint8_t(e.g), uint8_t(e.b), 255}; }

// The left half of each row is index 7, so runs appear; the rest is x × 31 + y × 17 truncated to a
// byte, e.g. 141 at x 4, y 1.
LegacyImage indexed8(int16_t w, int16_t h) {
    LegacyImage img;
    img.width = w;
    img.height = h;
    img.depth = 8;
    img.has_palette = true;
    img.palette = grey_palette(256);
    for (int y = 0; y < h; ++y) {
        Bytes row;
        for (int x = 0; x < w; ++x) row.push_back(uint8_t(x < w / 2 ? 7 : (x * 31 + y * 17)));
        img.rows.push_back(row);
    }
    return img;
}

}  // namespace

// Only the exact magics VrCv and VrMC pick the reader. Every probe, accepted or not, leaves the
// stream four bytes in.
TEST(VemoVRXConverter, BothMagicsChooseTheReaderAndOtherCasesDoNot) {
    struct Case {
        const char* magic;
        bool legacy;
    };
    const Case cases[] = {{"VrCv", true}, {"VrMC", true}, {"vrcv", false}, {"VRCV", false},
                          {"VrCV", false}, {"vrMC", false}, {"VrMc", false}, {"VrGW", false}};
    for (const Case& c : cases) {
        auto s = stream_of(Bytes(c.magic, c.magic + 4));
        VemoCanvas canvas;
        auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
        EXPECT_EQ(dynamic_cast<VemoVRXConverter*>(reader.get()) != nullptr, c.legacy) << c.magic;
        EXPECT_EQ(reader != nullptr, c.legacy) << c.magic;
        EXPECT_EQ(s->getposition(), 4);
    }
}

// 0x21 gives index 1 and then 2, low nibble first. 0x0F gives 15 for the third pixel, and its high
// nibble is unused at width 3.
TEST(VemoVRXConverter, FourBitPixelsTakeTheLowNibbleFirst) {
    LegacyImage img;
    img.width = 3;
    img.height = 1;
    img.depth = 4;
    img.has_palette = true;
    img.palette = grey_palette(16);
    img.rows = {{0x21, 0x0F}};
    const Image out = decode(img.bytes());
    ASSERT_EQ(out.width, 3);
    EXPECT_EQ(out.at(0, 0), entry_rgba(img.palette[1]));
    EXPECT_EQ(out.at(1, 0), entry_rgba(img.palette[2]));
    EXPECT_EQ(out.at(2, 0), entry_rgba(img.palette[15]));
}

// With exactly two palette entries their colours are ignored: a set bit is black and a clear bit
// white, most significant bit first. 0xA5 is 10100101, and 0x80 sets only x = 8.
TEST(VemoVRXConverter, OneBitImagesWithTwoColoursAreWhiteAndBlack) {
    LegacyImage img;
    img.width = 10;
    img.height = 2;
    img.depth = 1;
    img.has_palette = true;
    img.palette = {{0xFFFF, 0, 0}, {0, 0xFFFF, 0}};
    img.rows = {{0xA5, 0x80}, {0x00, 0x40}};
    const Image out = decode(img.bytes());
    const RGBA white{255, 255, 255, 255}, black{0, 0, 0, 255};
    const int bits[2][10] = {{1, 0, 1, 0, 0, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(out.at(x, y), bits[y][x] ? black : white) << x << "," << y;
}

// 0x12AB becomes 0xAB, and so on; index 3 lies past the three entries.
TEST(VemoVRXConverter, PalettesOfThreeOrMoreKeepTheLowByteOfEachValue) {
    LegacyImage img;
    img.width = 4;
    img.height = 1;
    img.depth = 8;
    img.has_palette = true;
    img.palette = {{0x12AB, 0x34CD, 0x56EF}, {0x0001, 0x0002, 0x0003}, {0xFF00, 0x00FF, 0x8080}};
    img.rows = {{0, 1, 2, 3}};
    const Image out = decode(img.bytes());
    EXPECT_EQ(out.at(0, 0), (RGBA{0xAB, 0xCD, 0xEF, 255}));
    EXPECT_EQ(out.at(1, 0), (RGBA{1, 2, 3, 255}));
    EXPECT_EQ(out.at(2, 0), (RGBA{0x00, 0xFF, 0x80, 255}));
    // Entries the palette does not set are opaque black.
    EXPECT_EQ(out.at(3, 0), (RGBA{0, 0, 0, 255}));
}

// Entries 200 and 230 share the key colour, but only index 200 gets alpha 0.
TEST(VemoVRXConverter, EightBitKeyColourKeysTheFirstMatchingEntryOnly) {
    LegacyImage img = indexed8(8, 3);
    img.palette[200] = {0x1111, 0x2222, 0x3333};
    img.palette[230] = img.palette[200];  // same colour, later entry: not the key
    img.has_key = true;
    img.key_colour = img.palette[200];
    img.rows = {{200, 1, 230, 200, 0, 199, 201, 200}, {0, 0, 0, 0, 0, 0, 0, 0}, {200, 200, 200, 200, 200, 200, 200, 7}};
    const Image out = decode(img.bytes());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t index = img.rows[size_t(y)][size_t(x)];
            RGBA expected = entry_rgba(img.palette[index]);
            expected[3] = index == 200 ? 0 : 255;
            EXPECT_EQ(out.at(x, y), expected) << x << "," << y;
        }
}

// Each 5-bit field is shifted left by 3: 31 becomes 248 with the low three bits clear, and 0x7C00
// sets only red.
TEST(VemoVRXConverter, SixteenBitPixelsFillTheTopFiveBits) {
    LegacyImage img;
    img.width = 6;
    img.height = 1;
    img.depth = 16;
    img.packing = 1;
    img.rows = {{0x7F, 0xFF, 0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0x80, 0x00, 0xC2, 0x11}};
    const Image out = decode(img.bytes());
    EXPECT_EQ(out.at(0, 0), (RGBA{248, 248, 248, 255}));
    EXPECT_EQ(out.at(1, 0), (RGBA{248, 0, 0, 255}));
    EXPECT_EQ(out.at(2, 0), (RGBA{0, 248, 0, 255}));
    EXPECT_EQ(out.at(3, 0), (RGBA{0, 0, 248, 255}));
    EXPECT_EQ(out.at(4, 0), (RGBA{0, 0, 0, 255}));  // bit 15 alone is unused
    // 0x4211: red 10000, green 10000, blue 10001.
    EXPECT_EQ(out.at(5, 0), (RGBA{0x80, 0x80, 0x88, 255}));
}

// Bytes come as X R G B. The first byte never reaches the pixel, so alpha stays 255 even when it
// is 0xFF.
TEST(VemoVRXConverter, ThirtyTwoBitPixelsIgnoreTheFirstByte) {
    LegacyImage img;
    img.width = 2;
    img.height = 1;
    img.depth = 32;
    img.packing = 2;
    img.rows = {{0x00, 0x12, 0x34, 0x56, 0xFF, 0xAB, 0xCD, 0xEF}};
    const Image out = decode(img.bytes());
    EXPECT_EQ(out.at(0, 0), (RGBA{0x12, 0x34, 0x56, 255}));
    EXPECT_EQ(out.at(1, 0), (RGBA{0xAB, 0xCD, 0xEF, 255}));
}

TEST(VemoVRXConverter, EveryPackingModeAndPacketKindGivesTheSamePixels) {
    struct Case {
        int16_t depth;
        int8_t packing;
        Packets style;
        const char* magic;
    };
    const Case cases[] = {
        {8, 0, Packets::Runs, "VrCv"},     {8, 0, Packets::Literal, "VrMC"}, {8, 1, Packets::Runs, "VrCv"},
        {8, 2, Packets::Runs, "VrMC"},     {16, 1, Packets::Runs, "VrCv"},   {16, 1, Packets::Literal, "VrMC"},
        {16, 0, Packets::Runs, "VrCv"},    {32, 2, Packets::Runs, "VrMC"},   {32, 2, Packets::Literal, "VrCv"},
        {32, 0, Packets::Runs, "VrMC"},    {32, 1, Packets::Runs, "VrCv"},   {4, 0, Packets::Runs, "VrMC"},
        {1, 2, Packets::Runs, "VrCv"},
    };
    // 300 pixels wide, so runs and literals both need more than one packet of 128 units.
    const int16_t w = 300, h = 4;
    for (const Case& c : cases) {
        LegacyImage img;
        img.magic = c.magic;
        img.width = w;
        img.height = h;
        img.depth = c.depth;
        img.packing = c.packing;
        img.style = c.style;
        img.has_palette = true;
        img.palette = grey_palette(256);
        // Bytes a row's pixels need, rounded up: depth 1 gives 38 and depth 4 gives 150 at width
        // 300.
        const int row_bytes = (w * c.depth + 7) / 8;
        const int padded = (row_bytes + 3) / 4 * 4;  // whole units of every mode
        std::vector<RGBA> expected;
        for (int y = 0; y < h; ++y) {
            Bytes row(size_t(padded), 0);
            // The first 150 + y bytes are 0x42, so the Runs style yields runs longer than 128
            // units; later bytes vary, and the padding stays 0.
            for (int i = 0; i < row_bytes; ++i) row[size_t(i)] = uint8_t(i < 150 + y ? 0x42 : (i * 7 + y));
            img.rows.push_back(row);
            for (int x = 0; x < w; ++x) {
                switch (c.depth) {
                    // With more than two entries, a 1-bit pixel indexes the palette: a set bit
                    // gives entry 1 (01 FE 03) and a clear bit gives entry 0.
                    case 1: expected.push_back((row[size_t(x / 8)] >> (7 - x % 8)) & 1 ? RGBA{0x01, 0xFE, 0x03, 255} : RGBA{0, 255, 0, 255}); break;
                    // Low nibble first: even x takes bits 0–3 and odd x takes bits 4–7.
                    case 4: expected.push_back(entry_rgba(img.palette[(row[size_t(x / 2)] >> (x % 2 * 4)) & 15])); break;
                    case 8: expected.push_back(entry_rgba(img.palette[row[size_t(x)]])); break;
                    case 16: {
                        // A big-endian word is split into three 5-bit fields, each shifted left by
                        // 3.
                        const unsigned v = unsigned(row[size_t(2 * x)]) << 8 | row[size_t(2 * x + 1)];
                        expected.push_back({uint8_t((v >> 10 & 31) << 3), uint8_t((v >> 5 & 31) << 3), uint8_t((v & 31) << 3), 255});
                        break;
                    }
                    // The first byte of each 4-byte pixel is skipped.
                    case 32: expected.push_back({row[size_t(4 * x + 1)], row[size_t(4 * x + 2)], row[size_t(4 * x + 3)], 255}); break;
                }
            }
        }
        const Image out = decode(img.bytes());
        ASSERT_EQ(out.width, w);
        ASSERT_EQ(out.height, h);
        EXPECT_EQ(out.pixels, expected) << "depth " << c.depth << " packing " << int(c.packing);
    }
}

// Each case gives only the expected alphas. Form 3 acts like form 1. Key value 0x105 keys no 8-bit
// index rather than index 5. The 4-bit key colour is grey entry 3, so nibbles 3, 3, 3, 1 key the
// first three pixels. Words 0x7C00 and 0xFC00 differ only in bit 15, yet each key matches just one
// of them. For 32-bit pixels the key value includes the first byte, and the key colour matches
// only where that byte is 0.
TEST(VemoVRXConverter, KeyFormsAndKeyValues) {
    struct Case {
        const char* what;
        int16_t depth;
        int8_t key_form;
        bool has_key;
        PaletteEntry key_colour;
        uint32_t key_value;
        Bytes row;
        std::vector<uint8_t> alphas;
    };
    const Case cases[] = {
        {"8-bit key value", 8, 1, true, {}, 5, {5, 6, 5, 0}, {0, 255, 0, 255}},
        {"8-bit key value beyond any index", 8, 3, true, {}, 0x105, {5, 6, 5, 0}, {255, 255, 255, 255}},
        {"key value without has key", 8, 1, false, {}, 0, {0, 6, 5, 0}, {255, 255, 255, 255}},
        {"key colour without has key", 8, 0, false, {0x0000, 0xFFFF, 0x0000}, 0, {0, 6, 5, 0}, {255, 255, 255, 255}},
        {"negative key form", 8, -1, true, {}, 0, {0, 6, 5, 0}, {255, 255, 255, 255}},
        {"key colour in no entry", 8, 0, true, {0x4321, 1, 2}, 0, {0, 6, 5, 0}, {255, 255, 255, 255}},
        {"4-bit key colour", 4, 0, true, {0x0303, 0xFCFC, 0x0909}, 0, {0x33, 0x13}, {0, 0, 0, 255}},
        {"16-bit key colour", 16, 0, true, {0xFFFF, 0, 0}, 0, {0x7C, 0x00, 0xFC, 0x00, 0x7C, 0x01}, {0, 255, 255}},
        {"16-bit key value", 16, 1, true, {}, 0xFC00, {0x7C, 0x00, 0xFC, 0x00, 0x7C, 0x01}, {255, 0, 255}},
        {"32-bit key colour", 32, 0, true, {0x1212, 0x3434, 0x5656}, 0, {0, 0x12, 0x34, 0x56, 1, 0x12, 0x34, 0x56}, {0, 255}},
        {"32-bit key value", 32, 1, true, {}, 0x01123456, {0, 0x12, 0x34, 0x56, 1, 0x12, 0x34, 0x56}, {255, 0}},
        {"32-bit key value of all ones", 32, 1, true, {}, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF}, {0, 255}},
        {"2-bit key value 0", 2, 1, true, {}, 0, {0x55}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        LegacyImage img;
        img.depth = c.depth;
        img.width = int16_t(c.alphas.size());
        img.height = 1;
        img.key_form = c.key_form;
        img.has_key = c.has_key;
        img.key_colour = c.key_colour;
        img.key_value = c.key_value;
        img.has_palette = true;
        img.palette = grey_palette(256);
        img.rows = {c.row};
        const Image out = decode(img.bytes());
        ASSERT_EQ(out.pixels.size(), c.alphas.size()) << c.what;
        for (size_t i = 0; i < c.alphas.size(); ++i) EXPECT_EQ(out.pixels[i][3], c.alphas[i]) << c.what << " pixel " << i;
    }
}

// Covers both tags with both name forms. Ending at the file's end shows the VPa2 extra bytes are
// consumed.
TEST(VemoVRXConverter, PaletteChunkForms) {
    for (const char* tag : {"VrPa", "VPa2"}) {
        for (bool long_name : {true, false}) {
            LegacyImage img = indexed8(5, 2);
            img.palette_tag = tag;
            img.long_name = long_name;
            const Bytes file = img.bytes();
            auto s = stream_of(file);
            VemoCanvas canvas;
            auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
            ASSERT_NE(reader, nullptr);
            reader->convert();
            const Image out = read_canvas(canvas);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(out.at(x, y), entry_rgba(img.palette[img.rows[size_t(y)][size_t(x)]])) << tag;
            EXPECT_EQ(s->getposition(), VemoLong(file.size())) << tag;
        }
    }
}

// Count -1 writes no palette chunk. With 0 to 2 entries, index 0 is white and other indices are
// black. From 3 entries on, the file's colours (low bytes 2, 4, 6) are used.
TEST(VemoVRXConverter, IndexedImagesWithoutAPaletteOrWithTwoColoursAreWhiteOnBlack) {
    for (int count : {-1, 0, 1, 2, 3}) {
        LegacyImage img;
        img.width = 3;
        img.height = 1;
        img.depth = 8;
        img.has_palette = count >= 0;
        img.palette = std::vector<PaletteEntry>(size_t(std::max(count, 0)), PaletteEntry{0x0102, 0x0304, 0x0506});
        img.rows = {{0, 1, 2}};
        const Image out = decode(img.bytes());
        const RGBA file_colour{2, 4, 6, 255}, white{255, 255, 255, 255}, black{0, 0, 0, 255};
        EXPECT_EQ(out.at(0, 0), count >= 3 ? file_colour : white) << count;
        EXPECT_EQ(out.at(1, 0), count >= 3 ? file_colour : black) << count;
        EXPECT_EQ(out.at(2, 0), count >= 3 ? file_colour : black) << count;
    }
}

// Each later depth reuses the same rows and palette; only the depth word changes.
TEST(VemoVRXConverter, DepthsOutsideTheFormat) {
    // Depth 2 draws colour table entry 0 everywhere; other depths leave the pixels as created.
    LegacyImage img;
    img.width = 3;
    img.height = 2;
    img.depth = 2;
    img.has_palette = true;
    img.palette = grey_palette(4);
    img.rows = {{0xFF}, {0x1B}};
    Image out = decode(img.bytes());
    for (const RGBA& p : out.pixels) EXPECT_EQ(p, entry_rgba(img.palette[0]));
    for (int16_t depth : {24, 0, 3, -8}) {
        img.depth = depth;
        out = decode(img.bytes());
        ASSERT_EQ(out.pixels.size(), 6u);
        for (const RGBA& p : out.pixels) EXPECT_EQ(p, (RGBA{0, 0, 0, 255})) << depth;
    }
}

TEST(VemoVRXConverter, PaddedRowsAndGenerousPackedLengths) {
    // Rows longer than their pixels need: the padding is skipped.
    LegacyImage img = indexed8(3, 3);
    img.rows = {{1, 2, 3, 99, 99}, {4, 5, 6, 99, 99}, {7, 8, 9, 99, 99}};
    Image out = decode(img.bytes());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out.at(x, y), entry_rgba(img.palette[size_t(y * 3 + x + 1)]));

    // A packed length larger than what the row uses: the next row starts where the unpack
    // stopped, and the last one may even claim more than the block holds.
    img.rows = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    Bytes data;
    for (const Bytes& r : img.rows) {
        const Bytes p = pack_row(r, 0, Packets::Literal);
        // Each 3-unit literal takes 4 bytes, but its length word claims 7, so the last row claims
        // 3 bytes beyond the block.
        put16(data, uint32_t(p.size() + 3));
        data.insert(data.end(), p.begin(), p.end());
    }
    out = decode(img.bytes_with_data(data));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out.at(x, y), entry_rgba(img.palette[size_t(y * 3 + x + 1)]));
}

TEST(VemoVRXConverter, EmptyImagesGiveAnEmptyCanvasWithoutError) {
    for (auto [w, h] : {std::pair<int16_t, int16_t>{0, 0}, {0, 3}, {4, 0}}) {
        LegacyImage img = indexed8(w, h);
        // For width 0 each row is empty and packs to a zero length word.
        if (w == 0) img.rows.assign(size_t(h), Bytes{});
        // Set explicitly because with no rows the writer would put 0, not 4.
        img.row_bytes = w;
        const Image out = decode(img.bytes());
        EXPECT_TRUE(out.pixels.empty());
    }
}

// Three bytes after the packed data must stay unread, and the position must end exactly at the
// block's end.
TEST(VemoVRXConverter, StreamStandsBehindThePackedData) {
    LegacyImage img = indexed8(4, 2);
    Bytes file = img.bytes();
    const size_t end = file.size();
    file.insert(file.end(), {1, 2, 3});
    auto s = stream_of(file);
    VemoCanvas canvas;
    auto reader = VemoCanvasConverter::create_best_converter(s.get(), &canvas);
    ASSERT_NE(reader, nullptr);
    reader->convert();
    EXPECT_EQ(s->getposition(), VemoLong(end));
    EXPECT_EQ(canvas.width, 4);
}

// Reading the canvas's own class from a legacy file must still produce the decoded image.
TEST(VemoVRXConverter, ACanvasReadsTheFileAsAForeignImage) {
    LegacyImage img = indexed8(4, 2);
    img.magic = "VrMC";
    auto s = stream_of(img.bytes());
    VemoCanvas canvas;
    canvas.read_class(*s);
    const Image out = read_canvas(canvas);
    ASSERT_EQ(out.width, 4);
    ASSERT_EQ(out.height, 2);
    EXPECT_EQ(out.at(3, 1), entry_rgba(img.palette[img.rows[1][3]]));
}

TEST(VemoVRXConverter, MalformedFilesRaiseBadFormatAndLeaveTheCanvasEmpty) {
    const LegacyImage good = indexed8(6, 3);
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases;
    // Each case copies the good 6×3 image, applies one change, and writes it with its own packing.
    auto with = [&](const char* what, auto change) {
        LegacyImage img = good;
        change(img);
        cases.push_back({what, img.bytes()});
    };
    with("wrong image tag", [](LegacyImage& i) { i.tag = "VrGX"; });
    with("wrong palette tag", [](LegacyImage& i) { i.palette_tag = "VPa3"; });
    with("packing 3", [](LegacyImage& i) { i.packing = 3; });
    with("packing -1", [](LegacyImage& i) { i.packing = -1; });
    with("packing 127", [](LegacyImage& i) { i.packing = 127; });
    // One entry more than 256, with the count word matching.
    with("palette of 257", [](LegacyImage& i) { i.palette.push_back({1, 2, 3}); });
    // The count word claims far more entries than the 256 that follow.
    with("palette count beyond the file", [](LegacyImage& i) { i.palette_count_override = 0x7FFFFFFF; });
    with("negative width", [](LegacyImage& i) { i.width = -6; });
    with("negative height", [](LegacyImage& i) { i.height = -1; });
    with("negative row bytes", [](LegacyImage& i) { i.row_bytes = -2; });
    // Row bytes of 5 are too few for 6 one-byte pixels.
    with("rows shorter than the pixels", [](LegacyImage& i) { i.row_bytes = 5; });
    // Depth 16 needs 12 bytes a row, but the rows have 6.
    with("16-bit rows shorter than the pixels", [](LegacyImage& i) { i.depth = 16; });
    with("huge dimensions", [](LegacyImage& i) { i.width = 32767; i.height = 32767; i.row_bytes = 32767; });
    // The header claims 4 rows while the data holds 3.
    with("more rows than data", [](LegacyImage& i) { i.height = 4; });
    // Each row must unpack 7 bytes, but its packet holds only 6.
    with("rows longer than their data", [](LegacyImage& i) { i.row_bytes = 7; });
    with("VPa2 without its extra block", [](LegacyImage& i) { i.palette_tag = "VPa2"; i.rows.clear(); i.height = 0; });
    {
        // The VPa2 case above has no data-size word inside its 4096 bytes: cut the file there.
        cases.back().file.resize(cases.back().file.size() - 4096 + 10);
    }
    // Builds a one-row image whose data block is given byte for byte: a length word and then
    // packets.
    auto with_data = [&](const char* what, Bytes data) {
        LegacyImage img = good;
        img.rows.resize(1);
        img.height = 1;
        cases.push_back({what, img.bytes_with_data(data)});
    };
    // Header 06 is a 7-unit literal for a 6-byte row.
    with_data("literal running past the row", {0x00, 0x08, 0x06, 1, 2, 3, 4, 5, 6, 7});
    // Header F0 (-16) is a run of 17 units.
    with_data("run running past the row", {0x00, 0x02, 0xF0, 9});
    // Header 05 asks for 6 literal bytes, but only 3 follow.
    with_data("literal running past the data", {0x00, 0x04, 0x05, 1, 2, 3});
    with_data("run without its value", {0x00, 0x01, 0xFB});
    // FF FE is negative as a signed 16-bit length.
    with_data("negative packed length", {0xFF, 0xFE, 0xFB, 1});
    with_data("length word cut short", {0x00});
    with_data("empty data", {});
    // Four headers of 0x80 (-128), a value pack_row never writes, and no pixel bytes.
    with_data("only skip packets", {0x00, 0x04, 0x80, 0x80, 0x80, 0x80});
    {
        Bytes file = good.bytes();
        // Data size larger than the rest of the file.
        const size_t at = file.size() - good.packed_data().size() - 4;
        file[at] = 0x7F;
        cases.push_back({"data size beyond the file", file});
    }
    for (const Case& c : cases) EXPECT_EQ(decode_error(c.file), vrx_Err_BadFormat) << c.what;
}

// The 4-wide 32-bit row is 16 bytes. Headers are written at the packing's unit width, low byte
// first.
TEST(VemoVRXConverter, WideUnitOverrunsRaiseBadFormat) {
    for (int8_t packing : {int8_t(1), int8_t(2)}) {
        LegacyImage img;
        img.width = 4;
        img.height = 1;
        img.depth = 32;
        img.packing = packing;
        img.rows = {Bytes(16, 0)};
        const int w = packing == 1 ? 2 : 4;
        Bytes row;
        // -32000 is a run of 32001 units against 8 or 4 units in the row.
        put_header(row, -32000, w);  // a run far longer than the row
        row.insert(row.end(), size_t(w), 0x11);
        Bytes data;
        put16(data, uint32_t(row.size()));
        data.insert(data.end(), row.begin(), row.end());
        EXPECT_EQ(decode_error(img.bytes_with_data(data)), vrx_Err_BadFormat) << int(packing);
        Bytes lit;
        // 0x7FFF is a literal of 32768 units, but only two units follow.
        put_header(lit, 0x7FFF, w);  // a literal longer than the data
        lit.insert(lit.end(), size_t(w * 2), 0x22);
        data.clear();
        put16(data, uint32_t(lit.size()));
        data.insert(data.end(), lit.begin(), lit.end());
        EXPECT_EQ(decode_error(img.bytes_with_data(data)), vrx_Err_BadFormat) << int(packing);
    }
}

TEST(VemoVRXConverter, EveryTruncationRaisesBadFormat) {
    LegacyImage img = indexed8(9, 4);
    img.palette_tag = "VPa2";
    img.has_key = true;
    img.key_colour = img.palette[7];
    const Bytes file = img.bytes();
    // Every cut from just behind the magic to one byte short.
    for (size_t n = 4; n < file.size(); ++n) {
        // Cuts within 200 bytes of either end are all tried; in between only every 97th.
        if (n > 200 && n < file.size() - 200 && n % 97) continue;  // the palette's bulk is alike
        EXPECT_EQ(decode_error(Bytes(file.begin(), file.begin() + ptrdiff_t(n))), vrx_Err_BadFormat) << n;
    }
    // The same image twice, with a 32-bit key value and no palette, so cuts land inside the key
    // value and the data.
    for (LegacyImage variant : {indexed8(3, 2), indexed8(3, 2)}) {
        variant.key_form = 1;
        variant.has_key = true;
        variant.depth = 8;
        variant.has_palette = false;
        const Bytes f = variant.bytes();
        for (size_t n = 4; n < f.size(); ++n) EXPECT_EQ(decode_error(Bytes(f.begin(), f.begin() + ptrdiff_t(n))), vrx_Err_BadFormat) << n;
    }
}

// The fuzzer's seeds are files of this writer; VEMO_WRITE_FUZZ_SEEDS=1 rewrites them.
TEST(VemoVRXConverter, FuzzSeedsAreFilesOfTheWriter) {
    std::vector<std::pair<std::string, Bytes>> seeds;
    {
        LegacyImage i = indexed8(5, 3);
        i.has_key = true;
        i.key_colour = i.palette[7];
        i.palette = grey_palette(12);
        seeds.push_back({"indexed8_key.vrx", i.bytes()});
    }
    {
        LegacyImage i;
        i.magic = "VrMC";
        i.width = 4;
        i.height = 2;
        i.depth = 16;
        i.packing = 1;
        i.rows = {{0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x01, 0x23}, {0, 1, 0, 2, 0, 3, 0, 4}};
        seeds.push_back({"direct16_units16.vrx", i.bytes()});
    }
    {
        LegacyImage i;
        i.width = 3;
        i.height = 2;
        i.depth = 32;
        i.packing = 2;
        i.key_form = 1;
        i.has_key = true;
        i.key_value = 0x00123456;
        i.rows = {{0, 0x12, 0x34, 0x56, 0, 0x12, 0x34, 0x56, 9, 8, 7, 6}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
        seeds.push_back({"direct32_keyvalue.vrx", i.bytes()});
    }
    {
        LegacyImage i;
        i.width = 12;
        i.height = 2;
        i.depth = 1;
        i.has_palette = true;
        i.palette = {{1, 2, 3}, {4, 5, 6}};
        i.style = Packets::Literal;
        i.rows = {{0xF0, 0x50}, {0x0F, 0xA0}};
        seeds.push_back({"mono1_literal.vrx", i.bytes()});
    }
    {
        LegacyImage i;
        i.width = 5;
        i.height = 2;
        i.depth = 4;
        i.has_palette = true;
        i.palette_tag = "VPa2";
        i.long_name = false;
        i.palette = grey_palette(16);
        i.rows = {{0x21, 0x43, 0x05}, {0xFF, 0xFF, 0x0F}};
        seeds.push_back({"indexed4_vpa2.vrx", i.bytes()});
    }
    const std::filesystem::path dir =
        std::filesystem::path(VEMO_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus" / "fuzz_image_read";
    // Any value of the variable, even 0, enables writing.
    const bool write = std::getenv("VEMO_WRITE_FUZZ_SEEDS") != nullptr;
    for (const auto& [name, bytes] : seeds) {
        // Every seed reads cleanly.
        EXPECT_NO_THROW(decode(bytes)) << name;
        if (write) {
            std::filesystem::create_directories(dir);
            // Written before being read back, so the comparison then passes. Without the variable,
            // a missing file reads as empty and fails the comparison.
            std::ofstream(dir / ("legacy_image_" + name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::ifstream in(dir / ("legacy_image_" + name), std::ios::binary);
        const Bytes stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(stored, bytes) << name << " (VEMO_WRITE_FUZZ_SEEDS=1 rewrites the seeds)";
    }
}
