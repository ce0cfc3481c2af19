#include "OS/Linux/Platform/VemoLnxReplaceFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The extended attribute that holds a file's access list.
constexpr char access_list[] = "system.posix_acl_access";

// The file a path names, following symbolic links (relative ones from their own folder). A
// path that is no link, or a link that leads nowhere yet, names the last path reached.
std::filesystem::path link_target(std::filesystem::path path) {
    std::error_code ec;
    // A loop of links ends after as many steps as the system allows.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(path, ec); ++hops) {
        const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        if (ec) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

// A hidden name in the folder that no file has yet, created with the mode given (which the
// system lessens by the umask): a short fixed part and twelve random letters, whatever the
// length of the name of the file being replaced. -1 with errno set when none could be made.
int create_temporary(const std::filesystem::path& folder, mode_t mode, std::string& temp) {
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
        std::string name = ".vrf-";
        for (const uint8_t r : random) name += letters[r % (sizeof letters - 1)];
        temp = (folder / name).string();
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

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

// The value of one extended attribute of a file, or false when it has none or it cannot be
// read. The value may change size between asking and reading: a few more tries then.
bool read_attribute(const char* path, const char* name, std::vector<char>& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path, name, nullptr, 0);
        if (size < 0) return false;
        value.resize(size_t(size));
        const ssize_t got = ::getxattr(path, name, value.data(), value.size());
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
bool copy_attributes(const char* from, int to) {
    std::vector<char> names;
    ssize_t listed = -1;
    for (int attempt = 0; attempt < 4 && listed < 0; ++attempt) {
        const ssize_t size = ::listxattr(from, nullptr, 0);
        if (size < 0) break;
        names.resize(size_t(size));
        listed = ::listxattr(from, names.data(), names.size());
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
// group, access list and other attributes stay as they are. The old contents are read first
// and written back when the new ones cannot be written whole.
int write_in_place(const std::filesystem::path& path, const struct stat& old, const char* bytes, size_t size) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info {};
    int error = ::fstat(fd, &info) != 0 ? errno : 0;
    if (error == 0 && (info.st_dev != old.st_dev || info.st_ino != old.st_ino)) error = EAGAIN;
    std::string kept;
    char piece[16384];
    while (error == 0) {
        const ssize_t n = ::pread(fd, piece, sizeof piece, off_t(kept.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        kept.append(piece, size_t(n));
    }
    if (error != 0) {
        ::close(fd);
        return error;
    }
    error = write_all(fd, bytes, size);
    if (error == 0 && ::ftruncate(fd, off_t(size)) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (error != 0) {
        if (write_all(fd, kept.data(), kept.size()) == 0 && ::ftruncate(fd, off_t(kept.size())) == 0) ::fsync(fd);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

}  // namespace

int vrf_linux_replace_file(const std::string& given, const void* data, size_t size) {
    const std::filesystem::path path = link_target(given);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (exists && S_ISDIR(info.st_mode)) return EISDIR;
    if (exists && !S_ISREG(info.st_mode)) return EINVAL;
    const auto* bytes = static_cast<const char*>(data);
    // An existing file's owner, group, attributes and permissions are given to the temporary
    // before any byte is written (the mode last: a change of owner clears the set-id bits); a
    // new file is made as the system makes any: 0666 less the umask (or the folder's default
    // access list).
    std::string temp;
    const int fd = create_temporary(folder, exists ? 0600 : 0666, temp);
    if (fd < 0) return errno;
    int error = 0;
    if (exists) {
        // An owner may give its file any of its own groups; only a privileged process may give
        // it away. When the file would change hands or lose its access list, it is written in
        // place instead.
        const bool same_hands =
            ::fchown(fd, info.st_uid, info.st_gid) == 0 && copy_attributes(path.c_str(), fd);
        if (!same_hands) {
            ::close(fd);
            ::unlink(temp.c_str());
            return write_in_place(path, info, bytes, size);
        }
        if (::fchmod(fd, info.st_mode & 07777) != 0) error = errno;
    }
    if (error == 0) error = write_all(fd, bytes, size);
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}
