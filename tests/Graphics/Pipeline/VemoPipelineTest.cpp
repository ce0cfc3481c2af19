// The shared pools of the software pipeline: points in segments of 512, polygons in segments of
// 1024, their lifetime across pipelines, and the dispatch walk.
#include <gtest/gtest.h>

#include <memory>

#include "ErrorIdOf.h"
#include "Graphics/Pipeline/PipelineFixture.h"

namespace {
// Collects every polygon the shared polygon pool yields from start_walk until next_polygon returns
// null, in order. Tests can then compare the queue with the pointers they got from get_polygon.
std::vector<VemoPipePolygon*> walk_queue() {
    std::vector<VemoPipePolygon*> out;
    VemoPipeline::poly_buffer->start_walk();
    while (VemoPipePolygon* p = VemoPipeline::poly_buffer->next_polygon()) out.push_back(p);
    return out;
}
}  // namespace

// Checks the reference count in buffer_user. The first pipeline allocates the point, polygon and
// clip-table pools, and later ones share them. Only when the count falls back to zero are the
// pools freed and the clip-table size reset. The opening assert needs every pipeline from earlier
// tests to be gone.
TEST(VemoPipelinePoolsTest, FirstPipelineMakesThePoolsAndTheLastFreesThem) {
    ASSERT_EQ(VemoPipeline::buffer_user, 0);
    {
        VemoFakePipePort port;
        auto first = std::make_unique<VemoPipeline>(&port);
        ASSERT_NE(VemoPipeline::point_buffer, nullptr);
        ASSERT_NE(VemoPipeline::poly_buffer, nullptr);
        ASSERT_NE(VemoPipeline::clip_tab_buffer, nullptr);
        EXPECT_EQ(VemoPipeline::clip_tab_buffer_size, 32);
        EXPECT_EQ(VemoPipeline::point_buffer->segments.size(), 1u);
        EXPECT_EQ(VemoPipeline::poly_buffer->segments.size(), 1u);
        // Grow the point pool so that fresh pools can be told apart from kept ones.
        VemoPipeline::point_buffer->get_points(512);
        // The 512 records fill the first segment exactly, so this single extra record forces a
        // second segment. The size of 2 checked after the first pipeline is destroyed shows the
        // pool outlived it.
        VemoPipeline::point_buffer->get_points(1);
        VemoPipePointBuffer* shared = VemoPipeline::point_buffer;

        auto second = std::make_unique<VemoPipeline>(&port);
        EXPECT_EQ(VemoPipeline::buffer_user, 2);
        EXPECT_EQ(VemoPipeline::point_buffer, shared);
        first.reset();
        EXPECT_EQ(VemoPipeline::point_buffer, shared);
        EXPECT_EQ(VemoPipeline::point_buffer->segments.size(), 2u);
        second.reset();
        EXPECT_EQ(VemoPipeline::buffer_user, 0);
        EXPECT_EQ(VemoPipeline::point_buffer, nullptr);
        EXPECT_EQ(VemoPipeline::poly_buffer, nullptr);
        EXPECT_EQ(VemoPipeline::clip_tab_buffer, nullptr);
        EXPECT_EQ(VemoPipeline::clip_tab_buffer_size, 0);

        // The pools were freed, so this pipeline builds fresh ones with one segment each, although
        // the earlier point pool had two.
        VemoPipeline third(&port);
        EXPECT_EQ(VemoPipeline::point_buffer->segments.size(), 1u);
        EXPECT_EQ(VemoPipeline::poly_buffer->segments.size(), 1u);
        EXPECT_EQ(VemoPipeline::clip_tab_buffer_size, 32);
    }
    EXPECT_EQ(VemoPipeline::point_buffer, nullptr);
}

// Records handed out by get_points read normal.w as 0. This holds both across a whole first
// segment and in a segment added for a later request.
TEST(VemoPipelinePoolsTest, FreshPointRecordsHaveNormalWZero) {
    VemoFakePipePort port;
    VemoPipeline pipeline(&port);
    VemoPipePoint* p = VemoPipeline::point_buffer->get_points(512);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(p[i].normal.w, 0.0f) << i;
    VemoPipePoint* next = VemoPipeline::point_buffer->get_points(3);  // a new segment
    for (int i = 0; i < 3; ++i) EXPECT_EQ(next[i].normal.w, 0.0f);
}

// The point pool's edge cases: a count already taken, a request, and what follows.
struct PointRequestCase {
    const char* name;
    VemoLong taken_before;  // records taken in the first segment before the request
    VemoLong request;
    int error;              // -1 none
    // segment_after and count_after are the pool's segment index and its record count in that
    // segment once the request is done.
    VemoLong segment_after;
    VemoLong count_after;
    VemoLong offset;  // of the returned record from its segment's start
};

TEST(VemoPipelinePoolsTest, PointRequests) {
    // With 500 records taken, a request of 12 brings the count to exactly 512 in segment 0 at
    // offset 500. A request of 13 would pass 512, so the pool starts segment 1 and returns its
    // start with count 13. A request of 513 is refused whatever was taken, since no segment holds
    // it.
    const PointRequestCase cases[] = {
        {"zero takes nothing", 5, 0, -1, 0, 5, 5},
        {"512 fits an empty segment", 0, 512, -1, 0, 512, 0},
        {"512 after one skips 511 records", 1, 512, -1, 1, 512, 0},
        {"a request that just fits", 500, 12, -1, 0, 512, 500},
        {"one more moves on", 500, 13, -1, 1, 13, 0},
        {"513 on an empty pool", 0, 513, 42, 0, 0, 0},
        {"513 on a used pool", 300, 513, 42, 0, 300, 0},
    };
    for (const PointRequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own pipeline, so the pools are fresh with segment 0 empty before
        // taken_before records are drawn.
        VemoFakePipePort port;
        VemoPipeline pipeline(&port);
        VemoPipePointBuffer& pool = *VemoPipeline::point_buffer;
        pool.get_points(c.taken_before);
        VemoPipePoint* const cursor_before = pool.cursor;
        VemoPipePoint* got = nullptr;
        // error_id_of runs the request and yields the raised error's id, or -1 when the call
        // returns normally. got stays null when the call raises.
        EXPECT_EQ(error_id_of([&] { got = pool.get_points(c.request); }), c.error);
        EXPECT_EQ(pool.segment, c.segment_after);
        EXPECT_EQ(pool.count, c.count_after);
        if (c.error < 0) {
            // The offset counts from the start of the segment named by segment_after, so a move to
            // a new segment gives offset 0.
            EXPECT_EQ(got, pool.segments[size_t(c.segment_after)]->points + c.offset);
            EXPECT_EQ(pool.cursor, got + c.request);
        } else {
            EXPECT_EQ(pool.cursor, cursor_before);  // a refused request leaves the pool as it was
        }
    }
}

// reserve_points returns where a request of that size would start, without taking records. With
// 100 taken, 412 more make 512 and fit, so it returns offset 100. A request of 413 does not fit,
// so the pool moves to segment 1 with count 0 but still takes nothing. A request of 516 is over
// the segment size and raises, leaving segment and count as they were.
TEST(VemoPipelinePoolsTest, ReserveRule) {
    VemoFakePipePort port;
    VemoPipeline pipeline(&port);
    VemoPipePointBuffer& pool = *VemoPipeline::point_buffer;
    pool.get_points(100);
    EXPECT_EQ(pool.reserve_points(412), pool.segments[0]->points + 100);  // fits: nothing moves
    EXPECT_EQ(pool.count, 100);
    VemoPipePoint* r = pool.reserve_points(413);  // does not fit: the next segment, nothing taken
    EXPECT_EQ(r, pool.segments[1]->points);
    EXPECT_EQ(pool.segment, 1);
    EXPECT_EQ(pool.count, 0);
    EXPECT_EQ(error_id_of([&] { pool.reserve_points(516); }), 42);
    EXPECT_EQ(pool.segment, 1);
    EXPECT_EQ(pool.count, 0);
}

// begin rewinds to segment 0 without freeing the segments a large frame added. Three requests of
// 400 need three segments. After the next begin, a request of 400 comes from the first segment,
// and the segment list keeps the same pointers.
TEST(VemoPipelinePoolsTest, LargeFrameSegmentsStayAndASmallFrameUsesTheFirst) {
    VemoFakePipePort port;
    VemoPipeline pipeline(&port);
    VemoPipePointBuffer& pool = *VemoPipeline::point_buffer;
    pipeline.begin(0);
    for (int i = 0; i < 3; ++i) pool.get_points(400);
    ASSERT_EQ(pool.segments.size(), 3u);
    std::vector<VemoPipePointBufferSegment*> kept = pool.segments;
    pipeline.begin(0);
    VemoPipePoint* p = pool.get_points(400);
    EXPECT_EQ(p, pool.segments[0]->points);
    EXPECT_EQ(pool.segment, 0);
    EXPECT_EQ(pool.segments, kept);
}

// 1025 polygons fill the first segment's 1024 slots and spill one into a second segment. The walk
// yields them in the order they were made, across the boundary.
TEST(VemoPipelinePoolsTest, PolygonSegmentsAndTheWalkIn1025Polygons) {
    VemoFakePipePort port;
    VemoPipeline pipeline(&port);
    VemoPipePolygonBuffer& pool = *VemoPipeline::poly_buffer;
    pipeline.begin(0);
    std::vector<VemoPipePolygon*> made;
    for (int i = 0; i < 1025; ++i) {
        VemoPipePolygon* p = pool.get_polygon();
        p->count = i;
        made.push_back(p);
    }
    EXPECT_EQ(made[1023], pool.segments[0]->polygons + 1023);
    EXPECT_EQ(made[1024], pool.segments[1]->polygons);
    EXPECT_EQ(pool.queued(), 1025);
    std::vector<VemoPipePolygon*> walked = walk_queue();
    EXPECT_EQ(walked, made);
    // The walk leaves the cursor where writing goes on.
    EXPECT_EQ(pool.get_polygon(), pool.segments[1]->polygons + 1);
}

// An empty queue walks to nothing. Exactly 1024 polygons fill one segment without a second one
// being made, and the walk returns all of them.
TEST(VemoPipelinePoolsTest, WalkOfAnEmptyQueueAndOfExactlyOneFullSegment) {
    VemoFakePipePort port;
    VemoPipeline pipeline(&port);
    VemoPipePolygonBuffer& pool = *VemoPipeline::poly_buffer;
    pipeline.begin(0);
    EXPECT_TRUE(walk_queue().empty());
    for (int i = 0; i < 1024; ++i) pool.get_polygon();
    EXPECT_EQ(walk_queue().size(), 1024u);
    EXPECT_EQ(pool.segments.size(), 1u);
}

// begin stores its argument in begin_flags and sets the point count to 0 with the cursor at the
// first segment's start. It also empties the polygon queue, yet saved_count from save_position
// keeps its 7.
TEST(VemoPipelinePoolsTest, BeginRewindsBothPoolsButNotTheSavedPosition) {
    VemoFakePipePort port;
    VemoPipeline pipeline(&port);
    VemoPipePointBuffer& points = *VemoPipeline::point_buffer;
    points.get_points(7);
    points.save_position();
    points.get_points(9);
    VemoPipeline::poly_buffer->get_polygon();
    pipeline.begin(3);
    EXPECT_EQ(pipeline.begin_flags, 3);
    EXPECT_EQ(points.count, 0);
    EXPECT_EQ(points.cursor, points.segments[0]->points);
    EXPECT_EQ(points.saved_count, 7);
    EXPECT_EQ(VemoPipeline::poly_buffer->queued(), 0);
}

class VemoPipelineDropTest : public PipelineFixture {};

// new_polygon after start_gen_polygon takes records from both pools, and drop_polygon must return
// both to the position PoolPosition recorded. In the second half, 500 points are taken, so 20 more
// cannot fit in the 12 left. start_gen_polygon therefore moves to segment 1, and dropping with
// null still restores the position inside segment 0.
TEST_F(VemoPipelineDropTest, ADroppedPolygonLeavesBothPoolsAsBefore) {
    add({at(0, 0), at(0.5f, 0), at(0, 0.5f)});
    const PoolPosition before = PoolPosition::now();
    pipeline.start_gen_polygon(3, vrx_PipeFill_Filled);
    VemoPipePolygon* polygon = pipeline.new_polygon(pipeline.gen_points, 3, nullptr, 0);
    pipeline.drop_polygon(polygon);
    EXPECT_EQ(PoolPosition::now(), before);
    // Also across a segment boundary: the points skip to a new segment, then come back.
    VemoPipeline::point_buffer->get_points(500);
    const PoolPosition near_end = PoolPosition::now();
    pipeline.start_gen_polygon(20, vrx_PipeFill_Filled);
    ASSERT_EQ(VemoPipeline::point_buffer->segment, 1);
    pipeline.drop_polygon(nullptr);
    EXPECT_EQ(PoolPosition::now(), near_end);
}

// A fan of 513 points exceeds any 512-record segment, so start_gen_polygon raises before changing
// either pool. The polygon from add stays the only one queued.
TEST_F(VemoPipelineDropTest, AFanOf513RaisesWithThePoolsIntact) {
    add({at(0, 0), at(0.5f, 0), at(0, 0.5f)});
    const PoolPosition before = PoolPosition::now();
    EXPECT_EQ(error_id_of([&] { pipeline.start_gen_polygon(513, vrx_PipeFill_Filled); }), 42);
    EXPECT_EQ(PoolPosition::now(), before);
    EXPECT_EQ(queue().size(), 1u);
}
