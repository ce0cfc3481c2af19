// The software texture of a canvas: block layout, texel formats, the slave lookups of its users
// and refills after the canvas changed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Core/VemoError.h"
#include "Engines/VemoVideoEngine.h"
#include "Engines/VemoVideoMode.h"
#include "ErrorIdOf.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoVRXCanvas.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"

namespace {

// A video engine whose current mode has the depth a test gives it.
class ModeVideoEngine : public VemoVideoEngine {
public:
    explicit ModeVideoEngine(int16_t depth) : VemoVideoEngine(vrx_Engine_Platform, nullptr) {
        mode.depth = depth;
    }
    // Raises the stored failure id instead of returning the mode, so tests can see how a slave
    // reacts to a mode that cannot be read.
    VemoVideoMode* get_current_video_mode() override {
        if (failure != 0) VEMO_RAISE(vrx_ErrorId(failure));
        return &mode;
    }
    VemoVideoMode mode;
    int failure = 0;  // the error its mode raises, 0 for none
};

// A software render target on a renderer of a video engine in a 16- or 32-bit mode.
struct SoftwareTarget {
    // Members are built in declaration order: video must exist before renderer, which is given its
    // address, and on destruction the renderer, with the target it owns, goes before video.
    explicit SoftwareTarget(int16_t depth)
        : video(depth),
          renderer(std::make_unique<VemoVRXRenderer>(&video, nullptr, 0)),
          target(new VemoRenderTarget(renderer.get(), vrx_Engine_SoftwareTarget, nullptr)) {}
    ModeVideoEngine video;
    std::unique_ptr<VemoVRXRenderer> renderer;
    VemoRenderTarget* target;  // owned by the renderer
};

// The canvas bytes of pixel (x, y): distinct in every channel over a 512 x 512 canvas.
void pixel_bytes(VemoLong x, VemoLong y, uint8_t* b) {
    // Worked example for pixel (300, 100): bytes 44, 100, 0x50 (high parts 1 and 0 plus 0x40) and
    // 97 (2401 mod 256). The first three bytes together pick out the pixel, so a texel copied from
    // a wrong pixel shows up.
    b[0] = uint8_t(x);
    b[1] = uint8_t(y);
    b[2] = uint8_t((x >> 8) * 16 + (y >> 8) + 0x40);
    b[3] = uint8_t(x * 7 + y * 3 + 1);
}

// The ARGB word of canvas bytes R, G, B, A.
uint32_t argb(const uint8_t* b) {
    // Moves alpha to the top byte and keeps R, G, B in order: bytes 11 22 33 44 give 0x44112233.
    return uint32_t(b[3]) << 24 | uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | uint32_t(b[2]);
}

// Keeps the top five bits of R, G and B and one alpha bit set for any nonzero alpha: bytes 255,
// 128, 0, 1 give 0x8000 | 31 << 10 | 16 << 5.
uint16_t a1555(const uint8_t* b) {
    return uint16_t((b[3] ? 0x8000u : 0u) | uint32_t(b[0] >> 3) << 10 | uint32_t(b[1] >> 3) << 5 |
                    (b[2] >> 3));
}

// Recreates the canvas, which drops any slave it had, and fills each pixel with the four bytes
// from pixel_bytes.
void make_canvas(VemoCanvas& canvas, VemoLong w, VemoLong h, int salt = 0) {
    canvas.create(w, h, nullptr);
    canvas.lock(2);
    auto* bytes = reinterpret_cast<uint8_t*>(canvas.pixels);
    for (VemoLong y = 0; y < h; ++y)
        for (VemoLong x = 0; x < w; ++x) {
            pixel_bytes(x, y, bytes + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4);
            // The salt is XORed into the G byte only: a nonzero salt changes every pixel, while 0
            // leaves the pixel_bytes values as they are.
            bytes[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + 1] ^= uint8_t(salt);
        }
    canvas.unlock();
}

std::vector<uint8_t> canvas_copy(VemoCanvas& canvas) {
    canvas.lock(1);
    // Copies w * h * 4 bytes: the tests treat the canvas pixels as four bytes each in tightly
    // packed rows.
    std::vector<uint8_t> out(std::size_t(canvas.width) * std::size_t(canvas.height) * 4);
    std::memcpy(out.data(), canvas.pixels, out.size());
    canvas.unlock();
    return out;
}

uint32_t texel32(const VemoVRXCanvasText& t, VemoLong x, VemoLong y) {
    // Row y starts y << row_shift bytes in; with row_shift 10, texel (3, 2) is the word at byte
    // 2048 + 12.
    return reinterpret_cast<const uint32_t*>(t.texels + (std::size_t(y) << t.row_shift))[x];
}
uint16_t texel16(const VemoVRXCanvasText& t, VemoLong x, VemoLong y) {
    return reinterpret_cast<const uint16_t*>(t.texels + (std::size_t(y) << t.row_shift))[x];
}

// The texel a block should hold at (x, y) for canvas pixel (cx, cy), or 0 past the canvas.
uint32_t expected_texel(const std::vector<uint8_t>& pixels, VemoLong w, VemoLong h, VemoLong cx, VemoLong cy,
                        bool sixteen) {
    // A block larger than the part of the canvas it covers holds 0 past the canvas edge, so those
    // texels are expected as 0.
    if (cx >= w || cy >= h) return 0;
    const uint8_t* b = pixels.data() + (std::size_t(cy) * std::size_t(w) + std::size_t(cx)) * 4;
    return sixteen ? a1555(b) : argb(b);
}

// Compares every texel of a block with the canvas pixel that map(x, y) names.
template <class Map>
void expect_block(const VemoVRXCanvasText& t, const std::vector<uint8_t>& pixels, VemoLong w, VemoLong h,
                  Map map) {
    const VemoLong bw = VemoLong(t.width);
    const VemoLong bh = VemoLong(t.height);
    int wrong = 0;
    for (VemoLong y = 0; y < bh; ++y)
        for (VemoLong x = 0; x < bw; ++x) {
            VemoLong cx = 0;
            VemoLong cy = 0;
            map(x, y, cx, cy);
            const uint32_t want = expected_texel(pixels, w, h, cx, cy, t.is_16bit);
            const uint32_t got = t.is_16bit ? texel16(t, x, y) : texel32(t, x, y);
            // Only the first four mismatches are printed, to keep the output short; the total is
            // still checked below.
            if (got != want && ++wrong < 5)
                ADD_FAILURE() << "texel (" << x << ", " << y << ") is " << std::hex << got << ", want "
                              << want;
        }
    EXPECT_EQ(wrong, 0);
}

struct Shape {
    VemoLong w, h;
};

}  // namespace

TEST(VemoVRXCanvasTest, CheckTextureSizeRoundsUpToAPowerOfTwoAtMost256) {
    // Each case gives both sides the same value: up to 256 it rounds up to a power of two (129 to
    // 256, 3 to 4), above that it stops at 256, and 0 or a negative value gives 0.
    const struct {
        VemoLong in, out;
    } cases[] = {{200, 256}, {256, 256}, {1000, 256}, {1, 1},    {129, 256},
                 {0, 0},     {3, 4},     {64, 64},    {65, 128}, {-5, 0}};
    for (const auto& c : cases) {
        VemoLong w = c.in;
        VemoLong h = c.in;
        VemoVRXCanvas::check_texture_size(w, h);
        EXPECT_EQ(w, c.out) << c.in;
        EXPECT_EQ(h, c.out) << c.in;
    }
    // The two sides are handled apart: 300 stops at 256 while 100 rounds up to 128.
    VemoLong w = 300;
    VemoLong h = 100;
    VemoVRXCanvas::check_texture_size(w, h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
}

TEST(VemoVRXCanvasTest, FlipAlphaBuildsTheARGBWordFromCanvasBytes) {
    uint8_t px[8] = {0x11, 0x22, 0x33, 0x44, 0xFF, 0x00, 0x80, 0x01};
    // Turns each run of R, G, B, A bytes into one native ARGB word in place: 11 22 33 44 reads
    // back as 0x44112233 and FF 00 80 01 as 0x01FF0080.
    VemoVRXCanvas::flip_alpha(px, 2, 1);
    uint32_t words[2];
    std::memcpy(words, px, 8);
    EXPECT_EQ(words[0], 0x44112233u);
    EXPECT_EQ(words[1], 0x01FF0080u);
    uint8_t untouched[4] = {1, 2, 3, 4};
    // With 0 as the second argument nothing is touched, whatever the third.
    VemoVRXCanvas::flip_alpha(untouched, 0, 7);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[3], 4);
}

TEST(VemoVRXCanvasTest, ASquarePowerOfTwoCanvasIsOneExactBlock) {
    SoftwareTarget t(32);
    VemoCanvas canvas;
    make_canvas(canvas, 256, 256);
    auto* slave = new VemoVRXCanvas(t.target, &canvas, VemoVRXCanvas::texture_request);
    EXPECT_EQ(slave->slave_type, uint32_t(vrx_VRXCanvas_Exact));
    EXPECT_EQ(slave->data, nullptr);
    EXPECT_EQ(slave->screen_depth, 32);
    EXPECT_EQ(slave->texture_format, VemoULong(vrx_VRXTexture_ARGB));
    ASSERT_EQ(slave->block_count, 1);
    const VemoVRXCanvasText& r = *slave->record(0);
    EXPECT_EQ(r.width, 256.0f);
    EXPECT_EQ(r.height, 256.0f);
    EXPECT_EQ(r.width_mask, 255);
    EXPECT_EQ(r.height_mask, 255);
    // row_shift is the base-2 log of a row's bytes: 256 texels of 4 bytes make 1024, giving 10.
    EXPECT_EQ(r.row_shift, 10);
    EXPECT_FALSE(r.is_16bit);
    EXPECT_FALSE(slave->modified);
    // record() gives null for an index at or past block_count.
    EXPECT_EQ(slave->record(1), nullptr);
    expect_block(r, canvas_copy(canvas), 256, 256, [](VemoLong x, VemoLong y, VemoLong& cx, VemoLong& cy) {
        cx = x;
        cy = y;
    });
    // The new slave is listed in two places: on the canvas and in the target's implementation
    // list.
    ASSERT_EQ(canvas.slaves.size(), 1u);
    EXPECT_EQ(t.target->implementation_list.size(), 1u);
}

TEST(VemoVRXCanvasTest, ATextureOfOtherSidesIsOneResampledBlock) {
    // 300 x 100 and 512 x 512 set as textures: one block, nearest pixel by 16.16 steps (the
    // steps 300/256 and 100/128 are exact, so texel i takes pixel floor(i * 300 / 256)).
    const Shape shapes[] = {{300, 100}, {512, 512}};
    for (const Shape s : shapes) {
        SoftwareTarget t(32);
        VemoCanvas canvas;
        make_canvas(canvas, s.w, s.h);
        auto* slave = new VemoVRXCanvas(t.target, &canvas, VemoVRXCanvas::texture_request);
        // Sides that are not powers of two, or are above 256, give a resampled slave: 300 by 100
        // becomes 256 by 128 and 512 by 512 becomes 256 by 256.
        EXPECT_EQ(slave->slave_type, uint32_t(vrx_VRXCanvas_Resampled));
        ASSERT_EQ(slave->block_count, 1);
        const VemoVRXCanvasText& r = *slave->record(0);
        VemoLong tw = s.w;
        VemoLong th = s.h;
        VemoVRXCanvas::check_texture_size(tw, th);
        EXPECT_EQ(r.width, float(tw));
        EXPECT_EQ(r.height, float(th));
        EXPECT_EQ(r.width_mask, tw - 1);
        EXPECT_EQ(r.height_mask, th - 1);
        expect_block(r, canvas_copy(canvas), s.w, s.h,
                     [&](VemoLong x, VemoLong y, VemoLong& cx, VemoLong& cy) {
                         // Integer division floors: texel 200 of 256 over 300 pixels reads pixel
                         // 60000 / 256 = 234.
                         cx = x * s.w / tw;
                         cy = y * s.h / th;
                     });
    }
}

TEST(VemoVRXCanvasTest, SurfaceTilesCoverTheCanvasRowByRow) {
    // Tile sides are the largest power of two not above the canvas side, capped at 256: 300 gives
    // 256, 100 gives 64, 3 gives 2. A leftover edge gets a block rounded up to a power of two, and
    // its fraction is leftover over block: 44 in 64 gives 0.6875, 6 in 8 gives 0.75; a full last
    // column or row is expected as 0.9999.
    const struct {
        Shape canvas;
        VemoLong tile_w, tile_h, across, down;
        float col_fraction, row_fraction;
        std::vector<Shape> blocks;
    } cases[] = {
        {{300, 100}, 256, 64, 2, 2, 0.6875f, 0.5625f, {{256, 64}, {64, 64}, {256, 64}, {64, 64}}},
        {{512, 512}, 256, 256, 2, 2, 0.9999f, 0.9999f, {{256, 256}, {256, 256}, {256, 256}, {256, 256}}},
        {{300, 64}, 256, 64, 2, 1, 0.6875f, 0.9999f, {{256, 64}, {64, 64}}},
        // Remainders that are powers of two fill their blocks exactly.
        {{5, 3}, 4, 2, 2, 2, 0.9999f, 0.9999f, {{4, 2}, {1, 2}, {4, 1}, {1, 1}}},
        {{260, 70}, 256, 64, 2, 2, 0.9999f, 0.75f, {{256, 64}, {4, 64}, {256, 8}, {4, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.canvas.w << " x " << c.canvas.h);
        SoftwareTarget t(32);
        VemoCanvas canvas;
        make_canvas(canvas, c.canvas.w, c.canvas.h);
        auto* slave = new VemoVRXCanvas(t.target, &canvas, VemoVRXCanvas::surface_request);
        EXPECT_EQ(slave->slave_type, uint32_t(vrx_VRXCanvas_Tiles));
        EXPECT_EQ(slave->tile_width, float(c.tile_w));
        EXPECT_EQ(slave->tile_height, float(c.tile_h));
        EXPECT_EQ(slave->tile_mask_x, c.tile_w - 1);
        EXPECT_EQ(slave->tile_mask_y, c.tile_h - 1);
        // The shifts agree with the tile sides: 1 << shift equals the side.
        EXPECT_EQ(VemoLong(1) << slave->tile_shift_x, c.tile_w);
        EXPECT_EQ(VemoLong(1) << slave->tile_shift_y, c.tile_h);
        EXPECT_EQ(slave->tiles_across, c.across);
        EXPECT_EQ(slave->tiles_down, c.down);
        EXPECT_EQ(slave->last_column_fraction, c.col_fraction);
        EXPECT_EQ(slave->last_row_fraction, c.row_fraction);
        ASSERT_EQ(slave->block_count, VemoLong(c.blocks.size()));
        const std::vector<uint8_t> pixels = canvas_copy(canvas);
        for (VemoLong k = 0; k < slave->block_count; ++k) {
            const VemoVRXCanvasText& r = *slave->record(k);
            EXPECT_EQ(r.width, float(c.blocks[std::size_t(k)].w)) << k;
            EXPECT_EQ(r.height, float(c.blocks[std::size_t(k)].h)) << k;
            // Blocks run row by row: block k sits in column k % across and row k / across, so for
            // 300 by 100 block 3 starts at pixel (256, 64).
            const VemoLong left = (k % c.across) * c.tile_w;
            const VemoLong top = (k / c.across) * c.tile_h;
            // Texels past the canvas's edge stay 0.
            expect_block(r, pixels, c.canvas.w, c.canvas.h,
                         [&](VemoLong x, VemoLong y, VemoLong& cx, VemoLong& cy) {
                             cx = left + x;
                             cy = top + y;
                         });
        }
    }
}

TEST(VemoVRXCanvasTest, RowShiftsAndMasksOfBlocks) {
    SoftwareTarget t(32);
    VemoCanvas canvas;
    make_canvas(canvas, 4, 4);
    // One slave serves every case; create_texture_block takes the texel format from the slave's
    // texture_format, which each case sets first.
    VemoVRXCanvas slave(t.target, &canvas, VemoVRXCanvas::texture_request);
    const struct {
        VemoULong format;
        int16_t w, h;
        int32_t row_shift;
        uint16_t wmask, hmask;
    } cases[] = {
        {vrx_VRXTexture_ARGB, 64, 32, 8, 63, 31}, {vrx_VRXTexture_A1555, 64, 32, 7, 63, 31},
        {vrx_VRXTexture_ARGB, 1, 1, 2, 0, 0},     {vrx_VRXTexture_A1555, 256, 2, 9, 255, 1},
        {vrx_VRXTexture_ARGB, 0, 0, 0, 0, 0},     {vrx_VRXTexture_ARGB, 256, 256, 10, 255, 255},
    };
    for (const auto& c : cases) {
        slave.texture_format = c.format;
        VemoVRXCanvasText r;
        slave.create_texture_block(&r, c.w, c.h);
        EXPECT_EQ(r.row_shift, c.row_shift) << c.w;
        EXPECT_EQ(r.width_mask, c.wmask) << c.w;
        EXPECT_EQ(r.height_mask, c.hmask) << c.w;
        EXPECT_EQ(r.width, float(c.w));
        EXPECT_EQ(r.height, float(c.h));
        EXPECT_EQ(r.is_16bit, c.format == vrx_VRXTexture_A1555);
        // A new block is all 0.
        const std::size_t bytes = std::size_t(c.w) * std::size_t(c.h) * (r.is_16bit ? 2 : 4);
        std::vector<uint8_t> zero(bytes, 0);
        if (bytes) {
            EXPECT_EQ(std::memcmp(r.texels, zero.data(), bytes), 0);
        }
    }
}

TEST(VemoVRXCanvasTest, SixteenBitTexelsFromTheCanvasPixelFormat) {
    // Any format with one of the three lowest bits set makes A1555 texels.
    SoftwareTarget t(32);
    VemoCanvas canvas;
    canvas.create(2, 1, nullptr);
    canvas.set_internal_pixel_format(1);
    canvas.lock(2);
    const uint8_t px[8] = {255, 128, 0, 1, 255, 128, 0, 0};
    std::memcpy(canvas.pixels, px, 8);
    canvas.unlock();
    auto* slave = new VemoVRXCanvas(t.target, &canvas, VemoVRXCanvas::texture_request);
    EXPECT_EQ(slave->texture_format, VemoULong(vrx_VRXTexture_A1555));
    const VemoVRXCanvasText& r = *slave->record(0);
    ASSERT_TRUE(r.is_16bit);
    // Two 16-bit texels make a 4-byte row, so row_shift is 2.
    EXPECT_EQ(r.row_shift, 2);
    EXPECT_EQ(texel16(r, 0, 0), 0x8000 | 31 << 10 | 16 << 5);
    // The second pixel has alpha 0, so the alpha bit stays clear while the colour bits match the
    // first texel.
    EXPECT_EQ(texel16(r, 1, 0), 31 << 10 | 16 << 5);
}

TEST(VemoVRXCanvasTest, TexelFormatFollowsTheCanvasFormatAndTheScreenDepth) {
    const struct {
        VemoULong canvas_format;
        int16_t mode_depth;
        VemoULong texture_format;
    } cases[] = {
        {0xEFFFFFFF, 16, vrx_VRXTexture_A1555}, {0xEFFFFFFF, 32, vrx_VRXTexture_ARGB},
        {0xDFFFFFFF, 16, vrx_VRXTexture_A1555}, {0xCFFFFFFF, 32, vrx_VRXTexture_ARGB},
        {0xFFFFFFFF, 16, vrx_VRXTexture_ARGB},  {0, 16, vrx_VRXTexture_ARGB},
        {2, 32, vrx_VRXTexture_A1555},          {8, 16, vrx_VRXTexture_ARGB},
        {0xEFFFFFFF, 24, vrx_VRXTexture_A1555},
    };
    for (const auto& c : cases) {
        SoftwareTarget t(c.mode_depth);
        VemoCanvas canvas;
        canvas.set_internal_pixel_format(c.canvas_format);
        make_canvas(canvas, 8, 8);
        auto* slave = new VemoVRXCanvas(t.target, &canvas, VemoVRXCanvas::texture_request);
        // Only a 32-bit mode is recorded as a 32-bit screen; 16 and 24 are both recorded as 16.
        EXPECT_EQ(slave->screen_depth, c.mode_depth == 32 ? 32 : 16);
        EXPECT_EQ(slave->texture_format, c.texture_format)
            << std::hex << c.canvas_format << std::dec << " " << c.mode_depth;
        EXPECT_EQ(slave->record(0)->is_16bit, c.texture_format == vrx_VRXTexture_A1555);
        // An 8 by 8 block matches the canvas, so in either format each texel comes from the pixel
        // at the same place.
        expect_block(*slave->record(0), canvas_copy(canvas), 8, 8,
                     [](VemoLong x, VemoLong y, VemoLong& cx, VemoLong& cy) {
                         cx = x;
                         cy = y;
                     });
    }
}

TEST(VemoVRXCanvasTest, AnyEngineServesAsTheTargetWithA16BitScreen) {
    // A bare engine, with no renderer or video engine behind it, is accepted as the target; the
    // slave then takes the screen as 16-bit.
    VemoEngine engine(vrx_Engine_SoftwareTarget, nullptr);
    VemoCanvas canvas;
    canvas.set_internal_pixel_format(0xEFFFFFFF);
    make_canvas(canvas, 16, 16);
    auto* slave = new VemoVRXCanvas(&engine, &canvas, VemoVRXCanvas::texture_request);
    EXPECT_EQ(slave->screen_depth, 16);
    EXPECT_EQ(slave->texture_format, VemoULong(vrx_VRXTexture_A1555));
}

TEST(VemoVRXCanvasTest, AlphaFirstCanvasesGiveTheSameTexels) {
    SoftwareTarget t(32);
    for (VemoULong format : {VemoULong(0xFFFFFFFF), VemoULong(1)}) {
        VemoCanvas canvas;
        canvas.set_internal_pixel_format(format);
        // The flag marks the bytes as A, R, G, B, the order the literal below uses; both formats
        // must give the texel of the same colour.
        canvas.flags = vrc_CanvasARGB;
        canvas.create(1, 1, nullptr);
        canvas.lock(2);
        const uint8_t px[4] = {0x44, 0xF8, 0x80, 0x08};  // A, R, G, B
        std::memcpy(canvas.pixels, px, 4);
        canvas.unlock();
        auto* slave = new VemoVRXCanvas(t.target, &canvas, VemoVRXCanvas::texture_request);
        const VemoVRXCanvasText& r = *slave->record(0);
        if (r.is_16bit)
            EXPECT_EQ(texel16(r, 0, 0), 0x8000 | 31 << 10 | 16 << 5 | 1);
        else
            EXPECT_EQ(texel32(r, 0, 0), 0x44F88008u);
    }
}

TEST(VemoVRXCanvasTest, ACanvasWithoutPixelsGivesNoTexture) {
    const Shape shapes[] = {{0, 0}, {0, 40}, {300, 0}};
    for (const Shape s : shapes) {
        SoftwareTarget t(32);
        VemoCanvas canvas;
        canvas.create(s.w, s.h, nullptr);
        for (VemoULong request : {VemoVRXCanvas::texture_request, VemoVRXCanvas::surface_request}) {
            VemoVRXCanvas* a =
                VemoVRXCanvas::find_or_make(t.target, &canvas, VemoVRXCanvas::texture_lookup_mask, request);
            // A canvas with a zero side still gets a slave, but one with no blocks and no record
            // array.
            EXPECT_EQ(a->block_count, 0);
            EXPECT_EQ(a->texture_records, nullptr);
            EXPECT_EQ(a->record(0), nullptr);
            // Both users find the one slave again.
            EXPECT_EQ(VemoVRXCanvas::find_or_make(t.target, &canvas, VemoVRXCanvas::surface_lookup_mask,
                                                  VemoVRXCanvas::surface_request),
                      a);
            EXPECT_EQ(canvas.slaves.size(), 1u);
            // Deleting the slave takes it off the canvas, so the next request in the loop starts
            // again from no slave.
            delete a;
        }
    }
}

TEST(VemoVRXCanvasTest, UsersShareOneSlavePerCanvasAndTarget) {
    SoftwareTarget t(32);
    SoftwareTarget other(32);
    VemoCanvas exact;
    make_canvas(exact, 64, 32);
    VemoCanvas odd;
    make_canvas(odd, 300, 100);

    // Setting a texture twice makes one slave.
    VemoVRXCanvas* first = VemoVRXCanvas::find_or_make(t.target, &odd, VemoVRXCanvas::texture_lookup_mask,
                                                       VemoVRXCanvas::texture_request);
    // The second lookup with the same mask finds the first slave instead of making another.
    VemoVRXCanvas* again = VemoVRXCanvas::find_or_make(t.target, &odd, VemoVRXCanvas::texture_lookup_mask,
                                                       VemoVRXCanvas::texture_request);
    EXPECT_EQ(first, again);
    EXPECT_EQ(odd.slaves.size(), 1u);
    // The resampled slave does not serve surfaces: they get tiles of their own.
    VemoVRXCanvas* tiles = VemoVRXCanvas::find_or_make(t.target, &odd, VemoVRXCanvas::surface_lookup_mask,
                                                       VemoVRXCanvas::surface_request);
    // The resampled slave does not match the surface mask, so a tiles slave is made beside it on
    // the same canvas.
    EXPECT_NE(tiles, first);
    EXPECT_EQ(tiles->slave_type, uint32_t(vrx_VRXCanvas_Tiles));
    EXPECT_EQ(odd.slaves.size(), 2u);
    // An exact slave serves both users; another target has its own.
    VemoVRXCanvas* e = VemoVRXCanvas::find_or_make(t.target, &exact, VemoVRXCanvas::surface_lookup_mask,
                                                   VemoVRXCanvas::surface_request);
    EXPECT_EQ(e->slave_type, uint32_t(vrx_VRXCanvas_Exact));
    // The exact slave made for a surface also matches the texture mask.
    EXPECT_EQ(VemoVRXCanvas::find_or_make(t.target, &exact, VemoVRXCanvas::texture_lookup_mask,
                                          VemoVRXCanvas::texture_request),
              e);
    // Slaves belong to one target: the same canvas on another target gets a new slave.
    VemoVRXCanvas* e2 = VemoVRXCanvas::find_or_make(other.target, &exact, VemoVRXCanvas::texture_lookup_mask,
                                                    VemoVRXCanvas::texture_request);
    EXPECT_NE(e2, e);
    EXPECT_EQ(exact.slaves.size(), 2u);
    // t.target holds first, tiles and e; e2 is on the other target.
    EXPECT_EQ(t.target->implementation_list.size(), 3u);

    // The slaves die with their target, and leave the canvases.
    delete other.target;
    // Deleting a target takes its slaves off their canvases; it also takes the target off its
    // renderer, so that renderer's later destruction does not reach it again.
    EXPECT_EQ(exact.slaves.size(), 1u);
    // purge drops the canvas's last slave, and with it that slave's entry in t.target's list.
    exact.purge();
    EXPECT_EQ(exact.slaves.size(), 0u);
    EXPECT_EQ(t.target->implementation_list.size(), 2u);
}

TEST(VemoVRXCanvasTest, ACanvasChangeRefillsTheBlocksWithoutReallocating) {
    const struct {
        Shape canvas;
        VemoULong request;
        VemoULong format;
    } cases[] = {
        {{64, 32}, VemoVRXCanvas::texture_request, 0xFFFFFFFF},
        {{64, 32}, VemoVRXCanvas::texture_request, 1},
        {{300, 100}, VemoVRXCanvas::texture_request, 0xFFFFFFFF},
        {{300, 100}, VemoVRXCanvas::texture_request, 1},
        {{300, 100}, VemoVRXCanvas::surface_request, 0xFFFFFFFF},
        {{300, 100}, VemoVRXCanvas::surface_request, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.canvas.w << " x " << c.canvas.h << " request " << c.request
                                        << " format " << c.format);
        SoftwareTarget t(32);
        VemoCanvas canvas;
        canvas.set_internal_pixel_format(c.format);
        make_canvas(canvas, c.canvas.w, c.canvas.h);
        const VemoULong lookup = c.request == VemoVRXCanvas::texture_request
                                     ? VemoVRXCanvas::texture_lookup_mask
                                     : VemoVRXCanvas::surface_lookup_mask;
        VemoVRXCanvas* slave = VemoVRXCanvas::find_or_make(t.target, &canvas, lookup, c.request);
        // Kept for comparison with the slave made after the canvas is recreated; the same size and
        // request must give the same kind.
        const uint32_t type = slave->slave_type;
        VemoVRXCanvasText* records = slave->texture_records;
        std::vector<uint8_t*> texels;
        for (VemoLong k = 0; k < slave->block_count; ++k) texels.push_back(slave->record(k)->texels);

        // A read lock alone marks the slave too (every unlock tells it).
        canvas.lock(1);
        canvas.unlock();
        // The unlock marks the slave modified even though the lock was only for reading.
        EXPECT_TRUE(slave->modified);
        make_canvas(canvas, c.canvas.w, c.canvas.h, 0x5A);  // create() deleted the slave
        EXPECT_EQ(canvas.slaves.size(), 0u);
        // A fresh slave on the recreated canvas; its record array and texel buffers are the ones
        // the refill below must keep.
        slave = VemoVRXCanvas::find_or_make(t.target, &canvas, lookup, c.request);
        records = slave->texture_records;
        texels.clear();
        for (VemoLong k = 0; k < slave->block_count; ++k) texels.push_back(slave->record(k)->texels);

        // Now change the pixels in place.
        canvas.lock(2);
        auto* bytes = reinterpret_cast<uint8_t*>(canvas.pixels);
        for (std::size_t i = 0; i < std::size_t(c.canvas.w) * std::size_t(c.canvas.h) * 4; i += 4)
            bytes[i] ^= 0xC3;
        canvas.unlock();
        EXPECT_TRUE(slave->modified);
        // The lookup finds the modified slave, refills it from the new pixels and clears modified.
        EXPECT_EQ(VemoVRXCanvas::find_or_make(t.target, &canvas, lookup, c.request), slave);
        EXPECT_FALSE(slave->modified);
        EXPECT_EQ(slave->slave_type, type);
        // The refill writes into the same record array and the same texel buffers instead of
        // allocating new ones.
        EXPECT_EQ(slave->texture_records, records);
        ASSERT_EQ(slave->block_count, VemoLong(texels.size()));
        const std::vector<uint8_t> pixels = canvas_copy(canvas);
        for (VemoLong k = 0; k < slave->block_count; ++k) {
            const VemoVRXCanvasText& r = *slave->record(k);
            EXPECT_EQ(r.texels, texels[std::size_t(k)]);
            if (type == vrx_VRXCanvas_Tiles) {
                const VemoLong left = (k % slave->tiles_across) << slave->tile_shift_x;
                const VemoLong top = (k / slave->tiles_across) << slave->tile_shift_y;
                expect_block(r, pixels, c.canvas.w, c.canvas.h,
                             [&](VemoLong x, VemoLong y, VemoLong& cx, VemoLong& cy) {
                                 cx = left + x;
                                 cy = top + y;
                             });
            } else {
                expect_block(r, pixels, c.canvas.w, c.canvas.h,
                             [&](VemoLong x, VemoLong y, VemoLong& cx, VemoLong& cy) {
                                 // For the exact 64 by 32 canvas the block width equals the canvas
                                 // width, so this map reduces to cx = x; for 300 by 100 it
                                 // resamples as in the resampled test.
                                 cx = x * c.canvas.w / VemoLong(r.width);
                                 cy = y * c.canvas.h / VemoLong(r.height);
                             });
            }
        }
    }
}

// A video engine whose mode cannot be read makes no slave and passes the error on; the mode of
// an engine linked to no card (46) is no mode: the texture is made as for a 16-bit screen.
TEST(VemoVRXCanvasTest, AnUnlinkedVideoEngineGivesNoModeAndAFailingOneLeavesNoSlave) {
    {
        SoftwareTarget t(32);
        // The mode now raises this id, and the slave's constructor lets it through.
        t.video.failure = vrx_Err_OSError;
        VemoCanvas canvas;
        make_canvas(canvas, 8, 8);
        EXPECT_EQ(error_id_of([&] { new VemoVRXCanvas(t.target, &canvas, VemoVRXCanvas::texture_request); }),
                  int(vrx_Err_OSError));
        // The raise leaves no half-made slave on the canvas or on the target.
        EXPECT_TRUE(canvas.slaves.empty());
        EXPECT_TRUE(t.target->implementation_list.empty());
    }
    SoftwareTarget t(32);
    t.video.failure = vrx_Err_NoVideoCardLinked;
    VemoCanvas canvas;
    make_canvas(canvas, 8, 8);
    VemoVRXCanvas* slave = nullptr;
    EXPECT_EQ(
        error_id_of([&] { slave = new VemoVRXCanvas(t.target, &canvas, VemoVRXCanvas::texture_request); }),
        -1);
    ASSERT_NE(slave, nullptr);
    // With no mode the slave takes the screen as 16-bit, although the engine's mode was set to 32.
    EXPECT_EQ(slave->screen_depth, 16);
    EXPECT_EQ(canvas.slaves.size(), 1u);
    EXPECT_EQ(t.target->implementation_list.size(), 1u);
}
