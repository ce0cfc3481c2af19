#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ElementRecordBytes.h"
#include "ErrorIdOf.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/StreamBytes.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoLayer.h"
#include "World/VemoLight.h"
#include "World/VemoMetaElement.h"
#include "World/VemoPickRequest.h"
#include "World/VemoViewPort.h"
#include "WorldFixtures.h"
#include "fakes/PosixFileStream.h"
#include "fakes/RecordingRenderer.h"

namespace {
using M4 = VemoMatrix_4x4;

Vemo3DPolygonVertex vertex(VemoULong point, float u, float v) {
    Vemo3DPolygonVertex x;
    x.point = point;
    x.normal = point;
    x.u = u;
    x.v = v;
    return x;
}

// Appends a quad from (x0, y0) to (x1, y1) at depth z, (u, v) from (0, 0) to (1, 1).
Vemo3DPolygon& add_quad(Vemo3DShape& s, float x0, float y0, float x1, float y1, float z, Vemo3DMaterial* m) {
    const VemoULong base = VemoULong(s.points.size());
    s.points.insert(s.points.end(), {Vemo3DPoint(x0, y0, z), Vemo3DPoint(x1, y0, z), Vemo3DPoint(x1, y1, z),
                                     Vemo3DPoint(x0, y1, z)});
    Vemo3DPolygon& p = s.polygons.emplace_back();
    p.vertices = {vertex(base, 0, 0), vertex(base + 1, 1, 0), vertex(base + 2, 1, 1), vertex(base + 3, 0, 1)};
    p.set_material(m);
    return p;
}

// Draws the element once through the render traversal in the first pass, and in the second
// when it marked itself.
void draw_frame(VemoElement& e, VemoRendererInterface* ri, const M4& proj, const M4& view = M4::identity()) {
    e.render_mark_element_flags = 0;
    VemoRenderHTransform h;
    e.compute_hxform(h, h);
    e.render(ri, h, view, proj, VemoLightList{}, nullptr, 0);
    if (!e.render_mark_element_flags) return;
    VemoRenderHTransform h2;
    e.compute_hxform(h2, h2);
    e.render(ri, h2, view, proj, VemoLightList{}, nullptr, 1);
}

// (flag handed in, polygons drawn) of every draw_shape call.
std::vector<std::pair<bool, std::vector<size_t>>> shape_draws(const RecordingRenderer& rec) {
    std::vector<std::pair<bool, std::vector<size_t>>> out;
    for (const auto& c : rec.log)
        if (c.op == "draw_shape") out.emplace_back(c.numbers[0] != 0.0, c.polygons);
    return out;
}

using Draws = std::vector<std::pair<bool, std::vector<size_t>>>;

// Two quads: polygon 0 opaque, polygon 1 with a second-pass material.
struct TwoMaterials : ::testing::Test {
    Vemo3DMaterial opaque, glass;
    Vemo3DShape shape;
    void SetUp() override {
        glass.flags = Vemo3DMaterial::second_pass;
        add_quad(shape, -1, -1, 1, 1, 0, &opaque);
        add_quad(shape, -1, -1, 1, 1, 1, &glass);
        shape.bsphere = VemoSphere{Vemo3DPoint(0, 0, 0.5f), 2.0f};
    }
};
}  // namespace

// ---- shape lock and fields ----

TEST(ShapeElement, HoldsOneLockOnItsShape) {
    Vemo3DShape a, b;
    {
        Vemo3DShapeElement e;
        EXPECT_EQ(e.db_get_type(), vrf_fourcc("E3ds"));
        EXPECT_EQ(e.get_shape(), nullptr);
        e.set_shape(&a);
        e.set_shape(&a);
        EXPECT_EQ(a.db_locked_count, 1);
        e.set_shape(&b);
        EXPECT_EQ(a.db_locked_count, 0);
        EXPECT_EQ(b.db_locked_count, 1);
        EXPECT_EQ(e.get_shape(), &b);
        e.x = 5;
        e.reset();
        EXPECT_EQ(e.get_shape(), nullptr);
        EXPECT_EQ(b.db_locked_count, 0);
        EXPECT_EQ(e.x, 0.0f);
        e.set_shape(&a);
    }
    EXPECT_EQ(a.db_locked_count, 0);  // released by the destructor
}

// The shape's deletion reaches the element and every sub-element that shows it.
TEST(ShapeElement, UnlinkShapeFromStructureReachesSubElements) {
    Vemo3DShape doomed, other;
    auto w = world_with_layers(1);
    auto* top = new_linked<Vemo3DShapeElement>(w.get());
    auto* group = new_linked<VemoElement>(top);
    auto* child = new_linked<Vemo3DShapeElement>(group);
    auto* sibling = new_linked<Vemo3DShapeElement>(top);
    top->set_shape(&doomed);
    child->set_shape(&doomed);
    sibling->set_shape(&other);
    EXPECT_EQ(doomed.db_locked_count, 2);
    top->unlink_shape_from_structure(&doomed);
    EXPECT_EQ(top->get_shape(), nullptr);
    EXPECT_EQ(child->get_shape(), nullptr);
    EXPECT_EQ(sibling->get_shape(), &other);
    EXPECT_EQ(doomed.db_locked_count, 0);
    EXPECT_EQ(other.db_locked_count, 1);
}

// ---- culling ----

// The bounding sphere (radius 10, centre moved by the element) against the view volume.
TEST(ShapeElementCulling, TheBoundingSphereDecides) {
    struct Case {
        const char* what;
        float x, y, z;
        bool drawn;
    };
    const Case cases[] = {
        {"ahead", 0, 0, 100, true},
        {"behind the eye", 0, 0, -50, false},
        {"beside, right", 200, 0, 100, false},
        {"beside, below", 0, -200, 100, false},
        {"touching the right side", 120, 0, 100, true},  // x - r reaches z + r
        {"just past the right side", 120.5f, 0, 100, false},
        {"crossing the near plane", 0, 0, -8, true},
        {"beyond the far plane", 0, 0, 2000, false},
    };
    Vemo3DMaterial m;
    Vemo3DShape shape;
    add_quad(shape, -1, -1, 1, 1, 0, &m);
    add_quad(shape, -1, -1, 1, 1, 1, &m);
    shape.bsphere = VemoSphere{Vemo3DPoint(0, 0, 0), 10.0f};
    for (const Case& c : cases) {
        Vemo3DShapeElement e;
        e.set_shape(&shape);
        e.x = c.x, e.y = c.y, e.z = c.z;
        RecordingRenderer rec;
        draw_frame(e, &rec, perspective_along_z());
        const Draws draws = shape_draws(rec);
        if (c.drawn)
            EXPECT_EQ(draws, (Draws{{false, {0, 1}}})) << c.what;  // the whole shape
        else
            EXPECT_TRUE(draws.empty()) << c.what;
    }
}

// The bounding sphere grows with the element's scale, mirrored or not: an element scaled up
// beside the view's edge reaches into the view and is drawn (radius 10 scaled by 8 reaches from
// x 170 to 90, inside z + r); beyond even the scaled radius it is still culled.
TEST(ShapeElementCulling, TheSphereGrowsWithTheElementsScale) {
    struct Case {
        float sx, sy, sz;
        float x;
        bool drawn;
    };
    const Case cases[] = {
        {8, 8, 8, 170, true},  {-8, 8, 8, 170, true}, {1, -8, 1, 170, true},
        {8, 8, -8, 170, true}, {1, 1, 1, 170, false}, {8, 8, 8, 400, false},
    };
    Vemo3DMaterial m;
    Vemo3DShape shape;
    add_quad(shape, -1, -1, 1, 1, 0, &m);
    shape.bsphere = VemoSphere{Vemo3DPoint(0, 0, 0), 10.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.sx << ", " << c.sy << ", " << c.sz << " at x " << c.x);
        Vemo3DShapeElement e;
        e.set_shape(&shape);
        e.x = c.x, e.z = 100;
        e.scale_x = c.sx, e.scale_y = c.sy, e.scale_z = c.sz;
        RecordingRenderer rec;
        draw_frame(e, &rec, perspective_along_z());
        EXPECT_EQ(!shape_draws(rec).empty(), c.drawn);
    }
}

// A point light chooses the elements its range reaches by the same scaled sphere: 50 units from
// the centre of an element whose radius 10 is scaled by 8, a light of range 10 reaches it.
TEST(ShapeElementCulling, PointLightsReachTheScaledSphere) {
    Vemo3DMaterial m;
    Vemo3DShape shape;
    add_quad(shape, -1, -1, 1, 1, 0, &m);
    shape.bsphere = VemoSphere{Vemo3DPoint(0, 0, 0), 10.0f};
    VemoLight light;
    light.light_type = vrx_LightType_Point;
    light.range = 10.0f;
    light.x = 50.0f;
    light.z = 100.0f;
    const VemoULong saved_key = VemoLight::render_layer_key;
    VemoLight::render_layer_key = 1;
    ++VemoLight::current_render_count;
    for (const float scale : {8.0f, -8.0f, 1.0f}) {
        SCOPED_TRACE(scale);
        Vemo3DShapeElement e;
        e.set_shape(&shape);
        e.z = 100;
        e.scale_x = e.scale_y = e.scale_z = scale;
        RecordingRenderer rec;
        VemoRenderHTransform h;
        e.compute_hxform(h, h);
        e.render(&rec, h, M4::identity(), perspective_along_z(), VemoLightList{&light}, nullptr, 0);
        EXPECT_EQ(rec.ops({"enable_light"}).size(), scale == 1.0f ? 0u : 1u);
    }
    VemoLight::render_layer_key = saved_key;
}

TEST(ShapeElementCulling, HiddenShapelessAndNotPickableAreRejected) {
    Vemo3DShape shape;
    shape.bsphere = VemoSphere{Vemo3DPoint(0, 0, 0), 1.0f};
    Vemo3DShapeElement e;
    RecordingRenderer rec;
    const M4 mv = M4::identity(), proj = M4::identity();
    EXPECT_TRUE(e.render_reject(mv, proj, &rec));  // no shape
    e.set_shape(&shape);
    EXPECT_FALSE(e.render_reject(mv, proj, &rec));
    e.hide(true);
    EXPECT_TRUE(e.render_reject(mv, proj, &rec));
    e.hide(false);
    VemoPickRequest request;
    rec.pick_mode = &request;
    EXPECT_FALSE(e.render_reject(mv, proj, &rec));
    e.element_flags = vrx_Element_NotPickable;
    EXPECT_TRUE(e.render_reject(mv, proj, &rec));
    rec.pick_mode = nullptr;
    EXPECT_FALSE(e.render_reject(mv, proj, &rec));
}

// ---- two passes ----

// Opaque polygons in the first pass, the marked ones in the second; the element marks itself.
TEST_F(TwoMaterials, TransparentPolygonsWaitForTheSecondPass) {
    Vemo3DShapeElement e;
    e.set_shape(&shape);
    e.z = 10;
    RecordingRenderer rec;
    draw_frame(e, &rec, perspective_along_z());
    EXPECT_EQ(shape_draws(rec), (Draws{{false, {0}}, {true, {1}}}));
    EXPECT_EQ(e.render_mark_element_flags, vrx_RenderMark_Deferred);
    // The model-view matrix is loaded before each draw.
    EXPECT_EQ(rec.ops({"set_model_view", "draw_shape"}),
              (std::vector<std::string>{"set_model_view", "draw_shape", "set_model_view", "draw_shape"}));
}

// Without marked materials the element is not visited in the second pass.
TEST_F(TwoMaterials, AShapeWithoutMarkedMaterialsDrawsOnce) {
    shape.polygons[1].set_material(&opaque);
    Vemo3DShapeElement e;
    e.set_shape(&shape);
    e.z = 10;
    RecordingRenderer rec;
    draw_frame(e, &rec, perspective_along_z());
    EXPECT_EQ(shape_draws(rec), (Draws{{false, {0, 1}}}));
    EXPECT_EQ(e.render_mark_element_flags, 0);
}

// Deferred as a whole (flag 0x8), the element draws both sets in the second pass.
TEST_F(TwoMaterials, ADeferredElementDrawsBothSetsInTheSecondPass) {
    Vemo3DShapeElement e;
    e.set_shape(&shape);
    e.z = 10;
    e.element_flags = vrx_Element_SecondPass;
    RecordingRenderer rec;
    draw_frame(e, &rec, perspective_along_z());
    EXPECT_EQ(shape_draws(rec), (Draws{{false, {0}}, {true, {1}}}));
    EXPECT_EQ(rec.ops({"set_model_view"}).size(), 1u);  // one visit, in the second pass

    shape.polygons[1].set_material(&opaque);
    RecordingRenderer plain;
    draw_frame(e, &plain, perspective_along_z());
    EXPECT_EQ(shape_draws(plain), (Draws{{false, {0, 1}}}));
}

// Through a layer: the second pass reaches the shape under a group element.
TEST_F(TwoMaterials, ALayerDrawsTheMarkedPolygonsLast) {
    Vemo3DShape solid;
    auto w = world_with_layers(1);
    auto* group = new_linked<VemoElement>(w.get());
    auto* e = new_linked<Vemo3DShapeElement>(group);
    auto* plain = new_linked<Vemo3DShapeElement>(w.get());
    add_quad(solid, -1, -1, 1, 1, 0, &opaque);
    solid.bsphere = shape.bsphere;
    e->set_shape(&shape);
    plain->set_shape(&solid);
    e->z = plain->z = 100;
    RecordingRenderer rec;
    layer_at(*w, 0)->render(&rec, VemoRect{0, 0, 640, 480}, M4::identity());
    std::vector<const void*> order;
    for (const auto& c : rec.log)
        if (c.op == "draw_shape") order.push_back(c.objects[0]);
    EXPECT_EQ(order, (std::vector<const void*>{&shape, &solid, &shape}));
    EXPECT_EQ(shape_draws(rec).back(), (std::pair<bool, std::vector<size_t>>{true, {1}}));
}

// An instance shows the shape element under itself only while it renders. A layer that
// presorts the first pass draws the shape after that, and its second pass must still reach the
// marked polygons through each instance.
TEST_F(TwoMaterials, APresortingLayerDrawsTheMarkedPolygonsOfInstances) {
    for (const VemoULong presort : {VemoULong(0), vrx_Layer_Presort, vrx_Layer_PresortReversed}) {
        SCOPED_TRACE(::testing::Message() << "presort " << presort);
        auto w = world_with_layers(1);
        VemoLayer* layer = layer_at(*w, 0);
        layer->layer_flags |= presort;
        Vemo3DShapeElement shown;
        shown.set_shape(&shape);
        auto* group = new_linked<VemoElement>(w.get());
        auto* first = new_linked<VemoMetaElement>(group);
        auto* second = new_linked<VemoMetaElement>(w.get());
        first->set_element(&shown);
        second->set_element(&shown);
        first->z = 100, second->z = 120;
        RecordingRenderer rec;
        layer->render(&rec, VemoRect{0, 0, 640, 480}, M4::identity());
        EXPECT_EQ(shape_draws(rec), (Draws{{false, {0}}, {false, {0}}, {true, {1}}, {true, {1}}}));
        first->set_element(nullptr);
        second->set_element(nullptr);
    }
}

// ---- picking ----

namespace {
// Polygon 0 spans x -2..2 at depth 0.5, polygon 1 spans x 0..4 at depth 0.25, polygon 2 lies
// outside the pick square; all as seen through identity matrices.
struct PickScene : ::testing::Test {
    Vemo3DMaterial m;
    Vemo3DShape shape;
    Vemo3DShapeElement e;
    RecordingRenderer rec;
    VemoPickRequest request;
    void SetUp() override {
        add_quad(shape, -2, -2, 2, 2, 0.5f, &m);
        add_quad(shape, 0, -2, 4, 2, 0.25f, &m);
        add_quad(shape, 5, -2, 6, 2, 0.25f, &m);
        shape.bsphere = VemoSphere{Vemo3DPoint(0, 0, 0.4f), 0.5f};
        e.set_shape(&shape);
        rec.pick_mode = &request;
        request.ndc_x = 0.5f;
        request.ndc_y = 0.0f;
    }
    void pick() { draw_frame(e, &rec, M4::identity()); }
};
}  // namespace

// Mode 0: one result whose depth range spans all the element's hits (the renderer may list a
// farther polygon first), polygon -1, no surface point.
TEST_F(PickScene, ModeZeroGivesOneResultSpanningAllHits) {
    rec.pick_hits = {{1, 0.1f, 0.2f}, {0, 0.05f, 0.3f}};
    request.mode = vrx_Pick_PerElement;
    pick();
    EXPECT_EQ(rec.ops({"start_picking"}).size(), 1u);
    for (const auto& c : rec.log)
        if (c.op == "start_picking") {
            EXPECT_EQ(c.numbers[0], 3.0);  // one name per polygon
        }
    ASSERT_EQ(request.results.size(), 1u);
    const VemoPickResult& r = request.results[0];
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.element, &e);
    EXPECT_EQ(r.shape, &shape);
    EXPECT_EQ(r.canvas, nullptr);
    ASSERT_EQ(r.sub_results.size(), 1u);
    EXPECT_EQ(r.sub_results[0].polygon_index, -1);
    EXPECT_EQ(r.sub_results[0].zmin, 0.05f);
    EXPECT_EQ(r.sub_results[0].zmax, 0.3f);
    EXPECT_FALSE(r.sub_results[0].surface_hit);
    EXPECT_EQ(r.sub_results[0].u, 0.0f);
    EXPECT_EQ(r.sub_results[0].inv_w, 1.0f);

    rec.pick_hits.clear();
    request.results.clear();
    pick();
    EXPECT_TRUE(request.results.empty());
}

// Mode 2 through two overlapping polygons: one result each, in the renderer's order, with the
// polygon's index and the (u, v) under the pick point.
TEST_F(PickScene, ModeTwoGivesOneResultPerPolygonWithItsSurfacePoint) {
    rec.pick_hits_mode = RecordingRenderer::PickHits::Geometric;
    request.mode = vrx_Pick_Surface;
    VemoElement redirect;
    e.redirect_picking = &redirect;
    pick();
    ASSERT_EQ(request.results.size(), 2u);
    const VemoPickSubResult& a = request.results[0].sub_results.at(0);
    const VemoPickSubResult& b = request.results[1].sub_results.at(0);
    EXPECT_EQ(request.results[0].element, &redirect);
    EXPECT_EQ(request.results[1].shape, &shape);
    EXPECT_EQ(a.polygon_index, 0);
    EXPECT_EQ(b.polygon_index, 1);
    EXPECT_EQ(a.zmin, 0.5f);
    EXPECT_EQ(b.zmin, 0.25f);
    EXPECT_TRUE(a.surface_hit);
    EXPECT_TRUE(b.surface_hit);
    EXPECT_NEAR(a.u, 0.625f, 1e-5);  // (0.5 + 2) / 4
    EXPECT_NEAR(a.v, 0.5f, 1e-5);
    EXPECT_NEAR(b.u, 0.125f, 1e-5);  // 0.5 / 4
    EXPECT_NEAR(b.v, 0.5f, 1e-5);
    EXPECT_NEAR(a.inv_w, 1.0f, 1e-6);

    // Mode 1 names the polygons but computes no surface point.
    request = VemoPickRequest{};
    request.mode = vrx_Pick_PerPolygon;
    request.ndc_x = 0.5f;
    pick();
    ASSERT_EQ(request.results.size(), 2u);
    EXPECT_EQ(request.results[1].sub_results[0].polygon_index, 1);
    EXPECT_FALSE(request.results[1].sub_results[0].surface_hit);
    EXPECT_EQ(request.results[1].sub_results[0].u, 0.0f);
    EXPECT_EQ(request.results[1].sub_results[0].inv_w, 1.0f);
}

// Hits naming polygons the shape does not have, and polygons with bad point indices, fail the
// projection without reading outside the lists; long polygons project through their own buffer.
TEST_F(PickScene, BadIndicesFailTheProjection) {
    Vemo3DPolygon& bad = shape.polygons.emplace_back();
    bad.vertices = {vertex(0, 0, 0), vertex(999, 1, 0), vertex(2, 1, 1)};
    bad.set_material(&m);
    // A hexagon around the origin at depth 0.5.
    Vemo3DPolygon& hex = shape.polygons.emplace_back();
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3.0;
        shape.points.emplace_back(float(3 * std::cos(a)), float(3 * std::sin(a)), 0.5f);
        hex.vertices.push_back(vertex(VemoULong(shape.points.size() - 1), float(std::cos(a)), 0));
    }
    hex.set_material(&m);
    rec.pick_hits = {{99, 0, 0}, {uint32_t(-5), 0, 0}, {3, 0, 0}, {4, 0, 0}};
    request.mode = vrx_Pick_Surface;
    request.ndc_x = 0.0f;
    pick();
    ASSERT_EQ(request.results.size(), 4u);
    const int expected_index[] = {99, -5, 3, 4};
    for (size_t i = 0; i < 3; ++i) {
        const VemoPickSubResult& s = request.results[i].sub_results.at(0);
        EXPECT_EQ(s.polygon_index, expected_index[i]);
        EXPECT_FALSE(s.surface_hit) << i;
        EXPECT_EQ(s.u, 0.0f);
        EXPECT_EQ(s.v, 0.0f);
        EXPECT_EQ(s.inv_w, 1.0f);
    }
    const VemoPickSubResult& h = request.results[3].sub_results.at(0);
    EXPECT_TRUE(h.surface_hit);
    EXPECT_NEAR(h.u, 0.0f, 1e-5);  // u runs as cos of the corner's angle: 0 at the centre
    EXPECT_EQ(shape.lock_count, 0);
}

// ---- opaque-pixel acceptance (flag 0x20) ----

namespace {
// A 2 x 1 texture whose left texel is transparent and right one opaque.
void half_transparent(VemoCanvas& c) {
    c.create(2, 1, nullptr);
    c.lock(2);
    auto* px = reinterpret_cast<uint8_t*>(c.pixels);
    const uint8_t bytes[8] = {9, 9, 9, 0, 9, 9, 9, 255};
    std::memcpy(px, bytes, 8);
    c.unlock();
}

VemoPickSubResult sub(int32_t polygon, float u, float v = 0.5f) {
    VemoPickSubResult s;
    s.polygon_index = polygon;
    s.u = u;
    s.v = v;
    return s;
}
}  // namespace

TEST(ShapeElementAcceptance, OpaquePixelsDecideWithFlag0x20) {
    VemoCanvas texture;
    half_transparent(texture);
    Vemo3DMaterial plain, textured;
    textured.set_texture(&texture);
    Vemo3DShape shape, other;
    add_quad(shape, 0, 0, 1, 1, 0, &plain);     // 0: untextured
    add_quad(shape, 0, 0, 1, 1, 0, &textured);  // 1: textured
    add_quad(shape, 0, 0, 1, 1, 0, nullptr);    // 2: no material
    Vemo3DShapeElement e;
    e.set_shape(&shape);

    struct Case {
        const char* what;
        std::vector<VemoPickSubResult> subs;
        bool accepted;
    };
    const Case cases[] = {
        {"untextured polygon", {sub(0, 0.1f)}, true},
        {"transparent texel", {sub(1, 0.25f)}, false},
        {"opaque texel", {sub(1, 0.75f)}, true},
        {"wrapped into the opaque texel", {sub(1, -0.75f)}, true},
        {"transparent, then untextured", {sub(1, 0.25f), sub(0, 0)}, true},
        {"element hit and no material are passed over", {sub(-1, 0), sub(2, 0), sub(1, 0.25f)}, false},
        {"polygon out of range", {sub(3, 0.75f), sub(int32_t(0x7FFFFFFF), 0)}, false},
        {"u not finite", {sub(1, NAN)}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        VemoPickResult r;
        r.shape = &shape;
        r.sub_results = c.subs;
        VemoPickSubResult unused;
        e.element_flags = vrx_Element_PickAlphaTest;
        EXPECT_EQ(e.validate_closer_hit(r, unused), c.accepted) << c.what;
        e.element_flags = 0;
        EXPECT_TRUE(e.validate_closer_hit(r, unused)) << c.what;
    }
    EXPECT_EQ(shape.lock_count, 0);

    // Another shape's result, or no shape, is refused.
    e.element_flags = vrx_Element_PickAlphaTest;
    VemoPickResult foreign;
    foreign.shape = &other;
    foreign.sub_results = {sub(0, 0)};
    VemoPickSubResult unused;
    EXPECT_FALSE(e.validate_closer_hit(foreign, unused));
    e.set_shape(nullptr);
    foreign.shape = nullptr;
    EXPECT_FALSE(e.validate_closer_hit(foreign, unused));
}

// Through the viewport's choice of the nearest hit: a transparent texel of the nearer polygon
// lets the farther one win; without flag 0x20 the nearer one wins.
TEST_F(PickScene, TheViewportLooksThroughATransparentTexel) {
    VemoCanvas texture;
    half_transparent(texture);
    Vemo3DMaterial textured;
    textured.set_texture(&texture);
    shape.polygons[1].set_material(&textured);  // in front; u = 0.125 under the pick: transparent
    rec.pick_hits_mode = RecordingRenderer::PickHits::Geometric;
    request.mode = vrx_Pick_Surface;
    for (bool alpha_test : {true, false}) {
        e.element_flags = alpha_test ? vrx_Element_PickAlphaTest : 0;
        request.results.clear();
        pick();
        ASSERT_EQ(request.results.size(), 2u);
        VemoViewPort vp;
        vp.analyze_picking_result(request);
        ASSERT_EQ(request.nearest.kind, 1);
        EXPECT_EQ(request.nearest.element, &e);
        ASSERT_EQ(request.nearest.sub_results.size(), 1u);
        EXPECT_EQ(request.nearest.sub_results[0].polygon_index, alpha_test ? 0 : 1);
    }
    shape.polygons[1].set_material(&m);  // the shape outlives this material
}

// ---- the "E3ds" record ----

namespace {
std::vector<uint8_t> golden_record(bool linked) {
    RecordBytes b;
    b.econ(0).elem_fields(1, 2, 3, 0, 0, 0, 0, 4, 0x20, "mesh", -1);
    if (linked) {
        b.raw({0x00, 0x01});
        b.type("3DSh").l(7);
    } else {
        b.raw({0x00, 0x00});
    }
    return b.bytes;
}
}  // namespace

TEST(ShapeElementRecord, WritesAndReadsTheGoldenBytes) {
    Vemo3DShapeElement e;
    e.x = 1, e.y = 2, e.z = 3;
    e.its_id = 4;
    e.element_flags = 0x20;
    e.element_desc = "mesh";
    VemoMemStream out;
    e.write_class(out);
    EXPECT_EQ(stream_bytes(out), golden_record(false));

    Vemo3DShape held;
    Vemo3DShapeElement back;
    back.set_shape(&held);
    auto s = stream_of(golden_record(false));
    back.read_class(*s);
    EXPECT_EQ(s->remaining(), 0u);
    EXPECT_EQ(back.get_shape(), nullptr);
    EXPECT_EQ(held.db_locked_count, 0);
    EXPECT_EQ(back.its_id, 4);
    EXPECT_EQ(back.element_flags, 0x20u);
}

// Every cut raises 4 and leaves no shape.
TEST(ShapeElementRecord, EveryCutRaisesBadFormat) {
    const std::vector<uint8_t> full = golden_record(true);
    Vemo3DShape held;
    for (size_t n = 0; n < full.size(); ++n) {
        Vemo3DShapeElement e;
        e.set_shape(&held);
        auto s = stream_of(std::vector<uint8_t>(full.begin(), full.begin() + long(n)));
        EXPECT_EQ(error_id_of([&] { e.read_class(*s); }), vrx_Err_BadFormat) << n;
        EXPECT_EQ(e.get_shape(), nullptr) << n;
        EXPECT_EQ(held.db_locked_count, 0) << n;
    }
}

// Through a database in a real file: the element comes back with its shape, holding one lock.
TEST(ShapeElementRecord, FileDatabaseRoundTripKeepsTheShape) {
    VemoDataBase::register_object(vrf_fourcc("E3ds"), &Vemo3DShapeElement::db_builder, 40);
    VemoDataBase::register_object(Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 50);
    VemoDataBase::register_object(Vemo3DMaterial::chunk_type_id, &Vemo3DMaterial::db_builder, 60);
    const VemoULong saved_cache = VemoDataBase::get_cache_size();
    VemoDataBase::set_cache_size(0);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vemo_e3ds_" + std::to_string(::getpid()) + ".vfs");
    std::filesystem::remove(file);
    {
        PosixFileStream stream(file.string(), true);
        VemoDataBase db(&stream);
        auto* shape = dynamic_cast<Vemo3DShape*>(db.get_object(Vemo3DShape::chunk_type_id, 7));
        ASSERT_NE(shape, nullptr);
        add_quad(*shape, 0, 0, 2, 3, 1, nullptr);
        shape->bsphere = VemoSphere{Vemo3DPoint(1, 1.5f, 1), 2};
        shape->modified = true;
        auto* e = dynamic_cast<Vemo3DShapeElement*>(db.get_object(vrf_fourcc("E3ds"), 1));
        ASSERT_NE(e, nullptr);
        e->x = 1, e->y = 2, e->z = 3;
        e->its_id = 4;
        e->element_flags = 0x20;
        e->element_desc = "mesh";
        e->set_shape(shape);
        e->modified = true;
        e->db_update();
        VemoMemStream chunk;
        db.export_chunk(vrf_fourcc("E3ds"), 1, &chunk);
        EXPECT_EQ(stream_bytes(chunk), golden_record(true));
        shape->db_unlock();
        e->db_unlock();
    }
    {
        PosixFileStream stream(file.string());
        VemoDataBase db(&stream);
        auto* e = dynamic_cast<Vemo3DShapeElement*>(db.get_object(vrf_fourcc("E3ds"), 1));
        ASSERT_NE(e, nullptr);
        Vemo3DShape* shape = e->get_shape();
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->db_locked_count, 1);
        ASSERT_EQ(shape->points.size(), 4u);
        EXPECT_EQ(shape->points[2], Vemo3DPoint(2, 3, 1));
        EXPECT_EQ(shape->bsphere.radius, 2.0f);
        EXPECT_EQ(e->its_id, 4);
        EXPECT_EQ(e->element_desc, "mesh");
        // Deleting the shape from the database goes through the element.
        e->unlink_shape_from_structure(shape);
        EXPECT_EQ(e->get_shape(), nullptr);
        e->modified = false;
        e->db_unlock();
    }
    std::filesystem::remove(file);
    VemoDataBase::set_cache_size(saved_cache);
}
