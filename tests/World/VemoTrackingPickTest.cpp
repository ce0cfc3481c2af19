// The world's mouse tracking when the chain that answers its pick goes on after the pick and
// deletes an element the pick names (a focus holder or a viewport's owner hears the question
// too): the widgets tracking are told of no element that is gone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "ViewPortFixtures.h"
#include "WorldFixtures.h"
#include "World/VemoElement.h"
#include "World/VemoHeldPick.h"
#include "World/VemoMouseTrackPick.h"
#include "World/VemoWorld.h"
#include "fakes/ScriptedListener.h"
#include "fakes/VemoFakeInputEngine.h"

namespace {

// Answers the tracking pick with `under` as the nearest hit and one more result, then deletes
// the element named by `deleted` before it returns, as program code after the pick may.
struct AnsweringThenDeleting : VemoSupervisor {
    void listen_to_message(VemoLong message, void* data) override {
        if (message != vrsg_MouseTrackPick) return;
        auto* pick = static_cast<VemoMouseTrackPick*>(data);
        pick->hit = true;
        pick->nearest.kind = 1;
        pick->nearest.element = under;
        for (VemoElement* e : {under, other}) {
            VemoPickResult result;
            result.kind = 1;
            result.element = e;
            pick->results.push_back(result);
        }
        if (*deleted != nullptr) {
            delete *deleted;
            *deleted = nullptr;
        }
    }
    VemoElement* under = nullptr;
    VemoElement* other = nullptr;
    VemoElement** deleted = nullptr;
};

struct TrackingPickTest : ::testing::TestWithParam<int> {
    void SetUp() override { reset_world_statics(); }
    void TearDown() override {
        VemoSupervisor::main_supervisor = nullptr;
        reset_world_statics();
    }
};

// 0: the nearest element goes; 1: the other one named by the results goes.
TEST_P(TrackingPickTest, ElementsTheChainDeletesAfterThePickAreNamedNoMore) {
    auto world = world_with_layers(1);
    world->set_input_engine(new VemoFakeInputEngine);
    VemoElement* near_one = new_linked<VemoElement>(world.get(), 1);
    VemoElement* far_one = new_linked<VemoElement>(world.get(), 2);
    VemoElement* kept = GetParam() == 0 ? far_one : near_one;
    AnsweringThenDeleting chain;
    chain.under = near_one;
    chain.other = far_one;
    chain.deleted = GetParam() == 0 ? &near_one : &far_one;
    VemoSupervisor::main_supervisor = &chain;
    std::vector<VemoElement*> told;
    ScriptedListener widget("widget");
    widget.on_message = [&](VemoLong message, void* data) {
        if (message != vrsg_MouseTrack) return;
        const auto* pick = static_cast<VemoMouseTrackPick*>(data);
        told.push_back(pick->nearest.element);
        for (const VemoPickResult& r : pick->results) told.push_back(r.element);
    };
    world->broadcaster.addlistener(&widget);
    world->mouse_track();
    ASSERT_EQ(widget.heard, 1);
    if (GetParam() == 0)
        EXPECT_EQ(told, (std::vector<VemoElement*>{nullptr, nullptr, kept}));
    else
        EXPECT_EQ(told, (std::vector<VemoElement*>{kept, kept, nullptr}));
    // The pick held by the tracking is let go with it.
    EXPECT_EQ(VemoHeldPick::count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(NearestOrOther, TrackingPickTest, ::testing::Values(0, 1));

}  // namespace
