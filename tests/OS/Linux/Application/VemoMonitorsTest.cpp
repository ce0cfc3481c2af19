// Two monitors on one X screen (RandR outputs side by side, the main one the primary output, lit
// by Xorg's dummy driver), each case at the place where a switch of the main monitor's mode met
// the other monitor: the full-screen easy display, a switch of the monitor on the right and its
// way back, a switch that cannot be made the old way beside the other monitor, a switch for a
// monitor another program turned off, monitors rearranged while the program runs, a resolution
// another program changed while the engine was linked, and a desktop of 256 colours.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Application/VemoEasyDisplay.h"
#include "Application/VemoFullscreenWindow.h"
#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "OS/DummyXorgServer.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/XMonitors.h"

#include <X11/Xlib.h>

namespace {

using Size = std::pair<int, int>;

Size size_of(const VemoVideoMode* mode) {
    return mode == nullptr ? Size(0, 0) : Size(int(mode->width), int(mode->height));
}

VemoVideoMode* listed(VemoVideoCard& card, int width, int height) {
    for (VemoVideoMode& m : card.modes)
        if (m.width == width && m.height == height) return &m;
    return nullptr;
}

// Runs check on one X screen of that depth whose main output (1024x768) and second output
// (800x600, or off) stand as given, before SDL starts.
void on_two_monitors(XMonitor main, XMonitor other, const std::function<void(Display*, XMonitors&)>& check,
                     int depth = 24) {
    expect_on_dummy_xorg(
        "/tmp/vemo-monitors-XXXXXX", R"("1024x768" "800x600" "640x480")",
        [&](Display* x) {
            XMonitors monitors(x, 0);
            ASSERT_GE(monitors.output_count(), 2u);
            if (other.on) {
                ASSERT_TRUE(monitors.light(1, other.x, other.y, other.width, other.height));
            }
            ASSERT_TRUE(monitors.light(0, main.x, main.y, main.width, main.height));
            ASSERT_EQ(monitors.states(2), (std::vector<XMonitor>{main, other}));
            ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));
            check(x, monitors);
        },
        {depth});
}

const XMonitor main_left{true, 0, 0, 1024, 768};
const XMonitor other_right{true, 1024, 0, 800, 600};
const XMonitor other_left{true, 0, 0, 800, 600};
const XMonitor main_right{true, 800, 0, 1024, 768};

// A full-screen window with its engine linked to the main monitor's display.
struct FullScreen {
    FullScreen() {
        window = new VemoFullscreenWindow(nullptr, true);
        engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        card = &engine->video_cards.front();
        engine->link(card);
    }
    ~FullScreen() { delete window; }
    VemoFullscreenWindow* window;
    VemoLnxVideoEngine* engine;
    VemoVideoCard* card;
};

}  // namespace

// The full-screen easy display switches the main monitor alone; before, RandR's whole-screen
// configuration turned the other monitor off for good (and moved a main monitor on the right to
// 0,0).
TEST(X11DummyTwoMonitors, TheFullScreenEasyDisplayLeavesTheOtherMonitorAsItWas) {
    for (const auto& [main, other] : {std::pair{main_left, other_right}, std::pair{main_right, other_left}}) {
        SCOPED_TRACE("main at " + to_string(main));
        on_two_monitors(main, other, [main = main, other = other](Display*, XMonitors& monitors) {
            std::vector<VemoEasyDisplayVideoMode> wishes{{800, 600, 32}};
            {
                VemoEasyDisplay easy(nullptr, true, &wishes, vrc_EasyDisplayDefinitionZBuffer);
                ASSERT_NE(easy.video_engine, nullptr);
                EXPECT_EQ(size_of(easy.video_engine->get_current_video_mode()), Size(800, 600));
                EXPECT_EQ(monitors.states(2), (std::vector<XMonitor>{{true, main.x, 0, 800, 600}, other}));
            }
            EXPECT_EQ(monitors.states(2), (std::vector<XMonitor>{main, other}));
        });
    }
}

// The main monitor switches to each size its card lists and comes back to its mode at its place,
// the other monitor staying as it was; before, on the right, the way back ended the program
// (BadRRCrtc) and left the monitor dark, and on the left a size SDL had not listed raised 15 with
// the monitor turned off.
TEST(X11DummyTwoMonitors, ASwitchBesideTheOtherMonitorIsTakenAndComesBack) {
    for (const auto& [main, other] : {std::pair{main_left, other_right}, std::pair{main_right, other_left}}) {
        SCOPED_TRACE("main at " + to_string(main));
        on_two_monitors(main, other, [main = main, other = other](Display*, XMonitors& monitors) {
            FullScreen f;
            // On the left each size the card lists, once; on the right two of them.
            std::vector<Size> sizes{{640, 480}, {800, 600}};
            if (main.x == 0) {
                sizes.clear();
                for (const VemoVideoMode& m : f.card->modes)
                    if (std::find(sizes.begin(), sizes.end(), size_of(&m)) == sizes.end()) sizes.push_back(size_of(&m));
            }
            for (const Size& size : sizes) {
                if (::testing::Test::HasFailure()) break;
                SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
                EXPECT_EQ(error_id_of([&] { f.engine->set_mode(listed(*f.card, size.first, size.second)); }), -1);
                EXPECT_EQ(monitors.states(2), (std::vector<XMonitor>{{true, main.x, 0, size.first, size.second}, other}));
                EXPECT_EQ(error_id_of([&] { f.engine->set_mode(nullptr); }), -1);
                EXPECT_EQ(monitors.states(2), (std::vector<XMonitor>{main, other}));
                EXPECT_EQ(size_of(f.engine->current_mode), Size(1024, 768));
            }
            f.engine->set_mode(listed(*f.card, 800, 600));
            f.engine->unlink();
            EXPECT_EQ(monitors.states(2), (std::vector<XMonitor>{main, other}));
        });
    }
}

// Another program turned the main monitor off while the engine was linked: a switch raises 15
// and the program goes on; before, the display counted as offering every mode and SDL's reading
// of it ended the program.
TEST(X11DummyTwoMonitors, ASwitchForAMonitorTurnedOffRaises15) {
    on_two_monitors(main_left, other_right, [](Display*, XMonitors& monitors) {
        FullScreen f;
        VemoVideoMode* const before = f.engine->current_mode;
        monitors.turn_off(0);
        EXPECT_EQ(error_id_of([&] { f.engine->set_mode(listed(*f.card, 640, 480)); }), int(vrx_Err_OSError));
        EXPECT_EQ(f.engine->current_mode, before);
        EXPECT_EQ(monitors.states(2), (std::vector<XMonitor>{XMonitor{}, other_right}));
        ASSERT_TRUE(monitors.light(0, 0, 0, 1024, 768));
        f.engine->set_mode(listed(*f.card, 640, 480));
        EXPECT_EQ(monitors.states(2), (std::vector<XMonitor>{{true, 0, 0, 640, 480}, other_right}));
        f.engine->unlink();
        EXPECT_EQ(monitors.states(2), (std::vector<XMonitor>{main_left, other_right}));
    });
}

// The monitors change sides after SDL's start: each display is where its own output stands now,
// in that output's mode; before, the main display was still reported at 0,0, in the mode of the
// monitor that stands there now.
TEST(X11DummyTwoMonitors, MonitorsRearrangedAreReportedWhereTheyStandInTheirOwnModes) {
    on_two_monitors(main_left, other_right, [](Display*, XMonitors& monitors) {
        {
            VemoLnxVideoEngine started(nullptr, vrx_Engine_Platform);
            ASSERT_EQ(started.video_cards.size(), 2u);
        }
        ASSERT_TRUE(monitors.light(0, 800, 0, 1024, 768));
        ASSERT_TRUE(monitors.light(1, 0, 0, 800, 600));
        ASSERT_EQ(monitors.states(2), (std::vector<XMonitor>{main_right, other_left}));
        VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
        ASSERT_EQ(engine.video_cards.size(), 2u);
        const std::vector<XMonitor> expected{main_right, other_left};
        size_t index = 0;
        for (VemoVideoCard& card : engine.video_cards) {
            SCOPED_TRACE("display " + std::to_string(index));
            const XMonitor& shown = expected[index++];
            EXPECT_EQ(card.left, shown.x);
            EXPECT_EQ(card.top, shown.y);
            engine.link(&card);
            EXPECT_EQ(size_of(engine.current_mode), Size(shown.width, shown.height));
            VemoRect bounds;
            engine.get_bounds(bounds);
            EXPECT_EQ(bounds.left, shown.x);
            EXPECT_EQ(bounds.right, shown.x + shown.width);
        }
        engine.unlink();
    });
}

// Another program changed the monitor's resolution while the engine was linked: a switch and its
// way back leave the desktop in the mode the engine then reports; before, the engine reported
// the mode of link time while the desktop showed the other program's. One monitor, the other
// output off.
TEST(X11DummyTwoMonitors, TheWayBackGivesTheDesktopTheModeTheEngineReports) {
    on_two_monitors(main_left, XMonitor{}, [](Display*, XMonitors& monitors) {
        FullScreen f;
        ASSERT_TRUE(monitors.light(0, 0, 0, 800, 600));
        f.engine->set_mode(listed(*f.card, 640, 480));
        f.engine->set_mode(nullptr);
        const XMonitor shown = monitors.state(0);
        EXPECT_EQ(size_of(f.engine->current_mode), Size(shown.width, shown.height));
        f.engine->unlink();
        EXPECT_EQ(monitors.state(0), shown);
    });
}

// A desktop of 256 colours lists its modes with 8-bit pixels; before, with 32-bit ones.
TEST(X11DummyTwoMonitors, ADesktopOf256ColoursHas8BitPixels) {
    on_two_monitors(
        main_left, other_right,
        [](Display* x, XMonitors&) {
            ASSERT_EQ(DefaultDepth(x, 0), 8);
            VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
            for (VemoVideoCard& card : engine.video_cards) {
                ASSERT_FALSE(card.modes.empty());
                for (const VemoVideoMode& m : card.modes) EXPECT_EQ(m.depth, 8);
                engine.link(&card);
                EXPECT_EQ(engine.current_mode->depth, 8);
            }
            engine.unlink();
        },
        8);
}
