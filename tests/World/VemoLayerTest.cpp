/*
 * Checks how VemoLayer::render drives a renderer, using a RecordingRenderer that logs every call:
 * the render state it issues and in what order, the buffer clears, the projection for each type,
 * the stretch applied while picking, the choice of camera, presorting and the second pass, and
 * world_to_viewport_coords. LayerTest owns a world with one layer and an 800 x 600 view. Its
 * helpers read the log back as drawn points, as the calls of one operation, or as the calls
 * between two operations. LoggedElement records each render_geometry call and draws one point that
 * encodes its id and pass, so the order of drawing can be read from the renderer's log. Some tests
 * also read state that render leaves behind: the VemoLight statics and the ndc fields of a
 * VemoPickRequest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "World/VemoLight.h"
#include "World/VemoPickRequest.h"
#include "World/VemoTurnMatrices.h"
#include "World/VemoViewPort.h"
#include "WorldFixtures.h"
#include "fakes/RecordingRenderer.h"

namespace {
using M4 = VemoMatrix_4x4;

// What one render_geometry call saw.
struct GeometryCall {
    VemoLong id;
    uint16_t pass;
    M4 model_view;
    M4 view;
    // Only the number of lights is kept, because the lights test checks nothing but how many the
    // element was given.
    size_t lights;
};

// An element that draws: it logs its render_geometry calls and sends one point whose x is its id
// and whose y is the pass, so the renderer's log shows where in the call sequence it was drawn.
// With marks_itself it asks for a second pass from inside its first-pass drawing, as a shape with
// second-pass polygons does.
struct LoggedElement : VemoElement {
    // Must point at a log before the element is drawn, because render_geometry pushes through it
    // without checking; LayerTest::element sets it.
    std::vector<GeometryCall>* calls = nullptr;
    bool marks_itself = false;

    // True only while hide_count is non-zero, so an element's position never rejects it and every
    // element that is not hidden reaches render_geometry.
    bool render_reject(const M4&, const M4&, VemoRendererInterface*) override { return hide_count != 0; }
    void render_geometry(VemoRendererInterface* ri, const M4& model_view, const M4& view, const M4&,
                         const VemoLightList& lights, uint16_t pass) override {
        // The call is logged before anything is drawn, so calls and the renderer's log stay in
        // step.
        calls->push_back({its_id, pass, model_view, view, lights.size()});
        std::vector<VemoRenderVertex> v(1);
        // draws() reads this point back by truncating x and y to int, so ids have to be whole
        // numbers for the order to read correctly.
        v[0].position = Vemo3DPoint(float(its_id), float(pass), 0.0f);
        ri->draw(v, vrx_RenderDraw_Points);
        // The mark is set only in pass 0, which keeps an element drawn in the second pass from
        // marking itself again; the presorted test relies on marks set here still reaching the
        // second pass.
        if (pass == 0 && marks_itself) render_mark_element_flags |= vrx_RenderMark_Deferred;
    }
};

// An element that answers picks as the drawing kinds do: one pick sequence around a 20 x 20 quad
// centred on its origin, keeping the hits.
struct PickedElement : VemoElement {
    // Replaced on every pick render, but left untouched when render_geometry returns early outside
    // a pick, so callers clear it between cases.
    std::vector<VemoPickHit> hits;
    // Never rejects, so only the geometry under the pick point decides whether there is a hit.
    bool render_reject(const M4&, const M4&, VemoRendererInterface*) override { return false; }
    void render_geometry(VemoRendererInterface* ri, const M4& model_view, const M4&, const M4&,
                         const VemoLightList&, uint16_t) override {
        // Outside a pick nothing is drawn at all.
        if (!ri->get_pick_mode()) return;
        ri->start_picking(1);
        ri->set_picking_id(1);
        M4 mv = model_view;
        ri->set_model_view(mv);
        VemoFARGBColor white{{1, 1, 1}, 1};
        // With x and y at -10 and a size of 20 x 20, the surface spans -10..10 on both axes at z
        // 0, which gives the quad centred on the element's origin.
        ri->draw_surface(nullptr, -10, -10, 0, 20, 20, white);
        // end_picking hands back the hits through a pointer; they are copied so they outlive the
        // renderer's pick sequence.
        hits = *ri->end_picking();
    }
};

struct LayerTest : ::testing::Test {
    std::unique_ptr<VemoWorld> world = world_with_layers(1);
    // Declared after world, so it is initialised once the world exists, and it stays valid for as
    // long as the fixture keeps the world.
    VemoLayer& layer = *layer_at(*world, 0);
    RecordingRenderer rec;
    std::vector<GeometryCall> calls;
    VemoRect bounds{0, 0, 800, 600};

    // Links a new LoggedElement into c, which may be the world or another element, so nested
    // groups can be built. element_flags is assigned rather than or-ed into.
    LoggedElement* element(VemoElementContainer* c, VemoLong id, float z = 0.0f, VemoULong flags = 0) {
        auto* e = new_linked<LoggedElement>(c, id);
        e->calls = &calls;
        e->z = z;
        e->element_flags = flags;
        return e;
    }
    // Every fixture render uses the 800 x 600 bounds; V is the camera that the viewport would pass
    // in.
    void render(const M4& V = M4::identity()) { layer.render(&rec, bounds, V); }
    // (id, pass) of every drawn point in order.
    std::vector<std::pair<int, int>> draws() const {
        std::vector<std::pair<int, int>> out;
        // Only the draw calls carry the encoded point, so the state calls in between are skipped.
        for (const auto& c : rec.log)
            if (c.op == "draw")
                out.emplace_back(int(c.vertices[0].position.x), int(c.vertices[0].position.y));
        return out;
    }
    // The logged calls named op.
    std::vector<RecordedCall> calls_of(const std::string& op) const {
        std::vector<RecordedCall> out;
        for (const auto& c : rec.log)
            if (c.op == op) out.push_back(c);
        return out;
    }
    // The operations between two logged operations (both excluded), with their numbers.
    std::vector<std::string> between(const std::string& from, const std::string& to) const {
        std::vector<std::string> out;
        bool in = false;
        for (const auto& c : rec.log) {
            // The to check comes before the append, which leaves to itself out; the flag is set
            // only after the from call has been handled, which leaves from out too.
            if (c.op == to && in) break;
            if (in) {
                std::string s = c.op;
                // Numbers are truncated to int, so a fog density of 0.7 shows as "set_fog_density
                // 0"; exact values are checked separately through calls_of.
                for (double n : c.numbers) s += " " + std::to_string(int(n));
                if (!c.rects.empty())
                    s += " [" + std::to_string(c.rects[0].left) + "," + std::to_string(c.rects[0].top) + "," +
                         std::to_string(c.rects[0].right) + "," + std::to_string(c.rects[0].bottom) + "]";
                if (c.null_rect) s += " null";
                out.push_back(s);
            }
            if (c.op == from) in = true;
        }
        return out;
    }
};

bool same_color(const VemoFARGBColor& a, const VemoFARGBColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}
// Compares the sixteen entries without any tolerance and ignores hint, so a matrix whose hint
// differs still counts as equal.
bool exactly(const M4& a, const M4& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m[i][j] != b.m[i][j]) return false;
    return true;
}
bool finite(const M4& a) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(a.m[i][j])) return false;
    return true;
}
// The translation goes in row 3, as the depth sums below show: an element at z 5 under this matrix
// with z 100 ends up at m[3][2] = 105.
M4 translation(float x, float y, float z) {
    M4 t = M4::identity();
    t.m[3][0] = x, t.m[3][1] = y, t.m[3][2] = z;
    t.hint = vrx_Matrix_Translate;
    return t;
}

TEST_F(LayerTest, DefaultsAreTheDocumentedOnes) {
    VemoLayer l;
    EXPECT_EQ(l.layer_flags, 4u);
    EXPECT_EQ(l.pass2_flags, 0x34u);
    EXPECT_EQ(l.layer_key, 0xFFFFFFFFu);
    EXPECT_EQ(l.light_key, 0xFFFFFFFFu);
    EXPECT_EQ(l.fill_mode, vrx_FillMode_Solid);
    // Type 3 is the field-of-view projection that the aspect test uses with these defaults.
    EXPECT_EQ(l.projection_type, 3);
    EXPECT_FLOAT_EQ(l.fov, 3.14159265f / 3.0f);
    EXPECT_EQ(l.far_z, 3200.0f);
    EXPECT_EQ(l.near_z, 20.0f);
    EXPECT_EQ(l.clip_rect.right, 16);
    EXPECT_EQ(l.zbuffer_func, vrx_ZFunc_Less);
    EXPECT_TRUE(same_color(l.clear_color, VemoFARGBColor{{0, 0, 0}, 1}));
    EXPECT_TRUE(same_color(l.ambient, VemoFARGBColor{{0.2f, 0.2f, 0.2f}, 1}));
    EXPECT_EQ(l.viewport_rect.right, 32);
    EXPECT_EQ(l.fog_density, 0.3f);
    EXPECT_EQ(l.fog_start, 100.0f);
    EXPECT_EQ(l.fog_end, 1000.0f);
    EXPECT_TRUE(l.texture_persp);
    EXPECT_FALSE(l.get_pick_y_up());
    l.set_pick_y_up(true);
    EXPECT_TRUE(l.get_pick_y_up());
    EXPECT_EQ(l.camera_matrix.hint, vrx_Matrix_Identity);
}

TEST_F(LayerTest, AClearingLayerIssuesItsStateInOrder) {
    layer.layer_flags = 0x7;
    layer.clear_color = {{0.25f, 0.5f, 0.75f}, 1.0f};
    render();
    // The exact sequence fixes the order: the pick mode is asked for first, the clear comes right
    // after the projection, the per-layer state follows, and flush_pipeline comes last.
    EXPECT_EQ(rec.ops(),
              (std::vector<std::string>{
                  "get_pick_mode", "disable_override_viewport_bounds", "get_requirement_flags",
                  "set_projection", "set_zbuffer_write", "clear_all_buffers", "enable_clipping_rect",
                  "set_zbuffer_write", "set_zbuffer_test", "set_zbuffer_func",
                  "set_override_material_fill_mode", "enable_fog", "set_fog_density", "set_fog_color",
                  "set_fog_range", "enable_texture_persp", "set_light_global_ambient", "flush_pipeline"}));
    // The write enable issued before the clear is 1; the second set_zbuffer_write follows the
    // layer's own depth flags.
    EXPECT_EQ(calls_of("set_zbuffer_write")[0].numbers[0], 1.0);
    EXPECT_TRUE(same_color(calls_of("clear_all_buffers")[0].colors[0], layer.clear_color));
}

struct ClearCase {
    VemoULong flags;
    bool color_rect, z_rect;
    std::vector<std::string> expected;
};

TEST_F(LayerTest, ClearFlagsAndRectanglesChooseTheClears) {
    // The cases show bit 0x2 choosing the colour clear and bit 0x1 the depth clear, with a depth
    // write enabled before it. When both are set and neither rectangle is in use, one
    // clear_all_buffers does both. As soon as either rectangle is in use, the clears split, and
    // the one without a rectangle is passed a null rectangle. Flags 0x4 alone clear nothing, even
    // with both rectangles enabled.
    const std::vector<ClearCase> cases = {
        {0x7, false, false, {"set_zbuffer_write 1", "clear_all_buffers"}},
        {0x7, true, false, {"clear_colorbuffer [1,2,3,4]", "set_zbuffer_write 1", "clear_zbuffer null"}},
        {0x7, false, true, {"clear_colorbuffer null", "set_zbuffer_write 1", "clear_zbuffer [5,6,7,8]"}},
        {0x7, true, true, {"clear_colorbuffer [1,2,3,4]", "set_zbuffer_write 1", "clear_zbuffer [5,6,7,8]"}},
        {0x6, false, false, {"clear_colorbuffer null"}},
        {0x6, true, false, {"clear_colorbuffer [1,2,3,4]"}},
        {0x5, false, false, {"set_zbuffer_write 1", "clear_zbuffer null"}},
        {0x5, false, true, {"set_zbuffer_write 1", "clear_zbuffer [5,6,7,8]"}},
        {0x4, true, true, {}},
    };
    for (const ClearCase& c : cases) {
        RecordingRenderer r;
        VemoLayer l;
        l.layer_flags = c.flags;
        l.colorclear_rect_enabled = c.color_rect;
        l.colorclear_rect = {1, 2, 3, 4};
        l.zclear_rect_enabled = c.z_rect;
        l.zclear_rect = {5, 6, 7, 8};
        l.render(&r, bounds, M4::identity());
        // The case's log is copied into the fixture's rec because between() reads from there.
        rec.log = r.log;
        // Everything between the projection and the clipping call is the clear section for the
        // case.
        EXPECT_EQ(between("set_projection", "enable_clipping_rect"), c.expected)
            << "flags " << c.flags << " rects " << c.color_rect << c.z_rect;
    }
}

TEST_F(LayerTest, ClippingDepthFillFogAndAmbientFollowTheSettings) {
    layer.layer_flags = 0x4 | 0x8 | 0x10;
    layer.clip_enabled = true;
    layer.clip_rect = {10, 20, 30, 40};
    layer.zbuffer_func = vrx_ZFunc_GreaterEqual;
    layer.override_fill_mode = true;
    layer.fill_mode = vrx_FillMode_Lines;
    layer.fog_enabled = true;
    layer.fog_density = 0.7f;
    layer.fog_color = {{0.1f, 0.2f, 0.3f}, 0.4f};
    layer.fog_start = 5.0f;
    layer.fog_end = 50.0f;
    layer.texture_persp = false;
    layer.ambient = {{0.5f, 0.6f, 0.7f}, 0.8f};
    render();
    // The 5 is the logged number of vrx_ZFunc_GreaterEqual, and it appears again in the second
    // render because that render leaves zbuffer_func as it is. set_fill_mode is sent only while
    // override_fill_mode is true.
    EXPECT_EQ(between("set_projection", "set_light_global_ambient"),
              (std::vector<std::string>{"enable_clipping_rect 1", "set_clipping_rect [10,20,30,40]",
                                        "set_zbuffer_write 1", "set_zbuffer_test 1", "set_zbuffer_func 5",
                                        "set_fill_mode 1", "set_override_material_fill_mode 1",
                                        "enable_fog 1", "set_fog_density 0", "set_fog_color",
                                        "set_fog_range 5 50", "enable_texture_persp 0"}));
    EXPECT_FLOAT_EQ(float(calls_of("set_fog_density")[0].numbers[0]), 0.7f);
    EXPECT_TRUE(same_color(calls_of("set_fog_color")[0].colors[0], layer.fog_color));
    EXPECT_TRUE(same_color(calls_of("set_light_global_ambient")[0].colors[0], layer.ambient));

    rec.log.clear();
    layer.layer_flags = 0x4;
    layer.clip_enabled = false;
    layer.override_fill_mode = false;
    layer.fog_enabled = false;
    render();
    // The range stops at set_fog_density, so the fog parameters are still sent while fog is
    // disabled; with clipping off, no set_clipping_rect follows the enable call.
    EXPECT_EQ(between("set_projection", "set_fog_density"),
              (std::vector<std::string>{"enable_clipping_rect 0", "set_zbuffer_write 0", "set_zbuffer_test 0",
                                        "set_zbuffer_func 5", "set_override_material_fill_mode 0",
                                        "enable_fog 0"}));
}

TEST_F(LayerTest, LightStaticsAreSetForEachRender) {
    layer.light_key = 0x30;
    // The count is static and carries over between tests, so it is set here. It goes from 65534 to
    // 65535 on the first render and wraps to 0 on the second.
    VemoLight::current_render_count = 65534;
    render();
    EXPECT_EQ(VemoLight::current_render_count, 65535);
    EXPECT_EQ(VemoLight::render_layer_key, 0x30u);
    render();
    EXPECT_EQ(VemoLight::current_render_count, 0);
}

struct ProjectionCase {
    int type;
    uint16_t req;
    // Expected non-zero entries as (row, column, value) and the hint.
    std::vector<std::tuple<int, int, float>> entries;
    int32_t hint;
};

TEST_F(LayerTest, ProjectionTypesHaveTheirEntriesAndHints) {
    // The renderer's requirement_flags choose the depth range: with 0 the depth entries map
    // near..far onto -1..1, and with 1 onto 0..1. For type 1 with req 0, m[2][2] is 2/3180 and
    // m[3][2] is -3220/3180.
    const float f = 3200.0f, n = 20.0f, w = 800.0f, h = 600.0f;
    // c is cot(fov/2) for the default fov of pi/3, about 1.732; type 3 scales x by c times
    // 600/800, which gives about 1.299.
    const float c = float(std::cos(1.0471977 / 2) / std::sin(1.0471977 / 2));
    const std::vector<ProjectionCase> cases = {
        {1, 0, {{0, 0, 2 / w}, {1, 1, 2 / h}, {2, 2, 2 / (f - n)}, {3, 2, -(f + n) / (f - n)}, {3, 3, 1}}, 2},
        {1, 1, {{0, 0, 2 / w}, {1, 1, 2 / h}, {2, 2, 1 / (f - n)}, {3, 2, -n / (f - n)}, {3, 3, 1}}, 2},
        {2,
         0,
         {{0, 0, 2 * n / w},
          {1, 1, 2 * n / h},
          {2, 2, (f + n) / (f - n)},
          {2, 3, 1},
          {3, 2, -2 * f * n / (f - n)}},
         3},
        {2,
         1,
         {{0, 0, 2 * n / w}, {1, 1, 2 * n / h}, {2, 2, f / (f - n)}, {2, 3, 1}, {3, 2, -n * f / (f - n)}},
         3},
        {3,
         0,
         {{0, 0, c * 0.75f}, {1, 1, c}, {2, 2, (f + n) / (f - n)}, {2, 3, 1}, {3, 2, -2 * f * n / (f - n)}},
         3},
        {3, 1, {{0, 0, c * 0.75f}, {1, 1, c}, {2, 2, f / (f - n)}, {2, 3, 1}, {3, 2, -n * f / (f - n)}}, 3},
        {7, 0, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}}, 1},
    };
    for (const ProjectionCase& pc : cases) {
        SCOPED_TRACE("type " + std::to_string(pc.type) + " req " + std::to_string(pc.req));
        RecordingRenderer r;
        r.requirement_flags = pc.req;
        VemoLayer l;
        l.projection_type = pc.type;
        l.render(&r, bounds, M4::identity());
        // Entries the case leaves out are expected to stay zero, and all sixteen are compared.
        // Type 7 gives the identity with hint 1.
        M4 expected;
        for (auto [i, j, v] : pc.entries) expected.m[i][j] = v;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_FLOAT_EQ(l.projection_matrix.m[i][j], expected.m[i][j]) << i << j;
        EXPECT_EQ(l.projection_matrix.hint, pc.hint);
        ASSERT_EQ(r.ops({"set_projection"}).size(), 1u);
        for (const auto& call : r.log)
            if (call.op == "set_projection") {
                // Outside a pick, the matrix sent to the renderer is exactly the one the layer
                // stores.
                EXPECT_TRUE(exactly(*call.matrix, l.projection_matrix));
            }
    }
}

TEST_F(LayerTest, FieldOfViewProjectionKeepsTheAspect) {
    render();
    // 0.75 is 600/800, so the horizontal scale follows the aspect of the bounds.
    EXPECT_EQ(layer.projection_matrix.m[0][0], layer.projection_matrix.m[1][1] * 0.75f);
    // pi/3 vertically: cot(pi/6) = sqrt(3).
    EXPECT_NEAR(layer.projection_matrix.m[1][1], std::sqrt(3.0f), 1e-5f);
}

TEST_F(LayerTest, ThePixelProjectionMapsAUnitToAPixel) {
    layer.projection_type = 1;
    render();
    // Traced through the pixel projection: 400 * 2/800 = 1, -300 * 2/600 = -1, and z 20 gives (40
    // - 3220)/3180 = -1.
    float p[4] = {400.0f, -300.0f, 20.0f, 1.0f};
    layer.projection_matrix.multiply(p);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    EXPECT_FLOAT_EQ(p[1], -1.0f);
    EXPECT_FLOAT_EQ(p[2], -1.0f);  // the near plane
}

TEST_F(LayerTest, WithoutFlag4NothingIsIssued) {
    layer.layer_flags = 0x1 | 0x2 | 0x8 | 0x10;
    element(world.get(), 1);
    render();
    // Without flag 0x4 the renderer is not even asked for its pick mode.
    EXPECT_TRUE(rec.log.empty());
    EXPECT_TRUE(calls.empty());
}

TEST_F(LayerTest, ANotPickableLayerIssuesNothingWhilePicking) {
    // With 0x80 the layer drops out of picks: only get_pick_mode is logged, and the request's
    // ndc_x keeps its value.
    layer.layer_flags = 0x4 | 0x80 | 0x800 | 0x3;
    element(world.get(), 1);
    VemoPickRequest req;
    req.x = 400, req.y = 300, req.w = req.h = 0.5f;
    rec.pick_mode = &req;
    render();
    EXPECT_EQ(rec.ops(), std::vector<std::string>{"get_pick_mode"});
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(req.ndc_x, 0.0f);

    rec.pick_mode = nullptr;  // outside a pick it draws
    render();
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(LayerTest, ACentredPickStretchesTheRectangleOverTheView) {
    layer.layer_flags = 0x7;
    // With projection type 0 the projection is the identity, so the matrix sent to the renderer is
    // the stretch K on its own; exactly() ignores K's hint.
    layer.projection_type = 0;  // identity, so the projection handed over is K itself
    VemoPickRequest req;
    req.x = 400, req.y = 300, req.w = req.h = 0.5f;
    req.ndc_x = req.ndc_y = 9.0f;
    rec.pick_mode = &req;
    render();
    const auto proj = calls_of("set_projection");
    ASSERT_EQ(proj.size(), 1u);
    M4 K;
    // A pick 0.5 pixels wide scales 800 pixels to 800/0.5 = 1600 and 600 to 1200. The point is the
    // centre, so there is no translation, and ndc is overwritten with 0 (the 9 is gone).
    K.m[0][0] = 1600, K.m[1][1] = 1200, K.m[2][2] = 1, K.m[3][3] = 1;
    EXPECT_TRUE(exactly(*proj[0].matrix, K));
    EXPECT_EQ(req.ndc_x, 0.0f);
    EXPECT_EQ(req.ndc_y, 0.0f);
    // No clear while picking, and the state still follows.
    EXPECT_EQ(between("set_projection", "set_zbuffer_test"),
              (std::vector<std::string>{"enable_clipping_rect 0", "set_zbuffer_write 0"}));
}

TEST_F(LayerTest, APickMultipliesTheProjectionByTheStretch) {
    VemoPickRequest req;
    // Traced: K scales by 800/4 = 200 and 600/2 = 300, and translates by (800 - 200)/4 = 150 and
    // (600 - 300)/2 = 150. The pick point becomes ndc_x = 100/400 - 1 = -0.75 and ndc_y = 1 -
    // 450/300 = -0.5, which the last lines map back to 0.
    req.x = 100, req.y = 450, req.w = 4, req.h = 2;
    rec.pick_mode = &req;
    render();
    M4 K;
    K.m[0][0] = 800.0f / 4, K.m[1][1] = 600.0f / 2, K.m[2][2] = 1, K.m[3][3] = 1;
    K.m[3][0] = (800.0f - 200.0f) / 4;
    K.m[3][1] = (600.0f - 2 * (600.0f - 450.0f)) / 2;  // y counted from the bottom
    K.hint = vrx_Matrix_ScaleTranslate;
    // The layer's projection is applied first and the stretch after it.
    const M4 expected = vrf_then(layer.projection_matrix, K);
    EXPECT_TRUE(exactly(*calls_of("set_projection")[0].matrix, expected));
    EXPECT_FLOAT_EQ(req.ndc_x, -0.75f);
    EXPECT_FLOAT_EQ(req.ndc_y, -0.5f);

    // The pick point lands on the centre of the stretched view.
    float p[4] = {req.ndc_x, req.ndc_y, 0.0f, 1.0f};
    K.multiply(p);
    EXPECT_NEAR(p[0], 0.0f, 1e-4f);
    EXPECT_NEAR(p[1], 0.0f, 1e-4f);
}

// The camera is a view matrix that translates by 500 in z, so both quads are seen at depth 500 and
// their hits are decided geometrically by the recording renderer.
TEST_F(LayerTest, APickHitsWhatLiesUnderThePickPoint) {
    // A camera 500 units before the origin; one quad on the axis, one 200 units to the right (at
    // depth 500 the view is about 770 units wide, so both are on screen).
    auto* centre = new_linked<PickedElement>(world.get(), 1);
    auto* right = new_linked<PickedElement>(world.get(), 2);
    right->x = 200;
    rec.pick_hits_mode = RecordingRenderer::PickHits::Geometric;
    VemoPickRequest req;
    req.w = req.h = 0.5f;
    req.x = 400, req.y = 300;
    rec.pick_mode = &req;
    render(translation(0, 0, 500));
    ASSERT_EQ(centre->hits.size(), 1u);
    EXPECT_TRUE(right->hits.empty());
    // Depth of a point at 500 in the -1..1 range of the default projection.
    const float f = 3200, n = 20;
    // Traced: (3220/3180 * 500 - 128000/3180) / 500 is about 0.932.
    EXPECT_NEAR(centre->hits[0].nearest_depth, ((f + n) / (f - n) * 500 - 2 * f * n / (f - n)) / 500, 1e-5f);

    // The right quad's centre seen through the same camera and projection.
    float p[4] = {200, 0, 500, 1};
    layer.projection_matrix.multiply(p);
    // The projected x of the right quad is about 1.299 * 200 / 500 = 0.52, so the pick moves to
    // about x 608 at the same y.
    req.x = 400 + p[0] / p[3] * 400;
    render(translation(0, 0, 500));
    EXPECT_TRUE(centre->hits.empty());
    EXPECT_EQ(right->hits.size(), 1u);
}

// A layer that draws into its own rectangle of the viewport is picked where it draws: the pick
// point is moved into the rectangle, counted from its top or (with pick_y_up) bottom.
TEST_F(LayerTest, APickInTheLayersOwnRectangleHitsWhatItDrawsThere) {
    auto* centre = new_linked<PickedElement>(world.get(), 1);
    rec.pick_hits_mode = RecordingRenderer::PickHits::Geometric;
    layer.layer_flags |= vrx_Layer_OwnViewportRect;
    // In the case at (602, 448) the point lies 2 pixels right of and 2 above the centre of a 400 x
    // 300 rectangle: 2/200 = 0.01 and 2/150 = 0.0133. With pick_y_up, y 150 counted from the
    // bottom is 600 - 150 = 450.
    layer.viewport_rect = {400, 300, 800, 600};  // the lower right quarter: its centre is (600, 450)
    struct Case {
        bool y_up;
        float x, y;
        bool hit;
        float ndc_x, ndc_y;
    } cases[] = {
        {false, 600, 450, true, 0, 0},   // the rectangle's centre, where the quad is drawn
        {false, 200, 150, false, 0, 0},  // the viewport's upper left quarter: nothing drawn there
        {false, 600, 290, false, 0, 0},  // just above the rectangle, where its projection reaches on
        {false, 602, 448, true, 0.01f, 0.0133333f},
        {true, 600, 150, true, 0, 0},  // the same centre counted from the bottom
        {true, 200, 450, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << (c.y_up ? " up" : ""));
        layer.set_pick_y_up(c.y_up);
        VemoPickRequest req;
        req.w = req.h = 0.5f;
        req.x = c.x, req.y = c.y;
        rec.pick_mode = &req;
        centre->hits.clear();
        render(translation(0, 0, 500));
        EXPECT_EQ(centre->hits.size(), c.hit ? 1u : 0u);
        // When there is no hit the layer takes no part in the pick, so its ndc values are not
        // compared.
        if (!c.hit) continue;  // outside the rectangle the layer takes no part in the pick
        EXPECT_NEAR(req.ndc_x, c.ndc_x, 1e-5f);
        EXPECT_NEAR(req.ndc_y, c.ndc_y, 1e-5f);
    }
}

TEST_F(LayerTest, PickYUpCountsFromTheBottom) {
    layer.set_pick_y_up(true);
    layer.projection_type = 0;
    VemoPickRequest req;
    req.x = 100, req.y = 450, req.w = 4, req.h = 2;
    rec.pick_mode = &req;
    render();
    // Counted from the bottom, y 450 is 150 from the top, so the translation is (600 - 2 * (600 -
    // 150))/2 = -150 and ndc_y = 1 - 150/300 = 0.5.
    EXPECT_FLOAT_EQ(calls_of("set_projection")[0].matrix->m[3][1], (600.0f - 900.0f) / 2);
    EXPECT_FLOAT_EQ(req.ndc_y, 0.5f);
}

TEST_F(LayerTest, EmptyViewsAndPickRectanglesDrawNothing) {
    element(world.get(), 1);
    // These views have zero width or height, or run backwards; for each projection type only the
    // pick mode is asked for.
    const VemoRect empty_views[] = {{0, 0, 0, 0}, {10, 10, 10, 50}, {10, 10, 50, 10}, {50, 50, 10, 10}};
    for (const VemoRect& v : empty_views) {
        for (int type = 1; type <= 3; ++type) {
            RecordingRenderer r;
            layer.projection_type = type;
            layer.render(&r, v, M4::identity());
            EXPECT_EQ(r.ops(), std::vector<std::string>{"get_pick_mode"}) << type;
        }
    }
    // The layer's own rectangle counts with flag 0x800.
    layer.layer_flags = 0x804;
    layer.viewport_rect = {0, 0, 0, 32};
    rec.log.clear();
    render();
    EXPECT_EQ(rec.ops(), std::vector<std::string>{"get_pick_mode"});
    // The enable flag alone is restored, so that the bad pick requests below are refused for their
    // own sake and not because of the empty own rectangle.
    layer.layer_flags = 0x4;

    const float inf = INFINITY, nan = NAN;
    // Each request has a zero, negative, NaN or infinite part. A width of 1e-38 makes 800/1e-38
    // overflow the float range. In each case nothing is issued, ndc keeps its 5, and the stored
    // projection stays finite.
    const float bad[][4] = {{400, 300, 0, 1},   {400, 300, 1, 0}, {400, 300, -1, 1}, {400, 300, nan, 1},
                            {400, 300, 1, inf}, {nan, 300, 1, 1}, {400, inf, 1, 1},  {400, 300, 1e-38f, 1}};
    for (const auto& b : bad) {
        RecordingRenderer r;
        VemoPickRequest req;
        req.x = b[0], req.y = b[1], req.w = b[2], req.h = b[3];
        req.ndc_x = req.ndc_y = 5.0f;
        r.pick_mode = &req;
        layer.render(&r, bounds, M4::identity());
        EXPECT_EQ(r.ops(), std::vector<std::string>{"get_pick_mode"});
        EXPECT_EQ(req.ndc_x, 5.0f);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(finite(layer.projection_matrix));
}

TEST_F(LayerTest, TheLayersOwnRectangleReplacesTheBounds) {
    layer.layer_flags = 0x804;
    layer.projection_type = 1;
    layer.viewport_rect = {10, 20, 110, 70};
    render();
    const auto over = calls_of("enable_override_viewport_bounds");
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].rects[0].right, 110);
    // The pixel projection uses the own rectangle's size of 100 x 50 in place of the 800 x 600
    // bounds.
    EXPECT_FLOAT_EQ(layer.projection_matrix.m[0][0], 2.0f / 100);
    EXPECT_FLOAT_EQ(layer.projection_matrix.m[1][1], 2.0f / 50);
}

TEST_F(LayerTest, TheCameraIsTheViewportsTheIdentityOrTheLayersOwn) {
    element(world.get(), 1, 10.0f);
    const M4 V = translation(0, 0, 100);
    layer.camera_matrix = translation(0, 0, 7);
    const struct {
        VemoULong flags;
        float depth;
    } cases[] = {{0x4, 110}, {0x104, 10}, {0x204, 17}, {0x304, 17}};
    for (const auto& c : cases) {
        calls.clear();
        layer.layer_flags = c.flags;
        render(V);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].model_view.m[3][2], c.depth) << c.flags;
    }
}

TEST_F(LayerTest, ElementsSeeTheWorldsLights) {
    element(world.get(), 1);
    VemoLight light;
    world->lights.push_back(&light);
    render();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].lights, 1u);
    // The light is a local that dies before the fixture's world, so the world must not keep a
    // pointer to it.
    world->lights.clear();
}

TEST_F(LayerTest, PresortDrawsNearestFirstOrFarthestFirstWhenReversed) {
    element(world.get(), 5, 5.0f);
    element(world.get(), 1, 1.0f);
    element(world.get(), 3, 3.0f);
    const struct {
        VemoULong flags;
        std::vector<std::pair<int, int>> order;
    } cases[] = {{0x4, {{5, 0}, {1, 0}, {3, 0}}},
                 {0x44, {{1, 0}, {3, 0}, {5, 0}}},
                 {0x24, {{5, 0}, {3, 0}, {1, 0}}},
                 {0x64, {{5, 0}, {3, 0}, {1, 0}}}};
    for (const auto& c : cases) {
        rec.log.clear();
        layer.layer_flags = c.flags;
        render();
        EXPECT_EQ(draws(), c.order) << c.flags;
    }
}

TEST_F(LayerTest, PresortByElementZIgnoresTheCamera) {
    element(world.get(), 5, 5.0f);
    element(world.get(), 1, 1.0f);
    element(world.get(), 3, 3.0f);
    M4 mirror = M4::identity();
    mirror.m[2][2] = -1;
    mirror.hint = vrx_Matrix_General;
    layer.layer_flags = 0x44;
    // The mirror turns z around, so a view-depth presort with 0x44 draws 5 first; adding 0x400
    // sorts by the elements' own z, 1 first, whatever the camera does.
    render(mirror);
    EXPECT_EQ(draws(), (std::vector<std::pair<int, int>>{{5, 0}, {3, 0}, {1, 0}}));
    rec.log.clear();
    layer.layer_flags = 0x444;
    render(mirror);
    EXPECT_EQ(draws(), (std::vector<std::pair<int, int>>{{1, 0}, {3, 0}, {5, 0}}));
}

TEST_F(LayerTest, PresortedEntriesSortDirectly) {
    std::vector<LoggedElement> es(4);
    const float zs[] = {5, 1, NAN, 3};
    std::vector<VemoRenderPreSortedElement> list;
    for (int i = 0; i < 4; ++i) {
        es[i].calls = &calls;
        es[i].its_id = i;
        M4 m = translation(0, 0, zs[i]);
        // Each entry carries its depth only in its matrix's z translation, which is what the sort
        // reads; the third depth is NaN.
        list.push_back({&es[i], m, 0.0f, {}});
    }
    layer.render_presorted_element(&rec, list, M4::identity(), 1, false);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].id, 1);
    EXPECT_EQ(calls[1].id, 3);
    EXPECT_EQ(calls[2].id, 0);
    // Sorted ascending with pass 1, the depths run 1, 3, 5 (ids 1, 3, 0), and the NaN comes last.
    EXPECT_EQ(calls[3].id, 2);  // a depth that is no number goes last
    EXPECT_EQ(calls[0].pass, 1);
    EXPECT_EQ(list[1].sort_z, 1.0f);
    calls.clear();
    layer.render_presorted_element(&rec, list, M4::identity(), 0, true);
    EXPECT_EQ(calls[0].id, 0);
    EXPECT_EQ(calls[1].id, 3);
    EXPECT_EQ(calls[2].id, 1);
    EXPECT_EQ(calls[3].id, 2);
    // Reversed, sort_z holds the negated depth, so 5 becomes -5 and an ascending sort draws the
    // farthest first; the NaN stays last.
    EXPECT_EQ(list[0].sort_z, -5.0f);
}

TEST_F(LayerTest, ADeferredElementIsDrawnInTheSecondPassWithWritesOffAndTestOn) {
    element(world.get(), 1);
    element(world.get(), 2, 0.0f, vrx_Element_SecondPass);
    element(world.get(), 3);
    layer.layer_flags = 0x4 | 0x8 | 0x10;
    render();
    EXPECT_EQ(draws(), (std::vector<std::pair<int, int>>{{1, 0}, {3, 0}, {2, 1}}));
    std::vector<std::string> after_first;
    bool seen = false;
    for (const auto& c : rec.log) {
        if (c.op == "draw" && c.vertices[0].position.x == 3)
            seen = true;
        else if (seen && c.op != "draw")
            after_first.push_back(c.op + " " + std::to_string(int(c.numbers.empty() ? -1 : c.numbers[0])));
        if (c.op == "draw" && c.vertices[0].position.x == 2) break;
    }
    // Between the last first-pass draw and the deferred one, the default pass2_flags 0x34 turn
    // depth writes off and the depth test on.
    EXPECT_EQ(after_first, (std::vector<std::string>{"set_zbuffer_write 0", "set_zbuffer_test 1"}));

    // Without 0x4 in pass2_flags the deferred element is never drawn.
    rec.log.clear();
    layer.pass2_flags = 0x38;
    render();
    EXPECT_EQ(draws(), (std::vector<std::pair<int, int>>{{1, 0}, {3, 0}}));
    // Without 0x4 in pass2_flags there is no second-pass state either: the only set_zbuffer_test
    // is the one from the layer setup.
    EXPECT_TRUE(calls_of("set_zbuffer_test").size() == 1);
}

TEST_F(LayerTest, SecondPassFlagsSetDepthAndPresort) {
    element(world.get(), 1, 1.0f, vrx_Element_SecondPass);
    element(world.get(), 3, 3.0f, vrx_Element_SecondPass);
    element(world.get(), 2, 2.0f, vrx_Element_SecondPass);
    const struct {
        VemoULong pass2;
        std::vector<std::pair<int, int>> order;
        double write, test;
    } cases[] = {{0x34, {{3, 1}, {2, 1}, {1, 1}}, 0, 1},
                 {0x4C, {{1, 1}, {2, 1}, {3, 1}}, 1, 0},
                 {0x04, {{1, 1}, {3, 1}, {2, 1}}, 0, 0}};
    for (const auto& c : cases) {
        rec.log.clear();
        layer.pass2_flags = c.pass2;
        render();
        EXPECT_EQ(draws(), c.order) << c.pass2;
        EXPECT_EQ(calls_of("set_zbuffer_write").back().numbers[0], c.write);
        EXPECT_EQ(calls_of("set_zbuffer_test").back().numbers[0], c.test);
    }
}

TEST_F(LayerTest, ADeferredSubElementIsReachedInTheSecondPass) {
    LoggedElement* group = element(world.get(), 1);
    element(group, 2, 0.0f, vrx_Element_SecondPass);
    render();
    // The second pass goes down into children, so a deferred child of an element drawn in the
    // first pass is still reached.
    EXPECT_EQ(draws(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}}));
}

TEST_F(LayerTest, APresortedLayerKeepsTheSecondPassOfGeometryThatMarksItself) {
    // Presorted geometry is drawn after the traversal: marks it sets then must still reach the
    // second pass, for a top-level element and for one two levels down.
    LoggedElement* top = element(world.get(), 1, 2.0f);
    top->marks_itself = true;
    LoggedElement* group = element(world.get(), 2, 1.0f);
    LoggedElement* mid = element(group, 3, -0.5f);
    LoggedElement* deep = element(mid, 4, -0.25f);
    deep->marks_itself = true;
    layer.layer_flags = 0x44;
    render();
    EXPECT_EQ(draws(), (std::vector<std::pair<int, int>>{{4, 0},
                                                         {3, 0},
                                                         {2, 0},
                                                         {1, 0},  // first pass, nearest first
                                                         {1, 1},
                                                         {4, 1}}));  // second pass, farthest first
    // The ancestors of a deferred element carry vrx_RenderMark_SubDeferred, which is how the
    // second pass finds deep inside group.
    EXPECT_TRUE(group->render_mark_element_flags & vrx_RenderMark_SubDeferred);
    EXPECT_TRUE(mid->render_mark_element_flags & vrx_RenderMark_SubDeferred);
}

TEST_F(LayerTest, ElementsAreTransformedFromTheIdentity) {
    LoggedElement* e = element(world.get(), 1);
    e->x = 3, e->y = 4, e->z = 5;
    render(translation(0, 0, 100));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].model_view.m[3][0], 3.0f);
    EXPECT_EQ(calls[0].model_view.m[3][1], 4.0f);
    // The model-view is the element's translation followed by the view (5 + 100), while the view
    // is passed on unchanged.
    EXPECT_EQ(calls[0].model_view.m[3][2], 105.0f);
    EXPECT_EQ(calls[0].view.m[3][2], 100.0f);
}

struct WorldToViewport : LayerTest {
    VemoViewPort* vp = new_linked<VemoViewPort>(world.get());
    // Both coordinates start at -7, so a test can tell whether a call wrote them.
    float x = -7, y = -7;
    WorldToViewport() { vp->bounds = {0, 0, 800, 600}; }
};

TEST_F(WorldToViewport, APointOnTheAxisLiesOnTheCentre) {
    vp->z = -100;
    // The viewport sits 100 units before the origin, and the answer is counted from the centre of
    // the bounds.
    EXPECT_TRUE(layer.world_to_viewport_coords(vp, Vemo3DPoint(0, 0, 0), x, y));
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST_F(WorldToViewport, PointsOutsideTheViewVolumeAreRefused) {
    vp->z = -100;
    // With the eye at -100 and the near plane 20 in front, -90 lies only 10 units away. 4000 lies
    // 4100 units away, past the far plane at 3200. At depth 100, x 500 projects to about 1.299 *
    // 500/100 = 6.5, well outside -1..1.
    const Vemo3DPoint outside[] = {Vemo3DPoint(0, 0, -200),  // behind the camera
                                   Vemo3DPoint(0, 0, -100),  // on the eye
                                   Vemo3DPoint(0, 0, -90),   // before the near plane
                                   Vemo3DPoint(0, 0, 4000),  // beyond the far plane
                                   Vemo3DPoint(500, 0, 0),   // beside the view
                                   Vemo3DPoint(NAN, 0, 0)};
    for (const Vemo3DPoint& p : outside) {
        EXPECT_FALSE(layer.world_to_viewport_coords(vp, p, x, y)) << p.x << " " << p.z;
        EXPECT_EQ(x, -7.0f);
        EXPECT_EQ(y, -7.0f);
    }
    vp->bounds = {0, 0, 0, 600};  // an empty view shows nothing
    EXPECT_FALSE(layer.world_to_viewport_coords(vp, Vemo3DPoint(0, 0, 0), x, y));
}

TEST_F(WorldToViewport, ThePixelProjectionGivesPixelsFromTheCentreWithYUp) {
    layer.projection_type = 1;
    vp->z = -100;
    EXPECT_TRUE(layer.world_to_viewport_coords(vp, Vemo3DPoint(120, 50, 0), x, y));
    // 120 * 2/800 gives 0.3, times the half-width 400 is 120 pixels again; y counts upwards.
    EXPECT_FLOAT_EQ(x, 120.0f);
    EXPECT_FLOAT_EQ(y, 50.0f);
}

TEST_F(WorldToViewport, TheLayersOwnRectangleSetsTheScale) {
    vp->z = -100;
    const Vemo3DPoint p(20, 10, 0);
    ASSERT_TRUE(layer.world_to_viewport_coords(vp, p, x, y));
    const float full_x = x, full_y = y;
    layer.layer_flags |= vrx_Layer_OwnViewportRect;
    layer.viewport_rect = {0, 0, 400, 300};
    ASSERT_TRUE(layer.world_to_viewport_coords(vp, p, x, y));
    // Both views are 4:3, so the projection is the same and only the half-size scale changes: 200
    // in place of 400, 150 in place of 300.
    EXPECT_FLOAT_EQ(x, full_x / 2);
    EXPECT_FLOAT_EQ(y, full_y / 2);
}

TEST_F(WorldToViewport, ACameraUnderAParentUsesItsAbsolutePoseAsTheDrawingDoes) {
    // The viewport sits under a moved and turned parent; an element drawn at the point must land
    // where world_to_viewport_coords says.
    auto* parent = new_linked<VemoElement>(world.get());
    parent->x = 50, parent->z = -300, parent->angley = 0.2f;
    vp->link(parent);
    vp->x = 10, vp->anglex = -0.1f;
    const Vemo3DPoint p(90, 40, 100);
    LoggedElement* e = element(world.get(), 9);
    e->x = p.x, e->y = p.y, e->z = p.z;

    vp->render_viewport(&rec);
    ASSERT_EQ(calls.size(), 1u);
    // The drawn translation, put through the projection and scaled by the half bounds of 400 and
    // 300, is where the element appears on screen.
    float c[4] = {calls[0].model_view.m[3][0], calls[0].model_view.m[3][1], calls[0].model_view.m[3][2],
                  1.0f};
    layer.projection_matrix.multiply(c);
    ASSERT_TRUE(layer.world_to_viewport_coords(vp, p, x, y));
    EXPECT_FLOAT_EQ(x, c[0] / c[3] * 400);
    EXPECT_FLOAT_EQ(y, c[1] / c[3] * 300);
    // The viewport's own pose alone would put it elsewhere.
    VemoViewPort alone;
    alone.bounds = vp->bounds;
    alone.x = vp->x, alone.anglex = vp->anglex;
    float ax = 0, ay = 0;
    layer.world_to_viewport_coords(&alone, p, ax, ay);
    EXPECT_GT(std::fabs(ax - x), 10.0f);
}

TEST_F(WorldToViewport, TheAnswerUsesTheCameraTheLayerDrawsWith) {
    // The viewport's camera, the identity (elements in camera space) and the layer's own camera
    // put the same point in three places; each answer is where the layer drew the element.
    vp->x = -40, vp->z = -300, vp->angley = 0.3f;
    // The layer's own camera is a translation followed by a turn about z by 0.4.
    layer.camera_matrix = vrf_then(translation(-100, 50, 200), vrf_turn_matrix_z(0.4f));
    const Vemo3DPoint p(52, 26, 300);
    LoggedElement* e = element(world.get(), 9);
    e->x = p.x, e->y = p.y, e->z = p.z;
    struct Case {
        VemoULong camera_flag;
        const char* name;
    };
    const Case cases[] = {{0, "viewport's camera"},
                          {vrx_Layer_CameraIdentity, "no camera"},
                          {vrx_Layer_OwnCamera, "own camera"},
                          {vrx_Layer_OwnCamera | vrx_Layer_CameraIdentity, "own camera first"}};
    std::vector<std::pair<float, float>> answers;
    for (const Case& c : cases) {
        layer.layer_flags = vrx_Layer_Enabled | c.camera_flag;
        calls.clear();
        vp->render_viewport(&rec);
        ASSERT_EQ(calls.size(), 1u) << c.name;
        float drawn[4] = {calls[0].model_view.m[3][0], calls[0].model_view.m[3][1],
                          calls[0].model_view.m[3][2], 1.0f};
        layer.projection_matrix.multiply(drawn);
        // A positive w shows the element lies in front of the camera before the division.
        ASSERT_GT(drawn[3], 0.0f) << c.name;
        x = y = -7;
        ASSERT_TRUE(layer.world_to_viewport_coords(vp, p, x, y)) << c.name;
        EXPECT_NEAR(x, drawn[0] / drawn[3] * 400, 1e-3f) << c.name;
        EXPECT_NEAR(y, drawn[1] / drawn[3] * 300, 1e-3f) << c.name;
        answers.emplace_back(x, y);
    }
    // The three cameras really differ here.
    EXPECT_GT(std::fabs(answers[0].first - answers[1].first), 10.0f);
    // The fourth case is checked only against its own drawing and is not compared with the others.
    EXPECT_GT(std::fabs(answers[1].first - answers[2].first), 10.0f);
}

TEST_F(WorldToViewport, APointALayerWithoutCameraShowsIsNotRefused) {
    // In camera space (0, 0, 100) lies on the axis; the viewport's camera, turned away, would put
    // it behind the eye.
    vp->angley = 3.0f;
    layer.layer_flags |= vrx_Layer_CameraIdentity;
    ASSERT_TRUE(layer.world_to_viewport_coords(vp, Vemo3DPoint(0, 0, 100), x, y));
    EXPECT_NEAR(x, 0.0f, 1e-4f);
    EXPECT_NEAR(y, 0.0f, 1e-4f);
}

}  // namespace
