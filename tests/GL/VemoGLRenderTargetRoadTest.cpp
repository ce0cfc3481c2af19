// OpenGL render targets on engine windows: the road from the video engine's renderer choice to
// a frame in the window, and, with the fake seam, the context's life: failed creations and
// attaches, switches between targets, deletion and other threads.
#include <gtest/gtest.h>

#include <SDL.h>
#include <GL/gl.h>

#include <memory>
#include <thread>
#include <vector>

#include "Application/VemoSingleWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoListener.h"
#include "Core/VemoMessageIds.h"
#include "ErrorIdOf.h"
#include "GL/GLTestTools.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoGLCanvas.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "Graphics/Renderers/VemoGLRenderer.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderTarget.h"
#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderer.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "fakes/VemoFakeGL.h"

namespace {

class X11Window : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_x11_video());
    }

    // A document window with a platform engine linked to the display's first card, and that
    // engine's OpenGL renderer (null when the display has none).
    struct LinkedWindow {
        VemoSingleWindow* window;
        VemoLnxVideoEngine* engine;
        VemoRendererDef* gl_def;
    };
    static LinkedWindow linked_window() {
        auto* window = new VemoSingleWindow(nullptr, false, false);
        auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        engine->link_quiet(&engine->video_cards.front());
        VemoRendererDef* gl_def = nullptr;
        for (VemoRendererDef& def : engine->renderer_defs)
            if (def.type == vrc_RendererOpenGL) gl_def = &def;
        return {window, engine, gl_def};
    }
};

// Clears through the interface while the port draws, and reads the window's back buffer
// before the swap.
struct ClearingViewport : VemoListener {
    void listen_to_message(VemoLong message, void* data) override {
        if (message != vrsg_RenderPortDraw) return;
        auto* gl = static_cast<VemoRendererInterface*>(data);
        VemoFARGBColor black{};
        black.alpha = 1.0f;
        gl->clear_colorbuffer(black, nullptr);
        VemoFARGBColor red{};
        red.red = 1.0f;
        red.alpha = 1.0f;
        VemoRect rect{10, 10, 20, 20};
        gl->clear_colorbuffer(red, &rect);
        pixels.assign(size_t(read_width) * size_t(read_height) * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, read_width, read_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        ++draws;
    }
    // Top-down window pixel as 0xRRGGBBAA.
    uint32_t at(int x, int y) const {
        const uint8_t* p = &pixels[(size_t(read_height - 1 - y) * size_t(read_width) + size_t(x)) * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    int read_width = 0, read_height = 0;
    std::vector<uint8_t> pixels;
    int draws = 0;
};

using VemoGLWindowRoadTest = X11Window;

TEST_F(VemoGLWindowRoadTest, SelectedRendererRendersTheWindowsTargetAndPickFramesDoNotSwap) {
    VemoFakeGL seam(true);  // the real contexts, counted
    auto [window, engine, gl_def] = linked_window();
    ASSERT_NE(gl_def, nullptr) << "no OpenGL renderer on the display";
    engine->select_renderer(gl_def, 4);
    auto* renderer = dynamic_cast<VemoGLRenderer*>(engine->current_renderer);
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(window->engine_links.size(), 1u);
    auto* target = dynamic_cast<VemoGLRenderTarget*>(window->engine_links.front().render_target);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->window, window);

    auto* port = static_cast<VemoGLRenderPort*>(target->new_port());
    VemoRect bounds{100, 50, 300, 150};
    port->set_bounds(bounds);
    ClearingViewport viewport;
    viewport.read_width = window->width;
    viewport.read_height = window->height;
    port->addlistener(&viewport);

    renderer->listen_to_message(vrsg_RenderFrame, nullptr);
    ASSERT_EQ(viewport.draws, 1);
    EXPECT_EQ(seam.creates.load(), 1);
    ASSERT_EQ(seam.attributes.size(), 1u);
    EXPECT_EQ(seam.attributes[0].depth, 24);
    EXPECT_EQ(seam.swaps.load(), 1);
    EXPECT_TRUE(target->retarget->has_context());
    EXPECT_EQ(VemoLnxGL::window_system_current_context(), target->retarget->context);
    EXPECT_EQ(target->texture_units, 4);
    EXPECT_TRUE(target->rectangle_textures);
    for (int y = 40; y < 160; ++y) {
        for (int x = 90; x < 310; ++x) {
            const bool in_rect = x >= 110 && x < 120 && y >= 60 && y < 70;
            const bool in_port = x >= 100 && x < 300 && y >= 50 && y < 150;
            if (!in_port) continue;  // the window's own background is not the port's
            ASSERT_EQ(viewport.at(x, y), in_rect ? 0xFF0000FFu : 0x000000FFu) << x << ", " << y;
        }
    }

    int pick = 0;
    renderer->listen_to_message(vrsg_RenderFrame, reinterpret_cast<VemoPickRequest*>(&pick));
    EXPECT_EQ(viewport.draws, 2);
    EXPECT_EQ(seam.swaps.load(), 1);  // a pick frame leaves the visible buffer alone
    EXPECT_EQ(seam.creates.load(), 1);
    EXPECT_EQ(seam.make_currents.load(), 1);  // still current: no switch
    EXPECT_EQ(renderer->pick_request, nullptr);

    delete window;  // deletes the target, its context, and the engine with its renderer
    EXPECT_EQ(seam.deletes.load(), 1);
    EXPECT_EQ(VemoLnxGLRtgRenderTarget::current_context(), nullptr);
}

// A renderer a program makes for itself is not the engine's own, so the engine's unlinking
// leaves it standing. Its frames then find the window on no screen: they draw nothing and raise
// nothing, its context is made for the display depth the renderer was made on, and once the
// engine links again the same renderer draws.
TEST_F(VemoGLWindowRoadTest, AProgramsOwnRendererOutlivingItsEnginesLinkDrawsOnlyWhileLinked) {
    VemoFakeGL seam;  // no OpenGL context exists
    struct Counter : VemoListener {
        void listen_to_message(VemoLong message, void*) override { draws += message == vrsg_RenderPortDraw; }
        int draws = 0;
    } counter;
    auto [window, engine, gl_def] = linked_window();
    ASSERT_NE(gl_def, nullptr) << "no OpenGL renderer on the display";
    VemoRendererDef own_def = *gl_def;  // the engine's list is emptied by the unlinking
    auto* renderer = new VemoGLRenderer(engine, &own_def, 4);
    ASSERT_NE(renderer->retarget, nullptr);
    renderer->retarget->pixel_depth = 16;  // as made on a display of 16 bits, unlike this one's
    auto* target = static_cast<VemoGLRenderTarget*>(renderer->new_target());
    target->window = window;  // drawn into the window, as the window does with its engine's own
    VemoRect bounds{0, 0, 40, 30};
    target->new_port()->set_bounds(bounds);
    target->ports.front()->addlistener(&counter);

    engine->unlink();
    ASSERT_EQ(engine->flags & vrc_VideoEngineLinked, 0u);
    EXPECT_EQ(error_id_of([&] { renderer->listen_to_message(vrsg_RenderFrame, nullptr); }), -1);
    EXPECT_EQ(counter.draws, 0);
    EXPECT_EQ(target->context_depth, 0);
    ASSERT_EQ(seam.attributes.size(), 1u);
    EXPECT_EQ(seam.attributes[0], VemoLnxGLRtgRenderTarget::attributes_for(16, 4));

    engine->link_quiet(&engine->video_cards.front());
    EXPECT_EQ(error_id_of([&] { renderer->listen_to_message(vrsg_RenderFrame, nullptr); }), -1);
    EXPECT_EQ(counter.draws, 1);
    EXPECT_EQ(seam.creates.load(), 1);  // the same context

    delete renderer;  // deletes its target and the port
    delete window;    // and the engine
}

// A draw listener of a program's own renderer unlinks the engine and then draws with a texture:
// the frame goes on, and the texture takes the format of the display the renderer was made on.
TEST_F(VemoGLWindowRoadTest, ATextureSetAfterADrawListenerUnlinksTheEngineFollowsTheRenderersDepth) {
    VemoFakeGL seam(true);  // the real contexts, counted
    auto [window, engine, gl_def] = linked_window();
    ASSERT_NE(gl_def, nullptr) << "no OpenGL renderer on the display";
    VemoRendererDef own_def = *gl_def;
    auto* renderer = new VemoGLRenderer(engine, &own_def, 4);
    auto* target = static_cast<VemoGLRenderTarget*>(renderer->new_target());
    target->window = window;
    VemoRect bounds{0, 0, 40, 30};
    target->new_port()->set_bounds(bounds);
    VemoCanvas canvas;
    fill_canvas(canvas, 8, 8);
    struct UnlinkThenTexture : VemoListener {
        void listen_to_message(VemoLong message, void* data) override {
            if (message != vrsg_RenderPortDraw) return;
            ++draws;
            engine->unlink();
            // As made on a display of 16 bits, unlike this one's: the depth the renderer keeps
            // while its engine knows no display.
            renderer->retarget->pixel_depth = 16;
            static_cast<VemoRendererInterface*>(data)->set_texture(canvas);
        }
        VemoLnxVideoEngine* engine = nullptr;
        VemoGLRenderer* renderer = nullptr;
        VemoCanvas* canvas = nullptr;
        int draws = 0;
    } drawer;
    drawer.engine = engine;
    drawer.renderer = renderer;
    drawer.canvas = &canvas;
    target->ports.front()->addlistener(&drawer);

    EXPECT_EQ(error_id_of([&] { renderer->listen_to_message(vrsg_RenderFrame, nullptr); }), -1);
    EXPECT_EQ(drawer.draws, 1);
    ASSERT_EQ(canvas.slaves.size(), 1u);
    auto* slave = dynamic_cast<VemoGLCanvas*>(canvas.slaves.front());
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(slave->internal_format, VemoGLCanvas::find_internal_format(canvas.internal_pixel_format, true));

    delete renderer;  // deletes its target, the port and the canvas's slave
    EXPECT_TRUE(canvas.slaves.empty());
    delete window;
}

// Targets on a real window with the fake seam: no OpenGL context exists.
class VemoGLFakeContextTest : public X11Window {
protected:
    void SetUp() override {
        X11Window::SetUp();
        if (HasFatalFailure()) return;
        window = std::make_unique<VemoSingleWindow>(nullptr, false, false);
        ASSERT_NE(window->retarget->sdl_window(), nullptr);
    }
    void TearDown() override {
        targets.clear();
        window.reset();
    }
    VemoGLRenderTarget* new_target() {
        targets.push_back(std::make_unique<VemoGLRenderTarget>(nullptr));  // a platform half, no renderer
        targets.back()->window = window.get();
        return targets.back().get();
    }

    VemoFakeGL seam;
    std::unique_ptr<VemoSingleWindow> window;
    std::vector<std::unique_ptr<VemoGLRenderTarget>> targets;
};

TEST_F(VemoGLFakeContextTest, FailedCreationLeavesNoContextAndTheNextRenderTriesAgain) {
    for (const vrx_ErrorId failure : {vrx_Err_GLNoPixelFormat, vrx_Err_GLNoContext}) {
        SCOPED_TRACE(int(failure));
        VemoGLRenderTarget* target = new_target();
        const int before = seam.creates;
        seam.fail_creates = 1;
        seam.create_failure = failure;
        EXPECT_EQ(error_id_of([&] { target->render(); }), int(failure));
        EXPECT_FALSE(target->retarget->has_context());
        EXPECT_EQ(target->context_depth, 0);  // the bracket closed on the way out
        EXPECT_EQ(seam.creates - before, 1);
        EXPECT_NO_THROW(target->render());
        EXPECT_TRUE(target->retarget->has_context());
        EXPECT_EQ(seam.creates - before, 2);
        EXPECT_EQ(seam.windows.back(), window->retarget->sdl_window());
    }
}

TEST_F(VemoGLFakeContextTest, FailedAttachIsRetriedAtEachRender) {
    VemoGLRenderTarget* target = new_target();
    seam.fail_make_currents = 2;
    EXPECT_EQ(error_id_of([&] { target->render(); }), int(vrx_Err_GLCantAttachContext));
    EXPECT_EQ(error_id_of([&] { target->render(); }), int(vrx_Err_GLCantAttachContext));
    EXPECT_EQ(seam.swaps.load(), 0);
    EXPECT_NO_THROW(target->render());
    EXPECT_EQ(seam.creates.load(), 1);  // the context stays; only the attach is retried
    EXPECT_EQ(seam.make_currents.load(), 3);
    EXPECT_EQ(seam.swaps.load(), 1);
    EXPECT_EQ(VemoLnxGLRtgRenderTarget::current_context(), target->retarget->context);
}

TEST_F(VemoGLFakeContextTest, AlternatingTargetsMakeOneMakeCurrentPerSwitch) {
    VemoGLRenderTarget* a = new_target();
    VemoGLRenderTarget* b = new_target();
    const std::vector<VemoGLRenderTarget*> order = {a, b, a, b, a, a, b, b, b};
    for (VemoGLRenderTarget* t : order) t->render();
    EXPECT_EQ(seam.creates.load(), 2);
    EXPECT_EQ(seam.make_currents.load(), 6);  // a, b, a, b, a, -, b, -, -
    EXPECT_EQ(seam.swaps.load(), 9);
    a->set_context();
    b->set_context();
    b->set_context();
    EXPECT_EQ(seam.make_currents.load(), 8);
}

TEST_F(VemoGLFakeContextTest, DeletingTheCurrentTargetClearsTheRecord) {
    VemoGLRenderTarget* a = new_target();
    VemoGLRenderTarget* b = new_target();
    a->render();
    b->render();
    ASSERT_EQ(VemoLnxGLRtgRenderTarget::current_context(), b->retarget->context);
    targets.pop_back();  // b
    EXPECT_EQ(VemoLnxGLRtgRenderTarget::current_context(), nullptr);
    EXPECT_EQ(seam.deletes.load(), 1);
    EXPECT_EQ(seam.live.size(), 1u);
    // A target that is not current is made current to delete its objects, then leaves no
    // record behind: the next render of another target makes its own current again.
    VemoGLRenderTarget* c = new_target();
    c->render();
    const int switches = seam.make_currents;
    targets.erase(targets.begin());  // a
    EXPECT_EQ(seam.make_currents - switches, 1);
    EXPECT_EQ(VemoLnxGLRtgRenderTarget::current_context(), nullptr);
    c->render();
    EXPECT_EQ(seam.make_currents - switches, 2);
    c->render();
    EXPECT_EQ(seam.make_currents - switches, 2);
}

TEST_F(VemoGLFakeContextTest, EraseContextDeletesItAndTheNextRenderMakesANewOne) {
    VemoGLRenderTarget* target = new_target();
    target->render();
    target->state.resync = false;
    target->erase_context();
    EXPECT_FALSE(target->retarget->has_context());
    EXPECT_TRUE(target->state.resync);
    EXPECT_EQ(seam.deletes.load(), 1);
    EXPECT_EQ(VemoLnxGLRtgRenderTarget::current_context(), nullptr);
    target->render();
    EXPECT_EQ(seam.creates.load(), 2);
    EXPECT_FALSE(target->first_render);  // read once for the target's life
}

TEST_F(VemoGLFakeContextTest, ASecondThreadMakesItsOwnContextCurrent) {
    VemoGLRenderTarget* target = new_target();
    target->render();
    ASSERT_EQ(seam.make_currents.load(), 1);
    std::thread::id other;
    std::thread thread([&] {
        other = std::this_thread::get_id();
        target->render();
        EXPECT_EQ(VemoLnxGLRtgRenderTarget::current_context(), target->retarget->context);
    });
    thread.join();
    EXPECT_EQ(seam.make_currents.load(), 2);
    ASSERT_EQ(seam.make_current_threads.size(), 2u);
    EXPECT_EQ(seam.make_current_threads[1], other);
    EXPECT_NE(seam.make_current_threads[0], other);
}

TEST_F(VemoGLFakeContextTest, TargetWithNeitherWindowNorContextRendersNothing) {
    struct Counter : VemoListener {
        void listen_to_message(VemoLong message, void*) override { draws += message == vrsg_RenderPortDraw; }
        int draws = 0;
    } counter;
    VemoGLRenderTarget* target = new_target();
    target->window = nullptr;
    target->new_port()->addlistener(&counter);
    EXPECT_NO_THROW(target->render());
    EXPECT_EQ(counter.draws, 0);
    EXPECT_EQ(seam.creates.load(), 0);
    EXPECT_EQ(seam.swaps.load(), 0);
    // A stand-alone target without a current context neither.
    VemoGLRenderTarget alone;
    alone.new_port()->addlistener(&counter);
    ASSERT_EQ(seam.current_context(), nullptr);
    EXPECT_NO_THROW(alone.render());
    EXPECT_EQ(counter.draws, 0);
    EXPECT_EQ(alone.context_depth, 0);
}

TEST_F(VemoGLFakeContextTest, SixteenBitDisplayAsksForFiveFiveFiveAndTheFlagsDepth) {
    EXPECT_EQ(VemoLnxGLRtgRenderTarget::attributes_for(16, 6), (VemoLnxGLAttributes{5, 5, 5, 0, 16, true}));
    VemoGLRenderTarget* target = new_target();
    target->render();
    ASSERT_EQ(seam.attributes.size(), 1u);
    // Without a renderer: no z-buffer flags, a 32-bit display.
    EXPECT_EQ(seam.attributes[0], (VemoLnxGLAttributes{8, 8, 8, 8, 0, true}));
}

}  // namespace
