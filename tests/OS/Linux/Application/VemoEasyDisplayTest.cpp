// The easy display on fake monitors under SDL's dummy driver: the windowed set-up over every
// monitor, the full-screen set-up with its mode wishes and the renderer choice; and once under
// a real X server.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "Application/VemoEasyDisplay.h"
#include "Application/VemoFullscreenWindow.h"
#include "Application/VemoMonitorMap.h"
#include "Application/VemoSingleWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Renderers/VemoGLRenderer.h"
#include "Graphics/Renderers/VemoVRXRenderer.h"
#include "OS/Linux/Engines/VemoLnxVideoEngine.h"
#include "OS/Linux/Graphics/Renderers/VemoLnxGLRtgRenderer.h"
#include "WindowFixtures.h"
#include "fakes/ScriptedListener.h"

namespace {

using Fake = VemoFakeDisplays;
using Wishes = std::vector<VemoEasyDisplayVideoMode>;

// Adds to the window fixture a way to replace its fake monitors and to reach an engine's card by
// its position.
class EasyDisplayTest : public WindowTest {
protected:
    // Replaces the fixture's monitors.
    void only(std::vector<Fake::Display> list) { displays.displays = std::move(list); }

    // std::next walks from begin(), so this works whatever container video_cards is; index must be
    // below the number of cards, or the result is undefined.
    static VemoVideoCard& card(VemoVideoEngine& engine, size_t index) {
        return *std::next(engine.video_cards.begin(), std::ptrdiff_t(index));
    }
};

TEST_F(EasyDisplayTest, WindowedOnTwoMonitorsMakesOneHiddenWindowWithTwoLinkedEnginesAndTargets) {
    RecordingParent parent;
    // Made with new so that deleting it at the end can be checked against the global window list
    // and the parent's supervisors.
    auto* easy = new VemoEasyDisplay(&parent, false, nullptr, vrc_EasyDisplayDefinitionZBuffer);
    EXPECT_FALSE(easy->fullscreen);
    EXPECT_EQ(easy->video_engine, nullptr);
    ASSERT_EQ(VemoWindow::window_list.size(), 1u);
    // A null cast result stops the test here rather than dereferencing a window of the wrong kind.
    auto* window = dynamic_cast<VemoSingleWindow*>(easy->window);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(VemoWindow::window_list.front(), window);
    EXPECT_EQ(easy->supervisor_list.front(), window);
    EXPECT_FALSE(window->visible);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl(*window)) & SDL_WINDOW_SHOWN);
    EXPECT_EQ(window->width, 600);
    EXPECT_EQ(window->height, 400);
    EXPECT_EQ(window->left, 40);
    EXPECT_EQ(window->top, 80);
    EXPECT_FALSE(window->retarget->menus.empty());  // the default menus

    ASSERT_NE(easy->monitor_map, nullptr);
    const std::vector<VemoVideoEngine*>& engines = easy->monitor_map->engines;
    ASSERT_EQ(engines.size(), 2u);
    ASSERT_EQ(window->engine_links.size(), 2u);
    // Links and engines are walked together: the i-th link must belong to the i-th engine, so
    // their order matters as well as their count.
    auto link = window->engine_links.begin();
    for (size_t i = 0; i < engines.size(); ++i, ++link) {
        SCOPED_TRACE(i);
        VemoVideoEngine* engine = engines[i];
        EXPECT_EQ(engine->engine_id, vrx_Engine_Platform);
        EXPECT_EQ(engine->master_window, window);
        EXPECT_EQ(engine->flags & vrc_VideoEngineLinked, vrc_VideoEngineLinked);
        // Engine i is linked to card i, so each monitor gets its own engine in card order.
        EXPECT_EQ(static_cast<VemoLnxVideoEngine*>(engine)->linked_card, &card(*engine, i));
        EXPECT_EQ(link->video_engine, engine);
        // No OpenGL: the software renderer, with its own depth request.
        auto* renderer = dynamic_cast<VemoVRXRenderer*>(engine->current_renderer);
        ASSERT_NE(renderer, nullptr);
        EXPECT_TRUE(renderer->zbuffer_wanted);
        EXPECT_EQ(link->renderer, renderer);
        EXPECT_NE(link->render_target, nullptr);
    }
    // The engine that only counted the cards is gone; the render targets are engines too.
    size_t video_engines = 0;
    // attached_engines also holds the render targets, so only the members that cast to
    // VemoVideoEngine are counted; exactly two means no third video engine is left behind.
    for (VemoEngine* e : window->attached_engines)
        video_engines += dynamic_cast<VemoVideoEngine*>(e) != nullptr;
    EXPECT_EQ(video_engines, 2u);

    // Deleting the display must take its window out of the global list and remove it from the
    // parent's supervisors.
    delete easy;
    EXPECT_TRUE(VemoWindow::window_list.empty());
    EXPECT_TRUE(parent.supervisor_list.empty());
}

// The window may die first, closed by the user: its engines go with it, and the easy display
// deletes nothing twice.
TEST_F(EasyDisplayTest, AWindowDeletedFirstTakesItsEnginesAndTheDisplayForgetsThem) {
    for (const bool fullscreen : {false, true}) {
        SCOPED_TRACE(fullscreen);
        auto* easy = new VemoEasyDisplay(nullptr, fullscreen, nullptr, vrc_EasyDisplayDefinitionZBuffer);
        ASSERT_NE(easy->window, nullptr);
        // The window is deleted on its own; the display must then find both its window and
        // video_engine pointers cleared.
        delete easy->window;
        EXPECT_EQ(easy->window, nullptr);
        EXPECT_EQ(easy->video_engine, nullptr);
        // Only the windowed set-up has a monitor map; in full screen monitor_map is null, so it is
        // not read there.
        if (!fullscreen) {
            EXPECT_TRUE(easy->monitor_map->engines.empty());
        }
        EXPECT_TRUE(easy->supervisor_list.empty());
        delete easy;
        EXPECT_TRUE(VemoWindow::window_list.empty());
    }
}

// The first engine's deletion message closes the window, which takes the other engine with it
// while the display is deleting its engines: each engine goes once.
TEST_F(EasyDisplayTest, AnEngineWhoseDeletionClosesTheWindowLeavesEachEngineDeletedOnce) {
    auto* easy = new VemoEasyDisplay(nullptr, false, nullptr, vrc_EasyDisplayDefinitionZBuffer);
    ASSERT_EQ(easy->monitor_map->engines.size(), 2u);
    ScriptedListener closer("closer"), other("other");
    int other_deletions = 0;
    // Deletes the window at the first engine's deletion message; the null check keeps it from
    // deleting the window a second time.
    closer.on_message = [&](VemoLong message, void*) {
        if (message == vrsg_VideoEngineDeleted && easy->window != nullptr) delete easy->window;
    };
    // Counts the second engine's deletion messages; more than one would mean it was deleted both
    // through the window and by the display.
    other.on_message = [&](VemoLong message, void*) { other_deletions += message == vrsg_EngineDeleted; };
    easy->monitor_map->engines[0]->addlistener(&closer);
    easy->monitor_map->engines[1]->addlistener(&other);
    delete easy;
    EXPECT_EQ(other_deletions, 1);
    EXPECT_TRUE(VemoWindow::window_list.empty());
    // Empty broadcaster lists show that each engine detached itself from its listener before
    // going.
    EXPECT_TRUE(closer.broadcasters.empty());
    EXPECT_TRUE(other.broadcasters.empty());
}

TEST_F(EasyDisplayTest, ZBufferBitsOtherThan0xFFFFGoToTheRendererAsGiven) {
    struct Case {
        uint16_t zbuffer;
        bool wanted;
    };
    // Zero asks for no depth buffer; 8 and the default constant both set zbuffer_wanted on every
    // engine's software renderer.
    for (const Case c : {Case{0, false}, Case{8, true}, Case{vrc_EasyDisplayDefinitionZBuffer, true}}) {
        SCOPED_TRACE(c.zbuffer);
        // On the stack, so each case's display and windows are gone before the next case starts.
        VemoEasyDisplay easy(nullptr, false, nullptr, c.zbuffer);
        for (VemoVideoEngine* engine : easy.monitor_map->engines) {
            auto* renderer = dynamic_cast<VemoVRXRenderer*>(engine->current_renderer);
            ASSERT_NE(renderer, nullptr);
            EXPECT_EQ(renderer->zbuffer_wanted, c.wanted);
        }
    }
}

TEST_F(EasyDisplayTest, TheChoiceTakesTheLastAcceleratedDefinitionElseTheFirst) {
    struct Case {
        const char* name;
        std::vector<VemoLnxGLImplementation> gl;
        uint16_t zbuffer;
        bool software;    // the first definition, "Vemorix"
        uint16_t depths;  // asked of an OpenGL renderer
    };
    // The first case's second implementation is not accelerated, so the last accelerated one, with
    // depths {16, 32}, wins. With the default constant, its own depths set zbuffer_flags. In the
    // second case the asked value 4 is passed through unchanged. The third case has no accelerated
    // implementation, so the software definition is chosen.
    const Case cases[] = {
        {"two accelerated, own depths",
         {VemoFakeGLProbe::gl(true, {16}), VemoFakeGLProbe::gl(false, {24}),
          VemoFakeGLProbe::gl(true, {16, 32})},
         vrc_EasyDisplayDefinitionZBuffer,
         false,
         2 | 8},
        {"one accelerated, depths asked", {VemoFakeGLProbe::gl(true, {16, 24})}, 4, false, 4},
        {"none accelerated", {VemoFakeGLProbe::gl(false, {24})}, vrc_EasyDisplayDefinitionZBuffer, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // renderer_map is static; clearing it keeps the previous case's definitions from being
        // reused for this case's probe list.
        VemoLnxVideoEngine::renderer_map.clear();
        probe.list = c.gl;
        // An engine of no window: the choice alone, with no target to build.
        VemoLnxVideoEngine engine(nullptr, vrx_Engine_Platform);
        // The engine is linked to its first card first; the unlinked engine below shows that
        // nothing is chosen without a link.
        engine.link(&engine.video_cards.front());
        VemoEasyDisplay::choose_renderer(&engine, c.zbuffer);
        ASSERT_NE(engine.current_renderer, nullptr);
        if (c.software) {
            EXPECT_NE(dynamic_cast<VemoVRXRenderer*>(engine.current_renderer), nullptr);
        } else {
            // Both accelerated definitions carry the accelerated id; their depths tell them apart.
            auto* gl = dynamic_cast<VemoGLRenderer*>(engine.current_renderer);
            ASSERT_NE(gl, nullptr);
            EXPECT_EQ(gl->retarget->renderer_id, 1u);
            EXPECT_EQ(gl->zbuffer_flags, c.depths);
        }
    }
    // No definition: nothing is selected.
    VemoLnxVideoEngine unlinked(nullptr, vrx_Engine_Platform);
    VemoEasyDisplay::choose_renderer(&unlinked, vrc_EasyDisplayDefinitionZBuffer);
    EXPECT_EQ(unlinked.current_renderer, nullptr);
}

TEST_F(EasyDisplayTest, FullScreenSwitchesToAWishedModeAtTheRefreshRateInForceElseAtAnyRate) {
    struct Case {
        const char* name;
        std::vector<VemoLnxDisplayMode> modes;  // the first is in force
        Wishes wishes;
        std::vector<std::string> switches;
    };
    // Width, height, bytes per pixel and refresh rate. Wishes are in bits, so 4 bytes matches a
    // 32-bit wish and 2 bytes matches a 16-bit one.
    const auto m = [](int32_t w, int32_t h, int32_t bytes, int32_t rate) {
        return Fake::mode(w, h, bytes, rate);
    };
    // First case: the mode in force runs at 60. The 640x480 mode is at 75 and is passed over in
    // the first pass, so 800x600 at 60 is chosen. Second case: the card lists 800x600 before
    // 640x480, so it wins even though it was wished second. Third case: nothing matches at 60, so
    // the second pass takes the first match at any rate, 75 before 85.
    const Case cases[] = {
        {"first pass: the rate in force beats an earlier mode at another rate",
         {m(1024, 768, 4, 60), m(640, 480, 2, 75), m(800, 600, 4, 60)},
         {{640, 480, 16}, {800, 600, 32}},
         {"0:800x600@60"}},
        {"first pass: card order over wish order",
         {m(1024, 768, 4, 60), m(800, 600, 4, 60), m(640, 480, 2, 60)},
         {{640, 480, 16}, {800, 600, 32}},
         {"0:800x600@60"}},
        {"second pass: found only at another rate",
         {m(1024, 768, 4, 60), m(800, 600, 4, 75), m(800, 600, 4, 85)},
         {{640, 480, 16}, {800, 600, 32}},
         {"0:800x600@75"}},
        {"depth counts", {m(1024, 768, 4, 60), m(800, 600, 2, 60)}, {{800, 600, 32}}, {}},
        {"nothing matches", {m(1024, 768, 4, 60), m(800, 600, 4, 60)}, {{320, 200, 8}}, {}},
        {"no wishes", {m(1024, 768, 4, 60), m(800, 600, 4, 60)}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A single monitor, 0, whose first mode is the one in force.
        only({});
        // displays lives across iterations, so switches left over from the previous case are
        // cleared.
        displays.switches.clear();
        displays.add(0, 0, true, c.modes);
        Wishes wishes = c.wishes;
        VemoEasyDisplay easy(nullptr, true, &wishes, vrc_EasyDisplayDefinitionZBuffer);
        EXPECT_EQ(displays.switches, c.switches);
        ASSERT_NE(easy.video_engine, nullptr);
        // The mode-changed flag is set exactly when a switch was recorded.
        EXPECT_EQ(bool(easy.video_engine->flags & vrc_VideoEngineModeChanged), !c.switches.empty());
        EXPECT_NE(dynamic_cast<VemoVRXRenderer*>(easy.video_engine->current_renderer), nullptr);
    }
}

TEST_F(EasyDisplayTest, FullScreenLinksTheMainMonitorInAnAwakeHiddenWindow) {
    // The fixture's second monitor is not the main one; list it first.
    std::swap(displays.displays[0], displays.displays[1]);
    RecordingParent parent;
    auto* easy = new VemoEasyDisplay(&parent, true, nullptr, vrc_EasyDisplayDefinitionZBuffer);
    EXPECT_TRUE(easy->fullscreen);
    EXPECT_EQ(easy->monitor_map, nullptr);
    auto* window = dynamic_cast<VemoFullscreenWindow*>(easy->window);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(VemoWindow::window_list.size(), 1u);
    auto* engine = static_cast<VemoLnxVideoEngine*>(easy->video_engine);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->master_window, window);
    EXPECT_EQ(engine->linked_card, &card(*engine, 1));
    EXPECT_NE(engine->linked_card->flags & vrc_VideoCardMain, 0);
    // Awake but not visible.
    EXPECT_FALSE(window->sleeping);
    EXPECT_FALSE(window->visible);
    EXPECT_TRUE(displays.switches.empty());  // no wishes, no switch
    ASSERT_EQ(window->engine_links.size(), 1u);
    EXPECT_EQ(window->engine_links.front().video_engine, engine);
    EXPECT_NE(window->engine_links.front().render_target, nullptr);
    delete easy;
    EXPECT_TRUE(VemoWindow::window_list.empty());
}

TEST_F(EasyDisplayTest, WithoutAMainMonitorTheFirstCardIsLinked) {
    for (Fake::Display& d : displays.displays) d.info.main = false;
    // With no monitor flagged as main, card 0 is the fallback.
    VemoEasyDisplay easy(nullptr, true, nullptr, 0);
    auto* engine = static_cast<VemoLnxVideoEngine*>(easy.video_engine);
    EXPECT_EQ(engine->linked_card, &card(*engine, 0));
}

TEST_F(EasyDisplayTest, AModeChangeStaysUntilTheDisplayIsDeleted) {
    only({});
    displays.add(0, 0, true, {Fake::mode(1024, 768, 4, 60), Fake::mode(800, 600, 4, 60)});
    Wishes wishes{{800, 600, 32}};
    auto* easy = new VemoEasyDisplay(nullptr, true, &wishes, vrc_EasyDisplayDefinitionZBuffer);
    EXPECT_EQ(displays.switches, (std::vector<std::string>{"0:800x600@60"}));
    delete easy;
    // Deleting the display puts the monitor back to its desktop mode, so the switch back is
    // recorded after the wished mode.
    EXPECT_EQ(displays.switches, (std::vector<std::string>{"0:800x600@60", "0:desktop"}));
}

TEST_F(EasyDisplayTest, AFailingSetUpRaisesAndLeavesNoWindowOrEngine) {
    struct Case {
        const char* name;
        bool fullscreen;
        int32_t fail_current_of;
        bool no_displays;
        int error;
    };
    // fail_current_of names the monitor whose current-mode query fails, and -1 names none. The
    // windowed set-up queries every monitor, so monitor 1 failing is enough to make it fail.
    // Without monitors there is no card to link, which raises a different error.
    const Case cases[] = {
        {"windowed, second monitor without a current mode", false, 1, false, vrx_Err_OSError},
        {"full screen, main monitor without a current mode", true, 0, false, vrx_Err_OSError},
        {"full screen without monitors", true, -1, true, vrx_Err_NoVideoCardLinked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        displays.fail_current_of = c.fail_current_of;
        if (c.no_displays) only({});
        RecordingParent parent;
        try {
            // The constructor must raise; ADD_FAILURE is reached only if it returned.
            VemoEasyDisplay easy(&parent, c.fullscreen, nullptr, 0);
            ADD_FAILURE() << "no error";
        } catch (const VemoError& e) {
            EXPECT_EQ(e.error_id, c.error);
        }
        // After the error, neither a window nor a supervisor entry in the parent may remain.
        EXPECT_TRUE(VemoWindow::window_list.empty());
        EXPECT_TRUE(parent.supervisor_list.empty());
    }
}

}  // namespace
