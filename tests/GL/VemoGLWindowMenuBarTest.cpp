// OpenGL windows with the engine's menu bar: the bar and an open menu are drawn into the
// window's own context, so resizing the window and opening a menu leave the frames as they
// are in a window without a bar.
#include <gtest/gtest.h>

#include <SDL.h>
#include <GL/gl.h>

#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "Application/VemoSingleWindow.h"
#include "Core/VemoListener.h"
#include "Core/VemoMessageIds.h"
#include "GL/GLTestTools.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "Graphics/Renderers/VemoGLRenderer.h"
#include "OS/Linux/Application/VemoLnxMenuBar.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderTarget.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"
#include "fakes/VemoFakeGL.h"

namespace {

// The real contexts; every swap first reads the back buffer it shows, and which context was
// current for it.
struct FrameReader : VemoFakeGL {
    FrameReader() : VemoFakeGL(true) {}
    struct Frame {
        int width = 0, height = 0;
        std::vector<uint8_t> rgba;  // bottom row first, as OpenGL reads
        void* context = nullptr;
        // Top-down pixel as 0xRRGGBB.
        uint32_t at(int x, int y) const {
            const uint8_t* p = &rgba[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4];
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    };
    void swap(SDL_Window* window) override {
        Frame& f = frames[window];
        SDL_GL_GetDrawableSize(window, &f.width, &f.height);
        f.rgba.assign(size_t(f.width) * size_t(f.height) * 4, 0);
        f.context = current_context();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, f.width, f.height, GL_RGBA, GL_UNSIGNED_BYTE, f.rgba.data());
        shown[window].push_back(f);
        VemoFakeGL::swap(window);
    }
    std::map<SDL_Window*, Frame> frames;               // the last of each window
    std::map<SDL_Window*, std::vector<Frame>> shown;  // all of them, in order
};

// Fills its port with a picture that shows any shift: black, a red and a green square near
// the top-left and a blue band along the bottom.
struct Painter : VemoListener {
    void listen_to_message(VemoLong message, void* data) override {
        if (message != vrsg_RenderPortDraw) return;
        auto* gl = static_cast<VemoRendererInterface*>(data);
        const auto rgb = [](float r, float g, float b) {
            VemoFARGBColor c{};
            c.red = r;
            c.green = g;
            c.blue = b;
            c.alpha = 1.0f;
            return c;
        };
        VemoFARGBColor black = rgb(0, 0, 0), r = rgb(1, 0, 0), g = rgb(0, 1, 0), b = rgb(0, 0, 1);
        gl->clear_colorbuffer(black, nullptr);
        VemoRect red{2, 0, 12, 6}, green{30, 10, 50, 40}, blue{0, height - 8, width, height};
        gl->clear_colorbuffer(r, &red);
        gl->clear_colorbuffer(g, &green);
        gl->clear_colorbuffer(b, &blue);
    }
    int32_t width = 0, height = 0;
};

// One window with its OpenGL renderer and a port over its whole content.
struct GLWindow {
    GLWindow() {
        window = new VemoSingleWindow(nullptr, true, false);
        auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        engine->link_quiet(&engine->video_cards.front());
        for (VemoRendererDef& def : engine->renderer_defs)
            if (def.type == vrc_RendererOpenGL) engine->select_renderer(&def, 4);
        renderer = dynamic_cast<VemoGLRenderer*>(engine->current_renderer);
        if (renderer == nullptr || window->engine_links.size() != 1) return;
        target = dynamic_cast<VemoGLRenderTarget*>(window->engine_links.front().render_target);
        if (target == nullptr) return;
        port = static_cast<VemoGLRenderPort*>(target->new_port());
        port->addlistener(&painter);
        fit();
    }
    ~GLWindow() {
        if (port != nullptr) port->removelistener(&painter);
        delete window;
    }
    void fit() {
        painter.width = window->width;
        painter.height = window->height;
        VemoRect whole{0, 0, window->width, window->height};
        port->set_bounds(whole);
    }
    void render() { renderer->listen_to_message(vrsg_RenderFrame, nullptr); }
    SDL_Window* sdl() const { return window->retarget->sdl_window(); }

    VemoSingleWindow* window = nullptr;
    VemoGLRenderer* renderer = nullptr;
    VemoGLRenderTarget* target = nullptr;
    VemoGLRenderPort* port = nullptr;
    Painter painter;
};

class GLWindowMenuBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_x11_video());
        barred = std::make_unique<GLWindow>();
        plain = std::make_unique<GLWindow>();
        ASSERT_NE(barred->port, nullptr) << "no OpenGL renderer on the display";
        ASSERT_NE(plain->port, nullptr);
        // Side by side: the screen shows each whole.
        plain->window->place(420, 60);
        barred->window->set_menu(nullptr);
        ASSERT_TRUE(barred->window->retarget->menu_bar_shown());
    }
    void TearDown() override {
        barred.reset();
        plain.reset();
    }

    // The barred window's context is the last made current before what the test does, and the
    // first after it: nothing but the window itself makes it current again.
    void render_before() {
        plain->render();
        barred->render();
    }
    void render_after() {
        barred->render();
        plain->render();
    }
    // The last frames of both windows: the same content, the bar above the barred one's.
    void expect_same_content_and_a_bar() {
        const FrameReader::Frame& b = seam.frames[barred->sdl()];
        const FrameReader::Frame& p = seam.frames[plain->sdl()];
        EXPECT_EQ(b.context, barred->target->retarget->context) << "the window's own context draws";
        EXPECT_EQ(p.context, plain->target->retarget->context);
        const int bar = VemoLnxMenuBar::bar_height;
        ASSERT_EQ(b.width, p.width);
        ASSERT_EQ(b.height, p.height + bar);
        ASSERT_EQ(p.width, plain->window->width);
        ASSERT_EQ(p.height, plain->window->height);
        int differing = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (b.at(x, y + bar) != p.at(x, y) && differing++ < 5)
                    ADD_FAILURE() << "content differs at " << x << ", " << y << ": " << std::hex << b.at(x, y + bar)
                                  << " for " << p.at(x, y);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(p.at(5, 2), 0xFF0000u) << "the picture itself";
        EXPECT_EQ(p.at(40, 20), 0x00FF00u);
        // The bar: its colour past the titles, its line along its bottom.
        EXPECT_EQ(b.at(b.width - 3, 4), 0xEBEBEBu);
        EXPECT_EQ(b.at(b.width - 3, bar - 1), 0xB4B4B4u);
    }

    // Opens the barred window's first menu from the keyboard and puts it away with Escape: the
    // open menu was shown over the window's picture, with the window's own context.
    void expect_the_menu_shown_over_the_picture() {
        SDL_Event escape{};
        escape.type = SDL_KEYDOWN;
        escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&escape), 1);
        const size_t before = seam.shown[barred->sdl()].size();
        EXPECT_EQ(barred->window->retarget->menu_select_from_keyboard(), 0);
        const VemoRect menu = barred->window->retarget->menu_bar_layout()->menu_rect(0);
        const std::vector<FrameReader::Frame>& shown = seam.shown[barred->sdl()];
        const FrameReader::Frame* open = nullptr;
        for (size_t i = before; i < shown.size() && open == nullptr; ++i)
            if (shown[i].at(menu.right - 3, menu.bottom - 3) == 0xFAFAFAu) open = &shown[i];
        ASSERT_NE(open, nullptr) << "no frame showed the menu";
        EXPECT_EQ(open->context, barred->target->retarget->context);
        EXPECT_EQ(open->at(menu.right - 1, menu.bottom - 1), 0x8C8C8Cu) << "the menu's frame";
        EXPECT_EQ(open->at(open->width - 2, open->height - 2), 0x0000FFu) << "the content beside it";
        EXPECT_EQ(open->at(menu.right + 2, menu.top + 20), 0x000000u);
        EXPECT_EQ(open->at(open->width - 3, 4), 0xEBEBEBu) << "the bar";
    }

    FrameReader seam;
    std::unique_ptr<GLWindow> barred, plain;
};

TEST_F(GLWindowMenuBarTest, ResizingKeepsTheFramesOfTheWindowsOwnContext) {
    render_before();
    expect_same_content_and_a_bar();
    // The user resizes both windows; the engine follows once the window system tells it, and
    // paints the update that comes after.
    for (GLWindow* w : {barred.get(), plain.get()})
        SDL_SetWindowSize(w->sdl(), 280, 190 + w->window->retarget->system_window->bar_height());
    SDL_PumpEvents();
    for (GLWindow* w : {plain.get(), barred.get()}) {
        w->window->set_size(280, 190);
        w->window->retarget->process_update_region();
        w->fit();
    }
    render_after();
    expect_same_content_and_a_bar();
}

TEST_F(GLWindowMenuBarTest, OpeningAndClosingAMenuKeepsTheFramesOfTheWindowsOwnContext) {
    render_before();
    expect_the_menu_shown_over_the_picture();
    render_after();
    expect_same_content_and_a_bar();
}

TEST_F(GLWindowMenuBarTest, ATargetStillDrawingShowsTheMenuOnceASecondTargetOfTheWindowGoes) {
    render_before();
    VemoLnxSDLWindow& system = *barred->window->retarget->system_window;
    VemoLnxSDLWindow::Presenter* const first = barred->target->retarget;
    ASSERT_EQ(system.presenter(), first);
    {
        // A second OpenGL target draws in the same window for a while, then goes.
        VemoGLRenderTarget second(nullptr);
        second.window = barred->window;
        second.render();
        ASSERT_NE(second.retarget, nullptr);
        EXPECT_EQ(system.presenter(), static_cast<VemoLnxSDLWindow::Presenter*>(second.retarget));
    }
    EXPECT_EQ(system.presenter(), first) << "the first target, still drawing, presents the window again";
    expect_the_menu_shown_over_the_picture();
    render_after();
    expect_same_content_and_a_bar();
}

// A listener of the port that deletes the window when the frame kept under an opening menu is
// drawn: the menu is not opened, nothing is chosen, and the window is touched no more.
TEST_F(GLWindowMenuBarTest, AWindowDeletedWhileTheFrameUnderItsMenuIsDrawnChoosesNothing) {
    render_before();
    struct Deleter : VemoListener {
        void listen_to_message(VemoLong message, void*) override {
            if (message != vrsg_RenderPortDraw || window == nullptr) return;
            ++deleted;
            delete std::exchange(window, nullptr);
        }
        VemoWindow* window = nullptr;
        int deleted = 0;
    } deleter;
    barred->port->addlistener(&deleter);
    deleter.window = barred->window;
    // Were the menu opened, Escape puts it away.
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&escape), 1);
    const VemoLong choice = barred->window->retarget->menu_select_from_keyboard();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    EXPECT_EQ(deleter.deleted, 1);
    EXPECT_EQ(choice, 0);
    if (deleter.deleted == 1) {
        // The port and the target went with the window: the fixture has nothing left to delete.
        barred->port = nullptr;
        barred->window = nullptr;
    }
    EXPECT_EQ(VemoWindow::window_list, (std::list<VemoWindow*>{plain->window}));
}

}  // namespace
