// The keyboard focus: one holder for the whole program, and the order in which the holders
// hear of a change.
#include <gtest/gtest.h>

#include <string>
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
