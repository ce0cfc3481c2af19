// Input through a real X server: XTest presses keys and clicks while our window has the focus.
// Its CTest entry starts an Xvfb of its own, so no other test's window takes the focus.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Application/VemoEvent.h"
#include "Application/VemoEventManager.h"
#include "Application/VemoSingleWindow.h"
#include "Core/VemoListener.h"
#include "Core/VemoMoveableMem.h"
#include "Core/VemoMessageIds.h"
#include "Engines/VemoHIDElement.h"
#include "Engines/VemoHumanInterfaceDevice.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Core/VemoClipboard.h"
#include "OS/Linux/Engines/VemoLnxHIDElement_Key.h"
#include "OS/Linux/Engines/VemoLnxInputEngine.h"
#include "OS/Linux/Platform/VemoLnxKeyTable.h"
#include "OS/Linux/Platform/VemoLnxKeyTranslator.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"

// Last: Xlib's macros (None, Bool, Status...) would break the headers above.
// clang-format off
#include "X11/X11IncrOwner.h"
#include "X11/X11KeyboardLayouts.h"
#include "X11/X11TestConnection.h"
#include "X11/X11WindowManager.h"
// clang-format on

namespace {

struct Recorder : VemoListener {
    void listen_to_message(VemoLong message, void* data) override {
        heard.push_back(message);
        events.push_back(*static_cast<VemoEvent*>(data));
    }
    std::vector<VemoLong> heard;
    std::vector<VemoEvent> events;
};

class X11InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_x11_test_connection(display));
        window = new VemoSingleWindow(nullptr, true, false);
        ASSERT_NO_FATAL_FAILURE(give_x11_focus(window->retarget->sdl_window(), [this] { pass(); }));
        window->retarget->make_front();
        manager.mouse_broadcaster.addlistener(&mouse);
        manager.key_broadcaster.addlistener(&keys);
        // The focus events themselves are no concern here.
        for (int i = 0; i < 50; ++i) pass();
        keys.heard.clear();
        mouse.heard.clear();
    }
    void TearDown() override {
        delete window;
        VemoEventManager::keydown.clear();
    }

    void pass() { manager.spend_time(); }

    // Passes until the recorder heard `count` messages, at most a bounded number.
    void passes_until(const Recorder& r, size_t count) {
        for (int i = 0; i < 500 && r.heard.size() < count; ++i) {
            pass();
            SDL_Delay(2);
        }
    }

    void fake_key(int code, bool down) {
        XTestFakeKeyEvent(display, unsigned(VemoLnxKeyTable::evdev_of(code) + 8), down ? True : False,
                          CurrentTime);
        XSync(display, False);
    }

    Display* display = nullptr;
    VemoSingleWindow* window = nullptr;
    VemoEventManager manager;
    Recorder mouse;
    Recorder keys;
};

TEST_F(X11InputTest, ShiftAGivesCapitalAAndItsReleaseOneKeyUp) {
    VemoLnxInputEngine engine(nullptr, false, vrx_Engine_Platform);
    VemoHumanInterfaceDevice::ElementList* elements = engine.devices.front()->lock();
    VemoHIDElement* shift_element = nullptr;
    for (VemoHIDElement* e : *elements)
        if (e->name == "Shift") shift_element = e;
    ASSERT_NE(shift_element, nullptr);

    fake_key(56, true);
    fake_key(0, true);
    passes_until(keys, 1);
    ASSERT_EQ(keys.heard, std::vector<VemoLong>{vrsg_KeyDown});
    EXPECT_EQ(keys.events[0].character, 'A');
    EXPECT_EQ(keys.events[0].command_keys, vrc_CmdKeyShift);
    ASSERT_EQ(VemoEventManager::keydown.size(), 1u);
    EXPECT_EQ(VemoEventManager::keydown.front().key_code, 0);

    VemoHIDElementData data;
    shift_element->read_data(data);
    EXPECT_EQ(data.value, 1);
    EXPECT_EQ(engine.get_command_keys_status(), vrc_CmdKeyShift);

    fake_key(0, false);
    fake_key(56, false);
    passes_until(keys, 2);
    for (int i = 0; i < 20; ++i) pass();  // and nothing more comes
    ASSERT_EQ(keys.heard, (std::vector<VemoLong>{vrsg_KeyDown, vrsg_KeyUp}));
    EXPECT_EQ(keys.events[1].character, 'A');
    EXPECT_EQ(keys.events[1].command_keys, vrc_CmdKeyShift);
    shift_element->read_data(data);
    EXPECT_EQ(data.value, 0);
    EXPECT_EQ(engine.get_command_keys_status(), 0);
    engine.devices.front()->unlock();
}

TEST_F(X11InputTest, AClickGivesItsDesktopPoint) {
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(window->retarget->sdl_window(), &left, &top);
    XTestFakeMotionEvent(display, -1, left + 30, top + 40, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    passes_until(mouse, 2);
    ASSERT_EQ(mouse.heard, (std::vector<VemoLong>{vrsg_MouseClick, vrsg_MouseClick_Up}));
    EXPECT_EQ(mouse.events[0].global_h, left + 30);
    EXPECT_EQ(mouse.events[0].global_v, top + 40);
    EXPECT_EQ(mouse.events[0].local_h, left + 30 - window->left);
    EXPECT_EQ(mouse.events[0].window, window);
    EXPECT_EQ(mouse.events[1].global_h, left + 30);
    VemoLnxInputEngine engine(nullptr, true, vrx_Engine_Platform);
    int16_t h = 0;
    int16_t v = 0;
    engine.get_sysmouse_position(h, v);
    EXPECT_EQ(h, left + 30);
    EXPECT_EQ(v, top + 40);
}

TEST_F(X11InputTest, AShiftClickKeepsShiftThoughShiftWasReleasedBeforeTheProgramReadIt) {
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(window->retarget->sdl_window(), &left, &top);
    XTestFakeMotionEvent(display, -1, left + 30, top + 40, CurrentTime);
    // A shift-click, then a plain click, all before the program reads its queue.
    fake_key(56, true);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    fake_key(56, false);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    passes_until(mouse, 4);
    ASSERT_EQ(mouse.heard, (std::vector<VemoLong>{vrsg_MouseClick, vrsg_MouseClick_Up, vrsg_MouseClick,
                                                  vrsg_MouseClick_Up}));
    const uint16_t expected[] = {vrc_CmdKeyShift, vrc_CmdKeyShift, 0, 0};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(mouse.events[i].command_keys, expected[i]) << "event " << i;
}

TEST_F(X11InputTest, AClickAfterTheProgramWasBusyWhileThePointerMovedElsewhereIsHeard) {
    window->place(40, 60);
    int left = 0, top = 0, width = 0, height = 0;
    SDL_GetWindowPosition(window->retarget->sdl_window(), &left, &top);
    SDL_GetWindowSize(window->retarget->sdl_window(), &width, &height);
    // The program reads nothing (a long load) while the user moves the pointer over other
    // programs, below and right of the window: more movements than SDL's queue holds events.
    const int x0 = left + width + 20, y0 = top + height + 20;
    ASSERT_LT(x0 + 60, DisplayWidth(display, DefaultScreen(display)));
    ASSERT_LT(y0 + 60, DisplayHeight(display, DefaultScreen(display)));
    constexpr int moves = 70000;
    for (int i = 0; i < moves; ++i) XTestFakeMotionEvent(display, -1, x0 + i % 61, y0 + i / 61 % 61, CurrentTime);
    // Then a click into the content.
    XTestFakeMotionEvent(display, -1, left + 30, top + 40, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    // SDL takes in all the server sent until the click is queued: the motion elsewhere is in
    // none of its queued events.
    for (int i = 0; i < 500 && !SDL_HasEvent(SDL_MOUSEBUTTONUP); ++i) {
        SDL_PumpEvents();
        if (!SDL_HasEvent(SDL_MOUSEBUTTONUP)) SDL_Delay(2);
    }
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT), 0);
    EXPECT_LT(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 100);
    passes_until(mouse, 2);
    EXPECT_EQ(mouse.heard, (std::vector<VemoLong>{vrsg_MouseClick, vrsg_MouseClick_Up}));
    ASSERT_FALSE(mouse.events.empty());
    EXPECT_EQ(mouse.events[0].window, window);
}

TEST_F(X11InputTest, ALongTextAnotherProgramSendsInPiecesIsPasted) {
    std::string text(2000000, ' ');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
    X11IncrOwner owner(text, 65536);
    ASSERT_TRUE(owner.owned());
    EXPECT_TRUE(VemoClipboard::clip_exist(vrx_ClipText));
    VemoMoveableMem block;
    ASSERT_TRUE(VemoClipboard::get_clip(vrx_ClipText, block));
    ASSERT_EQ(block.getsize(), VemoLong(text.size()));
    VemoMoveableMemLock lock(block);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lock.data()), text.size()), text);
    EXPECT_GT(owner.pieces_sent(), 30);
}

TEST_F(X11InputTest, AnOwnerThatStopsSendingInTheMiddleGivesNoTextAndNoHang) {
    X11IncrOwner owner(std::string(1000000, 'q'), 65536, 3);
    ASSERT_TRUE(owner.owned());
    VemoMoveableMem block;
    EXPECT_FALSE(VemoClipboard::get_clip(vrx_ClipText, block));
    EXPECT_EQ(block.getsize(), 0);
    EXPECT_EQ(owner.pieces_sent(), 3);
}

TEST_F(X11InputTest, TheTranslatorReadsTheServersKeymap) {
    std::unique_ptr<VemoLnxKeyTranslator> server = VemoLnxKeyTranslator::from_display();
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->from_server());
    EXPECT_EQ(server->character(0, false, false), 'a');
    EXPECT_EQ(server->character(0, true, false), 'A');
    EXPECT_EQ(server->character(18, true, false), '!');
    EXPECT_TRUE(VemoLnxKeyTranslator::installed().from_server());
}

// The server with two layouts, US and German, as `setxkbmap -layout us,de` leaves it, and the
// second one locked as the layout switch does; put back to US alone afterwards.
class X11LayoutTest : public X11InputTest {
protected:
    void TearDown() override {
        restore_x11_us_layout(display);
        X11InputTest::TearDown();
    }

    void load_symbols(const char* symbols) { load_x11_layouts(display, symbols); }
    void lock_layout(unsigned layout) { lock_x11_layout(display, layout); }

    struct Typed {
        int code;
        bool shift, option;
        uint8_t character;
    };
    // The German layout's Y and Z change places, the key right of 0 gives the sharp s and AltGr
    // with Q the at sign, which the US layout has not.
    const std::vector<Typed> german{{16, false, false, 'z'},  {16, true, false, 'Z'}, {6, false, false, 'y'},
                                    {27, false, false, 0xDF}, {0, false, false, 'a'}, {12, false, true, '@'}};
    const std::vector<Typed> us{{16, false, false, 'y'}, {16, true, false, 'Y'}, {6, false, false, 'z'},
                                {27, false, false, '-'}, {0, false, false, 'a'}, {12, false, true, 0}};
    static void expect_types(const VemoLnxKeyTranslator& translator, const std::vector<Typed>& typed,
                             const char* what) {
        for (const Typed& t : typed)
            EXPECT_EQ(int(translator.character(t.code, t.shift, t.option)), int(t.character))
                << what << ": key " << t.code << (t.shift ? " with shift" : "")
                << (t.option ? " with option" : "");
    }
};

TEST_F(X11LayoutTest, TheTranslatorTypesWithTheLayoutTheServerHasActive) {
    // One translator made before the server had the second layout, one after, and the
    // process's own: each follows the keymap and the layout the server has.
    std::unique_ptr<VemoLnxKeyTranslator> before = VemoLnxKeyTranslator::from_display();
    ASSERT_NE(before, nullptr);
    const VemoLnxKeyTranslator& installed = VemoLnxKeyTranslator::installed();
    ASSERT_TRUE(installed.from_server());
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+us+de:2+inet(evdev)"));
    std::unique_ptr<VemoLnxKeyTranslator> after = VemoLnxKeyTranslator::from_display();
    ASSERT_NE(after, nullptr);
    const std::pair<const VemoLnxKeyTranslator*, const char*> translators[] = {
        {before.get(), "made before"}, {after.get(), "made after"}, {&installed, "installed"}};

    ASSERT_NO_FATAL_FAILURE(lock_layout(1));
    for (const auto& [translator, what] : translators) expect_types(*translator, german, what);
    ASSERT_NO_FATAL_FAILURE(lock_layout(0));
    for (const auto& [translator, what] : translators) expect_types(*translator, us, what);
    ASSERT_NO_FATAL_FAILURE(lock_layout(1));
    for (const auto& [translator, what] : translators) expect_types(*translator, german, what);
}

TEST_F(X11LayoutTest, TheKeyboardDeviceNamesItsKeysByTheActiveLayout) {
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+us+de:2+inet(evdev)"));
    ASSERT_NO_FATAL_FAILURE(lock_layout(1));
    VemoLnxInputEngine engine(nullptr, false, vrx_Engine_Platform);
    VemoHumanInterfaceDevice::ElementList* elements = engine.devices.front()->lock();
    // The key of each unshifted character: z on the key Y, y on the key Z, sharp s right of 0.
    std::map<VemoLong, int> key_of;
    for (VemoHIDElement* e : *elements)
        if (e->element_type == vrx_HIDCharacterKey && e->command_keys == 0)
            key_of[e->key_value] = static_cast<VemoLnxHIDElement_Key*>(e)->key_code;
    EXPECT_EQ(key_of['z'], 16);
    EXPECT_EQ(key_of['y'], 6);
    EXPECT_EQ(key_of[0xDF], 27);
    EXPECT_EQ(key_of.count('-'), 1u);
    EXPECT_NE(key_of['-'], 27);
    engine.devices.front()->unlock();
}

TEST_F(X11LayoutTest, AKeyTypedWithTheSecondLayoutActiveGivesItsCharacter) {
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+us+de:2+inet(evdev)"));
    ASSERT_NO_FATAL_FAILURE(lock_layout(1));
    fake_key(16, true);
    fake_key(16, false);
    fake_key(56, true);
    fake_key(16, true);
    fake_key(16, false);
    fake_key(56, false);
    fake_key(27, true);
    fake_key(27, false);
    passes_until(keys, 6);
    std::vector<uint8_t> typed;
    for (size_t i = 0; i < keys.heard.size(); ++i)
        if (keys.heard[i] == vrsg_KeyDown) typed.push_back(uint8_t(keys.events[i].character));
    EXPECT_EQ(typed, (std::vector<uint8_t>{'z', 'Z', 0xDF}));
}

TEST_F(X11LayoutTest, AKeyReadAfterTheLayoutWasSwitchedGivesTheCharacterOfTheLayoutItWasPressedIn) {
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+us+de:2+inet(evdev)"));
    ASSERT_NO_FATAL_FAILURE(lock_layout(0));
    // The program reads nothing meanwhile (a frame being drawn): the key between T and U is
    // pressed under each layout in turn, and the layout switched after each press.
    const unsigned layouts[] = {0, 1, 0};
    for (const unsigned layout : layouts) {
        ASSERT_NO_FATAL_FAILURE(lock_layout(layout));
        fake_key(16, true);
        fake_key(16, false);
    }
    ASSERT_NO_FATAL_FAILURE(lock_layout(1));
    passes_until(keys, 6);
    std::vector<uint8_t> typed;
    for (size_t i = 0; i < keys.heard.size(); ++i)
        if (keys.heard[i] == vrsg_KeyDown) typed.push_back(uint8_t(keys.events[i].character));
    EXPECT_EQ(typed, (std::vector<uint8_t>{'y', 'z', 'y'}));
}

// The characters of the key downs heard so far.
std::vector<uint8_t> typed_characters(const Recorder& keys) {
    std::vector<uint8_t> typed;
    for (size_t i = 0; i < keys.heard.size(); ++i)
        if (keys.heard[i] == vrsg_KeyDown) typed.push_back(uint8_t(keys.events[i].character));
    return typed;
}

TEST_F(X11LayoutTest, ADeadKeyAndTheKeysAfterItTypedBeforeALayoutSwitchTypeInTheLayoutTheyWerePressedIn) {
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+us+fr:2+inet(evdev)"));
    ASSERT_NO_FATAL_FAILURE(lock_layout(1));
    // The program reads nothing meanwhile: under French, the dead circumflex, E and the key Z
    // (w on French), then the layout switched to US before the program reads them.
    for (const int code : {33, 14, 6}) {
        fake_key(code, true);
        fake_key(code, false);
    }
    ASSERT_NO_FATAL_FAILURE(lock_layout(0));
    passes_until(keys, 6);
    EXPECT_EQ(typed_characters(keys), (std::vector<uint8_t>{0, 0xEA, 'w'}));
}

TEST_F(X11LayoutTest, AKeyReadAfterANewKeymapWasLoadedGivesTheCharacterOfTheKeymapItWasPressedIn) {
    // Layout switchers that run setxkbmap load a keymap of the new layout instead of locking a
    // group. The program has typed under the French keymap once...
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+fr+inet(evdev)"));
    fake_key(0, true);
    fake_key(0, false);
    passes_until(keys, 2);
    ASSERT_EQ(typed_characters(keys), (std::vector<uint8_t>{'q'}));
    keys.heard.clear();
    keys.events.clear();
    // ...then reads nothing while the keys A, Q and M are typed and the US keymap is loaded.
    for (const int code : {0, 12, 46}) {
        fake_key(code, true);
        fake_key(code, false);
    }
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+us+inet(evdev)"));
    passes_until(keys, 6);
    EXPECT_EQ(typed_characters(keys), (std::vector<uint8_t>{'q', 'a', ','}));
    // Keys typed after the load have the US keymap.
    keys.heard.clear();
    keys.events.clear();
    fake_key(0, true);
    fake_key(0, false);
    passes_until(keys, 2);
    EXPECT_EQ(typed_characters(keys), (std::vector<uint8_t>{'a'}));
}

TEST_F(X11LayoutTest, KeysTypedBetweenTwoKeymapLoadsReadAfterBothKeepTheKeymapOfTheirPress) {
    // Nothing is read while US is loaded, Y and = are typed, and German is loaded: the two loads
    // come to the program together.
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+us+inet(evdev)"));
    for (const int code : {16, 24}) {
        fake_key(code, true);
        fake_key(code, false);
    }
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+de+inet(evdev)"));
    passes_until(keys, 4);
    EXPECT_EQ(typed_characters(keys), (std::vector<uint8_t>{'y', '='}));
    // And the next key has the German keymap, no dead key left pending.
    keys.heard.clear();
    keys.events.clear();
    fake_key(16, true);
    fake_key(16, false);
    passes_until(keys, 2);
    EXPECT_EQ(typed_characters(keys), (std::vector<uint8_t>{'z'}));
}

TEST_F(X11LayoutTest, ShiftLockTypesTheShiftedCharacters) {
    // caps:shiftlock: the Caps Lock key locks Shift.
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+us+inet(evdev)+capslock(shiftlock)"));
    fake_key(57, true);
    fake_key(57, false);
    for (const int code : {0, 18, 43}) {
        fake_key(code, true);
        fake_key(code, false);
    }
    // Unlocked again.
    fake_key(57, true);
    fake_key(57, false);
    fake_key(0, true);
    fake_key(0, false);
    passes_until(keys, 8);
    EXPECT_EQ(typed_characters(keys), (std::vector<uint8_t>{'A', '!', '<', 'a'}));
}

TEST_F(X11LayoutTest, ACapsLockKeyTheLayoutMakesEscapeIsEscapeUntilItIsReleased) {
    // caps:escape: the Caps Lock key is Escape, held as long as the key is.
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+us+inet(evdev)+capslock(escape)"));
    fake_key(57, true);
    passes_until(keys, 1);
    for (int i = 0; i < 20; ++i) pass();
    ASSERT_EQ(keys.heard, std::vector<VemoLong>{vrsg_KeyDown});
    EXPECT_EQ(keys.events[0].character, 27);
    EXPECT_EQ(keys.events[0].special_key, vrx_SpecialKey(1));  // Escape
    ASSERT_EQ(VemoEventManager::keydown.size(), 1u);
    EXPECT_EQ(VemoEventManager::keydown.front().key_code, 53);
    fake_key(57, false);
    passes_until(keys, 2);
    EXPECT_EQ(keys.heard, (std::vector<VemoLong>{vrsg_KeyDown, vrsg_KeyUp}));
    EXPECT_TRUE(VemoEventManager::keydown.empty());
}

TEST_F(X11LayoutTest, AComposeKeyOnRightAltComposes) {
    // compose:ralt: Compose o c is the copyright sign.
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+us+inet(evdev)+compose(ralt)"));
    ASSERT_TRUE(VemoLnxKeyTranslator::installed().use_compose_locale("en_US.UTF-8"));
    fake_key(58, true);  // the left Alt: no Compose
    fake_key(58, false);
    XTestFakeKeyEvent(display, 108, True, CurrentTime);  // the right Alt
    XTestFakeKeyEvent(display, 108, False, CurrentTime);
    XSync(display, False);
    for (const int code : {31, 8}) {
        fake_key(code, true);
        fake_key(code, false);
    }
    passes_until(keys, 4);
    EXPECT_EQ(typed_characters(keys), (std::vector<uint8_t>{0, 0xA9}));
}

TEST_F(X11LayoutTest, EachLockListsTheKeysOfOneLayoutWhileAnotherProgramSwitchesLayouts) {
    ASSERT_NO_FATAL_FAILURE(load_symbols("pc+us+de:2+inet(evdev)"));
    // Another program switches between the two layouts as fast as the server lets it.
    std::atomic<bool> stop{false};
    std::atomic<int> switches{0};
    std::thread switcher([&stop, &switches] {
        Display* const other = XOpenDisplay(nullptr);
        if (other == nullptr) {
            switches = -1;
            return;
        }
        for (unsigned layout = 1; !stop; layout ^= 1u) {
            XkbLockGroup(other, XkbUseCoreKbd, layout);
            XSync(other, False);
            ++switches;
        }
        XCloseDisplay(other);
    });
    // It has switched before the first lock (a bounded wait, not a time limit).
    for (int i = 0; i < 5000 && switches == 0; ++i) usleep(1000);
    VemoLnxInputEngine engine(nullptr, false, vrx_Engine_Platform);
    VemoHumanInterfaceDevice* const keyboard = engine.devices.front();
    constexpr int locks = 300;
    int mixed = 0;
    int german = 0;
    for (int i = 0; i < locks; ++i) {
        // The key between T and U unshifted and shifted (y and Y under US, z and Z under German),
        // and whether AltGr with Q gives the at sign (German only).
        VemoLong plain = 0, shifted = 0;
        bool at_sign = false;
        for (const VemoHIDElement* e : *keyboard->lock()) {
            const int code = static_cast<const VemoLnxHIDElement_Key*>(e)->key_code;
            if (e->element_type != vrx_HIDCharacterKey) continue;
            if (code == 16 && e->command_keys == 0) plain = e->key_value;
            if (code == 16 && e->command_keys == vrc_CmdKeyShift) shifted = e->key_value;
            if (code == 12 && e->command_keys == vrc_CmdKeyAlt) at_sign = e->key_value == '@';
        }
        keyboard->unlock();
        const bool is_german = plain == 'z';
        german += is_german ? 1 : 0;
        if ((plain != 'y' && !is_german) || shifted != (is_german ? 'Z' : 'Y') || at_sign != is_german) ++mixed;
    }
    stop = true;
    switcher.join();
    ASSERT_GT(switches, 0) << "the other program did not switch layouts";
    EXPECT_EQ(mixed, 0) << "of " << locks << " locks mixed both layouts (" << german << " German)";
}

// A second window beside the focused one, which never had the focus; clicks into its content.
class X11ActivatingClickTest : public X11InputTest {
protected:
    void make_other() {
        window->place(40, 60);
        other = std::make_unique<VemoSingleWindow>(nullptr, true, false);
        other->place(760, 60);
        // The first window keeps the focus, whatever the server did with the new one.
        ASSERT_NO_FATAL_FAILURE(give_x11_focus(window->retarget->sdl_window(), [this] { pass(); }));
        for (int i = 0; i < 50; ++i) pass();
        ASSERT_TRUE(window->is_active());
        ASSERT_FALSE(other->is_active());
        mouse.heard.clear();
        mouse.events.clear();
    }
    // A press and release in the other window's content, through the server.
    void click_other() {
        int left = 0, top = 0;
        SDL_GetWindowPosition(other->retarget->sdl_window(), &left, &top);
        XTestFakeMotionEvent(display, -1, left + 50, top + 60, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    // Passes enough for a click to come through, and no more.
    void passes_for_a_click() {
        passes_until(mouse, 2);
        for (int i = 0; i < 20; ++i) pass();
    }
    const std::vector<VemoLong> click{vrsg_MouseClick, vrsg_MouseClick_Up};
    std::unique_ptr<VemoSingleWindow> other;
};

TEST_F(X11ActivatingClickTest, WithoutAWindowManagerTheClickAfterAFocusReadLateIsTheContents) {
    ASSERT_NO_FATAL_FAILURE(make_other());
    // The program gives the other window the focus and is busy (a load, a save) for 300 ms,
    // in which the user clicks into that window: SDL reads the focus and the click together.
    SDL_SetWindowInputFocus(other->retarget->sdl_window());
    SDL_Delay(300);
    click_other();
    passes_for_a_click();
    EXPECT_EQ(mouse.heard, click);
    ASSERT_FALSE(mouse.events.empty());
    EXPECT_EQ(mouse.events[0].window, other.get());
    EXPECT_TRUE(other->is_active());
}

TEST_F(X11ActivatingClickTest, TheClickThatAWindowManagerGaveTheFocusForIsNotTheContents) {
    const WindowManager manager_of_windows(display);
    ASSERT_TRUE(manager_of_windows.running) << "openbox did not start managing windows";
    ASSERT_NO_FATAL_FAILURE(make_other());
    // The manager focuses the window on the press itself: that press and its release are the
    // activation, the next click is the content's.
    click_other();
    passes_for_a_click();
    EXPECT_EQ(mouse.heard, std::vector<VemoLong>{});
    EXPECT_TRUE(other->is_active());
    click_other();
    passes_for_a_click();
    EXPECT_EQ(mouse.heard, click);
}

TEST_F(X11ActivatingClickTest, UnderAWindowManagerTheClickAfterAFocusReadLateIsTheContents) {
    const WindowManager manager_of_windows(display);
    ASSERT_TRUE(manager_of_windows.running) << "openbox did not start managing windows";
    ASSERT_NO_FATAL_FAILURE(make_other());
    // The program activates the other window, then is busy while the user clicks into it.
    other->activate();
    SDL_Delay(300);
    click_other();
    passes_for_a_click();
    EXPECT_EQ(mouse.heard, click);
    EXPECT_TRUE(other->is_active());
}

// The window manager of the tests above: a window made as soon as it is there is managed (shown
// in a frame of the manager's), however fast the manager started.
TEST(X11WindowManagerTest, AWindowMappedAsSoonAsTheManagerIsThereShows) {
    Display* display = nullptr;
    ASSERT_NO_FATAL_FAILURE(open_x11_test_connection(display));
    const WindowManager manager_of_windows(display);
    ASSERT_TRUE(manager_of_windows.running) << "openbox did not start managing windows";
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 200, 150, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XSync(display, False);
    // A bounded number of looks, not a time limit: the manager maps it at once.
    bool mapped = false;
    XEvent event;
    for (int i = 0; i < 2000 && !mapped; ++i) {
        mapped = XCheckTypedWindowEvent(display, window, MapNotify, &event) == True;
        if (!mapped) usleep(10000);
    }
    EXPECT_TRUE(mapped) << "the manager lost the window's map request";
    XDestroyWindow(display, window);
    XSync(display, False);
}

}  // namespace
