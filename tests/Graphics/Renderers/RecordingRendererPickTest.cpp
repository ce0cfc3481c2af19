// The recording renderer's pick answers, which the world tests rely on to find what a pick hits
// without OpenGL.
#include <gtest/gtest.h>

#include <vector>

#include "fakes/RecordingRenderer.h"

namespace {
using Mode = RecordingRenderer::PickHits;

VemoFARGBColor white() {
    VemoFARGBColor c;
    c.red = c.green = c.blue = c.alpha = 1.0f;
    return c;
}

// A perspective projection that keeps x and y and puts the depth into w (w = z), so that x/w and
// y/w are the points' directions and anything with z <= 0 lies behind the eye.
VemoMatrix_4x4 perspective() {
    VemoMatrix_4x4 p;
    p.m[0][0] = p.m[1][1] = p.m[2][2] = 1.0f;
    p.m[2][3] = 1.0f;
    p.hint = vrx_Matrix_Projection;
    return p;
}

std::vector<VemoRenderVertex> vertices(std::initializer_list<Vemo3DPoint> points) {
    std::vector<VemoRenderVertex> v;
    for (const Vemo3DPoint& p : points) {
        v.emplace_back();
        v.back().position = p;
    }
    return v;
}

struct Hit {
    uint32_t id;
    float zmin, zmax;
};
void expect_hits(const std::vector<VemoPickHit>* got, const std::vector<Hit>& want) {
    ASSERT_EQ(got->size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ((*got)[i].id, want[i].id) << i;
        EXPECT_NEAR((*got)[i].nearest_depth, want[i].zmin, 1e-5f) << i;
        EXPECT_NEAR((*got)[i].farthest_depth, want[i].zmax, 1e-5f) << i;
    }
}

struct GeometricPick : ::testing::Test {
    RecordingRenderer r;
    VemoFARGBColor c = white();
    GeometricPick() { r.pick_hits_mode = Mode::Geometric; }
};

TEST_F(GeometricPick, ASurfaceOverTheSquareIsHitWithItsDepth) {
    r.start_picking(1);
    r.set_picking_id(7);
    r.draw_surface(nullptr, -0.5f, -0.5f, 0.25f, 1.0f, 1.0f, c);
    expect_hits(r.end_picking(), {{7, 0.25f, 0.25f}});
    // The calls are logged as before.
    EXPECT_EQ(r.ops(),
              (std::vector<std::string>{"start_picking", "set_picking_id", "draw_surface", "end_picking"}));
}

TEST_F(GeometricPick, ASurfaceBesideTheSquareIsNotHit) {
    r.start_picking(1);
    r.set_picking_id(1);
    r.draw_surface(nullptr, 1.5f, -0.5f, 0.0f, 1.0f, 1.0f, c);
    r.draw_surface(nullptr, -0.5f, -3.0f, 0.0f, 1.0f, 1.0f, c);
    EXPECT_TRUE(r.end_picking()->empty());
}

TEST_F(GeometricPick, ModelViewAndProjectionPlaceTheGeometry) {
    VemoMatrix_4x4 mv = VemoMatrix_4x4::identity();
    mv.m[3][0] = 10.0f;  // moves the quad from beside the square onto it
    mv.m[3][2] = 4.0f;
    mv.hint = vrx_Matrix_Translate;
    VemoMatrix_4x4 p = perspective();
    r.set_model_view(mv);
    r.set_projection(p);
    r.start_picking(1);
    r.set_picking_id(3);
    r.draw_surface(nullptr, -11.0f, -1.0f, 0.0f, 2.0f, 2.0f, c);  // x -1..1 at depth 4
    expect_hits(r.end_picking(), {{3, 1.0f, 1.0f}});
}

TEST_F(GeometricPick, GeometryBehindTheEyeIsClippedAway) {
    VemoMatrix_4x4 p = perspective();
    r.set_projection(p);
    r.start_picking(1);
    // At z = -5 the quad's x/w lies inside the square, but w is negative: nothing is seen.
    r.draw_surface(nullptr, 1.0f, -1.0f, -5.0f, 1.0f, 2.0f, c);
    EXPECT_TRUE(r.end_picking()->empty());

    // A triangle from behind the eye to in front is hit by its part in front only.
    r.start_picking(1);
    auto v = vertices({Vemo3DPoint(0, 0, -1), Vemo3DPoint(0.5f, 0, 2), Vemo3DPoint(-0.5f, 0.1f, 2)});
    r.draw(v, vrx_RenderDraw_Triangles);
    const auto* hits = r.end_picking();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].farthest_depth, 1.0f);  // z/w = 1 for every point of this projection
}

TEST_F(GeometricPick, PointsAndLinesAreTestedAsTheyAreDrawn) {
    r.start_picking(4);
    r.set_picking_id(1);
    auto outside = vertices({Vemo3DPoint(2, 0, 0), Vemo3DPoint(0, -2, 0)});
    r.draw(outside, vrx_RenderDraw_Points);
    r.set_picking_id(2);
    auto inside = vertices({Vemo3DPoint(2, 0, 0), Vemo3DPoint(0.5f, 0.5f, 0.5f)});
    r.draw(inside, vrx_RenderDraw_Points);
    r.set_picking_id(3);
    auto across = vertices({Vemo3DPoint(-2, 0, -0.5f), Vemo3DPoint(2, 0, 0.5f)});  // both ends outside
    r.draw(across, vrx_RenderDraw_Lines);
    r.set_picking_id(4);
    auto above = vertices({Vemo3DPoint(-2, 2, 0), Vemo3DPoint(2, 2, 0)});
    r.draw(above, vrx_RenderDraw_LineStrip);
    expect_hits(r.end_picking(), {{2, 0.5f, 0.5f}, {3, -0.25f, 0.25f}});
}

TEST_F(GeometricPick, HitsUnderOneIdMergeUntilTheIdIsSetAgain) {
    r.start_picking(4);
    r.draw_surface(nullptr, -1, -1, 0.1f, 2, 2, c);  // before any id: id 0
    r.set_picking_id(5);
    r.draw_surface(nullptr, -1, -1, 0.3f, 2, 2, c);
    r.draw_surface(nullptr, -1, -1, -0.2f, 2, 2, c);
    r.set_picking_id(6);  // nothing hit under 6: no record
    r.set_picking_id(5);
    r.draw_surface(nullptr, -1, -1, 0.9f, 2, 2, c);
    expect_hits(r.end_picking(), {{0, 0.1f, 0.1f}, {5, -0.2f, 0.3f}, {5, 0.9f, 0.9f}});

    // A new sequence starts empty, and drawing outside a sequence records nothing.
    r.draw_surface(nullptr, -1, -1, 0.0f, 2, 2, c);
    r.start_picking(1);
    EXPECT_TRUE(r.end_picking()->empty());
}

TEST(RecordingRendererPick, ScriptedHitsAnswerOneSequenceEach) {
    RecordingRenderer r;
    r.pick_hits_mode = Mode::Scripted;
    r.scripted_hits.push_back({{1, -0.5f, 0.5f}});
    r.scripted_hits.push_back({{2, 0.1f, 0.2f}, {3, 0.3f, 0.4f}});
    r.start_picking(1);
    expect_hits(r.end_picking(), {{1, -0.5f, 0.5f}});
    r.start_picking(1);
    expect_hits(r.end_picking(), {{2, 0.1f, 0.2f}, {3, 0.3f, 0.4f}});
    r.start_picking(1);
    EXPECT_TRUE(r.end_picking()->empty());
}

TEST(RecordingRendererPick, FixedHitsAnswerEverySequence) {
    RecordingRenderer r;
    r.pick_hits = {{4, 0.0f, 1.0f}};
    VemoFARGBColor c = white();
    for (int i = 0; i < 2; ++i) {
        r.start_picking(1);
        r.draw_surface(nullptr, 5, 5, 0, 1, 1, c);  // geometry plays no part
        expect_hits(r.end_picking(), {{4, 0.0f, 1.0f}});
    }
}
}  // namespace
