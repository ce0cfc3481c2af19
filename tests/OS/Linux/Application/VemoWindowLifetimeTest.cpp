// Windows and the event manager while program code deletes windows and engines: listeners of
// deletion messages that run a pass or delete the window, event filters that delete the event's
// window, menu-state answers that rebuild the menus, and bounds listeners reached from the walks
// of the window list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Application/VemoEvent.h"
#include "Application/VemoEventManager.h"
#include "Application/VemoFullscreenWindow.h"
#include "Application/VemoMenu.h"
#include "Application/VemoSingleWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Engines/VemoRendererDef.h"
#include "Engines/VemoVideoEngine.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "Graphics/Renderers/VemoRenderer.h"
#include "OS/Linux/Core/VemoLnxHideMBar.h"
#include "OS/Linux/Application/VemoLnxMenuBar.h"
#include "OS/Linux/Application/WindowFixtures.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"
#include "fakes/ScriptedListener.h"
#include "fakes/VemoFakeEventSource.h"
#include "fakes/VemoFakeOffscreenBuffer.h"

namespace {

bool listed(const VemoWindow* window) {
    return std::find(VemoWindow::window_list.begin(), VemoWindow::window_list.end(), window) !=
           VemoWindow::window_list.end();
}

using WindowLifetimeTest = WindowTest;

// A closed window whose deletion message runs a pass of the periodicals (a modal loop in the
// listener): the auto-close task deletes it once, and no walk of the list meets it on its way out.
TEST_F(WindowLifetimeTest, AClosedWindowIsDeletedOnceWhenItsDeletionListenerRunsAPass) {
    auto* closing = new VemoWindow(nullptr);
    auto* staying = new VemoWindow(nullptr);
    ScriptedListener listener("listener");
    bool listed_while_ending = true;
    listener.on_message = [&](VemoLong message, void* data) {
        if (message != vrsg_WindowDeleted || data != closing) return;
        listed_while_ending = listed(closing);
        VemoAutoCloseWindows::auto_close().spend_time();
    };
    closing->addlistener(&listener);
    closing->close();
    VemoAutoCloseWindows::auto_close().spend_time();
    EXPECT_EQ(listener.heard, 1);
    EXPECT_FALSE(listed_while_ending);
    EXPECT_EQ(VemoWindow::window_list, (std::list<VemoWindow*>{staying}));
    delete staying;
}

// The platform's windows (a document window, a full-screen one) delete their targets and
// engines before their system window goes, ahead of the portable part: a closed one whose
// target's deletion message runs a pass of the periodicals is deleted once all the same, and no
// walk of the list meets it while its targets go.
TEST_F(WindowLifetimeTest, AClosedPlatformWindowIsDeletedOnceWhenItsTargetsDeletionListenerRunsAPass) {
    const std::pair<const char*, VemoWindow* (*)()> kinds[] = {
        {"document window", []() -> VemoWindow* { return new VemoSingleWindow(nullptr, true, false); }},
        {"full-screen window", []() -> VemoWindow* { return new VemoFullscreenWindow(nullptr, true); }},
    };
    for (const auto& [kind, make] : kinds) {
        SCOPED_TRACE(kind);
        VemoWindow* const closing = make();
        auto* staying = new VemoWindow(nullptr);
        auto* target = new VemoRenderTarget(nullptr, vrx_Engine_SoftwareTarget, nullptr);
        closing->engine_links.push_back(VemoWin2Engine{nullptr, nullptr, target});
        ScriptedListener listener("listener");
        int told = 0;
        bool listed_while_ending = true;
        listener.on_message = [&](VemoLong message, void* data) {
            if (message != vrsg_RenderTargetDeleted || data != target) return;
            ++told;
            listed_while_ending = listed(closing);
            VemoAutoCloseWindows::auto_close().spend_time();
        };
        target->addlistener(&listener);
        closing->close();
        VemoAutoCloseWindows::auto_close().spend_time();
        EXPECT_EQ(told, 1);
        EXPECT_FALSE(listed_while_ending);
        EXPECT_EQ(VemoWindow::window_list, (std::list<VemoWindow*>{staying}));
        delete staying;
    }
}

// An engine or a render target attached to a window, whose deletion message makes a listener
// delete that window: the window does not delete the dying engine again.
// A window of the program's own kind with a system window whose menu bar shows: its platform
// half goes with it, and with the menus the bar. The window's listeners, told of its deletion,
// hear nothing more of it (a bounds change would reach a listener that raises inside the
// window's destructor).
TEST_F(WindowLifetimeTest, AWindowsMenuBarGoingWithItTellsItsListenersNothingAfterItsDeletion) {
    struct OwnWindow : VemoWindow {
        OwnWindow() : VemoWindow(nullptr) {
            retarget = new VemoLnxRtgWindow;
            retarget->owner = this;
            VemoLnxSDLWindow::Options options;
            options.width = 200;
            options.height = 200;
            options.owner = this;
            retarget->system_window = std::make_unique<VemoLnxSDLWindow>(options);
            retarget->shows_menu_bar = true;
            retarget->create_menus(vrc_DefaultMenus);
        }
    };
    auto* window = new OwnWindow;
    ASSERT_TRUE(window->retarget->menu_bar_shown());
    std::vector<VemoLong> heard;
    ScriptedListener listener("listener");
    listener.on_message = [&](VemoLong message, void*) {
        heard.push_back(message);
        if (message == vrsg_WindowBoundsChanged) VEMO_RAISE(vrx_Err_OSError);
    };
    window->addlistener(&listener);
    delete window;
    EXPECT_EQ(heard, (std::vector<VemoLong>{vrsg_WindowDeleted}));
}

TEST_F(WindowLifetimeTest, AWindowDeletedByItsEnginesDeletionListenerLeavesThatEngineAlone) {
    for (const bool target : {false, true}) {
        SCOPED_TRACE(target ? "render target" : "engine");
        auto* window = new VemoWindow(nullptr);
        VemoEngine* const engine = target ? new VemoRenderTarget(nullptr, vrx_Engine_SoftwareTarget, window)
                                          : new VemoEngine(vrx_Engine_Platform, window);
        auto* other = new VemoEngine(vrx_Engine_Platform, window);
        ASSERT_EQ(window->attached_engines.size(), 2u);
        bool other_died = false;
        ScriptedListener other_watch("other");
        other_watch.on_message = [&](VemoLong message, void* data) {
            if (message == vrsg_EngineDeleted && data == other) other_died = true;
        };
        other->addlistener(&other_watch);
        ScriptedListener listener("listener");
        int told = 0;
        listener.on_message = [&](VemoLong, void* data) {
            if (data != engine) return;
            if (++told == 1) delete std::exchange(window, nullptr);
        };
        engine->addlistener(&listener);
        delete engine;
        EXPECT_EQ(window, nullptr);
        EXPECT_TRUE(other_died) << "the window's other engines go with it";
        EXPECT_GE(told, 1);
    }
}

// A window going with two video engines shown: the first target's deletion message makes a
// listener delete the engine of that target, whose deletion message takes the link out of the
// window's list while the window goes through it; the second target still goes with the window.
TEST_F(WindowLifetimeTest, AWindowGoingWithItsTargetsLeavesALinkAVideoEngineTookAway) {
    auto* window = new VemoWindow(nullptr);
    auto* first_engine = new VemoVideoEngine(vrx_Engine_Platform, nullptr);
    auto* second_engine = new VemoVideoEngine(vrx_Engine_Platform, nullptr);
    auto* first_target = new VemoRenderTarget(nullptr, vrx_Engine_SoftwareTarget, nullptr);
    auto* second_target = new VemoRenderTarget(nullptr, vrx_Engine_SoftwareTarget, nullptr);
    for (VemoVideoEngine* engine : {first_engine, second_engine}) engine->addlistener(window);
    window->engine_links.push_back(VemoWin2Engine{first_engine, nullptr, first_target});
    window->engine_links.push_back(VemoWin2Engine{second_engine, nullptr, second_target});
    ScriptedListener listener("listener");
    bool engine_gone = false, second_target_gone = false;
    listener.on_message = [&](VemoLong message, void* data) {
        if (message != vrsg_RenderTargetDeleted) return;
        if (data == second_target) second_target_gone = true;
        if (data == first_target && !engine_gone) {
            engine_gone = true;
            delete first_engine;
        }
    };
    for (VemoRenderTarget* target : {first_target, second_target}) target->addlistener(&listener);
    delete window;
    EXPECT_TRUE(engine_gone);
    EXPECT_TRUE(second_target_gone);
    delete second_engine;
}

// A window whose deletion message makes a listener have the window's video engine select a
// renderer or none: the window on its way out takes no target of it, and no listener of the
// window hears of a renderer change naming the window after it heard of its end.
TEST_F(WindowLifetimeTest, AWindowOnItsWayOutAnnouncesNoRendererChangeItsEnginesSelectionBrings) {
    for (const bool select : {false, true}) {
        SCOPED_TRACE(select ? "a renderer selected" : "none selected");
        auto* window = new VemoWindow(nullptr);
        auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        VemoRendererDef def;
        def.type = vrc_RendererSoftware;
        engine->select_renderer(&def, 0);
        ASSERT_NE(window->engine_links.front().render_target, nullptr);
        ScriptedListener listener("listener");
        bool told_of_the_end = false;
        int changes_after_the_end = 0;
        listener.on_message = [&](VemoLong message, void* data) {
            if (message == vrsg_WindowRendererChanged && data == window && told_of_the_end) ++changes_after_the_end;
            if (message != vrsg_WindowDeleted || data != window) return;
            told_of_the_end = true;
            if (select)
                engine->select_renderer(&def, 0);
            else
                engine->deselect_renderer();
        };
        window->addlistener(&listener);
        delete window;
        EXPECT_TRUE(told_of_the_end);
        EXPECT_EQ(changes_after_the_end, 0);
        EXPECT_TRUE(VemoWindow::window_list.empty());
    }
}

// ---- video engines ----

VemoVideoCard& card_of(VemoLnxVideoEngine* engine, size_t i) {
    return *std::next(engine->video_cards.begin(), std::ptrdiff_t(i));
}

void select_software(VemoLnxVideoEngine* engine) {
    VemoRendererDef def = engine->renderer_defs.front();
    engine->select_renderer(&def, 0);
}

// A video engine whose listener deletes it, or its window (which deletes it), while it selects
// or deselects a renderer, unlinks, links another card or changes the mode: the engine touches
// itself no more once it is gone (under ASan a touch is a use of freed memory). Each case names
// the call, where the engine starts, the message at which the listener deletes (from the
// engine, its renderer or a buffer; 0, when the menu bar is shown or hidden: that moves the
// windows, whose listeners may delete) and what it deletes.
TEST_F(WindowLifetimeTest, AVideoEngineThatAListenerDeletesAloneOrWithItsWindowIsTouchedNoMore) {
    enum Start { Linked, ModeChanged, FullScreen };
    struct Case {
        const char* name;
        Start start;
        VemoLong deleting_at;
        void (*call)(VemoLnxVideoEngine* engine);
    };
    const auto unlink = [](VemoLnxVideoEngine* e) { e->unlink(); };
    const auto deselect = [](VemoLnxVideoEngine* e) { e->deselect_renderer(); };
    const auto link_main = [](VemoLnxVideoEngine* e) { e->link(&card_of(e, 0)); };
    const auto change_mode = [](VemoLnxVideoEngine* e) { e->set_mode(&card_of(e, 1).modes[2]); };
    const Case cases[] = {
        {"select: the old renderer's going", Linked, vrsg_RendererSelected, select_software},
        {"deselect: the renderer's deletion", Linked, vrsg_RendererDeleted, deselect},
        {"unlink: the unlinking", Linked, vrsg_VideoEngineUnlinked, unlink},
        {"unlink: a buffer's deletion", Linked, vrsg_OffscreenBufferDeleted, unlink},
        {"unlink: the renderer deselected", Linked, vrsg_RendererSelected, unlink},
        {"unlink: the mode changing back", ModeChanged, vrsg_VideoModeChanging, unlink},
        {"unlink: the menu bar shown again", FullScreen, 0, unlink},
        {"link another card: the unlinking", Linked, vrsg_VideoEngineUnlinked, link_main},
        {"link the main card: the menu bar hidden", Linked, 0, link_main},
        {"mode: the renderer deselected", Linked, vrsg_RendererSelected, change_mode},
        {"mode: the change announced", Linked, vrsg_VideoModeChanging, change_mode},
    };
    void (*const changed_before)() = VemoLnxHideMBar::changed;
    static std::function<void()> on_changed;
    for (const Case& c : cases) {
        for (const bool window_goes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (window_goes ? ", the window deleted" : ", the engine deleted"));
            VemoLnxHideMBar::count = 0;
            VemoWindow* window = new VemoFullscreenWindow(nullptr, true);
            auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
            window->link_video_engine(engine);
            engine->link(&card_of(engine, c.start == FullScreen ? 0 : 1));
            ASSERT_EQ(engine->in_full_screen, c.start == FullScreen);
            if (c.start == ModeChanged) engine->set_mode(&card_of(engine, 1).modes[2]);
            select_software(engine);
            ASSERT_NE(engine->current_renderer, nullptr);
            // Two buffers: the first one's deletion may delete the engine, which deletes the other.
            auto* buffer = new VemoFakeOffscreenBuffer(engine);
            new VemoFakeOffscreenBuffer(engine);

            bool engine_gone = false, window_gone = false, deleted = false;
            ScriptedListener watch("watch");
            watch.on_message = [&](VemoLong message, void* data) {
                if (message == vrsg_VideoEngineDeleted && data == engine) engine_gone = true;
                if (message == vrsg_WindowDeleted && data == window) window_gone = true;
            };
            engine->addlistener(&watch);
            window->addlistener(&watch);
            const auto delete_now = [&] {
                if (deleted) return;
                deleted = true;
                if (window_goes)
                    delete window;
                else
                    delete engine;
            };
            ScriptedListener deleter("deleter");
            deleter.on_message = [&](VemoLong message, void*) {
                if (c.deleting_at != 0 && message == c.deleting_at) delete_now();
            };
            engine->addlistener(&deleter);
            engine->current_renderer->addlistener(&deleter);
            buffer->addlistener(&deleter);
            on_changed = [&] {
                if (c.deleting_at == 0) delete_now();
            };
            VemoLnxHideMBar::changed = [] { on_changed(); };

            c.call(engine);
            VemoLnxHideMBar::changed = changed_before;
            on_changed = nullptr;

            EXPECT_TRUE(deleted);
            EXPECT_TRUE(engine_gone);
            EXPECT_EQ(window_gone, window_goes);
            if (!window_goes) delete window;
            EXPECT_TRUE(VemoWindow::window_list.empty());
        }
    }
    VemoLnxHideMBar::count = 0;
}

// A listener heard ahead of the window has the engine select a renderer again while the first
// selection is announced: the window shows the renderer through one target, and takes it along
// when it goes (no target of the renderer is left naming the window).
TEST_F(WindowLifetimeTest, ARendererSelectedAgainAheadOfTheWindowGivesItOneTarget) {
    auto* window = new VemoFullscreenWindow(nullptr, true);
    auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
    bool selected_again = false;
    ScriptedListener listener("listener");
    listener.on_message = [&](VemoLong message, void*) {
        if (message == vrsg_RendererSelected && engine->current_renderer != nullptr &&
            !std::exchange(selected_again, true))
            select_software(engine);
    };
    engine->addlistener(&listener);  // ahead of the window
    window->link_video_engine(engine);
    engine->link(&card_of(engine, 1));
    select_software(engine);
    ASSERT_TRUE(selected_again);
    VemoRenderer* const renderer = engine->current_renderer;
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(window->engine_links.size(), 1u);
    EXPECT_EQ(window->engine_links.front().renderer, renderer);
    EXPECT_EQ(renderer->targets, (std::list<VemoRenderTarget*>{window->engine_links.front().render_target}));
    delete window;  // and its engine with it
    EXPECT_TRUE(VemoWindow::window_list.empty());
}

// A mode switch, or the way back to the link's mode, whose listener lets the card go while the
// renderer goes or the change is announced: the switch touches no card afterwards, and the
// engine ends unlinked.
TEST_F(WindowLifetimeTest, AModeSwitchWhoseListenerLetsTheCardGoTouchesNoCardAfterwards) {
    for (const bool going_back : {false, true}) {
        for (const VemoLong at : {vrsg_RendererSelected, vrsg_VideoModeChanging}) {
            SCOPED_TRACE(std::string(going_back ? "the way back" : "a switch") +
                         (at == vrsg_RendererSelected ? ", the renderer's going" : ", the change announced"));
            auto* window = new VemoFullscreenWindow(nullptr, true);
            auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
            window->link_video_engine(engine);
            engine->link(&card_of(engine, 1));
            VemoVideoMode* const other = &card_of(engine, 1).modes[2];
            if (going_back) engine->set_mode(other);
            ASSERT_EQ(engine->current_mode == other, going_back);
            bool unlinked = false;
            ScriptedListener listener("listener");
            listener.on_message = [&](VemoLong message, void*) {
                if (message == at && !std::exchange(unlinked, true)) engine->unlink();
            };
            engine->addlistener(&listener);
            if (going_back)
                engine->unlink();
            else
                engine->set_mode(other);
            EXPECT_TRUE(unlinked);
            EXPECT_EQ(engine->flags, 0);
            EXPECT_EQ(engine->linked_card, nullptr);
            EXPECT_EQ(engine->current_mode, nullptr);
            delete window;
            EXPECT_TRUE(VemoWindow::window_list.empty());
        }
    }
}

// A platform engine deleted by the program while its full-screen window keeps a mode of the
// engine's: a listener of the unlinking deletes the window, which no longer takes the engine with
// it. The engine touches the window no more; the window and the engine each go once.
TEST_F(WindowLifetimeTest, AnEngineOnItsWayOutWhoseWindowAListenerDeletesTouchesTheWindowNoMore) {
    for (const VemoLong at : {vrsg_VideoEngineUnlinked, vrsg_RendererSelected, vrsg_VideoModeChanging}) {
        SCOPED_TRACE(at);
        VemoWindow* window = new VemoFullscreenWindow(nullptr, true);
        auto* engine = new VemoLnxVideoEngine(window, vrx_Engine_Platform);
        window->link_video_engine(engine);
        engine->link(&card_of(engine, 1));
        engine->set_mode(&card_of(engine, 1).modes[2]);
        select_software(engine);
        bool engine_gone = false;
        ScriptedListener listener("listener");
        listener.on_message = [&](VemoLong message, void* data) {
            if (message == vrsg_VideoEngineDeleted && data == engine) engine_gone = true;
            if (message == at && window != nullptr) delete std::exchange(window, nullptr);
        };
        engine->addlistener(&listener);
        delete engine;
        EXPECT_EQ(window, nullptr);
        EXPECT_TRUE(engine_gone);
        EXPECT_TRUE(VemoWindow::window_list.empty());
    }
}

// The portable engine's unlinking, whose listener deletes the engine alone or with its window:
// the engine deselects nothing afterwards.
TEST_F(WindowLifetimeTest, APortableVideoEngineDeletedByAListenerOfItsUnlinkingIsTouchedNoMore) {
    for (const bool window_goes : {false, true}) {
        SCOPED_TRACE(window_goes ? "the window deleted" : "the engine deleted");
        VemoWindow* window = new VemoWindow(nullptr);
        auto* engine = new VemoVideoEngine(vrx_Engine_Platform, window);
        bool engine_gone = false, deleted = false;
        ScriptedListener listener("listener");
        listener.on_message = [&](VemoLong message, void* data) {
            if (message == vrsg_VideoEngineDeleted && data == engine) engine_gone = true;
            if (message != vrsg_VideoEngineUnlinked || deleted) return;
            deleted = true;
            if (window_goes)
                delete std::exchange(window, nullptr);
            else
                delete engine;
        };
        engine->addlistener(&listener);
        engine->unlink();
        EXPECT_TRUE(engine_gone);
        delete window;
        EXPECT_TRUE(VemoWindow::window_list.empty());
    }
}

// ---- the event manager ----

class EventLifetimeTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped()) return;
        reset_event_manager();
        VemoSupervisor::main_supervisor = &top;
    }
    void TearDown() override {
        reset_event_manager();
        WindowTest::TearDown();
    }
    // One pass with the record; what reached the main supervisor and the mouse listeners.
    void pass(const VemoLnxEventRecord& record) {
        source.queue.push_back(record);
        manager.spend_time();
    }
    static VemoLnxEventRecord rec(uint16_t kind, VemoWindow* window, uint16_t modifiers = 0) {
        VemoLnxEventRecord r;
        r.kind = kind;
        r.window = window;
        r.h = 40;
        r.v = 70;
        r.modifiers = modifiers;
        if (kind == vrx_LnxMouseDown) r.part = vrc_LnxInContent;
        return r;
    }

    // Records the events and the windows they name, and answers menu-state questions.
    struct Top : VemoSupervisor {
        void listen_to_message(VemoLong message, void* data) override {
            heard.push_back(message);
            if (message == vrsg_Event) windows.push_back(static_cast<VemoEvent*>(data)->window);
        }
        bool update_message_state(VemoLong command, bool& enabled, bool&) override {
            ++questions;
            if (on_question) on_question();
            enabled = std::find(disabled.begin(), disabled.end(), command) == disabled.end();
            return true;
        }
        std::vector<VemoLong> heard;
        std::vector<VemoWindow*> windows;
        std::vector<VemoLong> disabled;
        std::function<void()> on_question;
        int questions = 0;
    };

    VemoFakeEventSource source;
    ScopedEventSource installed{&source};
    VemoEventManager manager;
    Top top;
};

// An event filter that deletes the event's window without claiming the event: the record names
// no window then, so the kinds that need one are dropped and a release is only broadcast.
TEST_F(EventLifetimeTest, AWindowAFilterDeletedIsNamedByNoEvent) {
    struct Case {
        const char* name;
        uint16_t kind;
        uint16_t modifiers;
    };
    const Case cases[] = {
        {"press", vrx_LnxMouseDown, 0},        {"release", vrx_LnxMouseUp, 0},
        {"update", vrx_LnxUpdate, 0},          {"activation", vrx_LnxActivate, vrc_LnxActiveFlag},
        {"close request", vrx_LnxCloseRequested, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* doomed = new VemoSingleWindow(nullptr, true, false);
        doomed->retarget->make_front();
        VemoSupervisor::main_supervisor = &top;
        ScriptedListener filter("filter");
        filter.on_message = [&doomed](VemoLong message, void*) {
            if (message == vrsg_FilterEvent && doomed != nullptr) delete std::exchange(doomed, nullptr);
        };
        manager.filter_broadcaster.addlistener(&filter);
        std::vector<VemoWindow*> released_in;
        ScriptedListener mouse("mouse");
        mouse.on_message = [&released_in](VemoLong, void* data) {
            released_in.push_back(static_cast<VemoEvent*>(data)->window);
        };
        manager.mouse_broadcaster.addlistener(&mouse);
        top.heard.clear();
        top.windows.clear();
        pass(rec(c.kind, doomed, c.modifiers));
        EXPECT_EQ(doomed, nullptr);
        EXPECT_EQ(filter.heard, 1);
        EXPECT_TRUE(top.heard.empty()) << "an event went on";
        if (c.kind == vrx_LnxMouseUp)
            EXPECT_EQ(released_in, (std::vector<VemoWindow*>{nullptr}));
        else
            EXPECT_TRUE(released_in.empty());
    }
}

// A menu-state answer that rebuilds the window's menus (set_menu) while a command key asks: the
// states are asked of the new menus, so a disabled command's key stays a plain key.
TEST_F(EventLifetimeTest, AMenuStateAnswerThatRebuildsTheMenusIsAskedAgainOnTheNewOnes) {
    auto* window = new VemoSingleWindow(nullptr, true, false);
    window->retarget->make_front();
    window->set_menu(nullptr);
    VemoSupervisor::main_supervisor = &top;
    top.disabled = {vrsg_New};
    int rebuilds = 0;
    top.on_question = [&] {
        if (rebuilds++ == 0) window->set_menu(nullptr);
    };
    VemoLnxEventRecord key = rec(vrx_LnxAutoKey, nullptr, vrc_LnxCommandKey);
    key.message = uint32_t(45) << 8 | 'n';
    pass(key);
    EXPECT_GE(rebuilds, 1);
    EXPECT_EQ(top.heard, (std::vector<VemoLong>{vrsg_Event})) << "a disabled command was chosen";
    ASSERT_GE(window->retarget->menus.size(), 2u);
    EXPECT_FALSE(window->retarget->menus[1].items[0].enabled);  // New, asked on the new menus
    // An answer that rebuilds the menus every time ends the walk without looping.
    top.heard.clear();
    top.on_question = [&] { window->set_menu(nullptr); };
    pass(key);
    EXPECT_LT(top.questions, 200);
    delete window;
}

// Windows whose sleep or wake moves their content; the bounds listener of the second deletes
// it: the suspend and resume loops go on to every window still open.
TEST_F(EventLifetimeTest, TheSuspendAndResumeLoopsReachEveryWindowStillOpen) {
    struct Sleepy : VemoWindow {
        explicit Sleepy(bool full) : VemoWindow(nullptr), full(full) {}
        vrx_WindowStyle get_style() override { return full ? vrx_WindowFullscreen : vrx_WindowBase; }
        void enter_sleep_mode() override {
            ++sleeps;
            bounds_changed();
        }
        void exit_sleep_mode() override {
            ++wakes;
            bounds_changed();
        }
        bool full;
        int sleeps = 0, wakes = 0;
    };
    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume ? "resume" : "suspend");
        auto* first = new Sleepy(true);
        auto* doomed = new Sleepy(false);
        auto* last = new Sleepy(false);
        ScriptedListener bounds("bounds");
        bounds.on_message = [&doomed](VemoLong message, void*) {
            if (message == vrsg_WindowBoundsChanged && doomed != nullptr) delete std::exchange(doomed, nullptr);
        };
        doomed->addlistener(&bounds);
        VemoEventManager::sleepCount = resume ? 1 : 0;
        VemoLnxEventRecord r = rec(vrx_LnxOSEvent, nullptr);
        r.message = vrc_LnxSuspendResumeMessage | (resume ? vrc_LnxResumeFlag : 0u);
        pass(r);
        EXPECT_EQ(doomed, nullptr);
        EXPECT_EQ(resume ? first->wakes : first->sleeps, 1);
        EXPECT_EQ(resume ? last->wakes : last->sleeps, 1);
        delete last;
        delete first;
    }
}

// Bringing the menu bars back moves the content of windows at the desktop's top edge; the
// bounds listener of the second deletes it: every window still open gets its bar back.
TEST_F(EventLifetimeTest, RefreshingEveryMenuBarReachesEveryWindowStillOpen) {
    auto* first = new VemoSingleWindow(nullptr, true, false);
    auto* doomed = new VemoSingleWindow(nullptr, true, false);
    auto* last = new VemoSingleWindow(nullptr, true, false);
    for (VemoSingleWindow* w : {first, doomed, last}) w->set_menu(nullptr);
    VemoLnxHideMBar::hide();
    for (VemoSingleWindow* w : {first, doomed, last}) {
        ASSERT_EQ(w->retarget->system_window->bar_height(), 0);
        w->place(16, 5);  // the bar will not fit above the content
    }
    ScriptedListener bounds("bounds");
    bounds.on_message = [&doomed](VemoLong message, void*) {
        if (message == vrsg_WindowBoundsChanged && doomed != nullptr) delete std::exchange(doomed, nullptr);
    };
    doomed->addlistener(&bounds);
    VemoLnxHideMBar::show();
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(first->retarget->system_window->bar_height(), VemoLnxMenuBar::bar_height);
    EXPECT_EQ(last->retarget->system_window->bar_height(), VemoLnxMenuBar::bar_height);
    delete last;
    delete first;
}

}  // namespace
