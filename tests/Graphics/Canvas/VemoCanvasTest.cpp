/*
 * Checks VemoCanvas end to end: each test creates canvases with create(width, height, source),
 * draws on them with fill, draw_line, frame_rect, the emboss calls or draw, and then reads the
 * pixels back through canvas_bytes and pixel_at to compare them byte by byte. The canvas must be
 * created before it is drawn on, and reads of raw pixels must sit between lock and unlock calls.
 * Lock counts, released memory and attached slaves are shared state, so several tests check that
 * they come back to their starting values. The whole suite depends on two facts shown by the
 * expectations: every 16-bit colour channel is stored as its high byte, and the memory size is
 * rounded up to whole 16-byte blocks.
 */
#include "Graphics/Canvas/VemoCanvas.h"

#include <gtest/gtest.h>

#include <vector>

#include "Graphics/Canvas/CanvasTestTools.h"

namespace {

// Value-initialises the colour first, so any field beyond the four channels set here starts at
// zero.
VemoARGBColor argb(uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    VemoARGBColor c{};
    c.red = r;
    c.green = g;
    c.blue = b;
    c.alpha = a;
    return c;
}

// Every channel is 0xFFFF, so a replacing fill with it writes 0xFF into every byte, which is what
// the 2 x 2 checks expect as 16 bytes of 0xFF.
const VemoARGBColor kWhite = argb(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);

// The set of pixels whose bytes are not all zero.
std::vector<std::pair<int, int>> touched(VemoCanvas& c) {
    // canvas_bytes returns only width*height*4 pixel bytes and no padding: a 1 x 1 canvas yields 4
    // bytes even though its memory holds 16.
    const std::vector<uint8_t> b = canvas_bytes(c);
    std::vector<std::pair<int, int>> out;
    // The scan is row-major, so the result is ordered by y and then by x, and tests compare it
    // directly against vectors written in that order.
    for (VemoLong y = 0; y < c.height; ++y)
        for (VemoLong x = 0; x < c.width; ++x) {
            const uint8_t* p = pixel_at(b, c.width, x, y);
            // A pixel counts as touched if any one of its four channel bytes is non-zero, whatever
            // the byte order.
            if (p[0] | p[1] | p[2] | p[3]) out.emplace_back(int(x), int(y));
        }
    return out;
}

}  // namespace

TEST(VemoCanvas, ConstructedEmptyWithDefaults) {
    VemoCanvas c;
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.height, 0);
    EXPECT_EQ(c.subdivision_x, -1);
    EXPECT_EQ(c.subdivision_y, -1);
    EXPECT_EQ(c.pixel_memory.getsize(), 0);
    EXPECT_EQ(c.pixels, nullptr);
    EXPECT_EQ(c.internal_pixel_format, 0xFFFFFFFFu);
    EXPECT_EQ(c.min_filter, 0);
    EXPECT_EQ(c.mag_filter, 0);
    EXPECT_FALSE(c.memory_released);
    EXPECT_EQ(c.flags, 0u);
    EXPECT_TRUE(c.slaves.empty());
    EXPECT_EQ(c.compression_level, 6);
    EXPECT_EQ(c.db_get_type(), vrf_fourcc("Canv"));
}

TEST(VemoCanvas, DatabaseBuilderMakesEmptyCanvas) {
    VemoDBObject* o = VemoCanvas::db_builder();
    auto* c = dynamic_cast<VemoCanvas*>(o);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->width, 0);
    EXPECT_EQ(c->db_get_type(), vrf_fourcc("Canv"));
    delete o;
}

// The memory is width*height*4 bytes rounded up to a multiple of 16; for example, 3x3 gives 36
// bytes, rounded to 48, and 5x3 gives 60, rounded to 64. A zero dimension gives no memory at all,
// and 512x512 is exactly 1048576.
TEST(VemoCanvas, CreateSizesMemoryToWholeSixteens) {
    struct Case {
        VemoLong w, h, bytes;
    };
    for (const Case k : {Case{3, 3, 48}, Case{1, 1, 16}, Case{4, 4, 64}, Case{5, 3, 64}, Case{2, 2, 16},
                         Case{0, 5, 0}, Case{7, 0, 0}, Case{512, 512, 1048576}}) {
        VemoCanvas c;
        c.create(k.w, k.h, nullptr);
        EXPECT_EQ(c.pixel_memory.getsize(), k.bytes) << k.w << "x" << k.h;
        EXPECT_EQ(c.width, k.w);
        EXPECT_EQ(c.height, k.h);
    }
}

// Pixels (and the padding behind them) are zero after every create, even over old contents.
TEST(VemoCanvas, CreateZeroFillsWholeMemory) {
    VemoCanvas c;
    // The 3x3 size appears twice, so recreating at an unchanged size is also shown to clear the
    // memory; 9x5 (180 bytes, rounded to 192) then grows past the earlier sizes.
    for (const auto& [w, h] : {std::pair{3, 3}, std::pair{3, 3}, std::pair{2, 2}, std::pair{9, 5}}) {
        c.create(w, h, nullptr);
        // The lock lives only for the loop body, so it is released before the next create runs.
        VemoMoveableMemLock pin(c.pixel_memory);
        const VemoLong n = c.pixel_memory.getsize();
        for (VemoLong i = 0; i < n; ++i) ASSERT_EQ(pin.data()[i], 0) << w << "x" << h << " byte " << i;
        // Filling with 0xA5 ensures the next round's zero check shows that create cleared the
        // memory, rather than that the memory simply held zeros already.
        std::memset(pin.data(), 0xA5, size_t(n));  // dirty it all for the next round
    }
}

TEST(VemoCanvas, NegativeSizeRaises45AndChangesNothing) {
    VemoCanvas c;
    c.create(2, 2, nullptr);
    // The One/Zero blend replaces the destination, so the canvas becomes pure 0xFF and any partial
    // overwrite by a rejected create would show.
    c.fill(kWhite, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    // Each negative case must fail before touching anything: the width stays 2 and the white bytes
    // survive.
    for (const auto& size : {std::pair{-1, 4}, std::pair{4, -1}, std::pair{INT32_MIN, INT32_MIN}}) {
        EXPECT_EQ(canvas_error_id([&] { c.create(size.first, size.second, nullptr); }), vrx_Err_InvalidParameter);
        EXPECT_EQ(c.width, 2);
        EXPECT_EQ(canvas_bytes(c), std::vector<uint8_t>(16, 0xFF));
    }
}

// Beyond the cap the canvas refuses like a failed allocation and is left empty but usable.
TEST(VemoCanvas, OversizedCreateFailsLikeMemoryAndLeavesCanvasEmpty) {
    // The slave registers itself with the canvas; the first failing create deletes it, after which
    // the pointer is only silenced, never used.
    CopySlave* slave = nullptr;
    VemoEngine engine(vrx_Engine_SoftwareTarget, nullptr);
    VemoCanvas c;
    c.create(4, 4, nullptr);
    slave = new CopySlave(&engine, &c);
    for (const auto& size : {std::pair{16384, 16385}, std::pair{65536, 65536}, std::pair{INT32_MAX, 1},
                             std::pair{INT32_MAX, INT32_MAX}}) {
        // canvas_error_id returns the id of the error the lambda raises, so each case is expected
        // to report vrx_Err_OSError.
        const int id = canvas_error_id([&] { c.create(size.first, size.second, nullptr); });
        EXPECT_EQ(id, vrx_Err_OSError) << size.first << "x" << size.second;
        EXPECT_EQ(c.width, 0);
        EXPECT_EQ(c.height, 0);
        EXPECT_EQ(c.pixel_memory.getsize(), 0);
        EXPECT_TRUE(c.slaves.empty());
    }
    (void)slave;  // deleted with the first create
    // Deleting the slave also clears it from the engine's implementation list.
    EXPECT_TRUE(engine.implementation_list.empty());
    // Still consistent: it locks, draws nothing, and grows again.
    c.lock(3);
    c.unlock();
    // With a zero-sized canvas, fill must draw nothing and raise nothing.
    c.fill(kWhite, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    // 2x1 gives 8 pixel bytes, which round up to one 16-byte block.
    c.create(2, 1, nullptr);
    EXPECT_EQ(c.pixel_memory.getsize(), 16);
}

// Scaling 2x2 to 4x4 repeats each source pixel over a 2x2 block; for example, destination (3,1)
// reads source (1,0), the bytes 5 to 8.
TEST(VemoCanvas, CreateFromSourceDrawsItScaled) {
    VemoCanvas src;
    src.create(2, 2, nullptr);
    // The sixteen bytes are all different, so a swapped channel or a pixel in the wrong place
    // cannot pass unnoticed.
    const std::vector<uint8_t> quads = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    set_canvas_bytes(src, quads);
    VemoCanvas big;
    big.create(4, 4, &src);
    const std::vector<uint8_t> got = canvas_bytes(big);
    for (VemoLong y = 0; y < 4; ++y)
        for (VemoLong x = 0; x < 4; ++x)
            EXPECT_EQ(std::memcmp(pixel_at(got, 4, x, y), pixel_at(quads, 2, x / 2, y / 2), 4), 0) << x << "," << y;
}

// Creating from itself scales its own old contents (read from a copy, not from freed memory),
// exactly as creating from another canvas holding the same pixels.
TEST(VemoCanvas, CreateFromItselfCopiesThroughTemporary) {
    const std::vector<uint8_t> quads = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    VemoCanvas other;
    other.create(2, 2, nullptr);
    set_canvas_bytes(other, quads);
    VemoCanvas expected;
    // The reference result comes from a separate canvas, so it cannot depend on how create handles
    // a source that aliases its own target.
    expected.create(6, 4, &other);

    VemoCanvas c;
    c.create(2, 2, nullptr);
    set_canvas_bytes(c, quads);
    // The source is the canvas itself, so its old pixels must stay readable while the new 6x4
    // memory is being set up.
    c.create(6, 4, &c);
    ASSERT_EQ(c.width, 6);
    EXPECT_EQ(canvas_bytes(c), canvas_bytes(expected));
    // The top-left pixel of the scaled result must equal the source's first pixel, 1, 2, 3, 4.
    EXPECT_EQ(std::memcmp(canvas_bytes(c).data(), quads.data(), 4), 0);
    // Shrinking from itself down to 1x1 keeps only the top-left pixel.
    c.create(1, 1, &c);
    EXPECT_EQ(canvas_bytes(c), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// The pixels pointer exists only while a lock is held: nested locks reuse the same address, and
// only the outermost unlock clears it and returns the memory's lock count to zero.
TEST(VemoCanvas, PixelPointerLivesFromOutermostLockToUnlock) {
    VemoCanvas c;
    c.create(3, 2, nullptr);
    EXPECT_EQ(c.pixels, nullptr);
    c.lock(1);
    ASSERT_NE(c.pixels, nullptr);
    VemoULong* const first = c.pixels;
    c.lock(2);
    EXPECT_EQ(c.pixels, first);
    c.unlock();
    EXPECT_EQ(c.pixels, first);
    EXPECT_EQ(c.lock_count, 1);
    c.unlock();
    EXPECT_EQ(c.pixels, nullptr);
    EXPECT_EQ(c.pixel_memory.lock_count, 0);

    // A low-level hold keeps the address past the outermost unlock.
    c.lowLevelLockMemory();
    // The low-level hold keeps the memory pinned, so the pixels pointer survives the balanced lock
    // and unlock until lowLevelUnLockMemory releases it.
    c.lock(1);
    c.unlock();
    EXPECT_NE(c.pixels, nullptr);
    c.lowLevelUnLockMemory();
    EXPECT_EQ(c.pixels, nullptr);
}

// Unbalanced unlocks are rejected with vrx_Err_CheckStringField and leave both lock counts at
// zero, whether the canvas was never locked or was already fully unlocked.
TEST(VemoCanvas, UnlockWithoutLockRaises44AndChangesNothing) {
    VemoCanvas c;
    c.create(1, 1, nullptr);
    EXPECT_EQ(canvas_error_id([&] { c.unlock(); }), vrx_Err_CheckStringField);
    EXPECT_EQ(c.lock_count, 0);
    EXPECT_EQ(c.pixel_memory.lock_count, 0);
    c.lock(1);
    c.unlock();
    EXPECT_EQ(canvas_error_id([&] { c.unlock(); }), vrx_Err_CheckStringField);
}

TEST(VemoCanvas, FillWritesChannelHighBytesInCanvasOrder) {
    // The channels are chosen so that their high bytes differ: 0xFF12 gives 0xFF, 0x3456 gives
    // 0x34, 0x7890 gives 0x78 and 0xABCD gives 0xAB.
    const VemoARGBColor colour = argb(0xFF12, 0x3456, 0x7890, 0xABCD);
    VemoCanvas rgba, argb_canvas;
    // The byte-order flag is set before create, and create leaves it in place.
    argb_canvas.flags = vrc_CanvasARGB;
    for (VemoCanvas* c : {&rgba, &argb_canvas}) {
        c->create(2, 1, nullptr);
        c->fill(colour, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    }
    EXPECT_EQ(canvas_bytes(rgba), (std::vector<uint8_t>{0xFF, 0x34, 0x78, 0xAB, 0xFF, 0x34, 0x78, 0xAB}));
    EXPECT_EQ(canvas_bytes(argb_canvas), (std::vector<uint8_t>{0xAB, 0xFF, 0x34, 0x78, 0xAB, 0xFF, 0x34, 0x78}));
    // pixel_value packs the same bytes with the first stored byte in the top bits: red-first gives
    // 0xFF3478AB, while alpha-first moves 0xAB to the top.
    EXPECT_EQ(rgba.pixel_value(colour), 0xFF3478ABu);
    EXPECT_EQ(argb_canvas.pixel_value(colour), 0xABFF3478u);
}

TEST(VemoCanvas, FillRectangleAndAlpha) {
    VemoCanvas c;
    c.create(4, 3, nullptr);
    // The rectangle's right and bottom edges are exclusive; the fill covers columns 1 to 2 and
    // rows 1 to 2 once its bottom of 5 is clipped to the height of 3.
    VemoRect r{1, 1, 3, 5};  // clipped at the bottom
    c.fill(argb(0x1100, 0x2200, 0x3300, 0x4400), &r, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    VemoRect a{0, 2, 2, 3};
    // fill_alpha writes only the alpha byte of columns 0 to 1 in row 2, so pixel (1,2) keeps the
    // filled red and blue, while (0,2) gets alpha alone.
    c.fill_alpha(0x99, &a);
    const std::vector<uint8_t> b = canvas_bytes(c);
    for (VemoLong y = 0; y < 3; ++y)
        for (VemoLong x = 0; x < 4; ++x) {
            const bool in_fill = x >= 1 && x < 3 && y >= 1;
            const bool in_alpha = x < 2 && y == 2;
            const uint8_t* p = pixel_at(b, 4, x, y);
            EXPECT_EQ(p[0], in_fill ? 0x11 : 0) << x << "," << y;
            EXPECT_EQ(p[2], in_fill ? 0x33 : 0) << x << "," << y;
            // Alpha is checked first, since fill_alpha ran last and overrides the fill's alpha of
            // 0x44.
            EXPECT_EQ(p[3], in_alpha ? 0x99 : in_fill ? 0x44 : 0) << x << "," << y;
        }
}

TEST(VemoCanvas, DrawLineClipsAndWrapsCoordinates) {
    VemoCanvas c;
    c.create(50, 50, nullptr);
    // The end point (99,99) lies outside the 50x50 canvas, so only the 50 diagonal pixels from
    // (0,0) to (49,49) remain.
    c.draw_line(kWhite, 0, 0, 99, 99, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    const auto pts = touched(c);
    ASSERT_EQ(pts.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(pts[size_t(i)], std::make_pair(i, i));

    VemoCanvas d;
    d.create(20, 20, nullptr);
    // 65546 is 10 once taken as a 16-bit value.
    d.draw_line(kWhite, 65546, 5, 65546, 5, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    // Exactly one pixel is lit, showing that the wrapped x lands at column 10.
    EXPECT_EQ(touched(d), (std::vector<std::pair<int, int>>{{10, 5}}));
}

// A line past the canvas's edges, in either byte order, lights the pixels the same line has on a
// canvas large enough for all of it.
TEST(VemoCanvas, DrawLinePastTheEdgesFollowsTheWholeLine) {
    // Both byte orders are run, so clipping cannot depend on which byte holds alpha.
    for (const bool alpha_first : {false, true}) {
        SCOPED_TRACE(alpha_first ? "alpha first" : "red first");
        VemoCanvas small, large;
        if (alpha_first) small.flags = large.flags = vrc_CanvasARGB;
        small.create(100, 100, nullptr);
        // Shifting by 230 puts the whole line inside 560x560: x runs from 100 to 539 and y from
        // 318 to 338, so nothing there is clipped.
        large.create(560, 560, nullptr);
        small.draw_line(kWhite, -130, 88, 309, 108, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
        large.draw_line(kWhite, -130 + 230, 88 + 230, 309 + 230, 108 + 230, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
        std::vector<std::pair<int, int>> expected;
        for (const auto& [x, y] : touched(large))
            if (x >= 230 && x < 330 && y >= 230 && y < 330) expected.emplace_back(x - 230, y - 230);
        EXPECT_EQ(expected.size(), 100u);
        EXPECT_EQ(touched(small), expected);
    }
}

// With exclusive right and bottom edges, {10,10,20,15} outlines columns 10 to 19 and rows 10 to
// 14.
TEST(VemoCanvas, FrameRectTouchesExactlyTheOutline) {
    VemoCanvas c;
    c.create(30, 30, nullptr);
    c.frame_rect(kWhite, VemoRect{10, 10, 20, 15}, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    std::vector<std::pair<int, int>> expected;
    for (int y = 10; y <= 14; ++y)
        for (int x = 10; x <= 19; ++x)
            if (x == 10 || x == 19 || y == 10 || y == 14) expected.emplace_back(x, y);
    EXPECT_EQ(touched(c), expected);
}

// Corners are drawn twice, which shows with an additive blend.
TEST(VemoCanvas, FrameRectCornersBlendTwice) {
    VemoCanvas c;
    c.create(5, 5, nullptr);
    // With the One/One blend each draw adds 0x10 to red, so a pixel drawn by two edges reads 0x20.
    c.frame_rect(argb(0x1000, 0, 0, 0), VemoRect{0, 0, 5, 5}, vrx_BlendFunc_One, vrx_BlendFunc_One);
    const std::vector<uint8_t> b = canvas_bytes(c);
    EXPECT_EQ(pixel_at(b, 5, 0, 0)[0], 0x20);
    // (2,0) lies on the top edge only and reads 0x10; (0,0) and (4,4) are corners shared by two
    // edges.
    EXPECT_EQ(pixel_at(b, 5, 2, 0)[0], 0x10);
    EXPECT_EQ(pixel_at(b, 5, 4, 4)[0], 0x20);
}

// Lines whose longer side spans one pixel draw both pixels, once each; so a 2 x 2 frame is all
// corners, each drawn by its two edges.
TEST(VemoCanvas, TwoPixelLinesAndTheSmallestFrameDrawEveryPixel) {
    // Each One/One draw of this colour adds 0x10 to every byte of a pixel.
    const VemoARGBColor step = argb(0x1000, 0x1000, 0x1000, 0x1000);
    const VemoARGBColor clear = argb(0, 0, 0, 0);
    VemoCanvas c;
    c.create(6, 6, nullptr);
    c.fill(clear, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    c.draw_line(step, 0, 0, 1, 0, vrx_BlendFunc_One, vrx_BlendFunc_One);
    c.draw_line(step, 2, 2, 3, 3, vrx_BlendFunc_One, vrx_BlendFunc_One);
    EXPECT_EQ(touched(c), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 2}, {3, 3}}));
    std::vector<uint8_t> b = canvas_bytes(c);
    for (auto [x, y] : touched(c)) EXPECT_EQ(pixel_at(b, 6, x, y)[0], 0x10) << x << "," << y;

    c.fill(clear, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    // The 2x2 frame at {2,3,4,5} has only corner pixels, each reached by two edges, hence 0x20.
    c.frame_rect(step, VemoRect{2, 3, 4, 5}, vrx_BlendFunc_One, vrx_BlendFunc_One);
    EXPECT_EQ(touched(c), (std::vector<std::pair<int, int>>{{2, 3}, {3, 3}, {2, 4}, {3, 4}}));
    b = canvas_bytes(c);
    for (auto [x, y] : touched(c)) EXPECT_EQ(pixel_at(b, 6, x, y)[0], 0x20) << x << "," << y;
}

TEST(VemoCanvas, EmbossEdgesFollowLightDarkAndSwap) {
    const VemoARGBColor light = argb(0xEE00, 0, 0, 0xFF00), dark = argb(0x1100, 0, 0, 0xFF00),
                        face = argb(0x7700, 0, 0, 0xFF00);
    for (bool swap : {false, true}) {
        VemoCanvas c;
        c.create(6, 5, nullptr);
        // Light goes on the left and top edges and dark on the right and bottom edges, with swap
        // exchanging the two; the face fills the inner columns 1 to 4 and rows 1 to 3.
        c.paint_emboss(VemoRect{0, 0, 6, 5}, swap, light, dark, face, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
        const std::vector<uint8_t> b = canvas_bytes(c);
        const uint8_t lt = swap ? 0x11 : 0xEE, rb = swap ? 0xEE : 0x11;
        EXPECT_EQ(pixel_at(b, 6, 0, 2)[0], lt) << "left edge";
        EXPECT_EQ(pixel_at(b, 6, 3, 0)[0], lt) << "top edge";
        EXPECT_EQ(pixel_at(b, 6, 5, 2)[0], rb) << "right edge";
        EXPECT_EQ(pixel_at(b, 6, 3, 4)[0], rb) << "bottom edge";
        EXPECT_EQ(pixel_at(b, 6, 0, 4)[0], rb) << "bottom-left corner is drawn last by the bottom edge";
        for (VemoLong y = 1; y < 4; ++y)
            for (VemoLong x = 1; x < 5; ++x) EXPECT_EQ(pixel_at(b, 6, x, y)[0], 0x77) << x << "," << y;
    }
}

TEST(VemoCanvas, FloatColoursTruncateToSixteenBits) {
    VemoFARGBColor light{}, dark{}, face{};
    light.red = 1.0f;
    light.alpha = 1.0f;
    // The face's alpha of 0.25 gives 16383.75, which truncates to 0x3FFF with a high byte of 0x3F,
    // as the mid[3] check expects.
    dark.red = 0.5f;  // 32767.5 truncates to 0x7FFF: high byte 0x7F
    dark.alpha = 1.0f;
    face.red = 2.0f;  // saturates
    // A negative channel clamps to zero.
    face.green = -1.0f;
    face.alpha = 0.25f;
    VemoCanvas c;
    c.create(3, 3, nullptr);
    c.paint_emboss(VemoRect{0, 0, 3, 3}, false, light, dark, face, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    const std::vector<uint8_t> b = canvas_bytes(c);
    EXPECT_EQ(pixel_at(b, 3, 0, 1)[0], 0xFF);
    EXPECT_EQ(pixel_at(b, 3, 2, 1)[0], 0x7F);
    const uint8_t* mid = pixel_at(b, 3, 1, 1);
    EXPECT_EQ(mid[0], 0xFF);
    EXPECT_EQ(mid[1], 0x00);
    EXPECT_EQ(mid[3], 0x3F);

    VemoCanvas f;
    f.create(2, 2, nullptr);
    // frame_emboss draws the edges only, with no face, here with light and dark swapped.
    f.frame_emboss(VemoRect{0, 0, 2, 2}, true, light, dark, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    EXPECT_EQ(pixel_at(canvas_bytes(f), 2, 1, 0)[0], 0xFF) << "swapped: the top-right corner ends in light";
}

// The source's byte order is not consulted: bytes land unchanged in the other order.
TEST(VemoCanvas, BlitBetweenByteOrdersCopiesBytes) {
    VemoCanvas src, dst;
    dst.flags = vrc_CanvasARGB;
    src.create(2, 1, nullptr);
    dst.create(2, 1, nullptr);
    const std::vector<uint8_t> bytes = {0xFF, 0x10, 0x20, 0x30, 0x01, 0x02, 0x03, 0x04};
    set_canvas_bytes(src, bytes);
    // The destination is alpha-first but receives the source's red-first bytes unreordered.
    dst.draw_full(&src, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    EXPECT_EQ(canvas_bytes(dst), bytes);
}

TEST(VemoCanvas, DrawFormsPlaceClipAndScale) {
    VemoCanvas src;
    src.create(2, 2, nullptr);
    set_canvas_bytes(src, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4});
    VemoCanvas dst;
    dst.create(4, 4, nullptr);
    // Placed at (3,3), only the source's top-left pixel (value 1) fits inside the 4x4 destination;
    // the rest is clipped.
    dst.draw_full(&src, 3, 3, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    EXPECT_EQ(pixel_at(canvas_bytes(dst), 4, 3, 3)[0], 1);

    // The source part {1,0,2,2} is the right column, values 2 and 4, copied at its own size to
    // column 0.
    VemoRect part{1, 0, 2, 2};
    dst.draw(&src, &part, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    std::vector<uint8_t> b = canvas_bytes(dst);
    EXPECT_EQ(pixel_at(b, 4, 0, 0)[0], 2);
    EXPECT_EQ(pixel_at(b, 4, 0, 1)[0], 4);
    EXPECT_EQ(pixel_at(b, 4, 1, 0)[0], 0);

    VemoRect whole_dst{0, 0, 4, 2};
    // This form stretches the whole source into the rectangle: 2x2 becomes 4x2, so destination
    // (1,0) reads source (0,0), value 1, and destination (2,1) reads source (1,1), value 4.
    dst.draw(&src, &whole_dst, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    b = canvas_bytes(dst);
    EXPECT_EQ(pixel_at(b, 4, 1, 0)[0], 1);
    EXPECT_EQ(pixel_at(b, 4, 2, 1)[0], 4);

    VemoRect s{0, 0, 1, 1}, d{2, 2, 4, 4};
    // A single source pixel is stretched over the 2x2 destination block from (2,2) to (3,3).
    dst.draw(&src, &s, &d, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    b = canvas_bytes(dst);
    EXPECT_EQ(pixel_at(b, 4, 3, 2)[0], 1);
    EXPECT_EQ(pixel_at(b, 4, 2, 3)[0], 1);
}

TEST(VemoCanvas, DrawingIntoOrFromEmptyCanvasDrawsNothing) {
    VemoCanvas empty, c;
    c.create(2, 2, nullptr);
    // Drawing from or into a canvas with no memory, and every other drawing call on one, must
    // leave both canvases unchanged and unlocked.
    c.draw_full(&empty, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    empty.draw_full(&c, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    empty.fill(kWhite, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    empty.draw_line(kWhite, 0, 0, 5, 5, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    empty.frame_rect(kWhite, VemoRect{0, 0, 3, 3}, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    empty.fill_alpha(7, nullptr);
    EXPECT_EQ(canvas_bytes(c), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(empty.lock_count, 0);
    EXPECT_EQ(c.lock_count, 0);
    // A null source raises vrx_Err_NullPointer, and the lock count is still zero afterwards.
    EXPECT_EQ(canvas_error_id([&] { c.draw_full(nullptr, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0); }),
              vrx_Err_NullPointer);
    EXPECT_EQ(c.lock_count, 0);
}

TEST(VemoCanvas, FreeMasterMemoryThenLockReallocatesSameSize) {
    VemoCanvas c;
    c.create(5, 3, nullptr);
    // Releasing the memory keeps the dimensions, so a later lock knows which size to rebuild: 5x3
    // gives 60 bytes, rounded up to 64.
    c.free_master_memory();
    EXPECT_TRUE(c.memory_released);
    EXPECT_EQ(c.pixel_memory.getsize(), 0);
    EXPECT_EQ(c.width, 5);
    EXPECT_EQ(c.height, 3);
    c.lock(2);
    EXPECT_EQ(c.pixel_memory.getsize(), 64);
    EXPECT_FALSE(c.memory_released);
    // Index 14 is the last of the 15 pixels.
    c.pixels[14] = 0x01020304;  // the last pixel is addressable
    c.unlock();
    // While the pixels are in use, the memory stays.
    c.lock(1);
    // While a lock is held, free_master_memory leaves the memory and the flag untouched.
    c.free_master_memory();
    EXPECT_FALSE(c.memory_released);
    EXPECT_EQ(c.pixel_memory.getsize(), 64);
    c.unlock();
}

TEST(VemoCanvas, LowLevelLockBringsReleasedMemoryBack) {
    VemoCanvas c;
    c.create(4, 4, nullptr);
    c.free_master_memory();
    // The low-level lock also rebuilds released memory, 4x4 pixels making 64 bytes, and sets the
    // pixels pointer.
    c.lowLevelLockMemory();
    EXPECT_EQ(c.pixel_memory.getsize(), 64);
    ASSERT_NE(c.pixels, nullptr);
    c.pixels[15] = 1;
    c.lowLevelUnLockMemory();
}

TEST(VemoCanvas, ApproximateSizeCountsMemoryObjectAndSlaves) {
    VemoEngine engine(vrx_Engine_SoftwareTarget, nullptr);
    VemoCanvas c;
    c.create(8, 2, nullptr);
    const VemoLong base = c.get_approximate_size();
    // The base is the 64 pixel bytes of 8x2 plus the object itself.
    EXPECT_EQ(base, VemoLong(64 + sizeof(VemoCanvas)));
    new CopySlave(&engine, &c);  // copies 64 bytes
    EXPECT_EQ(c.get_approximate_size(), base + 64);
    // Both sides of the canvas give the same answer.
    VemoEngineImpMaster& master = c;
    VemoDBObject& object = c;
    EXPECT_EQ(master.get_approximate_size(), base + 64);
    EXPECT_EQ(object.get_approximate_size(), base + 64);
}

TEST(VemoCanvas, SubdivisionIsStoredUnderWriteLock) {
    VemoEngine engine(vrx_Engine_OpenGLTarget, nullptr);
    VemoCanvas c;
    c.create(2, 2, nullptr);
    auto* s = new CopySlave(&engine, &c);
    const int before = s->notified;
    // The slave's notification counter is compared against its value before the call: it must rise
    // by exactly 2.
    c.set_2Dsubdivision(256, 128);
    EXPECT_EQ(c.subdivision_x, 256);
    EXPECT_EQ(c.subdivision_y, 128);
    EXPECT_EQ(s->notified - before, 2);
}

TEST(VemoCanvas, DrawInterfaceReachesTheCanvas) {
    VemoCanvas c;
    c.create(2, 2, nullptr);
    // Calls through the interface reference must reach the canvas's own lock, unlock and fill.
    VemoDrawInterface& surface = c;
    surface.lock(2);
    EXPECT_NE(c.pixels, nullptr);
    surface.unlock();
    surface.fill(kWhite, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    EXPECT_EQ(canvas_bytes(c), std::vector<uint8_t>(16, 0xFF));
}

// Rectangles at the ends of the 32-bit range: the edges one pixel inside never overflow, and a
// rectangle that is empty stays empty for the face fill.
TEST(VemoCanvas, OutlinesOfExtremeRectanglesStayDefined) {
    const VemoARGBColor grey = argb(0x8000, 0x8000, 0x8000, 0xFF00);
    VemoCanvas c;
    c.create(4, 4, nullptr);
    // With every coordinate at INT32_MIN, the outline computations must not overflow; only pixel
    // (0,0) ends up lit.
    c.frame_rect(kWhite, VemoRect{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, vrx_BlendFunc_One,
                 vrx_BlendFunc_Zero);
    EXPECT_EQ(touched(c), (std::vector<std::pair<int, int>>{{0, 0}}));

    VemoCanvas e;
    e.create(4, 4, nullptr);
    e.paint_emboss(VemoRect{INT32_MAX, INT32_MAX, 3, 3}, false, kWhite, kWhite, grey, vrx_BlendFunc_One,
                   vrx_BlendFunc_Zero);
    // The reversed rectangle still draws its right column at x=2 and its bottom row at y=2, listed
    // here in row-major order, while the left and top edges fall outside the canvas.
    EXPECT_EQ(touched(e), (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(pixel_at(canvas_bytes(e), 4, 1, 1)[0], 0) << "the face of an empty rectangle is not filled";
}
