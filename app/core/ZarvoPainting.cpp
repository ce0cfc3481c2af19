#include "core/ZarvoPainting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/VemoTypes.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "core/ZarvoPalette.h"
#include "core/ZarvoProcessState.h"
#include "core/ZarvoViewMotion.h"

namespace {

constexpr uint16_t lockReadWrite = 3;

bool hasPixels(const VemoCanvas* c) { return c && c->width > 0 && c->height > 0; }

size_t pixelBytes(const VemoCanvas& c) { return size_t(c.width) * size_t(c.height) * 4; }

uint8_t* bytesOf(VemoCanvas& c) { return reinterpret_cast<uint8_t*>(c.pixels); }

// Whether a w x h image at (x, y) covers any pixel of the canvas.
bool overlaps(const VemoCanvas& c, int64_t x, int64_t y, int64_t w, int64_t h) {
    return x < c.width && y < c.height && x + w > 0 && y + h > 0;
}

// A dab's place on the plane from its canvas pixel (the brush's top-left corner) and the origin
// of its tile: canvas rows grow downward while world y grows upward.
int64_t planeX(int32_t x, int64_t originX) { return int64_t(x) + originX; }
int64_t planeY(int32_t y, int64_t originY) { return originY - y; }

// A surface point the pick can really give; anything else counts as no surface point.
bool plausible(float t) { return t >= -1.0f && t <= 2.0f; }

}  // namespace

ZarvoPainting::ZarvoPainting(ZarvoViewMotion& motion, ZarvoPalette* palette, VemoCanvas* canvas)
    : motion_(motion), palette_(palette), canvas_(canvas) {}

void ZarvoPainting::setPickFunction(ZarvoPickFunction pick) { pick_ = std::move(pick); }

void ZarvoPainting::setCanvas(VemoCanvas* canvas) { canvas_ = canvas; }

ZarvoPainting::Brush ZarvoPainting::currentBrush() const {
    Brush b;
    if (!palette_) return b;
    VemoCanvas* brush = palette_->getCurrentBrush();
    // A brush of no pixels could paint nothing: it counts as none, so it takes no snapshot.
    if (!hasPixels(brush)) return b;
    b.brush = brush;
    b.shadow = palette_->currentBrushShadow();
    b.drawShadow = palette_->snapshot().drawShadow;
    return b;
}

void ZarvoPainting::takeSnapshotLocked() {
    const size_t n = pixelBytes(*canvas_);
    undoBuffer_.resize(n);
    std::memcpy(undoBuffer_.data(), bytesOf(*canvas_), n);
    undoWidth_ = canvas_->width;
    undoHeight_ = canvas_->height;
    undoBufferFilled_ = true;
}

bool ZarvoPainting::paintBrush(bool suppress) {
    // A frame that stamps nothing does not pick and leaves the tile unlocked, so its texture is
    // not uploaded again.
    if (suppress || !pick_ || !hasPixels(canvas_)) return false;
    const std::optional<ZarvoTilePick> hit = pick_(motion_.mouseX, motion_.mouseY);
    if (!hit || !ZarvoViewMotion::isTile(hit->column, hit->row) || !plausible(hit->u) || !plausible(hit->v))
        return false;
    const Brush b = currentBrush();
    if (!b.brush) return false;
    const int32_t w = canvas_->width;
    const int32_t h = canvas_->height;

    VemoDrawLock lock(*canvas_, lockReadWrite);
    if (motion_.mouseDownFirstDraw) takeSnapshotLocked();
    edited_ = true;
    const int32_t x = vrf_saturate_cast<int32_t>(double(hit->u * float(w) - float(b.brush->width) * 0.5f));
    const int32_t y = vrf_saturate_cast<int32_t>(double(hit->v * float(h) - float(b.brush->height) * 0.5f));
    const int32_t element = ZarvoViewMotion::elementIndex(hit->column, hit->row);
    const bool first = motion_.mouseDownFirstDraw;
    // A move is judged on the plane, not on the canvas: the same canvas pixel on another tile is
    // a tile away.
    const int64_t originX = int64_t(hit->column) * w;
    const int64_t originY = int64_t(hit->row) * h;
    const bool moved = planeX(x, originX) != planeX(lastX, motion_.lastEX) ||
                       planeY(y, originY) != planeY(lastY, motion_.lastEY);
    // The connected tool joins every dab to the last one. The draw tool joins only the first
    // move of a stroke to its first dab: the first frame of a stroke is the slowest (the undo
    // snapshot, the tile's first upload, a press that reached a view in the background), and
    // the mouse would leave a gap behind the first dab.
    const bool joins = motion_.strokeTool == zarvoToolConnectedDraw || (motion_.strokeTool == zarvoToolDraw && joinNextDab_);
    if (!first && moved && joins) {
        const int32_t spacing = motion_.strokeTool == zarvoToolDraw ? joinSpacing(*b.brush) : 1;
        if (element == motion_.lastPickedElement)
            paintBrushAFromX(lastX, lastY, x, y, true, spacing);
        else
            paintAcrossTilesToX(x, y, hit->column, hit->row, spacing);
    } else {
        // The draw tool stamps every frame, also on the same spot, so a translucent brush held
        // still darkens.
        paintBrushAtX(x, y);
    }
    // Until the mouse first moves away from the first dab, the draw tool's next dab joins it.
    joinNextDab_ = first || (joinNextDab_ && !moved);
    motion_.mouseDownFirstDraw = false;
    lastX = x;
    lastY = y;
    motion_.lastPickedElement = element;
    motion_.lastEX = vrf_saturate_cast<int32_t>(double(originX));
    motion_.lastEY = vrf_saturate_cast<int32_t>(double(originY));
    lock.release();  // the outermost write unlock: the tile's texture is uploaded once
    return true;
}

void ZarvoPainting::directPaintBrushAtX(int32_t x, int32_t y) {
    const Brush b = currentBrush();
    if (!b.brush || !hasPixels(canvas_)) return;
    if (dabObserver) dabObserver(x, y);
    stampShadow(b, x, y);
    stampBrush(b, x, y);
}

void ZarvoPainting::stampShadow(const Brush& b, int32_t x, int32_t y) {
    // Parts wholly outside the tile change nothing; they are left out before any blending.
    if (!b.drawShadow || !hasPixels(b.shadow)) return;
    const int64_t sx = int64_t(x) + shadowOffset;
    const int64_t sy = int64_t(y) + shadowOffset;
    if (overlaps(*canvas_, sx, sy, b.shadow->width, b.shadow->height))
        canvas_->draw_full(b.shadow, VemoLong(sx), VemoLong(sy), vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha,
                           0xFFFFFFFF);
}

void ZarvoPainting::stampBrush(const Brush& b, int32_t x, int32_t y) {
    if (overlaps(*canvas_, x, y, b.brush->width, b.brush->height))
        canvas_->draw_full(b.brush, x, y, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha, 0xFFFFFFFF);
}

void ZarvoPainting::paintBrushAtX(int32_t x, int32_t y) {
    if (paintDisableAutoTiledDraw) {
        directPaintBrushAtX(x, y);
        return;
    }
    const Brush b = currentBrush();
    if (!b.brush || !hasPixels(canvas_)) return;
    const int64_t w = canvas_->width;
    const int64_t h = canvas_->height;
    // The dab's box, its shadow included.
    const int64_t l = x;
    const int64_t t = y;
    const int64_t r = l + b.brush->width + shadowOffset;
    const int64_t bottom = t + b.brush->height + shadowOffset;
    // The copies at the opposite edges, in whole tiles: the corners, then the sides; then those
    // two tiles away, which only a brush about as wide or tall as the tile reaches, with its
    // shadow or from a place past an edge. The dab last.
    static constexpr int8_t nearby[][2] = {{1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    int32_t places[25][2];
    size_t count = 0;
    const auto copy = [&](int64_t kx, int64_t ky) {
        const int64_t cx = l + kx * w, cy = t + ky * h;
        // A copy of a dab far beyond the 32-bit range would lie far outside the tile anyway.
        if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) return;
        if (cx < w && cy < h && r + kx * w > 0 && bottom + ky * h > 0) {
            places[count][0] = int32_t(cx);
            places[count][1] = int32_t(cy);
            ++count;
        }
    };
    for (const auto& [kx, ky] : nearby) copy(kx, ky);
    for (int64_t ky = -2; ky <= 2; ++ky)
        for (int64_t kx = -2; kx <= 2; ++kx)
            if (std::max(std::llabs(kx), std::llabs(ky)) == 2) copy(kx, ky);
    places[count][0] = x;
    places[count][1] = y;
    ++count;
    if (dabObserver)
        for (size_t i = 0; i < count; ++i) dabObserver(places[i][0], places[i][1]);
    // A brush as wide or tall as the tile meets its own copies: every shadow goes down before any
    // brush, so that the brush lies over its shadow wherever the copies meet.
    for (size_t i = 0; i < count; ++i) stampShadow(b, places[i][0], places[i][1]);
    for (size_t i = 0; i < count; ++i) stampBrush(b, places[i][0], places[i][1]);
}

int32_t ZarvoPainting::joinSpacing(const VemoCanvas& brush) {
    return std::max<int32_t>(1, std::min(brush.width, brush.height) / 4);
}

void ZarvoPainting::lineOfDabs(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool skipFirstPoint, int32_t spacing,
                               const std::function<void(int64_t, int64_t)>& dab) {
    if (spacing < 1) spacing = 1;
    const int64_t dx = std::llabs(x1 - x0);
    const int64_t dy = std::llabs(y1 - y0);
    const int64_t sx = x1 - x0 > 0 ? 1 : -1;
    const int64_t sy = y1 - y0 > 0 ? 1 : -1;
    const int64_t n = std::max(dx, dy);
    int64_t ex = n / 2;
    int64_t ey = n / 2;
    int64_t x = x0;
    int64_t y = y0;
    for (int64_t i = 0; i < n; ++i) {
        if ((i != 0 || !skipFirstPoint) && i % spacing == 0) dab(x, y);
        ex += dx;
        if (ex > n) {
            ex -= n;
            x += sx;
        }
        ey += dy;
        if (ey > n) {
            ey -= n;
            y += sy;
        }
    }
    dab(x1, y1);
}

void ZarvoPainting::paintBrushAFromX(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool skipFirstPoint,
                                     int32_t spacing) {
    // Every point of the line lies within the box of its ends, so it fits 32 bits.
    lineOfDabs(x0, y0, x1, y1, skipFirstPoint, spacing,
               [this](int64_t x, int64_t y) { paintBrushAtX(int32_t(x), int32_t(y)); });
}

void ZarvoPainting::paintAcrossTilesToX(int32_t x, int32_t y, int32_t column, int32_t row, int32_t spacing) {
    const Brush b = currentBrush();
    if (!b.brush || !hasPixels(canvas_)) return;
    const int64_t w = canvas_->width;
    const int64_t h = canvas_->height;
    const int64_t ax = planeX(lastX, motion_.lastEX);
    const int64_t ay = planeY(lastY, motion_.lastEY);
    const int64_t bx = planeX(x, int64_t(column) * w);
    const int64_t by = planeY(y, int64_t(row) * h);
    const int64_t span = ZarvoViewMotion::planeSpan;
    if (std::llabs(ax - bx) > span * w || std::llabs(ay - by) > span * h) {
        // The last dab lies beyond the whole plane (the camera was set far away meanwhile): a
        // line to it would cross every tile, so the stroke goes on from the new dab alone.
        paintBrushAtX(x, y);
        return;
    }
    // The line runs on the plane from the last dab, as seen from its tile (canvas rows grow
    // downward while world y grows upward). Each dab goes where it falls on the canvas, with its
    // copies at the opposite edges, one after the other: dabs layer in stroke order across tile
    // borders as they do within a tile.
    const int64_t bw = b.brush->width;
    const int64_t bh = b.brush->height;
    const auto onCanvas = [](int64_t v, int64_t size, int64_t extent) {
        // A dab that reaches the canvas keeps its place (its copies cover the far edge); one
        // wholly past an edge is brought onto it by whole tiles.
        if (v < size && v + extent + shadowOffset > 0) return v;
        const int64_t r = v % size;
        return r < 0 ? r + size : r;
    };
    lineOfDabs(lastX, lastY, int64_t(lastX) + (bx - ax), int64_t(lastY) - (by - ay), true, spacing,
               [&](int64_t px, int64_t py) { paintBrushAtX(int32_t(onCanvas(px, w, bw)), int32_t(onCanvas(py, h, bh))); });
}

bool ZarvoPainting::undo() {
    ZarvoRenderLockGuard guard(renderLock());
    if (!undoBufferFilled_ || !hasPixels(canvas_) || canvas_->width != undoWidth_ ||
        canvas_->height != undoHeight_)
        return false;
    VemoDrawLock lock(*canvas_, lockReadWrite);
    std::swap_ranges(undoBuffer_.begin(), undoBuffer_.end(), bytesOf(*canvas_));
    edited_ = true;
    lock.release();
    return true;
}

void ZarvoPainting::clearBackground(const VemoFARGBColor& color) {
    ZarvoRenderLockGuard guard(renderLock());
    if (!hasPixels(canvas_)) return;
    auto channel = [](float c) { return vrf_saturate_cast<uint16_t>(double(c * 65535.0f)); };
    VemoARGBColor fill{};
    fill.red = channel(color.red);
    fill.green = channel(color.green);
    fill.blue = channel(color.blue);
    fill.alpha = channel(color.alpha);
    VemoDrawLock lock(*canvas_, lockReadWrite);
    takeSnapshotLocked();
    canvas_->fill(fill, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
    edited_ = true;
    lock.release();
}
