/*
 * Tests the implementation layer of engines. A master owns back-end slaves; each slave sits in
 * both its master's slaves list and its engine's implementation_list, and deleting either the
 * engine or the master deletes the slaves tied to it. Locks nest and OR their flags; at the
 * outermost unlock after a lock that set flag 2, each slave's master_modified runs while the
 * master still counts one lock, and the walk survives slaves deleting or creating slaves, their
 * engine or the master. An unbalanced unlock raises a VemoError. Engines built on a window join a
 * list that a replaceable static function finds for that window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Core/VemoMessageIds.h"
#include "Engines/VemoEngine.h"
#include "Engines/VemoEngineImpMaster.h"
#include "Engines/VemoEngineImpSlave.h"
#include "fakes/ScriptedListener.h"

namespace {

using Log = std::vector<std::string>;

// A back end's slave that records each notice with the master's lock state at that moment.
struct TestSlave : VemoEngineImpSlave {
    TestSlave(VemoEngine* e, VemoEngineImpMaster* m, std::string name, Log* log = nullptr)
        : VemoEngineImpSlave(e, m), name(std::move(name)), log(log) {}
    ~TestSlave() override {
        if (log != nullptr) log->push_back("~" + name);
    }
    // Copies the master's lock state at the moment of the call, so tests can see it is still held.
    void master_modified() override {
        ++told;
        count_when_told = master->lock_count;
        flags_when_told = master->locked_flags;
        if (log != nullptr) log->push_back(name);
        // Lets a test act in the middle of the master's walk over its slaves.
        if (on_modified) on_modified();
    }
    std::string name;
    Log* log;
    int told = 0;
    int32_t count_when_told = -1;
    uint16_t flags_when_told = 0;
    std::function<void()> on_modified;
};

bool contains(const std::list<VemoEngineImpSlave*>& l, const VemoEngineImpSlave* s) {
    return std::find(l.begin(), l.end(), s) != l.end();
}

TEST(VemoEngineImplementation, LocksNestAndUnionTheirFlags) {
    VemoEngineImplementation imp;
    imp.lock(1);
    EXPECT_EQ(imp.lock_count, 1);
    EXPECT_EQ(imp.locked_flags, 1);
    imp.lock(2);
    EXPECT_EQ(imp.lock_count, 2);
    // Flags OR together: 1 | 2 = 3.
    EXPECT_EQ(imp.locked_flags, 3);
    imp.unlock();
    EXPECT_EQ(imp.lock_count, 1);
    // The flags stay until the outermost unlock clears them.
    EXPECT_EQ(imp.locked_flags, 3);
    imp.unlock();
    EXPECT_EQ(imp.lock_count, 0);
    EXPECT_EQ(imp.locked_flags, 0);
    // A fresh outermost lock replaces the flags rather than adding to them.
    imp.lock(1);
    EXPECT_EQ(imp.locked_flags, 1);
    imp.unlock();
    EXPECT_EQ(imp.get_approximate_size(), 0);
}

// Called with lock_count at 0, so the unlock has nothing to balance.
void expect_unbalanced(VemoEngineImplementation& imp) {
    // Made nonzero so the check below can see the failing unlock leaves flags untouched.
    imp.locked_flags = 6;  // left as it was by the failing unlock
    try {
        imp.unlock();
        FAIL() << "no error";
    } catch (const VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_CheckStringField);
        EXPECT_EQ(int(e.error_id), 44);
        EXPECT_EQ(e.result_code, 0);
        EXPECT_EQ(e.message, "Unbalanced VemoEngineImplementation lock count");
        EXPECT_TRUE(e.source_file.ends_with("Engines/VemoEngineImplementation.cpp")) << e.source_file;
        EXPECT_GT(e.line, 0);
        EXPECT_STREQ(VemoError::errortype_to_string(e.error_id), "*Check String Field!*");
    }
    // The count stays at 0 rather than going negative.
    EXPECT_EQ(imp.lock_count, 0);
    EXPECT_EQ(imp.locked_flags, 6);
}

TEST(VemoEngineImplementation, UnbalancedUnlockRaises44) {
    VemoEngineImplementation imp;
    expect_unbalanced(imp);
    // Flags are cleared so lock(2) starts fresh; the balanced pair returns the count to 0, so the
    // second check again starts unbalanced.
    imp.locked_flags = 0;
    imp.lock(2);
    imp.unlock();
    expect_unbalanced(imp);
}

TEST(VemoEngineImpMaster, UnbalancedUnlockRaises44AndTellsNobody) {
    VemoEngine engine(vrx_Engine_Platform, nullptr);
    VemoEngineImpMaster master;
    // Not deleted here: at scope end the master, declared after the engine, is destroyed first and
    // takes this slave with it.
    auto* slave = new TestSlave(&engine, &master, "s");
    expect_unbalanced(master);
    // The failing unlock reaches no slave.
    EXPECT_EQ(slave->told, 0);
}

TEST(VemoEngineImpMaster, SlavesAreToldOnceAtTheOutermostUnlockAfterAWrite) {
    // Traces: {1, 2, 1} ORs to 3 and includes 2, so both slaves are told once with 3; {1, 1, 1}
    // and {0} never set 2, so nobody is told.
    struct Case {
        std::vector<uint16_t> locks;
        int told;
        uint16_t flags_when_told;
    } cases[] = {
        {{1}, 0, 0},    {{2}, 1, 2},       {{3}, 1, 3},       {{1, 2}, 1, 3},
        {{2, 1}, 1, 3}, {{1, 1, 1}, 0, 0}, {{1, 2, 1}, 1, 3}, {{0}, 0, 0},
    };
    for (const Case& c : cases) {
        VemoEngine e1(vrx_Engine_OpenGLTarget, nullptr), e2(vrx_Engine_SoftwareTarget, nullptr);
        VemoEngineImpMaster master;
        auto* s1 = new TestSlave(&e1, &master, "s1");
        auto* s2 = new TestSlave(&e2, &master, "s2");
        for (uint16_t f : c.locks) master.lock(f);
        for (size_t i = 0; i < c.locks.size(); ++i) {
            // No inner unlock tells anyone.
            EXPECT_EQ(s1->told, 0) << "told before the outermost unlock";
            master.unlock();
        }
        for (TestSlave* s : {s1, s2}) {
            EXPECT_EQ(s->told, c.told) << c.locks.size();
            if (c.told > 0) {
                EXPECT_EQ(s->count_when_told, 1);  // still locked while told
                EXPECT_EQ(s->flags_when_told, c.flags_when_told);
            }
        }
        EXPECT_EQ(master.lock_count, 0);
        EXPECT_EQ(master.locked_flags, 0);
    }
}

TEST(VemoEngineImpMaster, WriteLockWithoutSlavesOnlyCounts) {
    VemoEngineImpMaster master;
    master.lock(2);
    EXPECT_EQ(master.locked_flags, 2);
    master.unlock();
    EXPECT_EQ(master.lock_count, 0);
    EXPECT_EQ(master.locked_flags, 0);
}

TEST(VemoEngineImpMaster, SlaveJoinsBothListsAndLeavesThemWhenDeleted) {
    VemoEngine engine(vrx_Engine_Platform, nullptr);
    VemoEngineImpMaster master;
    auto* s = new TestSlave(&engine, &master, "s");
    EXPECT_EQ(s->slave_type, 0u);
    EXPECT_EQ(s->data, nullptr);
    EXPECT_EQ(s->lock_count, 0);
    EXPECT_EQ(s->master, &master);
    EXPECT_EQ(s->engine, &engine);
    // Each slave holds an iterator to its own entry in both lists.
    EXPECT_EQ(*s->master_iterator, s);
    EXPECT_EQ(*s->engine_iterator, s);
    delete s;
    EXPECT_TRUE(master.slaves.empty());
    EXPECT_TRUE(engine.implementation_list.empty());
}

// A match needs the same engine and data; any_bit accepts a type sharing a bit with the one asked
// for, otherwise the type must be equal.
TEST(VemoEngineImpMaster, FindImplementationByExactTypeOrAnySharedBit) {
    VemoEngine engine(vrx_Engine_OpenGLTarget, nullptr), other(vrx_Engine_OpenGLTarget, nullptr);
    VemoEngineImpMaster master;
    int tag = 0, other_tag = 0;
    auto make = [&](VemoEngine* e, uint32_t type, void* data) {
        auto* s = new TestSlave(e, &master, std::to_string(type));
        s->slave_type = type;
        s->data = data;
        return s;
    };
    TestSlave* wrong_engine = make(&other, 5, &tag);
    TestSlave* wrong_data = make(&engine, 5, &other_tag);
    TestSlave* type2 = make(&engine, 2, &tag);
    TestSlave* type4 = make(&engine, 4, &tag);
    TestSlave* type1 = make(&engine, 1, &tag);
    TestSlave* type5 = make(&engine, 5, &tag);
    (void)wrong_engine;
    (void)wrong_data;

    // Traces: {5, true}: type2 shares no bit with 5 (2 & 5 = 0), but type4 does (4 & 5 = 4) and
    // was made before type1 and type5, so it is found first; {3, false}: no slave has exactly 3;
    // {0, true}: nothing shares a bit with 0.
    struct Case {
        uint32_t type;
        bool any_bit;
        VemoEngineImpSlave* found;
    } cases[] = {
        {5, true, type4},  // first in creation order sharing a bit with 5
        {5, false, type5},  {1, true, type1},    {2, true, type2},   {2, false, type2},
        {8, true, nullptr}, {3, false, nullptr}, {0, true, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(master.find_implementation(&engine, c.type, &tag, c.any_bit), c.found)
            << c.type << " " << c.any_bit;

    // The shared-bit search never matches type 2 for 5.
    delete type4;
    delete type1;
    // With type4 and type1 gone, type5 is the first match on this engine and data.
    EXPECT_EQ(master.find_implementation(&engine, 5, &tag, true), type5);
    delete type5;
    EXPECT_EQ(master.find_implementation(&engine, 5, &tag, true), nullptr);
    EXPECT_EQ(master.find_implementation(&engine, 5, &tag, false), nullptr);
    // The slaves with the other data or engine match only when those are asked for.
    EXPECT_EQ(master.find_implementation(&engine, 5, &other_tag, false), wrong_data);
    EXPECT_EQ(master.find_implementation(&other, 5, &tag, false), wrong_engine);
}

TEST(VemoEngine, DeletionIsBroadcastWhileItsSlavesStillExist) {
    Log log;
    VemoEngineImpMaster master;
    auto* engine = new VemoEngine(vrx_Engine_Platform, nullptr);
    new TestSlave(engine, &master, "s", &log);
    ScriptedListener watcher("watcher");
    size_t slaves_then = 0, master_slaves_then = 0;
    void* data_then = nullptr;
    // Records the lists' sizes at the moment of the broadcast.
    watcher.on_message = [&](VemoLong m, void* data) {
        if (m != vrsg_EngineDeleted) return;
        log.push_back("-350");
        data_then = data;
        slaves_then = engine->implementation_list.size();
        master_slaves_then = master.slaves.size();
    };
    engine->addlistener(&watcher);
    delete engine;
    // The broadcast comes before the engine deletes its slave.
    EXPECT_EQ(log, (Log{"-350", "~s"}));
    // The engine's own address is the message data, compared here only as an address.
    EXPECT_EQ(data_then, static_cast<void*>(engine));
    EXPECT_EQ(slaves_then, 1u);
    EXPECT_EQ(master_slaves_then, 1u);
    EXPECT_TRUE(master.slaves.empty());
    // The deleted engine no longer appears among the watcher's broadcasters.
    EXPECT_TRUE(watcher.broadcasters.empty());
}

TEST(VemoEngine, AnEngineAsListenerIsUnlinkedWhenDeleted) {
    VemoBroadcaster source;
    auto* engine = new VemoEngine(vrx_Engine_Platform, nullptr);
    source.addlistener(engine);
    delete engine;
    EXPECT_TRUE(source.listeners.empty());
}

TEST(VemoEngine, EngineAndMasterDeletionsRemoveSlavesFromTheOtherSide) {
    Log log;
    auto* e1 = new VemoEngine(vrx_Engine_OpenGLTarget, nullptr);
    VemoEngine e2(vrx_Engine_SoftwareTarget, nullptr);
    auto* m1 = new VemoEngineImpMaster;
    VemoEngineImpMaster m2;
    auto* s11 = new TestSlave(e1, m1, "e1m1", &log);
    auto* s21 = new TestSlave(&e2, m1, "e2m1", &log);
    auto* s12 = new TestSlave(e1, &m2, "e1m2", &log);
    auto* s22 = new TestSlave(&e2, &m2, "e2m2", &log);
    (void)s11;
    (void)s12;

    // Deleting e1 deletes its slaves from both masters, in the order they were made.
    delete e1;
    EXPECT_EQ(log, (Log{"~e1m1", "~e1m2"}));
    EXPECT_EQ(m1->slaves, (std::list<VemoEngineImpSlave*>{s21}));
    EXPECT_EQ(m2.slaves, (std::list<VemoEngineImpSlave*>{s22}));

    log.clear();
    // s11 is already gone, so only s21 is deleted, and it leaves e2's list too.
    delete m1;
    EXPECT_EQ(log, (Log{"~e2m1"}));
    EXPECT_EQ(e2.implementation_list, (std::list<VemoEngineImpSlave*>{s22}));
}

// The walk over the slaves survives whatever a slave does while it is told.
class SlaveWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = new VemoEngine(vrx_Engine_OpenGLTarget, nullptr);
        master = new VemoEngineImpMaster;
        // The slaves are made, and so listed and told, in the order a, b, c.
        for (const char* n : {"a", "b", "c"}) slaves.push_back(new TestSlave(engine, master, n, &log));
    }
    void TearDown() override {
        // The master goes first and deletes its slaves; tests that delete either one set it to
        // null, and deleting null does nothing.
        delete master;
        delete engine;
    }
    // One lock with flag 2 and its outermost unlock: exactly one walk over the slaves.
    void write_cycle() {
        master->lock(2);
        master->unlock();
    }
    VemoEngine* engine = nullptr;
    VemoEngineImpMaster* master = nullptr;
    std::vector<TestSlave*> slaves;
    Log log;
};

TEST_F(SlaveWalkTest, SlaveDeletingItself) {
    TestSlave* b = slaves[1];
    b->on_modified = [b] { delete b; };
    write_cycle();
    // b deletes itself while told, and the walk still reaches c.
    EXPECT_EQ(log, (Log{"a", "b", "~b", "c"}));
    EXPECT_EQ(master->slaves.size(), 2u);
    EXPECT_EQ(engine->implementation_list.size(), 2u);
    EXPECT_FALSE(contains(master->slaves, nullptr));
}

TEST_F(SlaveWalkTest, SlaveDeletingTheNextOne) {
    TestSlave* c = slaves[2];
    // b deletes c before c's turn, so c is never told and the walk ends.
    slaves[1]->on_modified = [c] { delete c; };
    write_cycle();
    EXPECT_EQ(log, (Log{"a", "b", "~c"}));
    EXPECT_EQ(master->slaves.size(), 2u);
    EXPECT_FALSE(contains(master->slaves, nullptr));
}

TEST_F(SlaveWalkTest, SlaveCreatingASlaveWhichIsToldInTheSameWalk) {
    slaves[2]->on_modified = [this] {
        // The size check makes only c create d, and only once; d, added at the end, is told in the
        // same walk.
        if (master->slaves.size() == 3) new TestSlave(engine, master, "d", &log);
    };
    write_cycle();
    EXPECT_EQ(log, (Log{"a", "b", "c", "d"}));
}

TEST_F(SlaveWalkTest, SlaveDeletingItsEngine) {
    // The engine takes every slave of this master with it; the walk ends quietly.
    slaves[0]->on_modified = [this] {
        delete engine;
        engine = nullptr;
    };
    write_cycle();
    // The engine deletes all three slaves in list order, and the walk tells nobody more.
    EXPECT_EQ(log, (Log{"a", "~a", "~b", "~c"}));
    EXPECT_TRUE(master->slaves.empty());
    // The lock count still returns to 0.
    EXPECT_EQ(master->lock_count, 0);
}

TEST_F(SlaveWalkTest, SlaveDeletingTheMasterDuringTheOutermostUnlock) {
    slaves[1]->on_modified = [this] {
        delete master;
        master = nullptr;
    };
    write_cycle();
    // Deleting the master mid-walk ends it after b; c is deleted without being told.
    EXPECT_EQ(log, (Log{"a", "b", "~a", "~b", "~c"}));
    EXPECT_TRUE(engine->implementation_list.empty());
}

TEST_F(SlaveWalkTest, SlaveErrorStillReleasesTheLock) {
    // The error leaves the walk after b, yet the lock is released and c is never told.
    slaves[1]->on_modified = [] { VEMO_RAISE(vrx_Err_OutOfMemory); };
    master->lock(2);
    EXPECT_THROW(master->unlock(), VemoError);
    EXPECT_EQ(master->lock_count, 0);
    EXPECT_EQ(master->locked_flags, 0);
    EXPECT_EQ(log, (Log{"a", "b"}));
}

TEST_F(SlaveWalkTest, DirectUpdateWalksInCreationOrder) {
    // Tells every slave without taking a lock.
    master->update_imp_slaves();
    EXPECT_EQ(log, (Log{"a", "b", "c"}));
    EXPECT_EQ(master->lock_count, 0);
}

// Engines built on a window join the window's list of attached engines and leave it.
class EngineWindowTest : public ::testing::Test {
protected:
    // The window pointer is really the address of attached, so this lookup hands back attached
    // with no real window.
    static VemoEngine::EngineList& fake_list(VemoWindow* w) {
        return *reinterpret_cast<VemoEngine::EngineList*>(w);
    }
    void SetUp() override {
        // The hook is static and shared, so it is saved here and put back in TearDown.
        saved = VemoEngine::window_engine_list();
        VemoEngine::window_engine_list() = &fake_list;
    }
    void TearDown() override { VemoEngine::window_engine_list() = saved; }
    VemoWindow* window() { return reinterpret_cast<VemoWindow*>(&attached); }

    VemoEngine::WindowEngineListFn saved = nullptr;
    VemoEngine::EngineList attached;
};

TEST_F(EngineWindowTest, EnginesJoinAndLeaveTheirWindow) {
    auto* first = new VemoEngine(vrx_Engine_Platform, window());
    VemoEngine second(vrx_Engine_OpenGLTarget, window());
    EXPECT_EQ(attached, (VemoEngine::EngineList{first, &second}));
    EXPECT_EQ(first->master_window, window());
    EXPECT_EQ(*second.win_elist_iterator, &second);
    delete first;
    // Deleting first removes it and keeps second where it was.
    EXPECT_EQ(attached, (VemoEngine::EngineList{&second}));
}

TEST_F(EngineWindowTest, EngineWithoutWindowTouchesNoList) {
    VemoEngine e(vrx_Engine_SoftwareTarget, nullptr);
    EXPECT_EQ(e.engine_id, vrx_Engine_SoftwareTarget);
    EXPECT_EQ(e.master_window, nullptr);
    EXPECT_TRUE(attached.empty());
}

TEST_F(EngineWindowTest, WindowWithoutWindowCodeIsRefused) {
    // With no list function, building an engine on a window throws and adds it to no list.
    VemoEngine::window_engine_list() = nullptr;
    EXPECT_THROW({ VemoEngine e(vrx_Engine_Platform, window()); }, VemoError);
    EXPECT_TRUE(attached.empty());
}

}  // namespace
