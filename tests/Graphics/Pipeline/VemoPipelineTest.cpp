#include <gtest/gtest.h>

#include "Graphics/Pipeline/VemoPipeline.h"
#include "fakes/VemoFakePipePort.h"

TEST(VemoPipelineTest, FirstPipelineMakesThePoolsAndTheLastFreesThem) {
    {
        VemoFakePipePort port;
        VemoPipeline pipeline(&port);
        ASSERT_NE(VemoPipeline::point_buffer, nullptr);
        ASSERT_NE(VemoPipeline::poly_buffer, nullptr);
        EXPECT_EQ(VemoPipeline::clip_tab_buffer_size, 32);
    }
    EXPECT_EQ(VemoPipeline::point_buffer, nullptr);
    EXPECT_EQ(VemoPipeline::poly_buffer, nullptr);
    EXPECT_EQ(VemoPipeline::clip_tab_buffer_size, 0);
}
