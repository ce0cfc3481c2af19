// Viewports, worlds and their windows while program code deletes what it was told about: frame
// listeners during a pick, widgets during the world's mouse tracking, listeners of the deletion
// messages of ports, targets, windows and engines; and where presses and tracking picks go when
// viewports of two worlds share one chain or two windows each hold a viewport.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Application/VemoEvent.h"
#include "Application/VemoWindow.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "ViewPortFixtures.h"
#include "ViewPortSceneFixture.h"
#include "WorldFixtures.h"
#include "World/VemoCanvasButton.h"
#include "World/VemoMouseTrackPick.h"
#include "World/VemoViewPort.h"
#include "fakes/FakeRenderTarget.h"
#include "fakes/ScriptedListener.h"
#include "fakes/VemoFakeInputEngine.h"

namespace {

// The scene of ViewPortSceneTest, with room for a second window and a second world.
class LifetimeSceneTest : public ViewPortSceneTest {
protected:
    void TearDown() override {
        second_world.reset();
        world.reset();  // deletes the viewports, which leave their windows
        delete second_window;
        ViewPortSceneTest::TearDown();
    }
    static VemoEvent press(VemoWindow* in, VemoLong h = 130, VemoLong v = 70) {
        return mouse_event(vrx_EventMouseDown, in, h, v);
    }

    VemoWindow* second_window = nullptr;
    std::unique_ptr<VemoWorld> second_world;
};

// ---- the pick frame ----

// A frame listener that deletes the nearest element once it drew itself into the pick: the pick
// chooses among the elements still there, for a program's pick and for a click alike.
TEST_F(LifetimeSceneTest, AnElementAFrameListenerDeletesDuringThePickIsNoCandidate) {
    for (const bool by_click : {false, true}) {
        SCOPED_TRACE(by_click ? "a click" : "a program's pick");
        new_scene();
        log.clear();
        top.reports.clear();
        ScriptedListener frames("frames");
        frames.on_message = [this](VemoLong message, void*) {
            if (message == vrsg_RenderFrame && VemoAnimPeriodical::picking_mode != nullptr && near_one != nullptr)
                delete std::exchange(near_one, nullptr);
        };
        VemoAnimPeriodical::get_anim_periocial()->render_broadcaster.addlistener(&frames);  // after the renderer
        if (by_click) {
            vp->activation_flags = vrx_ViewPort_MouseDownHits;
            VemoSupervisor::main_supervisor = &top;
            VemoEvent down = press(window);
            vp->listen_to_message(vrsg_Event, &down);
            ASSERT_EQ(top.reports.size(), 1u);
            EXPECT_EQ(top.reports[0].nearest.element, far_one);
            for (const VemoPickResult& result : top.reports[0].results)
                EXPECT_TRUE(result.element == nullptr || result.element == far_one);
            EXPECT_EQ(ops(), (std::vector<std::string>{"1 render_geometry", "2 render_geometry",
                                                       "2 validate_closer_hit", "2 clicked", "2 takes_focus"}));
        } else {
            VemoPickRequest r;
            r.x = 30.0f;
            r.y = 20.0f;
            r.w = r.h = 0.5f;
            vp->pick(r);
            EXPECT_EQ(r.nearest.element, far_one);
            EXPECT_EQ(ops(), (std::vector<std::string>{"1 render_geometry", "2 render_geometry",
                                                       "2 validate_closer_hit"}));
        }
        EXPECT_EQ(near_one, nullptr);
    }
}

// ---- the world's mouse tracking ----

// Answers the world's tracking pick as the active viewport would, with `under` under the mouse.
struct TrackingTop : VemoSupervisor {
    void listen_to_message(VemoLong message, void* data) override {
        if (message != vrsg_MouseTrackPick) return;
        auto* pick = static_cast<VemoMouseTrackPick*>(data);
        pick->hit = true;
        pick->nearest.kind = 1;
        pick->nearest.element = under;
        VemoPickResult result;
        result.kind = 1;
        result.element = under;
        pick->results.push_back(result);
    }
    VemoElement* under = nullptr;
};

// A push button released over itself whose click deletes it: the widgets tracking after it are
// told of no element that is gone.
TEST_F(LifetimeSceneTest, TrackingTellsNoLaterListenerOfAButtonItsOwnClickDeleted) {
    auto* engine = new VemoFakeInputEngine;
    world->set_input_engine(engine);
    engine->button = false;  // released
    auto* button = new_linked<VemoCanvasButton>(world.get());
    button->click_message = 11;
    ScriptedListener owner("owner");
    owner.on_message = [&button](VemoLong message, void*) {
        if (message == 11) delete std::exchange(button, nullptr);
    };
    button->addlistener(&owner);
    VemoPickResult hit;
    hit.kind = 1;
    hit.element = button;
    button->clicked(&hit, true);  // pressed: it tracks the mouse
    std::vector<VemoElement*> told;
    std::vector<VemoLong> ids;
    ScriptedListener after("after");
    after.on_message = [&](VemoLong, void* data) {
        const auto* pick = static_cast<VemoMouseTrackPick*>(data);
        told.push_back(pick->nearest.element);
        for (const VemoPickResult& r : pick->results) told.push_back(r.element);
        // What a widget does with the element it is told of.
        if (pick->nearest.element != nullptr) ids.push_back(pick->nearest.element->its_id);
    };
    world->broadcaster.addlistener(&after);
    TrackingTop tracking;
    tracking.under = button;
    VemoSupervisor::main_supervisor = &tracking;
    world->mouse_track();
    EXPECT_EQ(button, nullptr);
    EXPECT_EQ(owner.heard, 1);
    EXPECT_EQ(told, (std::vector<VemoElement*>{nullptr, nullptr}));
    EXPECT_TRUE(ids.empty());
    VemoSupervisor::main_supervisor = nullptr;
}

// ---- deletion messages ----

// A render port's deletion message whose listener deletes the viewport that was deleting its
// ports, the port's target or the port's window: the viewport stops, and the port that
// announced its end is deleted once.
TEST_F(LifetimeSceneTest, APortsDeletionListenerMayDeleteTheViewportItsTargetOrItsWindow) {
    for (const char* what : {"viewport", "target", "window"}) {
        SCOPED_TRACE(what);
        if (window == nullptr) window = new_window();
        if (vp == nullptr) vp = new_viewport(world.get(), &top, window);
        if (window->engine_links.empty())
            window->engine_links.push_back(VemoWin2Engine{nullptr, renderer.get(), new FakeRenderTarget(renderer.get())});
        vp->link_window(window);  // a fresh port
        ASSERT_EQ(vp->render_ports.size(), 1u);
        VemoRenderPort* const port = vp->render_ports.front();
        ScriptedListener watcher("watcher");
        int deletions = 0;
        watcher.on_message = [&, what = std::string(what)](VemoLong message, void* data) {
            if (message != vrsg_RenderPortDeleted || data != port) return;
            if (++deletions > 1) return;
            if (what == "viewport") {
                delete std::exchange(vp, nullptr);
            } else if (what == "target") {
                VemoRenderTarget* const target = port->target;
                for (VemoWin2Engine& link : window->engine_links)
                    if (link.render_target == target) link.render_target = nullptr;
                window->engine_links.clear();
                delete target;
            } else {
                delete std::exchange(window, nullptr);
            }
        };
        port->addlistener(&watcher);
        vp->unlink_window();
        EXPECT_EQ(deletions, 1);
        if (vp != nullptr) {
            EXPECT_TRUE(vp->render_ports.empty());
            EXPECT_EQ(vp->window, nullptr);
        }
    }
}

// A viewport that is being deleted does not pass its own ports' deletion messages on to the
// focus holder: program code told of them could delete the viewport a second time.
TEST_F(LifetimeSceneTest, AViewportOnItsWayOutTellsTheHolderNothingOfItsOwnPorts) {
    struct Holder : VemoFocus {
        void listen_to_message(VemoLong message, void*) override {
            if (message != vrsg_RenderPortDeleted) return;
            ++heard;
            delete std::exchange(viewport, nullptr);  // the viewport a program reaches again
        }
        VemoViewPort* viewport = nullptr;
        int heard = 0;
    } holder;
    holder.set_focus(true);
    ASSERT_EQ(VemoFocus::focus, &holder);
    ASSERT_EQ(vp->render_ports.size(), 1u);
    holder.viewport = vp;
    delete std::exchange(vp, nullptr);
    EXPECT_EQ(holder.heard, 0);
    EXPECT_NE(holder.viewport, nullptr);  // still the pointer to the viewport already gone
    holder.set_focus(false);
}

// A viewport deleted with its supervisor viewport: a listener of its port's deletion deletes its
// window, whose deletion message reaches the dying viewport; were it passed on to the focus
// holder, program code there could reach the viewport again and delete it a second time.
TEST_F(LifetimeSceneTest, ASubordinateOnItsWayOutPassesItsWindowsDeletionToNoOne) {
    struct Holder : VemoFocus {
        void listen_to_message(VemoLong message, void*) override {
            heard.push_back(message);
            delete std::exchange(viewport, nullptr);  // the viewport a program reaches again
        }
        VemoViewPort* viewport = nullptr;
        std::vector<VemoLong> heard;
    } holder;
    VemoViewPort* const sub = new_viewport(world.get(), vp, window);
    ASSERT_EQ(sub->render_ports.size(), 1u);
    VemoRenderPort* const port = sub->render_ports.front();
    ScriptedListener watcher("watcher");
    int deletions = 0;
    watcher.on_message = [&](VemoLong message, void* data) {
        if (message != vrsg_RenderPortDeleted || data != port) return;
        ++deletions;
        delete std::exchange(window, nullptr);
    };
    port->addlistener(&watcher);
    holder.set_focus(true);
    ASSERT_EQ(VemoFocus::focus, &holder);
    holder.viewport = sub;
    delete std::exchange(vp, nullptr);  // deletes sub with it
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(window, nullptr);
    EXPECT_TRUE(holder.heard.empty());
    EXPECT_NE(holder.viewport, nullptr);  // still the pointer to the viewport already gone
    EXPECT_TRUE(top.supervisor_list.empty());
    holder.set_focus(false);
}

// A viewport on its way out whose port's deletion listener reaches it through one of its
// sub-elements, as a program reaches the parent of an element it knows, and deletes it: the
// sub-element names no parent by then, and the viewport is deleted once.
TEST_F(LifetimeSceneTest, APortsDeletionListenerCannotReachTheDyingViewportThroughItsSubElements) {
    auto* sub = new_linked<VemoElement>(vp);
    ASSERT_EQ(sub->its_superelement, vp);
    ASSERT_EQ(vp->render_ports.size(), 1u);
    VemoRenderPort* const port = vp->render_ports.front();
    ScriptedListener watcher("watcher");
    int deletions = 0;
    const VemoElement* seen_parent = vp;
    watcher.on_message = [&](VemoLong message, void* data) {
        if (message != vrsg_RenderPortDeleted || data != port) return;
        ++deletions;
        seen_parent = sub->its_superelement;
        delete sub->its_superelement;
    };
    port->addlistener(&watcher);
    delete std::exchange(vp, nullptr);  // deletes sub with it
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(seen_parent, nullptr);
    EXPECT_TRUE(top.supervisor_list.empty());
}

// A supervisor on its way out leaves its own supervisor before its subordinates die: program
// code told of a subordinate's end may delete that supervisor, which must not delete the dying
// one again.
TEST_F(LifetimeSceneTest, ASupervisorOnItsWayOutIsNoLongerInItsSupervisorsList) {
    auto* outer = new VemoSupervisor(&top);
    auto* middle = new VemoSupervisor(outer);
    vp->set_supervisor(middle);
    ASSERT_EQ(vp->render_ports.size(), 1u);
    VemoRenderPort* const port = vp->render_ports.front();
    ScriptedListener watcher("watcher");
    int deletions = 0;
    watcher.on_message = [&](VemoLong message, void* data) {
        if (message != vrsg_RenderPortDeleted || data != port) return;
        ++deletions;
        delete std::exchange(outer, nullptr);
    };
    port->addlistener(&watcher);
    vp = nullptr;
    delete middle;  // deletes the viewport with it
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(outer, nullptr);
    EXPECT_TRUE(top.supervisor_list.empty());
}

// A listener that stops a deletion message with its aborted flag, linked before the window, the
// viewport, or the world that hear it: they hear of the deletion all the same and keep no
// pointer to the dead object.
TEST_F(LifetimeSceneTest, EveryListenerHearsOfADeletionWhateverAnEarlierOneDoesWithItsAbortedFlag) {
    struct Stopper : VemoListener {
        void listen_to_message(VemoLong, void*) override {
            ++heard;
            aborted = true;
        }
        int heard = 0;
    };
    {
        SCOPED_TRACE("window: a viewport linked after the stopper");
        Stopper stopper;
        window->addlistener(&stopper);
        auto* later = new_viewport(world.get(), &top, window);
        delete std::exchange(window, nullptr);
        EXPECT_EQ(stopper.heard, 1);
        EXPECT_EQ(vp->window, nullptr);
        EXPECT_EQ(later->window, nullptr);
        EXPECT_TRUE(later->render_ports.empty());
        delete later;  // leaves no window
    }
    window = new_window();
    vp->link_window(window);
    {
        SCOPED_TRACE("render port: the viewport linked after the stopper");
        VemoRenderPort* const port = vp->render_ports.front();
        Stopper stopper;
        port->removelistener(vp);
        port->addlistener(&stopper);
        port->addlistener(vp);
        delete port;
        EXPECT_EQ(stopper.heard, 1);
        EXPECT_TRUE(vp->render_ports.empty());
    }
    {
        SCOPED_TRACE("render target: the window listening after the stopper");
        VemoRenderTarget* const target = window->engine_links.front().render_target;
        Stopper stopper;
        target->addlistener(&stopper);
        target->addlistener(window);
        vp->unlink_window();
        delete target;
        EXPECT_EQ(stopper.heard, 2);  // the target's deletion, then the engine's
        EXPECT_EQ(window->engine_links.front().render_target, nullptr);
    }
    {
        SCOPED_TRACE("input engine: the world listening after the stopper");
        auto* engine = new VemoFakeInputEngine;
        Stopper stopper;
        engine->addlistener(&stopper);
        world->set_input_engine(engine);
        delete engine;
        EXPECT_EQ(stopper.heard, 1);
        world->set_input_engine(nullptr);  // would delete an engine it was not told of
    }
}

// A listener of a target's deletion message, heard before the window, that deletes the window
// or has it unlink the target's engine: the window lets go of the dying target without deleting
// it a second time, and the target's ports still announce their end once.
TEST_F(LifetimeSceneTest, ATargetsDeletionListenerMayDeleteItsWindowOrUnlinkItsEngine) {
    for (const char* what : {"window", "unlink"}) {
        SCOPED_TRACE(what);
        if (window == nullptr) window = new_window();
        vp->link_window(window);
        ASSERT_EQ(vp->render_ports.size(), 1u);
        VemoRenderPort* const port = vp->render_ports.front();
        VemoRenderTarget* const target = window->engine_links.front().render_target;
        VemoVideoEngine* const engine = window->engine_links.front().video_engine;
        ScriptedListener watcher("watcher");
        int target_deletions = 0, port_deletions = 0;
        watcher.on_message = [&, what = std::string(what)](VemoLong message, void* data) {
            if (message == vrsg_RenderPortDeleted && data == port) ++port_deletions;
            if (message != vrsg_RenderTargetDeleted || data != target) return;
            if (++target_deletions > 1) return;
            if (what == "window") {
                delete std::exchange(window, nullptr);
            } else {
                window->unlink_video_engine(engine);
            }
        };
        target->addlistener(&watcher);
        target->addlistener(window);  // after the watcher
        port->addlistener(&watcher);
        delete target;
        EXPECT_EQ(target_deletions, 1);
        EXPECT_EQ(port_deletions, 1);
        EXPECT_TRUE(vp->render_ports.empty());
        if (window != nullptr) {
            EXPECT_TRUE(window->engine_links.empty());
        }
        vp->unlink_window();
        if (window != nullptr) delete std::exchange(window, nullptr);
    }
}

// A window letting go of an engine deletes its target, whose deletion listener deletes the
// window: the window's unlinking touches nothing more.
TEST_F(LifetimeSceneTest, ATargetsDeletionListenerMayDeleteTheWindowThatUnlinksItsEngine) {
    vp->link_window(window);
    ASSERT_FALSE(window->engine_links.empty());
    VemoRenderTarget* const target = window->engine_links.front().render_target;
    VemoVideoEngine* const engine = window->engine_links.front().video_engine;
    ASSERT_NE(target, nullptr);
    ScriptedListener watcher("watcher");
    int target_deletions = 0;
    watcher.on_message = [&](VemoLong message, void* data) {
        if (message != vrsg_RenderTargetDeleted || data != target) return;
        ++target_deletions;
        delete std::exchange(window, nullptr);
    };
    target->addlistener(&watcher);
    window->unlink_video_engine(engine);
    EXPECT_EQ(target_deletions, 1);
    EXPECT_EQ(window, nullptr);
    EXPECT_TRUE(vp->render_ports.empty());
}

// ---- viewports of two worlds in one chain ----

// World A's viewport is the main supervisor, under world B's viewport; both take presses.
class TwoWorldChainTest : public LifetimeSceneTest {
protected:
    void SetUp() override {
        LifetimeSceneTest::SetUp();
        second_world = world_with_layers(1);
        upper = new_viewport(second_world.get(), &top, window);
        vp->set_supervisor(upper);
        vp->activation_flags = vrx_ViewPort_MouseDownHits;
        upper->activation_flags = vrx_ViewPort_MouseDownHits;
        VemoSupervisor::main_supervisor = vp;
    }
    // The nearest elements a widget of the world hears in one tracking with the mouse at the
    // same place of the window (inside both viewports).
    static std::vector<VemoElement*> tracked(VemoWorld& in) {
        auto* engine = new VemoFakeInputEngine;
        engine->mouse_h = int16_t(20 + 100 + 30);
        engine->mouse_v = int16_t(40 + 50 + 20);
        in.set_input_engine(engine);
        std::vector<VemoElement*> seen;
        ScriptedListener widget("widget");
        widget.on_message = [&seen](VemoLong, void* data) {
            seen.push_back(static_cast<VemoMouseTrackPick*>(data)->nearest.element);
        };
        in.broadcaster.addlistener(&widget);
        in.mouse_track();
        return seen;
    }
    VemoViewPort* upper = nullptr;  // owned by second_world
};

// A press on the focused field of either world where the other world has nothing: the field
// keeps the focus and sends no done message, whether its world's viewport handles the press
// first (world A) or later in the climb (world B). A press on nothing in either world still
// takes the focus away.
TEST_F(TwoWorldChainTest, APressClickedIntoTheHolderLeavesItTheFocus) {
    struct Field : FocusElement {
        using FocusElement::FocusElement;
        void update_focus(bool has_focus) override { changes.push_back(has_focus); }
        std::vector<bool> changes;
    };
    near_one->hits.clear();
    far_one->hits.clear();
    for (VemoWorld* in : {world.get(), second_world.get()}) {
        SCOPED_TRACE(in == world.get() ? "world A, first in the climb" : "world B, later in the climb");
        log.clear();
        auto* field = new Field(&log, 3);
        field->link(in);
        field->hits = {hit_at(0.1f)};
        field->takes_focus = true;
        field->set_focus(true);
        VemoEvent down = press(window);
        vp->listen_to_message(vrsg_Event, &down);
        EXPECT_EQ(std::count(log.begin(), log.end(), ElementCall{3, "clicked", 1.0}), 1);
        EXPECT_EQ(VemoFocus::focus, static_cast<VemoFocus*>(field));
        EXPECT_EQ(field->changes, (std::vector<bool>{true}));
        field->hits.clear();
        vp->listen_to_message(vrsg_Event, &down);
        EXPECT_EQ(VemoFocus::focus, nullptr);
        EXPECT_EQ(field->changes, (std::vector<bool>{true, false}));
        delete field;
    }
}

// A frame listener moves the nearest element of world A into world B once it drew itself into
// world A's pick: it is no candidate there, and one press clicks it once, in world B.
TEST_F(TwoWorldChainTest, AnElementAFrameListenerMovesIntoAnotherWorldDuringThePickIsClickedOnceThere) {
    ScriptedListener frames("frames");
    frames.on_message = [this](VemoLong message, void*) {
        if (message == vrsg_RenderFrame && VemoAnimPeriodical::picking_mode != nullptr &&
            near_one->its_world == world.get())
            near_one->link(second_world.get());
    };
    VemoAnimPeriodical::get_anim_periocial()->render_broadcaster.addlistener(&frames);  // after the renderer
    log.clear();
    VemoEvent down = press(window);
    vp->listen_to_message(vrsg_Event, &down);
    VemoAnimPeriodical::get_anim_periocial()->render_broadcaster.removelistener(&frames);
    EXPECT_EQ(near_one->its_world, second_world.get());
    EXPECT_EQ(std::count(log.begin(), log.end(), ElementCall{1, "clicked", 1.0}), 1)
        << ::testing::PrintToString(ops());
    // World A's press went to the element still there.
    EXPECT_EQ(std::count(log.begin(), log.end(), ElementCall{2, "clicked", 1.0}), 1)
        << ::testing::PrintToString(ops());
}

// A key climbing from world A's viewport to world B's reaches the holder in world B first; the
// holder's code moves it into world A, whose viewport gives the key out after. One key, heard once;
// the next key reaches the holder in its new world.
TEST_F(TwoWorldChainTest, AHolderThatMovesIntoAWorldBelowInTheChainWhileHearingAKeyHearsItOnce) {
    struct Mover : FocusElement {
        using FocusElement::FocusElement;
        void listen_to_message(VemoLong message, void* data) override {
            FocusElement::listen_to_message(message, data);
            if (message == vrsg_Event && to != nullptr) link(std::exchange(to, nullptr));
        }
        VemoWorld* to = nullptr;
    };
    auto* field = new Mover(&log, 3);
    field->link(second_world.get());
    field->set_focus(true);
    field->to = world.get();
    VemoEvent key{};
    key.type = vrx_EventKeyDown;
    key.character = 'a';
    vp->listen_to_message(vrsg_Event, &key);
    EXPECT_EQ(field->its_world, world.get());
    EXPECT_EQ(std::count(field->heard.begin(), field->heard.end(), vrsg_Event), 1);
    vp->listen_to_message(vrsg_Event, &key);
    EXPECT_EQ(std::count(field->heard.begin(), field->heard.end(), vrsg_Event), 2);
}

// World B's tracking, asked of the main supervisor (world A's viewport), is picked in world B, so
// its push button under the mouse is seen and clicks on release.
TEST_F(TwoWorldChainTest, AWorldsTrackingIsPickedInThatWorld) {
    auto* target = add(second_world.get(), 7, 0.3f);
    EXPECT_EQ(tracked(*second_world), (std::vector<VemoElement*>{target}));
    // World A's own tracking is still picked by its viewport.
    EXPECT_EQ(tracked(*world), (std::vector<VemoElement*>{near_one}));
}

// The other world's viewport below the active one: world A's viewport under world B's, which is
// the main supervisor, directly or past a second viewport of world B. Each world's tracking is
// picked in that world, by its viewport nearest the active one; with no viewport active none is.
TEST_F(TwoWorldChainTest, AWorldsTrackingIsPickedInThatWorldWhenItsViewportIsBelowTheActiveOne) {
    auto* target = add(second_world.get(), 7, 0.3f);
    struct Case {
        const char* chain;
        bool past_second_viewport;  // world A's viewport hangs under a second viewport of world B
        bool viewport_active;       // a viewport is the main supervisor, else the chain's top
    };
    const Case cases[] = {
        {"A's viewport under B's, which is active", false, true},
        {"A's viewport under a second of B under B's, which is active", true, true},
        {"no viewport active", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain);
        VemoViewPort* middle = nullptr;
        if (c.past_second_viewport) {
            middle = new_viewport(second_world.get(), upper, window);
            vp->set_supervisor(middle);
        }
        VemoSupervisor::main_supervisor = c.viewport_active ? static_cast<VemoSupervisor*>(upper) : &top;
        using Seen = std::vector<VemoElement*>;
        EXPECT_EQ(tracked(*world), c.viewport_active ? Seen{near_one} : Seen{});
        EXPECT_EQ(tracked(*second_world), c.viewport_active ? Seen{target} : Seen{});
        if (middle != nullptr) {
            vp->set_supervisor(upper);
            delete middle;
        }
    }
}

// ---- two windows ----

// Each window holds a viewport with the same bounds that activates and clicks on presses: a
// press in the first window is the first viewport's alone.
TEST_F(LifetimeSceneTest, AViewportHandlesOnlyPressesInItsOwnWindow) {
    second_window = new_window();
    second_world = world_with_layers(1);
    ChainTop other_top;
    auto* other = new_viewport(second_world.get(), &other_top, second_window);
    add(second_world.get(), 8, 0.1f);
    for (VemoViewPort* v : {vp, other})
        v->activation_flags = vrx_ViewPort_ClickActivates | vrx_ViewPort_MouseDownHits;
    VemoSupervisor::main_supervisor = &top;
    VemoEvent down = press(window);
    other->listen_to_message(vrsg_MouseClick, &down);
    EXPECT_EQ(VemoSupervisor::main_supervisor, &top);
    other->listen_to_message(vrsg_Event, &down);
    EXPECT_TRUE(log.empty()) << "the other window's scene was clicked";
    EXPECT_TRUE(other_top.reports.empty());
    EXPECT_TRUE(top.reports.empty());
    // The viewport of the window pressed in.
    vp->listen_to_message(vrsg_MouseClick, &down);
    EXPECT_EQ(VemoSupervisor::main_supervisor, vp);
    vp->listen_to_message(vrsg_Event, &down);
    ASSERT_EQ(top.reports.size(), 1u);
    EXPECT_EQ(top.reports[0].nearest.element, near_one);
    VemoSupervisor::main_supervisor = nullptr;
}

}  // namespace
