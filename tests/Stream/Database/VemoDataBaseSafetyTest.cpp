// The database never loses what it stored: failed write-backs keep the object and the stored
// record, purges can write every object back, teardown frees holders before what they hold, and
// a medium failing part-way through a session leaves a file that opens with its records intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Stream/Database/DBLinkRecord.h"
#include "Stream/Database/DBTestSupport.h"
#include "Stream/Database/VemoDBLockAudit.h"
#include "World/CountedElement.h"
#include "World/WorldFixtures.h"
#include "fakes/FailingMedium.h"
#include "fakes/RefusingEachWrite.h"
#include "fakes/FailingMemStream.h"

namespace {

constexpr VemoULong trec = DBTestRecord::type;
constexpr VemoULong tlnk = DBLinkRecord::type;

class DBSafety : public DBTest {
protected:
    void SetUp() override {
        DBTest::SetUp();
        VemoDataBase::register_object(tlnk, &DBLinkRecord::build, 5);
        links_at_start_ = DBLinkRecord::live_count();
    }
    void TearDown() override {
        EXPECT_EQ(DBLinkRecord::live_count(), links_at_start_) << "link records leaked or deleted twice";
        DBTest::TearDown();
    }
    DBLinkRecord* link(VemoDataBase& db, VemoLong id) { return dynamic_cast<DBLinkRecord*>(db.get_object(tlnk, id)); }

    int links_at_start_ = 0;
};

std::vector<uint8_t> chunk_bytes(VemoDataBase& db, VemoULong type, VemoLong id) {
    db.open_chunk(type, id);
    std::vector<uint8_t> bytes(db.getsize());
    if (!bytes.empty()) db.read(bytes.data(), VemoULong(bytes.size()));
    db.close_chunk();
    return bytes;
}

}  // namespace

// An error while the record is encoded leaves the stored record untouched and the object modified.
TEST_F(DBSafety, EncodingErrorLeavesTheStoredRecord) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* r = get(db, 1);
    r->set_value(7);
    db.write_objects_all();
    const std::vector<uint8_t> stored = chunk_bytes(db, trec, 1);
    r->set_value(8);
    r->on_write = [] { VEMO_RAISE(vrx_Err_BadFormat); };
    EXPECT_EQ(error_id_of([&] { r->db_update(); }), vrx_Err_BadFormat);
    EXPECT_TRUE(r->modified);
    EXPECT_EQ(chunk_bytes(db, trec, 1), stored);
    r->on_write = nullptr;
    r->db_update();
    EXPECT_FALSE(r->modified);
    EXPECT_NE(chunk_bytes(db, trec, 1), stored);
    r->db_unlock();
}

// A refused write of a bigger record leaves the previous record readable (compressed or not).
TEST_F(DBSafety, RefusedWriteKeepsThePreviousRecord) {
    for (uint16_t level : {uint16_t(0), uint16_t(6)}) {
        SCOPED_TRACE(level);
        FailingMemStream mem;
        VemoDataBase db(&mem);
        DBTestRecord* r = get(db, 1);
        r->compression_level = level;
        r->set_value(1);
        r->payload.assign(300, 1);
        db.write_objects_all();
        DBTestRecord* behind = get(db, 2);  // a record behind it, so that it cannot grow in place
        behind->set_value(2);
        db.write_objects_all();
        behind->db_unlock();
        r->set_value(5);
        r->payload.assign(5000, 9);
        mem.fail_writes = true;
        EXPECT_EQ(error_id_of([&] { r->db_update(); }), vrx_Err_OSError);
        EXPECT_TRUE(r->modified);
        mem.fail_writes = false;
        r->modified = false;  // so that the mirror shows the stored record, not this object
        VemoDBObject* copy = db.mirror_object(trec, VemoLong(1));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(dynamic_cast<DBTestRecord*>(copy)->value, 1);
        EXPECT_EQ(dynamic_cast<DBTestRecord*>(copy)->payload, std::vector<uint8_t>(300, 1));
        delete copy;
        r->modified = true;
        r->db_unlock();
    }
}

// A new object's first store is refused where a deleted object's record lies: the new object's
// chunk stays empty at its level (it must not come to hold the deleted record's bytes) and the
// object stays modified, also after the database is closed and reopened.
TEST_F(DBSafety, RefusedFirstStoreLeavesTheNewChunkEmpty) {
    for (uint16_t level : {uint16_t(0), uint16_t(6)}) {
        SCOPED_TRACE(level);
        FailingMemStream mem;
        {
            VemoDataBase db(&mem);
            DBTestRecord* gone = get(db, 1);
            gone->set_value(1);
            gone->payload.assign(300, 0xDD);
            db.write_objects_all();
            gone->db_unlock();
            DBTestRecord* behind = get(db, 2);  // keeps the deleted record's space a free block
            behind->set_value(2);
            db.write_objects_all();
            behind->db_unlock();
            db.delete_object(trec, 1);
            DBTestRecord* fresh = get(db, 3);
            fresh->compression_level = level;
            fresh->set_value(3);
            fresh->payload.assign(20, 3);
            const uint16_t chunk_level = fresh->chunk->compression_level;
            mem.fail_writes = true;
            EXPECT_EQ(error_id_of([&] { fresh->db_update(); }), vrx_Err_OSError);
            mem.fail_writes = false;
            EXPECT_TRUE(fresh->modified);
            EXPECT_EQ(fresh->chunk->size, 0u);
            EXPECT_EQ(fresh->chunk->compression_level, chunk_level);
            EXPECT_TRUE(chunk_bytes(db, trec, 3).empty());
            fresh->modified = false;  // closed without storing it
            fresh->db_unlock();
        }
        VemoDataBase db(&mem);
        EXPECT_TRUE(db.object_exists(trec, VemoLong(3)));
        EXPECT_TRUE(chunk_bytes(db, trec, 3).empty());
        DBTestRecord* kept = get(db, 2);
        EXPECT_EQ(kept->value, 2);
        kept->db_unlock();
    }
}

// The object's own chunk is the open one (set_object leaves it so) and its level changes on the
// write-back: the purge's own saved context must not stop it, and nothing is lost at reopening.
TEST_F(DBSafety, PurgeWritesBackAnObjectWhoseChunkIsOpenAtANewLevel) {
    for (int path = 0; path < 3; ++path) {
        SCOPED_TRACE(path);
        VemoMemStream mem;
        {
            VemoDataBase db(&mem);
            auto* r = new DBTestRecord;
            r->value = 61;
            r->payload.assign(4000, 3);
            db.set_object(r, trec, 6);
            r->compression_level = 6;
            ASSERT_EQ(db.get_current_chunk(), r->chunk);
            if (path == 0) {
                EXPECT_EQ(db.purge_objects(0), 1);
            }
            if (path == 1) db.full_purge();
            if (path == 2) {
                EXPECT_EQ(VemoDataBase::purge_objects_all(1), 1);
            }
            EXPECT_FALSE(db.object_loaded(trec, 6));
        }
        VemoDataBase db(&mem);
        DBTestRecord* back = get(db, 6);
        EXPECT_EQ(back->value, 61);
        EXPECT_EQ(back->payload, std::vector<uint8_t>(4000, 3));
        EXPECT_EQ(back->chunk->compression_level, 6);
        back->db_unlock();
    }
    // And through the database's destructor alone.
    VemoMemStream mem;
    {
        VemoDataBase db(&mem);
        auto* r = new DBTestRecord;
        r->value = 62;
        db.set_object(r, trec, 6);
        r->compression_level = 6;
    }
    VemoDataBase db(&mem);
    DBTestRecord* back = get(db, 6);
    EXPECT_EQ(back->value, 62);
    back->db_unlock();
}

// A close that fails keeps every unwritten object loaded and modified; the next close stores it.
TEST_F(DBSafety, CloseReportsAndRetries) {
    FailingMemStream mem;
    {
        VemoDataBase db(&mem);
        get(db, 1)->db_unlock();
        db.close();
        DBTestRecord* r = get(db, 1);
        r->set_value(44);
        r->db_unlock();
        mem.fail_writes = true;
        EXPECT_EQ(error_id_of([&] { db.close(); }), vrx_Err_OSError);
        EXPECT_TRUE(db.object_loaded(trec, 1));
        EXPECT_TRUE(r->modified);
        mem.fail_writes = false;
        db.close();
        EXPECT_FALSE(r->modified);
        EXPECT_FALSE(db.is_header_modified());
    }
    VemoDataBase db(&mem);
    DBTestRecord* r = get(db, 1);
    EXPECT_EQ(r->value, 44);
    r->db_unlock();
}

// A holder that the database destroys on the error path (its write-back failed) must go before
// the record it holds: its link would otherwise unlock freed memory.
TEST_F(DBSafety, FailedFullPurgeStillDestroysHoldersFirst) {
    FailingMemStream mem;
    {
        VemoDataBase db(&mem);
        DBTestRecord* held = get(db, 1);  // created first: its chunk comes first in the tables
        held->set_value(1);
        DBLinkRecord* holder = link(db, 1);
        holder->link.link_object(held);
        held->db_unlock();
        holder->before = 5;
        holder->modified = true;  // stays locked by the test: destroyed with the database
        mem.fail_writes = true;
        EXPECT_NE(error_id_of([&] { db.full_purge(); }), vrx_Err_Null);
        EXPECT_TRUE(db.object_loaded(tlnk, 1)) << "a failed write-back leaves the object loaded";
    }
    mem.fail_writes = false;
}

// Objects of one type that hold each other: the database closes them without an unlock of a
// freed object, and what they stored reads back.
TEST_F(DBSafety, LinkCycleClosesCleanly) {
    VemoMemStream mem;
    {
        VemoDataBase db(&mem);
        DBLinkRecord* a = link(db, 1);
        DBLinkRecord* b = link(db, 2);
        a->link.link_object(b);
        b->link.link_object(a);
        a->before = 10;
        b->before = 20;
        a->modified = b->modified = true;
        a->db_unlock();
        b->db_unlock();
    }
    {
        VemoDataBase db(&mem);
        DBLinkRecord* a = link(db, 1);
        auto* b = dynamic_cast<DBLinkRecord*>(a->link.linked_object);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->before, 10);
        EXPECT_EQ(b->before, 20);
        EXPECT_EQ(b->link.linked_object, a);
        a->db_unlock();
    }
}

// A load that fails after a record read meanwhile took the half-read object (a link cycle):
// the object leaves the database and goes with its last holder, not later than the database.
TEST_F(DBSafety, FailedLoadInALinkCycleIsFreedWithItsLastHolder) {
    VemoMemStream mem;
    {
        VemoDataBase db(&mem);
        DBLinkRecord* a = link(db, 1);
        DBLinkRecord* b = link(db, 2);
        a->link.link_object(b);
        b->link.link_object(a);
        a->modified = b->modified = true;
        a->db_unlock();
        b->db_unlock();
    }
    {
        // Cut a's record right after its link: reading its last field fails.
        VemoDataBase db(&mem);
        db.open_chunk(tlnk, 1);
        db.setsize(4 + 2 + 4 + 10);
        db.close_chunk();
    }
    const int live = DBLinkRecord::live_count();
    {
        VemoDataBase db(&mem);
        EXPECT_EQ(error_id_of([&] { db.get_object(tlnk, 1); }), vrx_Err_FormattedStreamAccessFault);
        EXPECT_FALSE(db.object_loaded(tlnk, 1));
        ASSERT_TRUE(db.object_loaded(tlnk, 2));
        EXPECT_EQ(DBLinkRecord::live_count(), live + 2) << "b holds the half-read a";
    }
    EXPECT_EQ(DBLinkRecord::live_count(), live);
}

// ---- a medium that fails part-way through a session ----

namespace {

// Before the session: 1 and 2 stored as is, 3 compressed.
struct Values {
    VemoLong v1, v2, v4, v5;
    bool operator==(const Values&) const = default;
};
const Values before_values{1, 2, -1, -1};
const Values after_values{11, 22, 44, 55};

DBTestRecord* fetch(VemoDataBase& db, VemoLong id) { return dynamic_cast<DBTestRecord*>(db.get_object(trec, id)); }

std::vector<uint8_t> stored_database() {
    FailingMedium medium;
    {
        VemoDataBase db(&medium);
        for (VemoLong id : {1, 2, 3}) {
            DBTestRecord* r = fetch(db, id);
            r->set_value(id);
            r->payload.assign(size_t(100 * id), uint8_t(id));
            if (id == 3) r->compression_level = 6;
            r->db_unlock();
        }
        db.close();
    }
    return medium.data;
}

// Rewrites two stored records (one grows), stores a new compressed one, makes another, purges
// on the way and closes. Running it again repeats the same changes.
void database_session(VemoDataBase& db) {
    DBTestRecord* r1 = fetch(db, 1);
    r1->set_value(11);
    r1->db_unlock();
    DBTestRecord* r2 = fetch(db, 2);
    r2->set_value(22);
    r2->payload.assign(900, 22);
    r2->db_unlock();
    db.purge_objects(0);
    auto* r4 = new DBTestRecord;
    r4->value = 44;
    r4->payload.assign(2000, 4);
    db.set_object(r4, trec, 4);
    r4->compression_level = 6;
    DBTestRecord* r5 = fetch(db, 5);
    r5->set_value(55);
    r5->db_unlock();
    db.close();
}

// The records of a file as a new database reads them; nullopt when it does not open or a record
// does not load.
std::optional<Values> values_of(const std::vector<uint8_t>& bytes, std::string& error) {
    FailingMedium medium;
    medium.data = bytes;
    try {
        VemoDataBase db(&medium);
        auto value = [&](VemoLong id) -> VemoLong {
            if (!db.object_exists(trec, id)) return -1;
            DBTestRecord* r = fetch(db, id);
            const VemoLong v = r->value;
            r->db_unlock();
            return v;
        };
        Values v{value(1), value(2), value(4), value(5)};
        DBTestRecord* r3 = fetch(db, 3);
        const bool three_intact = r3->value == 3 && r3->payload == std::vector<uint8_t>(300, 3);
        r3->db_unlock();
        if (!three_intact) {
            error = "record 3 damaged";
            return std::nullopt;
        }
        db.full_purge();
        return v;
    } catch (const VemoError& e) {
        error = "error " + std::to_string(e.error_id);
        return std::nullopt;
    }
}

}  // namespace

TEST_F(DBSafety, EveryFailurePointLeavesADatabaseThatOpensWithItsRecords) {
    const std::vector<uint8_t> stored = stored_database();
    std::string error;
    ASSERT_EQ(values_of(stored, error), std::optional<Values>(before_values)) << error;
    int writes = 0;
    size_t largest = stored.size();
    {
        FailingMedium probe;
        probe.data = stored;
        VemoDataBase db(&probe);
        database_session(db);
        writes = probe.writes;
        largest = std::max(largest, probe.data.size());
        ASSERT_EQ(values_of(probe.data, error), std::optional<Values>(after_values)) << error;
    }
    auto run = [&](auto arm, const std::string& where) {
        FailingMedium medium;
        medium.data = stored;
        {
            VemoDataBase db(&medium);
            arm(medium);
            try {
                database_session(db);
            } catch (const VemoError&) {
            }
            // The bytes as a crash would leave them: the old records or the new ones.
            const std::optional<Values> got = values_of(medium.data, error);
            ASSERT_TRUE(got.has_value()) << where << ": " << error;
            if (got->v4 == -1)
                EXPECT_EQ(*got, before_values) << where;
            else
                EXPECT_EQ(*got, after_values) << where;
            medium.heal();
            database_session(db);
        }
        EXPECT_EQ(values_of(medium.data, error), std::optional<Values>(after_values)) << where << ", retried: " << error;
    };
    for (int k = 0; k <= writes; ++k) {
        run([k](FailingMedium& m) { m.fail_after_writes(k); }, "refused after " + std::to_string(k) + " writes");
        if (HasFatalFailure()) return;
    }
    for (size_t at = 8; at <= largest + 200; at += 3) {
        run([at](FailingMedium& m) { m.fail_from_byte(int64_t(at)); }, "full at byte " + std::to_string(at));
        if (HasFatalFailure()) return;
    }
}

// ---- write-backs that leave their chunk open ----

namespace {

// A record whose class writes itself back the way a program's own db_update may: through the
// database's stream into its own chunk, which it leaves open. A compressed chunk's copy then
// reaches the medium only when the chunk closes, after the write-back has returned.
class DBOpenWriteRecord : public DBTestRecord {
public:
    void db_update() override {
        if (!database || !modified || db_mirror) return;
        database->current_object = this;
        try {
            write_class(*database);
        } catch (...) {
            database->current_object = nullptr;
            throw;
        }
        database->current_object = nullptr;
        modified = false;
    }
};

constexpr VemoULong call = vrf_fourcc("Call");

// The chunk the caller works in, and what it holds.
std::string caller_bytes(VemoDataBase& db) {
    const std::vector<uint8_t> bytes = chunk_bytes(db, call, 2);
    return {bytes.begin(), bytes.end()};
}

}  // namespace

// The purge of a record whose write-back leaves its compressed chunk open, refused where that
// chunk is stored on closing (each write in turn, or every write), after the record was wholly
// written or after it failed half-way: however the purge ends, the caller's chunk is the open
// one again at its position (or none is open), the context stack is as deep as before, the
// error reaches the caller, the record stays loaded and modified while its chunk keeps the
// record stored before, the caller's next write lands in the caller's chunk, and that chunk can
// be deleted once the caller's own context is restored. Once the medium heals the purge stores
// the record.
TEST_F(DBSafety, APurgeWhoseWriteBackIsRefusedOnClosingGivesTheCallerItsChunkBack) {
    struct Caller {
        const char* what;
        uint16_t level;
        // Opens the caller's chunk at position 3, or none; answers what it holds by then.
        std::function<std::string(VemoDataBase&)> arrange;
        bool own_context;
    };
    const std::vector<Caller> callers = {
        {"no chunk open", 0, [](VemoDataBase&) { return std::string(50, 'B'); }, false},
        {"a chunk stored as is, under a context of its own", 0,
         [](VemoDataBase& db) {
             db.open_chunk(call, 2);
             db.store_stream_context();
             db.setposition(3, 0);
             return std::string(50, 'B');
         },
         true},
        {"a compressed chunk with a changed copy", 6,
         [](VemoDataBase& db) {
             db.open_chunk(call, 2);
             db.write("xyz", 3);
             return "xyz" + std::string(47, 'B');
         },
         false},
    };
    struct WriteBack {
        const char* what;
        bool fails;  // the record's encoding fails half-way, after its first fields
    };
    const std::vector<WriteBack> write_backs = {{"written whole", false}, {"failing half-way", true}};

    for (const WriteBack& write_back : write_backs) {
        for (const Caller& caller : callers) {
            // 0 stands for a medium that refuses every write, k for the k-th write refused alone;
            // with writes given, counts the purge's writes on a healthy medium instead.
            const auto run = [&](int refused, int* writes) {
                FailingMedium medium;
                {
                    VemoDataBase db(&medium);
                    DBTestRecord* stored = get(db, 1);
                    stored->compression_level = 6;
                    stored->set_value(1);
                    stored->payload.assign(200, 1);
                    stored->db_unlock();
                    db.open_chunk(call, 2);
                    db.write(std::string(50, 'B').data(), 50);
                    db.close_chunk();
                    db.set_chunk_compression(call, 2, caller.level);
                    db.close();
                    EXPECT_EQ(db.purge_objects(0), 1);
                    const std::vector<uint8_t> record_before = chunk_bytes(db, trec, 1);

                    auto* r = new DBOpenWriteRecord;
                    r->value = 2;
                    r->payload.assign(300, 2);
                    db.set_object(r, trec, 1);
                    ASSERT_EQ(r->compression_level, 6);
                    if (write_back.fails) r->on_write = [] { VEMO_RAISE(vrx_Err_BadFormat); };
                    std::string expected = caller.arrange(db);
                    const size_t depth = db.get_context_depth();
                    VemoFSChunk* const own = db.get_current_chunk();
                    const VemoLong position = own ? db.getposition() : 0;
                    const int writes_before = medium.writes;
                    if (writes) {
                        try {
                            db.purge_object(r, false);
                        } catch (const VemoError&) {
                            EXPECT_TRUE(write_back.fails);
                        }
                        *writes = medium.writes - writes_before;
                        return;
                    }
                    if (refused > 0)
                        medium.fail_nth_write(refused);
                    else
                        medium.fail_after_writes(0);
                    EXPECT_THROW(db.purge_object(r, false), VemoError);
                    medium.heal();

                    EXPECT_EQ(db.get_current_chunk(), own);
                    EXPECT_EQ(db.get_context_depth(), depth);
                    EXPECT_EQ(db.current_object, nullptr);
                    ASSERT_TRUE(db.object_loaded(trec, 1));
                    EXPECT_TRUE(r->modified);
                    EXPECT_EQ(r->chunk->context_count, 0);
                    EXPECT_EQ(r->chunk->compression_level, 6);
                    if (own) {
                        EXPECT_EQ(db.getposition(), position);
                        db.write("W", 1);
                        expected[size_t(position)] = 'W';
                    } else {
                        EXPECT_THROW(db.write("W", 1), VemoError);
                    }
                    if (caller.own_context) db.restore_stream_context();
                    EXPECT_EQ(db.get_context_depth(), 0u);
                    EXPECT_EQ(caller_bytes(db), expected);
                    EXPECT_EQ(chunk_bytes(db, trec, 1), record_before);
                    EXPECT_NO_THROW(db.delete_chunk(call, 2));
                    EXPECT_FALSE(db.object_exists(call, 2));

                    r->on_write = nullptr;
                    db.purge_object(r, false);
                    EXPECT_FALSE(db.object_loaded(trec, 1));
                    db.close();
                }
                VemoDataBase reopened(&medium);
                EXPECT_FALSE(reopened.object_exists(call, 2));
                DBTestRecord* back = get(reopened, 1);
                EXPECT_EQ(back->value, 2);
                EXPECT_EQ(back->payload, std::vector<uint8_t>(300, 2));
                back->db_unlock();
            };
            SCOPED_TRACE(testing::Message() << write_back.what << ", " << caller.what);
            run_refusing_each_write(run);
        }
    }
}

namespace {

// A record that brings its stored record up to date as it reads it from its own chunk: it writes
// the current version over the one it read, which a compressed chunk stores on closing.
class DBUpdatingReader : public DBTestRecord {
public:
    static constexpr VemoULong type = vrf_fourcc("TUpd");
    static VemoDBObject* build() { return new DBUpdatingReader; }
    VemoULong db_get_type() const override { return type; }
    void read_class(VemoStreamOperators& s) override {
        DBTestRecord::read_class(s);
        if (!database || &s != static_cast<VemoStreamOperators*>(database)) return;
        s.setposition(4, 0);
        int16_t v = version;
        s << v;
    }
};

}  // namespace

// A record whose link loads another object while the medium refuses the write that the load
// leads to, each write in turn or every write: by the budget's purge of an older record whose
// write-back leaves its chunk open, or by the linked record bringing its own chunk up to date as
// it reads it. The load fails with the error, with no context left behind and no chunk open: the
// link gives the referring record its chunk back, and that record's failed load closes it. Once
// the medium heals the record loads with its link, and the purged record is stored.
TEST_F(DBSafety, ALinkWhoseLoadIsRefusedLeavesNoContextAndNoChunkOpen) {
    VemoDataBase::register_object(DBUpdatingReader::type, &DBUpdatingReader::build, 10);
    struct Load {
        const char* what;
        VemoULong type;
        // Stores what the link names, and what else the load meets; answers the record that the
        // budget purges after the linked load, if any.
        std::function<DBTestRecord*(VemoDataBase&)> arrange;
    };
    const std::vector<Load> loads = {
        {"a purge whose write-back leaves its chunk open", trec,
         [](VemoDataBase& db) -> DBTestRecord* {
             DBTestRecord* stored = dynamic_cast<DBTestRecord*>(db.get_object(trec, 9));
             stored->compression_level = 6;
             stored->set_value(1);
             stored->db_unlock();
             db.write_objects_all();
             EXPECT_EQ(db.purge_objects(0), 1);
             auto* bystander = new DBOpenWriteRecord;
             bystander->value = 99;
             bystander->payload.assign(3000, 9);
             db.set_object(bystander, trec, 9);
             return bystander;
         }},
        {"a linked record that writes while it is read", DBUpdatingReader::type,
         [](VemoDataBase&) -> DBTestRecord* { return nullptr; }},
    };
    for (const Load& load : loads) {
        for (uint16_t level : {0, 6}) {
            const auto run = [&](int refused, int* writes) {
                FailingMedium medium;
                VemoDataBase db(&medium);
                auto* target = dynamic_cast<DBTestRecord*>(db.get_object(load.type, 7));
                target->compression_level = 6;
                target->set_value(70);
                DBLinkRecord* r = link(db, 1);
                r->store_linking(db, target, level);
                r->link.link_object(nullptr);
                target->db_unlock();
                r->db_unlock();
                db.close();
                EXPECT_EQ(db.purge_objects(0), 2);
                DBTestRecord* bystander = load.arrange(db);
                VemoFSChunk* const referring = db.get_chunk(db.get_chunk_type_node(tlnk), 1);
                if (bystander) {
                    // Counted now, while the bystander is locked; the first check comes after
                    // the linked object's load, in the middle of the referring record.
                    bystander->db_lock();
                    VemoDataBase::set_cache_size(1);
                    bystander->db_unlock();
                }
                const int writes_before = medium.writes;
                if (writes) {
                    link(db, 1)->db_unlock();
                    *writes = medium.writes - writes_before;
                    VemoDataBase::set_cache_size(0);
                    return;
                }
                if (refused > 0)
                    medium.fail_nth_write(refused);
                else
                    medium.fail_after_writes(0);
                EXPECT_THROW(link(db, 1), VemoError);
                medium.heal();
                VemoDataBase::set_cache_size(0);

                EXPECT_EQ(db.get_context_depth(), 0u);
                EXPECT_EQ(db.get_current_chunk(), nullptr);
                EXPECT_EQ(db.current_object, nullptr);
                EXPECT_EQ(referring->context_count, 0);
                if (bystander) {
                    ASSERT_TRUE(db.object_loaded(trec, 9));
                    EXPECT_TRUE(bystander->modified);
                }
                DBLinkRecord* again = link(db, 1);
                EXPECT_EQ(again->before, 5);
                EXPECT_EQ(again->after, 6);
                auto* linked = again->link.get_linked<DBTestRecord>(load.type);
                ASSERT_NE(linked, nullptr);
                EXPECT_EQ(linked->value, 70);
                again->db_unlock();
                EXPECT_EQ(db.get_context_depth(), 0u);
                db.close_chunk();
                if (bystander) db.purge_object(bystander, false);
                db.full_purge();
                EXPECT_EQ(db.get_context_depth(), 0u);
                if (bystander) {
                    DBTestRecord* back = get(db, 9);
                    EXPECT_EQ(back->value, 99);
                    EXPECT_EQ(back->payload, std::vector<uint8_t>(3000, 9));
                    back->db_unlock();
                }
            };
            SCOPED_TRACE(testing::Message() << load.what << ", referring record at level " << level);
            run_refusing_each_write(run);
        }
    }
}

// ---- loads that raise once the object they built was read ----

namespace {

// A record that refers to another and brings its own stored record up to date as it reads it.
class DBUpdatingLinkRecord : public DBLinkRecord {
public:
    static constexpr VemoULong type = vrf_fourcc("TUpL");
    static VemoDBObject* build() { return new DBUpdatingLinkRecord; }
    VemoULong db_get_type() const override { return type; }
    void read_class(VemoStreamOperators& s) override {
        DBLinkRecord::read_class(s);
        if (!database || &s != static_cast<VemoStreamOperators*>(database)) return;
        s.setposition(4, 0);
        int16_t v = 1;
        s << v;
    }
};

constexpr VemoULong tupd = DBUpdatingReader::type;
constexpr VemoULong tupl = DBUpdatingLinkRecord::type;

// A medium that can also stop reading, like a disk taken away: every read after a chosen number.
class ReadRefusingMedium : public FailingMedium {
public:
    void do_read(void* dest, VemoULong count) override {
        if (reads_left == 0) VEMO_RAISE_CODE(vrx_Err_OSError, EIO);
        if (reads_left > 0) --reads_left;
        ++reads;
        FailingMedium::do_read(dest, count);
    }
    void heal() {
        FailingMedium::heal();
        reads_left = -1;
    }
    int reads = 0;
    int64_t reads_left = -1;  // reads allowed before every further one is refused; -1: all
};

// Runs run(arm, writes, reads), where arm sets up the medium, with each write refused in turn and
// with every write refused, then with every read refused from each read on that the runs counted;
// stops at the first fatal failure.
template <class Run>
void run_refusing_each_write_then_each_read(const Run& run) {
    int reads = 0;
    run_refusing_each_write([&](int refused, int* writes) {
        run(
            [refused](ReadRefusingMedium& m) {
                if (refused > 0)
                    m.fail_nth_write(refused);
                else
                    m.fail_after_writes(0);
            },
            writes, &reads);
    });
    if (::testing::Test::HasFatalFailure()) return;
    for (int k = 0; k < reads; ++k) {
        SCOPED_TRACE(testing::Message() << "reads refused after " << k);
        run([k](ReadRefusingMedium& m) { m.reads_left = k; }, nullptr, nullptr);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

struct RecordId {
    VemoULong type;
    VemoLong id;
};
const std::vector<RecordId> failed_load_records = {{tupd, 7}, {trec, 8}, {tlnk, 1}, {tlnk, 2}, {tupl, 3}};

// Records 7 ("seven", updating itself as it is read) and 8 (plain), link 1 to 7, link 2 to 1, and
// 3 (updating itself as it is read) linking to 8; the updating ones at the level. Ends with
// nothing loaded.
void store_failed_load_records(VemoDataBase& db, uint16_t level) {
    auto* seven = dynamic_cast<DBTestRecord*>(db.get_object(tupd, 7));
    seven->compression_level = level;
    seven->set_value(70);
    seven->set_chunk_name("seven");
    DBTestRecord* eight = fetch(db, 8);
    eight->set_value(80);
    auto* one = dynamic_cast<DBLinkRecord*>(db.get_object(tlnk, 1));
    one->store_linking(db, seven, 0);
    auto* two = dynamic_cast<DBLinkRecord*>(db.get_object(tlnk, 2));
    two->store_linking(db, one, 0);
    auto* three = dynamic_cast<DBLinkRecord*>(db.get_object(tupl, 3));
    three->store_linking(db, eight, level);
    for (DBLinkRecord* r : {one, two, three}) {
        r->link.link_object(nullptr);
        r->db_unlock();
    }
    seven->db_unlock();
    eight->db_unlock();
    db.close();
    EXPECT_EQ(db.purge_objects(0), 5);
}

// Stores record 3, which brings its stored record up to date as it reads (packed at level 6), and
// record 4 linking to each other, and unloads both: a load of either reads the other in turn.
void store_link_cycle(VemoDataBase& db) {
    auto* three = dynamic_cast<DBLinkRecord*>(db.get_object(tupl, 3));
    auto* four = dynamic_cast<DBLinkRecord*>(db.get_object(tlnk, 4));
    three->link.link_object(four);
    four->link.link_object(three);
    three->compression_level = 6;
    three->modified = four->modified = true;
    three->db_unlock();
    four->db_unlock();
    db.close();
    for (DBLinkRecord* r : {three, four}) r->db_release_links();
    while (db.purge_objects(0) > 0) {
    }
}

}  // namespace

// A load whose record brings its stored record up to date as it is read, on a medium that
// refuses that store (each write in turn, or every write) or every read from any one of the
// load's on: by id, by name, as the first of a walk, through a link, through a link inside a
// link, as a mirror, and while the caller holds the record the loaded one links to or the loaded
// record itself. The load raises and leaves no lock that nobody holds: purges unload everything
// but what the caller held, which keeps its lock count, no mirror is left (the test records'
// count and the leak check see one that is not freed), and delete_object removes the refused
// record's chunk, also in the file reopened.
TEST_F(DBSafety, ALoadThatRaisesLeavesNoLockThatNobodyHolds) {
    VemoDataBase::register_object(tupd, &DBUpdatingReader::build, 10);
    VemoDataBase::register_object(tupl, &DBUpdatingLinkRecord::build, 4);
    struct Load {
        const char* what;
        RecordId refused;  // the record whose update the medium refuses
        RecordId held;     // loaded and locked by the caller before the load; type 0: none
        std::function<void(VemoDataBase&)> load;  // lets go of what it got when it succeeds
    };
    const RecordId none{0, 0};
    const std::vector<Load> loads = {
        {"by id", {tupd, 7}, none, [](VemoDataBase& db) { db.get_object(tupd, 7)->db_unlock(); }},
        {"by name", {tupd, 7}, none, [](VemoDataBase& db) { db.get_object(tupd, std::string("seven"))->db_unlock(); }},
        {"first of a walk", {tupd, 7}, none,
         [](VemoDataBase& db) {
             vrx_DBIterator it;
             db.get_first_object(tupd, it)->db_unlock();
         }},
        {"through a link", {tupd, 7}, none, [](VemoDataBase& db) { db.get_object(tlnk, 1)->db_unlock(); }},
        {"through a link inside a link", {tupd, 7}, none,
         [](VemoDataBase& db) { db.get_object(tlnk, 2)->db_unlock(); }},
        {"as a mirror", {tupd, 7}, none, [](VemoDataBase& db) { delete db.mirror_object(tupd, VemoLong(7)); }},
        {"as a mirror of a record the caller holds", {tupd, 7}, {tupd, 7},
         [](VemoDataBase& db) { delete db.mirror_object(tupd, VemoLong(7)); }},
        {"linking to a record the caller holds", {tupl, 3}, {trec, 8},
         [](VemoDataBase& db) { db.get_object(tupl, 3)->db_unlock(); }},
        {"as a mirror linking to a record the caller holds", {tupl, 3}, {trec, 8},
         [](VemoDataBase& db) { delete db.mirror_object(tupl, VemoLong(3)); }},
    };
    for (const Load& load : loads) {
        for (uint16_t level : {6, 0}) {
            // Arms the refusal; with counts given, counts the load's writes and reads on a healthy
            // medium instead.
            const auto run = [&](const std::function<void(ReadRefusingMedium&)>& arm, int* writes, int* reads) {
                const int records = DBTestRecord::live_count(), links = DBLinkRecord::live_count();
                ReadRefusingMedium medium;
                {
                    VemoDataBase db(&medium);
                    store_failed_load_records(db, level);
                    VemoDBObject* held = load.held.type ? db.get_object(load.held.type, load.held.id) : nullptr;
                    const int writes_before = medium.writes, reads_before = medium.reads;
                    if (writes) {
                        load.load(db);
                        *writes = medium.writes - writes_before;
                        *reads = medium.reads - reads_before;
                        if (held) held->db_unlock();
                        return;
                    }
                    arm(medium);
                    EXPECT_THROW(load.load(db), VemoError);
                    medium.heal();

                    // Whatever stays loaded is held by the caller or by what else stays: purging
                    // until nothing more goes leaves only what the caller holds, with its own lock.
                    while (db.purge_objects(0) > 0) {
                    }
                    for (const RecordId& r : failed_load_records) {
                        SCOPED_TRACE(testing::Message() << "record " << r.id);
                        VemoFSChunk* c = db.get_chunk(db.get_chunk_type_node(r.type), r.id);
                        ASSERT_NE(c, nullptr);
                        if (held && c->object == held)
                            EXPECT_EQ(held->db_locked_count, 1);
                        else
                            EXPECT_EQ(c->object, nullptr);
                    }
                    EXPECT_TRUE(db.get_mirrors().empty());
                    EXPECT_EQ(db.get_context_depth(), 0u);
                    EXPECT_EQ(db.current_object, nullptr);
                    if (held) held->db_unlock();
                    db.delete_object(load.refused.type, load.refused.id);
                    EXPECT_FALSE(db.object_exists(load.refused.type, load.refused.id));
                    db.close();
                }
                {
                    VemoDataBase reopened(&medium);
                    EXPECT_FALSE(reopened.object_exists(load.refused.type, load.refused.id));
                    DBTestRecord* eight = get(reopened, 8);
                    EXPECT_EQ(eight->value, 80);
                    eight->db_unlock();
                }
                EXPECT_EQ(DBTestRecord::live_count(), records) << "a test record leaked";
                EXPECT_EQ(DBLinkRecord::live_count(), links) << "a link record leaked";
            };
            SCOPED_TRACE(testing::Message() << load.what << ", updating record at level " << level);
            run_refusing_each_write_then_each_read(run);
            if (HasFatalFailure()) return;
        }
    }
}

// The same in a link cycle: record 3 brings its stored record up to date as it is read and links
// to 4, which links back to 3, so that 4 holds the half-loaded 3 when the store of 3 is refused.
// Loaded, the load raises and 3 goes with its last holder once a purge takes 4; mirrored, the load
// raises, the mirror goes and the records its link loaded hold each other alone. Nothing leaks,
// and delete_object removes 3's chunk.
TEST_F(DBSafety, ALoadRefusedInALinkCycleGoesWithItsLastHolder) {
    VemoDataBase::register_object(tupl, &DBUpdatingLinkRecord::build, 4);
    for (bool mirror : {false, true}) {
        const auto run = [&](int refused, int* writes) {
            const int links = DBLinkRecord::live_count();
            FailingMedium medium;
            {
                VemoDataBase db(&medium);
                store_link_cycle(db);
                ASSERT_FALSE(db.object_loaded(tupl, 3));
                ASSERT_FALSE(db.object_loaded(tlnk, 4));
                const auto load = [&] {
                    if (mirror)
                        delete db.mirror_object(tupl, VemoLong(3));
                    else
                        db.get_object(tupl, 3)->db_unlock();
                };
                const int writes_before = medium.writes;
                if (writes) {
                    load();
                    *writes = medium.writes - writes_before;
                    return;
                }
                if (refused > 0)
                    medium.fail_nth_write(refused);
                else
                    medium.fail_after_writes(0);
                EXPECT_THROW(load(), VemoError);
                medium.heal();
                if (mirror) {
                    // The mirror's link loaded 4, whose link loaded 3 from the mirror's copy: a
                    // loaded cycle whose records hold each other alone, as after any load.
                    VemoFSChunk* c3 = db.get_chunk(db.get_chunk_type_node(tupl), VemoLong(3));
                    VemoFSChunk* c4 = db.get_chunk(db.get_chunk_type_node(tlnk), VemoLong(4));
                    ASSERT_TRUE(c3->object && c4->object);
                    EXPECT_EQ(c3->object->db_locked_count, 1);
                    EXPECT_EQ(c4->object->db_locked_count, 1);
                    EXPECT_EQ(dynamic_cast<DBLinkRecord*>(c4->object)->link.linked_object, c3->object);
                    EXPECT_EQ(dynamic_cast<DBLinkRecord*>(c3->object)->link.linked_object, c4->object);
                    db.full_purge();
                } else {
                    EXPECT_FALSE(db.object_loaded(tupl, 3));
                    while (db.purge_objects(0) > 0) {
                    }
                }
                EXPECT_FALSE(db.object_loaded(tupl, 3));
                EXPECT_FALSE(db.object_loaded(tlnk, 4));
                EXPECT_TRUE(db.get_mirrors().empty());
                EXPECT_EQ(DBLinkRecord::live_count(), links) << "the half-loaded record outlived its holder";
                db.delete_object(tupl, 3);
                EXPECT_FALSE(db.object_exists(tupl, 3));
                db.close();
            }
            VemoDataBase reopened(&medium);
            EXPECT_FALSE(reopened.object_exists(tupl, 3));
            EXPECT_TRUE(reopened.object_exists(tlnk, 4));
        };
        SCOPED_TRACE(mirror ? "mirrored" : "loaded");
        run_refusing_each_write(run);
    }
}

namespace {

// A record whose read runs out of memory once it has read its fields, while the test says so.
class DBOutOfMemoryReader : public DBTestRecord {
public:
    static constexpr VemoULong type = vrf_fourcc("TOom");
    static VemoDBObject* build() { return new DBOutOfMemoryReader; }
    VemoULong db_get_type() const override { return type; }
    void read_class(VemoStreamOperators& s) override {
        DBTestRecord::read_class(s);
        if (refuse) throw std::bad_alloc();
    }
    static inline bool refuse = false;
};

}  // namespace

// A load or a mirror whose read raises something other than the engine's error (memory runs
// out): the error reaches the caller, and the object is neither loaded nor left behind.
TEST_F(DBSafety, AReadOutOfMemoryLeavesNothingBehind) {
    constexpr VemoULong toom = DBOutOfMemoryReader::type;
    VemoDataBase::register_object(toom, &DBOutOfMemoryReader::build, 10);
    VemoMemStream mem;
    VemoDataBase db(&mem);
    auto* r = dynamic_cast<DBTestRecord*>(db.get_object(toom, 1));
    r->set_value(5);
    r->db_unlock();
    db.write_objects_all();
    ASSERT_EQ(db.purge_objects(0), 1);
    const int records = DBTestRecord::live_count();
    DBOutOfMemoryReader::refuse = true;
    EXPECT_THROW(db.get_object(toom, 1), std::bad_alloc);
    EXPECT_FALSE(db.object_loaded(toom, 1));
    EXPECT_THROW(db.mirror_object(toom, VemoLong(1)), std::bad_alloc);
    EXPECT_TRUE(db.get_mirrors().empty());
    DBOutOfMemoryReader::refuse = false;
    EXPECT_EQ(DBTestRecord::live_count(), records);
    auto* back = dynamic_cast<DBTestRecord*>(db.get_object(toom, 1));
    EXPECT_EQ(back->value, 5);
    back->db_unlock();
}

// get_object creates a record over the memory budget while the budget's purge cannot write an
// older record back (each write of it refused in turn, or every write, as on a full disk). The
// creation raises; the new record stays created with no lock and no chunk left open: a purge
// unloads it, or delete_object removes it, and the older record is stored once the medium heals.
TEST_F(DBSafety, ARecordCreatedOverTheBudgetWhosePurgeIsRefusedIsLeftUnlocked) {
    struct Creation {
        const char* what;
        std::function<VemoDBObject*(VemoDataBase&)> create;
        std::function<VemoFSChunk*(VemoDataBase&)> find;
    };
    const std::vector<Creation> creations = {
        {"by id", [](VemoDataBase& db) { return db.get_object(trec, 5); },
         [](VemoDataBase& db) { return db.get_chunk(db.get_chunk_type_node(trec), VemoLong(5)); }},
        {"by name", [](VemoDataBase& db) { return db.get_object(trec, std::string("five")); },
         [](VemoDataBase& db) { return db.get_chunk(db.get_chunk_type_node(trec), std::string("five")); }},
    };
    for (const Creation& creation : creations) {
        for (bool remove : {false, true}) {
            const auto run = [&](int refused, int* writes) {
                FailingMedium medium;
                VemoLong id = -1;
                {
                    VemoDataBase db(&medium);
                    DBTestRecord* old = get(db, 1);
                    old->set_value(10);
                    old->payload.assign(2000, 1);
                    // Counted while it is locked: the first check that purges it is the creation's.
                    VemoDataBase::set_cache_size(1);
                    old->db_unlock();
                    ASSERT_TRUE(db.object_loaded(trec, 1));
                    const int writes_before = medium.writes;
                    if (writes) {
                        creation.create(db)->db_unlock();
                        *writes = medium.writes - writes_before;
                        VemoDataBase::set_cache_size(0);
                        return;
                    }
                    if (refused > 0)
                        medium.fail_nth_write(refused);
                    else
                        medium.fail_after_writes(0);
                    EXPECT_THROW(creation.create(db), VemoError);
                    medium.heal();
                    VemoDataBase::set_cache_size(0);

                    VemoFSChunk* c = creation.find(db);
                    ASSERT_NE(c, nullptr);
                    ASSERT_NE(c->object, nullptr);
                    id = c->id;
                    EXPECT_EQ(c->object->db_locked_count, 0);
                    EXPECT_EQ(db.get_current_chunk(), nullptr);
                    ASSERT_TRUE(db.object_loaded(trec, 1));
                    EXPECT_TRUE(old->modified);
                    if (remove) {
                        db.delete_object(trec, id);
                        EXPECT_FALSE(db.object_exists(trec, id));
                    } else {
                        EXPECT_EQ(db.purge_objects(0), 2);
                        EXPECT_FALSE(db.object_loaded(trec, id));
                        EXPECT_FALSE(db.object_loaded(trec, 1));
                    }
                    db.close();
                }
                VemoDataBase reopened(&medium);
                EXPECT_EQ(reopened.object_exists(trec, id), !remove);
                DBTestRecord* back = get(reopened, 1);
                EXPECT_EQ(back->value, 10);
                EXPECT_EQ(back->payload, std::vector<uint8_t>(2000, 1));
                back->db_unlock();
            };
            SCOPED_TRACE(testing::Message() << creation.what << (remove ? ", then deleted" : ", then purged"));
            run_refusing_each_write(run);
            if (HasFatalFailure()) return;
        }
    }
}

namespace {

// Types whose builder fails: none registered, one that yields nothing, one out of memory.
constexpr VemoULong tunregistered = vrf_fourcc("TNon");
constexpr VemoULong tyields_none = vrf_fourcc("TNul");
constexpr VemoULong tbuild_oom = vrf_fourcc("TBom");
VemoDBObject* build_none() { return nullptr; }
VemoDBObject* build_out_of_memory() { throw std::bad_alloc(); }

}  // namespace

// get_object is asked for a record that does not exist yet, and its type's builder fails. The
// error reaches the caller; the chunk made for the record stays, empty, and closed: a write that
// follows finds no chunk open instead of landing in it, and the file keeps that chunk empty.
TEST_F(DBSafety, ACreationWhoseBuilderFailsLeavesNoChunkOpen) {
    VemoDataBase::register_object(tyields_none, &build_none, 10);
    VemoDataBase::register_object(tbuild_oom, &build_out_of_memory, 10);
    struct Failure {
        const char* what;
        VemoULong type;
        int error;  // 0: std::bad_alloc
    };
    const std::vector<Failure> failures = {
        {"no builder", tunregistered, vrx_Err_UnregisteredChunkType},
        {"builder yields none", tyields_none, vrx_Err_OutOfMemory},
        {"builder out of memory", tbuild_oom, 0},
    };
    for (const Failure& failure : failures) {
        for (bool by_name : {false, true}) {
            SCOPED_TRACE(testing::Message() << failure.what << (by_name ? ", by name" : ", by id"));
            VemoMemStream mem;
            VemoLong id = -1;
            {
                VemoDataBase db(&mem);
                DBTestRecord* kept = get(db, 1);
                kept->set_value(4);
                kept->db_unlock();
                db.write_objects_all();
                const auto create = [&] {
                    if (by_name)
                        db.get_object(failure.type, std::string("new"));
                    else
                        db.get_object(failure.type, 9);
                };
                if (failure.error != 0)
                    EXPECT_EQ(error_id_of(create), failure.error);
                else
                    EXPECT_THROW(create(), std::bad_alloc);
                EXPECT_EQ(db.get_current_chunk(), nullptr);
                VemoFSChunkTypeNode* node = db.get_chunk_type_node(failure.type);
                VemoFSChunk* c = by_name ? db.get_chunk(node, std::string("new")) : db.get_chunk(node, VemoLong(9));
                ASSERT_NE(c, nullptr);
                id = c->id;
                EXPECT_EQ(c->size, 0u);
                EXPECT_FALSE(db.object_loaded(failure.type, id));
                const uint8_t stray[4] = {1, 2, 3, 4};
                EXPECT_EQ(error_id_of([&] { db.write(stray, 4); }), vrx_Err_FormattedStreamAccessFault);
                db.close();
            }
            VemoDataBase reopened(&mem);
            EXPECT_TRUE(reopened.object_exists(failure.type, id));
            EXPECT_TRUE(chunk_bytes(reopened, failure.type, id).empty());
            DBTestRecord* back = get(reopened, 1);
            EXPECT_EQ(back->value, 4);
            back->db_unlock();
        }
    }
}

// Record 3 (bringing its stored record up to date as it is read) and record 4 link to each other.
// The load of 3 raises once 4, loaded through 3's link, holds the half-loaded 3 (the store of 3
// refused, or every read from any one of the load's on), so 3 leaves the database and 4 holds
// what is left of it. 4 is then changed and written back: its record still names chunk 3, which
// loads again once the medium heals, instead of losing the link.
TEST_F(DBSafety, ARecordHoldingTheObjectOfAFailedLoadKeepsItsLinkWhenWritten) {
    VemoDataBase::register_object(tupl, &DBUpdatingLinkRecord::build, 4);
    int orphans = 0;
    const auto run = [&](bool reads, int from, int* count) {
        const int links = DBLinkRecord::live_count();
        ReadRefusingMedium medium;
        {
            VemoDataBase db(&medium);
            store_link_cycle(db);
            const int reads_before = medium.reads, writes_before = medium.writes;
            if (count) {
                db.get_object(tupl, 3)->db_unlock();
                *count = reads ? medium.reads - reads_before : medium.writes - writes_before;
                db.full_purge();
                return;
            }
            if (reads)
                medium.reads_left = from;
            else if (from > 0)
                medium.fail_nth_write(from);
            else
                medium.fail_after_writes(0);
            EXPECT_THROW(db.get_object(tupl, 3), VemoError);
            medium.heal();
            EXPECT_FALSE(db.object_loaded(tupl, 3));
            if (db.object_loaded(tlnk, 4)) {
                DBLinkRecord* held = link(db, 4);
                if (held->link.linked_object && held->link.linked_object->db_orphan) ++orphans;
                held->after = 9;
                held->modified = true;
                held->db_unlock();
                db.write_objects_all();
            }
            db.full_purge();
            EXPECT_EQ(DBLinkRecord::live_count(), links);
            db.close();
        }
        VemoDataBase reopened(&medium);
        DBLinkRecord* four = link(reopened, 4);
        ASSERT_NE(four->link.linked_object, nullptr) << "the record lost its link";
        EXPECT_EQ(four->link.linked_object->chunk_type, tupl);
        ASSERT_NE(four->link.linked_object->chunk, nullptr);
        EXPECT_EQ(four->link.linked_object->chunk->id, 3);
        four->db_unlock();
    };
    for (const bool reads : {false, true}) {
        SCOPED_TRACE(reads ? "reads refused" : "the store refused");
        int count = 0;
        run(reads, 0, &count);
        ASSERT_GT(count, 0);
        // Reads: every read from the from-th on refused; writes: the from-th refused alone, or
        // every write for 0.
        for (int from = 0; from < count + (reads ? 0 : 1); ++from) {
            SCOPED_TRACE(from);
            run(reads, from, nullptr);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(orphans, 1) << "the sweep must leave 4 holding what is left of 3";
}

// ---- what a load that raises leaves open ----

// A load that raises, on a medium that refuses each write in turn, every write, or every read from
// any one of the load's on: by id, by name, as the first of a walk, as a mirror, through a link
// whose target fails, through a link inside a link, and of a record that links to a record whose
// load fails, for records stored as they are and at level 6 (the records that bring themselves up
// to date as they read cannot store their changed copy on closing). The load leaves no chunk
// open, neither its own nor the referring record's: the caller's next write raises 28 as after a
// load that succeeds, and every record holds in the reopened file what it held before.
TEST_F(DBSafety, ALoadThatRaisesLeavesNoChunkOpen) {
    VemoDataBase::register_object(tupd, &DBUpdatingReader::build, 10);
    VemoDataBase::register_object(tupl, &DBUpdatingLinkRecord::build, 4);
    struct Load {
        const char* what;
        std::function<void(VemoDataBase&)> load;  // lets go of what it got when it succeeds
    };
    const std::vector<Load> loads = {
        {"by id", [](VemoDataBase& db) { db.get_object(tupd, 7)->db_unlock(); }},
        {"by name", [](VemoDataBase& db) { db.get_object(tupd, std::string("seven"))->db_unlock(); }},
        {"first of a walk",
         [](VemoDataBase& db) {
             vrx_DBIterator it;
             db.get_first_object(tupd, it)->db_unlock();
         }},
        {"as a mirror", [](VemoDataBase& db) { delete db.mirror_object(tupd, VemoLong(7)); }},
        {"through a link whose target fails", [](VemoDataBase& db) { db.get_object(tlnk, 1)->db_unlock(); }},
        {"through a link inside a link", [](VemoDataBase& db) { db.get_object(tlnk, 2)->db_unlock(); }},
        {"linking to a record", [](VemoDataBase& db) { db.get_object(tupl, 3)->db_unlock(); }},
        {"as a mirror linking to a record", [](VemoDataBase& db) { delete db.mirror_object(tupl, VemoLong(3)); }},
    };
    for (const Load& load : loads) {
        for (uint16_t level : {0, 6}) {
            const auto run = [&](const std::function<void(ReadRefusingMedium&)>& arm, int* writes, int* reads) {
                ReadRefusingMedium medium;
                std::vector<std::vector<uint8_t>> stored;
                {
                    VemoDataBase db(&medium);
                    store_failed_load_records(db, level);
                    for (const RecordId& r : failed_load_records) stored.push_back(chunk_bytes(db, r.type, r.id));
                    const int writes_before = medium.writes, reads_before = medium.reads;
                    if (writes) {
                        load.load(db);
                        *writes = medium.writes - writes_before;
                        *reads = medium.reads - reads_before;
                        db.full_purge();
                        return;
                    }
                    arm(medium);
                    EXPECT_THROW(load.load(db), VemoError);
                    medium.heal();
                    EXPECT_EQ(db.get_current_chunk(), nullptr);
                    EXPECT_EQ(db.get_context_depth(), 0u);
                    const uint8_t stray[4] = {0xEE, 0xEE, 0xEE, 0xEE};
                    EXPECT_EQ(error_id_of([&] { db.write(stray, 4); }), vrx_Err_FormattedStreamAccessFault);
                    db.close();
                    while (db.purge_objects(0) > 0) {
                    }
                }
                VemoDataBase reopened(&medium);
                for (size_t i = 0; i < failed_load_records.size(); ++i) {
                    const RecordId& r = failed_load_records[i];
                    EXPECT_EQ(chunk_bytes(reopened, r.type, r.id), stored[i]) << "record " << r.id << " touched";
                }
                DBLinkRecord* one = link(reopened, 1);
                EXPECT_EQ(one->before, 5);
                EXPECT_EQ(one->after, 6);
                one->db_unlock();
                reopened.full_purge();
            };
            SCOPED_TRACE(testing::Message() << load.what << ", level " << level);
            run_refusing_each_write_then_each_read(run);
            if (HasFatalFailure()) return;
        }
    }
}

// Record 3 (bringing its stored record up to date as it is read) and record 4 link to each other;
// the load of 3 raises once 4 holds the half-loaded 3 (the store of 3 refused), so 4 holds what is
// left of it. 3's chunk is then deleted and a new record takes its id: created by id, created by
// name as the lowest free id, stored with set_object, or stored and loaded again. 4, written back,
// writes an empty link rather than one to the newcomer, which the reopened file keeps.
TEST_F(DBSafety, ARecordHoldingTheObjectOfAFailedLoadNeverLinksToARecordMadeLaterUnderItsId) {
    VemoDataBase::register_object(tupl, &DBUpdatingLinkRecord::build, 4);
    struct Newcomer {
        const char* what;
        std::function<void(VemoDataBase&)> take_id_3;
    };
    const auto stored_newcomer = [](VemoDataBase& db) {
        auto* r = new DBUpdatingLinkRecord;
        r->before = 33;
        db.set_object(r, tupl, 3);
        db.close_chunk();
        db.write_objects_all();
        return r;
    };
    const std::vector<Newcomer> newcomers = {
        {"created by id", [](VemoDataBase& db) { db.get_object(tupl, 3)->db_unlock(); }},
        {"created by name as the lowest free id",
         [](VemoDataBase& db) {
             VemoDBObject* r = db.get_object(tupl, std::string("newcomer"));
             EXPECT_EQ(r->chunk->id, 3);
             r->db_unlock();
         }},
        {"stored with set_object", [&](VemoDataBase& db) { stored_newcomer(db); }},
        {"stored and loaded again",
         [&](VemoDataBase& db) {
             db.purge_object(stored_newcomer(db), false);
             ASSERT_FALSE(db.object_loaded(tupl, 3));
             auto* r = dynamic_cast<DBLinkRecord*>(db.get_object(tupl, 3));
             EXPECT_EQ(r->before, 33);
             r->db_unlock();
         }},
    };
    for (const Newcomer& newcomer : newcomers) {
        SCOPED_TRACE(newcomer.what);
        FailingMedium medium;
        {
            VemoDataBase db(&medium);
            store_link_cycle(db);
            for (VemoLong id : {0, 1, 2}) {  // so that 3 is the lowest free id once it goes
                db.open_chunk(tupl, id);
                db.close_chunk();
            }
            medium.fail_after_writes(0);
            EXPECT_THROW(db.get_object(tupl, 3), VemoError);
            medium.heal();
            ASSERT_FALSE(db.object_loaded(tupl, 3));
            ASSERT_TRUE(db.object_loaded(tlnk, 4));
            DBLinkRecord* four = link(db, 4);
            ASSERT_NE(four->link.linked_object, nullptr);
            ASSERT_TRUE(four->link.linked_object->db_orphan);
            db.delete_object(tupl, 3);
            ASSERT_FALSE(db.object_exists(tupl, 3));
            newcomer.take_id_3(db);
            ASSERT_TRUE(db.object_exists(tupl, 3));
            four->after = 9;
            four->modified = true;
            four->db_unlock();
            db.write_objects_all();
            db.full_purge();
            db.close();
        }
        VemoDataBase reopened(&medium);
        DBLinkRecord* four = link(reopened, 4);
        EXPECT_EQ(four->after, 9);
        EXPECT_EQ(four->link.linked_object, nullptr) << "the link names the record made later under the id";
        four->db_unlock();
        reopened.full_purge();
    }
}

// What is left of 3's failed load (held by 4, as above) is stored again with set_object under a
// new id: it is then the database's like any loaded object, which 4 letting go of it does not
// free, and which a purge writes back.
TEST_F(DBSafety, AnOrphanStoredAgainIsTheDatabases) {
    VemoDataBase::register_object(tupl, &DBUpdatingLinkRecord::build, 4);
    FailingMedium medium;
    VemoDataBase db(&medium);
    store_link_cycle(db);
    medium.fail_after_writes(0);
    EXPECT_THROW(db.get_object(tupl, 3), VemoError);
    medium.heal();
    DBLinkRecord* four = link(db, 4);
    auto* orphan = dynamic_cast<DBLinkRecord*>(four->link.linked_object);
    ASSERT_NE(orphan, nullptr);
    ASSERT_TRUE(orphan->db_orphan);
    db.set_object(orphan, tupl, 6);
    db.close_chunk();
    EXPECT_FALSE(orphan->db_orphan);
    four->link.link_object(nullptr);
    ASSERT_TRUE(db.object_loaded(tupl, 6)) << "freed with the last lock of its former holder";
    EXPECT_EQ(orphan->db_locked_count, 0);
    orphan->before = 66;
    four->db_unlock();
    while (db.purge_objects(0) > 0) {
    }
    auto* back = dynamic_cast<DBLinkRecord*>(db.get_object(tupl, 6));
    EXPECT_EQ(back->before, 66);
    back->db_unlock();
    db.full_purge();
}

// A mirror kept across full_purge, linking a plain record or a link record that links back to
// the mirrored one: the records its link loaded go with the purge, and the mirror lets go of
// them first, so that deleting it afterwards touches none of them. Its own values stay, and the
// records load again with theirs.
TEST_F(DBSafety, AMirrorKeptAcrossFullPurgeLetsGoOfTheRecordsItsLinkHeld) {
    for (bool cycle : {false, true}) {
        SCOPED_TRACE(cycle ? "link record linking back" : "plain record");
        VemoMemStream mem;
        VemoDataBase db(&mem);
        DBLinkRecord* one = link(db, 1);
        VemoDBObject* target = nullptr;
        if (cycle) {
            DBLinkRecord* two = link(db, 2);
            two->store_linking(db, one, 0);
            target = two;
        } else {
            DBTestRecord* two = get(db, 2);
            two->set_value(22);
            target = two;
        }
        one->store_linking(db, target, 0);
        for (VemoDBObject* o : {static_cast<VemoDBObject*>(one), target}) {
            o->db_release_links();
            o->db_unlock();
        }
        db.full_purge();
        const VemoULong target_type = cycle ? tlnk : trec;
        ASSERT_FALSE(db.object_loaded(target_type, 2));

        auto* mirror = dynamic_cast<DBLinkRecord*>(db.mirror_object(tlnk, VemoLong(1)));
        ASSERT_NE(mirror, nullptr);
        ASSERT_NE(mirror->link.linked_object, nullptr);
        ASSERT_TRUE(db.object_loaded(target_type, 2));
        db.full_purge();
        EXPECT_FALSE(db.object_loaded(target_type, 2));
        EXPECT_FALSE(db.object_loaded(tlnk, 1));
        EXPECT_EQ(mirror->link.linked_object, nullptr);
        EXPECT_EQ(mirror->before, 5);
        EXPECT_EQ(mirror->after, 6);
        delete mirror;

        VemoDBObject* back = db.get_object(target_type, 2);
        if (auto* r = dynamic_cast<DBTestRecord*>(back)) {
            EXPECT_EQ(r->value, 22);
        }
        if (auto* l = dynamic_cast<DBLinkRecord*>(back)) {
            EXPECT_EQ(l->link.linked_object, db.get_chunk(db.get_chunk_type_node(tlnk), VemoLong(1))->object);
            EXPECT_NE(l->link.linked_object, nullptr);
        }
        back->db_unlock();
    }
}

// ---- random work ----

namespace {

// The objects that live and can be reached: the loaded ones, the objects of deleted chunks, those
// the test holds, its mirrors, more roots the test names, and below each of them what the links
// of link records hold, the sub-elements of elements and what instances show.
std::vector<VemoDBObject*> reachable_objects(VemoDataBase& db, const std::vector<VemoDBObject*>& held,
                                             const std::vector<VemoDBObject*>& mirrors,
                                             const std::vector<VemoDBObject*>& roots = {}) {
    std::vector<VemoDBObject*> found, todo(held);
    todo.insert(todo.end(), mirrors.begin(), mirrors.end());
    todo.insert(todo.end(), roots.begin(), roots.end());
    todo.insert(todo.end(), db.get_detached().begin(), db.get_detached().end());
    for (const auto& node : db.get_chunk_types())
        for (const auto& c : node.chunks)
            if (c.object) todo.push_back(c.object);
    while (!todo.empty()) {
        VemoDBObject* o = todo.back();
        todo.pop_back();
        if (!o || std::find(found.begin(), found.end(), o) != found.end()) continue;
        found.push_back(o);
        if (auto* l = dynamic_cast<DBLinkRecord*>(o)) todo.push_back(l->link.linked_object);
        if (auto* e = dynamic_cast<VemoElement*>(o)) todo.insert(todo.end(), e->elements.begin(), e->elements.end());
        if (auto* m = dynamic_cast<VemoMetaElement*>(o)) todo.push_back(m->element);
    }
    return found;
}

// Every object that lives has exactly the locks of its holders: the test's, a mirror's own, the
// links and instances that show it, and the container a stored element stands in.
void expect_locks_of_their_holders(const std::vector<VemoDBObject*>& live, const std::vector<VemoDBObject*>& held,
                                   const std::vector<VemoDBObject*>& mirrors) {
    for (VemoDBObject* o : live) {
        VemoLong holders = VemoLong(std::count(held.begin(), held.end(), o)) +
                           VemoLong(std::count(mirrors.begin(), mirrors.end(), o));
        for (VemoDBObject* h : live) {
            if (auto* l = dynamic_cast<DBLinkRecord*>(h); l && l->link.linked_object == o) ++holders;
            if (auto* m = dynamic_cast<VemoMetaElement*>(h); m && m->element == o) ++holders;
        }
        if (auto* e = dynamic_cast<VemoElement*>(o);
            e && !e->db_mirror && (e->database || e->db_orphan) && e->container_list)
            ++holders;
        EXPECT_EQ(o->db_locked_count, holders)
            << VemoDBLockAudit::class_name(o) << (o->db_mirror ? " mirror" : o->database ? " loaded" : " detached");
    }
}

// Arms one refusal of the medium: a write soon, every write, or the reads from some point on.
template <class Below>
void arm_a_refusal(ReadRefusingMedium& medium, Below& below) {
    switch (below(3)) {
        case 0: medium.fail_nth_write(1 + below(3)); break;
        case 1: medium.fail_after_writes(0); break;
        default: medium.reads_left = below(4); break;
    }
}

// After a step, whether it raised or not: no chunk is open but the one set_object created (which
// is closed here), and the database's stream refuses a stray write.
void expect_no_chunk_left_open(VemoDataBase& db, VemoFSChunk* created) {
    if (created) {
        // set_object leaves the chunk it creates open, and only that one.
        EXPECT_EQ(db.get_current_chunk(), created);
        db.close_chunk();
    }
    EXPECT_EQ(db.get_current_chunk(), nullptr);
    EXPECT_EQ(db.get_context_depth(), 0u);
    EXPECT_EQ(db.current_object, nullptr);
    const uint8_t stray = 0xEE;
    EXPECT_EQ(error_id_of([&] { db.write(&stray, 1); }), vrx_Err_FormattedStreamAccessFault);
}

}  // namespace

// Random work on plain records, link records and records that bring themselves up to date as they
// read, stored as they are or at level 6: loads by id, by name and by walks, mirrors, changes and
// links between held records, write-backs, purges, a budget switched on and off, deletions of
// objects and of chunks, and new records (created and stored) under deleted ids; a quarter of the
// steps meet a medium that refuses a write, every write or the reads from some point on. After
// every step, whether it raised or not, no chunk is open (but the one set_object creates), and
// every object that lives has exactly the locks of its holders: the test's own and the links of
// the link records that live. At the end every record of the reopened file loads, and nothing is
// left behind.
TEST_F(DBSafety, RandomWorkLeavesNoChunkOpenAndNoLockWithoutAHolder) {
    VemoDataBase::register_object(tupd, &DBUpdatingReader::build, 10);
    VemoDataBase::register_object(tupl, &DBUpdatingLinkRecord::build, 4);
    const VemoULong types[] = {trec, tupd, tlnk, tupl};
    const VemoDBBuilder builders[] = {&DBTestRecord::build, &DBUpdatingReader::build, &DBLinkRecord::build,
                                      &DBUpdatingLinkRecord::build};
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        const auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
        ReadRefusingMedium medium;
        {
            VemoDataBase db(&medium);
            std::vector<VemoDBObject*> held;     // one entry per lock the test holds
            std::vector<VemoDBObject*> mirrors;  // the test's own
            const auto take_held = [&]() -> VemoDBObject* {
                if (held.empty()) return nullptr;
                const size_t i = below(uint32_t(held.size()));
                VemoDBObject* o = held[i];
                held.erase(held.begin() + std::ptrdiff_t(i));
                return o;
            };
            int deletions = 0, reused = 0, raised = 0;
            std::vector<std::pair<VemoULong, VemoLong>> deleted;
            for (int step = 0; step < 1500; ++step) {
                const size_t kind = below(4);
                const VemoULong type = types[kind];
                const VemoLong id = VemoLong(below(6));
                const uint32_t op = below(16);
                std::string what = std::to_string(step) + ": op " + std::to_string(op);
                SCOPED_TRACE(what);
                const bool reuses =
                    std::find(deleted.begin(), deleted.end(), std::make_pair(type, id)) != deleted.end() &&
                    !db.object_exists(type, id);
                if (below(4) == 0) arm_a_refusal(medium, below);
                VemoFSChunk* created = nullptr;
                try {
                    switch (op) {
                        case 0:
                        case 1:
                            held.push_back(db.get_object(type, id));
                            if (reuses) ++reused;
                            break;
                        case 2:
                            held.push_back(db.get_object(type, "r" + std::to_string(id)));
                            break;
                        case 3:
                        case 4:
                            if (VemoDBObject* o = take_held()) o->db_unlock();
                            break;
                        case 5: {
                            // A change to a held record; a link record links to another held one.
                            if (held.empty()) break;
                            VemoDBObject* o = held[below(uint32_t(held.size()))];
                            if (auto* l = dynamic_cast<DBLinkRecord*>(o)) {
                                l->before = VemoLong(rng());
                                l->link.link_object(held[below(uint32_t(held.size()))]);
                            } else if (auto* r = dynamic_cast<DBTestRecord*>(o)) {
                                r->value = VemoLong(rng());
                                r->payload.assign(below(300), uint8_t(step));
                            }
                            o->compression_level = below(2) ? 6 : 0;
                            o->modified = true;
                            break;
                        }
                        case 6: {
                            vrx_DBIterator it;
                            for (VemoDBObject* o = db.get_first_object(type, it); o; o = db.get_next_object(it)) {
                                if (below(3) == 0)
                                    held.push_back(o);
                                else
                                    o->db_unlock();
                            }
                            break;
                        }
                        case 7:
                            if (VemoDBObject* m = db.mirror_object(type, id)) mirrors.push_back(m);
                            break;
                        case 8:
                            if (!mirrors.empty()) {
                                delete mirrors.back();
                                mirrors.pop_back();
                            }
                            break;
                        case 9:
                            db.write_objects_all();
                            break;
                        case 10:
                            db.purge_objects(below(2) ? 0 : 100);
                            break;
                        case 11:
                            VemoDataBase::set_cache_size(below(2) ? 0 : 400);
                            break;
                        case 12:
                        case 13: {
                            const bool existed = db.object_exists(type, id);
                            if (op == 12)
                                db.delete_chunk(type, id);
                            else
                                db.delete_object(type, id);
                            if (existed && !db.object_exists(type, id)) {
                                ++deletions;
                                deleted.emplace_back(type, id);
                            }
                            break;
                        }
                        case 14: {
                            const bool missing = !db.object_exists(type, id);
                            std::unique_ptr<VemoDBObject> r(builders[kind]());
                            r->compression_level = below(2) ? 6 : 0;
                            db.set_object(r.get(), type, id);
                            r.release();
                            if (reuses) ++reused;
                            if (missing) created = db.get_chunk(db.get_chunk_type_node(type), id);
                            break;
                        }
                        default:
                            db.close();
                            break;
                    }
                } catch (const VemoError&) {
                    ++raised;
                }
                medium.heal();
                expect_no_chunk_left_open(db, created);
                expect_locks_of_their_holders(reachable_objects(db, held, mirrors), held, mirrors);
                if (HasFailure()) break;
            }
            EXPECT_GT(deletions, 50);
            EXPECT_GT(reused, 20);
            EXPECT_GT(raised, 50);
            VemoDataBase::set_cache_size(0);
            for (VemoDBObject* o : held) o->db_unlock();
            for (VemoDBObject* m : mirrors) delete m;
            db.close();
        }
        VemoDataBase reopened(&medium);
        for (VemoULong type : types) {
            vrx_DBIterator it;
            for (VemoDBObject* o = reopened.get_first_object(type, it); o; o = reopened.get_next_object(it))
                o->db_unlock();
        }
        reopened.full_purge();
    }
}

// ---- random work on stored elements in worlds ----

namespace {

constexpr VemoULong telm = CountedElement::chunk_type_id;

// A few worlds, each with a plain element (its anchor) that stored elements may be linked
// under, and what the test holds: its locks, its mirrors and the elements whose chunks were
// deleted and that it took out of their containers, which nothing keeps any more.
struct ElementScene {
    std::vector<std::unique_ptr<VemoWorld>> worlds;
    std::vector<VemoElement*> anchors;   // the anchor of the world at the same index
    std::vector<VemoDBObject*> held;     // one entry per lock the test holds
    std::vector<VemoDBObject*> mirrors;  // the test's own
    std::vector<VemoElement*> floating;

    void add_world() {
        worlds.push_back(world_with_layers(1));
        anchors.push_back(new_linked<VemoElement>(worlds.back().get()));
    }
    // A world or an anchor.
    VemoElementContainer* place(uint32_t r) {
        const size_t i = r % worlds.size();
        return (r / worlds.size()) % 2 ? static_cast<VemoElementContainer*>(anchors[i]) : worlds[i].get();
    }
    // The roots the test keeps besides its locks and mirrors: floating elements and the worlds'
    // top-level elements.
    std::vector<VemoDBObject*> roots() const {
        std::vector<VemoDBObject*> found(floating.begin(), floating.end());
        for (const auto& w : worlds) found.insert(found.end(), w->elements.begin(), w->elements.end());
        return found;
    }
    // The stored elements (loaded or detached) that stand in a world, at its top or under its anchor.
    std::vector<VemoElement*> stored_in_worlds() const {
        std::vector<VemoElement*> found;
        const auto add = [&](const std::list<VemoElement*>& list) {
            for (VemoElement* e : list)
                if (e->database || e->db_orphan) found.push_back(e);
        };
        for (size_t i = 0; i < worlds.size(); ++i) {
            add(worlds[i]->elements);
            add(anchors[i]->elements);
        }
        return found;
    }
};

// How many seeds the random element work runs: a few by default, more when
// VEMO_DB_RANDOM_SEEDS asks for them (a long run).
uint32_t random_seed_count(uint32_t fallback) {
    const char* asked = std::getenv("VEMO_DB_RANDOM_SEEDS");
    const long n = asked ? std::strtol(asked, nullptr, 10) : 0;
    return n > 0 ? uint32_t(n) : fallback;
}

}  // namespace

// Random work on stored elements in worlds: elements loaded, held, linked into worlds and under
// their anchors, moved between them and taken out; instances among an element's own
// sub-elements showing it or another element; chunks deleted and objects stored again while
// elements stand in worlds or float free; mirrors made and kept across full_purge; purges,
// write-backs, a budget, worlds deleted with what they hold; an eighth of the steps meet a
// medium that refuses a write, every write or the reads from some point on. After every step
// every object that lives has exactly the locks of its holders, and after a full_purge nothing
// is loaded. At the end every element and instance is gone, and the reopened file loads.
// VEMO_DB_RANDOM_SEEDS=n runs n seeds instead of four.
TEST_F(DBSafety, RandomWorkOnStoredElementsInWorldsLeavesNoLockWithoutAHolder) {
    CountedElement::register_kind();
    CountedInstance::register_kind();
    const int elements_at_start = CountedElement::live_count(), instances_at_start = CountedInstance::live_count();
    const uint32_t seeds = random_seed_count(4);
    // What the work did, over all seeds: each kind of step often enough to count.
    uint32_t full_purges = 0, moves = 0, floated = 0, shown_by_themselves = 0, raised = 0;
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        const auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
        ReadRefusingMedium medium;
        {
            VemoDataBase db(&medium);
            ElementScene scene;
            for (int i = 0; i < 3; ++i) scene.add_world();
            const auto pick = [&](auto& list) -> decltype(list[0]) { return list[below(uint32_t(list.size()))]; };
            const auto element_held = [&]() -> VemoElement* {
                std::vector<VemoElement*> elements;
                for (VemoDBObject* o : scene.held)
                    if (auto* e = dynamic_cast<VemoElement*>(o)) elements.push_back(e);
                return elements.empty() ? nullptr : pick(elements);
            };
            // A world goes with what it holds; the test and the link records let go of it first
            // (instances forget it by themselves).
            const auto remove_world = [&](size_t i) {
                std::vector<VemoDBObject*> inside{scene.worlds[i]->elements.begin(), scene.worlds[i]->elements.end()};
                for (size_t k = 0; k < inside.size(); ++k)
                    if (auto* e = dynamic_cast<VemoElement*>(inside[k]))
                        inside.insert(inside.end(), e->elements.begin(), e->elements.end());
                const auto goes = [&](VemoDBObject* o) { return std::find(inside.begin(), inside.end(), o) != inside.end(); };
                for (VemoDBObject* o : reachable_objects(db, scene.held, scene.mirrors, scene.roots()))
                    if (auto* l = dynamic_cast<DBLinkRecord*>(o); l && goes(l->link.linked_object))
                        l->link.link_object(nullptr);
                std::erase_if(scene.held, [&](VemoDBObject* o) {
                    if (!goes(o)) return false;
                    o->db_unlock();
                    return true;
                });
                scene.worlds.erase(scene.worlds.begin() + std::ptrdiff_t(i));
                scene.anchors.erase(scene.anchors.begin() + std::ptrdiff_t(i));
            };
            // Each case as often as it appears: a full purge or a world's deletion now and then,
            // so that elements stay in worlds long enough to be moved and taken out.
            static constexpr uint8_t ops[] = {0, 0, 0, 2, 3, 3, 5, 5, 5, 6, 6, 6, 7, 7, 8, 9, 9,
                                              11, 12, 13, 14, 15, 16, 17, 17, 18, 19, 20, 21, 22, 23};
            for (int step = 0; step < 3000; ++step) {
                const VemoLong id = VemoLong(below(5));
                const VemoULong type = below(4) ? telm : tlnk;
                const uint32_t op = ops[below(uint32_t(std::size(ops)))];
                SCOPED_TRACE(testing::Message() << step << ": op " << op);
                if (below(8) == 0) arm_a_refusal(medium, below);
                VemoFSChunk* created = nullptr;
                bool purged_all = false;
                try {
                    switch (op) {
                        case 0:
                            scene.held.push_back(db.get_object(type, id));
                            break;
                        case 2: {
                            // A hold on an element that stands in a world.
                            std::vector<VemoElement*> standing = scene.stored_in_worlds();
                            if (standing.empty()) break;
                            VemoElement* e = pick(standing);
                            e->db_lock();
                            scene.held.push_back(e);
                            break;
                        }
                        case 3:
                            if (!scene.held.empty()) {
                                const size_t i = below(uint32_t(scene.held.size()));
                                VemoDBObject* o = scene.held[i];
                                scene.held.erase(scene.held.begin() + std::ptrdiff_t(i));
                                o->db_unlock();
                            }
                            break;
                        case 5:
                            if (VemoElement* e = element_held()) e->link(scene.place(rng()));
                            break;
                        case 6: {
                            // A move between worlds and anchors.
                            std::vector<VemoElement*> standing = scene.stored_in_worlds();
                            if (standing.empty()) break;
                            pick(standing)->link(scene.place(rng()));
                            ++moves;
                            break;
                        }
                        case 7: {
                            std::vector<VemoElement*> standing = scene.stored_in_worlds();
                            if (standing.empty()) break;
                            VemoElement* e = pick(standing);
                            e->unlink();
                            if (!e->database && e->db_orphan && e->db_locked_count == 0) {
                                scene.floating.push_back(e);
                                ++floated;
                            }
                            break;
                        }
                        case 8:
                            if (!scene.floating.empty()) {
                                const size_t i = below(uint32_t(scene.floating.size()));
                                VemoElement* e = scene.floating[i];
                                scene.floating.erase(scene.floating.begin() + std::ptrdiff_t(i));
                                e->link(scene.place(rng()));
                            }
                            break;
                        case 9: {
                            // An instance among a held element's sub-elements, showing that
                            // element itself or another one the test holds.
                            VemoElement* owner = element_held();
                            if (!owner) break;
                            VemoElement* shown = below(2) ? owner : element_held();
                            if (shown == owner) ++shown_by_themselves;
                            new_linked<CountedInstance>(owner)->set_element(shown);
                            owner->modified = owner->database != nullptr;
                            break;
                        }
                        case 11: {
                            std::vector<CountedInstance*> instances;
                            for (VemoDBObject* o : reachable_objects(db, scene.held, scene.mirrors, scene.roots()))
                                if (auto* m = dynamic_cast<CountedInstance*>(o)) instances.push_back(m);
                            if (instances.empty()) break;
                            CountedInstance* m = pick(instances);
                            if (VemoElement* parent = m->its_superelement) parent->modified = parent->database != nullptr;
                            delete m;
                            break;
                        }
                        case 12:
                            if (VemoDBObject* m = db.mirror_object(type, id)) scene.mirrors.push_back(m);
                            break;
                        case 13:
                            if (!scene.mirrors.empty()) {
                                const size_t i = below(uint32_t(scene.mirrors.size()));
                                VemoDBObject* m = scene.mirrors[i];
                                scene.mirrors.erase(scene.mirrors.begin() + std::ptrdiff_t(i));
                                delete m;
                            }
                            break;
                        case 14:
                            db.write_objects_all();
                            break;
                        case 15:
                            db.purge_objects(below(2) ? 0 : 100);
                            break;
                        case 16:
                            VemoDataBase::set_cache_size(below(2) ? 0 : 400);
                            break;
                        case 17:
                            db.delete_chunk(type, id);
                            break;
                        case 18:
                            db.delete_object(type, id);
                            break;
                        case 19: {
                            // An element whose chunk was deleted, stored again under an id.
                            std::vector<VemoElement*> detached;
                            for (VemoDBObject* o : reachable_objects(db, scene.held, scene.mirrors, scene.roots()))
                                if (auto* e = dynamic_cast<CountedElement*>(o); e && e->db_orphan && !e->database)
                                    detached.push_back(e);
                            if (detached.empty()) break;
                            VemoElement* e = pick(detached);
                            std::erase(scene.floating, e);
                            const bool missing = !db.object_exists(telm, id);
                            db.set_object(e, telm, id);
                            if (missing) created = db.get_chunk(db.get_chunk_type_node(telm), id);
                            break;
                        }
                        case 20: {
                            // Every loaded object goes: the test lets go of those it holds first.
                            std::erase_if(scene.held, [](VemoDBObject* o) {
                                if (!o->database) return false;
                                o->db_unlock();
                                return true;
                            });
                            db.full_purge();
                            scene.floating.clear();  // nothing kept them: they went with the purge
                            purged_all = true;
                            ++full_purges;
                            break;
                        }
                        case 21: {
                            remove_world(below(uint32_t(scene.worlds.size())));
                            scene.add_world();
                            break;
                        }
                        case 23: {
                            // A held link record links to an element or a record the test holds.
                            std::vector<DBLinkRecord*> records;
                            for (VemoDBObject* o : scene.held)
                                if (auto* l = dynamic_cast<DBLinkRecord*>(o)) records.push_back(l);
                            if (records.empty()) break;
                            DBLinkRecord* l = pick(records);
                            l->link.link_object(pick(scene.held));
                            l->modified = true;
                            break;
                        }
                        default:
                            db.close();
                            break;
                    }
                } catch (const VemoError&) {
                    ++raised;
                    purged_all = false;
                }
                medium.heal();
                expect_no_chunk_left_open(db, created);
                if (purged_all) {
                    for (const auto& node : db.get_chunk_types())
                        for (const auto& c : node.chunks) EXPECT_EQ(c.object, nullptr) << "loaded after full_purge";
                    for (VemoDBObject* o : db.get_detached()) EXPECT_GT(o->db_locked_count, 0) << "kept by nothing";
                }
                expect_locks_of_their_holders(reachable_objects(db, scene.held, scene.mirrors, scene.roots()),
                                              scene.held, scene.mirrors);
                if (HasFailure()) break;
            }
            VemoDataBase::set_cache_size(0);
            for (VemoDBObject* m : scene.mirrors) delete m;
            scene.mirrors.clear();
            while (!scene.worlds.empty()) remove_world(0);
            for (VemoDBObject* o : std::exchange(scene.held, {})) o->db_unlock();
            db.close();
        }
        EXPECT_EQ(CountedElement::live_count(), elements_at_start) << "stored elements leaked or freed twice";
        EXPECT_EQ(CountedInstance::live_count(), instances_at_start) << "instances leaked or freed twice";
        {
            VemoDataBase reopened(&medium);
            for (VemoULong type : {telm, tlnk}) {
                vrx_DBIterator it;
                for (VemoDBObject* o = reopened.get_first_object(type, it); o; o = reopened.get_next_object(it))
                    o->db_unlock();
            }
        }
        EXPECT_EQ(CountedElement::live_count(), elements_at_start);
        EXPECT_EQ(CountedInstance::live_count(), instances_at_start);
        if (HasFailure()) return;
    }
    EXPECT_GT(full_purges, 20 * seeds);
    EXPECT_GT(moves, 20 * seeds);
    EXPECT_GT(floated, seeds);
    EXPECT_GT(shown_by_themselves, 20 * seeds);
    EXPECT_GT(raised, 5 * seeds);
}
