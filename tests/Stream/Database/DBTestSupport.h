// Shared set-up of the database tests: the test record registered, a quiet budget, and a
// temporary file for databases that are closed and reopened.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Stream/Database/DBTestRecord.h"
#include "ErrorIdOf.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoMemStream.h"
#include "fakes/PosixFileStream.h"


class DBTest : public ::testing::Test {
protected:
    void SetUp() override {
        VemoDataBase::register_object(DBTestRecord::type, &DBTestRecord::build, 10);
        saved_cache_ = VemoDataBase::get_cache_size();
        VemoDataBase::set_cache_size(0);
        live_at_start_ = DBTestRecord::live_count();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        file_ = std::filesystem::temp_directory_path() /
                (std::string("vemo_db_") + info->test_suite_name() + "_" + info->name() + "_" +
                 std::to_string(::getpid()) + ".vfs");
        std::filesystem::remove(file_);
    }
    void TearDown() override {
        VemoDataBase::set_cache_size(saved_cache_);
        std::filesystem::remove(file_);
        EXPECT_EQ(DBTestRecord::live_count(), live_at_start_) << "test records leaked or deleted twice";
    }

    // A record of the database, locked for the caller.
    DBTestRecord* get(VemoDataBase& db, VemoLong id) {
        return dynamic_cast<DBTestRecord*>(db.get_object(DBTestRecord::type, id));
    }

    std::filesystem::path file_;
    VemoULong saved_cache_ = 0;
    int live_at_start_ = 0;
};
