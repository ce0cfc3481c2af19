// The standard button: its size from the font and text, its pictures byte for byte, and when it
// draws its surface again.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/VemoMessageIds.h"
#include "Graphics/Canvas/CanvasTestTools.h"
#include "World/VemoMouseTrackPick.h"
#include "World/VemoStdButton.h"
#include "WorldFixtures.h"
#include "fakes/RecordingRenderer.h"
#include "fakes/VemoFakeFixedFont.h"

namespace {

using Px = std::array<uint8_t, 4>;

// The check-box and radio pictures as drawn: K 0x29 grey, W white, F 0xCE grey, S 0x6B grey,
// D 0x9B grey, B black, all opaque; w, s, b the same with alpha 253; '.' bytes E7 18 00, alpha 0.
Px legend(char c) {
    // Any character outside the legend, '.' included, falls to the default and becomes the clear
    // pixel E7 18 00 with alpha 0, so the picture rows may use '.' freely.
    switch (c) {
        case 'K':
            return {0x29, 0x29, 0x29, 255};
        case 'W':
            return {0xFF, 0xFF, 0xFF, 255};
        case 'F':
            return {0xCE, 0xCE, 0xCE, 255};
        case 'S':
            return {0x6B, 0x6B, 0x6B, 255};
        case 'D':
            return {0x9B, 0x9B, 0x9B, 255};
        case 'B':
            return {0x00, 0x00, 0x00, 255};
        case 'w':
            return {0xFF, 0xFF, 0xFF, 253};
        case 's':
            return {0x6B, 0x6B, 0x6B, 253};
        case 'b':
            return {0x00, 0x00, 0x00, 253};
        default:
            return {0xE7, 0x18, 0x00, 0};
    }
}

// Fourteen rows of fourteen characters each, the same 14 that the check-box cases below add to the
// width and use as the least height.
const std::vector<std::string> checkbox_up = {
    "KKKKKKKKKKKKKK", "KWWWWWWWWWWWWK", "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK",
    "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK",
    "KWFFFFFFFFFFSK", "KWFFFFFFFFFFSK", "KWSSSSSSSSSSSK", "KKKKKKKKKKKKKK",
};
const std::vector<std::string> checkbox_down = {
    "KKKKKKKKKKKKKK", "KSSSSSSSSSSSWK", "KSBDDDDDDDDBWK", "KSDBDDDDDDBDWK", "KSDDBDDDDBDDWK",
    "KSDDDBDDBDDDWK", "KSDDDDBBDDDDWK", "KSDDDDBBDDDDWK", "KSDDDBDDBDDDWK", "KSDDBDDDDBDDWK",
    "KSDBDDDDDDBDWK", "KSBDDDDDDDDBWK", "KWWWWWWWWWWWWK", "KKKKKKKKKKKKKK",
};
// Thirteen rows of thirteen characters each, matching the 13 the radio cases use for width and
// least height.
const std::vector<std::string> radio_up = {
    "....bBBBb....", "...bWWWWWb...", "..bWFFFFFWb..", ".bWFFFFFFFWb.", "bWFFFFFFFFFsb",
    "BWFFFFFFFFFSB", "BWFFFFFFFFFSB", "BWFFFFFFFFFSB", "bWFFFFFFFFFsb", ".bsFFFFFFFsb.",
    "..bsFFFFFsb..", "...bsSSSsb...", "....bBBBb....",
};
const std::vector<std::string> radio_down = {
    "....bBBBb....", "...bSSSSSb...", "..bSDDDDDSb..", ".bSDDBBBDDSb.", "bSDDBBBBBDDwb",
    "BSDBBBBBBBDWB", "BSDBBBBBBBDWB", "BSDBBBBBBBDWB", "bSDDBBBBBDDwb", ".bwDDBBBDDwb.",
    "..bwDDDDDwb..", "...bwWWWwb...", "....bBBBb....",
};

// Expands picture rows into row-major RGBA bytes, four per character, left to right and top to
// bottom; the 14 x 14 check box gives 784 bytes.
std::vector<uint8_t> bytes_of(const std::vector<std::string>& rows) {
    std::vector<uint8_t> out;
    for (const std::string& row : rows)
        for (char c : row) {
            const Px p = legend(c);
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

// An expected RGBA surface that starts all zero, which is fully transparent black. set writes at
// (y * w + x) * 4, so callers keep x in [0, w) and y in [0, h).
struct Picture {
    VemoLong w, h;
    std::vector<uint8_t> bytes;
    Picture(VemoLong w, VemoLong h) : w(w), h(h), bytes(size_t(w * h * 4), 0) {}
    void set(VemoLong x, VemoLong y, Px p) {
        std::memcpy(bytes.data() + size_t((y * w + x) * 4), p.data(), 4);
    }
    // Both ends are included: hline(1, 34, ...) sets 34 pixels.
    void hline(VemoLong x0, VemoLong x1, VemoLong y, Px p) {
        for (VemoLong x = x0; x <= x1; ++x) set(x, y, p);
    }
    void vline(VemoLong x, VemoLong y0, VemoLong y1, Px p) {
        for (VemoLong y = y0; y <= y1; ++y) set(x, y, p);
    }
    // A picture laid over fully transparent black by its alpha: opaque pixels land as they
    // are, clear ones leave nothing, the rest are scaled by alpha / 255 (truncated).
    void lay_over_clear(const std::vector<std::string>& rows, VemoLong x0, VemoLong y0) {
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x) {
                Px p = legend(rows[y][x]);
                const unsigned a = p[3];
                if (a == 0) continue;
                // Every channel, alpha included, is scaled by a / 255 and truncated. For 'b' at
                // alpha 253, colour 0 stays 0 and alpha becomes 253 * 253 / 255 = 251. For 's',
                // 253 * 0x6B (107) / 255 = 106.
                for (auto& c : p) c = uint8_t(a * c / 255u);
                set(x0 + VemoLong(x), y0 + VemoLong(y), p);
            }
    }
};

// The button's painted surface read back as raw bytes for comparison with a Picture.
std::vector<uint8_t> surface_bytes(VemoStdButton& b) { return canvas_bytes(b.surface_canvas); }

}  // namespace

// A new button is a push button, not toggling, with nothing drawn yet, a surface flagged for
// purging while unseen, and its canvas pointing at its own surface.
TEST(VemoStdButtonTest, StartsAsAnUnselectedPushButtonThatPurgesUnseenSurfaces) {
    VemoStdButton b;
    EXPECT_EQ(b.button_kind, vrx_StdButton_Push);
    EXPECT_FALSE(b.toggle);
    EXPECT_EQ(b.drawn_state, vrx_StdButton_DrawnNothing);
    EXPECT_EQ(b.surface_flags & vrx_Surface_PurgeWhenUnseen, vrx_Surface_PurgeWhenUnseen);
    EXPECT_EQ(b.canvas, &b.surface_canvas);
    EXPECT_EQ(b.db_get_type(), vrf_fourcc("Ecan"));
}

// Each built-in picture must match its legend rows exactly, byte for byte.
TEST(VemoStdButtonTest, PicturesHoldTheirRowsAsBytes) {
    EXPECT_EQ(std::vector<uint8_t>(VemoStdButton::vrs_CheckboxUpData.begin(),
                                   VemoStdButton::vrs_CheckboxUpData.end()),
              bytes_of(checkbox_up));
    EXPECT_EQ(std::vector<uint8_t>(VemoStdButton::vrs_CheckboxDownData.begin(),
                                   VemoStdButton::vrs_CheckboxDownData.end()),
              bytes_of(checkbox_down));
    EXPECT_EQ(
        std::vector<uint8_t>(VemoStdButton::vrs_RadioUpData.begin(), VemoStdButton::vrs_RadioUpData.end()),
        bytes_of(radio_up));
    EXPECT_EQ(std::vector<uint8_t>(VemoStdButton::vrs_RadioDownData.begin(),
                                   VemoStdButton::vrs_RadioDownData.end()),
              bytes_of(radio_down));
    // Byte order r, g, b, a in memory, whatever the host's word order.
    const uint8_t corner[4] = {0xE7, 0x18, 0x00, 0x00};
    // The radio picture's first character is '.', so its first four bytes must be E7 18 00 00 in
    // that order, whether or not the array was built from packed words.
    EXPECT_EQ(std::memcmp(VemoStdButton::vrs_RadioUpData.data(), corner, 4), 0);
}

// Push width is t + 24 and push height is font height + 7, unless button_width or button_height
// replaces them. A check box is t + 6 + 14 wide and max(h + 2, 14) high, and it ignores the push
// sizes: with h 20 it is 22 high. A radio is t + 6 + 13 wide and max(h + 2, 13) high: with h 12 it
// is 14. An unknown kind writes nothing.
TEST(VemoStdButtonTest, SizesFollowTheKindFontAndText) {
    const struct Case {
        VemoLong kind;
        std::string text;
        VemoLong font_height;
        VemoLong button_w, button_h;
        float w, h;
    } cases[] = {
        // t = 6 per character, g = 6.
        {vrx_StdButton_Push, "OK", 9, 0, 0, 12 + 24, 9 + 7},
        {vrx_StdButton_Push, "", 9, 0, 0, 24, 16},
        {vrx_StdButton_Push, "OK", 9, 50, 0, 50, 16},
        {vrx_StdButton_Push, "OK", 9, 0, 30, 36, 30},
        {vrx_StdButton_CheckBox, "", 9, 0, 0, 14 + 6, 14},
        {vrx_StdButton_CheckBox, "OK", 9, 50, 30, 12 + 6 + 14, 14},  // sizes are for push buttons
        {vrx_StdButton_CheckBox, "OK", 20, 0, 0, 32, 22},
        {vrx_StdButton_Radio, "", 9, 0, 0, 13 + 6, 13},
        {vrx_StdButton_Radio, "OK", 9, 0, 0, 12 + 6 + 13, 13},
        {vrx_StdButton_Radio, "OK", 12, 0, 0, 31, 14},
        {3, "OK", 9, 0, 0, -1, -2},  // other kinds leave the values alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " text '" << c.text << "' height " << c.font_height);
        VemoFakeFixedFont font(6, c.font_height, c.font_height - 2);
        VemoStdButton b;
        b.font = &font;
        b.button_kind = c.kind;
        b.text = c.text;
        b.button_width = c.button_w;
        b.button_height = c.button_h;
        // The sentinels -1 and -2 show when get_canv_wordsize leaves its outputs untouched.
        float w = -1.0f, h = -2.0f;
        b.get_canv_wordsize(w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// A painted surface fixes the size, so changing the text alone keeps 36 x 16. After a purge the
// size is worked out again: "Longer" gives 6 * 6 + 24 = 60. The explicit-size flag then overrides
// both, returning width and height as set.
TEST(VemoStdButtonTest, ExplicitOrPaintedSizeWins) {
    VemoFakeFixedFont font;
    VemoStdButton b;
    b.font = &font;
    b.text = "OK";
    b.rebuild_surface();
    b.text = "Longer";
    float w = 0, h = 0;
    b.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 36.0f);  // the painted surface, until it is purged
    EXPECT_EQ(h, 16.0f);
    b.purge_surface();
    b.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 60.0f);
    b.canvas_flags |= vrx_CanvasElement_ExplicitSize;
    b.width = 3.5f;
    b.height = 2.0f;
    b.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 3.5f);
    EXPECT_EQ(h, 2.0f);
}

// With no font, every kind reports a zero size, and rebuilding drops the drawn state back to
// nothing and leaves an empty surface, even though the state was preset to unselected.
TEST(VemoStdButtonTest, WithoutAFontShowsNothingAndHasNoSize) {
    for (VemoLong kind : {vrx_StdButton_Push, vrx_StdButton_CheckBox, vrx_StdButton_Radio}) {
        VemoStdButton b;
        b.button_kind = kind;
        b.text = "OK";
        b.drawn_state = vrx_StdButton_DrawnUnselected;
        float w = -1, h = -1;
        b.get_canv_wordsize(w, h);
        EXPECT_EQ(w, 0.0f);
        EXPECT_EQ(h, 0.0f);
        b.rebuild_surface();
        EXPECT_EQ(b.drawn_state, vrx_StdButton_DrawnNothing);
        EXPECT_EQ(b.surface_canvas.width, 0);
        EXPECT_EQ(b.surface_canvas.height, 0);
    }
}

// The push picture is opaque, so rebuild replaces the preset Src_Alpha blend with One / Zero. The
// font's own draw still blends by source alpha over the face.
TEST(VemoStdButtonTest, PushButtonPicturesRaisedAndSunken) {
    const Px black{0, 0, 0, 255}, shadow{68, 68, 68, 255}, light{238, 238, 238, 255};
    const Px face_up{204, 204, 204, 255}, face_down{170, 170, 170, 255};
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "sunken" : "raised");
        VemoFakeFixedFont font;  // 6 x 9
        VemoStdButton b;
        b.font = &font;
        b.text = "Hi";
        b.selected = selected;
        b.blend_src = vrx_BlendFunc_Src_Alpha;
        b.rebuild_surface();
        EXPECT_EQ(b.drawn_state, selected ? vrx_StdButton_DrawnSelected : vrx_StdButton_DrawnUnselected);
        EXPECT_EQ(b.blend_src, vrx_BlendFunc_One);
        EXPECT_EQ(b.blend_dest, vrx_BlendFunc_Zero);
        ASSERT_EQ(b.surface_canvas.width, 36);
        ASSERT_EQ(b.surface_canvas.height, 16);

        Picture p(36, 16);
        // The face fills the inside, columns 2-33 and rows 2-13, lighter when raised and darker
        // when sunken.
        for (VemoLong y = 2; y <= 13; ++y) p.hline(2, 33, y, selected ? face_down : face_up);
        // Top and left edges first, the right and bottom edges over their corners.
        const Px first = selected ? shadow : light, second = selected ? light : shadow;
        p.vline(1, 1, 14, first);
        p.hline(1, 34, 1, first);
        p.vline(34, 1, 14, second);
        p.hline(1, 34, 14, second);
        // The black outline goes on last, so it covers the bevel's ends on the outer ring.
        p.hline(0, 35, 0, black);
        p.hline(0, 35, 15, black);
        p.vline(0, 0, 15, black);
        p.vline(35, 0, 15, black);
        // Text 12 wide and 9 high, centred: x 18 - 6, y 8 - 4.
        font.stamp(p.bytes, 36, 16, "Hi", 12, 4, false);
        EXPECT_EQ(surface_bytes(b), p.bytes);
        ASSERT_EQ(font.draws.size(), 1u);
        EXPECT_EQ(font.draws[0].src_factor, vrx_BlendFunc_Src_Alpha);
        EXPECT_EQ(font.draws[0].dst_factor, vrx_BlendFunc_Inv_Src_Alpha);
    }
}

// Each size is halved on its own, then the text's half is taken away: x = 25 / 2 - 18 / 2 = 12 - 9
// = 3 and y = 13 / 2 - 9 / 2 = 6 - 4 = 2.
TEST(VemoStdButtonTest, PushButtonWithOddSizeCentresByHalvingEach) {
    VemoFakeFixedFont font(6, 9, 7);
    VemoStdButton b;
    b.font = &font;
    b.text = "abc";  // t = 18
    b.button_width = 25;
    b.button_height = 13;
    b.rebuild_surface();
    ASSERT_EQ(font.draws.size(), 1u);
    EXPECT_EQ(font.draws[0].x, 12 - 9);
    EXPECT_EQ(font.draws[0].y, 6 - 4);
}

// The picture sits at x 0, centred by H / 2 minus half its side, and the text sits at H / 2 - h /
// 2. With h 19, H = 21, so the picture is at 10 - 7 = 3 and the text at 10 - 9 = 1. Unlike the
// push button, these keep the alpha blend.
TEST(VemoStdButtonTest, CheckBoxAndRadioPictures) {
    const struct Case {
        VemoLong kind;
        bool selected;
        VemoLong font_height;
        const std::vector<std::string>* picture;
        VemoLong w, h, picture_y, text_x, text_y;
    } cases[] = {
        // Check box: W = 12 + 6 + 14, H = max(h + 2, 14), picture at H/2 - 7, text at 16.
        {vrx_StdButton_CheckBox, false, 9, &checkbox_up, 32, 14, 0, 16, 7 - 4},
        {vrx_StdButton_CheckBox, true, 9, &checkbox_down, 32, 14, 0, 16, 7 - 4},
        {vrx_StdButton_CheckBox, false, 19, &checkbox_up, 32, 21, 10 - 7, 16, 10 - 9},
        {vrx_StdButton_CheckBox, true, 20, &checkbox_down, 32, 22, 11 - 7, 16, 11 - 10},
        // Radio: W = 12 + 6 + 13, H = max(h + 2, 13), picture at H/2 - 6, text at 15.
        {vrx_StdButton_Radio, false, 9, &radio_up, 31, 13, 0, 15, 6 - 4},
        {vrx_StdButton_Radio, true, 9, &radio_down, 31, 13, 0, 15, 6 - 4},
        {vrx_StdButton_Radio, false, 16, &radio_up, 31, 18, 9 - 6, 15, 9 - 8},
        {vrx_StdButton_Radio, true, 16, &radio_down, 31, 18, 9 - 6, 15, 9 - 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " selected " << c.selected << " height " << c.font_height);
        VemoFakeFixedFont font(6, c.font_height, c.font_height - 2);
        VemoStdButton b;
        b.font = &font;
        b.toggle = true;
        b.button_kind = c.kind;
        b.text = "OK";
        b.selected = c.selected;
        b.rebuild_surface();
        EXPECT_EQ(b.blend_src, vrx_BlendFunc_Src_Alpha);
        EXPECT_EQ(b.blend_dest, vrx_BlendFunc_Inv_Src_Alpha);
        ASSERT_EQ(b.surface_canvas.width, c.w);
        ASSERT_EQ(b.surface_canvas.height, c.h);
        Picture p(c.w, c.h);
        // Both the expected picture and the text are laid over the clear surface, because the
        // check box and radio draw no background.
        p.lay_over_clear(*c.picture, 0, c.picture_y);
        font.stamp(p.bytes, c.w, c.h, "OK", c.text_x, c.text_y, false);
        EXPECT_EQ(surface_bytes(b), p.bytes);
    }
}

// With no text and h 9 the radio is 13 high, so its picture lands at (0, 0). (4, 0) is a 'b', (11,
// 4) is an 's' and (0, 0) is a '.', which stays clear.
TEST(VemoStdButtonTest, HalfTransparentPicturePixelsAreScaledByTheirAlpha) {
    // The 253-alpha edge pixels of the radio picture over the clear surface, worked out by hand.
    VemoFakeFixedFont font;
    VemoStdButton b;
    b.font = &font;
    b.button_kind = vrx_StdButton_Radio;
    b.rebuild_surface();
    const std::vector<uint8_t> bytes = surface_bytes(b);
    const VemoLong w = b.surface_canvas.width;
    const Px b253{0, 0, 0, 251}, s253{106, 106, 106, 251}, clear{0, 0, 0, 0};
    EXPECT_EQ(Px({pixel_at(bytes, w, 4, 0)[0], pixel_at(bytes, w, 4, 0)[1], pixel_at(bytes, w, 4, 0)[2],
                  pixel_at(bytes, w, 4, 0)[3]}),
              b253);
    EXPECT_EQ(Px({pixel_at(bytes, w, 11, 4)[0], pixel_at(bytes, w, 11, 4)[1], pixel_at(bytes, w, 11, 4)[2],
                  pixel_at(bytes, w, 11, 4)[3]}),
              s253);
    EXPECT_EQ(Px({pixel_at(bytes, w, 0, 0)[0], pixel_at(bytes, w, 0, 0)[1], pixel_at(bytes, w, 0, 0)[2],
                  pixel_at(bytes, w, 0, 0)[3]}),
              clear);
}

// An unknown kind leaves the surface empty and never calls the font.
TEST(VemoStdButtonTest, OtherKindsDrawNothing) {
    VemoFakeFixedFont font;
    VemoStdButton b;
    b.font = &font;
    b.button_kind = 7;
    b.rebuild_surface();
    EXPECT_EQ(b.surface_canvas.width, 0);
    EXPECT_TRUE(font.draws.empty());
}

// A negative explicit width must not throw, and it produces no surface.
TEST(VemoStdButtonTest, NegativeButtonSizeLeavesAnEmptySurface) {
    VemoFakeFixedFont font;
    VemoStdButton b;
    b.font = &font;
    b.button_width = -5;
    EXPECT_NO_THROW(b.rebuild_surface());
    EXPECT_EQ(b.surface_canvas.width, 0);
}

// A click with the button down flips selected. Because the drawn look then no longer matches, the
// surface is purged. Tracking with the mouse button held keeps the surface while the pick is still
// this button, and purges it once the pick leaves it.
TEST(VemoStdButtonTest, StateChangesPurgeTheSurfaceWhenTheLookIsStale) {
    auto world = world_with_layers(1);
    auto* b = new_linked<VemoStdButton>(world.get());
    VemoFakeFixedFont font;
    b->font = &font;
    b->text = "Go";
    b->rebuild_surface();
    ASSERT_EQ(b->drawn_state, vrx_StdButton_DrawnUnselected);
    ASSERT_GT(b->surface_canvas.width, 0);

    VemoPickResult hit;
    hit.kind = 1;
    hit.element = b;
    b->clicked(&hit, false);  // a release changes nothing: the look still matches
    EXPECT_GT(b->surface_canvas.width, 0);
    b->clicked(&hit, true);
    EXPECT_TRUE(b->selected);
    EXPECT_EQ(b->surface_canvas.width, 0);
    b->rebuild_surface();
    EXPECT_EQ(b->drawn_state, vrx_StdButton_DrawnSelected);

    VemoMouseTrackPick pick;
    pick.hit = true;
    pick.mouse_button = true;
    pick.nearest.kind = 1;
    pick.nearest.element = b;
    world->broadcaster.broadcast_message(vrsg_MouseTrack, &pick);  // still over it: no purge
    EXPECT_GT(b->surface_canvas.width, 0);
    pick.nearest.element = nullptr;
    pick.nearest.kind = 0;
    world->broadcaster.broadcast_message(vrsg_MouseTrack, &pick);
    EXPECT_EQ(b->surface_canvas.width, 0);

    // select and deselect always purge.
    b->rebuild_surface();
    b->deselect();
    EXPECT_EQ(b->surface_canvas.width, 0);
}

TEST(VemoStdButtonTest, DrawingRepaintsAPurgedButtonInItsNewLook) {
    auto world = world_with_layers(1);
    auto* b = new_linked<VemoStdButton>(world.get());
    VemoFakeFixedFont font;
    b->font = &font;
    b->button_kind = vrx_StdButton_CheckBox;
    b->toggle = true;
    b->text = "OK";
    RecordingRenderer rec;
    // Each draw computes the transform, then renders with identity matrices; a purged surface is
    // repainted in the current state during render.
    const auto draw = [&] {
        VemoRenderHTransform h;
        b->compute_hxform(h, h);
        b->render(&rec, h, VemoMatrix_4x4::identity(), VemoMatrix_4x4::identity(), VemoLightList{}, nullptr,
                  0);
    };
    // The check box is 12 + 6 + 14 = 32 by max(11, 14) = 14, with its text at x 16 and y 7 - 4 =
    // 3.
    Picture up(32, 14), down(32, 14);
    up.lay_over_clear(checkbox_up, 0, 0);
    font.stamp(up.bytes, 32, 14, "OK", 16, 3, false);
    down.lay_over_clear(checkbox_down, 0, 0);
    font.stamp(down.bytes, 32, 14, "OK", 16, 3, false);

    draw();
    EXPECT_EQ(b->drawn_state, vrx_StdButton_DrawnUnselected);
    EXPECT_EQ(surface_bytes(*b), up.bytes);
    VemoPickResult hit;
    hit.kind = 1;
    hit.element = b;
    b->clicked(&hit, true);
    EXPECT_EQ(b->surface_canvas.width, 0);
    draw();
    EXPECT_EQ(b->drawn_state, vrx_StdButton_DrawnSelected);
    EXPECT_EQ(surface_bytes(*b), down.bytes);
    // Only two paints occur, one before and one after the click, so render does not repaint a
    // surface that is already current.
    EXPECT_EQ(font.draws.size(), 2u);
}
