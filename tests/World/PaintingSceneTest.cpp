// The painting program's scene without a GPU: one world with a viewport as the camera and one
// perspective layer, 12 x 12 centred tiles that all show one 512 x 512 canvas at z 310, and two
// screen-fixed overlays (the centre mark and the tile's thumbnail with its border) that picks
// pass through. The frame draws every tile seen from the turned camera and the overlays in
// camera space; a pick under a point of the view finds the tile and the (u, v) where a dab goes,
// both through the frame clock and by rendering the viewport straight into a picking renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "Application/VemoWindow.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoFocus.h"
#include "World/VemoLayer.h"
#include "World/VemoPickRequest.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"
#include "ViewPortFixtures.h"
#include "fakes/FakeRenderTarget.h"
#include "fakes/GeometricViewportPick.h"
#include "fakes/RecordingRenderer.h"
#include "fakes/VemoFakeInputEngine.h"

namespace {

constexpr int grid = 12;           // tiles along x and along y
constexpr VemoLong tile_size = 512;  // the tile canvas is tile_size x tile_size
constexpr float tile_z = 310.0f;
constexpr float overlay_z = 308.0f;
constexpr VemoULong overlay_flags = vrx_Element_ScreenFixed | vrx_Element_NotPickable;  // 0x110

// The scene as the painting view sets it up. The canvases are members declared before the
// world, so the elements that hold them are gone before they are.
struct PaintingScene {
    PaintingScene() {
        world->set_input_engine(new VemoFakeInputEngine);

        viewport = new VemoViewPort(nullptr);
        viewport->link(world.get());
        viewport->x = viewport->y = viewport->z = 0.0f;

        layer = new VemoLayer;
        layer->link(world.get());
        layer->layer_flags = vrx_Layer_Enabled;  // no clears, no depth test or writes
        layer->projection_type = 3;
        layer->clear_color = VemoFARGBColor{{1.0f, 0.0f, 0.0f}, 1.0f};

        tile.create(tile_size, tile_size, nullptr);
        const VemoARGBColor opaque_black{{0, 0, 0}, 65535};
        tile.fill(opaque_black, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
        tile.min_filter = tile.mag_filter = 1;
        tile.delete_imp_slaves();

        for (int j = 0; j < grid; ++j)
            for (int i = 0; i < grid; ++i) {
                auto* e = new VemoCanvasElement;
                e->link(world.get());
                e->align_h = e->align_v = vrx_CanvasAlign_Centre;
                e->set_canvas(&tile);
                e->x = float(i * tile.width);
                e->y = float(j * tile.height);
                e->z = tile_z;
                tiles[i][j] = e;
            }

        // The centre mark: two half-lines from the top and left edges that meet in the middle,
        // white inside and black outside, on a transparent canvas.
        cross.create(64, 64, nullptr);
        cross.fill(VemoARGBColor{{0, 0, 0}, 0}, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
        const VemoARGBColor white{{65535, 65535, 65535}, 32767}, black{{0, 0, 0}, 32767};
        cross.draw_line(white, 31, 0, 31, 31, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
        cross.draw_line(white, 0, 31, 31, 31, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
        cross.draw_line(black, 32, 0, 32, 32, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
        cross.draw_line(black, 0, 32, 32, 32, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
        mark = new VemoCanvasElement;
        mark->link(world.get());
        mark->align_h = mark->align_v = vrx_CanvasAlign_Centre;
        mark->set_canvas(&cross);
        mark->x = mark->y = 0.0f;
        mark->z = overlay_z;
        mark->blend_src = vrx_BlendFunc_Src_Alpha;
        mark->blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
        mark->element_flags = overlay_flags;
        mark->hide(true);

        border.create(2, 2, nullptr);
        border.lock(2);
        const uint8_t border_bytes[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0x99, 0x99, 0x99, 0xFF,
                                          0x99, 0x99, 0x99, 0xFF, 0x4C, 0x4C, 0x4C, 0xFF};
        std::memcpy(border.pixels, border_bytes, sizeof border_bytes);
        border.unlock();
        border.min_filter = border.mag_filter = 1;
        border.delete_imp_slaves();

        thumbnail = new VemoCanvasElement;
        thumbnail->link(world.get());
        thumbnail->align_h = thumbnail->align_v = vrx_CanvasAlign_Centre;
        thumbnail->set_canvas(&tile);
        thumbnail->x = 128.0f;
        thumbnail->y = -128.0f;
        thumbnail->z = overlay_z;
        thumbnail->element_flags = overlay_flags;
        thumbnail->canvas_flags |= vrx_CanvasElement_ExplicitSize;
        thumbnail->width = thumbnail->height = 64.0f;
        thumbnail->hide(true);

        // A sub-element of the thumbnail, so it hides and moves with it.
        thumbnail_border = new VemoCanvasElement;
        thumbnail_border->link(thumbnail);
        thumbnail_border->align_h = thumbnail_border->align_v = vrx_CanvasAlign_Centre;
        thumbnail_border->set_canvas(&border);
        thumbnail_border->canvas_flags |= vrx_CanvasElement_ExplicitSize;
        thumbnail_border->width = thumbnail_border->height = 66.0f;
        thumbnail_border->element_flags = overlay_flags;
    }

    // Shows both overlays (whatever their hide counts) or hides them once more, as a frame does
    // for the palette's check boxes.
    void show_overlays(bool show) {
        for (VemoCanvasElement* e : {mark, thumbnail}) {
            if (!show) {
                e->hide(true);
            } else if (e->hide_count != 0) {
                e->hide_count = 1;
                e->hide(false);
            }
        }
    }

    VemoCanvas tile, cross, border;
    std::unique_ptr<VemoWorld> world = std::make_unique<VemoWorld>();
    VemoViewPort* viewport = nullptr;
    VemoLayer* layer = nullptr;
    VemoCanvasElement* tiles[grid][grid] = {};  // [i][j]: i along x, j along y
    VemoCanvasElement* mark = nullptr;
    VemoCanvasElement* thumbnail = nullptr;
    VemoCanvasElement* thumbnail_border = nullptr;
};

// A matrix for row vectors, in double, for the expected values.
using Expected = std::array<std::array<double, 4>, 4>;

Expected translation(double x, double y, double z) {
    Expected m{};
    for (int k = 0; k < 4; ++k) m[k][k] = 1.0;
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

// The matrix equals e entry by entry: the turn within float rounding, the translation within a
// few float steps of the scene's coordinates (one step is 2.4e-4 at 4096).
void expect_matrix(const VemoMatrix_4x4& got, const Expected& e, const std::string& what) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], e[r][c], r == 3 ? 1e-3 : 1e-6) << what << " [" << r << "][" << c << "]";
}

// One draw_surface call with the model-view set before it.
struct SurfaceDraw {
    const void* canvas;
    std::vector<double> numbers;  // x, y, z, width, height
    VemoMatrix_4x4 model_view;
};

std::vector<SurfaceDraw> surface_draws(const RecordingRenderer& rec) {
    std::vector<SurfaceDraw> out;
    VemoMatrix_4x4 model_view;
    for (const RecordedCall& c : rec.log) {
        if (c.op == "set_model_view") model_view = *c.matrix;
        if (c.op == "draw_surface") out.push_back({c.objects[0], c.numbers, model_view});
    }
    return out;
}

// Where a point of the view lies on the tiled plane, worked out from the camera alone.
struct TilePoint {
    int i, j;     // the tile
    double u, v;  // across the tile: u from its left edge, v from its top edge
};

class PaintingSceneTest : public ::testing::Test {
protected:
    // The camera: between the middle tiles, turned, as far from the tiles as zooming allows.
    static constexpr float camera_x = 2903.0f, camera_y = 2711.0f, camera_z = -2200.0f;
    static constexpr float camera_turn = -0.6f;  // anglez, radians
    static constexpr VemoLong view_w = 800, view_h = 700;

    void SetUp() override {
        reset_world_statics();
        renderer = std::make_unique<VemoRenderer>(nullptr, nullptr, 0);
        window = new VemoWindow(nullptr);
        window->width = view_w;
        window->height = view_h;
        window->engine_links.push_back(
            VemoWin2Engine{nullptr, renderer.get(), new FakeRenderTarget(renderer.get())});
        VemoSupervisor::main_supervisor = nullptr;

        scene = std::make_unique<PaintingScene>();
        scene->viewport->link_window(window);
        scene->viewport->x = camera_x;
        scene->viewport->y = camera_y;
        scene->viewport->z = camera_z;
        scene->viewport->anglez = camera_turn;
    }
    void TearDown() override {
        scene.reset();
        delete window;
        renderer.reset();
        reset_world_statics();
    }

    // What a frame does before it draws: the overlays, the bounds of the view, one world update.
    void prepare_frame(bool overlays) {
        scene->show_overlays(overlays);
        VemoRect bounds{0, 0, view_w, view_h};
        scene->viewport->setbounds(&bounds);
        scene->world->update_logic();
    }

    // Where a world point lands in the camera's space: moved by the camera's position, then
    // turned back by the camera's turn about z.
    static Expected camera_of_tile(double x, double y, double z) {
        const double c = std::cos(double(camera_turn)), s = std::sin(double(camera_turn));
        const double dx = x - camera_x, dy = y - camera_y;
        Expected m{};
        m[0][0] = c;
        m[0][1] = s;
        m[1][0] = -s;
        m[1][1] = c;
        m[2][2] = 1.0;
        m[3][0] = dx * c - dy * s;
        m[3][1] = dx * s + dy * c;
        m[3][2] = z - camera_z;
        m[3][3] = 1.0;
        return m;
    }

    // The tile and (u, v) under a point of the view (pixels from its top left). The layer's
    // vertical field of view of 60 degrees spans the view's height: at distance d the view
    // shows 2 d tan(30 degrees) of height, and of width in proportion. The tiles face the
    // camera squarely (it turns about z only), so they all lie at one distance.
    static TilePoint tile_under(double px, double py) {
        const double d = tile_z - camera_z;
        const double half_h = d * std::tan(std::numbers::pi / 6.0);
        const double half_w = half_h * double(view_w) / double(view_h);
        const double cx = (px - view_w / 2.0) / (view_w / 2.0) * half_w;
        const double cy = (view_h / 2.0 - py) / (view_h / 2.0) * half_h;  // y up
        // Back into the world: undo the camera's turn, then its position.
        const double c = std::cos(double(camera_turn)), s = std::sin(double(camera_turn));
        const double wx = camera_x + cx * c + cy * s;
        const double wy = camera_y - cx * s + cy * c;
        // Tile (i, j) is centred on (i, j) x 512; its canvas's first row is at its top.
        TilePoint t;
        t.i = int(std::lround(wx / tile_size));
        t.j = int(std::lround(wy / tile_size));
        t.u = (wx - (t.i * tile_size - tile_size / 2.0)) / tile_size;
        t.v = ((t.j * tile_size + tile_size / 2.0) - wy) / tile_size;
        return t;
    }

    static VemoPickRequest point_pick(float x, float y) {
        VemoPickRequest r;
        r.mode = vrx_Pick_Surface;
        r.flags = vrx_Pick_SurfaceHitsOnly;
        r.x = x;
        r.y = y;
        r.w = r.h = 0.5f;
        return r;
    }

    FakeRenderPort* port() const {
        return static_cast<FakeRenderPort*>(scene->viewport->render_ports.front());
    }

    // The pick found tile t at its (u, v): within a tenth of a texel.
    void expect_tile_hit(const VemoPickRequest& r, const TilePoint& t, const std::string& what) {
        ASSERT_EQ(r.nearest.kind, 1) << what;
        EXPECT_EQ(r.nearest.element, scene->tiles[t.i][t.j]) << what << ": tile " << t.i << ", " << t.j;
        EXPECT_EQ(r.nearest.canvas, &scene->tile) << what;
        EXPECT_EQ(r.nearest.viewport, scene->viewport) << what;
        ASSERT_EQ(r.nearest.sub_results.size(), 1u) << what;
        const VemoPickSubResult& sub = r.nearest.sub_results[0];
        EXPECT_TRUE(sub.surface_hit) << what;
        EXPECT_NEAR(sub.u * tile_size, t.u * tile_size, 0.1) << what;
        EXPECT_NEAR(sub.v * tile_size, t.v * tile_size, 0.1) << what;
        // Only the one tile lies under half a pixel away from its edges; the overlays draw nothing.
        ASSERT_EQ(r.results.size(), 1u) << what;
    }

    std::unique_ptr<VemoRenderer> renderer;
    VemoWindow* window = nullptr;
    std::unique_ptr<PaintingScene> scene;
};

// Points of the view: its centre, under the centre mark; one under the thumbnail; one under no
// overlay near the top left corner.
struct ViewPoint {
    const char* name;
    float x, y;
};
constexpr ViewPoint view_points[] = {
    {"centre, under the mark", 400.0f, 350.0f},
    {"under the thumbnail", 630.0f, 580.0f},
    {"top left", 37.0f, 61.0f},
};

TEST_F(PaintingSceneTest, EveryTileIsDrawnFromTheCameraAndTheOverlaysInCameraSpace) {
    prepare_frame(true);
    RecordingRenderer rec;
    scene->viewport->render_viewport(&rec);

    const std::vector<SurfaceDraw> draws = surface_draws(rec);
    ASSERT_EQ(draws.size(), size_t(grid * grid + 3));
    // The tiles in the order they were made: rows of i within j; each centred on its position.
    for (int j = 0; j < grid; ++j)
        for (int i = 0; i < grid; ++i) {
            const SurfaceDraw& d = draws[size_t(j * grid + i)];
            const std::string what = "tile " + std::to_string(i) + ", " + std::to_string(j);
            EXPECT_EQ(d.canvas, &scene->tile) << what;
            EXPECT_EQ(d.numbers, (std::vector<double>{-256, -256, 0, 512, 512})) << what;
            expect_matrix(d.model_view, camera_of_tile(i * 512.0, j * 512.0, tile_z), what);
        }
    // The overlays sit in camera space, whatever the camera: the mark, then the thumbnail's
    // border (a sub-element, drawn before its parent) and the thumbnail squeezed to 64 units.
    const SurfaceDraw& mark = draws[144];
    EXPECT_EQ(mark.canvas, &scene->cross);
    EXPECT_EQ(mark.numbers, (std::vector<double>{-32, -32, 0, 64, 64}));
    expect_matrix(mark.model_view, translation(0, 0, overlay_z), "mark");
    const SurfaceDraw& border = draws[145];
    EXPECT_EQ(border.canvas, &scene->border);
    EXPECT_EQ(border.numbers, (std::vector<double>{-33, -33, 0, 66, 66}));
    expect_matrix(border.model_view, translation(128, -128, overlay_z), "border");
    const SurfaceDraw& thumb = draws[146];
    EXPECT_EQ(thumb.canvas, &scene->tile);
    EXPECT_EQ(thumb.numbers, (std::vector<double>{-32, -32, 0, 64, 64}));
    expect_matrix(thumb.model_view, translation(128, -128, overlay_z), "thumbnail");

    // Only the mark blends; no clear is issued and the projection is set once.
    EXPECT_EQ(rec.ops({"set_blend_func"}).size(), 1u);
    for (const RecordedCall& c : rec.log)
        if (c.op == "set_blend_func") {
            EXPECT_EQ(c.numbers, (std::vector<double>{vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha}));
        }
    EXPECT_TRUE(rec.ops({"clear_all_buffers", "clear_colorbuffer", "clear_zbuffer"}).empty());
    EXPECT_EQ(rec.ops({"set_projection"}).size(), 1u);
}

TEST_F(PaintingSceneTest, WithTheOverlaysHiddenOnlyTheTilesAreDrawn) {
    prepare_frame(false);
    RecordingRenderer rec;
    scene->viewport->render_viewport(&rec);
    const std::vector<SurfaceDraw> draws = surface_draws(rec);
    ASSERT_EQ(draws.size(), size_t(grid * grid));
    for (const SurfaceDraw& d : draws) EXPECT_EQ(d.canvas, &scene->tile);
    // Hidden twice, they show again at once when the check box comes on.
    prepare_frame(true);
    RecordingRenderer again;
    scene->viewport->render_viewport(&again);
    EXPECT_EQ(surface_draws(again).size(), size_t(grid * grid + 3));
}

TEST_F(PaintingSceneTest, APickThroughTheFrameClockFindsTheTileAndItsPointThroughTheOverlays) {
    prepare_frame(true);
    for (const ViewPoint& p : view_points) {
        const TilePoint t = tile_under(p.x, p.y);
        // The points are chosen away from tile edges, so a half-pixel pick meets one tile.
        ASSERT_GT(std::min(t.u, t.v), 0.01) << p.name;
        ASSERT_LT(std::max(t.u, t.v), 0.99) << p.name;

        port()->recorder.log.clear();
        port()->recorder.pick_hits_mode = RecordingRenderer::PickHits::Geometric;
        VemoPickRequest r = point_pick(p.x, p.y);
        scene->viewport->pick(r);
        expect_tile_hit(r, t, p.name);
        // The pick frame drew tiles only, and only the few near the point: the overlays are not
        // pickable and the tiles away from the point skip the selection.
        const std::vector<SurfaceDraw> draws = surface_draws(port()->recorder);
        EXPECT_GE(draws.size(), 1u) << p.name;
        EXPECT_LE(draws.size(), 4u) << p.name;
        for (const SurfaceDraw& d : draws) EXPECT_EQ(d.canvas, &scene->tile) << p.name;
    }
    EXPECT_EQ(VemoAnimPeriodical::picking_mode, nullptr);
    EXPECT_EQ(scene->viewport->pick_request, nullptr);
}

TEST_F(PaintingSceneTest, APickByRenderingTheViewportFindsTheSameTileAndPoint) {
    prepare_frame(true);
    for (const ViewPoint& p : view_points) {
        VemoPickRequest r = point_pick(p.x, p.y);
        geometric_pick_viewport(scene->viewport, &r);
        expect_tile_hit(r, tile_under(p.x, p.y), p.name);
    }
}

TEST_F(PaintingSceneTest, TheOverlaysLieUnderTheirPointsAndOnlyTheirFlagLetsThePickThrough) {
    prepare_frame(true);
    // Made pickable (still screen-fixed), each overlay is nearer than the tiles and wins.
    scene->mark->element_flags = vrx_Element_ScreenFixed;
    scene->thumbnail->element_flags = vrx_Element_ScreenFixed;
    const std::pair<const ViewPoint*, VemoCanvasElement*> cases[] = {
        {&view_points[0], scene->mark},
        {&view_points[1], scene->thumbnail},
    };
    for (const auto& [p, overlay] : cases) {
        VemoPickRequest r = point_pick(p->x, p->y);
        geometric_pick_viewport(scene->viewport, &r);
        EXPECT_EQ(r.nearest.element, overlay) << p->name;
        EXPECT_EQ(r.results.size(), 2u) << p->name;  // the overlay and the tile under it
    }
    // The point near the corner lies under no overlay.
    VemoPickRequest r = point_pick(view_points[2].x, view_points[2].y);
    geometric_pick_viewport(scene->viewport, &r);
    expect_tile_hit(r, tile_under(view_points[2].x, view_points[2].y), view_points[2].name);
}

}  // namespace
