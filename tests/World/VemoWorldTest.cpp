// The world: when its elements get their logic update and with how many milliseconds, pausing,
// deletion after update, teardown order, its input engine and mouse tracking.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Application/VemoWindow.h"
#include "Core/VemoMessageIds.h"
#include "Core/VemoSupervisor.h"
#include "Core/VemoTimeCounter.h"
#include "OS/Linux/Engines/VemoEngineFactory.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoMemStream.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "World/VemoMetaElement.h"
#include "World/VemoMouseTrackPick.h"
#include "WorldFixtures.h"
#include "fakes/MessageRecorder.h"
#include "fakes/VemoFakeInputEngine.h"

namespace {

VemoULong now_ms = 0;
VemoULong fake_clock() { return now_ms; }

// Logs each update with its milliseconds and its own death into a shared log, and can act
// during its update.
struct LoggingElement : VemoElement {
    LoggingElement(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    ~LoggingElement() override {
        log->push_back("delete " + name);
        if (on_delete) on_delete();
    }
    void update_logic(float elapsed_ms) override {
        log->push_back("update " + name);
        updates.push_back(elapsed_ms);
        if (on_update) on_update();
    }
    void pause(bool on) override {
        log->push_back((on ? "pause " : "resume ") + name);
        VemoElement::pause(on);
        if (on_pause) on_pause();
    }
    std::vector<std::string>* log;
    std::string name;
    std::vector<float> updates;
    std::function<void()> on_update;
    std::function<void()> on_delete;
    std::function<void()> on_pause;
};

// Records what it sees when it dies.
struct WatchedLayer : VemoLayer {
    ~WatchedLayer() override {
        if (on_delete) on_delete();
    }
    std::function<void()> on_delete;
};

// The top of a chain of command that answers the world's mouse-track pick as a viewport would.
struct TrackingSupervisor : VemoSupervisor {
    TrackingSupervisor() { main_supervisor = this; }
    ~TrackingSupervisor() override {
        if (main_supervisor == this) main_supervisor = nullptr;
    }
    void listen_to_message(VemoLong message, void* data) override {
        heard.push_back(message);
        if (message != vrsg_MouseTrackPick) return;
        auto* pick = static_cast<VemoMouseTrackPick*>(data);
        seen_x = pick->mouse_x;
        seen_y = pick->mouse_y;
        seen_button = pick->mouse_button;
        seen_mode = pick->mode;
        seen_flags = pick->flags;
        seen_results = pick->results.size();
        seen_hit = pick->hit;
        pick->hit = answer_hit;
    }
    std::vector<VemoLong> heard;
    bool answer_hit = true;
    int16_t seen_x = 0, seen_y = 0;
    bool seen_button = false;
    int32_t seen_mode = -1;
    uint16_t seen_flags = 0xFFFF;
    size_t seen_results = 99;
    bool seen_hit = true;
};

// Reads the mouse fields of the pick the world broadcasts.
struct TrackListener : VemoListener {
    void listen_to_message(VemoLong message, void* data) override {
        heard.push_back(message);
        auto* pick = static_cast<VemoMouseTrackPick*>(data);
        x = pick->mouse_x;
        y = pick->mouse_y;
        button = pick->mouse_button;
    }
    std::vector<VemoLong> heard;
    int16_t x = 0, y = 0;
    bool button = false;
};

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        now_ms = 10000;
        VemoTimeCounter::set_millisecs_trap(&fake_clock);
        VemoAnimPeriodical::replace_anim_periocial(nullptr);
        VemoSupervisor::main_supervisor = nullptr;
    }
    void TearDown() override {
        VemoAnimPeriodical::replace_anim_periocial(nullptr);
        VemoTimeCounter::set_millisecs_trap(nullptr);
        VemoSupervisor::main_supervisor = nullptr;
    }

    LoggingElement* element(VemoElementContainer* c, const std::string& name) {
        auto* e = new LoggingElement(&log, name);
        e->link(c);
        return e;
    }

    // a, b with the sub-elements b1 and b2, then c, at the top of the world.
    std::map<std::string, LoggingElement*> scene_of_five(VemoWorld* world) {
        std::map<std::string, LoggingElement*> named;
        for (const char* name : {"a", "b", "c"}) named[name] = element(world, name);
        for (const char* name : {"b1", "b2"}) named[name] = element(named["b"], name);
        return named;
    }

    std::vector<std::string> log;
};

// ---- rate of updates ----

TEST_F(WorldTest, UpdatesPassTheMillisecondsSinceThePreviousOneWithinFloorAndCeiling) {
    // Steps of the clock before each update, and what every element hears then (-1: no update).
    struct Step {
        VemoULong advance;
        float expected;
    };
    const std::vector<Step> steps = {
        {0, 0.0f},       // the first update reports 0
        {2000, 500.0f},  // 2 s later: the ceiling
        {30, 30.0f},
        {0, -1.0f},  // under the floor of 1 ms: not due
        {1, 1.0f},
        {499, 499.0f},
        {501, 500.0f},
    };
    auto world = world_with_layers(1);
    LoggingElement* top = element(world.get(), "top");
    LoggingElement* sub = element(top, "sub");
    std::vector<float> expected;
    for (const Step& step : steps) {
        now_ms += step.advance;
        world->update_logic();
        if (step.expected >= 0.0f) expected.push_back(step.expected);
    }
    EXPECT_EQ(top->updates, expected);
    EXPECT_EQ(sub->updates, expected);
    EXPECT_FALSE(world->rate_manager.locked);  // released after every update
}

TEST_F(WorldTest, TimeSpentInsideAnUpdateCountsTowardsTheNext) {
    auto world = world_with_layers(1);
    LoggingElement* e = element(world.get(), "e");
    e->on_update = [] { now_ms += 25; };  // a slow update
    world->update_logic();
    now_ms += 15;
    world->update_logic();
    // Measured from the start of the first update, not from its end.
    EXPECT_EQ(e->updates, (std::vector<float>{0.0f, 40.0f}));
}

TEST_F(WorldTest, AnUpdateThatThrowsStillReleasesTheStopwatch) {
    auto world = world_with_layers(1);
    LoggingElement* e = element(world.get(), "e");
    world->update_logic();
    now_ms += 50;
    e->on_update = [] { VEMO_RAISE(vrx_Err_BadFormat); };
    EXPECT_THROW(world->update_logic(), VemoError);
    EXPECT_FALSE(world->rate_manager.locked);
    e->on_update = nullptr;
    now_ms += 20;
    world->update_logic();
    EXPECT_EQ(e->updates, (std::vector<float>{0.0f, 50.0f, 20.0f}));
}

TEST_F(WorldTest, TheFrameClockDrivesTheUpdate) {
    auto world = world_with_layers(1);
    LoggingElement* e = element(world.get(), "e");
    VemoAnimPeriodical* clock = VemoAnimPeriodical::get_anim_periocial();
    EXPECT_EQ(clock->update_broadcaster.listeners, (std::list<VemoListener*>{world.get()}));
    clock->spend_time();
    now_ms += 40;
    clock->spend_time();
    EXPECT_EQ(e->updates, (std::vector<float>{0.0f, 40.0f}));
    world.reset();
    EXPECT_TRUE(VemoAnimPeriodical::get_anim_periocial()->update_broadcaster.listeners.empty());
}

TEST_F(WorldTest, APausedWorldDoesNotUpdateAndTheTimePausedNeverReachesTheElements) {
    auto world = world_with_layers(1);
    LoggingElement* e = element(world.get(), "e");
    world->update_logic();
    now_ms += 100;
    world->pause(true);
    EXPECT_EQ(world->pause_count, 1);
    now_ms += 5000;
    world->update_logic();
    EXPECT_EQ(e->updates, (std::vector<float>{0.0f}));
    world->pause(false);
    EXPECT_EQ(world->pause_count, 0);
    now_ms += 300;  // time between resume and the next update is not counted either
    world->update_logic();
    now_ms += 20;
    world->update_logic();
    EXPECT_EQ(e->updates, (std::vector<float>{0.0f, 0.0f, 20.0f}));
}

TEST_F(WorldTest, PauseNestsAndReachesEveryElementOnlyAtTheOuterTransitions) {
    auto world = world_with_layers(1);
    LoggingElement* a = element(world.get(), "a");
    LoggingElement* a1 = element(a, "a1");
    LoggingElement* a11 = element(a1, "a11");
    LoggingElement* b = element(world.get(), "b");
    const std::vector<VemoElement*> all = {a, a1, a11, b};
    auto counts = [&] {
        std::vector<VemoLong> c;
        for (VemoElement* e : all) c.push_back(e->pause_count);
        return c;
    };
    world->pause(true);
    world->pause(true);
    EXPECT_EQ(world->pause_count, 2);
    EXPECT_EQ(counts(), (std::vector<VemoLong>{1, 1, 1, 1}));
    world->pause(false);
    world->update_logic();
    EXPECT_TRUE(a->updates.empty());  // still paused once
    EXPECT_EQ(counts(), (std::vector<VemoLong>{1, 1, 1, 1}));
    world->pause(false);
    EXPECT_EQ(counts(), (std::vector<VemoLong>{0, 0, 0, 0}));
    world->update_logic();
    EXPECT_EQ(a11->updates, (std::vector<float>{0.0f}));
    EXPECT_EQ(b->updates, (std::vector<float>{0.0f}));
}

// An element's pause or resume may delete or move elements, or delete the world, as a listener
// that rebuilds the scene does: the walk goes on with the elements still in the world, each
// paused or resumed once, and touches nothing of a deleted world.
TEST_F(WorldTest, APauseThatDeletesOrMovesElementsReachesEachElementStillThereOnce) {
    struct Case {
        const char* name;
        std::function<void(std::map<std::string, LoggingElement*>&, std::unique_ptr<VemoWorld>&)> act;  // at b1
        std::vector<const char*> reached;
    };
    const Case cases[] = {
        {"it deletes itself", [](auto& e, auto&) { delete e["b1"]; }, {"a", "b", "b1", "b2", "c"}},
        {"it deletes the element after it", [](auto& e, auto&) { delete e["b2"]; }, {"a", "b", "b1", "c"}},
        {"it deletes its parent", [](auto& e, auto&) { delete e["b"]; }, {"a", "b", "b1", "c"}},
        {"it moves itself to the top of the world", [](auto& e, auto&) { e["b1"]->link(e["a"]->its_world); },
         {"a", "b", "b1", "b2", "c"}},
        {"it moves the element after it to the top of the world",
         [](auto& e, auto&) { e["b2"]->link(e["a"]->its_world); }, {"a", "b", "b1", "c", "b2"}},
        {"it puts itself first in its list", [](auto& e, auto&) { e["b1"]->setPositionInContainer(0); },
         {"a", "b", "b1", "b2", "c"}},
        {"it deletes the world", [](auto&, auto& world) { world.reset(); }, {"a", "b", "b1"}},
    };
    for (const bool on : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(on ? "pause: " : "resume: ") + c.name);
            auto world = world_with_layers(1);
            std::map<std::string, LoggingElement*> named = scene_of_five(world.get());
            for (auto& [name, e] : named) e->on_delete = [&named, name = name] { named.erase(name); };
            if (!on) world->pause(true);
            log.clear();
            bool acted = false;
            named["b1"]->on_pause = [&] {
                if (acted) return;
                acted = true;
                c.act(named, world);
            };
            world->pause(on);
            std::vector<std::string> reached;
            for (const std::string& entry : log)
                if (entry.rfind(on ? "pause " : "resume ", 0) == 0) reached.push_back(entry.substr(entry.find(' ') + 1));
            EXPECT_EQ(reached, std::vector<std::string>(c.reached.begin(), c.reached.end()));
            if (world != nullptr) {
                EXPECT_EQ(world->pause_count, on ? 1 : 0);
                for (auto& [name, e] : named) EXPECT_EQ(e->pause_count, on ? 1 : 0) << name;
            }
            for (auto& [name, e] : named) e->on_delete = nullptr;
        }
    }
}

// ---- updating the tree ----

TEST_F(WorldTest, ElementsUpdateInListOrderParentsBeforeTheirSubElements) {
    auto world = world_with_layers(1);
    LoggingElement* a = element(world.get(), "a");
    element(a, "a1");
    element(element(a, "a2"), "a21");
    element(world.get(), "b");
    world->update_logic();
    EXPECT_EQ(log, (std::vector<std::string>{"update a", "update a1", "update a2", "update a21", "update b"}));
}

TEST_F(WorldTest, AnElementFlaggedForDeletionGetsOneUpdateAndGoesWithItsSubTree) {
    auto world = world_with_layers(1);
    element(world.get(), "a");
    LoggingElement* doomed = element(world.get(), "doomed");
    element(element(doomed, "sub"), "subsub");
    element(world.get(), "c");
    doomed->element_flags |= vrx_Element_DeleteAfterUpdate;
    world->update_logic();
    EXPECT_EQ(log, (std::vector<std::string>{"update a", "update doomed", "delete doomed", "delete sub",
                                             "delete subsub", "update c"}));
    ASSERT_EQ(world->elements.size(), 2u);
    EXPECT_EQ(world->get_layer_at(0)->elements.size(), 2u);  // it left its layer too
}

// An instance that shows the element deleted after its update forgets it, and later updates
// and its own deletion leave the element alone.
TEST_F(WorldTest, AnElementDeletedAfterItsUpdateIsForgottenByItsInstances) {
    auto world = world_with_layers(1);
    LoggingElement* doomed = element(world.get(), "doomed");
    auto* instance = new_linked<VemoMetaElement>(world.get());
    instance->set_element(doomed);
    doomed->element_flags |= vrx_Element_DeleteAfterUpdate;
    world->update_logic();
    EXPECT_EQ(log, (std::vector<std::string>{"update doomed", "delete doomed"}));
    EXPECT_EQ(instance->element, nullptr);
    now_ms += 100;
    world->update_logic();
    EXPECT_EQ(world->elements.size(), 1u);
}

// A stored element linked into a world is held by the world: a purge leaves it where it is
// drawn, and once it leaves the world it may go.
TEST_F(WorldTest, AStoredElementInAWorldIsHeldByIt) {
    VemoDataBase::register_object(VemoElement::chunk_type_id, &VemoElement::db_builder, 10);
    VemoMemStream mem;
    VemoDataBase db(&mem);
    auto world = world_with_layers(1);
    auto* e = dynamic_cast<VemoElement*>(db.get_object(VemoElement::chunk_type_id, 1));
    ASSERT_NE(e, nullptr);
    e->link(world.get());
    e->db_unlock();
    EXPECT_EQ(e->db_locked_count, 1);
    db.purge_objects(0);
    ASSERT_TRUE(db.object_loaded(VemoElement::chunk_type_id, 1));
    EXPECT_EQ(list_of(world->elements), std::vector<VemoElement*>{e});
    // Moved under another element of the world, it stays held once.
    auto* parent = new_linked<VemoElement>(world.get());
    e->link(parent);
    EXPECT_EQ(e->db_locked_count, 1);
    e->unlink();
    EXPECT_EQ(e->db_locked_count, 0);
    db.purge_objects(0);
    EXPECT_FALSE(db.object_loaded(VemoElement::chunk_type_id, 1));
    EXPECT_EQ(list_of(world->elements), std::vector<VemoElement*>{parent});
    // The world may still delete a stored element it holds.
    auto* again = dynamic_cast<VemoElement*>(db.get_object(VemoElement::chunk_type_id, 1));
    ASSERT_NE(again, nullptr);
    again->link(world.get());
    again->db_unlock();
    world.reset();
    EXPECT_FALSE(db.object_loaded(VemoElement::chunk_type_id, 1));
}

// A stored element in a world whose chunk is deleted stays the world's: it leaves the world and
// joins another without being freed under the call, and the world that holds it last deletes it.
TEST_F(WorldTest, AnElementWhoseChunkIsDeletedStaysTheWorlds) {
    VemoDataBase::register_object(VemoElement::chunk_type_id, &VemoElement::db_builder, 10);
    VemoMemStream mem;
    VemoDataBase db(&mem);
    auto world = world_with_layers(1);
    auto other = world_with_layers(1);
    auto* e = dynamic_cast<VemoElement*>(db.get_object(VemoElement::chunk_type_id, 1));
    ASSERT_NE(e, nullptr);
    e->link(world.get());
    e->db_unlock();
    db.delete_chunk(VemoElement::chunk_type_id, 1);
    EXPECT_EQ(e->database, nullptr);
    EXPECT_EQ(list_of(world->elements), std::vector<VemoElement*>{e});
    e->unlink();
    EXPECT_TRUE(world->elements.empty());
    e->link(other.get());
    EXPECT_EQ(list_of(other->elements), std::vector<VemoElement*>{e});
    other.reset();
}

TEST_F(WorldTest, AnElementMayFlagItselfForDeletionDuringItsUpdate) {
    auto world = world_with_layers(1);
    LoggingElement* parent = element(world.get(), "parent");
    LoggingElement* last = element(parent, "last");  // the last entry of its list
    last->on_update = [last] { last->element_flags |= vrx_Element_DeleteAfterUpdate; };
    element(world.get(), "after");
    world->update_logic();
    now_ms += 10;
    world->update_logic();
    EXPECT_EQ(log, (std::vector<std::string>{"update parent", "update last", "delete last", "update after",
                                             "update parent", "update after"}));
    EXPECT_TRUE(parent->elements.empty());
}

// An update may delete elements, as a listener that rebuilds the scene does: the walk reaches no
// deleted element and goes on with the ones that remain.
TEST_F(WorldTest, AnUpdateThatDeletesElementsReachesNoDeletedOne) {
    struct Case {
        const char* deleter;
        std::vector<const char*> victims;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"b1", {"b1"}, {"update a", "update b", "update b1", "delete b1", "update b2", "update c"}},
        {"b1", {"b2"}, {"update a", "update b", "update b1", "delete b2", "update c"}},
        {"b1", {"b"}, {"update a", "update b", "update b1", "delete b", "delete b1", "delete b2", "update c"}},
        {"a", {"b"}, {"update a", "delete b", "delete b1", "delete b2", "update c"}},
        {"b2", {"c"}, {"update a", "update b", "update b1", "update b2", "delete c"}},
        {"b", {"b1", "b"}, {"update a", "update b", "delete b1", "delete b", "delete b2", "update c"}},
        // The updated element and the one after it: the walk goes on with what is left.
        {"a", {"a", "b"}, {"update a", "delete a", "delete b", "delete b1", "delete b2", "update c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.deleter) + " deletes " + c.victims.front());
        log.clear();
        auto world = world_with_layers(1);
        std::map<std::string, LoggingElement*> named = scene_of_five(world.get());
        for (auto& [name, e] : named) e->on_delete = [&named, name = name] { named.erase(name); };
        named[c.deleter]->on_update = [&] {
            // The deleter may go first, and this function with it: only locals from here on.
            const std::vector<const char*>& victims = c.victims;
            std::map<std::string, LoggingElement*>& alive = named;
            for (const char* victim : victims)
                if (alive.count(victim) != 0) delete alive[victim];
        };
        world->update_logic();
        EXPECT_EQ(log, c.log);
        if (named.count(c.deleter) != 0) named[c.deleter]->on_update = nullptr;
        log.clear();
        now_ms += 10;
        world->update_logic();
        std::vector<std::string> again;
        for (const char* name : {"a", "b", "b1", "b2", "c"})
            if (named.count(name) != 0) again.push_back(std::string("update ") + name);
        EXPECT_EQ(log, again);
        for (auto& [name, e] : named) e->on_delete = nullptr;
    }
}

// An update may move the updated element or another one, as a listener that rebuilds the scene
// does: the walk reads no freed list entry and updates every element once.
TEST_F(WorldTest, AnUpdateThatMovesElementsUpdatesEachOnceAndReadsNoFreedEntry) {
    struct Case {
        const char* name;
        std::function<void(std::map<std::string, LoggingElement*>&)> move;  // during b1's update
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"it puts itself first in its list",
         [](auto& e) { e["b1"]->setPositionInContainer(0); },
         {"update a", "update b", "update b1", "update b2", "update c"}},
        {"it moves itself under another parent",
         [](auto& e) { e["b1"]->link(e["c"]); },
         {"update a", "update b", "update b1", "update b2", "update c"}},
        {"it moves itself to the top of the world",
         [](auto& e) { e["b1"]->link(e["a"]->its_world); },
         {"update a", "update b", "update b1", "update b2", "update c"}},
        {"it moves the element after it under another parent and goes after its update",
         [](auto& e) {
             e["b2"]->link(e["a"]);
             e["b1"]->element_flags |= vrx_Element_DeleteAfterUpdate;
         },
         {"update a", "update b", "update b1", "delete b1", "update c"}},
        {"it puts the element after it first and goes after its update",
         [](auto& e) {
             e["b2"]->setPositionInContainer(0);
             e["b1"]->element_flags |= vrx_Element_DeleteAfterUpdate;
         },
         {"update a", "update b", "update b1", "delete b1", "update b2", "update c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto world = world_with_layers(1);
        std::map<std::string, LoggingElement*> named = scene_of_five(world.get());
        bool moved = false;
        named["b1"]->on_update = [&] {
            if (moved) return;
            moved = true;
            c.move(named);
        };
        world->update_logic();
        EXPECT_EQ(log, c.log);
    }
}

// A modal loop run from an update updates the world again within the update. The element that
// moves during the inner update to a place the outer walk has still to reach got its outer
// update already and gets no second one; the elements the outer walk had not reached yet still
// get theirs, and the next update reaches every element once in the new order.
TEST_F(WorldTest, AnElementMovedDuringAnUpdateRunFromAnotherGetsOneUpdateInEachPass) {
    auto world = world_with_layers(1);
    std::map<std::string, LoggingElement*> named = scene_of_five(world.get());
    world->update_logic();  // the first update, of 0 ms, would refuse the one within it
    log.clear();
    now_ms += 20;
    int b_updates = 0;
    named["b"]->on_update = [&] {
        if (++b_updates != 1) return;
        log.push_back("inner pass");
        now_ms += 20;
        world->update_logic();  // a pass of the modal loop
        log.push_back("outer pass goes on");
    };
    int a_updates = 0;
    named["a"]->on_update = [&] {
        if (++a_updates == 2) named["a"]->link(world.get());  // to the end of the world's elements
    };
    world->update_logic();
    // The inner walk goes on after a, now last; the outer one after b.
    EXPECT_EQ(log, (std::vector<std::string>{"update a", "update b", "inner pass", "update a", "outer pass goes on",
                                             "update b1", "update b2", "update c"}));
    log.clear();
    now_ms += 20;
    world->update_logic();
    EXPECT_EQ(log, (std::vector<std::string>{"update b", "update b1", "update b2", "update c", "update a"}));
}

// Program code in an update may run a modal loop whose passes update the world again (frames of
// the clock, or the world's own update): each of those is a pass of its own, and the pass around
// them gives no element a second update, neither one it updated before the loop (reached again
// when the walk starts its list over) nor one the loop's passes have brought up to date since it
// began.
TEST_F(WorldTest, PassesRunWithinAnUpdateLeaveNoElementASecondUpdateOfThePassAroundThem) {
    struct Case {
        const char* name;
        bool by_clock;  // the loop runs two frames of the clock, or else updates the world once
        bool restart;   // then b goes after its update with the element after it
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"the walk starts over after b went with the one after it", false, true,
         {"update a", "update b", "update a", "update b", "update c", "delete c", "delete b"}},
        {"the same with frames of the clock", true, true,
         {"update a", "update b", "update a", "update b", "update c", "update a", "update b", "update c",
          "delete c", "delete b"}},
        {"the walk goes on after b", false, false, {"update a", "update b", "update a", "update b", "update c"}},
        {"the walk goes on after b, frames of the clock", true, false,
         {"update a", "update b", "update a", "update b", "update c", "update a", "update b", "update c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        VemoAnimPeriodical::replace_anim_periocial(nullptr);
        auto world = world_with_layers(1);
        LoggingElement* a = element(world.get(), "a");
        LoggingElement* b = element(world.get(), "b");
        LoggingElement* after_b = element(world.get(), "c");
        world->update_logic();  // the first pass: the next ones have time to pass on
        log.clear();
        now_ms += 40;
        bool looped = false;
        b->on_update = [&] {
            if (std::exchange(looped, true)) return;
            if (c.by_clock) {
                VemoAnimPeriodical* const clock = VemoAnimPeriodical::get_anim_periocial();
                for (int frame = 0; frame < 2; ++frame) {
                    now_ms += 50;
                    clock->spend_time();
                }
            } else {
                world->update_logic();
            }
            if (c.restart) {
                delete after_b;
                b->element_flags |= vrx_Element_DeleteAfterUpdate;
            }
        };
        world->update_logic();
        EXPECT_EQ(log, c.log);
        // The next pass updates every element left once more.
        log.clear();
        now_ms += 40;
        world->update_logic();
        std::vector<std::string> next{"update a"};
        if (!c.restart) next.insert(next.end(), {"update b", "update c"});
        EXPECT_EQ(log, next);
        EXPECT_EQ(a->updates.size(), (c.by_clock ? 4u : 3u) + 1u);
    }
}

// A world deleted by what its update calls is not touched again: an element's update, or a push
// button's click reached through the world's mouse tracking (an in-world dialog's Close).
TEST_F(WorldTest, AWorldDeletedDuringItsOwnUpdateIsNotTouchedAgain) {
    {
        auto* world = world_with_layers(1).release();
        LoggingElement* closer = element(world, "closer");
        closer->on_update = [world] { delete world; };
        TrackListener widget;
        world->broadcaster.addlistener(&widget);  // mouse tracking is due
        world->update_logic();
        EXPECT_EQ(log, (std::vector<std::string>{"update closer", "delete closer"}));
    }
    {
        // A sub-element whose update moves its parent to another world, then deletes its own:
        // the walk does not go on down the sub-element's tree in the deleted world.
        log.clear();
        auto* world = world_with_layers(1).release();
        auto other = world_with_layers(1);
        LoggingElement* parent = element(world, "parent");
        LoggingElement* mover = element(parent, "mover");
        element(mover, "below");
        bool moved = false;
        mover->on_update = [&] {
            if (std::exchange(moved, true)) return;
            parent->link(other.get());
            delete world;
        };
        world->update_logic();
        EXPECT_EQ(log, (std::vector<std::string>{"update parent", "update mover"}));
        EXPECT_EQ(list_of(other->elements), std::vector<VemoElement*>{parent});
    }
    {
        log.clear();
        auto* world = world_with_layers(1).release();
        auto* engine = new VemoFakeInputEngine;
        world->set_input_engine(engine);
        TrackingSupervisor supervisor;
        struct Closer : VemoListener {
            void listen_to_message(VemoLong, void*) override { delete world; }
            VemoWorld* world;
        } closer;
        closer.world = world;
        world->broadcaster.addlistener(&closer);
        world->update_logic();  // the tracked release deletes the world
        EXPECT_TRUE(closer.broadcasters.empty());
    }
}

TEST_F(WorldTest, ElementsAddedDuringAnUpdateAreKept) {
    auto world = world_with_layers(1);
    LoggingElement* spawner = element(world.get(), "spawner");
    bool spawned = false;
    spawner->on_update = [&] {
        if (spawned) return;
        spawned = true;
        element(world.get(), "new");
    };
    world->update_logic();
    EXPECT_EQ(world->elements.size(), 2u);
    EXPECT_EQ(world->get_layer_at(0)->elements.back(), world->elements.back());
}

// ---- teardown ----

TEST_F(WorldTest, DeletingTheWorldDeletesItsLayersBeforeItsElements) {
    auto world = std::make_unique<VemoWorld>();
    auto* first = new WatchedLayer;
    first->link(world.get());
    auto* second = new WatchedLayer;
    second->link(world.get());
    LoggingElement* a = element(world.get(), "a");
    element(a, "a1");
    element(world.get(), "b")->link_layer(first);
    VemoWorld* w = world.get();
    size_t elements_alive_at_first = 0, elements_alive_at_second = 0;
    first->on_delete = [&] {
        log.push_back("delete layer 1");
        elements_alive_at_first = w->elements.size();
    };
    second->on_delete = [&] {
        log.push_back("delete layer 2");
        elements_alive_at_second = w->elements.size();
    };
    bool element_saw_layers = true;
    a->on_delete = [&] { element_saw_layers = a->its_layer != nullptr || !w->layers.empty(); };
    world.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"delete layer 1", "delete layer 2", "delete a", "delete a1", "delete b"}));
    EXPECT_EQ(elements_alive_at_first, 2u);
    EXPECT_EQ(elements_alive_at_second, 2u);
    EXPECT_FALSE(element_saw_layers);
}

// Program code told of the end of a layer or an element of a world being deleted runs a frame
// of the clock (a modal loop): what is left of that world is updated no more.
TEST_F(WorldTest, AWorldOnItsWayOutIsUpdatedNoMore) {
    for (const bool from_layer : {true, false}) {
        SCOPED_TRACE(from_layer ? "a layer's end" : "an element's end");
        log.clear();
        auto world = std::make_unique<VemoWorld>();
        auto* layer = new WatchedLayer;
        layer->link(world.get());
        LoggingElement* a = element(world.get(), "a");
        element(world.get(), "b");
        VemoAnimPeriodical* const clock = VemoAnimPeriodical::get_anim_periocial();
        const auto frame = [&] {
            log.push_back("frame");
            now_ms += 40;
            clock->spend_time();
        };
        if (from_layer)
            layer->on_delete = frame;
        else
            a->on_delete = frame;
        world.reset();
        using Log = std::vector<std::string>;
        EXPECT_EQ(log, (from_layer ? Log{"frame", "delete a", "delete b"} : Log{"delete a", "frame", "delete b"}));
        EXPECT_TRUE(clock->update_broadcaster.listeners.empty());
    }
}

// Program code told of the end of one element of a world or of a parent being deleted reaches the
// owner through an element still waiting for its turn, as a program reaches the world or the
// parent of what it was told about, and deletes it: the waiting element names no owner on its way
// out, so nothing is deleted a second time and the teardown goes on.
TEST_F(WorldTest, ProgramCodeToldOfAnElementsEndCannotReachItsOwnerOnItsWayOut) {
    for (const bool parent : {false, true}) {
        SCOPED_TRACE(parent ? "a parent" : "a world");
        log.clear();
        auto world = std::make_unique<VemoWorld>();
        LoggingElement* const p = parent ? element(world.get(), "p") : nullptr;
        VemoElementContainer* const owner = parent ? static_cast<VemoElementContainer*>(p) : world.get();
        LoggingElement* const a = element(owner, "a");
        LoggingElement* const b = element(owner, "b");
        element(b, "b1");
        VemoWorld* seen_world = world.get();
        VemoElement* seen_parent = p;
        a->on_delete = [&] {
            seen_world = b->its_world;
            seen_parent = b->its_superelement;
            if (b->its_superelement != nullptr)
                delete b->its_superelement;
            else
                delete b->its_world;
        };
        if (parent) {
            delete p;
            EXPECT_EQ(log, (std::vector<std::string>{"delete p", "delete a", "delete b", "delete b1"}));
            EXPECT_TRUE(world->elements.empty());
        } else {
            world.reset();
            EXPECT_EQ(log, (std::vector<std::string>{"delete a", "delete b", "delete b1"}));
        }
        EXPECT_EQ(seen_world, nullptr);
        EXPECT_EQ(seen_parent, nullptr);
    }
}

// Elements still waiting in the list of an owner on its way out, which name it no more, are
// taken out of that list all the same: one deleted by program code leaves it, one moved to another
// world lives on there, and one unlinked is left to the program, linked nowhere.
TEST_F(WorldTest, AnElementTakenOutOfAnOwnerOnItsWayOutLeavesItsList) {
    for (const bool parent : {false, true}) {
        SCOPED_TRACE(parent ? "a parent" : "a world");
        log.clear();
        auto world = std::make_unique<VemoWorld>();
        auto other = std::make_unique<VemoWorld>();
        LoggingElement* const p = parent ? element(world.get(), "p") : nullptr;
        VemoElementContainer* const owner = parent ? static_cast<VemoElementContainer*>(p) : world.get();
        LoggingElement* const a = element(owner, "a");
        LoggingElement* const b = element(owner, "b");
        LoggingElement* const c = element(owner, "c");
        LoggingElement* const d = element(owner, "d");
        std::vector<size_t> waiting;
        a->on_delete = [&] {
            waiting.push_back(owner->elements.size());
            delete b;
            waiting.push_back(owner->elements.size());
            c->link(other.get());
            waiting.push_back(owner->elements.size());
            d->unlink();
            waiting.push_back(owner->elements.size());
        };
        if (parent)
            delete p;
        else
            world.reset();
        EXPECT_EQ(waiting, (std::vector<size_t>{3, 2, 1, 0}));
        EXPECT_EQ(list_of(other->elements), (std::vector<VemoElement*>{c}));
        EXPECT_EQ(c->its_world, other.get());
        EXPECT_EQ(c->its_superelement, nullptr);
        EXPECT_EQ(d->container_list, nullptr);
        EXPECT_EQ(d->its_world, nullptr);
        delete d;
        other.reset();
        EXPECT_EQ(log, (parent ? std::vector<std::string>{"delete p", "delete a", "delete b", "delete d", "delete c"}
                               : std::vector<std::string>{"delete a", "delete b", "delete d", "delete c"}));
    }
}

// ---- the input engine ----

TEST_F(WorldTest, WithoutAWindowThereIsNoInputEngineAndNothingIsMade) {
    ASSERT_TRUE(VemoWindow::window_list.empty());
    VemoEngineFactory* const factory_before = VemoEngineFactory::factory;
    VemoWorld world;
    EXPECT_EQ(world.get_input_engine(), nullptr);
    EXPECT_EQ(world.input_engine, nullptr);
    EXPECT_EQ(VemoEngineFactory::factory, factory_before);  // the factory was not even made
}

TEST_F(WorldTest, TheInputEngineIsMadeForTheFirstWindowOnceAWindowExists) {
    VemoWorld world;
    EXPECT_EQ(world.get_input_engine(), nullptr);
    auto* window = new VemoWindow(nullptr);
    VemoInputEngine* engine = world.get_input_engine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->engine_id, vrx_Engine_Platform);
    EXPECT_EQ(engine->master_window, window);
    EXPECT_EQ(world.get_input_engine(), engine);  // made once
    EXPECT_EQ(engine->listeners, (std::list<VemoListener*>{&world}));
    // The window deletes the engines built for it; the world hears it and forgets its engine.
    delete window;
    EXPECT_EQ(world.input_engine, nullptr);
}

TEST_F(WorldTest, SetInputEngineOwnsTheEngineAndHearsItsDeletion) {
    bool first_died = false, second_died = false;
    auto world = std::make_unique<VemoWorld>();
    auto* first = new VemoFakeInputEngine(&first_died);
    world->set_input_engine(first);
    EXPECT_EQ(world->input_engine, first);
    EXPECT_EQ(first->listeners, (std::list<VemoListener*>{world.get()}));

    world->set_input_engine(first);  // the same engine: kept, not linked twice
    EXPECT_FALSE(first_died);
    EXPECT_EQ(first->listeners.size(), 1u);

    auto* second = new VemoFakeInputEngine(&second_died);
    world->set_input_engine(second);  // the old one goes
    EXPECT_TRUE(first_died);
    EXPECT_EQ(world->input_engine, second);

    delete second;  // the program deletes the engine itself: nothing dangles
    EXPECT_EQ(world->input_engine, nullptr);
    EXPECT_EQ(world->get_input_engine(), nullptr);

    auto* third = new VemoFakeInputEngine;
    world->set_input_engine(third);
    bool third_died = false;
    third->died = &third_died;
    world.reset();  // the world deletes what it owns
    EXPECT_TRUE(third_died);
}

// A listener of the engine's deletion that hears it before the world and deletes the world: the
// world must not delete the engine that is already on its way out.
TEST_F(WorldTest, AWorldDeletedWhileItsInputEngineAnnouncesItsEndLeavesTheEngineAlone) {
    int deaths = 0;
    struct Counter : VemoFakeInputEngine {
        explicit Counter(int& deaths) : deaths(deaths) {}
        ~Counter() override { ++deaths; }
        int& deaths;
    };
    auto* engine = new Counter(deaths);
    struct WorldCloser : VemoListener {
        void listen_to_message(VemoLong message, void*) override {
            if (message == vrsg_EngineDeleted) delete std::exchange(world, nullptr);
        }
        VemoWorld* world = nullptr;
    } closer;
    engine->addlistener(&closer);  // heard before the world
    closer.world = new VemoWorld;
    closer.world->set_input_engine(engine);
    delete engine;
    EXPECT_EQ(closer.world, nullptr);
    EXPECT_EQ(deaths, 1);
}

// A listener that hears the engine's deletion before the world and has the world track the mouse:
// the world asks no engine that is on its way out.
TEST_F(WorldTest, AnInputEngineAnnouncingItsEndIsNotAskedForTheMouse) {
    auto world = std::make_unique<VemoWorld>();
    auto* engine = new VemoFakeInputEngine;
    struct Asker : VemoListener {
        void listen_to_message(VemoLong message, void*) override {
            if (message != vrsg_EngineDeleted) return;
            answered = world->get_input_engine();
            world->mouse_track();
        }
        VemoWorld* world = nullptr;
        VemoInputEngine* answered = nullptr;
    } asker;
    asker.world = world.get();
    asker.answered = engine;
    engine->addlistener(&asker);  // heard before the world
    world->set_input_engine(engine);
    TrackingSupervisor supervisor;
    delete engine;
    EXPECT_EQ(asker.answered, nullptr);
    EXPECT_EQ(world->input_engine, nullptr);
}

TEST_F(WorldTest, SettingNoInputEngineDeletesTheCurrentOne) {
    bool died = false;
    VemoWorld world;
    world.set_input_engine(new VemoFakeInputEngine(&died));
    world.set_input_engine(nullptr);
    EXPECT_TRUE(died);
    EXPECT_EQ(world.input_engine, nullptr);
}

TEST_F(WorldTest, TheDeletionOfAnotherEngineLeavesTheInputEngineInPlace) {
    VemoWorld world;
    auto* own = new VemoFakeInputEngine;
    world.set_input_engine(own);
    VemoFakeInputEngine other;
    world.listen_to_message(vrsg_EngineDeleted, static_cast<VemoEngine*>(&other));
    EXPECT_EQ(world.input_engine, own);
    world.listen_to_message(vrsg_EngineDeleted, nullptr);
    EXPECT_EQ(world.input_engine, own);
    world.listen_to_message(vrsg_EngineDeleted, static_cast<VemoEngine*>(own));
    EXPECT_EQ(world.input_engine, nullptr);  // forgotten, not deleted: its deletion is under way
    delete own;
}

// ---- mouse tracking ----

TEST_F(WorldTest, AServedMouseTrackPickIsBroadcastWithTheMouseState) {
    VemoWorld world;
    auto* engine = new VemoFakeInputEngine;
    engine->mouse_h = 120;
    engine->mouse_v = -7;
    engine->mouse_offset_h = 3;  // the world reads the position as the engine reports it
    engine->button = true;
    world.set_input_engine(engine);
    TrackingSupervisor supervisor;
    TrackListener widget;
    world.broadcaster.addlistener(&widget);

    world.update_logic();
    EXPECT_EQ(supervisor.heard, (std::vector<VemoLong>{vrsg_MouseTrackPick}));
    EXPECT_EQ(supervisor.seen_x, 123);
    EXPECT_EQ(supervisor.seen_y, -7);
    EXPECT_TRUE(supervisor.seen_button);
    // The request arrives empty and unserved.
    EXPECT_EQ(supervisor.seen_mode, 0);
    EXPECT_EQ(supervisor.seen_flags, 0);
    EXPECT_EQ(supervisor.seen_results, 0u);
    EXPECT_FALSE(supervisor.seen_hit);
    EXPECT_EQ(widget.heard, (std::vector<VemoLong>{vrsg_MouseTrack}));
    EXPECT_EQ(widget.x, 123);
    EXPECT_EQ(widget.y, -7);
    EXPECT_TRUE(widget.button);
}

TEST_F(WorldTest, MouseTrackingSendsOnlyWhatItsConditionsAllow) {
    // Who is there, and what the supervisor and the widget then hear.
    struct Case {
        const char* name;
        bool listener, supervisor, engine, hit;
        size_t supervisor_heard, widget_heard;
    };
    const std::vector<Case> cases = {
        {"everything, hit", true, true, true, true, 1, 1},
        {"no viewport served the pick", true, true, true, false, 1, 0},
        {"no widget listens", false, true, true, true, 0, 0},
        {"no main supervisor", true, false, true, true, 0, 0},
        {"no input engine and no window", true, true, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VemoSupervisor::main_supervisor = nullptr;
        VemoWorld world;
        if (c.engine) world.set_input_engine(new VemoFakeInputEngine);
        TrackingSupervisor supervisor;
        supervisor.answer_hit = c.hit;
        if (!c.supervisor) VemoSupervisor::main_supervisor = nullptr;
        TrackListener widget;
        if (c.listener) world.broadcaster.addlistener(&widget);
        world.update_logic();
        EXPECT_EQ(supervisor.heard.size(), c.supervisor_heard);
        EXPECT_EQ(widget.heard.size(), c.widget_heard);
    }
}

TEST_F(WorldTest, MouseTrackingFollowsTheElementUpdates) {
    VemoWorld world;
    (new VemoLayer)->link(&world);
    element(&world, "e");
    world.set_input_engine(new VemoFakeInputEngine);
    struct OrderSupervisor : TrackingSupervisor {
        std::vector<std::string>* log = nullptr;
        void listen_to_message(VemoLong message, void* data) override {
            log->push_back("track");
            TrackingSupervisor::listen_to_message(message, data);
        }
    } supervisor;
    supervisor.log = &log;
    TrackListener widget;
    world.broadcaster.addlistener(&widget);
    world.update_logic();
    EXPECT_EQ(log, (std::vector<std::string>{"update e", "track"}));
    // Not due: no update and no tracking.
    world.update_logic();
    EXPECT_EQ(log.size(), 2u);
}

}  // namespace
