#include "core/ZarvoPainting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Engines/VemoEngine.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoCanvasSlave.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoViewFrame.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Position = std::pair<int32_t, int32_t>;

constexpr int32_t tileSide = 512;
const Bytes black = {0, 0, 0, 255};
const Bytes paint = {10, 200, 30, 255};

Bytes bytesOf(VemoCanvas& c) {
    Bytes out(size_t(c.width) * size_t(c.height) * 4);
    VemoDrawLock lock(c, 1);
    std::memcpy(out.data(), c.pixels, out.size());
    lock.release();
    return out;
}

ZarvoRGBAImage solid(int32_t w, int32_t h, const Bytes& pixel) {
    ZarvoRGBAImage img;
    img.width = w;
    img.height = h;
    for (int32_t i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), pixel.begin(), pixel.end());
    return img;
}

// The expected tile: a picture of the canvas in which rectangles are set to one pixel value.
struct Picture {
    int32_t w = tileSide, h = tileSide;
    Bytes pixels;
    explicit Picture(const Bytes& fill) {
        for (int32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), fill.begin(), fill.end());
    }
    // Sets the pixels of [x, x + rw) x [y, y + rh) that lie on the canvas.
    void rect(int32_t x, int32_t y, int32_t rw, int32_t rh, const Bytes& value) {
        for (int32_t j = std::max(y, 0); j < std::min(y + rh, h); ++j)
            for (int32_t i = std::max(x, 0); i < std::min(x + rw, w); ++i)
                std::memcpy(&pixels[(size_t(j) * w + i) * 4], value.data(), 4);
    }
};

// Where a mismatch is, for readable failures.
std::string firstDifference(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size()) return "sizes differ";
    for (size_t i = 0; i < got.size(); i += 4)
        if (std::memcmp(&got[i], &want[i], 4) != 0) {
            const size_t p = i / 4;
            return "first difference at (" + std::to_string(p % tileSide) + ", " + std::to_string(p / tileSide) +
                   "): " + std::to_string(got[i]) + " " + std::to_string(got[i + 1]) + " " +
                   std::to_string(got[i + 2]) + " " + std::to_string(got[i + 3]);
        }
    return "";
}

// Counts what the tile tells its texture: every unlock and every write.
class CountingSlave : public VemoCanvasSlave {
public:
    CountingSlave(VemoEngine* engine, VemoCanvas* canvas) : VemoCanvasSlave(engine, canvas) {}
    void master_modified() override { ++notified; }
    int notified = 0;
};

// A palette with brush 0 an opaque w x h rectangle of `paint` (tinted white, so unchanged), a
// black 512 x 512 tile, and a view frame whose picks the test sets.
struct PaintFixture {
    ZarvoPalette palette;
    VemoCanvas canvas;
    ZarvoViewFrame frame{&palette, &canvas};
    std::optional<ZarvoTilePick> nextPick;
    int picks = 0;
    std::vector<Position> dabs;

    explicit PaintFixture(int32_t bw = 16, int32_t bh = 16, bool shadow = false, const Bytes& pixel = paint) {
        palette.setBrush(0, solid(bw, bh, pixel));
        ZarvoPaletteSnapshot s = palette.snapshot();
        s.brushIndex = 0;
        s.standardTab = true;
        s.startColor = s.endColor = VemoFARGBColor{{1.0f, 1.0f, 1.0f}, 1.0f};
        s.drawShadow = shadow;
        s.colorSpeed = 0.0f;
        palette.publishSnapshot(s);
        canvas.create(tileSide, tileSide, nullptr);
        VemoARGBColor opaqueBlack{};
        opaqueBlack.alpha = 65535;
        canvas.fill(opaqueBlack, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
        frame.painting.setPickFunction([this](float, float) {
            ++picks;
            return nextPick;
        });
        frame.painting.dabObserver = [this](int32_t x, int32_t y) { dabs.emplace_back(x, y); };
    }

    int32_t brushWidth() { return palette.getCurrentBrush()->width; }
    int32_t brushHeight() { return palette.getCurrentBrush()->height; }

    // A pick on tile [column][row] that places the brush's top-left pixel at (x, y).
    void aimAt(int32_t x, int32_t y, int32_t column = 5, int32_t row = 5) {
        ZarvoTilePick p;
        p.column = column;
        p.row = row;
        p.u = (float(x) + float(brushWidth()) * 0.5f) / float(tileSide);
        p.v = (float(y) + float(brushHeight()) * 0.5f) / float(tileSide);
        nextPick = p;
    }

    bool frameWith(std::vector<ZarvoMouseEvent> events) {
        return frame.periodical(25.0f, events.data(), events.size());
    }
    static ZarvoMouseEvent mouse(ZarvoMouseEvent::Kind kind, int32_t tool = zarvoToolDraw) {
        ZarvoMouseEvent e;
        e.kind = kind;
        e.localX = e.localY = 200.0f;
        e.globalX = e.globalY = 300.0f;
        e.tool = tool;
        return e;
    }
    bool press(int32_t tool = zarvoToolDraw) { return frameWith({mouse(ZarvoMouseEvent::press, tool)}); }
    bool hold() { return frameWith({}); }
    bool release() { return frameWith({mouse(ZarvoMouseEvent::release)}); }
    Bytes tile() { return bytesOf(canvas); }
};

// What a pixel becomes when `over` is blended over `under` with the brush's factors, by the
// engine's own blend (the subject here is where dabs go, not the blend).
Bytes blended(const Bytes& over, const Bytes& under) {
    VemoCanvas src, dst;
    src.create(1, 1, nullptr);
    dst.create(1, 1, nullptr);
    for (auto [c, v] : {std::pair<VemoCanvas*, const Bytes*>{&src, &over}, {&dst, &under}}) {
        VemoDrawLock lock(*c, 3);
        std::memcpy(c->pixels, v->data(), 4);
        lock.release();
    }
    dst.draw_full(&src, 0, 0, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha, 0xFFFFFFFF);
    return bytesOf(dst);
}

}  // namespace

TEST(ZarvoPainting, EveryWrapRuleStampsItsCopies) {
    struct Case {
        const char* name;
        int32_t x, y;
        std::vector<Position> dabs;  // the copies in the order drawn, then the dab itself
    };
    // A 16 x 16 brush; with its shadow's 4 pixels a dab reaches 20 right and down.
    const std::vector<Case> cases = {
        {"inside", 100, 100, {{100, 100}}},
        {"left edge (rule 5)", -10, 100, {{502, 100}, {-10, 100}}},
        {"top edge (rule 6)", 100, -10, {{100, 502}, {100, -10}}},
        {"right edge (rule 7)", 500, 100, {{-12, 100}, {500, 100}}},
        {"bottom edge (rule 8)", 100, 500, {{100, -12}, {100, 500}}},
        {"bottom-left corner (rules 1, 5, 8)", -5, 500, {{507, -12}, {507, 500}, {-5, -12}, {-5, 500}}},
        {"top-right corner (rules 2, 6, 7)", 500, -5, {{-12, 507}, {500, 507}, {-12, -5}, {500, -5}}},
        {"top-left corner (rules 3, 5, 6)", -5, -5, {{507, 507}, {507, -5}, {-5, 507}, {-5, -5}}},
        {"bottom-right corner (rules 4, 7, 8)", 500, 500, {{-12, -12}, {-12, 500}, {500, -12}, {500, 500}}},
        // The shadow counts even when it is off: a brush ending 2 pixels before the right edge
        // still gets a copy at the left edge (wholly outside the tile, so invisible).
        {"2 pixels before the right edge", 494, 100, {{-18, 100}, {494, 100}}},
        {"clear of the right edge with the shadow", 492, 100, {{492, 100}}},
    };
    for (const Case& c : cases) {
        PaintFixture f;
        f.aimAt(c.x, c.y);
        EXPECT_TRUE(f.press()) << c.name;
        EXPECT_EQ(f.dabs, c.dabs) << c.name;
        Picture want(black);
        for (const Position& d : c.dabs) want.rect(d.first, d.second, 16, 16, paint);
        EXPECT_EQ(firstDifference(f.tile(), want.pixels), "") << c.name;
    }
}

TEST(ZarvoPainting, ADabPastTheLeftEdgeShowsInTheLastColumns) {
    PaintFixture f;
    f.aimAt(-10, 100);
    f.press();
    Picture want(black);
    want.rect(0, 100, 6, 16, paint);
    want.rect(502, 100, 10, 16, paint);  // the 10 columns beyond the left edge
    EXPECT_EQ(firstDifference(f.tile(), want.pixels), "");
}

TEST(ZarvoPainting, ShadowLiesFourPixelsDownAndRightAndWrapsToo) {
    const Bytes shadowOverBlack = blended({0, 0, 0, 127}, black);
    ASSERT_NE(shadowOverBlack, black) << "the shadow's alpha shows over opaque black";
    {
        PaintFixture f(16, 16, true);
        f.aimAt(100, 100);
        f.press();
        Picture want(black);
        want.rect(104, 104, 16, 16, shadowOverBlack);
        want.rect(100, 100, 16, 16, paint);
        EXPECT_EQ(firstDifference(f.tile(), want.pixels), "");
    }
    {
        // The brush ends 2 pixels before the right edge; its shadow's last 2 columns wrap.
        PaintFixture f(16, 16, true);
        f.aimAt(494, 100);
        f.press();
        Picture want(black);
        want.rect(-14, 104, 16, 16, shadowOverBlack);
        want.rect(498, 104, 16, 16, shadowOverBlack);
        want.rect(494, 100, 16, 16, paint);
        EXPECT_EQ(firstDifference(f.tile(), want.pixels), "");
    }
}

// An opaque brush as wide or as tall as the tile (509 to 512 pixels, as a picture dropped into a
// slot gives) with its shadow: wherever the dab lands, at an edge or past it, every row (or
// column) the brush covers is the brush's, with no band of its shadow across it.
TEST(ZarvoPainting, ABrushAsWideOrTallAsTheTileLiesOverItsShadowWhereverItLands) {
    const struct {
        int32_t bw, bh, x, y;
    } cases[] = {{512, 16, 0, 100},  {512, 16, 37, 100},  {512, 16, -3, 100},  {511, 16, 300, 100},
                 {509, 16, 511, 100}, {512, 16, -514, 100}, {16, 512, 100, 0},   {16, 510, 100, 260},
                 {16, 512, 100, -515}, {512, 512, 200, 300}, {512, 509, -2, 509}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bw) + " x " + std::to_string(c.bh) + " at " + std::to_string(c.x) + ", " +
                     std::to_string(c.y));
        PaintFixture f(c.bw, c.bh, true);
        f.frame.painting.paintBrushAtX(c.x, c.y);
        const Bytes got = f.tile();
        // The brush covers the torus from x for bw columns and from y for bh rows.
        const auto covers = [](int32_t from, int32_t side, int32_t p) {
            return ((p - from) % tileSide + tileSide) % tileSide < side;
        };
        int wrong = 0;
        std::string first;
        for (int32_t py = 0; py < tileSide; ++py)
            for (int32_t px = 0; px < tileSide; ++px) {
                if (!covers(c.x, c.bw, px) || !covers(c.y, c.bh, py)) continue;
                const uint8_t* p = &got[(size_t(py) * tileSide + size_t(px)) * 4];
                if (std::memcmp(p, paint.data(), 4) != 0 && wrong++ == 0)
                    first = "(" + std::to_string(px) + ", " + std::to_string(py) + ") is " + std::to_string(p[0]) +
                            " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + " " + std::to_string(p[3]);
            }
        EXPECT_EQ(wrong, 0) << first;
    }
}

TEST(ZarvoPainting, ConnectedLineSkipsItsFirstPoint) {
    struct Case {
        Position from, to;
        std::vector<Position> second;  // dabs of the second frame
    };
    const Case cases[] = {
        {{10, 10}, {14, 12}, {{11, 10}, {12, 11}, {13, 11}, {14, 12}}},
        {{10, 10}, {11, 10}, {{11, 10}}},                              // a move of one pixel
        {{10, 10}, {10, 10}, {{10, 10}}},                              // held still: stamps again
        {{20, 20}, {17, 22}, {{19, 20}, {18, 21}, {17, 22}}},          // leftward and down
    };
    for (const Case& c : cases) {
        PaintFixture f(1, 1);
        f.aimAt(c.from.first, c.from.second);
        f.press(zarvoToolConnectedDraw);
        EXPECT_EQ(f.dabs, std::vector<Position>{c.from});
        f.dabs.clear();
        f.aimAt(c.to.first, c.to.second);
        f.hold();
        EXPECT_EQ(f.dabs, c.second) << c.to.first << "," << c.to.second;
        Picture want(black);
        want.rect(c.from.first, c.from.second, 1, 1, paint);
        for (const Position& d : c.second) want.rect(d.first, d.second, 1, 1, paint);
        EXPECT_EQ(firstDifference(f.tile(), want.pixels), "");
    }
}

TEST(ZarvoPainting, DrawToolHeldStillDarkensATranslucentBrush) {
    PaintFixture f(1, 1, false, {255, 255, 255, 128});
    f.aimAt(40, 40);
    f.press();
    std::vector<Bytes> seen;
    auto pixel = [&f] {
        const Bytes t = f.tile();
        return Bytes(t.begin() + (40 * tileSide + 40) * 4, t.begin() + (40 * tileSide + 40) * 4 + 4);
    };
    seen.push_back(pixel());
    f.hold();
    seen.push_back(pixel());
    f.hold();
    seen.push_back(pixel());
    EXPECT_EQ(f.dabs, (std::vector<Position>{{40, 40}, {40, 40}, {40, 40}}));
    EXPECT_EQ(seen[0], blended({255, 255, 255, 128}, black));
    EXPECT_EQ(seen[1], blended({255, 255, 255, 128}, seen[0]));
    EXPECT_EQ(seen[2], blended({255, 255, 255, 128}, seen[1]));
    EXPECT_NE(seen[1], seen[0]);
}

TEST(ZarvoPainting, ConnectedStrokeContinuesAcrossTheTileBorder) {
    // From the right edge of tile [5][5] into tile [6][5]: the line is drawn for both tile
    // origins, so it leaves the canvas on the right and comes back on the left.
    PaintFixture f;
    f.aimAt(500, 200, 5, 5);
    f.press(zarvoToolConnectedDraw);
    f.aimAt(4, 200, 6, 5);
    f.hold();
    Picture want(black);
    want.rect(500, 200, 12, 16, paint);
    want.rect(0, 200, 20, 16, paint);
    EXPECT_EQ(firstDifference(f.tile(), want.pixels), "");
    EXPECT_EQ(f.frame.motion.lastPickedElement, 5 * 12 + 6);
    EXPECT_EQ(f.frame.motion.lastEX, 6 * 512);
    EXPECT_EQ(f.frame.motion.lastEY, 5 * 512);
    EXPECT_FALSE(f.frame.painting.paintDisableAutoTiledDraw);
}

TEST(ZarvoPainting, ConnectedStrokeAlongATileBorderCoversBothEdges) {
    // A stroke straight down the border between tiles [5][5] and [6][5], the brush's centre on
    // it: the first dab on the left tile, the second on the right one. Every dab overlaps both
    // edges of the canvas.
    PaintFixture f;
    f.aimAt(504, 100, 5, 5);
    f.press(zarvoToolConnectedDraw);
    f.aimAt(-8, 160, 6, 5);
    f.hold();
    Picture want(black);
    want.rect(504, 100, 8, 76, paint);
    want.rect(0, 100, 8, 76, paint);
    EXPECT_EQ(firstDifference(f.tile(), want.pixels), "");
}

TEST(ZarvoPainting, ConnectedStrokeAfterARealignmentJoinsTheShiftedDab) {
    // The camera was shifted back by one tile after the first dab: the last element is
    // forgotten and the shifted lastEX puts the last dab one tile to the right, where the pick
    // on tile [5][5] now finds the new one.
    PaintFixture f;
    f.aimAt(100, 100, 4, 5);
    f.press(zarvoToolConnectedDraw);
    f.frame.motion.camera.x = 2500.0f;
    f.frame.motion.camera.y = 2800.0f;
    f.frame.motion.realignViewPort();
    ASSERT_EQ(f.frame.motion.lastPickedElement, ZarvoViewMotion::noElement);
    ASSERT_EQ(f.frame.motion.lastEX, 5 * 512);
    f.dabs.clear();
    f.aimAt(103, 100, 5, 5);
    f.hold();
    Picture want(black);
    want.rect(100, 100, 19, 16, paint);
    EXPECT_EQ(firstDifference(f.tile(), want.pixels), "");
    // Every dab of the segment (101..103 after the skipped first point) went through the tile
    // origins, without wrap-around copies.
    EXPECT_EQ(f.dabs, (std::vector<Position>{{101, 100}, {102, 100}, {103, 100}}));
}

TEST(ZarvoPainting, ALastDabBeyondThePlaneStartsAfresh) {
    PaintFixture f;
    f.aimAt(100, 100, 5, 5);
    f.press(zarvoToolConnectedDraw);
    f.frame.motion.camera.x = 1e30f;  // typed far away: the realignment saturates lastEX
    f.frame.motion.realignViewPort();
    ASSERT_EQ(f.frame.motion.lastEX, INT32_MIN);
    f.dabs.clear();
    f.aimAt(300, 100, 5, 5);
    f.hold();
    EXPECT_EQ(f.dabs, (std::vector<Position>{{300, 100}}));
}

TEST(ZarvoPainting, NoHitOrNoBrushTakesNoSnapshot) {
    struct Case {
        const char* name;
        bool hit;
        ZarvoTilePick pick;
    };
    const Case cases[] = {
        {"no tile under the mouse", false, {}},
        {"a pick outside the plane", true, {17, 5, 0.5f, 0.5f}},
        {"a pick below the plane", true, {5, -6, 0.5f, 0.5f}},
        {"a surface point far off the tile", true, {5, 5, 40.0f, 0.5f}},
        {"a surface point that is not a number", true, {5, 5, 0.5f, std::nanf("")}},
    };
    for (const Case& c : cases) {
        PaintFixture f;
        if (c.hit) f.nextPick = c.pick;
        const Bytes before = f.tile();
        EXPECT_FALSE(f.press()) << c.name;
        EXPECT_EQ(f.picks, 1) << c.name;
        EXPECT_FALSE(f.frame.painting.undoBufferFilled()) << c.name;
        EXPECT_FALSE(f.frame.painting.takeEdited()) << c.name;
        EXPECT_TRUE(f.frame.motion.mouseDownFirstDraw) << c.name;
        EXPECT_EQ(f.tile(), before) << c.name;
    }
    // A palette with no brush chosen since launch has an empty brush: nothing to paint with.
    {
        ZarvoPalette palette;
        ZarvoPaletteSnapshot s = palette.snapshot();
        s.brushIndex = -1;
        palette.publishSnapshot(s);
        ASSERT_EQ(palette.getCurrentBrush()->width, 0);
        VemoCanvas canvas;
        canvas.create(8, 8, nullptr);
        ZarvoViewFrame frame(&palette, &canvas);
        frame.painting.setPickFunction([](float, float) { return ZarvoTilePick{5, 5, 0.5f, 0.5f}; });
        const ZarvoMouseEvent press = PaintFixture::mouse(ZarvoMouseEvent::press);
        EXPECT_FALSE(frame.periodical(25.0f, &press, 1));
        EXPECT_FALSE(frame.painting.undoBufferFilled());
        EXPECT_FALSE(frame.painting.takeEdited());
    }
    // Without a palette nothing is painted either.
    VemoCanvas canvas;
    canvas.create(8, 8, nullptr);
    ZarvoViewFrame bare(nullptr, &canvas);
    bare.painting.setPickFunction([](float, float) { return ZarvoTilePick{5, 5, 0.5f, 0.5f}; });
    const ZarvoMouseEvent press = PaintFixture::mouse(ZarvoMouseEvent::press);
    EXPECT_FALSE(bare.periodical(25.0f, &press, 1));
    EXPECT_FALSE(bare.painting.undoBufferFilled());
}

TEST(ZarvoPainting, AFrameThatStampsNothingNeitherPicksNorLocksTheTile) {
    VemoEngine engine{vrx_Engine_SoftwareTarget, nullptr};
    struct Case {
        const char* name;
        int32_t tool;
        bool down;
        bool paints;
    };
    const Case cases[] = {
        {"mouse up", zarvoToolDraw, false, false},     {"draw tool held", zarvoToolDraw, true, true},
        {"connected tool held", zarvoToolConnectedDraw, true, true},
        {"rotate tool held", zarvoToolRotate, true, false}, {"scroll tool held", zarvoToolScroll, true, false},
        {"zoom tool held", zarvoToolScale, true, false},
    };
    for (const Case& c : cases) {
        PaintFixture f;
        f.aimAt(100, 100);
        if (c.down) f.press(c.tool);
        f.picks = 0;
        auto* slave = new CountingSlave(&engine, &f.canvas);  // the canvas deletes it
        const Bytes before = f.tile();
        slave->notified = 0;
        EXPECT_EQ(f.hold(), c.paints) << c.name;
        EXPECT_EQ(f.picks, c.paints ? 1 : 0) << c.name;
        if (c.paints)
            EXPECT_GT(slave->notified, 0) << c.name;
        else
            EXPECT_EQ(slave->notified, 0) << c.name;
    }
}

TEST(ZarvoPainting, AClickShorterThanAFrameStampsOneDab) {
    PaintFixture f;
    f.aimAt(64, 64);
    EXPECT_TRUE(f.frameWith({PaintFixture::mouse(ZarvoMouseEvent::press),
                             PaintFixture::mouse(ZarvoMouseEvent::release)}));
    EXPECT_EQ(f.dabs, (std::vector<Position>{{64, 64}}));
    EXPECT_FALSE(f.frame.motion.mouseIsDown);
    EXPECT_TRUE(f.frame.painting.undoBufferFilled());
    EXPECT_TRUE(f.frame.painting.takeEdited());
    Picture want(black);
    want.rect(64, 64, 16, 16, paint);
    EXPECT_EQ(firstDifference(f.tile(), want.pixels), "");
    // Two clicks in one frame: a dab each; a longer stroke's release adds none.
    f.dabs.clear();
    f.frameWith({PaintFixture::mouse(ZarvoMouseEvent::press), PaintFixture::mouse(ZarvoMouseEvent::release),
                 PaintFixture::mouse(ZarvoMouseEvent::press), PaintFixture::mouse(ZarvoMouseEvent::release)});
    EXPECT_EQ(f.dabs.size(), 2u);
    f.dabs.clear();
    f.press();
    f.hold();
    f.release();
    EXPECT_EQ(f.dabs.size(), 2u);
}

TEST(ZarvoPainting, EachStrokeSavesTheTileForUndo) {
    PaintFixture f;
    f.aimAt(10, 10);
    f.press();
    f.hold();
    f.release();
    const Bytes afterFirst = f.tile();
    f.aimAt(200, 200);
    f.press();
    f.release();
    const Bytes afterSecond = f.tile();
    ASSERT_NE(afterFirst, afterSecond);
    ASSERT_TRUE(f.frame.painting.undoBufferFilled());
    f.frame.painting.takeEdited();
    EXPECT_TRUE(f.frame.painting.undo());
    EXPECT_EQ(f.tile(), afterFirst) << "the snapshot is the tile before the stroke";
    EXPECT_TRUE(f.frame.painting.takeEdited()) << "undo marks the document edited";
    EXPECT_TRUE(f.frame.painting.undo());
    EXPECT_EQ(f.tile(), afterSecond) << "undo again swaps back";
}

TEST(ZarvoPainting, ClearFillsEveryPixelAndUndoSwaps) {
    PaintFixture f;
    EXPECT_FALSE(f.frame.painting.undo()) << "nothing to undo yet";
    f.aimAt(10, 10);
    f.press();
    f.release();
    const Bytes painted = f.tile();
    f.frame.painting.takeEdited();
    f.frame.painting.clearBackground(VemoFARGBColor{{1.0f, 0.0f, 0.0f}, 0.5f});
    EXPECT_TRUE(f.frame.painting.takeEdited());
    const Picture red({0xFF, 0x00, 0x00, 0x7F});
    EXPECT_EQ(firstDifference(f.tile(), red.pixels), "");
    EXPECT_TRUE(f.frame.painting.undo());
    EXPECT_EQ(f.tile(), painted);
    EXPECT_TRUE(f.frame.painting.undo());
    EXPECT_EQ(firstDifference(f.tile(), red.pixels), "");
}

TEST(ZarvoPainting, UndoOfASnapshotOfAnotherSizeDoesNothing) {
    PaintFixture f;
    f.frame.painting.clearBackground(VemoFARGBColor{{0.0f, 1.0f, 0.0f}, 1.0f});
    f.canvas.create(256, 256, nullptr);  // a document of another tile size was read
    const Bytes before = bytesOf(f.canvas);
    EXPECT_FALSE(f.frame.painting.undo());
    EXPECT_EQ(bytesOf(f.canvas), before);
}

namespace {

// A pick that follows the mouse: view point (x, y) is tile pixel (x, y) of tile [5][5], so the
// brush's top-left pixel lands half a brush up and left of the mouse.
void pickUnderTheMouse(PaintFixture& f) {
    f.frame.painting.setPickFunction([&f](float x, float y) {
        ++f.picks;
        return std::optional<ZarvoTilePick>(ZarvoTilePick{5, 5, x / float(tileSide), y / float(tileSide)});
    });
}

ZarvoMouseEvent mouseAt(ZarvoMouseEvent::Kind kind, float x, float y, int32_t tool = zarvoToolDraw) {
    ZarvoMouseEvent e = PaintFixture::mouse(kind, tool);
    e.localX = x;
    e.localY = y;
    return e;
}

// The largest step, along either axis, between two dabs drawn one after the other.
int32_t largestStep(const std::vector<Position>& dabs) {
    int32_t step = 0;
    for (size_t i = 1; i < dabs.size(); ++i)
        step = std::max({step, std::abs(dabs[i].first - dabs[i - 1].first), std::abs(dabs[i].second - dabs[i - 1].second)});
    return step;
}

}  // namespace

TEST(ZarvoPainting, AStrokeStartsWhereTheButtonWentDownAndJoinsWhereTheMouseWent) {
    // The press and a move reach the same frame (the frame came late, or the window was in the
    // background): the first dab still goes where the button went down, joined to the mouse.
    struct Case {
        const char* name;
        int32_t tool;
        int32_t spacing;  // the longest step between two dabs of the joining line
    };
    const Case cases[] = {{"draw tool", zarvoToolDraw, 4}, {"connected tool", zarvoToolConnectedDraw, 1}};
    for (const Case& c : cases) {
        PaintFixture f;  // a 16 x 16 brush
        pickUnderTheMouse(f);
        f.hold();  // the first frame brings the camera between the middle tiles, as the pick has it
        EXPECT_TRUE(f.frameWith({mouseAt(ZarvoMouseEvent::press, 100, 100, c.tool),
                                 mouseAt(ZarvoMouseEvent::move, 150, 120, c.tool),
                                 mouseAt(ZarvoMouseEvent::move, 200, 150, c.tool)}))
            << c.name;
        ASSERT_FALSE(f.dabs.empty()) << c.name;
        EXPECT_EQ(f.dabs.front(), Position(92, 92)) << c.name;
        EXPECT_EQ(f.dabs.back(), Position(192, 142)) << c.name;
        EXPECT_EQ(largestStep(f.dabs), c.spacing) << c.name;
        EXPECT_EQ(f.picks, 2) << c.name;  // at the press, and at the end of the frame
        // The undo snapshot is the tile before the stroke.
        f.frame.painting.undo();
        EXPECT_EQ(firstDifference(f.tile(), Picture(black).pixels), "") << c.name;
    }
}

TEST(ZarvoPainting, TheDrawToolJoinsTheFirstMoveOfEveryStrokeToItsFirstDab) {
    PaintFixture f;
    pickUnderTheMouse(f);
    f.hold();
    for (int stroke = 0; stroke < 3; ++stroke) {
        SCOPED_TRACE(stroke);
        const float y = 100.0f + 100.0f * float(stroke);
        f.dabs.clear();
        f.frameWith({mouseAt(ZarvoMouseEvent::press, 100, y)});
        ASSERT_EQ(f.dabs, std::vector<Position>{Position(92, int32_t(y) - 8)});
        if (stroke == 2) {
            // Held still for a frame: the same spot again, and the first move still joins.
            f.hold();
            ASSERT_EQ(f.dabs.size(), 2u);
        }
        // The next frame comes late: the mouse is 200 pixels on.
        f.dabs.clear();
        f.frameWith({mouseAt(ZarvoMouseEvent::move, 300, y)});
        EXPECT_EQ(f.dabs.back(), Position(292, int32_t(y) - 8));
        EXPECT_EQ(largestStep(f.dabs), 4);
        EXPECT_EQ(f.dabs.size(), 50u);  // every fourth pixel after the first dab, and the end
        // Later frames stamp one dab each, as the draw tool does.
        f.dabs.clear();
        f.frameWith({mouseAt(ZarvoMouseEvent::move, 350, y)});
        EXPECT_EQ(f.dabs, std::vector<Position>{Position(342, int32_t(y) - 8)});
        f.frameWith({mouseAt(ZarvoMouseEvent::release, 350, y)});
    }
    Picture want(black);
    for (int stroke = 0; stroke < 3; ++stroke) {
        want.rect(92, 92 + 100 * stroke, 216, 16, paint);
        want.rect(342, 92 + 100 * stroke, 16, 16, paint);
    }
    EXPECT_EQ(firstDifference(f.tile(), want.pixels), "");
}

TEST(ZarvoPainting, TheDrawToolsFirstMoveJoinsAcrossARealignment) {
    // The camera was shifted back by one tile between the first dab and the next frame: the
    // joining line goes through the tile origins from the shifted last dab.
    PaintFixture f;
    f.aimAt(100, 100, 4, 5);
    f.press();
    f.frame.motion.camera.x = 2500.0f;
    f.frame.motion.camera.y = 2800.0f;
    f.frame.motion.realignViewPort();
    ASSERT_EQ(f.frame.motion.lastPickedElement, ZarvoViewMotion::noElement);
    f.dabs.clear();
    f.aimAt(140, 100, 5, 5);
    f.hold();
    EXPECT_EQ(f.dabs, (std::vector<Position>{{104, 100}, {108, 100}, {112, 100}, {116, 100}, {120, 100},
                                             {124, 100}, {128, 100}, {132, 100}, {136, 100}, {140, 100}}));
    Picture want(black);
    want.rect(100, 100, 56, 16, paint);
    EXPECT_EQ(firstDifference(f.tile(), want.pixels), "");
}

TEST(ZarvoPainting, TheDrawToolsJoiningLineSpacesItsDabsByAQuarterOfTheBrush) {
    struct Case {
        int32_t w, h, spacing;
    };
    const Case cases[] = {{1, 1, 1}, {7, 7, 1}, {8, 8, 2}, {16, 40, 4}, {200, 129, 32}};
    for (const Case& c : cases) {
        PaintFixture f(c.w, c.h);
        EXPECT_EQ(ZarvoPainting::joinSpacing(*f.palette.getCurrentBrush()), c.spacing) << c.w << "x" << c.h;
    }
}

namespace {

// A stroke of two picks: the press on one tile, the next frame on another.
struct TileStroke {
    int32_t x0, y0, column0, row0;
    int32_t x1, y1, column1, row1;
};

// The tile a stroke leaves with the given tool and brush.
Bytes strokeTile(const TileStroke& s, int32_t tool, int32_t bw = 16, int32_t bh = 16, bool shadow = false) {
    PaintFixture f(bw, bh, shadow);
    f.aimAt(s.x0, s.y0, s.column0, s.row0);
    f.press(tool);
    f.aimAt(s.x1, s.y1, s.column1, s.row1);
    f.hold();
    return f.tile();
}

Bytes pixelOf(const Bytes& tile, int32_t x, int32_t y) {
    const size_t i = (size_t(y) * tileSide + size_t(x)) * 4;
    return Bytes(tile.begin() + long(i), tile.begin() + long(i) + 4);
}

TileStroke shifted(TileStroke s, int32_t columns, int32_t rows) {
    s.column0 += columns;
    s.column1 += columns;
    s.row0 += rows;
    s.row1 += rows;
    return s;
}

}  // namespace

TEST(ZarvoPainting, AStrokeAcrossABorderOfTheOuterTilesLeavesWhatItLeavesOnInnerTiles) {
    // Each stroke crosses a border between two tiles of the plane's outer ring, its dabs reaching
    // past the canvas's edge on the outer side, so that part of them wraps to the opposite edge.
    // The same stroke on inner tiles is the reference; (wx, wy) is a pixel only the wrapped part
    // paints. The last stroke is a long one, from [10][1] into the corner tile, whose end dab
    // reaches past two edges.
    struct Case {
        const char* edge;
        TileStroke outer;
        int32_t columns, rows;  // the shift to inner tiles
        int32_t wx, wy;
    };
    const Case cases[] = {
        {"right: column 11", {500, 10, 11, 5, 500, 490, 11, 6}, -5, 0, 1, 15},
        {"left: column 0", {-8, 10, 0, 5, -8, 490, 0, 6}, 5, 0, 510, 15},
        {"top: row 11", {490, -8, 5, 11, 10, -8, 6, 11}, 0, -5, 500, 510},
        {"bottom: row 0", {490, 500, 5, 0, 10, 500, 6, 0}, 0, 5, 500, 1},
        {"corner: column 11, row 0", {450, 400, 10, 1, 500, 500, 11, 0}, -5, 5, 1, 1},
    };
    for (const Case& c : cases) {
        for (const int32_t tool : {zarvoToolConnectedDraw, zarvoToolDraw}) {
            SCOPED_TRACE(testing::Message() << c.edge << (tool == zarvoToolDraw ? ", draw tool" : ", connected tool"));
            const Bytes inner = strokeTile(shifted(c.outer, c.columns, c.rows), tool);
            ASSERT_EQ(pixelOf(inner, c.wx, c.wy), paint);
            EXPECT_EQ(firstDifference(strokeTile(c.outer, tool), inner), "");
        }
    }
}

TEST(ZarvoPainting, RandomStrokesBetweenNeighbourTilesLeaveTheSameCanvasOnEveryTile) {
    // Brushes of other sizes, with their shadow, from a tile into one of its eight neighbours,
    // their ends anywhere near the canvas's edges: made on the corner tiles of the plane and on
    // inner tiles.
    std::mt19937 rng(71);
    auto near = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    for (int round = 0; round < 8; ++round) {
        const int32_t bw = near(1, 60), bh = near(1, 60);
        const int32_t dc = near(-1, 1), dr = near(-1, 1);
        const auto edgeward = [&](int32_t size) { return near(0, 1) ? near(-size, 40) : near(470, 511); };
        TileStroke s{edgeward(bw), edgeward(bh), 5, 5, edgeward(bw), edgeward(bh), 5 + dc, 5 + dr};
        const int32_t tool = round % 2 ? zarvoToolDraw : zarvoToolConnectedDraw;
        SCOPED_TRACE(testing::Message() << "round " << round << ": brush " << bw << " x " << bh << ", (" << s.x0
                                        << ", " << s.y0 << ") to (" << s.x1 << ", " << s.y1 << ") " << dc << " " << dr);
        const Bytes inner = strokeTile(s, tool, bw, bh, true);
        // Shifted so that the stroke lies on the outer ring: the column and row of its first
        // tile become 0 or 11 with the second one still on the plane.
        const int32_t columns = (dc < 0 ? 11 : 0) - 5, rows = (dr < 0 ? 11 : 0) - 5;
        EXPECT_EQ(firstDifference(strokeTile(shifted(s, columns, rows), tool, bw, bh, true), inner), "");
    }
}

TEST(ZarvoPainting, AMoveOntoTheSamePixelOfAnotherTileIsJoined) {
    // The next frame finds the mouse exactly a whole tile away: the stroke is a line a tile
    // long, which covers the canvas from edge to edge along it.
    struct Case {
        const char* what;
        int32_t column, row;
    };
    const Case cases[] = {{"the tile to the right", 6, 5}, {"the tile above", 5, 6}, {"the tile to the left", 4, 5},
                          {"the tile below", 5, 4}};
    for (const Case& c : cases) {
        for (const int32_t tool : {zarvoToolConnectedDraw, zarvoToolDraw}) {
            SCOPED_TRACE(testing::Message() << c.what << (tool == zarvoToolDraw ? ", draw tool" : ", connected tool"));
            PaintFixture f;
            f.aimAt(100, 200);
            f.press(tool);
            f.aimAt(100, 200, c.column, c.row);
            f.hold();
            Picture want(black);
            if (c.row == 5)
                want.rect(0, 200, tileSide, 16, paint);
            else
                want.rect(100, 0, 16, tileSide, paint);
            EXPECT_EQ(firstDifference(f.tile(), want.pixels), "");
            EXPECT_EQ(f.frame.motion.lastPickedElement, c.row * 12 + c.column);
        }
    }
}

// The plane goes on past the grid of 12 x 12 tiles: a dab on a tile of the rings around it
// paints as one on the grid does.
TEST(ZarvoPainting, ADabOnATileAroundTheGridPaints) {
    const std::pair<int32_t, int32_t> tiles[] = {{-1, 5}, {12, 5}, {5, -5}, {16, 16}, {-5, -5}};
    for (const auto& [column, row] : tiles) {
        SCOPED_TRACE(testing::Message() << column << ", " << row);
        PaintFixture f;
        f.aimAt(100, 200, column, row);
        EXPECT_TRUE(f.frameWith({PaintFixture::mouse(ZarvoMouseEvent::press)}));
        Picture want(black);
        want.rect(100, 200, 16, 16, paint);
        EXPECT_EQ(firstDifference(f.tile(), want.pixels), "");
        EXPECT_NE(f.frame.motion.lastPickedElement, ZarvoViewMotion::noElement);
    }
    // Every tile has a number of its own.
    std::vector<int32_t> numbers;
    for (int32_t row = -5; row < 17; ++row)
        for (int32_t column = -5; column < 17; ++column) numbers.push_back(ZarvoViewMotion::elementIndex(column, row));
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_EQ(ZarvoViewMotion::elementIndex(6, 5), 5 * 12 + 6);
    EXPECT_FALSE(ZarvoViewMotion::isTile(17, 5));
    EXPECT_FALSE(ZarvoViewMotion::isTile(5, -6));
}

// The mouse moved and the button went up before the next frame: the stroke still reaches the
// place of the release.
TEST(ZarvoPainting, AStrokeIsPaintedUpToWhereTheButtonWasReleased) {
    for (const int32_t tool : {zarvoToolDraw, zarvoToolConnectedDraw}) {
        SCOPED_TRACE(tool == zarvoToolDraw ? "draw tool" : "connected tool");
        {
            // Press, move and release within one frame.
            PaintFixture f;
            pickUnderTheMouse(f);
            f.hold();
            f.frameWith({mouseAt(ZarvoMouseEvent::press, 100, 100, tool), mouseAt(ZarvoMouseEvent::move, 150, 120, tool),
                         mouseAt(ZarvoMouseEvent::release, 200, 150, tool)});
            ASSERT_FALSE(f.dabs.empty());
            EXPECT_EQ(f.dabs.front(), Position(92, 92));
            EXPECT_EQ(f.dabs.back(), Position(192, 142));
            EXPECT_EQ(pixelOf(f.tile(), 199, 149), paint);
            EXPECT_FALSE(f.frame.motion.mouseIsDown);
        }
        {
            // A longer stroke whose last moves come with the release.
            PaintFixture f;
            pickUnderTheMouse(f);
            f.hold();
            f.frameWith({mouseAt(ZarvoMouseEvent::press, 100, 300, tool)});
            f.frameWith({mouseAt(ZarvoMouseEvent::move, 140, 300, tool)});
            f.dabs.clear();
            f.frameWith({mouseAt(ZarvoMouseEvent::move, 200, 300, tool), mouseAt(ZarvoMouseEvent::release, 260, 300, tool)});
            ASSERT_FALSE(f.dabs.empty());
            EXPECT_EQ(f.dabs.back(), Position(252, 292));
            EXPECT_EQ(pixelOf(f.tile(), 267, 300), paint);
            // Released where the last frame painted: nothing more.
            f.frameWith({mouseAt(ZarvoMouseEvent::press, 300, 300, tool)});
            f.hold();
            f.dabs.clear();
            f.frameWith({mouseAt(ZarvoMouseEvent::release, 300, 300, tool)});
            EXPECT_TRUE(f.dabs.empty());
        }
    }
}

// A joining line longer than the tile, across a border, lays its dabs in stroke order as the
// same stroke in short moves does: a later dab covers an earlier one and its shadow, never the
// other way round.
TEST(ZarvoPainting, ALongJoiningLineLayersItsDabsInStrokeOrder) {
    struct Case {
        const char* direction;
        int32_t x0, y0, column0, row0;
        int32_t dx, dy;  // on the canvas: rows grow downward
    };
    const Case cases[] = {{"to the right", 100, 200, 5, 5, 600, 0},
                          {"to the left", 188, 200, 6, 5, -600, 0},
                          {"down", 200, 100, 5, 6, 0, 600},
                          {"up", 200, 188, 5, 4, 0, -600}};
    const Bytes translucent = {200, 60, 20, 128};
    // The canvas point (x, y) of the tile [column][row], seen as a pick on the tile it lies on.
    const auto aim = [](PaintFixture& f, int32_t x, int32_t y, int32_t column, int32_t row) {
        const int32_t shiftX = x >= 0 ? x / tileSide : -((-x + tileSide - 1) / tileSide);
        const int32_t shiftY = y >= 0 ? y / tileSide : -((-y + tileSide - 1) / tileSide);
        f.aimAt(x - shiftX * tileSide, y - shiftY * tileSide, column + shiftX, row - shiftY);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        PaintFixture once(16, 16, true, translucent);
        aim(once, c.x0, c.y0, c.column0, c.row0);
        once.press(zarvoToolConnectedDraw);
        aim(once, c.x0 + c.dx, c.y0 + c.dy, c.column0, c.row0);
        once.hold();
        PaintFixture steps(16, 16, true, translucent);
        aim(steps, c.x0, c.y0, c.column0, c.row0);
        steps.press(zarvoToolConnectedDraw);
        for (int k = 1; k <= 20; ++k) {
            aim(steps, c.x0 + c.dx * k / 20, c.y0 + c.dy * k / 20, c.column0, c.row0);
            steps.hold();
        }
        EXPECT_EQ(firstDifference(once.tile(), steps.tile()), "");
    }
}
