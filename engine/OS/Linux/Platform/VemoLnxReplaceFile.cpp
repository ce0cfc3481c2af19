#include "OS/Linux/Platform/VemoLnxReplaceFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// The extended attribute that holds a file's access list.
constexpr char access_list[] = "system.posix_acl_access";

// As many links as the system follows in one path.
constexpr int most_links = 40;

// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // 0 or the errno value of the close.
    int close() {
        const int result = ::close(std::exchange(fd, -1));
        return result == 0 ? 0 : errno;
    }
};

// True when both are the same file.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a path leads: the folder that holds the file (a descriptor opened with O_PATH, so that
// every later step names the file relative to the very folder the system found) and the name.
struct Place {
    Descriptor folder;
    std::string name;
};

// True when the last component of the path must be a folder: "x/", ".", "..".
bool names_a_folder(const std::string& path) {
    if (path.back() == '/') return true;
    const size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return last == "." || last == "..";
}

// What the system found following the link at the end of the given path, with its own rules for
// this process: the file it reached (held open, so that its number stays its own) or none yet,
// and where that link is, to make the file through it. Only a file the system itself reached is
// replaced: a rival who swaps the link for something the system follows and back between two
// steps would otherwise have its link read by hand.
struct Followed {
    bool link = false;  // the last component of the given path was a link
    Descriptor reached;
    Descriptor folder;
    std::string name;
};

// Where the path leads, with symbolic links followed only as the system follows them for this
// process. The system resolves every folder on the way itself; a link at the end is followed one
// step at a time, each step only after the system, asked to follow that very link (and every one
// after it), did so without refusing: a link on a file system mounted nosymfollow (ELOOP), a link
// another user planted in a sticky world-writable folder while fs.protected_symlinks is on
// (EACCES). A link that leads to no file yet leads to the name where the system would create it.
// 0 or the errno value that stopped the way.
int resolve(std::string path, Place& place, Followed& followed) {
    Descriptor here;
    int at = AT_FDCWD;
    for (int links = 0;; ++links) {
        if (path.empty()) return ENOENT;
        if (names_a_folder(path)) {
            const Descriptor found(::openat(at, path.c_str(), O_PATH | O_CLOEXEC));
            if (found.fd < 0) return errno;
            struct stat info {};
            if (::fstat(found.fd, &info) != 0) return errno;
            return S_ISDIR(info.st_mode) ? EISDIR : ENOTDIR;
        }
        const size_t slash = path.rfind('/');
        // The folder's own last component is looked up as it is inside the whole path (followed
        // as any folder on the way), not as the end of a path, which has stricter rules for links.
        const std::string folder = slash == std::string::npos ? std::string(".")
                                   : slash == 0               ? std::string("/")
                                                              : path.substr(0, slash);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        Descriptor dir(::openat(at, (folder + "/.").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (dir.fd < 0) return errno;
        const Descriptor link(::openat(dir.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat seen {};
        if (link.fd < 0 && errno != ENOENT) return errno;
        if (link.fd >= 0 && ::fstat(link.fd, &seen) != 0) return errno;
        if (link.fd < 0 || !S_ISLNK(seen.st_mode)) {
            place.folder = std::move(dir);
            place.name = std::move(name);
            return 0;
        }
        if (links == most_links) return ELOOP;
        // The system judges whether it follows this link, and every one after it, for this
        // process; a link that leads to no file yet is followed when the system goes through it.
        Descriptor through(::openat(dir.fd, name.c_str(), O_PATH | O_CLOEXEC));
        if (through.fd < 0 && errno != ENOENT) return errno;
        // The judgement was about the link held open (so its number cannot go to another), unless
        // another took its name meanwhile.
        struct stat now {};
        if (::fstatat(dir.fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        if (!same_file(now, seen)) return EAGAIN;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(link.fd, "", target.data(), target.size());
        if (length < 0) return errno;
        if (size_t(length) >= target.size()) return ENAMETOOLONG;
        target.resize(size_t(length));
        path = std::move(target);
        if (links == 0) {
            // The name may have held something else while the system judged it, and the link
            // again since: what the system reached then is what the link's end must hold.
            followed.link = true;
            followed.reached = std::move(through);
            followed.folder = std::move(dir);
            followed.name = std::move(name);
            at = followed.folder.fd;
        } else {
            here = std::move(dir);
            at = here.fd;
        }
    }
}

// A file this routine made through a link, removed again unless the replacement took its place.
struct MadeFile {
    int folder = -1;
    const std::string* name = nullptr;
    struct stat made {};
    // The file now at that name is one this routine made.
    void watch(int in, const std::string& as, const struct stat& file) {
        folder = in;
        name = &as;
        made = file;
    }
    // It took the replacement's place, or was replaced: it stays.
    void keep() { name = nullptr; }
    ~MadeFile() {
        struct stat now {};
        if (name != nullptr && ::fstatat(folder, name->c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, made))
            ::unlinkat(folder, name->c_str(), 0);
    }
};

// A hidden name in the folder that no file has yet, created with the mode given (which the
// system lessens by the umask): a short fixed part and twelve random letters, whatever the
// length of the name of the file being replaced. -1 with errno set when none could be made.
int create_temporary(int folder, mode_t mode, std::string& temp) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t random[12];
        size_t got = 0;
        while (got < sizeof random) {
            const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            got += size_t(n);
        }
        temp = ".vrf-";
        for (const uint8_t r : random) temp += letters[r % (sizeof letters - 1)];
        const int fd = ::openat(folder, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// A temporary file's name in its folder, removed when it goes unless it was renamed.
struct TemporaryName {
    int folder;
    std::string name;
    bool present = false;
    ~TemporaryName() {
        if (present) ::unlinkat(folder, name.c_str(), 0);
    }
};

// 0 or the errno value of the write that failed; the bytes go from the start of the file.
int write_all(int fd, const char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, bytes + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += size_t(n);
    }
    return 0;
}

// Copies the first `length` bytes of one file over the first bytes of another, through the
// system (or a buffer of fixed size where the system cannot copy between them). 0, EAGAIN when
// the source ends before, or the errno value of the step that failed.
int copy_start(int from, int to, size_t length) {
    off_t in = 0, out = 0;
    bool by_system = true;
    while (size_t(in) < length) {
        if (by_system) {
            const ssize_t n = ::copy_file_range(from, &in, to, &out, length - size_t(in), 0);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EBADF)
                return errno;
            // Some file systems answer 0 for a file they cannot copy: reading says whether it ended.
            by_system = false;
            continue;
        }
        char piece[65536];
        const ssize_t n = ::pread(from, piece, std::min(sizeof piece, length - size_t(in)), in);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EAGAIN;
        for (ssize_t put = 0; put < n;) {
            const ssize_t m = ::pwrite(to, piece + put, size_t(n - put), in + put);
            if (m < 0 && errno == EINTR) continue;
            if (m < 0) return errno;
            put += m;
        }
        in += n;
    }
    return 0;
}

// A file with no name in the folder, readable and writable by this process alone, that goes
// when its descriptor closes (named for a moment only where the file system has no such files).
// -1 with errno set when none could be made.
int unnamed_file(int folder) {
    const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name;
    const int named = create_temporary(folder, 0600, name);
    if (named >= 0 && ::unlinkat(folder, name.c_str(), 0) != 0) {
        const int error = errno;
        ::close(named);
        errno = error;
        return -1;
    }
    return named;
}

// Where a file's extended attributes are read: through a descriptor that allows reading, else
// by a path that names the file.
struct Source {
    int fd = -1;
    std::string path;
    ssize_t list(char* names, size_t size) const {
        return fd >= 0 ? ::flistxattr(fd, names, size) : ::listxattr(path.c_str(), names, size);
    }
    ssize_t get(const char* name, void* value, size_t size) const {
        return fd >= 0 ? ::fgetxattr(fd, name, value, size) : ::getxattr(path.c_str(), name, value, size);
    }
};

// The value of one extended attribute of a file, or false when it has none or it cannot be
// read. The value may change size between asking and reading: a few more tries then.
bool read_attribute(const Source& from, const char* name, std::vector<char>& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = from.get(name, nullptr, 0);
        if (size < 0) return false;
        value.resize(size_t(size));
        const ssize_t got = from.get(name, value.data(), value.size());
        if (got >= 0) {
            value.resize(size_t(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

// Gives the new file the extended attributes of the old one that this process may copy, and
// the old one's access list exactly: a new file may have taken one from its folder's default
// list, which the old file did not have. False when the access list could not be made the same.
bool copy_attributes(const Source& from, int to) {
    std::vector<char> names;
    ssize_t listed = -1;
    for (int attempt = 0; attempt < 4 && listed < 0; ++attempt) {
        const ssize_t size = from.list(nullptr, 0);
        if (size < 0) break;
        names.resize(size_t(size));
        listed = from.list(names.data(), names.size());
        if (listed < 0 && errno != ERANGE) break;
    }
    if (listed < 0) {
        // A file system without extended attributes has no access lists either.
        return errno == ENOTSUP;
    }
    bool has_list = false, list_kept = true;
    std::vector<char> value;
    for (size_t at = 0; at < size_t(listed);) {
        const char* name = names.data() + at;
        const size_t length = ::strnlen(name, size_t(listed) - at);
        at += length + 1;
        if (length == 0 || at > size_t(listed)) continue;
        const bool is_list = std::strcmp(name, access_list) == 0;
        has_list = has_list || is_list;
        const bool copied = read_attribute(from, name, value) &&
                            ::fsetxattr(to, name, value.data(), value.size(), 0) == 0;
        if (is_list) list_kept = copied;
    }
    if (!has_list && ::fremovexattr(to, access_list) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
    return list_kept;
}

// Writes the bytes over the file itself, through a descriptor opened on it, so that its owner,
// group, access list and other attributes stay as they are. The old bytes the new ones cover
// are first copied to an unnamed file beside it and written back when the new ones cannot be
// written whole; the old bytes beyond the new ones are left alone until the new ones are on the
// disk, then cut off. Memory use does not grow with the file.
int write_in_place(const Place& place, const struct stat& old, const char* bytes, size_t size) {
    Descriptor file(::openat(place.folder.fd, place.name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) return errno;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return errno;
    if (!same_file(info, old)) return EAGAIN;
    const size_t old_size = size_t(info.st_size);
    const size_t covered = std::min(size, old_size);
    const Descriptor kept(unnamed_file(place.folder.fd));
    if (kept.fd < 0) return errno;
    // A file that shrinks meanwhile (EAGAIN) is left to whoever changes it.
    if (const int error = copy_start(file.fd, kept.fd, covered)) return error;
    int error = write_all(file.fd, bytes, size);
    if (error == 0 && ::fsync(file.fd) != 0) error = errno;
    if (error == 0 && size < old_size) {
        if (::ftruncate(file.fd, off_t(size)) != 0) {
            error = errno;
        } else if (::fsync(file.fd) != 0) {
            // The new bytes are whole on the disk; whether the old tail is cut off is not known,
            // and the tail is not kept to be written back.
            return errno;
        }
    }
    if (error != 0) {
        // Whatever the failed write managed is undone: the covered bytes written back, a file
        // that grew cut back. A failure now cannot be helped.
        if (copy_start(kept.fd, file.fd, covered) == 0 && ::ftruncate(file.fd, off_t(old_size)) == 0)
            ::fsync(file.fd);
        return error;
    }
    return file.close();
}

// True when writing that many bytes from the start of a file would pass this process's file
// size limit where passing it kills the process (SIGXFSZ neither ignored nor caught): the kill
// would leave a file written in place half written, or a temporary file behind.
bool limit_would_kill(size_t size) {
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur)
        return false;
    struct sigaction action {};
    return ::sigaction(SIGXFSZ, nullptr, &action) != 0 || action.sa_handler == SIG_DFL;
}

int replace(const std::string& given, const char* bytes, size_t size) {
    // The path is split before the system sees it: one it would not take whole is refused here
    // as it would refuse it, and not saved at a shorter one (a NUL byte ends it for the system).
    if (given.find('\0') != std::string::npos) return EINVAL;
    if (given.size() >= PATH_MAX) return ENAMETOOLONG;
    if (limit_would_kill(size)) return EFBIG;
    Place place;
    Followed followed;
    if (const int error = resolve(given, place, followed)) return error;
    const int folder = place.folder.fd;
    Descriptor old(::openat(folder, place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    bool exists = old.fd >= 0;
    if (!exists && errno != ENOENT) return errno;
    struct stat info {};
    if (exists && ::fstat(old.fd, &info) != 0) return errno;
    MadeFile made;
    if (followed.link) {
        bool made_now = false;
        if (followed.reached.fd < 0) {
            // The link led to no file when the system followed it: the system makes the file
            // through it now, as opening it to create would, with its rules again.
            if (exists) return EAGAIN;
            followed.reached = Descriptor(::openat(followed.folder.fd, followed.name.c_str(),
                                                   O_RDONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
            if (followed.reached.fd < 0) return errno;
            made_now = true;
            old = Descriptor(::openat(folder, place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            exists = old.fd >= 0;
            if (!exists && errno != ENOENT) return errno;
            if (exists && ::fstat(old.fd, &info) != 0) return errno;
        }
        struct stat reached {};
        if (::fstat(followed.reached.fd, &reached) != 0) return errno;
        if (!exists || !same_file(reached, info)) return EAGAIN;
        // The empty file of this process's just made (not one another made meanwhile) goes again
        // when the replacement fails.
        if (made_now && S_ISREG(info.st_mode) && info.st_size == 0 && info.st_uid == ::geteuid()) {
            made.watch(folder, place.name, info);
        }
    }
    if (exists && S_ISDIR(info.st_mode)) return EISDIR;
    // A link put in the file's place since it was resolved is no regular file either.
    if (exists && !S_ISREG(info.st_mode)) return EINVAL;
    if (exists) {
        // Where the system keeps this process from opening to create another user's file in a
        // sticky folder (fs.protected_regular), the file is not replaced nor written either: the
        // system is asked as opening the file to create would ask it, and the file is not changed.
        struct stat dir {};
        if (::fstat(folder, &dir) != 0) return errno;
        if ((dir.st_mode & S_ISVTX) != 0 && info.st_uid != ::geteuid() && info.st_uid != dir.st_uid) {
            const Descriptor asked(::openat(folder, place.name.c_str(),
                                            O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
            if (asked.fd < 0 && errno == EACCES) return EACCES;
            struct stat now {};
            if (asked.fd >= 0 && (::fstat(asked.fd, &now) != 0 || !same_file(now, info))) {
                // The name lost the file meanwhile; a file the question made goes again.
                if (now.st_uid == ::geteuid() && now.st_size == 0 && now.st_nlink > 0) {
                    made.watch(folder, place.name, now);
                }
                return EAGAIN;
            }
        }
    }
    // An existing file's owner, group, attributes and permissions are given to the temporary
    // before any byte is written (the mode last: a change of owner clears the set-id bits); a
    // new file is made as the system makes any: 0666 less the umask (or the folder's default
    // access list).
    TemporaryName temp {folder, {}};
    Descriptor fd(create_temporary(folder, exists ? 0600 : 0666, temp.name));
    if (fd.fd < 0) return errno;
    temp.present = true;
    int error = 0;
    if (exists) {
        // An owner may give its file any of its own groups; only a privileged process may give
        // it away. When the file would change hands or lose its access list, it is written in
        // place instead. Its attributes are read through its descriptor's name in /proc (the
        // descriptor need not allow reading); where /proc is not mounted, through a descriptor
        // opened to read it, and without one it is written in place.
        Source from;
        from.path = "/proc/self/fd/" + std::to_string(old.fd);
        Descriptor readable;
        struct stat named {};
        if (::stat(from.path.c_str(), &named) != 0 || !same_file(named, info)) {
            readable = Descriptor(::openat(folder, place.name.c_str(),
                                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (readable.fd >= 0 && ::fstat(readable.fd, &named) == 0 && same_file(named, info)) from.fd = readable.fd;
        }
        const bool same_hands = ::fchown(fd.fd, info.st_uid, info.st_gid) == 0 && copy_attributes(from, fd.fd);
        if (!same_hands) {
            fd.reset();
            ::unlinkat(folder, temp.name.c_str(), 0);
            temp.present = false;
            const int written = write_in_place(place, info, bytes, size);
            if (written == 0) made.keep();
            return written;
        }
        if (::fchmod(fd.fd, info.st_mode & 07777) != 0) error = errno;
    }
    if (error == 0) error = write_all(fd.fd, bytes, size);
    if (error == 0 && ::fsync(fd.fd) != 0) error = errno;
    if (const int closed = fd.close(); error == 0) error = closed;
    // Renamed within the folder the system found: whatever now has the name is replaced, and
    // nothing the name might lead to.
    if (error == 0 && ::renameat(folder, temp.name.c_str(), folder, place.name.c_str()) != 0) error = errno;
    if (error != 0) return error;
    temp.present = false;
    made.keep();
    // The rename itself reaches the disk with the folder: until then the save is not known to
    // last, and a failure says so. EINVAL: a file system that cannot sync a folder at all.
    const Descriptor dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return errno;
    if (::fsync(dir.fd) != 0 && errno != EINVAL) return errno;
    return 0;
}

}  // namespace

int vrf_linux_replace_file(const std::string& given, const void* data, size_t size) {
    try {
        return replace(given, static_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
        // Only names and attribute values take memory; a temporary made before is removed and
        // the descriptors closed on the way out.
        return ENOMEM;
    }
}

int vrf_linux_create_beside(const std::string& path, std::string& temp) {
    temp.clear();
    if (path.empty() || path.find('\0') != std::string::npos || path.back() == '/') {
        errno = path.empty() ? ENOENT : path.back() == '/' ? EISDIR : EINVAL;
        return -1;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    const Descriptor dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return -1;
    std::string name;
    const int fd = create_temporary(dir.fd, 0666, name);
    const int error = errno;
    if (fd >= 0) temp = folder + "/" + name;
    errno = error;
    return fd;
}

bool vrf_linux_still_named(int fd, const std::string& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && same_file(held, named);
}
