// The caption: its size from the font and text, its picture byte for byte, and when it is drawn.
#include <gtest/gtest.h>

#include <vector>

#include "Graphics/Canvas/CanvasTestTools.h"
#include "World/VemoCaption.h"
#include "fakes/VemoFakeFixedFont.h"

// A fresh caption blends its picture over what lies behind it by source alpha, draws into its own
// surface canvas, and starts with no rebuild pending.
TEST(VemoCaptionTest, BlendsByAlphaAndPurgesUnseenSurfaces) {
    VemoCaption c;
    EXPECT_EQ(c.blend_src, vrx_BlendFunc_Src_Alpha);
    EXPECT_EQ(c.blend_dest, vrx_BlendFunc_Inv_Src_Alpha);
    EXPECT_EQ(c.surface_flags & vrx_Surface_PurgeWhenUnseen, vrx_Surface_PurgeWhenUnseen);
    EXPECT_EQ(c.canvas, &c.surface_canvas);
    EXPECT_EQ(c.db_get_type(), vrf_fourcc("Ecan"));
    EXPECT_FALSE(c.rebuild_requested);
}

TEST(VemoCaptionTest, WithoutAFontShowsNothingAndHasNoSize) {
    VemoCaption c;
    c.text = "Zero";
    c.rebuild_requested = true;
    // update_logic clears the request even with no font, so the surface stays 0 by 0 and the
    // reported size is zero too.
    c.update_logic(10.0f);
    EXPECT_FALSE(c.rebuild_requested);
    EXPECT_EQ(c.surface_canvas.width, 0);
    EXPECT_EQ(c.surface_canvas.height, 0);
    float w = -1, h = -1;
    c.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 0.0f);

    // A font taken away purges what was drawn with it.
    VemoFakeFixedFont font;
    c.font = &font;
    c.rebuild_surface();
    // The fake font's default cell is 6 wide, so "Zero" gives 4 x 6 = 24 pixels.
    ASSERT_EQ(c.surface_canvas.width, 24);
    c.font = nullptr;
    c.rebuild_surface();
    EXPECT_EQ(c.surface_canvas.width, 0);
    EXPECT_EQ(c.surface_canvas.height, 0);
}

TEST(VemoCaptionTest, EmptyTextIsZeroWideAndAsHighAsTheFont) {
    // Empty text takes its height from this font's 11-pixel line, both before a surface exists and
    // after one is built.
    VemoFakeFixedFont font(5, 11, 8);
    VemoCaption c;
    c.font = &font;
    float w = -1, h = -1;
    c.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 11.0f);
    c.rebuild_surface();
    EXPECT_EQ(c.surface_canvas.width, 0);
    EXPECT_EQ(c.surface_canvas.height, 11);
    c.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 11.0f);
}

TEST(VemoCaptionTest, TwoUpdatesAfterOneRequestRebuildOnce) {
    VemoFakeFixedFont font;
    VemoCaption c;
    c.font = &font;
    c.text = "One";
    // Without a request, update_logic draws nothing even though a font and text are set.
    c.update_logic(10.0f);
    EXPECT_TRUE(font.draws.empty());  // nothing asked yet
    c.rebuild_requested = true;
    // The first update rebuilds the surface and clears the request, so the second finds nothing to
    // do: one draw, 3 x 6 = 18 by 9 pixels.
    c.update_logic(10.0f);
    c.update_logic(10.0f);
    EXPECT_EQ(font.draws.size(), 1u);
    EXPECT_EQ(c.surface_canvas.width, 18);
    EXPECT_EQ(c.surface_canvas.height, 9);
}

TEST(VemoCaptionTest, GlyphsReplaceThePixelsAlphaIncluded) {
    VemoFakeFixedFont font;  // 6 x 9, ink 5 x 7
    VemoCaption c;
    c.font = &font;
    c.text = "1 0";
    c.rebuild_surface();
    ASSERT_EQ(c.surface_canvas.width, 18);
    ASSERT_EQ(c.surface_canvas.height, 9);
    std::vector<uint8_t> expected(18 * 9 * 4, 0);
    font.stamp(expected, 18, 9, "1 0", 0, 0, true);
    EXPECT_EQ(canvas_bytes(c.surface_canvas), expected);
    ASSERT_EQ(font.draws.size(), 1u);
    EXPECT_EQ(font.draws[0].x, 0);
    EXPECT_EQ(font.draws[0].y, 0);
    // Source factor One with destination factor Zero means glyph pixels overwrite the surface,
    // alpha included, instead of blending onto it.
    EXPECT_EQ(font.draws[0].src_factor, vrx_BlendFunc_One);
    EXPECT_EQ(font.draws[0].dst_factor, vrx_BlendFunc_Zero);
}

TEST(VemoCaptionTest, NewTextWithoutARequestWaitsForThePurge) {
    VemoFakeFixedFont font;
    VemoCaption c;
    c.font = &font;
    c.text = "One";
    c.rebuild_requested = true;
    c.update_logic(0.0f);
    const std::vector<uint8_t> one = canvas_bytes(c.surface_canvas);
    // Changing the text without a request leaves the old picture and its size in place until
    // something rebuilds it.
    c.text = "Zero";
    c.update_logic(0.0f);
    EXPECT_EQ(canvas_bytes(c.surface_canvas), one);
    float w = 0, h = 0;
    c.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 18.0f);  // the painted size
    // Once purged, the size falls back to the new text: 4 x 6 = 24 wide.
    c.purge_surface();
    c.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 24.0f);  // the text's size
    c.rebuild_surface();
    std::vector<uint8_t> zero(24 * 9 * 4, 0);
    font.stamp(zero, 24, 9, "Zero", 0, 0, true);
    EXPECT_EQ(canvas_bytes(c.surface_canvas), zero);
}

TEST(VemoCaptionTest, ExplicitSizeWins) {
    VemoFakeFixedFont font;
    VemoCaption c;
    c.font = &font;
    c.text = "One";
    // With this flag set, get_canv_wordsize returns the element's own width and height as they
    // are.
    c.canvas_flags |= vrx_CanvasElement_ExplicitSize;
    c.width = 7.0f;
    c.height = 1.5f;
    float w = 0, h = 0;
    c.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 7.0f);
    EXPECT_EQ(h, 1.5f);
    // The surface still has the text's size.
    c.rebuild_surface();
    EXPECT_EQ(c.surface_canvas.width, 18);
}
