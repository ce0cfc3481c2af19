// One smoke test with real X windows under the test command's Xvfb: an OpenGL single window at
// its place, and a full-screen window that takes the real display and switches back to its mode.
#include <SDL.h>
#include <SDL_syswm.h>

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
#include <string>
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

// The size of a window's X window.
std::pair<int, int> x_window_size(VemoWindow& window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window.retarget->sdl_window(), &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return {0, 0};
    XWindowAttributes attributes;
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) return {0, 0};
    return {attributes.width, attributes.height};
}

// Another program adds modes to the display and takes modes away after SDL listed the modes (at
// the program's first switch): an engine made or linked afterwards lists them as the display offers them then,
// switches to an added mode (its full-screen window covering the display at that size) and from
// it to the others and back to the mode of its link, and no longer lists a mode taken away. A
// switch to the mode SDL found in force at its start reaches the server, though another program
// changed the mode since.
TEST(X11DummyDisplayModes, ModesAddedAndTakenAwayLaterAreListedAsTheDisplayOffersThem) {
    expect_on_dummy_xorg("/tmp/vemo-dummy-xorg-XXXXXX", R"("1024x768" "800x600")", [](Display* x) {
        XRandRDesktop screen(x);
        ASSERT_TRUE(screen.has_output());
        const RRMode early = screen.create(720, 540);
        screen.add(early);
        ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));
        auto* window = new VemoFullscreenWindow(nullptr, true);
        auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        VemoVideoCard& card = engine->video_cards.front();
        ASSERT_NE(listed(card, 720, 540), nullptr);
        EXPECT_EQ(listed(card, 704, 504), nullptr);
        // A first switch there and back: SDL lists the modes it switches among then.
        engine->link(&card);
        engine->set_mode(listed(card, 720, 540));
        EXPECT_EQ(screen.shown(), std::make_pair(720, 540));
        engine->set_mode(nullptr);
        engine->unlink();
        EXPECT_EQ(screen.shown(), std::make_pair(1024, 768));

        const RRMode late = screen.create(704, 504);
        screen.add(late);
        screen.remove(early);
        engine->link(&card);
        EXPECT_EQ(listed(card, 720, 540), nullptr);
        VemoVideoMode* const added = listed(card, 704, 504);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->depth, 32);
        EXPECT_EQ(added->card, &card);
        engine->set_mode(added);
        EXPECT_EQ(engine->current_mode, added);
        EXPECT_EQ(screen.shown(), std::make_pair(704, 504));
        EXPECT_EQ(x_window_size(*window), std::make_pair(704, 504));
        engine->set_mode(nullptr);
        EXPECT_EQ(screen.shown(), std::make_pair(1024, 768));
        EXPECT_EQ(x_window_size(*window), std::make_pair(1024, 768));

        VemoVideoMode* const smaller = listed(card, 800, 600);
        ASSERT_NE(smaller, nullptr);
        for (VemoVideoMode* mode : {added, smaller, added, listed(card, 1024, 768), added}) {
            SCOPED_TRACE(std::to_string(mode->width) + "x" + std::to_string(mode->height));
            engine->set_mode(mode);
            EXPECT_EQ(engine->current_mode, mode);
            EXPECT_EQ(screen.shown(), std::make_pair(int(mode->width), int(mode->height)));
        }
        engine->unlink();
        EXPECT_EQ(screen.shown(), std::make_pair(1024, 768));

        // The desktop put in the added mode by the other program: linked there, the engine
        // switches to the mode SDL knows as the desktop's, and back.
        ASSERT_TRUE(screen.resize(704, 504));
        engine->link(&card);
        EXPECT_EQ(engine->current_mode, listed(card, 704, 504));
        engine->set_mode(listed(card, 1024, 768));
        EXPECT_EQ(screen.shown(), std::make_pair(1024, 768));
        engine->set_mode(nullptr);
        EXPECT_EQ(screen.shown(), std::make_pair(704, 504));
        engine->unlink();

        VemoLnxVideoEngine later(nullptr, vrx_Engine_Platform);
        EXPECT_NE(listed(later.video_cards.front(), 704, 504), nullptr);
        EXPECT_EQ(listed(later.video_cards.front(), 720, 540), nullptr);
        delete window;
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
