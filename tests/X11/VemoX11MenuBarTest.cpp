// The engine's menu bar through a real X server: XTest moves the pointer, clicks and presses
// keys as a user would, and the screen is read back from the server. Its CTest entry starts an
// Xvfb of its own, so no other test's window takes the focus.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Application/VemoEventManager.h"
#include "Application/VemoMenu.h"
#include "Application/VemoSingleWindow.h"
#include "Core/VemoListener.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "OS/Linux/Application/VemoLnxMenuBar.h"
#include "OS/Linux/Application/VemoLnxRtgWindow.h"
#include "OS/Linux/Core/VemoLnxHideMBar.h"
#include "OS/Linux/Platform/VemoLnxKeyTable.h"
#include "OS/Linux/Platform/VemoLnxSDL.h"
#include "OS/Linux/Platform/VemoLnxSDLWindow.h"

// Last: Xlib's macros (None, Bool, Status...) would break the headers above.
// clang-format off
#include "X11/X11KeyboardLayouts.h"
#include "X11/X11ScreenGrab.h"
#include "X11/X11TestConnection.h"
#include "X11/X11WindowManager.h"
#include <X11/Xutil.h>
#include <SDL_syswm.h>
// clang-format on

namespace {

constexpr VemoLong cmd_grid = 1001;
// The items of a long menu send these, from the first.
constexpr VemoLong cmd_long_first = 3000;
constexpr int long_count = 40;

const VemoMenu test_menus[] = {
    {vrc_MenuTitle, "File", 0, 0, 0},          {vrc_MenuItem, "Open...", vrsg_Open, 'O', 0},
    {vrc_MenuItem, "Save", vrsg_Save, 'S', 0},  // nobody answers for it: disabled
    {vrc_MenuSeparator, nullptr, 0, 0, 0},     {vrc_MenuItem, "Revert", vrsg_Revert, 0, 0},
    {vrc_MenuTitle, "View", 0, 0, 0},          {vrc_MenuItem, "Grid", cmd_grid, 'G', 0},
    {vrc_MenuEnd, nullptr, 0, 0, 0},
};

// A document window's File menu.
const VemoMenu document_menus[] = {
    {vrc_MenuTitle, "File", 0, 0, 0},
    {vrc_MenuItem, "Close", vrsg_Close, 'W', 0},
    {vrc_MenuItem, "Revert", vrsg_Revert, 0, 0},
    {vrc_MenuEnd, nullptr, 0, 0, 0},
};

// The program above the window: it answers for Open, Close, Revert and Grid (checked) and
// records the commands that reach it.
struct Program : VemoSupervisor {
    void listen_to_message(VemoLong message, void* data) override {
        if (message == vrsg_Event) return;
        heard.push_back(message);
        data_of.push_back(data);
    }
    bool update_message_state(VemoLong command, bool& enabled, bool& checked) override {
        ++queries;
        const bool long_item = command >= cmd_long_first && command < cmd_long_first + long_count;
        if (command != vrsg_Open && command != vrsg_Close && command != vrsg_Revert && command != cmd_grid &&
            !long_item)
            return false;
        enabled = true;
        checked = command == cmd_grid;
        return true;
    }
    std::vector<VemoLong> heard;
    std::vector<void*> data_of;
    int queries = 0;
};

struct Recorder : VemoListener {
    void listen_to_message(VemoLong message, void* data) override {
        if (message == vrsg_MouseClick) clicks.push_back(*static_cast<VemoEvent*>(data));
    }
    std::vector<VemoEvent> clicks;
};

using Pixel = X11Pixel;

class X11MenuBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_x11_test_connection(display));
        window = new VemoSingleWindow(&program, true, false);
        window->place(60, 80);
        ASSERT_NO_FATAL_FAILURE(give_focus(*window));
    }
    void TearDown() override {
        delete window;
        VemoSupervisor::main_supervisor = nullptr;
        VemoEventManager::keydown.clear();
    }

    // Gives a window the input focus and waits, pass by pass, until its event is handled.
    void give_focus(VemoWindow& target) {
        ASSERT_NO_FATAL_FAILURE(give_x11_focus(target.retarget->sdl_window(), [this] { manager.spend_time(); }));
        drain();
        target.retarget->make_front();
    }

    // Passes until SDL's queue is empty (the passes that follow an open menu return once it
    // has been put away).
    void drain() {
        SDL_PumpEvents();
        for (int i = 0;
             i < 200 && SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0; ++i) {
            manager.spend_time();
            SDL_PumpEvents();
        }
        manager.spend_time();
    }
    void passes_until_heard(size_t count) {
        for (int i = 0; i < 500 && program.heard.size() < count; ++i) {
            manager.spend_time();
            SDL_Delay(2);
        }
    }

    // Passes until the recorder heard a click, once the X server has the clicks sent so far.
    void passes_until_clicked(const Recorder& mouse) {
        XSync(display, False);
        for (int i = 0; i < 500 && mouse.clicks.empty(); ++i) {
            manager.spend_time();
            SDL_Delay(2);
        }
    }

    // Where a title or an item of the bar lies on the desktop: its middle.
    void desktop_point(const VemoRect& r, int& x, int& y) {
        int left = 0, top = 0;
        SDL_GetWindowPosition(window->retarget->sdl_window(), &left, &top);
        x = left + (r.left + r.right) / 2;
        y = top + (r.top + r.bottom) / 2;
    }
    const VemoLnxMenuBar& bar() {
        const VemoLnxMenuBar* layout = window->retarget->menu_bar_layout();
        EXPECT_NE(layout, nullptr);
        return *layout;
    }
    void move_to(int x, int y) { XTestFakeMotionEvent(display, -1, x, y, CurrentTime); }
    void click_at(int x, int y) {
        move_to(x, y);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    }
    void click_title(size_t title) {
        int x, y;
        desktop_point(bar().titles()[title].rect, x, y);
        click_at(x, y);
    }
    void click_item(size_t title, size_t item) {
        int x, y;
        desktop_point(bar().item_rect(title, item), x, y);
        click_at(x, y);
    }
    // A key going down (again while it is down: the server's repeat of it) or up.
    void key_state(int code, bool down) {
        XTestFakeKeyEvent(display, unsigned(VemoLnxKeyTable::evdev_of(code) + 8), down ? True : False, CurrentTime);
    }
    void key(int code) {
        key_state(code, true);
        key_state(code, false);
    }

    // The screen's pixels in a desktop rectangle, row by row.
    std::vector<Pixel> grab(int x, int y, int w, int h) {
        return grab_pixels(display, DefaultRootWindow(display), x, y, w, h);
    }

    Display* display = nullptr;
    Program program;
    VemoSingleWindow* window = nullptr;
    VemoEventManager manager;
};

TEST_F(X11MenuBarTest, AClickOnATitleAndAnItemSendsTheItemsMessage) {
    window->set_menu(test_menus);
    click_title(0);
    click_item(0, 3);  // Revert
    XSync(display, False);
    passes_until_heard(1);
    EXPECT_EQ(program.heard, std::vector<VemoLong>{vrsg_Revert});
    EXPECT_EQ(program.data_of, std::vector<void*>{window});
    EXPECT_GT(program.queries, 0) << "the states are asked before the menu opens";
    EXPECT_EQ(bar().open_title(), -1);
}

TEST_F(X11MenuBarTest, ADisabledItemSendsNothingAndEscapePutsTheMenuAway) {
    window->set_menu(test_menus);
    click_title(0);
    click_item(0, 1);  // Save: disabled
    click_item(0, 2);  // the separator
    key(53);           // Escape
    XSync(display, False);
    drain();
    EXPECT_TRUE(program.heard.empty());
    EXPECT_FALSE(window->retarget->menus[1].items[1].enabled);
    // The bar still works afterwards, and a click outside the menu puts it away too.
    click_title(0);
    int x, y;
    desktop_point(VemoRect{300, 200, 302, 202}, x, y);
    click_at(x, y);
    XSync(display, False);
    drain();
    EXPECT_TRUE(program.heard.empty());
    click_title(0);
    click_item(0, 0);  // Open...
    XSync(display, False);
    passes_until_heard(1);
    EXPECT_EQ(program.heard, std::vector<VemoLong>{vrsg_Open});
}

TEST_F(X11MenuBarTest, MovingOverAnotherTitleSwitchesMenus) {
    window->set_menu(test_menus);
    click_title(0);
    int x, y;
    desktop_point(bar().titles()[1].rect, x, y);
    move_to(x, y);  // View opens in File's place
    XSync(display, False);
    // The item's place is known once View is open; the motion is taken before it.
    desktop_point(bar().item_rect(1, 0), x, y);
    click_at(x, y);
    XSync(display, False);
    passes_until_heard(1);
    EXPECT_EQ(program.heard, std::vector<VemoLong>{cmd_grid});
    EXPECT_TRUE(window->retarget->menus[2].items[0].checked);
}

TEST_F(X11MenuBarTest, F10OpensTheFirstMenuArrowsMoveAndEnterChooses) {
    window->set_menu(test_menus);
    key(109);  // F10: File, Open... highlighted
    key(125);  // Down: Save is disabled and the separator is passed over, Revert
    key(36);   // Return
    XSync(display, False);
    passes_until_heard(1);
    EXPECT_EQ(program.heard, std::vector<VemoLong>{vrsg_Revert});

    key(109);
    key(124);  // Right: View, Grid highlighted
    key(76);   // Enter
    XSync(display, False);
    passes_until_heard(2);
    EXPECT_EQ(program.heard, (std::vector<VemoLong>{vrsg_Revert, cmd_grid}));
}

TEST_F(X11MenuBarTest, CommandKeysChooseItemsWhateverLayoutIsActive) {
    window->set_menu(test_menus);
    // Keymaps with a Latin and a Cyrillic layout, the Cyrillic one active, where O and G type
    // Cyrillic letters.
    struct Case {
        const char* symbols;
        unsigned active;
    };
    const Case cases[] = {{"pc+us+ru:2+inet(evdev)", 1}, {"pc+ru+us:2+inet(evdev)", 0}};
    struct Restore {
        Display* display;
        ~Restore() { restore_x11_us_layout(display); }
    } const restore{display};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbols);
        ASSERT_NO_FATAL_FAILURE(load_x11_layouts(display, c.symbols));
        ASSERT_NO_FATAL_FAILURE(lock_x11_layout(display, c.active));
        program.heard.clear();
        key_state(55, true);  // Ctrl: the command key
        key(31);              // O
        key(5);               // G
        key_state(55, false);
        XSync(display, False);
        passes_until_heard(2);
        EXPECT_EQ(program.heard, (std::vector<VemoLong>{vrsg_Open, cmd_grid}));
        drain();
    }
}

TEST_F(X11MenuBarTest, F10HeldDownOpensTheMenuOnceAndItsRepeatsDoNothing) {
    window->set_menu(test_menus);
    // The items' states are asked each time a menu opens: one tap of F10 and Escape.
    const int before = program.queries;
    key(109);
    key(53);
    XSync(display, False);
    drain();
    const int per_opening = program.queries - before;
    ASSERT_GT(per_opening, 0);
    // F10 held down for a second, while the server repeats it, then Down and Return. It goes
    // down a moment after what came before: a release and a press at the same time are how
    // the server repeats a key, and SDL takes them for that.
    const auto hold_f10 = [&] {
        const unsigned f10 = unsigned(VemoLnxKeyTable::evdev_of(109) + 8);
        XTestFakeKeyEvent(display, f10, True, 50);
        XTestFakeKeyEvent(display, f10, False, 1000);
    };
    int queries = program.queries;
    hold_f10();
    key(125);  // Down: Revert
    key(36);   // Return
    XSync(display, False);
    drain();
    EXPECT_EQ(program.heard, std::vector<VemoLong>{vrsg_Revert}) << "the repeats put the menu away";
    EXPECT_EQ(program.queries - queries, per_opening) << "the repeats opened the menu again";

    // A tap opens the menu; F10 held down puts it away at its press, and its repeats leave it
    // away: the keys after them are the program's.
    queries = program.queries;
    key(109);
    hold_f10();
    key(125);
    key(36);
    XSync(display, False);
    drain();
    EXPECT_EQ(program.heard, std::vector<VemoLong>{vrsg_Revert}) << "a repeat opened the menu again";
    EXPECT_EQ(program.queries - queries, per_opening);
    EXPECT_EQ(bar().open_title(), -1);
}

TEST_F(X11MenuBarTest, ALongMenuStopsScrollingWhenThePointerLeavesThroughItsBottomArrow) {
    std::vector<std::string> texts;
    for (int i = 0; i < long_count; ++i) texts.push_back("Item " + std::to_string(i + 1));
    std::vector<VemoMenu> table{VemoMenu{vrc_MenuTitle, "File", 0, 0, 0}};
    for (int i = 0; i < long_count; ++i)
        table.push_back(VemoMenu{vrc_MenuItem, texts[size_t(i)].c_str(), cmd_long_first + i, 0, 0});
    table.push_back(VemoMenu{vrc_MenuEnd, nullptr, 0, 0, 0});
    window->set_menu(table.data());
    ASSERT_TRUE(bar().scrolls(0));
    // Where the arrow and the first row of items lie once the menu is open (no window manager
    // here: nothing moves the window meanwhile).
    int arrow_x, arrow_y, row_x, row_y;
    desktop_point(bar().arrow_rect(0, true), arrow_x, arrow_y);
    desktop_point(bar().item_rect(0, 0), row_x, row_y);
    const VemoRect arrow = bar().arrow_rect(0, true);
    click_title(0);
    move_to(arrow_x, arrow_y);
    // Straight down off the arrow, out of the window, onto the bare desktop.
    move_to(arrow_x, arrow_y + (arrow.bottom - arrow.top) + 40);
    // Back onto the first row after longer than the whole menu takes to scroll by, and a
    // click there: the server holds these back that long while the menu runs.
    const unsigned long later_ms = long_count * 100;
    XTestFakeMotionEvent(display, -1, row_x, row_y, later_ms);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    for (int i = 0; i < 2000 && program.heard.empty(); ++i) {
        manager.spend_time();
        SDL_Delay(5);
    }
    ASSERT_EQ(program.heard.size(), 1u);
    // The row shows the item it showed when the pointer left, give or take a step of the
    // scrolling taken while it crossed the arrow.
    EXPECT_LT(program.heard[0] - cmd_long_first, 3) << "the menu went on scrolling";
}

TEST_F(X11MenuBarTest, TheScreenShowsTheTitlesInTheBar) {
    window->set_menu(test_menus);
    XSync(display, False);
    int left = 0, top = 0;
    SDL_GetWindowPosition(window->retarget->sdl_window(), &left, &top);
    EXPECT_EQ(top + VemoLnxMenuBar::bar_height, window->top);
    const std::vector<Pixel> screen = grab(left, top, window->width, VemoLnxMenuBar::bar_height);
    ASSERT_EQ(screen.size(), size_t(window->width) * VemoLnxMenuBar::bar_height);
    const auto dark_in = [&](int32_t from, int32_t to) {
        int dark = 0;
        for (int row = 0; row < VemoLnxMenuBar::bar_height; ++row)
            for (int32_t col = from; col < to; ++col) {
                const Pixel& p = screen[size_t(row) * size_t(window->width) + size_t(col)];
                if (p.r < 0x60 && p.g < 0x60 && p.b < 0x60) ++dark;
            }
        return dark;
    };
    ASSERT_EQ(bar().titles().size(), 2u);
    for (const VemoLnxMenuBar::Title& t : bar().titles())
        EXPECT_GT(dark_in(t.rect.left, t.rect.right), 10) << t.text;
    EXPECT_EQ(dark_in(bar().titles().back().rect.right, window->width), 0) << "no ink beyond the last title";
}

TEST_F(X11MenuBarTest, ThePortsPixelsAndTheMouseStayWithTheContentWhenTheBarAppears) {
    // A picture drawn into the content as a port draws its frame.
    const int32_t w = 64, h = 48;
    std::vector<uint32_t> picture(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            picture[size_t(y) * w + size_t(x)] = uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x40;
    VemoLnxSDLWindow& system = *window->retarget->system_window;
    ASSERT_TRUE(system.blit(picture.data(), w, h, w * 4, true, 10, 20));
    const int16_t left = window->left, top = window->top;
    const std::vector<Pixel> before = grab(left + 10, top + 20, w, h);

    window->set_menu(test_menus);
    ASSERT_TRUE(window->retarget->menu_bar_shown());
    EXPECT_EQ(window->left, left);
    EXPECT_EQ(window->top, top);
    ASSERT_TRUE(system.blit(picture.data(), w, h, w * 4, true, 10, 20));
    EXPECT_EQ(grab(left + 10, top + 20, w, h), before);

    // A click in the content is reported relative to the content, below the bar.
    Recorder mouse;
    manager.mouse_broadcaster.addlistener(&mouse);
    click_at(left + 30, top + 5);
    passes_until_clicked(mouse);
    ASSERT_EQ(mouse.clicks.size(), 1u);
    EXPECT_EQ(mouse.clicks[0].local_h, 30);
    EXPECT_EQ(mouse.clicks[0].local_v, 5);
    manager.mouse_broadcaster.removelistener(&mouse);
}

TEST_F(X11MenuBarTest, TheCountedHideTakesTheBarAwayUntilTheLastShow) {
    window->set_menu(test_menus);
    const int16_t top = window->top;
    ASSERT_EQ(window->retarget->system_window->bar_height(), VemoLnxMenuBar::bar_height);
    VemoLnxHideMBar::hide();
    VemoLnxHideMBar::hide();
    EXPECT_FALSE(window->retarget->menu_bar_shown());
    EXPECT_EQ(window->retarget->system_window->bar_height(), 0);
    EXPECT_EQ(window->top, top);
    VemoLnxHideMBar::show();
    EXPECT_EQ(window->retarget->system_window->bar_height(), 0) << "one hide is still in force";
    VemoLnxHideMBar::show();
    EXPECT_EQ(window->retarget->system_window->bar_height(), VemoLnxMenuBar::bar_height);
    EXPECT_EQ(window->top, top);
    // While hidden, a click where the bar was is the content's.
    VemoLnxHideMBar::hide();
    EXPECT_EQ(window->retarget->menu_select(20, -10), 0);
    VemoLnxHideMBar::show();
}

TEST_F(X11MenuBarTest, AChoiceInTheBarOfAnInactiveWindowGoesToThatWindow) {
    const WindowManager manager_of_windows(display);
    ASSERT_TRUE(manager_of_windows.running) << "openbox did not start managing windows";
    window->set_menu(test_menus);
    auto* other = new VemoSingleWindow(&program, true, false);
    other->place(520, 80);
    other->set_menu(test_menus);
    // The first window stays the active one.
    ASSERT_NO_FATAL_FAILURE(give_focus(*window));
    ASSERT_TRUE(window->is_active());
    ASSERT_FALSE(other->is_active());

    // File > Revert in the other window's bar: the window manager activates the window on
    // the first click, which opens the menu as well.
    const VemoLnxMenuBar& bar = *other->retarget->menu_bar_layout();
    int left = 0, top = 0;
    SDL_GetWindowPosition(other->retarget->sdl_window(), &left, &top);
    const VemoRect title = bar.titles()[0].rect;
    click_at(left + (title.left + title.right) / 2, top + (title.top + title.bottom) / 2);
    const VemoRect item = bar.item_rect(0, 3);
    click_at(left + (item.left + item.right) / 2, top + (item.top + item.bottom) / 2);
    XSync(display, False);
    passes_until_heard(1);
    EXPECT_EQ(program.heard, std::vector<VemoLong>{vrsg_Revert});
    EXPECT_EQ(program.data_of, std::vector<void*>{other});
    drain();
    EXPECT_TRUE(other->is_active());
    delete other;
}

TEST_F(X11MenuBarTest, UnderAWindowManagerTheClickThatActivatesAWindowIsNotItsContentsEvenWhenItEndsAMenu) {
    const WindowManager manager_of_windows(display);
    ASSERT_TRUE(manager_of_windows.running) << "openbox did not start managing windows";
    window->set_menu(test_menus);
    Recorder mouse;
    manager.mouse_broadcaster.addlistener(&mouse);
    // The manager focuses a window on the click; that click, the activation, is not the
    // content's, whether or not a menu of the window that had the focus was open.
    for (const bool menu_open : {false, true}) {
        SCOPED_TRACE(menu_open ? "F10 opened the first window's menu" : "no menu open");
        auto other = std::make_unique<VemoSingleWindow>(&program, true, false);
        other->place(620, 80);
        other->set_menu(test_menus);
        ASSERT_NO_FATAL_FAILURE(give_focus(*window));
        ASSERT_TRUE(window->is_active());
        ASSERT_FALSE(other->is_active());
        mouse.clicks.clear();
        if (menu_open) key(109);
        int left = 0, top = 0;
        SDL_GetWindowPosition(other->retarget->sdl_window(), &left, &top);
        click_at(left + 60, top + VemoLnxMenuBar::bar_height + 60);
        XSync(display, False);
        for (int i = 0; i < 500 && !other->is_active(); ++i) {
            manager.spend_time();
            SDL_Delay(2);
        }
        drain();
        EXPECT_TRUE(other->is_active());
        EXPECT_EQ(bar().open_title(), -1);
        EXPECT_EQ(mouse.clicks.size(), 0u) << "the click that activated the window reached its content";
        EXPECT_TRUE(program.heard.empty());
        // The next click is the content's.
        click_at(left + 60, top + VemoLnxMenuBar::bar_height + 60);
        passes_until_clicked(mouse);
        ASSERT_EQ(mouse.clicks.size(), 1u);
        EXPECT_EQ(mouse.clicks[0].window, other.get());
        drain();
    }
    manager.mouse_broadcaster.removelistener(&mouse);
}

// The X window of an SDL window.
Window x11_window_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
    return info.info.x11.window;
}

TEST_F(X11MenuBarTest, UnderAWindowManagerEveryClickThatActivatedAWindowWhileTheProgramWasBusyIsNotItsContents) {
    const WindowManager manager_of_windows(display);
    ASSERT_TRUE(manager_of_windows.running) << "openbox did not start managing windows";
    Recorder mouse;
    manager.mouse_broadcaster.addlistener(&mouse);
    auto other = std::make_unique<VemoSingleWindow>(&program, true, false);
    other->place(620, 80);
    ASSERT_NO_FATAL_FAILURE(give_focus(*window));
    mouse.clicks.clear();
    VemoWindow* const windows[2] = {other.get(), window};
    // During a long load the user clicks into the two windows' contents in turn, many times:
    // the manager gives each the focus on its click. The program reads nothing meanwhile.
    constexpr int clicks = 24;
    for (int i = 0; i < clicks; ++i) {
        SDL_Window* const target = windows[i % 2]->retarget->sdl_window();
        int left = 0, top = 0;
        SDL_GetWindowPosition(target, &left, &top);
        click_at(left + 60, top + VemoLnxMenuBar::bar_height + 60);
        // The user's next click comes once the manager has given this one's window the focus.
        Window focus = 0;
        int revert = 0;
        for (int k = 0; k < 500 && focus != x11_window_of(target); ++k) {
            SDL_Delay(2);
            XGetInputFocus(display, &focus, &revert);
        }
        ASSERT_EQ(focus, x11_window_of(target)) << "click " << i;
    }
    // SDL takes all of it in before the program reads again.
    for (int i = 0;
         i < 500 && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEBUTTONUP, SDL_MOUSEBUTTONUP) < clicks; ++i) {
        SDL_PumpEvents();
        SDL_Delay(2);
    }
    ASSERT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEBUTTONUP, SDL_MOUSEBUTTONUP), clicks);
    for (int i = 0; i < 20 && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0; ++i)
        drain();
    EXPECT_TRUE(window->is_active());
    EXPECT_EQ(mouse.clicks.size(), 0u) << "clicks that activated a window reached its content";
    EXPECT_TRUE(program.heard.empty());
    // The next click is the content's.
    int left = 0, top = 0;
    SDL_GetWindowPosition(window->retarget->sdl_window(), &left, &top);
    click_at(left + 60, top + VemoLnxMenuBar::bar_height + 60);
    passes_until_clicked(mouse);
    ASSERT_EQ(mouse.clicks.size(), 1u);
    EXPECT_EQ(mouse.clicks[0].window, window);
    manager.mouse_broadcaster.removelistener(&mouse);
}

TEST_F(X11MenuBarTest, WithoutAWindowManagerAChoiceInTheBarOfAnInactiveWindowIsThatWindowsCommand) {
    // Two documents, each window under a program object of its own. Nothing manages the
    // windows: the focus the engine asks for arrives only after the menu was put away.
    window->set_menu(document_menus);
    struct Case {
        size_t item;
        VemoLong message;
    };
    for (const Case& c : {Case{0, vrsg_Close}, Case{1, vrsg_Revert}}) {
        SCOPED_TRACE(c.message);
        Program other_program;
        auto* other = new VemoSingleWindow(&other_program, true, false);
        other->place(520, 80);
        other->set_menu(document_menus);
        // The first window is the active one, as the application made it on its focus event.
        ASSERT_NO_FATAL_FAILURE(give_focus(*window));
        window->activated();
        program.heard.clear();

        const VemoLnxMenuBar& bar = *other->retarget->menu_bar_layout();
        int left = 0, top = 0;
        SDL_GetWindowPosition(other->retarget->sdl_window(), &left, &top);
        const VemoRect title = bar.titles()[0].rect;
        click_at(left + (title.left + title.right) / 2, top + (title.top + title.bottom) / 2);
        const VemoRect item = bar.item_rect(0, c.item);
        click_at(left + (item.left + item.right) / 2, top + (item.top + item.bottom) / 2);
        XSync(display, False);
        for (int i = 0; i < 500 && !other->closed && other_program.heard.empty(); ++i) {
            manager.spend_time();
            SDL_Delay(2);
        }
        drain();
        EXPECT_FALSE(window->closed) << "the active window's document was closed";
        EXPECT_EQ(program.heard, std::vector<VemoLong>{});
        EXPECT_EQ(other->closed, c.message == vrsg_Close);
        EXPECT_EQ(other_program.heard,
                  c.message == vrsg_Close ? std::vector<VemoLong>{} : std::vector<VemoLong>{c.message});
        EXPECT_EQ(VemoSupervisor::main_supervisor, other);
        delete other;  // the main supervisor climbs to its program, which goes next
        window->activated();
        window->closed = false;
    }
}

}  // namespace
