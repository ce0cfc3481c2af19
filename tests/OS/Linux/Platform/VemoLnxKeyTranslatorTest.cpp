// The key table and the characters the key translator gives under "us" and "de".
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "OS/Linux/Platform/VemoLnxKeyTable.h"
#include "OS/Linux/Platform/VemoLnxKeyTranslator.h"

namespace {

TEST(KeyTableTest, CodesMapToScancodesAndEvdevAndBack) {
    struct Case {
        int code;
        int scancode;
        int evdev;
    };
    const Case cases[] = {
        {0, SDL_SCANCODE_A, KEY_A},
        {10, SDL_SCANCODE_NONUSBACKSLASH, KEY_102ND},
        {22, SDL_SCANCODE_6, KEY_6},
        {23, SDL_SCANCODE_5, KEY_5},
        {36, SDL_SCANCODE_RETURN, KEY_ENTER},
        {49, SDL_SCANCODE_SPACE, KEY_SPACE},
        {55, SDL_SCANCODE_LCTRL, KEY_LEFTCTRL},
        {59, SDL_SCANCODE_LGUI, KEY_LEFTMETA},
        {76, SDL_SCANCODE_KP_ENTER, KEY_KPENTER},
        {92, SDL_SCANCODE_KP_9, KEY_KP9},
        {96, SDL_SCANCODE_F5, KEY_F5},
        {113, SDL_SCANCODE_F15, KEY_F15},
        {126, SDL_SCANCODE_UP, KEY_UP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(VemoLnxKeyTable::scancode_of(c.code), c.scancode);
        EXPECT_EQ(VemoLnxKeyTable::evdev_of(c.code), c.evdev);
        EXPECT_EQ(VemoLnxKeyTable::code_from_scancode(c.scancode), c.code);
        EXPECT_EQ(VemoLnxKeyTable::code_from_evdev(c.evdev), c.code);
        EXPECT_EQ(VemoLnxKeyTable::code_from_x11_keycode(c.evdev + 8), c.code);
    }
    // Right-hand modifiers share the left one's code.
    EXPECT_EQ(VemoLnxKeyTable::code_from_scancode(SDL_SCANCODE_RSHIFT), 56);
    EXPECT_EQ(VemoLnxKeyTable::code_from_evdev(KEY_RIGHTALT), 58);
    EXPECT_EQ(VemoLnxKeyTable::second_scancode_of(55), SDL_SCANCODE_RCTRL);
    // Codes without a key, and keys without a code.
    for (int code : {52, 54, 60, 64, 90, 102, 127, 128, -1}) {
        EXPECT_EQ(VemoLnxKeyTable::scancode_of(code), VemoLnxKeyTable::no_key) << code;
        EXPECT_EQ(VemoLnxKeyTable::evdev_of(code), VemoLnxKeyTable::no_key) << code;
    }
    EXPECT_EQ(VemoLnxKeyTable::code_from_scancode(SDL_SCANCODE_AUDIOPLAY), VemoLnxKeyTable::no_key);
    EXPECT_EQ(VemoLnxKeyTable::code_from_scancode(-3), VemoLnxKeyTable::no_key);
    EXPECT_EQ(VemoLnxKeyTable::code_from_evdev(100000), VemoLnxKeyTable::no_key);
    // Every code with a key maps back to itself both ways.
    for (int code = 0; code < 128; ++code) {
        const int scancode = VemoLnxKeyTable::scancode_of(code);
        if (scancode == VemoLnxKeyTable::no_key) continue;
        EXPECT_EQ(VemoLnxKeyTable::code_from_scancode(scancode), code);
        EXPECT_EQ(VemoLnxKeyTable::code_from_evdev(VemoLnxKeyTable::evdev_of(code)), code);
    }
}

// The keys only Japanese (JIS) and Brazilian (ABNT2) keyboards have: Yen above Return and Ro
// beside the right Shift give key codes, and the characters of their layouts.
TEST(KeyTableTest, TheExtraKeysOfJISAndABNT2KeyboardsHaveCodesAndCharacters) {
    EXPECT_EQ(VemoLnxKeyTable::code_from_scancode(SDL_SCANCODE_INTERNATIONAL3), 93);
    EXPECT_EQ(VemoLnxKeyTable::code_from_scancode(SDL_SCANCODE_INTERNATIONAL1), 94);
    EXPECT_EQ(VemoLnxKeyTable::code_from_evdev(KEY_YEN), 93);
    EXPECT_EQ(VemoLnxKeyTable::code_from_evdev(KEY_RO), 94);
    EXPECT_EQ(VemoLnxKeyTable::code_from_scancode(SDL_SCANCODE_KP_COMMA), 95);
    EXPECT_EQ(VemoLnxKeyTable::code_from_evdev(KEY_KPCOMMA), 95);
    struct Case {
        const char* layout;
        int code;
        bool shift;
        int expected;
    };
    const Case cases[] = {
        {"jp", 94, false, '\\'}, {"jp", 94, true, '_'}, {"jp", 93, false, '\\'},
        {"jp", 93, true, '|'},   {"br", 94, false, '/'}, {"br", 94, true, '?'},
        {"br", 95, false, '.'},
    };
    for (const Case& c : cases) {
        std::unique_ptr<VemoLnxKeyTranslator> translator = VemoLnxKeyTranslator::from_names(c.layout);
        ASSERT_NE(translator, nullptr) << c.layout;
        EXPECT_EQ(int(translator->character(c.code, c.shift, false)), c.expected)
            << c.layout << " key " << c.code << (c.shift ? " with shift" : "");
    }
}

TEST(KeyTranslatorTest, CharactersUnderAUSLayout) {
    std::unique_ptr<VemoLnxKeyTranslator> us = VemoLnxKeyTranslator::from_names("us");
    ASSERT_NE(us, nullptr);
    EXPECT_FALSE(us->from_server());
    struct Case {
        int code;
        bool shift, option, caps;
        int expected;
    };
    const Case cases[] = {
        {0, false, false, false, 'a'},   {0, true, false, false, 'A'},   {0, false, false, true, 'A'},
        {0, true, false, true, 'a'},     {18, false, false, true, '1'},  {18, true, false, false, '!'},
        {0, false, true, false, 0},      {0, true, true, false, 0},      {45, false, false, false, 'n'},
        {49, false, false, false, ' '},  {123, false, false, false, 28}, {124, false, false, false, 29},
        {125, false, false, false, 31},  {126, false, false, false, 30}, {36, false, false, false, 13},
        {76, false, false, false, 3},    {48, true, false, false, 9},    {51, false, false, false, 8},
        {117, false, false, false, 127}, {53, false, false, false, 27},  {96, false, false, false, 16},
        {122, true, false, false, 16},   {115, false, false, false, 1},  {119, false, false, false, 4},
        {116, false, false, false, 11},  {121, false, false, false, 12}, {114, false, false, false, 5},
        {82, false, false, false, '0'},  {92, false, false, false, '9'}, {92, true, false, false, 0},  {65, false, false, false, '.'},
        {67, false, false, false, '*'},  {75, false, false, false, '/'}, {81, false, false, false, '='},
        {56, false, false, false, 0},    {55, false, false, false, 0},   {57, false, false, false, 0},
        {52, false, false, false, 0},    {127, false, false, false, 0},  {200, false, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(us->character(c.code, c.shift, c.option, c.caps), c.expected)
            << c.code << " shift " << c.shift << " option " << c.option << " caps " << c.caps;
}

TEST(KeyTranslatorTest, OptionCharactersUnderAGermanLayout) {
    std::unique_ptr<VemoLnxKeyTranslator> de = VemoLnxKeyTranslator::from_names("de");
    ASSERT_NE(de, nullptr);
    EXPECT_EQ(de->character(0, false, true), 0xE6);  // æ
    EXPECT_EQ(de->character(0, true, true), 0xC6);   // Æ
    EXPECT_EQ(de->character(12, false, true), '@');  // AltGr+Q
    EXPECT_EQ(de->character(14, false, true), 0);    // AltGr+E: the euro sign is above 0xFF
    EXPECT_EQ(de->character(6, false, false), 'y');
    EXPECT_EQ(de->character(16, true, false), 'Z');
    EXPECT_EQ(de->character(41, false, false), 0xF6);        // ö
    EXPECT_EQ(de->character(41, false, false, true), 0xD6);  // Caps Lock: Ö
}

TEST(KeyTranslatorTest, TheLayoutOfTheKeysEventAndTheCommandKeyChooseTheCharacter) {
    struct Case {
        const char* layouts;
        int layout;  // the layout of the key's event
        int code;
        bool shift, command;
        int expected;
    };
    const Case cases[] = {
        // The layout the key event names, whatever the keymap's first.
        {"us,de", 1, 16, false, false, 'z'},
        {"us,de", 0, 16, false, false, 'y'},
        {"de,us", 1, 16, true, false, 'Y'},
        // With a Cyrillic layout: Cyrillic letters are above 0xFF, so none without the command
        // key; with it, the letters of the Latin layout, wherever it is in the keymap.
        {"us,ru", 1, 1, false, false, 0},
        {"us,ru", 1, 1, false, true, 's'},
        {"us,ru", 1, 1, true, true, 'S'},
        {"ru,us", 0, 45, false, true, 'n'},
        {"us,ru", 1, 18, false, true, '1'},   // digits are the Cyrillic layout's own
        {"us,ru", 1, 47, false, true, '.'},   // a key without a character takes the Latin one's
        {"us,ru", 1, 44, false, true, '.'},   // the Cyrillic layout's own full stop stays
        {"ru", 0, 1, false, true, 0},         // no Latin layout: no letter
        // A Latin layout's own letters stay, Latin-1 ones included.
        {"de,us", 0, 16, false, true, 'z'},
        {"de,us", 0, 41, false, true, 0xF6},
    };
    for (const Case& c : cases) {
        std::unique_ptr<VemoLnxKeyTranslator> translator = VemoLnxKeyTranslator::from_names(c.layouts);
        ASSERT_NE(translator, nullptr) << c.layouts;
        VemoLnxKeyTranslator::KeyState state;
        state.shift = c.shift;
        state.command = c.command;
        state.layout = c.layout;
        EXPECT_EQ(int(translator->character(c.code, state)), c.expected)
            << c.layouts << " layout " << c.layout << ": key " << c.code << (c.shift ? " with shift" : "")
            << (c.command ? " with command" : "");
    }
}

// Keys typed one after another through the compose table of a UTF-8 locale.
TEST(KeyTranslatorTest, DeadKeysAndComposeSequencesTypeWhatTheComposeTableGives) {
    struct Stroke {
        int code;
        bool shift = false;
        bool command = false;
    };
    struct Case {
        const char* name;
        const char* layout;
        std::vector<Stroke> keys;
        std::vector<int> typed;
    };
    // "fr": 33 is the dead circumflex (shifted: the dead diaeresis), 14 is e, 0 is q.
    // "de": 24 is the dead acute (shifted: the dead grave), 0 is a.
    const Case cases[] = {
        {"circumflex and e", "fr", {{33}, {14}}, {0, 0xEA}},
        {"diaeresis and E", "fr", {{33, true}, {14, true}}, {0, 0xCB}},
        {"circumflex twice", "fr", {{33}, {33}}, {0, '^'}},
        {"circumflex and space", "fr", {{33}, {49}}, {0, '^'}},
        {"a letter no sequence takes, then e alone", "fr", {{33}, {0}, {14}}, {0, 0, 'e'}},
        {"Return ends the sequence", "fr", {{33}, {36}, {14}}, {0, 13, 'e'}},
        {"a shortcut ends the sequence", "fr", {{33}, {14, false, true}, {14}}, {0, 'e', 'e'}},
        {"acute and a", "de", {{24}, {0}}, {0, 0xE1}},
        {"grave and A", "de", {{24, true}, {0, true}}, {0, 0xC0}},
        {"letters alone", "de", {{0}, {0, true}}, {'a', 'A'}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<VemoLnxKeyTranslator> translator = VemoLnxKeyTranslator::from_names(c.layout);
        ASSERT_NE(translator, nullptr) << c.layout;
        ASSERT_TRUE(translator->use_compose_locale("en_US.UTF-8"));
        std::vector<int> typed;
        for (const Stroke& s : c.keys) {
            VemoLnxKeyTranslator::KeyState state;
            state.shift = s.shift;
            state.command = s.command;
            typed.push_back(translator->typed(s.code, state));
        }
        EXPECT_EQ(typed, c.typed) << c.name;
    }
    // A locale without a table of its own types with C's.
    std::unique_ptr<VemoLnxKeyTranslator> elsewhere = VemoLnxKeyTranslator::from_names("fr");
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_TRUE(elsewhere->use_compose_locale("xx_NOWHERE"));
    EXPECT_EQ(elsewhere->typed(33, {}), 0);
    EXPECT_EQ(elsewhere->typed(14, {}), 0xEA);
    // Without any compose table (no X locale files), each key types its own character.
    const char* const kept = std::getenv("XLOCALEDIR");
    const std::string kept_value = kept != nullptr ? kept : "";
    setenv("XLOCALEDIR", "/nonexistent", 1);
    std::unique_ptr<VemoLnxKeyTranslator> none = VemoLnxKeyTranslator::from_names("fr");
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->use_compose_locale("xx_NOWHERE"));
    if (kept != nullptr)
        setenv("XLOCALEDIR", kept_value.c_str(), 1);
    else
        unsetenv("XLOCALEDIR");
    EXPECT_EQ(none->typed(33, {}), 0);
    EXPECT_EQ(none->typed(14, {}), 'e');
}

TEST(KeyTranslatorTest, TheInstalledTranslatorCanBeReplaced) {
    std::unique_ptr<VemoLnxKeyTranslator> de = VemoLnxKeyTranslator::from_names("de");
    ASSERT_NE(de, nullptr);
    VemoLnxKeyTranslator::install(de.get());
    EXPECT_EQ(&VemoLnxKeyTranslator::installed(), de.get());
    VemoLnxKeyTranslator::install(nullptr);
    EXPECT_NE(&VemoLnxKeyTranslator::installed(), de.get());
    EXPECT_EQ(VemoLnxKeyTranslator::installed().character(0, false, false), 'a');
}

TEST(KeyTranslatorTest, NoServerMeansNoServerKeymap) {
    const char* saved = std::getenv("DISPLAY");
    const std::string display = saved != nullptr ? saved : "";
    setenv("DISPLAY", ":9999", 1);
    EXPECT_EQ(VemoLnxKeyTranslator::from_display(), nullptr);
    unsetenv("DISPLAY");
    EXPECT_EQ(VemoLnxKeyTranslator::from_display(), nullptr);
    if (saved != nullptr) setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
