// The application object and its main loop, on the scripted source and on the SDL adapter
// under the dummy driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "Application/VemoApplication.h"
#include "Application/VemoEvent.h"
#include "Application/VemoEventManager.h"
#include "Application/VemoWindow.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoPeriodical.h"
#include "OS/Linux/Application/VemoAppleEvent.h"
#include "OS/Linux/Application/VemoLnxRtgApplication.h"
#include "OS/Linux/Core/VemoMouseCursor.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/SDLVideoDriverTest.h"
#include "Stream/VemoFilePath.h"
#include "fakes/VemoFakeEventSource.h"

namespace {

// Counts the passes of the main loop; on pass `quit_on` it sends vrsg_Quit to the main
// supervisor (0: never), and it may run a test's action on every pass.
struct CountingPeriodical : VemoPeriodical {
    // Passes are counted before the action, so the action sees 1 on the first pass. A quit sent on
    // this pass still lets the pass finish.
    void spend_time() override {
        ++passes;
        if (action) action(passes);
        // Without a main supervisor, quit_on does nothing, and the abort below ends a loop that
        // never stops.
        if (passes == quit_on && VemoSupervisor::main_supervisor != nullptr)
            VemoSupervisor::main_supervisor->listen_to_message(vrsg_Quit, nullptr);
        if (passes > 1000) std::abort();  // a loop that does not end fails the test at once
    }
    int passes = 0;
    int quit_on = 0;
    std::function<void(int)> action;
};

// What climbs above the application.
struct Parent : VemoSupervisor {
    // Set as the application's own supervisor, so it hears what the application passes up, not
    // what the handlers send to the main supervisor.
    void listen_to_message(VemoLong message, void* data) override {
        heard.push_back(message);
        if (message == vrsg_OpenFiles) {
            std::vector<std::string> names;
            for (VemoFilePath* path : *static_cast<std::vector<VemoFilePath*>*>(data))
                names.push_back(path->host_path());
            files.push_back(names);
        }
    }
    std::vector<VemoLong> heard;
    std::vector<std::vector<std::string>> files;
};

// A window without a system window that logs what the application asks of it.
struct LoggingWindow : VemoWindow {
    // Every override only logs its name, so a test sees which call an event became and that no
    // other was made.
    explicit LoggingWindow(std::vector<std::string>* log) : VemoWindow(nullptr), log(log) {}
    void refresh() override { log->push_back("refresh"); }
    void close() override { log->push_back("close"); }
    void activated() override { log->push_back("activated"); }
    void deactivated() override { log->push_back("deactivated"); }
    std::vector<std::string>* log;
};

class ApplicationTest : public ::testing::Test {
protected:
    // The loop ends only when the list empties, so each window's destructor must take it out of
    // window_list.
    void TearDown() override {
        while (!VemoWindow::window_list.empty()) delete VemoWindow::window_list.front();
        // Applications made in the tests set this pointer, and a later test must not find one that
        // is gone.
        VemoSupervisor::main_supervisor = nullptr;
    }
    VemoFakeEventSource source;
    ScopedEventSource installed{&source};
};

TEST_F(ApplicationTest, AQuitOnPassNEndsTheLoopAfterExactlyNPasses) {
    // Each n uses a fresh application and counter. n of 1 shows that the quit sent on the first
    // pass ends the loop without a second pass.
    for (int n : {1, 2, 7}) {
        VemoApplication app(vrx_InitNothing, false);
        CountingPeriodical counter;
        counter.quit_on = n;
        app.start();
        EXPECT_EQ(counter.passes, n);
        EXPECT_TRUE(app.quit);
        // The flag stays set: a second start returns at once.
        app.start();
        EXPECT_EQ(counter.passes, n);
    }
}

// The quit flag is set before start, so the loop runs no pass at all.
TEST_F(ApplicationTest, AQuitBeforeStartRunsNoPass) {
    VemoApplication app(vrx_InitNothing, false);
    CountingPeriodical counter;
    app.listen_to_message(vrsg_Quit, nullptr);
    app.start();
    EXPECT_EQ(counter.passes, 0);
}

TEST_F(ApplicationTest, ConstructionWithoutPlatformStartUp) {
    source.queue.push_back(VemoLnxEventRecord{});
    // With false as the second argument there is no platform start-up. Even hints of two install
    // no handlers, flush nothing and make no half.
    VemoApplication app(vrx_InitAppleEvents, false);
    EXPECT_EQ(VemoSupervisor::main_supervisor, &app);
    EXPECT_EQ(app.retarget, nullptr);
    EXPECT_FALSE(app.quit);
    ASSERT_NE(app.event_manager, nullptr);
    EXPECT_EQ(VemoEventManager::event_manager, app.event_manager);
    EXPECT_EQ(source.flushes, 0);
    EXPECT_EQ(VemoAppleEvent::globalptr, nullptr);
    // The event manager still polls.
    const int polls = source.polls;
    // One devote_time is one pass over the periodicals. The event manager is expected to poll the
    // source during it.
    VemoPeriodical::devote_time();
    EXPECT_GT(source.polls, polls);
}

TEST_F(ApplicationTest, HintsZeroWithStartUpMakeAHalfThatDoesNothing) {
    source.queue.push_back(VemoLnxEventRecord{});
    VemoApplication app(vrx_InitNothing, true);
    ASSERT_NE(app.retarget, nullptr);
    EXPECT_EQ(app.retarget->retarget_id, vrx_Rtg_Application);
    EXPECT_EQ(source.flushes, 0);
    EXPECT_EQ(source.queue.size(), 1u);
}

TEST_F(ApplicationTest, EventsGoToTheirWindowAndNoFurther) {
    std::vector<std::string> log;
    VemoApplication app(vrx_InitNothing, false);
    Parent parent;
    app.set_supervisor(&parent);
    auto* window = new LoggingWindow(&log);
    struct Case {
        VemoLong type;
        bool with_window;
        const char* heard;
    };
    // Types 7 to 10 on a window become refresh, close, activated and deactivated. Any other type,
    // and any event without a window, does nothing, and no event climbs to the parent.
    const Case cases[] = {
        {7, true, "refresh"}, {8, true, "close"},  {9, true, "activated"}, {10, true, "deactivated"},
        {1, true, nullptr},   {5, true, nullptr},  {0, true, nullptr},     {7, false, nullptr},
        {8, false, nullptr},  {9, false, nullptr}, {10, false, nullptr},   {2, false, nullptr},
    };
    for (const Case& c : cases) {
        log.clear();
        VemoEvent event;
        event.type = c.type;
        event.window = c.with_window ? window : nullptr;
        app.listen_to_message(vrsg_Event, &event);
        if (c.heard != nullptr)
            EXPECT_EQ(log, std::vector<std::string>{c.heard}) << c.type;
        else
            EXPECT_TRUE(log.empty()) << c.type;
    }
    EXPECT_TRUE(parent.heard.empty());
    // Other messages climb; quit does not.
    app.listen_to_message(vrsg_Save, nullptr);
    app.listen_to_message(vrsg_Quit, nullptr);
    EXPECT_EQ(parent.heard, std::vector<VemoLong>{vrsg_Save});
    // The parent is declared after app and so is destroyed first. Unhooking it keeps app from
    // holding a pointer to a gone object.
    app.set_supervisor(nullptr);
}

TEST_F(ApplicationTest, QuitIsAlwaysEnabledAndItsCheckMarkLeftAlone) {
    VemoApplication app(vrx_InitNothing, false);
    // Quit reports itself as handled and enabled, and the check mark is checked in both states to
    // show it is left as it was.
    for (bool checked_before : {false, true}) {
        bool enabled = false;
        bool checked = checked_before;
        EXPECT_TRUE(app.update_message_state(vrsg_Quit, enabled, checked));
        EXPECT_TRUE(enabled);
        EXPECT_EQ(checked, checked_before);
    }
    bool enabled = false;
    bool checked = false;
    // Any other message is not this object's to answer, and enabled stays false.
    EXPECT_FALSE(app.update_message_state(vrsg_Save, enabled, checked));
    EXPECT_FALSE(enabled);
}

TEST_F(ApplicationTest, DestructionTakesTheManagerTheHalfAndTheMainSupervisor) {
    {
        VemoApplication app(vrx_InitNothing, true);
        EXPECT_NE(VemoEventManager::event_manager, nullptr);
    }
    EXPECT_EQ(VemoEventManager::event_manager, nullptr);
    EXPECT_EQ(VemoSupervisor::main_supervisor, nullptr);
}

// The SDL adapter under the dummy driver.
class SDLApplicationTest : public DummyVideoTest {
protected:
    // SDL outlives a test when the suite runs in one process: no event of an earlier case is left.
    void SetUp() override {
        DummyVideoTest::SetUp();
        // Flushing only when the events subsystem is running leaves an uninitialised SDL alone.
        if (SDL_WasInit(SDL_INIT_EVENTS) != 0) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { VemoSupervisor::main_supervisor = nullptr; }
    // Pushing must return 1, meaning the event was queued. ASSERT works here because the function
    // returns void.
    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    static void push_drop(Uint32 type, const char* file = nullptr) {
        SDL_Event e{};
        e.type = type;
        // The receiver of a drop event frees its file with SDL_free, so the name is copied with
        // SDL_strdup and never passed as a literal.
        e.drop.file = file != nullptr ? SDL_strdup(file) : nullptr;
        push(e);
    }
};

TEST_F(SDLApplicationTest, HintsOneFlushAndShowTheArrowButInstallNoHandlers) {
    VemoLnxSDL::start_video();
    SDL_Event e{};
    e.type = SDL_QUIT;
    // The event is queued before the application, so the flush that hints one makes must remove
    // it. The peep with no buffer counts what is left.
    push(e);
    VemoMouseCursor::hide();
    VemoApplication app(vrx_InitFlushAndCursor, true);
    EXPECT_EQ(VemoMouseCursor::hide_count, 0);
    EXPECT_EQ(VemoMouseCursor::shape, vrx_CursorArrow);
    EXPECT_EQ(VemoAppleEvent::globalptr, nullptr);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
}

TEST_F(SDLApplicationTest, SDLQuitWithHintsTwoEndsTheLoop) {
    VemoApplication app(vrx_InitAppleEvents, true);
    CountingPeriodical counter;
    // The quit is pushed during pass 3. The test expects the loop to end after pass 4, one pass
    // later.
    counter.action = [](int pass) {
        if (pass != 3) return;
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    };
    app.start();
    EXPECT_TRUE(app.quit);
    EXPECT_EQ(counter.passes, 4);
}

TEST_F(SDLApplicationTest, SDLQuitWithoutAMainSupervisorDoesNothing) {
    // Handlers and a manager without any application, so no main supervisor exists. The SDL quit
    // must be consumed and lead nowhere.
    VemoEventManager manager;
    VemoAppleEvent handlers;
    ASSERT_EQ(VemoSupervisor::main_supervisor, nullptr);
    VemoLnxSDL::start_video();
    SDL_Event e{};
    e.type = SDL_QUIT;
    push(e);
    manager.spend_time();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
}

TEST_F(SDLApplicationTest, DroppedFilesReachTheMainSupervisor) {
    VemoApplication app(vrx_InitAppleEvents, true);
    Parent parent;
    app.set_supervisor(&parent);
    // This drains the "oapp" queued at start-up before video starts, so only drop messages follow.
    VemoPeriodical::devote_time();  // the launch's open-application request
    VemoLnxSDL::start_video();
    // Three drops between begin and complete become one message with all three paths. An empty
    // begin and complete sends nothing. A lone file without a begin gets a message of its own.
    push_drop(SDL_DROPBEGIN);
    push_drop(SDL_DROPFILE, "/tmp/one.vrx");
    push_drop(SDL_DROPFILE, "/tmp/two.vrx");
    push_drop(SDL_DROPFILE, "/tmp/three.vrx");
    push_drop(SDL_DROPCOMPLETE);
    push_drop(SDL_DROPBEGIN);
    push_drop(SDL_DROPCOMPLETE);
    push_drop(SDL_DROPFILE, "/tmp/alone.vrx");
    // Ten passes leave room to drain all eight events however many each pass takes.
    for (int i = 0; i < 10; ++i) VemoPeriodical::devote_time();
    EXPECT_EQ(parent.heard, (std::vector<VemoLong>{vrsg_OpenFiles, vrsg_OpenFiles}));
    EXPECT_EQ(parent.files, (std::vector<std::vector<std::string>>{
                                {"/tmp/one.vrx", "/tmp/two.vrx", "/tmp/three.vrx"}, {"/tmp/alone.vrx"}}));
    app.set_supervisor(nullptr);
}

// Signals in a child process.
void run_until_signal(vrx_InitAppHints hints) {
    VemoLnxSDL::choose_video_driver("dummy");
    VemoFakeEventSource source;
    // The fake source is installed directly, not by scope, so it is uninstalled by hand before the
    // exit below.
    VemoLnxEventSource::install(&source);
    {
        VemoApplication app(hints, true);
        CountingPeriodical counter;
        counter.action = [](int pass) {
            // With hints two, SIGTERM should become a quit request and end the loop. Without them,
            // the default action kills the child here.
            if (pass == 2) std::raise(SIGTERM);
        };
        app.start();
    }
    VemoLnxEventSource::install(nullptr);
    // Exiting with 0 only after the loop ended and everything was destroyed is what the exit-code
    // check tells apart from a kill.
    std::exit(0);
}

TEST(ApplicationDeathTest, SIGTERMWithHintsTwoEndsTheLoopAndTheProgramExitsNormally) {
    // The threadsafe style runs the death test in a freshly started process, so no state of this
    // one is shared with it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_until_signal(vrx_InitAppleEvents), ::testing::ExitedWithCode(0), "");
}

TEST(ApplicationDeathTest, WithoutHintsTwoSIGTERMKillsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_until_signal(vrx_InitFlushAndCursor), ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
