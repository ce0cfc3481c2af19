/*
 * Exercises a single database object outside any database: the values it starts with, the creation
 * numbers it takes from a shared counter, how its lock count behaves, and how its fields stream
 * out and back in through a memory stream. The last test calls the database-facing methods on an
 * object with no database; it checks that the object stays modified and gets no chunk.
 */
#include <gtest/gtest.h>

#include "Stream/Database/DBTestRecord.h"
#include "Stream/Database/VemoDBObject.h"
#include "Stream/VemoMemStream.h"

TEST(VemoDBObject, ConstructedUnlinked) {
    VemoDBObject o;
    EXPECT_FALSE(o.modified);
    EXPECT_FALSE(o.db_disable_link);
    EXPECT_FALSE(o.db_mirror);
    EXPECT_EQ(o.chunk, nullptr);
    EXPECT_EQ(o.chunk_type, 0x6E756C6Cu);
    EXPECT_EQ(o.db_locked_count, 0);
    EXPECT_EQ(o.database, nullptr);
    EXPECT_EQ(o.compression_level, 0);
    EXPECT_EQ(o.db_get_type(), 0u);
    EXPECT_EQ(o.get_approximate_size(), 44);
}

TEST(VemoDBObject, CreationNumbersAreConsecutive) {
    // peek_next_created_count only reads the shared counter, so the two objects built next take
    // next and next + 1, and the counter then stands two further on.
    const VemoULong next = VemoDBObject::peek_next_created_count();
    VemoDBObject a;
    VemoDBObject b;
    EXPECT_EQ(a.created_count, next);
    EXPECT_EQ(b.created_count, next + 1);
    EXPECT_EQ(VemoDBObject::peek_next_created_count(), next + 2);
}

TEST(VemoDBObject, LockCountNeverGoesBelowZero) {
    VemoDBObject o;
    o.db_lock();
    o.db_lock();
    o.db_unlock();
    o.db_unlock();
    // This third unlock finds the count already at zero and leaves it there, so the lock that
    // follows counts from 0 to 1 rather than from -1 to 0.
    o.db_unlock();
    EXPECT_EQ(o.db_locked_count, 0);
    o.db_lock();
    EXPECT_EQ(o.db_locked_count, 1);
}

// Outside a database an object writes only its own fields, with nothing in front, wherever the
// stream stands, and stays modified.
TEST(VemoDBObject, OutsideDatabaseWritesOnlyItsFields) {
    VemoMemStream m;
    VemoLong lead = 0x01020304;
    m << lead;
    DBTestRecord r;
    r.value = 7;
    r.text = "ab";
    r.payload = {9, 8};
    r.modified = true;
    m << r;
    EXPECT_TRUE(r.modified);
    const std::vector<uint8_t> expected = {1,    2,    3, 4, 't', 'r', 'e', 'c', 0, 2, 0, 0, 0, 7,
                                           0xFF, 0xFF, 0, 0, 0,   2,   'a', 'b', 0, 0, 0, 2, 9, 8};
    ASSERT_EQ(m.getsize(), expected.size());
    std::vector<uint8_t> got(expected.size());
    m.setposition(0, 0);
    m.read(got.data(), VemoULong(got.size()));
    EXPECT_EQ(got, expected);

    // The read starts at position 4, past the lead value, and must end exactly at the stream's
    // end: it consumes every byte that the write produced, no more and no fewer.
    m.setposition(4, 0);
    DBTestRecord back;
    m >> back;
    EXPECT_EQ(back.value, 7);
    EXPECT_EQ(back.text, "ab");
    EXPECT_EQ(back.payload, (std::vector<uint8_t>{9, 8}));
    EXPECT_EQ(m.getposition(), VemoLong(expected.size()));
}

// The painting application's objects live in no database: every database path stays idle.
TEST(VemoDBObject, DatabasePathsIdleWithoutDatabase) {
    DBTestRecord r;
    r.modified = true;
    r.db_update();
    r.set_chunk_name("x");
    r.approximate_size_changed();
    // db_update found no database to write to, so it did not clear modified, and the name and size
    // calls did not create a chunk.
    EXPECT_TRUE(r.modified);
    EXPECT_EQ(r.chunk, nullptr);
}
