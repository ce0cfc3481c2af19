// Buttons: presses and releases through `clicked`, the world's mouse tracking while a push button
// is held, check boxes, radio groups and the canvases of the canvas button.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "Core/VemoTimeCounter.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "World/VemoCanvasButton.h"
#include "World/VemoMouseTrackPick.h"
#include "World/VemoRadioGroup.h"
#include "World/VemoStdButton.h"
#include "WorldFixtures.h"
#include "fakes/MessageRecorder.h"
#include "fakes/ScriptedListener.h"
#include "fakes/VemoFakeInputEngine.h"

namespace {

constexpr VemoLong kClick = 11;
constexpr VemoLong kDown = 22;

// A press or release hitting the button, as the viewport reports it.
void click(VemoElement* button, bool down) {
    VemoPickResult hit;
    hit.kind = 1;
    hit.element = button;
    button->clicked(&hit, down);
}

// One step of the world's mouse tracking: the mouse over `under` (null: over nothing) with the
// mouse button held or not.
void track(VemoWorld& world, VemoElement* under, bool held) {
    VemoMouseTrackPick pick;
    pick.hit = true;
    pick.mouse_button = held;
    if (under != nullptr) {
        pick.nearest.kind = 1;
        pick.nearest.element = under;
    }
    world.broadcaster.broadcast_message(vrsg_MouseTrack, &pick);
}

size_t links_to(const VemoBroadcaster& b, const VemoListener* l) {
    return size_t(std::count(b.listeners.begin(), b.listeners.end(), l));
}

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = world_with_layers(1);
        button = new_linked<VemoCanvasButton>(world.get());
        button->click_message = kClick;
        button->down_message = kDown;
        button->addlistener(&owner);
    }

    std::unique_ptr<VemoWorld> world;
    VemoCanvasButton* button = nullptr;  // owned by the world
    std::vector<VemoLong> log;
    MessageRecorder owner{&log};
};

}  // namespace

TEST_F(ButtonTest, MessagesOfZeroSendNothingButTheStateStillChanges) {
    button->click_message = 0;
    button->down_message = 0;
    click(button, true);
    EXPECT_TRUE(button->selected);
    EXPECT_EQ(links_to(world->broadcaster, button), 1u);
    track(*world, button, true);
    track(*world, button, false);
    EXPECT_FALSE(button->selected);
    EXPECT_EQ(links_to(world->broadcaster, button), 0u);

    button->toggle = true;
    click(button, true);
    EXPECT_TRUE(button->selected);
    EXPECT_TRUE(log.empty());
}

TEST_F(ButtonTest, PushButtonReleasedOutsideSendsOnlyDownMessages) {
    click(button, true);
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown}));
    EXPECT_EQ(owner.last_data, static_cast<VemoElement*>(button));
    track(*world, button, true);
    track(*world, button, true);
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown, kDown, kDown}));
    track(*world, nullptr, true);
    EXPECT_FALSE(button->selected);
    track(*world, nullptr, false);  // released outside
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown, kDown, kDown}));
    EXPECT_FALSE(button->selected);
    EXPECT_TRUE(world->broadcaster.listeners.empty());
    // Tracking no longer reaches it.
    track(*world, button, false);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(ButtonTest, PushButtonMovedOffAndBackResumesAndActsOnReleaseOver) {
    click(button, true);
    track(*world, nullptr, true);
    track(*world, nullptr, true);
    EXPECT_FALSE(button->selected);
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown}));
    track(*world, button, true);
    EXPECT_TRUE(button->selected);
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown, kDown}));
    track(*world, button, false);  // released over the button
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown, kDown, kDown, kClick}));
    EXPECT_FALSE(button->selected);
    EXPECT_TRUE(world->broadcaster.listeners.empty());
}

TEST_F(ButtonTest, TrackOverAnotherElementIsOff) {
    auto* other = new_linked<VemoCanvasButton>(world.get());
    click(button, true);
    track(*world, other, true);
    EXPECT_FALSE(button->selected);
    track(*world, other, false);
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown}));
}

TEST_F(ButtonTest, ReleaseUnlinksTheButtonDuringTheBroadcastWithoutHarm) {
    std::vector<VemoLong> after_log;
    MessageRecorder after(&after_log);
    click(button, true);
    world->broadcaster.addlistener(&after);  // behind the button
    track(*world, button, false);
    // The listener behind the button still heard this broadcast.
    EXPECT_EQ(after_log, (std::vector<VemoLong>{vrsg_MouseTrack}));
    EXPECT_EQ(world->broadcaster.listeners, (std::list<VemoListener*>{&after}));
    EXPECT_TRUE(button->broadcasters.empty());
    track(*world, button, true);
    EXPECT_EQ(after_log.size(), 2u);
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown, kDown, kClick}));
}

// The click's listener raises (caught as the main loop does) or runs a modal loop whose world
// updates track the mouse, released over the button: one press gives one click, and the button
// counts as pressed no more once the click is told.
TEST_F(ButtonTest, OnePressClicksOnceWhateverTheClickListenerDoes) {
    for (const bool raising : {true, false}) {
        SCOPED_TRACE(raising ? "raising" : "modal loop");
        int clicks = 0;
        int depth = 0;
        bool selected_at_click = true;
        ScriptedListener dialog("dialog");
        dialog.on_message = [&](VemoLong message, void*) {
            if (message != kClick) return;
            ++clicks;
            selected_at_click = button->selected;
            if (raising) VEMO_RAISE(vrx_Err_OSError);
            // The dialog's passes update the world: a few of them, the mouse still over the button.
            if (++depth < 4) track(*world, button, false);
            --depth;
        };
        button->addlistener(&dialog);
        click(button, true);
        if (raising) {
            EXPECT_THROW(track(*world, button, false), VemoError);
            track(*world, button, false);  // the next updates
            track(*world, button, false);
        } else {
            track(*world, button, false);
        }
        EXPECT_EQ(clicks, 1);
        EXPECT_FALSE(selected_at_click);
        EXPECT_FALSE(button->selected);
        EXPECT_EQ(links_to(world->broadcaster, button), 0u);
        button->removelistener(&dialog);
    }
}

TEST_F(ButtonTest, PressWhileStillTrackingLinksOnce) {
    click(button, true);
    track(*world, nullptr, true);  // moved off: not selected, still tracking
    click(button, true);
    EXPECT_EQ(links_to(world->broadcaster, button), 1u);
    log.clear();
    track(*world, button, true);
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown}));
}

TEST_F(ButtonTest, PushButtonIgnoresReleaseClicksAndSecondPresses) {
    click(button, false);
    EXPECT_FALSE(button->selected);
    EXPECT_TRUE(world->broadcaster.listeners.empty());
    click(button, true);
    click(button, true);
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown}));
    EXPECT_EQ(links_to(world->broadcaster, button), 1u);
}

TEST_F(ButtonTest, CheckBoxTogglesOnPressesAndIgnoresReleases) {
    button->toggle = true;
    const struct {
        bool down;
        bool selected_after;
        size_t clicks_after;
    } steps[] = {{true, true, 1}, {false, true, 1}, {true, false, 2}, {false, false, 2}, {true, true, 3}};
    for (const auto& s : steps) {
        click(button, s.down);
        EXPECT_EQ(button->selected, s.selected_after);
        EXPECT_EQ(log, std::vector<VemoLong>(s.clicks_after, kClick));
    }
    // A toggle button never follows the mouse.
    EXPECT_TRUE(world->broadcaster.listeners.empty());
}

TEST_F(ButtonTest, ButtonOutsideAWorldIgnoresClicksAndTracks) {
    VemoCanvasButton loose;
    loose.addlistener(&owner);
    loose.down_message = kDown;
    click(&loose, true);
    EXPECT_FALSE(loose.selected);
    VemoMouseTrackPick pick;
    pick.nearest.kind = 1;
    pick.nearest.element = &loose;
    pick.mouse_button = true;
    loose.selected = true;  // as if pressed before it left its world
    loose.listen_to_message(vrsg_MouseTrack, &pick);
    EXPECT_TRUE(loose.selected);
    EXPECT_TRUE(log.empty());

    VemoStdButton std_loose;
    std_loose.toggle = true;
    click(&std_loose, true);
    EXPECT_FALSE(std_loose.selected);
}

namespace {

class RadioTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = world_with_layers(1);
        for (int i = 0; i < 3; ++i) {
            buttons[i] = new_linked<VemoCanvasButton>(world.get());
            buttons[i]->toggle = true;
            buttons[i]->click_message = kClick + i;
            buttons[i]->addlistener(&owner);
            group.add_button(buttons[i]);
        }
    }
    std::vector<bool> states() const {
        return {buttons[0]->selected, buttons[1]->selected, buttons[2]->selected};
    }

    std::unique_ptr<VemoWorld> world;
    VemoCanvasButton* buttons[3] = {};
    VemoRadioGroup group;
    std::vector<VemoLong> log;
    MessageRecorder owner{&log};
};

}  // namespace

TEST_F(RadioTest, ClickingSelectsOneAndDeselectsTheOthers) {
    click(buttons[0], true);
    EXPECT_EQ(states(), (std::vector<bool>{true, false, false}));
    click(buttons[2], true);
    EXPECT_EQ(states(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(log, (std::vector<VemoLong>{kClick, kClick + 2}));
    click(buttons[2], false);
    EXPECT_EQ(states(), (std::vector<bool>{false, false, true}));
}

TEST_F(RadioTest, ClickingTheSelectedButtonSendsNothing) {
    click(buttons[1], true);
    log.clear();
    click(buttons[1], true);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(states(), (std::vector<bool>{false, true, false}));
}

TEST_F(RadioTest, SelectDeselectsTheOthersSilently) {
    click(buttons[0], true);
    log.clear();
    buttons[1]->select();
    EXPECT_EQ(states(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(log.empty());
    buttons[1]->deselect();
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(log.empty());
}

TEST_F(RadioTest, SelectAndDeselectDoNothingToPushButtons) {
    VemoCanvasButton push;
    push.select();
    EXPECT_FALSE(push.selected);
    push.selected = true;
    push.deselect();
    EXPECT_TRUE(push.selected);
}

TEST_F(RadioTest, GroupAlsoLinkedToAPlainBroadcasterDeselectsOnlyItsButtons) {
    VemoBroadcaster plain;
    plain.addlistener(&group);
    click(buttons[0], true);
    click(buttons[1], true);
    EXPECT_EQ(states(), (std::vector<bool>{false, true, false}));
    // The same message from the plain broadcaster reaches the members the same way, sparing
    // the button it names.
    plain.broadcast_message(vrsg_RadioSelected, static_cast<VemoAbstractButton*>(buttons[1]));
    EXPECT_EQ(states(), (std::vector<bool>{false, true, false}));
    plain.broadcast_message(vrsg_RadioSelected, static_cast<VemoAbstractButton*>(buttons[2]));
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(plain.listeners.size(), 1u);
}

TEST_F(RadioTest, RemovedOrDeletedButtonsLeaveTheGroup) {
    group.remove_button(buttons[2]);
    click(buttons[2], true);  // now a check box of its own
    click(buttons[0], true);
    EXPECT_EQ(states(), (std::vector<bool>{true, false, true}));
    delete buttons[1];
    buttons[1] = nullptr;
    EXPECT_EQ(group.broadcasters.size(), 1u);
    click(buttons[0], true);
    EXPECT_TRUE(buttons[0]->selected);
}

namespace {
// A standard or a canvas button linked to the world, as an element and as a button.
std::pair<VemoElement*, VemoAbstractButton*> new_button(VemoWorld* world, bool standard) {
    if (standard) {
        auto* b = new_linked<VemoStdButton>(world);
        return {b, b};
    }
    auto* b = new_linked<VemoCanvasButton>(world);
    return {b, b};
}
}  // namespace

// A listener on the radio broadcast that rebuilds its page deletes the button a program selects:
// select() touches it no more, as a click does not.
TEST(ButtonDeletedByItsOwnerTest, SelectTouchesNoRadioButtonItsBroadcastDeleted) {
    for (const bool standard : {false, true}) {
        SCOPED_TRACE(standard ? "standard" : "canvas");
        auto world = world_with_layers(1);
        VemoElement* element;
        VemoAbstractButton* button;
        std::tie(element, button) = new_button(world.get(), standard);
        button->toggle = true;
        ScriptedListener page("page");
        page.on_message = [&](VemoLong message, void*) {
            if (message == vrsg_RadioSelected) delete std::exchange(element, nullptr);
        };
        button->radio_broadcaster.addlistener(&page);
        button->select();
        EXPECT_EQ(element, nullptr);
        EXPECT_EQ(page.heard, 1);
        EXPECT_TRUE(world->elements.empty());
    }
}

namespace {
// A radio button whose deselection deletes another button.
struct DeletingButton : VemoCanvasButton {
    VemoCanvasButton* victim = nullptr;
    void deselect() override {
        VemoCanvasButton::deselect();
        delete std::exchange(victim, nullptr);
    }
};
}  // namespace

// Two members that each delete the other when deselected: whichever the group reaches first,
// it never reaches the deleted one.
TEST(RadioGroupTest, AButtonDeletedWhileTheGroupDeselectsIsNotReached) {
    VemoRadioGroup group;
    auto* a = new DeletingButton;
    auto* b = new DeletingButton;
    auto* chosen = new VemoCanvasButton;
    a->victim = b;
    b->victim = a;
    for (VemoCanvasButton* button : {static_cast<VemoCanvasButton*>(a), static_cast<VemoCanvasButton*>(b), chosen}) {
        button->toggle = true;
        button->selected = button != chosen;
        group.add_button(button);
    }
    chosen->select();
    EXPECT_TRUE(chosen->selected);
    ASSERT_EQ(group.broadcasters.size(), 2u) << "one of the two went";
    auto* survivor = static_cast<VemoCanvasButton*>(
        static_cast<VemoRadioBroadcaster*>(group.broadcasters.front().broadcaster)->its_button);
    if (survivor == chosen)
        survivor = static_cast<VemoCanvasButton*>(
            static_cast<VemoRadioBroadcaster*>(group.broadcasters.back().broadcaster)->its_button);
    EXPECT_FALSE(survivor->selected);
    static_cast<DeletingButton*>(survivor)->victim = nullptr;
    delete survivor;
    delete chosen;
}

// The clicked radio button itself deleted while the group deselects the others: the click stops
// there.
TEST(RadioGroupTest, ARadioButtonDeletedWhileItsGroupDeselectsIsNotTouched) {
    auto world = world_with_layers(1);
    VemoRadioGroup group;
    auto* deleter = new_linked<DeletingButton>(world.get());
    auto* clicked = new_linked<VemoCanvasButton>(world.get());
    std::vector<VemoLong> log;
    MessageRecorder owner(&log);
    for (VemoCanvasButton* button : {static_cast<VemoCanvasButton*>(deleter), clicked}) {
        button->toggle = true;
        button->click_message = kClick;
        button->addlistener(&owner);
        group.add_button(button);
    }
    deleter->selected = true;
    deleter->victim = clicked;
    click(clicked, true);
    EXPECT_EQ(deleter->victim, nullptr);
    EXPECT_FALSE(deleter->selected);
    EXPECT_TRUE(log.empty());  // the deleted button sent nothing
    EXPECT_EQ(group.broadcasters.size(), 1u);
}

TEST(RadioGroupTest, DeletedGroupLeavesItsButtons) {
    VemoCanvasButton a;
    a.toggle = true;
    {
        VemoRadioGroup group;
        group.add_button(&a);
        EXPECT_EQ(a.radio_broadcaster.listeners.size(), 1u);
    }
    EXPECT_TRUE(a.radio_broadcaster.listeners.empty());
    a.select();
    EXPECT_TRUE(a.selected);
}

TEST_F(ButtonTest, CanvasButtonShowsTheCanvasOfItsStateAndHoldsOneLockEach) {
    VemoCanvas up, down, other;
    button->set_canvas_up(&up);
    button->set_canvas_down(&down);
    EXPECT_EQ(button->canvas, &up);
    EXPECT_EQ(up.db_locked_count, 2);  // the button's and the shown canvas's
    EXPECT_EQ(down.db_locked_count, 1);
    click(button, true);
    EXPECT_EQ(button->canvas, &down);
    track(*world, nullptr, true);
    EXPECT_EQ(button->canvas, &up);
    track(*world, button, false);
    EXPECT_EQ(button->canvas, &up);
    EXPECT_EQ(down.db_locked_count, 1);

    button->set_canvas_up(&other);
    EXPECT_EQ(button->canvas, &other);
    EXPECT_EQ(up.db_locked_count, 0);
    button->set_canvas_down(&other);
    EXPECT_EQ(down.db_locked_count, 0);
    EXPECT_EQ(other.db_locked_count, 3);
    button->set_canvas_down(&other);  // the same again keeps one lock
    EXPECT_EQ(other.db_locked_count, 3);

    button->toggle = true;
    button->select();
    EXPECT_EQ(button->canvas, &other);
    button->set_canvas_down(nullptr);
    EXPECT_EQ(button->canvas, nullptr);
    button->deselect();
    EXPECT_EQ(button->canvas, &other);
    delete button;
    EXPECT_EQ(other.db_locked_count, 0);
}

// An owner may delete a button in answer to its message (a dialog closes on OK): nothing touches
// the button afterwards, and the world's tracking goes on without it.
TEST(ButtonDeletedByItsOwnerTest, NothingTouchesAButtonItsOwnerDeletedOnItsMessage) {
    enum class Path { press, release, toggle };
    for (const bool standard : {false, true}) {
        for (const Path path : {Path::press, Path::release, Path::toggle}) {
            SCOPED_TRACE(testing::Message() << (standard ? "standard" : "canvas") << " button, path " << int(path));
            auto world = world_with_layers(1);
            VemoElement* element;
        VemoAbstractButton* button;
        std::tie(element, button) = new_button(world.get(), standard);
            button->click_message = kClick;
            button->down_message = kDown;
            button->toggle = path == Path::toggle;
            const VemoLong deleting = path == Path::press ? kDown : kClick;
            bool deleted = false;
            ScriptedListener owner("owner");
            owner.on_message = [&](VemoLong message, void*) {
                if (message != deleting || deleted) return;
                deleted = true;
                delete element;
            };
            button->addlistener(&owner);
            click(element, true);
            if (path == Path::release) {
                EXPECT_FALSE(deleted);
                track(*world, element, false);
            }
            ASSERT_TRUE(deleted);
            EXPECT_EQ(links_to(world->broadcaster, element), 0u);
            EXPECT_EQ(owner.last_message, deleting);
            track(*world, nullptr, false);
            EXPECT_TRUE(world->elements.empty());
        }
    }
}

namespace {

VemoULong now_ms = 0;
VemoULong fake_clock() { return now_ms; }

// Answers the world's mouse-track pick as the active viewport would, with `under` as the
// element under the mouse (null: nothing).
struct PickingSupervisor : VemoSupervisor {
    PickingSupervisor() { main_supervisor = this; }
    ~PickingSupervisor() override {
        if (main_supervisor == this) main_supervisor = nullptr;
    }
    void listen_to_message(VemoLong message, void* data) override {
        if (message != vrsg_MouseTrackPick) return;
        auto* pick = static_cast<VemoMouseTrackPick*>(data);
        pick->hit = true;
        if (under != nullptr) {
            pick->nearest.kind = 1;
            pick->nearest.element = under;
        }
    }
    VemoElement* under = nullptr;
};

}  // namespace

TEST(ButtonWorldTest, WorldUpdatesTrackAPressedPushButtonUntilItsRelease) {
    now_ms = 50000;
    VemoTimeCounter::set_millisecs_trap(&fake_clock);
    VemoAnimPeriodical::replace_anim_periocial(nullptr);
    {
        auto world = world_with_layers(1);
        auto* engine = new VemoFakeInputEngine;
        world->set_input_engine(engine);
        PickingSupervisor supervisor;
        auto* button = new_linked<VemoCanvasButton>(world.get());
        button->click_message = kClick;
        button->down_message = kDown;
        std::vector<VemoLong> log;
        MessageRecorder owner(&log);
        button->addlistener(&owner);

        // Mouse held over the button, then off it, then back, then released off it.
        engine->button = true;
        click(button, true);
        const struct {
            VemoElement* under;
            bool held;
            bool selected;
            size_t messages;
        } frames[] = {{button, true, true, 2},
                      {nullptr, true, false, 2},
                      {button, true, true, 3},
                      {nullptr, false, false, 3}};
        for (const auto& f : frames) {
            supervisor.under = f.under;
            engine->button = f.held;
            now_ms += 20;
            world->update_logic();
            EXPECT_EQ(button->selected, f.selected);
            EXPECT_EQ(log, std::vector<VemoLong>(f.messages, kDown));
        }
        EXPECT_TRUE(world->broadcaster.listeners.empty());
        // With no widget listening the world no longer asks for picks.
        supervisor.under = button;
        now_ms += 20;
        world->update_logic();
        EXPECT_EQ(log.size(), 3u);
    }
    VemoAnimPeriodical::replace_anim_periocial(nullptr);
    VemoTimeCounter::set_millisecs_trap(nullptr);
}

namespace {

// As PickingSupervisor, but a world's pick finds `under` only in that element's own world, as
// the viewports of each world would.
struct PerWorldPickingSupervisor : PickingSupervisor {
    void listen_to_message(VemoLong message, void* data) override {
        PickingSupervisor::listen_to_message(message, data);
        auto* pick = static_cast<VemoMouseTrackPick*>(data);
        if (message == vrsg_MouseTrackPick && under != nullptr && under->its_world != pick->world)
            pick->nearest = VemoPickResult{};
    }
};

// How the pressed button gets from the world it was pressed in to the other one.
enum class Leaving { Moved, ParentMoved, UnlinkedThenLinked };

template <class Button>
void press_leave_and_press_again(Leaving leaving) {
    auto first = world_with_layers(1);
    auto second = world_with_layers(1);
    auto* first_mouse = new VemoFakeInputEngine;
    auto* second_mouse = new VemoFakeInputEngine;
    first->set_input_engine(first_mouse);
    second->set_input_engine(second_mouse);
    PerWorldPickingSupervisor supervisor;
    VemoElement* const parent = new_linked<VemoElement>(first.get());
    auto* button = new_linked<Button>(parent);
    button->click_message = kClick;
    button->down_message = kDown;
    std::vector<VemoLong> log;
    MessageRecorder owner(&log);
    button->addlistener(&owner);
    const auto update_both = [&](bool held) {
        first_mouse->button = second_mouse->button = held;
        now_ms += 20;
        first->update_logic();
        now_ms += 20;
        second->update_logic();
    };

    first_mouse->button = second_mouse->button = true;
    click(button, true);
    ASSERT_EQ(links_to(first->broadcaster, button), 1u);
    ASSERT_TRUE(button->selected);
    switch (leaving) {
        case Leaving::Moved:
            button->link(second.get());
            break;
        case Leaving::ParentMoved:
            parent->link(second.get());
            break;
        case Leaving::UnlinkedThenLinked:
            button->unlink();
            EXPECT_EQ(links_to(first->broadcaster, button), 0u);
            button->link(second.get());
            break;
    }
    ASSERT_EQ(button->its_world, second.get());
    // The press ended with the world it was made in: nothing is sent for it, and the first
    // world's mouse reaches the button no more.
    EXPECT_EQ(links_to(first->broadcaster, button), 0u);
    EXPECT_EQ(links_to(second->broadcaster, button), 0u);
    EXPECT_FALSE(button->selected);
    EXPECT_EQ(log, std::vector<VemoLong>{kDown});
    // The mouse released: neither world has the button to track.
    update_both(false);
    EXPECT_EQ(log, std::vector<VemoLong>{kDown});
    EXPECT_EQ(links_to(first->broadcaster, button), 0u);

    // A press in its new world, held over the button, then released over it: both worlds track
    // their mice each frame, and only the new world's tracking speaks of the button.
    supervisor.under = button;
    click(button, true);
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown, kDown}));
    update_both(true);
    EXPECT_TRUE(button->selected);
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown, kDown, kDown}));
    update_both(false);
    EXPECT_EQ(log, (std::vector<VemoLong>{kDown, kDown, kDown, kDown, kClick}));
    EXPECT_FALSE(button->selected);
    EXPECT_EQ(links_to(first->broadcaster, button), 0u);
    EXPECT_EQ(links_to(second->broadcaster, button), 0u);
}

class ButtonLeavingItsWorldTest : public ::testing::TestWithParam<std::tuple<bool, Leaving>> {
protected:
    void SetUp() override {
        now_ms = 50000;
        VemoTimeCounter::set_millisecs_trap(&fake_clock);
        VemoAnimPeriodical::replace_anim_periocial(nullptr);
    }
    void TearDown() override {
        VemoAnimPeriodical::replace_anim_periocial(nullptr);
        VemoTimeCounter::set_millisecs_trap(nullptr);
    }
};

std::string case_name(const ::testing::TestParamInfo<std::tuple<bool, Leaving>>& info) {
    static const char* const ways[] = {"Moved", "ParentMoved", "UnlinkedThenLinked"};
    return std::string(std::get<0>(info.param) ? "Std" : "Canvas") + ways[int(std::get<1>(info.param))];
}

}  // namespace

// A push button pressed in one world and moved into another before its release is pressed
// there no longer: the first world's mouse does not steer it, and it clicks in its new world.
TEST_P(ButtonLeavingItsWorldTest, APushButtonLeavingTheWorldItWasPressedInIsPressedThereNoMore) {
    const auto [standard, leaving] = GetParam();
    if (standard)
        press_leave_and_press_again<VemoStdButton>(leaving);
    else
        press_leave_and_press_again<VemoCanvasButton>(leaving);
}

INSTANTIATE_TEST_SUITE_P(EachButtonEachWay, ButtonLeavingItsWorldTest,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Leaving::Moved, Leaving::ParentMoved,
                                                              Leaving::UnlinkedThenLinked)),
                         case_name);
