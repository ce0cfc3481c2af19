// A random desktop under a full-screen window's engine: another program adds modes to the X
// server's outputs (some of them first offered while the program runs) and takes them away and
// changes the resolution of any X screen, while the
// engine links again, switches the first screen's display to its listed modes and back, and tries
// to link its window to another screen's display, and easy displays come and go: a window with an
// engine linked to every screen's display, or a full-screen one on the first screen in a wished
// mode, beside the engine's own full-screen window or while that sleeps. Each X screen has a colour depth of 16, 24 or 30 bits, drawn from the seed at the server's
// start. After every step each screen shows what it showed before unless the step changed that
// screen (a switch on one screen leaves the others as they were, an easy display gone leaves the
// desktop as it found it), the engine's mode and an engine linked to each screen's display in turn
// agree with the server (its size and its pixels: 16 bits at depth 16, else 32), the latter's
// modes are the ones the screen's output offers then (sizes and rates), a switch the
// server refuses raises 15 and the program goes on, a link to another screen's display is refused
// with 15, and the desktop ends at the mode of the last link.
// Xorg's dummy driver stands for cards whose modes change (Xvfb's output has only its start
// size): one X screen, and two (VEMO_DESKTOP_SCREENS=3: three) side by side, each with its
// display at 0,0. Each full-screen change waits for the server, so the test command runs 60
// steps of each (about ten seconds each under ASan); VEMO_DESKTOP_STEPS sets the steps of both and
// VEMO_DESKTOP_DEPTH (16, 24 or 30) the depth of every screen. The seeds are fixed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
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
#include "OS/NewProcessCheck.h"
#include "OS/XRandRDesktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

using Size = std::pair<int, int>;

int steps_to_run(int in_test_command) {
    const char* text = std::getenv("VEMO_DESKTOP_STEPS");
    const int steps = text != nullptr ? std::atoi(text) : 0;
    return steps > 0 ? steps : in_test_command;
}

// Each X screen's depth: VEMO_DESKTOP_DEPTH's for all, else drawn from the seed.
std::vector<int> depths_of(int screen_count, uint32_t seed) {
    const char* text = std::getenv("VEMO_DESKTOP_DEPTH");
    const int forced = text != nullptr ? std::atoi(text) : 0;
    std::mt19937 random(seed ^ 0x5eedu);
    std::vector<int> depths;
    for (int s = 0; s < screen_count; ++s) {
        static constexpr int choices[] = {16, 24, 30};
        const int drawn = choices[random() % 3];
        depths.push_back(forced == 16 || forced == 24 || forced == 30 ? forced : drawn);
    }
    return depths;
}

// The pixels of a mode on a screen of that depth: the engine lists 24 and 30 bits with 32-bit
// pixels.
int pixel_bits(int depth) { return depth == 16 ? 16 : 32; }

Size size_of(const VemoVideoMode* mode) {
    return mode == nullptr ? std::make_pair(0, 0) : std::make_pair(int(mode->width), int(mode->height));
}

// One X screen as the other program sees it: its output, and the modes of the program's own it
// adds and takes away (offered from the start but the last, which it first offers while the
// engine's program runs; a mode's name, made of its size, is the server's, so each screen has
// sizes of its own).
struct Screen {
    Screen(Display* x, int number, std::vector<Size> sizes) : desktop(x, number), odd(std::move(sizes)) {
        for (const Size& size : odd) {
            created.push_back(desktop.create(size.first, size.second));
            if (created.size() < odd.size()) desktop.add(created.back());
        }
    }
    bool offered(size_t which) {
        for (const auto& m : desktop.offered())
            if (m.first == created[which]) return true;
        return false;
    }

    XRandRDesktop desktop;
    std::vector<Size> odd;
    std::vector<RRMode> created;
    Size expected;  // what the screen must show after the step
};

void drive_random_desktop(Display* x, int screen_count, uint32_t seed, int steps) {
    ASSERT_EQ(ScreenCount(x), screen_count);
    const std::vector<int> depths = depths_of(screen_count, seed);
    for (int s = 0; s < screen_count; ++s) ASSERT_EQ(DefaultDepth(x, s), depths[size_t(s)]) << "screen " << s;
    std::vector<Screen> screens;
    screens.reserve(size_t(screen_count));
    for (int s = 0; s < screen_count; ++s) {
        static const std::vector<Size> odd[] = {{{704, 504}, {720, 540}, {768, 576}},
                                                {{736, 552}, {656, 492}, {784, 588}},
                                                {{688, 516}, {752, 564}, {712, 534}}};
        screens.emplace_back(x, s, odd[s]);
        ASSERT_TRUE(screens.back().desktop.has_output());
    }
    ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));

    auto* window = new VemoFullscreenWindow(nullptr, true);
    auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
    window->link_video_engine(engine);
    ASSERT_EQ(engine->video_cards.size(), size_t(screen_count));
    VemoVideoCard* card = &engine->video_cards.front();
    engine->link(card);
    Size at_link = screens[0].desktop.shown();
    ASSERT_EQ(size_of(engine->current_mode), at_link);
    {
        size_t index = 0;
        for (const VemoVideoCard& each : engine->video_cards) {
            for (const VemoVideoMode& m : each.modes) EXPECT_EQ(m.depth, pixel_bits(depths[index])) << index;
            ++index;
        }
    }
    for (Screen& screen : screens) screen.expected = screen.desktop.shown();
    // Links to each screen's display in turn, as a program without a full-screen window may.
    VemoLnxVideoEngine watcher(nullptr, vrx_Engine_Platform);

    std::mt19937 random(seed);
    int refused = 0, switched = 0, other_screen_links = 0, easy_windows = 0, easy_full_screens = 0;
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
        // Taking modes away, switching and easy displays come twice as often as the other
        // steps; links to another screen's display only where there is one.
        static constexpr int kinds[] = {0, 1, 1, 2, 3, 3, 4, 5, 7, 7, 6};
        const int kind = kinds[random() % (screen_count > 1 ? 11 : 10)];
        const size_t s = screens.size() > 1 ? random() % screens.size() : 0;
        Screen& screen = screens[s];
        SCOPED_TRACE("step " + std::to_string(step) + " kind " + std::to_string(kind) + " screen " +
                     std::to_string(s));
        const bool changed = (engine->flags & vrc_VideoEngineModeChanged) != 0;
        if (kind == 0) {
            // Another program offers a mode again.
            const size_t which = random() % screen.created.size();
            if (!screen.offered(which)) screen.desktop.add(screen.created[which]);
        } else if (kind == 1) {
            // Another program takes away a mode of its own that neither shows nor is the way
            // back (the driver's own modes stay).
            const size_t which = random() % screen.created.size();
            if (screen.offered(which) && screen.odd[which] != screen.desktop.shown() &&
                (s != 0 || screen.odd[which] != at_link))
                screen.desktop.remove(screen.created[which]);
        } else if (kind == 2 && (s != 0 || !changed)) {
            // Another program changes a screen's resolution; on the first the engine links
            // again and sees it.
            const auto offered = screen.desktop.offered();
            const auto& m = offered[random() % offered.size()];
            if (m.second.first <= 1024 && m.second.second <= 768)
                screen.desktop.resize(m.second.first, m.second.second);
            screen.expected = screen.desktop.shown();
            if (s == 0) {
                engine->unlink();
                engine->link(card);
                at_link = screen.desktop.shown();
            }
        } else if (kind == 3) {
            // A switch to a listed mode: taken when the server offers it, else 15.
            // Half of them to a mode the other program may have taken away, and which it takes
            // away now and then just before the switch.
            VemoVideoMode* mode = &card->modes[random() % card->modes.size()];
            if (random() % 2 == 0) {
                const size_t which = random() % screens[0].odd.size();
                const Size size = screens[0].odd[which];
                for (VemoVideoMode& m : card->modes)
                    if (size_of(&m) == size) mode = &m;
                if (random() % 2 == 0 && size_of(mode) == size && screens[0].offered(which) &&
                    size != screens[0].desktop.shown() && size != at_link)
                    screens[0].desktop.remove(screens[0].created[which]);
            }
            VemoVideoMode* const current = engine->current_mode;
            const bool offered = screens[0].desktop.offers(mode->width, mode->height);
            const int error = error_id_of([&] { engine->set_mode(mode); });
            if (offered) {
                EXPECT_EQ(error, -1);
                EXPECT_EQ(engine->current_mode, mode);
                screens[0].expected = size_of(mode);
                ++switched;
            } else if (mode != current) {
                EXPECT_EQ(error, int(vrx_Err_OSError));
                EXPECT_EQ(engine->current_mode, current);
                ++refused;
            }
        } else if (kind == 4) {
            engine->set_mode(nullptr);
            EXPECT_EQ(engine->current_mode, engine->initial_mode);
            screens[0].expected = at_link;
        } else if (kind == 5) {
            // Linked again: the way back first, then the mode in force.
            engine->unlink();
            EXPECT_EQ(screens[0].desktop.shown(), at_link);
            engine->link(card);
            screens[0].expected = at_link = screens[0].desktop.shown();
        } else if (kind == 6) {
            // The full-screen window cannot stand on another screen's display: refused, and the
            // link and mode before stay.
            const auto skip = std::ptrdiff_t(1 + random() % (screens.size() - 1));
            VemoVideoCard* other = &*std::next(engine->video_cards.begin(), skip);
            VemoVideoMode* const current = engine->current_mode;
            EXPECT_EQ(error_id_of([&] { engine->link(other); }), int(vrx_Err_OSError));
            EXPECT_EQ(engine->linked_card, card);
            EXPECT_EQ(engine->current_mode, current);
            ++other_screen_links;
        } else if (kind == 7 && random() % 2 == 0) {
            // A windowed easy display: an engine linked to every screen's display, in its mode
            // in force; the desktop stays as it is.
            const int error = error_id_of([&] {
                VemoEasyDisplay easy(nullptr, false, nullptr, vrc_EasyDisplayDefinitionZBuffer);
                ASSERT_NE(easy.monitor_map, nullptr);
                ASSERT_EQ(easy.monitor_map->engines.size(), screens.size());
                for (size_t i = 0; i < screens.size(); ++i) {
                    VemoVideoEngine* each = easy.monitor_map->engines[i];
                    const VemoVideoMode* mode = each->get_current_video_mode();
                    EXPECT_EQ(size_of(mode), screens[i].desktop.shown()) << "screen " << i;
                    if (mode != nullptr) {
                        EXPECT_EQ(mode->depth, pixel_bits(depths[i])) << "screen " << i;
                    }
                    EXPECT_NE(each->current_renderer, nullptr) << "screen " << i;
                }
            });
            EXPECT_EQ(error, -1);
            ++easy_windows;
        } else if (kind == 7) {
            // A full-screen easy display on the first screen, while the engine's own full-screen
            // window stays in its mode or sleeps (unlinked), wishing one of the sizes the engine
            // listed or the other program's: it switches to that size where the server offers
            // it, else it stays (its own engine lists the modes offered when it links). The
            // desktop is as it found it when it goes; a sleeping engine links again.
            const bool asleep = random() % 2 == 0;
            if (asleep) {
                engine->unlink();
                EXPECT_EQ(screens[0].desktop.shown(), at_link);
            }
            Size wish = size_of(&card->modes[random() % card->modes.size()]);
            if (random() % 2 == 0) wish = screens[0].odd[random() % screens[0].odd.size()];
            std::vector<VemoEasyDisplayVideoMode> wishes{
                {int16_t(wish.first), int16_t(wish.second), int16_t(pixel_bits(depths[0]))}};
            const Size before = screens[0].desktop.shown();
            const bool offered = screens[0].desktop.offers(wish.first, wish.second);
            const int error = error_id_of([&] {
                VemoEasyDisplay easy(nullptr, true, &wishes, vrc_EasyDisplayDefinitionZBuffer);
                ASSERT_NE(easy.video_engine, nullptr);
                const VemoVideoMode* mode = easy.video_engine->get_current_video_mode();
                EXPECT_EQ(size_of(mode), screens[0].desktop.shown());
                EXPECT_EQ(screens[0].desktop.shown(), offered ? wish : before);
                if (mode != nullptr) {
                    EXPECT_EQ(mode->depth, pixel_bits(depths[0]));
                }
                EXPECT_NE(easy.video_engine->current_renderer, nullptr);
                for (size_t i = 1; i < screens.size(); ++i)
                    EXPECT_EQ(screens[i].desktop.shown(), screens[i].expected) << "screen " << i;
            });
            EXPECT_EQ(error, -1);
            EXPECT_EQ(screens[0].desktop.shown(), before);
            if (asleep) {
                engine->link(card);
                screens[0].expected = at_link = screens[0].desktop.shown();
            }
            ++easy_full_screens;
        }
        EXPECT_EQ(size_of(engine->current_mode), screens[0].desktop.shown());
        size_t index = 0;
        for (VemoVideoCard& each : watcher.video_cards) {
            Screen& on = screens[index++];
            EXPECT_EQ(on.desktop.shown(), on.expected) << "screen " << index - 1;
            EXPECT_NE(on.desktop.shown(), std::make_pair(0, 0))
                << "the output of screen " << index - 1 << " is off";
            watcher.link(&each);
            EXPECT_EQ(size_of(watcher.current_mode), on.desktop.shown()) << "screen " << index - 1;
            std::vector<std::tuple<int, int, int>> listed;
            for (const VemoVideoMode& m : each.modes) {
                listed.emplace_back(m.width, m.height, int(m.refresh_rate));
                EXPECT_EQ(m.depth, pixel_bits(depths[index - 1])) << "screen " << index - 1;
            }
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(listed, on.desktop.offered_rates()) << "screen " << index - 1;
            if (watcher.current_mode != nullptr) {
                EXPECT_EQ(watcher.current_mode->depth, pixel_bits(depths[index - 1])) << "screen " << index - 1;
            }
        }
        watcher.unlink();
    }
    engine->unlink();
    EXPECT_EQ(screens[0].desktop.shown(), at_link);
    for (size_t i = 1; i < screens.size(); ++i) EXPECT_EQ(screens[i].desktop.shown(), screens[i].expected);
    std::printf("%d steps on %d X screens of depths", steps, screen_count);
    for (int depth : depths) std::printf(" %d", depth);
    std::printf(": %d switches, %d refused, %d links to another screen refused, %d windowed and %d full-screen "
                "easy displays\n",
                switched, refused, other_screen_links, easy_windows, easy_full_screens);
    delete window;
}

}  // namespace

TEST(X11RandomDesktop, TheEngineAgreesWithTheServerAfterEveryStep) {
    expect_on_dummy_xorg("/tmp/vemo-random-desktop-XXXXXX", R"("1024x768" "800x600" "640x480")",
                         [](Display* x) { drive_random_desktop(x, 1, 86, steps_to_run(60)); }, depths_of(1, 86));
}

// Two X screens; VEMO_DESKTOP_SCREENS=3 runs three.
TEST(X11RandomDesktop, OnSeveralScreensASwitchOnOneLeavesTheOthersAsTheyWere) {
    const char* text = std::getenv("VEMO_DESKTOP_SCREENS");
    const int count = text != nullptr && std::atoi(text) == 3 ? 3 : 2;
    std::vector<std::string> modes{R"("1024x768" "800x600" "640x480")", R"("800x600" "1024x768" "640x480")",
                                   R"("640x480" "1024x768" "800x600")"};
    modes.resize(size_t(count));
    expect_on_dummy_xorg("/tmp/vemo-random-desktop-XXXXXX", modes,
                         [&](Display* x) { drive_random_desktop(x, count, 8602, steps_to_run(60)); },
                         depths_of(count, 8602));
}
