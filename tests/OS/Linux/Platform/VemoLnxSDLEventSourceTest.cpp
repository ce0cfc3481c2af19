// The SDL adapter under the dummy driver: pushed SDL events come out as system event records.
// (Pushed events leave SDL's key state alone, so key states are tested on the scripted source
// and under a real X server.)
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "OS/Linux/Platform/VemoLnxKeyTranslator.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/Linux/Platform/VemoLnxSDLEventSource.h"
#include "OS/NewProcessCheck.h"
#include "OS/SDLVideoDriverTest.h"

// Last: it brings Xlib's macros (None, Bool, Status...).
#include "OS/SDLSystemEvent.h"

namespace {

// Stands for an engine window: the adapter only carries the pointer.
VemoWindow* const fake_window = reinterpret_cast<VemoWindow*>(uintptr_t(0x1000));

class SDLEventSourceTest : public DummyVideoTest {
protected:
    void SetUp() override {
        // The window code's hooks, which an event manager installs, would read the fake window.
        saved_hooks = VemoLnxSDLEventSource::hooks;
        VemoLnxSDLEventSource::hooks = {};
        DummyVideoTest::SetUp();
        if (IsSkipped()) return;
        translator = VemoLnxKeyTranslator::from_names("us");
        VemoLnxKeyTranslator::install(translator.get());
        VemoLnxSDL::start_video();
        source.flush_events();
    }
    void TearDown() override {
        if (window != nullptr) SDL_DestroyWindow(window);
        VemoLnxKeyTranslator::install(nullptr);
        VemoLnxSDLEventSource::hooks = saved_hooks;
    }

    SDL_Window* make_window(int x, int y) {
        window = SDL_CreateWindow("events", x, y, 200, 100, SDL_WINDOW_SHOWN);
        EXPECT_NE(window, nullptr) << SDL_GetError();
        SDL_SetWindowData(window, "VemoWindow", fake_window);
        source.flush_events();  // the window's own shown and exposed events
        return window;
    }

    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    SDL_Event key_down(SDL_Scancode scancode, Uint16 mod, Uint8 repeat) const {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = window != nullptr ? SDL_GetWindowID(window) : 0;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        return e;
    }

    SDL_Event mouse_button(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) const {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(window);
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        return e;
    }

    SDL_Event window_event(Uint8 which, int data1 = 0, int data2 = 0) const {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window);
        e.window.event = which;
        e.window.data1 = data1;
        e.window.data2 = data2;
        return e;
    }

    static SDL_Event drop(Uint32 type, const char* file = nullptr) {
        SDL_Event e{};
        e.type = type;
        e.drop.file = file != nullptr ? SDL_strdup(file) : nullptr;
        return e;
    }

    std::vector<VemoLnxEventRecord> drain() {
        std::vector<VemoLnxEventRecord> records;
        VemoLnxEventRecord record;
        while (records.size() < 100 && source.next_event(record)) records.push_back(record);
        return records;
    }

    std::unique_ptr<VemoLnxKeyTranslator> translator;
    VemoLnxSDLEventSource source;
    SDL_Window* window = nullptr;
    VemoLnxSDLEventSource::WindowHooks saved_hooks;
};

TEST_F(SDLEventSourceTest, KeyDownAndRepeat) {
    make_window(0, 0);
    push(key_down(SDL_SCANCODE_F5, KMOD_LSHIFT, 0));
    push(key_down(SDL_SCANCODE_F5, KMOD_LSHIFT, 1));
    push(key_down(SDL_SCANCODE_N, KMOD_LCTRL, 0));
    push(key_down(SDL_SCANCODE_A, KMOD_CAPS, 0));
    push(key_down(SDL_SCANCODE_2, KMOD_RSHIFT | KMOD_RALT | KMOD_LGUI, 0));
    push(key_down(SDL_SCANCODE_AUDIOPLAY, 0, 0));         // no key code: nothing
    push(key_down(SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 0));  // modifier keys alone: nothing
    push(key_down(SDL_SCANCODE_RCTRL, KMOD_RCTRL, 0));
    push(key_down(SDL_SCANCODE_CAPSLOCK, KMOD_CAPS, 0));
    const std::vector<VemoLnxEventRecord> r = drain();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].kind, vrx_LnxKeyDown);
    EXPECT_EQ(r[0].message >> 8, 96u);
    EXPECT_EQ(r[0].message & 0xFF, 16u);
    EXPECT_EQ(r[0].modifiers, vrc_LnxShiftKey);
    EXPECT_EQ(r[0].window, fake_window);
    EXPECT_EQ(r[1].kind, vrx_LnxAutoKey);
    EXPECT_EQ(r[1].message >> 8, 96u);
    // Ctrl is command and changes no character.
    EXPECT_EQ(r[2].message, (45u << 8) | 'n');
    EXPECT_EQ(r[2].modifiers, vrc_LnxCommandKey);
    EXPECT_EQ(r[3].message, (0u << 8) | 'A');
    EXPECT_EQ(r[3].modifiers, 0);
    // Shift, AltGr and Super: "us" has no option character on 2.
    EXPECT_EQ(r[4].message, (19u << 8) | 0u);
    EXPECT_EQ(r[4].modifiers, vrc_LnxShiftKey | vrc_LnxOptionKey | vrc_LnxControlKey);
}

// Dead keys under the French layout, with the compose table of a UTF-8 locale: the dead key
// types nothing, the letter after it the composed letter; a letter no sequence takes ends it.
TEST_F(SDLEventSourceTest, ADeadKeyAndALetterTypeTheComposedLetter) {
    const char* saved = std::getenv("LC_ALL");
    const std::string saved_value = saved != nullptr ? saved : "";
    setenv("LC_ALL", "en_US.UTF-8", 1);
    std::unique_ptr<VemoLnxKeyTranslator> french = VemoLnxKeyTranslator::from_names("fr");
    ASSERT_NE(french, nullptr);
    VemoLnxKeyTranslator::install(french.get());
    make_window(0, 0);
    // On "fr": [ is the dead circumflex (shifted: the dead diaeresis), E is e and A is q.
    push(key_down(SDL_SCANCODE_LEFTBRACKET, 0, 0));
    push(key_down(SDL_SCANCODE_E, 0, 0));
    push(key_down(SDL_SCANCODE_LEFTBRACKET, KMOD_LSHIFT, 0));
    push(key_down(SDL_SCANCODE_E, KMOD_LSHIFT, 0));
    push(key_down(SDL_SCANCODE_LEFTBRACKET, 0, 0));
    push(key_down(SDL_SCANCODE_A, 0, 0));
    push(key_down(SDL_SCANCODE_E, 0, 0));
    const std::vector<VemoLnxEventRecord> r = drain();
    VemoLnxKeyTranslator::install(translator.get());
    if (saved != nullptr)
        setenv("LC_ALL", saved_value.c_str(), 1);
    else
        unsetenv("LC_ALL");
    const uint32_t expected[] = {33u << 8, (14u << 8) | 0xEA, 33u << 8, (14u << 8) | 0xCB, 33u << 8, 0u << 8,
                                 (14u << 8) | 'e'};
    ASSERT_EQ(r.size(), std::size(expected));
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].message, expected[i]) << "key " << i;
}

// Keys typed under layouts and options that give keys other roles: each press is the key
// event (code and character) of what the layout makes of the key, or none.
TEST_F(SDLEventSourceTest, EachKeyGivesTheEventOfTheRoleTheLayoutGivesIt) {
    struct Stroke {
        SDL_Scancode scancode;
        Uint16 mod;
    };
    struct Case {
        const char* name;
        const char* layout;
        const char* variant;
        const char* options;
        std::vector<Stroke> keys;
        std::vector<uint32_t> messages;  // key code << 8 | character, one per event
    };
    const Case cases[] = {
        // Compose on right Alt (or Menu): Compose o c types the copyright sign on the C key.
        {"compose on right Alt", "us", "", "compose:ralt",
         {{SDL_SCANCODE_RALT, KMOD_RALT}, {SDL_SCANCODE_O, 0}, {SDL_SCANCODE_C, 0}},
         {31u << 8, (8u << 8) | 0xA9}},
        {"compose on Menu", "us", "", "compose:menu",
         {{SDL_SCANCODE_APPLICATION, 0}, {SDL_SCANCODE_O, 0}, {SDL_SCANCODE_C, 0}},
         {31u << 8, (8u << 8) | 0xA9}},
        // The keypad: the German decimal key is a comma; with Num Lock off the keys are arrows.
        {"German keypad", "de", "", "",
         {{SDL_SCANCODE_KP_PERIOD, KMOD_NUM}, {SDL_SCANCODE_KP_1, KMOD_NUM}},
         {(65u << 8) | ',', (83u << 8) | '1'}},
        {"keypad without Num Lock", "us", "", "",
         {{SDL_SCANCODE_KP_4, 0}, {SDL_SCANCODE_KP_8, 0}, {SDL_SCANCODE_KP_PERIOD, 0}},
         {(86u << 8) | 28, (91u << 8) | 30, (65u << 8) | 127}},
        // Caps Lock as Backspace (Colemak) or Escape: the event of that key.
        {"Colemak", "us", "colemak", "", {{SDL_SCANCODE_CAPSLOCK, 0}}, {(51u << 8) | 8}},
        {"Caps Lock as Escape", "us", "", "caps:escape", {{SDL_SCANCODE_CAPSLOCK, 0}}, {(53u << 8) | 27}},
        // The left Alt selects no level; AltGr does.
        {"left Alt", "de", "", "", {{SDL_SCANCODE_Q, KMOD_LALT}, {SDL_SCANCODE_Q, KMOD_RALT}},
         {(12u << 8) | 'q', (12u << 8) | '@'}},
    };
    make_window(0, 0);
    for (const Case& c : cases) {
        std::unique_ptr<VemoLnxKeyTranslator> layout = VemoLnxKeyTranslator::from_names(c.layout, c.variant, c.options);
        ASSERT_NE(layout, nullptr) << c.name;
        ASSERT_TRUE(layout->use_compose_locale("en_US.UTF-8"));
        VemoLnxKeyTranslator::install(layout.get());
        for (const Stroke& k : c.keys) push(key_down(k.scancode, k.mod, 0));
        const std::vector<VemoLnxEventRecord> r = drain();
        VemoLnxKeyTranslator::install(translator.get());
        std::vector<uint32_t> messages;
        for (const VemoLnxEventRecord& record : r) messages.push_back(record.message);
        EXPECT_EQ(messages, c.messages) << c.name;
    }
}

TEST_F(SDLEventSourceTest, ButtonsGiveDesktopPoints) {
    make_window(120, 80);
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(window, &left, &top);
    push(mouse_button(SDL_MOUSEBUTTONDOWN, 15, 25));
    push(mouse_button(SDL_MOUSEBUTTONDOWN, 15, 25, SDL_BUTTON_RIGHT));  // left button only
    push(mouse_button(SDL_MOUSEBUTTONUP, 30, 40));
    push(mouse_button(SDL_MOUSEBUTTONUP, 250, 40));  // released outside the window
    const std::vector<VemoLnxEventRecord> r = drain();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].kind, vrx_LnxMouseDown);
    EXPECT_EQ(r[0].h, left + 15);
    EXPECT_EQ(r[0].v, top + 25);
    EXPECT_EQ(r[0].part, vrc_LnxInContent);
    EXPECT_EQ(r[0].window, fake_window);
    EXPECT_EQ(r[1].kind, vrx_LnxMouseUp);
    EXPECT_EQ(r[1].h, left + 30);
    EXPECT_EQ(r[1].v, top + 40);
    EXPECT_EQ(r[1].window, fake_window);
    EXPECT_EQ(r[2].kind, vrx_LnxMouseUp);
    EXPECT_EQ(r[2].h, left + 250);
    EXPECT_EQ(r[2].window, nullptr);
}

TEST_F(SDLEventSourceTest, AClickInAWindowOfSomebodyElseHitsTheDesk) {
    make_window(0, 0);
    SDL_SetWindowData(window, "VemoWindow", nullptr);
    push(mouse_button(SDL_MOUSEBUTTONDOWN, 5, 5));
    const std::vector<VemoLnxEventRecord> r = drain();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].part, vrc_LnxInDesk);
    EXPECT_EQ(r[0].window, nullptr);
}

TEST_F(SDLEventSourceTest, DropsGiveOneOpenRequestWithThePathsInOrder) {
    source.enable_drops(true);
    push(drop(SDL_DROPBEGIN));
    push(drop(SDL_DROPFILE, "/tmp/one.png"));
    push(drop(SDL_DROPFILE, "/tmp/two words.png"));
    push(drop(SDL_DROPFILE, "/tmp/\xE9t\xE9.png"));  // bytes, whatever their encoding
    push(drop(SDL_DROPCOMPLETE));
    push(drop(SDL_DROPBEGIN));  // an empty drop
    push(drop(SDL_DROPCOMPLETE));
    push(drop(SDL_DROPFILE, "/tmp/alone.png"));  // outside a begin and complete
    const std::vector<VemoLnxEventRecord> r = drain();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, vrx_LnxHighLevel);
    EXPECT_EQ(r[0].request.event_class, vrf_fourcc("aevt"));
    EXPECT_EQ(r[0].request.event_id, vrf_fourcc("odoc"));
    EXPECT_EQ(r[0].request.paths,
              (std::vector<std::string>{"/tmp/one.png", "/tmp/two words.png", "/tmp/\xE9t\xE9.png"}));
    EXPECT_EQ(r[1].request.event_id, vrf_fourcc("odoc"));
    EXPECT_EQ(r[1].request.paths, (std::vector<std::string>{"/tmp/alone.png"}));
}

TEST_F(SDLEventSourceTest, DropsStayOutUntilEnabled) {
    source.enable_drops(false);
    EXPECT_EQ(SDL_EventState(SDL_DROPFILE, SDL_QUERY), SDL_IGNORE);
    // SDL's drivers honour the state; a pushed drop gets through and is dropped here.
    push(drop(SDL_DROPBEGIN));
    push(drop(SDL_DROPFILE, "/tmp/ignored.png"));
    push(drop(SDL_DROPCOMPLETE));
    EXPECT_TRUE(drain().empty());
}

TEST_F(SDLEventSourceTest, QuitBecomesAQuitRequest) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    push(e);
    const std::vector<VemoLnxEventRecord> r = drain();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, vrx_LnxHighLevel);
    EXPECT_EQ(r[0].request.event_id, vrf_fourcc("quit"));
    EXPECT_TRUE(r[0].request.paths.empty());
}

TEST_F(SDLEventSourceTest, WindowEvents) {
    make_window(0, 0);
    push(window_event(SDL_WINDOWEVENT_EXPOSED));
    push(window_event(SDL_WINDOWEVENT_CLOSE));
    push(window_event(SDL_WINDOWEVENT_MOVED, 40, 60));
    push(window_event(SDL_WINDOWEVENT_RESIZED, 300, 200));
    push(window_event(SDL_WINDOWEVENT_ENTER));  // nothing
    const std::vector<VemoLnxEventRecord> r = drain();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].kind, vrx_LnxUpdate);
    EXPECT_EQ(r[0].window, fake_window);
    EXPECT_EQ(r[1].kind, vrx_LnxCloseRequested);
    EXPECT_EQ(r[2].kind, vrx_LnxWindowMoved);
    EXPECT_EQ(r[3].kind, vrx_LnxWindowResized);
    EXPECT_EQ(r[3].width, 300);
    EXPECT_EQ(r[3].height, 200);
}

TEST_F(SDLEventSourceTest, FocusLostThenGainedSuspendsThenResumes) {
    make_window(0, 0);
    push(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    std::vector<VemoLnxEventRecord> r = drain();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, vrx_LnxActivate);
    EXPECT_EQ(r[0].modifiers & vrc_LnxActiveFlag, 0);
    EXPECT_EQ(r[1].kind, vrx_LnxOSEvent);
    EXPECT_EQ(r[1].message, vrc_LnxSuspendResumeMessage);
    push(window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
    r = drain();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, vrx_LnxOSEvent);
    EXPECT_EQ(r[0].message, vrc_LnxSuspendResumeMessage | vrc_LnxResumeFlag);
    EXPECT_EQ(r[1].kind, vrx_LnxActivate);
    EXPECT_EQ(r[1].modifiers & vrc_LnxActiveFlag, vrc_LnxActiveFlag);
    EXPECT_EQ(r[1].window, fake_window);
}

TEST_F(SDLEventSourceTest, FocusMovingBetweenOurWindowsDoesNotSuspend) {
    make_window(0, 0);
    SDL_Window* second = SDL_CreateWindow("second", 300, 0, 100, 100, SDL_WINDOW_SHOWN);
    ASSERT_NE(second, nullptr);
    SDL_SetWindowData(second, "VemoWindow", fake_window);
    source.flush_events();
    push(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    SDL_Event gained = window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    gained.window.windowID = SDL_GetWindowID(second);
    push(gained);
    const std::vector<VemoLnxEventRecord> r = drain();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, vrx_LnxActivate);
    EXPECT_EQ(r[1].kind, vrx_LnxActivate);
    EXPECT_EQ(r[1].modifiers & vrc_LnxActiveFlag, vrc_LnxActiveFlag);
    SDL_DestroyWindow(second);
}

TEST_F(SDLEventSourceTest, FlushingDiscardsPendingEvents) {
    make_window(0, 0);
    push(key_down(SDL_SCANCODE_A, 0, 0));
    source.post_request(VemoAEDesc{vrf_fourcc("aevt"), vrf_fourcc("oapp"), {}});
    source.flush_events();
    EXPECT_TRUE(drain().empty());
}

// The pointer's raw movement, which SDL's x11 driver hears for the whole screen.
int push_raw_motion() {
    XEvent x{};
    x.xcookie.type = GenericEvent;
    x.xcookie.evtype = 17;  // XI_RawMotion
    return push_system_event(x);
}

// A host program's own event filter: it records the types it is called for, refuses the Q key,
// and calls the filter it found when it was set, if told to.
struct HostFilter {
    static int call(void* self, SDL_Event* e) {
        auto& host = *static_cast<HostFilter*>(self);
        host.seen.push_back(e->type);
        SDL_Event copy = *e;
        if (host.previous != nullptr) host.previous(host.previous_data, host.pass_copy ? &copy : e);
        return e->type == SDL_KEYDOWN && e->key.keysym.scancode == SDL_SCANCODE_Q ? 0 : 1;
    }
    std::vector<Uint32> seen;
    SDL_EventFilter previous = nullptr;
    void* previous_data = nullptr;
    bool pass_copy = false;  // calls the filter it found with a copy of the event
};

// The host program sets and, at the end, removes its filter, as a host program does.
class SDLEventSourceHostTest : public SDLEventSourceTest {
protected:
    void TearDown() override {
        SDL_SetEventFilter(nullptr, nullptr);
        SDLEventSourceTest::TearDown();
        // The X server's events the host asked for would stay in SDL's queue for the tests
        // after: SDL starts once more, as the engine starts it.
        if (host_asked_for_system_events) restart_sdl(false);
    }

    // The host program quits SDL and starts it again, asking it for the X server's events or not.
    void restart_sdl(bool ask_for_system_events) {
        host_asked_for_system_events = ask_for_system_events;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ASSERT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        if (ask_for_system_events) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }

    // What SDL's x11 driver sends when a window manager focuses the window on a press: the
    // window gains the focus, is offered it for the press's server time, then the click.
    // `queued`: the X events themselves stay in SDL's queue (the host asked SDL for them).
    void push_activating_click(int x, int y, uint32_t time, bool queued = false) {
        push(window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
        XEvent offer{};
        offer.type = ClientMessage;
        offer.xclient.format = 32;
        offer.xclient.data.l[1] = long(time);
        EXPECT_EQ(push_system_event(offer), queued ? 1 : 0);
        push(window_event(SDL_WINDOWEVENT_TAKE_FOCUS));
        XEvent press{};
        press.type = ButtonPress;
        press.xbutton.button = 1;
        press.xbutton.time = time;
        EXPECT_EQ(push_system_event(press), queued ? 1 : 0);
        push(mouse_button(SDL_MOUSEBUTTONDOWN, x, y));
        push(mouse_button(SDL_MOUSEBUTTONUP, x, y));
    }
    static size_t count_of(const std::vector<VemoLnxEventRecord>& records, uint16_t kind) {
        return size_t(std::count_if(records.begin(), records.end(),
                                    [&](const VemoLnxEventRecord& r) { return r.kind == kind; }));
    }

    HostFilter host;
    bool host_asked_for_system_events = false;
};

TEST_F(SDLEventSourceHostTest, AFilterTheHostSetsStaysInForceAndWhatWasQueuedStays) {
    make_window(0, 0);
    SDL_SetEventFilter(&HostFilter::call, &host);
    push(key_down(SDL_SCANCODE_A, 0, 0));
    // The adapter's next read puts its filter over the host's: the key queued stays.
    std::vector<VemoLnxEventRecord> r = drain();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].message >> 8, 0u);
    SDL_EventFilter current = nullptr;
    void* data = nullptr;
    ASSERT_TRUE(SDL_GetEventFilter(&current, &data));
    EXPECT_NE(current, &HostFilter::call);

    // The host's filter is asked about each event once, and what it refuses stays out; the X
    // server's own events stay out without it, since the host did not ask SDL for them.
    host.seen.clear();
    SDL_Event q = key_down(SDL_SCANCODE_Q, 0, 0);
    EXPECT_EQ(SDL_PushEvent(&q), 0);
    push(key_down(SDL_SCANCODE_B, 0, 0));
    EXPECT_EQ(push_raw_motion(), 0);
    push_activating_click(20, 30, 4000);
    EXPECT_EQ(host.seen, (std::vector<Uint32>{SDL_KEYDOWN, SDL_KEYDOWN, SDL_WINDOWEVENT, SDL_WINDOWEVENT,
                                              SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}));
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT), 0);
    r = drain();
    ASSERT_EQ(count_of(r, vrx_LnxKeyDown), 1u);
    EXPECT_EQ(r[0].message >> 8, 11u);  // B
    EXPECT_EQ(count_of(r, vrx_LnxActivate), 1u);
    EXPECT_EQ(count_of(r, vrx_LnxMouseDown), 0u) << "the activating click reached the content";
    EXPECT_EQ(count_of(r, vrx_LnxMouseUp), 0u);
}

TEST_F(SDLEventSourceHostTest, AHostFilterThatCallsTheAdaptersInTurnIsAskedOncePerEvent) {
    make_window(0, 0);
    // The host sets its filter after the adapter's, and calls the one it found from its own:
    // with the event it was given, or with a copy of it.
    uint32_t time = 4000;
    for (const bool pass_copy : {false, true}) {
        SCOPED_TRACE(pass_copy ? "a copy" : "the event itself");
        HostFilter chained;
        chained.pass_copy = pass_copy;
        ASSERT_TRUE(SDL_GetEventFilter(&chained.previous, &chained.previous_data));
        SDL_SetEventFilter(&HostFilter::call, &chained);
        EXPECT_TRUE(drain().empty());
        chained.seen.clear();
        push(key_down(SDL_SCANCODE_B, 0, 0));
        EXPECT_EQ(push_raw_motion(), 0);
        push_activating_click(20, 30, time += 1000);
        EXPECT_EQ(chained.seen, (std::vector<Uint32>{SDL_KEYDOWN, SDL_WINDOWEVENT, SDL_WINDOWEVENT, SDL_MOUSEBUTTONDOWN,
                                                  SDL_MOUSEBUTTONUP}));
        const std::vector<VemoLnxEventRecord> r = drain();
        EXPECT_EQ(count_of(r, vrx_LnxKeyDown), 1u);
        EXPECT_EQ(count_of(r, vrx_LnxMouseDown), 0u) << "the activating click reached the content";
        // A later click is the content's.
        push(mouse_button(SDL_MOUSEBUTTONDOWN, 20, 30));
        EXPECT_EQ(count_of(drain(), vrx_LnxMouseDown), 1u);
        // The host takes its filter away.
        SDL_SetEventFilter(chained.previous, chained.previous_data);
        EXPECT_TRUE(drain().empty());
    }
}

TEST_F(SDLEventSourceHostTest, AHostThatAskedSDLForTheServersEventsStillGetsThem) {
    // The host program starts SDL again and asks it for the X server's events itself.
    ASSERT_NO_FATAL_FAILURE(restart_sdl(true));
    make_window(0, 0);
    EXPECT_EQ(push_raw_motion(), 1);
    push_activating_click(20, 30, 4000, true);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT), 3);
    const std::vector<VemoLnxEventRecord> r = drain();
    EXPECT_EQ(count_of(r, vrx_LnxMouseDown), 0u) << "the activating click reached the content";
}

TEST_F(SDLEventSourceHostTest, AfterSDLIsQuitAndStartedAgainTheAdapterSetsItUpAgain) {
    // The host program quits SDL and starts it again: SDL forgets the filter and the events
    // the adapter switched on and off.
    ASSERT_NO_FATAL_FAILURE(restart_sdl(false));
    make_window(0, 0);
    EXPECT_EQ(SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(SDL_EventState(SDL_KEYUP, SDL_QUERY), SDL_IGNORE);
    EXPECT_EQ(push_raw_motion(), 0);
    push_activating_click(20, 30, 4000);
    const std::vector<VemoLnxEventRecord> r = drain();
    EXPECT_EQ(count_of(r, vrx_LnxActivate), 1u);
    EXPECT_EQ(count_of(r, vrx_LnxMouseDown), 0u) << "the activating click reached the content";
}

TEST_F(SDLEventSourceHostTest, AFilterTheHostTookAwayIsNotCalledAgain) {
    // Hosts that set a filter over the adapter's, keeping the one they found, and take theirs
    // away again: by putting back what they found, or by setting none. The adapter's reads
    // between put its filter over each host's. From then on only the filters still set are
    // called, and the activating click is still told.
    struct Case {
        const char* name;
        bool put_back;  // the host puts back the filter it found; else it sets none
        bool nested;    // a second host set its filter over the first and took it away
    };
    const Case cases[] = {
        {"put back", true, false},
        {"set none", false, false},
        {"the second of two nested hosts puts back", true, true},
    };
    make_window(0, 0);
    uint32_t time = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostFilter first, second;
        ASSERT_TRUE(SDL_GetEventFilter(&first.previous, &first.previous_data));
        SDL_SetEventFilter(&HostFilter::call, &first);
        EXPECT_TRUE(drain().empty());
        HostFilter& ending = c.nested ? second : first;
        if (c.nested) {
            ASSERT_TRUE(SDL_GetEventFilter(&second.previous, &second.previous_data));
            SDL_SetEventFilter(&HostFilter::call, &second);
            EXPECT_TRUE(drain().empty());
        }
        if (c.put_back)
            SDL_SetEventFilter(ending.previous, ending.previous_data);
        else
            SDL_SetEventFilter(nullptr, nullptr);
        EXPECT_TRUE(drain().empty());
        first.seen.clear();
        second.seen.clear();
        push(key_down(SDL_SCANCODE_B, 0, 0));
        EXPECT_EQ(push_raw_motion(), 0);
        push_activating_click(20, 30, time += 1000);
        EXPECT_TRUE(ending.seen.empty()) << "a filter taken away was called: " << ending.seen.size();
        if (c.nested) {
            EXPECT_EQ(first.seen, (std::vector<Uint32>{SDL_KEYDOWN, SDL_WINDOWEVENT, SDL_WINDOWEVENT,
                                                       SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}));
        }
        const std::vector<VemoLnxEventRecord> r = drain();
        EXPECT_EQ(count_of(r, vrx_LnxKeyDown), 1u);
        EXPECT_EQ(count_of(r, vrx_LnxMouseDown), 0u) << "the activating click reached the content";
        push(mouse_button(SDL_MOUSEBUTTONDOWN, 20, 30));
        EXPECT_EQ(count_of(drain(), vrx_LnxMouseDown), 1u);
        // The first host, if still set, takes its filter away too.
        if (c.nested) SDL_SetEventFilter(first.previous, first.previous_data);
        EXPECT_TRUE(drain().empty());
    }
}

// A host program's filter that takes itself away from within its own call, by putting back the
// filter it found, once it has seen what it waited for (a window event).
struct OneShotFilter {
    static int call(void* self, SDL_Event* e) {
        auto& host = *static_cast<OneShotFilter*>(self);
        if (e->type == SDL_WINDOWEVENT) {
            SDL_SetEventFilter(host.previous, host.previous_data);
            host.gone = true;
        }
        if (host.previous != nullptr) host.previous(host.previous_data, e);
        return 1;
    }
    bool gone = false;
    SDL_EventFilter previous = nullptr;
    void* previous_data = nullptr;
};

TEST_F(SDLEventSourceHostTest, AFilterThatTookItselfAwayDuringItsCallIsNotCalledOnceItIsGone) {
    make_window(0, 0);
    auto one_shot = std::make_unique<OneShotFilter>();
    ASSERT_TRUE(SDL_GetEventFilter(&one_shot->previous, &one_shot->previous_data));
    SDL_SetEventFilter(&OneShotFilter::call, one_shot.get());
    EXPECT_TRUE(drain().empty());
    push(window_event(SDL_WINDOWEVENT_EXPOSED));
    ASSERT_TRUE(one_shot->gone);
    // The host frees what its filter used.
    one_shot.reset();
    drain();
    push(key_down(SDL_SCANCODE_B, 0, 0));
    push_activating_click(20, 30, 4000);
    const std::vector<VemoLnxEventRecord> r = drain();
    EXPECT_EQ(count_of(r, vrx_LnxKeyDown), 1u);
    EXPECT_EQ(count_of(r, vrx_LnxMouseDown), 0u) << "the activating click reached the content";
}

TEST_F(SDLEventSourceHostTest, ActivatingClicksMadeWhileTheProgramWasBusyAreAllTheWindowsOwn) {
    // During a long load the user clicks back and forth between two windows: the window
    // manager focuses each on its click, and SDL takes all of it in at the program's next read,
    // within the same millisecond of its clock.
    struct Case {
        const char* name;
        int clicks;
        bool one_point;  // each window's clicks at one point of it (as a tool that clicks does)
    };
    const Case cases[] = {
        {"a few, each window's at one point", 4, true},
        {"many, each at a point of its own", 40, false},
        {"many, each window's at one point", 40, true},
    };
    make_window(0, 0);
    SDL_Window* const first = window;
    SDL_Window* const second = SDL_CreateWindow("second", 300, 0, 200, 100, SDL_WINDOW_SHOWN);
    ASSERT_NE(second, nullptr) << SDL_GetError();
    SDL_SetWindowData(second, "VemoWindow", fake_window);
    source.flush_events();  // the second window's own shown and exposed events
    uint32_t time = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.clicks; ++i) {
            window = i % 2 == 0 ? second : first;
            const int x = c.one_point ? 20 : 10 + i;
            push_activating_click(x, 30, time += 100);
        }
        window = first;
        std::vector<VemoLnxEventRecord> r;
        VemoLnxEventRecord record;
        while (r.size() < 1000 && source.next_event(record)) r.push_back(record);
        EXPECT_EQ(count_of(r, vrx_LnxMouseDown), 0u) << "activating clicks reached the content";
        EXPECT_EQ(count_of(r, vrx_LnxMouseUp), 0u);
        // The next click is the content's.
        push(mouse_button(SDL_MOUSEBUTTONDOWN, 20, 30));
        EXPECT_EQ(count_of(drain(), vrx_LnxMouseDown), 1u);
    }
    SDL_DestroyWindow(second);
}

// Under the x11 driver, after the host program quit SDL and started it again.
using X11SDLRestartTest = X11VideoTest;

TEST_F(X11SDLRestartTest, TheCloseBoxOfTheLastWindowAsksOnlyToCloseItAfterTheHostStartedSDLAgain) {
    VemoLnxSDL::start_video();
    SDL_Quit();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    VemoLnxSDLEventSource source;
    source.flush_events();  // the engine's first use of the new run
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), "1");
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE), "0");
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS), "0");

    SDL_Window* const window = SDL_CreateWindow("close box", 0, 0, 200, 100, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_SetWindowData(window, "VemoWindow", fake_window);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
    // The window manager's close request, as a click on the close box sends it.
    Display* const display = info.info.x11.display;
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = info.info.x11.window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, info.info.x11.window, False, NoEventMask, &close);
    XSync(display, False);

    std::vector<VemoLnxEventRecord> records;
    VemoLnxEventRecord record;
    bool closed = false;
    for (int i = 0; i < 500 && !closed; ++i) {
        while (source.next_event(record)) {
            closed = closed || record.kind == vrx_LnxCloseRequested;
            records.push_back(record);
        }
        if (!closed) SDL_Delay(2);
    }
    while (source.next_event(record)) records.push_back(record);
    EXPECT_TRUE(closed);
    for (const VemoLnxEventRecord& r : records)
        EXPECT_NE(r.kind, vrx_LnxHighLevel) << "a request came with the close: " << r.request.event_id;
    SDL_DestroyWindow(window);
}

TEST(SDLEventSourceStartTest, MakingTheAdapterStartsNothing) {
    expect_in_new_process([] {
        VemoLnxSDLEventSource source;
        EXPECT_EQ(SDL_WasInit(0), 0u);
    });
}

}  // namespace
