// ZarvoViewScene: the engine scene of one painting view: a world with one layer, the viewport
// that serves as its camera, the 512 x 512 tile canvas shown by 12 x 12 tile elements side by
// side (and rings of further tiles around them, so that the plane fills the view), and two screen-fixed overlays (the centre mark and a thumbnail of the tile with its
// border). It owns the view's render target too, so that one teardown deletes everything in
// the order the OpenGL objects need.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/ZarvoPainting.h"
#include "core/ZarvoViewMotion.h"

class VemoCanvas;
class VemoCanvasElement;
class VemoLayer;
class VemoPickRequest;
class VemoRenderTarget;
class VemoViewPort;
class VemoWorld;

class ZarvoViewScene {
public:
    static constexpr int32_t grid = ZarvoViewMotion::gridSize;
    static constexpr int32_t rings = ZarvoViewMotion::outerRings;
    static constexpr int32_t span = ZarvoViewMotion::planeSpan;
    static constexpr int32_t tileSide = 512;
    static constexpr float tilesZ = ZarvoViewMotion::tilesZ;
    static constexpr float overlayZ = 308.0f;
    // Screen-fixed and not pickable: the overlays stay put and picks pass through them.
    static constexpr uint32_t overlayFlags = 0x110;

    // Builds the whole scene: world (with an input engine from the engine factory, which reads
    // the installed event source), viewport at the origin, layer, canvases and elements. The
    // overlays start hidden. Needs no OpenGL context.
    ZarvoViewScene();
    // Deletes the world with everything in it, then the render target, then the canvases.
    // Whoever deletes a scene with a render target makes its context current first.
    ~ZarvoViewScene();
    ZarvoViewScene(const ZarvoViewScene&) = delete;
    ZarvoViewScene& operator=(const ZarvoViewScene&) = delete;

    // The mark: transparent, with a white line down from the top and across from the left to
    // (31, 31), and a black one just outside them to (32, 32), both at half alpha.
    static void drawCross(VemoCanvas& canvas);
    // The thumbnail's 2 x 2 border: white, two greys and a dark grey.
    static void drawBufferBorder(VemoCanvas& canvas);

    // Shows or hides the overlays as the palette's check boxes say. Hiding adds to an element's
    // hide count only while it is shown, so a long run with a box off never grows the count.
    void showOverlays(bool cross, bool buffer);
    // The viewport's rectangle: the view's size in device pixels.
    void setViewSize(int32_t width, int32_t height);
    // Puts the camera's values on the viewport.
    void placeCamera(const ZarvoCamera& camera);

    // A pick of the tile under a view-local point (device pixels, y down): surface mode, only
    // hits with a surface point, half a pixel wide.
    static void fillPickRequest(VemoPickRequest& request, float x, float y);
    // The tile and surface point a served pick found; nothing unless its nearest result is one
    // of this scene's tiles with a surface point.
    std::optional<ZarvoTilePick> tilePickOf(const VemoPickRequest& request) const;

    // The tile element [i][j] (i along world x, j along world y), i and j from -rings to
    // grid - 1 + rings; the grid's own tiles are those from 0 to grid - 1.
    VemoCanvasElement* tile(int32_t i, int32_t j) const { return tiles_[i + rings][j + rings]; }

    VemoWorld* world() const { return world_; }
    VemoViewPort* viewport() const { return viewport_; }
    VemoLayer* layer() const { return layer_; }
    VemoCanvas* canvas() const { return canvas_.get(); }
    VemoCanvas* crossCanvas() const { return crossCanvas_.get(); }
    VemoCanvas* bufferBorderCanvas() const { return bufferBorderCanvas_.get(); }
    VemoCanvasElement* crossCanvasElement() const { return crossCanvasElement_; }
    VemoCanvasElement* bufferCanvasElement() const { return bufferCanvasElement_; }
    VemoCanvasElement* bufferBorderElement() const { return bufferBorderElement_; }

    // The render target, owned from here on (deleted after the world, before the canvases).
    void setRenderTarget(std::unique_ptr<VemoRenderTarget> target);
    VemoRenderTarget* renderTarget() const { return target_.get(); }

private:
    // Owned; the world owns viewport, layer and every element.
    VemoWorld* world_ = nullptr;
    VemoViewPort* viewport_ = nullptr;
    VemoLayer* layer_ = nullptr;
    VemoCanvasElement* tiles_[span][span] = {};
    VemoCanvasElement* crossCanvasElement_ = nullptr;
    VemoCanvasElement* bufferCanvasElement_ = nullptr;
    VemoCanvasElement* bufferBorderElement_ = nullptr;
    std::unique_ptr<VemoRenderTarget> target_;
    std::unique_ptr<VemoCanvas> canvas_;
    std::unique_ptr<VemoCanvas> crossCanvas_;
    std::unique_ptr<VemoCanvas> bufferBorderCanvas_;
};
