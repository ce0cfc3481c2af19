// Disks that refuse a save, for tests of what a program says then, in a process of any number of
// threads (a Qt program's tests among them):
// - SmallFileSystem: a tmpfs of a few pages, mounted in a mount namespace of a helper process of
//   its own and reached through /proc/<helper>/root, so that the test's process and the machine
//   keep their mounts, and the mount goes with the helper (when the test ends, or dies). It can be
//   filled up, turned read-only, and have its root folder made immutable.
// - FileSizeLimit: the process's file size limit lowered (RLIMIT_FSIZE), with SIGXFSZ ignored
//   so that a write past it fails with EFBIG instead of killing the process; both restored after.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "fakes/TempFolder.h"

class SmallFileSystem {
public:
    // A tmpfs of `bytes` (rounded up to whole pages by the system) on a new folder under
    // `parent`. ok() is false when the system lets this process make no mount namespace.
    SmallFileSystem(const std::filesystem::path& parent, size_t bytes) {
        folder_ = make_temp_folder("small", parent);
        if (folder_.empty()) return;
        // Everything the helper uses is made before it starts: after a fork in a process of many
        // threads, the child may only make system calls.
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        const std::string readOnly = options;
        int toHelper[2], fromHelper[2];
        if (::pipe2(toHelper, O_CLOEXEC) != 0) return;
        if (::pipe2(fromHelper, O_CLOEXEC) != 0) {
            ::close(toHelper[0]);
            ::close(toHelper[1]);
            return;
        }
        const pid_t parentPid = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(toHelper[1]);
            ::close(fromHelper[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            char answer = 'n';
            if (::getppid() == parentPid && ::unshare(CLONE_NEWNS) == 0 &&
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                ::mount("small", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0)
                answer = 'y';
            (void)!::write(fromHelper[1], &answer, 1);
            if (answer != 'y') ::_exit(1);
            char command = 0;
            while (::read(toHelper[0], &command, 1) == 1) {
                if (command == 'r')
                    answer = ::mount("small", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                     readOnly.c_str()) == 0
                                 ? 'y'
                                 : 'n';
                (void)!::write(fromHelper[1], &answer, 1);
            }
            ::_exit(0);
        }
        ::close(toHelper[0]);
        ::close(fromHelper[1]);
        toHelper_ = toHelper[1];
        fromHelper_ = fromHelper[0];
        if (child < 0) return;
        pid_ = child;
        char answer = 'n';
        ok_ = ::read(fromHelper_, &answer, 1) == 1 && answer == 'y';
    }

    ~SmallFileSystem() {
        if (ok_) setImmutable(false);
        if (toHelper_ >= 0) ::close(toHelper_);
        if (fromHelper_ >= 0) ::close(fromHelper_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove(folder_, ec);
    }

    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool ok() const { return ok_; }
    // The file system's root folder as this process reaches it.
    std::filesystem::path path() const {
        return std::filesystem::path("/proc") / std::to_string(pid_) / "root" / folder_.relative_path();
    }

    // Fills every free byte with a file of its own ("filler"); true when the system said ENOSPC.
    bool fill() const {
        const int fd = ::open((path() / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const std::vector<char> block(4096, 'f');
        int error = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n < 0) {
                error = errno;
                break;
            }
        }
        ::close(fd);
        return error == ENOSPC;
    }

    // Remounts the file system read-only.
    bool makeReadOnly() const {
        const char command = 'r';
        char answer = 'n';
        return ::write(toHelper_, &command, 1) == 1 && ::read(fromHelper_, &answer, 1) == 1 && answer == 'y';
    }

    // Makes the root folder immutable, or no longer: no file can be made, removed or renamed in
    // it, even by root, while the files in it may still be written.
    bool setImmutable(bool on) const {
        const int fd = ::open(path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int toHelper_ = -1;
    int fromHelper_ = -1;
    bool ok_ = false;
};

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ok_ = ok_ && ::sigaction(SIGXFSZ, &ignore, &oldAction_) == 0;
        const rlimit lower{bytes, old_.rlim_max};
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::sigaction(SIGXFSZ, &oldAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    struct sigaction oldAction_ {};
    bool ok_ = false;
};
