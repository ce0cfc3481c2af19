// The OpenGL port's picking on the test window's context: selection records turned into hits,
// the port's selection buffer, and the depth words' decoding.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "fakes/VemoGLWindowFixture.h"

namespace {

// A quad in normalised device coordinates (the matrices are the identity) at depth z.
void quad(float left, float bottom, float right, float top, float z) {
    // The corners run counter-clockwise from the bottom left; SetUp turns culling off, so the
    // winding cannot keep the quad out of a selection record.
    glBegin(GL_QUADS);
    glVertex3f(left, bottom, z);
    glVertex3f(right, bottom, z);
    glVertex3f(right, top, z);
    glVertex3f(left, top, z);
    glEnd();
}

// The quad spans the middle half of the view in x and y, so any z from -1 to 1 keeps it wholly
// inside the clip volume and it gives one record for the name it is drawn under.
void whole_view_quad(float z = 0.0f) { quad(-0.5f, -0.5f, 0.5f, 0.5f, z); }

class VemoGLPickingTest : public VemoGLWindowFixture {
protected:
    // Identity matrices make vertex coordinates equal normalised device coordinates, and
    // glDepthRange(0, 1) maps depth -1..1 onto 0..1, which the depth tests below rely on.
    void SetUp() override {
        VemoGLWindowFixture::SetUp();
        // After a fatal failure in SetUp, gtest does not run the test body, so target and port are
        // never used while unset.
        if (HasFatalFailure()) return;
        target = std::make_unique<VemoGLRenderTarget>();
        // The port belongs to the target, so only the target is released in TearDown.
        port = static_cast<VemoGLRenderPort*>(target->new_port());
        glViewport(0, 0, width, height);
        glDepthRange(0.0, 1.0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_CULL_FACE);
    }
    void TearDown() override {
        // The target, and with it the port it owns, is released before the fixture's own teardown
        // runs.
        target.reset();
        VemoGLWindowFixture::TearDown();
    }

    // Asks OpenGL itself rather than the port's picking flag, so the tests can check that the two
    // agree.
    static GLint render_mode() {
        GLint mode = 0;
        glGetIntegerv(GL_RENDER_MODE, &mode);
        return mode;
    }

    std::unique_ptr<VemoGLRenderTarget> target;
    VemoGLRenderPort* port = nullptr;  // owned by the target
};

TEST_F(VemoGLPickingTest, OneQuadUnderIdOneGivesOneHitWithIdOne) {
    port->start_picking(1);
    EXPECT_TRUE(port->picking);
    EXPECT_EQ(render_mode(), GL_SELECT);
    port->set_picking_id(1);
    whole_view_quad();
    const std::vector<VemoPickHit>* hits = port->end_picking();
    EXPECT_FALSE(port->picking);
    EXPECT_EQ(render_mode(), GL_RENDER);
    // end_picking returns the address of the port's own hits member, not a separate vector.
    ASSERT_EQ(hits, &port->hits);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ(hits->front().id, 1u);
    // A flat quad at z 0 lies at window depth 0.5, which decodes back to 0 for both the nearest
    // and the farthest depth.
    EXPECT_NEAR(hits->front().nearest_depth, 0.0f, 1e-5f);
    EXPECT_NEAR(hits->front().farthest_depth, 0.0f, 1e-5f);
}

// Each record here takes 4 words (a name count, two depths and one name). Ten records need 40
// words but the buffer has 16, so OpenGL overflows and the port reports no hits at all, not the
// four that fit.
TEST_F(VemoGLPickingTest, TenIdsIntoSixteenWordsOverflowToNoHitsAtAll) {
    port->start_picking(1);
    ASSERT_EQ(port->picking_buffer.size(), 16u);
    for (VemoULong id = 1; id <= 10; ++id) {
        port->set_picking_id(id);
        whole_view_quad();
    }
    EXPECT_TRUE(port->end_picking()->empty());
    // Selection mode is left even when the buffer overflowed.
    EXPECT_EQ(render_mode(), GL_RENDER);
    // Four records fit: the same ids with room give one hit each.
    port->start_picking(4);
    for (VemoULong id = 1; id <= 4; ++id) {
        port->set_picking_id(id);
        whole_view_quad();
    }
    EXPECT_EQ(port->end_picking()->size(), 4u);
}

// The buffer takes 16 words a hit and only grows: 100 hits give 1600 words, a later 10 or 0 keeps
// 1600, and 101 raises it to 1616. Even the request for 0 hits returns the hit, because the kept
// buffer still has room.
TEST_F(VemoGLPickingTest, BufferGrowsToSixteenWordsAHitAndNeverShrinks) {
    struct Step {
        VemoULong hits;
        size_t words;
    };
    for (const Step& s : {Step{1, 16}, Step{100, 1600}, Step{10, 1600}, Step{0, 1600}, Step{101, 1616}}) {
        port->start_picking(s.hits);
        port->set_picking_id(9);
        whole_view_quad();
        const std::vector<VemoPickHit>* hits = port->end_picking();
        EXPECT_EQ(port->picking_buffer.size(), s.words) << s.hits;
        ASSERT_EQ(hits->size(), 1u) << s.hits;
        EXPECT_EQ(hits->front().id, 9u);
    }
}

// The product is formed in 64 bits. 0x7FFFFFF * 16 = 0x7FFFFFF0 still fits a GLsizei. 0x8000000 *
// 16 = 0x80000000 is one past the largest GLsizei and is capped, as are the larger counts whose
// products would not even fit 32 bits.
TEST(VemoGLPickingRules, BufferSizeIsComputedInSixtyFourBitsAndCappedForOpenGL) {
    struct Case {
        VemoULong hits;
        GLsizei words;
    };
    constexpr GLsizei largest = std::numeric_limits<GLsizei>::max();
    for (const Case& c : {Case{0, 0}, Case{1, 16}, Case{100, 1600}, Case{0x7FFFFFF, 0x7FFFFFF0},
                          Case{0x8000000, largest}, Case{0x10000000, largest}, Case{0xFFFFFFFF, largest}})
        EXPECT_EQ(VemoGLRenderPort::selection_buffer_words(c.hits), c.words) << c.hits;
}

// Geometry drawn before any set_picking_id is reported with id 0.
TEST_F(VemoGLPickingTest, GeometryBeforeTheFirstIdHasIdZero) {
    port->start_picking(4);
    whole_view_quad();
    port->set_picking_id(5);
    whole_view_quad();
    const std::vector<VemoPickHit>* hits = port->end_picking();
    ASSERT_EQ(hits->size(), 2u);
    EXPECT_EQ((*hits)[0].id, 0u);
    EXPECT_EQ((*hits)[1].id, 5u);
}

// Each id set with geometry under it gives its own record, so a repeated id is a second hit in
// drawing order, not merged with the first. The largest 32-bit id comes through unchanged.
TEST_F(VemoGLPickingTest, HitsKeepDrawingOrderAndRepeatAnIdSetAgain) {
    port->start_picking(8);
    for (VemoULong id : {3u, 5u, 3u, 0xFFFFFFFFu}) {
        port->set_picking_id(id);
        whole_view_quad();
    }
    port->set_picking_id(6);  // nothing drawn under it: no record
    // x and y from 2 to 3 lie wholly past the clip volume.
    quad(2.0f, 2.0f, 3.0f, 3.0f, 0.0f);
    const std::vector<VemoPickHit>* hits = port->end_picking();
    ASSERT_EQ(hits->size(), 4u);
    EXPECT_EQ((*hits)[0].id, 3u);
    EXPECT_EQ((*hits)[1].id, 5u);
    EXPECT_EQ((*hits)[2].id, 3u);
    EXPECT_EQ((*hits)[3].id, 0xFFFFFFFFu);
}

TEST_F(VemoGLPickingTest, GeometryOutsideTheViewGivesNoHit) {
    port->start_picking(1);
    port->set_picking_id(1);
    // x from 1.5 to 2.5 is wholly past the right clip plane at 1, so the name gets no record.
    quad(1.5f, -0.5f, 2.5f, 0.5f, 0.0f);
    EXPECT_TRUE(port->end_picking()->empty());
}

TEST_F(VemoGLPickingTest, HitAtWindowDepthAQuarterDecodesToMinusAHalf) {
    // Normalised depth -0.5 is window depth 0.25 under glDepthRange(0, 1).
    port->start_picking(1);
    port->set_picking_id(1);
    whole_view_quad(-0.5f);
    const std::vector<VemoPickHit>* hits = port->end_picking();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_NEAR(hits->front().nearest_depth, -0.5f, 1e-6f);
    EXPECT_NEAR(hits->front().farthest_depth, -0.5f, 1e-6f);
}

// The corners' z run from -0.75 to 0.25; the record's minimum and maximum depths are the tilted
// quad's extremes.
TEST_F(VemoGLPickingTest, TiltedQuadGivesItsNearestAndFarthestDepth) {
    port->start_picking(1);
    port->set_picking_id(2);
    glBegin(GL_QUADS);
    glVertex3f(-0.5f, -0.5f, -0.75f);
    glVertex3f(0.5f, -0.5f, 0.25f);
    glVertex3f(0.5f, 0.5f, 0.25f);
    glVertex3f(-0.5f, 0.5f, -0.75f);
    glEnd();
    const std::vector<VemoPickHit>* hits = port->end_picking();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_NEAR(hits->front().nearest_depth, -0.75f, 1e-5f);
    EXPECT_NEAR(hits->front().farthest_depth, 0.25f, 1e-5f);
}

// glSelectBuffer is not allowed while the render mode is GL_SELECT, so the port must leave
// selection mode before it grows the buffer. The open sequence's id 4 is lost, and no OpenGL error
// arises.
TEST_F(VemoGLPickingTest, StartingAgainAbandonsTheOpenSequenceBeforeTheBufferGrows) {
    port->start_picking(1);
    port->set_picking_id(4);
    whole_view_quad();
    // A larger buffer while the first sequence is open: OpenGL must write into the new one.
    port->start_picking(100);
    EXPECT_EQ(port->picking_buffer.size(), 1600u);
    port->set_picking_id(7);
    whole_view_quad();
    const std::vector<VemoPickHit>* hits = port->end_picking();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ(hits->front().id, 7u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Outside picking, abandon_picking leaves the render mode alone. Inside picking, it leaves
// selection mode without filling hits.
TEST_F(VemoGLPickingTest, AbandonLeavesSelectionModeOnlyWhenPicking) {
    port->abandon_picking();
    EXPECT_EQ(render_mode(), GL_RENDER);
    port->start_picking(1);
    port->set_picking_id(1);
    whole_view_quad();
    port->abandon_picking();
    EXPECT_FALSE(port->picking);
    EXPECT_EQ(render_mode(), GL_RENDER);
    EXPECT_TRUE(port->hits.empty());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// With no open sequence, end_picking returns the hits, empty, and stays out of picking.
TEST_F(VemoGLPickingTest, EndWithoutStartGivesNoHits) {
    EXPECT_TRUE(port->end_picking()->empty());
    EXPECT_FALSE(port->picking);
}

// The expected values fit a linear map of words 0..0xFFFFFFFF onto -1..1 in single precision:
// 0x80000000 gives 0 and 0x40000000 gives -0.5. A float keeps 24 bits, so 0x3FFFFFFF and 1 land on
// the same floats as 0x40000000 and 0.
TEST(VemoGLPickingRules, SelectionDepthWordsInSinglePrecision) {
    struct Case {
        uint32_t word;
        float depth;
    };
    for (const Case& c : {Case{0, -1.0f}, Case{0x80000000u, 0.0f}, Case{0xFFFFFFFFu, 1.0f}, Case{0x40000000u, -0.5f},
                          Case{0xC0000000u, 0.5f}, Case{0x3FFFFFFFu, -0.5f}, Case{1, -1.0f}})
        EXPECT_EQ(VemoGLRenderPort::selection_depth(c.word), c.depth) << c.word;
}

}  // namespace
