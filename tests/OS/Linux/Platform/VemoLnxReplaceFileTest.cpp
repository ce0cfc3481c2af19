// Replacing a file whole: what may stand in the file's place, the mode of a new file, and names
// of every length the folder allows.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "OS/Linux/Platform/VemoLnxReplaceFile.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int replace(const fs::path& file, const std::string& bytes) {
    return vrf_linux_replace_file(file.string(), bytes.data(), bytes.size());
}

class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "vemo-replace-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        folder_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }

    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const fs::directory_entry& e : fs::directory_iterator(folder_)) out.insert(e.path().filename().string());
        return out;
    }

    fs::path folder_;
};

// A socket file bound at the path; the socket itself is closed again, the file stays.
void make_socket_file(const fs::path& path) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(s);
}

mode_t type_of(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

}  // namespace

TEST_F(ReplaceFile, WhatIsNotARegularFileIsRefusedAndLeftAsItIs) {
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0644), 0);
    ASSERT_NO_FATAL_FAILURE(make_socket_file(folder_ / "socket"));
    fs::create_directory(folder_ / "folder");
    fs::create_symlink("pipe", folder_ / "link-to-pipe");
    struct Case {
        const char* name;
        int error;
        mode_t type;  // of the name itself, afterwards
    };
    const Case cases[] = {
        {"pipe", EINVAL, S_IFIFO},
        {"socket", EINVAL, S_IFSOCK},
        {"link-to-pipe", EINVAL, S_IFLNK},
        {"folder", EISDIR, S_IFDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replace(folder_ / c.name, "new contents"), c.error);
        EXPECT_EQ(type_of(folder_ / c.name), c.type);
    }
    EXPECT_EQ(type_of(folder_ / "pipe"), mode_t(S_IFIFO));
    EXPECT_TRUE(fs::is_empty(folder_ / "folder"));
    // Nothing was left beside them.
    EXPECT_EQ(names(), (std::set<std::string>{"pipe", "socket", "folder", "link-to-pipe"}));
}

TEST_F(ReplaceFile, ALinkToARegularFileStaysALinkAndTheFileItLeadsToIsReplaced) {
    std::ofstream(folder_ / "real") << "old";
    ASSERT_EQ(::chmod((folder_ / "real").c_str(), 0640), 0);
    fs::create_symlink("real", folder_ / "link");
    ASSERT_EQ(replace(folder_ / "link", "new contents"), 0);
    EXPECT_TRUE(fs::is_symlink(folder_ / "link"));
    EXPECT_EQ(fs::read_symlink(folder_ / "link"), fs::path("real"));
    EXPECT_EQ(contents(folder_ / "real"), "new contents");
    struct stat info {};
    ASSERT_EQ(::stat((folder_ / "real").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), (std::set<std::string>{"real", "link"}));
}

TEST_F(ReplaceFile, ANameOfTheLongestLengthIsReplacedAndCreated) {
    const long longest = ::pathconf(folder_.c_str(), _PC_NAME_MAX);
    ASSERT_GE(longest, 255);
    const std::string existing(255, 'e'), created(255, 'c');
    std::ofstream(folder_ / existing) << "old";
    ASSERT_EQ(contents(folder_ / existing), "old");
    EXPECT_EQ(replace(folder_ / existing, "replaced"), 0);
    EXPECT_EQ(contents(folder_ / existing), "replaced");
    EXPECT_EQ(replace(folder_ / created, "created"), 0);
    EXPECT_EQ(contents(folder_ / created), "created");
    EXPECT_EQ(names(), (std::set<std::string>{existing, created}));
}

// The mode of a new file is 0666 less the umask, and the umask is never changed on the way:
// another thread creating a file at that moment would get it with the wrong mode. Each umask is
// tried in a child process where the umask system call traps.
TEST_F(ReplaceFile, ANewFileGetsTheUmaskWithoutTheUmaskBeingChanged) {
    static volatile sig_atomic_t umask_called = 0;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_umask, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program {};
    program.len = sizeof filter / sizeof filter[0];
    program.filter = filter;
    enum Result { done = 0, no_filter = 11, not_made = 12, umask_changed = 13, wrong_mode = 14 };
    for (const mode_t mask : {027, 0, 077, 002}) {
        char trace[16];
        std::snprintf(trace, sizeof trace, "umask %04o", unsigned(mask));
        SCOPED_TRACE(trace);
        const fs::path file = folder_ / ("new" + std::to_string(mask));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct sigaction action {};
            action.sa_handler = [](int) { umask_called = 1; };
            ::sigaction(SIGSYS, &action, nullptr);
            // The mask is set before the filter, which lets every other call through.
            ::umask(mask);
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ::_exit(no_filter);
            if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) ::_exit(no_filter);
            if (replace(file, "bytes") != 0) ::_exit(not_made);
            if (umask_called) ::_exit(umask_changed);
            struct stat info {};
            if (::stat(file.c_str(), &info) != 0) ::_exit(not_made);
            ::_exit((info.st_mode & 07777) == (0666 & ~mask) ? done : wrong_mode);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the check's process died";
        const int result = WEXITSTATUS(status);
        if (result == no_filter) GTEST_SKIP() << "system call filters are not available here";
        EXPECT_NE(result, not_made) << "a new file could not be made";
        EXPECT_NE(result, umask_changed) << "the replacement changed the umask";
        EXPECT_NE(result, wrong_mode) << "a new file's mode is not 0666 less the umask";
        EXPECT_EQ(result, done);
    }
}
