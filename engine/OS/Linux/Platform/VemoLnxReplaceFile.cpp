#include "OS/Linux/Platform/VemoLnxReplaceFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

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

}  // namespace

int vrf_linux_replace_file(const std::string& given, const void* data, size_t size) {
    const std::filesystem::path path = link_target(given);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (exists && S_ISDIR(info.st_mode)) return EISDIR;
    if (exists && !S_ISREG(info.st_mode)) return EINVAL;
    // An existing file's permissions are given to the temporary before any byte is written; a
    // new file is made as the system makes any: 0666 less the umask (or the folder's default
    // access list).
    std::string temp;
    const int fd = create_temporary(folder, exists ? 0600 : 0666, temp);
    if (fd < 0) return errno;
    int error = 0;
    if (exists && ::fchmod(fd, info.st_mode & 07777) != 0) error = errno;
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size && error == 0) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            error = errno;
        else
            done += size_t(n);
    }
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
