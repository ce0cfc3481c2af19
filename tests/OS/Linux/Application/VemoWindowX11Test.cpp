// One smoke test with real X windows under the test command's Xvfb: an OpenGL single window at
// its place, and a full-screen window that takes the real display and switches back to its mode.
#include <SDL.h>

#include <memory>

#include "Application/VemoFullscreenWindow.h"
#include "Application/VemoSingleWindow.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"
#include "OS/SDLVideoDriverTest.h"

namespace {

TEST_F(X11VideoTest, WindowsOnARealDisplay) {
    if (!VemoLnxSDL::try_start_video()) GTEST_SKIP() << "no X display: " << SDL_GetError();
    {
        VemoSingleWindow window(nullptr, true, false);
        SDL_Window* w = window.retarget->sdl_window();
        ASSERT_NE(w, nullptr);
        EXPECT_NE(SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL, 0u);
        EXPECT_TRUE(window.retarget->system_window->has_opengl());
        window.bounds_changed();
        EXPECT_EQ(window.left, 16);
        EXPECT_EQ(window.top, 50);
        EXPECT_EQ(window.width, 320);
        EXPECT_EQ(window.height, 320);
        EXPECT_EQ(VemoLnxRtgWindow::window_of(w), &window);
    }

    auto* window = new VemoFullscreenWindow(nullptr, true);
    auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
    window->link_video_engine(engine);
    VemoVideoCard& card = engine->video_cards.front();
    engine->link(&card);
    EXPECT_FALSE(window->sleeping);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    int w = 0, h = 0;
    SDL_GetWindowSize(window->retarget->sdl_window(), &w, &h);
    EXPECT_EQ(w, desktop.w);
    EXPECT_EQ(h, desktop.h);
    EXPECT_NE(SDL_GetWindowFlags(window->retarget->sdl_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    EXPECT_EQ(window->width, desktop.w);

    EXPECT_NO_THROW(engine->set_mode(nullptr));
    EXPECT_EQ(engine->current_mode, engine->initial_mode);
    engine->unlink();
    EXPECT_TRUE(window->sleeping);
    EXPECT_EQ(SDL_GetWindowFlags(window->retarget->sdl_window()) & SDL_WINDOW_FULLSCREEN, 0u);
    delete window;
}

}  // namespace
