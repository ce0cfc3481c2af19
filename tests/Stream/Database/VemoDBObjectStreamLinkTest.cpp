#include <gtest/gtest.h>

#include <vector>

#include "Stream/Database/DBLinkRecord.h"
#include "Stream/Database/DBTestSupport.h"
#include "Stream/StreamBytes.h"

namespace {

constexpr VemoULong lnk = DBLinkRecord::type;
constexpr VemoULong trec = DBTestRecord::type;

class LinkTest : public DBTest {
protected:
    void SetUp() override {
        DBTest::SetUp();
        // Referring records register before (lower order than) the records they refer to.
        VemoDataBase::register_object(lnk, &DBLinkRecord::build, 5);
        link_live_ = DBLinkRecord::live_count();
    }
    void TearDown() override {
        EXPECT_EQ(DBLinkRecord::live_count(), link_live_);
        DBTest::TearDown();
    }
    DBLinkRecord* get_link(VemoDataBase& db, VemoLong id) {
        return dynamic_cast<DBLinkRecord*>(db.get_object(lnk, id));
    }
    int link_live_ = 0;
};

std::vector<uint8_t> link_bytes(VemoDBObjectStreamLink& link, VemoDBObject* current) {
    VemoMemStream s;
    s.current_object = current;
    s << link;
    return stream_bytes(s);
}

}  // namespace

TEST_F(LinkTest, ValidLinkIsTypeAndId) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    auto* canvas_like = new DBTestRecord;
    db.set_object(canvas_like, vrf_fourcc("Canv"), 5);
    DBTestRecord* writer = get(db, 1);
    VemoDBObjectStreamLink link;
    link.link_object(canvas_like);
    EXPECT_EQ(canvas_like->db_locked_count, 1);
    EXPECT_EQ(link_bytes(link, writer), (std::vector<uint8_t>{0, 1, 'C', 'a', 'n', 'v', 0, 0, 0, 5}));
    link.link_object(nullptr);
    EXPECT_EQ(canvas_like->db_locked_count, 0);
    writer->db_unlock();
}

TEST_F(LinkTest, LinksWithoutACommonDatabaseAreWrittenInvalid) {
    VemoMemStream m1, m2;
    VemoDataBase db1(&m1);
    VemoDataBase db2(&m2);
    DBTestRecord* in1 = get(db1, 1);
    DBTestRecord* in2 = get(db2, 1);
    DBTestRecord loose;
    VemoDBObjectStreamLink link;
    const std::vector<uint8_t> invalid = {0, 0};
    link.link_object(in2);
    EXPECT_EQ(link_bytes(link, in1), invalid);      // another database
    EXPECT_EQ(link_bytes(link, nullptr), invalid);  // no current object
    link.link_object(&loose);
    EXPECT_EQ(link_bytes(link, in1), invalid);  // an object in no database
    link.link_object(nullptr);
    EXPECT_EQ(link_bytes(link, in1), invalid);  // no object
    in1->db_unlock();
    in2->db_unlock();
}

TEST_F(LinkTest, ReadingLoadsLocksAndReleasesTheEarlierLock) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* target = get(db, 3);
    target->set_value(30);
    DBTestRecord* other = get(db, 4);
    DBTestRecord* reader = get(db, 1);
    db.write_objects_all();
    other->db_unlock();

    VemoMemStream s;
    const uint8_t record[] = {0, 1, 'T', 'R', 'e', 'c', 0, 0, 0, 3, 0, 1, 'T', 'R', 'e', 'c', 0, 0, 0, 4};
    s.write(record, sizeof record);
    s.setposition(0, 0);
    s.current_object = reader;
    VemoDBObjectStreamLink link;
    s >> link;
    EXPECT_EQ(link.linked_object, target);
    EXPECT_EQ(target->db_locked_count, 2);
    s >> link;
    EXPECT_EQ(target->db_locked_count, 1);  // the first read's lock went
    EXPECT_EQ(link.linked_object, other);
    EXPECT_EQ(other->db_locked_count, 1);
    EXPECT_EQ(s.getposition(), 20);
    link.link_object(nullptr);
    target->db_unlock();
    reader->db_unlock();
}

TEST_F(LinkTest, MissingChunkOrNoDatabaseGivesAnEmptyLink) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* reader = get(db, 1);
    VemoMemStream s;
    const uint8_t record[] = {0, 1, 'T', 'R', 'e', 'c', 0, 0, 0, 9, 0, 1, 'T', 'R', 'e', 'c', 0, 0, 0, 1};
    s.write(record, sizeof record);
    s.setposition(0, 0);
    s.current_object = reader;
    VemoDBObjectStreamLink link;
    s >> link;
    EXPECT_EQ(link.linked_object, nullptr);
    EXPECT_EQ(s.getposition(), 10);
    EXPECT_FALSE(db.object_exists(trec, 9));
    s.current_object = nullptr;  // the next record names an existing chunk, but no database
    s >> link;
    EXPECT_EQ(link.linked_object, nullptr);
    EXPECT_EQ(s.getposition(), 20);
    reader->db_unlock();
}

TEST_F(LinkTest, TypedAccessTreatsAnotherChunkTypeAsEmpty) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* target = get(db, 2);
    VemoDBObjectStreamLink link;
    link.link_object(target);
    EXPECT_EQ(link.get_object_of_type(vrf_fourcc("Canv")), nullptr);
    EXPECT_EQ(link.get_linked<DBLinkRecord>(lnk), nullptr);
    EXPECT_EQ(link.get_linked<DBTestRecord>(trec), target);
    link.link_object(nullptr);
    target->db_unlock();
}

// A record that loads a linked object continues reading right after the link, and the linked
// object persists through its reference.
TEST_F(LinkTest, LinkedRecordsPersistAndTheReferringRecordReadsOn) {
    {
        PosixFileStream f(file_.string(), true);
        VemoDataBase db(&f);
        DBTestRecord* target = get(db, 7);
        target->set_value(70);
        DBLinkRecord* r = get_link(db, 1);
        r->before = 11;
        r->after = 22;
        r->link.link_object(target);
        r->modified = true;
        target->db_unlock();
        r->db_unlock();
    }
    PosixFileStream f(file_.string());
    VemoDataBase db(&f);
    DBLinkRecord* r = get_link(db, 1);
    EXPECT_EQ(r->before, 11);
    EXPECT_EQ(r->after, 22);
    auto* target = r->link.get_linked<DBTestRecord>(trec);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->value, 70);
    EXPECT_EQ(target->db_locked_count, 1);  // the link's
    EXPECT_EQ(db.get_context_depth(), 0u);
    EXPECT_EQ(db.get_current_chunk(), nullptr);
    r->db_unlock();
}

TEST_F(LinkTest, LinkCycleLoads) {
    VemoMemStream mem;
    {
        VemoDataBase db(&mem);
        DBLinkRecord* a = get_link(db, 1);
        DBLinkRecord* b = get_link(db, 2);
        a->link.link_object(b);
        b->link.link_object(a);
        a->after = 1;
        b->after = 2;
        a->modified = b->modified = true;
        db.write_objects_all();
        // The owners break the cycle before the database goes.
        a->link.link_object(nullptr);
        b->link.link_object(nullptr);
        a->db_unlock();
        b->db_unlock();
        EXPECT_EQ(db.purge_objects(0), 2);
    }
    VemoDataBase db(&mem);
    DBLinkRecord* a = get_link(db, 1);
    auto* b = a->link.get_linked<DBLinkRecord>(lnk);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->link.linked_object, a);
    EXPECT_EQ(a->after, 1);
    EXPECT_EQ(b->after, 2);
    EXPECT_EQ(a->db_locked_count, 2);  // the caller's and b's link
    a->modified = b->modified = false;
    a->link.link_object(nullptr);
    b->link.link_object(nullptr);
    a->db_unlock();
}

// Chains of links load recursively; beyond the limit the load fails cleanly instead of
// overflowing the stack, and leaves nothing half-read behind.
TEST_F(LinkTest, DeepLinkChainsAreRefused) {
    for (int length : {200, 300}) {
        VemoMemStream mem;
        VemoDataBase db(&mem);
        for (int i = 0; i < length; ++i) {
            DBLinkRecord* r = get_link(db, i);
            r->after = i;
            if (i + 1 < length) {
                // Points at the next record by its id; written by hand, it is not loaded.
                db.open_chunk(lnk, i + 1);
                db.close_chunk();
            }
            r->modified = true;
            r->db_update();
            r->db_unlock();
        }
        // Rewrite every record with a link to the next one, through the raw encoding.
        for (int i = 0; i + 1 < length; ++i) {
            db.open_chunk(lnk, i);
            db.setsize(0);
            VemoULong t = DBLinkRecord::tag;
            int16_t v = 1;
            VemoLong before = 0, after = i, next = i + 1;
            bool valid = true;
            VemoULong type = lnk;
            db << t << v << before << valid << type << next << after;
            db.close_chunk();
        }
        EXPECT_EQ(db.purge_objects(0), length);
        const int live = DBLinkRecord::live_count();
        if (length == 200) {
            DBLinkRecord* first = get_link(db, 0);
            DBLinkRecord* r = first;
            int count = 1;
            while (auto* next = r->link.get_linked<DBLinkRecord>(lnk)) r = next, ++count;
            EXPECT_EQ(count, length);
            EXPECT_EQ(r->after, length - 1);
            first->db_unlock();
        } else {
            EXPECT_EQ(error_id_of([&] { db.get_object(lnk, 0); }), vrx_Err_BadFormat);
            EXPECT_EQ(DBLinkRecord::live_count(), live);
            EXPECT_FALSE(db.object_loaded(lnk, 0));
            EXPECT_EQ(db.get_context_depth(), 0u);
        }
    }
}

// A budget check after each load may purge (and write back) other objects while the referring
// record is half read: its chunk, position and current object must survive that.
TEST_F(LinkTest, PurgeDuringARecordReadKeepsTheRecordsPlace) {
    // Stored as is and compressed (read through a memory copy parked in the saved context).
    for (uint16_t level : {0, 6}) {
        SCOPED_TRACE(level);
        VemoMemStream mem;
        VemoDataBase db(&mem);
        DBTestRecord* target = get(db, 7);
        target->set_value(70);
        DBLinkRecord* r = get_link(db, 1);
        r->store_linking(db, target, level);
        EXPECT_EQ(r->chunk->compression_level, level);
        r->link.link_object(nullptr);
        target->db_unlock();
        r->db_unlock();
        EXPECT_EQ(db.purge_objects(0), 2);

        // Unlocked, modified, and older than anything loaded next: the first to go.
        DBTestRecord* bystander = get(db, 9);
        bystander->set_value(99);
        bystander->payload.assign(3000, 1);
        size_t contexts_at_purge = 0;
        VemoDBObject* current_at_purge = nullptr;
        bystander->on_destroy = [&] {
            contexts_at_purge = db.get_context_depth();
            current_at_purge = db.current_object;
        };
        // The budget is counted now, while the bystander is locked; unlocking checks nothing, so
        // the first check comes after the linked object's load, in the middle of the record.
        VemoDataBase::set_cache_size(1);
        bystander->db_unlock();
        DBLinkRecord* again = get_link(db, 1);
        EXPECT_EQ(contexts_at_purge, 1u);  // the link had saved the half-read record's place
        EXPECT_EQ(current_at_purge, again);
        EXPECT_EQ(again->before, 5);
        EXPECT_EQ(again->after, 6);
        auto* t = again->link.get_linked<DBTestRecord>(trec);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->value, 70);
        EXPECT_FALSE(db.object_loaded(trec, 9));
        EXPECT_EQ(db.current_object, nullptr);
        EXPECT_EQ(db.get_context_depth(), 0u);
        VemoDataBase::set_cache_size(0);
        DBTestRecord* b = get(db, 9);
        EXPECT_EQ(b->value, 99);
        EXPECT_EQ(b->payload.size(), 3000u);
        b->db_unlock();
        again->db_unlock();
    }
}

// Objects still locked at the end go in registration order: the referring record (registered
// with the lower order) releases its lock before the record it refers to is destroyed.
TEST_F(LinkTest, FullPurgeDestroysLockedObjectsInRegistrationOrder) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* target = get(db, 1);
    DBLinkRecord* holder = get_link(db, 1);
    holder->link.link_object(target);
    target->db_unlock();
    bool holder_gone_first = false;
    target->on_destroy = [&] { holder_gone_first = !db.object_loaded(lnk, 1); };
    EXPECT_EQ(db.purge_objects(0), 0);  // the target is locked by the holder, the holder by us
    const int live = DBTestRecord::live_count();
    db.full_purge();
    EXPECT_TRUE(holder_gone_first);
    EXPECT_EQ(DBTestRecord::live_count(), live - 1);
    EXPECT_FALSE(db.object_loaded(trec, 1));
}
