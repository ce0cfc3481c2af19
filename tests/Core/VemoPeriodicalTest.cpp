/*
 * Tests the static list of VemoPeriodical objects: building one adds it to
 * VemoPeriodical::periodical_list, and devote_time makes a pass that calls spend_time on each
 * entry in the order they were built, passing over entries whose periodical_skip is set.
 * Destroying an entry during a pass ends that pass and any pass it is nested in, while an entry
 * built during a pass is still reached in it. When the last entry goes, the list pointer returns
 * to null. The fixture requires that null list before and after every test, so each test must
 * destroy all it builds. A last test checks that VemoRetarget keeps its kind.
 */
#include "Core/VemoPeriodical.h"
#include "Core/VemoRetarget.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A periodical that records its calls in a shared trace and runs an optional action.
class TracePeriodical : public VemoPeriodical {
public:
    // The trace is held by reference, so it must outlive the periodical; the fixture's vector
    // does, since the test body's locals are destroyed before TearDown.
    TracePeriodical(std::vector<std::string>& trace, std::string name) : trace(trace), name(std::move(name)) {}
    void spend_time() override {
        trace.push_back(name);
        // The name is recorded before the action runs, so the trace shows the call even when the
        // action destroys this object.
        if (action) action();
    }
    std::vector<std::string>& trace;
    std::string name;
    std::function<void()> action;
};

class VemoPeriodicalTest : public ::testing::Test {
protected:
    // ASSERT stops the test at once, because an entry left over from another test would appear in
    // every trace.
    void SetUp() override { ASSERT_EQ(VemoPeriodical::periodical_list, nullptr); }
    // A non-null list here means some periodical built in the test was never destroyed.
    void TearDown() override { EXPECT_EQ(VemoPeriodical::periodical_list, nullptr); }
    std::vector<std::string> trace;
};

}  // namespace

TEST_F(VemoPeriodicalTest, NoPeriodicalMeansNothingHappens) {
    VemoPeriodical::devote_time();
    EXPECT_EQ(VemoPeriodical::periodical_list, nullptr);
}

TEST_F(VemoPeriodicalTest, PassCallsInRegistrationOrder) {
    TracePeriodical a(trace, "a"), b(trace, "b"), c(trace, "c");
    VemoPeriodical::devote_time();
    VemoPeriodical::devote_time();
    // Each pass follows construction order, and a second pass repeats it unchanged.
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b", "c", "a", "b", "c"}));
}

TEST_F(VemoPeriodicalTest, SkipFlagPassesOverAndTheRestGoOn) {
    TracePeriodical a(trace, "a"), b(trace, "b"), c(trace, "c");
    EXPECT_FALSE(b.periodical_skip);
    b.periodical_skip = true;
    VemoPeriodical::devote_time();
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "c"}));
    b.periodical_skip = false;
    trace.clear();
    VemoPeriodical::devote_time();
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(VemoPeriodicalTest, SelfDestructionEndsThePass) {
    TracePeriodical a(trace, "a");
    auto b = std::make_unique<TracePeriodical>(trace, "b");
    TracePeriodical c(trace, "c");
    // b destroys itself from inside its own spend_time, so c is not reached in that pass; the next
    // pass runs a and c, which shows b was removed and c kept.
    b->action = [&] { b.reset(); };
    VemoPeriodical::devote_time();
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b"}));
    trace.clear();
    VemoPeriodical::devote_time();
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "c"}));
}

TEST_F(VemoPeriodicalTest, DestroyingAnotherEndsThePass) {
    auto victim = std::make_unique<TracePeriodical>(trace, "victim");
    TracePeriodical killer(trace, "killer"), after(trace, "after");
    killer.action = [&] { victim.reset(); };
    VemoPeriodical::devote_time();
    // victim comes first, so it is called before killer destroys it, and the pass ends before
    // after; the second pass shows after is still in the list.
    EXPECT_EQ(trace, (std::vector<std::string>{"victim", "killer"}));
    trace.clear();
    killer.action = nullptr;
    VemoPeriodical::devote_time();
    EXPECT_EQ(trace, (std::vector<std::string>{"killer", "after"}));
}

TEST_F(VemoPeriodicalTest, ConstructedDuringAPassIsCalledInTheSamePass) {
    std::unique_ptr<TracePeriodical> late;
    TracePeriodical a(trace, "a");
    a.action = [&] {
        // The guard creates only one late entry; it joins the list after b and is called in the
        // same pass.
        if (!late) late = std::make_unique<TracePeriodical>(trace, "late");
    };
    TracePeriodical b(trace, "b");
    VemoPeriodical::devote_time();
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b", "late"}));
    late.reset();
}

TEST_F(VemoPeriodicalTest, DestroyingTheLastFreesTheListAndANewOneWorks) {
    {
        TracePeriodical a(trace, "a");
        EXPECT_NE(VemoPeriodical::periodical_list, nullptr);
    }
    EXPECT_EQ(VemoPeriodical::periodical_list, nullptr);
    TracePeriodical b(trace, "b");
    ASSERT_NE(VemoPeriodical::periodical_list, nullptr);
    VemoPeriodical::devote_time();
    EXPECT_EQ(trace, (std::vector<std::string>{"b"}));
}

TEST_F(VemoPeriodicalTest, PassEndsWhenEveryPeriodicalIsDestroyedDuringIt) {
    auto a = std::make_unique<TracePeriodical>(trace, "a");
    a->action = [&] { a.reset(); };
    VemoPeriodical::devote_time();  // the list is freed inside spend_time
    EXPECT_EQ(trace, (std::vector<std::string>{"a"}));
    EXPECT_EQ(VemoPeriodical::periodical_list, nullptr);
}

// A destruction inside a nested pass ends both the nested and the outer pass; the outer pass
// must not step onto the freed entry (ASan would report it).
TEST_F(VemoPeriodicalTest, NestedPassDestroyingTheNextEntryEndsTheOuterPass) {
    TracePeriodical outer(trace, "outer");
    auto next = std::make_unique<TracePeriodical>(trace, "next");
    TracePeriodical last(trace, "last");
    bool nested = false;
    outer.action = [&] {
        if (nested) return;
        nested = true;
        VemoPeriodical::devote_time();  // calls outer (no-op now), next, ...
        nested = false;
    };
    next->action = [&] {
        if (nested) next.reset();
    };
    VemoPeriodical::devote_time();
    // Outer's call starts a nested pass: outer returns at once, then next destroys itself. That
    // ends the nested pass and the outer one, so last is not called.
    EXPECT_EQ(trace, (std::vector<std::string>{"outer", "outer", "next"}));
    trace.clear();
    outer.action = nullptr;
    VemoPeriodical::devote_time();
    // With the action cleared, the list holds outer and last in order.
    EXPECT_EQ(trace, (std::vector<std::string>{"outer", "last"}));
}

TEST_F(VemoPeriodicalTest, NestedPassThatFinishesNormallyLetsTheOuterPassGoOn) {
    TracePeriodical a(trace, "a"), b(trace, "b");
    int depth = 0;
    a.action = [&] {
        // depth allows one nested pass. The trace reads a (outer), a (nested, no further nesting),
        // b (nested), then b again as the outer pass goes on.
        if (depth++ == 0) VemoPeriodical::devote_time();
        --depth;
    };
    VemoPeriodical::devote_time();
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "a", "b", "b"}));
}

// A nested pass clears the abort flag at its start; a destruction just before it must still end
// the outer pass, which would otherwise step onto the freed entry that followed.
TEST_F(VemoPeriodicalTest, DestructionBeforeANestedPassStillEndsTheOuterPass) {
    TracePeriodical a(trace, "a");
    auto temp = std::make_unique<TracePeriodical>(trace, "temp");
    TracePeriodical b(trace, "b");
    temp->periodical_skip = true;
    a.action = [&] {
        // After temp is gone, a's call in the nested pass does nothing, so the nested pass traces
        // a, b.
        if (!temp) return;
        temp.reset();                   // sets the abort flag ...
        VemoPeriodical::devote_time();  // ... which this nested pass clears
    };
    VemoPeriodical::devote_time();
    // Outer: a (destroys temp, nested pass: a, b). The outer pass ends after a.
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "a", "b"}));
}

TEST(VemoRetarget, KeepsItsKind) {
    struct Half : VemoRetarget {
        Half() : VemoRetarget(vrx_Rtg_FilePath) {}
    };
    // The kind is read through a base pointer, so it comes from the value passed to the
    // VemoRetarget constructor.
    std::unique_ptr<VemoRetarget> r = std::make_unique<Half>();
    EXPECT_EQ(r->retarget_id, vrx_Rtg_FilePath);
    // These checks fix the numeric values of two enumerators.
    EXPECT_EQ(int(vrx_Rtg_MoveableMem), 3);
    EXPECT_EQ(int(vrx_Rtg_GLRenderTarget), 10);
}
