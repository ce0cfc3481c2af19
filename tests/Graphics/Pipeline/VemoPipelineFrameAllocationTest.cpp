// Once the pools have grown for a frame, the same frame again allocates nothing on the
// pipeline's side: pools, clip table and hit list are reused.
#include <gtest/gtest.h>

#include <cmath>

#include "Graphics/Pipeline/AllocationCount.h"
#include "Graphics/Pipeline/PipelineFixture.h"

class VemoPipelineFrameAllocationTest : public PipelineFixture {
protected:
    VemoPipelineFrameAllocationTest() {
        for (int i = 0; i < 100; ++i) {
            const double a = 2.0 * M_PI * i / 100.0;
            big[i] = at(float(8 * std::cos(a)), float(8 * std::sin(a)), -5);
        }
    }

    // A frame with lit, culled, clipped and plain polygons: more than a segment of each pool,
    // and clipping of polygons large enough to grow the clip table. The test's own helpers
    // allocate nothing here.
    void frame() {
        pipeline.begin(0);
        VemoMatrix_4x4 pr = perspective(1.0f, 0.5f, 100.0f);
        pipeline.set_projection(pr);
        pipeline.enable_lighting();
        pipeline.enable_light(0);
        pipeline.set_shade_mode(vrx_ShadeMode_Gouraud);
        pipeline.enable_faceculling();
        for (int i = 0; i < 3000; ++i) {
            const float x = float(i % 60) * 0.12f - 3.6f, y = float(i / 60) * 0.12f - 3.0f;
            const PointSpec front[3] = {at(x, y, -5), at(x + 0.1f, y, -5), at(x, y + 0.1f, -5)};
            const PointSpec back[3] = {at(x, y, -5), at(x, y + 0.1f, -5), at(x + 0.1f, y, -5)};  // culled
            add(i % 2 == 0 ? front : back, 3);
        }
        add(big, 100);
        pipeline.start_picking(4);
        const PointSpec picked[3] = {at(0, 0, -5), at(1, 0, -5), at(0, 1, -5)};
        for (VemoULong id = 0; id < 50; ++id) {
            pipeline.set_picking_id(id);
            add(picked, 3);
        }
        pipeline.end_picking();
        pipeline.end();
        queued = 0;
        VemoPipeline::poly_buffer->start_walk();
        while (VemoPipeline::poly_buffer->next_polygon() != nullptr) ++queued;
    }

    PointSpec big[100];
    size_t queued = 0;
};

TEST_F(VemoPipelineFrameAllocationTest, ASecondIdenticalFrameAllocatesNothing) {
    if (!AllocationCount::available()) GTEST_SKIP() << "allocation hooks need the sanitizer allocator";
    frame();
    const size_t first = queued;
    ASSERT_GT(first, 1024u);
    ASSERT_GT(VemoPipeline::point_buffer->segments.size(), 1u);
    ASSERT_GT(VemoPipeline::clip_tab_buffer_size, 32);
    AllocationCount counting;
    frame();
    EXPECT_EQ(counting.allocations(), 0);
    EXPECT_EQ(queued, first);
    EXPECT_EQ(pipeline.hits.size(), 50u);
}
