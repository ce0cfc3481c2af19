/*
 * Tests VemoCanvasFont's character map, its database lock on the glyph-strip canvas, fixed and
 * proportional drawing and measuring, the stream record and its checks, and round trips through an
 * object database. The helpers in the anonymous namespace build strips whose every pixel encodes
 * its cell, row and column. expected_text then computes the exact bytes a One/Zero blit must
 * leave, so a whole destination can be compared at once. Record tests lay out big-endian bytes by
 * hand in the writer's field order, which lets them cut, lie about or damage any single field.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ErrorIdOf.h"
#include "Graphics/Canvas/CanvasTestTools.h"
#include "Graphics/Canvas/VemoCanvasFont.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/StreamBytes.h"
#include "Stream/VemoMemStream.h"
#include "fakes/FailingMemStream.h"

namespace {

// Matches the 112 glyphs of the default order checked in DefaultGlyphOrder, so a full strip has a
// cell for every glyph of the default map.
constexpr int kCells = 112;

// A glyph strip whose every pixel tells where it came from: red the cell, green the row inside
// the cell, blue the column, alpha 255.
void make_strip(VemoCanvas& c, VemoLong width, VemoLong step, int cells = kCells) {
    // Cells are stacked vertically, each `step` rows tall, so glyph g starts at row g * step; a
    // glyph at or past `cells` lies below the strip.
    c.create(width, step * cells, nullptr);
    // The bytes are built in full and written once, under a single write lock, rather than pixel
    // by pixel.
    std::vector<uint8_t> bytes(size_t(width) * size_t(step * cells) * 4);
    for (VemoLong y = 0; y < step * cells; ++y) {
        for (VemoLong x = 0; x < width; ++x) {
            uint8_t* p = bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            // Red is the cell and green the row within it; with step 10, row 273 gives red 27 and
            // green 3. Both wrap as uint8_t, which is harmless because the tests use at most 112
            // cells and steps below 256.
            p[0] = uint8_t(y / step);
            p[1] = uint8_t(y % step);
            // Blue is the column, so a drawn pixel shows which source column it came from; the
            // tests keep widths at 8 or less.
            p[2] = uint8_t(x);
            p[3] = 255;
        }
    }
    set_canvas_bytes(c, bytes);
}

// Sets the alpha of cell pixels: `opaque` lists (cell, row, column) triples, everything else clear.
void set_alpha(VemoCanvas& c, VemoLong step, const std::vector<std::array<int, 3>>& opaque) {
    // The current bytes are read back so that only the alpha bytes change and the colour channels
    // that make_strip encoded survive.
    std::vector<uint8_t> bytes = canvas_bytes(c);
    // Alpha-first canvases keep alpha in byte 0 of each pixel, the others in byte 3.
    const size_t alpha = (c.flags & vrc_CanvasARGB) ? 0 : 3;
    // Every pixel is cleared first, so that only the listed triples count when the font measures
    // glyphs from alpha.
    for (size_t i = 0; i < bytes.size(); i += 4) bytes[i + alpha] = 0;
    for (const auto& o : opaque) {
        // The strip row is cell * step + row; for example, (2, 9, 1) with step 10 is row 29,
        // column 1.
        const size_t y = size_t(o[0] * step + o[1]);
        // Any nonzero alpha is enough; the measuring tests below expect such pixels to count as
        // part of a glyph.
        bytes[(y * size_t(c.width) + size_t(o[2])) * 4 + alpha] = 0x80;
    }
    set_canvas_bytes(c, bytes);
}

// What a blit with factors One/Zero leaves in a zeroed destination: each glyph copied at its place.
struct Placed {
    // The glyph index, written into red like make_strip does.
    int cell;
    // The first source column copied from the cell, which proportional glyphs move off zero.
    int src_left;
    // The number of columns copied: the cell width for fixed fonts, the table width for
    // proportional ones.
    int width;
    // The destination column of the first copied column; it may be negative, in which case the
    // clipping below drops the columns to its left.
    int dest_x;
};
// Glyph rows start at destination row y and run glyph_h rows; each pixel gets the same red, green,
// blue and alpha that make_strip gave its source pixel.
std::vector<uint8_t> expected_text(VemoLong dest_w, VemoLong dest_h, VemoLong y, VemoLong glyph_h,
                                   const std::vector<Placed>& glyphs) {
    // Zero-filled to match a freshly created destination, which NoCanvasDrawsNothing shows starts
    // as all zero bytes.
    std::vector<uint8_t> out(size_t(dest_w * dest_h) * 4, 0);
    for (const Placed& g : glyphs) {
        for (int row = 0; row < glyph_h; ++row) {
            for (int col = 0; col < g.width; ++col) {
                const VemoLong dx = g.dest_x + col, dy = y + row;
                // Clipping must match the font's: with dest_x -5 on a 16-wide canvas, only cols
                // 5..7 land at 0..2.
                if (dx < 0 || dy < 0 || dx >= dest_w || dy >= dest_h) continue;
                uint8_t* p = out.data() + (size_t(dy) * size_t(dest_w) + size_t(dx)) * 4;
                p[0] = uint8_t(g.cell);
                p[1] = uint8_t(row);
                // The source column is src_left + col, so a proportional glyph's pixels still show
                // where in the cell they were read.
                p[2] = uint8_t(g.src_left + col);
                p[3] = 255;
            }
        }
    }
    return out;
}

// Writes the font through operator<< into a memory stream and returns the bytes, for comparison
// with hand-built records.
std::vector<uint8_t> record_of(VemoCanvasFont& f) {
    VemoMemStream m;
    m << f;
    return stream_bytes(m);
}

// Most significant byte first: be32(0x01020304) pushes 1, 2, 3, 4.
void be32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(uint8_t(x >> (8 * i)));
}
// Big-endian like be32: 0x1234 pushes 0x12, then 0x34.
void be16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

// A record as our writer lays it out, without a canvas, with every field chosen by the caller.
struct RecordFields {
    int32_t version = 0;
    int32_t width = 8;
    int32_t height = 12;
    // 1024 is the full map; the record tests change it to make short, long and lying records.
    int32_t count = 1024;
    uint16_t map_base = 500;  // entry i holds map_base + i
    bool proportional = false;
    int32_t space = 9;
    int32_t spacing = 3;
    // Kept apart from height 12, so that a reader deriving the step from the height would be
    // caught.
    int32_t step = 14;
};
// entries_present may differ from count, letting the record claim more or fewer map entries than
// it carries.
std::vector<uint8_t> record_bytes(const RecordFields& r, int32_t entries_present) {
    std::vector<uint8_t> v;
    be32(v, uint32_t(r.version));
    // A nonzero marker starts a link instead; the link tests write 0, 1, then a four-byte chunk
    // type and a 32-bit chunk id.
    be16(v, 0);  // no canvas
    be32(v, uint32_t(r.width));
    be32(v, uint32_t(r.height));
    be32(v, uint32_t(r.count));
    // Entries are map_base + i cut to 16 bits, so each entry differs and order mistakes show.
    for (int32_t i = 0; i < entries_present; ++i) be16(v, uint16_t(r.map_base + i));
    // The proportional flag is a 16-bit value, 1 for true.
    be16(v, r.proportional ? 1 : 0);
    be32(v, uint32_t(r.space));
    be32(v, uint32_t(r.spacing));
    be32(v, uint32_t(r.step));
    return v;
}

}  // namespace

// ---- the character map ----

TEST(VemoCanvasFont, ConstructorDefaults) {
    VemoCanvasFont f;
    VemoLong w = -1, h = -1, st = -1;
    // Seeded with -1, so the zeros prove that get_font_info writes all three outputs.
    f.get_font_info(w, h, st);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(f.get_font_canvas(), nullptr);
    EXPECT_FALSE(f.proportional);
    EXPECT_TRUE(f.get_proportional_tab().empty());
    EXPECT_EQ(f.space_width, 0);
    // The only nonzero default: two pixels between proportional glyphs.
    EXPECT_EQ(f.spacing, 2);
    EXPECT_EQ(f.db_get_type(), vrf_fourcc("Font"));
    // The approximate size is the object's own size; a default font holds no canvas.
    EXPECT_EQ(f.get_approximate_size(), VemoLong(sizeof(VemoCanvasFont)));
}

TEST(VemoCanvasFont, DefaultGlyphOrder) {
    int n = 0;
    while (VemoCanvasFont::translate_invtable[n] != 0) ++n;
    // The default order is a zero-terminated list of 112 codes, one per glyph, in glyph order.
    EXPECT_EQ(n, 112);

    VemoCanvasFont f;
    const struct {
        unsigned code;
        uint16_t glyph;
    } cases[] = {
        {'A', 0},   {'Z', 25},  {'a', 26},  {'z', 51},  {'0', 52},  {'9', 61},   {'(', 62},   {'.', 64},
        {'#', 77},  {0x40, 78}, {' ', 79},  {0xA9, 80}, {'$', 81},  {0x22, 82},  {0x27, 86},  {'*', 89},
        {0x88, 91}, {'_', 109}, {'~', 110},
        // characters the order lacks draw the full stop; the curly quotes the straight ones
        {0x5E, 64}, {0x00, 64}, {0xE1, 64}, {0xEC, 64}, {1023, 64}, {0xD2, 82}, {0xD3, 82}, {0xD5, 86},
        // the order's degree sign, section sign and ÿ sit at Mac Roman codes that are other
        // letters in ISO-8859-1: ¡, ¤ and Ø, which the order lacks
        {0xA1, 64}, {0xA4, 64}, {0xD8, 64},
        // the signs and letters of the order are reached at their ISO-8859-1 codes too
        {0xB0, 90}, {0xE0, 91}, {0xE9, 93}, {0xFF, 103}, {0xF9, 108}, {0xA7, 111}, {0x8E, 93},
    };
    // char_map is indexed by character code and holds the glyph drawn for it.
    for (const auto& c : cases) EXPECT_EQ(f.char_map[c.code], c.glyph) << "code " << c.code;
}

// Each printable ISO-8859-1 code draws its own letter or the full stop, the sign of a missing
// glyph; only the curly quotes' codes keep the straight quotes they draw by design.
TEST(VemoCanvasFont, LatinCodesDrawTheirOwnLetterOrTheFullStop) {
    // The letters of the order's Mac Roman codes above 0x7F, as ISO-8859-1 codes.
    const std::map<unsigned, unsigned> mac_roman_to_latin1 = {
        {0xA9, 0xA9}, {0xA1, 0xB0}, {0x88, 0xE0}, {0x8F, 0xE8}, {0x8E, 0xE9}, {0x99, 0xF4}, {0x90, 0xEA},
        {0x89, 0xE2}, {0x94, 0xEE}, {0x9E, 0xFB}, {0x95, 0xEF}, {0x9A, 0xF6}, {0x8A, 0xE4}, {0x9F, 0xFC},
        {0xD8, 0xFF}, {0x91, 0xEB}, {0x8B, 0xE3}, {0x9B, 0xF5}, {0x8D, 0xE7}, {0x9D, 0xF9}, {0xA4, 0xA7},
    };
    VemoCanvasFont f;
    // Glyph 64 is the full stop's; the font draws it for any code that its order lacks.
    const uint16_t full_stop = 64;
    for (unsigned code = 0x20; code <= 0xFF; ++code) {
        // Codes 0x7F to 0x9F are control codes in ISO-8859-1, and 0xD2, 0xD3 and 0xD5 are the
        // curly quotes that deliberately share the straight quotes' glyphs.
        if ((code >= 0x7F && code < 0xA0) || code == 0xD2 || code == 0xD3 || code == 0xD5) continue;
        const uint16_t glyph = f.char_map[code];
        if (glyph == full_stop) continue;
        // Every code the map does not send to the full stop must name a glyph within the default
        // order.
        ASSERT_LT(glyph, 112) << "code " << code;
        // The inverse table gives the code the glyph was made for, which must be the very code
        // that reached it.
        unsigned letter = VemoCanvasFont::translate_invtable[glyph];
        // Codes from 0x80 up in the order are in the order's own encoding and are turned into
        // their ISO-8859-1 codes before the comparison.
        if (letter >= 0x80) {
            const auto found = mac_roman_to_latin1.find(letter);
            ASSERT_NE(found, mac_roman_to_latin1.end()) << "glyph " << glyph;
            letter = found->second;
        }
        EXPECT_EQ(letter, code) << "code " << code << " draws glyph " << glyph;
    }
}

TEST(VemoCanvasFont, InverseTableWithoutFullStopFallsBackToGlyphZero) {
    VemoCanvasFont f;
    const unsigned short order[] = {'x', 'y', 'z', 0};
    // Without a full stop in the order, codes it lacks fall back to glyph 0, here 'x', as 'A' and
    // 1023 show.
    f.set_inverse_table(order);
    EXPECT_EQ(f.char_map['x'], 0);
    EXPECT_EQ(f.char_map['y'], 1);
    EXPECT_EQ(f.char_map['z'], 2);
    EXPECT_EQ(f.char_map['A'], 0);
    EXPECT_EQ(f.char_map[1023], 0);
}

TEST(VemoCanvasFont, InverseTableCodeAbove1023RaisesOutOfRangeWithMapHalfBuilt) {
    VemoCanvasFont f;
    // The full stop at index 1 becomes the fallback before 1024 is met, which is why 'z' and 'A'
    // read 1 below.
    const unsigned short order[] = {'x', '.', 'y', 1024, 'z', 0};
    // Codes run 0..1023, so 1024 raises OutOfRange; the entries set before it stay in place.
    EXPECT_EQ(error_id_of([&] { f.set_inverse_table(order); }), vrx_Err_OutOfRange);
    EXPECT_EQ(f.char_map['x'], 0);
    EXPECT_EQ(f.char_map['.'], 1);
    EXPECT_EQ(f.char_map['y'], 2);
    EXPECT_EQ(f.char_map['z'], 1);  // never reached: still the full stop's glyph
    EXPECT_EQ(f.char_map['A'], 1);
    const unsigned short last_valid[] = {1023, 0};
    // 1023 is the last valid map index, and setting it raises nothing.
    EXPECT_NO_THROW(f.set_inverse_table(last_valid));
    EXPECT_EQ(f.char_map[1023], 0);
}

TEST(VemoCanvasFont, TranslationTabCopiesAtMost1024Entries) {
    VemoCanvasFont f;
    std::vector<unsigned short> map(2000);
    for (size_t i = 0; i < map.size(); ++i) map[i] = uint16_t(3000 + i);
    // Only the given count is copied; the other entries keep the default map.
    f.set_translation_tab(map.data(), 3);
    EXPECT_EQ(f.char_map[0], 3000);
    EXPECT_EQ(f.char_map[2], 3002);
    // 'A' keeps glyph 0 from the default order.
    EXPECT_EQ(f.char_map['A'], 0);  // kept
    f.set_translation_tab(map.data(), 2000);
    // Of 2000 entries, only the first 1024 fit the map: entry 1023 becomes 3000 + 1023 and the
    // rest are ignored.
    EXPECT_EQ(f.char_map[1023], 3000 + 1023);
    // A negative count copies nothing, so entry 0 keeps 3000 from the first call.
    f.set_translation_tab(map.data(), -5);
    EXPECT_EQ(f.char_map[0], 3000);
}

// ---- canvas and sizes ----

TEST(VemoCanvasFont, SetFontCanvasHoldsOneDatabaseLock) {
    VemoCanvas a, b;
    {
        VemoCanvasFont f;
        // Step -1 takes the glyph height, 12, and the space width becomes the glyph width, 8.
        f.set_font_canvas(&a, 8, 12, -1);
        VemoLong w = 0, h = 0, st = 0;
        f.get_font_info(w, h, st);
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 12);
        EXPECT_EQ(st, 12);
        EXPECT_EQ(f.space_width, 8);
        EXPECT_EQ(a.db_locked_count, 1);
        // Setting the same canvas again does not take a second database lock.
        f.set_font_canvas(&a);
        EXPECT_EQ(a.db_locked_count, 1);
        // Moving to another canvas releases the old canvas and locks the new one, so each canvas
        // holds at most the font's one lock.
        f.set_font_canvas(&b, 6, 7, 9);
        f.get_font_info(w, h, st);
        EXPECT_EQ(st, 9);
        EXPECT_EQ(a.db_locked_count, 0);
        EXPECT_EQ(b.db_locked_count, 1);
        // Null releases the current canvas and holds none.
        f.set_font_canvas(nullptr);
        EXPECT_EQ(b.db_locked_count, 0);
        // Set again so that the destructor has a lock to release.
        f.set_font_canvas(&b);
    }
    EXPECT_EQ(b.db_locked_count, 0);  // the destructor let it go
}

// ---- fixed-width drawing ----

class FixedFont : public ::testing::Test {
protected:
    void SetUp() override {
        // 112 cells, 8 wide and 10 rows each, matching the default glyph order.
        make_strip(strip, 8, 10);
        font.set_font_canvas(&strip, 8, 10, 10);
    }
    VemoCanvas strip;
    VemoCanvasFont font;
};

TEST_F(FixedFont, DrawsCellsOfTheMappedGlyphsSideBySide) {
    VemoCanvas dest;
    dest.create(40, 14, nullptr);
    font.draw_string("Ab.", &dest, 3, 2, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    // A, b and the full stop are the cells at rows 0, 270 and 640.
    EXPECT_EQ(canvas_bytes(dest), expected_text(40, 14, 2, 10, {{0, 0, 8, 3}, {27, 0, 8, 11}, {64, 0, 8, 19}}));
    // A fixed font advances by the cell width alone, 3 x 8, with no spacing between glyphs.
    EXPECT_EQ(font.get_text_length("Ab."), 24);
    // Drawing locks both canvases and must release both before returning.
    EXPECT_EQ(dest.lock_count, 0);
    EXPECT_EQ(strip.lock_count, 0);
}

TEST_F(FixedFont, UnknownCharacterAndSpaceAreOrdinaryCells) {
    VemoCanvas dest;
    dest.create(24, 10, nullptr);
    font.draw_string("^ A", &dest, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    // '^' is not in the order and draws the full stop, cell 64; the space draws cell 79 like any
    // glyph instead of only advancing.
    EXPECT_EQ(canvas_bytes(dest), expected_text(24, 10, 0, 10, {{64, 0, 8, 0}, {79, 0, 8, 8}, {0, 0, 8, 16}}));
    EXPECT_EQ(font.get_text_length("^ A"), 24);
}

TEST_F(FixedFont, TextStartingLeftOfTheEdgeStillAdvancesByTheCellWidth) {
    VemoCanvas dest;
    dest.create(16, 12, nullptr);
    font.draw_string("AB", &dest, -5, -3, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    // A (cell 0) shows its columns 5 to 7 at 0 to 2, B (cell 1) whole at 3 to 10; rows from 3.
    EXPECT_EQ(canvas_bytes(dest), expected_text(16, 12, -3, 10, {{0, 0, 8, -5}, {1, 0, 8, 3}}));
    // Destination column 0 shows source column 5 of A: the first five columns were clipped away.
    EXPECT_EQ(pixel_at(canvas_bytes(dest), 16, 0, 0)[2], 5);
    // B starts at column 3, which is -5 + 8: the pen advanced by the whole cell even though A was
    // mostly clipped.
    EXPECT_EQ(pixel_at(canvas_bytes(dest), 16, 3, 0)[0], 1);
}

TEST_F(FixedFont, BlendFactorsReachTheDestination) {
    VemoCanvas dest;
    dest.create(8, 10, nullptr);
    VemoARGBColor red{};
    red.red = 0xFFFF;
    red.alpha = 0x8000;
    // The fill gives every byte a known nonzero state, so that a draw which kept the destination
    // can be told apart from one that cleared it.
    dest.fill(red, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    const std::vector<uint8_t> before = canvas_bytes(dest);
    // Zero/One weights the glyph by zero and the destination by one.
    font.draw_string("A", &dest, 0, 0, vrx_BlendFunc_Zero, vrx_BlendFunc_One);  // keeps the destination
    EXPECT_EQ(canvas_bytes(dest), before);
    // One/Zero replaces the destination with the glyph outright.
    font.draw_string("A", &dest, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    EXPECT_EQ(canvas_bytes(dest), expected_text(8, 10, 0, 10, {{0, 0, 8, 0}}));
}

TEST_F(FixedFont, NoCanvasDrawsNothingAndGlyphsBelowTheStripAreClipped) {
    VemoCanvas dest;
    dest.create(16, 10, nullptr);
    VemoCanvasFont empty;
    // Without a canvas the glyph width is set by hand, so the text still has a length.
    empty.glyph_width = 8;
    empty.draw_string("AB", &dest, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    EXPECT_EQ(canvas_bytes(dest), std::vector<uint8_t>(16 * 10 * 4, 0));
    // Measuring needs no canvas: 2 x 8.
    EXPECT_EQ(empty.get_text_length("AB"), 16);

    // Code 0 maps to glyph 500 and code 1 to 65535; the strip has 112 cells, so both lie below it.
    const unsigned short map[] = {500, 65535};
    font.set_translation_tab(map, 2);
    font.draw_string(std::string("\x01\x00", 2), &dest, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    // Glyphs below the strip draw nothing rather than reading past the canvas.
    EXPECT_EQ(canvas_bytes(dest), std::vector<uint8_t>(16 * 10 * 4, 0));
}

TEST_F(FixedFont, TheGlyphStripItselfCanBeTheDestination) {
    // Here the strip is both source and destination: B's cell is copied over cell 0.
    font.draw_string("B", &strip, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    const std::vector<uint8_t> after = canvas_bytes(strip);
    // Row 4 of cell 0 now carries B's red value, 1.
    EXPECT_EQ(pixel_at(after, 8, 2, 4)[0], 1);  // cell 0 now shows B's pixels
    EXPECT_EQ(strip.lock_count, 0);
}

// ---- proportional fonts ----

TEST(VemoCanvasFontProportional, MeasuresGlyphsFromAlpha) {
    VemoCanvas strip;
    // Narrower than the 8-pixel glyph width, and four cells of 10 rows.
    strip.create(6, 10 * 4, nullptr);
    // cell 0: one pixel at column 3; cell 1: nothing; cell 2: columns 1..4 over two rows;
    // cell 3: column 0 and column 5
    set_alpha(strip, 10, {{0, 4, 3}, {2, 0, 4}, {2, 9, 1}, {3, 2, 0}, {3, 7, 5}});
    VemoCanvasFont f;
    // Step -1 takes the height, 10; the scan stops at the canvas width, 6, rather than the cell
    // width.
    f.set_font_canvas(&strip, 8, 10, -1);  // cells wider than the canvas scan the canvas width
    f.create_proportional_tab();
    const auto& tab = f.get_proportional_tab();
    // The table always has an entry for every one of the 1024 map positions, even with only four
    // cells.
    ASSERT_EQ(tab.size(), 1024u);
    const struct {
        int glyph;
        int16_t left, width;
    } expected[] = {{0, 3, 1}, {1, 0, 6}, {2, 1, 4}, {3, 0, 6}, {4, 0, 0}, {1023, 0, 0}};
    for (const auto& e : expected) {
        EXPECT_EQ(tab[size_t(e.glyph)].left, e.left) << "glyph " << e.glyph;
        EXPECT_EQ(tab[size_t(e.glyph)].width, e.width) << "glyph " << e.glyph;
    }
    // The measured space width here is 6, the scan width.
    EXPECT_EQ(f.space_width, 6);
    EXPECT_EQ(strip.lock_count, 0);
    EXPECT_FALSE(f.proportional);  // measuring does not switch the font over
}

TEST(VemoCanvasFontProportional, SinglePixelAtColumnThreeSetsTheSpaceWidth) {
    VemoCanvas strip;
    strip.create(8, 10, nullptr);
    set_alpha(strip, 10, {{0, 0, 3}});
    VemoCanvasFont f;
    f.set_font_canvas(&strip, 8, 10, 10);
    f.create_proportional_tab();
    EXPECT_EQ(f.get_proportional_tab()[0].left, 3);
    EXPECT_EQ(f.get_proportional_tab()[0].width, 1);
    // One opaque pixel at column 3 is the whole measurement; the test expects a space width of 4
    // from it.
    EXPECT_EQ(f.space_width, 4);
}

TEST(VemoCanvasFontProportional, AlphaFirstCanvasReadsTheFirstByte) {
    VemoCanvas strip;
    // Flags are set before create, so the canvas is alpha-first and alpha is byte 0.
    strip.flags = vrc_CanvasARGB;
    strip.create(8, 10, nullptr);
    // Alpha at columns 2 and 5 of cell 0, which spans columns 2..5.
    set_alpha(strip, 10, {{0, 1, 2}, {0, 2, 5}});
    // Make the fourth byte (blue of an alpha-first pixel) nonzero everywhere: it must not count.
    std::vector<uint8_t> bytes = canvas_bytes(strip);
    for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 0xFF;
    set_canvas_bytes(strip, bytes);
    VemoCanvasFont f;
    f.set_font_canvas(&strip, 8, 10, 10);
    f.create_proportional_tab();
    EXPECT_EQ(f.get_proportional_tab()[0].left, 2);
    // Left 2 and width 4, from column 2 to column 5 inclusive.
    EXPECT_EQ(f.get_proportional_tab()[0].width, 4);
}

TEST(VemoCanvasFontProportional, StepZeroMakesEveryGlyphTheTopCell) {
    VemoCanvas strip;
    strip.create(8, 10, nullptr);
    set_alpha(strip, 10, {{0, 0, 2}, {0, 5, 4}});
    VemoCanvasFont f;
    // Step 0 puts every glyph's cell at row 0.
    f.set_font_canvas(&strip, 8, 10, 0);
    f.create_proportional_tab();
    // Even glyph 1023, far past a one-cell strip, reads the top cell: opaque columns 2 and 4 give
    // left 2 and width 3.
    for (size_t g : {size_t(0), size_t(1), size_t(1023)}) {
        EXPECT_EQ(f.get_proportional_tab()[g].left, 2);
        EXPECT_EQ(f.get_proportional_tab()[g].width, 3);
    }
}

TEST(VemoCanvasFontProportional, NoCanvasGivesAnEmptyTableAndKeepsTheSpaceWidth) {
    VemoCanvasFont f;
    f.space_width = 7;
    f.create_proportional_tab();
    // Without a canvas the table is still sized for all 1024 glyphs.
    EXPECT_EQ(f.get_proportional_tab().size(), 1024u);
    EXPECT_EQ(f.space_width, 7);
}

TEST(VemoCanvasFontProportional, DrawsAndMeasuresWithSpaceAndSpacing) {
    VemoCanvas strip;
    make_strip(strip, 8, 10);
    VemoCanvasFont f;
    f.set_font_canvas(&strip, 8, 10, 10);
    // One (left, width) pair per glyph: 112 glyphs take 224 shorts.
    std::vector<short> pairs(2 * 112, 0);
    pairs[2 * 26] = 1;  // a: columns 1..5
    pairs[2 * 26 + 1] = 5;
    pairs[2 * 27] = 2;  // b: columns 2..7
    pairs[2 * 27 + 1] = 6;
    f.set_proportional_tab(pairs.data(), 112);
    f.space_width = 9;
    f.spacing = 2;
    // Until proportional is set, the font measures three whole cells, 24, table or not.
    EXPECT_EQ(f.get_text_length("a b"), 24);  // fixed width until switched over
    f.proportional = true;
    // Spacing goes only between glyphs: 'a' 5, spacing 2, the space 9 and no spacing after it,
    // then 'b' 6, for 22.
    EXPECT_EQ(f.get_text_length("a b"), 5 + 2 + 9 + 6);
    EXPECT_EQ(f.get_text_length("ab"), 5 + 2 + 6);
    EXPECT_EQ(f.get_text_length(""), 0);

    VemoCanvas dest;
    dest.create(30, 10, nullptr);
    // The pen starts at 1; 'a' is drawn from its column 1, and 'b' from its column 2 at 1 + 5 + 2
    // + 9 = 17.
    f.draw_string("a b", &dest, 1, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    // a at 1, then 5 + 2; the space advances 9; b at 1 + 7 + 9 = 17.
    EXPECT_EQ(canvas_bytes(dest), expected_text(30, 10, 0, 10, {{26, 1, 5, 1}, {27, 2, 6, 17}}));
}

TEST(VemoCanvasFontProportional, GlyphBeyondAShortTableTakesItsWholeCell) {
    VemoCanvas strip;
    make_strip(strip, 8, 10);
    VemoCanvasFont f;
    f.set_font_canvas(&strip, 8, 10, 10);
    const short pairs[] = {2, 3};  // glyph 0 only
    // A table of one pair covers glyph 0 only.
    f.set_proportional_tab(pairs, 1);
    f.proportional = true;
    f.spacing = 1;
    // A, from the table, is 3 wide plus spacing 1; B has no entry and takes its whole 8-pixel
    // cell.
    EXPECT_EQ(f.get_text_length("AB"), 3 + 1 + 8);
    VemoCanvas dest;
    dest.create(20, 10, nullptr);
    f.draw_string("AB", &dest, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    // A copies columns 2..4 to 0..2; B starts at 3 + 1 = 4.
    EXPECT_EQ(canvas_bytes(dest), expected_text(20, 10, 0, 10, {{0, 2, 3, 0}, {1, 0, 8, 4}}));
    f.set_proportional_tab(pairs, 0);  // no table: fixed width again
    EXPECT_EQ(f.get_text_length("AB"), 16);
}

TEST(VemoCanvasFontProportional, HugeAdvancesNeitherOverflowNorDraw) {
    VemoCanvas strip;
    make_strip(strip, 8, 10);
    VemoCanvasFont f;
    // A glyph width of the largest 32-bit value makes each advance huge.
    f.set_font_canvas(&strip, 0x7FFFFFFF, 10, 10);
    // The length saturates at the largest 32-bit value instead of wrapping: three cells of
    // 0x7FFFFFFF.
    EXPECT_EQ(f.get_text_length("ABC"), 0x7FFFFFFF);
    VemoCanvas dest;
    dest.create(8, 10, nullptr);
    // The pen starts far right of the 8-wide destination; further advances must not wrap it back
    // onto the canvas.
    f.draw_string("ABCD", &dest, 0x7FFFFFF0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    EXPECT_EQ(canvas_bytes(dest), std::vector<uint8_t>(8 * 10 * 4, 0));
}

// ---- the record ----

TEST(VemoCanvasFontRecord, LayoutOfAFontWithoutCanvas) {
    VemoCanvasFont f;
    f.glyph_width = 8;
    f.glyph_height = 12;
    f.step = 13;
    f.space_width = 5;
    f.spacing = -1;
    // Written as its flag only; the table itself is not in the record.
    f.proportional = true;
    std::vector<uint8_t> expected;
    be32(expected, 0);
    be16(expected, 0);
    be32(expected, 8);
    be32(expected, 12);
    // The map count, always 1024 when written.
    be32(expected, 1024);
    for (int i = 0; i < 1024; ++i) be16(expected, f.char_map[size_t(i)]);
    be16(expected, 1);
    be32(expected, 5);
    // Spacing -1 is written as its two's-complement bits.
    be32(expected, 0xFFFFFFFF);
    be32(expected, 13);
    EXPECT_EQ(record_of(f), expected);
    // 4 + 2 + 12 + 2 x 1024 + 2 + 12 bytes.
    EXPECT_EQ(expected.size(), 2080u);
}

TEST(VemoCanvasFontRecord, RoundTripsThroughAMemoryStream) {
    VemoCanvasFont f;
    // Sizes may be set with no canvas at all.
    f.set_font_canvas(nullptr, 7, 11, 12);
    f.space_width = 4;
    f.spacing = 3;
    // A reversed map, so that an entry read into the wrong place shows.
    for (int i = 0; i < 1024; ++i) f.char_map[size_t(i)] = uint16_t(1023 - i);
    const std::vector<uint8_t> bytes = record_of(f);
    auto s = stream_of(bytes);
    VemoCanvasFont back;
    *s >> back;
    // The reader consumes exactly the bytes the writer produced.
    EXPECT_EQ(s->getposition(), VemoLong(bytes.size()));
    EXPECT_EQ(back.char_map, f.char_map);
    EXPECT_EQ(back.glyph_width, 7);
    EXPECT_EQ(back.glyph_height, 11);
    EXPECT_EQ(back.step, 12);
    EXPECT_EQ(back.space_width, 4);
    EXPECT_EQ(back.spacing, 3);
    EXPECT_FALSE(back.proportional);
    // Writing the read font again gives back the same bytes.
    EXPECT_EQ(record_of(back), bytes);
}

// The version is read and not used: any value reads the same fields.
TEST(VemoCanvasFontRecord, EveryVersionReadsTheSameFields) {
    for (int32_t version : {0, 1, -7, 0x7FFFFFFF}) {
        RecordFields r;
        r.version = version;
        auto s = stream_of(record_bytes(r, 1024));
        VemoCanvasFont f;
        *s >> f;
        SCOPED_TRACE(version);
        EXPECT_EQ(f.glyph_width, 8);
        EXPECT_EQ(f.glyph_height, 12);
        EXPECT_EQ(f.char_map[0], 500);
        EXPECT_EQ(f.char_map[1023], 500 + 1023);
        EXPECT_EQ(f.space_width, 9);
        EXPECT_EQ(f.spacing, 3);
        EXPECT_EQ(f.step, 14);
    }
}

// Shorter maps leave the rest of the entries alone; longer ones are skipped past.
TEST(VemoCanvasFontRecord, MapCountsOtherThan1024) {
    for (int32_t count : {0, 1, 100, 1025, 4000}) {
        RecordFields r;
        r.count = count;
        // Each record carries exactly `count` map entries.
        const std::vector<uint8_t> bytes = record_bytes(r, count);
        auto s = stream_of(bytes);
        VemoCanvasFont f;
        // A copy of the default map, to check that entries the record does not cover are kept.
        const auto defaults = f.char_map;
        *s >> f;
        SCOPED_TRACE(count);
        // Counts above 1024 still consume every entry in the stream, so the fields after the map
        // are read from the right place.
        EXPECT_EQ(s->getposition(), VemoLong(bytes.size()));
        for (int i = 0; i < 1024; ++i) {
            // Entries below the count hold 500 + i; the rest hold the default map's.
            const uint16_t want = i < count ? uint16_t(500 + i) : defaults[size_t(i)];
            ASSERT_EQ(f.char_map[size_t(i)], want) << "entry " << i;
        }
        // The step and spacing after the map read correctly for every count.
        EXPECT_EQ(f.step, 14);
        EXPECT_EQ(f.spacing, 3);
    }
}

// Damaged records raise 4 and leave the font exactly as it was.
TEST(VemoCanvasFontRecord, HostileRecordsRaiseBadFormatAndChangeNothing) {
    // A well-formed record of 2080 bytes, the source of the cut cases.
    const std::vector<uint8_t> good = record_bytes(RecordFields{}, 1024);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    // The cuts fall inside the version (3), after it (4), inside and after the link marker (5, 6),
    // inside and after the count (17, 18), inside the map (1000), right after the map (size - 14)
    // and one byte short (size - 1).
    for (size_t n : {size_t(0), size_t(3), size_t(4), size_t(5), size_t(6), size_t(17), size_t(18), size_t(1000),
                     good.size() - 14, good.size() - 1})
        cases.push_back({"cut to " + std::to_string(n), std::vector<uint8_t>(good.begin(), good.begin() + long(n))});
    // Builds a full record from the defaults with one field changed by `change`.
    auto with = [](auto change, int32_t entries) {
        RecordFields r;
        change(r);
        return record_bytes(r, entries);
    };
    cases.push_back({"negative count", with([](RecordFields& r) { r.count = -1; }, 0)});
    // The count promises far more entries than the stream holds.
    cases.push_back({"huge count", with([](RecordFields& r) { r.count = 0x7FFFFFFF; }, 1024)});
    // 1100 entries need 2200 bytes, but the map and the tail give only 2062.
    cases.push_back({"count beyond the data", with([](RecordFields& r) { r.count = 1100; }, 1024)});
    cases.push_back({"negative width", with([](RecordFields& r) { r.width = -8; }, 1024)});
    // Taller than the largest cell size, which LargestCellSizesAreAccepted shows is allowed.
    cases.push_back({"huge height", with([](RecordFields& r) { r.height = 0x40000000; }, 1024)});
    cases.push_back({"negative step", with([](RecordFields& r) { r.step = -1; }, 1024)});
    cases.push_back({"huge step", with([](RecordFields& r) { r.step = 0x7FFFFFFF; }, 1024)});
    std::vector<uint8_t> bad_link = good;
    bad_link[5] = 1;  // a valid link, its chunk id cut off
    // Ten bytes: the version, the link marker and four bytes of chunk type.
    bad_link.resize(4 + 2 + 4);
    cases.push_back({"link cut short", bad_link});

    VemoCanvas strip;
    for (const auto& [name, bytes] : cases) {
        VemoCanvasFont f;
        // Every case starts from a font holding the strip's lock and known sizes.
        f.set_font_canvas(&strip, 5, 6, 7);
        // A changed entry, so that a reader which reset the map before failing would show.
        f.char_map[10] = 77;
        const auto map_before = f.char_map;
        auto s = stream_of(bytes);
        EXPECT_EQ(error_id_of([&] { *s >> f; }), vrx_Err_BadFormat) << name;
        EXPECT_EQ(f.char_map, map_before) << name;
        EXPECT_EQ(f.get_font_canvas(), &strip) << name;
        // Still one lock: the failed read neither released the canvas nor added a lock. It is also
        // 1 on later cases, so the font from the case before released its lock when destroyed.
        EXPECT_EQ(strip.db_locked_count, 1) << name;
        EXPECT_EQ(f.glyph_width, 5) << name;
        EXPECT_EQ(f.step, 7) << name;
    }
    // Each loop's font was destroyed and released its lock.
    EXPECT_EQ(strip.db_locked_count, 0);
}

TEST(VemoCanvasFontRecord, LargestCellSizesAreAccepted) {
    RecordFields r;
    r.width = VemoCanvasFont::max_cell_size;
    r.height = VemoCanvasFont::max_cell_size;
    // Step 0 is allowed together with the largest cell sizes.
    r.step = 0;
    auto s = stream_of(record_bytes(r, 1024));
    VemoCanvasFont f;
    EXPECT_NO_THROW(*s >> f);
    EXPECT_EQ(f.glyph_width, VemoCanvasFont::max_cell_size);
}

// ---- in an object database ----

namespace {

class FontDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        // The font refers to its canvas, so it lets go of it first.
        VemoDataBase::register_object(VemoCanvasFont::chunk_type_id, &VemoCanvasFont::db_builder, 40);
        VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 50);
        // Saved here and restored in TearDown, so that other tests see the cache size they expect.
        saved_cache_ = VemoDataBase::get_cache_size();
        VemoDataBase::set_cache_size(0);
    }
    void TearDown() override { VemoDataBase::set_cache_size(saved_cache_); }

    static VemoCanvas* get_canvas(VemoDataBase& db, VemoLong id) {
        // dynamic_cast gives null if the database holds an object of another type under that id.
        return dynamic_cast<VemoCanvas*>(db.get_object(VemoCanvas::chunk_type_id, id));
    }
    static VemoCanvasFont* get_font(VemoDataBase& db, VemoLong id) {
        return dynamic_cast<VemoCanvasFont*>(db.get_object(VemoCanvasFont::chunk_type_id, id));
    }

    VemoULong saved_cache_ = 0;
};

// A strip of four 10-row cells, 8 wide, with opaque columns 1..3, 0..7, none, and 2.
void make_measured_strip(VemoCanvas& c) {
    make_strip(c, 8, 10, 4);
    // Cell 0 is opaque at columns 1 and 3, cell 1 at columns 0 and 7, cell 3 at column 2; cell 2
    // stays clear.
    set_alpha(c, 10, {{0, 0, 1}, {0, 9, 3}, {1, 5, 0}, {1, 5, 7}, {3, 2, 2}});
}

}  // namespace

TEST_F(FontDatabase, FontAndItsCanvasRoundTrip) {
    FailingMemStream file;
    VemoCanvas expected_strip;
    make_measured_strip(expected_strip);
    const std::vector<uint8_t> pixels = canvas_bytes(expected_strip);
    std::array<uint16_t, 1024> map{};
    {
        // The database writes to `file`, and the second block reads it back from there.
        VemoDataBase db(&file);
        VemoCanvas* strip = get_canvas(db, 3);
        strip->create(8, 40, nullptr);
        set_canvas_bytes(*strip, pixels);
        // Marked modified so that the database writes the canvas.
        strip->modified = true;
        VemoCanvasFont* f = get_font(db, 1);
        f->set_font_canvas(strip, 8, 10, -1);
        // Two locks: the test's from get_object and the font's.
        EXPECT_EQ(strip->db_locked_count, 2);
        strip->db_unlock();
        // 'i' becomes glyph 0, 'W' glyph 1, '.' glyph 2 and 'l' glyph 3; other codes fall back to
        // the full stop's glyph 2.
        const unsigned short order[] = {'i', 'W', '.', 'l', 0};
        f->set_inverse_table(order);
        f->spacing = 1;
        f->space_width = 99;  // replaced by the measured width on reading
        f->proportional = true;
        f->modified = true;
        map = f->char_map;
        // The test releases its lock before the database goes out of scope.
        f->db_unlock();
    }
    {
        VemoDataBase db(&file);
        VemoCanvasFont* f = get_font(db, 1);
        ASSERT_NE(f, nullptr);
        VemoCanvas* strip = f->get_font_canvas();
        ASSERT_NE(strip, nullptr);
        // The link resolves to the database's one canvas object, the same one get_object returns
        // for id 3.
        EXPECT_EQ(strip, dynamic_cast<VemoCanvas*>(db.get_object(VemoCanvas::chunk_type_id, 3)));
        // Releases the lock that get_object took on the line above.
        strip->db_unlock();
        EXPECT_EQ(strip->db_locked_count, 1);  // the font's own lock, none left by the link
        EXPECT_EQ(canvas_bytes(*strip), pixels);
        EXPECT_EQ(f->char_map, map);
        EXPECT_EQ(f->glyph_width, 8);
        EXPECT_EQ(f->glyph_height, 10);
        EXPECT_EQ(f->step, 10);
        EXPECT_EQ(f->spacing, 1);
        EXPECT_TRUE(f->proportional);
        // The space width is measured again on reading, because the font is proportional; 8
        // replaces the 99 that was written.
        EXPECT_EQ(f->space_width, 8);
        const auto& tab = f->get_proportional_tab();
        ASSERT_EQ(tab.size(), 1024u);
        EXPECT_EQ(tab[0].left, 1);
        EXPECT_EQ(tab[0].width, 3);
        EXPECT_EQ(tab[1].left, 0);
        EXPECT_EQ(tab[1].width, 8);
        EXPECT_EQ(tab[2].width, 8);  // no opaque pixel: the whole scan width
        EXPECT_EQ(tab[3].left, 2);
        EXPECT_EQ(tab[3].width, 1);
        EXPECT_EQ(tab[4].width, 0);  // below the strip
        // 'i' 3, spacing 1, 'W' 8, spacing 1, and '.' 8 as the empty cell's whole scan width.
        EXPECT_EQ(f->get_text_length("iW."), 3 + 1 + 8 + 1 + 8);

        VemoCanvas dest;
        dest.create(20, 10, nullptr);
        f->draw_string("Wi", &dest, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
        const std::vector<uint8_t> out = canvas_bytes(dest);
        // 'W' is glyph 1: red 1 at column 0, since its table left is 0.
        EXPECT_EQ(pixel_at(out, 20, 0, 0)[0], 1);  // W's cell from column 0
        EXPECT_EQ(pixel_at(out, 20, 9, 0)[0], 0);  // i after 8 + 1, from its column 1
        EXPECT_EQ(pixel_at(out, 20, 9, 0)[2], 1);
        // 'i' covers columns 9..11, so column 12 keeps the destination's zero alpha.
        EXPECT_EQ(pixel_at(out, 20, 12, 0)[3], 0);  // nothing beyond its three columns
        f->db_unlock();
    }
}

// The database goes while its write-backs fail: the font must be destroyed before the canvas it
// holds (whatever the order of their chunks or registrations), or its destructor unlocks freed
// memory. Registered in the other order here, and the canvas's chunk comes first.
TEST_F(FontDatabase, FailedTeardownDestroysTheFontBeforeItsCanvas) {
    // Registering again with 60 changes the font's order value, turning the order around.
    VemoDataBase::register_object(VemoCanvasFont::chunk_type_id, &VemoCanvasFont::db_builder, 60);
    FailingMemStream file;
    {
        VemoDataBase db(&file);
        VemoCanvas* strip = get_canvas(db, 3);
        make_measured_strip(*strip);
        strip->modified = true;
        VemoCanvasFont* f = get_font(db, 1);
        f->set_font_canvas(strip, 8, 10, -1);
        f->modified = true;
        // From here on, every write-back to the file fails.
        file.fail_writes = true;
        // The purge raises because the writes fail; the exact error id is not checked.
        EXPECT_NE(canvas_error_id([&] { db.full_purge(); }), -1);
        // The failed purge leaves both objects loaded for the database's destructor.
        EXPECT_TRUE(db.object_loaded(VemoCanvasFont::chunk_type_id, 1));
        EXPECT_TRUE(db.object_loaded(VemoCanvas::chunk_type_id, 3));
        // Both stay locked by the test: the database destroys them.
    }
    file.fail_writes = false;
    // Restores the fixture's registration so that later tests see the usual order.
    VemoDataBase::register_object(VemoCanvasFont::chunk_type_id, &VemoCanvasFont::db_builder, 40);
}

// Written into a memory stream with a database font as the current object, the link resolves
// when read back the same way.
TEST_F(FontDatabase, RecordOverAMemoryStreamResolvesTheLinkInTheDatabase) {
    FailingMemStream file;
    VemoDataBase db(&file);
    VemoCanvas* strip = get_canvas(db, 8);
    make_measured_strip(*strip);
    VemoCanvasFont* f = get_font(db, 2);
    f->set_font_canvas(strip, 8, 10, 10);
    strip->db_unlock();
    VemoMemStream m;
    // With a database object as the current object, the writer writes a link to the canvas instead
    // of no canvas.
    m.current_object = f;
    m << *f;
    const std::vector<uint8_t> bytes = stream_bytes(m);
    // Bytes 4..13 are the link: marker 0, 1, the four-byte chunk type, then id 8 big-endian.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 14),
              (std::vector<uint8_t>{0, 1, 'C', 'a', 'n', 'v', 0, 0, 0, 8}));

    {
        VemoCanvasFont copy;
        auto s = stream_of(bytes);
        // Reading with f as the current object resolves the link in f's database.
        s->current_object = f;
        *s >> copy;
        EXPECT_EQ(copy.get_font_canvas(), strip);
        // The copy took its own lock on top of f's.
        EXPECT_EQ(strip->db_locked_count, 2);
    }
    // Destroying the copy released its lock and left f's.
    EXPECT_EQ(strip->db_locked_count, 1);
    f->db_unlock();
}

// A link naming a chunk of another type is no canvas at all.
TEST_F(FontDatabase, LinkToAnotherTypeGivesNoCanvas) {
    FailingMemStream file;
    VemoDataBase db(&file);
    VemoCanvasFont* other = get_font(db, 5);
    VemoCanvasFont* f = get_font(db, 6);
    std::vector<uint8_t> bytes = record_bytes(RecordFields{}, 1024);
    const std::vector<uint8_t> link = {0, 1, 'F', 'o', 'n', 't', 0, 0, 0, 5};
    // Removes the two-byte no-canvas marker at offset 4.
    bytes.erase(bytes.begin() + 4, bytes.begin() + 6);
    // Puts a ten-byte link to chunk 5 in its place, naming the font type instead of the canvas
    // type.
    bytes.insert(bytes.begin() + 4, link.begin(), link.end());
    auto s = stream_of(bytes);
    s->current_object = f;
    *s >> *f;
    EXPECT_EQ(f->get_font_canvas(), nullptr);
    // The rest of the record is still read.
    EXPECT_EQ(f->glyph_width, 8);
    // Only the test's own lock from get_font: the rejected link left no lock on the other font.
    EXPECT_EQ(other->db_locked_count, 1);
    other->db_unlock();
    f->db_unlock();
}

// Sizes a program may set by hand, however odd, measure and draw without stepping outside
// either canvas or overflowing the pen.
TEST(VemoCanvasFontProportional, ExtremeSizesStayInsideBothCanvases) {
    constexpr VemoLong lo = std::numeric_limits<VemoLong>::min(), hi = std::numeric_limits<VemoLong>::max();
    const struct {
        VemoLong width, height, step, space, spacing, x;
    } cases[] = {
        {hi, hi, hi, hi, hi, hi}, {lo, lo, lo, lo, lo, lo}, {hi, lo, hi, lo, hi, lo},
        {-1, hi, 1, 0, lo, 0},     {8, 10, -7, -9, -2, 0},   {0, 0, 0, 0, 0, 0},
        {3, 40, 1, 5, 1, -2},
    };
    VemoCanvas strip;
    // Four cells, so most mapped glyphs fall below the strip.
    make_strip(strip, 8, 10, 4);
    VemoCanvas dest;
    dest.create(16, 12, nullptr);
    // Code 0 maps to 65535, code 1 to 1023, code 2 to 0 and code 3 to 4; only glyph 0 has a cell.
    const unsigned short far_map[] = {65535, 1023, 0, 4};
    std::string text;
    // 300 characters cycle through codes 0..3, with a space at every seventh, enough to carry any
    // pen far past either edge.
    for (int i = 0; i < 300; ++i) text.push_back(char(i % 7 == 0 ? ' ' : i % 4));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        VemoCanvasFont f;
        f.set_font_canvas(&strip, c.width, c.height, c.step);
        f.set_translation_tab(far_map, 4);
        f.space_width = c.space;
        f.spacing = c.spacing;
        for (bool prop : {false, true}) {
            f.proportional = prop;
            // Measures afresh under every size combination.
            f.create_proportional_tab();
            f.draw_string(text, &dest, c.x, 1, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
            if (!prop) {
                // The fixed length is the character count times the width, computed in 64 bits and
                // clamped to VemoLong's range.
                const int64_t fixed = int64_t(text.size()) * c.width;
                EXPECT_EQ(f.get_text_length(text), VemoLong(std::clamp<int64_t>(fixed, lo, hi)));
            }
            const short odd[] = {-32768, 32767, 32767, -32768};
            // Only two glyphs get extreme (left, width) pairs; the rest keep whole cells.
            f.set_proportional_tab(odd, 2);
            // Alpha blending takes another blend path; one row above the top edge.
            f.draw_string(text, &dest, c.x, -1, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
            (void)f.get_text_length(text);
        }
        // Whatever the sizes, no lock is left on either canvas.
        EXPECT_EQ(strip.lock_count, 0);
        EXPECT_EQ(dest.lock_count, 0);
    }
}

// A draw that the destination refuses (a factor it does not know) leaves no lock behind on
// either canvas.
TEST_F(FixedFont, ARefusedDrawReleasesBothLocks) {
    VemoCanvas dest;
    dest.create(16, 10, nullptr);
    // Factor 99 is none the destination knows, so the draw raises InvalidParameter.
    EXPECT_EQ(error_id_of([&] { font.draw_string("AB", &dest, 0, 0, vrx_BlendFunc(99), vrx_BlendFunc_Zero); }),
              vrx_Err_InvalidParameter);
    EXPECT_EQ(strip.lock_count, 0);
    EXPECT_EQ(dest.lock_count, 0);
    // The font still draws normally after the refused call.
    font.draw_string("A", &dest, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    EXPECT_EQ(canvas_bytes(dest), expected_text(16, 10, 0, 10, {{0, 0, 8, 0}}));
}
