// The viewport as camera and as owner of render ports: the camera matrix, the layer mask, the
// bounds against a growing window, the ports made for the window's targets, the messages it
// forwards, and the captured frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Application/VemoEvent.h"
#include "Application/VemoWindow.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "ViewPortFixtures.h"
#include "WorldFixtures.h"
#include "World/VemoViewPort.h"
#include "fakes/FakeRenderTarget.h"

namespace {

// Fixture whose SetUp and TearDown reset the world statics around each test; TearDown deletes each
// remaining window by taking the list's front, so a deleted window must leave window_list or the
// loop would never end.
class ViewPortTest : public ::testing::Test {
protected:
    void SetUp() override { reset_world_statics(); }
    void TearDown() override {
        while (!VemoWindow::window_list.empty()) delete VemoWindow::window_list.front();
        reset_world_statics();
    }

    // A window of the given size whose video engines made the given number of stand-alone targets.
    static VemoWindow* window_with_targets(int16_t width, int16_t height, int targets) {
        // Built with no owner and sized by hand, so setbounds and bounds_changed see exactly the
        // width and height a test asks for.
        auto* w = new VemoWindow(nullptr);
        w->width = width;
        w->height = height;
        // Each link carries no engines, only a fresh FakeRenderTarget; link_window makes one port
        // per such target, so the count here sets the number of ports a viewport gets.
        for (int i = 0; i < targets; ++i) w->engine_links.push_back(VemoWin2Engine{nullptr, nullptr, new FakeRenderTarget});
        VemoSupervisor::main_supervisor = nullptr;  // a new window takes it
        return w;
    }
    // engine_links is walked with std::advance because it gives no indexed access; i must be below
    // the number of links, and the cast only holds for targets made by window_with_targets.
    static FakeRenderTarget* target_of(VemoWindow* w, int i) {
        auto it = w->engine_links.begin();
        std::advance(it, i);
        return static_cast<FakeRenderTarget*>(it->render_target);
    }

    // Shared with every ScriptedElement a test makes, so the order of their render calls can be
    // compared across elements.
    std::vector<ElementCall> log;
};

// Compares the four edges one by one; EXPECT_RECT wraps it so a failure prints the rectangle
// expression as written.
bool same_rect(const VemoRect& a, const VemoRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
#define EXPECT_RECT(r, l, t, rt, b) EXPECT_TRUE(same_rect((r), VemoRect{l, t, rt, b}))

// ---- camera ----

TEST_F(ViewPortTest, AtTheOriginWithoutTurnsTheCameraIsTheIdentity) {
    auto world = world_with_layers(1);
    auto* vp = new_linked<VemoViewPort>(world.get());
    VemoMatrix_4x4 v;
    vp->compute_camera_matrix(v);
    // The hint lets matrix code skip work; a camera at the origin with no turns must report itself
    // as the identity, not only hold its values.
    EXPECT_EQ(v.hint, vrx_Matrix_Identity);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(v.m[i][j], i == j ? 1.0f : 0.0f);

    // An element is then drawn where it stands.
    auto* e = new ScriptedElement(&log, 1);
    e->link(world.get());
    e->x = 3.0f;
    e->y = -4.0f;
    e->z = 5.0f;
    RecordingRenderer ri;
    vp->render_viewport(&ri);
    // Translation sits in row 3; with an identity camera the model-view is the element's own
    // matrix, so that row reads 3, -4, 5.
    EXPECT_EQ(e->last_model_view.m[3][0], 3.0f);
    EXPECT_EQ(e->last_model_view.m[3][1], -4.0f);
    EXPECT_EQ(e->last_model_view.m[3][2], 5.0f);
}

TEST_F(ViewPortTest, ACameraBehindTheOriginSeesTheOriginAtItsDistance) {
    auto world = world_with_layers(1);
    auto* vp = new_linked<VemoViewPort>(world.get());
    vp->z = -100.0f;
    auto* e = new ScriptedElement(&log, 1);
    e->link(world.get());
    RecordingRenderer ri;
    vp->render_viewport(&ri);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(e->last_model_view.m[3][0], 0.0f);
    EXPECT_EQ(e->last_model_view.m[3][1], 0.0f);
    // The camera at z = -100 shifts the world by +100, so the element at the origin is drawn at z
    // = 100.
    EXPECT_EQ(e->last_model_view.m[3][2], 100.0f);

    VemoMatrix_4x4 v;
    vp->compute_camera_matrix(v);
    EXPECT_EQ(v.hint, vrx_Matrix_3x3Translate);
    float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Multiplying the point (0, 0, 0, 1) applies only the translation part, giving the same z of
    // 100 as the rendered element.
    v.multiply(p);
    EXPECT_EQ(p[2], 100.0f);
}

TEST_F(ViewPortTest, AnElementAtTheCamerasPoseIsDrawnAtTheCamerasOrigin) {
    // The camera is the inverse of the pose: turns about every axis and a position cancel out.
    auto world = world_with_layers(1);
    auto* vp = new_linked<VemoViewPort>(world.get());
    auto* e = new ScriptedElement(&log, 1);
    e->link(world.get());
    // Camera and element get the same pose; the camera matrix undoes it, so the product is the
    // identity up to the float error of the turns, hence the 1e-4 tolerance.
    for (auto* pose : {static_cast<VemoElement*>(vp), static_cast<VemoElement*>(e)}) {
        pose->x = 10.0f;
        pose->y = -20.0f;
        pose->z = 30.0f;
        pose->anglex = 0.3f;
        pose->angley = -1.1f;
        pose->anglez = 0.7f;
    }
    RecordingRenderer ri;
    vp->render_viewport(&ri);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(e->last_model_view.m[i][j], i == j ? 1.0f : 0.0f, 1e-4) << i << j;

    // What lies ahead of the element along its own z axis lies ahead of the camera.
    auto* ahead = new ScriptedElement(&log, 2);
    // Linked under e, so its z of 5 is along e's own axis; since e coincides with the camera, it
    // lands 5 ahead of the camera.
    ahead->link(e);
    ahead->z = 5.0f;
    vp->render_viewport(&ri);
    EXPECT_NEAR(ahead->last_model_view.m[3][0], 0.0f, 1e-4);
    EXPECT_NEAR(ahead->last_model_view.m[3][1], 0.0f, 1e-4);
    EXPECT_NEAR(ahead->last_model_view.m[3][2], 5.0f, 1e-4);
}

TEST_F(ViewPortTest, UnderAParentTheCameraUsesTheAbsolutePose) {
    auto world = world_with_layers(1);
    auto* rig = new_linked<VemoElement>(world.get());
    rig->z = -60.0f;
    auto* vp = new_linked<VemoViewPort>(rig);
    vp->z = -40.0f;
    auto* e = new ScriptedElement(&log, 1);
    e->link(world.get());
    RecordingRenderer ri;
    vp->render_viewport(&ri);
    // Positions add through the parent: -60 + -40 puts the camera at z = -100, so an element at
    // the origin lands at z = 100.
    EXPECT_EQ(e->last_model_view.m[3][2], 100.0f);
}

TEST_F(ViewPortTest, TheLayerMaskSkipsLayersWithoutACommonBit) {
    auto world = world_with_layers(3);
    auto* vp = new_linked<VemoViewPort>(world.get());
    // Mask 1 against keys 1, 2 and 3: 1 & 1 and 3 & 1 are non-zero and drawn, 2 & 1 is zero and
    // skipped, so only elements 1 and 3 render.
    vp->layer_mask = 1;
    const VemoULong keys[3] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        layer_at(*world, i)->layer_key = keys[i];
        auto* e = new ScriptedElement(&log, i + 1);
        e->link(world.get());
        e->link_layer(layer_at(*world, i));
    }
    RecordingRenderer ri;
    vp->render_viewport(&ri);
    const std::vector<ElementCall> expected{{1, "render_geometry"}, {3, "render_geometry"}};
    EXPECT_EQ(log, expected);
}

TEST_F(ViewPortTest, WithoutAWorldNothingIsDrawn) {
    VemoViewPort vp;
    RecordingRenderer ri;
    vp.render_viewport(&ri);
    // With no world the viewport returns before touching the renderer at all, so not even the pick
    // mode is asked for.
    EXPECT_TRUE(ri.log.empty());
}

TEST_F(ViewPortTest, AFramePickingForAnotherViewportDrawsNothingHere) {
    auto world = world_with_layers(1);
    auto* vp = new_linked<VemoViewPort>(world.get());
    (new ScriptedElement(&log, 2))->link(world.get());
    VemoPickRequest other;
    RecordingRenderer ri;
    // A pick request that belongs to no viewport here makes render_viewport stop right after
    // reading the pick mode.
    ri.pick_mode = &other;
    vp->render_viewport(&ri);
    EXPECT_EQ(ri.ops(), (std::vector<std::string>{"get_pick_mode"}));
    EXPECT_TRUE(log.empty());
}

// ---- bounds ----

TEST_F(ViewPortTest, BoundsWithoutAWindowAreTheRequestedRectangle) {
    VemoViewPort vp;
    EXPECT_RECT(vp.bounds, 0, 0, 64, 64);
    // The right edge is bound, but with no window there is nothing to measure from, so the
    // rectangle is kept as given, even with a negative right edge.
    vp.edge_bindings[vrx_Edge_Right] = 1;
    VemoRect r{5, 6, -10, 70};
    vp.setbounds(&r);
    EXPECT_RECT(vp.bounds, 5, 6, -10, 70);
    EXPECT_RECT(vp.requested_bounds, 5, 6, -10, 70);
}

TEST_F(ViewPortTest, BoundEdgesFollowTheWindowAsItGrows) {
    VemoWindow* w = window_with_targets(800, 600, 1);
    VemoViewPort vp;
    vp.edge_bindings[vrx_Edge_Right] = 1;
    vp.edge_bindings[vrx_Edge_Bottom] = 1;
    vp.link_window(w);
    VemoRect r{0, 0, -10, -10};
    vp.setbounds(&r);
    // Bound edges count from the window's far side: 800 - 10 = 790 and 600 - 10 = 590.
    EXPECT_RECT(vp.bounds, 0, 0, 790, 590);
    ASSERT_EQ(vp.render_ports.size(), 1u);
    EXPECT_RECT(vp.render_ports.front()->bounds, 0, 0, 790, 590);

    w->width = 1000;
    w->height = 700;
    w->bounds_changed();
    EXPECT_RECT(vp.bounds, 0, 0, 990, 690);
    EXPECT_RECT(vp.render_ports.front()->bounds, 0, 0, 990, 690);
    // requested_bounds keeps the relative -10s, so each bounds_changed works the edges out again
    // from the new size: 1000 - 10 = 990, 700 - 10 = 690.
    EXPECT_RECT(vp.requested_bounds, 0, 0, -10, -10);
}

TEST_F(ViewPortTest, EachEdgeIsBoundOnItsOwnAndOnlyByTheValueOne) {
    struct Case {
        int bindings[4];
        VemoRect expected;
    };
    // Bindings go left, top, right, bottom against the rectangle -100, -50, -10, -10 in an 800 by
    // 600 window: a bound left becomes 700 and a bound top 550; the values 2 and -1 leave an edge
    // as requested.
    const Case cases[] = {
        {{1, 1, 1, 1}, {700, 550, 790, 590}},
        {{1, 0, 0, 0}, {700, -50, -10, -10}},
        {{0, 1, 0, 0}, {-100, 550, -10, -10}},
        {{2, -1, 1, 0}, {-100, -50, 790, -10}},
    };
    // No targets, so only the bounds arithmetic is exercised and no ports are made.
    VemoWindow* w = window_with_targets(800, 600, 0);
    for (const Case& c : cases) {
        VemoViewPort vp;
        std::copy(std::begin(c.bindings), std::end(c.bindings), vp.edge_bindings);
        vp.link_window(w);
        VemoRect r{-100, -50, -10, -10};
        vp.setbounds(&r);
        EXPECT_TRUE(same_rect(vp.bounds, c.expected))
            << c.bindings[0] << c.bindings[1] << c.bindings[2] << c.bindings[3] << ": " << vp.bounds.left << ' '
            << vp.bounds.top << ' ' << vp.bounds.right << ' ' << vp.bounds.bottom;
    }
}

// ---- window and ports ----

TEST_F(ViewPortTest, LinkingAWindowMakesOnePortPerTargetAndTheWindowsMessagesRemakeOrDropThem) {
    VemoWindow* w = window_with_targets(800, 600, 2);
    FakeRenderTarget* t0 = target_of(w, 0);
    FakeRenderTarget* t1 = target_of(w, 1);
    VemoViewPort vp;
    VemoRect r{10, 20, 110, 220};
    vp.setbounds(&r);
    vp.link_window(w);
    EXPECT_EQ(vp.window, w);
    EXPECT_EQ(w->listeners, (std::list<VemoListener*>{&vp}));
    ASSERT_EQ(vp.render_ports.size(), 2u);
    // The ports are the ones the targets made, in link order, and each reports to the viewport
    // through its listener list.
    EXPECT_EQ(vp.render_ports, (std::list<VemoRenderPort*>{t0->ports.front(), t1->ports.front()}));
    for (VemoRenderPort* p : vp.render_ports) {
        EXPECT_EQ(p->listeners, (std::list<VemoListener*>{&vp}));
        EXPECT_RECT(p->bounds, 10, 20, 110, 220);
    }

    // A renderer change of another window leaves the ports alone; one of this window remakes them.
    VemoWindow* other = window_with_targets(100, 100, 1);
    // The data names the window; for another window the message is ignored, so no target makes a
    // new port.
    vp.listen_to_message(vrsg_WindowRendererChanged, other);
    EXPECT_EQ(t0->ports_made + t1->ports_made, 2);
    w->broadcast_message(vrsg_WindowRendererChanged, w);
    EXPECT_EQ(t0->ports_made, 2);
    EXPECT_EQ(t1->ports_made, 2);
    // Remaking deletes the old port before the target makes its next one, so each target again
    // holds exactly one.
    EXPECT_EQ(t0->ports.size(), 1u);  // the old port is gone
    EXPECT_EQ(vp.render_ports, (std::list<VemoRenderPort*>{t0->ports.front(), t1->ports.front()}));
    EXPECT_RECT(vp.render_ports.back()->bounds, 10, 20, 110, 220);

    // A port deleted by its target leaves the list.
    delete t0->ports.front();
    EXPECT_EQ(vp.render_ports, (std::list<VemoRenderPort*>{t1->ports.front()}));

    // The window's deletion message for another window changes nothing; for this one the ports
    // go and the window is forgotten.
    vp.listen_to_message(vrsg_WindowDeleted, other);
    EXPECT_EQ(vp.window, w);
    w->broadcast_message(vrsg_WindowDeleted, w);
    EXPECT_EQ(vp.window, nullptr);
    EXPECT_TRUE(vp.render_ports.empty());
    EXPECT_TRUE(t1->ports.empty());
    EXPECT_TRUE(w->listeners.empty());
}

TEST_F(ViewPortTest, DeletingTheWindowLeavesTheViewportWithoutPorts) {
    VemoWindow* w = window_with_targets(800, 600, 2);
    VemoViewPort vp;
    vp.link_window(w);
    // The window's deletion reaches the viewport as a message, which drops the ports and clears
    // the window pointer.
    delete w;
    EXPECT_EQ(vp.window, nullptr);
    EXPECT_TRUE(vp.render_ports.empty());
    // Relinking a window without targets makes no port and keeps the bounds.
    VemoWindow* bare = window_with_targets(300, 200, 0);
    vp.link_window(bare);
    EXPECT_TRUE(vp.render_ports.empty());
    // Bounds stay at the 64 by 64 default because setbounds was never called, and the window
    // change does not touch them.
    EXPECT_RECT(vp.bounds, 0, 0, 64, 64);
}

TEST_F(ViewPortTest, DeletingTheViewportDeletesItsPortsAndLeavesTheWindow) {
    VemoWindow* w = window_with_targets(800, 600, 2);
    auto* vp = new VemoViewPort;
    vp->link_window(w);
    delete vp;
    EXPECT_TRUE(target_of(w, 0)->ports.empty());
    EXPECT_TRUE(target_of(w, 1)->ports.empty());
    EXPECT_TRUE(w->listeners.empty());
    w->bounds_changed();  // no one left to hear it
}

TEST_F(ViewPortTest, ALinkWithoutATargetGetsNoPort) {
    // A link whose renderer was deleted has no target: it gets no port.
    VemoWindow* w = window_with_targets(800, 600, 1);
    // A link with a null target is skipped, so only the first link's target yields a port.
    w->engine_links.push_back(VemoWin2Engine{nullptr, nullptr, nullptr});
    VemoViewPort vp;
    vp.link_window(w);
    EXPECT_EQ(vp.render_ports.size(), 1u);
}

TEST_F(ViewPortTest, APortThatRendersDrawsTheWorldThroughItsInterface) {
    auto world = world_with_layers(1);
    auto* vp = new_linked<VemoViewPort>(world.get());
    (new ScriptedElement(&log, 1))->link(world.get());
    VemoWindow* w = window_with_targets(800, 600, 2);
    vp->link_window(w);
    // Each port draws the whole world through the viewport, so with two ports element 1 renders
    // twice.
    for (VemoRenderPort* p : vp->render_ports) p->render();
    const std::vector<ElementCall> expected{{1, "render_geometry"}, {1, "render_geometry"}};
    EXPECT_EQ(log, expected);
    auto* port = static_cast<FakeRenderPort*>(vp->render_ports.front());
    EXPECT_FALSE(port->recorder.ops({"set_projection"}).empty());
}

// ---- messages ----

TEST_F(ViewPortTest, MessagesItDoesNotHandleClimbTheChainAndMouseClicksDoNot) {
    ChainTop top;
    // The viewport gets top as its chain parent; unhandled messages climb to it.
    auto* vp = new VemoViewPort(&top);  // owned by top
    vp->listen_to_message(vrsg_Save, nullptr);
    VemoEvent up{};
    up.type = vrx_EventMouseUp;
    vp->listen_to_message(vrsg_MouseClick, &up);
    vp->listen_to_message(vrsg_Event, &up);
    // Save and a generic Event reach top; the mouse-up click is consumed by the viewport and never
    // climbs.
    EXPECT_EQ(top.heard, (std::vector<VemoLong>{vrsg_Save, vrsg_Event}));
}

TEST_F(ViewPortTest, WithTwoViewportsAKeyReachesAnElementHoldingTheFocusOnce) {
    // Both viewports hear the key (as both hear the event manager's broadcasts).
    auto first = world_with_layers(1);
    auto second = world_with_layers(1);
    new_linked<VemoViewPort>(first.get());
    new_linked<VemoViewPort>(second.get());
    VemoBroadcaster keys;
    for (auto* w : {first.get(), second.get()})
        for (VemoElement* e : w->elements) keys.addlistener(e);
    auto* field = new FocusElement(&log, 1);
    field->link(second.get());
    field->set_focus(true);

    VemoEvent key{};
    key.type = vrx_EventKeyDown;
    key.character = 'a';
    keys.broadcast_message(vrsg_KeyDown, &key);
    // Both viewports hear the key, but the field gets it once, as only one delivery reaches an
    // element in a world.
    EXPECT_EQ(field->heard, (std::vector<VemoLong>{vrsg_KeyDown}));

    // A holder that is no element hears every viewport.
    FocusHolder holder;
    holder.set_focus(true);
    keys.broadcast_message(vrsg_KeyDown, &key);
    // A focus holder outside every world is reached by each viewport, so two broadcasts of one key
    // each count twice.
    EXPECT_EQ(holder.heard, (std::vector<VemoLong>{vrsg_KeyDown, vrsg_KeyDown}));
    EXPECT_EQ(field->heard.size(), 1u);
}

TEST_F(ViewPortTest, AnElementHoldingTheFocusOutsideEveryWorldHearsAViewportWithoutAWorld) {
    VemoViewPort vp;
    FocusElement loose(&log, 1);
    loose.set_focus(true);
    vp.listen_to_message(vrsg_KeyDown, nullptr);
    // A viewport with no world still hands the key on to a focused element that sits in no world.
    EXPECT_EQ(loose.heard, (std::vector<VemoLong>{vrsg_KeyDown}));
}

// ---- frame capture ----

TEST_F(ViewPortTest, ACapturedFrameHasTheViewportsSizeAndIsOpaqueUnlessAlphaIsKept) {
    VemoWindow* w = window_with_targets(800, 600, 2);
    VemoViewPort vp;
    VemoRect r{10, 20, 110, 70};
    vp.setbounds(&r);
    vp.link_window(w);
    for (bool keep_alpha : {false, true}) {
        VemoCanvas canvas;
        canvas.create(3, 3, nullptr);
        vp.capture_frame(canvas, keep_alpha);
        // The canvas is remade at the viewport's size, 110 - 10 by 70 - 20, replacing the 3 by 3
        // it was created with.
        EXPECT_EQ(canvas.width, 100);
        EXPECT_EQ(canvas.height, 50);
        canvas.lock(1);
        ASSERT_NE(canvas.pixels, nullptr);
        const auto* bytes = reinterpret_cast<const uint8_t*>(canvas.pixels);
        int wrong = 0;
        for (int i = 0; i < 100 * 50; ++i) {
            // Pixels are four bytes; byte 0 must match what the fake ports wrote, showing the
            // frame came from them.
            if (bytes[i * 4] != 0x40) ++wrong;  // the ports' frame is there
            // Byte 3 keeps the ports' alpha only when keep_alpha is set; otherwise every pixel is
            // forced opaque.
            if (bytes[i * 4 + 3] != (keep_alpha ? 0x30 : 0xFF)) ++wrong;
        }
        canvas.unlock();
        EXPECT_EQ(wrong, 0) << keep_alpha;
    }
    // Both passes ask every port, so each of the two ports reports two captures.
    for (VemoRenderPort* p : vp.render_ports) EXPECT_EQ(static_cast<FakeRenderPort*>(p)->captures, 2);
}

}  // namespace
