// The host-context OpenGL render target's frames: the pick they serve, what is left when an
// element raises inside them, and an empty or world-less viewport.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <memory>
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
    bool render_reject(const VemoMatrix_4x4&, const VemoMatrix_4x4&, VemoRendererInterface*) override {
        return false;
    }
    void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4&, const VemoMatrix_4x4&,
                         const VemoMatrix_4x4&, const VemoLightList&, uint16_t) override {
        VemoPickRequest* const request = ri->get_pick_mode();
        seen.push_back(request);
        if (request != nullptr && raise_in_pick) {
            ri->start_picking(1);
            ri->set_picking_id(1);
            VEMO_RAISE(vrx_Err_BadFormat);
        }
        if (request == nullptr && raise_in_render) VEMO_RAISE(vrx_Err_BadFormat);
    }
    std::vector<VemoPickRequest*> seen;
    bool raise_in_pick = false;
    bool raise_in_render = false;
};

struct CountingViewPort : VemoViewPort {
    void analyze_picking_result(VemoPickRequest& r) override {
        ++analyses;
        VemoViewPort::analyze_picking_result(r);
    }
    int analyses = 0;
};

// One layer, a counting viewport over the whole window and one probe element.
struct ProbeScene {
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

GLint render_mode() {
    GLint mode = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    return mode;
}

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
    EXPECT_EQ(target->enters, 3);  // one bracket each
}

TEST_F(VemoPureGLRenderTargetTest, EmptyViewportGetsAZeroViewportAndItsAnalysis) {
    make_sdl_target();
    ProbeScene scene;
    VemoRect empty{0, 0, 0, 0};
    scene.viewport->setbounds(&empty);
    VemoGLRenderTarget::ContextScope hold(target.get());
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
        VemoGLRenderTarget::ContextScope hold(target.get());
        EXPECT_EQ(render_mode(), GL_RENDER);
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    }
    // The next frames draw, and pick, as if nothing had happened.
    scene.element->raise_in_pick = false;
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
    EXPECT_EQ(error_id_of([&] { target->render_viewport(scene.viewport); }), vrx_Err_BadFormat);
    EXPECT_EQ(target->context_depth, 0);
    EXPECT_TRUE(target->lock_free());
    EXPECT_EQ(VemoLnxGL::installed().current_context(), nullptr);
    EXPECT_EQ(target->get_pick_mode(), nullptr);
}

TEST_F(VemoPureGLRenderTargetTest, WithoutAContextTheFrameRaisesAndClosesTheBracket) {
    // A host whose bracket makes nothing current: the first render cannot read the driver.
    target = std::make_unique<HostContextTarget>([] {}, [] {});
    ProbeScene scene;
    VemoPickRequest r = centre_request();
    EXPECT_EQ(error_id_of([&] { target->pick_viewport(scene.viewport, &r); }), vrx_Err_OSError);
    EXPECT_EQ(target->context_depth, 0);
    EXPECT_TRUE(target->lock_free());
    EXPECT_EQ(target->get_pick_mode(), nullptr);
    EXPECT_TRUE(scene.element->seen.empty());
}

}  // namespace
