// ZarvoPainting: stamps the palette's current brush into the view's tile canvas where the mouse
// picks a tile: single dabs with their wrap-around copies, connected lines of dabs (also across
// tile borders), the optional shadow, and one level of undo. The pick is a function the view
// supplies (its engine pick through the render target); everything else needs no window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Graphics/Core/VemoFARGBColor.h"

class VemoCanvas;
class ZarvoPalette;
class ZarvoViewMotion;

// What the pick found under the mouse: the tile element [column][row] (column along world x,
// row along world y, each 0 to 11) and the surface point u, v (0 to 1 across the tile, v from the
// top row of the canvas).
struct ZarvoTilePick {
    int32_t column = 0;
    int32_t row = 0;
    float u = 0.0f;
    float v = 0.0f;
};

// Picks at a view-local point (device pixels, y down); nothing when no tile answered with a
// surface point.
using ZarvoPickFunction = std::function<std::optional<ZarvoTilePick>(float x, float y)>;

class ZarvoPainting {
public:
    // The shadow lies this many pixels right of and below the brush.
    static constexpr int32_t shadowOffset = 4;

    // motion: the view's mouse and stroke state (mouse position, mouseDownFirstDraw, the
    // stroke's tool, lastEX, lastEY, lastPickedElement). palette: brush, shadow and its check
    // box; may be null (nothing is painted). canvas: the tile, owned by the view.
    ZarvoPainting(ZarvoViewMotion& motion, ZarvoPalette* palette, VemoCanvas* canvas);
    ZarvoPainting(const ZarvoPainting&) = delete;
    ZarvoPainting& operator=(const ZarvoPainting&) = delete;

    void setPickFunction(ZarvoPickFunction pick);
    // The tile canvas (the view may replace it when a document is read).
    void setCanvas(VemoCanvas* canvas);
    VemoCanvas* canvas() const { return canvas_; }

    // The paint step of a frame. With suppress set (mouse up, hand tool) it does nothing at all:
    // no pick, no lock of the tile. Otherwise it picks at the mouse and, on a tile with a current
    // brush, saves the undo snapshot on the first dab of a stroke, stamps (draw tool: a dab, and
    // on its first move away from a stroke's first dab a line from that dab, so a stroke is
    // continuous from its start; the connected tool: a line from the last dab) and marks the
    // document edited. Answers whether the tile was written.
    bool paintBrush(bool suppress);
    // One dab at (x, y) (the brush's top-left pixel) with its copies at the opposite edges, unless
    // paintDisableAutoTiledDraw is set.
    void paintBrushAtX(int32_t x, int32_t y);
    // One dab: the shadow first when the palette asks for it, then the brush.
    void directPaintBrushAtX(int32_t x, int32_t y);
    // A line of dabs, one per `spacing` steps of the longer axis, and one at the end point; the
    // first left out when skipFirstPoint.
    void paintBrushAFromX(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool skipFirstPoint = true,
                          int32_t spacing = 1);
    // Joins the last dab to (x, y) on the tile [column][row] (the outer rings included): the
    // line on the plane, a dab every `spacing` steps, each dab stamped where it falls on the
    // canvas with its copies at the opposite edges.
    void paintAcrossTilesToX(int32_t x, int32_t y, int32_t column, int32_t row, int32_t spacing = 1);
    // The steps between the dabs of the draw tool's joining line: a quarter of the brush's
    // shorter side, at least 1, so that dabs overlap and a large brush stays quick.
    static int32_t joinSpacing(const VemoCanvas& brush);

    // Swaps the tile with the undo snapshot and marks the document edited; nothing without a
    // snapshot of the tile's size. Takes renderLock.
    bool undo();
    // Saves the undo snapshot and overwrites every pixel with the colour (each channel x 65535,
    // alpha included); marks the document edited. Takes renderLock.
    void clearBackground(const VemoFARGBColor& color);

    // Whether Undo has something to swap (undoBufferFilled); any thread.
    bool undoBufferFilled() const { return undoBufferFilled_.load(); }
    // Whether the tile was edited since the last call, and clears the flag; any thread (the
    // main thread's timer marks the window modified from it).
    bool takeEdited() { return edited_.exchange(false); }

    int32_t lastX = 0;  // tile pixel of the last dab (the brush's top-left corner)
    int32_t lastY = 0;
    bool paintDisableAutoTiledDraw = false;
    // Hears every dab position drawn by directPaintBrushAtX, visible or not (tests, statistics).
    std::function<void(int32_t x, int32_t y)> dabObserver;

private:
    struct Brush {
        VemoCanvas* brush = nullptr;
        VemoCanvas* shadow = nullptr;
        bool drawShadow = false;
    };
    // The palette's current brush; brush null when there is none or it has no pixels.
    Brush currentBrush() const;
    // The shadow (when the palette asks for it) and the brush of a dab at (x, y), each where it
    // reaches the tile.
    void stampShadow(const Brush& b, int32_t x, int32_t y);
    void stampBrush(const Brush& b, int32_t x, int32_t y);
    // The integer line of dabs from (x0, y0) to (x1, y1): one per `spacing` steps of the longer
    // axis, the first left out when skipFirstPoint, and one at the end point.
    static void lineOfDabs(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool skipFirstPoint, int32_t spacing,
                           const std::function<void(int64_t, int64_t)>& dab);
    void takeSnapshotLocked();

    ZarvoViewMotion& motion_;
    ZarvoPalette* palette_;
    VemoCanvas* canvas_;
    ZarvoPickFunction pick_;
    bool joinNextDab_ = false;  // the draw tool's next dab joins the stroke's first one
    std::vector<uint8_t> undoBuffer_;
    int32_t undoWidth_ = 0;
    int32_t undoHeight_ = 0;
    std::atomic<bool> undoBufferFilled_{false};
    std::atomic<bool> edited_{false};
};
