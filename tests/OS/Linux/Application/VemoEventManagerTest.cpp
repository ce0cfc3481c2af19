// The event manager over a scripted event source and real windows under the dummy driver:
// records go in, the exact trace of messages comes out (message, type, char, special key,
// command keys, window, local position).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Application/VemoEvent.h"
#include "Application/VemoEventManager.h"
#include "Application/VemoFullscreenWindow.h"
#include "Application/VemoSingleWindow.h"
#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "OS/Linux/Application/VemoAppleEvent.h"
#include "OS/Linux/Application/VemoLnxMenuBar.h"
#include "OS/Linux/Application/WindowFixtures.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "fakes/ScriptedListener.h"
#include "fakes/VemoFakeEventSource.h"

// Last: it brings Xlib's macros (None, Bool, Status...).
#include "OS/SDLSystemEvent.h"

namespace {

struct Tracer;

// Everything the test hears, in one log.
struct Tracer : VemoSupervisor {
    void listen_to_message(VemoLong message, void* data) override { log->push_back(describe(message, data)); }

    std::string describe(VemoLong message, void* data) const {
        std::string s = std::to_string(message);
        if (message == vrsg_Event || message == vrsg_MouseClick || message == vrsg_MouseClick_Up ||
            message == vrsg_KeyDown || message == vrsg_KeyUp) {
            const auto* e = static_cast<const VemoEvent*>(data);
            s += " t" + std::to_string(e->type) + " c" + std::to_string(int(uint8_t(e->character))) + " s" +
                 std::to_string(e->special_key) + " k" + std::to_string(e->command_keys) + " w" +
                 name_of(e->window) + " l" + std::to_string(e->local_h) + "," + std::to_string(e->local_v);
        } else if (data != nullptr) {
            s += " w" + name_of(static_cast<VemoWindow*>(data));
        }
        return s;
    }
    std::string name_of(const VemoWindow* w) const {
        if (w == nullptr) return "-";
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i] == w) return std::string(1, char('A' + i));
        return "?";
    }

    // Every menu command is enabled but those listed.
    bool update_message_state(VemoLong message, bool& enabled, bool&) override {
        enabled = std::find(disabled.begin(), disabled.end(), message) == disabled.end();
        return true;
    }

    std::vector<std::string>* log = nullptr;
    std::vector<VemoWindow*> windows;
    std::vector<VemoLong> disabled;
};

// A listener that hands what it hears to the tracer's log, and may act on it.
struct TraceListener : VemoListener {
    TraceListener(Tracer* tracer, std::string prefix) : tracer(tracer), prefix(std::move(prefix)) {}
    void listen_to_message(VemoLong message, void* data) override {
        tracer->log->push_back(prefix + tracer->describe(message, data));
        if (react) react(message, data);
    }
    Tracer* tracer;
    std::string prefix;
    std::function<void(VemoLong, void*)> react;
};

VemoLnxEventRecord rec(uint16_t kind, VemoWindow* window = nullptr, int32_t h = 0, int32_t v = 0,
                       uint16_t modifiers = 0) {
    VemoLnxEventRecord r;
    r.kind = kind;
    r.window = window;
    r.h = h;
    r.v = v;
    r.modifiers = modifiers;
    if (kind == vrx_LnxMouseDown && window != nullptr) r.part = vrc_LnxInContent;
    return r;
}

VemoLnxEventRecord key(uint16_t kind, uint8_t code, uint8_t c, uint16_t modifiers = 0) {
    VemoLnxEventRecord r = rec(kind, nullptr, 500, 400, modifiers);
    r.message = uint32_t(code) << 8 | c;
    return r;
}

class EventManagerTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped()) return;
        reset_event_manager();
        a = new VemoSingleWindow(nullptr, true, false);
        b = new VemoSingleWindow(nullptr, true, false);
        tracer.log = &log;
        tracer.windows = {a, b};
        VemoSupervisor::main_supervisor = &tracer;
        manager.mouse_broadcaster.addlistener(&mouse);
        manager.key_broadcaster.addlistener(&keys);
        a->retarget->make_front();
    }
    void TearDown() override {
        VemoEventManager::keydown.clear();
        WindowTest::TearDown();
    }

    struct Step {
        Step(VemoLnxEventRecord record = {}, std::vector<unsigned> held = {})
            : record(std::move(record)), held(std::move(held)) {}
        VemoLnxEventRecord record;   // kind 0: no event this pass
        std::vector<unsigned> held;  // the key map during the pass
    };

    std::vector<std::string> run(const std::vector<Step>& steps) {
        log.clear();
        for (const Step& step : steps) {
            source.keys = {};
            for (unsigned code : step.held) source.press(code);
            if (step.record.kind != vrx_LnxNullEvent) source.queue.push_back(step.record);
            if (!as_main_loop) {
                manager.spend_time();
                continue;
            }
            // As the main loop does: the error a pass raised is caught and the program goes on.
            try {
                manager.spend_time();
            } catch (const VemoError&) {
                ++caught;
            }
        }
        return log;
    }

    bool as_main_loop = false;
    int caught = 0;

    VemoFakeEventSource source;
    ScopedEventSource installed{&source};
    VemoEventManager manager;
    std::vector<std::string> log;
    Tracer tracer;
    TraceListener mouse{&tracer, ""};
    TraceListener keys{&tracer, ""};
    VemoSingleWindow* a = nullptr;  // at 16,50
    VemoSingleWindow* b = nullptr;
};

using Trace = std::vector<std::string>;

TEST_F(EventManagerTest, Clicks) {
    // In the active window: reported with its local position.
    EXPECT_EQ(run({{rec(vrx_LnxMouseDown, a, 100, 120, vrc_LnxShiftKey)}}),
              (Trace{"-102 t1 c0 s0 k1 wA l84,70", "-101 t1 c0 s0 k1 wA l84,70"}));
    // In an inactive window: only activates it; the next click is reported.
    EXPECT_EQ(run({{rec(vrx_LnxMouseDown, b, 20, 60)}}), Trace{});
    EXPECT_TRUE(b->is_active());
    EXPECT_EQ(run({{rec(vrx_LnxMouseDown, b, 20, 60)}}),
              (Trace{"-102 t1 c0 s0 k0 wB l4,10", "-101 t1 c0 s0 k0 wB l4,10"}));
    // On the desk or a window that is not ours: nothing.
    EXPECT_EQ(run({{rec(vrx_LnxMouseDown, nullptr, 5, 5)}}), Trace{});
}

TEST_F(EventManagerTest, Releases) {
    EXPECT_EQ(run({{rec(vrx_LnxMouseUp, a, 30, 60, vrc_LnxCommandKey)}}),
              (Trace{"-103 t2 c0 s0 k2 w- l0,0", "-101 t2 c0 s0 k2 wA l14,10"}));
    // Outside every window: the broadcast only.
    EXPECT_EQ(run({{rec(vrx_LnxMouseUp, nullptr, 3000, 60)}}), (Trace{"-103 t2 c0 s0 k0 w- l0,0"}));
}

TEST_F(EventManagerTest, AClickListenerThatZeroesTheTypeStopsTheEvent) {
    mouse.react = [](VemoLong, void* data) { static_cast<VemoEvent*>(data)->type = 0; };
    EXPECT_EQ(run({{rec(vrx_LnxMouseDown, a, 16, 50)}}), (Trace{"-102 t1 c0 s0 k0 wA l0,0"}));
    EXPECT_EQ(run({{key(vrx_LnxKeyDown, 0, 'a')}, {}}),
              (Trace{"-104 t5 c97 s0 k0 w- l0,0", "-101 t5 c97 s0 k0 w- l0,0", "-105 t6 c97 s0 k0 w- l0,0",
                     "-101 t6 c97 s0 k0 w- l0,0"}));
    keys.react = [](VemoLong, void* data) { static_cast<VemoEvent*>(data)->type = 0; };
    EXPECT_EQ(run({{key(vrx_LnxKeyDown, 0, 'a')}, {}}),
              (Trace{"-104 t5 c97 s0 k0 w- l0,0", "-105 t6 c97 s0 k0 w- l0,0"}));
}

TEST_F(EventManagerTest, AReplacedLocalHandlerIsTold) {
    TraceListener handler(&tracer, "H ");
    manager.local_message_handler = &handler;
    // Key messages go to the local handler instead of the key broadcaster.
    EXPECT_EQ(run({{key(vrx_LnxKeyDown, 0, 'a')}, {}}),
              (Trace{"H -104 t5 c97 s0 k0 w- l0,0", "-101 t5 c97 s0 k0 w- l0,0",
                     "H -105 t6 c97 s0 k0 w- l0,0", "-101 t6 c97 s0 k0 w- l0,0"}));
    // A click clears it before the broadcast; nobody installs it again, so it hears -109.
    EXPECT_EQ(run({{rec(vrx_LnxMouseDown, a, 20, 60)}}),
              (Trace{"-102 t1 c0 s0 k0 wA l4,10", "H -109", "-101 t1 c0 s0 k0 wA l4,10"}));
    EXPECT_EQ(manager.local_message_handler, nullptr);
    EXPECT_EQ(manager.get_local_message_handler(), nullptr);
}

// The mouse listeners may delete the window the mouse went down or up in: it is not read after
// them, and no event names it.
TEST_F(EventManagerTest, AWindowTheMouseListenersDeleteIsNamedByNoEvent) {
    for (const uint16_t kind : {vrx_LnxMouseUp, vrx_LnxMouseDown}) {
        SCOPED_TRACE(kind == vrx_LnxMouseUp ? "release" : "press");
        auto* doomed = new VemoSingleWindow(nullptr, true, false);
        doomed->retarget->make_front();
        if (kind == vrx_LnxMouseDown) run({{rec(vrx_LnxMouseDown, doomed, 20, 60)}});  // activates it
        VemoSupervisor::main_supervisor = &tracer;
        mouse.react = [&doomed](VemoLong, void*) { delete std::exchange(doomed, nullptr); };
        const Trace trace = run({{rec(kind, doomed, 20, 60)}});
        mouse.react = nullptr;
        EXPECT_EQ(doomed, nullptr);
        ASSERT_EQ(trace.size(), 1u);  // the broadcast only
        EXPECT_EQ(trace[0].substr(0, 4), kind == vrx_LnxMouseUp ? "-103" : "-102");
    }
}

// A click whose listener deletes the local handler: the handler that no longer exists is not told
// it was replaced.
TEST_F(EventManagerTest, ALocalHandlerTheClickDeletedIsNotTold) {
    auto* handler = new TraceListener(&tracer, "H ");
    manager.local_message_handler = handler;
    mouse.react = [&handler](VemoLong, void*) { delete std::exchange(handler, nullptr); };
    EXPECT_EQ(run({{rec(vrx_LnxMouseDown, a, 20, 60)}}),
              (Trace{"-102 t1 c0 s0 k0 wA l4,10", "-101 t1 c0 s0 k0 wA l4,10"}));
    EXPECT_EQ(handler, nullptr);
    EXPECT_EQ(manager.local_message_handler, nullptr);
}

TEST_F(EventManagerTest, Keys) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Trace trace;
    };
    const Case cases[] = {
        {"held, repeated, released",
         {{key(vrx_LnxKeyDown, 0, 'a', vrc_LnxShiftKey), {0}},
          {key(vrx_LnxAutoKey, 0, 'a'), {0}},
          {{}, {0}},
          {{}, {}},
          {{}, {}}},
         {"-104 t5 c97 s0 k1 w- l0,0", "-101 t5 c97 s0 k1 w- l0,0", "-104 t5 c97 s0 k0 w- l0,0",
          "-101 t5 c97 s0 k0 w- l0,0", "-105 t6 c97 s0 k1 w- l0,0", "-101 t6 c97 s0 k1 w- l0,0"}},
        {"two keys released in one pass keep their own special keys",
         {{key(vrx_LnxKeyDown, 123, 28), {123}}, {key(vrx_LnxKeyDown, 0, 'a'), {0, 123}}, {{}, {}}},
         {"-104 t5 c28 s6 k0 w- l0,0", "-101 t5 c28 s6 k0 w- l0,0", "-104 t5 c97 s0 k0 w- l0,0",
          "-101 t5 c97 s0 k0 w- l0,0", "-105 t6 c28 s6 k0 w- l0,0", "-101 t6 c28 s6 k0 w- l0,0",
          "-105 t6 c97 s0 k0 w- l0,0", "-101 t6 c97 s0 k0 w- l0,0"}},
        {"F5 by its code whatever its char; Escape",
         {{key(vrx_LnxAutoKey, 96, 'x')}, {key(vrx_LnxAutoKey, 53, 27)}, {key(vrx_LnxAutoKey, 76, 3)}},
         {"-104 t5 c120 s15 k0 w- l0,0", "-101 t5 c120 s15 k0 w- l0,0", "-104 t5 c27 s1 k0 w- l0,0",
          "-101 t5 c27 s1 k0 w- l0,0", "-104 t5 c3 s5 k0 w- l0,0", "-101 t5 c3 s5 k0 w- l0,0"}},
        {"command and space is never a shortcut",
         {{key(vrx_LnxAutoKey, 49, ' ', vrc_LnxCommandKey)}},
         {"-104 t5 c32 s0 k2 w- l0,0", "-101 t5 c32 s0 k2 w- l0,0"}},
        {"command and a key without a shortcut",
         {{key(vrx_LnxAutoKey, 4, 'h', vrc_LnxCommandKey | vrc_LnxOptionKey | vrc_LnxControlKey)}},
         {"-104 t5 c104 s0 k14 w- l0,0", "-101 t5 c104 s0 k14 w- l0,0"}},
        {"Ctrl+N is New of the active window's menus, and no key event",
         {{key(vrx_LnxKeyDown, 45, 'n', vrc_LnxCommandKey), {45}}, {{}, {}}},
         {"-110 wA"}},
        {"Ctrl+Shift+Q is Quit",
         {{key(vrx_LnxKeyDown, 12, 'Q', vrc_LnxCommandKey | vrc_LnxShiftKey), {12}}},
         {"-100 wA"}},
    };
    a->set_menu(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.steps), c.trace);
        EXPECT_TRUE(VemoEventManager::keydown.empty());
        VemoEventManager::keydown.clear();
    }
}

// Key listeners that raise, at the press or at the release of one of two keys released in one
// pass: every key whose press was told is released once, and none stays held.
TEST_F(EventManagerTest, EveryKeyWhosePressWasToldIsReleasedOnceWhateverAListenerRaised) {
    struct Case {
        const char* name;
        VemoLong raising_at;      // vrsg_KeyDown or vrsg_KeyUp
        uint8_t raising_char;     // the key whose message raises
        int errors;               // passes the error escaped from
    } cases[] = {
        {"at the press", vrsg_KeyDown, 'a', 1},
        {"at the release of the first key", vrsg_KeyUp, 'a', 1},
        {"at the release of the second key", vrsg_KeyUp, 'b', 1},
    };
    as_main_loop = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caught = 0;
        keys.react = [&](VemoLong message, void* data) {
            if (message == c.raising_at && static_cast<VemoEvent*>(data)->character == int8_t(c.raising_char))
                VEMO_RAISE(vrx_Err_OSError);
        };
        const Trace trace = run({{key(vrx_LnxKeyDown, 0, 'a'), {0}},
                                 {key(vrx_LnxKeyDown, 11, 'b'), {0, 11}},
                                 {{}, {}},
                                 {{}, {}},
                                 {{}, {}}});
        keys.react = nullptr;
        EXPECT_EQ(caught, c.errors);
        for (const char* up : {"-105 t6 c97 ", "-105 t6 c98 "})
            EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [&](const std::string& line) { return line.rfind(up, 0) == 0; }), 1)
                << up;
        EXPECT_TRUE(VemoEventManager::keydown.empty());
        VemoEventManager::keydown.clear();
    }
}

// A click whose listener raises: the local handler, cleared for the click, is told it lost the
// keys all the same.
TEST_F(EventManagerTest, ALocalHandlerIsToldItWasReplacedWhenAClickListenerRaises) {
    TraceListener handler(&tracer, "H ");
    manager.local_message_handler = &handler;
    mouse.react = [](VemoLong, void*) { VEMO_RAISE(vrx_Err_OSError); };
    as_main_loop = true;
    const Trace trace = run({{rec(vrx_LnxMouseDown, a, 20, 60)}});
    mouse.react = nullptr;
    EXPECT_EQ(caught, 1);
    EXPECT_EQ(trace, (Trace{"-102 t1 c0 s0 k0 wA l4,10", "H -109"}));
    EXPECT_EQ(manager.local_message_handler, nullptr);
}

TEST_F(EventManagerTest, ShortcutsNeedAnActiveWindowWithMenus) {
    // No menus on the active window: Ctrl+N is a key.
    EXPECT_EQ(run({{key(vrx_LnxAutoKey, 45, 'n', vrc_LnxCommandKey)}}),
              (Trace{"-104 t5 c110 s0 k2 w- l0,0", "-101 t5 c110 s0 k2 w- l0,0"}));
    b->set_menu(nullptr);
    EXPECT_EQ(run({{key(vrx_LnxAutoKey, 45, 'n', vrc_LnxCommandKey)}}),
              (Trace{"-104 t5 c110 s0 k2 w- l0,0", "-101 t5 c110 s0 k2 w- l0,0"}));
    b->retarget->make_front();
    EXPECT_EQ(run({{key(vrx_LnxAutoKey, 45, 'n', vrc_LnxCommandKey)}}), (Trace{"-110 wB"}));
}

TEST_F(EventManagerTest, ADisabledItemsShortcutIsAPlainKey) {
    a->set_menu(nullptr);
    tracer.disabled = {vrsg_New};
    EXPECT_EQ(run({{key(vrx_LnxAutoKey, 45, 'n', vrc_LnxCommandKey)}}),
              (Trace{"-104 t5 c110 s0 k2 w- l0,0", "-101 t5 c110 s0 k2 w- l0,0"}));
    tracer.disabled.clear();
    EXPECT_EQ(run({{key(vrx_LnxAutoKey, 45, 'n', vrc_LnxCommandKey)}}), (Trace{"-110 wA"}));
}

TEST_F(EventManagerTest, AFilterThatClaimsTheEventStopsIt) {
    TraceListener filter(&tracer, "F ");
    filter.react = [](VemoLong, void* data) { static_cast<VemoFilterEventRecord*>(data)->handled = true; };
    manager.filter_broadcaster.addlistener(&filter);
    const Trace trace = run({{rec(vrx_LnxMouseDown, a, 20, 60)}, {key(vrx_LnxKeyDown, 0, 'a'), {0}}});
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].rfind("F -180", 0), 0u);
    EXPECT_TRUE(VemoEventManager::keydown.empty());
}

TEST_F(EventManagerTest, WindowEvents) {
    TraceListener bounds(&tracer, "bounds ");
    a->addlistener(&bounds);
    a->retarget->needs_update = true;
    b->set_min_size(100, 80);
    VemoLnxEventRecord resized = rec(vrx_LnxWindowResized, b);
    resized.width = 50;
    resized.height = 4000;
    b->set_max_size(600, 500);
    struct Case {
        const char* name;
        VemoLnxEventRecord record;
        Trace trace;
    };
    const Case cases[] = {
        {"update: painted, type 7", rec(vrx_LnxUpdate, a, 40, 70), {"-101 t7 c0 s0 k0 wA l24,20"}},
        {"activate", rec(vrx_LnxActivate, a, 16, 50, vrc_LnxActiveFlag), {"-101 t9 c0 s0 k0 wA l0,0"}},
        {"deactivate", rec(vrx_LnxActivate, a, 16, 50), {"-101 t10 c0 s0 k0 wA l0,0"}},
        {"moved: the bounds are read again", rec(vrx_LnxWindowMoved, a), {"bounds -509"}},
        {"resized within the limits, no click", resized, {}},
        {"close requested: activated, type 8",
         rec(vrx_LnxCloseRequested, b, 16, 50),
         {"-101 t8 c0 s0 k0 wB l0,0"}},
        {"update of no window", rec(vrx_LnxUpdate), {}},
        {"activate of no window", rec(vrx_LnxActivate, nullptr, 0, 0, vrc_LnxActiveFlag), {}},
        {"suspend with a single window first",
         [] {
             VemoLnxEventRecord r = rec(vrx_LnxOSEvent);
             r.message = vrc_LnxSuspendResumeMessage;
             return r;
         }(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run({{c.record}}), c.trace);
    }
    EXPECT_FALSE(a->retarget->needs_update);
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(sdl(*b), &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 500);
    EXPECT_TRUE(b->is_active());
    EXPECT_EQ(VemoEventManager::sleepCount, 0);
}

TEST_F(EventManagerTest, TheManagerIsTheOneEventManagerWhileItLives) {
    EXPECT_EQ(VemoEventManager::event_manager, &manager);
    {
        VemoEventManager second;
        EXPECT_EQ(VemoEventManager::event_manager, &second);
    }
    EXPECT_EQ(VemoEventManager::event_manager, nullptr);
}

TEST_F(EventManagerTest, AQuitRequestReachesTheMainSupervisorThroughTheHandlers) {
    VemoLnxEventRecord quit = rec(vrx_LnxHighLevel);
    quit.request = VemoAEDesc{vrf_fourcc("aevt"), vrf_fourcc("quit"), {}};
    EXPECT_EQ(run({{quit}}), Trace{});  // no handlers installed
    new VemoAppleEvent;
    EXPECT_EQ(run({{quit}}), (Trace{"-100"}));
    delete VemoAppleEvent::globalptr;
}

class SleepTest : public WindowTest {};

TEST_F(SleepTest, ThreeSuspendsThenOneResumeWithAFullScreenWindowFirst) {
    VemoFakeEventSource source;
    ScopedEventSource installed(&source);
    VemoEventManager manager;
    VemoEventManager::sleepCount = 0;
    auto* full = new VemoFullscreenWindow(nullptr, true);
    auto* single = new VemoSingleWindow(nullptr, true, false);
    VemoAnimPeriodical* clock = VemoAnimPeriodical::get_anim_periocial();
    clock->periodical_skip = false;
    VemoLnxEventRecord suspend;
    suspend.kind = vrx_LnxOSEvent;
    suspend.message = vrc_LnxSuspendResumeMessage;
    VemoLnxEventRecord resume = suspend;
    resume.message |= vrc_LnxResumeFlag;
    VemoLnxEventRecord other = suspend;
    other.message = 0;  // not a suspend or resume
    for (int i = 0; i < 3; ++i) {
        source.queue.push_back(suspend);
        manager.spend_time();
        EXPECT_EQ(VemoEventManager::sleepCount, i + 1);
        EXPECT_TRUE(clock->periodical_skip);
        EXPECT_TRUE(full->sleeping);
    }
    source.queue.push_back(other);
    manager.spend_time();
    EXPECT_EQ(VemoEventManager::sleepCount, 3);
    source.queue.push_back(resume);
    manager.spend_time();
    EXPECT_EQ(VemoEventManager::sleepCount, 0);
    EXPECT_FALSE(clock->periodical_skip);
    // A resume without a suspend before it does nothing.
    source.queue.push_back(resume);
    manager.spend_time();
    EXPECT_EQ(VemoEventManager::sleepCount, 0);
    delete single;
    delete full;
}

}  // namespace

namespace {

// The event manager over the SDL adapter: focus keeps the front window, invalidated windows
// get their update once the queue is empty, and only outside moves count.
class SDLEventManagerTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped()) return;
        a = new VemoSingleWindow(nullptr, true, false);
        b = new VemoSingleWindow(nullptr, true, false);
        VemoLnxEventSource::installed().flush_events();
        a->retarget->needs_update = false;
        b->retarget->needs_update = false;
        main.log = &log;
        main.windows = {a, b};
        VemoSupervisor::main_supervisor = &main;
    }
    void TearDown() override {
        VemoEventManager::keydown.clear();
        WindowTest::TearDown();
    }
    void push_window_event(VemoWindow* window, Uint8 which, int data1 = 0, int data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(sdl(*window));
        e.window.event = which;
        e.window.data1 = data1;
        e.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    std::vector<std::string> passes(int n) {
        log.clear();
        for (int i = 0; i < n; ++i) manager.spend_time();
        return log;
    }

    VemoEventManager manager;
    std::vector<std::string> log;
    Tracer main;
    VemoSingleWindow* a = nullptr;
    VemoSingleWindow* b = nullptr;
};

using Trace2 = std::vector<std::string>;

TEST_F(SDLEventManagerTest, FocusKeepsTheFrontWindow) {
    ASSERT_TRUE(b->is_active());
    push_window_event(a, SDL_WINDOWEVENT_FOCUS_GAINED);
    const Trace2 trace = passes(2);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].substr(0, 7), "-101 t9");
    EXPECT_NE(trace[0].find(" wA "), std::string::npos);
    EXPECT_TRUE(a->is_active());
    EXPECT_FALSE(b->is_active());
    // Focus lost to no window of ours: deactivated, and no front window any more.
    push_window_event(a, SDL_WINDOWEVENT_FOCUS_LOST);
    passes(3);
    EXPECT_FALSE(a->is_active());
    EXPECT_EQ(VemoWindow::find_active(), nullptr);
}

// The focus coming back gives a resume and the window's activation, which waits a pass while the
// resume is handled; a filter of the resume deletes the window (or, on the way out, the window
// runs a pass of its own). The activation names no window gone or going.
TEST_F(SDLEventManagerTest, AFocusRecordHeldBackNamesNoWindowDeletedMeanwhile) {
    for (const bool pass_on_the_way_out : {false, true}) {
        SCOPED_TRACE(pass_on_the_way_out ? "a pass run on the way out" : "deleted by the resume's filter");
        auto* doomed = new VemoSingleWindow(nullptr, true, false);
        doomed->retarget->needs_update = false;
        push_window_event(doomed, SDL_WINDOWEVENT_FOCUS_LOST);
        passes(4);  // the deactivation and the suspend
        TraceListener filter(&main, "filter ");
        int deletions = 0;
        filter.react = [&](VemoLong, void* data) {
            const auto* record = static_cast<const VemoLnxEventRecord*>(static_cast<VemoFilterEventRecord*>(data)->event);
            if (record->kind != vrx_LnxOSEvent || (record->message & vrc_LnxResumeFlag) == 0 || doomed == nullptr) return;
            ++deletions;
            if (pass_on_the_way_out) {
                // Its deletion's listener takes the next record while the window is going.
                ScriptedListener* loop = new ScriptedListener("loop");
                loop->on_message = [&](VemoLong message, void*) {
                    if (message == vrsg_WindowDeleted) manager.spend_time();
                };
                doomed->addlistener(loop);
                delete std::exchange(doomed, nullptr);
                delete loop;
            } else {
                delete std::exchange(doomed, nullptr);
            }
        };
        manager.filter_broadcaster.addlistener(&filter);
        push_window_event(doomed, SDL_WINDOWEVENT_FOCUS_GAINED);
        const Trace2 trace = passes(3);
        manager.filter_broadcaster.removelistener(&filter);
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(doomed, nullptr);
        for (const std::string& line : trace) EXPECT_EQ(line.find("-101 t9"), std::string::npos) << line;
    }
}

TEST_F(SDLEventManagerTest, InvalidatedWindowsAreUpdatedWhenTheQueueIsEmpty) {
    b->retarget->invalidate();
    const Trace2 trace = passes(3);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].substr(0, 13), "-101 t7 c0 s0");
    EXPECT_NE(trace[0].find(" wB "), std::string::npos);
    EXPECT_FALSE(b->retarget->needs_update);
}

TEST_F(SDLEventManagerTest, OnlyMovesAndResizesFromOutsideCount) {
    TraceListener bounds(&main, "bounds ");
    a->addlistener(&bounds);
    push_window_event(a, SDL_WINDOWEVENT_MOVED, a->left, a->top);  // where the engine put it
    EXPECT_EQ(passes(2), Trace2{});
    push_window_event(a, SDL_WINDOWEVENT_MOVED, a->left + 5, a->top);
    EXPECT_EQ(passes(2), Trace2{"bounds -509"});
}

// Escape, as the window system sends it, for an open menu to read.
void push_escape() {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

TEST_F(SDLEventManagerTest, EventsThatArriveWhileAMenuIsOpenAreHandledInOrderAfterIt) {
    a->set_menu(nullptr);
    a->activate();
    TraceListener bounds(&main, "bounds ");
    b->addlistener(&bounds);
    // Window B is moved by the user and its close box is clicked while A's menu is open.
    const int16_t left = b->left, top = b->top;
    SDL_SetWindowPosition(sdl(*b), left + 40, top + 30);
    push_window_event(b, SDL_WINDOWEVENT_MOVED, left + 40, top + 30);
    push_window_event(b, SDL_WINDOWEVENT_CLOSE);
    push_escape();
    EXPECT_EQ(a->retarget->menu_select_from_keyboard(), 0);
    EXPECT_EQ(b->left, left) << "nothing is handled while the menu is open";
    const Trace2 trace = passes(4);
    EXPECT_EQ(b->left, left + 40);
    EXPECT_EQ(b->top, top + 30);
    ASSERT_EQ(trace.size(), 2u) << ::testing::PrintToString(trace);
    EXPECT_EQ(trace[0], "bounds -509");
    EXPECT_EQ(trace[1].substr(0, 7), "-101 t8");
    EXPECT_NE(trace[1].find(" wB "), std::string::npos);
}

// A left press (and its release) at a point of a window, as the window system sends it.
void push_click(SDL_Window* window, int x, int y) {
    for (const Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(window);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
}

// A window manager's focus offer (WM_TAKE_FOCUS) stamped with a server time.
void push_focus_offer(SDL_Window* window, uint32_t time) {
    XEvent x{};
    x.type = ClientMessage;
    x.xclient.format = 32;
    x.xclient.data.l[1] = long(time);
    // The engine notes what it needs of it and keeps it out of SDL's queue.
    ASSERT_EQ(push_system_event(x), 0);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(window);
    e.window.event = SDL_WINDOWEVENT_TAKE_FOCUS;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// A left click whose press the server stamped with `time`.
void push_timed_click(SDL_Window* window, int x, int y, uint32_t time) {
    XEvent press{};
    press.type = ButtonPress;
    press.xbutton.button = 1;
    press.xbutton.time = time;
    ASSERT_EQ(push_system_event(press), 0);
    push_click(window, x, y);
}

TEST_F(SDLEventManagerTest, TheClickThatGaveTheFocusOpensTheBarsMenuButIsNotTheContents) {
    // Clicks and keys are told on the broadcasters, whichever supervisor is the main one.
    TraceListener clicks(&main, "click ");
    manager.mouse_broadcaster.addlistener(&clicks);
    TraceListener keys(&main, "key ");
    manager.key_broadcaster.addlistener(&keys);
    const auto clicked = [](const Trace2& trace) {
        return std::any_of(trace.begin(), trace.end(), [](const std::string& t) { return t.rfind("click ", 0) == 0; });
    };
    a->set_menu(nullptr);
    passes(10);
    ASSERT_TRUE(b->is_active());
    // A window manager gives the focus on the press: its focus event and its offer of the
    // focus for that press come just before it.
    push_window_event(a, SDL_WINDOWEVENT_FOCUS_GAINED);
    push_focus_offer(sdl(*a), 7000);
    push_timed_click(sdl(*a), 50, VemoLnxMenuBar::bar_height + 40, 7000);
    Trace2 trace = passes(6);
    EXPECT_TRUE(a->is_active());
    EXPECT_FALSE(clicked(trace)) << ::testing::PrintToString(trace);

    // The same click on B's bar opens B's menu, which the Escape behind it puts away.
    b->set_menu(nullptr);
    passes(10);
    push_window_event(b, SDL_WINDOWEVENT_FOCUS_GAINED);
    push_focus_offer(sdl(*b), 9000);
    const VemoRect file = b->retarget->menu_bar_layout()->titles()[0].rect;
    push_timed_click(sdl(*b), (file.left + file.right) / 2, 5, 9000);
    push_escape();
    trace = passes(6);
    EXPECT_TRUE(b->is_active());
    EXPECT_TRUE(std::none_of(trace.begin(), trace.end(),
                             [](const std::string& t) { return t.find(" s1 k") != std::string::npos; }))
        << "the menu read the Escape: " << ::testing::PrintToString(trace);
    // A later click in the content is the content's.
    push_click(sdl(*b), 50, VemoLnxMenuBar::bar_height + 40);
    trace = passes(4);
    EXPECT_TRUE(clicked(trace)) << ::testing::PrintToString(trace);
}

TEST_F(SDLEventManagerTest, OnlyThePressTheFocusWasOfferedForIsTheActivation) {
    // The focus reaches window A; the program reads it only with the click that follows, so
    // the server's times alone tell whether that click gave the focus.
    TraceListener clicks(&main, "click ");
    manager.mouse_broadcaster.addlistener(&clicks);
    struct Case {
        const char* what;
        std::vector<uint32_t> offers;  // the window manager's focus offers, in order
        uint32_t press;                // the server's time of the press
        bool activation;
    };
    const Case cases[] = {
        {"the manager focused the window on the press", {5000}, 5000, true},
        {"an offer made after the press (the manager's clock)", {5004}, 5000, true},
        {"focused by the manager 300 ms before the press", {5000}, 5300, false},
        {"a manager that offers the focus again on each click", {5000, 5300}, 5300, false},
        {"no manager: nothing offered", {}, 5300, false},
        {"the server's clock wrapped between the focus and the press", {0xFFFFFFF0u}, 0x10, false},
        {"the server's clock wrapped between the press and the offer", {0x10}, 0xFFFFFFF0u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        b->activate();
        passes(4);
        ASSERT_FALSE(a->is_active());
        push_window_event(a, SDL_WINDOWEVENT_FOCUS_GAINED);
        for (const uint32_t offer : c.offers) push_focus_offer(sdl(*a), offer);
        push_timed_click(sdl(*a), 50, 40, c.press);
        const Trace2 trace = passes(8);
        EXPECT_TRUE(a->is_active());
        const auto heard = std::count_if(trace.begin(), trace.end(),
                                         [](const std::string& t) { return t.rfind("click ", 0) == 0; });
        // A click gives the press and the release; the activation neither.
        EXPECT_EQ(heard, c.activation ? 0 : 2) << ::testing::PrintToString(trace);
    }
}

TEST_F(SDLEventManagerTest, TheClickThatGaveTheFocusIsJudgedAlikeWhetherOrNotAMenuWasOpen) {
    // A window manager that focuses on the click: the user clicks into B's content while A has
    // the focus, with or without a menu of A's open. The focus leaving A ends its menu; the
    // events after it are the program's, read after the menu.
    TraceListener clicks(&main, "click ");
    manager.mouse_broadcaster.addlistener(&clicks);
    a->set_menu(nullptr);
    b->set_menu(nullptr);
    passes(10);
    uint32_t time = 20000;
    for (const bool menu_open : {false, true}) {
        SCOPED_TRACE(menu_open ? "A's menu open" : "no menu open");
        a->activate();
        passes(4);
        ASSERT_TRUE(a->is_active());
        time += 1000;
        push_window_event(a, SDL_WINDOWEVENT_FOCUS_LOST);
        push_window_event(b, SDL_WINDOWEVENT_FOCUS_GAINED);
        push_focus_offer(sdl(*b), time);
        push_timed_click(sdl(*b), 50, VemoLnxMenuBar::bar_height + 40, time);
        if (menu_open) {
            EXPECT_EQ(a->retarget->menu_select_from_keyboard(), 0);
        }
        Trace2 trace = passes(8);
        EXPECT_TRUE(b->is_active());
        EXPECT_TRUE(std::none_of(trace.begin(), trace.end(),
                                 [](const std::string& t) { return t.rfind("click ", 0) == 0; }))
            << ::testing::PrintToString(trace);
        // The next click is the content's.
        push_timed_click(sdl(*b), 50, VemoLnxMenuBar::bar_height + 40, time + 500);
        trace = passes(4);
        EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                                [](const std::string& t) { return t.rfind("click ", 0) == 0; }),
                  2)
            << ::testing::PrintToString(trace);
    }
}

// The middle of an item of a window's first menu, in its SDL window's coordinates.
void item_point(VemoWindow& window, size_t item, int& x, int& y) {
    const VemoRect r = window.retarget->menu_bar_layout()->item_rect(0, item);
    x = (r.left + r.right) / 2;
    y = (r.top + r.bottom) / 2;
}

TEST_F(SDLEventManagerTest, AChoiceInTheBarOfAnInactiveWindowIsThatWindowsWithoutAnyFocusEvent) {
    // Two documents, each window under a supervisor of its own; the window system reports no
    // focus at all (no window manager), before, during or after the menu.
    struct Case {
        size_t item;  // in the default File menu
        VemoLong message;
    };
    for (const Case& c : {Case{2, vrsg_Close}, Case{6, vrsg_Revert}}) {
        SCOPED_TRACE(c.message);
        RecordingParent first, second;
        for (RecordingParent* parent : {&first, &second})
            parent->answers = {{vrsg_Close, true, false}, {vrsg_Revert, true, false}};
        // Owned by their supervisors, which delete them.
        auto* one = new VemoSingleWindow(&first, true, false);
        auto* two = new VemoSingleWindow(&second, true, false);
        one->set_menu(nullptr);
        two->set_menu(nullptr);
        passes(10);
        one->activate();
        one->activated();
        ASSERT_TRUE(one->is_active());
        ASSERT_EQ(VemoSupervisor::main_supervisor, one);

        // File, then the item, in the other window's bar.
        const VemoRect file = two->retarget->menu_bar_layout()->titles()[0].rect;
        push_click(sdl(*two), (file.left + file.right) / 2, (file.top + file.bottom) / 2);
        int x = 0, y = 0;
        item_point(*two, c.item, x, y);
        push_click(sdl(*two), x, y);
        passes(6);

        EXPECT_TRUE(two->is_active());
        EXPECT_EQ(VemoSupervisor::main_supervisor, two);
        EXPECT_FALSE(one->closed) << "the active window's document was closed";
        EXPECT_EQ(two->closed, c.message == vrsg_Close);
        // Close is the window's own; Revert climbs to its document.
        EXPECT_EQ(std::count(first.heard.begin(), first.heard.end(), c.message), 0);
        EXPECT_EQ(std::count(second.heard.begin(), second.heard.end(), c.message), c.message == vrsg_Close ? 0 : 1);
        VemoSupervisor::main_supervisor = &main;
    }
}

TEST_F(SDLEventManagerTest, ResizingTheWindowOfAnOpenMenuPutsTheMenuAwayAndApplies) {
    a->set_menu(nullptr);
    a->activate();
    const int16_t width = a->width, height = a->height;
    // The user's resize, as the window system reports it while the menu is open.
    push_window_event(a, SDL_WINDOWEVENT_RESIZED, width + 50, height + 20 + VemoLnxMenuBar::bar_height);
    push_escape();
    EXPECT_EQ(a->retarget->menu_select_from_keyboard(), 0);
    const Trace2 trace = passes(4);
    EXPECT_EQ(a->width, width + 50);
    EXPECT_EQ(a->height, height + 20);
    // The menu went at the resize: the Escape behind it reached the program as a key.
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(),
                            [](const std::string& t) { return t.find(" s1 k") != std::string::npos; }));
}

}  // namespace
