/*
 * Tests the supervisor chain. Each node is appended to its supervisor's supervisor_list and keeps
 * its own position there in node and its owner in its_supervisor. Deleting a node deletes its
 * subordinates depth first, and a deleted main_supervisor moves up to the deleted node's
 * supervisor, or to null when the top goes. Messages and state queries that a node does not handle
 * climb from supervisor to supervisor until one handles them or the top drops them. The fixture
 * clears the static main_supervisor around each test so no pointer outlives its tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/VemoSupervisor.h"

namespace {

using Log = std::vector<std::string>;

// Logs its deletion; handles the messages and the one command it is given, passing the rest on.
struct Node : VemoSupervisor {
    Node(std::string name, VemoSupervisor* up, Log* deaths)
        : VemoSupervisor(up), name(std::move(name)), deaths(deaths) {}
    // The base destructor runs after this body, so a node logs itself before its subordinates are
    // deleted; that is why the parent comes first in the depth-first log.
    ~Node() override {
        if (deaths != nullptr) deaths->push_back(name);
    }
    // Only a message equal to handles is recorded and stops here; any other goes to the base,
    // which the tests show passing it up the chain.
    void listen_to_message(VemoLong message, void* data) override {
        if (message == handles) {
            heard.push_back(message);
            return;
        }
        VemoSupervisor::listen_to_message(message, data);
    }
    // Answers only for knows, with enabled true and checked false; other commands go to the base,
    // which climbs the chain or returns false at the top.
    bool update_message_state(VemoLong command, bool& enabled, bool& checked) override {
        if (command == knows) {
            enabled = true;
            checked = false;
            return true;
        }
        return VemoSupervisor::update_message_state(command, enabled, checked);
    }

    std::string name;
    Log* deaths;
    // Stays 0 unless a test sets it, and no test sends 0, so an unset node handles nothing the
    // tests send.
    VemoLong handles = 0;
    VemoLong knows = 0;
    std::vector<VemoLong> heard;
};

// Builds top with subordinates a (holding a1) and b (holding b1), so creation order makes top's
// list [a, b]; deleting top frees every node.
struct Tree {
    explicit Tree(Log* deaths) {
        top = new Node("top", nullptr, deaths);
        a = new Node("a", top, deaths);
        a1 = new Node("a1", a, deaths);
        b = new Node("b", top, deaths);
        b1 = new Node("b1", b, deaths);
    }
    Node *top, *a, *a1, *b, *b1;
};

class VemoSupervisorTest : public ::testing::Test {
protected:
    void SetUp() override { VemoSupervisor::main_supervisor = nullptr; }
    void TearDown() override { VemoSupervisor::main_supervisor = nullptr; }
};

TEST_F(VemoSupervisorTest, JoiningKeepsOrderAndNode) {
    Tree t(nullptr);
    ASSERT_EQ(t.top->supervisor_list.size(), 2u);
    EXPECT_EQ(t.top->supervisor_list.front(), t.a);
    EXPECT_EQ(t.top->supervisor_list.back(), t.b);
    // node is the iterator to the subordinate's own entry in its supervisor's list.
    EXPECT_EQ(*t.a->node, t.a);
    EXPECT_EQ(t.a1->its_supervisor, t.a);

    // Moving a subordinate puts it at the end of its new supervisor's list.
    t.a1->set_supervisor(t.top);
    EXPECT_TRUE(t.a->supervisor_list.empty());
    EXPECT_EQ(t.top->supervisor_list.back(), t.a1);
    EXPECT_EQ(*t.a1->node, t.a1);

    // Null detaches it: it is the top of its own chain and no longer owned.
    t.a1->set_supervisor(nullptr);
    EXPECT_EQ(t.a1->its_supervisor, nullptr);
    // Moving a1 had made top's list three long; detaching takes it out again, so the list is back
    // to two.
    EXPECT_EQ(t.top->supervisor_list.size(), 2u);
    // a1 no longer belongs to top, so it needs its own delete; deleting top then frees a, b and
    // b1.
    delete t.a1;
    delete t.top;
}

TEST_F(VemoSupervisorTest, DeletingTheTopDeletesTheTreeDepthFirst) {
    Log deaths;
    Tree t(&deaths);
    VemoSupervisor::main_supervisor = t.top;
    delete t.top;
    // Each node logs before its subordinates, and subordinates go in list order, so a's branch
    // ends before b's starts.
    EXPECT_EQ(deaths, (Log{"top", "a", "a1", "b", "b1"}));
    EXPECT_EQ(VemoSupervisor::main_supervisor, nullptr);
}

TEST_F(VemoSupervisorTest, MainSupervisorMovesUpWhenItIsDeleted) {
    struct Case {
        const char* main_before;
        const char* deleted;
        const char* main_after;  // null when none remains
    } cases[] = {
        {"a1", "a", "top"}, {"a1", "a1", "a"}, {"a1", "top", nullptr}, {"b1", "a", "b1"}, {"a", "a", "top"},
    };
    // Traces: {"b1","a","b1"} deletes a and a1, but b1 is in the other branch, so main stays;
    // {"a1","top",nullptr} deletes the whole tree, so no supervisor remains.
    for (const Case& c : cases) {
        Log deaths;
        Tree t(&deaths);
        auto pick = [&](const char* name) -> Node* {
            for (Node* n : {t.top, t.a, t.a1, t.b, t.b1})
                if (n->name == name) return n;
            return nullptr;
        };
        VemoSupervisor::main_supervisor = pick(c.main_before);
        Node* deleted = pick(c.deleted);
        // Read before the delete, because afterwards t.top may be freed and only this flag says
        // whether top still needs deleting.
        const bool whole_tree = deleted == t.top;
        // Resolved before the delete, since pick reads the names of nodes that the delete may
        // free.
        Node* expected = c.main_after ? pick(c.main_after) : nullptr;
        delete deleted;
        EXPECT_EQ(VemoSupervisor::main_supervisor, expected) << c.main_before << " " << c.deleted;
        if (!whole_tree) {
            EXPECT_EQ(std::find(t.top->supervisor_list.begin(), t.top->supervisor_list.end(), deleted),
                      t.top->supervisor_list.end());
            delete t.top;
        }
        // Cleared at once so the next case never starts with a pointer into this freed tree.
        VemoSupervisor::main_supervisor = nullptr;
    }
}

TEST_F(VemoSupervisorTest, DeletingASubordinateAloneOnlyLeavesItsSupervisor) {
    Log deaths;
    Tree t(&deaths);
    delete t.b;
    // Deleting b takes b1 with it and removes b from top's list, leaving only a there.
    EXPECT_EQ(deaths, (Log{"b", "b1"}));
    ASSERT_EQ(t.top->supervisor_list.size(), 1u);
    EXPECT_EQ(t.top->supervisor_list.front(), t.a);
    delete t.top;
}

TEST_F(VemoSupervisorTest, UnhandledMessagesClimbTheChain) {
    Tree t(nullptr);
    t.top->handles = -112;
    t.a->handles = 5;
    int data = 0;
    t.a1->listen_to_message(-112, &data);  // a1 and a pass it on
    t.a1->listen_to_message(5, nullptr);   // a handles it
    t.b1->listen_to_message(9, nullptr);   // nobody: dropped at the top
    EXPECT_EQ(t.top->heard, (std::vector<VemoLong>{-112}));
    EXPECT_EQ(t.a->heard, (std::vector<VemoLong>{5}));
    // a1's handles is 0, so it records nothing and passes both messages to a.
    EXPECT_TRUE(t.a1->heard.empty());
    delete t.top;
}

TEST_F(VemoSupervisorTest, StateQueriesClimbTheChain) {
    Tree t(nullptr);
    t.top->knows = -100;
    bool enabled = false, checked = true;
    // b1 and b pass the query on; top answers it.
    EXPECT_TRUE(t.b1->update_message_state(-100, enabled, checked));
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(checked);

    // Nobody knows it: false, and both flags as they were, whatever they were.
    for (bool start : {false, true}) {
        // The two flags start opposite, so an overwrite of either would show.
        bool e = start, c = !start;
        EXPECT_FALSE(t.b1->update_message_state(-101, e, c));
        EXPECT_EQ(e, start);
        EXPECT_EQ(c, !start);
    }
    VemoSupervisor lone;
    bool e = true, c = true;
    // A node with no supervisor answers nothing: false, and neither flag is touched.
    EXPECT_FALSE(lone.update_message_state(1, e, c));
    EXPECT_TRUE(e && c);
    delete t.top;
}

}  // namespace
