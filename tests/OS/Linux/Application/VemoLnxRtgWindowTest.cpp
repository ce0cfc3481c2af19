// The window's platform half: the menus built from the default table and their states, and the
// background painted around the render ports, read back from a dummy-driver window's surface.
#include <cstring>
#include <iterator>

#include "Application/VemoMenu.h"
#include "Application/VemoSingleWindow.h"
#include "Core/VemoMessageIds.h"
#include "Graphics/Renderers/VemoRenderPort.h"
#include "Graphics/Renderers/VemoRenderTarget.h"
#include "ErrorIdOf.h"
#include "WindowFixtures.h"

namespace {

struct MenuTest : WindowTest {};

// Passing nullptr builds the default menus, as the File and Edit titles checked below show; each
// case below gives a menu id, a 1-based item number, whether it maps, and the message expected.
TEST_F(MenuTest, TheDefaultTableMapsItsItemsToMessages) {
    VemoSingleWindow window(nullptr, true, false);
    window.set_menu(nullptr);
    const VemoLnxRtgWindow& half = *window.retarget;
    struct Case {
        int16_t menu, item;
        bool found;
        VemoLong message;
    };
    const Case cases[] = {
        {2, 3, true, vrsg_Close},  {3, 3, true, vrsg_Copy},   {3, 4, true, vrsg_Cut},
        {1, 1, true, vrsg_About},  {3, 2, false, 0},          {2, 12, true, vrsg_Quit},
        {2, 1, true, vrsg_New},    {3, 8, true, vrsg_SelectAll}, {2, 13, false, 0},
        {4, 1, false, 0},          {1, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.menu) + "," + std::to_string(c.item));
        // Preset to 99 so that a miss is seen to write 0 into the message, not merely leave it
        // alone.
        VemoLong message = 99;
        // Item numbers start at 1, so menu 3, item 3 is items[2], the Copy entry checked further
        // down; (3, 2) and (2, 13) miss because the first is an item with no message and the
        // second lies past File's 12 items.
        EXPECT_EQ(half.menu_to_message(c.menu, c.item, message), c.found);
        EXPECT_EQ(message, c.message);
    }

    // Only the application menu, File and Edit are made.
    ASSERT_EQ(half.menus.size(), 3u);  // no help menu
    EXPECT_EQ(half.menus[0].id, 1);
    EXPECT_EQ(half.menus[0].items.size(), 1u);
    EXPECT_EQ(half.menus[1].title, "File");
    EXPECT_EQ(half.menus[1].id, 2);
    ASSERT_EQ(half.menus[1].items.size(), 12u);
    EXPECT_EQ(half.menus[1].items[0].text, "New");
    EXPECT_EQ(half.menus[1].items[0].shortcut, 'N');
    EXPECT_TRUE(half.menus[1].items[3].separator);
    EXPECT_FALSE(half.menus[1].items[3].enabled);
    EXPECT_EQ(half.menus[1].items[11].text, "Quit");
    EXPECT_EQ(half.menus[2].title, "Edit");
    ASSERT_EQ(half.menus[2].items.size(), 8u);
    EXPECT_EQ(half.menus[2].items[2].text, "Copy");
    EXPECT_EQ(half.menus[2].items[3].text, "Cut");
    // Only items with a message enter the map: 1 from the application menu, 9 of File's 12 and 6
    // of Edit's 8, so 16 in all.
    EXPECT_EQ(half.menu_map.size(), 1u + 9u + 6u);
    // Making the menus also points the shared menu_bar at this window's half.
    EXPECT_EQ(VemoLnxRtgWindow::menu_bar, &half);
}

TEST_F(MenuTest, CreatingTwiceLeavesOneSetAndASystemQuitDropsQuitAndItsSeparator) {
    VemoSingleWindow window(nullptr, true, false);
    window.set_menu(vrc_DefaultMenus);
    // The second set replaces the first rather than adding to it: 3 menus and 16 entries, not 6
    // and 32.
    window.set_menu(vrc_DefaultMenus);
    EXPECT_EQ(window.retarget->menus.size(), 3u);
    EXPECT_EQ(window.retarget->menu_map.size(), 16u);

    // A static flag, read when the menus are next made.
    VemoLnxRtgWindow::system_quit = true;
    window.set_menu(nullptr);
    // File drops from 12 items to 10: Quit and the separator before it go, leaving Print... last.
    EXPECT_EQ(window.retarget->menus[1].items.size(), 10u);
    EXPECT_EQ(window.retarget->menus[1].items.back().text, "Print...");
    VemoLong message = 0;
    // Item 11 no longer exists, so it maps to nothing.
    EXPECT_FALSE(window.retarget->menu_to_message(2, 11, message));

    // Deleting clears both lists and lets go of menu_bar.
    window.retarget->delete_menus();
    EXPECT_TRUE(window.retarget->menus.empty());
    EXPECT_TRUE(window.retarget->menu_map.empty());
    EXPECT_EQ(VemoLnxRtgWindow::menu_bar, nullptr);
}

TEST_F(MenuTest, ACheckedEntryStartsCheckedAndShortcutsFollowTheTable) {
    const VemoMenu table[] = {
        {vrc_MenuTitle, "View", 0, 0, 0},
        {vrc_MenuItem, "Grid", 7, 'G', vrc_MenuChecked},
        {vrc_MenuAboutItem, "About View", 8, 0, vrc_MenuChecked},
        {vrc_MenuEnd, nullptr, 0, 0, 0},
    };
    VemoSingleWindow window(nullptr, true, false);
    // The About item is listed after the View title yet lands in the application menu, menus[0],
    // while View becomes menus[1].
    window.set_menu(table);
    const auto& menus = window.retarget->menus;
    ASSERT_EQ(menus.size(), 2u);
    // vrc_MenuChecked sets the starting check mark for both kinds of entry.
    EXPECT_TRUE(menus[0].items[0].checked);
    EXPECT_TRUE(menus[1].items[0].checked);
    EXPECT_EQ(menus[1].items[0].shortcut, 'G');
}

TEST_F(MenuTest, StatesComeFromTheFocusFirstThenTheMainSupervisor) {
    struct Focus : VemoFocus {
        bool update_message_state(VemoLong command, bool& enabled, bool& checked) override {
            if (command != vrsg_Copy) return false;
            enabled = false;
            checked = true;
            return true;
        }
    };
    RecordingParent parent;
    // Each answer is a message with the enabled and checked states the chain reports for it.
    parent.answers = {{vrsg_Copy, true, false}, {vrsg_Paste, true, true}};
    auto* window = new VemoSingleWindow(&parent, true, false);
    window->set_menu(nullptr);
    auto& edit = window->retarget->menus[2].items;
    // Every item starts enabled; without a main supervisor nothing changes.
    VemoSupervisor::main_supervisor = nullptr;
    window->retarget->update_menu_states();
    EXPECT_TRUE(edit[0].enabled);

    VemoSupervisor::main_supervisor = window;
    {
        Focus focus;
        // The focus is asked before the chain, so its answer for Copy overrides the parent's.
        VemoFocus::focus = &focus;
        window->retarget->update_menu_states();
        EXPECT_FALSE(edit[2].enabled);  // Copy: the focus answered
        EXPECT_TRUE(edit[2].checked);
    }
    EXPECT_EQ(VemoFocus::focus, nullptr);  // the holder gave it up when it went
    EXPECT_TRUE(edit[4].enabled);          // Paste: the chain answered
    EXPECT_TRUE(edit[4].checked);
    // With a main supervisor set, an item nobody answers for ends disabled and unchecked.
    EXPECT_FALSE(edit[0].enabled);  // Undo: nobody answered
    EXPECT_FALSE(edit[0].checked);
    // Close gets its state from the window itself, not from the parent's answers.
    EXPECT_TRUE(window->retarget->menus[1].items[2].enabled);  // Close: the window itself

    window->retarget->update_menu_states();  // no focus now: the chain decides Copy
    EXPECT_TRUE(edit[2].enabled);
    EXPECT_FALSE(edit[2].checked);
}

// A menu choice carries the menu id and the item number in 16 bits each: a table that needs
// more numbers is refused when the menus are made, and the window keeps the menus it had.
TEST_F(MenuTest, ATableBeyondSixteenBitNumbersIsRefusedAndTheMenusStay) {
    struct Case {
        const char* what;
        size_t about_items;  // items of the application menu
        size_t titles;       // menus after it, one item each but the last
        size_t last_items;   // items of the last menu, the last of them sending kLast
        size_t last_separators;
        bool accepted;
    };
    constexpr VemoLong kLast = 777;
    const Case cases[] = {
        {"32767 items", 0, 1, 32767, 0, true},
        {"32768 items", 0, 1, 32768, 0, false},
        {"32766 items and a separator", 0, 1, 32766, 1, true},
        {"32767 items and a separator", 0, 1, 32767, 1, false},
        {"32767 application items", 32767, 1, 1, 0, true},
        {"32768 application items", 32768, 1, 1, 0, false},
        {"32766 menus after the application menu", 0, 32766, 1, 0, true},
        {"32767 menus after the application menu", 0, 32767, 1, 0, false},
    };
    RecordingParent parent;
    parent.answers = {{kLast, true, true}};
    // The parent's answer for kLast lets the accepted cases show that states reach the last item.
    VemoSupervisor::main_supervisor = &parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<VemoMenu> table;
        for (size_t i = 0; i < c.about_items; ++i) table.push_back({vrc_MenuAboutItem, "About", 5, 0, 0});
        for (size_t t = 0; t < c.titles; ++t) {
            table.push_back({vrc_MenuTitle, "Menu", 0, 0, 0});
            // Every menu but the last holds one item; the last holds last_items.
            const size_t items = t + 1 < c.titles ? 1 : c.last_items;
            // Separators go first and take item numbers, so 32766 items plus one separator reach
            // 32767, the highest number accepted.
            for (size_t i = 0; i < c.last_separators && t + 1 == c.titles; ++i)
                table.push_back({vrc_MenuSeparator, nullptr, 0, 0, 0});
            for (size_t i = 0; i < items; ++i)
                table.push_back({vrc_MenuItem, "Item", i + 1 == items && t + 1 == c.titles ? kLast : 6, 0, 0});
        }
        table.push_back({vrc_MenuEnd, nullptr, 0, 0, 0});

        // A fresh half is filled with the default menus first, so a refusal can be seen to keep
        // them.
        VemoLnxRtgWindow half;
        half.create_menus(vrc_DefaultMenus);
        // error_id_of returns -1 when nothing is thrown.
        const int id = error_id_of([&] { half.create_menus(table.data()); });
        // Every item's state is set before a choice, whatever was made.
        half.update_menu_states();
        if (c.accepted) {
            EXPECT_EQ(id, -1);
            // The application menu is always there, even with no About items, so menu ids run from
            // 1 to titles + 1; 32767 titles would need id 32768.
            ASSERT_EQ(half.menus.size(), c.titles + 1);
            const VemoLnxMenu& last = half.menus.back();
            EXPECT_EQ(last.id, int16_t(c.titles + 1));
            ASSERT_EQ(last.items.size(), c.last_items + c.last_separators);
            VemoLong message = 0;
            // The last item's number equals the item count because separators are numbered too.
            EXPECT_TRUE(half.menu_to_message(last.id, int16_t(last.items.size()), message));
            EXPECT_EQ(message, kLast);
            EXPECT_TRUE(last.items.back().enabled);
            EXPECT_TRUE(last.items.back().checked);
        } else {
            EXPECT_EQ(id, int(vrx_Err_InvalidParameter));
            EXPECT_EQ(half.menus.size(), 3u);
            EXPECT_EQ(half.menu_map.size(), 16u);
            EXPECT_EQ(half.menus[2].title, "Edit");
        }
    }
    // Reset so the static does not reach later tests.
    VemoSupervisor::main_supervisor = nullptr;
}

struct PaintTest : WindowTest {};

TEST_F(PaintTest, TheBackgroundGoesAroundTheRenderPortsAndEverywhereWithoutATarget) {
    // The surface is filled with the marker first, so any pixel left unpainted still shows it.
    constexpr uint32_t marker = 0x00FF00;
    VemoSingleWindow window(nullptr, true, false);
    // Each 16-bit channel keeps its high byte: 0xFFFF, 0x1234, 0x80FF give 0xFF, 0x12, 0x80, that
    // is 0xFF1280.
    window.set_backcolor(VemoRGBColor{0xFFFF, 0x1234, 0x80FF});
    // Changing the back colour marks the window as needing an update.
    EXPECT_TRUE(window.retarget->needs_update);
    const uint32_t back = 0xFF1280;

    // No target at all: the whole window.
    paint_surface(window, marker);
    window.retarget->process_update_region();
    EXPECT_FALSE(window.retarget->needs_update);
    // Two corners and a point inside show that the whole surface was painted.
    for (const auto& [x, y] : {std::pair{0, 0}, {319, 319}, {160, 40}}) EXPECT_EQ(pixel_at(window, x, y), back);

    // A link without a target paints everything too.
    window.engine_links.push_back(VemoWin2Engine{nullptr, nullptr, nullptr});
    paint_surface(window, marker);
    window.retarget->process_update_region();
    EXPECT_EQ(pixel_at(window, 30, 30), back);

    // One port: its rectangle keeps what it drew.
    auto* target = new VemoRenderTarget(vrx_Engine_SoftwareTarget);
    auto* port = new VemoRenderPort(target);
    // Left and top are inside the port, right and bottom outside: x runs 10 to 59 and y 20 to 69,
    // as the probes below show.
    port->bounds = VemoRect{10, 20, 60, 70};
    window.engine_links.push_back(VemoWin2Engine{nullptr, nullptr, target});
    paint_surface(window, marker);
    window.retarget->process_update_region();
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    const Probe probes[] = {{10, 20, marker}, {59, 69, marker}, {35, 40, marker}, {9, 20, back},
                            {60, 20, back},   {10, 19, back},   {10, 70, back},   {319, 319, back}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(pixel_at(window, p.x, p.y), p.rgb);
    }
}

TEST_F(PaintTest, OverlappingPortsAndPortsBeyondTheWindowAreKeptOut) {
    constexpr uint32_t marker = 0x0000FF;
    VemoSingleWindow window(nullptr, true, false);
    window.set_backcolor(VemoRGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    auto* target = new VemoRenderTarget(vrx_Engine_SoftwareTarget);
    (new VemoRenderPort(target))->bounds = VemoRect{-50, -50, 100, 100};
    (new VemoRenderPort(target))->bounds = VemoRect{80, 80, 200, 150};
    (new VemoRenderPort(target))->bounds = VemoRect{300, 300, 900, 900};
    window.engine_links.push_back(VemoWin2Engine{nullptr, nullptr, target});
    paint_surface(window, marker);
    window.retarget->process_update_region();
    EXPECT_EQ(pixel_at(window, 0, 0), marker);
    EXPECT_EQ(pixel_at(window, 150, 120), marker);
    EXPECT_EQ(pixel_at(window, 319, 319), marker);
    EXPECT_EQ(pixel_at(window, 150, 160), 0xFFFFFFu);
    EXPECT_EQ(pixel_at(window, 110, 90), marker);
    EXPECT_EQ(pixel_at(window, 110, 70), 0xFFFFFFu);
    EXPECT_EQ(pixel_at(window, 299, 310), 0xFFFFFFu);
}

TEST_F(PaintTest, AnOpenGLTargetIsLeftToRedrawTheWindow) {
    constexpr uint32_t marker = 0x123456;
    VemoSingleWindow window(nullptr, true, false);
    window.set_backcolor(VemoRGBColor{0xFFFF, 0, 0});
    window.engine_links.push_back(VemoWin2Engine{nullptr, nullptr, new VemoRenderTarget(vrx_Engine_OpenGLTarget)});
    paint_surface(window, marker);
    // Without this call nothing would show that processing clears needs_update.
    window.retarget->invalidate();
    window.retarget->process_update_region();
    EXPECT_FALSE(window.retarget->needs_update);
    // The surface keeps the marker everywhere: with an OpenGL target the background is not
    // painted.
    EXPECT_EQ(pixel_at(window, 0, 0), marker);
    EXPECT_EQ(pixel_at(window, 200, 200), marker);
}

}  // namespace
