#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

VemoLnxRtgMoveMem::VemoLnxRtgMoveMem()
    : VemoRetarget(vrx_Rtg_MoveableMem), handle(nullptr), size(0), capacity(0), allocated(false), pinned(false) {}

VemoLnxRtgMoveMem::~VemoLnxRtgMoveMem() { release(); }

int VemoLnxRtgMoveMem::allocate(VemoLong new_size) {
    if (new_size < 0) return EINVAL;
    release();
    if (new_size > 0) {
        handle = static_cast<uint8_t*>(std::calloc(size_t(new_size), 1));
        if (!handle) return ENOMEM;
    }
    size = new_size;
    capacity = new_size;
    allocated = true;
    return 0;
}

int VemoLnxRtgMoveMem::resize(VemoLong new_size) {
    if (new_size < 0) return EINVAL;
    if (new_size <= capacity) {
        // Shrinking far below the room gives memory back, but only while nobody holds the address.
        if (!pinned && new_size < capacity / 4) {
            if (new_size == 0) {
                std::free(handle);
                handle = nullptr;
                capacity = 0;
            } else if (void* p = std::realloc(handle, size_t(new_size))) {
                handle = static_cast<uint8_t*>(p);
                capacity = new_size;
            }
        }
        if (new_size > size) std::memset(handle + size, 0, size_t(new_size - size));
        size = new_size;
        return 0;
    }
    if (pinned) return EBUSY;  // the block must not move while its address is in use
    // Geometric growth keeps a sequence of small appends linear overall.
    int64_t room = int64_t(capacity) + capacity / 2;
    if (room < new_size) room = new_size;
    if (room < 16) room = 16;
    if (room > std::numeric_limits<VemoLong>::max()) room = std::numeric_limits<VemoLong>::max();
    void* p = std::realloc(handle, size_t(room));
    if (!p && room > new_size) {
        room = new_size;
        p = std::realloc(handle, size_t(room));
    }
    if (!p) return ENOMEM;
    handle = static_cast<uint8_t*>(p);
    capacity = VemoLong(room);
    std::memset(handle + size, 0, size_t(new_size - size));
    size = new_size;
    return 0;
}

void VemoLnxRtgMoveMem::release() {
    std::free(handle);
    handle = nullptr;
    size = 0;
    capacity = 0;
    allocated = false;
}
