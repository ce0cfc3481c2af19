// Replacing a file whole: what may stand in the file's place, the links it follows, the mode of
// a new file, names of every length the folder allows, who may use the file afterwards, and a
// file written in place.
#include <gtest/gtest.h>

#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/ioctl.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "OS/Linux/Platform/VemoLnxReplaceFile.h"
#include "fakes/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int replace(const fs::path& file, const std::string& bytes) {
    return vrf_linux_replace_file(file.string(), bytes.data(), bytes.size());
}

// The exit status of a child process that runs the body, or -1 when the child died.
int in_child(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) ::_exit(body());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

constexpr int namespace_refused = 251;

// The exit status of a child process that runs the body in a mount namespace of its own (where
// its mounts go with it), or namespace_refused when the system refuses one.
int in_mount_namespace(const std::function<int()>& body) {
    return in_child([&] {
        if (::unshare(CLONE_NEWNS) != 0) return namespace_refused;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return namespace_refused;
        return body();
    });
}

constexpr int hook_refused = 249;

// Runs the body in this process with each of its system calls that look a name up stopped before
// it runs, as a rival changing names between two steps would: before the `step`-th such call
// `before` runs, before the next one `after`. The rival runs in a thread of its own, which the
// stop does not reach. The body's result (256 added when `before` ran), or hook_refused when the
// system cannot stop calls. For a child process: the rival thread is left running.
int with_rival_at(int step, const std::function<void()>& before, const std::function<void()>& after,
                  const std::function<int()>& body) {
    static const int looking_up[] = {SYS_openat,    SYS_openat2,  SYS_newfstatat, SYS_statx,
                                     SYS_readlinkat, SYS_renameat, SYS_renameat2, SYS_unlinkat,
                                     SYS_linkat,     SYS_getxattr, SYS_listxattr, SYS_mkdirat};
    std::vector<sock_filter> filter {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const int call : looking_up) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(call), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program {};
    program.len = static_cast<unsigned short>(filter.size());
    program.filter = filter.data();
    static std::atomic<int> listener {-1};
    static std::atomic<bool> ran {false};
    // The thread starts before the filter, which then binds only this one.
    std::thread rival([&, step] {
        int fd = -1;
        while ((fd = listener.load()) < 0) std::this_thread::yield();
        for (int seen = 1;; ++seen) {
            seccomp_notif call {};
            if (::ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
                if (errno == EINTR) {
                    --seen;
                    continue;
                }
                // Without the rival, the stopped calls fail instead of waiting for ever.
                ::close(fd);
                return;
            }
            if (seen == step) {
                before();
                ran = true;
            }
            if (seen == step + 1) after();
            seccomp_notif_resp answer {};
            answer.id = call.id;
            answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            ::ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &answer);
        }
    });
    rival.detach();
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return hook_refused;
    const int fd = int(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    if (fd < 0) return hook_refused;
    listener = fd;
    const int result = body();
    return result + (ran ? 256 : 0);
}

// Pseudo-random bytes, so that a byte out of place or a run written at the wrong offset shows.
std::string pattern(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = char(random());
    return out;
}

constexpr size_t mib = size_t(1) << 20;

// Who saves a file: user and group ids and the supplementary groups, numeric (no user of that
// number needs to exist).
struct Identity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

constexpr int identity_refused = 250;

// Makes this process one of that identity; false when the system refuses.
bool take_identity(const Identity& who) {
    return ::setgroups(who.groups.size(), who.groups.data()) == 0 && ::setgid(who.gid) == 0 && ::setuid(who.uid) == 0;
}

// What the replacement returns when the file is saved by a process of that identity.
int replace_as(const Identity& who, const fs::path& file, const std::string& bytes) {
    return in_child([&] { return take_identity(who) ? replace(file, bytes) : identity_refused; });
}

// Who holds a file and how: owner, group and mode.
struct Holder {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Holder&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Holder& h) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(h.mode));
    return out << h.uid << ":" << h.gid << " " << mode;
}

Holder holder_of(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {uid_t(-1), gid_t(-1), 0};
    return {info.st_uid, info.st_gid, mode_t(info.st_mode & 07777)};
}

// A file of that owner, group and mode (set-id bits included) holding the bytes.
void make_file(const fs::path& file, const Holder& h, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
    ASSERT_EQ(::chown(file.c_str(), h.uid, h.gid), 0);
    ASSERT_EQ(::chmod(file.c_str(), h.mode), 0);
    ASSERT_EQ(holder_of(file), h);
}

// The value of an extended attribute, or "(none)" when the file has none of that name.
std::string attribute(const fs::path& file, const char* name) {
    char value[1024];
    const ssize_t n = ::getxattr(file.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, size_t(n));
}

// An access list in the system's extended attribute form: a version word, then a tag, the
// permissions and an id for each entry, little-endian, entries in the order of their tags.
enum AclTag : uint16_t { user_obj = 0x01, named_user = 0x02, group_obj = 0x04, mask = 0x10, other = 0x20 };
struct AclEntry {
    AclTag tag;
    uint16_t permissions;
    uint32_t id = 0xFFFFFFFF;
};

std::string acl(std::initializer_list<AclEntry> entries) {
    std::string out;
    const auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.permissions, 2);
        put(e.id, 4);
    }
    return out;
}

constexpr char access_list[] = "system.posix_acl_access";

class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = make_temp_folder("vemo-replace");
        ASSERT_FALSE(folder_.empty());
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

// Files saved by processes of other identities, which only root may take. The folder lets
// processes of any identity in, to save and to make files there.
class ReplaceFileAsOthers : public ReplaceFile {
protected:
    void SetUp() override {
        ReplaceFile::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "taking other users' identities needs root";
        ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
    }

    // Moves the folder where the file system keeps access lists: the temporary folder, else one
    // in the build tree beside the test program. False when neither does.
    bool folder_with_access_lists() {
        const auto supported = [this] {
            const fs::path probe = folder_ / "probe";
            std::ofstream(probe) << "";
            const bool yes = ::getxattr(probe.c_str(), access_list, nullptr, 0) >= 0 || errno == ENODATA;
            fs::remove(probe);
            return yes;
        };
        if (supported()) return true;
        std::error_code ec;
        fs::remove_all(folder_, ec);
        folder_ = make_temp_folder("vemo-replace", fs::canonical("/proc/self/exe").parent_path());
        if (folder_.empty()) return false;
        return ::chmod(folder_.c_str(), 0777) == 0 && supported();
    }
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

// A link that leads to no file yet, through a chain, makes the file at its end, as opening it
// to create would; the links stay links.
TEST_F(ReplaceFile, AChainOfLinksToNoFileYetMakesTheFileAtItsEnd) {
    fs::create_directory(folder_ / "sub");
    fs::create_symlink("sub/new", folder_ / "link");
    fs::create_symlink(folder_ / "link", folder_ / "chain");
    ASSERT_EQ(replace(folder_ / "chain", "new contents"), 0);
    EXPECT_EQ(fs::read_symlink(folder_ / "chain"), folder_ / "link");
    EXPECT_EQ(fs::read_symlink(folder_ / "link"), fs::path("sub/new"));
    EXPECT_EQ(contents(folder_ / "sub" / "new"), "new contents");
    EXPECT_EQ(names(), (std::set<std::string>{"sub", "link", "chain"}));
}

// A save through a link to no file yet that fails (here: beyond the file size limit) leaves no
// file at the link's end, empty or otherwise, and nothing beside it.
TEST_F(ReplaceFile, AFailedSaveThroughALinkToNoFileYetLeavesNoFile) {
    fs::create_directory(folder_ / "sub");
    fs::create_symlink("sub/new", folder_ / "link");
    const int result = in_child([&] {
        const rlimit limit {4096, 4096};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 0;
        return replace(folder_ / "link", pattern(mib, 1));
    });
    EXPECT_EQ(result, EFBIG);
    EXPECT_TRUE(fs::is_empty(folder_ / "sub"));
    EXPECT_EQ(fs::read_symlink(folder_ / "link"), fs::path("sub/new"));
    EXPECT_EQ(names(), (std::set<std::string>{"sub", "link"}));
}

// On a file system mounted nosymfollow the system follows no link, neither at the end of a path
// nor on the way; a save through one fails as the system fails, and the file the link leads to,
// outside that file system, stays as it was (as does a name not made yet).
TEST_F(ReplaceFile, ALinkOnAMountThatFollowsNoLinksIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    const fs::path target = folder_ / "target", mount = folder_ / "mount";
    std::ofstream(target) << "old contents";
    fs::create_directory(mount);
    struct Case {
        const char* name;
        const char* path;  // on the mount
    };
    const Case cases[] = {
        {"a link to the file", "link"},
        {"a link to the file's folder", "folder-link/target"},
        {"a link to a name not made yet", "new-link"},
    };
    constexpr int kernel_follows = 252, not_set_up = 253;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = in_mount_namespace([&] {
            if (::mount("vemo-nosymfollow", mount.c_str(), "tmpfs", MS_NOSYMFOLLOW, "size=1m") != 0)
                return namespace_refused;
            if (::symlink(target.c_str(), (mount / "link").c_str()) != 0 ||
                ::symlink(folder_.c_str(), (mount / "folder-link").c_str()) != 0 ||
                ::symlink((folder_ / "new").c_str(), (mount / "new-link").c_str()) != 0)
                return not_set_up;
            const int probe = ::open((mount / "link").c_str(), O_RDONLY | O_CLOEXEC);
            if (probe >= 0 || errno != ELOOP) return kernel_follows;
            return replace(mount / c.path, "new contents");
        });
        if (result == namespace_refused) GTEST_SKIP() << "no mount namespace or nosymfollow mount here";
        if (result == kernel_follows) GTEST_SKIP() << "this system follows links on a nosymfollow mount";
        ASSERT_NE(result, not_set_up);
        EXPECT_EQ(result, ELOOP);
        EXPECT_EQ(contents(target), "old contents");
        EXPECT_EQ(names(), (std::set<std::string>{"target", "mount"}));
    }
}

// A rival who may change names where the system follows no link for this process (a mount
// made nosymfollow; a sticky world-writable folder where the rival planted the link, while
// fs.protected_symlinks is on) puts a file or a folder in the place of a link being saved
// through, or takes the link's name away, while the save is under way, and puts the link back one
// step later, at each step in turn: the save never reaches the file, or the name not made yet,
// the link leads to. The rule of the sticky folder covers a link at the end of a path only (the
// system follows one on the way to a folder), and is tried only where the machine has it on.
TEST_F(ReplaceFile, ALinkSwappedInAndOutWhileSavingIsNotFollowedAtAnyStep) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    int rule = 0;
    std::ifstream("/proc/sys/fs/protected_symlinks") >> rule;
    const fs::path target = folder_ / "target", mount = folder_ / "mount";
    fs::create_directory(mount);
    enum Put { nothing, a_file, a_folder };
    struct Case {
        const char* name;
        const char* saved;  // the path saved, on the mount, through the link "link"
        fs::path leads_to;  // where the link leads
        Put put;            // what takes the link's name meanwhile
    };
    const Case cases[] = {
        {"a link to a file, a file put in its place", "link", target, a_file},
        {"a link to a file, its name taken away", "link", target, nothing},
        {"a link to a name not made yet, a file put in its place", "link", folder_ / "new", a_file},
        {"a link to a name not made yet, its name taken away", "link", folder_ / "new", nothing},
        {"a link to the file's folder, a folder put in its place", "link/target", folder_, a_folder},
        {"a link to the new file's folder, its name taken away", "link/new", folder_, nothing},
    };
    constexpr int not_set_up = 253, nothing_more = 254;
    constexpr uid_t rival = 65534;
    for (const bool sticky : {false, true}) {
        if (sticky && rule != 1) GTEST_SKIP() << "fs.protected_symlinks is not 1 on this machine; a link planted in a sticky folder is not tried";
        SCOPED_TRACE(sticky ? "a link planted in a sticky world-writable folder" : "a link on a nosymfollow mount");
        for (const Case& c : cases) {
            if (sticky && fs::path(c.saved).has_parent_path()) continue;
            SCOPED_TRACE(c.name);
            int steps = 0;
            for (int step = 1;; ++step) {
                SCOPED_TRACE("rival before step " + std::to_string(step));
                std::ofstream(target) << "old contents";
                fs::remove(folder_ / "new");
                const int result = in_mount_namespace([&] {
                    if (::mount("vemo-rival", mount.c_str(), "tmpfs", sticky ? 0 : MS_NOSYMFOLLOW,
                                sticky ? "size=1m,mode=1777" : "size=1m") != 0)
                        return namespace_refused;
                    const fs::path link = mount / "link", decoy = mount / "decoy";
                    if (::symlink(c.leads_to.c_str(), link.c_str()) != 0) return not_set_up;
                    if (sticky && ::lchown(link.c_str(), rival, rival) != 0) return not_set_up;
                    if (c.put == a_file) std::ofstream(decoy) << "a file of the rival";
                    if (c.put == a_folder && (::mkdir(decoy.c_str(), 0755) != 0 || !(std::ofstream(decoy / "target") << "x")))
                        return not_set_up;
                    // The link and what takes its place change names at once, or the link goes aside.
                    const auto swap = [&] {
                        if (c.put == nothing) return;
                        ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE);
                    };
                    const auto before = [&] { c.put == nothing ? (void)::rename(link.c_str(), decoy.c_str()) : swap(); };
                    const auto after = [&] { c.put == nothing ? (void)::rename(decoy.c_str(), link.c_str()) : swap(); };
                    const int got =
                        with_rival_at(step, before, after, [&] { return replace(mount / c.saved, "new contents"); });
                    if (got == hook_refused) return got;
                    return got >= 256 ? 0 : nothing_more;
                });
                if (result == namespace_refused) GTEST_SKIP() << "no mount namespace or nosymfollow mount here";
                if (result == hook_refused) GTEST_SKIP() << "system calls cannot be stopped for a rival here";
                ASSERT_NE(result, not_set_up);
                ASSERT_NE(result, -1) << "the saving process died";
                const bool followed = contents(target) != "old contents" || fs::exists(folder_ / "new");
                EXPECT_FALSE(followed) << "the save went through the link";
                if (result == nothing_more || followed) break;
                steps = step;
            }
            EXPECT_GT(steps, 0) << "the rival never acted";
        }
        fs::remove(folder_ / "new");
        EXPECT_EQ(names(), (std::set<std::string>{"target", "mount"}));
    }
}

// Where /proc is not mounted (a container, a chroot), a file this process may keep in the same
// hands is still replaced whole, a new file taking its name, not written over where a crash
// could leave it half written; it keeps its owner, mode and attributes.
TEST_F(ReplaceFile, AFileIsReplacedWholeWithoutProc) {
    if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc needs root";
    struct Case {
        const char* name;
        Holder held;
    };
    const Case cases[] = {
        {"root's own file", {0, 0, 0640}},
        {"another user's file, saved by root", {4242, 4343, 0660}},
    };
    enum Result { whole = 0, not_set_up = 1, failed = 2, written_over = 3, changed_hands = 4, lost_attribute = 5 };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / ("file" + std::to_string(++number));
        ASSERT_NO_FATAL_FAILURE(make_file(file, c.held, "old contents"));
        ASSERT_EQ(::setxattr(file.c_str(), "user.vemo-note", "kept", 4, 0), 0);
        const int result = in_mount_namespace([&]() -> int {
            if (::umount2("/proc", MNT_DETACH) != 0) return namespace_refused;
            if (::access("/proc/self/fd", F_OK) == 0) return namespace_refused;
            struct stat before {}, after {};
            if (::stat(file.c_str(), &before) != 0) return not_set_up;
            if (replace(file, "new contents") != 0) return failed;
            if (::stat(file.c_str(), &after) != 0) return failed;
            if (after.st_ino == before.st_ino) return written_over;
            if (!(holder_of(file) == c.held)) return changed_hands;
            return attribute(file, "user.vemo-note") == "kept" ? whole : lost_attribute;
        });
        if (result == namespace_refused) GTEST_SKIP() << "/proc cannot be hidden in a mount namespace here";
        ASSERT_NE(result, not_set_up);
        EXPECT_NE(result, failed) << "the save failed";
        EXPECT_NE(result, written_over) << "the file was written over, not replaced whole";
        EXPECT_NE(result, changed_hands);
        EXPECT_NE(result, lost_attribute);
        EXPECT_EQ(result, whole);
        EXPECT_EQ(contents(file), "new contents");
    }
    EXPECT_EQ(names(), (std::set<std::string>{"file1", "file2"}));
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

// A path the system would not take whole (longer than it takes, or with a NUL byte, where the
// system's call would see a shorter path) is refused as the system refuses it, and no file is
// made at another path: the file saved could not be opened again by the path it was saved at.
TEST_F(ReplaceFile, APathTheSystemWouldNotTakeWholeIsRefused) {
    // Folders nested until the path of a file in the deepest has exactly the longest length the
    // system takes.
    fs::path deep = folder_;
    while (deep.string().size() < PATH_MAX - 300) {
        deep /= std::string(200, 'd');
        ASSERT_TRUE(fs::create_directory(deep));
    }
    const std::string longest = deep.string() + "/" + std::string(PATH_MAX - 2 - deep.string().size(), 'f');
    ASSERT_EQ(longest.size(), size_t(PATH_MAX - 1));
    struct Case {
        const char* name;
        std::string path;
        int error;
    };
    const Case cases[] = {
        {"one byte longer than the system takes", longest + "g", ENAMETOOLONG},
        {"a NUL byte inside", (folder_ / "doc").string() + std::string(1, '\0') + ".zrv", EINVAL},
        {"a NUL byte at the end", (folder_ / "doc").string() + std::string(1, '\0'), EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vrf_linux_replace_file(c.path, "new", 3), c.error);
    }
    EXPECT_TRUE(fs::is_empty(deep)) << "a file was made at a shorter path";
    EXPECT_EQ(names(), (std::set<std::string>{deep.lexically_relative(folder_).begin()->string()}));
    // The longest path the system takes is saved, and opens again.
    EXPECT_EQ(replace(longest, "saved"), 0);
    EXPECT_EQ(contents(longest), "saved");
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
        const int result = in_child([&] {
            struct sigaction action {};
            action.sa_handler = [](int) { umask_called = 1; };
            ::sigaction(SIGSYS, &action, nullptr);
            // The mask is set before the filter, which lets every other call through.
            ::umask(mask);
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return no_filter;
            if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return no_filter;
            if (replace(file, "bytes") != 0) return not_made;
            if (umask_called) return umask_changed;
            struct stat info {};
            if (::stat(file.c_str(), &info) != 0) return not_made;
            return (info.st_mode & 07777) == (0666 & ~mask) ? done : wrong_mode;
        });
        ASSERT_NE(result, -1) << "the check's process died";
        if (result == no_filter) GTEST_SKIP() << "system call filters are not available here";
        EXPECT_NE(result, not_made) << "a new file could not be made";
        EXPECT_NE(result, umask_changed) << "the replacement changed the umask";
        EXPECT_NE(result, wrong_mode) << "a new file's mode is not 0666 less the umask";
        EXPECT_EQ(result, done);
    }
}

// Ids no user of this machine is likely to have: an owner, another user, and a group the owner
// shares with others.
constexpr uid_t owner = 4242, other_user = 4244;
constexpr gid_t owners_group = 4242, others_group = 4244, staff = 4343;
// A user who may write the owner's files through the group they share.
const Identity member {other_user, others_group, {staff}};

// A saved file stays in the hands it was in, whoever saves it: the owner into one of its other
// groups, root for a user, a member of the group for another user, the owner into a group it is
// not in. Set-id bits survive the change of owner. Other extended attributes go along.
TEST_F(ReplaceFileAsOthers, TheSavedFileKeepsItsOwnerGroupModeAndAttributes) {
    struct Case {
        const char* name;
        Holder file;
        Identity saver;
    };
    const Case cases[] = {
        {"owner, file of one of its other groups", {owner, staff, 0660}, {owner, owners_group, {owners_group, staff}}},
        {"root, a user's file", {owner, staff, 06750}, {0, 0, {0}}},
        {"member of the group, another user's file", {owner, staff, 0660}, member},
        {"owner, file of a group it is not in", {owner, staff, 0660}, {owner, owners_group, {owners_group}}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / ("file" + std::to_string(++number));
        ASSERT_NO_FATAL_FAILURE(make_file(file, c.file, "old contents"));
        ASSERT_EQ(::setxattr(file.c_str(), "user.vemo-note", "kept", 4, 0), 0);
        EXPECT_EQ(replace_as(c.saver, file, "new contents"), 0);
        EXPECT_EQ(contents(file), "new contents");
        EXPECT_EQ(holder_of(file), c.file);
        EXPECT_EQ(attribute(file, "user.vemo-note"), "kept");
    }
    EXPECT_EQ(names().size(), std::size(cases)) << "a temporary file was left behind";
}

// A write in place that the system refuses part way (here: beyond the saver's file size limit)
// leaves the old contents whole, byte for byte, whether the limit stops the new bytes or the copy
// of the old bytes they would cover, for files larger than any buffer too.
TEST_F(ReplaceFileAsOthers, ARefusedWriteInPlaceLeavesTheOldContents) {
    struct Case {
        const char* name;
        size_t old_size, new_size;
        rlim_t limit;
    };
    const Case cases[] = {
        {"a short file", 12, 64, 16},
        {"a large file, new bytes stopped past its end", mib + 123, 3 * mib, 2 * mib},
        {"a large file whose covered bytes cannot be kept", 3 * mib + 5, 2 * mib, mib},
    };
    const Holder held {owner, staff, 0660};
    unsigned seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / "shared";
        const std::string old = pattern(c.old_size, ++seed);
        ASSERT_NO_FATAL_FAILURE(make_file(file, held, old));
        const int result = in_child([&] {
            const rlimit limit {c.limit, c.limit};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || !take_identity(member)) return identity_refused;
            return replace(file, pattern(c.new_size, 1000 + seed));
        });
        EXPECT_EQ(result, EFBIG);
        EXPECT_TRUE(contents(file) == old) << "the old contents were not kept byte for byte";
        EXPECT_EQ(holder_of(file), held);
        EXPECT_EQ(names(), (std::set<std::string>{"shared"}));
    }
}

// A save larger than the saver's file size limit, where passing the limit would kill the process
// (SIGXFSZ as the system leaves it), fails with EFBIG before a byte is written: the file written
// in place is not left half written by the kill, nor a temporary beside a file replaced whole.
TEST_F(ReplaceFileAsOthers, ASaveBeyondAFileSizeLimitThatKillsFailsBeforeWriting) {
    struct Case {
        const char* name;
        Identity saver;
    };
    const Case cases[] = {
        {"written in place, by a member of the group", member},
        {"replaced whole, by the owner", {owner, owners_group, {staff}}},
    };
    const Holder held {owner, staff, 0660};
    constexpr int killed = -1;
    unsigned seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / "shared";
        const std::string old = pattern(32 * 1024, ++seed);
        ASSERT_NO_FATAL_FAILURE(make_file(file, held, old));
        const int result = in_child([&] {
            const rlimit limit {64 * 1024, 64 * 1024};
            ::signal(SIGXFSZ, SIG_DFL);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || !take_identity(c.saver)) return identity_refused;
            return replace(file, pattern(2 * mib, 1000 + seed));
        });
        EXPECT_NE(result, killed) << "the save killed the saving process";
        EXPECT_EQ(result, EFBIG);
        EXPECT_TRUE(contents(file) == old) << "the old contents were not kept byte for byte";
        EXPECT_EQ(holder_of(file), held);
        EXPECT_EQ(names(), (std::set<std::string>{"shared"}));
        for (const std::string& name : names())
            if (name != "shared") fs::remove(folder_ / name);
    }
}

// Saving a few bytes in place over a file of 512 MiB (sparse: the disk holds none of it) takes
// little memory: the old bytes kept for a failure are only those the new ones cover, and not in
// memory. The growth of the saving process's largest resident size is measured.
TEST_F(ReplaceFileAsOthers, AWriteInPlaceOverAHugeFileTakesLittleMemory) {
    const fs::path file = folder_ / "huge";
    const Holder held {owner, staff, 0660};
    ASSERT_NO_FATAL_FAILURE(make_file(file, held, "old"));
    ASSERT_EQ(::truncate(file.c_str(), off_t(512 * mib)), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const int result = in_child([&] {
        ::close(report[0]);
        if (!take_identity(member)) return identity_refused;
        rusage before {}, after {};
        ::getrusage(RUSAGE_SELF, &before);
        const int error = replace(file, "new contents");
        ::getrusage(RUSAGE_SELF, &after);
        const long grown_kib = after.ru_maxrss - before.ru_maxrss;
        const bool sent = ::write(report[1], &grown_kib, sizeof grown_kib) == ssize_t(sizeof grown_kib);
        return sent ? error : identity_refused;
    });
    ::close(report[1]);
    long grown_kib = -1;
    const bool received = ::read(report[0], &grown_kib, sizeof grown_kib) == ssize_t(sizeof grown_kib);
    ::close(report[0]);
    ASSERT_NE(result, identity_refused);
    ASSERT_TRUE(received);
    EXPECT_EQ(result, 0);
    EXPECT_LT(grown_kib, 64 * 1024) << "saving over the file took " << grown_kib / 1024 << " MiB more";
    EXPECT_EQ(contents(file), "new contents");
    EXPECT_EQ(holder_of(file), held);
    EXPECT_EQ(names(), (std::set<std::string>{"huge"}));
}

// A write in place on a file system without room, for the copy of the old bytes the new ones
// cover (which a file system with room only for the new bytes cannot hold) or for the new bytes
// themselves, fails with ENOSPC and leaves the old contents whole.
TEST_F(ReplaceFileAsOthers, AWriteInPlaceWithoutRoomLeavesTheOldContents) {
    struct Case {
        const char* name;
        size_t old_size, new_size;  // on a file system of 4 MiB
    };
    const Case cases[] = {
        {"no room to keep the covered bytes", 3 * mib, 3 * mib},
        {"no room for the new bytes", mib, 5 * mib},
    };
    enum Result { kept = 0, saved = 1, other_error = 2, changed = 3, left_behind = 4, not_set_up = 5 };
    const fs::path mount = folder_ / "small";
    fs::create_directory(mount);
    unsigned seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++seed;
        const int result = in_mount_namespace([&]() -> int {
            if (::mount("vemo-small", mount.c_str(), "tmpfs", 0, "size=4m,mode=0777") != 0) return namespace_refused;
            const fs::path file = mount / "shared";
            const std::string old = pattern(c.old_size, seed);
            {
                std::ofstream out(file, std::ios::binary);
                out << old;
                if (!out.flush()) return not_set_up;
            }
            if (::chown(file.c_str(), owner, staff) != 0 || ::chmod(file.c_str(), 0660) != 0) return not_set_up;
            if (!take_identity(member)) return identity_refused;
            const int error = replace(file, pattern(c.new_size, 1000 + seed));
            if (error == 0) return int(saved);
            if (error != ENOSPC) return int(other_error);
            if (contents(file) != old) return int(changed);
            const auto entries = std::distance(fs::directory_iterator(mount), fs::directory_iterator());
            return entries == 1 ? int(kept) : int(left_behind);
        });
        if (result == namespace_refused) GTEST_SKIP() << "no mount namespace or tmpfs mount here";
        ASSERT_NE(result, identity_refused);
        ASSERT_NE(result, not_set_up);
        EXPECT_NE(result, saved) << "the file system had room after all";
        EXPECT_NE(result, other_error) << "the save failed with another error than ENOSPC";
        EXPECT_NE(result, changed) << "the old contents were not kept";
        EXPECT_NE(result, left_behind) << "a file was left beside it";
        EXPECT_EQ(result, kept);
    }
}

// With fs.protected_symlinks on, the system follows no link in a sticky world-writable folder
// (as /tmp) for a process of another user than the link's, unless the link is the folder
// owner's: root saving through a link another user planted there fails as the system fails and
// the file it leads to stays (nor is a file made at a name not made yet), a chain included. A
// link of root's there is still followed. The machine's setting is not changed.
TEST_F(ReplaceFileAsOthers, ALinkAnotherUserPlantedInAStickyFolderIsNotFollowed) {
    int rule = 0;
    std::ifstream("/proc/sys/fs/protected_symlinks") >> rule;
    if (rule != 1) GTEST_SKIP() << "fs.protected_symlinks is not 1 on this machine; the rule cannot be tried";
    const fs::path sticky = folder_ / "sticky", target = folder_ / "target";
    fs::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    std::ofstream(target) << "old contents";
    const auto plant = [&](const fs::path& at, const fs::path& to, uid_t by) {
        fs::create_symlink(to, sticky / at);
        ASSERT_EQ(::lchown((sticky / at).c_str(), by, by), 0);
    };
    constexpr uid_t nobody = 65534;
    ASSERT_NO_FATAL_FAILURE(plant("planted", target, nobody));
    ASSERT_NO_FATAL_FAILURE(plant("planted-new", folder_ / "new", nobody));
    ASSERT_NO_FATAL_FAILURE(plant("roots-to-planted", sticky / "planted", 0));
    ASSERT_NO_FATAL_FAILURE(plant("roots", target, 0));
    struct Case {
        const char* name;
        const char* link;
        int error;
        const char* then;  // the target's contents afterwards
    };
    const Case cases[] = {
        {"a planted link to a file", "planted", EACCES, "old contents"},
        {"a planted link to a name not made yet", "planted-new", EACCES, "old contents"},
        {"root's link to a planted link", "roots-to-planted", EACCES, "old contents"},
        {"root's own link", "roots", 0, "new contents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replace(sticky / c.link, "new contents"), c.error);
        EXPECT_EQ(contents(target), c.then);
        EXPECT_TRUE(fs::is_symlink(sticky / c.link));
    }
    EXPECT_FALSE(fs::exists(folder_ / "new"));
    EXPECT_EQ(names(), (std::set<std::string>{"sticky", "target"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(sticky), fs::directory_iterator()), 4);
}

// With fs.protected_regular on, the system does not let a process open to create a file in a
// sticky world-writable folder (as /tmp) that another user owns, unless that user owns the folder:
// a save there, by root or by a member of the file's group, fails as the system fails and leaves
// the file as it was (a file planted for a privileged save to fill, which its owner could then
// read and change). A file of the folder's owner or of the saver's own is still saved. The
// machine's setting is not changed.
TEST_F(ReplaceFileAsOthers, AnotherUsersFileInAStickyFolderIsNotReplacedWhereTheSystemProtectsIt) {
    int rule = 0;
    std::ifstream("/proc/sys/fs/protected_regular") >> rule;
    if (rule == 0) GTEST_SKIP() << "fs.protected_regular is 0 on this machine; the rule cannot be tried";
    const fs::path sticky = folder_ / "sticky", owners = folder_ / "owners";
    for (const fs::path& f : {sticky, owners}) {
        fs::create_directory(f);
        ASSERT_EQ(::chmod(f.c_str(), 01777), 0);
    }
    ASSERT_EQ(::chown(owners.c_str(), owner, owners_group), 0);
    const Identity root {0, 0, {0}};
    struct Case {
        const char* name;
        fs::path file;
        Holder held;
        Identity saver;
        int error;
    };
    const Case cases[] = {
        {"root, another user's file", sticky / "a", {owner, staff, 0666}, root, EACCES},
        {"a member of the group, another user's file", sticky / "b", {owner, staff, 0660}, member, EACCES},
        {"root, a file of the folder's owner", owners / "c", {owner, staff, 0666}, root, 0},
        {"root, its own file", sticky / "d", {0, 0, 0644}, root, 0},
        {"the owner, its own file", sticky / "e", {owner, staff, 0660}, {owner, owners_group, {staff}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(make_file(c.file, c.held, "old contents"));
        EXPECT_EQ(replace_as(c.saver, c.file, "new contents"), c.error);
        EXPECT_EQ(contents(c.file), c.error == 0 ? "new contents" : "old contents");
        EXPECT_EQ(holder_of(c.file), c.held);
    }
    std::set<std::string> left;
    for (const fs::path& f : {sticky, owners})
        for (const fs::directory_entry& e : fs::directory_iterator(f)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"a", "b", "c", "d", "e"})) << "a file was left beside them";
}

// A file's access list is kept, whoever saves it; a file without one does not take the
// default list of its folder on the way.
TEST_F(ReplaceFileAsOthers, TheSavedFileKeepsItsAccessListAndGetsNoOther) {
    if (!folder_with_access_lists())
        GTEST_SKIP() << "neither the temporary folder nor the build tree keeps access lists";
    // rw- for the owner, the group and user 65534; nothing for others.
    const std::string shared = acl({{user_obj, 6}, {named_user, 6, 65534}, {group_obj, 6}, {mask, 6}, {other, 0}});
    // A folder whose new files let user 65534 read and write (as far as their mode allows).
    const fs::path inheriting = folder_ / "inheriting";
    fs::create_directory(inheriting);
    ASSERT_EQ(::chmod(inheriting.c_str(), 0777), 0);
    const std::string inherited = acl({{user_obj, 7}, {named_user, 7, 65534}, {group_obj, 7}, {mask, 7}, {other, 7}});
    ASSERT_EQ(::setxattr(inheriting.c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0), 0);
    struct Case {
        const char* name;
        fs::path file;
        Holder held;
        bool with_list;
        Identity saver;
    };
    const Case cases[] = {
        {"owner, file with a list", folder_ / "a", {owner, staff, 0660}, true, {owner, owners_group, {staff}}},
        {"root, file with a list", folder_ / "b", {owner, staff, 0660}, true, {0, 0, {0}}},
        {"member of the group, file with a list", folder_ / "c", {owner, staff, 0660}, true, member},
        {"owner, file without a list in an inheriting folder", inheriting / "d", {owner, staff, 0640}, false,
         {owner, owners_group, {staff}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(make_file(c.file, c.held, "old contents"));
        if (c.with_list) {
            ASSERT_EQ(::setxattr(c.file.c_str(), access_list, shared.data(), shared.size(), 0), 0);
        } else {
            ASSERT_TRUE(::removexattr(c.file.c_str(), access_list) == 0 || errno == ENODATA);
        }
        const std::string before = attribute(c.file, access_list);
        ASSERT_EQ(before == "(none)", !c.with_list);
        EXPECT_EQ(replace_as(c.saver, c.file, "new contents"), 0);
        EXPECT_EQ(contents(c.file), "new contents");
        EXPECT_EQ(holder_of(c.file), c.held);
        EXPECT_EQ(attribute(c.file, access_list), before);
    }
}

// A file made beside another for contents renamed over it later: a new name of its own in the
// same folder each time, never one that exists nor through a link, whatever the length of the
// name beside it; a missing folder says so.
TEST_F(ReplaceFile, AFileMadeBesideHasANewShortNameOfItsOwn) {
    // With ".part" added, the longest name the folder takes.
    const fs::path chosen = folder_ / std::string(250, 'c');
    std::ofstream(folder_ / (chosen.filename().string() + ".part")) << "someone's";
    fs::create_symlink(folder_ / "elsewhere", folder_ / "link");
    std::set<std::string> made;
    for (int i = 0; i < 3; ++i) {
        std::string temp;
        const int fd = vrf_linux_create_beside(chosen.string(), temp);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
        EXPECT_EQ(fs::path(temp).parent_path(), folder_);
        EXPECT_LT(fs::path(temp).filename().string().size(), 32u);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temp)));
        made.insert(fs::path(temp).filename().string());
    }
    EXPECT_EQ(made.size(), 3u);
    std::set<std::string> expected = made;
    expected.insert({chosen.filename().string() + ".part", "link"});
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(contents(folder_ / (chosen.filename().string() + ".part")), "someone's");
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));

    std::string temp = "left";
    errno = 0;
    EXPECT_EQ(vrf_linux_create_beside((folder_ / "missing" / "a.mov").string(), temp), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(temp, "");
    EXPECT_EQ(vrf_linux_create_beside(std::string("a\0b", 3), temp), -1);
    EXPECT_EQ(errno, EINVAL);
}

namespace {

// Runs the body in a child process whose syncs of a folder fail with the given error, as on a
// disk that fails while the folder's new entry is written; syncs of files go through. The
// body's result, hook_refused when the system cannot stop calls, or -1 when the child died.
int with_failing_folder_sync(int error, const std::function<int()>& body) {
    return in_child([&] {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program {};
        program.len = static_cast<unsigned short>(std::size(filter));
        program.filter = filter;
        static std::atomic<int> listener {-1};
        // The judge starts before the filter, which then binds only the saving thread.
        std::thread judge([error] {
            int fd = -1;
            while ((fd = listener.load()) < 0) std::this_thread::yield();
            for (;;) {
                seccomp_notif call {};
                if (::ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                const std::string synced =
                    "/proc/" + std::to_string(call.pid) + "/fd/" + std::to_string(int(call.data.args[0]));
                struct stat info {};
                const bool folder = ::stat(synced.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
                seccomp_notif_resp answer {};
                answer.id = call.id;
                if (folder)
                    answer.error = -error;
                else
                    answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
                ::ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &answer);
            }
        });
        judge.detach();
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return hook_refused;
        const int fd = int(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
        if (fd < 0) return hook_refused;
        listener = fd;
        return body();
    });
}

}  // namespace

// The folder's sync is the step that makes the rename last: when it fails, the save is not
// known to be durable and says so with the sync's error, as any other step does; the new
// contents are in place and no temporary file is left. A file synced without trouble still
// saves as before.
TEST_F(ReplaceFile, AFailedSyncOfTheFolderIsReported) {
    const fs::path file = folder_ / "document";
    for (const int error : {EIO, ENOSPC, EDQUOT}) {
        SCOPED_TRACE(std::strerror(error));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "old contents";
        const int result = with_failing_folder_sync(error, [&] { return replace(file, "new contents"); });
        if (result == hook_refused) GTEST_SKIP() << "system calls cannot be stopped here";
        EXPECT_EQ(result, error);
        EXPECT_EQ(contents(file), "new contents");
        EXPECT_EQ(names(), std::set<std::string>{"document"});
    }
    // A file system that cannot sync a folder at all is no failure of the save.
    const int result = with_failing_folder_sync(EINVAL, [&] { return replace(file, "more contents"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(contents(file), "more contents");
}
