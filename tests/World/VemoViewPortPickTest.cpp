// Picking through the viewport: the choice of the nearest accepted hit, the pick frame run by
// the frame clock through a renderer, a target and a port, and the mouse: clicks reported to
// the element hit and to the main supervisor, the keyboard focus, activation and tracking.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Application/VemoEvent.h"
#include "Application/VemoWindow.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "ViewPortFixtures.h"
#include "ViewPortSceneFixture.h"
#include "WorldFixtures.h"
#include "World/VemoMouseTrackPick.h"
#include "World/VemoViewPort.h"
#include "fakes/FakeRenderTarget.h"
#include "fakes/MessageRecorder.h"
#include "fakes/VemoFakeInputEngine.h"

namespace {

// ---- the nearest hit ----

class NearestHitTest : public ::testing::Test {
protected:
    // A request with one result per element, each with the given sub-results.
    VemoPickRequest request(std::initializer_list<std::pair<ScriptedElement*, std::vector<VemoPickSubResult>>> hits,
                            int32_t mode = vrx_Pick_PerElement, uint16_t flags = 0) {
        VemoPickRequest r;
        r.mode = mode;
        r.flags = flags;
        for (const auto& [element, subs] : hits) {
            VemoPickResult result;
            result.kind = 1;
            result.element = element;
            result.sub_results = subs;
            r.results.push_back(result);
        }
        return r;
    }

    std::vector<ElementCall> log;
    ScriptedElement a{&log, 1}, b{&log, 2};
    VemoViewPort vp;
};

TEST_F(NearestHitTest, TheNearestAcceptedHitWinsAndEndsTheNearestSubResults) {
    struct Case {
        const char* name;
        float za, zb;
        bool b_accepts;
        VemoLong winner;
        float depth;
    };
    const Case cases[] = {
        {"nearer second", 0.4f, 0.2f, true, 2, 0.2f},
        {"nearer refuses", 0.4f, 0.2f, false, 1, 0.4f},
        {"equal depths keep the earlier", 0.3f, 0.3f, true, 1, 0.3f},
    };
    for (const Case& c : cases) {
        b.accepts = c.b_accepts;
        VemoPickRequest r = request({{&a, {hit_at(c.za)}}, {&b, {hit_at(c.zb)}}});
        vp.analyze_picking_result(r);
        EXPECT_EQ(r.nearest.kind, 1) << c.name;
        ASSERT_NE(r.nearest.element, nullptr) << c.name;
        EXPECT_EQ(r.nearest.element->its_id, c.winner) << c.name;
        ASSERT_EQ(r.nearest.sub_results.size(), 1u) << c.name;
        EXPECT_EQ(r.nearest.sub_results[0].zmin, c.depth) << c.name;
    }
}

TEST_F(NearestHitTest, OnlyCandidatesAreOfferedToTheirElements) {
    // 0.5 is accepted; 0.6 is not nearer and is never offered; 0.2 is; the tie at 0.2 is not.
    VemoPickRequest r = request({{&a, {hit_at(0.5f), hit_at(0.6f)}}, {&b, {hit_at(0.2f), hit_at(0.2f)}}});
    vp.analyze_picking_result(r);
    const std::vector<ElementCall> expected{{1, "validate_closer_hit", 0.5f}, {2, "validate_closer_hit", 0.2f}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(r.nearest.element, &b);
}

TEST_F(NearestHitTest, WithSurfaceHitsOnlyAHitWithoutASurfacePointNeverWins) {
    const std::vector<VemoPickSubResult> subs{hit_at(0.1f, false), hit_at(0.5f, true, 0.125f, 0.5f)};
    VemoPickRequest r = request({{&a, subs}}, vrx_Pick_Surface, vrx_Pick_SurfaceHitsOnly);
    vp.analyze_picking_result(r);
    ASSERT_EQ(r.nearest.sub_results.size(), 1u);
    EXPECT_EQ(r.nearest.sub_results[0].zmin, 0.5f);
    EXPECT_EQ(r.nearest.sub_results[0].u, 0.125f);
    // The flag counts only in mode 2, and mode 2 only with the flag.
    for (auto [mode, flags] : {std::pair{vrx_Pick_PerPolygon, vrx_Pick_SurfaceHitsOnly}, std::pair{vrx_Pick_Surface, uint16_t(0)}}) {
        VemoPickRequest any = request({{&a, subs}}, mode, flags);
        vp.analyze_picking_result(any);
        ASSERT_EQ(any.nearest.sub_results.size(), 1u);
        EXPECT_EQ(any.nearest.sub_results[0].zmin, 0.1f);
    }
}

TEST_F(NearestHitTest, NothingAcceptedLeavesAnEmptyNearestEvenInAReusedRequest) {
    VemoPickRequest r = request({{&a, {hit_at(0.5f)}}});
    vp.analyze_picking_result(r);
    ASSERT_EQ(r.nearest.kind, 1);
    a.accepts = false;
    vp.analyze_picking_result(r);
    EXPECT_EQ(r.nearest.kind, 0);
    EXPECT_EQ(r.nearest.element, nullptr);
    EXPECT_TRUE(r.nearest.sub_results.empty());
    // No results at all.
    VemoPickRequest none;
    vp.analyze_picking_result(none);
    EXPECT_EQ(none.nearest.kind, 0);
}

// ---- a scene picked through the frame clock ----

// The scene of ViewPortSceneTest, picked at a point of its viewport or by the mouse.
class PickSceneTest : public ViewPortSceneTest {
protected:
    // A pick at a point of the viewport, as the program asks for one.
    static VemoPickRequest point_request() {
        VemoPickRequest r;
        r.x = 200.0f;
        r.y = 100.0f;
        r.w = r.h = 0.5f;
        return r;
    }
    VemoEvent mouse(vrx_EventType type, VemoLong h, VemoLong v) { return mouse_event(type, window, h, v); }
};

TEST_F(PickSceneTest, APickFrameDrawsTheSceneForTheRequestAndChoosesTheNearestHit) {
    std::vector<VemoLong> clock_log;
    MessageRecorder updates(&clock_log);
    VemoAnimPeriodical::get_anim_periocial()->update_broadcaster.addlistener(&updates);

    VemoPickRequest r = point_request();
    r.mode = vrx_Pick_Surface;
    vp->pick(r);

    EXPECT_TRUE(clock_log.empty());  // no vrsg_UpdateLogic in a pick frame: no logic runs
    EXPECT_EQ(ops(), (std::vector<std::string>{"1 render_geometry", "2 render_geometry", "1 validate_closer_hit"}));
    EXPECT_EQ(near_one->seen_pick, &r);
    EXPECT_EQ(near_one->seen_picking_mode, &r);
    EXPECT_EQ(VemoAnimPeriodical::picking_mode, nullptr);
    EXPECT_EQ(vp->pick_request, nullptr);
    EXPECT_EQ(renderer->pick_request, nullptr);
    ASSERT_EQ(r.results.size(), 2u);
    for (const VemoPickResult& result : r.results) EXPECT_EQ(result.viewport, vp);
    EXPECT_EQ(r.nearest.element, near_one);
    EXPECT_EQ(r.nearest.viewport, vp);

    // A normal frame after it draws without the request and runs the logic.
    VemoAnimPeriodical::get_anim_periocial()->spend_time();
    EXPECT_EQ(near_one->seen_pick, nullptr);
    EXPECT_EQ(clock_log, (std::vector<VemoLong>{vrsg_UpdateLogic}));
}

TEST_F(PickSceneTest, AReusedRequestHoldsOnlyTheNewPick) {
    VemoPickRequest r = point_request();
    vp->pick(r);
    ASSERT_EQ(r.results.size(), 2u);
    near_one->hits.clear();
    vp->pick(r);
    ASSERT_EQ(r.results.size(), 1u);
    EXPECT_EQ(r.results[0].element, far_one);
    EXPECT_EQ(r.nearest.element, far_one);
    ASSERT_EQ(r.nearest.sub_results.size(), 1u);
    EXPECT_EQ(r.nearest.sub_results[0].zmin, 0.6f);
}

TEST_F(PickSceneTest, AThrowInsideAPickLeavesNoPointerToTheRequest) {
    far_one->throw_while_picking = true;
    {
        VemoPickRequest r = point_request();
        EXPECT_THROW(vp->pick(r), VemoError);
    }
    EXPECT_EQ(VemoAnimPeriodical::picking_mode, nullptr);
    EXPECT_EQ(vp->pick_request, nullptr);
    EXPECT_EQ(renderer->pick_request, nullptr);
    // The next frame is a normal one.
    far_one->throw_while_picking = false;
    VemoAnimPeriodical::get_anim_periocial()->spend_time();
    EXPECT_EQ(far_one->seen_pick, nullptr);
}

TEST_F(PickSceneTest, AnotherViewportOnTheSamePortDrawsNothingInThisOnesPick) {
    auto other_world = world_with_layers(1);
    auto* other = new_linked<VemoViewPort>(other_world.get());
    auto* stranger = new ScriptedElement(&log, 9);
    stranger->link(other_world.get());
    stranger->hits = {hit_at(0.0f)};
    vp->render_ports.front()->addlistener(other);
    VemoPickRequest r = point_request();
    vp->pick(r);
    EXPECT_EQ(r.results.size(), 2u);
    EXPECT_EQ(stranger->seen_pick, nullptr);
    EXPECT_EQ(r.nearest.element, near_one);
}

// What the picture shows at the point is picked: where the depth test decides, the nearer hit;
// where drawing order does (no depth test, a later layer clearing depth, a cleared picture),
// the later drawing.
TEST_F(PickSceneTest, APickNamesWhatIsDrawnOnTopWhereDrawingOrderDecides) {
    constexpr VemoULong depth = vrx_Layer_Enabled | vrx_Layer_ZTest | vrx_Layer_ZWrite;
    struct Case {
        const char* name;
        VemoULong first, second;  // the layers' flags; second 0: the far element is in the first
        VemoLong named;           // the element's id, 0 for none
    };
    const Case cases[] = {
        {"one layer testing depth", depth, 0, 1},
        {"one layer without the depth test", vrx_Layer_Enabled, 0, 2},
        {"one layer writing depth without testing it", vrx_Layer_Enabled | vrx_Layer_ZWrite, 0, 2},
        {"a later layer testing depth", depth, depth, 1},
        {"a later layer clearing depth", depth, depth | vrx_Layer_ClearZBuffer, 2},
        {"a later layer without the depth test", depth, vrx_Layer_Enabled, 2},
        {"a later layer clearing the picture, its element behind", depth, depth | vrx_Layer_ClearColorBuffer, 0},
        {"a later layer clearing both", depth, depth | vrx_Layer_ClearColorBuffer | vrx_Layer_ClearZBuffer, 2},
        {"an earlier layer without the depth test under a later one testing it", vrx_Layer_Enabled, depth, 2},
    };
    for (const Case& c : cases) {
        new_scene();
        layer_at(*world, 0)->layer_flags = c.first;
        if (c.second != 0) {
            auto* later = new VemoLayer;
            later->link(world.get());
            later->layer_flags = c.second;
            far_one->link_layer(later);
        }
        VemoPickRequest r = point_request();
        vp->pick(r);
        ASSERT_EQ(r.results.size(), 2u) << c.name;
        const VemoLong named = r.nearest.element != nullptr ? r.nearest.element->its_id : 0;
        EXPECT_EQ(named, c.named) << c.name;
        EXPECT_EQ(r.nearest.kind, c.named != 0 ? 1 : 0) << c.name;
    }
}

// A click outside a layer's clipping rectangle (given in the window, as the viewport's bounds
// are) names nothing of the layer: its elements are not drawn there.
TEST_F(PickSceneTest, OutsideItsClippingRectangleALayerIsNotPicked) {
    struct Case {
        const char* name;
        bool enabled;
        VemoRect rect;
        size_t results;
    };
    // The pick point lies at (300, 150) in the window.
    const Case cases[] = {
        {"around the point", true, {0, 0, 800, 600}, 2},
        {"the point's pixel only", true, {300, 150, 301, 151}, 2},
        {"ending at the point", true, {0, 0, 300, 600}, 0},
        {"above the point", true, {0, 0, 800, 150}, 0},
        {"switched off", false, {0, 0, 10, 10}, 2},
    };
    for (const Case& c : cases) {
        VemoLayer* layer = layer_at(*world, 0);
        layer->clip_enabled = c.enabled;
        layer->clip_rect = c.rect;
        VemoPickRequest r = point_request();
        vp->pick(r);
        EXPECT_EQ(r.results.size(), c.results) << c.name;
        EXPECT_EQ(r.nearest.element, c.results != 0 ? near_one : nullptr) << c.name;
    }
}

// ---- the mouse ----

TEST_F(PickSceneTest, AMouseDownInTheBoundsClicksTheElementHitAndIsReported) {
    vp->activation_flags = vrx_ViewPort_MouseDownHits;
    VemoSupervisor::main_supervisor = &top;
    VemoEvent down = mouse(vrx_EventMouseDown, 130, 70);
    vp->listen_to_message(vrsg_Event, &down);

    // The pick is around the clicked pixel's centre, relative to the viewport: surface hits
    // only, half a pixel.
    const VemoPickRequest& seen = near_one->seen_request;
    EXPECT_EQ(seen.mode, vrx_Pick_Surface);
    EXPECT_EQ(seen.flags, vrx_Pick_SurfaceHitsOnly);
    EXPECT_EQ(seen.x, 30.5f);
    EXPECT_EQ(seen.y, 20.5f);
    EXPECT_EQ(seen.w, 0.5f);
    EXPECT_EQ(seen.h, 0.5f);
    ASSERT_EQ(ops(), (std::vector<std::string>{"1 render_geometry", "2 render_geometry", "1 validate_closer_hit",
                                               "1 clicked", "1 takes_focus"}));
    EXPECT_EQ(log[3].value, 1.0);  // down
    EXPECT_EQ(near_one->clicked_result.element, near_one);
    // The hit goes to the main supervisor, then the event climbs the chain.
    EXPECT_EQ(top.heard, (std::vector<VemoLong>{vrsg_MouseDownHit, vrsg_Event}));
    ASSERT_EQ(top.reports.size(), 1u);
    EXPECT_EQ(top.reports[0].nearest.element, near_one);
}

TEST_F(PickSceneTest, AMouseUpIsReportedOnlyWithItsOwnFlag) {
    VemoSupervisor::main_supervisor = &top;
    VemoEvent up = mouse(vrx_EventMouseUp, 130, 70);
    vp->activation_flags = vrx_ViewPort_MouseDownHits;
    vp->listen_to_message(vrsg_Event, &up);
    EXPECT_TRUE(log.empty());
    vp->activation_flags = vrx_ViewPort_MouseUpHits;
    vp->listen_to_message(vrsg_Event, &up);
    ASSERT_EQ(ops().size(), 5u);
    EXPECT_EQ(log[3], (ElementCall{1, "clicked", 0.0}));
    EXPECT_EQ(top.heard, (std::vector<VemoLong>{vrsg_Event, vrsg_MouseUpHit, vrsg_Event}));
}

TEST_F(PickSceneTest, AClickOutsideTheBoundsPicksNothingAndSendsNothing) {
    vp->activation_flags = vrx_ViewPort_MouseDownHits | vrx_ViewPort_MouseUpHits;
    VemoSupervisor::main_supervisor = &top;
    // Right and bottom edges are outside; left and top inside.
    for (auto [h, v] : {std::pair{99, 60}, std::pair{500, 60}, std::pair{200, 49}, std::pair{200, 350}}) {
        VemoEvent down = mouse(vrx_EventMouseDown, h, v);
        vp->handle_mouse_hit(&down, vrsg_MouseDownHit);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(top.heard.empty());
    VemoEvent corner = mouse(vrx_EventMouseDown, 100, 50);
    vp->handle_mouse_hit(&corner, vrsg_MouseDownHit);
    EXPECT_EQ(top.heard, (std::vector<VemoLong>{vrsg_MouseDownHit}));
}

TEST_F(PickSceneTest, AClickOnAnElementThatDoesNotTakeTheFocusTakesItFromItsHolder) {
    vp->activation_flags = vrx_ViewPort_MouseDownHits;
    FocusHolder holder;
    holder.set_focus(true);
    VemoEvent down = mouse(vrx_EventMouseDown, 130, 70);
    vp->listen_to_message(vrsg_Event, &down);
    EXPECT_EQ(VemoFocus::focus, nullptr);
    EXPECT_EQ(holder.changes, (std::vector<bool>{true, false}));

    // An element that answers it takes the focus: the holder keeps it.
    holder.set_focus(true);
    near_one->takes_focus = true;
    vp->listen_to_message(vrsg_Event, &down);
    EXPECT_EQ(VemoFocus::focus, &holder);
    EXPECT_EQ(holder.changes, (std::vector<bool>{true, false, true}));
}

TEST_F(PickSceneTest, AClickOnNothingIsReportedWithoutAnElementAndTakesTheFocus) {
    vp->activation_flags = vrx_ViewPort_MouseDownHits;
    VemoSupervisor::main_supervisor = &top;
    near_one->hits.clear();
    far_one->hits.clear();
    FocusHolder holder;
    holder.set_focus(true);
    VemoEvent down = mouse(vrx_EventMouseDown, 130, 70);
    vp->listen_to_message(vrsg_Event, &down);
    EXPECT_EQ(VemoFocus::focus, nullptr);
    ASSERT_EQ(top.reports.size(), 1u);
    EXPECT_EQ(top.reports[0].nearest.kind, 0);
    EXPECT_EQ(top.reports[0].nearest.element, nullptr);
}

TEST_F(PickSceneTest, AnElementDeletedInItsClickIsAskedNothingMore) {
    vp->activation_flags = vrx_ViewPort_MouseDownHits;
    VemoSupervisor::main_supervisor = &top;
    near_one->takes_focus = true;
    near_one->on_click = [this] {
        delete near_one;
        near_one = nullptr;
    };
    VemoEvent down = mouse(vrx_EventMouseDown, 130, 70);
    vp->listen_to_message(vrsg_Event, &down);
    EXPECT_EQ(ops(), (std::vector<std::string>{"1 render_geometry", "2 render_geometry", "1 validate_closer_hit",
                                               "1 clicked"}));
    ASSERT_EQ(top.reports.size(), 1u);
    ASSERT_EQ(top.reports[0].results.size(), 2u);
    EXPECT_EQ(top.reports[0].nearest.element, nullptr);  // no dead element in the report
    EXPECT_EQ(top.reports[0].results[0].element, nullptr);
    EXPECT_EQ(top.reports[0].results[1].element, far_one);
}

// Elements deleted while the click is handled, other than the clicked one in its own click: by
// the clicked element's click, or by the done message of a holder losing the focus to the click.
TEST_F(PickSceneTest, TheReportNamesNoElementDeletedWhileTheClickWasHandled) {
    struct LosingHolder : VemoFocus {
        void update_focus(bool has_focus) override {
            if (!has_focus && on_loss) on_loss();
        }
        std::function<void()> on_loss;
    };
    for (const bool by_focus : {false, true}) {
        SCOPED_TRACE(by_focus ? "the holder's done message deletes the clicked element"
                              : "the click deletes another element hit");
        log.clear();
        top.reports.clear();
        new_scene();
        vp->activation_flags = vrx_ViewPort_MouseDownHits;
        VemoSupervisor::main_supervisor = &top;
        LosingHolder holder;
        if (by_focus) {
            holder.set_focus(true);
            holder.on_loss = [this] { delete std::exchange(near_one, nullptr); };
        } else {
            near_one->on_click = [this] { delete std::exchange(far_one, nullptr); };
        }
        VemoEvent down = mouse(vrx_EventMouseDown, 130, 70);
        vp->listen_to_message(vrsg_Event, &down);
        ASSERT_EQ(top.reports.size(), 1u);
        const VemoPickRequest& report = top.reports[0];
        ASSERT_EQ(report.results.size(), 2u);
        EXPECT_EQ(report.nearest.element, near_one);
        EXPECT_EQ(report.results[0].element, near_one);
        EXPECT_EQ(report.results[1].element, far_one);
        EXPECT_EQ(by_focus ? near_one : far_one, nullptr);
    }
}

// A click that closes the window it happened in: the event climbs on naming no window.
TEST_F(PickSceneTest, AnEventWhoseWindowTheClickDeletedClimbsNamingNoWindow) {
    vp->activation_flags = vrx_ViewPort_MouseDownHits;
    VemoEvent down = mouse(vrx_EventMouseDown, 130, 70);
    near_one->on_click = [this] { delete std::exchange(window, nullptr); };
    vp->listen_to_message(vrsg_Event, &down);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(down.window, nullptr);
    EXPECT_EQ(top.heard, (std::vector<VemoLong>{vrsg_Event}));
}

// A viewport supervised by another viewport of its world: each press clicks once and each key
// reaches the focus holder once, whichever viewport of the chain gets them.
TEST_F(PickSceneTest, ThroughAViewportSupervisedByAnotherOfItsWorldEachMessageIsHandledOnce) {
    vp->activation_flags = vrx_ViewPort_MouseDownHits;
    auto* lower = new VemoViewPort(vp);
    lower->link(world.get());
    VemoRect r{100, 50, 500, 350};
    lower->setbounds(&r);
    lower->link_window(window);
    lower->activation_flags = vrx_ViewPort_MouseDownHits;
    VemoSupervisor::main_supervisor = lower;
    auto* field = new FocusElement(&log, 3);
    field->link(world.get());
    field->takes_focus = true;

    VemoEvent down = mouse(vrx_EventMouseDown, 130, 70);
    lower->listen_to_message(vrsg_Event, &down);
    EXPECT_EQ(std::count(log.begin(), log.end(), ElementCall{1, "clicked", 1.0}), 1);

    field->set_focus(true);
    VemoEvent key{};
    key.type = vrx_EventKeyDown;
    key.character = 'a';
    lower->listen_to_message(vrsg_Event, &key);
    EXPECT_EQ(std::count(field->heard.begin(), field->heard.end(), vrsg_Event), 1);
    // It climbs on to the top once.
    EXPECT_EQ(std::count(top.heard.begin(), top.heard.end(), vrsg_Event), 2);
}

TEST_F(PickSceneTest, AClickThatDeletesTheViewportEndsTheClick) {
    vp->activation_flags = vrx_ViewPort_MouseDownHits;
    VemoSupervisor::main_supervisor = &top;
    near_one->on_click = [this] {
        delete vp;
        vp = nullptr;
    };
    FocusHolder holder;
    holder.set_focus(true);
    VemoEvent down = mouse(vrx_EventMouseDown, 130, 70);
    VemoBroadcaster events;  // delivered as the event manager would
    events.addlistener(vp);
    events.broadcast_message(vrsg_Event, &down);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(ops().back(), "1 clicked");
    EXPECT_TRUE(top.heard.empty());
    EXPECT_EQ(VemoFocus::focus, &holder);
}

TEST_F(PickSceneTest, WithoutActivationFlagsClicksAreIgnoredButTheMouseIsStillTracked) {
    VemoSupervisor::main_supervisor = vp;
    VemoEvent down = mouse(vrx_EventMouseDown, 130, 70);
    vp->listen_to_message(vrsg_MouseClick, &down);
    vp->listen_to_message(vrsg_Event, &down);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(top.heard, (std::vector<VemoLong>{vrsg_Event}));
    EXPECT_EQ(VemoSupervisor::main_supervisor, vp);

    // The world's question, as it sends it: the mouse in global coordinates.
    VemoMouseTrackPick track;
    track.mouse_x = int16_t(20 + 100 + 30);
    track.mouse_y = int16_t(40 + 50 + 20);
    track.results.push_back(VemoPickResult{});  // left over: dropped by the pick
    VemoSupervisor::main_supervisor->listen_to_message(vrsg_MouseTrackPick, &track);
    EXPECT_TRUE(track.hit);
    EXPECT_EQ(near_one->seen_request.x, 30.5f);  // the centre of the pixel under the mouse
    EXPECT_EQ(near_one->seen_request.y, 20.5f);
    EXPECT_EQ(track.mode, vrx_Pick_Surface);
    EXPECT_EQ(track.flags, vrx_Pick_SurfaceHitsOnly);
    EXPECT_EQ(track.results.size(), 2u);
    EXPECT_EQ(track.nearest.element, near_one);
    EXPECT_EQ(VemoAnimPeriodical::picking_mode, nullptr);
}

TEST_F(PickSceneTest, TheWorldsMouseTrackingPicksThroughTheActiveViewport) {
    // A widget following the mouse: what it hears while the world broadcasts.
    struct Follower : VemoListener {
        void listen_to_message(VemoLong message, void* data) override {
            heard.push_back(message);
            const auto* t = static_cast<VemoMouseTrackPick*>(data);
            hit = t->hit;
            element = t->nearest.element;
        }
        std::vector<VemoLong> heard;
        bool hit = false;
        VemoElement* element = nullptr;
    } widget;
    auto* engine = new VemoFakeInputEngine;
    engine->mouse_h = int16_t(20 + 100 + 30);
    engine->mouse_v = int16_t(40 + 50 + 20);
    world->set_input_engine(engine);
    world->broadcaster.addlistener(&widget);
    VemoSupervisor::main_supervisor = vp;
    world->mouse_track();
    EXPECT_EQ(widget.heard, (std::vector<VemoLong>{vrsg_MouseTrack}));
    EXPECT_TRUE(widget.hit);
    EXPECT_EQ(widget.element, near_one);
    EXPECT_EQ(near_one->seen_request.x, 30.5f);  // the centre of the pixel under the mouse
    EXPECT_EQ(near_one->seen_request.y, 20.5f);
}

TEST_F(PickSceneTest, WithoutAWindowTheMouseIsNotTracked) {
    vp->unlink_window();
    VemoMouseTrackPick track;
    vp->listen_to_message(vrsg_MouseTrackPick, &track);
    EXPECT_FALSE(track.hit);
    EXPECT_TRUE(log.empty());
}

TEST_F(PickSceneTest, AClickInTheBoundsActivatesTheViewportWhenItsFlagIsSet) {
    ChainTop other;
    VemoSupervisor::main_supervisor = &other;
    VemoEvent outside = mouse(vrx_EventMouseDown, 10, 10);
    VemoEvent inside = mouse(vrx_EventMouseDown, 300, 200);
    VemoEvent up = mouse(vrx_EventMouseUp, 300, 200);
    vp->listen_to_message(vrsg_MouseClick, &inside);
    EXPECT_EQ(VemoSupervisor::main_supervisor, &other);  // flag clear
    vp->activation_flags = vrx_ViewPort_ClickActivates;
    vp->listen_to_message(vrsg_MouseClick, &outside);
    vp->listen_to_message(vrsg_MouseClick, &up);
    EXPECT_EQ(VemoSupervisor::main_supervisor, &other);
    vp->listen_to_message(vrsg_MouseClick, &inside);
    EXPECT_EQ(VemoSupervisor::main_supervisor, vp);
    EXPECT_TRUE(top.heard.empty());  // clicks never climb the chain
    EXPECT_TRUE(log.empty());
}

}  // namespace
