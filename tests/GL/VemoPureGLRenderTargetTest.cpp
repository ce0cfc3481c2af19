// The host-context OpenGL render target's frames: the pick they serve, what is left when an
// element raises inside them, and an empty or world-less viewport.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "GL/HostTargetFixture.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "OS/Linux/Platform/VemoLnxGL.h"
#include "World/VemoLayer.h"
#include "World/VemoPickRequest.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"

namespace {

using VemoPureGLRenderTargetTest = HostTargetFixture;

// A new target has exactly one port, which is also its current port and is marked no_flush, and it
// has no window, renderer, retarget or pick mode. get_video_bounds answers false for it. A pick
// mode set on the target also shows on the port. Clearing it at the end leaves no mode pointing at
// r, a local that dies with the test.
TEST_F(VemoPureGLRenderTargetTest, ConstructionMakesOneQuietPortAndNoPick) {
    make_sdl_target();
    ASSERT_EQ(target->ports.size(), 1u);
    EXPECT_EQ(target->ports.front(), target->port);
    EXPECT_TRUE(target->port->no_flush);
    EXPECT_EQ(target->get_pick_mode(), nullptr);
    EXPECT_EQ(target->engine_id, vrx_Engine_OpenGLTarget);
    EXPECT_EQ(target->window, nullptr);
    EXPECT_EQ(target->renderer, nullptr);
    EXPECT_EQ(target->retarget, nullptr);
    VemoRect bounds{1, 2, 3, 4};
    EXPECT_FALSE(target->get_video_bounds(bounds));
    VemoPickRequest r;
    target->set_pick_mode(&r);
    EXPECT_EQ(target->get_pick_mode(), &r);
    EXPECT_EQ(target->port->get_pick_mode(), &r);
    target->set_pick_mode(nullptr);
}

// An element that records the pick the interface reports while it draws and, when asked, opens
// a pick sequence and raises inside it.
struct ProbeElement : VemoElement {
    // Never rejects, so the probe's render_geometry runs in every frame in which the layer draws
    // it.
    bool render_reject(const VemoMatrix_4x4&, const VemoMatrix_4x4&, VemoRendererInterface*) override {
        return false;
    }
    void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4&, const VemoMatrix_4x4&,
                         const VemoMatrix_4x4&, const VemoLightList&, uint16_t) override {
        // The request seen while drawing is recorded in call order, with nullptr for a plain
        // render. Tests compare seen against the expected sequence of frames.
        VemoPickRequest* const request = ri->get_pick_mode();
        seen.push_back(request);
        if (request != nullptr && raise_in_pick) {
            // The raise comes after start_picking and set_picking_id, so picking state is left
            // open. The test then checks that the target undoes it: port->picking is false, the
            // render mode is GL_RENDER and the scissor test is off.
            ri->start_picking(1);
            ri->set_picking_id(1);
            VEMO_RAISE(vrx_Err_BadFormat);
        }
        // Raises only in a plain render, so a pick through the same element is not affected by
        // this flag.
        if (request == nullptr && raise_in_render) VEMO_RAISE(vrx_Err_BadFormat);
    }
    std::vector<VemoPickRequest*> seen;
    bool raise_in_pick = false;
    bool raise_in_render = false;
};

struct CountingViewPort : VemoViewPort {
    // Counts each analysis before delegating to the base. Tests use the count to tell whether the
    // viewport chose among its results.
    void analyze_picking_result(VemoPickRequest& r) override {
        ++analyses;
        VemoViewPort::analyze_picking_result(r);
    }
    int analyses = 0;
};

// One layer, a counting viewport over the whole window and one probe element.
struct ProbeScene {
    // Links the viewport, then a layer, then the element into the world. The bounds cover the
    // whole test window, so the centre of the window lies inside the viewport.
    ProbeScene() {
        world = std::make_unique<VemoWorld>();
        viewport = new CountingViewPort;
        viewport->link(world.get());
        (new VemoLayer)->link(world.get());
        element = new ProbeElement;
        element->link(world.get());
        element->z = 100.0f;
        VemoRect view{0, 0, VemoGLWindowFixture::width, VemoGLWindowFixture::height};
        viewport->setbounds(&view);
    }
    std::unique_ptr<VemoWorld> world;
    CountingViewPort* viewport = nullptr;
    ProbeElement* element = nullptr;
};

// Reads GL_RENDER_MODE from the current context, so callers hold a ContextScope. mode starts at 0,
// so a failed query gives 0 rather than garbage.
GLint render_mode() {
    GLint mode = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    return mode;
}

// Render, pick, render gives seen {nullptr, &r, nullptr}. The request is the pick mode only inside
// the pick, and it is cleared afterwards on both the target and the viewport.
TEST_F(VemoPureGLRenderTargetTest, PickModeIsTheRequestOnlyWhileThePickRenders) {
    make_sdl_target();
    ProbeScene scene;
    target->render_viewport(scene.viewport);
    VemoPickRequest r = centre_request();
    // A reused request: what it held goes first.
    r.results.emplace_back();
    r.nearest.kind = 1;
    r.nearest.sub_results.emplace_back();
    target->pick_viewport(scene.viewport, &r);
    target->render_viewport(scene.viewport);
    EXPECT_EQ(scene.element->seen, (std::vector<VemoPickRequest*>{nullptr, &r, nullptr}));
    EXPECT_EQ(target->get_pick_mode(), nullptr);
    EXPECT_EQ(scene.viewport->pick_request, nullptr);
    EXPECT_EQ(scene.viewport->analyses, 1);
    EXPECT_TRUE(r.results.empty());
    EXPECT_EQ(r.nearest.kind, 0);
    EXPECT_TRUE(r.nearest.sub_results.empty());
    EXPECT_EQ(target->context_depth, 0);
    // Three calls and three enters: each call opened exactly one bracket.
    EXPECT_EQ(target->enters, 3);  // one bracket each
}

TEST_F(VemoPureGLRenderTargetTest, EmptyViewportGetsAZeroViewportAndItsAnalysis) {
    make_sdl_target();
    ProbeScene scene;
    VemoRect empty{0, 0, 0, 0};
    scene.viewport->setbounds(&empty);
    VemoGLRenderTarget::ContextScope hold(target.get());
    // Puts a non-zero viewport in place first, so reading back {0, 0, 0, 0} proves that
    // render_viewport set it. hold keeps the context current between the render and the query.
    glViewport(5, 6, 7, 8);
    target->render_viewport(scene.viewport);
    std::vector<GLint> viewport(4, -1);
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, (std::vector<GLint>{0, 0, 0, 0}));
    VemoPickRequest r = centre_request();
    target->pick_viewport(scene.viewport, &r);
    EXPECT_EQ(scene.viewport->analyses, 1);
    EXPECT_EQ(r.nearest.kind, 0);
    EXPECT_TRUE(scene.element->seen.empty());  // the layer draws nothing into no area
}

// A hidden element draws nothing, yet the viewport's analysis still runs once.
TEST_F(VemoPureGLRenderTargetTest, AnalysisRunsWhenNothingWasDrawn) {
    make_sdl_target();
    ProbeScene scene;
    scene.element->hide(true);
    VemoPickRequest r = centre_request();
    target->pick_viewport(scene.viewport, &r);
    EXPECT_EQ(scene.viewport->analyses, 1);
    EXPECT_TRUE(scene.element->seen.empty());
    // Nor does a viewport without a world draw anything, and still it chooses.
    CountingViewPort alone;
    target->pick_viewport(&alone, &r);
    EXPECT_EQ(alone.analyses, 1);
    EXPECT_EQ(r.nearest.kind, 0);
}

// error_id_of yields the id raised out of the pick. After the raise, the pick mode, the viewport's
// request and port->picking are all reset. The analysis never ran.
TEST_F(VemoPureGLRenderTargetTest, ElementRaisingInsideAPickLeavesNothingPicking) {
    make_sdl_target();
    ProbeScene scene;
    scene.element->raise_in_pick = true;
    VemoPickRequest r = centre_request();
    EXPECT_EQ(error_id_of([&] { target->pick_viewport(scene.viewport, &r); }), vrx_Err_BadFormat);
    EXPECT_EQ(target->get_pick_mode(), nullptr);
    EXPECT_EQ(scene.viewport->pick_request, nullptr);
    EXPECT_FALSE(target->port->picking);
    EXPECT_EQ(scene.viewport->analyses, 0);
    // The bracket closed: depth, lock and context.
    EXPECT_EQ(target->context_depth, 0);
    EXPECT_TRUE(target->lock_free());
    EXPECT_EQ(VemoLnxGL::installed().current_context(), nullptr);
    {
        // A fresh bracket to inspect the GL state the failed pick left behind.
        VemoGLRenderTarget::ContextScope hold(target.get());
        EXPECT_EQ(render_mode(), GL_RENDER);
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    }
    // The next frames draw, and pick, as if nothing had happened.
    scene.element->raise_in_pick = false;
    // Cleared so that the next two frames must record exactly {nullptr, &r}.
    scene.element->seen.clear();
    target->render_viewport(scene.viewport);
    target->pick_viewport(scene.viewport, &r);
    EXPECT_EQ(scene.element->seen, (std::vector<VemoPickRequest*>{nullptr, &r}));
    EXPECT_EQ(scene.viewport->analyses, 1);
}

TEST_F(VemoPureGLRenderTargetTest, ElementRaisingInsideARenderClosesTheBracket) {
    make_sdl_target();
    ProbeScene scene;
    scene.element->raise_in_render = true;
    // Even a plain render that raises must leave depth, lock, context and pick mode as they were
    // before it.
    EXPECT_EQ(error_id_of([&] { target->render_viewport(scene.viewport); }), vrx_Err_BadFormat);
    EXPECT_EQ(target->context_depth, 0);
    EXPECT_TRUE(target->lock_free());
    EXPECT_EQ(VemoLnxGL::installed().current_context(), nullptr);
    EXPECT_EQ(target->get_pick_mode(), nullptr);
}

// A viewport whose drawing ends with program code of the host's (an overlay, say), which may
// delete what it likes: the viewport itself, the target, elements already drawn.
struct OverlayViewPort : VemoViewPort {
    // The overlay runs after the base has drawn, so anything it deletes was already drawn in this
    // frame.
    void render_viewport(VemoRendererInterface* ri) override {
        VemoViewPort::render_viewport(ri);
        if (overlay) overlay();
    }
    void analyze_picking_result(VemoPickRequest& r) override {
        ++analyses;
        VemoViewPort::analyze_picking_result(r);
    }
    std::function<void()> overlay;
    int analyses = 0;
};

// An element that answers a pick with one surface hit at its depth, and tells which of its hits
// the viewport weighed.
struct HitElement : VemoElement {
    // depth becomes zmin; zmax sits 0.01 beyond it.
    explicit HitElement(float depth) : depth(depth) {}
    bool render_reject(const VemoMatrix_4x4&, const VemoMatrix_4x4&, VemoRendererInterface*) override {
        return false;
    }
    void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4&, const VemoMatrix_4x4&,
                         const VemoMatrix_4x4&, const VemoLightList&, uint16_t) override {
        VemoPickRequest* const request = ri->get_pick_mode();
        // A plain render draws nothing. A pick pushes one kind-1 result, with one surface-hit
        // sub-result, straight onto request->results.
        if (request == nullptr) return;
        VemoPickResult result;
        result.kind = 1;
        result.element = this;
        VemoPickSubResult sub;
        sub.zmin = depth;
        sub.zmax = depth + 0.01f;
        sub.surface_hit = true;
        result.sub_results.push_back(sub);
        request->results.push_back(result);
    }
    bool validate_closer_hit(VemoPickResult& result, VemoPickSubResult& sub) override {
        // Counts the hits the viewport weighed, then keeps the base decision.
        ++weighed;
        return VemoElement::validate_closer_hit(result, sub);
    }
    float depth;
    int weighed = 0;
};

// Two hit elements, the farther drawn first, under an overlay viewport over the whole window.
struct OverlayScene {
    OverlayScene() {
        world = std::make_unique<VemoWorld>();
        viewport = new OverlayViewPort;
        viewport->link(world.get());
        (new VemoLayer)->link(world.get());
        // far (zmin 0.8) is linked and drawn before near (zmin 0.2). The tests expect near to be
        // nearest, the smaller zmin winning despite the draw order.
        far = new HitElement(0.8f);
        far->link(world.get());
        near = new HitElement(0.2f);
        near->link(world.get());
        VemoRect view{0, 0, VemoGLWindowFixture::width, VemoGLWindowFixture::height};
        viewport->setbounds(&view);
    }
    std::unique_ptr<VemoWorld> world;
    OverlayViewPort* viewport = nullptr;
    HitElement* far = nullptr;
    HitElement* near = nullptr;
};

// The bracket of a live target is closed, and nothing picks.
void expect_frame_closed(HostContextTarget& target) {
    // Depth 0, a free lock and no current context together mean the frame's exits matched its
    // enters.
    EXPECT_EQ(target.context_depth, 0);
    EXPECT_TRUE(target.lock_free());
    EXPECT_EQ(VemoLnxGL::installed().current_context(), nullptr);
    EXPECT_EQ(target.get_pick_mode(), nullptr);
    EXPECT_FALSE(target.port->picking);
}

TEST_F(VemoPureGLRenderTargetTest, AnElementDeletedWhileThePickDrawsIsNeitherAResultNorTheNearest) {
    make_sdl_target();
    OverlayScene scene;
    HitElement* const near = scene.near;
    // exchange nulls scene.near so the scene drops the freed element. The copy kept in near is
    // only compared, never dereferenced.
    scene.viewport->overlay = [&] { delete std::exchange(scene.near, nullptr); };
    VemoPickRequest r = centre_request();
    target->pick_viewport(scene.viewport, &r);
    EXPECT_EQ(scene.viewport->analyses, 1);
    // Both results remain, yet none names the deleted element. far is nearest and was weighed
    // once.
    ASSERT_EQ(r.results.size(), 2u);
    for (const VemoPickResult& result : r.results) EXPECT_NE(result.element, near);
    EXPECT_EQ(r.nearest.element, scene.far);
    EXPECT_EQ(scene.far->weighed, 1);
    expect_frame_closed(*target);
}

TEST_F(VemoPureGLRenderTargetTest, AViewportDeletedByItsOwnDrawingIsTouchedNoMore) {
    make_sdl_target();
    OverlayScene scene;
    scene.viewport->overlay = [&] { delete std::exchange(scene.viewport, nullptr); };
    // Taken before the render, since the overlay sets scene.viewport to null.
    OverlayViewPort* const drawn = scene.viewport;
    target->render_viewport(drawn);
    EXPECT_EQ(scene.viewport, nullptr);
    expect_frame_closed(*target);

    // A pick: nothing chooses among the results of a viewport that is gone, nor do they stay.
    scene.viewport = new OverlayViewPort;
    scene.viewport->link(scene.world.get());
    scene.viewport->overlay = [&] { delete std::exchange(scene.viewport, nullptr); };
    VemoPickRequest r = centre_request();
    target->pick_viewport(scene.viewport, &r);
    EXPECT_EQ(scene.viewport, nullptr);
    // Results of a viewport deleted during its own pick are discarded, and no element was weighed.
    EXPECT_TRUE(r.results.empty());
    EXPECT_EQ(r.nearest.element, nullptr);
    EXPECT_EQ(scene.far->weighed + scene.near->weighed, 0);
    expect_frame_closed(*target);
}

TEST_F(VemoPureGLRenderTargetTest, AFrameDrawnWithinAPickLeavesThatPickAsItFoundIt) {
    make_sdl_target();
    OverlayScene scene;
    VemoPickRequest outer = centre_request();
    VemoPickRequest inner = centre_request();
    std::vector<VemoPickRequest*> target_modes, viewport_requests;
    bool drawn_again = false;
    scene.viewport->overlay = [&] {
        // exchange returns false only the first time. The nested render and pick call the overlay
        // again, and this early return stops them from nesting further.
        if (std::exchange(drawn_again, true)) return;
        target->render_viewport(scene.viewport);
        target_modes.push_back(target->get_pick_mode());
        viewport_requests.push_back(scene.viewport->pick_request);
        target->pick_viewport(scene.viewport, &inner);
        target_modes.push_back(target->get_pick_mode());
        viewport_requests.push_back(scene.viewport->pick_request);
    };
    target->pick_viewport(scene.viewport, &outer);
    // After both the nested render and the nested pick, the target and the viewport are back on
    // &outer.
    EXPECT_EQ(target_modes, (std::vector<VemoPickRequest*>{&outer, &outer}));
    EXPECT_EQ(viewport_requests, (std::vector<VemoPickRequest*>{&outer, &outer}));
    EXPECT_EQ(inner.nearest.element, scene.near);
    EXPECT_EQ(outer.nearest.element, scene.near);
    EXPECT_EQ(scene.viewport->pick_request, nullptr);
    expect_frame_closed(*target);
}

// A host whose bracket holds no lock: it may delete its target from inside the target's frame.
struct UnlockedTarget : VemoPureGLRenderTarget {
    // A host bracket with no lock: make_current is called only on the outermost enter, at depth 1.
    explicit UnlockedTarget(std::function<void()> make_current) : make_current(std::move(make_current)) {}
    void enter_context() override {
        VemoPureGLRenderTarget::enter_context();
        if (context_depth == 1) make_current();
    }
    std::function<void()> make_current;
};

TEST_F(VemoPureGLRenderTargetTest, ATargetDeletedInsideItsOwnFrameIsTouchedNoMore) {
    OverlayScene scene;
    for (const bool picking : {false, true}) {
        SCOPED_TRACE(picking ? "pick" : "render");
        // A fresh target each round, since the overlay deletes the previous one.
        auto* doomed = new UnlockedTarget([this] { make_current(); });
        scene.viewport->overlay = [&] { delete std::exchange(doomed, nullptr); };
        VemoPickRequest r = centre_request();
        if (picking)
            doomed->pick_viewport(scene.viewport, &r);
        else
            doomed->render_viewport(scene.viewport);
        EXPECT_EQ(doomed, nullptr);
        // The viewport, which lives on, keeps no request; a pick still chose among its results.
        EXPECT_EQ(scene.viewport->pick_request, nullptr);
        // A pick still analyses its results after its target is gone; a render never does.
        EXPECT_EQ(scene.viewport->analyses, picking ? 1 : 0);
        if (picking) {
            EXPECT_EQ(r.nearest.element, scene.near);
        }
        // Clears the context the make_current hook set, so the next round starts with none
        // current.
        release_current();
    }
}

TEST_F(VemoPureGLRenderTargetTest, WithoutAContextTheFrameRaisesAndClosesTheBracket) {
    // A host whose bracket makes nothing current: the first render cannot read the driver.
    target = std::make_unique<HostContextTarget>([] {}, [] {});
    ProbeScene scene;
    VemoPickRequest r = centre_request();
    // The pick raises vrx_Err_OSError. The bracket still closes: depth is 0, the lock is free, no
    // pick mode remains, and seen stays empty because nothing was drawn.
    EXPECT_EQ(error_id_of([&] { target->pick_viewport(scene.viewport, &r); }), vrx_Err_OSError);
    EXPECT_EQ(target->context_depth, 0);
    EXPECT_TRUE(target->lock_free());
    EXPECT_EQ(target->get_pick_mode(), nullptr);
    EXPECT_TRUE(scene.element->seen.empty());
}

}  // namespace
