#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ElementRecordBytes.h"
#include "ErrorIdOf.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/StreamBytes.h"
#include "World/VemoCanvasElement.h"
#include "World/VemoPickRequest.h"
#include "World/VemoViewPort.h"
#include "WorldFixtures.h"
#include "fakes/FailingMemStream.h"
#include "fakes/GeometricViewportPick.h"
#include "fakes/RecordingRenderer.h"

namespace {
using M4 = VemoMatrix_4x4;

// A canvas of w by h pixels whose alpha bytes (at memory index alpha_at of each pixel) are 255
// where opaque(column, row) holds and 0 elsewhere; the other bytes are 0x11.
template <class Opaque>
void paint_alpha(VemoCanvas& c, VemoLong w, VemoLong h, int alpha_at, Opaque opaque) {
    c.create(w, h, nullptr);
    c.lock(2);
    auto* bytes = reinterpret_cast<uint8_t*>(c.pixels);
    for (VemoLong row = 0; row < h; ++row)
        for (VemoLong col = 0; col < w; ++col) {
            uint8_t px[4] = {0x11, 0x11, 0x11, 0x11};
            px[alpha_at] = opaque(col, row) ? 255 : 0;
            std::memcpy(bytes + (size_t(row) * size_t(w) + size_t(col)) * 4, px, 4);
        }
    c.unlock();
}

// Draws the element once through the render traversal, as a layer's first pass does.
void draw_once(VemoElement& e, VemoRendererInterface* ri, const M4& proj = M4::identity()) {
    VemoRenderHTransform h;
    e.compute_hxform(h, h);
    e.render(ri, h, M4::identity(), proj, VemoLightList{}, nullptr, 0);
}

const RecordedCall* first_call(const RecordingRenderer& rec, const std::string& op) {
    for (const auto& c : rec.log)
        if (c.op == op) return &c;
    return nullptr;
}

M4 scale_translate(float s, float tx, float ty) {
    M4 m = M4::identity();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    m.m[3][0] = tx;
    m.m[3][1] = ty;
    m.hint = vrx_Matrix_ScaleTranslate;
    return m;
}
}  // namespace

// ---- fields, canvas lock, size and alignment ----

TEST(CanvasElement, ConstructorAndResetDefaults) {
    VemoCanvasElement e;
    EXPECT_EQ(e.db_get_type(), vrf_fourcc("Ecan"));
    EXPECT_EQ(e.canvas, nullptr);
    EXPECT_EQ(e.element_flags, 0u);  // as the element constructor leaves them
    EXPECT_EQ(e.width, 64.0f);
    EXPECT_EQ(e.height, 64.0f);
    EXPECT_EQ(e.blend_src, vrx_BlendFunc_One);
    EXPECT_EQ(e.blend_dest, vrx_BlendFunc_Zero);

    VemoCanvas c;
    e.set_canvas(&c);
    e.color = VemoFARGBColor{{0.1f, 0.2f, 0.3f}, 0.4f};
    e.offset_x = e.offset_y = e.offset_z = 5.0f;
    e.width = e.height = 7.0f;
    e.blend_src = e.blend_dest = vrx_BlendFunc_Src_Alpha;
    e.align_h = e.align_v = 3;
    e.canvas_flags = 1;
    e.element_flags = 0x30;
    e.its_id = 9;
    e.reset();
    EXPECT_EQ(e.canvas, nullptr);
    EXPECT_EQ(c.db_locked_count, 0);
    EXPECT_EQ(e.element_flags, 0x400u);
    EXPECT_EQ(e.its_id, 0);
    EXPECT_EQ(e.color.red, 1.0f);
    EXPECT_EQ(e.color.green, 1.0f);
    EXPECT_EQ(e.color.blue, 1.0f);
    EXPECT_EQ(e.color.alpha, 1.0f);
    EXPECT_EQ(e.offset_x, 0.0f);
    EXPECT_EQ(e.offset_y, 0.0f);
    EXPECT_EQ(e.offset_z, 0.0f);
    EXPECT_EQ(e.width, 64.0f);
    EXPECT_EQ(e.height, 64.0f);
    EXPECT_EQ(e.blend_src, vrx_BlendFunc_One);
    EXPECT_EQ(e.blend_dest, vrx_BlendFunc_Zero);
    EXPECT_EQ(e.align_h, 0);
    EXPECT_EQ(e.align_v, 0);
    EXPECT_EQ(e.canvas_flags, 0);
}

TEST(CanvasElement, HoldsOneDatabaseLockOnItsCanvas) {
    VemoCanvas a, b;
    {
        VemoCanvasElement e;
        e.set_canvas(&a);
        EXPECT_EQ(a.db_locked_count, 1);
        e.set_canvas(&a);  // the same canvas again keeps one lock
        EXPECT_EQ(a.db_locked_count, 1);
        e.set_canvas(&b);
        EXPECT_EQ(a.db_locked_count, 0);
        EXPECT_EQ(b.db_locked_count, 1);
        e.set_canvas(nullptr);
        EXPECT_EQ(b.db_locked_count, 0);
        e.set_canvas(&b);
        e.db_release_links();  // a database closing lets the element drop its canvas first
        EXPECT_EQ(e.canvas, nullptr);
        EXPECT_EQ(b.db_locked_count, 0);
        e.set_canvas(&a);
    }
    EXPECT_EQ(a.db_locked_count, 0);  // released, not deleted, by the element's destructor
    EXPECT_EQ(a.width, 0);
}

TEST(CanvasElement, WorldSize) {
    VemoCanvas c;
    c.create(512, 256, nullptr);
    VemoCanvasElement e;
    float w = -1, h = -1;
    e.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 0.0f);
    e.canvas_flags = vrx_CanvasElement_ExplicitSize;
    e.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 64.0f);  // the explicit size needs no canvas
    EXPECT_EQ(h, 64.0f);
    e.set_canvas(&c);
    e.canvas_flags = 0x8000 | 0x2;  // bits other than bit 0 are not read
    e.get_canv_wordsize(w, h);
    EXPECT_EQ(w, 512.0f);
    EXPECT_EQ(h, 256.0f);
}

// Each alignment value on a 512 x 256 canvas whose offsets start at (7, 9, 11).
struct AlignCase {
    VemoLong h, v;
    float x, y;
};

TEST(CanvasElement, AlignmentTable) {
    const AlignCase cases[] = {
        {0, 1, 7, -256},    {1, 0, 0, 9},  {2, 2, -512, 0},  {3, 3, -256, -128},  {1, 2, 0, 0},
        {2, 1, -512, -256}, {4, -1, 7, 9}, {-7, 3, 7, -128}, {3, 40000, -256, 9},
    };
    VemoCanvas c;
    c.create(512, 256, nullptr);
    for (const AlignCase& k : cases) {
        VemoCanvasElement e;
        e.set_canvas(&c);
        e.offset_x = 7, e.offset_y = 9, e.offset_z = 11;
        e.align_h = k.h, e.align_v = k.v;
        e.update_logic(123.0f);
        EXPECT_EQ(e.offset_x, k.x) << k.h << "/" << k.v;
        EXPECT_EQ(e.offset_y, k.y) << k.h << "/" << k.v;
        EXPECT_EQ(e.offset_z, 11.0f);
    }
}

TEST(CanvasElement, NoAlignmentLeavesStoredOffsets) {
    VemoCanvas c;
    c.create(512, 512, nullptr);
    VemoCanvasElement e;
    e.set_canvas(&c);
    e.offset_x = 3, e.offset_y = -4;
    e.update_logic(16.0f);
    EXPECT_EQ(e.offset_x, 3.0f);
    EXPECT_EQ(e.offset_y, -4.0f);
    // Alignment is not applied by drawing, only by the logic update.
    e.align_h = e.align_v = vrx_CanvasAlign_Centre;
    RecordingRenderer rec;
    draw_once(e, &rec);
    EXPECT_EQ(e.offset_x, 3.0f);
    e.update_logic(0.0f);
    EXPECT_EQ(e.offset_x, -256.0f);
    EXPECT_EQ(e.offset_y, -256.0f);
}

// A default element shows a 512 x 512 canvas as a 512-unit quad with its lower-left corner on
// the origin, and centred after the first logic update with alignment 3 / 3.
TEST(CanvasElement, DefaultQuadAndCentredQuadInAWorld) {
    VemoCanvas c;
    c.create(512, 512, nullptr);
    auto world = world_with_layers(1);
    auto* e = new_linked<VemoCanvasElement>(world.get());
    e->set_canvas(&c);
    RecordingRenderer rec;
    draw_once(*e, &rec);
    const RecordedCall* d = first_call(rec, "draw_surface");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objects, std::vector<const void*>{&c});
    EXPECT_EQ(d->numbers, (std::vector<double>{0, 0, 0, 512, 512}));

    e->align_h = e->align_v = vrx_CanvasAlign_Centre;
    e->update_logic(0.0f);
    EXPECT_EQ(e->offset_x, -256.0f);
    EXPECT_EQ(e->offset_y, -256.0f);
    rec.log.clear();
    draw_once(*e, &rec);
    d = first_call(rec, "draw_surface");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->numbers, (std::vector<double>{-256, -256, 0, 512, 512}));
}

TEST(CanvasElement, ExplicitSizeSqueezesTheCanvas) {
    VemoCanvas c;
    c.create(512, 512, nullptr);
    VemoCanvasElement e;
    e.set_canvas(&c);
    e.canvas_flags = vrx_CanvasElement_ExplicitSize;
    e.offset_z = 310;
    e.align_v = vrx_CanvasAlign_LeftOrTop;
    e.update_logic(25.0f);
    EXPECT_EQ(e.offset_y, -64.0f);
    RecordingRenderer rec;
    draw_once(e, &rec);
    const RecordedCall* d = first_call(rec, "draw_surface");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->numbers, (std::vector<double>{0, -64, 310, 64, 64}));
}

// ---- drawing ----

struct BlendCase {
    vrx_BlendFunc src, dest;
    std::vector<std::string> ops;  // the blend calls
};

TEST(CanvasElement, DrawSequenceAndBlendPairs) {
    const BlendCase cases[] = {
        {vrx_BlendFunc_One, vrx_BlendFunc_Zero, {"set_blend"}},
        {vrx_BlendFunc_One, vrx_BlendFunc_One, {"set_blend", "set_blend_func"}},
        {vrx_BlendFunc_Zero, vrx_BlendFunc_Zero, {"set_blend", "set_blend_func"}},
        {vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha, {"set_blend", "set_blend_func"}},
    };
    VemoCanvas c;
    c.create(8, 4, nullptr);
    for (const BlendCase& k : cases) {
        VemoCanvasElement e;
        e.set_canvas(&c);
        e.x = 10;  // the model-view carries the element's position
        e.color = VemoFARGBColor{{0.25f, 0.5f, 0.75f}, 0.125f};
        e.offset_x = 1, e.offset_y = 2, e.offset_z = 3;
        e.blend_src = k.src, e.blend_dest = k.dest;
        RecordingRenderer rec;
        draw_once(e, &rec);
        std::vector<std::string> expected = {"get_pick_mode", "get_pick_mode", "set_model_view",
                                             "disable_lighting"};
        expected.insert(expected.end(), k.ops.begin(), k.ops.end());
        expected.insert(expected.end(),
                        {"set_shade_mode", "set_fill_mode", "disable_faceculling", "draw_surface"});
        EXPECT_EQ(rec.ops(), expected);
        EXPECT_EQ(rec.model_views().at(0).m[3][0], 10.0f);
        const bool off = k.src == vrx_BlendFunc_One && k.dest == vrx_BlendFunc_Zero;
        EXPECT_EQ(first_call(rec, "set_blend")->numbers, std::vector<double>{off ? 0.0 : 1.0});
        if (!off) {
            EXPECT_EQ(first_call(rec, "set_blend_func")->numbers,
                      (std::vector<double>{double(k.src), double(k.dest)}));
        }
        EXPECT_EQ(first_call(rec, "set_shade_mode")->numbers, std::vector<double>{0});
        EXPECT_EQ(first_call(rec, "set_fill_mode")->numbers, std::vector<double>{2});
        const RecordedCall* d = first_call(rec, "draw_surface");
        EXPECT_EQ(d->numbers, (std::vector<double>{1, 2, 3, 8, 4}));
        EXPECT_EQ(d->colors.at(0).red, 0.25f);
        EXPECT_EQ(d->colors.at(0).alpha, 0.125f);
    }
}

// Elements that draw nothing, with and without picking: no surface drawn and no result.
TEST(CanvasElement, RejectedElementsDrawAndRecordNothing) {
    VemoCanvas full, zero_w, zero_h;
    full.create(4, 4, nullptr);
    zero_w.create(0, 4, nullptr);
    zero_h.create(4, 0, nullptr);
    struct Case {
        const char* name;
        VemoCanvas* canvas;
        bool explicit_size, hidden;
        VemoULong flags;
        bool picking;
    };
    const Case cases[] = {
        {"no canvas", nullptr, false, false, 0, false},
        {"no canvas, explicit size", nullptr, true, false, 0, true},
        {"width 0", &zero_w, true, false, 0, true},
        {"height 0", &zero_h, true, false, 0, false},
        {"hidden", &full, false, true, 0, true},
        {"not pickable while picking", &full, false, false, vrx_Element_NotPickable, true},
    };
    for (const Case& k : cases) {
        VemoCanvasElement e;
        e.set_canvas(k.canvas);
        if (k.explicit_size) e.canvas_flags = vrx_CanvasElement_ExplicitSize;
        // Hidden sub-elements are still visited, so the element's own check is what rejects it.
        if (k.hidden) e.hide(true), e.element_flags |= vrx_Element_RenderHiddenSubElements;
        e.element_flags |= k.flags;
        VemoPickRequest request;
        RecordingRenderer rec;
        rec.pick_hits = {{1, 0.5f, 0.6f}};
        if (k.picking) rec.pick_mode = &request;
        draw_once(e, &rec);
        EXPECT_EQ(first_call(rec, "draw_surface"), nullptr) << k.name;
        EXPECT_EQ(first_call(rec, "start_picking"), nullptr) << k.name;
        EXPECT_TRUE(request.results.empty()) << k.name;
    }
    // Without picking, the not-pickable flag has no effect.
    VemoCanvasElement e;
    e.set_canvas(&full);
    e.element_flags = vrx_Element_NotPickable;
    RecordingRenderer rec;
    draw_once(e, &rec);
    EXPECT_NE(first_call(rec, "draw_surface"), nullptr);
}

// ---- picking ----

TEST(CanvasElement, PickRecordsTheFirstHitWithDepthsOnly) {
    VemoCanvas c;
    c.create(16, 16, nullptr);
    for (int32_t mode : {vrx_Pick_PerElement, vrx_Pick_PerPolygon}) {
        VemoCanvasElement e;
        e.set_canvas(&c);
        VemoPickRequest request;
        request.mode = mode;
        request.flags = vrx_Pick_SurfaceHitsOnly;
        request.ndc_x = request.ndc_y = 0.0f;  // on the quad: still not computed in these modes
        RecordingRenderer rec;
        rec.pick_mode = &request;
        rec.pick_hits = {{1, 0.25f, 0.5f}, {1, -0.5f, 0.75f}};
        draw_once(e, &rec);
        EXPECT_EQ(rec.ops(), (std::vector<std::string>{
                                 "get_pick_mode", "get_pick_mode", "start_picking", "set_picking_id",
                                 "set_model_view", "disable_lighting", "set_blend", "set_shade_mode",
                                 "set_fill_mode", "disable_faceculling", "draw_surface", "end_picking"}));
        EXPECT_EQ(first_call(rec, "start_picking")->numbers, std::vector<double>{1});
        EXPECT_EQ(first_call(rec, "set_picking_id")->numbers, std::vector<double>{1});
        ASSERT_EQ(request.results.size(), 1u);
        const VemoPickResult& r = request.results[0];
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(r.viewport, nullptr);
        EXPECT_EQ(r.element, &e);
        EXPECT_EQ(r.shape, nullptr);
        EXPECT_EQ(r.canvas, &c);
        ASSERT_EQ(r.sub_results.size(), 1u);
        const VemoPickSubResult& s = r.sub_results[0];
        EXPECT_EQ(s.zmin, 0.25f);
        EXPECT_EQ(s.zmax, 0.5f);
        EXPECT_EQ(s.polygon_index, -1);
        EXPECT_FALSE(s.surface_hit);
        EXPECT_EQ(s.u, 0.0f);
        EXPECT_EQ(s.v, 0.0f);
        EXPECT_EQ(s.inv_w, 1.0f);
    }
}

TEST(CanvasElement, PickWithoutHitsRecordsNothingAndRedirectNamesTheOtherElement) {
    VemoCanvas c;
    c.create(16, 16, nullptr);
    VemoCanvasElement e, owner;
    e.set_canvas(&c);
    VemoPickRequest request;
    RecordingRenderer rec;
    rec.pick_mode = &request;
    draw_once(e, &rec);
    EXPECT_NE(first_call(rec, "end_picking"), nullptr);
    EXPECT_TRUE(request.results.empty());

    e.redirect_picking = &owner;
    rec.pick_hits = {{1, 0.1f, 0.2f}};
    draw_once(e, &rec);
    ASSERT_EQ(request.results.size(), 1u);
    EXPECT_EQ(request.results[0].element, &owner);
    EXPECT_EQ(request.results[0].canvas, &c);
}

// A pick frame runs the selection sequence only for a quad that may reach the pick rectangle
// (taken twice its size); a request whose rectangle nobody set always runs it.
TEST(CanvasElement, SelectionRunsOnlyWhereTheQuadMayReachThePickRectangle) {
    VemoCanvas c;
    c.create(16, 16, nullptr);
    const M4 proj = scale_translate(0.125f, -1.0f, -1.0f);  // the 16 x 16 quad fills -1 to 1
    struct Case {
        const char* name;
        float ndc_x, ndc_y, half;
        bool runs;
    };
    const Case cases[] = {
        {"on the quad", 0.0f, 0.0f, 0.01f, true},
        {"right of it", 1.5f, 0.0f, 0.1f, false},
        {"below it", 0.0f, -1.5f, 0.1f, false},
        {"above and left", -1.2f, 1.2f, 0.05f, false},
        {"just outside, within twice the rectangle", 1.015f, 0.0f, 0.01f, true},
        {"far away, no rectangle set", 5.0f, 5.0f, 0.0f, true},
    };
    for (const Case& k : cases) {
        VemoCanvasElement e;
        e.set_canvas(&c);
        VemoPickRequest request;
        request.ndc_x = k.ndc_x;
        request.ndc_y = k.ndc_y;
        request.ndc_half_w = request.ndc_half_h = k.half;
        RecordingRenderer rec;
        rec.pick_mode = &request;
        rec.pick_hits = {{1, 0.25f, 0.5f}};
        draw_once(e, &rec, proj);
        EXPECT_EQ(first_call(rec, "start_picking") != nullptr, k.runs) << k.name;
        EXPECT_EQ(first_call(rec, "draw_surface") != nullptr, k.runs) << k.name;
        EXPECT_EQ(request.results.size(), k.runs ? 1u : 0u) << k.name;
    }
}

// Surface points through chosen matrices: (u, v) run left to right and top to bottom.
struct SurfaceCase {
    const char* name;
    M4 model_view, proj;
    float ndc_x, ndc_y;
    bool hit;
    float u, v, inv_w;
};

TEST(CanvasElement, SurfacePickReportsTextureCoordinates) {
    // Oblique: element y also moves away from the camera, (x, y, 0) -> (x, y, y + 2); the
    // projection divides by depth. A point at NDC (0.1, 0.2) lies at y = 0.5, depth 2.5, x = 0.25.
    M4 oblique = M4::identity();
    oblique.m[1][2] = 1.0f;
    oblique.m[3][2] = 2.0f;
    oblique.hint = vrx_Matrix_General;
    M4 perspective{};
    perspective.m[0][0] = perspective.m[1][1] = perspective.m[2][2] = 1.0f;
    perspective.m[2][3] = 1.0f;
    perspective.hint = vrx_Matrix_Projection;
    // A flat view: the quad (-1, -1)-(1, 1) fills the NDC square.
    const M4 flat = scale_translate(1.0f, 0.0f, 0.0f);
    M4 squashed = flat;
    squashed.m[1][1] = 0.0f;  // every corner on one row: no edge crosses the pick row
    const SurfaceCase cases[] = {
        {"centre", flat, M4::identity(), 0.0f, 0.0f, true, 0.5f, 0.5f, 1.0f},
        {"upper right", flat, M4::identity(), 0.5f, 0.5f, true, 0.75f, 0.25f, 1.0f},
        {"lower left", flat, M4::identity(), -0.5f, -0.75f, true, 0.25f, 0.875f, 1.0f},
        {"beside the quad", flat, M4::identity(), 1.5f, 0.0f, true, 1.25f, 0.5f, 1.0f},
        {"perspective", oblique, perspective, 0.1f, 0.2f, true, 0.625f, 0.25f, 0.4f},
        {"perspective centre", oblique, perspective, 0.0f, 0.0f, true, 0.5f, 0.5f, 0.5f},
        {"degenerate", squashed, M4::identity(), 0.0f, 0.0f, false, 0.0f, 0.0f, 1.0f},
        // Every corner at depth 0: 1/w is infinite and no finite point comes out.
        {"in the eye plane", flat, perspective, 0.0f, 0.0f, false, 0.0f, 0.0f, 1.0f},
    };
    VemoCanvas c;
    c.create(512, 512, nullptr);
    for (const SurfaceCase& k : cases) {
        VemoCanvasElement e;
        e.set_canvas(&c);
        e.canvas_flags = vrx_CanvasElement_ExplicitSize;
        e.width = e.height = 2.0f;
        e.offset_x = e.offset_y = -1.0f;
        VemoPickRequest request;
        request.mode = vrx_Pick_Surface;
        request.ndc_x = k.ndc_x;
        request.ndc_y = k.ndc_y;
        RecordingRenderer rec;
        rec.pick_mode = &request;
        rec.pick_hits = {{1, 0.3f, 0.4f}};
        e.render_geometry(&rec, k.model_view, M4::identity(), k.proj, VemoLightList{}, 0);
        ASSERT_EQ(request.results.size(), 1u) << k.name;
        const VemoPickSubResult& s = request.results[0].sub_results.at(0);
        EXPECT_EQ(s.surface_hit, k.hit) << k.name;
        EXPECT_NEAR(s.u, k.u, 1e-5) << k.name;
        EXPECT_NEAR(s.v, k.v, 1e-5) << k.name;
        EXPECT_NEAR(s.inv_w, k.inv_w, 1e-5) << k.name;
        EXPECT_EQ(s.zmin, 0.3f) << k.name;
    }
}

// ---- acceptance of a hit ----

struct TexelCase {
    float u, v;
    bool accepted;
};

// A 4 x 2 canvas opaque only at column 0 of row 1 (the second row from the top), in both byte
// orders: every (u, v) that maps there is accepted, every other texel is refused.
TEST(CanvasElement, OpaquePixelTestReadsTheWrappedTexel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const TexelCase cases[] = {
        {0.1f, 0.75f, true},   {1.0f, 0.75f, true},  // u = 1.0 is column 0 again
        {1e30f, 0.75f, true},  // wraps; every float this large is a whole number, so column 0
        {-1e30f, 0.75f, true}, {2.1f, 0.75f, true},  // 8.4 -> 8 -> column 0
        {0.1f, -0.25f, false},                       // -0.5 -> 0 (toward zero) -> row 0
        {0.3f, 0.75f, false},                        // column 1
        {-0.3f, 0.75f, false},                       // -1.2 -> -1 -> column 3
        {-0.2f, 0.75f, true},                        // -0.8 -> 0 (toward zero) -> column 0
        {0.1f, 0.25f, false},                        // row 0
        {0.1f, 1.75f, true},                         // row 3 -> 1
        {0.1f, -0.6f, true},                         // -1.2 -> -1 -> row 1
        {nan, 0.75f, false},   {0.1f, nan, false},  {inf, 0.75f, false}, {0.1f, -inf, false},
    };
    for (int alpha_at : {3, 0}) {
        VemoCanvas c;
        if (alpha_at == 0) c.flags = vrc_CanvasARGB;
        paint_alpha(c, 4, 2, alpha_at, [](VemoLong col, VemoLong row) { return col == 0 && row == 1; });
        VemoCanvasElement e;
        e.set_canvas(&c);
        e.element_flags = vrx_Element_PickAlphaTest;
        for (const TexelCase& k : cases) {
            VemoPickResult r;
            r.canvas = &c;
            VemoPickSubResult s;
            s.u = k.u, s.v = k.v;
            EXPECT_EQ(e.validate_closer_hit(r, s), k.accepted)
                << k.u << ", " << k.v << " alpha at " << alpha_at;
        }
        EXPECT_EQ(c.pixels, nullptr);  // the lock was given back
    }
}

TEST(CanvasElement, AcceptanceWithoutTheFlagOrWithoutAUsableCanvas) {
    VemoCanvas opaque, empty;
    paint_alpha(opaque, 2, 2, 3, [](VemoLong, VemoLong) { return true; });
    VemoCanvasElement e;
    e.set_canvas(&opaque);
    VemoPickResult r;
    VemoPickSubResult s;
    s.u = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(e.validate_closer_hit(r, s));  // flag 0x20 clear: every hit, even without a canvas
    e.element_flags = vrx_Element_PickAlphaTest;
    s.u = 0.5f;
    EXPECT_FALSE(e.validate_closer_hit(r, s));  // the result names no canvas
    r.canvas = &empty;                          // 0 x 0
    EXPECT_FALSE(e.validate_closer_hit(r, s));
    r.canvas = &opaque;
    EXPECT_TRUE(e.validate_closer_hit(r, s));
}

// Two 200-unit tiles centred on the view axis of an 800 x 600 viewport at the origin, at depths
// 300 (front) and 600 (back), picked at the centre of the view by rendering the viewport in pick
// mode: the front tile is transparent in its four middle texels. With flag 0x20 the front tile
// refuses the hit and the one behind wins; without it the front one wins.
TEST(CanvasElementPick, ATransparentTexelLetsTheElementBehindWin) {
    VemoCanvas hole, solid;
    paint_alpha(hole, 4, 4, 3, [](VemoLong col, VemoLong row) { return col % 3 == 0 || row % 3 == 0; });
    paint_alpha(solid, 4, 4, 3, [](VemoLong, VemoLong) { return true; });
    auto world = world_with_layers(1);
    layer_at(*world, 0)->layer_flags |= vrx_Layer_ZTest | vrx_Layer_ZWrite;  // depth decides what is in front
    auto* vp = new_linked<VemoViewPort>(world.get());
    VemoRect view{0, 0, 800, 600};
    vp->setbounds(&view);
    VemoCanvasElement* tiles[2] = {};
    for (int i = 0; i < 2; ++i) {
        VemoCanvasElement* t = tiles[i] = new_linked<VemoCanvasElement>(world.get(), i + 1);
        t->set_canvas(i == 0 ? &hole : &solid);
        t->canvas_flags = vrx_CanvasElement_ExplicitSize;
        t->width = t->height = 200.0f;
        t->align_h = t->align_v = vrx_CanvasAlign_Centre;
        t->update_logic(0.0f);
        t->z = i == 0 ? 300.0f : 600.0f;
    }
    for (bool alpha_test : {false, true}) {
        tiles[0]->element_flags = alpha_test ? vrx_Element_PickAlphaTest : 0;
        VemoPickRequest r;
        r.mode = vrx_Pick_Surface;
        r.flags = vrx_Pick_SurfaceHitsOnly;
        r.x = 400.0f, r.y = 300.0f, r.w = r.h = 0.5f;
        geometric_pick_viewport(vp, &r);
        ASSERT_EQ(r.results.size(), 2u) << alpha_test;
        EXPECT_LT(r.results[0].sub_results.at(0).zmin, r.results[1].sub_results.at(0).zmin);
        const VemoCanvasElement* winner = alpha_test ? tiles[1] : tiles[0];
        EXPECT_EQ(r.nearest.kind, 1);
        EXPECT_EQ(r.nearest.element, winner) << alpha_test;
        EXPECT_EQ(r.nearest.canvas, winner->canvas);
        ASSERT_EQ(r.nearest.sub_results.size(), 1u);
        const VemoPickSubResult& s = r.nearest.sub_results[0];
        EXPECT_TRUE(s.surface_hit);
        EXPECT_NEAR(s.u, 0.5f, 1e-4);
        EXPECT_NEAR(s.v, 0.5f, 1e-4);
    }
}

// ---- the "Ecan" record ----

namespace {
// The 16-bit fields of the record, big-endian.
void s16(RecordBytes& b, int16_t v) {
    b.bytes.push_back(uint8_t(uint16_t(v) >> 8));
    b.bytes.push_back(uint8_t(uint16_t(v) & 0xFF));
}

// An element without sub-elements or canvas, with every field away from its default.
void fill_golden(VemoCanvasElement& e) {
    e.x = 1, e.y = 2, e.z = 3;
    e.its_id = 7;
    e.element_flags = 0x420;
    e.element_desc = "tile";
    e.color = VemoFARGBColor{{0.25f, 0.5f, 0.75f}, 0.125f};
    e.offset_x = -256, e.offset_y = -128, e.offset_z = 4;
    e.width = 100, e.height = 50;
    e.blend_src = vrx_BlendFunc_Src_Alpha;
    e.blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
    e.align_h = 3;
    e.align_v = -2;
    e.canvas_flags = 0x8001;
}

std::vector<uint8_t> golden_record() {
    RecordBytes b;
    b.econ(0).elem_fields(1, 2, 3, 0, 0, 0, 0, 7, 0x420, "tile", -1);
    b.raw({0x00, 0x00});                    // canvas link: none
    b.f(0.125f).f(0.25f).f(0.5f).f(0.75f);  // alpha first
    b.f(-256).f(-128).f(4).f(100).f(50);
    s16(b, 6);
    s16(b, 7);
    s16(b, 3);
    s16(b, -2);
    b.raw({0x80, 0x01});
    return b.bytes;
}

std::vector<uint8_t> written(VemoCanvasElement& e) {
    VemoMemStream s;
    e.write_class(s);
    return stream_bytes(s);
}
}  // namespace

TEST(CanvasElementRecord, WritesTheGoldenBytes) {
    VemoCanvasElement e;
    fill_golden(e);
    EXPECT_EQ(written(e), golden_record());
}

TEST(CanvasElementRecord, ReadsTheGoldenBytes) {
    VemoCanvas old;
    VemoCanvasElement e;
    e.set_canvas(&old);
    auto s = stream_of(golden_record());
    e.read_class(*s);
    EXPECT_EQ(s->remaining(), 0u);
    EXPECT_EQ(old.db_locked_count, 0);  // reading starts from a reset element
    EXPECT_EQ(e.canvas, nullptr);
    EXPECT_EQ(e.x, 1.0f);
    EXPECT_EQ(e.its_id, 7);
    EXPECT_EQ(e.element_flags, 0x420u);
    EXPECT_EQ(e.element_desc, "tile");
    EXPECT_EQ(e.color.red, 0.25f);
    EXPECT_EQ(e.color.green, 0.5f);
    EXPECT_EQ(e.color.blue, 0.75f);
    EXPECT_EQ(e.color.alpha, 0.125f);
    EXPECT_EQ(e.offset_x, -256.0f);
    EXPECT_EQ(e.offset_y, -128.0f);
    EXPECT_EQ(e.offset_z, 4.0f);
    EXPECT_EQ(e.width, 100.0f);
    EXPECT_EQ(e.height, 50.0f);
    EXPECT_EQ(e.blend_src, vrx_BlendFunc_Src_Alpha);
    EXPECT_EQ(e.blend_dest, vrx_BlendFunc_Inv_Src_Alpha);
    EXPECT_EQ(e.align_h, 3);
    EXPECT_EQ(e.align_v, -2);  // sign-extended
    EXPECT_EQ(e.canvas_flags, 0x8001);
    EXPECT_EQ(written(e), golden_record());
}

// The 32-bit blend and alignment fields keep only their low 16 bits.
TEST(CanvasElementRecord, WideValuesDoNotSurvive) {
    VemoCanvasElement e;
    e.blend_src = vrx_BlendFunc(40000);  // 0x9C40
    e.blend_dest = vrx_BlendFunc(65536 + 2);
    e.align_h = 32767;
    e.align_v = -32769;  // 0x7FFF after narrowing
    const std::vector<uint8_t> bytes = written(e);
    const std::vector<uint8_t> tail(bytes.end() - 10, bytes.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x9C, 0x40, 0x00, 0x02, 0x7F, 0xFF, 0x7F, 0xFF, 0x00, 0x00}));
    VemoCanvasElement back;
    auto s = stream_of(bytes);
    back.read_class(*s);
    EXPECT_EQ(back.blend_src, vrx_BlendFunc(-25536));
    EXPECT_EQ(back.blend_dest, vrx_BlendFunc_Dst_Color);
    EXPECT_EQ(back.align_h, 32767);
    EXPECT_EQ(back.align_v, 32767);
}

// Every cut of the record raises 4 and leaves an element in its reset state, holding nothing.
TEST(CanvasElementRecord, EveryCutRaisesBadFormat) {
    const std::vector<uint8_t> full = golden_record();
    VemoCanvas held;
    for (size_t n = 0; n < full.size(); ++n) {
        VemoCanvasElement e;
        e.set_canvas(&held);
        auto s = stream_of(std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
        EXPECT_EQ(error_id_of([&] { e.read_class(*s); }), vrx_Err_BadFormat) << n;
        EXPECT_EQ(e.canvas, nullptr) << n;
        EXPECT_EQ(held.db_locked_count, 0) << n;
        EXPECT_EQ(e.color.alpha, 1.0f) << n;
        EXPECT_EQ(e.canvas_flags, 0) << n;
        EXPECT_LE(s->getposition(), VemoLong(n));
    }
}

// A link that says it holds a chunk but ends before the chunk's id.
TEST(CanvasElementRecord, CutLinkRaisesBadFormat) {
    for (size_t link_bytes : {2u, 4u, 6u, 9u}) {
        RecordBytes b;
        b.econ(0).elem_fields(0, 0, 0, 0, 0, 0, 0, 0, 0, "", -1);
        b.raw({0x00, 0x01});  // valid
        b.type("Canv").l(3);
        b.bytes.resize(b.bytes.size() - 8 - 2 + link_bytes);
        VemoCanvasElement e;
        auto s = stream_of(b.bytes);
        EXPECT_EQ(error_id_of([&] { e.read_class(*s); }), vrx_Err_BadFormat) << link_bytes;
    }
}

// Inside a world: an "Ecan" entry is built by its registered builder, and a world whose second
// element is cut keeps the first.
TEST(CanvasElementRecord, WorldRecordBuildsCanvasElements) {
    VemoDataBase::register_object(vrf_fourcc("Ecan"), &VemoCanvasElement::db_builder, 0);
    VemoDataBase::register_object(vrf_fourcc("Elem"), &VemoElement::db_builder, 0);
    RecordBytes b;
    b.econ(2).type("Ecan").raw(golden_record()).type("Ecan").raw(golden_record());
    std::vector<uint8_t> bytes = b.bytes;
    {
        auto w = world_with_layers(1);
        auto s = stream_of(bytes);
        w->read_class(*s);
        ASSERT_EQ(w->elements.size(), 2u);
        auto* e = dynamic_cast<VemoCanvasElement*>(w->elements.back());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->canvas_flags, 0x8001);
        VemoMemStream out;
        w->write_class(out);
        EXPECT_EQ(stream_bytes(out), bytes);
    }
    bytes.resize(bytes.size() - 3);
    auto w = world_with_layers(1);
    auto s = stream_of(bytes);
    EXPECT_EQ(error_id_of([&] { w->read_class(*s); }), vrx_Err_BadFormat);
    ASSERT_EQ(w->elements.size(), 2u);
    EXPECT_EQ(dynamic_cast<VemoCanvasElement*>(w->elements.front())->align_v, -2);
}

// Stored in an object database, the element keeps its canvas through the link, with one lock
// of its own and none left by the link.
TEST(CanvasElementRecord, DatabaseRoundTripKeepsTheCanvas) {
    VemoDataBase::register_object(vrf_fourcc("Ecan"), &VemoCanvasElement::db_builder, 40);
    VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 50);
    const VemoULong saved_cache = VemoDataBase::get_cache_size();
    VemoDataBase::set_cache_size(0);
    FailingMemStream file;
    {
        VemoDataBase db(&file);
        auto* c = dynamic_cast<VemoCanvas*>(db.get_object(VemoCanvas::chunk_type_id, 3));
        ASSERT_NE(c, nullptr);
        paint_alpha(*c, 5, 3, 3, [](VemoLong col, VemoLong) { return col == 4; });
        c->modified = true;
        auto* e = dynamic_cast<VemoCanvasElement*>(db.get_object(vrf_fourcc("Ecan"), 1));
        ASSERT_NE(e, nullptr);
        fill_golden(*e);
        e->set_canvas(c);
        e->modified = true;
        EXPECT_EQ(c->db_locked_count, 2);
        c->db_unlock();
        e->db_unlock();
    }
    {
        VemoDataBase db(&file);
        auto* e = dynamic_cast<VemoCanvasElement*>(db.get_object(vrf_fourcc("Ecan"), 1));
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->canvas, nullptr);
        EXPECT_EQ(e->canvas->db_locked_count, 1);
        EXPECT_EQ(e->canvas->width, 5);
        EXPECT_EQ(e->canvas->height, 3);
        EXPECT_EQ(e->canvas_flags, 0x8001);
        EXPECT_EQ(e->align_v, -2);
        EXPECT_EQ(e->color.alpha, 0.125f);
        // The stored pixels answer the opaque-pixel test: only column 4 is opaque.
        e->element_flags = vrx_Element_PickAlphaTest;
        VemoPickResult r;
        r.canvas = e->canvas;
        VemoPickSubResult s;
        s.u = 0.9f, s.v = 0.5f;
        EXPECT_TRUE(e->validate_closer_hit(r, s));
        s.u = 0.7f;
        EXPECT_FALSE(e->validate_closer_hit(r, s));
        e->modified = false;
        e->db_unlock();
    }
    VemoDataBase::set_cache_size(saved_cache);
}
