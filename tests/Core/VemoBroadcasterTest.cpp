/*
 * Tests the many-to-many links between VemoBroadcaster and VemoListener. The broadcaster holds a
 * listeners list, and each listener holds VemoBroadcasterLink records naming a broadcaster and the
 * position of its entry there. ScriptedListener appends its name to a shared log when called,
 * counts calls in heard and runs an on_message hook. From that hook the tests abort, unlink,
 * relink, delete listeners or the broadcaster, start nested broadcasts or raise errors in the
 * middle of a delivery. After most scenarios, expect_links_agree checks that both sides still
 * match. broadcast_message stops at an abort or an error, while broadcast_deletion reaches every
 * listener and passes on the first error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Core/VemoBroadcaster.h"
#include "Core/VemoError.h"
#include "Core/VemoListener.h"
#include "fakes/ScriptedListener.h"

namespace {

using Log = std::vector<std::string>;

// Both sides agree: every entry of the broadcaster is backed by exactly one link of its listener
// that points at that very entry, and no dead entry is left behind.
void expect_links_agree(const VemoBroadcaster& b, const std::vector<const VemoListener*>& all) {
    // Entries unlinked during a delivery may stay in the list until it ends. Once every delivery
    // has returned, none may remain as null.
    for (const VemoListener* entry : b.listeners) {
        ASSERT_NE(entry, nullptr) << "a null entry outlived the delivery";
    }
    // Counts, across the given listeners, the links naming b. Each link's position must
    // dereference to the listener that owns it, and the total must equal the list size. Together
    // these leave exactly one link per entry.
    size_t links_here = 0;
    for (const VemoListener* l : all) {
        for (const VemoBroadcasterLink& link : l->broadcasters) {
            if (link.broadcaster != &b) continue;
            ++links_here;
            EXPECT_EQ(*link.position, l);
        }
    }
    EXPECT_EQ(links_here, b.listeners.size());
}

TEST(VemoBroadcaster, DeliversInLinkOrderUntilAListenerAborts) {
    struct Case {
        int aborting;  // index of the listener that sets `aborted` once, -1 for none
        Log first;
    } cases[] = {
        {-1, {"a", "b", "c"}},
        {0, {"a"}},
        {1, {"a", "b"}},
        {2, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        Log log;
        VemoBroadcaster b;
        ScriptedListener a("a", &log), bb("b", &log), cc("c", &log);
        ScriptedListener* all[] = {&a, &bb, &cc};
        for (ScriptedListener* l : all) b.addlistener(l);
        if (c.aborting >= 0) {
            ScriptedListener* quitter = all[c.aborting];
            // The hook aborts only on its first call, through the mutable done flag. The second
            // broadcast therefore shows that the flag does not linger.
            quitter->on_message = [quitter, done = false](VemoLong, void*) mutable {
                if (!done) quitter->aborted = true;
                done = true;
            };
        }
        // The aborting listener is still logged; only the ones after it are skipped. With aborting
        // = 1, the log is a, b.
        b.broadcast_message(7, nullptr);
        EXPECT_EQ(log, c.first) << "aborting " << c.aborting;
        // The flag is cleared before each delivery, so the next broadcast reaches everyone.
        log.clear();
        b.broadcast_message(8, nullptr);
        EXPECT_EQ(log, (Log{"a", "b", "c"})) << "aborting " << c.aborting;
    }
}

TEST(VemoBroadcaster, PassesIdAndData) {
    VemoBroadcaster b;
    ScriptedListener l("l");
    int payload = 0;
    void* seen = nullptr;
    l.on_message = [&](VemoLong, void* data) { seen = data; };
    b.addlistener(&l);
    // A negative id and the data pointer must reach the listener unchanged.
    b.broadcast_message(-350, &payload);
    EXPECT_EQ(l.last_message, -350);
    EXPECT_EQ(seen, &payload);
}

TEST(VemoBroadcaster, EmptyBroadcasterSendsNothing) {
    VemoBroadcaster b;
    b.broadcast_message(1, nullptr);
    EXPECT_TRUE(b.listeners.empty());
}

TEST(VemoBroadcaster, DoubleLinkDeliversTwiceAndOneRemoveUndoesBoth) {
    Log log;
    VemoBroadcaster b;
    ScriptedListener x("x", &log), y("y", &log);
    b.addlistener(&x);
    b.addlistener(&y);
    // A second add of the same listener makes a second entry and a second link. Delivery follows
    // entry order, so x is heard twice.
    b.addlistener(&x);
    EXPECT_EQ(x.broadcasters.size(), 2u);
    b.broadcast_message(1, nullptr);
    EXPECT_EQ(log, (Log{"x", "y", "x"}));
    expect_links_agree(b, {&x, &y});

    // One removelistener drops every entry for x and both of its links.
    b.removelistener(&x);
    EXPECT_TRUE(x.broadcasters.empty());
    ASSERT_EQ(b.listeners.size(), 1u);
    log.clear();
    b.broadcast_message(1, nullptr);
    EXPECT_EQ(log, (Log{"y"}));
    expect_links_agree(b, {&x, &y});

    b.removelistener(&x);  // not linked: nothing happens
    EXPECT_EQ(b.listeners.size(), 1u);
}

TEST(VemoBroadcaster, LinksAreManyToMany) {
    VemoBroadcaster b1, b2;
    ScriptedListener x("x"), y("y");
    b1.addlistener(&x);
    b2.addlistener(&x);
    b1.addlistener(&y);
    b2.addlistener(&y);
    // remove_all unlinks x from both broadcasters. In b1, y's entry moves to the front.
    x.remove_all();
    EXPECT_TRUE(x.broadcasters.empty());
    expect_links_agree(b1, {&x, &y});
    expect_links_agree(b2, {&x, &y});
    EXPECT_EQ(b1.listeners.front(), &y);
    // Linked again after remove_all.
    b2.addlistener(&x);
    b2.broadcast_message(3, nullptr);
    EXPECT_EQ(x.heard, 1);
}

TEST(VemoBroadcaster, DeletingEitherSideUnlinksTheOther) {
    ScriptedListener keeper("keeper");
    auto b = std::make_unique<VemoBroadcaster>();
    VemoBroadcaster other;
    b->addlistener(&keeper);
    other.addlistener(&keeper);
    b->addlistener(&keeper);
    // Destroying b removes both of keeper's links to it and leaves the link to other.
    b.reset();
    ASSERT_EQ(keeper.broadcasters.size(), 1u);
    EXPECT_EQ(keeper.broadcasters.front().broadcaster, &other);

    auto gone = std::make_unique<ScriptedListener>("gone");
    other.addlistener(gone.get());
    // Destroying the listener removes its entry from other, so the next broadcast reaches keeper
    // alone.
    gone.reset();
    expect_links_agree(other, {&keeper});
    other.broadcast_message(1, nullptr);
    EXPECT_EQ(keeper.heard, 1);
}

TEST(VemoBroadcaster, ListenerRemovingItselfDuringDeliveryIsNotCalledAgain) {
    for (bool through_remove_all : {true, false}) {
        Log log;
        VemoBroadcaster b;
        ScriptedListener first("first", &log), self("self", &log), last("last", &log);
        b.addlistener(&first);
        b.addlistener(&self);
        b.addlistener(&last);
        // Entry order is first, self, last, self.
        b.addlistener(&self);  // a second entry that must not be reached any more
        self.on_message = [&](VemoLong, void*) {
            if (through_remove_all)
                self.remove_all();
            else
                b.removelistener(&self);
        };
        // self unlinks during its first call. Its later entry after last is skipped, and both of
        // its entries are gone afterwards, leaving 2.
        b.broadcast_message(1, nullptr);
        EXPECT_EQ(log, (Log{"first", "self", "last"})) << through_remove_all;
        EXPECT_EQ(b.listeners.size(), 2u);
        expect_links_agree(b, {&first, &self, &last});
    }
}

TEST(VemoBroadcaster, ListenerThatUnlinksItselfAndAbortsStillStopsTheBroadcast) {
    Log log;
    VemoBroadcaster b;
    ScriptedListener quitter("quitter", &log), after("after", &log);
    b.addlistener(&quitter);
    b.addlistener(&after);
    quitter.on_message = [&](VemoLong, void*) {
        // Unlinking and then aborting in the same call still ends the broadcast before after.
        quitter.remove_all();
        quitter.aborted = true;
    };
    b.broadcast_message(1, nullptr);
    EXPECT_EQ(log, (Log{"quitter"}));
}

TEST(VemoBroadcaster, ListenerDeletingItselfDuringItsDelivery) {
    Log log;
    VemoBroadcaster b;
    ScriptedListener first("first", &log), last("last", &log);
    auto* doomed = new ScriptedListener("doomed", &log);
    b.addlistener(&first);
    b.addlistener(doomed);
    b.addlistener(&last);
    b.addlistener(doomed);
    // The broadcaster must not read the listener or its aborted flag once the hook returns. Its
    // second entry is skipped, and the second broadcast shows both entries removed.
    doomed->on_message = [doomed](VemoLong, void*) {
        doomed->aborted = false;
        delete doomed;
    };
    b.broadcast_message(1, nullptr);
    EXPECT_EQ(log, (Log{"first", "doomed", "last"}));
    expect_links_agree(b, {&first, &last});
    log.clear();
    b.broadcast_message(2, nullptr);
    EXPECT_EQ(log, (Log{"first", "last"}));
}

TEST(VemoBroadcaster, ListenerDeletingOrUnlinkingOthersDuringDelivery) {
    // Which of four listeners the second one removes, and how; who hears the broadcast.
    struct Case {
        int victim;
        bool delete_it;
        Log heard;
    } cases[] = {
        {0, true, {"l0", "l1", "l2", "l3"}}, {0, false, {"l0", "l1", "l2", "l3"}},
        {2, true, {"l0", "l1", "l3"}},       {2, false, {"l0", "l1", "l3"}},
        {3, true, {"l0", "l1", "l2"}},       {3, false, {"l0", "l1", "l2"}},
    };
    for (const Case& c : cases) {
        Log log;
        VemoBroadcaster b;
        std::vector<ScriptedListener*> ls;
        for (int i = 0; i < 4; ++i) {
            ls.push_back(new ScriptedListener("l" + std::to_string(i), &log));
            b.addlistener(ls.back());
        }
        ScriptedListener* victim = ls[c.victim];
        ls[1]->on_message = [&, victim](VemoLong, void*) {
            if (c.delete_it)
                delete victim;
            else
                b.removelistener(victim);
        };
        b.broadcast_message(1, nullptr);
        EXPECT_EQ(log, c.heard) << c.victim << " " << c.delete_it;
        // A deleted victim is dropped from ls so that the checks and the cleanup never touch it.
        if (c.delete_it) ls.erase(ls.begin() + c.victim);
        expect_links_agree(b, std::vector<const VemoListener*>(ls.begin(), ls.end()));
        EXPECT_EQ(b.listeners.size(), 3u);
        // Deleting each remaining listener must empty the broadcaster.
        for (ScriptedListener* l : ls) delete l;
        EXPECT_TRUE(b.listeners.empty());
    }
}

TEST(VemoBroadcaster, ListenerDeletingTheBroadcasterEndsTheDelivery) {
    Log log;
    auto* b = new VemoBroadcaster;
    ScriptedListener first("first", &log), killer("killer", &log), later("later", &log);
    b->addlistener(&first);
    b->addlistener(&killer);
    b->addlistener(&later);
    // Deleting the broadcaster from inside its own delivery ends the delivery at once, so later is
    // not reached. The destructor also clears every listener's link.
    killer.on_message = [&](VemoLong, void*) { delete b; };
    b->broadcast_message(1, nullptr);
    EXPECT_EQ(log, (Log{"first", "killer"}));
    EXPECT_TRUE(first.broadcasters.empty());
    EXPECT_TRUE(killer.broadcasters.empty());
    EXPECT_TRUE(later.broadcasters.empty());
}

TEST(VemoBroadcaster, BroadcasterDeletedInsideANestedBroadcastEndsBothDeliveries) {
    Log log;
    auto* b = new VemoBroadcaster;
    ScriptedListener nester("nester", &log), killer("killer", &log), later("later", &log);
    b->addlistener(&nester);
    b->addlistener(&killer);
    b->addlistener(&later);
    // The outer call to nester starts an inner broadcast with id 2. In it, nester does nothing and
    // killer deletes b. Both the inner and outer deliveries must then stop, so later never hears
    // either.
    nester.on_message = [&](VemoLong m, void*) {
        if (m == 1) b->broadcast_message(2, nullptr);
    };
    killer.on_message = [&](VemoLong m, void*) {
        if (m == 2) delete b;
    };
    b->broadcast_message(1, nullptr);
    EXPECT_EQ(log, (Log{"nester", "nester", "killer"}));
    EXPECT_TRUE(later.broadcasters.empty());
}

TEST(VemoBroadcaster, ListenerDeletingItselfThroughAnotherBroadcasterWhileNested) {
    // The listener is delivered to by two broadcasters at once and dies in the inner one.
    Log log;
    VemoBroadcaster outer, inner;
    ScriptedListener after("after", &log);
    auto* both = new ScriptedListener("both", &log);
    outer.addlistener(both);
    outer.addlistener(&after);
    inner.addlistener(both);
    inner.addlistener(&after);
    // Trace: outer reaches both with id 1, which starts inner. Inner reaches both with id 2, which
    // deletes it, then reaches after. Outer resumes and also reaches after.
    both->on_message = [&, both](VemoLong m, void*) {
        if (m == 1) {
            inner.broadcast_message(2, nullptr);
        } else {
            both->aborted = true;  // must not be read after the deletion
            delete both;
        }
    };
    outer.broadcast_message(1, nullptr);
    EXPECT_EQ(log, (Log{"both", "both", "after", "after"}));
    expect_links_agree(outer, {&after});
    expect_links_agree(inner, {&after});
}

TEST(VemoBroadcaster, ListenersLinkedDuringDeliveryAreReachedInTheSameBroadcast) {
    Log log;
    VemoBroadcaster b;
    ScriptedListener adder("adder", &log), tail("tail", &log), newcomer("newcomer", &log);
    b.addlistener(&adder);
    b.addlistener(&tail);
    adder.on_message = [&](VemoLong, void*) {
        // The guard adds newcomer only once. The new entry goes after tail, so this same broadcast
        // reaches it.
        if (newcomer.broadcasters.empty()) b.addlistener(&newcomer);
    };
    b.broadcast_message(1, nullptr);
    EXPECT_EQ(log, (Log{"adder", "tail", "newcomer"}));
    expect_links_agree(b, {&adder, &tail, &newcomer});
}

// The entry after the current one is taken before the call, so whatever the last listener links
// is first reached by the next broadcast.
TEST(VemoBroadcaster, WhatTheLastListenerLinksHearsTheNextBroadcast) {
    Log log;
    VemoBroadcaster b;
    ScriptedListener adder("adder", &log), newcomer("newcomer", &log);
    b.addlistener(&adder);
    adder.on_message = [&](VemoLong, void*) {
        if (newcomer.broadcasters.empty()) b.addlistener(&newcomer);
    };
    b.broadcast_message(1, nullptr);
    EXPECT_EQ(log, (Log{"adder"}));
    log.clear();
    b.broadcast_message(2, nullptr);
    EXPECT_EQ(log, (Log{"adder", "newcomer"}));
    expect_links_agree(b, {&adder, &newcomer});
}

// relinker is the last entry and unlinks then relinks itself during its call. Its new entry
// appears after the point the delivery has already taken as its end, so it is heard once. The old
// entry is gone, leaving one entry at the back.
TEST(VemoBroadcaster, LastListenerThatRelinksItselfIsDeliveredToOnce) {
    enum Unlink { RemoveAll, RemoveListener };
    for (const Unlink how : {RemoveAll, RemoveListener}) {
        SCOPED_TRACE(how == RemoveAll ? "remove_all" : "removelistener");
        Log log;
        VemoBroadcaster b;
        ScriptedListener first("first", &log), relinker("relinker", &log);
        b.addlistener(&first);
        b.addlistener(&relinker);
        relinker.on_message = [&](VemoLong, void*) {
            // Bounded, so that an endless delivery fails the test instead of hanging it.
            if (relinker.heard > 50) return;
            if (how == RemoveAll)
                relinker.remove_all();
            else
                b.removelistener(&relinker);
            b.addlistener(&relinker);
        };
        b.broadcast_message(1, nullptr);
        EXPECT_EQ(relinker.heard, 1);
        EXPECT_EQ(log, (Log{"first", "relinker"}));
        ASSERT_EQ(b.listeners.size(), 2u);
        EXPECT_EQ(b.listeners.back(), &relinker);
        expect_links_agree(b, {&first, &relinker});
        // Still linked once: the next broadcast reaches it once more.
        b.broadcast_message(2, nullptr);
        EXPECT_EQ(relinker.heard, 2);
        EXPECT_EQ(first.heard, 2);
    }
}

TEST(VemoBroadcaster, NestedBroadcastsCompactOnlyAfterTheOutermost) {
    Log log;
    VemoBroadcaster b;
    ScriptedListener a("a", &log), c("c", &log), d("d", &log);
    b.addlistener(&a);
    b.addlistener(&c);
    b.addlistener(&d);
    size_t size_inside = 0;
    // Trace: outer a calls the inner broadcast. Inner a returns at once, and inner c unlinks d, so
    // inner d is skipped. Outer c does nothing, and outer d is skipped. The log is a, a, c, c.
    a.on_message = [&](VemoLong m, void*) {
        if (m != 1) return;
        b.broadcast_message(2, nullptr);  // c unlinks d in here
        size_inside = b.listeners.size();
    };
    c.on_message = [&](VemoLong m, void*) {
        if (m == 2) b.removelistener(&d);
    };
    b.broadcast_message(1, nullptr);
    EXPECT_EQ(log, (Log{"a", "a", "c", "c"}));
    EXPECT_EQ(size_inside, 3u);  // the outer delivery still stands on d's entry
    EXPECT_EQ(b.listeners.size(), 2u);
    expect_links_agree(b, {&a, &c, &d});
}

TEST(VemoBroadcaster, ListenerErrorLeavesTheBroadcasterConsistent) {
    VemoBroadcaster b;
    ScriptedListener remover("remover"), thrower("thrower"), victim("victim");
    b.addlistener(&remover);
    b.addlistener(&thrower);
    b.addlistener(&victim);
    // remover unlinks victim, then thrower raises. The VemoError leaves broadcast_message, and the
    // list must still be compacted to 2 with the links matching.
    remover.on_message = [&](VemoLong, void*) { b.removelistener(&victim); };
    thrower.on_message = [](VemoLong, void*) { VEMO_RAISE(vrx_Err_BadMessage); };
    EXPECT_THROW(b.broadcast_message(1, nullptr), VemoError);
    expect_links_agree(b, {&remover, &thrower, &victim});
    EXPECT_EQ(b.listeners.size(), 2u);
    // Removals after the failed delivery erase at once again.
    b.removelistener(&remover);
    EXPECT_EQ(b.listeners.size(), 1u);
}

TEST(VemoBroadcaster, ADeletionMessageReachesEveryListenerWhateverOneRaises) {
    struct Case {
        std::vector<int> raising;  // the listeners that raise, by index
        vrx_ErrorId first_error;   // the error that passes
    } cases[] = {
        {{0}, vrx_Err_CantOpen},
        {{1}, vrx_Err_OutOfRange},
        {{2}, vrx_Err_BadFormat},
        {{0, 2}, vrx_Err_CantOpen},
    };
    for (const Case& c : cases) {
        Log log;
        VemoBroadcaster b;
        ScriptedListener a("a", &log), bb("b", &log), cc("c", &log);
        ScriptedListener* all[] = {&a, &bb, &cc};
        for (ScriptedListener* l : all) b.addlistener(l);
        for (int i : c.raising)
            all[i]->on_message = [i](VemoLong, void*) { VEMO_RAISE(vrx_ErrorId(vrx_Err_CantOpen + i)); };
        try {
            // A deletion message keeps going past raising listeners, so every listener is logged.
            // The first error raised is passed on, and later ones are dropped. In the {0, 2} case,
            // a's error wins.
            b.broadcast_deletion(7, nullptr);
            ADD_FAILURE() << "the error was swallowed";
        } catch (const VemoError& e) {
            EXPECT_EQ(e.error_id, c.first_error);
        }
        EXPECT_EQ(log, (Log{"a", "b", "c"}));
        expect_links_agree(b, {&a, &bb, &cc});
    }
}

TEST(VemoBroadcaster, AnOrdinaryMessageStopsAtAListenerThatRaises) {
    Log log;
    VemoBroadcaster b;
    ScriptedListener a("a", &log), bb("b", &log);
    b.addlistener(&a);
    b.addlistener(&bb);
    a.on_message = [](VemoLong, void*) { VEMO_RAISE(vrx_Err_BadMessage); };
    // Unlike a deletion, an ordinary message stops at the first listener that raises, so b is
    // never called.
    EXPECT_THROW(b.broadcast_message(7, nullptr), VemoError);
    EXPECT_EQ(log, (Log{"a"}));
}

TEST(VemoBroadcaster, ADeletionMessageWhoseListenerDeletesTheBroadcasterPassesTheError) {
    Log log;
    auto* b = new VemoBroadcaster;
    ScriptedListener a("a", &log), bb("b", &log);
    b->addlistener(&a);
    b->addlistener(&bb);
    // The broadcaster is deleted before the error. The deletion delivery must stop without
    // touching it, still pass the error on, and leave no link behind.
    a.on_message = [&](VemoLong, void*) {
        delete b;
        VEMO_RAISE(vrx_Err_BadMessage);
    };
    EXPECT_THROW(b->broadcast_deletion(7, nullptr), VemoError);
    EXPECT_EQ(log, (Log{"a"}));
    EXPECT_TRUE(a.broadcasters.empty());
    EXPECT_TRUE(bb.broadcasters.empty());
}

}  // namespace
