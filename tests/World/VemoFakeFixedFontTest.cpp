/*
 * Pins down what VemoFakeFixedFont produces, a test font in which every glyph has the same cell
 * size, by checking its metrics and comparing canvas draws against bytes written by hand and bytes
 * built by its own stamp helper. Each inked pixel holds the character, its column and row in the
 * cell, and 255.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Graphics/Canvas/CanvasTestTools.h"
#include "fakes/VemoFakeFixedFont.h"

// The widget tests trust the fake's pictures, so they are pinned here by hand.

TEST(VemoFakeFixedFontTest, MeasuresEveryGlyphAlike) {
    VemoFakeFixedFont font(4, 5, 3);
    VemoLong w = 0, h = 0, step = 0;
    font.get_font_info(w, h, step);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(step, 5);
    EXPECT_EQ(font.get_text_length(""), 0);
    // Length is the character count times the glyph width: "a b" is 3 × 4 = 12, and the empty
    // string gives 0.
    EXPECT_EQ(font.get_text_length("a b"), 12);
}

TEST(VemoFakeFixedFontTest, ReplacingDrawCopiesWholeCells) {
    VemoFakeFixedFont font(3, 3, 2);
    VemoCanvas c;
    c.create(7, 3, nullptr);
    set_canvas_bytes(c, std::vector<uint8_t>(7 * 3 * 4, 0x55));
    // One/Zero blending replaces the destination: every pixel of each 3-wide cell is written, so
    // clear glyph pixels overwrite the 0x55 background with zeros, and only column 0, left of x 1,
    // keeps it.
    font.draw_string("A ", &c, 1, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero);

    const uint8_t G = 0x55;
    // clang-format off
    const std::vector<uint8_t> expected = {
        G,G,G,G, 'A',0,0,255, 'A',1,0,255, 0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0,
        G,G,G,G, 'A',0,1,255, 'A',1,1,255, 0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0,
        G,G,G,G, 0,0,0,0,     0,0,0,0,     0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0,
    };
    // clang-format on
    EXPECT_EQ(canvas_bytes(c), expected);

    std::vector<uint8_t> stamped(7 * 3 * 4, G);
    // Passing true makes stamp replace whole cells and reproduce the same bytes; draws logs only
    // the draw_string call, not stamp.
    font.stamp(stamped, 7, 3, "A ", 1, 0, true);
    EXPECT_EQ(stamped, expected);
    ASSERT_EQ(font.draws.size(), 1u);
    EXPECT_EQ(font.draws[0].text, "A ");
    EXPECT_EQ(font.draws[0].x, 1);
    EXPECT_EQ(font.draws[0].src_factor, vrx_BlendFunc_One);
}

TEST(VemoFakeFixedFontTest, AlphaBlendedDrawLandsOnlyTheInk) {
    VemoFakeFixedFont font;
    VemoCanvas c;
    const VemoLong w = 20, h = 12;
    c.create(w, h, nullptr);
    const std::vector<uint8_t> background = pattern_bytes(size_t(w * h * 4), 7);
    set_canvas_bytes(c, background);
    // Starting at x -3 clips part of "x" off the left edge; alpha blending keeps the background
    // wherever a glyph pixel is clear.
    font.draw_string("xy", &c, -3, 4, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);

    std::vector<uint8_t> expected = background;
    font.stamp(expected, w, h, "xy", -3, 4, false);
    EXPECT_EQ(canvas_bytes(c), expected);
    // Column 1 of "y" lands at x 4, row 2 at y 6; the clear column 5 of "x" keeps the background.
    EXPECT_EQ(pixel_at(expected, w, 4, 6)[0], 'y');
    EXPECT_EQ(pixel_at(expected, w, 4, 6)[1], 1);
    EXPECT_EQ(pixel_at(expected, w, 4, 6)[2], 2);
    EXPECT_EQ(pixel_at(expected, w, 2, 6)[0], pixel_at(background, w, 2, 6)[0]);
}
