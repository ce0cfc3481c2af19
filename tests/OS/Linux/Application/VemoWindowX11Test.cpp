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
#include "OS/DummyXorgServer.h"
#include "OS/NewProcessCheck.h"
#include "OS/SDLVideoDriverTest.h"
#include "OS/XRandRDesktop.h"
#include "ErrorIdOf.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace {

VemoVideoMode* listed(VemoVideoCard& card, int width, int height) {
    for (VemoVideoMode& m : card.modes)
        if (m.width == width && m.height == height) return &m;
    return nullptr;
}

// A desktop whose resolution another program changes while the engine's program runs: an
// engine made and linked afterwards reports the mode in force and its bounds, not the one SDL
// found at its start, and its switches give that mode back, not SDL's.
TEST(X11DummyDisplayModes, AnEngineLinkedAfterTheDesktopChangedItsModeReportsTheModeInForce) {
    expect_on_dummy_xorg("/tmp/vemo-dummy-xorg-XXXXXX", R"("1024x768" "800x600")", [](Display* x) {
        XRandRDesktop screen(x);
        ASSERT_TRUE(screen.has_output());
        ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));
        {
            VemoLnxVideoEngine first(nullptr, vrx_Engine_Platform);
            first.link(&first.video_cards.front());
            EXPECT_EQ(first.get_current_video_mode()->width, 1024);
            EXPECT_EQ(first.get_current_video_mode()->height, 768);
        }
        ASSERT_TRUE(screen.resize(800, 600));
        VemoLnxVideoEngine later(nullptr, vrx_Engine_Platform);
        later.link(&later.video_cards.front());
        EXPECT_EQ(later.get_current_video_mode()->width, 800);
        EXPECT_EQ(later.get_current_video_mode()->height, 600);
        VemoRect bounds{};
        later.get_bounds(bounds);
        EXPECT_EQ(bounds.right - bounds.left, 800);
        EXPECT_EQ(bounds.bottom - bounds.top, 600);
        later.unlink();

        // A full-screen window's switch and the way back end at the mode of link time.
        auto* window = new VemoFullscreenWindow(nullptr, true);
        auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        VemoVideoCard& card = engine->video_cards.front();
        engine->link(&card);
        ASSERT_EQ(engine->current_mode->width, 800);
        VemoVideoMode* other = nullptr;
        for (VemoVideoMode& m : card.modes)
            if (m.width < 800 && m.height < 600 && other == nullptr) other = &m;
        ASSERT_NE(other, nullptr);
        engine->set_mode(other);
        EXPECT_EQ(screen.shown(), std::make_pair(int(other->width), int(other->height)));
        engine->set_mode(nullptr);
        EXPECT_EQ(screen.shown(), std::make_pair(800, 600));
        engine->set_mode(other);
        engine->unlink();  // gives the mode back too
        EXPECT_EQ(screen.shown(), std::make_pair(800, 600));
        delete window;
    });
}

// A mode the engine listed and the display no longer offers: the switch raises 15, the program
// goes on, and the desktop stays as it was, its output on; modes still offered switch and come
// back as before.
TEST(X11DummyDisplayModes, AListedModeTheDisplayNoLongerOffersRaises15AndTheDesktopStays) {
    expect_on_dummy_xorg("/tmp/vemo-dummy-xorg-XXXXXX", R"("1024x768" "800x600")", [](Display* x) {
        XRandRDesktop screen(x);
        ASSERT_TRUE(screen.has_output());
        const RRMode odd = screen.create(704, 504);
        screen.add(odd);

        ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));
        auto* window = new VemoFullscreenWindow(nullptr, true);
        auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        VemoVideoCard& card = engine->video_cards.front();
        engine->link(&card);
        VemoVideoMode* const initial = engine->current_mode;
        ASSERT_NE(initial, nullptr);
        const std::pair<int, int> desktop{initial->width, initial->height};
        EXPECT_EQ(screen.shown(), desktop);
        VemoVideoMode* const gone = listed(card, 704, 504);
        VemoVideoMode* const kept = listed(card, 800, 600);
        ASSERT_NE(gone, nullptr);
        ASSERT_NE(kept, nullptr);

        screen.remove(odd);
        EXPECT_EQ(error_id_of([&] { engine->set_mode(gone); }), vrx_Err_OSError);
        EXPECT_EQ(engine->current_mode, initial);
        EXPECT_EQ(screen.shown(), desktop);

        engine->set_mode(kept);
        EXPECT_EQ(screen.shown(), std::make_pair(800, 600));
        engine->set_mode(nullptr);
        EXPECT_EQ(screen.shown(), desktop);
        engine->unlink();
        delete window;
    });
}

// A full-screen window not shown yet, as the full-screen easy display builds it: a switch of its
// engine changes the desktop at once, as the engine then reports, and the way back and the
// unlink give the mode of link time back.
TEST(X11DummyDisplayModes, ASwitchUnderAFullScreenWindowNotShownChangesTheDesktopAtOnce) {
    expect_on_dummy_xorg("/tmp/vemo-dummy-xorg-XXXXXX", R"("1024x768" "800x600")", [](Display* x) {
        XRandRDesktop screen(x);
        ASSERT_TRUE(screen.has_output());
        ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));
        auto* window = new VemoFullscreenWindow(nullptr, false);
        auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        VemoVideoCard& card = engine->video_cards.front();
        engine->link(&card);
        ASSERT_EQ(screen.shown(), std::make_pair(1024, 768));
        VemoVideoMode* const smaller = listed(card, 800, 600);
        ASSERT_NE(smaller, nullptr);
        engine->set_mode(smaller);
        EXPECT_EQ(engine->current_mode, smaller);
        EXPECT_EQ(screen.shown(), std::make_pair(800, 600));
        engine->set_mode(nullptr);
        EXPECT_EQ(screen.shown(), std::make_pair(1024, 768));
        engine->set_mode(smaller);
        EXPECT_EQ(screen.shown(), std::make_pair(800, 600));
        engine->unlink();
        EXPECT_EQ(screen.shown(), std::make_pair(1024, 768));
        delete window;
    });
}

// Two full-screen windows on one display, the second linked while the first's switch stands (as
// a full-screen easy display made by a program with a full-screen window of its own): each
// engine's way back gives the mode in force at its own link.
TEST(X11DummyDisplayModes, EachFullScreenWindowOnADisplayReturnsToTheModeOfItsOwnLink) {
    expect_on_dummy_xorg("/tmp/vemo-dummy-xorg-XXXXXX", R"("1024x768" "800x600" "640x480")", [](Display* x) {
        XRandRDesktop screen(x);
        ASSERT_TRUE(screen.has_output());
        ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));
        auto* first_window = new VemoFullscreenWindow(nullptr, true);
        auto* first = new VemoLnxVideoEngine(first_window, vrx_Engine_Platform);
        first_window->link_video_engine(first);
        first->link(&first->video_cards.front());
        ASSERT_NE(listed(first->video_cards.front(), 800, 600), nullptr);
        first->set_mode(listed(first->video_cards.front(), 800, 600));
        ASSERT_EQ(screen.shown(), std::make_pair(800, 600));

        auto* second_window = new VemoFullscreenWindow(nullptr, false);
        auto* second = new VemoLnxVideoEngine(second_window, vrx_Engine_Platform);
        second_window->link_video_engine(second);
        VemoVideoCard& card = second->video_cards.front();
        second->link(&card);
        EXPECT_EQ(second->current_mode, listed(card, 800, 600));
        ASSERT_NE(listed(card, 640, 480), nullptr);
        second->set_mode(listed(card, 640, 480));
        EXPECT_EQ(screen.shown(), std::make_pair(640, 480));
        second->set_mode(nullptr);
        EXPECT_EQ(screen.shown(), std::make_pair(800, 600));
        second->set_mode(listed(card, 640, 480));
        second->unlink();
        EXPECT_EQ(screen.shown(), std::make_pair(800, 600));
        delete second_window;

        first->unlink();
        EXPECT_EQ(screen.shown(), std::make_pair(1024, 768));
        delete first_window;
    });
}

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
