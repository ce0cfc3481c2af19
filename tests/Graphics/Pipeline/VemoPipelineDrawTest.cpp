// The drawing operations of the software pipeline, seen through the queue they leave: vertex
// lists in every primitive mode, surfaces on the blit and the textured paths (single blocks and
// tiles), and shapes with their two passes, forced culling, index checks and lock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ErrorIdOf.h"
#include "Graphics/Pipeline/AllocationCount.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DPolygon.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Pipeline/PipelineFixture.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoVRXCanvas.h"

namespace {

VemoFARGBColor rgba(float r, float g, float b, float a) { return VemoFARGBColor{{r, g, b}, a}; }

// Vertex i at a point inside the view volume, with u = i so that the queue shows the order.
std::vector<VemoRenderVertex> numbered(int n) {
    std::vector<VemoRenderVertex> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float t = float(i) / float(n > 1 ? n : 1);
        v[size_t(i)].position = Vemo3DPoint(-0.5f + t, 0.5f - t * t, 0.25f * t);
        v[size_t(i)].u = float(i);
    }
    return v;
}

// The u of each point of a polygon: the vertex numbers of `numbered`.
std::vector<float> order_of(const VemoPipePolygon* p) {
    std::vector<float> u;
    for (VemoLong i = 0; i < p->count; ++i) u.push_back(p->points[i].u);
    return u;
}

VemoMatrix_4x4 scaling(float s) {
    VemoMatrix_4x4 m = VemoMatrix_4x4::identity();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    m.hint = vrx_Matrix_General;
    return m;
}

// A turn about z by the given degrees.
VemoMatrix_4x4 turn(float degrees, float scale) {
    const float a = degrees * 3.14159265f / 180.0f;
    VemoMatrix_4x4 m = VemoMatrix_4x4::identity();
    m.m[0][0] = std::cos(a) * scale;
    m.m[0][1] = std::sin(a) * scale;
    m.m[1][0] = -std::sin(a) * scale;
    m.m[1][1] = std::cos(a) * scale;
    m.m[2][2] = scale;
    m.hint = vrx_Matrix_General;
    return m;
}

class VemoPipelineDrawTest : public PipelineFixture {
protected:
    VemoPipelineDrawTest() : target(vrx_Engine_SoftwareTarget) { port.target = &target; }

    // A canvas of w x h pixels (zeroed).
    static void make(VemoCanvas& canvas, VemoLong w, VemoLong h) { canvas.create(w, h, nullptr); }

    VemoVRXCanvas* slave_of(VemoCanvas& canvas) {
        return dynamic_cast<VemoVRXCanvas*>(canvas.find_implementation(&target, 6, nullptr, true));
    }

    VemoRenderTarget target;
};

// ---- vertex lists ----

struct ModeCase {
    vrx_RenderDrawMode mode;
    int vertices;
    std::vector<std::vector<float>> polygons;  // the vertex numbers of each queued polygon
    uint16_t kind;                             // the lines or points flag of each polygon
};

TEST_F(VemoPipelineDrawTest, EveryPrimitiveModeMakesItsPolygons) {
    const std::vector<ModeCase> cases = {
        {vrx_RenderDraw_Points, 3, {{0, 1, 2}}, vrx_PipePoly_Points},
        {vrx_RenderDraw_Lines, 5, {{0, 1}, {2, 3}}, vrx_PipePoly_Lines},
        {vrx_RenderDraw_LineStrip, 1, {}, vrx_PipePoly_Lines},
        {vrx_RenderDraw_LineStrip, 4, {{0, 1}, {1, 2}, {2, 3}}, vrx_PipePoly_Lines},
        {vrx_RenderDraw_LineLoop, 4, {{0, 1, 2, 3}}, vrx_PipePoly_Lines},
        {vrx_RenderDraw_Triangles, 7, {{0, 1, 2}, {3, 4, 5}}, 0},
        {vrx_RenderDraw_TriangleStrip, 5, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}, 0},
        {vrx_RenderDraw_TriangleStrip, 2, {}, 0},
        {vrx_RenderDraw_TriangleFan, 5, {{0, 1, 2, 3, 4}}, 0},
        {vrx_RenderDraw_Polygon, 4, {{0, 1, 2, 3}}, 0},
        {vrx_RenderDrawMode(8), 6, {}, 0},
        {vrx_RenderDrawMode(-1), 6, {}, 0},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(int(c.mode)) + ", " + std::to_string(c.vertices) + " vertices");
        pipeline.begin(0);
        std::vector<VemoRenderVertex> v = numbered(c.vertices);
        pipeline.draw(v, c.mode);
        const std::vector<VemoPipePolygon*> q = queue();
        ASSERT_EQ(q.size(), c.polygons.size());
        for (size_t i = 0; i < q.size(); ++i) {
            EXPECT_EQ(order_of(q[i]), c.polygons[i]);
            EXPECT_EQ(q[i]->flags & (vrx_PipePoly_Lines | vrx_PipePoly_Points), c.kind);
        }
    }
}

TEST_F(VemoPipelineDrawTest, AnEmptyListDrawsNothingInAnyMode) {
    std::vector<VemoRenderVertex> none;
    for (int mode = 0; mode <= 7; ++mode) pipeline.draw(none, vrx_RenderDrawMode(mode));
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(VemoPipeline::point_buffer->count, 0);
}

// The fill mode of the state does not change what a vertex list draws.
TEST_F(VemoPipelineDrawTest, ThePrimitiveAloneFixesTheFill) {
    pipeline.set_fill_mode(vrx_FillMode_Points);
    std::vector<VemoRenderVertex> v = numbered(3);
    pipeline.draw(v, vrx_RenderDraw_Triangles);
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue()[0]->flags & (vrx_PipePoly_Lines | vrx_PipePoly_Points), 0);
}

// A point takes x, y, z with w 1, the normal's four values, the colour and u, v of its vertex.
TEST_F(VemoPipelineDrawTest, APointTakesItsVertex) {
    std::vector<VemoRenderVertex> v(3);
    for (int i = 0; i < 3; ++i) {
        v[size_t(i)].position = Vemo3DPoint(0.1f * float(i), 0.2f * float(i * i), 0.3f, 7.0f);
        v[size_t(i)].color = rgba(0.1f, 0.2f, 0.3f, 0.4f + 0.1f * float(i));
        v[size_t(i)].normal = Vemo3DVector(0.5f, 0.25f, -1.0f, 2.0f);
        v[size_t(i)].u = 1.5f;
        v[size_t(i)].v = -2.5f + float(i);
    }
    pipeline.draw(v, vrx_RenderDraw_Triangles);
    const std::vector<VemoPipePolygon*> q = queue();
    ASSERT_EQ(q.size(), 1u);
    for (int i = 0; i < 3; ++i) {
        const VemoPipePoint& p = q[0]->points[i];
        EXPECT_EQ(p.x, 0.1f * float(i));
        EXPECT_EQ(p.y, 0.2f * float(i * i));
        EXPECT_EQ(p.z, 0.3f);
        EXPECT_EQ(p.w, 1.0f);  // the vertex's w of 7 is not drawn
        EXPECT_EQ(p.q, 1.0f);
        EXPECT_EQ(p.normal.x, 0.5f);
        EXPECT_EQ(p.normal.y, 0.25f);
        EXPECT_EQ(p.normal.z, -1.0f);
        EXPECT_EQ(p.normal.w, 2.0f);
        EXPECT_EQ(p.a, 0.4f + 0.1f * float(i));
        EXPECT_EQ(p.r, 0.1f);
        EXPECT_EQ(p.g, 0.2f);
        EXPECT_EQ(p.b, 0.3f);
        EXPECT_EQ(p.u, 1.5f);
        EXPECT_EQ(p.v, -2.5f + float(i));
    }
}

// The single-polygon modes take every vertex at once: 513 are refused with 42 before anything
// is taken, while 512 inside the view volume fit.
TEST_F(VemoPipelineDrawTest, ASinglePolygonOf513VerticesRaises42WithThePoolsIntact) {
    std::vector<VemoRenderVertex> three = numbered(3);
    pipeline.draw(three, vrx_RenderDraw_Triangles);
    for (vrx_RenderDrawMode mode : {vrx_RenderDraw_TriangleFan, vrx_RenderDraw_Polygon, vrx_RenderDraw_Points,
                                    vrx_RenderDraw_LineLoop}) {
        SCOPED_TRACE(int(mode));
        const PoolPosition before = PoolPosition::now();
        std::vector<VemoRenderVertex> v = numbered(513);
        EXPECT_EQ(error_id_of([&] { pipeline.draw(v, mode); }), 42);
        EXPECT_EQ(PoolPosition::now(), before);
        EXPECT_EQ(queue().size(), 1u);
    }
    std::vector<VemoRenderVertex> fan = numbered(512);
    pipeline.draw(fan, vrx_RenderDraw_TriangleFan);
    const std::vector<VemoPipePolygon*> q = queue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1]->count, 512);
}

// ---- surfaces ----

TEST_F(VemoPipelineDrawTest, AWhiteUprightSurfaceIsOneBlit) {
    VemoCanvas canvas;
    make(canvas, 64, 32);
    port.ztest = vrx_ZTest_On;
    port.zwrite = vrx_ZWrite_On;
    port.zfunc = vrx_ZFunc_LessEqual;
    VemoMatrix_4x4 mv = scaling(0.5f);
    pipeline.set_model_view(mv);
    pipeline.set_blend(vrx_Blend_On);
    pipeline.set_blend_func(vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
    VemoVRXCanvasText* const before = reinterpret_cast<VemoVRXCanvasText*>(&pipeline);
    pipeline.texture = before;
    VemoFARGBColor white = rgba(1, 1, 1, 0.5f);
    pipeline.draw_surface(&canvas, -1.0f, -0.5f, 0.25f, 1.5f, 1.0f, white);

    const std::vector<VemoPipePolygon*> q = queue();
    ASSERT_EQ(q.size(), 1u);
    const VemoPipePolygon& s = *q[0];
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.texture, &canvas);
    EXPECT_EQ(s.flags, vrx_PipePoly_Surface | vrx_PipePoly_ZTest | vrx_PipePoly_ZWrite);
    EXPECT_EQ(s.zfunc, vrx_ZFunc_LessEqual);
    EXPECT_EQ(s.blend_src, vrx_BlendFunc_Src_Alpha);
    EXPECT_EQ(s.blend_dst, vrx_BlendFunc_Inv_Src_Alpha);
    EXPECT_EQ(s.points[0].x, -0.5f);
    EXPECT_EQ(s.points[0].y, -0.25f);
    EXPECT_EQ(s.points[0].z, 0.125f);
    EXPECT_EQ(s.points[0].w, 1.0f);
    EXPECT_EQ(s.points[0].a, 0.5f);
    EXPECT_EQ(s.points[1].x, 0.25f);
    EXPECT_EQ(s.points[1].y, 0.25f);
    EXPECT_EQ(s.points[1].z, 0.125f);
    EXPECT_EQ(pipeline.texture, before);  // a blit leaves the texture alone
    EXPECT_EQ(slave_of(canvas), nullptr);  // and needs no software texture
}

// Under a perspective the corners are divided by their w.
TEST_F(VemoPipelineDrawTest, ABlitUnderAPerspectiveIsDivided) {
    VemoCanvas canvas;
    make(canvas, 8, 8);
    VemoMatrix_4x4 proj = perspective(1.0f, 1.0f, 10.0f);
    pipeline.set_projection(proj);
    VemoFARGBColor white = rgba(1, 1, 1, 1);
    pipeline.draw_surface(&canvas, -1.0f, -1.0f, -4.0f, 2.0f, 2.0f, white);
    const std::vector<VemoPipePolygon*> q = queue();
    ASSERT_EQ(q.size(), 1u);
    ASSERT_EQ(q[0]->flags & vrx_PipePoly_Surface, vrx_PipePoly_Surface);
    EXPECT_EQ(q[0]->points[0].w, 4.0f);
    EXPECT_FLOAT_EQ(q[0]->points[0].x, -0.25f);
    EXPECT_FLOAT_EQ(q[0]->points[1].y, 0.25f);
}

// An alpha-first canvas is never blitted (the blitter would read its alpha as red): it is
// drawn as a textured quad, whose texels follow its byte order.
TEST_F(VemoPipelineDrawTest, AnAlphaFirstCanvasIsDrawnTexturedNotBlitted) {
    VemoCanvas canvas;
    make(canvas, 8, 8);
    canvas.flags |= vrc_CanvasARGB;
    VemoFARGBColor white = rgba(1, 1, 1, 1);
    pipeline.draw_surface(&canvas, -0.5f, -0.5f, 0.0f, 1.0f, 1.0f, white);
    const std::vector<VemoPipePolygon*> q = queue();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0]->flags & vrx_PipePoly_Surface, 0);
    EXPECT_EQ(q[0]->count, 4);
    EXPECT_NE(q[0]->texture, nullptr);
    EXPECT_NE(slave_of(canvas), nullptr);
}

// What sends a surface down the textured path: any tint, a turn, a mirror, a fill other than
// 2, and (mended) corners behind or at the eye or without a pixel address.
struct TexturedCase {
    const char* name;
    VemoFARGBColor color;
    VemoMatrix_4x4 model_view;
    VemoMatrix_4x4 projection;
    vrx_FillMode fill;
    float x, y, z, w, h;
    size_t quads;  // what the textured path queues after clipping
};

TEST_F(VemoPipelineDrawTest, WhatTakesTheTexturedPath) {
    VemoMatrix_4x4 mirror = scaling(0.5f);
    mirror.m[0][0] = -0.5f;
    const VemoMatrix_4x4 id = VemoMatrix_4x4::identity();
    const VemoMatrix_4x4 half = scaling(0.5f);
    const std::vector<TexturedCase> cases = {
        {"blue 0.99", rgba(1, 1, 0.99f, 1), half, id, vrx_FillMode_Solid, -1, -1, 0, 2, 2, 1},
        {"red 0.5", rgba(0.5f, 1, 1, 1), half, id, vrx_FillMode_Solid, -1, -1, 0, 2, 2, 1},
        {"turned 1 degree", rgba(1, 1, 1, 1), turn(1, 0.5f), id, vrx_FillMode_Solid, -1, -1, 0, 2, 2, 1},
        {"mirrored", rgba(1, 1, 1, 1), mirror, id, vrx_FillMode_Solid, -1, -1, 0, 2, 2, 1},
        {"lines", rgba(1, 1, 1, 1), half, id, vrx_FillMode_Lines, -1, -1, 0, 2, 2, 1},
        // In the eye's plane: w is 0 at every corner. Divided, the corners would be infinite and
        // still pass the mirror test; the textured path clips the quad away at the near plane.
        {"at the eye", rgba(1, 1, 1, 1), id, perspective(1, 1, 10), vrx_FillMode_Solid, -1, -1, 0, 2, 2, 0},
        // Corners far beyond any pixel address: clipped to the view instead of blitted.
        {"huge", rgba(1, 1, 1, 1), id, id, vrx_FillMode_Solid, -1e30f, -1e30f, 0, 2e30f, 2e30f, 1},
    };
    for (const TexturedCase& c : cases) {
        SCOPED_TRACE(c.name);
        pipeline.begin(0);
        VemoCanvas canvas;
        make(canvas, 16, 16);
        VemoMatrix_4x4 mv = c.model_view, pr = c.projection;
        pipeline.set_model_view(mv);
        pipeline.set_projection(pr);
        pipeline.set_fill_mode(c.fill);
        pipeline.texture = reinterpret_cast<VemoVRXCanvasText*>(&pipeline);
        VemoFARGBColor color = c.color;
        pipeline.draw_surface(&canvas, c.x, c.y, c.z, c.w, c.h, color);
        const std::vector<VemoPipePolygon*> q = queue();
        ASSERT_EQ(q.size(), c.quads);
        VemoVRXCanvas* const slave = slave_of(canvas);
        ASSERT_NE(slave, nullptr);
        for (const VemoPipePolygon* p : q) {
            EXPECT_EQ(p->flags & vrx_PipePoly_Surface, 0);
            EXPECT_EQ(p->texture, slave->record(0));
            EXPECT_GE(p->count, 4);
            for (VemoLong i = 0; i < p->count; ++i) {
                EXPECT_TRUE(std::isfinite(p->points[i].x) && std::fabs(p->points[i].x) <= 1.0f);
                EXPECT_TRUE(std::isfinite(p->points[i].y) && std::fabs(p->points[i].y) <= 1.0f);
            }
        }
        EXPECT_EQ(pipeline.texture, nullptr);
    }
}

// One block of the canvas's own size: one quad, the canvas's top row at y + h, the far texture
// edge at 0.9999; lit, culled and clipped like any polygon.
TEST_F(VemoPipelineDrawTest, ASingleBlockSurfaceIsOneQuad) {
    VemoCanvas canvas;
    make(canvas, 64, 64);
    VemoMatrix_4x4 mv = scaling(0.25f);
    pipeline.set_model_view(mv);
    VemoFARGBColor tint = rgba(0.5f, 0.25f, 1.0f, 0.75f);
    pipeline.draw_surface(&canvas, -2.0f, -1.0f, 1.0f, 4.0f, 2.0f, tint);
    const std::vector<VemoPipePolygon*> q = queue();
    ASSERT_EQ(q.size(), 1u);
    VemoVRXCanvas* const slave = slave_of(canvas);
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(slave->slave_type, VemoULong(vrx_VRXCanvas_Exact));
    EXPECT_EQ(q[0]->texture, slave->record(0));
    ASSERT_EQ(q[0]->count, 4);
    const float xs[4] = {-0.5f, 0.5f, 0.5f, -0.5f}, ys[4] = {-0.25f, -0.25f, 0.25f, 0.25f};
    const float us[4] = {0, 0.9999f, 0.9999f, 0}, vs[4] = {0.9999f, 0.9999f, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const VemoPipePoint& p = q[0]->points[k];
        EXPECT_EQ(p.x, xs[k]) << k;
        EXPECT_EQ(p.y, ys[k]) << k;
        EXPECT_EQ(p.z, 0.25f);
        EXPECT_EQ(p.u, us[k]) << k;
        EXPECT_EQ(p.v, vs[k]) << k;
        EXPECT_EQ(p.a, 0.75f);
        EXPECT_EQ(p.r, 0.5f);
        EXPECT_EQ(p.g, 0.25f);
        EXPECT_EQ(p.b, 1.0f);
    }
    // Seen from behind (mirrored), the quad faces away and culling drops it.
    pipeline.begin(0);
    VemoMatrix_4x4 back = scaling(0.25f);
    back.m[0][0] = -0.25f;
    pipeline.set_model_view(back);
    pipeline.enable_faceculling();
    pipeline.draw_surface(&canvas, -2.0f, -1.0f, 1.0f, 4.0f, 2.0f, tint);
    EXPECT_TRUE(queue().empty());
}

// A 300 x 200 canvas: tiles of 256 x 128, two across and two down, the last column 64 wide
// (44 / 64 filled) and the last row 128 high (72 / 128 filled).
TEST_F(VemoPipelineDrawTest, TheTileQuadsOfA300By200Canvas) {
    VemoCanvas canvas;
    make(canvas, 300, 200);
    VemoMatrix_4x4 mv = scaling(1.0f / 512.0f);
    pipeline.set_model_view(mv);
    VemoFARGBColor tint = rgba(0.5f, 0.5f, 0.5f, 1.0f);
    pipeline.draw_surface(&canvas, 0.0f, 0.0f, 0.0f, 300.0f, 200.0f, tint);
    VemoVRXCanvas* const slave = slave_of(canvas);
    ASSERT_NE(slave, nullptr);
    ASSERT_EQ(slave->slave_type, VemoULong(vrx_VRXCanvas_Tiles));
    ASSERT_EQ(slave->tiles_across, 2);
    ASSERT_EQ(slave->tiles_down, 2);
    const std::vector<VemoPipePolygon*> q = queue();
    ASSERT_EQ(q.size(), 4u);
    struct Quad {
        float left, right, top, bottom, ue, ve;
    };
    const float e = 0.9999f;
    const Quad expected[4] = {
        {0, 256, 200, 72, e, e}, {256, 300, 200, 72, 0.6875f, e},
        {0, 256, 72, 0, e, 0.5625f}, {256, 300, 72, 0, 0.6875f, 0.5625f},
    };
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const VemoPipePolygon& p = *q[size_t(k)];
        EXPECT_EQ(p.texture, slave->record(k));
        ASSERT_EQ(p.count, 4);
        const Quad& x = expected[k];
        const float px[4] = {x.left, x.left, x.right, x.right}, py[4] = {x.top, x.bottom, x.bottom, x.top};
        const float pu[4] = {0, 0, x.ue, x.ue}, pv[4] = {0, x.ve, x.ve, 0};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p.points[i].x, px[i] / 512.0f) << i;
            EXPECT_EQ(p.points[i].y, py[i] / 512.0f) << i;
            EXPECT_EQ(p.points[i].u, pu[i]) << i;
            EXPECT_EQ(p.points[i].v, pv[i]) << i;
        }
    }
    EXPECT_EQ(pipeline.texture, nullptr);
}

// A canvas without pixels has no texture: its surface draws nothing on either path.
TEST_F(VemoPipelineDrawTest, ASurfaceOfACanvasWithoutPixelsDrawsNothing) {
    for (VemoFARGBColor color : {rgba(1, 1, 1, 1), rgba(0.5f, 1, 1, 1)}) {
        VemoCanvas canvas;
        make(canvas, 0, 16);
        pipeline.draw_surface(&canvas, -0.5f, -0.5f, 0.0f, 1.0f, 1.0f, color);
        EXPECT_TRUE(queue().empty());
        EXPECT_EQ(VemoPipeline::point_buffer->count, 0);
    }
}

// While picking, a blit records the depth range of its corners and queues nothing.
TEST_F(VemoPipelineDrawTest, APickedBlitRecordsItsDepthRange) {
    VemoCanvas canvas;
    make(canvas, 8, 8);
    pipeline.start_picking(10);
    pipeline.set_picking_id(5);
    VemoFARGBColor white = rgba(1, 1, 1, 1);
    pipeline.draw_surface(&canvas, -0.5f, -0.5f, 0.375f, 1.0f, 1.0f, white);
    EXPECT_TRUE(queue().empty());
    std::vector<VemoPickHit>* hits = pipeline.end_picking();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].id, 5u);
    EXPECT_EQ((*hits)[0].nearest_depth, 0.375f);
    EXPECT_EQ((*hits)[0].farthest_depth, 0.375f);
}

// ---- shapes ----

class VemoPipelineShapeTest : public VemoPipelineDrawTest {
protected:
    VemoPipelineShapeTest() {
        shape.points = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0.5f, 0.5f, 0}};
        plain.diffuse = rgba(0.25f, 0.5f, 0.75f, 1.0f);
        later.diffuse = rgba(1.0f, 0.0f, 0.0f, 0.5f);
        later.flags = Vemo3DMaterial::second_pass;
        later.blend_src = vrx_BlendFunc_Src_Alpha;
        later.blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
    }
    ~VemoPipelineShapeTest() override { shape.polygons.clear(); }

    // A triangle of points a, b, c (counter-clockwise seen from the front for 0, 1, 2). The
    // reference holds until the next polygon is added.
    Vemo3DPolygon& triangle(Vemo3DMaterial* m, VemoULong a = 0, VemoULong b = 1, VemoULong c = 2) {
        shape.polygons.emplace_back();
        Vemo3DPolygon& p = shape.polygons.back();
        p.set_material(m);
        p.vertices.resize(3);
        const VemoULong idx[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            p.vertices[size_t(i)].point = idx[i];
            p.vertices[size_t(i)].normal = idx[i];
            p.vertices[size_t(i)].color = idx[i];
            p.vertices[size_t(i)].u = float(shape.polygons.size());  // which polygon, in the queue
        }
        return p;
    }

    // The polygon numbers (1 first) that the queue holds, in order.
    static std::vector<float> drawn() {
        std::vector<float> out;
        for (const VemoPipePolygon* p : queue()) out.push_back(p->points[0].u);
        return out;
    }

    bool run(bool second_pass, VemoRendererOverrideVertexList* list = nullptr) {
        bool pass = second_pass;
        pipeline.draw_shape(&shape, pass, list);
        return pass;
    }

    Vemo3DShape shape;
    VemoCanvas canvas;  // outlives the materials that may hold it
    Vemo3DMaterial plain;
    Vemo3DMaterial later;
};

TEST_F(VemoPipelineShapeTest, BothPasses) {
    triangle(&plain);
    triangle(&later);
    triangle(&plain);
    triangle(&later);
    EXPECT_TRUE(run(false));
    EXPECT_EQ(drawn(), (std::vector<float>{1, 3}));
    EXPECT_FALSE(pipeline.blend);
    const VemoPipePolygon& first = *queue()[0];
    EXPECT_EQ(first.points[0].r, 0.25f);  // light mode 0: the diffuse colour
    EXPECT_EQ(first.points[2].b, 0.75f);

    pipeline.begin(0);
    EXPECT_FALSE(run(true));
    EXPECT_EQ(drawn(), (std::vector<float>{2, 4}));
    const VemoPipePolygon& blended = *queue()[0];
    EXPECT_EQ(blended.blend_src, vrx_BlendFunc_Src_Alpha);
    EXPECT_EQ(blended.blend_dst, vrx_BlendFunc_Inv_Src_Alpha);
    EXPECT_EQ(blended.points[0].a, 0.5f);

    // Without second-pass materials the first pass says so.
    shape.polygons.clear();
    triangle(&plain);
    pipeline.begin(0);
    EXPECT_FALSE(run(false));
    EXPECT_EQ(drawn(), (std::vector<float>{1}));
}

TEST_F(VemoPipelineShapeTest, HiddenPolygonsAndPolygonsWithoutMaterialAreSkipped) {
    triangle(&plain).flags = Vemo3DPolygon::hidden;
    triangle(nullptr);
    triangle(&plain);
    run(false);
    EXPECT_EQ(drawn(), (std::vector<float>{3}));
}

// Two-sided polygons are never culled and one-sided ones always are when they face away,
// whatever the caller said about culling.
TEST_F(VemoPipelineShapeTest, CullingIsForcedByThePolygon) {
    struct Case {
        bool caller_culls;
        bool two_sided;
        bool facing_away;
        bool drawn;
    };
    const Case cases[] = {
        {true, true, true, true},   {true, true, false, true},    {false, true, true, true},
        {false, false, true, false}, {true, false, true, false}, {false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.caller_culls) + std::to_string(c.two_sided) + std::to_string(c.facing_away));
        shape.polygons.clear();
        pipeline.begin(0);
        if (c.caller_culls)
            pipeline.enable_faceculling();
        else
            pipeline.disable_faceculling();
        Vemo3DPolygon& p = c.facing_away ? triangle(&plain, 0, 2, 1) : triangle(&plain);
        if (c.two_sided) p.flags = Vemo3DPolygon::two_sided;
        run(false);
        EXPECT_EQ(queue().size(), c.drawn ? 1u : 0u);
        EXPECT_EQ(pipeline.faceculling, !c.two_sided);  // the state stays as the last polygon set it
    }
}

// Each material sets the state when it becomes current; the state stays after the call.
TEST_F(VemoPipelineShapeTest, AMaterialSetsTheState) {
    Vemo3DMaterial lit;
    lit.light_mode = 2;
    lit.shade_mode = 1;
    lit.fill_mode = 1;
    lit.texture_color_op = 0;
    lit.emission = rgba(0.125f, 0.25f, 0.5f, 1.0f);
    lit.diffuse = rgba(0.5f, 0.5f, 0.5f, 1.0f);
    lit.shininess = 3.0f;
    lit.blend_src = vrx_BlendFunc_Dst_Color;
    lit.blend_dest = vrx_BlendFunc_One;
    shape.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    triangle(&lit);
    run(false);
    EXPECT_TRUE(pipeline.lighting);
    EXPECT_EQ(pipeline.mat_emission.blue, 0.5f);
    EXPECT_EQ(pipeline.mat_shininess, 3.0f);
    EXPECT_EQ(pipeline.shade_mode, vrx_ShadeMode_Gouraud);
    EXPECT_EQ(pipeline.fill_mode, vrx_FillMode_Lines);
    EXPECT_EQ(pipeline.color_operation, vrx_TextureColor_Replace);
    EXPECT_TRUE(pipeline.blend);
    EXPECT_EQ(pipeline.blend_dst, vrx_BlendFunc_One);
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue()[0]->flags & vrx_PipePoly_Lines, vrx_PipePoly_Lines);

    // The override switch keeps the caller's fill; a factor outside the table is refused.
    shape.polygons.clear();
    plain.blend_src = 11;
    plain.blend_dest = vrx_BlendFunc_Zero;
    triangle(&plain);
    pipeline.begin(0);
    pipeline.set_fill_mode(vrx_FillMode_Points);
    pipeline.set_override_material_fill_mode(true);
    run(false);
    EXPECT_FALSE(pipeline.lighting);
    EXPECT_EQ(pipeline.shade_mode, vrx_ShadeMode_Flat);
    EXPECT_EQ(pipeline.fill_mode, vrx_FillMode_Points);
    EXPECT_TRUE(pipeline.blend);
    EXPECT_EQ(pipeline.blend_src, vrx_BlendFunc_Dst_Color);  // kept from the lit material
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue()[0]->flags & vrx_PipePoly_Points, vrx_PipePoly_Points);
}

// A textured material sets its canvas's software texture; a polygon of it carries that block.
TEST_F(VemoPipelineShapeTest, ATexturedMaterialCarriesItsBlock) {
    make(canvas, 32, 32);
    plain.set_texture(&canvas);
    triangle(&plain);
    run(false);
    ASSERT_EQ(queue().size(), 1u);
    ASSERT_NE(pipeline.texture, nullptr);
    EXPECT_EQ(queue()[0]->texture, pipeline.texture);
    plain.set_texture(nullptr);
}

// Light modes: 1 takes the vertex colours (opaque white when the shape has none), 2 sends the
// vertex normals when smooth and the polygon's normal when flat.
TEST_F(VemoPipelineShapeTest, ColoursAndNormalsByLightMode) {
    shape.colors = {rgba(1, 0, 0, 1), rgba(0, 1, 0, 1), rgba(0, 0, 1, 0.5f)};
    plain.light_mode = 1;
    plain.shade_mode = 1;
    triangle(&plain);
    run(false);
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue()[0]->points[1].g, 1.0f);
    EXPECT_EQ(queue()[0]->points[2].a, 0.5f);

    shape.colors.clear();
    pipeline.begin(0);
    run(false);
    ASSERT_EQ(queue().size(), 1u);
    for (int i = 0; i < 3; ++i) {
        const VemoPipePoint& p = queue()[0]->points[i];
        EXPECT_EQ(p.a + p.r + p.g + p.b, 4.0f) << i;
    }

    // A line of two points is never lit: the normals stay as sent.
    shape.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    shape.polygons[0].normal = Vemo3DVector(0.0f, 0.0f, -1.0f);
    shape.polygons[0].vertices.resize(2);
    plain.light_mode = 2;
    plain.fill_mode = 1;
    for (int shade : {1, 0}) {
        SCOPED_TRACE(shade);
        plain.shade_mode = shade;
        pipeline.begin(0);
        run(false);
        ASSERT_EQ(queue().size(), 1u);
        const VemoPipePoint& p = queue()[0]->points[1];
        EXPECT_EQ(p.normal.y, shade == 1 ? 1.0f : 0.0f);
        EXPECT_EQ(p.normal.z, shade == 1 ? 0.0f : -1.0f);
        // Unlit: the diffuse colour stands.
        EXPECT_EQ(p.r, plain.diffuse.red);
    }
}

// An index outside a list that the polygon uses skips the polygon; a list it does not use is
// not consulted. Override lists count in place of the shape's.
TEST_F(VemoPipelineShapeTest, IndicesOutsideTheListsInUseSkipThePolygon) {
    struct Case {
        const char* name;
        VemoLong light_mode, shade_mode;
        int bad;  // 0 point, 1 normal, 2 colour
        bool drawn;
    };
    const Case cases[] = {
        {"point, unlit", 0, 0, 0, false},     {"point, lit", 2, 1, 0, false},
        {"normal, smooth lit", 2, 1, 1, false}, {"normal, flat lit", 2, 0, 1, true},
        {"normal, unlit", 0, 1, 1, true},       {"colour, vertex colours", 1, 0, 2, false},
        {"colour, diffuse", 0, 0, 2, true},     {"colour, lit", 2, 1, 2, true},
    };
    shape.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    shape.colors = {rgba(1, 1, 1, 1), rgba(1, 1, 1, 1), rgba(1, 1, 1, 1), rgba(1, 1, 1, 1)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shape.polygons.clear();
        plain.light_mode = c.light_mode;
        plain.shade_mode = c.shade_mode;
        triangle(&plain);
        triangle(&plain);
        Vemo3DPolygonVertex& v = shape.polygons[0].vertices[1];
        (c.bad == 0 ? v.point : c.bad == 1 ? v.normal : v.color) = 4;
        pipeline.begin(0);
        run(false);
        EXPECT_EQ(drawn(), c.drawn ? (std::vector<float>{1, 2}) : (std::vector<float>{2}));
    }

    // A shorter override list is what the indices are checked against.
    shape.polygons.clear();
    plain.light_mode = 0;
    triangle(&plain, 0, 1, 3);
    triangle(&plain, 0, 1, 2);
    std::vector<Vemo3DPoint> three = {{-0.25f, -0.25f, 0}, {0.25f, -0.25f, 0}, {0, 0.25f, 0}};
    VemoRendererOverrideVertexList list;
    list.points = &three;
    pipeline.begin(0);
    run(false, &list);
    EXPECT_EQ(drawn(), (std::vector<float>{2}));
    EXPECT_EQ(queue()[0]->points[0].x, -0.25f);
}

// A polygon of 513 vertices raises 42; the shape's read lock is given back all the same and
// the pools keep what came before.
TEST_F(VemoPipelineShapeTest, ARaisingPolygonReleasesTheShape) {
    triangle(&plain);
    triangle(&plain);
    triangle(&plain);
    shape.polygons[1].vertices.resize(513);
    bool pass = false;
    EXPECT_EQ(error_id_of([&] { pipeline.draw_shape(&shape, pass, nullptr); }), 42);
    EXPECT_EQ(shape.lock_count, 0);
    EXPECT_EQ(drawn(), (std::vector<float>{1}));
    // The shape can be written again.
    shape.lock(2);
    EXPECT_EQ(shape.lock_count, 1);
    shape.unlock();
}

// While picking, each polygon that survives names its index; culled ones name none.
TEST_F(VemoPipelineShapeTest, PickedPolygonsNameTheirIndex) {
    triangle(&plain);
    triangle(&plain, 0, 2, 1);  // faces away: culled
    triangle(&plain).flags = Vemo3DPolygon::hidden;
    triangle(&plain, 1, 3, 2);
    pipeline.start_picking(10);
    run(false);
    EXPECT_TRUE(queue().empty());
    std::vector<VemoPickHit>* hits = pipeline.end_picking();
    ASSERT_EQ(hits->size(), 2u);
    EXPECT_EQ((*hits)[0].id, 0u);
    EXPECT_EQ((*hits)[1].id, 3u);
}

// A shape polygon of fewer than three points is not lit: it shows the diffuse colour rather
// than what an earlier polygon left in the pool.
TEST_F(VemoPipelineShapeTest, ALitPolygonOfTwoPointsShowsTheDiffuseColour) {
    plain.light_mode = 2;
    plain.shade_mode = 1;
    shape.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    VemoFARGBColor ambient = rgba(1, 1, 1, 1);
    pipeline.set_light_global_ambient(ambient);
    triangle(&plain).vertices.resize(2);
    run(false);
    ASSERT_EQ(queue().size(), 1u);
    const VemoPipePoint& p = queue()[0]->points[1];
    EXPECT_EQ(p.r, 0.25f);
    EXPECT_EQ(p.g, 0.5f);
    EXPECT_EQ(p.b, 0.75f);
}

// ---- a second frame ----

// Once the first frame has made the software textures and grown the pools, the same frame of
// vertex lists, surfaces (blit, single block, tiles) and a textured shape allocates nothing.
TEST_F(VemoPipelineShapeTest, ASecondIdenticalFrameOfDrawingAllocatesNothing) {
    if (!AllocationCount::available()) GTEST_SKIP() << "allocation hooks need the sanitizer allocator";
    VemoCanvas block, tiles;
    make(block, 64, 64);
    make(tiles, 300, 200);
    make(canvas, 32, 32);
    plain.set_texture(&canvas);
    triangle(&plain);
    triangle(&later);
    std::vector<VemoRenderVertex> list = numbered(3 * 1200);  // more than a segment of polygons
    for (size_t i = 0; i < list.size(); i += 3) {
        list[i + 1].position.x = list[i].position.x + 0.5f;  // counter-clockwise, some clipped
        list[i + 2].position.y = list[i].position.y + 0.75f;
    }
    VemoMatrix_4x4 small = scaling(1.0f / 512.0f);
    VemoMatrix_4x4 id = VemoMatrix_4x4::identity();
    const auto frame = [&] {
        pipeline.begin(0);
        pipeline.set_model_view(id);
        pipeline.enable_faceculling();
        pipeline.set_shade_mode(vrx_ShadeMode_Gouraud);
        pipeline.enable_lighting();
        pipeline.enable_light(0);
        pipeline.draw(list, vrx_RenderDraw_Triangles);
        pipeline.disable_lighting();
        VemoFARGBColor white = rgba(1, 1, 1, 1), tint = rgba(0.5f, 0.5f, 0.5f, 1);
        pipeline.draw_surface(&block, -0.5f, -0.5f, 0.0f, 1.0f, 1.0f, white);
        pipeline.draw_surface(&block, -0.5f, -0.5f, 0.0f, 1.0f, 1.0f, tint);
        pipeline.set_model_view(small);
        pipeline.draw_surface(&tiles, 0.0f, 0.0f, 0.0f, 300.0f, 200.0f, tint);
        pipeline.set_model_view(id);
        bool pass = false;
        pipeline.draw_shape(&shape, pass, nullptr);
        pass = true;
        pipeline.draw_shape(&shape, pass, nullptr);
        return VemoPipeline::poly_buffer->queued();
    };
    const VemoLong first = frame();
    ASSERT_GT(first, 1024);
    AllocationCount counting;
    const VemoLong second = frame();
    EXPECT_EQ(counting.allocations(), 0);
    EXPECT_EQ(second, first);
    plain.set_texture(nullptr);
}

}  // namespace
