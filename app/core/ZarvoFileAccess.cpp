#include "core/ZarvoFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "OS/Linux/Platform/VemoLnxReplaceFile.h"

namespace {

// The system's words for an error (strerror is not safe across threads).
std::string systemText(int error) {
    char buffer[256] = {};
    // The GNU form returns the text, which may not be in the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? std::string(text) : "error " + std::to_string(error);
}

// The folder a file is in, as the path names it ("." for a bare name, "/" for one at the root).
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Whether this process may make and remove files in the folder, as the system judges it.
bool folderWritable(const std::string& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

int ZarvoFileAccess::replace(const std::string& path, const void* data, size_t size) {
    return vrf_linux_replace_file(path, data, size);
}

int ZarvoFileAccess::read(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // Not blocking: a named pipe in the file's place must not hold the program until someone
    // writes to it.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return errno;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    // A device or a pipe has no end to read to.
    if (!S_ISREG(info.st_mode)) return EINVAL;
    // Documents keep 32-bit lengths: a larger file cannot be one.
    constexpr off_t largest = std::numeric_limits<int32_t>::max();
    if (info.st_size > largest) return EFBIG;
    bytes.resize(size_t(info.st_size));
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // The file grew meanwhile: read on, within the same bound.
            if (bytes.size() >= size_t(largest)) return EFBIG;
            bytes.resize(std::min(std::max<size_t>(bytes.size() * 2, 4096), size_t(largest)));
        }
        const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            bytes.clear();
            return error;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return 0;
}

std::string ZarvoFileAccess::saveProblem(const std::string& path, int error) {
    const std::string folder = folderOf(path);
    const std::string system = systemText(error);
    switch (error) {
        case ENOENT:
            if (!exists(folder)) return "The folder \"" + folder + "\" does not exist.";
            break;
        case ENOTDIR:
            return "\"" + folder + "\" is not a folder.";
        case EACCES:
        case EPERM:
            // The folder, where a new file is made and renamed over the old one, is the usual cause;
            // else the file itself.
            if (!folderWritable(folder))
                return system + ": the folder \"" + folder +
                       "\" does not let you make or replace files in it.";
            if (exists(path)) return system + ": you may not replace this file.";
            break;
        case EROFS:
            return system + ": the folder \"" + folder + "\" is on a file system that cannot be written to.";
        case EISDIR:
            return "There is a folder of that name.";
        default:
            break;
    }
    return system + ".";
}

std::string ZarvoFileAccess::readProblem(const std::string& path, int error) {
    const std::string folder = folderOf(path);
    switch (error) {
        case ENOENT:
            return exists(folder) ? "The file does not exist."
                                  : "The folder \"" + folder + "\" does not exist.";
        case ENOTDIR:
            return "\"" + folder + "\" is not a folder.";
        case EACCES:
        case EPERM:
            return systemText(error) + ": you may not read this file.";
        case EISDIR:
            return "It is a folder, not a file.";
        case EINVAL:
            return "It is not a plain file.";
        case EFBIG:
            return "The file is too large to be a document.";
        default:
            return systemText(error) + ".";
    }
}
