#include "core/ZarvoViewScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Graphics/Canvas/VemoCanvas.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoLayer.h"
#include "World/VemoPickRequest.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"
#include "fakes/GeometricViewportPick.h"

namespace {
std::vector<uint8_t> pixelBytes(VemoCanvas& c) {
    c.lock(1);
    std::vector<uint8_t> out(size_t(c.width) * size_t(c.height) * 4);
    std::memcpy(out.data(), c.pixels, out.size());
    c.unlock();
    return out;
}

void setPixel(std::vector<uint8_t>& bytes, int width, int x, int y, uint32_t rgba) {
    uint8_t* p = bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    p[0] = uint8_t(rgba >> 24);
    p[1] = uint8_t(rgba >> 16);
    p[2] = uint8_t(rgba >> 8);
    p[3] = uint8_t(rgba);
}
}  // namespace

TEST(ZarvoViewScene, TheTilesAllShowTheOneBlackCanvas) {
    ZarvoViewScene scene;
    VemoCanvas* canvas = scene.canvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->width, 512);
    EXPECT_EQ(canvas->height, 512);
    EXPECT_EQ(canvas->min_filter, 1);
    EXPECT_EQ(canvas->mag_filter, 1);
    const std::vector<uint8_t> bytes = pixelBytes(*canvas);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        ASSERT_EQ(bytes[i] | bytes[i + 1] | bytes[i + 2], 0) << i;
        ASSERT_EQ(bytes[i + 3], 0xFF) << i;
    }

    // The tile (i, j) shows the canvas centred at its place in the grid.
    const auto expect_in_place = [&](const VemoCanvasElement* t, int i, int j) {
        EXPECT_EQ(t->canvas, canvas);
        EXPECT_EQ(t->x, float(i * 512));
        EXPECT_EQ(t->y, float(j * 512));
        EXPECT_EQ(t->z, 310.0f);
        EXPECT_EQ(t->align_h, vrx_CanvasAlign_Centre);
        EXPECT_EQ(t->align_v, vrx_CanvasAlign_Centre);
        EXPECT_EQ(t->element_flags, 0u);
    };
    int tiles = 0;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j) {
            VemoCanvasElement* t = scene.tile(i, j);
            ASSERT_NE(t, nullptr);
            ++tiles;
            expect_in_place(t, i, j);
            EXPECT_EQ(t->blend_src, vrx_BlendFunc_One);
            EXPECT_EQ(t->blend_dest, vrx_BlendFunc_Zero);
            EXPECT_EQ(t->hide_count, 0);
            EXPECT_EQ(t->its_world, scene.world());
        }
    EXPECT_EQ(tiles, 144);
    // Rings of tiles around the grid show the canvas too, each in its place.
    int ringTiles = 0;
    for (int i = -5; i < 17; ++i)
        for (int j = -5; j < 17; ++j) {
            if (i >= 0 && i < 12 && j >= 0 && j < 12) continue;
            VemoCanvasElement* t = scene.tile(i, j);
            ASSERT_NE(t, nullptr);
            ++ringTiles;
            expect_in_place(t, i, j);
        }
    EXPECT_EQ(ringTiles, 22 * 22 - 144);
    // Tiles, mark and thumbnail are the world's top-level elements; the viewport too.
    EXPECT_EQ(scene.world()->elements.size(), 22u * 22u + 2u + 1u);
    // Every tile holds one lock on the canvas, and so does the thumbnail.
    EXPECT_EQ(canvas->db_locked_count, 22 * 22 + 1);
}

TEST(ZarvoViewScene, WorldLayerAndCamera) {
    ZarvoViewScene scene;
    ASSERT_NE(scene.world(), nullptr);
    EXPECT_NE(scene.world()->input_engine, nullptr);
    VemoLayer* layer = scene.layer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->its_world, scene.world());
    EXPECT_EQ(layer->layer_flags, 4u);
    EXPECT_EQ(layer->projection_type, 3);
    EXPECT_EQ(layer->clear_color.red, 1.0f);
    EXPECT_EQ(layer->clear_color.green, 0.0f);
    EXPECT_EQ(layer->clear_color.alpha, 1.0f);
    VemoViewPort* vp = scene.viewport();
    ASSERT_NE(vp, nullptr);
    EXPECT_EQ(vp->its_world, scene.world());
    EXPECT_EQ(vp->x, 0.0f);
    EXPECT_EQ(vp->y, 0.0f);
    EXPECT_EQ(vp->z, 0.0f);

    scene.setViewSize(300, 200);
    EXPECT_EQ(vp->bounds.right, 300);
    EXPECT_EQ(vp->bounds.bottom, 200);
    scene.placeCamera(ZarvoCamera{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(vp->x, 1.0f);
    EXPECT_EQ(vp->z, 3.0f);
    EXPECT_EQ(vp->anglex, 4.0f);
    EXPECT_EQ(vp->anglez, 6.0f);
}

TEST(ZarvoViewScene, OverlaysAreScreenFixedUnpickableAndHidden) {
    ZarvoViewScene scene;
    VemoCanvasElement* cross = scene.crossCanvasElement();
    VemoCanvasElement* thumb = scene.bufferCanvasElement();
    VemoCanvasElement* border = scene.bufferBorderElement();
    for (VemoCanvasElement* e : {cross, thumb, border}) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->element_flags, 0x110u);
        EXPECT_EQ(e->align_h, vrx_CanvasAlign_Centre);
        EXPECT_EQ(e->align_v, vrx_CanvasAlign_Centre);
    }
    EXPECT_EQ(cross->hide_count, 1);
    EXPECT_EQ(thumb->hide_count, 1);
    EXPECT_EQ(border->hide_count, 0);  // hides with the thumbnail, its super-element
    EXPECT_EQ(border->its_superelement, thumb);

    EXPECT_EQ(cross->canvas, scene.crossCanvas());
    EXPECT_EQ(cross->x, 0.0f);
    EXPECT_EQ(cross->y, 0.0f);
    EXPECT_EQ(cross->z, 308.0f);
    EXPECT_EQ(cross->blend_src, vrx_BlendFunc_Src_Alpha);
    EXPECT_EQ(cross->blend_dest, vrx_BlendFunc_Inv_Src_Alpha);
    EXPECT_EQ(cross->canvas_flags & vrx_CanvasElement_ExplicitSize, 0);

    EXPECT_EQ(thumb->canvas, scene.canvas());
    EXPECT_EQ(thumb->x, 128.0f);
    EXPECT_EQ(thumb->y, -128.0f);
    EXPECT_EQ(thumb->z, 308.0f);
    EXPECT_EQ(thumb->canvas_flags & vrx_CanvasElement_ExplicitSize, vrx_CanvasElement_ExplicitSize);
    EXPECT_EQ(thumb->width, 64.0f);
    EXPECT_EQ(thumb->height, 64.0f);
    EXPECT_EQ(thumb->blend_src, vrx_BlendFunc_One);
    EXPECT_EQ(thumb->blend_dest, vrx_BlendFunc_Zero);

    EXPECT_EQ(border->canvas, scene.bufferBorderCanvas());
    EXPECT_EQ(border->x, 0.0f);
    EXPECT_EQ(border->y, 0.0f);
    EXPECT_EQ(border->z, 0.0f);
    EXPECT_EQ(border->width, 66.0f);
    EXPECT_EQ(border->height, 66.0f);
    EXPECT_EQ(border->canvas_flags & vrx_CanvasElement_ExplicitSize, vrx_CanvasElement_ExplicitSize);
    EXPECT_EQ(scene.bufferBorderCanvas()->min_filter, 1);
    EXPECT_EQ(scene.bufferBorderCanvas()->mag_filter, 1);
}

TEST(ZarvoViewScene, CrossAndBorderCanvasesByteExact) {
    ZarvoViewScene scene;
    // The mark: transparent but for a white half-line down from the top and one across from
    // the left, meeting at (31, 31), and a black pair just outside them meeting at (32, 32).
    std::vector<uint8_t> cross(64 * 64 * 4, 0);
    for (int k = 0; k <= 31; ++k) {
        setPixel(cross, 64, 31, k, 0xFFFFFF7F);
        setPixel(cross, 64, k, 31, 0xFFFFFF7F);
    }
    for (int k = 0; k <= 32; ++k) {
        setPixel(cross, 64, 32, k, 0x0000007F);
        setPixel(cross, 64, k, 32, 0x0000007F);
    }
    ASSERT_EQ(scene.crossCanvas()->width, 64);
    ASSERT_EQ(scene.crossCanvas()->height, 64);
    EXPECT_EQ(pixelBytes(*scene.crossCanvas()), cross);

    ASSERT_EQ(scene.bufferBorderCanvas()->width, 2);
    EXPECT_EQ(pixelBytes(*scene.bufferBorderCanvas()),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x99, 0x99, 0x99, 0xFF, 0x99, 0x99, 0x99, 0xFF, 0x4C,
                                    0x4C, 0x4C, 0xFF}));
}

TEST(ZarvoViewScene, OverlaysHideOnlyWhenShown) {
    ZarvoViewScene scene;
    VemoCanvasElement* cross = scene.crossCanvasElement();
    VemoCanvasElement* thumb = scene.bufferCanvasElement();
    // Box off for a long run: the count stays at 1 instead of growing every frame.
    for (int frame = 0; frame < 1000; ++frame) scene.showOverlays(false, false);
    EXPECT_EQ(cross->hide_count, 1);
    EXPECT_EQ(thumb->hide_count, 1);
    scene.showOverlays(true, false);
    EXPECT_EQ(cross->hide_count, 0);
    EXPECT_EQ(thumb->hide_count, 1);
    scene.showOverlays(true, true);
    scene.showOverlays(true, true);
    EXPECT_EQ(cross->hide_count, 0);
    EXPECT_EQ(thumb->hide_count, 0);
    // Hidden by something else many times over: showing resets the count first.
    cross->hide_count = 7;
    scene.showOverlays(true, true);
    EXPECT_EQ(cross->hide_count, 0);
    scene.showOverlays(false, true);
    scene.showOverlays(false, true);
    EXPECT_EQ(cross->hide_count, 1);
}

TEST(ZarvoViewScene, PickRequestIsASurfacePickOfHalfAPixel) {
    VemoPickRequest r;
    r.results.resize(3);
    r.nearest.kind = 1;
    ZarvoViewScene::fillPickRequest(r, 12.5f, 40.0f);
    EXPECT_EQ(r.mode, vrx_Pick_Surface);
    EXPECT_EQ(r.flags, vrx_Pick_SurfaceHitsOnly);
    EXPECT_EQ(r.x, 12.5f);
    EXPECT_EQ(r.y, 40.0f);
    EXPECT_EQ(r.w, 0.5f);
    EXPECT_EQ(r.h, 0.5f);
    EXPECT_TRUE(r.results.empty());
    EXPECT_EQ(r.nearest.kind, 0);
}

TEST(ZarvoViewScene, TilePickNeedsOneOfItsTilesWithASurfacePoint) {
    ZarvoViewScene scene;
    VemoPickRequest r;
    EXPECT_FALSE(scene.tilePickOf(r).has_value());  // nothing hit
    r.nearest.kind = 1;
    r.nearest.element = scene.tile(3, 7);
    EXPECT_FALSE(scene.tilePickOf(r).has_value());  // no sub-result
    VemoPickSubResult s;
    s.u = 0.25f;
    s.v = 0.75f;
    r.nearest.sub_results.push_back(s);
    EXPECT_FALSE(scene.tilePickOf(r).has_value());  // no surface point
    r.nearest.sub_results[0].surface_hit = true;
    const auto hit = scene.tilePickOf(r);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->column, 3);
    EXPECT_EQ(hit->row, 7);
    EXPECT_EQ(hit->u, 0.25f);
    EXPECT_EQ(hit->v, 0.75f);
    r.nearest.element = scene.crossCanvasElement();  // not a tile
    EXPECT_FALSE(scene.tilePickOf(r).has_value());
}

// Picking through the viewport finds the tile under the point: the view's centre shows the
// camera's position on the plane, and a point off the centre lies that many pixels times the
// world size of a pixel away (rows of the canvas grow downward while world y grows upward).
TEST(ZarvoViewScene, PickThroughTheViewportFindsTheTileTheCameraShows) {
    ZarvoViewScene scene;
    scene.setViewSize(512, 512);
    scene.world()->update_logic();  // the tiles centre themselves
    ZarvoViewMotion motion;
    motion.camera = ZarvoCamera{2600.0f, 2900.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    scene.placeCamera(motion.camera);
    const float f = motion.findViewWorldFactor();
    EXPECT_NEAR(f, 2.0 * 310.0 * std::tan(1.0471977 / 2) / 512.0, 1e-5);
    for (const auto& [px, py] : {std::pair{256.0f, 256.0f}, {100.0f, 300.0f}, {500.0f, 20.0f}}) {
        SCOPED_TRACE(testing::Message() << px << ", " << py);
        VemoPickRequest r;
        ZarvoViewScene::fillPickRequest(r, px, py);
        geometric_pick_viewport(scene.viewport(), &r);
        const auto hit = scene.tilePickOf(r);
        ASSERT_TRUE(hit.has_value());
        const double wx = 2600.0 + (px - 256.0) * f;
        const double wy = 2900.0 - (py - 256.0) * f;
        const int column = int(std::floor((wx + 256.0) / 512.0));
        const int row = int(std::floor((wy + 256.0) / 512.0));
        EXPECT_EQ(hit->column, column);
        EXPECT_EQ(hit->row, row);
        EXPECT_NEAR(hit->u * 512.0, wx - column * 512.0 + 256.0, 1.0);
        EXPECT_NEAR(hit->v * 512.0, row * 512.0 + 256.0 - wy, 1.0);
    }
}

// From the farthest zoom, a wide view, a tall one and a turned one still show the plane in every
// corner, wherever realignment left the camera: the pick finds a tile under each corner pixel.
TEST(ZarvoViewScene, TheFarthestZoomShowsThePlaneInEveryCorner) {
    struct Case {
        const char* view;
        int32_t w, h;
        float anglez;
    };
    const Case cases[] = {{"16:9 turned 45 degrees", 1600, 900, 0.7853982f},
                          {"2:1 unturned", 1024, 512, 0.0f},
                          {"3:1 turned 30 degrees", 1500, 500, 0.5235988f},
                          {"1:3 turned -60 degrees", 300, 900, -1.0471976f},
                          {"32:9 turned 74 degrees", 3200, 900, 1.2915436f}};
    ZarvoViewScene scene;
    scene.world()->update_logic();
    for (const Case& c : cases) {
        scene.setViewSize(c.w, c.h);
        // The ends of the range realignment keeps the camera in.
        for (const float x : {2560.0f, 3072.0f})
            for (const float y : {2560.0f, 3072.0f}) {
                scene.placeCamera(ZarvoCamera{x, y, -2200.0f, 0.0f, 0.0f, c.anglez});
                for (const auto& [px, py] : {std::pair{0.5f, 0.5f}, {float(c.w) - 0.5f, 0.5f},
                                             {0.5f, float(c.h) - 0.5f}, {float(c.w) - 0.5f, float(c.h) - 0.5f}}) {
                    VemoPickRequest r;
                    ZarvoViewScene::fillPickRequest(r, px, py);
                    geometric_pick_viewport(scene.viewport(), &r);
                    EXPECT_TRUE(scene.tilePickOf(r).has_value())
                        << c.view << ", camera (" << x << ", " << y << "), pixel (" << px << ", " << py << ")";
                }
            }
    }
}
