#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Core/VemoBroadcaster.h"
#include "fakes/FailingMemStream.h"
#include "Stream/Database/DBLinkRecord.h"
#include "Stream/Database/DBTestSupport.h"

namespace {

constexpr VemoULong trec = DBTestRecord::type;


// The stored bytes of a chunk, read through the container.
std::vector<uint8_t> chunk_bytes(VemoDataBase& db, VemoULong type, VemoLong id) {
    db.open_chunk(type, id);
    std::vector<uint8_t> bytes(db.getsize());
    if (!bytes.empty()) db.read(bytes.data(), VemoULong(bytes.size()));
    db.close_chunk();
    return bytes;
}

// The value field of the record stored in a chunk, read from its bytes (a mirror would first
// write the loaded object back).
VemoLong stored_value(VemoDataBase& db, VemoLong id) {
    const std::vector<uint8_t> bytes = chunk_bytes(db, trec, id);
    if (bytes.size() < 10) return -12345;
    return VemoLong(vrf_load_be32(bytes.data() + 6));
}

}  // namespace

TEST_F(DBTest, GetObjectOfMissingIdCreatesChunkAndFreshObject) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    EXPECT_FALSE(db.object_exists(trec, 5));
    DBTestRecord* r = get(db, 5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->db_locked_count, 1);
    EXPECT_EQ(r->database, &db);
    EXPECT_EQ(r->chunk_type, trec);
    EXPECT_FALSE(r->modified);
    EXPECT_FALSE(r->db_mirror);
    EXPECT_TRUE(db.object_exists(trec, 5));
    EXPECT_TRUE(db.object_loaded(trec, 5));
    EXPECT_EQ(db.get_current_chunk(), nullptr);
    EXPECT_EQ(db.get_database(), &db);

    DBTestRecord* again = get(db, 5);
    EXPECT_EQ(again, r);
    EXPECT_EQ(r->db_locked_count, 2);
    r->db_unlock();
    r->db_unlock();
}

// A fresh object that was never changed leaves its chunk empty: a later load gives a fresh
// object again, and the empty-chunk error never reaches the caller.
TEST_F(DBTest, EmptyChunkLoadsAsFreshObject) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    get(db, 3)->db_unlock();
    EXPECT_EQ(db.purge_objects(0), 1);
    EXPECT_FALSE(db.object_loaded(trec, 3));
    DBTestRecord* r = get(db, 3);
    EXPECT_EQ(r->value, 0);
    EXPECT_EQ(r->db_locked_count, 1);
    r->db_unlock();
}

TEST_F(DBTest, UnregisteredTypeRaises33AndKeepsTheCreatedChunk) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    const VemoULong nope = vrf_fourcc("Nope");
    try {
        db.get_object(nope, 1);
        FAIL() << "no error";
    } catch (VemoError& e) {
        EXPECT_EQ(e.error_id, vrx_Err_UnregisteredChunkType);
        EXPECT_EQ(e.source_file, "Stream/Database/VemoDataBase");
        EXPECT_EQ(e.result_code, 0);
        EXPECT_TRUE(e.message.empty());
    }
    EXPECT_TRUE(db.object_exists(nope, 1));
    EXPECT_FALSE(db.object_loaded(nope, 1));
    EXPECT_EQ(error_id_of([&] { db.mirror_object(nope, 1); }), vrx_Err_UnregisteredChunkType);
}

TEST_F(DBTest, BuilderYieldingNothingRaises1) {
    const VemoULong null_type = vrf_fourcc("Null");
    VemoDataBase::register_object(
        null_type, []() -> VemoDBObject* { return nullptr; }, 5);
    VemoMemStream mem;
    VemoDataBase db(&mem);
    EXPECT_EQ(error_id_of([&] { db.get_object(null_type, 1); }), vrx_Err_OutOfMemory);
    EXPECT_EQ(error_id_of([&] { db.get_object(null_type, 1); }), vrx_Err_OutOfMemory);
    EXPECT_EQ(error_id_of([&] { db.get_object(null_type, std::string("n")); }), vrx_Err_OutOfMemory);
}

TEST_F(DBTest, RegisterReplacesBuilderAndKeepsOrderSorted) {
    const VemoULong t1 = vrf_fourcc("Ord1"), t2 = vrf_fourcc("Ord2");
    VemoDataBase::register_object(t1, &DBTestRecord::build, 500);
    VemoDataBase::register_object(t2, &DBTestRecord::build, 400);
    VemoDataBase::register_object(t1, &DBTestRecord::build, 300);
    const auto& list = *VemoDataBase::get_registred_object_list();
    size_t i1 = 0, i2 = 0, n1 = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].type == t1) {
            i1 = i;
            ++n1;
        }
        if (list[i].type == t2) i2 = i;
        if (i > 0) {
            EXPECT_LE(VemoULong(list[i - 1].order), VemoULong(list[i].order));
        }
    }
    EXPECT_EQ(n1, 1u);
    EXPECT_LT(i1, i2);
    EXPECT_EQ(list[i1].order, 300);
}

TEST_F(DBTest, SetObjectOverLockedObjectRaises34AndChangesNothing) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* held = get(db, 1);
    auto* other = new DBTestRecord;
    EXPECT_EQ(error_id_of([&] { db.set_object(other, trec, 1); }), vrx_Err_CantReplaceLockedObject);
    EXPECT_EQ(held->chunk->object, held);
    EXPECT_EQ(other->database, nullptr);
    EXPECT_EQ(other->chunk, nullptr);
    delete other;
    held->db_unlock();
}

TEST_F(DBTest, SetObjectReplacesUnlockedObjectWithoutWritingIt) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* old = get(db, 1);
    old->set_value(1);
    db.write_objects_all();
    old->set_value(2);  // never to be written
    old->db_unlock();
    const int live = DBTestRecord::live_count();

    auto* replacement = new DBTestRecord;
    replacement->value = 3;
    db.set_object(replacement, trec, 1);
    EXPECT_EQ(DBTestRecord::live_count(), live);  // old destroyed, replacement alive
    EXPECT_TRUE(replacement->modified);
    EXPECT_EQ(replacement->db_locked_count, 0);
    EXPECT_EQ(replacement->chunk->object, replacement);
    EXPECT_EQ(stored_value(db, 1), 1);
    db.write_objects_all();
    EXPECT_FALSE(replacement->modified);
    EXPECT_EQ(stored_value(db, 1), 3);

    // Storing the very object the chunk holds stores it again and destroys nothing.
    replacement->value = 4;
    db.set_object(replacement, trec, 1);
    EXPECT_TRUE(replacement->modified);
    EXPECT_EQ(DBTestRecord::live_count(), live);
    db.write_objects_all();
    EXPECT_EQ(stored_value(db, 1), 4);

    // A missing chunk is created for the object.
    auto* fresh = new DBTestRecord;
    db.set_object(fresh, trec, 9);
    EXPECT_TRUE(db.object_loaded(trec, 9));
}

TEST_F(DBTest, DeleteObjectLeavesLockedObjectsAlone) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* r = get(db, 1);
    r->set_value(8);
    db.delete_object(trec, 1);
    EXPECT_TRUE(db.object_exists(trec, 1));
    EXPECT_TRUE(db.object_loaded(trec, 1));
    EXPECT_EQ(r->value, 8);

    r->db_unlock();
    const int live = DBTestRecord::live_count();
    db.delete_object(trec, 1);
    EXPECT_FALSE(db.object_exists(trec, 1));
    EXPECT_EQ(DBTestRecord::live_count(), live - 1);
    db.delete_object(trec, 1);  // missing: nothing
    db.delete_object(vrf_fourcc("None"), 1);
}

TEST_F(DBTest, MirrorOfModifiedObjectSeesItsCurrentState) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    EXPECT_EQ(db.mirror_object(trec, 1), nullptr);
    DBTestRecord* r = get(db, 1);
    r->set_value(5);
    r->text = "five";
    auto* m = dynamic_cast<DBTestRecord*>(db.mirror_object(trec, 1));
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, r);
    EXPECT_FALSE(r->modified);  // written back so that the copy sees it
    EXPECT_EQ(m->value, 5);
    EXPECT_EQ(m->text, "five");
    EXPECT_TRUE(m->db_mirror);
    EXPECT_EQ(m->db_locked_count, 1);
    EXPECT_EQ(m->chunk, r->chunk);
    EXPECT_EQ(r->chunk->object, r);
    ASSERT_EQ(db.get_mirrors().size(), 1u);

    // A modified mirror is never written back, not even by its destruction.
    m->set_value(99);
    m->db_update();
    delete m;
    EXPECT_TRUE(db.get_mirrors().empty());
    EXPECT_EQ(stored_value(db, 1), 5);
    r->db_unlock();
}

TEST_F(DBTest, MirrorsGoWithTheirDatabase) {
    VemoMemStream mem;
    const int live = DBTestRecord::live_count();
    {
        VemoDataBase db(&mem);
        get(db, 1)->db_unlock();
        db.mirror_object(trec, 1);
        db.mirror_object(trec, 1);
        EXPECT_EQ(db.get_mirrors().size(), 2u);
        EXPECT_EQ(DBTestRecord::live_count(), live + 3);
    }
    EXPECT_EQ(DBTestRecord::live_count(), live);
}

TEST_F(DBTest, UnlinkMirrorIgnoresOtherObjects) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* r = get(db, 1);
    db.unlink_mirror(r);
    db.unlink_mirror(nullptr);
    EXPECT_EQ(r->database, &db);
    EXPECT_EQ(r->chunk->object, r);
    VemoDBObject* m = db.mirror_object(trec, 1);
    db.unlink_mirror(m);
    EXPECT_TRUE(db.get_mirrors().empty());
    EXPECT_FALSE(m->db_mirror);
    EXPECT_EQ(m->database, nullptr);
    EXPECT_EQ(m->chunk, nullptr);
    delete m;
    r->db_unlock();
}

TEST_F(DBTest, IterationWalksChunksInListOrderWithOneLockEach) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    vrx_DBIterator it;
    it.type_node = reinterpret_cast<VemoFSChunkTypeNode*>(&it);  // a marker that must survive
    EXPECT_EQ(db.get_first_object(trec, it), nullptr);
    EXPECT_EQ(it.type_node, reinterpret_cast<VemoFSChunkTypeNode*>(&it));

    for (VemoLong id : {4, 1, 7}) {
        DBTestRecord* r = get(db, id);
        r->set_value(id * 10);
        r->db_unlock();
    }
    db.write_objects_all();
    EXPECT_EQ(db.purge_objects(0), 3);

    std::vector<VemoLong> values;
    std::vector<VemoDBObject*> seen;
    for (VemoDBObject* o = db.get_first_object(trec, it); o; o = db.get_next_object(it)) {
        values.push_back(dynamic_cast<DBTestRecord*>(o)->value);
        EXPECT_EQ(o->db_locked_count, 1);
        seen.push_back(o);
    }
    EXPECT_EQ(values, (std::vector<VemoLong>{40, 10, 70}));
    EXPECT_EQ(db.get_next_object(it), nullptr);  // past the end stays there
    for (VemoDBObject* o : seen) o->db_unlock();
}

// A load that fails leaves no half-read object behind: the next load fails again instead of
// returning it.
TEST_F(DBTest, LoadErrorLeavesNothingCached) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    db.open_chunk(trec, 7);
    const uint8_t junk[] = {'j', 'u', 'n', 'k', 0, 2};
    db.write(junk, sizeof junk);
    db.close_chunk();
    // A correct head whose payload claims more bytes than the record has.
    db.open_chunk(trec, 8);
    const uint8_t truncated[] = {'t', 'r', 'e', 'c', 0, 2, 0, 0, 0, 1, 0xFF, 0xFF, 0, 0, 0, 0, 0x7F, 0, 0, 0};
    db.write(truncated, sizeof truncated);
    db.close_chunk();

    const int live = DBTestRecord::live_count();
    for (VemoLong id : {7, 8}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(error_id_of([&] { db.get_object(trec, id); }), vrx_Err_BadFormat);
            EXPECT_FALSE(db.object_loaded(trec, id));
            EXPECT_EQ(db.current_object, nullptr);
            EXPECT_EQ(DBTestRecord::live_count(), live);
        }
        EXPECT_EQ(error_id_of([&] { db.mirror_object(trec, id); }), vrx_Err_BadFormat);
        EXPECT_TRUE(db.get_mirrors().empty());
        EXPECT_EQ(DBTestRecord::live_count(), live);
        vrx_DBIterator it;
        EXPECT_EQ(error_id_of([&] { db.get_first_object(trec, it); }), vrx_Err_BadFormat);
    }
}

TEST_F(DBTest, ShorterRecordLeavesNoStaleTail) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* r = get(db, 1);
    r->payload.assign(100, 0xAB);
    r->modified = true;
    r->db_update();
    EXPECT_FALSE(r->modified);
    EXPECT_EQ(chunk_bytes(db, trec, 1).size(), 120u);  // tag 4, version 2, value 4, text 6, n 4, 100
    r->payload.clear();
    r->modified = true;
    r->db_update();
    const std::vector<uint8_t> expected = {'t',  'r',  'e', 'c', 0, 2, 0, 0, 0, 0,
                                           0xFF, 0xFF, 0,   0,   0, 0, 0, 0, 0, 0};
    EXPECT_EQ(chunk_bytes(db, trec, 1), expected);
    r->db_unlock();
}

// The base class has no fields to write: its destructor must never empty the chunk, whatever
// the flags say.
TEST_F(DBTest, BaseDestructorNeverWrites) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* r = get(db, 1);
    r->set_value(42);
    db.write_objects_all();
    r->db_unlock();
    auto* plain = new VemoDBObject;
    db.set_object(plain, trec, 1);
    ASSERT_TRUE(plain->modified);
    delete plain;
    EXPECT_FALSE(db.object_loaded(trec, 1));
    EXPECT_EQ(chunk_bytes(db, trec, 1).size(), 20u);
    EXPECT_EQ(stored_value(db, 1), 42);
}

TEST_F(DBTest, DeletingAModifiedObjectWritesItBack) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* r = get(db, 1);
    r->set_value(9);
    r->db_unlock();
    delete r;
    EXPECT_FALSE(db.object_loaded(trec, 1));
    EXPECT_EQ(stored_value(db, 1), 9);
}

// A write-back the medium refuses leaves the object loaded and still modified, and the stored
// record as it was; the next purge writes it and only then destroys it.
TEST_F(DBTest, FailedWriteBackLeavesThePurgeAnErrorAndTheObjectLoaded) {
    FailingMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* r = get(db, 1);
    r->set_value(2);
    db.write_objects_all();
    r->set_value(3);
    r->db_unlock();
    mem.fail_writes = true;
    EXPECT_EQ(error_id_of([&] { db.purge_objects(0); }), vrx_Err_OSError);
    EXPECT_TRUE(db.object_loaded(trec, 1));
    EXPECT_TRUE(r->modified);
    EXPECT_EQ(db.get_context_depth(), 0u);
    EXPECT_EQ(error_id_of([&] { db.purge_objects(0); }), vrx_Err_OSError) << "still unwritten: never destroyed";
    EXPECT_TRUE(db.object_loaded(trec, 1));
    mem.fail_writes = false;
    EXPECT_EQ(stored_value(db, 1), 2);
    EXPECT_EQ(db.purge_objects(0), 1);
    EXPECT_EQ(stored_value(db, 1), 3);
}

TEST_F(DBTest, GenerateFromStreamReadsAnyStreamWithTheObjectCurrent) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    VemoMemStream source;
    DBTestRecord original;
    original.value = 5;
    original.text = "from elsewhere";
    source << original;
    source.setposition(0, 0);
    DBTestRecord* r = get(db, 1);
    db.generate_from_stream(source, r);
    EXPECT_EQ(r->value, 5);
    EXPECT_EQ(r->text, "from elsewhere");
    EXPECT_EQ(source.current_object, nullptr);
    EXPECT_EQ(error_id_of([&] { db.generate_from_stream(source, nullptr); }), vrx_Err_NullPointer);
    r->db_unlock();
}

TEST_F(DBTest, GetObjectByNameCreatesWithLowestFreeId) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    get(db, 0)->db_unlock();
    get(db, 2)->db_unlock();
    auto* named = dynamic_cast<DBTestRecord*>(db.get_object(trec, std::string("named")));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->chunk->id, 1);
    EXPECT_EQ(named->chunk->name, "named");
    EXPECT_TRUE(db.object_exists(trec, std::string("named")));
    EXPECT_EQ(db.get_object(trec, std::string("named")), named);
    EXPECT_EQ(named->db_locked_count, 2);
    named->db_unlock();
    named->db_unlock();
}

// The look-up by name that tells whether it made the object: with no chunk open and with one
// open, which it closes only when it makes a chunk, as opening one does.
TEST_F(DBTest, GetObjectByNameTellsWhetherItMadeTheObject) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    get(db, 0)->db_unlock();
    bool made = false;
    VemoDBObject* a = db.get_object(trec, "a", made);
    ASSERT_NE(dynamic_cast<DBTestRecord*>(a), nullptr);
    EXPECT_TRUE(made);
    EXPECT_EQ(a->chunk->id, 1);
    EXPECT_EQ(a->chunk->name, "a");
    EXPECT_EQ(db.get_current_chunk(), nullptr);
    EXPECT_EQ(db.get_object(trec, "a", made), a);
    EXPECT_FALSE(made);
    EXPECT_EQ(a->db_locked_count, 2);

    // A chunk open: one found leaves it open, one made closes it.
    db.open_chunk(trec, 0);
    VemoFSChunk* open = db.get_current_chunk();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(db.get_object(trec, "a", made), a);
    EXPECT_FALSE(made);
    EXPECT_EQ(db.get_current_chunk(), open);
    VemoDBObject* b = db.get_object(trec, "b", made);
    EXPECT_TRUE(made);
    EXPECT_EQ(b->chunk->id, 2);
    EXPECT_EQ(b->chunk->name, "b");
    EXPECT_EQ(db.get_current_chunk(), nullptr);
    EXPECT_TRUE(db.object_exists(trec, std::string("b")));

    for (VemoDBObject* o : {a, a, a, b}) o->db_unlock();

    // A database with no chunk of the type yet.
    VemoMemStream other_mem;
    VemoDataBase other(&other_mem);
    VemoDBObject* c = other.get_object(trec, "c", made);
    EXPECT_TRUE(made);
    EXPECT_EQ(c->chunk->id, 0);
    EXPECT_EQ(other.get_object(trec, std::string("c")), c);
    c->db_unlock();
    c->db_unlock();
}

TEST_F(DBTest, SetChunkNameRenamesTheChunk) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    DBTestRecord* r = get(db, 4);
    db.write_header();
    EXPECT_FALSE(db.is_header_modified());
    r->set_chunk_name("alpha");
    EXPECT_TRUE(db.is_header_modified());
    EXPECT_TRUE(db.object_exists(trec, std::string("alpha")));
    EXPECT_EQ(r->chunk->name, "alpha");
    r->set_chunk_name("beta");
    EXPECT_FALSE(db.object_exists(trec, std::string("alpha")));
    EXPECT_TRUE(db.object_exists(trec, std::string("beta")));
    VemoDBObject* m = db.mirror_object(trec, 4);
    m->set_chunk_name("gamma");  // a mirror renames nothing
    EXPECT_FALSE(db.object_exists(trec, std::string("gamma")));
    delete m;
    r->db_unlock();
}

TEST_F(DBTest, ObjectsPersistAcrossClosingAndReopeningAFile) {
    {
        PosixFileStream f(file_.string(), true);
        VemoDataBase db(&f);
        DBTestRecord* a = get(db, 1);
        a->set_value(11);
        a->text = "one";
        a->db_unlock();

        auto* b = new DBTestRecord;
        b->value = 22;
        b->payload.assign(5000, 7);
        db.set_object(b, trec, 2);
        b->compression_level = 6;  // linking gave it the chunk's level

        auto* c = dynamic_cast<DBTestRecord*>(db.get_object(trec, std::string("third")));
        c->set_value(33);
        c->set_chunk_name("third renamed");
        c->db_unlock();

        get(db, 4)->db_unlock();  // created, never changed: stays an empty chunk
        // The database goes first: it writes every modified object back and saves the header.
    }
    {
        PosixFileStream f(file_.string());
        VemoDataBase db(&f);
        for (VemoLong id : {0, 1, 2, 4}) {
            EXPECT_TRUE(db.object_exists(trec, id)) << id;
            EXPECT_FALSE(db.object_loaded(trec, id)) << id;
        }
        EXPECT_TRUE(db.object_exists(trec, std::string("third renamed")));

        DBTestRecord* a = get(db, 1);
        EXPECT_EQ(a->value, 11);
        EXPECT_EQ(a->text, "one");
        EXPECT_FALSE(a->modified);
        DBTestRecord* b = get(db, 2);
        EXPECT_EQ(b->value, 22);
        EXPECT_EQ(b->payload, std::vector<uint8_t>(5000, 7));
        EXPECT_EQ(b->compression_level, 6);
        EXPECT_EQ(b->chunk->compression_level, 6);
        EXPECT_LT(b->chunk->size, 200u);  // stored compressed
        auto* c = dynamic_cast<DBTestRecord*>(db.get_object(trec, std::string("third renamed")));
        EXPECT_EQ(c->value, 33);
        EXPECT_EQ(c->chunk->id, 0);
        DBTestRecord* d = get(db, 4);
        EXPECT_EQ(d->value, 0);

        vrx_DBIterator it;
        std::vector<VemoLong> values;
        for (VemoDBObject* o = db.get_first_object(trec, it); o; o = db.get_next_object(it)) {
            values.push_back(dynamic_cast<DBTestRecord*>(o)->value);
            o->db_unlock();
        }
        EXPECT_EQ(values, (std::vector<VemoLong>{11, 22, 33, 0}));

        // Change one and delete one, then look again after another reopen.
        a->set_value(111);
        for (DBTestRecord* r : {a, b, c, d}) r->db_unlock();
        db.delete_object(trec, 4);
    }
    {
        PosixFileStream f(file_.string());
        VemoDataBase db(&f);
        EXPECT_FALSE(db.object_exists(trec, 4));
        DBTestRecord* a = get(db, 1);
        EXPECT_EQ(a->value, 111);
        a->db_unlock();
    }
}

TEST_F(DBTest, DestroyingTheDatabaseDestroysLockedObjectsAndObjectsOfUnregisteredTypes) {
    VemoMemStream mem;
    const int live = DBTestRecord::live_count();
    {
        VemoDataBase db(&mem);
        get(db, 1)->set_value(5);  // lock kept on purpose
        auto* stray = new DBTestRecord;
        db.set_object(stray, vrf_fourcc("Strg"), 1);  // no builder for this type
        stray->db_lock();
        EXPECT_EQ(DBTestRecord::live_count(), live + 2);
    }
    EXPECT_EQ(DBTestRecord::live_count(), live);
    VemoDataBase db(&mem);
    EXPECT_EQ(stored_value(db, 1), 5);
    EXPECT_EQ(chunk_bytes(db, vrf_fourcc("Strg"), 1).size(), 20u);
}

TEST_F(DBTest, EveryDatabaseIsListedWhileItLives) {
    VemoBroadcaster* all = VemoDataBase::get_database_broadcaster();
    ASSERT_NE(all, nullptr);
    const size_t before = all->listeners.size();
    {
        VemoMemStream m1, m2;
        VemoDataBase a(&m1);
        VemoDataBase b(&m2);
        EXPECT_EQ(all->listeners.size(), before + 2);
    }
    EXPECT_EQ(all->listeners.size(), before);
}

TEST_F(DBTest, BadContainerRaises26FromTheConstructor) {
    VemoMemStream mem;
    const uint8_t bad[] = {'N', 'O', 'P', 'E', 0, 0, 0, 0};
    mem.write(bad, sizeof bad);
    const size_t before = VemoDataBase::get_database_broadcaster()->listeners.size();
    EXPECT_EQ(error_id_of([&] { VemoDataBase db(&mem); }), vrx_Err_BadFormattedStream);
    EXPECT_EQ(VemoDataBase::get_database_broadcaster()->listeners.size(), before);
}

TEST_F(DBTest, DeletingTheChunkOfALoadedObjectUnlinksItFromTheDatabase) {
    // The holder keeps the object after its chunk (and then the database) went: the object must
    // neither write itself into another chunk nor reach the database again.
    VemoMemStream mem;
    DBTestRecord* r = nullptr;
    {
        VemoDataBase db(&mem);
        DBTestRecord* other = get(db, 0);
        other->set_value(7);
        other->db_unlock();
        db.write_objects_all();
        r = get(db, 3);
        r->set_value(99);
        VemoDBObject* mirror = db.mirror_object(trec, VemoLong(3));
        ASSERT_NE(mirror, nullptr);
        db.delete_chunk(trec, 3);
        EXPECT_EQ(r->chunk, nullptr);
        EXPECT_EQ(r->database, nullptr);
        EXPECT_EQ(mirror->chunk, nullptr);
        EXPECT_TRUE(db.dbsize_dirty);
        EXPECT_FALSE(db.object_exists(trec, 3));
        db.write_objects_all();
        EXPECT_EQ(stored_value(db, 0), 7);
    }
    delete r;  // after its database: nothing may be touched
    VemoDataBase db(&mem);
    EXPECT_EQ(stored_value(db, 0), 7);
    EXPECT_FALSE(db.object_exists(trec, 3));
}

// Deleting the chunk of a loaded record, as its holders stand: nobody holds it, a link record
// alone, the caller alone, or both. The record goes as soon as nobody holds it, at the deletion
// or with its last lock, without writing itself anywhere; while the caller holds it, it stays the
// caller's with its values. A link record that holds it writes an empty link.
TEST_F(DBTest, DeletingAChunkDestroysItsObjectOnceNobodyHoldsIt) {
    constexpr VemoULong tlnk = DBLinkRecord::type;
    VemoDataBase::register_object(tlnk, &DBLinkRecord::build, 5);
    struct Holders {
        const char* what;
        bool link;
        bool caller;
        bool caller_lets_go_first;  // with both: the caller's lock goes before the link's
    };
    const std::vector<Holders> table = {
        {"nobody", false, false, false},
        {"a link record alone", true, false, false},
        {"the caller alone", false, true, false},
        {"the caller, then a link record", true, true, true},
        {"a link record, then the caller", true, true, false},
    };
    for (const Holders& h : table) {
        SCOPED_TRACE(h.what);
        const int records = DBTestRecord::live_count(), links = DBLinkRecord::live_count();
        VemoMemStream mem;
        {
            VemoDataBase db(&mem);
            DBTestRecord* other = get(db, 0);
            other->set_value(7);
            other->db_unlock();
            DBTestRecord* r = get(db, 3);
            r->set_value(99);
            auto* holder = dynamic_cast<DBLinkRecord*>(db.get_object(tlnk, 1));
            if (h.link) holder->link.link_object(r);
            db.write_objects_all();
            r->set_value(100);  // a change that must not be written anywhere
            if (!h.caller) r->db_unlock();

            db.delete_chunk(trec, 3);
            EXPECT_FALSE(db.object_exists(trec, 3));
            EXPECT_FALSE(db.object_loaded(trec, 3));
            EXPECT_EQ(DBTestRecord::live_count(), records + 1 + ((h.link || h.caller) ? 1 : 0));
            if (h.caller) {
                EXPECT_EQ(r->value, 100);
                EXPECT_EQ(r->database, nullptr);
            }
            holder->modified = true;
            db.write_objects_all();
            const auto caller_lets_go = [&] {
                if (h.caller) r->db_unlock();
            };
            if (h.caller_lets_go_first) caller_lets_go();
            holder->link.link_object(nullptr);
            if (!h.caller_lets_go_first) caller_lets_go();
            EXPECT_EQ(DBTestRecord::live_count(), records + 1) << "the record outlived its last holder";
            holder->db_unlock();
            EXPECT_EQ(stored_value(db, 0), 7);
            db.close();
        }
        EXPECT_EQ(DBTestRecord::live_count(), records);
        EXPECT_EQ(DBLinkRecord::live_count(), links);
        VemoDataBase db(&mem);
        EXPECT_FALSE(db.object_exists(trec, 3));
        auto* holder = dynamic_cast<DBLinkRecord*>(db.get_object(tlnk, 1));
        EXPECT_EQ(holder->link.linked_object, nullptr);
        holder->db_unlock();
        db.full_purge();
    }
}

// Link records whose chunks were deleted while they held each other (or one itself), and one the
// caller keeps that holds a loaded record: once the database destroys its objects, the ones
// holding each other go, and the caller's holds none of the destroyed records.
TEST_F(DBTest, ObjectsOfDeletedChunksLetGoOfWhatTheyHoldWhenTheDatabaseGoes) {
    constexpr VemoULong tlnk = DBLinkRecord::type;
    VemoDataBase::register_object(tlnk, &DBLinkRecord::build, 5);
    const int records = DBTestRecord::live_count(), links = DBLinkRecord::live_count();
    DBLinkRecord* kept = nullptr;
    {
        VemoMemStream mem;
        VemoDataBase db(&mem);
        auto* a = dynamic_cast<DBLinkRecord*>(db.get_object(tlnk, 1));
        auto* b = dynamic_cast<DBLinkRecord*>(db.get_object(tlnk, 2));
        auto* self = dynamic_cast<DBLinkRecord*>(db.get_object(tlnk, 3));
        kept = dynamic_cast<DBLinkRecord*>(db.get_object(tlnk, 4));
        DBTestRecord* target = get(db, 5);
        a->link.link_object(b);
        b->link.link_object(a);
        self->link.link_object(self);
        kept->link.link_object(target);
        for (VemoDBObject* o : std::vector<VemoDBObject*>{a, b, self, target}) o->db_unlock();
        for (VemoLong id : {1, 2, 3, 4}) db.delete_chunk(tlnk, id);
        EXPECT_EQ(DBLinkRecord::live_count(), links + 4);
        EXPECT_EQ(target->db_locked_count, 1);
    }
    EXPECT_EQ(DBLinkRecord::live_count(), links + 1) << "records that only held each other outlived the database";
    EXPECT_EQ(DBTestRecord::live_count(), records);
    EXPECT_EQ(kept->link.linked_object, nullptr);
    kept->db_unlock();
    EXPECT_EQ(DBLinkRecord::live_count(), links);
}

// Loading reaches an object's chunk through its record and reads the values from a window of the
// medium shared by neighbouring records: what it yields must be what the stored record says, read
// as a plain stream, for records of every size, compressed or not, loaded by id, by a walk over
// the type or as mirrors.
TEST_F(DBTest, LoadedRecordsEqualTheirStoredRecordsReadAsPlainStreams) {
    std::mt19937 rng(4711);
    auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
    struct Original {
        VemoLong value;
        std::string text;
        std::vector<uint8_t> payload;
    };
    std::map<VemoLong, Original> originals;
    VemoMemStream mem;
    VemoDataBase db(&mem);
    for (int i = 0; i < 60; ++i) {
        const VemoLong id = VemoLong(i * 7 + below(7));
        Original o{VemoLong(rng()), std::string(below(200), '\0'),
                   std::vector<uint8_t>(below(3) == 0 ? below(1500) : below(8))};
        for (auto& c : o.text) c = char('a' + below(26));
        for (auto& b : o.payload) b = uint8_t(rng());
        DBTestRecord* r = get(db, id);
        r->set_value(o.value);
        r->text = o.text;
        r->payload = o.payload;
        if (below(3) == 0) r->compression_level = 6;
        r->db_unlock();
        originals[id] = std::move(o);
    }
    db.full_purge();

    auto check = [&](VemoLong id, VemoDBObject* object, const char* how) {
        auto* r = dynamic_cast<DBTestRecord*>(object);
        ASSERT_NE(r, nullptr) << how << " " << id;
        // The plain path: the stored record copied out and read from a memory stream.
        VemoMemStream plain;
        db.export_chunk(trec, id, &plain);
        plain.setposition(0, 0);
        DBTestRecord expected;
        plain >> expected;
        EXPECT_EQ(r->value, expected.value) << how << " " << id;
        EXPECT_EQ(r->text, expected.text) << how << " " << id;
        EXPECT_EQ(r->payload, expected.payload) << how << " " << id;
        const Original& o = originals.at(id);
        EXPECT_EQ(r->value, o.value) << how << " " << id;
        EXPECT_EQ(r->text, o.text) << how << " " << id;
        EXPECT_EQ(r->payload, o.payload) << how << " " << id;
    };
    std::vector<VemoLong> ids;
    for (const auto& [id, o] : originals) ids.push_back(id);
    for (int round = 0; round < 3; ++round) {
        std::shuffle(ids.begin(), ids.end(), rng);
        for (VemoLong id : ids) {
            VemoDBObject* o = db.get_object(trec, id);
            check(id, o, "by id");
            o->db_unlock();
            // The others stay loaded for the next round's load by id.
            if (below(2) == 0) db.purge_object(o, false);
        }
        db.purge_objects(round == 1 ? 0 : 1);  // next round, some of them stay loaded
        vrx_DBIterator it;
        for (VemoDBObject* o = db.get_first_object(trec, it); o; o = db.get_next_object(it)) {
            check(o->chunk->id, o, "walking");
            o->db_unlock();
        }
        db.purge_objects(0);
        for (VemoLong id : ids) {
            VemoDBObject* m = db.mirror_object(trec, id);
            check(id, m, "mirror");
            db.unlink_mirror(m);
            delete m;
        }
    }
}
