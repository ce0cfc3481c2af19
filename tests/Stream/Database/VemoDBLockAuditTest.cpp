// The check a database makes when it destroys what is left of its objects: once every one of
// them was asked to let go of the others, destroying one must unlock none of them. A holder
// that kept its lock is named, and an unlock of an object already freed is refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Stream/Database/DBLinkRecord.h"
#include "Stream/Database/DBTestSupport.h"
#include "Stream/Database/VemoDBLockAudit.h"

namespace {

// A link record that ignores the request to let go.
class ForgetfulLinkRecord : public DBLinkRecord {
public:
    static constexpr VemoULong type = vrf_fourcc("TFgt");
    VemoULong db_get_type() const override { return type; }
    void db_release_links() override {}
    static VemoDBObject* build() { return new ForgetfulLinkRecord; }
};

using Report = std::pair<std::string, std::string>;

class DBLockAudit : public DBTest {
protected:
    void SetUp() override {
        DBTest::SetUp();
        VemoDataBase::register_object(DBLinkRecord::type, &DBLinkRecord::build, 5);
        VemoDataBase::register_object(ForgetfulLinkRecord::type, &ForgetfulLinkRecord::build, 6);
        saved_ = VemoDBLockAudit::set_handler(
            [this](const std::string& holder, const std::string& held) { reports.emplace_back(holder, held); });
    }
    void TearDown() override {
        VemoDBLockAudit::set_handler(std::move(saved_));
        DBTest::TearDown();
    }

    // Two records of the type that hold each other, unlocked by the test.
    template <class Record>
    void make_cycle(VemoDataBase& db) {
        auto* a = dynamic_cast<Record*>(db.get_object(Record::type, 1));
        auto* b = dynamic_cast<Record*>(db.get_object(Record::type, 2));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        a->link.link_object(b);
        b->link.link_object(a);
        a->modified = b->modified = true;
        a->db_unlock();
        b->db_unlock();
    }

    // Record 1 of the type, still locked by the test, holding test record 2 through its link.
    template <class Record>
    void hold_a_test_record(VemoDataBase& db) {
        auto* holder = dynamic_cast<Record*>(db.get_object(Record::type, 1));
        ASSERT_NE(holder, nullptr);
        DBTestRecord* held = get(db, 2);
        holder->link.link_object(held);
        holder->modified = true;
        held->db_unlock();
    }

    std::vector<Report> reports;
    VemoDBLockAudit::Handler saved_;
};

}  // namespace

// Holders that let go close without a report, whether the database purges or goes.
TEST_F(DBLockAudit, HoldersThatLetGoAreNotReported) {
    VemoMemStream mem;
    {
        VemoDataBase db(&mem);
        make_cycle<DBLinkRecord>(db);
        db.full_purge();
        EXPECT_FALSE(db.object_loaded(DBLinkRecord::type, 1));
        EXPECT_FALSE(db.object_loaded(DBLinkRecord::type, 2));
    }
    {
        VemoDataBase db(&mem);
        db.get_object(DBLinkRecord::type, 1)->db_unlock();
        EXPECT_TRUE(db.object_loaded(DBLinkRecord::type, 2)) << "loaded through the link";
    }
    EXPECT_TRUE(reports.empty());
}

// A holder that keeps its lock is named with what it held, both when the database purges and
// when it goes; what it held still goes with the database.
TEST_F(DBLockAudit, AHolderThatKeptItsLockIsNamed) {
    VemoMemStream mem;
    {
        VemoDataBase db(&mem);
        hold_a_test_record<ForgetfulLinkRecord>(db);
        // The holder stays locked from outside, so that it is still there after the release
        // step (an unlocked holder goes first and lets go by going).
        db.full_purge();
        EXPECT_FALSE(db.object_loaded(ForgetfulLinkRecord::type, 1));
        EXPECT_FALSE(db.object_loaded(DBTestRecord::type, 2));
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].first.find("ForgetfulLinkRecord"), std::string::npos) << reports[0].first;
    EXPECT_NE(reports[0].second.find("DBTestRecord"), std::string::npos) << reports[0].second;
    reports.clear();
    {
        // Read back, the holder takes its lock again through the stored link.
        VemoDataBase db(&mem);
        ASSERT_NE(db.get_object(ForgetfulLinkRecord::type, 1), nullptr);
        EXPECT_TRUE(db.object_loaded(DBTestRecord::type, 2));
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].first.find("ForgetfulLinkRecord"), std::string::npos) << reports[0].first;
}

// A lock the program still holds from outside is not a holder's fault: the object goes with
// the database, unreported.
TEST_F(DBLockAudit, ALockFromOutsideIsNotReported) {
    VemoMemStream mem;
    VemoDataBase db(&mem);
    hold_a_test_record<DBLinkRecord>(db);
    db.full_purge();
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(db.object_loaded(DBTestRecord::type, 2));
    EXPECT_FALSE(db.object_loaded(DBLinkRecord::type, 1));
}

#ifndef NDEBUG
// Without a handler, a test build stops at once and says which class kept its lock.
TEST_F(DBLockAudit, TestBuildsStopNamingTheClass) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    VemoDBLockAudit::set_handler(nullptr);
    EXPECT_DEATH(
        {
            VemoMemStream mem;
            VemoDataBase db(&mem);
            make_cycle<ForgetfulLinkRecord>(db);
        },
        "ForgetfulLinkRecord kept its lock on .*ForgetfulLinkRecord");
}
#endif
