// Polygon generation, seen through the queue: transform, the perspective divide, outcodes and
// clipping, face culling, the flags of a queued polygon, and lighting against a
// double-precision evaluation of its formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ErrorIdOf.h"
#include "Graphics/Pipeline/PipelineFixture.h"
#include "Graphics/Renderers/VemoVRXCanvasText.h"

namespace {

VemoFARGBColor rgba(float r, float g, float b, float a) { return VemoFARGBColor{{r, g, b}, a}; }

PointSpec coloured(float x, float y, float z, float r, float u) {
    PointSpec p = at(x, y, z);
    p.r = r;
    p.g = 0.25f;
    p.b = 0.5f;
    p.a = 0.75f;
    p.u = u;
    p.v = 1.0f - u;
    return p;
}

// (x, y, z, 1) to (x, y, z, z): a point at the eye (all zero) passes every outcode with w 0.
VemoMatrix_4x4 w_from_z() {
    VemoMatrix_4x4 m;
    m.m[0][0] = 1.0f;
    m.m[1][1] = 1.0f;
    m.m[2][2] = 1.0f;
    m.m[2][3] = 1.0f;
    m.hint = vrx_Matrix_General;
    return m;
}

}  // namespace

class VemoPipelineGenerateTest : public PipelineFixture {
protected:
    VemoPipePolygon* only() {
        std::vector<VemoPipePolygon*> q = queue();
        EXPECT_EQ(q.size(), 1u);
        return q.empty() ? nullptr : q[0];
    }
};

// One vertex beyond each plane in turn: the triangle becomes a quad of its inner vertices and
// two crossings, each computed from its edge's first point, with every attribute interpolated.
TEST_F(VemoPipelineGenerateTest, ClippingAgainstEachPlane) {
    struct PlaneCase {
        int axis;
        float sign;
    };
    const PlaneCase planes[6] = {{0, -1}, {0, 1}, {1, 1}, {1, -1}, {2, -1}, {2, 1}};
    for (int plane = 0; plane < 6; ++plane) {
        SCOPED_TRACE(plane);
        pipeline.begin(0);
        const int k = planes[plane].axis, m = (k + 1) % 3;
        const float s = planes[plane].sign;
        float p1[3] = {0, 0, 0}, p2[3] = {0, 0, 0};
        p1[k] = 2.0f * s;
        p2[m] = 0.5f;
        add({coloured(0, 0, 0, 0.0f, 0.0f), coloured(p1[0], p1[1], p1[2], 1.0f, 0.0f),
             coloured(p2[0], p2[1], p2[2], 0.0f, 1.0f)});
        VemoPipePolygon* poly = only();
        ASSERT_NE(poly, nullptr);
        ASSERT_EQ(poly->count, 4);
        const VemoPipePoint* q = poly->points;
        const float* coord[4] = {&q[0].x, &q[1].x, &q[2].x, &q[3].x};
        float expect[4][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        expect[1][k] = s;
        expect[2][k] = s;
        expect[2][m] = 0.25f;
        expect[3][m] = 0.5f;
        for (int i = 0; i < 4; ++i) {
            for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(coord[i][c], expect[i][c]) << "point " << i << " axis " << c;
            EXPECT_EQ(q[i].w, 1.0f);
            EXPECT_EQ(q[i].q, 1.0f);
            EXPECT_EQ(q[i].g, 0.25f);
            EXPECT_EQ(q[i].a, 0.75f);
        }
        EXPECT_FLOAT_EQ(q[1].r, 0.5f);
        EXPECT_FLOAT_EQ(q[2].r, 0.5f);
        EXPECT_FLOAT_EQ(q[2].u, 0.5f);
        EXPECT_FLOAT_EQ(q[2].v, 0.5f);
        EXPECT_EQ(q[3].u, 1.0f);
    }
}

TEST_F(VemoPipelineGenerateTest, AVertexOnThePlaneIsNotClipped) {
    add({at(1, 0), at(0, 0.5f), at(0, -0.5f)});
    VemoPipePolygon* poly = only();
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->count, 3);
    EXPECT_EQ(poly->points, VemoPipeline::point_buffer->segments[0]->points);  // never moved
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poly->points[i].clip_flags, 0);
    EXPECT_EQ(poly->points[0].x, 1.0f);
}

TEST_F(VemoPipelineGenerateTest, ALineAcrossOnePlaneIsCutToTheSegmentInside) {
    add({coloured(0, 0.5f, 0, 0, 0), coloured(2, 0.5f, 0, 1, 0)}, vrx_PipeFill_Lines);
    VemoPipePolygon* poly = only();
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->flags & vrx_PipePoly_Lines, vrx_PipePoly_Lines);
    ASSERT_EQ(poly->count, 2);
    EXPECT_EQ(poly->points[0].x, 0.0f);
    EXPECT_EQ(poly->points[1].x, 1.0f);
    EXPECT_EQ(poly->points[0].r, 0.0f);  // flat: the line's first colour
}

// An outline is cut edge by edge: a triangle with a corner beyond the near plane draws its
// three edges as far as they reach, and no edge along the plane that cut them, in the flat
// colour of its first corner; an outline around the whole view draws nothing.
TEST_F(VemoPipelineGenerateTest, AnOutlineIsCutEdgeByEdge) {
    pipeline.set_shade_mode(vrx_ShadeMode_Flat);
    add({coloured(0, 0, -3, 0.2f, 0), coloured(0.5f, 0, 0.5f, 0.4f, 0), coloured(0, 0.5f, 0.5f, 0.6f, 0)},
        vrx_PipeFill_Lines);
    std::vector<VemoPipePolygon*> q = queue();
    ASSERT_EQ(q.size(), 3u);
    for (const VemoPipePolygon* segment : q) {
        ASSERT_EQ(segment->count, 2);
        EXPECT_EQ(segment->flags & vrx_PipePoly_Lines, vrx_PipePoly_Lines);
        EXPECT_EQ(segment->points[0].r, 0.2f);
        EXPECT_FALSE(segment->points[0].z == -1.0f && segment->points[1].z == -1.0f) << "an edge along the near plane";
        for (int k = 0; k < 2; ++k) EXPECT_GE(segment->points[k].z, -1.0f);
    }
    EXPECT_EQ(q[1]->points[0].x, 0.5f);  // the edge inside is whole
    EXPECT_EQ(q[1]->points[1].y, 0.5f);

    pipeline.restart_queue();
    add({at(-5, -5), at(10, -5), at(-5, 10)}, vrx_PipeFill_Lines);
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(PoolPosition::now().point_count, 0);
}

TEST_F(VemoPipelineGenerateTest, PointListsAreMarkedNotClipped) {
    add({at(0, 0), at(3, 0), at(0, 0.5f)}, vrx_PipeFill_Points);
    VemoPipePolygon* poly = only();
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->flags & vrx_PipePoly_Points, vrx_PipePoly_Points);
    ASSERT_EQ(poly->count, 3);
    EXPECT_EQ(poly->points[0].clip_flags, 0);
    EXPECT_EQ(poly->points[1].clip_flags, vrx_PipePoint_Outside);
    EXPECT_EQ(poly->points[2].clip_flags, 0);
    EXPECT_EQ(poly->points[1].x, 3.0f);

    pipeline.begin(0);
    add({at(3, 0), at(0, -4), at(0, 0, 2)}, vrx_PipeFill_Points);
    EXPECT_TRUE(queue().empty());
}

TEST_F(VemoPipelineGenerateTest, PerspectiveDivide) {
    add({at(0.25f, 0.5f, 0.75f), at(0, 0), at(0.5f, 0)});
    VemoPipePolygon* poly = only();
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->points[0].q, 1.0f);
    EXPECT_EQ(poly->points[0].x, 0.25f);
    EXPECT_EQ(poly->points[0].y, 0.5f);
    EXPECT_EQ(poly->points[0].z, 0.75f);

    pipeline.begin(0);
    VemoMatrix_4x4 m = perspective(2.0f, 1.0f, 100.0f);
    pipeline.set_projection(m);
    add({at(1, 1, -4), at(0, 0, -4), at(1, 0, -4)});
    poly = only();
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->points[0].w, 4.0f);  // the clip w stays
    EXPECT_EQ(poly->points[0].q, 0.25f);
    EXPECT_EQ(poly->points[0].x, 0.5f);  // 1 x focal 2 / 4
    EXPECT_EQ(poly->points[0].y, 0.5f);
}

TEST_F(VemoPipelineGenerateTest, PolygonFlagsDepthAndBlend) {
    port.ztest = vrx_ZTest_On;
    port.zwrite = vrx_ZWrite_On;
    port.zfunc = vrx_ZFunc_LessEqual;
    pipeline.set_shade_mode(vrx_ShadeMode_Gouraud);
    pipeline.set_blend_func(vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
    add({at(0, 0), at(0.5f, 0), at(0, 0.5f)});
    pipeline.set_blend(vrx_Blend_On);
    port.ztest = vrx_ZBufferTest(2);  // only 1 is on
    port.zwrite = vrx_ZWrite_Off;
    add({at(0, 0), at(0.5f, 0), at(0, 0.5f)}, vrx_PipeFill_Lines);
    std::vector<VemoPipePolygon*> q = queue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0]->flags, vrx_PipePoly_Gouraud | vrx_PipePoly_ZTest | vrx_PipePoly_ZWrite);
    EXPECT_EQ(q[0]->zfunc, vrx_ZFunc_LessEqual);
    EXPECT_EQ(q[0]->blend_src, vrx_BlendFunc_One);  // blending off
    EXPECT_EQ(q[0]->blend_dst, vrx_BlendFunc_Zero);
    EXPECT_EQ(q[0]->texture, nullptr);
    EXPECT_EQ(q[1]->flags, vrx_PipePoly_Gouraud | vrx_PipePoly_Lines);
    EXPECT_EQ(q[1]->blend_src, vrx_BlendFunc_Src_Alpha);
    EXPECT_EQ(q[1]->blend_dst, vrx_BlendFunc_Inv_Src_Alpha);
    EXPECT_EQ(port.zbuffer_info_queries, 2);
}

TEST_F(VemoPipelineGenerateTest, ATextureReplacingTheColourIsWhiteAndUnlit) {
    VemoVRXCanvasText record;
    pipeline.texture = &record;
    pipeline.set_texture_color_operation(vrx_TextureColor_Replace);
    pipeline.set_shade_mode(vrx_ShadeMode_Gouraud);
    pipeline.enable_lighting();
    pipeline.enable_light(0);
    VemoFARGBColor black = rgba(0, 0, 0, 1);
    pipeline.set_material(black, black, black, black, 0.0f);
    add({coloured(0, 0, 0, 0.1f, 0), coloured(0.5f, 0, 0, 0.2f, 0), coloured(0, 0.5f, 0, 0.3f, 0)});
    VemoPipePolygon* poly = only();
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->texture, &record);
    EXPECT_EQ(poly->flags & vrx_PipePoly_Gouraud, 0);
    for (int i = 0; i < 3; ++i) {
        const VemoPipePoint& p = poly->points[i];
        EXPECT_EQ(p.a, 1.0f);
        EXPECT_EQ(p.r, 1.0f);
        EXPECT_EQ(p.g, 1.0f);
        EXPECT_EQ(p.b, 1.0f);
        EXPECT_EQ(p.sr, 0.0f);
        EXPECT_EQ(p.sg, 0.0f);
        EXPECT_EQ(p.sb, 0.0f);
    }
}

// Face culling: clockwise in device space (y upwards) goes, whatever the fill; two points never.
TEST_F(VemoPipelineGenerateTest, Culling) {
    struct CullCase {
        const char* name;
        bool culling;
        bool clockwise;
        VemoLong fill;
        size_t queued;
    };
    const CullCase cases[] = {
        {"clockwise filled", true, true, vrx_PipeFill_Filled, 0},
        {"clockwise lines", true, true, vrx_PipeFill_Lines, 0},
        {"clockwise points", true, true, vrx_PipeFill_Points, 0},
        {"counter-clockwise", true, false, vrx_PipeFill_Filled, 1},
        {"culling off", false, true, vrx_PipeFill_Filled, 1},
    };
    for (const CullCase& c : cases) {
        SCOPED_TRACE(c.name);
        pipeline.begin(0);
        if (c.culling) {
            pipeline.enable_faceculling();
        } else {
            pipeline.disable_faceculling();
        }
        if (c.clockwise) {
            add({at(0, 0), at(0, 0.5f), at(0.5f, 0)}, c.fill);
        } else {
            add({at(0, 0), at(0.5f, 0), at(0, 0.5f)}, c.fill);
        }
        EXPECT_EQ(queue().size(), c.queued);
        const PoolPosition after = PoolPosition::now();
        EXPECT_EQ(after.point_count, c.queued ? 3 : 0);  // a culled polygon gives its points back
    }
    pipeline.begin(0);
    pipeline.enable_faceculling();
    add({at(0.5f, 0), at(0, 0)}, vrx_PipeFill_Lines);
    add({at(0.5f, 0), at(0, 0)}, vrx_PipeFill_Filled);
    EXPECT_EQ(queue().size(), 2u);
}

// A polygon with so few points is queued as it is: neither lit nor culled.
TEST_F(VemoPipelineGenerateTest, FilledPolygonsOfOneOrTwoPointsAreNeitherLitNorCulled) {
    pipeline.enable_faceculling();
    pipeline.enable_lighting();
    pipeline.set_shade_mode(vrx_ShadeMode_Gouraud);
    pipeline.enable_light(0);
    add({coloured(0.5f, 0, 0, 0.3f, 0)});
    add({coloured(0.5f, 0, 0, 0.3f, 0), coloured(0, 0, 0, 0.6f, 0)});
    std::vector<VemoPipePolygon*> q = queue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0]->count, 1);
    EXPECT_EQ(q[0]->points[0].r, 0.3f);
    EXPECT_EQ(q[1]->points[1].r, 0.6f);
    EXPECT_EQ(q[1]->points[1].sr, 0.0f);
}

// ---- mended faults: each case fails without its guard ----

// w = 0 at the eye passes every outcode; its divide has no finite result.
TEST_F(VemoPipelineGenerateTest, APolygonWithoutAFiniteDivideIsDropped) {
    VemoMatrix_4x4 m = w_from_z();
    pipeline.set_projection(m);
    const PoolPosition before = PoolPosition::now();
    add({at(0, 0, 0), at(1, 0, 2), at(0, 1, 2)});
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(PoolPosition::now(), before);
    add({at(0, 0, 1), at(1, 0, 2), at(0, 1, 2)});  // the same with w 1 at the first point
    EXPECT_EQ(queue().size(), 1u);
}

// In a point list only the points that are drawn need a finite divide.
TEST_F(VemoPipelineGenerateTest, APointListKeepsItsDrawnPointsBesideAnOutsidePointAtWZero) {
    VemoMatrix_4x4 m = w_from_z();
    pipeline.set_projection(m);
    add({at(1, 0, 0), at(0.5f, 0, 2)}, vrx_PipeFill_Points);
    VemoPipePolygon* poly = only();
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->points[0].clip_flags, vrx_PipePoint_Outside);
    EXPECT_EQ(poly->points[1].clip_flags, 0);
    EXPECT_EQ(poly->points[1].x, 0.25f);
    add({at(0, 0, 0), at(0.5f, 0, 2)}, vrx_PipeFill_Points);  // inside at w 0: dropped
    EXPECT_EQ(queue().size(), 1u);
}

// A vertex behind the eye flips the early test's divide: the visible triangle stays, judged
// after clipping.
TEST_F(VemoPipelineGenerateTest, TheEarlyCullRunsOnlyInFrontOfTheEye) {
    VemoMatrix_4x4 m = perspective(1.0f, 0.5f, 100.0f);
    pipeline.set_projection(m);
    pipeline.enable_faceculling();
    pipeline.enable_lighting();
    pipeline.set_shade_mode(vrx_ShadeMode_Gouraud);
    add({at(-1, -1, -5), at(1, -1, -5), at(0, 1, 1)});  // counter-clockwise as seen
    VemoPipePolygon* poly = only();
    ASSERT_NE(poly, nullptr);
    EXPECT_GE(poly->count, 3);
    for (int i = 0; i < poly->count; ++i) EXPECT_GE(poly->points[i].z, -1.0f - 1e-6f);
    // The same triangle turned round is still culled, by the late test.
    pipeline.begin(0);
    add({at(-1, -1, -5), at(0, 1, 1), at(1, -1, -5)});
    EXPECT_TRUE(queue().empty());
}

// A vertex on a plane comes out of clipping twice; the face test looks past the repeat.
TEST_F(VemoPipelineGenerateTest, TheLateCullUsesTheFirstThreeDistinctPoints) {
    pipeline.enable_faceculling();
    add({at(-1, 0), at(-2, -0.5f), at(0.5f, -0.5f)});
    VemoPipePolygon* poly = only();
    ASSERT_NE(poly, nullptr);
    ASSERT_EQ(poly->count, 4);
    EXPECT_EQ(poly->points[0].x, poly->points[1].x);  // the repeat is there
    EXPECT_EQ(poly->points[0].y, poly->points[1].y);
    // Clockwise with the same repeat is still culled.
    pipeline.begin(0);
    add({at(-1, 0), at(0.5f, -0.5f), at(-2, -0.5f)});
    EXPECT_TRUE(queue().empty());
}

// A front-facing polygon whose first three corners lie in line (a triangle cut in two from a
// corner, a T-junction) faces as its outline does, for the late test and for the early one of
// lit smooth polygons alike; turned round it is culled.
TEST_F(VemoPipelineGenerateTest, APolygonWhoseFirstCornersLieInLineFacesByItsOutline) {
    const std::vector<PointSpec> counter_clockwise = {at(-0.8f, -0.8f), at(0, -0.8f), at(0.8f, -0.8f), at(0, 0.8f)};
    const std::vector<PointSpec> clockwise(counter_clockwise.rbegin(), counter_clockwise.rend());
    for (const bool lit : {false, true}) {
        SCOPED_TRACE(lit ? "lit smooth" : "unlit");
        pipeline.begin(0);
        pipeline.enable_faceculling();
        if (lit) {
            pipeline.enable_lighting();
            pipeline.set_shade_mode(vrx_ShadeMode_Gouraud);
        }
        add(counter_clockwise);
        EXPECT_EQ(queue().size(), 1u);
        pipeline.begin(0);
        add(clockwise);
        EXPECT_TRUE(queue().empty());
    }
}

// Clipping makes new points; an unlit flat polygon keeps its first corner's colour all the same.
TEST_F(VemoPipelineGenerateTest, AFlatPolygonKeepsItsFirstCornersColourWhenClipped) {
    pipeline.set_shade_mode(vrx_ShadeMode_Flat);
    // The first corner lies beyond the left plane; the others have other colours.
    add({coloured(-3, -0.5f, 0, 0.9f, 0), coloured(0.5f, -0.5f, 0, 0.1f, 0), coloured(0.5f, 0.5f, 0, 0.4f, 0)});
    VemoPipePolygon* poly = only();
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->points[0].r, 0.9f);
    EXPECT_EQ(poly->points[0].g, 0.25f);
}

namespace {
// A convex polygon of n corners inside the view, its first corner moved beyond the right plane.
std::vector<PointSpec> fan_with_a_corner_out(int n) {
    std::vector<PointSpec> fan;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        fan.push_back(at(float(0.9 * std::cos(a)), float(0.9 * std::sin(a))));
    }
    fan[0].x = 5.0f;
    return fan;
}
}  // namespace

// A cut takes as many points as the cut polygon has: a polygon of hundreds of corners is cut in
// a frame; one whose cut has more than 512 points is taken out before the error leaves, and
// nothing half-built stays.
TEST_F(VemoPipelineGenerateTest, ACutTakesThePointsOfTheCutPolygonAndATooLargeOneRaises) {
    add({at(0, 0), at(0.5f, 0), at(0, 0.5f)});
    add(fan_with_a_corner_out(300));
    std::vector<VemoPipePolygon*> q = queue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[1]->count, 301);  // 299 corners inside and two crossings
    const PoolPosition before = PoolPosition::now();
    EXPECT_EQ(error_id_of([&] { add(fan_with_a_corner_out(512)); }), 42);
    EXPECT_EQ(PoolPosition::now(), before);
    EXPECT_EQ(queue().size(), 2u);
}

// A pick keeps no polygon, and cuts one of any size: what the frame draws, it answers.
TEST_F(VemoPipelineGenerateTest, APickCutsPolygonsOfEverySize) {
    pipeline.start_picking(1);
    for (const int n : {129, 300, 512}) {
        pipeline.set_picking_id(VemoULong(n));
        add(fan_with_a_corner_out(n));
    }
    ASSERT_EQ(pipeline.hits.size(), 3u);
    EXPECT_EQ(pipeline.hits[2].id, 512u);
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(PoolPosition::now().point_count, 0);
}

// ---- lighting ----

namespace {

struct LitColour {
    double a, r, g, b, sr, sg, sb;
};

double clamp01(double v) { return std::isnan(v) ? 0.0 : std::min(1.0, std::max(0.0, v)); }

// The lighting formulas in double precision, from the pipeline's state: P in eye space,
// N as given (object space).
LitColour reference_light(const VemoPipeline& pl, const double P[3], const double Nobj[3]) {
    const auto& im = pl.inv_model_view.m;
    double N[3];
    for (int i = 0; i < 3; ++i) N[i] = Nobj[0] * im[i][0] + Nobj[1] * im[i][1] + Nobj[2] * im[i][2];
    const VemoFARGBColor &e = pl.mat_emission, &am = pl.mat_ambient, &ga = pl.global_ambient, &d = pl.mat_diffuse,
                         &sp = pl.mat_specular;
    double C[4] = {e.red + double(am.red) * ga.red, e.green + double(am.green) * ga.green,
                   e.blue + double(am.blue) * ga.blue, e.alpha + double(am.alpha) * ga.alpha};
    double S[3] = {0, 0, 0};
    const bool specular = sp.red != 0 || sp.green != 0 || sp.blue != 0;
    const double pm = std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]);
    for (const VemoPipeLight& l : pl.lights) {
        if (!l.enabled) continue;
        double f;
        if (l.type == vrx_LightType_Directional) {
            if (l.constant_att == 0) continue;
            f = -(N[0] * l.dir[0] + N[1] * l.dir[1] + N[2] * l.dir[2]) / l.constant_att;
        } else if (l.linear_att == 0 && l.quadratic_att == 0) {
            if (l.constant_att == 0) continue;
            f = 1.0 / l.constant_att;
        } else {
            const double L[3] = {P[0] - l.pos[0], P[1] - l.pos[1], P[2] - l.pos[2]};
            const double dist = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
            f = 1.0 / (l.constant_att + l.linear_att * dist + l.quadratic_att * dist * dist);
        }
        C[0] += d.red * f;
        C[1] += d.green * f;
        C[2] += d.blue * f;
        C[3] += d.alpha * f;
        if (!specular) continue;
        const double L[3] = {P[0] - l.pos[0], P[1] - l.pos[1], P[2] - l.pos[2]};
        double s = 0;
        const double dist = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
        if (L[0] * N[0] + L[1] * N[1] + L[2] * N[2] < 0 && dist > 0 && pm > 0) {
            double H[3];
            for (int i = 0; i < 3; ++i) H[i] = L[i] / dist + P[i] / pm;
            const double h = std::sqrt(H[0] * H[0] + H[1] * H[1] + H[2] * H[2]);
            if (h > 0) {
                s = -(H[0] * N[0] + H[1] * N[1] + H[2] * N[2]) / h;
                if (s < 0) s = 0;
                s = std::pow(s, double(pl.mat_shininess));
            }
        }
        S[0] += sp.red * s * f;
        S[1] += sp.green * s * f;
        S[2] += sp.blue * s * f;
    }
    return {clamp01(C[3]), clamp01(C[0]), clamp01(C[1]), clamp01(C[2]), clamp01(S[0]), clamp01(S[1]), clamp01(S[2])};
}

void eye_of(const VemoMatrix_4x4& mv, const PointSpec& s, double P[3]) {
    for (int c = 0; c < 3; ++c) P[c] = double(s.x) * mv.m[0][c] + double(s.y) * mv.m[1][c] + double(s.z) * mv.m[2][c] + mv.m[3][c];
}

void expect_lit(const VemoPipePoint& p, const LitColour& want) {
    const double tol = 2e-6;
    EXPECT_NEAR(p.a, want.a, tol);
    EXPECT_NEAR(p.r, want.r, tol);
    EXPECT_NEAR(p.g, want.g, tol);
    EXPECT_NEAR(p.b, want.b, tol);
    EXPECT_NEAR(p.sr, want.sr, tol);
    EXPECT_NEAR(p.sg, want.sg, tol);
    EXPECT_NEAR(p.sb, want.sb, tol);
}

// A turn of 30 degrees about y, a scale of 1, 2, 0.5 and a step back to z -6: normals need the
// inverse transpose.
VemoMatrix_4x4 scene_model_view() {
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    VemoMatrix_4x4 m;
    m.m[0][0] = float(c);
    m.m[0][2] = float(-s);
    m.m[1][1] = 2.0f;
    m.m[2][0] = float(0.5 * s);
    m.m[2][2] = float(0.5 * c);
    m.m[3][2] = -6.0f;
    m.m[3][3] = 1.0f;
    m.hint = vrx_Matrix_General;
    return m;
}

}  // namespace

class VemoPipelineLightTest : public PipelineFixture {
protected:
    VemoPipelineLightTest() {
        VemoMatrix_4x4 mv = scene_model_view();
        pipeline.set_model_view(mv);
        VemoMatrix_4x4 pr = perspective(1.0f, 0.5f, 100.0f);
        pipeline.set_projection(pr);
        pipeline.enable_lighting();
        pipeline.set_shade_mode(vrx_ShadeMode_Gouraud);
        VemoFARGBColor emission = rgba(0.05f, 0.1f, 0.0f, 0.2f), diffuse = rgba(0.6f, 0.5f, 0.4f, 0.3f),
                       specular = rgba(0.3f, 0.4f, 0.5f, 1.0f), ambient = rgba(0.2f, 0.3f, 0.4f, 0.5f);
        pipeline.set_material(emission, diffuse, specular, ambient, 8.0f);
        VemoFARGBColor global = rgba(0.5f, 0.25f, 0.125f, 1.0f);
        pipeline.set_light_global_ambient(global);
        // A counter-clockwise triangle as seen, with its own normals.
        tri = {at(-0.5f, -0.5f, 0.0f), at(0.5f, -0.4f, 0.2f), at(0.0f, 0.6f, -0.3f)};
        const float normals[3][3] = {{0, 0, 1}, {0.3f, 0.2f, 0.9f}, {-0.4f, 0.5f, 0.7f}};
        for (int i = 0; i < 3; ++i) {
            tri[i].nx = normals[i][0];
            tri[i].ny = normals[i][1];
            tri[i].nz = normals[i][2];
        }
    }

    // Draws the triangle and compares each point with the double-precision formulas.
    void check_triangle() {
        std::vector<PointSpec> t = tri;
        add(t);
        VemoPipePolygon* poly = nullptr;
        std::vector<VemoPipePolygon*> q = queue();
        ASSERT_EQ(q.size(), 1u);
        poly = q[0];
        ASSERT_EQ(poly->count, 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            double P[3], N[3] = {t[i].nx, t[i].ny, t[i].nz};
            eye_of(pipeline.model_view, t[i], P);
            expect_lit(poly->points[i], reference_light(pipeline, P, N));
        }
    }

    std::vector<PointSpec> tri;
};

TEST_F(VemoPipelineLightTest, NoLightsGiveEmissionPlusAmbient) {
    check_triangle();
    const VemoPipePoint& p = queue()[0]->points[0];
    EXPECT_NEAR(p.r, 0.05 + 0.2 * 0.5, 1e-6);
    EXPECT_NEAR(p.a, 0.2 + 0.5, 1e-6);
    EXPECT_EQ(p.sr, 0.0f);
}

TEST_F(VemoPipelineLightTest, LightingCasesAgainstTheFormulas) {
    struct LightSet {
        const char* name;
        void (*set)(VemoPipeline&);
    };
    const LightSet sets[] = {
        {"directional from the front",
         [](VemoPipeline& p) {
             Vemo3DVector dir(0.2f, -0.3f, -0.9f);
             p.set_light_dir(0, dir);
             p.enable_light(0);
         }},
        {"directional with a constant term of 2",
         [](VemoPipeline& p) {
             Vemo3DVector dir(0.0f, 0.0f, -1.0f);
             p.set_light_dir(1, dir);
             p.set_light_attenuation(1, 10.0f, 2.0f, 0.0f, 0.0f);
             p.enable_light(1);
         }},
        {"point light without distance terms",
         [](VemoPipeline& p) {
             Vemo3DPoint pos(3.0f, 4.0f, 1.0f);
             p.set_light_type(2, vrx_LightType_Point);
             p.set_light_pos(2, pos);
             p.enable_light(2);
         }},
        {"point light with linear and quadratic terms",
         [](VemoPipeline& p) {
             Vemo3DPoint pos(-2.0f, 1.0f, -3.0f);
             p.set_light_type(3, vrx_LightType_Point);
             p.set_light_pos(3, pos);
             p.set_light_attenuation(3, 10.0f, 0.5f, 0.25f, 0.125f);
             p.enable_light(3);
         }},
        {"spot light counted as a point light",
         [](VemoPipeline& p) {
             Vemo3DPoint pos(0.0f, 2.0f, -2.0f);
             p.set_light_type(7, vrx_LightType_Spot);
             p.set_light_pos(7, pos);
             p.set_light_attenuation(7, 10.0f, 1.0f, 0.1f, 0.0f);
             p.set_light_spot_cutoff(7, 0.1f);
             p.enable_light(7);
         }},
        {"shininess 1 and three lights",
         [](VemoPipeline& p) {
             p.mat_shininess = 1.0f;
             Vemo3DVector dir(0.0f, 0.3f, -0.5f);
             p.set_light_dir(0, dir);
             Vemo3DPoint pos(1.0f, 1.0f, -4.0f);
             p.set_light_pos(0, pos);
             p.enable_light(0);
             p.set_light_type(4, vrx_LightType_Point);
             Vemo3DPoint pos4(0.5f, -1.0f, -3.0f);
             p.set_light_pos(4, pos4);
             p.set_light_attenuation(4, 1.0f, 1.0f, 0.5f, 0.0f);
             p.enable_light(4);
             p.set_light_type(5, vrx_LightType_Point);
             p.enable_light(5);
         }},
        {"no specular colour",
         [](VemoPipeline& p) {
             VemoFARGBColor none = rgba(0, 0, 0, 1);
             p.mat_specular = none;
             Vemo3DPoint pos(0.0f, 0.0f, 0.0f);
             p.set_light_type(0, vrx_LightType_Point);
             p.set_light_pos(0, pos);
             p.enable_light(0);
         }},
    };
    for (const LightSet& s : sets) {
        SCOPED_TRACE(s.name);
        pipeline.begin(0);
        for (int i = 0; i < 8; ++i) pipeline.lights[i] = VemoPipeLight();
        pipeline.mat_shininess = 8.0f;
        pipeline.mat_specular = rgba(0.3f, 0.4f, 0.5f, 1.0f);
        s.set(pipeline);
        check_triangle();
    }
}

TEST_F(VemoPipelineLightTest, ADirectionalLightFromBehindDarkensButNotBelowZero) {
    Vemo3DVector dir(0.0f, 0.0f, 1.0f);  // shining away from the eye, onto the back
    pipeline.set_light_dir(0, dir);
    pipeline.enable_light(0);
    check_triangle();
    const VemoPipePoint& p = queue()[0]->points[0];
    EXPECT_LT(p.r, 0.05f + 0.2f * 0.5f);
    EXPECT_GE(p.r, 0.0f);
    EXPECT_GE(p.b, 0.0f);
}

TEST_F(VemoPipelineLightTest, APointLightWithConstantAttenuationAddsTheFullDiffuse) {
    for (const float far : {1.0f, 50.0f}) {
        pipeline.begin(0);
        Vemo3DPoint pos(far, -far, far);
        pipeline.set_light_type(0, vrx_LightType_Point);
        pipeline.set_light_pos(0, pos);
        pipeline.enable_light(0);
        pipeline.mat_specular = rgba(0, 0, 0, 1);
        add(tri);
        const VemoPipePoint& p = queue()[0]->points[1];
        EXPECT_NEAR(p.r, 0.05 + 0.2 * 0.5 + 0.6, 1e-6);
        EXPECT_NEAR(p.g, 0.1 + 0.3 * 0.25 + 0.5, 1e-6);
    }
}

TEST_F(VemoPipelineLightTest, AFlatPolygonCarriesItsLitColourInItsFirstPointAlsoWhenClipped) {
    pipeline.set_shade_mode(vrx_ShadeMode_Flat);
    Vemo3DVector dir(0.2f, -0.3f, -0.9f);
    pipeline.set_light_dir(0, dir);
    pipeline.enable_light(0);
    // The first point lies far to the left, beyond the view volume.
    std::vector<PointSpec> t = tri;
    t[0].x = -40.0f;
    t[0].r = 0.0f;
    add(t);
    std::vector<VemoPipePolygon*> q = queue();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_NE(q[0]->points, VemoPipeline::point_buffer->segments[0]->points);  // clipping replaced them
    double P[3], N[3] = {t[0].nx, t[0].ny, t[0].nz};
    eye_of(pipeline.model_view, t[0], P);
    expect_lit(q[0]->points[0], reference_light(pipeline, P, N));
    EXPECT_EQ(q[0]->flags & vrx_PipePoly_Gouraud, 0);
}

TEST_F(VemoPipelineLightTest, WhilePickingNothingIsLit) {
    pipeline.enable_light(0);
    pipeline.start_picking(10);
    add(tri);
    ASSERT_EQ(pipeline.hits.size(), 1u);
    EXPECT_EQ(VemoPipeline::point_buffer->segments[0]->points[0].r, 1.0f);  // the colour given
}

// Without a constant term a directional light has no strength: it is skipped.
TEST_F(VemoPipelineLightTest, ADirectionalLightWithoutConstantTermIsSkipped) {
    Vemo3DVector dir(0.0f, 0.0f, -1.0f);
    pipeline.set_light_dir(0, dir);
    pipeline.set_light_attenuation(0, 1.0f, 0.0f, 0.0f, 0.0f);
    pipeline.enable_light(0);
    pipeline.mat_specular = rgba(0, 0, 0, 1);
    add(tri);
    const VemoPipePoint& p = queue()[0]->points[0];
    EXPECT_NEAR(p.r, 0.05 + 0.2 * 0.5, 1e-6);
    EXPECT_NEAR(p.g, 0.1 + 0.3 * 0.25, 1e-6);
    EXPECT_NEAR(p.a, 0.7, 1e-6);
}

// A lit point at the eye, or whose half vector vanishes, gets no highlight (with shininess 0
// an undefined highlight would otherwise count as full).
TEST_F(VemoPipelineLightTest, NoHighlightWithoutADirection) {
    VemoMatrix_4x4 identity = VemoMatrix_4x4::identity();
    pipeline.set_model_view(identity);
    pipeline.mat_shininess = 0.0f;
    pipeline.set_light_type(0, vrx_LightType_Point);
    Vemo3DPoint pos(0.0f, 0.0f, -2.0f);
    pipeline.set_light_pos(0, pos);
    pipeline.enable_light(0);
    struct Case {
        const char* name;
        float z;  // of the lit point on the axis
        float nz;
    };
    // At the eye |P| is 0; at z -1, with the light behind the point, L/d = -P/|P| and H is 0.
    const Case cases[] = {{"at the eye", 0.0f, -1.0f}, {"half vector 0", -1.0f, -1.0f}, {"at the light", -2.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoPipePoint p{};
        p.z = c.z;
        p.w = 1.0f;
        p.normal = {0.0f, 0.0f, c.nz, 0.0f};
        pipeline.compute_light(&p);
        EXPECT_EQ(p.sr, 0.0f);
        EXPECT_EQ(p.sg, 0.0f);
        EXPECT_EQ(p.sb, 0.0f);
        EXPECT_NEAR(p.r, 0.05 + 0.2 * 0.5 + 0.6, 1e-6);  // the diffuse term is unaffected
    }
    // A point beside the axis does get one: the guard is no blanket zero.
    VemoPipePoint lit{};
    lit.x = 0.5f;
    lit.z = -1.0f;
    lit.w = 1.0f;
    lit.normal = {0.0f, 0.0f, -1.0f, 0.0f};
    pipeline.compute_light(&lit);
    EXPECT_GT(lit.sr, 0.0f);
}
