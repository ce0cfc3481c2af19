// The string field's picture, byte for byte: the box, the sunken frame, the text, the caret and
// the selection, and the box hidden while the field is idle.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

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

}  // namespace
