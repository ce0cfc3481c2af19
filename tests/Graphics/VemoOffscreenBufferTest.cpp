// Offscreen buffers and the engine that lists them.
#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "Core/VemoMessageIds.h"
#include "Engines/VemoVideoEngine.h"
#include "fakes/MessageRecorder.h"
#include "fakes/VemoFakeOffscreenBuffer.h"

namespace {

using Messages = std::vector<VemoLong>;
using Buffers = std::list<VemoOffscreenBuffer*>;

TEST(VemoOffscreenBuffer, JoinsItsEngineAndLeavesExactlyItsPlace) {
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    auto* a = new VemoFakeOffscreenBuffer(&engine, 16, 9);
    auto* b = new VemoFakeOffscreenBuffer(&engine);
    auto* c = new VemoFakeOffscreenBuffer(&engine);
    EXPECT_EQ(engine.offscreen_buffers, (Buffers{a, b, c}));
    EXPECT_EQ(a->engine, &engine);
    EXPECT_EQ(a->width, 16);
    EXPECT_EQ(a->height, 9);
    EXPECT_EQ(a->pixel_format, vrx_Offscreen32);

    Messages log;
    MessageRecorder recorder(&log);
    b->addlistener(&recorder);
    recorder.last_data = &engine;
    delete b;
    EXPECT_EQ(log, (Messages{vrsg_OffscreenBufferDeleted}));
    EXPECT_EQ(recorder.last_data, nullptr);
    EXPECT_EQ(engine.offscreen_buffers, (Buffers{a, c}));
}

TEST(VemoOffscreenBuffer, DeletingAllTellsEachBufferListenerOnce) {
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    Messages log;
    MessageRecorder recorder(&log);
    engine.delete_offscreen_buffers();  // none: nothing
    EXPECT_TRUE(log.empty());
    for (int i = 0; i < 3; ++i) (new VemoFakeOffscreenBuffer(&engine))->addlistener(&recorder);
    engine.delete_offscreen_buffers();
    EXPECT_EQ(log, (Messages(3, vrsg_OffscreenBufferDeleted)));
    EXPECT_TRUE(engine.offscreen_buffers.empty());
}

TEST(VemoVideoEngine, ThePortablePartHasNoModeNoBoundsAndMakesNoBuffer) {
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    EXPECT_EQ(engine.get_current_video_mode(), nullptr);
    VemoRect bounds{1, 2, 3, 4};
    engine.get_bounds(bounds);
    EXPECT_EQ(bounds.left | bounds.top | bounds.right | bounds.bottom, 0);
    EXPECT_EQ(engine.create_offscreen_buffer(8, 8, vrx_Offscreen16), nullptr);
    EXPECT_TRUE(engine.offscreen_buffers.empty());

    Messages log;
    MessageRecorder recorder(&log);
    engine.addlistener(&recorder);
    engine.unlink();
    EXPECT_EQ(log, (Messages{vrsg_VideoEngineUnlinked}));
}

}  // namespace
