// A random desktop under a full-screen window's engine: another program adds modes to the X
// server's output and takes them away and changes the resolution, while the engine links again,
// switches to its listed modes and back. After every step the engine agrees with the server,
// a switch the server refuses raises 15 and the program goes on, and the desktop ends at the
// mode of the last link. Xorg's dummy driver stands for a card whose modes change (Xvfb's output
// has only its start size); one X screen. Each full-screen change waits for the server, so the
// test command runs 60 steps (about ten seconds); VEMO_DESKTOP_STEPS sets more. The seed is fixed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Application/VemoFullscreenWindow.h"
#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/DummyXorgServer.h"
#include "OS/NewProcessCheck.h"
#include "OS/XRandRDesktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

namespace {

int steps_to_run() {
    const char* text = std::getenv("VEMO_DESKTOP_STEPS");
    const int steps = text != nullptr ? std::atoi(text) : 0;
    return steps > 0 ? steps : 60;
}

std::pair<int, int> size_of(const VemoVideoMode* mode) {
    return mode == nullptr ? std::make_pair(0, 0) : std::make_pair(int(mode->width), int(mode->height));
}

}  // namespace

TEST(X11RandomDesktop, TheEngineAgreesWithTheServerAfterEveryStep) {
    expect_on_dummy_xorg("/tmp/vemo-random-desktop-XXXXXX", R"("1024x768" "800x600" "640x480")", [](Display* x) {
        XRandRDesktop desktop(x);
        ASSERT_TRUE(desktop.has_output());
        ASSERT_TRUE(VemoLnxSDL::choose_video_driver("x11"));

        // Sizes the other program adds and takes away: some SDL found at its start, one new.
        const std::vector<std::pair<int, int>> odd{{704, 504}, {720, 540}};
        std::vector<RRMode> created;
        for (const auto& size : odd) {
            created.push_back(desktop.create(size.first, size.second));
            desktop.add(created.back());
        }

        auto* window = new VemoFullscreenWindow(nullptr, true);
        auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        VemoVideoCard* card = &engine->video_cards.front();
        engine->link(card);
        std::pair<int, int> at_link = desktop.shown();
        ASSERT_EQ(size_of(engine->current_mode), at_link);

        std::mt19937 random(86);
        const int steps = steps_to_run();
        int refused = 0, switched = 0;
        for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
            // Taking modes away and switching come twice as often as the other steps.
            static constexpr int kinds[] = {0, 1, 1, 2, 3, 3, 4, 5};
            const int kind = kinds[random() % 8];
            SCOPED_TRACE("step " + std::to_string(step) + " kind " + std::to_string(kind));
            const bool changed = (engine->flags & vrc_VideoEngineModeChanged) != 0;
            if (kind == 0) {
                // Another program offers a mode again.
                const size_t which = random() % created.size();
                bool offered = false;
                for (const auto& m : desktop.offered()) offered = offered || m.first == created[which];
                if (!offered) desktop.add(created[which]);
            } else if (kind == 1) {
                // Another program takes away a mode of its own that neither shows nor is the
                // way back (the driver's own modes stay).
                const size_t which = random() % created.size();
                bool offered = false;
                for (const auto& m : desktop.offered()) offered = offered || m.first == created[which];
                if (offered && odd[which] != desktop.shown() && odd[which] != at_link) desktop.remove(created[which]);
            } else if (kind == 2 && !changed) {
                // Another program changes the resolution; the engine links again and sees it.
                const auto offered = desktop.offered();
                const auto& m = offered[random() % offered.size()];
                if (m.second.first <= 1024 && m.second.second <= 768) desktop.resize(m.second.first, m.second.second);
                engine->unlink();
                engine->link(card);
                at_link = desktop.shown();
                EXPECT_EQ(size_of(engine->current_mode), at_link);
            } else if (kind == 3) {
                // A switch to a listed mode: taken when the server offers it, else 15.
                // Half of them to a mode the other program may have taken away.
                VemoVideoMode* mode = &card->modes[random() % card->modes.size()];
                if (random() % 2 == 0) {
                    const std::pair<int, int> size = odd[random() % odd.size()];
                    for (VemoVideoMode& m : card->modes)
                        if (size_of(&m) == size) mode = &m;
                }
                const std::pair<int, int> before = desktop.shown();
                VemoVideoMode* const current = engine->current_mode;
                const bool offered = desktop.offers(mode->width, mode->height);
                const int error = error_id_of([&] { engine->set_mode(mode); });
                if (offered) {
                    EXPECT_EQ(error, -1);
                    EXPECT_EQ(desktop.shown(), size_of(mode));
                    EXPECT_EQ(engine->current_mode, mode);
                    ++switched;
                } else if (mode != current) {
                    EXPECT_EQ(error, int(vrx_Err_OSError));
                    EXPECT_EQ(desktop.shown(), before);
                    EXPECT_EQ(engine->current_mode, current);
                    ++refused;
                }
            } else if (kind == 4) {
                engine->set_mode(nullptr);
                EXPECT_EQ(desktop.shown(), at_link);
                EXPECT_EQ(engine->current_mode, engine->initial_mode);
            } else if (kind == 5) {
                // Linked again: the way back first, then the mode in force.
                engine->unlink();
                EXPECT_EQ(desktop.shown(), at_link);
                engine->link(card);
                at_link = desktop.shown();
                EXPECT_EQ(size_of(engine->current_mode), at_link);
            }
            EXPECT_NE(desktop.shown(), std::make_pair(0, 0)) << "the output is off";
        }
        engine->unlink();
        EXPECT_EQ(desktop.shown(), at_link);
        std::printf("%d steps: %d switches, %d refused\n", steps, switched, refused);
        delete window;
    });
}
