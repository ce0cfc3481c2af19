// The host half of VemoFileStream: POSIX file calls; every failure raises error 15 with errno.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxReplaceFile.h"
#include "OS/Linux/Stream/VemoLnxRtgFilePath.h"
#include "Stream/VemoFileStream.h"

namespace {

constexpr int64_t largest_position = INT32_MAX;

[[noreturn]] void raise_os_error(int code) {
    VEMO_RAISE_CODE(vrx_Err_OSError, code ? code : EIO);
}

// A writer is kept out by readers as well as by another writer; a reader only by a writer.
[[noreturn]] void raise_open_elsewhere(bool writing) {
    throw VemoError(vrx_Err_OSError, EWOULDBLOCK,
                    writing ? "The file is open elsewhere" : "The file is open for writing elsewhere",
                    __FILE__, __LINE__);
}

// Takes the lock that marks a file open for writing, or, shared, open for reading: the lock goes
// with the descriptor's close. Two writers of one file would each write a header that drops what
// the other saved, and a reader would read chunks a writer is moving. False when another open
// description of the file holds it in the way, in this process or another; a file system without
// such locks lets the file open unlocked.
bool lock_for_writing(int fd, bool exclusive) {
    for (;;) {
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        return errno != EWOULDBLOCK;
    }
}

}  // namespace

VemoFileStream::VemoFileStream() {
    set_buffer_size(default_buffer_size);
}

VemoFileStream::~VemoFileStream() {
    try {
        close();
    } catch (const VemoError&) {
        // The data that could not be written is lost either way; the descriptor must not be.
        if (is_open) {
            ::close(descriptor());
            path.retarget->file_ref = -1;
            is_open = false;
        }
    }
}

int VemoFileStream::descriptor() const {
    return path.retarget->file_ref;
}

void VemoFileStream::read(void* dest, VemoULong count) {
    // Inside the window no check is needed; elsewhere the end of the file must be found here,
    // because the window is loaded only with the bytes that exist.
    if (!is_open || buffer_size == 0) {
        VemoStream::read(dest, count);
        return;
    }
    const int64_t position = int64_t(buffer_start) + buffer_offset;
    if (buffer_start != buffer_end && position + int64_t(count) <= buffer_end) {
        VemoStream::read(dest, count);
        return;
    }
    int64_t size = getsize();
    if (position + int64_t(count) > size) {
        known_size = -1;  // the file may have grown since the size was last asked
        size = getsize();
    }
    if (position + int64_t(count) <= size) {
        VemoStream::read(dest, count);
        return;
    }
    const VemoULong available = size > position ? VemoULong(size - position) : 0;
    VemoStream::read(dest, available);
    VEMO_RAISE_CODE(vrx_Err_OSError, vrc_EndOfFile);
}

void VemoFileStream::set_buffer_size(VemoLong size) {
    chosen_buffer_size = size;
    if (write_through) return;
    if (!is_open) {
        // Bytes buffered while closed have no file to go to, and there is no file position to
        // carry over when the buffer goes.
        buffer_dirty = false;
        buffer_size = 0;
    }
    VemoStream::set_buffer_size(size);
}

bool VemoFileStream::getpath(VemoFilePath* out) const {
    if (!out) return false;
    out->setpath(&path);
    return true;
}

void VemoFileStream::setpath(const VemoFilePath* new_path) {
    if (!new_path || new_path == &path) return;
    // The descriptor belongs to the file that is open here, whatever path is copied in.
    const int own = path.retarget->file_ref;
    path.setpath(new_path);
    path.retarget->file_ref = own;
}

void VemoFileStream::do_read(void* dest, VemoULong count) {
    if (!is_open) return;
    auto* out = static_cast<uint8_t*>(dest);
    VemoULong done = 0;
    while (done < count) {
        const ssize_t n = ::read(descriptor(), out + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            raise_os_error(errno);
        }
        if (n == 0) VEMO_RAISE_CODE(vrx_Err_OSError, vrc_EndOfFile);
        done += VemoULong(n);
    }
}

void VemoFileStream::do_write(const void* source, VemoULong count) {
    if (!is_open || count == 0) return;
    const off_t position = ::lseek(descriptor(), 0, SEEK_CUR);
    if (position < 0) raise_os_error(errno);
    if (int64_t(position) + int64_t(count) > largest_position) raise_os_error(EFBIG);
    const auto* in = static_cast<const uint8_t*>(source);
    // Unknown until the write is whole: a failed one may have written a part.
    const int64_t size_before = known_size;
    known_size = -1;
    VemoULong done = 0;
    while (done < count) {
        const ssize_t n = ::write(descriptor(), in + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            raise_os_error(errno);
        }
        if (n == 0) raise_os_error(ENOSPC);
        done += VemoULong(n);
    }
    if (size_before >= 0) known_size = std::max<int64_t>(size_before, int64_t(position) + count);
}

void VemoFileStream::do_setposition(VemoLong offset, int16_t mode) {
    if (!is_open) raise_os_error(EBADF);
    int64_t target;
    if (mode == 0) {
        target = offset;
    } else if (mode == 1) {
        target = int64_t(do_getsize()) - offset;
    } else if (mode == 2) {
        const off_t current = ::lseek(descriptor(), 0, SEEK_CUR);
        if (current < 0) raise_os_error(errno);
        target = int64_t(current) + offset;
    } else {
        raise_os_error(EINVAL);
    }
    if (target < 0) raise_os_error(EINVAL);
    if (target > largest_position) raise_os_error(EFBIG);
    if (::lseek(descriptor(), off_t(target), SEEK_SET) < 0) raise_os_error(errno);
}

VemoLong VemoFileStream::do_getposition() {
    if (!is_open) return 0;
    const off_t position = ::lseek(descriptor(), 0, SEEK_CUR);
    if (position < 0) raise_os_error(errno);
    if (position > largest_position) raise_os_error(EFBIG);
    return VemoLong(position);
}

VemoULong VemoFileStream::do_getsize() {
    if (!is_open) return 0;
    // Asked of the system only when not known: the container and the buffer ask at almost
    // every step, and the stream's own writes and cuts keep the size current.
    if (known_size < 0) {
        struct stat st;
        if (::fstat(descriptor(), &st) != 0) raise_os_error(errno);
        if (st.st_size > largest_position) raise_os_error(EFBIG);
        known_size = int64_t(st.st_size);
    }
    return VemoULong(known_size);
}

void VemoFileStream::do_setsize(VemoULong size) {
    if (!is_open) return;
    if (int64_t(size) > largest_position) raise_os_error(EFBIG);
    known_size = -1;
    for (;;) {
        if (::ftruncate(descriptor(), off_t(size)) == 0) {
            known_size = int64_t(size);
            return;
        }
        if (errno != EINTR) raise_os_error(errno);
    }
}

void VemoFileStream::create_file(bool may_exist) {
    // Creator, type and script code have no place on this host.
    const std::string host = path.host_path();
    if (host.empty()) return;  // "", "." and ".." name nothing; open then answers "Can't open"
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Made by another process since this one looked: that is the file to open.
        if (may_exist && errno == EEXIST) return;
        raise_os_error(errno);
    }
    ::close(fd);
}

void VemoFileStream::delete_for_replacing() {
    // The old file's lock is held, shared, while it goes: no writer can take it meanwhile, and
    // one that opened the file already finds, once it has the lock, that the name now belongs to
    // another file. Readers of the old file read it to the end. The lock must be on the file the
    // name still designates when it is deleted: another process may have replaced the file
    // between the open and the lock, and a writer may hold the new one.
    const std::string host = path.host_path();
    for (int turn = 0;; ++turn) {
        const int fd = host.empty() ? -1 : ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 && !lock_for_writing(fd, false)) {
            ::close(fd);
            raise_open_elsewhere(false);
        }
        if (fd >= 0 && !vrf_linux_still_named(fd, host)) {
            ::close(fd);
            // Each turn means another process replaced the file meanwhile.
            if (turn < 100) continue;
            raise_os_error(EAGAIN);
        }
        try {
            kill();
            create_file(false);
        } catch (...) {
            if (fd >= 0) ::close(fd);
            throw;
        }
        if (fd >= 0) ::close(fd);
        return;
    }
}

void VemoFileStream::open(vrx_FilePermission permission, bool replace, bool create, bool use_resources) {
    const bool writing = permission != vrx_Perm_ReadOnly;
    if (writing && replace && fileexists(false)) {
        close();  // this stream's own lock is no other writer's
        delete_for_replacing();
    }

    close();
    // The window belonged to the previous file; this one starts with an empty window at 0.
    buffer_start = buffer_end = buffer_offset = 0;
    buffer_dirty = false;

    // The file the name designates may change between the open and the lock (a replacing open
    // deletes it, an import renames a new one over it): once locked, the file must still be the
    // one the name designates, else the name is opened again. Each turn means another process
    // replaced the file meanwhile, so the turns are bounded.
    const VemoLnxRtgFilePath& rtg = *path.retarget;
    for (int turn = 0;; ++turn) {
        if (writing && create && !rtg.file_exists()) create_file(true);
        std::string chosen;
        if (rtg.file_exists()) {
            chosen = rtg.spec.full_path();
        } else if (use_resources && rtg.resource_exists()) {
            chosen = rtg.resource_spec.full_path();
        } else {
            VEMO_RAISE(vrx_Err_CantOpen);
        }

        int fd;
        bool cannot_read = false;
        if (!writing) {
            fd = ::open(chosen.c_str(), O_RDONLY | O_CLOEXEC);
        } else {
            fd = ::open(chosen.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0 && errno == EACCES && permission == vrx_Perm_WriteOnly) {
                fd = ::open(chosen.c_str(), O_WRONLY | O_CLOEXEC);
                cannot_read = true;
            }
        }
        if (fd < 0) raise_os_error(errno);

        // A writer locks the file for itself; a reader shares the lock with other readers, so
        // that no writer changes the file under it: it reads the last completed save.
        if (!lock_for_writing(fd, writing)) {
            ::close(fd);
            raise_open_elsewhere(writing);
        }
        // Size and kind are asked once the lock is held: another writer may have saved until then.
        struct stat st, named;
        int refused = 0;
        if (::fstat(fd, &st) != 0)
            refused = errno;
        else if (::stat(chosen.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
                 named.st_ino != st.st_ino)
            refused = turn < 100 ? -1 : EAGAIN;
        else if (S_ISDIR(st.st_mode))
            refused = EISDIR;
        else if (st.st_size > largest_position)
            refused = EFBIG;
        if (refused) {
            ::close(fd);
            if (refused == -1) continue;
            raise_os_error(refused);
        }

        path.retarget->file_ref = fd;
        is_open = true;
        known_size = int64_t(st.st_size);
        if (cannot_read) {
            VemoStream::set_buffer_size(0);
            write_through = true;
        }
        return;
    }
}

void VemoFileStream::close() {
    if (!is_open) return;
    flush_buffer();  // on failure the file stays open, so that close can be tried again
    const int fd = descriptor();
    path.retarget->file_ref = -1;
    is_open = false;
    known_size = -1;
    // The descriptor is released even when close reports an error: never close it twice.
    const int refused = ::close(fd) != 0 && errno != EINTR ? errno : 0;
    if (write_through) {
        write_through = false;
        set_buffer_size(chosen_buffer_size);
    }
    if (refused) raise_os_error(refused);
}

void VemoFileStream::sync() {
    flush_buffer();
    if (!is_open) return;
    // EINVAL: the descriptor names something that cannot be synchronised (a pipe, a special file).
    if (::fsync(descriptor()) != 0 && errno != EINVAL) raise_os_error(errno);
}

bool VemoFileStream::fileexists(bool use_resources) {
    if (is_open) return true;
    if (path.retarget->file_exists()) return true;
    return use_resources && path.retarget->resource_exists();
}

void VemoFileStream::kill() {
    close();
    const std::string host = path.host_path();
    if (host.empty()) raise_os_error(ENOENT);
    if (::unlink(host.c_str()) != 0) raise_os_error(errno);
}
