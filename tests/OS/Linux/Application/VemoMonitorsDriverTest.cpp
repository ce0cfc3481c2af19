// A random desktop of several monitors on one X screen, as a desktop's display settings let a
// user set them up through RandR: one, two or three outputs side by side, the program's (main,
// primary) monitor on the left, on the right or in the middle, two outputs overlapping or one
// mirroring the main one, at colour depths of 8, 15, 16, 24 and 30 bits. Each run takes one
// such desktop; its steps mix a full-screen window's engine (links, switches to its listed modes,
// the way back), easy displays (windowed, and full screen wishing a size) and another program
// that turns another monitor off and on again, moves it or gives it another mode, gives the main
// monitor another mode while the engine is only linked, or takes a mode of its own away from it
// and offers it again.
// After every step each monitor the program did not switch shows what it showed before (its
// place and size, or off), the main one the engine's mode at its place; an engine made then has
// a card per display whose place and mode are the lit output's CRTC's, with pixels of the
// depth's size; a refused switch raises 15 with the desktop as it was; after the engine, every
// monitor is as the user set it. A program ended by an X error fails the test.
// Xorg's dummy driver lights further outputs on one screen once they are offered a mode. The test
// command runs each desktop of the list below (VEMO_MONITORS_STEPS steps each, 24 unless set);
// the seeds are fixed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Application/VemoEasyDisplay.h"
#include "Application/VemoFullscreenWindow.h"
#include "Application/VemoMonitorMap.h"
#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "OS/DummyXorgServer.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/XMonitors.h"
#include "OS/XRandRDesktop.h"

#include <X11/Xlib.h>

namespace {

using Size = std::pair<int, int>;

// A desktop a user can set up with RandR on one X screen: how many outputs, where the main one
// stands among them (left to right), and whether the second overlaps the main one or mirrors it.
struct Desktop {
    const char* name;
    int outputs;
    int main_place;  // 0: leftmost
    enum { side_by_side, overlapping, mirrored } arrangement;
    int depth;
};

const Desktop desktops[] = {
    {"one monitor", 1, 0, Desktop::side_by_side, 24},
    {"two, the main one on the left", 2, 0, Desktop::side_by_side, 16},
    {"two, the main one on the right", 2, 1, Desktop::side_by_side, 24},
    {"two overlapping", 2, 0, Desktop::overlapping, 30},
    {"two mirrored", 2, 0, Desktop::mirrored, 24},
    {"three, the main one on the left", 3, 0, Desktop::side_by_side, 15},
    {"three, the main one in the middle", 3, 1, Desktop::side_by_side, 24},
    {"three, the main one on the right", 3, 2, Desktop::side_by_side, 8},
};

int steps_to_run() {
    const char* text = std::getenv("VEMO_MONITORS_STEPS");
    const int steps = text != nullptr ? std::atoi(text) : 0;
    return steps > 0 ? steps : 24;
}

// The pixels of a mode at that depth.
int pixel_bits(int depth) { return depth <= 8 ? 8 : depth <= 16 ? 16 : 32; }

Size size_of(const VemoVideoMode* mode) {
    return mode == nullptr ? Size(0, 0) : Size(int(mode->width), int(mode->height));
}

// The sizes each output starts with: the main one the server's start mode.
const Size start_sizes[] = {{1024, 768}, {800, 600}, {640, 480}};

std::string desktop_text(const std::vector<XMonitor>& monitors) {
    std::string text;
    for (const XMonitor& m : monitors) text += (text.empty() ? "" : ", ") + to_string(m);
    return text;
}

void drive_monitors(Display* x, const Desktop& desktop, uint32_t seed, int steps) {
    ASSERT_EQ(ScreenCount(x), 1);
    ASSERT_EQ(DefaultDepth(x, 0), desktop.depth);
    XMonitors monitors(x, 0);
    const size_t n = size_t(desktop.outputs);
    ASSERT_GE(monitors.output_count(), n);
    // The user's arrangement, before the program starts.
    std::vector<XMonitor> user(n);
    {
        std::vector<size_t> order;  // outputs from left to right
        for (size_t i = 1; i < n; ++i) order.push_back(i);
        order.insert(order.begin() + desktop.main_place, 0);
        int left = 0;
        for (size_t o : order) {
            user[o] = XMonitor{true, left, 0, start_sizes[o].first, start_sizes[o].second};
            left += start_sizes[o].first;
        }
        if (desktop.arrangement == Desktop::overlapping) user[1].x = user[0].width - 200;
        if (desktop.arrangement == Desktop::mirrored) user[1] = user[0];
        // The others first where the main one moves right, so that nothing overlaps on the way.
        for (size_t i = n; i-- > 0;)
            ASSERT_TRUE(monitors.light(i, user[i].x, user[i].y, user[i].width, user[i].height)) << i;
        ASSERT_EQ(monitors.states(n), user) << desktop_text(monitors.states(n));
    }
    // Modes of another program's own on the main monitor, which it may take away again (the
    // driver's own modes cannot be).
    XRandRDesktop odd_desktop(x, 0);
    const std::vector<Size> odd{{704, 504}, {720, 540}, {768, 576}};
    std::vector<RRMode> odd_modes;
    for (const Size& size : odd) {
        odd_modes.push_back(odd_desktop.create(size.first, size.second));
        odd_desktop.add(odd_modes.back());
    }
    ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));

    auto* window = new VemoFullscreenWindow(nullptr, true);
    auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
    window->link_video_engine(engine);
    ASSERT_EQ(engine->video_cards.size(), n);
    VemoVideoCard* card = &engine->video_cards.front();
    engine->link(card);
    std::vector<XMonitor> expected = monitors.states(n);
    XMonitor at_link = expected[0];
    ASSERT_EQ(size_of(engine->current_mode), Size(at_link.width, at_link.height));

    std::mt19937 random(seed);
    int switched = 0, refused = 0, others = 0, easy_windows = 0, easy_full_screens = 0, relinks = 0;
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
        const int kind = int(random() % 11);
        const size_t other = n > 1 ? 1 + random() % (n - 1) : 0;
        SCOPED_TRACE("step " + std::to_string(step) + " kind " + std::to_string(kind) + " on " +
                     desktop_text(monitors.states(n)));
        const bool changed = (engine->flags & vrc_VideoEngineModeChanged) != 0;
        if (kind == 0 && other != 0) {
            // Another program turns another monitor off, or on again where the user had it.
            if (expected[other].on) {
                monitors.turn_off(other);
                expected[other].on = false;
            } else {
                ASSERT_TRUE(monitors.light(other, user[other].x, user[other].y, user[other].width,
                                           user[other].height));
                expected[other] = user[other];
            }
            ++others;
        } else if (kind == 1 && other != 0 && expected[other].on) {
            // Another program moves another monitor to the right of the rest, or gives it another
            // of its sizes.
            XMonitor moved = expected[other];
            if (random() % 2 == 0) {
                int right = 0;
                for (size_t i = 0; i < n; ++i)
                    if (i != other && expected[i].on) right = std::max(right, expected[i].x + expected[i].width);
                moved.x = right;
            } else {
                const auto sizes = monitors.sizes(other);
                const Size size = sizes[random() % sizes.size()];
                if (size.first <= 1024 && size.second <= 768) {
                    moved.width = size.first;
                    moved.height = size.second;
                }
            }
            ASSERT_TRUE(monitors.light(other, moved.x, moved.y, moved.width, moved.height));
            expected[other] = moved;
            ++others;
        } else if (kind == 2 && !changed) {
            // Another program gives the main monitor another of its sizes; the engine links again.
            static const Size sizes[] = {{1024, 768}, {800, 600}, {640, 480}};
            const Size size = sizes[random() % 3];
            ASSERT_TRUE(monitors.light(0, expected[0].x, expected[0].y, size.first, size.second));
            expected[0] = monitors.state(0);
            engine->unlink();
            engine->link(card);
            at_link = expected[0];
            ++relinks;
        } else if (kind == 3 || kind == 4) {
            // A switch to a listed mode: taken where the main monitor offers it, at its place in
            // that mode, else 15 with the desktop as it was.
            // Half of them to a mode of the other program's, which it may have taken away.
            VemoVideoMode* mode = &card->modes[random() % card->modes.size()];
            if (random() % 2 == 0) {
                const Size size = odd[random() % odd.size()];
                for (VemoVideoMode& m : card->modes)
                    if (size_of(&m) == size) mode = &m;
            }
            VemoVideoMode* const current = engine->current_mode;
            const auto sizes = monitors.sizes(0);
            const bool offered = std::find(sizes.begin(), sizes.end(), size_of(mode)) != sizes.end();
            std::string refusal;
            const int error = error_id_of([&] {
                try {
                    engine->set_mode(mode);
                } catch (const VemoError& e) {
                    refusal = e.message + " (" + std::to_string(e.result_code) + ")";
                    throw;
                }
            });
            EXPECT_EQ(error == -1, offered) << refusal;
            if (error == -1) {
                EXPECT_EQ(engine->current_mode, mode);
                expected[0].width = mode->width;
                expected[0].height = mode->height;
                ++switched;
            } else {
                EXPECT_EQ(error, int(vrx_Err_OSError));
                EXPECT_EQ(engine->current_mode, current);
                ++refused;
            }
        } else if (kind == 5) {
            engine->set_mode(nullptr);
            EXPECT_EQ(engine->current_mode, engine->initial_mode);
            expected[0] = at_link;
        } else if (kind == 6) {
            // Linked again: the way back first, then the mode in force.
            engine->unlink();
            EXPECT_EQ(monitors.state(0), at_link);
            engine->link(card);
            expected[0] = at_link;
            ++relinks;
        } else if (kind == 7) {
            // A windowed easy display: an engine linked to every lit monitor's display, in its
            // mode in force; the desktop stays as it is.
            const int error = error_id_of([&] {
                VemoEasyDisplay easy(nullptr, false, nullptr, vrc_EasyDisplayDefinitionZBuffer);
                ASSERT_NE(easy.monitor_map, nullptr);
                for (VemoVideoEngine* each : easy.monitor_map->engines) {
                    const VemoVideoMode* mode = each->get_current_video_mode();
                    if (mode != nullptr) {
                        EXPECT_EQ(mode->depth, pixel_bits(desktop.depth));
                    }
                }
            });
            EXPECT_EQ(error, -1);
            ++easy_windows;
        } else if (kind == 8) {
            // A full-screen easy display on the main monitor while the engine sleeps, wishing
            // one of its sizes: the main monitor switches to it where it offers it, the others
            // stay, and the desktop is as it found it when it goes.
            engine->unlink();
            expected[0] = at_link;
            EXPECT_EQ(monitors.state(0), at_link);
            const Size wish = start_sizes[random() % 3];
            std::vector<VemoEasyDisplayVideoMode> wishes{
                {int16_t(wish.first), int16_t(wish.second), int16_t(pixel_bits(desktop.depth))}};
            const std::vector<XMonitor> before = monitors.states(n);
            const auto sizes = monitors.sizes(0);
            // It stays in the mode in force where the monitor no longer offers the size.
            const Size shown = std::find(sizes.begin(), sizes.end(), wish) != sizes.end()
                                   ? wish
                                   : Size(before[0].width, before[0].height);
            const int error = error_id_of([&] {
                VemoEasyDisplay easy(nullptr, true, &wishes, vrc_EasyDisplayDefinitionZBuffer);
                ASSERT_NE(easy.video_engine, nullptr);
                std::vector<XMonitor> during = before;
                during[0].width = shown.first;
                during[0].height = shown.second;
                EXPECT_EQ(monitors.states(n), during) << desktop_text(monitors.states(n));
                EXPECT_EQ(size_of(easy.video_engine->get_current_video_mode()), shown);
            });
            EXPECT_EQ(error, -1);
            EXPECT_EQ(monitors.states(n), before) << desktop_text(monitors.states(n));
            engine->link(card);
            expected[0] = at_link = monitors.state(0);
            ++easy_full_screens;
        } else if (kind == 9 && !changed && n > 1) {
            // Another program moves the main monitor to the right of the others; the engine
            // links again and finds it there.
            int right = 0;
            for (size_t i = 1; i < n; ++i)
                if (expected[i].on) right = std::max(right, expected[i].x + expected[i].width);
            if (right != expected[0].x) {
                ASSERT_TRUE(monitors.light(0, right, 0, expected[0].width, expected[0].height));
                expected[0] = monitors.state(0);
                engine->unlink();
                engine->link(card);
                at_link = expected[0];
                ++relinks;
            }
        }
        if (kind == 10) {
            // Another program takes a mode of its own away from the main monitor, one that
            // neither shows nor is the way back (the engine's list keeps it until it links
            // again), or offers it again.
            const size_t which = random() % odd.size();
            if (odd_desktop.offers(odd[which].first, odd[which].second)) {
                if (odd[which] != Size(expected[0].width, expected[0].height) &&
                    odd[which] != Size(at_link.width, at_link.height)) {
                    odd_desktop.remove(odd_modes[which]);
                    ++others;
                }
            } else {
                odd_desktop.add(odd_modes[which]);
                ++others;
            }
        }
        EXPECT_EQ(monitors.states(n), expected) << desktop_text(monitors.states(n)) << " where "
                                                << desktop_text(expected) << " was expected";
        EXPECT_EQ(size_of(engine->current_mode), Size(expected[0].width, expected[0].height));
        VemoRect bounds;
        engine->get_bounds(bounds);
        EXPECT_EQ(bounds.left, expected[0].x);
        EXPECT_EQ(bounds.top, expected[0].y);
        // An engine made now: each lit monitor's card where its CRTC stands, in its mode.
        VemoLnxVideoEngine watcher(nullptr, vrx_Engine_Platform);
        size_t index = 0;
        for (VemoVideoCard& each : watcher.video_cards) {
            const XMonitor shown = expected[index++];
            if (!shown.on) continue;
            SCOPED_TRACE("display " + std::to_string(index - 1));
            watcher.link(&each);
            EXPECT_EQ(size_of(watcher.current_mode), Size(shown.width, shown.height));
            watcher.get_bounds(bounds);
            EXPECT_EQ(bounds.left, shown.x);
            EXPECT_EQ(bounds.top, shown.y);
            for (const VemoVideoMode& m : each.modes) EXPECT_EQ(m.depth, pixel_bits(desktop.depth));
            watcher.unlink();
        }
    }
    engine->unlink();
    expected[0] = at_link;
    EXPECT_EQ(monitors.states(n), expected) << desktop_text(monitors.states(n));
    std::printf("%s at depth %d: %d steps, %d switches, %d refused, %d links again, %d changes by another "
                "program, %d windowed and %d full-screen easy displays\n",
                desktop.name, desktop.depth, steps, switched, refused, relinks, others, easy_windows,
                easy_full_screens);
    delete window;
}

void drive_desktop(size_t which) {
    const Desktop& desktop = desktops[which];
    expect_on_dummy_xorg("/tmp/vemo-monitors-XXXXXX", R"("1024x768" "800x600" "640x480")",
                         [&](Display* x) { drive_monitors(x, desktop, 9700 + uint32_t(which), steps_to_run()); },
                         {desktop.depth});
}

// One and two monitors side by side, two overlapping or mirrored, and three, in suites of their
// own that run side by side.
class X11RandomMonitors : public ::testing::TestWithParam<size_t> {};
class X11RandomSharedMonitors : public ::testing::TestWithParam<size_t> {};
class X11RandomThreeMonitors : public ::testing::TestWithParam<size_t> {};

TEST_P(X11RandomMonitors, EveryMonitorTheProgramDidNotSwitchStaysAsItWas) { drive_desktop(GetParam()); }
TEST_P(X11RandomSharedMonitors, EveryMonitorTheProgramDidNotSwitchStaysAsItWas) { drive_desktop(GetParam()); }
TEST_P(X11RandomThreeMonitors, EveryMonitorTheProgramDidNotSwitchStaysAsItWas) { drive_desktop(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Desktops, X11RandomMonitors, ::testing::Range(size_t(0), size_t(3)));
INSTANTIATE_TEST_SUITE_P(Desktops, X11RandomSharedMonitors, ::testing::Range(size_t(3), size_t(5)));
INSTANTIATE_TEST_SUITE_P(Desktops, X11RandomThreeMonitors, ::testing::Range(size_t(5), std::size(desktops)));

}  // namespace
