// Linking, mode changes and full screen on fake displays (main 1024x768 at 0,0; a secondary
// display at 1024,0 with 800x600 and 1024x768 at 60 and 75 Hz), with full-screen windows made
// by SDL's dummy driver: message traces, the switches the displays saw, the window's geometry.
#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "Application/VemoFullscreenWindow.h"
#include "Application/VemoSingleWindow.h"
#include "Core/VemoMessageIds.h"
#include "ErrorIdOf.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "WindowFixtures.h"
#include "fakes/MessageRecorder.h"
#include "fakes/ScriptedListener.h"
#include "fakes/VemoFakeOffscreenBuffer.h"

namespace {

using Messages = std::vector<VemoLong>;
using Strings = std::vector<std::string>;

struct LinkTest : WindowTest {
    // A full-screen window with its engine, linked to the window but not to a card yet.
    void make(bool show_window = true) {
        window = new VemoFullscreenWindow(nullptr, show_window);
        engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        engine->addlistener(&recorder);
    }
    VemoVideoCard& card(size_t i) { return *std::next(engine->video_cards.begin(), std::ptrdiff_t(i)); }
    void select_software() {
        VemoRendererDef def = engine->renderer_defs.front();
        engine->select_renderer(&def, 0);
        log.clear();
    }
    static bool shown(VemoWindow* w) { return (SDL_GetWindowFlags(w->retarget->sdl_window()) & SDL_WINDOW_SHOWN) != 0; }
    static void geometry(VemoWindow* w, int& x, int& y, int& width, int& height) {
        SDL_GetWindowPosition(w->retarget->sdl_window(), &x, &y);
        SDL_GetWindowSize(w->retarget->sdl_window(), &width, &height);
    }

    VemoFullscreenWindow* window = nullptr;  // deleted by the fixture, with its engine
    VemoLnxVideoEngine* engine = nullptr;
    Messages log;
    MessageRecorder recorder{&log};
};

TEST_F(LinkTest, LinkingBroadcastsOnceAndRelinkingTheSameCardDoesNothing) {
    make();
    engine->link(&card(0));
    EXPECT_EQ(log, (Messages{vrsg_VideoEngineLinked}));
    EXPECT_EQ(engine->flags, vrc_VideoEngineLinked);
    EXPECT_EQ(engine->linked_card, &card(0));
    EXPECT_EQ(engine->get_current_video_mode(), &card(0).modes[0]);
    EXPECT_EQ(engine->initial_mode, engine->current_mode);
    EXPECT_FALSE(engine->renderer_defs.empty());
    EXPECT_TRUE(engine->in_full_screen);
    EXPECT_EQ(VemoLnxHideMBar::count, 1);

    log.clear();
    engine->link(&card(0));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(VemoLnxHideMBar::count, 1);

    // Another card: unlinked first (the renderer deselected), then linked; no menu bar hidden
    // for the secondary display.
    engine->link(&card(1));
    EXPECT_EQ(log, (Messages{vrsg_VideoEngineUnlinked, vrsg_RendererSelected, vrsg_VideoEngineLinked}));
    EXPECT_EQ(engine->linked_card, &card(1));
    EXPECT_FALSE(engine->in_full_screen);
    EXPECT_EQ(VemoLnxHideMBar::count, 0);
}

TEST_F(LinkTest, AModeNotListedLeavesTheEngineUnlinked) {
    make();
    // A mode in force the engine cannot list (pixels of 8 bytes): a link reads the display's
    // modes again and lists any other mode in force.
    displays.displays[1].current = VemoFakeDisplays::mode(640, 480, 8);
    EXPECT_EQ(error_id_of([&] { engine->link(&card(1)); }), vrx_Err_CantFindCurrentVideoMode);
    EXPECT_EQ(engine->flags, 0);
    EXPECT_EQ(engine->linked_card, nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(window->sleeping);
}

TEST_F(LinkTest, SetModeNeedsALinkAndAFullScreenWindow) {
    make();
    EXPECT_EQ(error_id_of([&] { engine->set_mode(&card(1).modes[1]); }), vrx_Err_NoVideoCardLinked);
    EXPECT_EQ(error_id_of([&] { engine->get_current_video_mode(); }), vrx_Err_NoVideoCardLinked);

    VemoSingleWindow single(nullptr, true, false);
    auto* other = new VemoLnxVideoEngine(&single, vrx_Engine_Platform);
    other->link(&other->video_cards.front());
    EXPECT_FALSE(other->in_full_screen);  // only a full-screen window takes the display
    EXPECT_EQ(error_id_of([&] { other->set_mode(other->current_mode); }), vrx_Err_CantChangeVideoMode);
    EXPECT_EQ(error_id_of([&] { other->set_mode(nullptr); }), vrx_Err_CantChangeVideoMode);
    EXPECT_TRUE(displays.switches.empty());
}

TEST_F(LinkTest, ChangingModeDeselectsSwitchesOnceAndEmptiesEveryDisplaysDefinitions) {
    make();
    // Another engine's definitions for the main display are in the cache.
    VemoLnxVideoEngine neighbour(nullptr, vrx_Engine_Platform);
    neighbour.link(&neighbour.video_cards.front());
    engine->link(&card(1));
    ASSERT_EQ(VemoLnxVideoEngine::renderer_map.size(), 2u);
    select_software();

    engine->set_mode(&card(1).modes[0]);  // the mode in force: nothing
    EXPECT_TRUE(log.empty());
    EXPECT_NE(engine->current_renderer, nullptr);

    engine->set_mode(&card(1).modes[2]);
    EXPECT_EQ(log, (Messages{vrsg_RendererSelected, vrsg_VideoModeChanging, vrsg_VideoModeChanged}));
    EXPECT_EQ(displays.switches, (Strings{"1:1024x768@75"}));
    EXPECT_EQ(engine->flags, vrc_VideoEngineLinked | vrc_VideoEngineModeChanged);
    EXPECT_EQ(engine->current_mode, &card(1).modes[2]);
    EXPECT_EQ(engine->current_renderer, nullptr);
    ASSERT_EQ(VemoLnxVideoEngine::renderer_map.size(), 1u);
    EXPECT_EQ(VemoLnxVideoEngine::renderer_map.begin()->first.device.index, 1);
    VemoRect bounds{};
    engine->get_bounds(bounds);
    EXPECT_EQ(bounds.right, 1024 + 1024);
    EXPECT_EQ(bounds.bottom, 768);

    // Back to the mode of link time through null: the desktop's mode again.
    log.clear();
    engine->set_mode(nullptr);
    EXPECT_EQ(log, (Messages{vrsg_RendererSelected, vrsg_VideoModeChanging, vrsg_VideoModeChanged}));
    EXPECT_EQ(displays.switches, (Strings{"1:1024x768@75", "1:desktop"}));
    EXPECT_EQ(engine->flags, vrc_VideoEngineLinked);
    EXPECT_EQ(engine->current_mode, engine->initial_mode);

    // Null while the initial mode is in force still goes through.
    log.clear();
    engine->set_mode(nullptr);
    EXPECT_EQ(log, (Messages{vrsg_RendererSelected, vrsg_VideoModeChanging, vrsg_VideoModeChanged}));
    EXPECT_EQ(displays.switches.size(), 3u);
}

TEST_F(LinkTest, UnlinkingAfterAModeChangeSwitchesBackBeforeItLetsGo) {
    make();
    engine->link(&card(1));
    engine->set_mode(&card(1).modes[1]);
    select_software();
    engine->unlink();
    EXPECT_EQ(log, (Messages{vrsg_VideoEngineUnlinked, vrsg_RendererSelected, vrsg_VideoModeChanging,
                             vrsg_VideoModeChanged, vrsg_RendererSelected}));
    EXPECT_EQ(displays.switches, (Strings{"1:1024x768@60", "1:desktop"}));
    EXPECT_EQ(engine->flags, 0);
    EXPECT_EQ(engine->current_renderer, nullptr);
    EXPECT_EQ(engine->linked_card, nullptr);
    EXPECT_TRUE(engine->renderer_defs.empty());
    log.clear();
    engine->unlink();  // not linked: nothing
    EXPECT_TRUE(log.empty());
}

TEST_F(LinkTest, UnlinkingDeletesTheBuffers) {
    make();
    engine->link(&card(0));
    auto* buffer = engine->create_offscreen_buffer(4, 4, vrx_Offscreen32);
    Messages buffer_log;
    MessageRecorder port(&buffer_log);
    buffer->addlistener(&port);
    engine->unlink();
    EXPECT_EQ(buffer_log, (Messages{vrsg_OffscreenBufferDeleted}));
    EXPECT_TRUE(engine->offscreen_buffers.empty());
}

TEST_F(LinkTest, ARefusedSwitchRaises15AndLeavesTheModeWithoutARenderer) {
    make();
    engine->link(&card(1));
    select_software();
    displays.fail_switch = true;
    try {
        engine->set_mode(&card(1).modes[1]);
        ADD_FAILURE() << "no error";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_OSError);
        EXPECT_EQ(e.result_code, -1);
    }
    EXPECT_EQ(log, (Messages{vrsg_RendererSelected, vrsg_VideoModeChanging}));
    EXPECT_EQ(engine->current_mode, &card(1).modes[0]);
    EXPECT_EQ(engine->flags, vrc_VideoEngineLinked);
    EXPECT_EQ(engine->current_renderer, nullptr);
    displays.fail_switch = false;
}

// The way back to the link's mode may fail while the engine lets go of its card: the unlinking
// still completes (no link, no mode, no renderer, no definitions, no buffers), and only then is
// the failure reported, since the display stays in the mode the engine gave it.
TEST_F(LinkTest, AFailedSwitchBackWhileUnlinkingIsReportedOnceTheEngineHasLetGo) {
    make();
    engine->link(&card(1));
    engine->set_mode(&card(1).modes[1]);
    select_software();
    engine->create_offscreen_buffer(4, 4, vrx_Offscreen32);
    displays.fail_switch = true;
    try {
        engine->unlink();
        ADD_FAILURE() << "no error";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_OSError);
        EXPECT_EQ(e.result_code, -1);
    }
    displays.fail_switch = false;
    EXPECT_EQ(log, (Messages{vrsg_VideoEngineUnlinked, vrsg_RendererSelected, vrsg_VideoModeChanging,
                             vrsg_RendererSelected}));
    EXPECT_EQ(engine->flags, 0);
    EXPECT_EQ(engine->linked_card, nullptr);
    EXPECT_EQ(engine->current_mode, nullptr);
    EXPECT_EQ(engine->initial_mode, nullptr);
    EXPECT_EQ(engine->current_renderer, nullptr);
    EXPECT_TRUE(engine->renderer_defs.empty());
    EXPECT_TRUE(engine->offscreen_buffers.empty());
    EXPECT_EQ(error_id_of([&] { engine->get_current_video_mode(); }), vrx_Err_NoVideoCardLinked);
    EXPECT_EQ(displays.switches, (Strings{"1:1024x768@60"}));

    // Let go for good: a second unlinking does nothing, and a new link starts afresh.
    log.clear();
    engine->unlink();
    EXPECT_TRUE(log.empty());
    engine->link(&card(1));
    EXPECT_EQ(engine->flags, vrc_VideoEngineLinked);
    EXPECT_EQ(engine->current_mode, engine->initial_mode);
    EXPECT_FALSE(engine->renderer_defs.empty());
}

// A listener told of the renderer's going after the failed switch back deletes the window, and
// the engine with it: the failure still reaches the caller, and nothing dead is touched.
TEST_F(LinkTest, AFailedSwitchBackIsReportedWhenAListenerDeletesTheEngineAfterIt) {
    make();
    engine->link(&card(1));
    engine->set_mode(&card(1).modes[1]);
    struct DeleteAfterModeChanging : VemoListener {
        void listen_to_message(VemoLong message, void*) override {
            if (message == vrsg_VideoModeChanging) changing = true;
            if (message == vrsg_RendererSelected && changing && window != nullptr) {
                VemoWindow* const w = window;
                window = nullptr;
                delete w;
            }
        }
        VemoWindow* window = nullptr;
        bool changing = false;
    } deleter;
    deleter.window = window;
    engine->addlistener(&deleter);
    displays.fail_switch = true;
    EXPECT_EQ(error_id_of([&] { engine->unlink(); }), vrx_Err_OSError);
    displays.fail_switch = false;
    EXPECT_EQ(deleter.window, nullptr);
    EXPECT_TRUE(VemoWindow::window_list.empty());
    window = nullptr;
    engine = nullptr;
}

TEST_F(LinkTest, BoundsAreTheCardsOriginAndTheModesSize) {
    make();
    VemoRect bounds{1, 1, 1, 1};
    engine->get_bounds(bounds);
    EXPECT_EQ(bounds.left | bounds.top | bounds.right | bounds.bottom, 0);
    engine->link(&card(1));
    engine->get_bounds(bounds);
    EXPECT_EQ(bounds.left, 1024);
    EXPECT_EQ(bounds.top, 0);
    EXPECT_EQ(bounds.right, 1824);
    EXPECT_EQ(bounds.bottom, 600);
}

TEST_F(LinkTest, TwoFullScreenEnginesOnTheMainDisplayHideTheMenuBarUntilBothLetGo) {
    make();
    auto* second_window = new VemoFullscreenWindow(nullptr, true);
    auto* second = new VemoLnxVideoEngine(second_window, vrx_Engine_Platform);
    second_window->link_video_engine(second);
    engine->link(&card(0));
    second->link(&second->video_cards.front());
    EXPECT_EQ(VemoLnxHideMBar::count, 2);  // hidden by the first, counted by the second
    engine->unlink();
    EXPECT_EQ(VemoLnxHideMBar::count, 1);  // still hidden
    second->unlink();
    EXPECT_EQ(VemoLnxHideMBar::count, 0);

    // Quietly linked, the menu bar stays.
    second->link_quiet(&second->video_cards.front());
    EXPECT_EQ(VemoLnxHideMBar::count, 0);
    EXPECT_FALSE(second->in_full_screen);
    EXPECT_EQ(second->flags, vrc_VideoEngineLinked);
}

TEST_F(LinkTest, AFullScreenWindowSleepsHiddenUntilItsEngineLinksThenCoversTheCard) {
    make(false);
    EXPECT_EQ(window->get_style(), vrx_WindowFullscreen);
    EXPECT_TRUE(window->sleeping);
    window->show();
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(shown(window));  // asleep: only the wish is kept
    int x, y, w, h;
    geometry(window, x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(SDL_GetWindowFlags(window->retarget->sdl_window()) & SDL_WINDOW_BORDERLESS, SDL_WINDOW_BORDERLESS);

    Messages window_log;
    MessageRecorder viewport(&window_log);
    window->addlistener(&viewport);
    engine->link(&card(1));
    EXPECT_FALSE(window->sleeping);
    EXPECT_TRUE(shown(window));
    EXPECT_TRUE(window->is_active());
    geometry(window, x, y, w, h);
    EXPECT_EQ(x, 1024);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(window->left, 1024);
    EXPECT_EQ(window->width, 800);
    EXPECT_EQ(window_log, (Messages{vrsg_WindowBoundsChanged}));
    EXPECT_EQ(displays.takes, (Strings{"1 desktop"}));

    // A second engine is ignored.
    auto* other = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
    window->link_video_engine(other);
    EXPECT_EQ(window->engine_links.size(), 1u);

    // A mode change re-sizes the window and covers the display exclusively.
    window_log.clear();
    engine->set_mode(&card(1).modes[1]);
    geometry(window, x, y, w, h);
    EXPECT_EQ(x, 1024);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_EQ(window->height, 768);
    EXPECT_EQ(std::count(window_log.begin(), window_log.end(), vrsg_WindowBoundsChanged), 1);
    EXPECT_EQ(displays.takes, (Strings{"1 desktop", "1 exclusive"}));

    // Unlinked, it sleeps: hidden, out of full screen, the visible wish kept.
    engine->unlink();
    EXPECT_TRUE(window->sleeping);
    EXPECT_FALSE(shown(window));
    EXPECT_TRUE(window->visible);
    EXPECT_FALSE(window->is_active());
    EXPECT_EQ(displays.takes.back(), "leave");
}

TEST_F(LinkTest, AWindowHiddenBeforeTheLinkIsPlacedAndStaysHidden) {
    make(true);
    window->hide();
    EXPECT_FALSE(window->visible);
    engine->link(&card(0));
    EXPECT_FALSE(window->sleeping);
    EXPECT_FALSE(shown(window));
    int x, y, w, h;
    geometry(window, x, y, w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    EXPECT_TRUE(displays.takes.empty());
    window->show();  // awake now: shown at once
    EXPECT_TRUE(shown(window));
}

TEST_F(LinkTest, AnEngineLinkedBeforeTheWindowFollowsItWakesTheWindowAtOnce) {
    window = new VemoFullscreenWindow(nullptr, true);
    engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
    engine->link(&card(0));
    EXPECT_TRUE(window->sleeping);  // not its engine yet
    window->link_video_engine(engine);
    EXPECT_FALSE(window->sleeping);
    EXPECT_TRUE(shown(window));
    window->unlink_video_engine(engine);
    EXPECT_TRUE(window->sleeping);
    EXPECT_FALSE(shown(window));
}

TEST_F(LinkTest, DeletingAWindowInAModeOfItsOwnGivesTheDisplayBack) {
    make();
    engine->link(&card(1));
    engine->set_mode(&card(1).modes[2]);
    delete window;
    EXPECT_EQ(displays.switches, (Strings{"1:1024x768@75", "1:desktop"}));
    EXPECT_EQ(VemoLnxHideMBar::count, 0);
}

// A display the window cannot stand on (another X screen's, or one mirroring an earlier
// display): the full-screen window's engine refuses the link with 15 and keeps the link it had,
// switching nothing; an engine without a window links there; a full-screen window that follows
// such an engine stays hidden and covers no display.
TEST_F(LinkTest, ALinkToADisplayTheWindowCannotStandOnIsRefusedAndTheLinkBeforeStays) {
    displays.unholdable = {1};
    make();
    engine->link(&card(0));
    log.clear();
    EXPECT_EQ(error_id_of([&] { engine->link(&card(1)); }), vrx_Err_OSError);
    EXPECT_EQ(engine->linked_card, &card(0));
    EXPECT_EQ(engine->current_mode, &card(0).modes[0]);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(shown(window));
    EXPECT_EQ(displays.takes, (Strings{"0 desktop"}));
    EXPECT_TRUE(displays.switches.empty());
    engine->unlink();
    EXPECT_EQ(error_id_of([&] { engine->link(&card(1)); }), vrx_Err_OSError);
    EXPECT_EQ(engine->flags, 0);
    EXPECT_TRUE(window->sleeping);

    VemoLnxVideoEngine loose(nullptr, vrx_Engine_Platform);
    loose.link(&*std::next(loose.video_cards.begin()));
    auto* follower = new VemoFullscreenWindow(nullptr, true);
    displays.takes.clear();
    follower->link_video_engine(&loose);
    EXPECT_FALSE(follower->sleeping);
    EXPECT_FALSE(shown(follower));
    EXPECT_TRUE(displays.takes.empty());
    delete follower;
}

// Program code a full-screen window calls deletes it: a bounds listener as it wakes or takes a
// mode's size, a listener of its renderer's change as it shows an engine, a listener of its
// target's deletion as it lets go of the engine. The window touches nothing of itself after.
TEST_F(LinkTest, AWindowThatProgramCodeItCalledDeletedTouchesNothingOfItself) {
    enum Step { Wake, NewSize, Show, LetGo };
    struct Case {
        const char* name;
        Step step;
        VemoLong deleting_on;  // the message at which the listener deletes the window
    } cases[] = {
        {"waking at the link", Wake, vrsg_WindowBoundsChanged},
        {"a mode's new size", NewSize, vrsg_WindowBoundsChanged},
        {"showing an engine", Show, vrsg_WindowRendererChanged},
        {"letting go of an engine", LetGo, vrsg_RenderTargetDeleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int deletions = 0;
        ScriptedListener deleter("deleter");
        deleter.on_message = [&](VemoLong message, void*) {
            if (message != c.deleting_on || window == nullptr) return;
            ++deletions;
            delete std::exchange(window, nullptr);
            engine = nullptr;  // it went with its window
        };
        VemoFullscreenWindow* const dying = window = new VemoFullscreenWindow(nullptr, true);
        engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        switch (c.step) {
            case Wake:
                window->link_video_engine(engine);
                window->addlistener(&deleter);
                engine->link(&card(0));
                break;
            case NewSize:
                window->link_video_engine(engine);
                engine->link(&card(1));
                window->addlistener(&deleter);
                engine->set_mode(&card(1).modes[1]);
                break;
            case Show:
                engine->link(&card(0));
                window->addlistener(&deleter);
                window->link_video_engine(engine);
                break;
            case LetGo: {
                window->link_video_engine(engine);
                engine->link(&card(0));
                select_software();
                VemoRenderTarget* const target = window->engine_links.front().render_target;
                ASSERT_NE(target, nullptr);
                target->addlistener(&deleter);
                target->removelistener(window);
                target->addlistener(window);
                window->unlink_video_engine(engine);
                break;
            }
        }
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(std::count(VemoWindow::window_list.begin(), VemoWindow::window_list.end(), dying), 0);
        EXPECT_EQ(VemoLnxHideMBar::count, 0);
        EXPECT_TRUE(deleter.broadcasters.empty());
    }
}

}  // namespace
