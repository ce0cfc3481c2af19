/*
 * Unit tests for ZarvoPalette, which turns a chosen brush image and a colour into a tinted brush
 * canvas and a matching shadow canvas. Most tests build a PaletteFixture, change the palette only
 * through publish (copy the current snapshot, edit it, publish it back), then read pixels back
 * with bytesOf. The fixture records every tool effect the palette reports, so tests can count
 * them. Separate tests cover colour-state stepping, the shared main palette, brush file names,
 * input rejection, the placeholder disc, and rebuilding from two threads at once.
 */
#include "core/ZarvoPalette.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ErrorIdOf.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "core/ZarvoProcessState.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Repeats the given pixel bytes w * h times, row by row; a 4-byte pixel gives the
// 4-bytes-per-pixel layout that bytesOf reads back. For example, solid(2, 2, {1, 2, 3, 4}) holds
// 16 bytes.
ZarvoRGBAImage solid(int32_t w, int32_t h, Bytes pixel) {
    ZarvoRGBAImage img;
    img.width = w;
    img.height = h;
    for (int32_t i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), pixel.begin(), pixel.end());
    return img;
}

// Returns an empty vector for a null canvas or one with zero area. Otherwise it copies width *
// height * 4 bytes while the canvas draw lock is held, so a concurrent rebuild cannot change the
// bytes mid-copy.
Bytes bytesOf(VemoCanvas* c) {
    if (!c) return {};
    Bytes out(size_t(c->width) * size_t(c->height) * 4);
    if (out.empty()) return out;
    VemoDrawLock lock(*c, 1);
    std::memcpy(out.data(), c->pixels, out.size());
    lock.release();
    return out;
}

VemoFARGBColor rgba(float r, float g, float b, float a) { return VemoFARGBColor{{r, g, b}, a}; }

// A palette whose brushes are tiny fixtures: brush 0 is the single pixel (200, 100, 50, 255),
// brush 1 is 128 x 128, brush 2 is 129 x 40; the others stay placeholders.
struct PaletteFixture {
    // The handler below captures this, so a fixture must stay where it was built for as long as
    // the palette can report effects.
    ZarvoPalette palette;
    std::vector<ZarvoToolEffect> effects;

    PaletteFixture() {
        palette.setBrush(0, solid(1, 1, {200, 100, 50, 255}));
        palette.setBrush(1, solid(128, 128, {255, 255, 255, 255}));
        palette.setBrush(2, solid(129, 40, {255, 255, 255, 255}));
        palette.setToolEffectHandler([this](const ZarvoToolEffect& e) { effects.push_back(e); });
    }
    // Starting from the palette's own snapshot means every field the change leaves alone keeps its
    // published value.
    void publish(const std::function<void(ZarvoPaletteSnapshot&)>& change) {
        ZarvoPaletteSnapshot s = palette.snapshot();
        change(s);
        palette.publishSnapshot(s);
    }
    Bytes brush() { return bytesOf(palette.getCurrentBrush()); }
    Bytes shadow() { return bytesOf(palette.currentBrushShadow()); }
};

struct EdgeCase {
    const char* name;
    std::function<void(PaletteFixture&)> check;
};

// Each case gets a fresh fixture from the EdgeCases test, with brush 0, the standard tab, white
// start and end colours and the draw tool already published.
const EdgeCase edgeCases[] = {
    {"tint multiplies each channel and the shadow is half the tinted alpha",
     [](PaletteFixture& f) {
         // Truncation explains the expected bytes. Red is 200 * 1 = 200 and green is 100 * 0.5 =
         // 50. The shadow alpha is 255 / 2 = 127.
         f.publish([](ZarvoPaletteSnapshot& s) { s.startColor = rgba(1.0f, 0.5f, 0.0f, 1.0f); });
         EXPECT_EQ(f.brush(), (Bytes{200, 50, 0, 255}));
         EXPECT_EQ(f.shadow(), (Bytes{0, 0, 0, 127}));
     }},
    {"colour alpha 0.5 halves the alpha and quarters the shadow",
     [](PaletteFixture& f) {
         f.publish([](ZarvoPaletteSnapshot& s) { s.startColor = rgba(1, 1, 1, 0.5f); });
         // The alpha is 255 * 0.5 = 127.5, truncated to 127, and the shadow is 127 / 2 = 63.
         EXPECT_EQ(f.brush(), (Bytes{200, 100, 50, 127}));
         EXPECT_EQ(f.shadow(), (Bytes{0, 0, 0, 63}));
     }},
    {"state 0 tints with the start colour exactly, state 1 with the end colour",
     [](PaletteFixture& f) {
         f.publish([](ZarvoPaletteSnapshot& s) {
             s.startColor = rgba(1, 0.5f, 0.25f, 1);
             s.endColor = rgba(0.25f, 1, 0.5f, 0.5f);
         });
         // The blue value comes from 50 * 0.25 = 12.5, which gives 12. At state 1 the end colour
         // gives 200 * 0.25 = 50, 100 * 1 = 100, 50 * 0.5 = 25, and an alpha of 127.
         EXPECT_EQ(f.brush(), (Bytes{200, 50, 12, 255}));
         f.palette.rebuildWithColorState(1.0f);
         EXPECT_EQ(f.palette.currentColorStateInt(), 255);
         EXPECT_EQ(f.brush(), (Bytes{50, 100, 25, 127}));
         f.palette.rebuildWithColorState(0.0f);
         EXPECT_EQ(f.brush(), (Bytes{200, 50, 12, 255}));
     }},
    {"states 0.500 and 0.501 are the same step and rebuild once",
     [](PaletteFixture& f) {
         const uint64_t before = f.palette.rebuildCount();
         f.palette.rebuildWithColorState(0.500f);
         // 0.500 * 255 = 127.5 and 0.501 * 255 ≈ 127.76, and both truncate to step 127. The second
         // call therefore finds no change, and the stored float stays at the value that caused the
         // last rebuild.
         EXPECT_EQ(f.palette.currentColorStateInt(), 127);
         f.palette.rebuildWithColorState(0.501f);
         EXPECT_EQ(f.palette.currentColorStateInt(), 127);
         EXPECT_FLOAT_EQ(f.palette.currentColorState(), 0.500f);
         EXPECT_EQ(f.palette.rebuildCount(), before + 1);
     }},
    {"a 128 x 128 brush keeps the connected tool",
     [](PaletteFixture& f) {
         f.publish([](ZarvoPaletteSnapshot& s) { s.tool = zarvoToolConnectedDraw; });
         f.publish([](ZarvoPaletteSnapshot& s) { s.brushIndex = 1; });
         EXPECT_TRUE(f.palette.connectedToolEnabled());
         EXPECT_EQ(f.palette.currentTool(), zarvoToolConnectedDraw);
         // No effect is expected because the tool stays available.
         EXPECT_TRUE(f.effects.empty());
     }},
    {"a 129 x 40 brush disables the connected tool and makes the draw tool current",
     [](PaletteFixture& f) {
         f.publish([](ZarvoPaletteSnapshot& s) { s.tool = zarvoToolConnectedDraw; });
         f.publish([](ZarvoPaletteSnapshot& s) { s.brushIndex = 2; });
         EXPECT_FALSE(f.palette.connectedToolEnabled());
         EXPECT_EQ(f.palette.currentTool(), zarvoToolDraw);
         // Exactly one effect is reported, and it carries both the loss of the connected tool and
         // the switch to the draw tool.
         ASSERT_EQ(f.effects.size(), 1u);
         EXPECT_FALSE(f.effects[0].connectedToolEnabled);
         EXPECT_EQ(f.effects[0].tool, zarvoToolDraw);
         // Back to a small brush: the tool is available again, the draw tool stays.
         f.publish([](ZarvoPaletteSnapshot& s) { s.brushIndex = 0; });
         EXPECT_TRUE(f.palette.connectedToolEnabled());
         EXPECT_EQ(f.palette.currentTool(), zarvoToolDraw);
         ASSERT_EQ(f.effects.size(), 2u);
         EXPECT_TRUE(f.effects[1].connectedToolEnabled);
     }},
    {"a 129 x 40 brush with a hand tool current keeps the hand tool",
     [](PaletteFixture& f) {
         f.publish([](ZarvoPaletteSnapshot& s) { s.tool = zarvoToolScroll; });
         f.publish([](ZarvoPaletteSnapshot& s) { s.brushIndex = 2; });
         EXPECT_FALSE(f.palette.connectedToolEnabled());
         // A tool that is not the connected tool is left alone; only the availability flag
         // changes.
         EXPECT_EQ(f.palette.currentTool(), zarvoToolScroll);
         ASSERT_EQ(f.effects.size(), 1u);
         EXPECT_EQ(f.effects[0].tool, zarvoToolScroll);
     }},
    {"the connected tool is not taken while the brush is too big",
     [](PaletteFixture& f) {
         // The brush is made too big first, so the later request for the connected tool is turned
         // into the draw tool.
         f.publish([](ZarvoPaletteSnapshot& s) { s.brushIndex = 2; });
         f.publish([](ZarvoPaletteSnapshot& s) { s.tool = zarvoToolConnectedDraw; });
         EXPECT_EQ(f.palette.currentTool(), zarvoToolDraw);
     }},
    {"no brush cell selected leaves the current brush as it was",
     [](PaletteFixture& f) {
         const Bytes before = f.brush();
         f.publish([](ZarvoPaletteSnapshot& s) {
             // An index of -1 and an index of 25 are both outside the brush cells, so neither one
             // rebuilds. Even the colour change to black has no effect on the bytes.
             s.brushIndex = -1;
             s.startColor = rgba(0, 0, 0, 1);
         });
         EXPECT_EQ(f.brush(), before);
         f.publish([](ZarvoPaletteSnapshot& s) { s.brushIndex = 25; });
         EXPECT_EQ(f.brush(), before);
     }},
    {"an empty user slot gives a 1 x 1 transparent brush",
     [](PaletteFixture& f) {
         f.publish([](ZarvoPaletteSnapshot& s) {
             s.standardTab = false;
             s.imageSlot = 4;
         });
         VemoCanvas* b = f.palette.getCurrentBrush();
         EXPECT_EQ(b->width, 1);
         EXPECT_EQ(b->height, 1);
         EXPECT_EQ(f.brush()[3], 0);
         // The shadow of a fully transparent pixel has zero alpha as well.
         EXPECT_EQ(f.shadow(), (Bytes{0, 0, 0, 0}));
     }},
    {"a 16 x 16 slot image is converted once, used from its canvas, and replacing it marks the slot",
     [](PaletteFixture& f) {
         // imageChanged alone marks the slot dirty, before the slot is shown; other slots stay
         // clean.
         f.palette.imageChanged(3, solid(16, 16, {10, 20, 30, 255}));
         EXPECT_TRUE(f.palette.slotDirty(3));
         EXPECT_FALSE(f.palette.slotDirty(2));
         f.publish([](ZarvoPaletteSnapshot& s) {
             s.standardTab = false;
             s.imageSlot = 3;
             s.startColor = rgba(1, 1, 1, 1);
         });
         EXPECT_EQ(f.palette.getCurrentBrush()->width, 16);
         EXPECT_EQ(f.brush(), solid(16, 16, {10, 20, 30, 255}).pixels);
         // Replacing the image of the slot on show rebuilds the current brush at once, without a
         // new publish.
         f.palette.imageChanged(3, solid(2, 2, {1, 2, 3, 4}));
         EXPECT_EQ(f.brush(), solid(2, 2, {1, 2, 3, 4}).pixels) << "replacing the shown slot rebuilds";
         EXPECT_EQ(f.palette.slotImage(3).pixels, solid(2, 2, {1, 2, 3, 4}).pixels);
         EXPECT_EQ(f.palette.slotsToSave(), (std::vector<int32_t>{3}));
     }},
    {"slot labels and a slider value beyond the last slot",
     [](PaletteFixture& f) {
         // The label clamps the index to the last slot, so 25 reads like 19; clampSlot clamps
         // negative indexes up to 0.
         EXPECT_EQ(ZarvoPalette::slotLabel(0), "Image (1/20)");
         EXPECT_EQ(ZarvoPalette::slotLabel(19), "Image (20/20)");
         EXPECT_EQ(ZarvoPalette::slotLabel(25), "Image (20/20)");
         EXPECT_EQ(ZarvoPalette::clampSlot(-3), 0);
         f.palette.imageChanged(19, solid(1, 1, {9, 9, 9, 9}));
         f.publish([](ZarvoPaletteSnapshot& s) {
             s.standardTab = false;
             // Slot 25 is clamped to slot 19, so the brush comes from the image stored there.
             s.imageSlot = 25;
             s.startColor = rgba(1, 1, 1, 1);
         });
         EXPECT_EQ(f.brush(), (Bytes{9, 9, 9, 9}));
     }},
    {"colours beyond 0..1 are held to the range",
     [](PaletteFixture& f) {
         // The colour is clamped to (1, 0, 1, 1) before tinting, which gives 200, 0, 50 and an
         // alpha of 255.
         f.publish([](ZarvoPaletteSnapshot& s) { s.startColor = rgba(2.0f, -1.0f, 1.0f, 7.0f); });
         EXPECT_EQ(f.brush(), (Bytes{200, 0, 50, 255}));
         EXPECT_EQ(f.shadow(), (Bytes{0, 0, 0, 127}));
     }},
};

TEST(ZarvoPalette, EdgeCases) {
    for (const EdgeCase& c : edgeCases) {
        SCOPED_TRACE(c.name);
        PaletteFixture f;
        f.publish([](ZarvoPaletteSnapshot& s) {
            s.brushIndex = 0;
            s.standardTab = true;
            s.startColor = rgba(1, 1, 1, 1);
            s.endColor = rgba(1, 1, 1, 1);
            s.tool = zarvoToolDraw;
        });
        // Effects caused by the baseline publish are dropped, so each case counts only its own.
        f.effects.clear();
        c.check(f);
    }
}

TEST(ZarvoPalette, DriftFromZeroToOneRebuildsAtMost256Times) {
    PaletteFixture f;
    const uint64_t before = f.palette.rebuildCount();
    // 10001 evenly spaced states from 0 to 1 truncate to the steps 0 to 255. A rebuild happens
    // only when the step changes, which gives 255 or 256 rebuilds depending on whether step 0 was
    // already current.
    for (int i = 0; i <= 10000; ++i) f.palette.rebuildWithColorState(float(i) / 10000.0f);
    const uint64_t rebuilds = f.palette.rebuildCount() - before;
    EXPECT_LE(rebuilds, 256u);
    EXPECT_GE(rebuilds, 255u) << "every step of 1/255 rebuilds once";
    EXPECT_EQ(f.palette.currentColorStateInt(), 255);
}

TEST(ZarvoPalette, SharedPaletteIsTheFirstMade) {
    // The main palette is null both before the first palette exists and after every palette is
    // destroyed.
    EXPECT_EQ(ZarvoPalette::getMain(), nullptr);
    {
        ZarvoPalette first;
        ZarvoPalette second;
        // The second palette does not replace the first as main.
        EXPECT_EQ(ZarvoPalette::getMain(), &first);
    }
    EXPECT_EQ(ZarvoPalette::getMain(), nullptr);
}

TEST(ZarvoPalette, BrushFileNames) {
    // The letter is index / 5 and the digit is index % 5 + 1. For example, 12 gives 'c' (12 / 5 =
    // 2) and '3' (12 % 5 + 1).
    EXPECT_EQ(ZarvoPalette::brushFileName(0), "brusha1.png");
    EXPECT_EQ(ZarvoPalette::brushFileName(12), "brushc3.png");
    EXPECT_EQ(ZarvoPalette::brushFileName(24), "brushe5.png");
    EXPECT_EQ(error_id_of([] { ZarvoPalette::brushFileName(25); }), vrx_Err_InvalidParameter);
}

TEST(ZarvoPalette, SetBrushRefusesWhatCannotPaint) {
    ZarvoPalette palette;
    // Three inputs are refused: an index outside 0..24, an empty image, and a 2 x 1 image with
    // only 4 pixel bytes where 8 are needed. None of them replaces brush 0.
    EXPECT_EQ(error_id_of([&] { palette.setBrush(25, solid(1, 1, {1, 2, 3, 4})); }), vrx_Err_InvalidParameter);
    EXPECT_EQ(error_id_of([&] { palette.setBrush(0, ZarvoRGBAImage{}); }), vrx_Err_InvalidParameter);
    EXPECT_EQ(error_id_of([&] { palette.setBrush(0, ZarvoRGBAImage{2, 1, {1, 2, 3, 4}}); }), vrx_Err_InvalidParameter);
    EXPECT_EQ(palette.getCurrentBrush()->width, ZarvoPalette::placeholderSide) << "brush 0 is still the placeholder";
}

TEST(ZarvoPalette, PlaceholderIsAHardWhiteDisc) {
    auto disc = ZarvoPalette::makePlaceholderBrush();
    ASSERT_EQ(disc->width, 16);
    ASSERT_EQ(disc->height, 16);
    const Bytes px = bytesOf(disc.get());
    auto at = [&](int x, int y) { return Bytes(px.begin() + (y * 16 + x) * 4, px.begin() + (y * 16 + x) * 4 + 4); };
    EXPECT_EQ(at(8, 8), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(at(0, 8), (Bytes{255, 255, 255, 255})) << "the disc reaches the edge";
    EXPECT_EQ(at(0, 0)[3], 0) << "the corners are transparent";
    // Every alpha is either 0 or 255, with nothing in between.
    for (size_t i = 3; i < px.size(); i += 4) EXPECT_TRUE(px[i] == 0 || px[i] == 255) << "hard edge";
}

// The render thread rebuilds while the main thread publishes: each dab sees a whole brush.
TEST(ZarvoPalette, RebuildsFromTwoThreadsSeeWholeBrushes) {
    PaletteFixture f;
    f.publish([](ZarvoPaletteSnapshot& s) { s.brushIndex = 1; });
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread render([&] {
        for (int i = 0; !stop; ++i) {
            // Each render iteration holds the render lock while it rebuilds and reads both
            // canvases, as a frame would.
            ZarvoRenderLockGuard frame(renderLock());
            f.palette.rebuildWithColorState(float(i % 256) / 255.0f);
            VemoCanvas* b = f.palette.getCurrentBrush();
            VemoCanvas* s = f.palette.currentBrushShadow();
            // A brush and shadow of different sizes would show a rebuild seen half done.
            if (b->width != s->width || b->height != s->height) ++torn;
        }
    });
    // The brush index cycles through 0, 1 and 2, so the brush size keeps changing between 1 x 1,
    // 128 x 128 and 129 x 40 while the render thread rebuilds.
    for (int i = 0; i < 200; ++i) f.publish([&](ZarvoPaletteSnapshot& s) { s.brushIndex = i % 3; });
    stop = true;
    render.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
