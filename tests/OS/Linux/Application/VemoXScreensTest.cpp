// Desktops of several X screens, each with its display at 0,0. SDL 2 lists every screen's outputs
// as displays but makes every window on one X screen, so a full-screen window can stand on that
// screen's displays only: a full-screen window's link to a display of another screen is refused
// with 15, and a mode switch for one screen's display leaves every other screen as it was.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Application/VemoFullscreenWindow.h"
#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "OS/DummyXorgServer.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/NewProcessCheck.h"
#include "OS/OwnXServer.h"
#include "OS/XRandRDesktop.h"

#include <X11/Xlib.h>

namespace {

// Where the full-screen window stands: its X screen, whether it shows, and its size.
struct XStand {
    int screen = -1;
    bool viewable = false;
    std::pair<int, int> size{0, 0};
};

XStand stand_of(VemoFullscreenWindow& window, Display* x) {
    XStand stand;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window.retarget->sdl_window(), &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return stand;
    XSync(info.info.x11.display, False);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, info.info.x11.window, &attributes) == 0) return stand;
    stand.screen = XScreenNumberOfScreen(attributes.screen);
    stand.viewable = attributes.map_state == IsViewable;
    stand.size = {attributes.width, attributes.height};
    return stand;
}

VemoVideoMode* listed(VemoVideoCard& card, int width, int height) {
    for (VemoVideoMode& m : card.modes)
        if (m.width == width && m.height == height) return &m;
    return nullptr;
}

VemoVideoCard& card_at(VemoVideoEngine& engine, size_t index) {
    return *std::next(engine.video_cards.begin(), std::ptrdiff_t(index));
}

std::pair<int, int> size_of(const VemoVideoMode* mode) {
    return mode == nullptr ? std::make_pair(0, 0) : std::make_pair(int(mode->width), int(mode->height));
}

}  // namespace

// Xvfb's two screens: the second screen's display links for an engine without a window and
// tells that screen's mode; a full-screen window's link to it is refused with 15 and the window
// stays hidden, where before it stood on the first screen, covering it. The first screen's
// display takes the window.
TEST(X11TwoScreens, AFullScreenWindowsLinkToTheSecondScreensDisplayIsRefused) {
    expect_in_new_process([] {
        OwnXServer server({"800x600x24", "1024x768x24"});
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", server.display().c_str(), 1);
        Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(ScreenCount(x), 2);
        ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));
        {
            VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
            ASSERT_EQ(engine.video_cards.size(), 2u);
            engine.link(&card_at(engine, 1));
            EXPECT_EQ(size_of(engine.get_current_video_mode()), std::make_pair(1024, 768));
            engine.unlink();
        }
        auto* window = new VemoFullscreenWindow(nullptr, true);
        auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        EXPECT_EQ(error_id_of([&] { engine->link(&card_at(*engine, 1)); }), int(vrx_Err_OSError));
        EXPECT_EQ(engine->flags & vrc_VideoEngineLinked, 0);
        const XStand refused = stand_of(*window, x);
        EXPECT_FALSE(refused.viewable) << "the window stands on screen " << refused.screen;

        engine->link(&card_at(*engine, 0));
        const XStand linked = stand_of(*window, x);
        EXPECT_EQ(linked.screen, 0);
        EXPECT_TRUE(linked.viewable);
        EXPECT_EQ(linked.size, std::make_pair(800, 600));
        engine->unlink();
        delete window;
        SDL_Quit();  // before its server ends
        XCloseDisplay(x);
    });
}

// Two dummy cards, one X screen each, both displays at 0,0: a full-screen window's link to the
// second screen's display is refused and its mode cannot be set, where before the switch meant
// for the second screen changed the first; the first screen's display switches and comes back,
// the second screen staying as it was; and a resolution another program gave the second screen
// is the mode an engine linked there reports.
TEST(X11DummyTwoScreens, ASwitchForOneScreensDisplayLeavesTheOtherScreenAsItWas) {
    expect_on_dummy_xorg(
        "/tmp/vemo-two-screens-XXXXXX",
        std::vector<std::string>{R"("1024x768" "800x600" "640x480")", R"("800x600" "1024x768" "640x480")"},
        [](Display* x) {
            ASSERT_EQ(ScreenCount(x), 2);
            XRandRDesktop first(x, 0), second(x, 1);
            ASSERT_TRUE(first.has_output());
            ASSERT_TRUE(second.has_output());
            ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));

            auto* window = new VemoFullscreenWindow(nullptr, true);
            auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
            window->link_video_engine(engine);
            ASSERT_EQ(engine->video_cards.size(), 2u);
            VemoVideoCard& card0 = card_at(*engine, 0);
            VemoVideoCard& card1 = card_at(*engine, 1);
            ASSERT_NE(listed(card1, 640, 480), nullptr);
            EXPECT_EQ(error_id_of([&] { engine->link(&card1); }), int(vrx_Err_OSError));
            // Refused for want of a link now; before, it switched the first screen.
            error_id_of([&] { engine->set_mode(listed(card1, 640, 480)); });
            EXPECT_EQ(first.shown(), std::make_pair(1024, 768));
            EXPECT_EQ(second.shown(), std::make_pair(800, 600));
            error_id_of([&] { engine->unlink(); });

            engine->link(&card0);
            EXPECT_EQ(stand_of(*window, x).screen, 0);
            engine->set_mode(listed(card0, 640, 480));
            EXPECT_EQ(first.shown(), std::make_pair(640, 480));
            EXPECT_EQ(second.shown(), std::make_pair(800, 600));
            engine->set_mode(nullptr);
            EXPECT_EQ(first.shown(), std::make_pair(1024, 768));
            EXPECT_EQ(second.shown(), std::make_pair(800, 600));
            engine->unlink();
            delete window;

            ASSERT_TRUE(second.resize(1024, 768));
            VemoLnxVideoEngine later(nullptr, vrx_Engine_Platform);
            later.link(&card_at(later, 1));
            EXPECT_EQ(size_of(later.get_current_video_mode()), std::make_pair(1024, 768));
            later.link(&card_at(later, 0));
            EXPECT_EQ(size_of(later.get_current_video_mode()), std::make_pair(1024, 768));
            later.unlink();
        });
}
