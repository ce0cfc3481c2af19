// The string field's picture, byte for byte: the box, the sunken frame, the text, the caret and
// the selection, and the box hidden while the field is idle.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/Canvas/VemoCanvasFont.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "StringFieldFixtures.h"

using namespace string_field_test;

namespace {

using Rgba = std::array<uint8_t, 4>;

// The default colours as canvas bytes: 16-bit channels (float times 65535, truncated), high byte.
constexpr Rgba back{238, 238, 238, 255};       // 0.93333334 grey
constexpr Rgba shadow{102, 102, 102, 255};     // 0.4 grey
constexpr Rgba highlight{255, 255, 255, 255};  // white
constexpr Rgba selection{170, 170, 170, 255};  // 0.6666667 grey
constexpr Rgba caret{0, 0, 0, 255};            // black

// An expected picture, painted by hand in the order the field paints.
struct Picture {
    Picture(VemoLong w, VemoLong h) : w(w), h(h), bytes(size_t(w * h * 4), 0) {}

    void set(VemoLong x, VemoLong y, const Rgba& c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        std::memcpy(bytes.data() + (size_t(y) * size_t(w) + size_t(x)) * 4, c.data(), 4);
    }
    // Columns [x0, x1) and rows [y0, y1).
    void fill(VemoLong x0, VemoLong y0, VemoLong x1, VemoLong y1, const Rgba& c) {
        for (VemoLong y = y0; y < y1; ++y)
            for (VemoLong x = x0; x < x1; ++x) set(x, y, c);
    }
    // The sunken frame: shadow left and top, then highlight right and bottom over the corners.
    void frame() {
        fill(0, 0, 1, h, shadow);
        fill(0, 0, w, 1, shadow);
        fill(w - 1, 0, w, h, highlight);
        fill(0, h - 1, w, h, highlight);
    }

    VemoLong w, h;
    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> bytes_of(VemoCanvas& c) {
    VemoDrawLock lock(c, 1);
    const auto* p = reinterpret_cast<const uint8_t*>(c.pixels);
    return std::vector<uint8_t>(p, p + size_t(c.width) * size_t(c.height) * 4);
}

// The first pixel where two pictures differ, for a readable failure.
std::string first_difference(const std::vector<uint8_t>& got, const Picture& want) {
    if (got.size() != want.bytes.size()) return "sizes differ";
    for (size_t i = 0; i < got.size(); i += 4) {
        if (std::memcmp(&got[i], &want.bytes[i], 4) != 0) {
            const size_t n = i / 4;
            return "pixel (" + std::to_string(n % size_t(want.w)) + ", " + std::to_string(n / size_t(want.w)) +
                   "): got " + std::to_string(got[i]) + "," + std::to_string(got[i + 1]) + "," +
                   std::to_string(got[i + 2]) + "," + std::to_string(got[i + 3]) + " want " +
                   std::to_string(want.bytes[i]) + "," + std::to_string(want.bytes[i + 1]) + "," +
                   std::to_string(want.bytes[i + 2]) + "," + std::to_string(want.bytes[i + 3]);
        }
    }
    return "";
}

class StringFieldPictureTest : public ::testing::Test, public StringFieldWorld {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }

    // The field's picture against the expected one.
    void expect_picture(VemoStringField* f, const Picture& want) {
        f->rebuild_surface();
        ASSERT_EQ(f->surface_canvas.width, want.w);
        ASSERT_EQ(f->surface_canvas.height, want.h);
        EXPECT_EQ(first_difference(bytes_of(f->surface_canvas), want), "");
    }
    // Text over a picture as the field draws it: by source alpha at (margin - scroll, margin).
    void text(Picture& p, const std::string& s, VemoLong scroll = 0) { font.stamp(p.bytes, p.w, p.h, s, 3 - scroll, 3, false); }
};

TEST_F(StringFieldPictureTest, AnIdleFieldWithTextShowsOnlyItsText) {
    VemoStringField* f = new_field("Hi");
    Picture want(5 + 12 + 6, height);  // every other pixel clear, alpha 0
    text(want, "Hi");
    expect_picture(f, want);
    // The font drew the whole text once, blending by its alpha.
    ASSERT_FALSE(font.draws.empty());
    EXPECT_EQ(font.draws.back().text, "Hi");
    EXPECT_EQ(font.draws.back().x, 3);
    EXPECT_EQ(font.draws.back().y, 3);
    EXPECT_EQ(font.draws.back().src_factor, vrx_BlendFunc_Src_Alpha);
    EXPECT_EQ(font.draws.back().dst_factor, vrx_BlendFunc_Inv_Src_Alpha);
}

TEST_F(StringFieldPictureTest, AnIdleEmptyFieldShowsItsBox) {
    VemoStringField* f = new_field("");
    Picture want(5 + 6, height);
    want.fill(0, 0, want.w, want.h, back);
    want.frame();
    expect_picture(f, want);
}

TEST_F(StringFieldPictureTest, WithoutHidingTheBoxAnIdleFieldShowsBoxTextAndFrame) {
    VemoStringField* f = new_field("Hi");
    f->hide_box_when_idle = false;
    Picture want(23, height);
    want.fill(0, 0, want.w, want.h, back);
    text(want, "Hi");
    want.frame();
    expect_picture(f, want);
}

TEST_F(StringFieldPictureTest, AFocusedFieldShowsItsBoxAndTheCaretWhileItIsVisible) {
    VemoStringField* f = new_field("Hi");
    f->set_focus(true);
    f->sel_start = f->sel_end = 1;
    Picture want(23, height);
    want.fill(0, 0, want.w, want.h, back);
    want.fill(3 + 6, 0, 3 + 6 + 1, height, caret);  // drawn before the text, which covers it
    text(want, "Hi");
    want.frame();
    expect_picture(f, want);

    f->caret_visible = false;
    Picture off(23, height);
    off.fill(0, 0, off.w, off.h, back);
    text(off, "Hi");
    off.frame();
    expect_picture(f, off);
}

TEST_F(StringFieldPictureTest, ASelectionIsAFilledBlockBehindTheText) {
    VemoStringField* f = new_field("Hey");
    f->set_focus(true);
    f->sel_start = 1;
    f->sel_end = 3;
    Picture want(5 + 18 + 6, height);
    want.fill(0, 0, want.w, want.h, back);
    want.fill(3 + 6, 0, 3 + 18, height, selection);
    text(want, "Hey");
    want.frame();
    expect_picture(f, want);
}

TEST_F(StringFieldPictureTest, TheWholeTextSelectedFillsTheWholeBox) {
    VemoStringField* f = new_field("Hey");
    f->set_focus(true);
    f->sel_start = 0;
    f->sel_end = 3;
    Picture want(29, height);
    want.fill(0, 0, want.w, want.h, selection);
    text(want, "Hey");
    want.frame();
    expect_picture(f, want);
}

TEST_F(StringFieldPictureTest, ScrolledTextAndCaretMoveLeftByTheScroll) {
    const std::string s = "abcdefghijklmnopqrst";
    VemoStringField* f = new_field(s);
    f->auto_size = false;
    f->surface_width = 40;
    f->set_focus(true);
    f->sel_start = f->sel_end = 20;
    f->scroll_to_selection(false);
    ASSERT_EQ(f->scroll, 86);
    Picture want(40, height);
    want.fill(0, 0, want.w, want.h, back);
    want.fill(120 - 86 + 3, 0, 120 - 86 + 4, height, caret);
    text(want, s, 86);
    want.frame();
    expect_picture(f, want);

    // Scrolled back out of the box, the caret is not drawn at all.
    f->scroll = 0;
    Picture back_out(40, height);
    back_out.fill(0, 0, back_out.w, back_out.h, back);
    text(back_out, s);
    back_out.frame();
    expect_picture(f, back_out);
}

TEST_F(StringFieldPictureTest, TheOwnersColoursAndMarginAreUsed) {
    VemoStringField* f = new_field("");
    f->back_color = VemoFARGBColor{{1.0f, 0.0f, 0.5f}, 1.0f};
    f->shadow_color = VemoFARGBColor{{0.0f, 0.0f, 1.0f}, 1.0f};
    f->highlight_color = VemoFARGBColor{{0.0f, 1.0f, 0.0f}, 1.0f};
    f->caret_color = VemoFARGBColor{{1.0f, 0.0f, 0.0f}, 1.0f};
    f->margin = 5;
    f->set_focus(true);
    Picture want(5 + 10, height);
    want.fill(0, 0, want.w, want.h, Rgba{255, 0, 127, 255});  // 0.5 x 65535 = 32767.5: 127
    want.fill(5, 0, 6, height, Rgba{255, 0, 0, 255});
    want.fill(0, 0, 1, height, Rgba{0, 0, 255, 255});
    want.fill(0, 0, want.w, 1, Rgba{0, 0, 255, 255});
    want.fill(want.w - 1, 0, want.w, height, Rgba{0, 255, 0, 255});
    want.fill(0, height - 1, want.w, height, Rgba{0, 255, 0, 255});
    expect_picture(f, want);
}

// Typing at the end of an auto-sized field: the box grows with the text, so nothing scrolls,
// whether the field was drawn before the key or not, for glyphs narrower and wider than the
// room the box keeps after its text.
TEST_F(StringFieldPictureTest, AnAutoSizedFieldNeverScrollsTextItHasRoomFor) {
    for (const VemoLong w : {4, 8, 12}) {
        for (const bool drawn_before : {true, false}) {
            SCOPED_TRACE("glyphs " + std::to_string(w) + " wide, drawn before: " + std::to_string(drawn_before));
            VemoFakeFixedFont wide(w, 9, 7);
            VemoStringField* f = new_field("Hi");
            f->font = &wide;
            f->set_focus(true);
            f->sel_start = f->sel_end = 2;
            if (drawn_before) f->rebuild_surface();
            type(f, 'a');
            EXPECT_EQ(f->scroll, 0);

            Picture want(5 + 3 * w + 6, height);
            want.fill(0, 0, want.w, want.h, back);
            want.fill(3 + 3 * w, 0, 3 + 3 * w + 1, height, caret);
            wide.stamp(want.bytes, want.w, want.h, "Hia", 3, 3, false);
            want.frame();
            expect_picture(f, want);
            delete f;
        }
    }
}

// Every accented letter the text filters take, typed as its key gives it (ISO-8859-1), is
// drawn with the font's glyph for that letter; a font whose map is the engine's default holds
// sixteen of them in its glyph order, and the two it lacks draw the full stop as any other
// unknown character does.
TEST_F(StringFieldPictureTest, AccentedLettersAreDrawnWithTheirGlyphs) {
    // A strip of 112 cells 8 x 10 whose pixels' red byte is the cell.
    VemoCanvas strip;
    strip.create(8, 10 * 112, nullptr);
    {
        VemoDrawLock lock(strip, 2);
        auto* p = reinterpret_cast<uint8_t*>(strip.pixels);
        for (VemoLong y = 0; y < 10 * 112; ++y)
            for (VemoLong x = 0; x < 8; ++x) {
                uint8_t* px = p + (size_t(y) * 8 + size_t(x)) * 4;
                px[0] = uint8_t(y / 10);
                px[1] = px[2] = 0;
                px[3] = 255;
            }
    }
    VemoCanvasFont canvas_font;
    canvas_font.set_font_canvas(&strip, 8, 10, 10);
    auto glyph_of = [](uint16_t mac_roman) {
        int i = 0;
        while (VemoCanvasFont::translate_invtable[i] != mac_roman) ++i;
        return i;
    };
    const struct {
        uint8_t typed;
        int glyph;
    } letters[] = {
        {0xE0, glyph_of(0x88)}, {0xE2, glyph_of(0x89)}, {0xE4, glyph_of(0x8A)}, {0xE3, glyph_of(0x8B)},
        {0xE7, glyph_of(0x8D)}, {0xE9, glyph_of(0x8E)}, {0xE8, glyph_of(0x8F)}, {0xEA, glyph_of(0x90)},
        {0xEE, glyph_of(0x94)}, {0xEF, glyph_of(0x95)}, {0xF4, glyph_of(0x99)}, {0xF6, glyph_of(0x9A)},
        {0xF5, glyph_of(0x9B)}, {0xF9, glyph_of(0x9D)}, {0xFB, glyph_of(0x9E)}, {0xFC, glyph_of(0x9F)},
        {0xEC, glyph_of('.')},  {0xF2, glyph_of('.')},
    };
    for (const auto filter : {vrx_StringFilter_Alphanumeric, vrx_StringFilter_Text}) {
        for (const auto& l : letters) {
            SCOPED_TRACE("filter " + std::to_string(int(filter)) + ", letter " + std::to_string(l.typed));
            VemoStringField* f = new_field("");
            f->font = &canvas_font;
            f->filter = filter;
            f->set_focus(true);
            type(f, char(l.typed));
            ASSERT_EQ(f->text, std::string(1, char(l.typed)));
            f->rebuild_surface();
            VemoDrawLock lock(f->surface_canvas, 1);
            const auto* px = reinterpret_cast<const uint8_t*>(f->surface_canvas.pixels);
            // Column 5 of the text's row 2: inside the glyph's cell, right of the caret.
            const size_t at = (size_t(3 + 2) * size_t(f->surface_canvas.width) + size_t(3 + 5)) * 4;
            EXPECT_EQ(int(px[at]), l.glyph);
            lock.release();
            delete f;
        }
    }
}

}  // namespace
