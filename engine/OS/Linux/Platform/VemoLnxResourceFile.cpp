/*
 * Keeps the process-wide chain of open resource files and reads, checks, builds and rewrites their
 * flat big-endian images. open reads a file whole, parse checks every offset and size before
 * copying resources out, and the new object is appended to the static Chain, which owns it, and
 * made current. find walks from the current file toward the oldest. Every change goes through
 * change(): ChangeLock locks the file the name designates, the file is read again through that
 * descriptor, the edit applies to what is on disk, build makes the image, vrf_linux_replace_file
 * writes it, and only then does resources_ take the result.
 */
#include "OS/Linux/Platform/VemoLnxResourceFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <utility>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxFolders.h"
#include "OS/Linux/Platform/VemoLnxReplaceFile.h"

namespace {

using Resource = VemoLnxResourceFile::Resource;

// Raises with map_read_error (-199); being noreturn lets each check in parse end with a bare call.
[[noreturn]] void damaged() { VEMO_RAISE_CODE(vrx_Err_OSError, VemoLnxResourceFile::map_read_error); }
[[noreturn]] void os_error(int code) { VEMO_RAISE_CODE(vrx_Err_OSError, code); }

// The open files, oldest first, and the current one.
struct Chain {
    // files owns every open file; current is either null or points at one of them, and close keeps
    // it that way.
    std::list<std::unique_ptr<VemoLnxResourceFile>> files;
    VemoLnxResourceFile* current = nullptr;
};

Chain& chain() {
    static Chain c;
    return c;
}

// Yields end() for a pointer not in the chain, null included, so find searches nothing when no
// file is current.
std::list<std::unique_ptr<VemoLnxResourceFile>>::iterator position_of(VemoLnxResourceFile* file) {
    auto& files = chain().files;
    return std::find_if(files.begin(), files.end(), [file](const auto& f) { return f.get() == file; });
}

// Resources grouped by type, types in order of first appearance, each type's resources in
// their own order: the order of the map, and of the data.
std::vector<std::vector<const Resource*>> group_by_type(const std::vector<Resource>& resources) {
    // A group is created holding its first resource, so front() is never taken on an empty group;
    // types are matched linearly against the groups made so far.
    std::vector<std::vector<const Resource*>> groups;
    for (const Resource& r : resources) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.front()->type == r.type; });
        if (group == groups.end())
            groups.push_back({&r});
        else
            group->push_back(&r);
    }
    return groups;
}

// The bytes of an open file, from its start.
std::vector<uint8_t> read_whole_descriptor(int fd, int& error) {
    error = 0;
    std::vector<uint8_t> bytes;
    struct stat info {};
    // Reads from the descriptor's offset, which is the start for a descriptor just opened, as
    // every caller's is.
    if (fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
    } else if (info.st_size > std::numeric_limits<int32_t>::max()) {
        // A size past INT32_MAX is reported as a damaged file, not an OS error, so callers raise
        // -199 for it.
        error = VemoLnxResourceFile::map_read_error;
    } else {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A zero read before the expected size (the file shrank meanwhile) becomes EIO;
                // the vector keeps its full size, so callers must check error before using it.
                error = n < 0 ? errno : EIO;
                break;
            }
            done += size_t(n);
        }
    }
    return bytes;
}

// Without O_NONBLOCK, opening a named pipe would wait for a writer before it could be refused.
int open_for_reading(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

std::vector<uint8_t> read_whole_file(const std::filesystem::path& path, int& error) {
    const int fd = open_for_reading(path);
    if (fd < 0) {
        // ENOENT here is what lets open decide to create the file.
        error = errno;
        return {};
    }
    std::vector<uint8_t> bytes = read_whole_descriptor(fd, error);
    ::close(fd);
    return bytes;
}

// Makes the file with the bytes unless one exists by then: written beside it, then linked into
// place, which a file made meanwhile by another process refuses. 0, EEXIST, or errno.
int create_exclusively(const std::filesystem::path& path, const std::vector<uint8_t>& image) {
    std::string temp;
    const int fd = vrf_linux_create_beside(path.string(), temp);
    if (fd < 0) return errno;
    int error = 0;
    for (size_t done = 0; done < image.size() && !error;) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes no bytes is treated as a full disk, so the loop cannot spin.
        if (n <= 0)
            error = n < 0 ? errno : ENOSPC;
        else
            done += size_t(n);
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    // EINTR from close is ignored: the descriptor is gone either way.
    if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
    // link, unlike rename, fails with EEXIST when the name is taken, so a file another process
    // made meanwhile is kept.
    if (!error && ::link(temp.c_str(), path.c_str()) != 0) error = errno;
    ::unlink(temp.c_str());
    return error;
}

// The file's lock, held while a change is made to the file as it is on disk: the lock of the file
// the name designates once it is held (a change replaces the file, so one waiting on the old file
// opens the new one). Without a file there is nothing to hold (fd -1).
class ChangeLock {
public:
    explicit ChangeLock(const std::filesystem::path& path) {
        // Each turn opens the name, waits for the exclusive lock, then checks the name still leads
        // to the locked file; if a writer replaced it meanwhile the stale descriptor is closed and
        // the new file tried, up to 100 times, then EAGAIN.
        for (int turn = 0; turn < 100; ++turn) {
            fd_ = open_for_reading(path);
            if (fd_ < 0) {
                if (errno == ENOENT) return;
                // Any open error but a missing file raises; fd_ is negative here, so nothing is
                // left open.
                os_error(errno);
            }
            while (::flock(fd_, LOCK_EX) != 0)
                if (errno != EINTR) return;  // a file system without locks: changed unlocked
            if (vrf_linux_still_named(fd_, path)) return;
            ::close(fd_);
        }
        fd_ = -1;
        os_error(EAGAIN);
    }
    ~ChangeLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace

// ---- the image ----

std::vector<Resource> VemoLnxResourceFile::parse(const uint8_t* image, size_t size) {
    // The first 16 bytes hold data offset, map offset, data length and map length, four bytes
    // each.
    if (size < 16) damaged();
    const uint64_t data_offset = vrf_load_be32(image);
    const uint64_t map_offset = vrf_load_be32(image + 4);
    const uint64_t data_length = vrf_load_be32(image + 8);
    const uint64_t map_length = vrf_load_be32(image + 12);
    // The values are widened to 64 bits so a sum cannot wrap: offset 0xFFFFFFF0 with length 0x20
    // gives 0x100000010, past size, not 0x10.
    if (data_offset < 16 || map_offset < 16 || data_offset + data_length > size ||
        map_offset + map_length > size)
        damaged();
    // The data and the map lie apart.
    if (data_offset < map_offset + map_length && map_offset < data_offset + data_length) damaged();
    // The map must hold at least its 28-byte header and the two-byte type count.
    if (map_length < map_header_size + 2 || map_length > max_map_size) damaged();

    const uint8_t* map = image + map_offset;
    const uint8_t* data = image + data_offset;
    // Both list offsets are counted from the start of the map.
    const size_t type_list = vrf_load_be16(map + 24);
    const size_t name_list = vrf_load_be16(map + 26);
    if (type_list < map_header_size || type_list + 2 > map_length || name_list > map_length) damaged();
    // The count is stored minus one; adding one within 16 bits turns 0xFFFF into 0 types, which is
    // what build writes for an empty file.
    const size_t type_count = (size_t(vrf_load_be16(map + type_list)) + 1) & 0xFFFF;
    // Each type entry is 8 bytes: the type, its reference count minus one, and its references'
    // offset from the type list.
    if (type_list + 2 + type_count * 8 > map_length) damaged();

    // First the references alone, so that every size is checked before any byte is copied.
    struct Reference {
        VemoULong type;
        int16_t id;
        uint16_t name_offset;
        uint8_t attributes;
        uint64_t offset;
        uint64_t length;
    };
    std::vector<Reference> references;
    uint64_t name_bytes = 0;
    for (size_t t = 0; t < type_count; ++t) {
        const uint8_t* entry = map + type_list + 2 + t * 8;
        const size_t count = size_t(vrf_load_be16(entry + 4)) + 1;
        const size_t refs = type_list + vrf_load_be16(entry + 6);
        // Each reference is 12 bytes: id, name offset, attributes, a 3-byte data offset and four
        // bytes not read here.
        if (refs + count * 12 > map_length) damaged();
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* ref = map + refs + i * 12;
            Reference r{vrf_load_be32(entry),
                        int16_t(vrf_load_be16(ref)),
                        vrf_load_be16(ref + 2),
                        ref[4],
                        (uint64_t(ref[5]) << 16) | (uint64_t(ref[6]) << 8) | ref[7],
                        0};
            // 0xFFFF marks a resource without a name; a name is a length byte and that many bytes.
            if (r.name_offset != 0xFFFF) {
                const uint64_t at = uint64_t(name_list) + r.name_offset;
                if (at >= map_length || at + 1 + map[at] > map_length) damaged();
                // Names own their bytes: together they fit the name list.
                name_bytes += 1 + map[at];
                // Summing every reference's name bytes caps what the copies below can allocate:
                // two references sharing one 10-byte name count 22 bytes against the name list.
                if (name_bytes > map_length - name_list) damaged();
            }
            // Data offsets are counted from the start of the data; each entry is a 4-byte length
            // and the bytes. The subtraction below cannot wrap, since offset plus 4 is already
            // within data_length.
            if (r.offset + 4 > data_length) damaged();
            r.length = vrf_load_be32(data + r.offset);
            if (r.length > data_length - r.offset - 4) damaged();
            references.push_back(r);
        }
    }
    // No two references share an id of a type, and no two resources share data bytes.
    std::vector<const Reference*> order;
    for (const Reference& r : references) order.push_back(&r);
    // Sorted by type then id, any duplicate pair sits side by side.
    std::sort(order.begin(), order.end(), [](const Reference* a, const Reference* b) {
        return a->type != b->type ? a->type < b->type : a->id < b->id;
    });
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i]->type == order[i - 1]->type && order[i]->id == order[i - 1]->id) damaged();
    // Sorted by offset, each entry must start at or after the end of the one before: one at 0 with
    // length 6 ends at 10, so one at 8 is refused. With the name check, the copies stay within the
    // image's size.
    std::sort(order.begin(), order.end(),
              [](const Reference* a, const Reference* b) { return a->offset < b->offset; });
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i]->offset < order[i - 1]->offset + 4 + order[i - 1]->length) damaged();

    std::vector<Resource> resources;
    resources.reserve(references.size());
    // Resources come out in map order, type entry by type entry, not in data order.
    for (const Reference& r : references) {
        Resource out;
        out.type = r.type;
        out.id = r.id;
        out.attributes = r.attributes;
        if (r.name_offset != 0xFFFF) {
            const uint8_t* name = map + name_list + r.name_offset;
            out.has_name = true;
            out.name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
        }
        out.data.assign(data + r.offset + 4, data + r.offset + 4 + r.length);
        resources.push_back(std::move(out));
    }
    return resources;
}

std::vector<uint8_t> VemoLnxResourceFile::build(const std::vector<Resource>& resources,
                                                const uint8_t* reserved) {
    const auto groups = group_by_type(resources);
    uint64_t data_length = 0;
    uint64_t names_length = 0;
    for (const Resource& r : resources) {
        if (r.has_name && r.name.size() > max_name_length)
            VEMO_RAISE_MSG(vrx_Err_InvalidParameter, "Resource name over 255 bytes");
        // Each entry costs a 4-byte length plus its bytes: resources of 10 and 0 bytes give 18.
        data_length += 4 + uint64_t(r.data.size());
        if (r.has_name) names_length += 1 + r.name.size();
    }
    // Data offsets are stored in 3 bytes, so the total must stay within 0xFFFFFF.
    if (data_length > max_data_size) os_error(mem_full);
    // The reader takes no two resources of one type and id.
    std::vector<std::pair<VemoULong, int16_t>> keys;
    keys.reserve(resources.size());
    for (const Resource& r : resources) keys.emplace_back(r.type, r.id);
    std::sort(keys.begin(), keys.end());
    // Checked before anything is built: the reader refuses such a pair.
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
        VEMO_RAISE_MSG(vrx_Err_InvalidParameter, "Two resources of the same type and id");
    // With 2 types, 3 resources and one name "ab": references start at 28+2+16=46, names at
    // 46+36=82, and the map is 85 bytes long.
    const uint64_t type_list = map_header_size;
    const uint64_t refs_start = type_list + 2 + 8 * uint64_t(groups.size());
    const uint64_t name_list = refs_start + 12 * uint64_t(resources.size());
    const uint64_t map_length = name_list + names_length;
    // Every map offset is stored in 16 bits; this keeps them all in range.
    if (map_length > max_map_size) os_error(add_failed);

    // Zero-filled, so the unread reference bytes, and the reserved bytes when none are given, are
    // zero.
    std::vector<uint8_t> image(header_size + size_t(data_length) + size_t(map_length), 0);
    uint8_t* const header = image.data();
    vrf_store_be32(header, VemoULong(header_size));
    vrf_store_be32(header + 4, VemoULong(header_size + data_length));
    vrf_store_be32(header + 8, VemoULong(data_length));
    vrf_store_be32(header + 12, VemoULong(map_length));
    // The reserved block is the 240 bytes between the 16-byte header and the data at offset 256.
    if (reserved != nullptr) std::memcpy(header + 16, reserved, header_size - 16);

    uint8_t* const data = image.data() + header_size;
    uint8_t* const map = data + data_length;
    // The map opens with a copy of the file's first 16 bytes.
    std::memcpy(map, header, 16);
    vrf_store_be16(map + 24, uint16_t(type_list));
    vrf_store_be16(map + 26, uint16_t(name_list));
    vrf_store_be16(map + type_list, uint16_t(groups.size() - 1));  // 0xFFFF when there is none

    size_t data_at = 0;
    size_t ref_at = size_t(refs_start);
    size_t name_at = 0;
    for (size_t t = 0; t < groups.size(); ++t) {
        uint8_t* entry = map + type_list + 2 + t * 8;
        vrf_store_be32(entry, groups[t].front()->type);
        vrf_store_be16(entry + 4, uint16_t(groups[t].size() - 1));
        // Stored relative to the type list, as parse adds type_list back.
        vrf_store_be16(entry + 6, uint16_t(ref_at - type_list));
        for (const Resource* r : groups[t]) {
            uint8_t* ref = map + ref_at;
            vrf_store_be16(ref, uint16_t(r->id));
            if (r->has_name) {
                vrf_store_be16(ref + 2, uint16_t(name_at));
                uint8_t* name = map + name_list + name_at;
                name[0] = uint8_t(r->name.size());
                std::memcpy(name + 1, r->name.data(), r->name.size());
                name_at += 1 + r->name.size();
            } else {
                vrf_store_be16(ref + 2, 0xFFFF);
            }
            ref[4] = r->attributes;
            // The offset is written big-endian in 3 bytes; the data limit above keeps it in range.
            ref[5] = uint8_t(data_at >> 16);
            ref[6] = uint8_t(data_at >> 8);
            ref[7] = uint8_t(data_at);
            vrf_store_be32(data + data_at, VemoULong(r->data.size()));
            // Empty data is skipped, as its data() may be null.
            if (!r->data.empty()) std::memcpy(data + data_at + 4, r->data.data(), r->data.size());
            data_at += 4 + r->data.size();
            ref_at += 12;
        }
    }
    return image;
}

// ---- the chain ----

VemoLnxResourceFile::VemoLnxResourceFile(std::filesystem::path path, std::vector<Resource> resources,
                                         const uint8_t* reserved)
    : path_(std::move(path)), resources_(std::move(resources)) {
    if (reserved != nullptr) std::memcpy(reserved_, reserved, sizeof reserved_);
}

VemoLnxResourceFile* VemoLnxResourceFile::open(const std::filesystem::path& path, bool create) {
    for (const auto& file : chain().files) {
        std::error_code ec;
        // A different spelling of the same file finds it too; ec swallows errors such as a missing
        // path.
        if (file->path_ == path || std::filesystem::equivalent(file->path_, path, ec)) {
            chain().current = file.get();
            return file.get();
        }
    }
    int error = 0;
    std::vector<uint8_t> bytes = read_whole_file(path, error);
    std::unique_ptr<VemoLnxResourceFile> file;
    if (error == ENOENT && create) {
        // Made only where no file is by then: another process may have made one and added to it.
        const int made = create_exclusively(path, build({}));
        // Another process made the file first: it is opened as it is, with create off so this
        // cannot recurse again.
        if (made == EEXIST) return open(path, false);
        if (made != 0) os_error(made);
        file.reset(new VemoLnxResourceFile(path, {}, nullptr));
    } else if (error == map_read_error) {
        damaged();
    } else if (error != 0) {
        os_error(error);
    } else {
        std::vector<Resource> resources = parse(bytes.data(), bytes.size());
        // The reserved bytes after the header belong to whoever wrote the file; they stay.
        const uint8_t* reserved = vrf_load_be32(bytes.data()) >= header_size ? bytes.data() + 16 : nullptr;
        file.reset(new VemoLnxResourceFile(path, std::move(resources), reserved));
    }
    VemoLnxResourceFile* const opened = file.get();
    // The chain owns the file; the returned pointer stays valid until close removes it.
    chain().files.push_back(std::move(file));
    chain().current = opened;
    return opened;
}

void VemoLnxResourceFile::close(VemoLnxResourceFile* file) {
    auto it = position_of(file);
    if (it == chain().files.end()) return;
    // Raised before anything changes, so the file stays in the chain.
    if (file->open_streams > 0) VEMO_RAISE_MSG(vrx_Err_InvalidParameter, "A resource of the file is open");
    // The older neighbour becomes current; closing the oldest leaves null, which the last step
    // replaces with the newest file. With A, B, C and A current, closing A makes C current.
    if (chain().current == file)
        chain().current = it == chain().files.begin() ? nullptr : std::prev(it)->get();
    chain().files.erase(it);
    if (chain().current == nullptr && !chain().files.empty()) chain().current = chain().files.back().get();
}

// Closes newest first; a file with an open stream raises and stops it there.
void VemoLnxResourceFile::close_all() {
    while (!chain().files.empty()) close(chain().files.back().get());
}

void VemoLnxResourceFile::use(VemoLnxResourceFile* file) {
    if (position_of(file) == chain().files.end())
        VEMO_RAISE_MSG(vrx_Err_InvalidParameter, "Not an open resource file");
    chain().current = file;
}

VemoLnxResourceFile* VemoLnxResourceFile::current() { return chain().current; }

std::vector<std::filesystem::path> VemoLnxResourceFile::program_file_places() {
    std::vector<std::filesystem::path> places;
    const std::string name = vrf_linux_program_file_name();
    if (name.empty()) return places;
    std::string folder;
    // The resources folder is looked in first, and each folder only when its lookup answers 0.
    if (vrf_linux_resources_folder(folder) == 0) places.push_back(std::filesystem::path(folder) / (name + ".rsrc"));
    if (vrf_linux_application_folder(folder) == 0) places.push_back(std::filesystem::path(folder) / (name + ".rsrc"));
    return places;
}

VemoLnxResourceFile* VemoLnxResourceFile::current_or_program_file() {
    if (chain().current != nullptr) return chain().current;
    const std::vector<std::filesystem::path> places = program_file_places();
    std::string looked;
    for (const std::filesystem::path& place : places) {
        std::error_code ec;
        // A damaged or unreadable file of the program is an error of its own, not a missing one.
        if (std::filesystem::is_regular_file(place, ec)) return open(place, false);
        looked += (looked.empty() ? "" : ", ") + place.string();
    }
    throw VemoError(vrx_Err_OSError, res_file_not_found,
                    "No resource file is open and the program has none; looked for " +
                        (looked.empty() ? std::string("nothing (the program's name is unknown)") : looked),
                    __FILE__, __LINE__);
}

// The returned pointer lies in the owner's resources_, which any add, replace_data or remove on
// that file replaces, so it must not be kept across one.
Resource* VemoLnxResourceFile::find(VemoULong type, int16_t id, VemoLnxResourceFile** owner) {
    auto& files = chain().files;
    auto it = position_of(chain().current);
    while (it != files.end()) {
        if (Resource* r = (*it)->get(type, id)) {
            if (owner != nullptr) *owner = it->get();
            return r;
        }
        // Searching stops after the oldest file.
        if (it == files.begin()) break;
        --it;
    }
    if (owner != nullptr) *owner = nullptr;
    return nullptr;
}

// ---- changes ----

Resource* VemoLnxResourceFile::get(VemoULong type, int16_t id) {
    for (Resource& r : resources_)
        if (r.type == type && r.id == id) return &r;
    return nullptr;
}

void VemoLnxResourceFile::change(const std::function<void(std::vector<Resource>&)>& edit) {
    // Another process may have changed the file since it was read: the change is made to the file
    // as it is on disk now, under its lock, so that neither drops what the other added.
    const ChangeLock lock(path_);
    // With no file on the disk (fd -1) the resources in memory are written out anew.
    std::vector<Resource> next = resources_;
    if (lock.fd() >= 0) {
        int error = 0;
        const std::vector<uint8_t> bytes = read_whole_descriptor(lock.fd(), error);
        if (error == map_read_error) damaged();
        if (error != 0) os_error(error);
        next = parse(bytes.data(), bytes.size());
        // The reserved bytes on the disk replace those in memory, under the same rule as in open.
        if (vrf_load_be32(bytes.data()) >= header_size)
            std::memcpy(reserved_, bytes.data() + 16, sizeof reserved_);
    }
    // An edit that raises, such as a missing resource, leaves both file and memory untouched.
    edit(next);
    write_file(next);
    // Memory takes the new resources only once the write has succeeded; the lock is released
    // afterwards, when lock goes out of scope.
    resources_ = std::move(next);
}

void VemoLnxResourceFile::add(Resource resource) {
    // A duplicate type and id is caught by build in write_file, before anything is written.
    change([&](std::vector<Resource>& next) { next.push_back(std::move(resource)); });
}

void VemoLnxResourceFile::replace_data(VemoULong type, int16_t id, std::vector<uint8_t> data) {
    change([&](std::vector<Resource>& next) {
        auto it = std::find_if(next.begin(), next.end(),
                               [&](const Resource& r) { return r.type == type && r.id == id; });
        if (it == next.end()) os_error(res_not_found);
        it->data = std::move(data);
    });
}

void VemoLnxResourceFile::remove(VemoULong type, int16_t id) {
    change([&](std::vector<Resource>& next) {
        auto it = std::find_if(next.begin(), next.end(),
                               [&](const Resource& r) { return r.type == type && r.id == id; });
        if (it == next.end()) os_error(res_not_found);
        next.erase(it);
    });
}

void VemoLnxResourceFile::write_file(const std::vector<Resource>& resources) {
    // build may raise before the file is touched; an errno from the replacement is raised as an OS
    // error.
    const std::vector<uint8_t> image = build(resources, reserved_);
    if (const int error = vrf_linux_replace_file(path_.string(), image.data(), image.size())) os_error(error);
}
