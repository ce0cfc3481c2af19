// Single windows under SDL's dummy driver: geometry and limits read back from SDL, the chain of
// command, closing, the front window, engine links and their render targets, the teardown.
#include <cstring>

#include "Application/VemoSingleWindow.h"
#include "Core/VemoMessageIds.h"
#include "Engines/VemoRendererDef.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"
#include "WindowFixtures.h"
#include "fakes/MessageRecorder.h"

namespace {

using Messages = std::vector<VemoLong>;
using Log = std::vector<Heard>;

// Builds a renderer definition that asks only for the software renderer, leaving every other field
// as the default constructor set it.
VemoRendererDef software_def() {
    VemoRendererDef def;
    def.type = vrc_RendererSoftware;
    return def;
}

// Reads everything back from SDL itself and not just from the window's fields. It checks the
// default position of 16,50, the 320 by 320 size, the 100 by 80 to 30000 limits, the resizable and
// shown flags, the title, the lookup from the SDL window back to the object, and the retarget's id
// and owner.
TEST_F(WindowTest, ASingleWindowStandsAt16And50With320By320AndGivesItsLimitsToSDL) {
    VemoSingleWindow window(nullptr, true, false);
    SDL_Window* w = sdl(window);
    ASSERT_NE(w, nullptr);
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(w, &x, &y);
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 320);
    EXPECT_EQ(window.left, 16);
    EXPECT_EQ(window.top, 50);
    EXPECT_EQ(window.width, 320);
    EXPECT_EQ(window.height, 320);
    SDL_GetWindowMinimumSize(w, &width, &height);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 80);
    SDL_GetWindowMaximumSize(w, &width, &height);
    EXPECT_EQ(width, 30000);
    EXPECT_EQ(height, 30000);
    const Uint32 flags = SDL_GetWindowFlags(w);
    EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_NE(flags & SDL_WINDOW_SHOWN, 0u);
    // Under a real X display WindowsOnARealDisplay expects this flag set, so this check holds only
    // for the dummy driver.
    EXPECT_EQ(flags & SDL_WINDOW_OPENGL, 0u);  // the dummy driver has no OpenGL
    EXPECT_STREQ(SDL_GetWindowTitle(w), "VRX Output");
    EXPECT_EQ(window.get_style(), vrx_WindowSingle);
    EXPECT_EQ(VemoLnxRtgWindow::window_of(w), &window);
    EXPECT_EQ(window.retarget->retarget_id, vrx_Rtg_Window);
    EXPECT_EQ(window.retarget->owner, &window);

    // Limits set after creation must be returned by the getters and must also reach SDL at once,
    // without waiting for a resize.
    window.set_min_size(200, 150);
    window.set_max_size(800, 600);
    int16_t a = 0, b = 0;
    window.get_min_size(a, b);
    EXPECT_EQ(a, 200);
    EXPECT_EQ(b, 150);
    window.get_max_size(a, b);
    EXPECT_EQ(a, 800);
    EXPECT_EQ(b, 600);
    SDL_GetWindowMinimumSize(w, &width, &height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 150);
    SDL_GetWindowMaximumSize(w, &width, &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
}

// As these two windows use them, a false second argument makes the window hidden, and a true third
// argument puts off the SDL window until init_window.
TEST_F(WindowTest, AHiddenWindowIsMadeHiddenAndADeferredOneHasNoSystemWindowUntilInit) {
    VemoSingleWindow hidden(nullptr, false, false);
    EXPECT_NE(SDL_GetWindowFlags(sdl(hidden)) & SDL_WINDOW_HIDDEN, 0u);
    EXPECT_FALSE(hidden.visible);
    EXPECT_FALSE(hidden.is_active());

    VemoSingleWindow deferred(nullptr, true, true);
    EXPECT_EQ(sdl(deferred), nullptr);
    EXPECT_EQ(deferred.width, 0);
    // With no SDL window yet this call must do nothing harmful; the width read after init_window
    // is still the default 320.
    deferred.place(5, 5);  // nothing to move yet
    // After this call with true, the window has its SDL window and the default size, and it is the
    // active window.
    deferred.init_window(true);
    ASSERT_NE(sdl(deferred), nullptr);
    EXPECT_EQ(deferred.width, 320);
    EXPECT_TRUE(deferred.is_active());
}

// Each geometry change must reach SDL and send vrsg_WindowBoundsChanged exactly once to listeners.
TEST_F(WindowTest, PlaceSizeAndTitleReachSDL) {
    VemoSingleWindow window(nullptr, true, false);
    Messages log;
    MessageRecorder viewport(&log);
    window.addlistener(&viewport);

    window.place(40, 60);
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdl(window), &x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 60);
    EXPECT_EQ(window.left, 40);
    EXPECT_EQ(window.top, 60);
    EXPECT_EQ(log, (Messages{vrsg_WindowBoundsChanged}));

    // Cleared first so that the true read after set_size can only have come from set_size.
    window.retarget->needs_update = false;
    log.clear();
    // Seeded with a non-null pointer so that the nullptr check below proves the size change's
    // message carried null data.
    viewport.last_data = &window;
    window.set_size(500, 400);
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl(window), &w, &h);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 400);
    EXPECT_EQ(window.width, 500);
    EXPECT_EQ(window.height, 400);
    EXPECT_TRUE(window.retarget->needs_update);
    EXPECT_EQ(log, (Messages{vrsg_WindowBoundsChanged}));
    EXPECT_EQ(viewport.last_data, nullptr);

    // Latin-1 in, UTF-8 to the system, and no 255-character limit.
    const std::string latin1 = "Caf\xE9 " + std::string(300, 'x');
    // The field keeps the given bytes and only SDL gets the converted text. Byte E9 becomes the
    // two bytes C3 A9, and all 300 x characters survive.
    window.set_title(latin1);
    EXPECT_EQ(window.title, latin1);
    EXPECT_EQ(std::string(SDL_GetWindowTitle(sdl(window))), "Caf\xC3\xA9 " + std::string(300, 'x'));
}

// A target that counts its context calls shows that set_size updates each link's target once and
// that erase_contexts erases it once.
TEST_F(WindowTest, SetSizeRefreshesTheRenderTargetsContexts) {
    struct ContextTarget : VemoRenderTarget {
        using VemoRenderTarget::VemoRenderTarget;
        void erase_context() override { ++erased; }
        void update_context() override { ++updated; }
        int erased = 0, updated = 0;
    };
    VemoSingleWindow window(nullptr, true, false);
    auto* target = new ContextTarget(vrx_Engine_SoftwareTarget);
    // The link is pushed straight into engine_links with a null engine and renderer, so only the
    // target's calls are exercised.
    window.engine_links.push_back(VemoWin2Engine{nullptr, nullptr, target});
    window.set_size(330, 340);
    EXPECT_EQ(target->updated, 1);
    window.erase_contexts();
    EXPECT_EQ(target->erased, 1);
}

// Both windows share one parent and both register in its supervisor_list. The one made last
// becomes main supervisor and goes to the back of window_list.
TEST_F(WindowTest, TheSecondWindowIsMainSupervisorAndLastInTheListAndFindActiveTakesCreationOrder) {
    RecordingParent parent;
    auto* first = new VemoSingleWindow(&parent, true, false);
    auto* second = new VemoSingleWindow(&parent, true, false);
    EXPECT_EQ(VemoSupervisor::main_supervisor, second);
    ASSERT_EQ(VemoWindow::window_list.size(), 2u);
    EXPECT_EQ(VemoWindow::window_list.front(), first);
    EXPECT_EQ(VemoWindow::window_list.back(), second);
    EXPECT_EQ(parent.supervisor_list.size(), 2u);

    // The last window shown is the front one; activation takes effect at once.
    EXPECT_TRUE(second->is_active());
    EXPECT_FALSE(first->is_active());
    EXPECT_EQ(VemoWindow::find_active(), second);
    first->activate();
    EXPECT_TRUE(first->is_active());
    EXPECT_FALSE(second->is_active());
    EXPECT_EQ(VemoWindow::find_active(), first);
    // activate changes is_active and find_active at once. This call is the one the checks below
    // tie to main_supervisor and the menu bar.
    first->activated();
    EXPECT_EQ(VemoSupervisor::main_supervisor, first);
    EXPECT_EQ(VemoLnxRtgWindow::menu_bar, first->retarget);

    // Hiding the front window leaves no front window; showing one makes it front.
    first->hide();
    EXPECT_EQ(VemoWindow::find_active(), nullptr);
    second->show();
    EXPECT_EQ(VemoWindow::find_active(), second);
    // Deleting a window removes it from window_list, and deleting the front one leaves no active
    // window.
    delete second;
    EXPECT_EQ(VemoWindow::find_active(), nullptr);
    EXPECT_EQ(VemoWindow::window_list.size(), 1u);
    delete first;
    EXPECT_TRUE(VemoWindow::window_list.empty());
}

// Closing the sole window sends vrsg_Quit to the parent but only marks the window closed. The
// auto-close task later deletes it and removes it from the parent's supervisor_list.
TEST_F(WindowTest, ClosingTheOnlyWindowAsksToQuitAndTheAutoCloseTaskDeletesClosedWindows) {
    RecordingParent parent;
    auto* only = new VemoSingleWindow(&parent, true, false);
    only->close();
    EXPECT_TRUE(only->closed);
    EXPECT_EQ(parent.heard, (Messages{vrsg_Quit}));
    VemoAutoCloseWindows::auto_close().spend_time();
    EXPECT_TRUE(VemoWindow::window_list.empty());
    EXPECT_TRUE(parent.supervisor_list.empty());

    parent.heard.clear();
    auto* a = new VemoSingleWindow(&parent, true, false);
    auto* b = new VemoSingleWindow(&parent, true, false);
    // With a second window still open, closing through the message sends nothing to the parent.
    b->listen_to_message(vrsg_Close, nullptr);  // the menu's Close
    EXPECT_TRUE(b->closed);
    EXPECT_TRUE(parent.heard.empty());
    // Through the periodicals, as the program's loop runs them.
    VemoPeriodical::devote_time();
    EXPECT_EQ(VemoWindow::window_list, (std::list<VemoWindow*>{a}));
    bool enabled = false, checked = false;
    // The remaining window handles the Close state query itself and reports the command enabled.
    EXPECT_TRUE(a->update_message_state(vrsg_Close, enabled, checked));
    EXPECT_TRUE(enabled);
}

// subordinate has owner as its parent and sits right after it in window_list, so deleting owner
// during the pass may also take the next window. The pass must still end with only other left.
TEST_F(WindowTest, TheAutoCloseTaskSurvivesAClosedWindowThatOwnsTheNextOne) {
    auto* owner = new VemoSingleWindow(nullptr, true, false);
    auto* subordinate = new VemoSingleWindow(owner, true, false);
    auto* other = new VemoSingleWindow(nullptr, true, false);
    owner->closed = true;
    subordinate->closed = true;
    VemoAutoCloseWindows::auto_close().spend_time();
    EXPECT_EQ(VemoWindow::window_list, (std::list<VemoWindow*>{other}));
}

// A second link of the same engine adds nothing. A link made before any renderer is selected has a
// null renderer and target, yet it still sends vrsg_WindowRendererChanged once with the window as
// data.
TEST_F(WindowTest, LinkingAnEngineTwiceMakesOneLinkAndARendererlessLinkStillAnnouncesTheChange) {
    VemoSingleWindow window(nullptr, true, false);
    auto* engine = new VemoLnxVideoEngine(&window, vrx_Engine_Platform);
    Messages log;
    MessageRecorder viewport(&log);
    window.addlistener(&viewport);
    window.link_video_engine(engine);
    window.link_video_engine(engine);
    ASSERT_EQ(window.engine_links.size(), 1u);
    EXPECT_EQ(window.engine_links.front().video_engine, engine);
    EXPECT_EQ(window.engine_links.front().renderer, nullptr);
    EXPECT_EQ(window.engine_links.front().render_target, nullptr);
    EXPECT_EQ(log, (Messages{vrsg_WindowRendererChanged}));
    EXPECT_EQ(viewport.last_data, &window);
    EXPECT_EQ(window.attached_engines, (VemoEngine::EngineList{engine}));
}

// Selecting a renderer fills the link with the engine's current renderer and a new target bound to
// the window.
TEST_F(WindowTest, SelectingARendererGivesTheLinkATargetOnTheWindowAndItsDeletionClearsIt) {
    VemoSingleWindow window(nullptr, true, false);
    auto* engine = new VemoLnxVideoEngine(&window, vrx_Engine_Platform);
    window.link_video_engine(engine);
    VemoRendererDef def = software_def();
    engine->select_renderer(&def, 0);
    VemoWin2Engine& link = window.engine_links.front();
    ASSERT_NE(link.renderer, nullptr);
    EXPECT_EQ(link.renderer, engine->current_renderer);
    ASSERT_NE(link.render_target, nullptr);
    EXPECT_EQ(link.render_target->window, &window);

    // Deleted elsewhere: the link forgets it, and unlinking deletes nothing more.
    delete link.render_target;
    EXPECT_EQ(link.render_target, nullptr);
    EXPECT_TRUE(engine->current_renderer->targets.empty());
    window.unlink_video_engine(engine);
    EXPECT_TRUE(window.engine_links.empty());

    // A message about a link that is gone changes nothing.
    window.listen_to_message(vrsg_RendererSelected, engine);
    EXPECT_TRUE(window.engine_links.empty());

    // Linked again, a new renderer replaces the target; deselecting leaves none.
    window.link_video_engine(engine);
    ASSERT_NE(window.engine_links.front().render_target, nullptr);
    engine->deselect_renderer();
    EXPECT_EQ(window.engine_links.front().renderer, nullptr);
    EXPECT_EQ(window.engine_links.front().render_target, nullptr);

    // Deleting the engine erases the link.
    delete engine;
    EXPECT_TRUE(window.engine_links.empty());
    EXPECT_TRUE(window.attached_engines.empty());
}

// The order required is the link's target first, then the video engine's unlink and deletion, then
// the other attached engine, and the window's own deletion message last.
TEST_F(WindowTest, DestructionDeletesTheLinksTargetsThenTheAttachedEngines) {
    Log log;
    NamedRecorder viewport(&log, "window");
    NamedRecorder target_ear(&log, "target");
    NamedRecorder engine_ear(&log, "engine");
    NamedRecorder input_ear(&log, "input");
    auto* window = new VemoSingleWindow(nullptr, true, false);
    auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
    // This engine is never linked with link_video_engine, yet it is deleted with the window,
    // because its constructor attached it.
    auto* input = new VemoEngine(vrx_Engine_Platform, window);  // as the world's input engine
    window->link_video_engine(engine);
    VemoRendererDef def = software_def();
    engine->select_renderer(&def, 0);
    window->addlistener(&viewport);
    window->engine_links.front().render_target->addlistener(&target_ear);
    engine->addlistener(&engine_ear);
    input->addlistener(&input_ear);
    delete window;

    const Log expected{
        {"target", vrsg_RenderTargetDeleted}, {"target", vrsg_EngineDeleted},
        {"engine", vrsg_VideoEngineUnlinked}, {"engine", vrsg_VideoEngineDeleted}, {"engine", vrsg_EngineDeleted},
        {"input", vrsg_EngineDeleted},        {"window", vrsg_WindowDeleted},
    };
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(VemoWindow::window_list.empty());
}

// A message the window does not handle, and the state query for it, are both passed to the parent.
// The parent's queued answer sets enabled and checked.
TEST_F(WindowTest, MessagesTheWindowDoesNotHandleClimbItsChain) {
    RecordingParent parent;
    VemoSingleWindow window(&parent, true, false);
    window.listen_to_message(vrsg_Save, nullptr);
    EXPECT_EQ(parent.heard, (Messages{vrsg_Save}));
    parent.answers.push_back({vrsg_Save, true, true});
    bool enabled = false, checked = false;
    EXPECT_TRUE(window.update_message_state(vrsg_Save, enabled, checked));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(checked);
}

// A bare VemoWindow has the base style and the default title, and it is visible but not active.
// close only marks it closed.
TEST_F(WindowTest, ABaseWindowDoesLittle) {
    VemoWindow window(nullptr);
    EXPECT_EQ(window.get_style(), vrx_WindowBase);
    EXPECT_EQ(window.title, "VRX Output");
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.is_active());
    int16_t w = 1, h = 1;
    window.get_max_size(w, h);
    // Both values started at 1, so an OR of zero proves both were overwritten with zero.
    EXPECT_EQ(w | h, 0);
    window.close();
    EXPECT_TRUE(window.closed);
    EXPECT_EQ(VemoWindow::window_list.size(), 1u);  // until the next pass
    window.set_backcolor(VemoRGBColor{1, 2, 3});
    // set_backcolor stores the given color in backcolor, so the blue value written comes back
    // unchanged.
    EXPECT_EQ(window.backcolor.blue, 3);
}

}  // namespace
