// Cut, copy and paste of the string field through the desktop clipboard, here SDL's dummy
// driver's, which keeps the clipboard inside SDL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/VemoMoveableMem.h"
#include "OS/Linux/Core/VemoClipboard.h"
#include "OS/SDLVideoDriverTest.h"
#include "StringFieldFixtures.h"

using namespace string_field_test;

namespace {

// Each test starts with an empty clipboard, so no test sees text left by an earlier one. The test
// is skipped when the dummy video driver cannot start.
class StringFieldClipboardTest : public DummyVideoTest, public StringFieldWorld {
protected:
    void SetUp() override {
        DummyVideoTest::SetUp();
        if (IsSkipped()) return;
        set_up();
        put_on_clipboard("");
    }
    void TearDown() override {
        // The world exists only if SetUp got past the skip check, so a skipped test tears nothing
        // down.
        if (world) tear_down();
    }

    // Copies the bytes into a moveable block while it is locked, and unlocks it before handing it
    // over. An empty string only clears the clipboard and adds no text clip.
    static void put_on_clipboard(const std::string& bytes) {
        VemoMoveableMem block;
        block.setsize(VemoLong(bytes.size()));
        {
            VemoMoveableMemLock pin(block);
            if (!bytes.empty()) std::memcpy(pin.data(), bytes.data(), bytes.size());
        }
        VemoClipboard::open();
        VemoClipboard::clear();
        if (!bytes.empty()) VemoClipboard::add_clip(vrx_ClipText, block);
        VemoClipboard::close();
    }
    // Gives "" when no text clip is held. The length comes from the block size, so no terminator
    // is needed.
    static std::string clipboard() {
        VemoMoveableMem block;
        if (!VemoClipboard::get_clip(vrx_ClipText, block)) return "";
        VemoMoveableMemLock pin(block);
        return std::string(reinterpret_cast<const char*>(pin.data()), size_t(block.getsize()));
    }
    static bool paste_enabled(VemoStringField* f) {
        bool enabled = false, checked = false;
        EXPECT_TRUE(f->update_message_state(vrsg_Paste, enabled, checked));
        return enabled;
    }

    VemoStringField* focused(const std::string& text, VemoLong start, VemoLong end) {
        VemoStringField* f = new_field(text);
        f->set_focus(true);
        f->sel_start = start;
        f->sel_end = end;
        return f;
    }
};

TEST_F(StringFieldClipboardTest, CopyPutsTheSelectionOnTheClipboardAndLeavesTheText) {
    // Selections count bytes: 2 to 5 of "caf\xE9 noir" is "f", the single byte E9, and a space.
    VemoStringField* f = focused("caf\xE9 noir", 2, 5);
    f->listen_to_message(vrsg_Copy, nullptr);
    EXPECT_EQ(clipboard(), "f\xE9 ");
    EXPECT_EQ(f->text, "caf\xE9 noir");
    EXPECT_EQ(f->sel_start, 2);
    EXPECT_EQ(f->sel_end, 5);
    // Without a selection the clipboard keeps what it holds.
    f->sel_start = f->sel_end = 3;
    f->listen_to_message(vrsg_Copy, nullptr);
    EXPECT_EQ(clipboard(), "f\xE9 ");
}

TEST_F(StringFieldClipboardTest, CutCopiesAndRemovesTheSelection) {
    VemoStringField* f = focused("abcdefg", 2, 5);
    f->listen_to_message(vrsg_Cut, nullptr);
    EXPECT_EQ(clipboard(), "cde");
    EXPECT_EQ(f->text, "abfg");
    EXPECT_EQ(f->sel_start, 2);
    EXPECT_EQ(f->sel_end, 2);
    EXPECT_TRUE(f->caret_visible);
}

// "23" in positions 1 to 3 is replaced by five bytes, leaving the caret at 1 + 5 = 6. The integer
// filter does not apply to pasted text.
TEST_F(StringFieldClipboardTest, PasteReplacesTheSelectionUnfiltered) {
    put_on_clipboard("-9:=x");
    VemoStringField* f = focused("1234", 1, 3);
    f->filter = vrx_StringFilter_Integer;  // typing could give none of ":", "=", "x", nor "-" here
    f->listen_to_message(vrsg_Paste, nullptr);
    EXPECT_EQ(f->text, "1-9:=x4");
    EXPECT_EQ(f->sel_start, 6);
    EXPECT_EQ(f->sel_end, 6);
    EXPECT_EQ(clipboard(), "-9:=x");  // still there for the next paste
}

// Text is inserted and then cut to max_length from the end. "ab" + "XYZW" + "cd" keeps "abXYZW".
// The second paste gives "aXYZWbXYZW", which keeps "aXYZWb", with the caret after the pasted text
// at 5.
TEST_F(StringFieldClipboardTest, PastedTextIsCutToTheMaximumLength) {
    put_on_clipboard("XYZW");
    VemoStringField* f = focused("abcd", 2, 2);
    f->max_length = 6;
    f->listen_to_message(vrsg_Paste, nullptr);
    EXPECT_EQ(f->text, "abXYZW");
    EXPECT_EQ(f->sel_start, 6);
    f->sel_start = f->sel_end = 1;
    f->listen_to_message(vrsg_Paste, nullptr);
    EXPECT_EQ(f->text, "aXYZWb");
    EXPECT_EQ(f->sel_start, 5);
    EXPECT_EQ(f->sel_end, 5);
}

// A selection beyond the text is clamped to its end, 3, so the caret ends at 3 + 2 = 5.
TEST_F(StringFieldClipboardTest, PasteIntoASelectionSetOutsideTheTextInsertsAtItsEnd) {
    put_on_clipboard("yz");
    VemoStringField* f = focused("abc", 40, 50);
    f->clip_paste();
    EXPECT_EQ(f->text, "abcyz");
    EXPECT_EQ(f->sel_start, 5);
}

// Paste is enabled only while a text clip exists. Copying the selection "ab" enables it, and
// clearing the clipboard disables it again.
TEST_F(StringFieldClipboardTest, PasteIsEnabledOnlyWhileTheClipboardHoldsText) {
    VemoStringField* f = focused("abc", 0, 2);
    EXPECT_FALSE(paste_enabled(f));
    f->listen_to_message(vrsg_Paste, nullptr);  // nothing to paste: the selection stays
    EXPECT_EQ(f->text, "abc");
    EXPECT_EQ(f->sel_end, 2);
    f->listen_to_message(vrsg_Copy, nullptr);
    EXPECT_TRUE(paste_enabled(f));
    put_on_clipboard("");
    EXPECT_FALSE(paste_enabled(f));
}

// After pasting ten characters the caret is at 10, and the scroll moves it into view: 60 pixels of
// text less 34 gives 26.
TEST_F(StringFieldClipboardTest, ThePastedTextScrollsIntoViewWithTheCaret) {
    put_on_clipboard("0123456789");
    VemoStringField* f = focused("", 0, 0);
    f->auto_size = false;
    f->surface_width = 40;
    f->listen_to_message(vrsg_Paste, nullptr);
    EXPECT_EQ(f->sel_start, 10);
    EXPECT_EQ(f->scroll, 60 - 34);
}

}  // namespace
