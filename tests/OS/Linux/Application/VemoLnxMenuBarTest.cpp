// The menu bar's layout, its pictures and what pointer and keys do to an open menu, without a
// window; and a dummy-driver window's bar, content offset and overlay.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Application/VemoMenu.h"
#include "Application/VemoSingleWindow.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "OS/Linux/Application/VemoLnxMenuBar.h"
#include "OS/Linux/Application/VemoLnxMenuFont.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"
#include "WindowFixtures.h"

namespace {

using Input = VemoLnxSDLWindow::MenuInput;
using Step = VemoLnxMenuBar::Step;

// File: Open (enabled), Save (disabled), separator, Revert (enabled, checked); View: Grid.
// The application menu holds About.
std::vector<VemoLnxMenu> sample_menus() {
    // Builds one item from its fields; an item with `key` 0 has no shortcut, which
    // `shortcut_text(0)` later renders as an empty string.
    const auto item = [](const char* text, VemoLong message, char key, bool enabled, bool checked) {
        VemoLnxMenu::Item i;
        i.text = text;
        i.message = message;
        i.shortcut = key;
        i.enabled = enabled;
        i.checked = checked;
        return i;
    };
    // A separator is also marked disabled, so neither pointer nor keys can highlight or choose it.
    VemoLnxMenu::Item line;
    line.separator = true;
    line.enabled = false;
    // The first entry, id 1, is the application menu: it has no title, and the layout puts it last
    // under the name passed to `layout`.
    std::vector<VemoLnxMenu> menus(3);
    menus[0].id = 1;
    menus[0].items = {item("About...", vrsg_About, 0, true, false)};
    menus[1].id = 2;
    menus[1].title = "File";
    // File's indexes 0 to 3 are Open, Save, separator and Revert; choices report them from 1, so
    // Revert comes back as item 4.
    menus[1].items = {item("Open...", vrsg_Open, 'o', true, false),
                      item("Save", vrsg_Save, 'S', false, false), line,
                      item("Revert", vrsg_Revert, 0, true, true)};
    menus[2].id = 3;
    menus[2].title = "View";
    menus[2].items = {item("Grid", 1001, 'G', true, false)};
    return menus;
}

// Aims the input at the rectangle's middle with integer halves, so {380, 200, 382, 202} gives
// (381, 201), a point inside any rectangle at least one pixel wide and high.
Input at(Input::Kind kind, const VemoRect& r) {
    Input in;
    in.kind = kind;
    in.x = (r.left + r.right) / 2;
    in.y = (r.top + r.bottom) / 2;
    return in;
}

// Only the code and the repeat flag are set; the cases' names say which key each code stands for.
Input key(int code, bool repeat = false) {
    Input in;
    in.kind = Input::key;
    in.key_code = code;
    in.repeat = repeat;
    return in;
}

class MenuBarTest : public ::testing::Test {
protected:
    // Lays the bar out for a window 400 wide, with "Help" as the application menu's title.
    void SetUp() override { bar.layout(menus, "Help", 400); }
    std::vector<VemoLnxMenu> menus = sample_menus();
    VemoLnxMenuBar bar;
};

TEST_F(MenuBarTest, TitlesFollowTheTableWithTheApplicationMenuLast) {
    // Three titles, not four: the application menu's title comes after File and View.
    ASSERT_EQ(bar.titles().size(), 3u);
    EXPECT_EQ(bar.titles()[0].text, "File");
    EXPECT_EQ(bar.titles()[1].text, "View");
    EXPECT_EQ(bar.titles()[2].text, "Help");
    // `menu` indexes the table passed to `layout`, so the last title opens entry 0, the
    // application menu.
    EXPECT_EQ(bar.titles()[2].menu, 0u);
    // Titles touch, each one's right edge the next one's left edge, with no gap between them.
    for (size_t i = 0; i + 1 < bar.titles().size(); ++i)
        EXPECT_EQ(bar.titles()[i].rect.right, bar.titles()[i + 1].rect.left);
    // `title_at` returns the index of the title under the point, for example 1 just inside View's
    // left edge.
    EXPECT_EQ(bar.title_at(bar.titles()[1].rect.left + 1, 5), 1);
    // x = 399 lies right of the last title, in the bar's empty part, so no title is found.
    EXPECT_EQ(bar.title_at(399, 5), -1);
    // The bar covers rows 0 to `bar_height` - 1; row `bar_height` is already below it.
    EXPECT_EQ(bar.title_at(bar.titles()[1].rect.left + 1, VemoLnxMenuBar::bar_height), -1);
    // The shortcut letter is shown in upper case, so 'o' and 'O' give the same text.
    EXPECT_EQ(VemoLnxMenuBar::shortcut_text('o'), "Ctrl+O");
    EXPECT_EQ(VemoLnxMenuBar::shortcut_text(0), "");

    // A menu stays inside the window: the last one moves left.
    bar.layout(menus, "Help", 140);
    // At 140 pixels wide, Help's menu would reach past the window, so it is moved left until its
    // right edge fits; it still starts right under the bar.
    const VemoRect help = bar.menu_rect(2);
    EXPECT_LE(help.right, 140);
    EXPECT_EQ(help.top, VemoLnxMenuBar::bar_height);
}

TEST_F(MenuBarTest, PointerAndKeysOnAnOpenMenu) {
    // One scripted session: the title opened, whether it was opened from the keyboard, the inputs
    // given, the step kind the last input must return, and the bar's state afterwards.
    struct Case {
        const char* name;
        size_t title;
        bool from_keyboard;
        std::vector<Input> inputs;
        Step::Kind last;
        // Checked only when `last` is `choose`: the chosen menu's id and the item's number counted
        // from 1.
        int16_t menu_id, item;        // of a choice
        // -1 for `highlighted` means no item is highlighted: a menu opened by the pointer starts
        // with none, one opened from the keyboard with its first choosable item.
        int open_title, highlighted;  // after the inputs
    };
    // Both helpers read rectangles from the current layout, so they stay right after the layout is
    // redone for each case.
    const auto item_of = [&](size_t t, size_t i) { return bar.item_rect(t, i); };
    const auto title_of = [&](size_t t) { return bar.titles()[t].rect; };
    const std::vector<Case> cases = {
        {"release on an enabled item chooses it",
         0,
         false,
         {at(Input::release, title_of(0)), at(Input::motion, item_of(0, 3)),
          at(Input::release, item_of(0, 3))},
         Step::choose,
         2,
         4,
         0,
         3},
        {"release on a disabled item stays",
         0,
         false,
         {at(Input::release, item_of(0, 1))},
         Step::stay,
         0,
         0,
         0,
         -1},
        {"release on a separator stays",
         0,
         false,
         {at(Input::release, item_of(0, 2))},
         Step::stay,
         0,
         0,
         0,
         -1},
        {"a disabled item is not highlighted",
         0,
         false,
         {at(Input::motion, item_of(0, 1))},
         Step::stay,
         0,
         0,
         0,
         -1},
        {"motion over another title switches menus",
         0,
         false,
         {at(Input::motion, title_of(1))},
         Step::redraw,
         0,
         0,
         1,
         -1},
        {"a press outside puts the menu away",
         0,
         false,
         {at(Input::press, VemoRect{380, 200, 382, 202})},
         Step::close,
         0,
         0,
         0,
         -1},
        {"a press on the open title puts it away",
         1,
         false,
         {at(Input::press, title_of(1))},
         Step::close,
         0,
         0,
         1,
         -1},
        {"a press in the menu waits for the release",
         0,
         false,
         {at(Input::press, item_of(0, 0))},
         Step::stay,
         0,
         0,
         0,
         -1},
        {"Escape puts the menu away", 0, true, {key(53)}, Step::close, 0, 0, 0, 0},
        {"F10 puts the menu away", 0, true, {key(109)}, Step::close, 0, 0, 0, 0},
        {"F10 held down leaves the menu it opened open", 0, true, {key(109, true)}, Step::stay, 0, 0, 0, 0},
        {"from the keyboard the first choosable item is highlighted, Return chooses",
         0,
         true,
         {key(36)},
         Step::choose,
         2,
         1,
         0,
         0},
        {"Down passes over disabled items and separators",
         0,
         true,
         {key(125), key(76)},
         Step::choose,
         2,
         4,
         0,
         3},
        {"Down wraps round", 0, true, {key(125), key(125)}, Step::redraw, 0, 0, 0, 0},
        {"Up from the first goes to the last", 0, true, {key(126)}, Step::redraw, 0, 0, 0, 3},
        {"Left from the first title goes to the last",
         0,
         true,
         {key(123), key(36)},
         Step::choose,
         1,
         1,
         2,
         0},
        {"Right goes to the next title", 0, true, {key(124), key(36)}, Step::choose, 3, 1, 1, 0},
        {"the window going away puts the menu away",
         0,
         false,
         {Input{Input::leave}},
         Step::close,
         0,
         0,
         0,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case lays the bar out and opens its title again, so nothing highlighted, opened or
        // scrolled by the previous case carries over.
        bar.layout(menus, "Help", 400);
        bar.open(c.title, c.from_keyboard);
        Step step;
        // Only the step returned for the last input is checked; every case lists at least one
        // input, so `step` is always set before it is read.
        for (const Input& in : c.inputs) step = bar.input(in);
        EXPECT_EQ(step.kind, c.last);
        // For other step kinds the menu id and item of the step are not compared.
        if (c.last == Step::choose) {
            EXPECT_EQ(step.menu_id, c.menu_id);
            EXPECT_EQ(step.item, c.item);
        }
        EXPECT_EQ(bar.open_title(), c.open_title);
        EXPECT_EQ(bar.highlighted(), c.highlighted);
    }
}

// The number of pixels of a canvas whose colour is dark (text and marks).
int dark_pixels(VemoCanvas& canvas, const VemoRect& r) {
    // The pixels are read only while the canvas is locked; the lock is released before the count
    // is returned.
    VemoDrawLock lock(canvas, 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(canvas.pixels);
    int dark = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            // Rows are taken as `width` pixels of 4 bytes each, so pixel (x, y) starts at byte (y
            // * width + x) * 4.
            const uint8_t* p = bytes + (size_t(y) * size_t(canvas.width) + size_t(x)) * 4;
            // A pixel counts as dark when all three of its first bytes are below 0x60, which gives
            // the same answer whatever their colour order.
            if (p[0] < 0x60 && p[1] < 0x60 && p[2] < 0x60) ++dark;
        }
    lock.release();
    return dark;
}

TEST_F(MenuBarTest, PicturesShowTitlesItemsShortcutsAndMarks) {
    VemoCanvas picture;
    // The bar's picture spans the whole window width given to `layout` and is `bar_height` rows
    // high.
    bar.draw_bar(picture);
    EXPECT_EQ(picture.width, 400);
    EXPECT_EQ(picture.height, VemoLnxMenuBar::bar_height);
    for (const VemoLnxMenuBar::Title& t : bar.titles()) EXPECT_GT(dark_pixels(picture, t.rect), 10) << t.text;
    // The bar's empty part, right of the last title, carries no ink at all.
    EXPECT_EQ(
        dark_pixels(picture, VemoRect{bar.titles().back().rect.right, 0, 400, VemoLnxMenuBar::bar_height}),
        0);

    // Opened by the pointer, so no item is highlighted and none of the inks below can come from a
    // highlight.
    bar.open(0, false);
    bar.draw_menu(picture);
    const VemoRect menu = bar.menu_rect(0);
    ASSERT_EQ(picture.width, menu.right - menu.left);
    // Converts an item's rectangle into picture rows, one pixel in from its top and bottom,
    // between the given columns; the picture's row 0 is the menu's top.
    const auto local = [&](VemoRect r, int32_t from, int32_t to) {
        return VemoRect{from, r.top - menu.top + 1, to, r.bottom - menu.top - 1};
    };
    const int32_t w = picture.width;
    // Open... has its text and its shortcut in ink, no mark; Save is greyed: no ink at all.
    EXPECT_GT(dark_pixels(picture, local(bar.item_rect(0, 0), 22, w / 2)), 10);
    // The right half of Open's row holds its shortcut text.
    EXPECT_GT(dark_pixels(picture, local(bar.item_rect(0, 0), w / 2, w)), 10);
    // Columns 0 to 19 are where a check mark goes; Open is unchecked, so they stay empty.
    EXPECT_EQ(dark_pixels(picture, local(bar.item_rect(0, 0), 0, 20)), 0);
    // A disabled item is drawn lighter than the dark threshold, so Save's whole row counts no dark
    // pixel.
    EXPECT_EQ(dark_pixels(picture, local(bar.item_rect(0, 1), 0, w)), 0);
    // Revert carries its check mark left of the text.
    EXPECT_GT(dark_pixels(picture, local(bar.item_rect(0, 3), 0, 20)), 5);
}

// Menu text is engine text (ISO-8859-1): its accented letters and signs show their own glyphs,
// not the "?" of a character the font lacks; a C1 control still shows "?".
TEST(MenuFontTest, EngineTextLettersShowTheirOwnGlyphs) {
    // A menu font drawing in black, so its glyphs count as dark ink on the white canvas.
    VemoLnxMenuFont ink(0, 0, 0);
    // Draws `text` on a white 40-pixel-wide canvas one font line high and returns a copy of its
    // raw bytes, so two texts can be compared pixel for pixel.
    const auto picture = [&](const std::string& text) {
        VemoCanvas c;
        c.create(40, VemoLnxMenuFont::height(), nullptr);
        // The canvas is filled with opaque white first, so only the glyph's own pixels differ
        // between pictures.
        c.fill(VemoARGBColor{{0xFFFF, 0xFFFF, 0xFFFF}, 0xFFFF}, nullptr, vrx_BlendFunc_One, vrx_BlendFunc_Zero, 0xFFFFFFFF);
        ink.font().draw_string(text, &c, 0, 0, vrx_BlendFunc_Src_Alpha, vrx_BlendFunc_Inv_Src_Alpha);
        VemoDrawLock lock(c, 1);
        const auto* p = reinterpret_cast<const uint8_t*>(c.pixels);
        std::vector<uint8_t> bytes(p, p + size_t(c.width) * size_t(c.height) * 4);
        lock.release();
        return bytes;
    };
    // The picture of "?" is the reference: a character with no glyph of its own draws the same
    // bytes.
    const auto unknown = picture("?");
    const struct {
        unsigned char code;
        char base;  // the letter without its accent, or 0
    } letters[] = {{0xE9, 'e'}, {0xE8, 'e'}, {0xE0, 'a'}, {0xE7, 'c'}, {0xF6, 'o'}, {0xFC, 'u'}, {0xF1, 'n'},
                   {0xC9, 'E'}, {0xC4, 'A'}, {0xDF, 0},   {0xA7, 0},   {0xB0, 0},   {0xA9, 0}};
    // Each code must draw something other than "?", and, where a base letter is given, something
    // other than that letter without its accent.
    for (const auto& l : letters) {
        const auto got = picture(std::string(1, char(l.code)));
        EXPECT_NE(got, unknown) << int(l.code);
        if (l.base != 0) {
            EXPECT_NE(got, picture(std::string(1, l.base))) << int(l.code);
        }
    }
    // This code is a C1 control, so it must draw exactly the "?" picture.
    EXPECT_EQ(picture("\x85"), unknown);
    // The accented letter adds width, so a string ending in it measures longer than the same
    // string without it.
    EXPECT_GT(ink.font().get_text_length("Caf\xE9"), ink.font().get_text_length("Caf"));
}

// A File menu of 40 items in a window with 200 pixels below the bar.
class LongMenuTest : public ::testing::Test {
protected:
    // Entry 0 is an empty application menu; entry 1 is File with items "Item 1" to "Item 40",
    // messages 2000 to 2039.
    void SetUp() override {
        menus.resize(2);
        menus[0].id = 1;
        menus[1].id = 2;
        menus[1].title = "File";
        for (int i = 0; i < 40; ++i) {
            VemoLnxMenu::Item item;
            item.text = "Item " + std::to_string(i + 1);
            item.message = 2000 + i;
            menus[1].items.push_back(item);
        }
        // The fourth argument is the height below the bar that the menu may use, here 200 pixels.
        bar.layout(menus, "Help", 400, room);
    }
    // Whether the item shows whole within the menu, between its arrows.
    bool shown(int item) {
        // An item scrolled out of view may get an empty rectangle; it counts as shown only if it
        // is not empty and lies wholly between the two arrows.
        const VemoRect r = bar.item_rect(0, size_t(item));
        return r.bottom > r.top && r.top >= bar.arrow_rect(0, false).bottom && r.bottom <= bar.arrow_rect(0, true).top;
    }
    static constexpr int32_t room = 200;
    std::vector<VemoLnxMenu> menus;
    VemoLnxMenuBar bar;
};

TEST_F(LongMenuTest, TheMenuEndsAtTheWindowsBottomAndScrolls) {
    // Forty items cannot fit in 200 pixels, so the layout turns on scrolling for this menu.
    ASSERT_TRUE(bar.scrolls(0));
    const VemoRect menu = bar.menu_rect(0);
    EXPECT_EQ(menu.top, VemoLnxMenuBar::bar_height);
    // The menu takes exactly the room given, ending at the window's bottom.
    EXPECT_EQ(menu.bottom - menu.top, room);
    bar.open(0, false);
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(39));
    int last = 0;
    while (last + 1 < 40 && shown(last + 1)) ++last;
    EXPECT_GE(last, 5);
    // A point on the down arrow belongs to no item, so `item_at` returns -1 there.
    EXPECT_EQ(bar.item_at(0, 10, bar.arrow_rect(0, true).top + 2), -1) << "the arrow is no item";

    // A click on the bottom arrow scrolls by one item; the wheel scrolls both ways, within the ends.
    EXPECT_EQ(bar.input(at(Input::press, bar.arrow_rect(0, true))).kind, Step::redraw);
    // One arrow press scrolls by exactly one item: item 0 goes out of view and the first hidden
    // item comes in.
    EXPECT_EQ(bar.first_shown(), 1);
    EXPECT_FALSE(shown(0));
    EXPECT_TRUE(shown(last + 1));
    EXPECT_EQ(bar.open_title(), 0) << "the click leaves the menu open";
    Input wheel = at(Input::wheel, bar.item_rect(0, 3));
    // Negative steps scroll toward later items; -100 goes past the end and stops there, with item
    // 40 shown.
    wheel.steps = -100;
    EXPECT_EQ(bar.input(wheel).kind, Step::redraw);
    EXPECT_TRUE(shown(39));
    // Scrolling further at the end changes nothing, so the step is `stay` rather than `redraw`.
    EXPECT_EQ(bar.input(wheel).kind, Step::stay) << "already at the end";
    // Two steps back up move item 40 out of view again.
    wheel.steps = 2;
    bar.input(wheel);
    EXPECT_FALSE(shown(39));
    // A release on a shown item chooses that item.
    const int first = bar.first_shown();
    // The release is aimed at the second shown item, index `first` + 1, which is reported as item
    // `first` + 2 because choices count from 1.
    const Step chosen = bar.input(at(Input::release, bar.item_rect(0, size_t(first + 1))));
    EXPECT_EQ(chosen.kind, Step::choose);
    EXPECT_EQ(chosen.item, first + 2);
}

TEST_F(LongMenuTest, RestingOnAnArrowScrollsAndKeysBringTheirItemIntoView) {
    // Opened from the keyboard, the first item is highlighted and shown.
    bar.open(0, true);
    EXPECT_EQ(bar.highlighted(), 0);
    // Up from the first item wraps to the last, which comes into view.
    EXPECT_EQ(bar.input(key(126)).kind, Step::redraw);
    // Up from index 0 wraps round to index 39 and scrolls so that it shows.
    EXPECT_EQ(bar.highlighted(), 39);
    EXPECT_TRUE(shown(39));
    EXPECT_EQ(bar.input(key(125)).kind, Step::redraw);
    EXPECT_EQ(bar.highlighted(), 0);
    EXPECT_TRUE(shown(0));
    // Twenty Down keys from index 0 reach index 20, and the menu scrolls so that it stays in view.
    for (int i = 0; i < 20; ++i) bar.input(key(125));
    EXPECT_EQ(bar.highlighted(), 20);
    EXPECT_TRUE(shown(20));

    // Resting on the top arrow clears the highlight and sets the hover direction to -1, toward
    // earlier items.
    bar.input(at(Input::motion, bar.arrow_rect(0, false)));
    EXPECT_EQ(bar.hover_direction(), -1);
    EXPECT_EQ(bar.highlighted(), -1);
    int steps = 0;
    while (bar.hover_step() && steps < 100) ++steps;
    // Each `hover_step` scrolls one item; the loop is capped at 100 so a step that never stops
    // cannot hang the test.
    EXPECT_GT(steps, 0);
    EXPECT_EQ(bar.first_shown(), 0);
    // With item 1 at the top, no further step scrolls, and `hover_step` returns false.
    EXPECT_FALSE(bar.hover_step()) << "the top stops it";
    // Moving from the arrow onto an item ends the hover scrolling.
    bar.input(at(Input::motion, bar.item_rect(0, 2)));
    EXPECT_EQ(bar.hover_direction(), 0);
    EXPECT_FALSE(bar.hover_step());
}

TEST_F(LongMenuTest, ThePointerLeavingTheWindowEndsTheScrolling) {
    bar.open(0, false);
    // Resting on the bottom arrow, then one `hover_step`, scrolls down by one item.
    bar.input(at(Input::motion, bar.arrow_rect(0, true)));
    ASSERT_EQ(bar.hover_direction(), 1);
    ASSERT_TRUE(bar.hover_step());
    // SDL's last position stays on the arrow; only the window's leave event says it went.
    EXPECT_EQ(bar.input(Input{Input::outside}).kind, Step::stay);
    // The `outside` input alone ends the hover, with no pointer position needed.
    EXPECT_EQ(bar.hover_direction(), 0);
    EXPECT_FALSE(bar.hover_step());
    // The one step taken before stays in effect: the menu keeps its scroll and stays open.
    EXPECT_EQ(bar.first_shown(), 1);
    EXPECT_EQ(bar.open_title(), 0) << "the menu stays open";
}

TEST_F(LongMenuTest, TheWheelKeepsTheKeyboardHighlightAmongTheShownItems) {
    struct Case {
        const char* name;
        std::vector<int> keys;  // after opening from the keyboard
        int32_t wheel;
        // -1 and -2 are markers, resolved after the wheel moves the menu, since the exact shown
        // items are only known then.
        int highlighted;  // -1: the first shown item, -2: the last shown one
    };
    const std::vector<Case> cases = {
        {"scrolled down past the highlight", {}, -10, -1},
        {"scrolled up past the highlight", {126}, 100, -2},
    };
    // First case: the highlight is index 0 and the menu scrolls down past it. Second: Up puts it
    // on index 39, then the wheel scrolls up to the top.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bar is opened again from the keyboard for each case, so each starts with the first
        // item highlighted.
        bar.open(0, true);
        for (int code : c.keys) bar.input(key(code));
        // The wheel is aimed at the first shown item, which lies inside the menu whatever the
        // scroll.
        Input wheel = at(Input::wheel, bar.item_rect(0, size_t(bar.first_shown())));
        wheel.steps = c.wheel;
        ASSERT_EQ(bar.input(wheel).kind, Step::redraw);
        int last = bar.first_shown();
        while (last + 1 < 40 && shown(last + 1)) ++last;
        // A highlight scrolled out of view moves to the nearest shown item: the first one when
        // scrolling down, the last one when scrolling up.
        EXPECT_EQ(bar.highlighted(), c.highlighted == -1 ? bar.first_shown() : last);
        ASSERT_TRUE(shown(bar.highlighted()));
        // Return chooses the item the user sees highlighted.
        const Step chosen = bar.input(key(36));
        EXPECT_EQ(chosen.kind, Step::choose);
        // Return reports the highlighted index plus one.
        EXPECT_EQ(chosen.item, bar.highlighted() + 1);
    }
}

TEST_F(LongMenuTest, AWindowTooShortForArrowsAndAnItemKeepsTheMenuAndItsArrowsInside) {
    struct Case {
        int32_t room;
        bool shows_an_item;
    };
    // Rooms from 59 down to 14 pixels; at 40 and above item 0 still shows whole between the
    // arrows, at 30 and below no item does.
    for (const Case& c : {Case{59, true}, Case{48, true}, Case{40, true}, Case{30, false}, Case{14, false}}) {
        SCOPED_TRACE(c.room);
        bar.layout(menus, "Help", 400, c.room);
        bar.open(0, false);
        const VemoRect menu = bar.menu_rect(0);
        // Even when the room is smaller than two arrows and an item, the menu never goes past the
        // window's bottom.
        EXPECT_LE(menu.bottom, VemoLnxMenuBar::bar_height + c.room) << "the menu ends inside the window";
        const VemoRect up = bar.arrow_rect(0, false), down = bar.arrow_rect(0, true);
        // Each arrow keeps at least `min_arrow_height` rows, and the down arrow ends exactly at
        // the menu's bottom.
        EXPECT_GE(down.bottom - down.top, VemoLnxMenuBar::min_arrow_height);
        EXPECT_EQ(down.bottom, menu.bottom);
        EXPECT_LE(up.bottom, down.top) << "the arrows do not overlap";
        // Whether item 0 shows whole depends only on the room, as the case says.
        EXPECT_EQ(shown(0), c.shows_an_item);
        // The bottom arrow, where the pointer reaches it, scrolls.
        EXPECT_EQ(bar.input(at(Input::press, down)).kind, Step::redraw);
        // Pressing the down arrow scrolls by one item even when no item shows, so every item can
        // still be reached.
        EXPECT_EQ(bar.first_shown(), 1);
        VemoCanvas picture;
        bar.draw_menu(picture);
        // The menu's picture keeps the clipped menu's height, not the height its items would need.
        EXPECT_EQ(picture.height, menu.bottom - menu.top);
    }
}

TEST_F(LongMenuTest, ThePictureIsTheMenusHeightWithArrowsAndOnlyTheShownItems) {
    bar.open(0, false);
    // After one scroll the menu can move both ways, so both arrows must be drawn.
    bar.input(at(Input::press, bar.arrow_rect(0, true)));
    VemoCanvas picture;
    bar.draw_menu(picture);
    const VemoRect menu = bar.menu_rect(0);
    EXPECT_EQ(picture.height, menu.bottom - menu.top);
    EXPECT_EQ(picture.width, menu.right - menu.left);
    const auto local = [&](const VemoRect& r) {
        return VemoRect{r.left - menu.left, r.top - menu.top, r.right - menu.left, r.bottom - menu.top};
    };
    // Both arrows show ink (the menu can scroll both ways), and so does the first shown item.
    EXPECT_GT(dark_pixels(picture, local(bar.arrow_rect(0, false))), 5);
    // Item 1 is now the first shown, and it is drawn between the arrows.
    EXPECT_GT(dark_pixels(picture, local(bar.arrow_rect(0, true))), 5);
    EXPECT_GT(dark_pixels(picture, local(bar.item_rect(0, 1))), 10);
}

struct WindowBarTest : WindowTest {};

TEST_F(WindowBarTest, AMenuLongerThanTheWindowEndsAtItsBottomAndTheKeysReachEveryItem) {
    std::vector<VemoMenu> table;
    std::vector<std::string> texts;
    // All the texts are stored before the table takes their `c_str` pointers, so no later
    // `push_back` can move the strings under the table.
    for (int i = 0; i < 40; ++i) texts.push_back("Item " + std::to_string(i + 1));
    table.push_back(VemoMenu{vrc_MenuTitle, "File", 0, 0, 0});
    // The items get messages 3000 to 3039, after one title entry; `vrc_MenuEnd` closes the table.
    for (int i = 0; i < 40; ++i) table.push_back(VemoMenu{vrc_MenuItem, texts[size_t(i)].c_str(), 3000 + i, 0, 0});
    table.push_back(VemoMenu{vrc_MenuEnd, nullptr, 0, 0, 0});
    VemoSingleWindow window(nullptr, true, false);
    // The SDL window now has a bar holding the single File menu.
    window.set_menu(table.data());
    // Up to the last item, then Return.
    for (const SDL_Scancode code : {SDL_SCANCODE_UP, SDL_SCANCODE_RETURN}) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        // Both keys wait in SDL's queue before the menu starts reading, so they are taken in
        // order: Up, then Return.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // The menu id is in the upper 16 bits and the item number in the lower ones: Up wrapped from
    // the first item to the 40th, and Return chose it.
    EXPECT_EQ(window.retarget->menu_select_from_keyboard(), (VemoLong(2) << 16) | 40);
    const VemoLnxMenuBar& bar = *window.retarget->menu_bar_layout();
    // The File menu has 40 items yet still ends inside the window's height below the bar.
    EXPECT_LE(bar.menu_rect(0).bottom, VemoLnxMenuBar::bar_height + window.height);
}

TEST_F(WindowBarTest, AnOpenMenuHearsThePointerLeaveAndAKeysRepeat) {
    VemoSingleWindow window(nullptr, true, false);
    // A null menu still gives the window a bar.
    window.set_menu(nullptr);
    VemoLnxSDLWindow& system = *window.retarget->system_window;
    SDL_PumpEvents();
    // Flushes the events left over from making the window, so the menu reads exactly the two
    // events pushed below.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // the window's own, from its making
    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    leave.window.windowID = SDL_GetWindowID(system.window());
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    SDL_Event held{};
    held.type = SDL_KEYDOWN;
    held.key.keysym.scancode = SDL_SCANCODE_F10;
    // A repeat flag on the F10 key-down marks it as a held key.
    held.key.repeat = 1;
    ASSERT_EQ(SDL_PushEvent(&leave), 1);
    ASSERT_EQ(SDL_PushEvent(&held), 1);
    Input in;
    // The window's leave event reaches the menu as `outside`, not as a pointer position.
    ASSERT_TRUE(system.next_menu_input(in, 1000));
    EXPECT_EQ(in.kind, Input::outside);
    ASSERT_TRUE(system.next_menu_input(in, 1000));
    EXPECT_EQ(in.kind, Input::key);
    // SDL's F10 scancode arrives as key code 109, with the repeat flag kept.
    EXPECT_EQ(in.key_code, 109);
    EXPECT_TRUE(in.repeat);
    // The program hears the pointer leave too, once the menu is put away.
    system.end_menu_input();
    SDL_Event after{};
    // The leave event the menu used goes back on SDL's queue after `end_menu_input`, where the
    // program can read it.
    ASSERT_EQ(SDL_PeepEvents(&after, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT), 1);
    EXPECT_EQ(after.window.event, SDL_WINDOWEVENT_LEAVE);
}

TEST_F(WindowBarTest, TheBarLiesAboveTheContentAndTheOverlayKeepsWhatIsDrawnUnderIt) {
    VemoSingleWindow window(nullptr, true, false);
    const int16_t top = window.top, height = window.height;
    // The bar is added above the content: the window's `top` and `height` stay the same, and the
    // SDL window grows by `bar_height` instead.
    window.set_menu(nullptr);
    VemoLnxSDLWindow& system = *window.retarget->system_window;
    ASSERT_EQ(system.bar_height(), VemoLnxMenuBar::bar_height);
    EXPECT_EQ(window.top, top);
    EXPECT_EQ(window.height, height);
    int w = 0, h = 0;
    SDL_GetWindowSize(system.window(), &w, &h);
    EXPECT_EQ(h, height + VemoLnxMenuBar::bar_height);

    SDL_Surface* surface = SDL_GetWindowSurface(system.window());
    ASSERT_NE(surface, nullptr);
    // Reads pixel (x, y) of the window surface, taken as 32-bit pixels with `pitch` in bytes, and
    // packs its colour as 0xRRGGBB.
    const auto pixel = [&](int x, int y) {
        uint8_t r = 0, g = 0, b = 0;
        SDL_GetRGB(static_cast<const uint32_t*>(surface->pixels)[y * surface->pitch / 4 + x], surface->format,
                   &r, &g, &b);
        return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    };
    // Content (0, 0) is the first row under the bar.
    const uint32_t red = 0xFF0000, blue = 0x0000FF;
    // Blits one red pixel at content point (5, 0), which lands on the first window row under the
    // bar.
    ASSERT_TRUE(system.blit(&red, 1, 1, 4, true, 5, 0));
    // The surface is read again after each change, so the pixels checked are the ones the window
    // shows now.
    surface = SDL_GetWindowSurface(system.window());
    EXPECT_EQ(pixel(5, VemoLnxMenuBar::bar_height), red);
    EXPECT_NE(pixel(5, VemoLnxMenuBar::bar_height - 1), red);

    // An overlay over the content; a blit under it is kept and shows when it goes.
    const uint8_t white[4] = {255, 255, 255, 255};
    // The overlay takes window coordinates: (7, `bar_height` + 3) is the same spot as content
    // point (7, 3) used by the blit below.
    system.show_overlay(white, 1, 1, 4, 7, VemoLnxMenuBar::bar_height + 3);
    surface = SDL_GetWindowSurface(system.window());
    EXPECT_EQ(pixel(7, VemoLnxMenuBar::bar_height + 3), 0xFFFFFFu);
    // A blit under the overlay reports success, but the overlay stays on top of it.
    ASSERT_TRUE(system.blit(&blue, 1, 1, 4, true, 7, 3));
    surface = SDL_GetWindowSurface(system.window());
    EXPECT_EQ(pixel(7, VemoLnxMenuBar::bar_height + 3), 0xFFFFFFu) << "the overlay stays on top";
    system.hide_overlay();
    surface = SDL_GetWindowSurface(system.window());
    // With the overlay gone, the blue pixel blitted under it shows.
    EXPECT_EQ(pixel(7, VemoLnxMenuBar::bar_height + 3), blue);

    window.set_menu(nullptr);
    // Deleting the menus removes the bar: its height drops to 0, and `top` again stays the same.
    window.retarget->delete_menus();
    EXPECT_EQ(system.bar_height(), 0);
    EXPECT_EQ(window.top, top);
}

}  // namespace
