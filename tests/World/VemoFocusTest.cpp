// The keyboard focus: one holder for the whole program, and the order in which the holders
// hear of a change.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "World/VemoFocus.h"

namespace {

// Logs every update_focus with its name, its argument and who held the focus at that moment.
struct Probe : VemoFocus {
    Probe(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    void update_focus(bool has_focus) override {
        std::string holder = "none";
        if (focus != nullptr) holder = static_cast<Probe*>(focus)->name;
        log->push_back(name + (has_focus ? " gained" : " lost") + ", holder " + holder);
    }
    std::vector<std::string>* log;
    std::string name;
};

class FocusTest : public ::testing::Test {
protected:
    void SetUp() override { VemoFocus::focus = nullptr; }
    void TearDown() override { VemoFocus::focus = nullptr; }
    std::vector<std::string> log;
};

TEST_F(FocusTest, TakingTheFocusTwiceTellsTheHolderOnce) {
    Probe a(&log, "a");
    a.set_focus(true);
    a.set_focus(true);
    EXPECT_EQ(VemoFocus::focus, &a);
    // The new holder is stored before it is told.
    EXPECT_EQ(log, (std::vector<std::string>{"a gained, holder a"}));
}

TEST_F(FocusTest, TakingTheFocusTellsTheOldHolderFirstWithNoHolderSet) {
    Probe a(&log, "a"), b(&log, "b");
    a.set_focus(true);
    log.clear();
    b.set_focus(true);
    EXPECT_EQ(VemoFocus::focus, &b);
    EXPECT_EQ(log, (std::vector<std::string>{"a lost, holder none", "b gained, holder b"}));
}

TEST_F(FocusTest, GivingUpTheFocusWithoutHoldingItChangesNothing) {
    Probe a(&log, "a"), b(&log, "b");
    b.set_focus(false);  // nobody holds it
    EXPECT_EQ(VemoFocus::focus, nullptr);
    a.set_focus(true);
    log.clear();
    b.set_focus(false);  // another one holds it
    EXPECT_EQ(VemoFocus::focus, &a);
    EXPECT_TRUE(log.empty());
    a.set_focus(false);
    EXPECT_EQ(VemoFocus::focus, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a lost, holder none"}));
}

TEST_F(FocusTest, AnObjectThatRefusesTheFocusNeverHoldsIt) {
    Probe a(&log, "a"), refusing(&log, "refusing");
    refusing.focus_flags = vrx_Focus_Refuse;
    refusing.set_focus(true);
    EXPECT_EQ(VemoFocus::focus, nullptr);
    a.set_focus(true);
    log.clear();
    refusing.set_focus(true);
    EXPECT_EQ(VemoFocus::focus, &a);  // the holder keeps it
    EXPECT_TRUE(log.empty());
    refusing.focus_flags = 0x2;  // only bit 1 refuses
    refusing.set_focus(true);
    EXPECT_EQ(VemoFocus::focus, &refusing);
}

TEST_F(FocusTest, DeletingTheHolderLeavesNoHolderAndTellsOnlyTheBase) {
    Probe other(&log, "other");
    auto* holder = new Probe(&log, "holder");
    holder->set_focus(true);
    log.clear();
    delete holder;
    EXPECT_EQ(VemoFocus::focus, nullptr);
    EXPECT_TRUE(log.empty());  // the derived part was gone already
    // Deleting an object that does not hold the focus leaves the holder alone.
    other.set_focus(true);
    delete new Probe(&log, "passer-by");
    EXPECT_EQ(VemoFocus::focus, &other);
}

}  // namespace

namespace {

// A holder whose loss of the focus runs a reaction, as a program's listener of a field's done
// message does.
struct ReactingProbe : Probe {
    using Probe::Probe;
    void update_focus(bool has_focus) override {
        Probe::update_focus(has_focus);
        if (!has_focus && on_lost) std::exchange(on_lost, nullptr)();
    }
    std::function<void()> on_lost;
};

}  // namespace

// The old holder hears of its loss before the new one is stored, and what it does then may take
// the new one away or hand the focus on: the change ends with one holder that knows it, and
// never touches an object the reaction deleted.
TEST_F(FocusTest, TheOldHoldersReactionDecidesWhatIsLeftOfTheChange) {
    enum class Reaction { deletes_taker, hands_on, gives_it_to_taker, takes_it_back };
    struct Case {
        Reaction reaction;
        const char* holder;  // who holds the focus afterwards ("none" for nobody)
        std::vector<std::string> log;
    };
    const Case cases[] = {
        // The taker went: nobody is left pointing at it.
        {Reaction::deletes_taker, "none", {"a lost, holder none"}},
        // Another object took the focus meanwhile: it keeps it and the taker stays out.
        {Reaction::hands_on, "c", {"a lost, holder none", "c gained, holder c"}},
        // The taker was given it meanwhile: it hears so once.
        {Reaction::gives_it_to_taker, "b", {"a lost, holder none", "b gained, holder b"}},
        // The old holder took it back: it keeps it.
        {Reaction::takes_it_back, "a", {"a lost, holder none", "a gained, holder a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        log.clear();
        VemoFocus::focus = nullptr;
        ReactingProbe a(&log, "a");
        Probe other(&log, "c");
        auto* b = new Probe(&log, "b");
        bool b_deleted = false;
        a.set_focus(true);
        log.clear();
        switch (c.reaction) {
            case Reaction::deletes_taker:
                a.on_lost = [&] {
                    delete b;
                    b_deleted = true;
                };
                break;
            case Reaction::hands_on:
                a.on_lost = [&] { other.set_focus(true); };
                break;
            case Reaction::gives_it_to_taker:
                a.on_lost = [&] { b->set_focus(true); };
                break;
            case Reaction::takes_it_back:
                a.on_lost = [&] { a.set_focus(true); };
                break;
        }
        b->set_focus(true);
        std::string holder = "none";
        if (VemoFocus::focus != nullptr) holder = static_cast<Probe*>(VemoFocus::focus)->name;
        EXPECT_EQ(holder, c.holder);
        EXPECT_EQ(log, c.log);
        VemoFocus::focus = nullptr;
        if (!b_deleted) delete b;
    }
}
