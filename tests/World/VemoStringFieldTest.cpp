// The string field's editing: the key filters, keys, the caret and the selection by keyboard and
// mouse, the focus (also after a delay), the menu state of the edit commands and the messages
// that tell its owner what happened.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "StringFieldFixtures.h"
#include "World/VemoViewPort.h"
#include "fakes/MessageRecorder.h"

using namespace string_field_test;

namespace {

class StringFieldTest : public ::testing::Test, public StringFieldWorld {
protected:
    // Each test gets its world from set_up before it runs, and tear_down runs after it, whether
    // the test passed or failed.
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }

    // A focused field holding text with the caret at its end.
    VemoStringField* focused(const std::string& text) {
        // The caret is set after set_focus because gaining the focus may move the selection; with
        // select_all_on_focus it selects the whole text, as the focus test further down shows.
        VemoStringField* f = new_field(text);
        f->set_focus(true);
        f->sel_start = f->sel_end = VemoLong(text.size());
        return f;
    }
};

// Builds a one-byte string from a code, so codes from 0x80 to 0xFF compare as the single byte the
// field stores and not as a multi-byte sequence.
std::string byte(int c) { return std::string(1, char(c)); }

// ---- key filters ----

TEST_F(StringFieldTest, TheFiltersAcceptWhatTheirKindAllows) {
    struct Case {
        VemoLong filter;
        std::string before;
        int character;
        bool accepted;
    };
    // Each row gives the filter, the text already in the field, the byte typed at the caret at its
    // end, and whether the byte is expected to land; 0 and 7 stand for any value outside 1 to 4.
    const Case cases[] = {
        // Integer: "-" only into an empty field, "." never.
        {1, "", '-', true},
        {1, "4", '-', false},
        {1, "", '.', false},
        {1, "4", '.', false},
        {1, "4", '7', true},
        {1, "", 'a', false},
        // Decimal: one ".", "-" only first.
        {2, "", '-', true},
        {2, "3", '-', false},
        {2, "3", '.', true},
        {2, "3.1", '.', false},
        {2, "3.1", '9', true},
        {2, "3", 'e', false},
        // Alphanumeric: letters, digits, space and accented lower case at their ISO-8859-1 codes.
        {3, "a", 'Z', true},
        {3, "a", ' ', true},
        {3, "a", 0xE9, true},
        {3, "a", 0xFC, true},
        {3, "a", 0x8E, false},
        {3, "a", 0xC9, false},  // upper-case E acute is not among them
        {3, "a", '!', false},
        // Text: as alphanumeric, and every printable sign but & : = ^ ` |.
        {4, "a", ':', false},
        {4, "a", '=', false},
        {4, "a", '&', false},
        {4, "a", '^', false},
        {4, "a", '`', false},
        {4, "a", '|', false},
        {4, "a", '!', true},
        {4, "a", '~', true},
        {4, "a", '@', true},
        {4, "a", 0xE9, true},
        {4, "a", 0x8E, false},
        {4, "a", 0x7F, false},
        // Any other value takes every character.
        {0, "a", ':', true},
        {0, "a", 0x8E, true},
        {7, "a", 0x01, true},
    };
    for (const Case& c : cases) {
        // Each row gets a field of its own, since the text already there decides what the integer
        // and decimal filters allow.
        VemoStringField* f = focused(c.before);
        f->filter = c.filter;
        type(f, char(c.character));
        // The caret sits at the end, so an accepted byte is appended; a refused one leaves the
        // text exactly as it was.
        const std::string expected = c.accepted ? c.before + byte(c.character) : c.before;
        EXPECT_EQ(f->text, expected) << "filter " << c.filter << " after \"" << c.before << "\", byte "
                                     << c.character;
        delete f;
    }
}

TEST_F(StringFieldTest, EachFilterAcceptsExactlyItsSetOfBytes) {
    // Counted over every non-zero byte typed into a field holding "x".
    struct Case {
        VemoLong filter;
        int accepted;
    };
    // 10 digits; 52 letters, the space and 18 accented letters; 26 signs; everything.
    const Case cases[] = {{1, 10}, {2, 11}, {3, 81}, {4, 107}, {0, 255}, {-3, 255}};
    for (const Case& c : cases) {
        VemoStringField* f = focused("x");
        f->filter = c.filter;
        int accepted = 0;
        for (int b = 1; b < 256; ++b) {
            // The text and caret are reset before each byte, so every byte is judged against "x"
            // alone and not against the bytes accepted before it.
            f->set_string("x");
            f->sel_start = f->sel_end = 1;
            type(f, char(b));
            // A byte counts as accepted only when it grew the text from one character to two.
            accepted += f->text.size() == 2;
        }
        EXPECT_EQ(accepted, c.accepted) << "filter " << c.filter;
        delete f;
    }
}

TEST_F(StringFieldTest, AKeyWithoutACharacterTypesNothingEvenUnfiltered) {
    VemoStringField* f = focused("ab");
    f->filter = 0;
    // A key event whose character is 0 stands for a key with no character, such as an arrow; it
    // must not insert a zero byte even with no filter set.
    type(f, 0);
    EXPECT_EQ(f->text, "ab");
}

TEST_F(StringFieldTest, CommandOrControlKeysInsertNothingWhileShiftAndAltType) {
    struct Case {
        uint16_t keys;
        bool typed;
    };
    // Command or Control suppresses the character, even when combined with Shift; Shift or Alt
    // alone, or no modifier, lets it type.
    const Case cases[] = {{vrc_CmdKeyCommand, false},
                          {vrc_CmdKeyControl, false},
                          {vrc_CmdKeyCommand | vrc_CmdKeyShift, false},
                          {vrc_CmdKeyShift, true},
                          {vrc_CmdKeyAlt, true},
                          {0, true}};
    for (const Case& c : cases) {
        VemoStringField* f = focused("ab");
        type(f, 'c', c.keys);
        EXPECT_EQ(f->text, c.typed ? "abc" : "ab") << "keys " << c.keys;
        delete f;
    }
}

TEST_F(StringFieldTest, KeysReachOnlyTheFocusedFieldAndOnlyWhenPressed) {
    VemoStringField* f = new_field("ab");
    f->sel_start = f->sel_end = 2;
    // The field does not hold the focus yet, so the key is ignored even though the caret is
    // placed.
    type(f, 'c');  // not focused
    EXPECT_EQ(f->text, "ab");
    f->set_focus(true);
    VemoEvent up = key_event(vrx_SpkNone, 'c', 0);
    // key_event builds a press; changing its type to a release checks that releases never edit the
    // text.
    up.type = vrx_EventKeyUp;
    f->listen_to_message(vrsg_Event, &up);
    EXPECT_EQ(f->text, "ab");
    type(f, 'c');
    EXPECT_EQ(f->text, "abc");
}

TEST_F(StringFieldTest, TypingReplacesTheSelectionAndLeavesTheCaretBehindTheCharacter) {
    VemoStringField* f = focused("abcdef");
    f->sel_start = 1;
    f->sel_end = 4;
    // Characters 1 to 3 ("bcd") are replaced by one "X", giving "aXef", and the caret lands at 2,
    // just after it.
    type(f, 'X');
    EXPECT_EQ(f->text, "aXef");
    EXPECT_EQ(f->sel_start, 2);
    EXPECT_EQ(f->sel_end, 2);
}

TEST_F(StringFieldTest, TheFiltersJudgeTheTextAsItWillBeOnceTheSelectionIsReplaced) {
    struct Case {
        VemoLong filter;
        std::string before;
        VemoLong sel_start, sel_end;
        std::string typed;
        std::string after;
        // -1 marks rows where the typing is refused and the selection is expected to stay exactly
        // as it was.
        VemoLong caret;  // -1: the selection stays as it was
    };
    const Case cases[] = {
        // The whole number selected: a sign may start the new one.
        {1, "12", 0, 2, "-5", "-5", 2},
        {2, "12", 0, 2, "-5", "-5", 2},
        // The point selected: a point may replace it.
        {2, "3.1", 1, 3, ".5", "3.5", 3},
        {2, "1.5", 1, 2, ".", "1.5", 2},
        // What stays of the text still refuses them, and the selection is kept.
        {1, "12", 0, 1, "-", "12", -1},
        {2, "3.1", 2, 3, ".", "3.1", -1},
        {2, "3.1", 0, 1, "-", "3.1", -1},
    };
    for (const Case& c : cases) {
        VemoStringField* f = focused(c.before);
        f->filter = c.filter;
        f->sel_start = c.sel_start;
        f->sel_end = c.sel_end;
        for (char ch : c.typed) type(f, ch);
        EXPECT_EQ(f->text, c.after) << "filter " << c.filter << " \"" << c.before << "\" typed " << c.typed;
        EXPECT_EQ(f->sel_start, c.caret < 0 ? c.sel_start : c.caret) << c.before << " typed " << c.typed;
        EXPECT_EQ(f->sel_end, c.caret < 0 ? c.sel_end : c.caret) << c.before << " typed " << c.typed;
        delete f;
    }
}

TEST_F(StringFieldTest, TypingIntoAFullFieldDropsTheLastCharacter) {
    VemoStringField* f = focused("abc");
    f->max_length = 3;
    f->sel_start = f->sel_end = 1;
    // "abc" with "x" typed at 1 becomes "axbc"; with a limit of 3 it is cut to "axb", and the
    // caret stays behind the "x" at 2.
    type(f, 'x');
    EXPECT_EQ(f->text, "axb");
    EXPECT_EQ(f->sel_start, 2);
    // At the end, the character typed is the one dropped.
    f->sel_start = f->sel_end = 3;
    // "axby" is cut back to "axb", and the caret is held at 3, the end of what is left.
    type(f, 'y');
    EXPECT_EQ(f->text, "axb");
    EXPECT_EQ(f->sel_start, 3);
    EXPECT_EQ(f->sel_end, 3);
}

// A full field with room for its whole text shows it from the margin, whatever is typed into it.
TEST_F(StringFieldTest, AFullFieldThatHoldsItsTextStaysAtTheMarginAsKeysAreTyped) {
    VemoStringField* f = focused("abcde");  // 30 pixels of text
    f->auto_size = false;
    // 40 - 2 * 3 = 34 inner pixels; six characters would take 36, five take 30, so a text held at
    // five characters never needs to scroll.
    f->surface_width = 40;  // 34 pixels inside the margins: one more character would not fit
    f->max_length = 5;
    // The carets cover the end, the middle, the end again and the start; the cut keeps the text at
    // five characters each time.
    for (const VemoLong caret : {5, 2, 5, 0}) {
        f->sel_start = f->sel_end = caret;
        type(f, 'x');
        EXPECT_EQ(f->text.size(), 5u) << "typed at " << caret;
        EXPECT_EQ(f->scroll, 0) << "typed at " << caret;
    }
    delete f;
}

TEST_F(StringFieldTest, AnyMessageCutsATextLongerThanTheLimit) {
    VemoStringField* f = new_field("abcdef");
    f->sel_start = 2;
    f->sel_end = 6;
    f->max_length = 4;
    // A message id with no handler still applies the length limit: "abcdef" is cut to "abcd", and
    // a selection end of 6 is pulled back to 4.
    f->listen_to_message(12345, nullptr);  // an id nobody uses
    EXPECT_EQ(f->text, "abcd");
    EXPECT_EQ(f->sel_start, 2);
    EXPECT_EQ(f->sel_end, 4);
    // A negative limit is no limit.
    f->max_length = -1;
    f->set_string("abcdefgh");
    f->listen_to_message(12345, nullptr);
    EXPECT_EQ(f->text, "abcdefgh");
}

// ---- editing keys ----

TEST_F(StringFieldTest, BackspaceAndDeleteRemoveOneCharacterOrTheSelection) {
    struct Case {
        const char* name;
        vrx_SpecialKey key;
        VemoLong start, end;
        const char* text;
        VemoLong caret;
    };
    // On "abcd", backspace at 2 removes "b" and leaves the caret at 1, and delete at 1 removes the
    // same "b"; with a selection, either key removes just the selected characters.
    const Case cases[] = {
        {"backspace at 0", vrx_SpkBackspace, 0, 0, "abcd", 0},
        {"backspace inside", vrx_SpkBackspace, 2, 2, "acd", 1},
        {"backspace at the end", vrx_SpkBackspace, 4, 4, "abc", 3},
        {"backspace on a selection", vrx_SpkBackspace, 1, 3, "ad", 1},
        {"delete at the end", vrx_SpkDelete, 4, 4, "abcd", 4},
        {"delete inside", vrx_SpkDelete, 1, 1, "acd", 1},
        {"delete at 0", vrx_SpkDelete, 0, 0, "bcd", 0},
        {"delete on a selection", vrx_SpkDelete, 0, 4, "", 0},
    };
    for (const Case& c : cases) {
        VemoStringField* f = focused("abcd");
        f->sel_start = c.start;
        f->sel_end = c.end;
        press(f, c.key);
        EXPECT_EQ(f->text, c.text) << c.name;
        EXPECT_EQ(f->sel_start, c.caret) << c.name;
        EXPECT_EQ(f->sel_end, c.caret) << c.name;
        delete f;
    }
}

TEST_F(StringFieldTest, EditingKeysOnAnEmptyFieldChangeNothing) {
    VemoStringField* f = focused("");
    for (vrx_SpecialKey k : {vrx_SpkBackspace, vrx_SpkDelete, vrx_SpkLeftArrow, vrx_SpkRightArrow}) {
        press(f, k);
        EXPECT_EQ(f->text, "");
        EXPECT_EQ(f->sel_start, 0);
        EXPECT_EQ(f->sel_end, 0);
    }
}

TEST_F(StringFieldTest, ArrowKeysMoveTheCaretAndShiftExtendsTheSelection) {
    struct Case {
        const char* name;
        vrx_SpecialKey key;
        bool shift;
        VemoLong start, end;          // before
        VemoLong new_start, new_end;  // after
    };
    // On "abcdef": a plain arrow collapses a selection to the edge in its direction; Shift+Left
    // moves only sel_start and Shift+Right only sel_end; Up and Down go to 0 and to 6.
    const Case cases[] = {
        {"left", vrx_SpkLeftArrow, false, 3, 3, 2, 2},
        {"left at 0", vrx_SpkLeftArrow, false, 0, 0, 0, 0},
        {"left collapses a selection to its start", vrx_SpkLeftArrow, false, 1, 4, 1, 1},
        {"shift left extends the start", vrx_SpkLeftArrow, true, 2, 4, 1, 4},
        {"shift left at 0", vrx_SpkLeftArrow, true, 0, 4, 0, 4},
        {"right", vrx_SpkRightArrow, false, 3, 3, 4, 4},
        {"right at the end", vrx_SpkRightArrow, false, 6, 6, 6, 6},
        {"right collapses a selection to its end", vrx_SpkRightArrow, false, 1, 4, 4, 4},
        {"shift right extends the end", vrx_SpkRightArrow, true, 1, 4, 1, 5},
        {"shift right at the end", vrx_SpkRightArrow, true, 1, 6, 1, 6},
        {"up", vrx_SpkTopArrow, false, 2, 4, 0, 0},
        {"shift up selects to the start", vrx_SpkTopArrow, true, 2, 4, 0, 4},
        {"down", vrx_SpkBottomArrow, false, 2, 4, 6, 6},
        {"shift down selects to the end", vrx_SpkBottomArrow, true, 2, 4, 2, 6},
        {"tab is ignored", vrx_SpkTab, false, 2, 4, 2, 4},
    };
    for (const Case& c : cases) {
        VemoStringField* f = focused("abcdef");
        f->sel_start = c.start;
        f->sel_end = c.end;
        press(f, c.key, c.shift ? vrc_CmdKeyShift : 0);
        EXPECT_EQ(f->sel_start, c.new_start) << c.name;
        EXPECT_EQ(f->sel_end, c.new_end) << c.name;
        EXPECT_EQ(f->text, "abcdef") << c.name;
        delete f;
    }
}

TEST_F(StringFieldTest, MovingTheCaretScrollsItIntoTheBox) {
    // Twenty characters at six pixels each make 120 pixels of text.
    VemoStringField* f = focused("abcdefghijklmnopqrst");  // 120 pixels of text
    f->auto_size = false;
    f->surface_width = 40;  // 34 pixels inside the margins
    f->sel_start = f->sel_end = 0;
    press(f, vrx_SpkBottomArrow);
    // The caret at pixel 120 is brought to the right edge of the 34 inner pixels, so 86 pixels are
    // scrolled off.
    EXPECT_EQ(f->scroll, 120 - 34);
    press(f, vrx_SpkLeftArrow);  // still inside
    // The caret at 19 is at pixel 114, and 114 - 86 = 28 is within 34, so the view stays put.
    EXPECT_EQ(f->scroll, 120 - 34);
    press(f, vrx_SpkTopArrow);
    EXPECT_EQ(f->scroll, 0);
    // Shift+Right follows the end of the selection; plain Right the caret.
    for (int i = 0; i < 7; ++i) press(f, vrx_SpkRightArrow, vrc_CmdKeyShift);
    EXPECT_EQ(f->sel_end, 7);
    // The end at pixel 42 sits at the right edge: 42 - 34 = 8.
    EXPECT_EQ(f->scroll, 42 - 34);
}

// An auto-sized box whose text shrinks back within max_width shows the whole text again, from
// the margin, however far it had been scrolled.
TEST_F(StringFieldTest, TextShrinkingBackIntoAnAutoSizedBoxIsShownFromTheMargin) {
    struct Case {
        const char* name;
        std::function<void(VemoStringField*)> edit;
        const char* text_after;
    };
    const Case cases[] = {
        {"backspace down to four letters",
         [](VemoStringField* f) {
             // Sixteen backspaces from the end of the twenty letters leave "abcd", which is 24
             // pixels wide and fits within max_width 40.
             for (int i = 0; i < 16; ++i) press(f, vrx_SpkBackspace);
         },
         "abcd"},
        {"select all, then type",
         [](VemoStringField* f) {
             f->sel_start = 0;
             f->sel_end = VemoLong(f->text.size());
             type(f, 'x');
         },
         "x"},
    };
    for (const Case& c : cases) {
        VemoStringField* f = focused("abcdefghijklmnopqrst");  // 120 pixels of text
        f->auto_size = true;
        f->max_width = 40;
        // The arrow scrolls the long text; the ASSERT makes sure the later check for 0 is not
        // passing merely because no scrolling took place.
        press(f, vrx_SpkBottomArrow);
        ASSERT_GT(f->scroll, 0) << c.name;
        c.edit(f);
        EXPECT_EQ(f->text, c.text_after) << c.name;
        EXPECT_EQ(f->scroll, 0) << c.name;
        // The caret lies inside the box.
        EXPECT_LE(f->str2pix(f->sel_start) - f->scroll, VemoLong(f->surface_width) - 2 * VemoLong(f->margin))
            << c.name;
        delete f;
    }
}

TEST_F(StringFieldTest, KeysRestartTheCaret) {
    VemoStringField* f = focused("abc");
    // The caret is hidden and the clock moved on, so the checks below can only pass if the key
    // itself showed the caret and restarted the blink at the current time.
    f->caret_visible = false;
    now_ms += 1234;
    press(f, vrx_SpkLeftArrow);
    EXPECT_TRUE(f->caret_visible);
    EXPECT_TRUE(f->blink_started);
    EXPECT_EQ(f->blink_time, now_ms);
}

// ---- Return and the focus ----

TEST_F(StringFieldTest, ReturnAndEnterGiveUpTheFocusSendDoneAndScrollBackWithAutoSize) {
    struct Case {
        vrx_SpecialKey key;
        bool auto_size;
        VemoLong scroll_after;
    };
    // The last row keeps a fixed width, so Return leaves the scroll at 120 - 34 = 86; with auto
    // size the view goes back to 0.
    const Case cases[] = {{vrx_SpkReturn, true, 0}, {vrx_SpkEnter, true, 0}, {vrx_SpkReturn, false, 86}};
    for (const Case& c : cases) {
        std::vector<VemoLong> log;
        MessageRecorder owner(&log);
        VemoStringField* f = focused("abcdefghijklmnopqrst");
        // Auto size is off while the arrow scrolls, so that a scroll of 86 is forced; each row
        // then sets the mode in which Return is judged.
        f->auto_size = false;
        f->surface_width = 40;
        f->done_message = 77;
        f->addlistener(&owner);
        press(f, vrx_SpkBottomArrow);
        ASSERT_EQ(f->scroll, 86);
        f->auto_size = c.auto_size;
        press(f, c.key);
        EXPECT_EQ(VemoFocus::focus, nullptr);
        // Return and Enter both send the done message exactly once, with the field itself as data,
        // since message_data is not set here.
        EXPECT_EQ(log, std::vector<VemoLong>{77});
        EXPECT_EQ(owner.last_data, static_cast<void*>(f));
        EXPECT_EQ(f->scroll, c.scroll_after);
        EXPECT_FALSE(f->caret_visible);
        EXPECT_EQ(f->text, "abcdefghijklmnopqrst");
        delete f;
    }
}

TEST_F(StringFieldTest, MessagesCarryTheOwnersDataWhenSet) {
    std::vector<VemoLong> log;
    MessageRecorder owner(&log);
    int token = 0;
    VemoStringField* f = focused("a");
    f->done_message = 5;
    f->message_data = &token;
    f->addlistener(&owner);
    f->set_focus(false);
    // With message_data set, the owner receives that pointer in place of the field.
    EXPECT_EQ(owner.last_data, &token);
    // Message 0 sends nothing.
    f->done_message = 0;
    f->set_focus(true);
    f->set_focus(false);
    EXPECT_EQ(log, std::vector<VemoLong>{5});
}

TEST_F(StringFieldTest, GainingTheFocusShowsTheCaretAndMaySelectAll) {
    VemoStringField* f = new_field("abcd");
    f->select_all_on_focus = true;
    // The surface is built first, so the zero width checked at the end shows that gaining the
    // focus purged it.
    f->rebuild_surface();
    f->set_focus(true);
    EXPECT_TRUE(f->caret_visible);
    // The caret shows at once, but the blink timer starts only on the next update, as the blink
    // test below shows.
    EXPECT_FALSE(f->blink_started);
    EXPECT_EQ(f->sel_start, 0);
    EXPECT_EQ(f->sel_end, 4);
    EXPECT_EQ(f->surface_canvas.width, 0);  // purged for the new look
}

TEST_F(StringFieldTest, AHiddenFieldGivesUpTheFocusOnAnyMessageAndOnItsUpdate) {
    std::vector<VemoLong> log;
    MessageRecorder owner(&log);
    VemoStringField* f = focused("ab");
    f->done_message = 9;
    f->addlistener(&owner);
    f->hide(true);
    // A key reaching a hidden field drops its focus, sends the done message 9 and types nothing.
    type(f, 'c');
    EXPECT_EQ(VemoFocus::focus, nullptr);
    EXPECT_EQ(f->text, "ab");
    EXPECT_EQ(log, std::vector<VemoLong>{9});

    // A hidden parent hides it for messages; the update looks at its own hide count.
    f->hide(false);
    f->set_focus(true);
    f->hide(true);
    // update_logic on a field that is hidden again also drops its focus, here without any key.
    f->update_logic(10.0f);
    EXPECT_EQ(VemoFocus::focus, nullptr);
}

TEST_F(StringFieldTest, ItAnswersTheViewportWhetherItHoldsTheFocus) {
    VemoStringField* f = new_field("ab");
    bool takes = true;
    // vrsg_TakesFocus writes its answer through the bool pointer: false while the field does not
    // hold the focus, true while it does.
    f->listen_to_message(vrsg_TakesFocus, &takes);
    EXPECT_FALSE(takes);
    f->set_focus(true);
    f->listen_to_message(vrsg_TakesFocus, &takes);
    EXPECT_TRUE(takes);
}

TEST_F(StringFieldTest, TheViewportOfItsWorldPassesItsKeysOn) {
    VemoStringField* f = focused("ab");
    VemoViewPort same, other;
    same.its_world = world.get();
    // other_world is declared after the viewports and so is destroyed before them; both its_world
    // pointers are cleared at the end so that no viewport is left pointing at a world that no
    // longer exists.
    auto other_world = world_with_layers(1);
    other.its_world = other_world.get();
    VemoEvent e = key_event(vrx_SpkNone, 'c', 0);
    // A viewport of another world does not pass on the key; only the one whose its_world is the
    // field's world delivers it.
    other.listen_to_message(vrsg_Event, &e);
    EXPECT_EQ(f->text, "ab");
    same.listen_to_message(vrsg_Event, &e);
    EXPECT_EQ(f->text, "abc");
    same.its_world = nullptr;
    other.its_world = nullptr;
}

// ---- menu state ----

TEST_F(StringFieldTest, TheEditCommandsAreEnabledByTheSelection) {
    struct Case {
        const char* text;
        VemoLong start, end;
        VemoLong command;
        bool enabled;
    };
    // Select All is enabled only when there is text and the selection does not already cover all
    // of it; Cut, Copy and Clear need a selection that is not empty.
    const Case cases[] = {
        {"abc", 0, 3, vrsg_SelectAll, false},  // already all selected
        {"abc", 0, 2, vrsg_SelectAll, true},
        {"abc", 1, 3, vrsg_SelectAll, true},
        {"", 0, 0, vrsg_SelectAll, false},
        {"abc", 1, 1, vrsg_Cut, false},
        {"abc", 1, 2, vrsg_Cut, true},
        {"abc", 1, 1, vrsg_Copy, false},
        {"abc", 0, 3, vrsg_Copy, true},
        {"abc", 2, 2, vrsg_Clear, false},
        {"abc", 2, 3, vrsg_Clear, true},
    };
    VemoStringField* f = new_field();
    f->set_focus(true);
    // The holder is read back through the static focus pointer, so the call goes through the
    // VemoFocus interface.
    VemoFocus* holder = VemoFocus::focus;  // the window asks the holder as a focus object
    for (const Case& c : cases) {
        f->set_string(c.text);
        f->sel_start = c.start;
        f->sel_end = c.end;
        // enabled starts as the opposite of the expected value, so a pass proves it was written;
        // checked starts true to show it is left alone.
        bool enabled = !c.enabled, checked = true;
        EXPECT_TRUE(holder->update_message_state(c.command, enabled, checked)) << c.command;
        EXPECT_EQ(enabled, c.enabled) << c.command << " on " << c.text << " " << c.start << "-" << c.end;
        EXPECT_TRUE(checked) << "left alone";
    }
    bool enabled = false, checked = false;
    // Commands the field does not handle return false, so the question can be passed on to others.
    EXPECT_FALSE(holder->update_message_state(vrsg_Undo, enabled, checked));
    EXPECT_FALSE(holder->update_message_state(vrsg_Save, enabled, checked));
}

TEST_F(StringFieldTest, SelectAllAndClearWorkAsMessages) {
    VemoStringField* f = focused("abcdef");
    f->listen_to_message(vrsg_SelectAll, nullptr);
    EXPECT_EQ(f->sel_start, 0);
    EXPECT_EQ(f->sel_end, 6);
    f->sel_start = 2;
    f->sel_end = 4;
    // Clear removes characters 2 and 3 from "abcdef", giving "abef", and leaves the caret at 2.
    f->listen_to_message(vrsg_Clear, nullptr);
    EXPECT_EQ(f->text, "abef");
    EXPECT_EQ(f->sel_start, 2);
    EXPECT_EQ(f->sel_end, 2);
    f->listen_to_message(vrsg_Clear, nullptr);  // no selection: nothing
    EXPECT_EQ(f->text, "abef");
}

// ---- clicks ----

TEST_F(StringFieldTest, AClickTakesTheFocusAndPutsTheCaretUnderIt) {
    VemoStringField* f = new_field("abcdef");
    // A click takes the focus and places the caret; selecting stays set so that later updates can
    // drag the selection.
    click_at(f, char_px(2));
    EXPECT_EQ(VemoFocus::focus, static_cast<VemoFocus*>(f));
    EXPECT_EQ(f->sel_start, 2);
    EXPECT_EQ(f->sel_end, 2);
    EXPECT_TRUE(f->selecting);
    // The right half of a character still counts as before it.
    now_ms += 1000;
    // Box pixel 26 less the margin of 3 is text pixel 23, inside the fourth character (18 to 23);
    // positions are found by rounding down, so the caret goes to 3.
    click_at(f, 3 + 6 * 3 + 5);
    EXPECT_EQ(f->sel_start, 3);
    // Past the text: its end.
    now_ms += 1000;
    // Text pixel 39 lies past the 36 pixels of "abcdef", so the caret goes to the end at 6.
    click_at(f, 3 + 6 * 6 + 3);
    EXPECT_EQ(f->sel_start, 6);
}

TEST_F(StringFieldTest, ReleasesAndPressesWithoutAFinitePointAreIgnored) {
    VemoStringField* f = new_field("abc");
    f->rebuild_surface();
    VemoPickResult r;
    VemoPickSubResult sub;
    sub.u = 0.5f;
    sub.v = 0.5f;
    r.sub_results.push_back(sub);
    // A release, the false argument, never takes the focus or places the caret.
    f->clicked(&r, false);
    EXPECT_EQ(VemoFocus::focus, nullptr);
    // A NaN or infinite u or v, an empty pick result and a null one are all ignored;
    // last_click_time staying 0 shows none of them counted as a click.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        r.sub_results[0].u = bad;
        f->clicked(&r, true);
        r.sub_results[0].u = 0.5f;
        r.sub_results[0].v = bad;
        f->clicked(&r, true);
        r.sub_results[0].v = 0.5f;
    }
    VemoPickResult none;
    f->clicked(&none, true);
    f->clicked(nullptr, true);
    EXPECT_EQ(VemoFocus::focus, nullptr);
    EXPECT_EQ(f->last_click_time, 0u);
}

TEST_F(StringFieldTest, PressesFarOffTheQuadSelectAnEndWithoutOverflowing) {
    VemoStringField* f = focused("abcdefghijklmnopqrst");
    f->auto_size = false;
    f->surface_width = 40;
    press(f, vrx_SpkBottomArrow);
    input->button = true;
    struct Case {
        float u;
        VemoLong position, end_after_drag;
    };
    // At u = 1e30 the press lands at the end, 20, and at -1e30 at the start, 0; one update with
    // the mouse far to the right then leaves the end where the press put it in both cases.
    for (const Case& c : {Case{1e30f, 20, 20}, Case{-1e30f, 0, 0}}) {
        VemoPickResult r;
        VemoPickSubResult sub;
        sub.u = c.u;
        sub.v = 0.5f;
        r.sub_results.push_back(sub);
        // Each press is a second apart from the last, so the two presses are never read as a
        // double click.
        now_ms += 1000;
        f->rebuild_surface();  // as the pick that found the field does
        f->clicked(&r, true);
        EXPECT_EQ(f->sel_start, c.position) << c.u;
        input->mouse_h = 30000;
        f->update_logic(100.0f);  // dragging on from there
        EXPECT_EQ(f->sel_end, c.end_after_drag) << c.u;
        input->mouse_h = 0;
    }
}

TEST_F(StringFieldTest, ADoubleClickSelectsAllAndAThirdClickStartsANewSelection) {
    VemoStringField* f = new_field("abcdef");
    click_at(f, char_px(2));
    now_ms += 300;
    // The second click comes 300 ms later and one pixel off, so it counts as a double click and
    // selects all six characters.
    click_at(f, char_px(2) + 1);  // within a pixel
    EXPECT_EQ(f->sel_start, 0);
    EXPECT_EQ(f->sel_end, 6);
    now_ms += 300;
    // The third click is a new single click; it places the caret at 4 instead of extending the
    // double click.
    click_at(f, char_px(4));
    EXPECT_EQ(f->sel_start, 4);
    EXPECT_EQ(f->sel_end, 4);
}

TEST_F(StringFieldTest, OnlyTwoClicksCloseInTimeAndPlaceSelectAll) {
    struct Case {
        const char* name;
        VemoULong delay;
        VemoLong dx, dy;
        bool all;
    };
    // The limits are inclusive: 600 ms and one pixel in each direction still pair up, while 601 ms
    // or two pixels do not.
    const Case cases[] = {
        {"same place at 600 ms", 600, 0, 0, true},
        {"one pixel off both ways", 100, -1, 1, true},
        {"at 601 ms", 601, 0, 0, false},
        {"two pixels right", 100, 2, 0, false},
        {"two pixels down", 100, 0, 2, false},
    };
    for (const Case& c : cases) {
        VemoStringField* f = new_field("abcdef");
        click_at(f, char_px(2), 7);
        now_ms += c.delay;
        click_at(f, char_px(2) + c.dx, 7 + c.dy);
        EXPECT_EQ(f->sel_end - f->sel_start, c.all ? 6 : 0) << c.name;
        // The clock moves on 10 s so that the next row's first click stands well apart in time
        // from this row's clicks.
        now_ms += 10000;
        delete f;
    }
}

TEST_F(StringFieldTest, DoubleClicksAreTimedAcrossAWrapOfTheClock) {
    VemoStringField* f = new_field("abcdef");
    now_ms = 0xFFFFFF00u;
    click_at(f, char_px(2));
    // 0xFFFFFF00 + 400 wraps to 0x90; the pair must still read as 400 ms apart, not as a huge or
    // negative gap.
    now_ms += 400;  // wraps to 0x90
    click_at(f, char_px(2));
    EXPECT_EQ(f->sel_start, 0);
    EXPECT_EQ(f->sel_end, 6);
}

TEST_F(StringFieldTest, ARefusingFieldSendsItsRefusedMessageAndStaysUnfocused) {
    std::vector<VemoLong> log;
    MessageRecorder owner(&log);
    VemoStringField* f = new_field("abc");
    f->refused_message = 40;
    f->addlistener(&owner);
    f->focus_flags = vrx_Focus_Refuse;
    // A field that refuses the focus answers the click with refused_message 40 alone: it takes no
    // focus and starts no selection.
    click_at(f, char_px(1));
    EXPECT_EQ(VemoFocus::focus, nullptr);
    EXPECT_FALSE(f->selecting);
    EXPECT_EQ(log, std::vector<VemoLong>{40});
}

TEST_F(StringFieldTest, InButtonModeOneClickReportsAndADoubleClickTakesTheFocus) {
    std::vector<VemoLong> log;
    MessageRecorder owner(&log);
    VemoStringField* f = new_field("abc");
    f->button_mode = true;
    f->click_message = 30;
    f->refused_message = 31;
    f->addlistener(&owner);
    // In button mode a single click sends click_message 30 and does not take the focus.
    click_at(f, char_px(1));
    EXPECT_EQ(log, std::vector<VemoLong>{30});
    EXPECT_EQ(VemoFocus::focus, nullptr);
    now_ms += 200;
    // The second click, 200 ms later, takes the focus without another message; the caret is not
    // moved to 2 and no drag begins.
    click_at(f, char_px(2));  // anywhere: no selection is made
    EXPECT_EQ(log, std::vector<VemoLong>{30});
    EXPECT_EQ(VemoFocus::focus, static_cast<VemoFocus*>(f));
    EXPECT_EQ(f->sel_start, 0);
    EXPECT_FALSE(f->selecting);

    // Refusing the focus, the double click reports the refusal.
    f->set_focus(false);
    f->focus_flags = vrx_Focus_Refuse;
    // The clock moves on so that the next click does not pair with the clicks above.
    now_ms += 10000;
    log.clear();
    click_at(f, char_px(1));
    now_ms += 100;
    click_at(f, char_px(1));
    // Even when the focus is refused, the first click still reports 30; only the double click
    // reports the refusal, 31.
    EXPECT_EQ(log, (std::vector<VemoLong>{30, 31}));
    EXPECT_EQ(VemoFocus::focus, nullptr);
}

// ---- delayed focus ----

TEST_F(StringFieldTest, ADelayedFieldTakesTheFocusOnTheFirstUpdateAfterTheDelay) {
    VemoStringField* other = focused("x");
    VemoStringField* f = new_field("abc");
    f->focus_delay = 500.0f;
    // With a delay set, the click takes the focus away from the other field at once, but this
    // field only waits for it.
    click_at(f, char_px(1));
    // The holder lost the focus at the click; the field waits.
    EXPECT_EQ(VemoFocus::focus, nullptr);
    EXPECT_TRUE(f->waiting_for_focus);
    EXPECT_EQ(VemoStringField::select_waiting_field, f);
    EXPECT_FALSE(f->selecting);
    now_ms += 499;
    // Both the clock and the update's elapsed time advance together, so the wait holds at 499 ms
    // and ends at 500.
    f->update_logic(499.0f);
    EXPECT_EQ(VemoFocus::focus, nullptr);
    now_ms += 1;
    f->update_logic(1.0f);
    EXPECT_EQ(VemoFocus::focus, static_cast<VemoFocus*>(f));
    EXPECT_FALSE(f->waiting_for_focus);
    EXPECT_EQ(VemoStringField::select_waiting_field, nullptr);
    (void)other;
    // Held, a click selects at once.
    now_ms += 1000;
    // Once the field holds the focus, the delay no longer applies: the click places the caret and
    // starts selecting at once.
    click_at(f, char_px(2));
    EXPECT_EQ(f->sel_start, 2);
    EXPECT_TRUE(f->selecting);
}

TEST_F(StringFieldTest, ASecondDelayedFieldClickedMeanwhileTakesTheWaitingOver) {
    VemoStringField* a = new_field("abc");
    VemoStringField* b = new_field("def");
    a->focus_delay = b->focus_delay = 500.0f;
    // Only one field can wait at a time, through the static select_waiting_field.
    click_at(a, char_px(1));
    now_ms += 200;
    click_at(a, char_px(1));  // waiting already: the watch keeps running
    now_ms += 100;
    // A click on b takes the waiting over: a stops waiting, and b's 500 ms count from this click,
    // made 300 ms after a's first.
    click_at(b, char_px(1));
    EXPECT_FALSE(a->waiting_for_focus);
    EXPECT_TRUE(b->waiting_for_focus);
    EXPECT_EQ(VemoStringField::select_waiting_field, b);
    now_ms += 200;  // 500 after a's first click
    a->update_logic(200.0f);
    b->update_logic(200.0f);
    EXPECT_EQ(VemoFocus::focus, nullptr);
    now_ms += 299;
    b->update_logic(299.0f);
    EXPECT_EQ(VemoFocus::focus, nullptr);
    now_ms += 1;
    // At 800 ms, a's update does not take the focus; b takes it, 500 ms after its own click.
    a->update_logic(1.0f);
    b->update_logic(1.0f);
    EXPECT_EQ(VemoFocus::focus, static_cast<VemoFocus*>(b));
}

TEST_F(StringFieldTest, DeletingTheWaitingFieldClearsTheWaiting) {
    VemoStringField* a = new_field("abc");
    a->focus_delay = 100.0f;
    click_at(a, char_px(1));
    ASSERT_EQ(VemoStringField::select_waiting_field, a);
    // Deleting the field clears select_waiting_field, so no pointer to a deleted field is left
    // behind.
    delete a;
    EXPECT_EQ(VemoStringField::select_waiting_field, nullptr);
}

// ---- mouse selection ----

TEST_F(StringFieldTest, DraggingSelectsFromThePressToTheMouseEitherWay) {
    VemoStringField* f = new_field("abcdefgh");
    // The drag follows input->mouse_h relative to where the press was made; at 6 pixels per
    // character, 12 pixels is two characters.
    input->mouse_h = 100;
    input->button = true;
    click_at(f, char_px(4));
    struct Step {
        int16_t mouse_h;
        VemoLong start, end;
    };
    const Step steps[] = {
        {100 + 12, 4, 6},  // two characters right
        {100 - 6, 3, 4},   // back across the press: the press point holds the end
        {100 - 18, 1, 4},
        {100, 4, 4},
    };
    for (const Step& s : steps) {
        input->mouse_h = s.mouse_h;
        f->update_logic(10.0f);
        EXPECT_EQ(f->sel_start, s.start) << s.mouse_h;
        EXPECT_EQ(f->sel_end, s.end) << s.mouse_h;
    }
    // Releasing the button ends the drag; a later press of the button without a click does not
    // move the selection.
    input->button = false;
    f->update_logic(10.0f);
    EXPECT_FALSE(f->selecting);
    input->mouse_h = 100 + 24;
    input->button = true;
    f->update_logic(10.0f);
    EXPECT_EQ(f->sel_end, 4);  // no longer following
}

TEST_F(StringFieldTest, DraggingPastTheLeftEdgeStepsOneCharacterEvery60MsAndScrolls) {
    VemoStringField* f = focused("abcdefghijklmnopqrst");
    f->auto_size = false;
    f->surface_width = 40;
    press(f, vrx_SpkBottomArrow);
    // Text pixels 86 to 120 show: character 14 spans 84 to 90 and is cut off, and 15 begins at 90.
    ASSERT_EQ(f->scroll, 86);  // characters 15 to 19 show, 14 in part
    input->mouse_h = 100;
    input->button = true;
    now_ms += 1000;
    click_at(f, 20);  // text pixel 20 - 3 + 86 = 103: character 17
    ASSERT_EQ(f->sel_start, 17);
    // The press at mouse h 100 was box pixel 20, so h 75 is box pixel -5, left of the box.
    input->mouse_h = 100 - 25;  // 5 pixels left of the box
    std::vector<VemoLong> starts, scrolls;
    for (int i = 0; i < 12; ++i) {
        f->update_logic(20.0f);
        starts.push_back(f->sel_start);
        scrolls.push_back(f->scroll);
        EXPECT_EQ(f->sel_end, 17);
    }
    // Each update is 20 ms and the start steps one character every 60 ms, on the 3rd, 6th, 9th and
    // 12th updates; sel_end stays at the press, 17.
    EXPECT_EQ(starts, (std::vector<VemoLong>{17, 17, 16, 16, 16, 15, 15, 15, 14, 14, 14, 13}));
    // Each start comes to the left edge once it leaves the box.
    EXPECT_EQ(scrolls, (std::vector<VemoLong>{86, 86, 86, 86, 86, 86, 86, 86, 84, 84, 84, 78}));
    // The press point moved with its character: back at the press position, the mouse is over
    // the character now shown there, and the selection still ends at 17.
    EXPECT_EQ(f->select_x, 20 + 8);
    input->mouse_h = 100;
    f->update_logic(20.0f);
    // select_x moved 8 pixels, the same as the scroll, so mouse h 100 now reads text pixel 20 - 3
    // + 78 = 95, which is character 15.
    EXPECT_EQ(f->sel_start, (20 - 3 + 78) / 6);
    EXPECT_EQ(f->sel_end, 17);
}

TEST_F(StringFieldTest, DraggingPastTheRightEdgeStepsTheEndAndScrolls) {
    VemoStringField* f = new_field("abcdefghijklmnopqrst");
    f->auto_size = false;
    f->surface_width = 40;
    input->mouse_h = 100;
    input->button = true;
    click_at(f, char_px(2));
    input->mouse_h = 100 + 40;  // right of the box
    // Ten updates of 30 ms make 300 ms, five steps of 60 ms, moving sel_end from 2 to 7; its
    // pixel, 42, brings the scroll to 42 - 34 = 8.
    for (int i = 0; i < 10; ++i) f->update_logic(30.0f);  // five steps of 60 ms
    EXPECT_EQ(f->sel_start, 2);
    EXPECT_EQ(f->sel_end, 7);
    EXPECT_EQ(f->scroll, 42 - 34);
}

TEST_F(StringFieldTest, DraggingOutPastAnEdgeSelectsFromThePressToTheSteppedEnd) {
    // Pressed on one character, dragged over three others, then out past the edge behind the
    // press in one frame: the characters the mouse left are no longer selected.
    struct Case {
        const char* name;
        VemoLong press, dragged_to;
        int16_t outside;                         // mouse h past the edge, from the press
        VemoLong waiting_start, waiting_end;     // before the first step
        VemoLong stepped_start, stepped_end;     // after it
    };
    const Case cases[] = {
        {"left edge", 2, 5, -30, 2, 2, 1, 2},
        {"right edge", 5, 2, 60, 5, 5, 5, 6},
    };
    for (const Case& c : cases) {
        VemoStringField* f = new_field("abcdefgh");
        input->mouse_h = 100;
        input->button = true;
        now_ms += 1000;
        click_at(f, char_px(c.press));
        // Auto size makes the box 5 + 8 * 6 + 6 = 59 pixels wide for eight characters, so the
        // offsets used below fall outside it.
        ASSERT_EQ(f->surface_width, 5 + 8 * 6 + 6);
        input->mouse_h = int16_t(100 + (c.dragged_to - c.press) * 6);
        f->update_logic(10.0f);
        ASSERT_EQ(std::min(f->sel_start, f->sel_end), std::min(c.press, c.dragged_to)) << c.name;
        ASSERT_EQ(std::max(f->sel_start, f->sel_end), std::max(c.press, c.dragged_to)) << c.name;
        input->mouse_h = int16_t(100 + c.outside);
        // Leaving past the edge behind the press drops the characters the drag had covered, and
        // the selection shrinks to the press point until the first step.
        f->update_logic(20.0f);
        EXPECT_EQ(f->sel_start, c.waiting_start) << c.name;
        EXPECT_EQ(f->sel_end, c.waiting_end) << c.name;
        // By 60 ms the first step has come, widening the selection by one character away from the
        // press.
        f->update_logic(40.0f);
        EXPECT_EQ(f->sel_start, c.stepped_start) << c.name;
        EXPECT_EQ(f->sel_end, c.stepped_end) << c.name;
        // A cut takes only those.
        const std::string kept = std::string("abcdefgh").erase(size_t(c.stepped_start),
                                                               size_t(c.stepped_end - c.stepped_start));
        // Clear removes only the stepped selection: "b" on the left edge, "f" on the right.
        f->listen_to_message(vrsg_Clear, nullptr);
        EXPECT_EQ(f->text, kept) << c.name;
        input->button = false;
        f->update_logic(10.0f);
        delete f;
    }
}

TEST_F(StringFieldTest, WithoutAnInputEngineAClickSelectsNothingByMouse) {
    world->set_input_engine(nullptr);
    input = nullptr;
    VemoStringField* f = new_field("abcdef");
    f->sel_start = f->sel_end = 1;
    // With no input engine the click still takes the focus, but it neither moves the caret from 1
    // nor starts a drag.
    click_at(f, char_px(4));
    EXPECT_EQ(VemoFocus::focus, static_cast<VemoFocus*>(f));
    EXPECT_FALSE(f->selecting);
    EXPECT_EQ(f->sel_start, 1);
}

// ---- caret ----

TEST_F(StringFieldTest, TheCaretBlinksEvery600MsAcrossAWrapOfTheClock) {
    VemoStringField* f = new_field("ab");
    now_ms = 0xFFFFFE00u;
    f->set_focus(true);
    // The first update after gaining the focus starts the blink timer at the current clock,
    // 0xFFFFFE00.
    f->update_logic(10.0f);  // the blink starts now
    EXPECT_TRUE(f->blink_started);
    EXPECT_EQ(f->blink_time, 0xFFFFFE00u);
    struct Step {
        VemoULong advance;
        bool visible;
    };
    // 0xFFFFFE00 + 599 and + 600 lie past the wrap.
    const Step steps[] = {{599, true}, {1, false}, {599, false}, {1, true}, {700, false}, {599, false}, {1, true}};
    for (const Step& s : steps) {
        // The surface is rebuilt before each step, so a width of 0 afterwards shows that the
        // update purged it, which happens only on a change of visibility.
        f->rebuild_surface();
        now_ms += s.advance;
        const bool before = f->caret_visible;
        f->update_logic(float(s.advance));
        EXPECT_EQ(f->caret_visible, s.visible) << "at " << now_ms;
        // A blink repaints the field.
        EXPECT_EQ(f->surface_canvas.width == 0, before != s.visible) << "at " << now_ms;
    }
}

TEST_F(StringFieldTest, AnUnfocusedFieldDoesNotBlink) {
    VemoStringField* f = new_field("ab");
    f->update_logic(10.0f);
    now_ms += 5000;
    f->update_logic(10.0f);
    EXPECT_FALSE(f->caret_visible);
    EXPECT_FALSE(f->blink_started);
}

// ---- text, positions and size ----

TEST_F(StringFieldTest, PositionsAndPixelsConvertThroughTheFont) {
    VemoStringField* f = new_field("abcd");
    struct Case {
        VemoLong position, pixel;
    };
    // str2pix holds positions to the text: -2 gives 0 and 9 gives 24, the pixel at the end of
    // "abcd".
    for (const Case& c : {Case{-2, 0}, Case{0, 0}, Case{1, 6}, Case{3, 18}, Case{4, 24}, Case{9, 24}})
        EXPECT_EQ(f->str2pix(c.position), c.pixel) << c.position;
    // pix2str rounds down in steps of six pixels: 5 gives 0 and 23 gives 3; negative pixels give 0
    // and pixels past the text give 4, the end.
    for (const Case& c : {Case{0, -5}, Case{0, 0}, Case{0, 5}, Case{1, 6}, Case{3, 23}, Case{4, 24}, Case{4, 500}})
        EXPECT_EQ(f->pix2str(c.pixel), c.position) << c.pixel;
    // A long (pasted) text.
    f->set_string(std::string(50000, 'w'));
    // On 50000 characters, pixel 6 * 50000 - 1 still maps to 49999, and the exact end to 50000.
    for (const Case& c : {Case{0, 5}, Case{4321, 6 * 4321 + 3}, Case{49999, 6 * 50000 - 1}, Case{50000, 6 * 50000}})
        EXPECT_EQ(f->pix2str(c.pixel), c.position) << c.pixel;
    // With no font both conversions give 0.
    f->font = nullptr;
    EXPECT_EQ(f->str2pix(3), 0);
    EXPECT_EQ(f->pix2str(30), 0);
}

TEST_F(StringFieldTest, SetStringCutsToTheLimitAndKeepsTheSelectionInside) {
    VemoStringField* f = new_field("abcdefgh");
    f->sel_start = 5;
    f->sel_end = 8;
    f->max_length = 6;
    // The new text is cut to six characters, and the old selection 5 to 8 is pulled to 5 to 6.
    f->set_string("0123456789");
    EXPECT_EQ(f->text, "012345");
    EXPECT_EQ(f->sel_start, 5);
    EXPECT_EQ(f->sel_end, 6);
    f->set_string("ab");
    EXPECT_EQ(f->sel_start, 2);
    EXPECT_EQ(f->sel_end, 2);
    f->sel_start = -4;
    f->sel_end = -9;
    // Negative ends are raised to 0.
    f->check_selection_bounds();
    EXPECT_EQ(f->sel_start, 0);
    EXPECT_EQ(f->sel_end, 0);
}

TEST_F(StringFieldTest, SelectionsSetFromOutsideNeverEditOutsideTheText) {
    VemoStringField* f = focused("abc");
    f->sel_start = 10;
    f->sel_end = 12;
    // A selection past the end edits at the end, so "d" is appended.
    type(f, 'd');
    EXPECT_EQ(f->text, "abcd");
    f->sel_start = -3;
    f->sel_end = -3;
    // A negative selection is read as 0, so delete removes the first character.
    press(f, vrx_SpkDelete);
    EXPECT_EQ(f->text, "bcd");
}

TEST_F(StringFieldTest, AutoSizeFollowsTheTextUpToTheMaximumWidth) {
    VemoStringField* f = new_field("abcd");
    f->rebuild_surface();
    // Auto size gives 5 + 24 + 6 = 35 for "abcd".
    EXPECT_EQ(f->surface_width, 5 + 24 + 6);
    EXPECT_EQ(f->surface_canvas.width, 35);
    EXPECT_EQ(f->surface_canvas.height, height);
    f->max_width = 20;
    f->rebuild_surface();
    // max_width caps the auto-sized canvas at 20, although the text would need 35.
    EXPECT_EQ(f->surface_canvas.width, 20);
    // Without auto size the owner's width stays.
    f->auto_size = false;
    f->surface_width = 50;
    // Without auto size, the width set by the owner, 50, stays even for a text 72 pixels wide.
    f->set_string("abcdefghijkl");
    f->rebuild_surface();
    EXPECT_EQ(f->surface_canvas.width, 50);
}

TEST_F(StringFieldTest, TheQuadIsTheSurfaceSizeEvenWhilePurged) {
    VemoStringField* f = new_field("abcd");
    float w = -1.0f, h = -1.0f;
    // No surface is built here, yet recalc_size gives the quad the 35 by height size the surface
    // would have.
    f->recalc_size();
    f->get_canv_wordsize(w, h);
    EXPECT_EQ(w, 35.0f);
    EXPECT_EQ(h, float(height));
    // With the explicit size flag, get_canv_wordsize reports the width and height fields instead.
    f->canvas_flags = vrx_CanvasElement_ExplicitSize;
    f->width = 2.0f;
    f->height = 3.0f;
    f->get_canv_wordsize(w, h);
    EXPECT_EQ(w, 2.0f);
    EXPECT_EQ(h, 3.0f);
}

TEST_F(StringFieldTest, ItBlendsOverTheSceneAndNeverPurgesForBeingUnseen) {
    VemoStringField* f = new_field("ab");
    EXPECT_EQ(f->blend_src, vrx_BlendFunc_Src_Alpha);
    EXPECT_EQ(f->blend_dest, vrx_BlendFunc_Inv_Src_Alpha);
    EXPECT_EQ(f->surface_flags, 0);
    // Even with the purge flag set and a minute spent unseen, the update keeps the painted canvas.
    f->surface_flags = vrx_Surface_PurgeWhenUnseen;
    f->rebuild_surface();
    f->unseen_timer.restart();
    now_ms += 60000;
    f->update_logic(10.0f);
    EXPECT_GT(f->surface_canvas.width, 0);
}

TEST_F(StringFieldTest, WithoutAFontOrAHeightNothingIsPainted) {
    VemoStringField* f = new_field("ab");
    f->font = nullptr;
    f->rebuild_surface();
    EXPECT_EQ(f->surface_canvas.width, 0);
    f->font = &font;
    // With a height of 0 or below, the canvas stays unbuilt just as it does without a font.
    f->surface_height = 0;
    f->rebuild_surface();
    EXPECT_EQ(f->surface_canvas.width, 0);
    f->surface_height = -4;
    f->rebuild_surface();
    EXPECT_EQ(f->surface_canvas.width, 0);
}

}  // namespace
