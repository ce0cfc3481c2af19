#include "OS/Linux/Stream/VemoLnxResStream.h"

#include <algorithm>
#include <cstring>

#include "Core/VemoError.h"
#include "OS/Linux/Platform/VemoLnxResourceFile.h"

namespace {
// A resource with its length word must fit the file's data.
constexpr int64_t max_resource_size = int64_t(VemoLnxResourceFile::max_data_size) - 4;
}  // namespace

VemoLnxResStream::VemoLnxResStream() = default;

VemoLnxResStream::~VemoLnxResStream() {
    try {
        close();
    } catch (...) {
        // The resource's file keeps its previous bytes.
    }
    if (is_open && res_file != nullptr) --res_file->open_streams;
}

void VemoLnxResStream::read(void* buffer, VemoULong count) {
    if (!is_open) return;
    const int64_t size = int64_t(res_handle.size());
    const int64_t n = std::min<int64_t>(count, std::max<int64_t>(0, size - res_position));
    if (n <= 0) return;
    std::memcpy(buffer, res_handle.data() + res_position, size_t(n));
    res_position += VemoLong(n);
}

void VemoLnxResStream::write(const void* buffer, VemoULong count) {
    if (!is_open || count == 0) return;
    const int64_t end = int64_t(res_position) + count;
    if (end > max_resource_size) VEMO_RAISE_CODE(vrx_Err_OSError, VemoLnxResourceFile::mem_full);
    if (end > int64_t(res_handle.size())) res_handle.resize(size_t(end));
    std::memcpy(res_handle.data() + res_position, buffer, count);
    res_modified = true;
    res_position = VemoLong(end);
}

void VemoLnxResStream::setposition(VemoLong offset, int16_t mode) {
    if (!is_open) return;
    const int64_t size = int64_t(res_handle.size());
    int64_t target;
    switch (mode) {
        case 0:
            target = offset;
            break;
        case 1:
            target = size - offset;
            break;
        case 2:
            target = int64_t(res_position) + offset;
            break;
        default:
            return;
    }
    res_position = VemoLong(std::clamp<int64_t>(target, 0, size));
}

VemoLong VemoLnxResStream::getposition() { return is_open ? res_position : 0; }

VemoULong VemoLnxResStream::getsize() { return is_open ? VemoULong(res_handle.size()) : 0; }

void VemoLnxResStream::setsize(VemoULong size) {
    if (!is_open) return;
    if (int64_t(size) > max_resource_size) VEMO_RAISE_CODE(vrx_Err_OSError, VemoLnxResourceFile::mem_full);
    res_handle.resize(size);
    res_modified = true;
}

void VemoLnxResStream::create(VemoULong type, int16_t id, const std::string* name, bool kill_first) {
    close();
    if (name != nullptr && name->size() > VemoLnxResourceFile::max_name_length)
        VEMO_RAISE_MSG(vrx_Err_InvalidParameter, "Resource name over 255 bytes");
    VemoLnxResourceFile* const file = VemoLnxResourceFile::current_or_program_file();
    // Removing first is for replacing a resource: a new one is simply made.
    if (kill_first && VemoLnxResourceFile::find(type, id, nullptr) != nullptr) kill(type, id);
    if (VemoLnxResourceFile::find(type, id, nullptr) != nullptr) return;
    VemoLnxResourceFile::Resource resource;
    resource.type = type;
    resource.id = id;
    if (name != nullptr && !name->empty()) {
        resource.has_name = true;
        resource.name = *name;
    }
    file->add(std::move(resource));
}

void VemoLnxResStream::open(VemoULong type, int16_t id) {
    close();
    VemoLnxResourceFile::current_or_program_file();
    VemoLnxResourceFile* owner = nullptr;
    const VemoLnxResourceFile::Resource* resource = VemoLnxResourceFile::find(type, id, &owner);
    if (resource == nullptr) VEMO_RAISE_CODE(vrx_Err_OSError, VemoLnxResourceFile::res_not_found);
    res_handle = resource->data;
    res_file = owner;
    ++owner->open_streams;
    res_type = type;
    res_id = id;
    res_position = 0;
    res_modified = false;
    is_open = true;
}

void VemoLnxResStream::close() {
    if (!is_open) return;
    if (res_modified) res_file->replace_data(res_type, res_id, res_handle);
    --res_file->open_streams;
    res_file = nullptr;
    is_open = false;
    res_modified = false;
    res_position = 0;
    res_handle.clear();
    res_handle.shrink_to_fit();
}

void VemoLnxResStream::kill(VemoULong type, int16_t id) {
    if (is_open && res_type == type && res_id == id) close();
    VemoLnxResourceFile::current_or_program_file();
    VemoLnxResourceFile* owner = nullptr;
    if (VemoLnxResourceFile::find(type, id, &owner) == nullptr)
        VEMO_RAISE_CODE(vrx_Err_OSError, VemoLnxResourceFile::res_not_found);
    owner->remove(type, id);
}
