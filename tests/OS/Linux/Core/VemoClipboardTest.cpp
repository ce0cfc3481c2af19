// The clipboard under SDL's dummy driver, whose clipboard lives inside SDL: Latin-1 engine text
// against the UTF-8 the desktop exchanges.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>

#include "Core/VemoMoveableMem.h"
#include "OS/Linux/Core/VemoClipboard.h"
#include "OS/SDLVideoDriverTest.h"

namespace {

void fill(VemoMoveableMem& block, const std::string& bytes) {
    block.setsize(VemoLong(bytes.size()));
    VemoMoveableMemLock lock(block);
    if (!bytes.empty()) std::memcpy(lock.data(), bytes.data(), bytes.size());
}

std::string bytes_of(VemoMoveableMem& block) {
    VemoMoveableMemLock lock(block);
    return std::string(reinterpret_cast<const char*>(lock.data()), size_t(block.getsize()));
}

// The clipboard's text as SDL itself hands it out.
std::string sdl_clipboard() {
    char* text = SDL_GetClipboardText();
    std::string s = text != nullptr ? text : "";
    SDL_free(text);
    return s;
}

using ClipboardTest = DummyVideoTest;

TEST_F(ClipboardTest, ALatin1BlockRoundTripsThroughUTF8) {
    VemoMoveableMem out, in;
    fill(out, "caf\xE9 \xA9 \xFF");
    VemoClipboard::open();
    VemoClipboard::clear();
    VemoClipboard::add_clip(vrx_ClipText, out);
    VemoClipboard::close();
    EXPECT_EQ(sdl_clipboard(), "caf\xC3\xA9 \xC2\xA9 \xC3\xBF");
    EXPECT_TRUE(VemoClipboard::clip_exist(vrx_ClipText));
    ASSERT_TRUE(VemoClipboard::get_clip(vrx_ClipText, in));
    EXPECT_EQ(bytes_of(in), "caf\xE9 \xA9 \xFF");
}

TEST_F(ClipboardTest, TextTheDesktopPlacedIsReadWithQuestionMarksForWhatLatin1Lacks) {
    struct Case {
        const char* utf8;
        const char* latin1;
    };
    const Case cases[] = {
        {"\xE2\x82\xAC", "?"},                    // the euro sign
        {"price: 5 \xE2\x82\xAC", "price: 5 ?"},
        {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
        {"\xF0\x9F\x8E\xA8 art", "? art"},        // four bytes, one character
        {"A\xFF" "B", "A?B"},                      // not UTF-8
        {"\xC3", "?"},                             // cut short at the end
        {"\xC3(", "?("},                           // a lead byte without its follower
        {"\xC0\xAF", "??"},                        // an overlong slash
        {"\xED\xA0\x80", "???"},                   // a surrogate
        {"\xF4\x90\x80\x80", "????"},              // past U+10FFFF
    };
    VemoLnxSDL::start_video();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        ASSERT_EQ(SDL_SetClipboardText(c.utf8), 0);
        VemoMoveableMem in;
        ASSERT_TRUE(VemoClipboard::get_clip(vrx_ClipText, in));
        EXPECT_EQ(bytes_of(in), c.latin1);
    }
}

TEST_F(ClipboardTest, OtherTypesAreNeverThereAndEmptyTheBlock) {
    VemoMoveableMem out, in;
    fill(out, "text");
    VemoClipboard::add_clip(vrx_ClipText, out);
    fill(in, "old contents");
    EXPECT_FALSE(VemoClipboard::clip_exist(vrx_ClipType(2)));
    EXPECT_FALSE(VemoClipboard::get_clip(vrx_ClipType(2), in));
    EXPECT_EQ(in.getsize(), 0);
    // Nor does add_clip of another type touch the clipboard.
    fill(out, "other");
    VemoClipboard::add_clip(vrx_ClipType(2), out);
    EXPECT_EQ(sdl_clipboard(), "text");
}

TEST_F(ClipboardTest, AClearedClipboardHoldsNoText) {
    VemoMoveableMem out, in;
    fill(out, "text");
    VemoClipboard::add_clip(vrx_ClipText, out);
    VemoClipboard::clear();
    EXPECT_EQ(sdl_clipboard(), "");
    EXPECT_FALSE(VemoClipboard::clip_exist(vrx_ClipText));
    fill(in, "old contents");
    EXPECT_FALSE(VemoClipboard::get_clip(vrx_ClipText, in));
    EXPECT_EQ(in.getsize(), 0);
}

TEST_F(ClipboardTest, ABlockIsCutAtItsFirstNul) {
    VemoMoveableMem out, in;
    fill(out, std::string("before\0after", 12));
    VemoClipboard::add_clip(vrx_ClipText, out);
    EXPECT_EQ(sdl_clipboard(), "before");
    ASSERT_TRUE(VemoClipboard::get_clip(vrx_ClipText, in));
    EXPECT_EQ(bytes_of(in), "before");

    // An empty block, or one starting with NUL, leaves empty text.
    fill(out, std::string("\0x", 2));
    VemoClipboard::add_clip(vrx_ClipText, out);
    EXPECT_FALSE(VemoClipboard::clip_exist(vrx_ClipText));
    fill(out, "again");
    VemoClipboard::add_clip(vrx_ClipText, out);
    fill(out, "");
    VemoClipboard::add_clip(vrx_ClipText, out);
    EXPECT_FALSE(VemoClipboard::clip_exist(vrx_ClipText));
}

}  // namespace
