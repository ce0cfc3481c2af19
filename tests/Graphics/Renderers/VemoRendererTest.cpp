// Renderers, render targets and ports: ownership and the order of their deletion messages.
#include <gtest/gtest.h>

#include <vector>

#include "Core/VemoMessageIds.h"
#include "Engines/VemoVideoEngine.h"
#include "ErrorIdOf.h"
#include "Graphics/Renderers/VemoGLRenderer.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "fakes/MessageRecorder.h"

namespace {

using Messages = std::vector<VemoLong>;

bool hears(VemoBroadcaster& broadcaster, VemoListener* listener) {
    for (VemoListener* l : broadcaster.listeners)
        if (l == listener) return true;
    return false;
}

TEST(VemoRenderer, HearsTheFrameClockAndIsHeardByItsVideoEngine) {
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    VemoRendererDef def;
    VemoAnimPeriodical* clock = VemoAnimPeriodical::get_anim_periocial();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(VemoAnimPeriodical::get_anim_periocial(), clock);
    {
        VemoRenderer renderer(&engine, &def, 0);
        EXPECT_EQ(renderer.video_engine, &engine);
        EXPECT_EQ(renderer.pick_request, nullptr);
        EXPECT_TRUE(renderer.targets.empty());
        EXPECT_TRUE(hears(renderer, &engine));
        EXPECT_TRUE(hears(clock->render_broadcaster, &renderer));
        EXPECT_FALSE(hears(clock->update_broadcaster, &renderer));
    }
    EXPECT_TRUE(clock->render_broadcaster.listeners.empty());
}

TEST(VemoRenderer, DeletionAnnouncesTheRendererThenEachTargetAfterItsPorts) {
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    VemoRendererDef def;
    Messages log;
    MessageRecorder on_renderer(&log), on_first(&log), on_second(&log), on_port(&log);
    auto* renderer = new VemoRenderer(&engine, &def, 0);
    renderer->addlistener(&on_renderer);
    VemoRenderTarget* first = renderer->new_target();
    VemoRenderTarget* second = renderer->new_target();
    EXPECT_EQ(renderer->targets, (std::list<VemoRenderTarget*>{first, second}));
    EXPECT_EQ(first->renderer, renderer);
    EXPECT_EQ(first->window, nullptr);
    EXPECT_EQ(first->engine_id, 0);
    first->addlistener(&on_first);
    second->addlistener(&on_second);
    auto* port = new VemoRenderPort(first);
    port->addlistener(&on_port);
    EXPECT_EQ(first->ports, (std::list<VemoRenderPort*>{port}));
    EXPECT_EQ(port->bounds.left | port->bounds.top | port->bounds.right | port->bounds.bottom, 0);

    delete renderer;
    EXPECT_EQ(log, (Messages{vrsg_RendererDeleted, vrsg_RenderTargetDeleted, vrsg_RenderPortDeleted,
                             vrsg_EngineDeleted, vrsg_RenderTargetDeleted, vrsg_EngineDeleted}));
}

TEST(VemoRenderTarget, ADeletedTargetLeavesItsRendererAndAStandAloneOneHasNone) {
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    VemoRendererDef def;
    VemoRenderer renderer(&engine, &def, 0);
    VemoRenderTarget* first = renderer.new_target();
    VemoRenderTarget* second = renderer.new_target();
    VemoRenderTarget* third = renderer.new_target();
    delete second;
    EXPECT_EQ(renderer.targets, (std::list<VemoRenderTarget*>{first, third}));

    // The base's context hooks do nothing.
    first->erase_context();
    first->update_context();
    EXPECT_EQ(renderer.targets.size(), 2u);

    VemoRenderTarget alone(vrx_Engine_SoftwareTarget);
    EXPECT_EQ(alone.renderer, nullptr);
    EXPECT_EQ(alone.engine_id, vrx_Engine_SoftwareTarget);
    auto* port = new VemoRenderPort(&alone);
    delete port;
    EXPECT_TRUE(alone.ports.empty());
}

TEST(VemoVRXRenderer, WantsADepthBufferExactlyWhenOneWasAskedFor) {
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    VemoRendererDef def;
    const struct {
        uint16_t request;
        bool wanted;
    } cases[] = {{0, false}, {1, true}, {2, true}, {0x10, true}, {0xFFFF, true}};
    for (const auto& c : cases) {
        VemoVRXRenderer renderer(&engine, &def, c.request);
        EXPECT_EQ(renderer.zbuffer_wanted, c.wanted) << c.request;
    }
}

TEST(VemoGLRenderer, AnEngineWithoutAModeRaises46AndAnnouncesTheHalfMadeRenderer) {
    // The portable engine has no current mode, as an unlinked one.
    VemoVideoEngine engine(vrx_Engine_Platform, nullptr);
    VemoRendererDef def;
    def.type = 3;
    EXPECT_EQ(error_id_of([&] { VemoGLRenderer renderer(&engine, &def, 2); }), vrx_Err_NoVideoCardLinked);
    EXPECT_TRUE(VemoAnimPeriodical::get_anim_periocial()->render_broadcaster.listeners.empty());
}

}  // namespace
