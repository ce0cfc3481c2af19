// Whole files written and read for the user, and the sentences that say why that failed: the
// system's own words, or the folder named where the folder is the cause.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/ZarvoFileAccess.h"
#include "fakes/TempFolder.h"

namespace {

namespace fs = std::filesystem;

class ZarvoFileAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_temp_folder("zarvo-files");
        ASSERT_FALSE(root_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root_ / "locked", fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }

    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path root_;
};

// The exit status of a child process that runs the body, or -1 when it died.
int inChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) ::_exit(body());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(ZarvoFileAccessTest, AFileIsReplacedWholeAndReadBack) {
    const fs::path file = root_ / "doc";
    std::ofstream(file) << "old";
    const std::string bytes = "new contents";
    EXPECT_EQ(ZarvoFileAccess::replace(file.string(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(contents(file), bytes);
    std::vector<uint8_t> read;
    EXPECT_EQ(ZarvoFileAccess::read(file.string(), read), 0);
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
}

// What cannot be read says why, and reads nothing: a file or a folder that does not exist, a
// folder, a named pipe (which would hold a plain read for ever).
TEST_F(ZarvoFileAccessTest, WhatCannotBeReadSaysWhy) {
    fs::create_directory(root_ / "folder");
    ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0644), 0);
    const struct {
        fs::path path;
        int error;
        std::string said;
    } cases[] = {
        {root_ / "missing", ENOENT, "The file does not exist."},
        {root_ / "gone" / "missing", ENOENT,
         "The folder \"" + (root_ / "gone").string() + "\" does not exist."},
        {root_ / "folder", EISDIR, "It is a folder, not a file."},
        {root_ / "pipe", EINVAL, "It is not a plain file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::vector<uint8_t> bytes{1, 2, 3};
        EXPECT_EQ(ZarvoFileAccess::read(c.path.string(), bytes), c.error);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(ZarvoFileAccess::readProblem(c.path.string(), c.error), c.said);
    }
}

// A save's failure is said in the system's words, with the folder named where it is the cause.
TEST_F(ZarvoFileAccessTest, ASaveProblemSaysWhatTheSystemSaid) {
    const std::string file = (root_ / "doc").string();
    const struct {
        int error;
        std::string said;
    } cases[] = {
        {ENOSPC, "No space left on device."},
        {EDQUOT, "Disk quota exceeded."},
        {EFBIG, "File too large."},
        {EIO, "Input/output error."},
        {EROFS, "Read-only file system: the folder \"" + root_.string() +
                    "\" is on a file system that cannot be written to."},
        {ENOENT, "No such file or directory."},
    };
    for (const auto& c : cases) EXPECT_EQ(ZarvoFileAccess::saveProblem(file, c.error), c.said);
    EXPECT_EQ(ZarvoFileAccess::saveProblem((root_ / "none" / "doc").string(), ENOENT),
              "The folder \"" + (root_ / "none").string() + "\" does not exist.");
}

// A user who may write a file but not make files in its folder is told that the folder is the
// cause, and the file stays as it was; in a folder the user may write, a file the user may not
// write is said to be the cause.
TEST_F(ZarvoFileAccessTest, ASaveRefusedByTheFolderOrTheFileNamesWhich) {
    if (::geteuid() != 0) GTEST_SKIP() << "saving as another user needs root";
    constexpr uid_t nobody = 65534;
    const fs::path locked = root_ / "locked", open = root_ / "open";
    fs::create_directory(locked);
    fs::create_directory(open);
    const fs::path writable = locked / "doc", readOnly = open / "doc";
    std::ofstream(writable) << "old";
    std::ofstream(readOnly) << "old";
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0644), 0);
    const struct {
        fs::path file;
        std::string said;
    } cases[] = {
        {writable, "Permission denied: the folder \"" + locked.string() +
                       "\" does not let you make or replace files in it."},
        {readOnly, "Permission denied: you may not replace this file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const int error = inChild([&] {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) return 255;
            const std::string bytes = "new";
            const int failure = ZarvoFileAccess::replace(c.file.string(), bytes.data(), bytes.size());
            const std::string said = ZarvoFileAccess::saveProblem(c.file.string(), failure);
            const bool sent = ::write(report[1], said.data(), said.size()) == ssize_t(said.size());
            return sent ? failure : 255;
        });
        ::close(report[1]);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
        ::close(report[0]);
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(contents(c.file), "old");
    }
}

}  // namespace
