// A viewport on its way out while it deletes its ports: a port's deletion listener that deletes
// the viewport's supervisor (another viewport, which deletes its subordinates) or its world
// (which deletes its elements) does not reach the viewport a second time.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "Application/VemoWindow.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "ViewPortFixtures.h"
#include "WorldFixtures.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"
#include "fakes/FakeRenderTarget.h"
#include "fakes/ScriptedListener.h"

namespace {

struct ViewPortChainTest : ::testing::TestWithParam<bool> {};

// false: the listener deletes the supervisor; true: the world.
TEST_P(ViewPortChainTest, AViewportLeavesItsChainAndWorldBeforeItsPortsAnnounceTheirEnd) {
    const bool deletes_world = GetParam();
    reset_world_statics();
    auto renderer = std::make_unique<VemoRenderer>(nullptr, nullptr, 0);
    auto* window = new VemoWindow(nullptr);
    window->width = 800;
    window->height = 600;
    window->engine_links.push_back(VemoWin2Engine{nullptr, renderer.get(), new FakeRenderTarget(renderer.get())});
    auto world = world_with_layers(1);
    VemoSupervisor top;
    auto* boss = new VemoViewPort(&top);
    boss->link(world.get());
    auto* sub = new VemoViewPort(boss);
    sub->link(world.get());
    sub->link_window(window);
    VemoSupervisor::main_supervisor = sub;
    ASSERT_EQ(sub->render_ports.size(), 1u);
    ScriptedListener port_listener("port");
    port_listener.on_message = [&](VemoLong message, void*) {
        if (message != vrsg_RenderPortDeleted) return;
        if (deletes_world)
            world.reset();  // deletes the boss too
        else
            delete boss;
        boss = nullptr;
    };
    sub->render_ports.front()->addlistener(&port_listener);
    delete sub;
    EXPECT_EQ(boss, nullptr);
    EXPECT_EQ(port_listener.heard, 1);
    EXPECT_TRUE(top.supervisor_list.empty());
    // The chain's top takes over from the viewport that was the main supervisor.
    EXPECT_EQ(VemoSupervisor::main_supervisor, &top);
    EXPECT_TRUE(deletes_world ? world == nullptr : world->elements.empty());
    world.reset();
    delete window;
    renderer.reset();
    VemoSupervisor::main_supervisor = nullptr;
    reset_world_statics();
}

INSTANTIATE_TEST_SUITE_P(SupervisorOrWorld, ViewPortChainTest, ::testing::Bool());

}  // namespace
