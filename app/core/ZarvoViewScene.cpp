/*
 * Builds and owns one view's engine scene: a world with its input engine, a viewport used as
 * camera, one layer, a tile canvas shown by a grid of tile elements plus rings of further tiles,
 * and two overlay elements that start hidden. The world owns the viewport, layer and every
 * element, while the canvases and render target are held by unique pointers, so every element only
 * borrows a canvas. The tile elements are kept in tiles_, offset by rings, so that tilePickOf can
 * map a pick's nearest element back to signed tile indices. Callers set the view size, camera and
 * overlay visibility between frames, and fill a pick request before reading its tile back.
 */
#include "core/ZarvoViewScene.h"

#include <cstring>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Core/VemoARGBColor.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "OS/Linux/Engines/VemoEngineFactory.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoLayer.h"
#include "World/VemoPickRequest.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"

namespace {
constexpr vrx_EngineID platformEngine = vrx_Engine_Platform;  
constexpr VemoULong allChannels = 0xFFFFFFFF;

// Components are 16-bit: 65535 is full intensity and 32767 about half, as the cross uses for its
// lines.
VemoARGBColor argb(uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    VemoARGBColor c{};
    c.red = r;
    c.green = g;
    c.blue = b;
    c.alpha = a;
    return c;
}

void centre(VemoCanvasElement& e) { e.align_h = e.align_v = vrx_CanvasAlign_Centre; }

// Shows a hidden element (whatever its count) or hides a shown one once.
void show(VemoCanvasElement& e, bool on) {
    if (on) {
        if (e.hide_count != 0) {
            // Forcing the count to 1 lets the single hide(false) below show the element whatever
            // count had built up before.
            e.hide_count = 1;
            e.hide(false);
        }
    } else if (e.hide_count == 0) {
        e.hide(true);
    }
}
}  // namespace

ZarvoViewScene::ZarvoViewScene() {
    // If anything throws, deleting the world takes every object already linked to it, and the
    // canvases already made go with their unique pointers.
    try {
        world_ = new VemoWorld;
        world_->set_input_engine(VemoEngineFactory::get_factory()->create_input_engine(platformEngine, nullptr));

        viewport_ = new VemoViewPort(nullptr);
        viewport_->link(world_);
        viewport_->x = viewport_->y = viewport_->z = 0.0f;

        layer_ = new VemoLayer;
        layer_->link(world_);
        // No clears, no depth test or write: the tiles cover the whole view.
        layer_->layer_flags = vrx_Layer_Enabled;
        layer_->projection_type = 3;
        layer_->clear_color = VemoFARGBColor{{1.0f, 0.0f, 0.0f}, 1.0f};

        canvas_ = std::make_unique<VemoCanvas>();
        // One tile canvas of tileSide square, filled opaque black, which every tile and the
        // thumbnail share.
        canvas_->create(tileSide, tileSide, nullptr);
        canvas_->fill(argb(0, 0, 0, 65535), nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, allChannels);
        canvas_->min_filter = canvas_->mag_filter = 1;
        canvas_->delete_imp_slaves();

        // The grid first, in its order, then the rings around it.
        const auto makeTile = [this](int32_t i, int32_t j) {
            auto* e = new VemoCanvasElement;
            e->link(world_);
            centre(*e);
            e->set_canvas(canvas_.get());
            // Tiles sit one canvas size apart and are centred, so tile (0, 0) is centred on the
            // origin and tile (2, -1) on (1024, -512) with 512-pixel tiles.
            e->x = float(i * canvas_->width);
            e->y = float(j * canvas_->height);
            e->z = tilesZ;
            e->width = float(canvas_->width);
            e->height = float(canvas_->height);
            // Shifting by rings makes the lowest index, -rings, land in slot 0.
            tiles_[i + rings][j + rings] = e;
        };
        for (int32_t j = 0; j < grid; ++j)
            for (int32_t i = 0; i < grid; ++i) makeTile(i, j);
        // The test skips the grid's own tiles, so no slot gets a second element.
        for (int32_t j = -rings; j < grid + rings; ++j)
            for (int32_t i = -rings; i < grid + rings; ++i)
                if (i < 0 || i >= grid || j < 0 || j >= grid) makeTile(i, j);

        crossCanvas_ = std::make_unique<VemoCanvas>();
        drawCross(*crossCanvas_);
        crossCanvasElement_ = new VemoCanvasElement;
        crossCanvasElement_->link(world_);
        centre(*crossCanvasElement_);
        crossCanvasElement_->set_canvas(crossCanvas_.get());
        crossCanvasElement_->x = crossCanvasElement_->y = 0.0f;
        crossCanvasElement_->z = overlayZ;
        crossCanvasElement_->blend_src = vrx_BlendFunc_Src_Alpha;
        crossCanvasElement_->blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
        crossCanvasElement_->element_flags = overlayFlags;
        crossCanvasElement_->hide(true);

        bufferBorderCanvas_ = std::make_unique<VemoCanvas>();
        drawBufferBorder(*bufferBorderCanvas_);
        bufferBorderCanvas_->min_filter = bufferBorderCanvas_->mag_filter = 1;
        bufferBorderCanvas_->delete_imp_slaves();

        bufferCanvasElement_ = new VemoCanvasElement;
        bufferCanvasElement_->link(world_);
        centre(*bufferCanvasElement_);
        bufferCanvasElement_->set_canvas(canvas_.get());
        // Screen-fixed through overlayFlags; the explicit 64 x 64 size draws the whole 512-pixel
        // canvas scaled down.
        bufferCanvasElement_->x = 128.0f;
        bufferCanvasElement_->y = -128.0f;
        bufferCanvasElement_->z = overlayZ;
        bufferCanvasElement_->element_flags = overlayFlags;
        bufferCanvasElement_->canvas_flags |= vrx_CanvasElement_ExplicitSize;
        bufferCanvasElement_->width = bufferCanvasElement_->height = 64.0f;
        bufferCanvasElement_->hide(true);

        // A sub-element of the thumbnail, so it hides with it.
        bufferBorderElement_ = new VemoCanvasElement;
        // Linked to the thumbnail rather than the world, so it moves and hides with it.
        bufferBorderElement_->link(bufferCanvasElement_);
        centre(*bufferBorderElement_);
        bufferBorderElement_->set_canvas(bufferBorderCanvas_.get());
        bufferBorderElement_->x = bufferBorderElement_->y = bufferBorderElement_->z = 0.0f;
        bufferBorderElement_->canvas_flags |= vrx_CanvasElement_ExplicitSize;
        // 66 against the thumbnail's 64, both centred, leaves the stretched border one pixel wide
        // on each side.
        bufferBorderElement_->width = bufferBorderElement_->height = 66.0f;
        bufferBorderElement_->element_flags = overlayFlags;
    } catch (...) {
        delete world_;
        throw;
    }
}

ZarvoViewScene::~ZarvoViewScene() {
    // The world goes first, taking the elements that point at the canvases, so no element outlives
    // the canvas it shows.
    delete world_;
    target_.reset();
    canvas_.reset();
    crossCanvas_.reset();
    bufferBorderCanvas_.reset();
}

void ZarvoViewScene::drawCross(VemoCanvas& c) {
    // The lines stop at 31 and 32, the middle of the 64-pixel canvas, so the mark's corner falls
    // on the element's centre.
    c.create(64, 64, nullptr);
    c.fill(argb(0, 0, 0, 0), nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, allChannels);
    const VemoARGBColor white = argb(65535, 65535, 65535, 32767);
    const VemoARGBColor black = argb(0, 0, 0, 32767);
    c.draw_line(white, 31, 0, 31, 31, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    c.draw_line(white, 0, 31, 31, 31, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    c.draw_line(black, 32, 0, 32, 32, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
    c.draw_line(black, 0, 32, 32, 32, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
}

void ZarvoViewScene::drawBufferBorder(VemoCanvas& c) {
    c.create(2, 2, nullptr);
    static constexpr uint8_t bytes[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0x99, 0x99, 0x99, 0xFF,
                                          0x99, 0x99, 0x99, 0xFF, 0x4C, 0x4C, 0x4C, 0xFF};
    // The pixels are written only between lock and unlock; the 16 bytes are the four pixels of the
    // 2 x 2 canvas, 4 bytes each, copied as they stand.
    c.lock(2);
    std::memcpy(c.pixels, bytes, sizeof bytes);
    c.unlock();
}

void ZarvoViewScene::showOverlays(bool cross, bool buffer) {
    show(*crossCanvasElement_, cross);
    show(*bufferCanvasElement_, buffer);
}

void ZarvoViewScene::setViewSize(int32_t width, int32_t height) {
    VemoRect r{0, 0, width, height};
    viewport_->setbounds(&r);
}

void ZarvoViewScene::placeCamera(const ZarvoCamera& camera) {
    viewport_->x = camera.x;
    viewport_->y = camera.y;
    viewport_->z = camera.z;
    viewport_->anglex = camera.anglex;
    viewport_->angley = camera.angley;
    viewport_->anglez = camera.anglez;
}

void ZarvoViewScene::fillPickRequest(VemoPickRequest& request, float x, float y) {
    request.mode = vrx_Pick_Surface;
    request.flags = vrx_Pick_SurfaceHitsOnly;
    request.x = x;
    request.y = y;
    request.w = request.h = 0.5f;
    // Clearing the results lets one request be reused without keeping an earlier pick's hits.
    request.results.clear();
    request.nearest = VemoPickResult{};
}

std::optional<ZarvoTilePick> ZarvoViewScene::tilePickOf(const VemoPickRequest& request) const {
    const VemoPickResult& r = request.nearest;
    // A result without an element, without sub-results or whose first sub-result has no surface
    // hit gives nothing.
    if (r.kind != 1 || !r.element || r.sub_results.empty() || !r.sub_results[0].surface_hit) return std::nullopt;
    // A linear search over all span x span slots; slot [0][0] comes back as tile (-rings, -rings).
    for (int32_t i = 0; i < span; ++i)
        for (int32_t j = 0; j < span; ++j)
            if (tiles_[i][j] == r.element)
                return ZarvoTilePick{i - rings, j - rings, r.sub_results[0].u, r.sub_results[0].v};
    return std::nullopt;
}

// Any earlier target is deleted when the new one replaces it.
void ZarvoViewScene::setRenderTarget(std::unique_ptr<VemoRenderTarget> target) { target_ = std::move(target); }
