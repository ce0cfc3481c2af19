/*
 * Tests how a database frees loaded records. purge_objects unloads unlocked objects, oldest
 * created first, until at least the asked number of bytes is freed (0 frees all it can), and
 * writes modified ones back. full_purge and full_purge_type also take locked objects. The budget
 * set with set_cache_size is shared by every database: a check over it purges the globally oldest
 * objects until use is back within it, and a budget of 0 disables it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Stream/Database/DBTestSupport.h"

namespace {

constexpr VemoULong trec = DBTestRecord::type;

class PurgeTest : public DBTest {
protected:
    // A loaded, unlocked record with the given footprint.
    DBTestRecord* sized(VemoDataBase& db, VemoLong id, VemoULong size, bool keep_lock = false) {
        // get returns the record locked; it stays locked until the unlock below.
        DBTestRecord* r = get(db, id);
        r->fixed_size = size;
        // Reporting the change marks the database's count dirty, so the next count reads the new
        // fixed_size; without this call the count would keep the old size.
        r->approximate_size_changed();
        // Only unlocked records can be taken by purge_objects or the budget, so keep_lock makes
        // the record immune to both.
        if (!keep_lock) r->db_unlock();
        return r;
    }
};

}  // namespace

TEST_F(PurgeTest, PurgeObjectsGoesOldestFirstUntilEnoughIsFreed) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    sized(db, 1, 600);
    sized(db, 2, 600);
    sized(db, 3, 600);
    EXPECT_EQ(db.get_memory_used(), 1800u);
    // Asked to free 700: record 1 frees 600, which is not enough, and record 2 brings the total to
    // 1200, so the purge stops there with 600 still in use.
    EXPECT_EQ(db.purge_objects(700), 2);
    EXPECT_FALSE(db.object_loaded(trec, 1));
    EXPECT_FALSE(db.object_loaded(trec, 2));
    EXPECT_TRUE(db.object_loaded(trec, 3));
    EXPECT_EQ(db.get_memory_used(), 600u);
}

// Creation order, not id order or last use, decides.
TEST_F(PurgeTest, OrderIsCreationOrder) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    sized(db, 9, 100);
    sized(db, 1, 100);
    DBTestRecord* used_again = get(db, 9);  // a fresh use does not make it younger
    used_again->db_unlock();
    // Freeing 1 byte takes a single object, and record 9 goes because it was created before record
    // 1.
    EXPECT_EQ(db.purge_objects(1), 1);
    EXPECT_FALSE(db.object_loaded(trec, 9));
    EXPECT_TRUE(db.object_loaded(trec, 1));
}

TEST_F(PurgeTest, PurgeAllLeavesExactlyTheLockedObjectsAndFullPurgeNone) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    sized(db, 1, 50);
    DBTestRecord* locked = sized(db, 2, 50, true);
    sized(db, 3, 50);
    locked->set_value(4);
    // Only the two unlocked records count; record 2, still locked, stays loaded.
    EXPECT_EQ(db.purge_objects(0), 2);
    EXPECT_TRUE(db.object_loaded(trec, 2));
    EXPECT_FALSE(db.object_loaded(trec, 1));
    EXPECT_FALSE(db.object_loaded(trec, 3));
    const int live = DBTestRecord::live_count();
    // full_purge also takes the locked record 2, writing back its changed value first.
    db.full_purge();
    EXPECT_FALSE(db.object_loaded(trec, 2));
    EXPECT_EQ(DBTestRecord::live_count(), live - 1);
    DBTestRecord* back = get(db, 2);  // written back before it went
    EXPECT_EQ(back->value, 4);
    back->db_unlock();
}

// Each destroyed object reports its footprint gone; the budget is checked once the purge is over,
// not after each, which would recount every object left each time.
TEST_F(PurgeTest, AFullPurgeAsksEachFootprintAFewTimesHoweverManyObjectsGo) {
    // A budget of 2^30 bytes is far above the 4000 bytes that 400 records of 10 use, so no budget
    // check purges while the records are made.
    VemoDataBase::set_cache_size(1u << 30);
    for (const int count : {100, 400}) {
        VemoMemStream mem;
        VemoDataBase db(&mem);
        for (VemoLong id = 1; id <= count; ++id) sized(db, id, 10);
        const int64_t before = DBTestRecord::size_queries();
        db.full_purge();
        EXPECT_EQ(DBTestRecord::live_count(), live_at_start_);
        // Two size queries per object at most: 800 for 400 records, where a recount after each
        // removal would be about 400 × 400 / 2.
        EXPECT_LE(DBTestRecord::size_queries() - before, 2 * count) << count << " objects";
    }
}

TEST_F(PurgeTest, PurgedModifiedObjectsWriteThemselvesBack) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    for (VemoLong id = 1; id <= 3; ++id) {
        DBTestRecord* r = get(db, id);
        r->set_value(id * 100);
        r->db_unlock();
    }
    // The first call frees one record and the second frees the other two; all three changed values
    // must come back on the reload below.
    EXPECT_EQ(db.purge_objects(1), 1);
    EXPECT_EQ(db.purge_objects(0), 2);
    for (VemoLong id = 1; id <= 3; ++id) {
        DBTestRecord* r = get(db, id);
        EXPECT_EQ(r->value, id * 100);
        r->db_unlock();
    }
}

TEST_F(PurgeTest, PurgeObjectHonoursLocksUnlessForced) {
    VemoMemStream mem, other_mem;
    VemoDataBase db(&mem);
    VemoDataBase other(&other_mem);
    DBTestRecord* r = sized(db, 1, 10, true);
    // An unforced purge leaves a locked object loaded; a forced one from another database, or a
    // forced one of null, does nothing; only the forced purge in its own database unloads it.
    db.purge_object(r, false);
    EXPECT_TRUE(db.object_loaded(trec, 1));
    other.purge_object(r, true);  // not that database's object
    EXPECT_TRUE(db.object_loaded(trec, 1));
    db.purge_object(nullptr, true);
    db.purge_object(r, true);
    EXPECT_FALSE(db.object_loaded(trec, 1));
}

TEST_F(PurgeTest, FullPurgeTypeDestroysLockedObjectsOfThatTypeOnly) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    sized(db, 1, 10, true);
    auto* stray = new DBTestRecord;
    // The stray is a test record filed under the type Strg, so full_purge_type goes by chunk type
    // and leaves it loaded even though it is locked.
    db.set_object(stray, vrf_fourcc("Strg"), 1);
    stray->db_lock();
    db.full_purge_type(trec);
    EXPECT_FALSE(db.object_loaded(trec, 1));
    EXPECT_TRUE(db.object_loaded(vrf_fourcc("Strg"), 1));
    stray->db_unlock();
}

TEST_F(PurgeTest, BudgetBelowUsePurgesAtOnceAndZeroDisables) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    sized(db, 1, 600);
    sized(db, 2, 600);
    sized(db, 3, 600);
    VemoDataBase::set_cache_size(1300);  // 500 over: the oldest goes
    EXPECT_FALSE(db.object_loaded(trec, 1));
    EXPECT_TRUE(db.object_loaded(trec, 2));
    EXPECT_TRUE(db.object_loaded(trec, 3));
    EXPECT_EQ(VemoDataBase::get_memory_used_all(), 1200u);

    // A budget of 0 turns the checks off: the 10000 bytes loaded next purge nothing.
    VemoDataBase::set_cache_size(0);
    sized(db, 4, 5000);
    sized(db, 5, 5000);
    EXPECT_TRUE(db.object_loaded(trec, 2));
    EXPECT_TRUE(db.object_loaded(trec, 4));
    EXPECT_TRUE(db.object_loaded(trec, 5));
}

TEST_F(PurgeTest, LoadsOverTheBudgetPurgeOlderObjects) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    VemoDataBase::set_cache_size(1000);
    sized(db, 1, 600);
    // Budget 1000 and 1200 in use, so 200 over: freeing record 1's 600 brings use back to 600.
    sized(db, 2, 600);  // the check after its size change finds 1200: the oldest goes
    EXPECT_FALSE(db.object_loaded(trec, 1));
    EXPECT_TRUE(db.object_loaded(trec, 2));
}

TEST_F(PurgeTest, LockedObjectsAreNeverPurgedByTheBudget) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* a = sized(db, 1, 100000, true);
    DBTestRecord* b = sized(db, 2, 100000, true);
    VemoDataBase::set_cache_size(1);
    EXPECT_TRUE(db.object_loaded(trec, 1));
    EXPECT_TRUE(db.object_loaded(trec, 2));
    EXPECT_EQ(db.purge_objects(1), 0);
    a->db_unlock();
    b->db_unlock();
    EXPECT_EQ(VemoDataBase::purge_objects_all(1), 1);
}

TEST_F(PurgeTest, TwoDatabasesLoseTheirGloballyOldestObjectFirst) {
    VemoMemStream m1, m2;
    VemoDataBase db1(&m1);
    VemoDataBase db2(&m2);
    sized(db2, 1, 600);  // oldest of all
    sized(db1, 1, 600);
    sized(db2, 2, 600);
    EXPECT_EQ(VemoDataBase::get_memory_used_all(), 1800u);
    // 1800 in use and a budget of 1500: db2's record 1, the oldest in any database, goes and
    // leaves 1200. A budget of 700 then takes db1's record, leaving 600.
    VemoDataBase::set_cache_size(1500);
    EXPECT_FALSE(db2.object_loaded(trec, 1));
    EXPECT_TRUE(db1.object_loaded(trec, 1));
    EXPECT_TRUE(db2.object_loaded(trec, 2));
    VemoDataBase::set_cache_size(700);
    EXPECT_FALSE(db1.object_loaded(trec, 1));
    EXPECT_TRUE(db2.object_loaded(trec, 2));
    EXPECT_EQ(VemoDataBase::purge_objects_all(0), 1);
    EXPECT_FALSE(db2.object_loaded(trec, 2));
}

TEST_F(PurgeTest, FirstDatabaseSetsTheDefaultBudgetOnlyWhenUnset) {
    // With the budget unset, the first database built installs the default of 2000000; a budget
    // that has already been set is kept.
    VemoDataBase::set_cache_size(VemoDataBase::cache_size_unset);
    {
        VemoMemStream mem;
        VemoDataBase db(&mem);
        EXPECT_EQ(VemoDataBase::get_cache_size(), 2000000u);
    }
    VemoDataBase::set_cache_size(12345);
    VemoMemStream mem;
    VemoDataBase db(&mem);
    EXPECT_EQ(VemoDataBase::get_cache_size(), 12345u);
}

// Loading does not recount: the check after a load compares the count last computed.
TEST_F(PurgeTest, MemoryUsedIsRecountedOnlyWhenDirty) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* r = sized(db, 1, 300, true);
    EXPECT_EQ(db.get_memory_used(), 300u);
    r->fixed_size = 900;  // not reported
    EXPECT_EQ(db.get_memory_used(), 300u);
    r->approximate_size_changed();
    // The report only marks the count dirty; get_memory_used then recounts to 900 and clears the
    // mark.
    EXPECT_TRUE(db.dbsize_dirty);
    EXPECT_EQ(db.get_memory_used(), 900u);
    EXPECT_FALSE(db.dbsize_dirty);
    r->db_unlock();
}
