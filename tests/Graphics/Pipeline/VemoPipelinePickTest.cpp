// Picking in the software pipeline: hits per picking id with their depth ranges, nothing
// queued, and the pick request of the port's renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "Core/GeometryReference.h"
#include "Graphics/Pipeline/PipelineFixture.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"

namespace {

std::vector<PointSpec> triangle_at(float z0, float z1, float z2) {
    return {at(0, 0, z0), at(0.5f, 0, z1), at(0, 0.5f, z2)};
}

}  // namespace

class VemoPipelinePickTest : public PipelineFixture {};

TEST_F(VemoPipelinePickTest, ConsecutivePolygonsOfOneIdMakeOneHit) {
    pipeline.start_picking(100);
    EXPECT_TRUE(pipeline.picking);
    pipeline.set_picking_id(7);
    add(triangle_at(0.1f, 0.2f, 0.3f));
    add(triangle_at(-0.2f, -0.1f, 0.0f));
    add(triangle_at(0.5f, 0.4f, 0.45f));
    pipeline.set_picking_id(9);
    add(triangle_at(0.0f, 0.05f, 0.01f));
    pipeline.set_picking_id(7);
    add(triangle_at(0.9f, 0.6f, 0.7f));
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(VemoPipeline::point_buffer->count, 0);  // every polygon was given back
    std::vector<VemoPickHit>* hits = pipeline.end_picking();
    EXPECT_FALSE(pipeline.picking);
    ASSERT_EQ(hits, &pipeline.hits);
    ASSERT_EQ(hits->size(), 3u);
    EXPECT_EQ((*hits)[0].id, 7u);
    EXPECT_EQ((*hits)[0].nearest_depth, -0.2f);
    EXPECT_EQ((*hits)[0].farthest_depth, 0.5f);
    EXPECT_EQ((*hits)[1].id, 9u);
    EXPECT_EQ((*hits)[1].nearest_depth, 0.0f);
    EXPECT_EQ((*hits)[1].farthest_depth, 0.05f);
    EXPECT_EQ((*hits)[2].id, 7u);
    EXPECT_EQ((*hits)[2].nearest_depth, 0.6f);
    EXPECT_EQ((*hits)[2].farthest_depth, 0.9f);

    // The hits stay until the next start, which empties them and keeps the id.
    add(triangle_at(0, 0, 0));
    EXPECT_EQ(pipeline.hits.size(), 3u);
    EXPECT_EQ(queue().size(), 1u);  // no longer picking: queued
    pipeline.start_picking(1);
    EXPECT_TRUE(pipeline.hits.empty());
    EXPECT_EQ(pipeline.pick_hit.id, 7u);
}

TEST_F(VemoPipelinePickTest, CulledClippedAwayAndEmptyPolygonsAddNoHit) {
    pipeline.enable_faceculling();
    pipeline.start_picking(10);
    pipeline.set_picking_id(1);
    add({at(0, 0), at(0, 0.5f), at(0.5f, 0)});  // clockwise
    pipeline.set_picking_id(2);
    add({at(2, 0), at(3, 0), at(2, 1)});  // beyond the right plane
    pipeline.set_picking_id(3);
    add({});  // no points
    pipeline.set_picking_id(4);
    add({at(2, 0), at(3, 0)}, vrx_PipeFill_Points);  // a point list all outside
    EXPECT_TRUE(pipeline.hits.empty());
    const PoolPosition after = PoolPosition::now();
    EXPECT_EQ(after.point_count, 0);
    EXPECT_EQ(after.poly_count, 0);
}

// Only the part inside the pick volume counts: a polygon through the near plane reports the
// depths of its clipped part.
TEST_F(VemoPipelinePickTest, APolygonThroughTheNearPlaneReportsItsClippedPart) {
    pipeline.start_picking(10);
    pipeline.set_picking_id(5);
    add(triangle_at(-3.0f, 0.5f, 0.25f));
    ASSERT_EQ(pipeline.hits.size(), 1u);
    EXPECT_EQ(pipeline.hits[0].nearest_depth, -1.0f);
    EXPECT_EQ(pipeline.hits[0].farthest_depth, 0.5f);
}

// A point list is hit by its points inside the pick volume only: one outside, however near,
// gives the hit none of its depth.
TEST_F(VemoPipelinePickTest, APointListReportsTheDepthsOfItsPointsInsideOnly) {
    pipeline.start_picking(10);
    pipeline.set_picking_id(2);
    add({at(3.0f, 0.0f, -0.9f), at(0.25f, 0.0f, 0.5f), at(0.0f, 5.0f, 0.95f), at(0.0f, 0.25f, 0.25f)}, vrx_PipeFill_Points);
    ASSERT_EQ(pipeline.hits.size(), 1u);
    EXPECT_EQ(pipeline.hits[0].nearest_depth, 0.25f);
    EXPECT_EQ(pipeline.hits[0].farthest_depth, 0.5f);
    // Widening a hit of the same id does the same.
    add({at(0.5f, 0.5f, 0.3f), at(0.0f, 0.0f, -2.0f), at(-4.0f, 0.0f, -0.75f)}, vrx_PipeFill_Points);
    ASSERT_EQ(pipeline.hits.size(), 1u);
    EXPECT_EQ(pipeline.hits[0].nearest_depth, 0.25f);
    EXPECT_EQ(pipeline.hits[0].farthest_depth, 0.5f);
}

// An outline is hit where its edges pass through the pick volume, not inside it.
TEST_F(VemoPipelinePickTest, AnOutlineIsHitByItsEdgesOnly) {
    pipeline.start_picking(10);
    pipeline.set_picking_id(1);
    add({at(-5, -5, 0.5f), at(10, -5, 0.5f), at(-5, 10, 0.5f)}, vrx_PipeFill_Lines);  // around the volume
    EXPECT_TRUE(pipeline.hits.empty());
    pipeline.set_picking_id(2);
    add({at(-5, -5, 0.5f), at(10, -5, 0.5f), at(-5, 10, 0.5f)});  // filled, it is hit
    pipeline.set_picking_id(3);
    add({at(-5, 0, 0.25f), at(5, 0, 0.75f), at(0, 5, 0.5f)}, vrx_PipeFill_Lines);  // one edge across
    ASSERT_EQ(pipeline.hits.size(), 2u);
    EXPECT_EQ(pipeline.hits[0].id, 2u);
    EXPECT_EQ(pipeline.hits[1].id, 3u);
    EXPECT_NEAR(pipeline.hits[1].nearest_depth, 0.45f, 1e-6);  // the edge from x -1 to 1
    EXPECT_NEAR(pipeline.hits[1].farthest_depth, 0.55f, 1e-6);
    EXPECT_EQ(PoolPosition::now().point_count, 0);
}

// A polygon that covers no area on the screen is no hit: corners in one line, a polygon seen
// edge-on, one scaled to nothing along an axis; a thin one still is.
TEST_F(VemoPipelinePickTest, APolygonWithoutAreaOnTheScreenIsNoHit) {
    pipeline.start_picking(10);
    pipeline.set_picking_id(1);
    add({at(-0.5f, 0.0f, 0.5f), at(0.5f, 0.0f, 0.5f), at(0.1f, 0.0f, 0.25f)});  // in one line
    pipeline.set_picking_id(2);
    add({at(0.0f, -0.5f, 0.0f), at(0.0f, 0.5f, 0.5f), at(0.0f, 0.0f, -0.5f)});  // edge-on
    pipeline.set_picking_id(3);
    add({at(0.0f, 0.0f, 0.5f), at(0.5f, 0.0f, 0.5f)});  // two corners
    VemoMatrix_4x4 flat = VemoMatrix_4x4::identity();
    flat.m[1][1] = 0.0f;  // y scaled to nothing
    flat.m[3][0] = 0.013f;
    flat.m[3][1] = -0.007f;
    flat.m[0][1] = 0.3f;  // turned a little, so that the line is not along an axis
    flat.hint = vrx_Matrix_General;
    pipeline.set_model_view(flat);
    pipeline.set_picking_id(4);
    add({at(-0.5f, -0.5f, 0.5f), at(0.5f, -0.5f, 0.5f), at(0.5f, 0.5f, 0.5f), at(-0.5f, 0.5f, 0.5f)});
    EXPECT_TRUE(pipeline.hits.empty());
    VemoMatrix_4x4 identity = VemoMatrix_4x4::identity();
    pipeline.set_model_view(identity);
    pipeline.set_picking_id(5);
    add({at(-0.5f, -0.01f, 0.5f), at(0.5f, 0.0f, 0.5f), at(-0.5f, 0.01f, 0.5f)});  // thin, but there
    ASSERT_EQ(pipeline.hits.size(), 1u);
    EXPECT_EQ(pipeline.hits[0].id, 5u);
    EXPECT_EQ(PoolPosition::now().point_count, 0);
}

TEST_F(VemoPipelinePickTest, AMaximumOfOneStillCollectsEveryHit) {
    pipeline.start_picking(1);
    for (VemoULong id = 0; id < 40; ++id) {
        pipeline.set_picking_id(id);
        add(triangle_at(0, 0, 0));
    }
    EXPECT_EQ(pipeline.end_picking()->size(), 40u);
}

TEST_F(VemoPipelinePickTest, PickZrange) {
    pipeline.start_gen_polygon(3, vrx_PipeFill_Filled);
    VemoPipePolygon polygon{pipeline.gen_points, 3, nullptr, 0, vrx_ZFunc_Never, vrx_BlendFunc_One, vrx_BlendFunc_Zero};
    polygon.points[0].z = 0.25f;
    polygon.points[1].z = -0.5f;
    polygon.points[2].z = 0.75f;
    float nearest = 9.0f, farthest = 9.0f;
    pipeline.pick_find_zrange(&polygon, nearest, farthest, true);
    EXPECT_EQ(nearest, -0.5f);
    EXPECT_EQ(farthest, 0.75f);
    nearest = -0.25f;
    farthest = 0.5f;
    polygon.count = 1;
    pipeline.pick_find_zrange(&polygon, nearest, farthest, false);  // widens only
    EXPECT_EQ(nearest, -0.25f);
    EXPECT_EQ(farthest, 0.5f);
}

// A triangle of about a unit's size under a model-view of that scale, from 30 units before the
// eye to near the far plane, picked through a rectangle a thousandth of a unit wide at the
// triangle's distance around the view's centre (a projection stretched by the rectangle, as a
// layer's pick matrix stretches it): a hit exactly when the view axis passes through the
// triangle, as a double-precision reference says, in every unit.
TEST_F(VemoPipelinePickTest, APickHitsWhatLiesOnTheViewAxisInEveryUnit) {
    using namespace geometry_reference;
    std::mt19937 rng(127);
    const auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (const float unit : {1e-4f, 1e-2f, 1.0f, 1e2f, 1e4f})
        for (const float away : {30.0f, 300.0f, 3000.0f}) {
            SCOPED_TRACE(testing::Message() << "unit " << unit << ", " << away << " units away");
            VemoMatrix_4x4 projection = perspective(away * 1e3f, unit, 3200 * unit);
            pipeline.set_projection(projection);
            int hits = 0, misses = 0;
            for (int round = 0; round < 100; ++round) {
                VemoMatrix_4x4 model_view = VemoMatrix_4x4::identity();
                model_view.m[0][0] = model_view.m[1][1] = model_view.m[2][2] = unit;
                model_view.m[3][0] = uniform(-0.5f, 0.5f) * unit;
                model_view.m[3][1] = uniform(-0.5f, 0.5f) * unit;
                model_view.m[3][2] = -away * unit;
                model_view.hint = vrx_Matrix_General;
                pipeline.set_model_view(model_view);
                std::vector<PointSpec> corners;
                D3 world[3];
                for (D3& w : world) {
                    // Drawn one by one: the order in which a call's arguments are evaluated is
                    // the compiler's, and the corners must be the same whichever builds them.
                    const float x = uniform(-1, 1);
                    const float y = uniform(-1, 1);
                    const float z = uniform(-0.3f, 0.3f);
                    corners.push_back(at(x, y, z));
                    const PointSpec& c = corners.back();
                    w = {double(c.x) * unit + model_view.m[3][0], double(c.y) * unit + model_view.m[3][1],
                         double(c.z) * unit + model_view.m[3][2]};
                }
                const RayTriangle ref = reference_ray_triangle({0, 0, 0}, {0, 0, -1}, world[0], world[1], world[2]);
                // Axes that graze the triangle, or pass within a hundredth of it from an edge, are
                // left out: the pick rectangle itself is a thousandth wide.
                const double margin = 1e-2;
                if (ref.sine < 0.1 || std::fabs(ref.u) < margin || std::fabs(ref.v) < margin ||
                    std::fabs(1 - ref.u - ref.v) < margin)
                    continue;
                const bool hit = ref.u > 0 && ref.v > 0 && ref.u + ref.v < 1;
                pipeline.start_picking(10);
                pipeline.set_picking_id(1);
                add(corners);
                ASSERT_EQ(!pipeline.end_picking()->empty(), hit)
                    << round << ": the axis at u " << ref.u << ", v " << ref.v;
                (hit ? hits : misses)++;
            }
            EXPECT_GE(hits, 10);
            EXPECT_GE(misses, 10);
        }
}

TEST_F(VemoPipelinePickTest, PickModeIsTheRequestOfThePortsRenderer) {
    EXPECT_EQ(pipeline.get_pick_mode(), nullptr);  // no target
    VemoRenderer renderer(nullptr, nullptr, 0);
    VemoRenderTarget* target = new VemoRenderTarget(&renderer, vrx_Engine_SoftwareTarget, nullptr);  // the renderer's
    port.target = target;
    EXPECT_EQ(pipeline.get_pick_mode(), nullptr);  // a normal frame
    int request_stand_in = 0;
    renderer.pick_request = reinterpret_cast<VemoPickRequest*>(&request_stand_in);
    EXPECT_EQ(pipeline.get_pick_mode(), renderer.pick_request);
    renderer.pick_request = nullptr;
    VemoRenderTarget stand_alone(vrx_Engine_SoftwareTarget);
    port.target = &stand_alone;
    EXPECT_EQ(pipeline.get_pick_mode(), nullptr);
}

// A one-sided polygon whose corners lie in one line on the screen (its element scaled to nothing
// along an axis) faces neither way: its turn there is only rounding, which a pick's projection,
// stretched around the clicked point, rounds otherwise than the frame's. With the face test on it
// is dropped alike when drawn and when picked on its line, filled, as an outline and as points,
// and drawn lit with gouraud shading too (the face test that runs before the lighting), in a
// perspective and a parallel projection. The same polygon opened a little stays, or goes, in both
// as it faces.
TEST_F(VemoPipelinePickTest, APolygonInOneLineUnderTheFaceTestIsDroppedAlikeWhenDrawnAndWhenPicked) {
    std::mt19937 rng(469);
    const auto uniform = [&rng](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    // A parallel projection of a view 80 by 60 units, from 1 to 1000 units before the eye: w stays 1.
    VemoMatrix_4x4 parallel = VemoMatrix_4x4::identity();
    parallel.m[0][0] = 1.0f / 40.0f;
    parallel.m[1][1] = 1.0f / 30.0f;
    parallel.m[2][2] = -2.0f / 999.0f;
    parallel.m[3][2] = -1001.0f / 999.0f;
    parallel.hint = vrx_Matrix_General;
    const VemoMatrix_4x4 projections[2] = {perspective(1.7f, 1.0f, 1000.0f), parallel};
    pipeline.enable_faceculling();
    int kept_open = 0;
    for (int round = 0; round < 60; ++round) {
        // A frame of its own turned about every axis, scaled by `squash` along its y axis, some
        // 50 to 150 units before the eye.
        const float ax = uniform(-3.1f, 3.1f), ay = uniform(-3.1f, 3.1f), az = uniform(-3.1f, 3.1f);
        const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
        const float cz = std::cos(az), sz = std::sin(az);
        const float turn[3][3] = {{cy * cz, cy * sz, -sy},
                                  {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy},
                                  {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy}};
        const float place[3] = {uniform(-20, 20), uniform(-15, 15), -uniform(50, 150)};
        std::vector<PointSpec> corners;
        const int n = 3 + int(rng() % 6);
        for (int k = 0; k < n; ++k) {
            const float a = 6.2831853f * (float(k) + uniform(-0.3f, 0.3f)) / float(n);
            corners.push_back(at(12.0f * std::cos(a), 12.0f * std::sin(a)));
        }
        const VemoLong fill = VemoLong(round % 3);
        const bool lit = round / 3 % 2 == 1;
        const VemoMatrix_4x4& projection = projections[round / 6 % 2];
        for (const float squash : {0.0f, 0.05f, -0.05f}) {
            VemoMatrix_4x4 model_view = VemoMatrix_4x4::identity();
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) model_view.m[r][c] = turn[r][c] * (r == 1 ? squash : 1.0f);
            for (int c = 0; c < 3; ++c) model_view.m[3][c] = place[c];
            model_view.hint = vrx_Matrix_General;
            pipeline.set_model_view(model_view);

            // The pick's rectangle, half a pixel of a 160 x 120 view, around the first corner on
            // the screen: on the outline, and a point of a point list.
            float corner[4] = {corners[0].x, corners[0].y, corners[0].z, 1.0f};
            model_view.multiply(corner);
            projection.multiply(corner);
            VemoMatrix_4x4 stretch = VemoMatrix_4x4::identity();
            stretch.m[0][0] = 160.0f / 0.5f;
            stretch.m[1][1] = 120.0f / 0.5f;
            stretch.m[3][0] = -corner[0] / corner[3] * stretch.m[0][0];
            stretch.m[3][1] = -corner[1] / corner[3] * stretch.m[1][1];
            stretch.hint = vrx_Matrix_ScaleTranslate;

            VemoMatrix_4x4 frame = projection;
            pipeline.set_projection(frame);
            pipeline.begin(0);
            if (lit) {
                pipeline.enable_lighting();
                pipeline.set_shade_mode(vrx_ShadeMode_Gouraud);
            }
            add(corners, fill);
            pipeline.disable_lighting();
            pipeline.set_shade_mode(vrx_ShadeMode_Flat);
            const bool drawn = !queue().empty();
            VemoMatrix_4x4 pick = vrf_then(projection, stretch);
            pipeline.set_projection(pick);
            pipeline.start_picking(10);
            pipeline.set_picking_id(1);
            add(corners, fill);
            const bool picked = !pipeline.end_picking()->empty();
            if (squash == 0.0f) {
                ASSERT_FALSE(drawn) << "round " << round << ", fill " << fill << (lit ? ", lit" : "") << ": "
                                    << n << " corners in one line drawn";
                ASSERT_FALSE(picked) << "round " << round << ", fill " << fill << ": " << n
                                     << " corners in one line picked";
            } else {
                ASSERT_EQ(drawn, picked) << "round " << round << ", fill " << fill << (lit ? ", lit" : "")
                                         << ", opened by " << squash;
                kept_open += drawn ? 1 : 0;
            }
        }
    }
    // Opened one way or the other, each polygon faces the eye once.
    EXPECT_EQ(kept_open, 60);
}
