#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>

namespace {

constexpr int64_t page_size = 4096;
// Mapped rooms are whole large pages, so that the kernel can place them where large pages fit.
constexpr int64_t large_page_size = int64_t(VemoLnxRtgMoveMem::large_page);

std::atomic<size_t> mapped_in_use{0};

int64_t round_to_pages(int64_t n) { return (n + page_size - 1) / page_size * page_size; }
int64_t round_to_large_pages(int64_t n) { return (n + large_page_size - 1) / large_page_size * large_page_size; }

// A fresh anonymous mapping; large pages are asked for, since on a large block the page faults of
// first use cost more than the copying.
uint8_t* map_block(int64_t room) {
    void* p = mmap(nullptr, size_t(room), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, size_t(room), MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
}

}  // namespace

VemoLnxRtgMoveMem::VemoLnxRtgMoveMem()
    : VemoRetarget(vrx_Rtg_MoveableMem),
      handle(nullptr),
      size(0),
      capacity(0),
      allocated(false),
      pinned(false),
      mapped(false),
      clean_from(0) {}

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
    clean_from = 0;
    allocated = true;
    return 0;
}

void VemoLnxRtgMoveMem::zero_grown(VemoLong new_size) {
    // Bytes at or beyond clean_from (and the size) have never been handed out since their pages
    // were fresh, so they are zero already; only the ones below it need clearing.
    const VemoLong dirty_end = std::min(new_size, clean_from);
    if (dirty_end > size) std::memset(handle + size, 0, size_t(dirty_end - size));
    size = new_size;
}

int VemoLnxRtgMoveMem::shrink_room(VemoLong new_size) {
    // Shrinking far below the room gives memory back, but only while nobody holds the address.
    if (pinned || new_size >= capacity / 4) return 0;
    if (new_size == 0) {
        free_block();
        return 0;
    }
    if (mapped) {
        const int64_t room = round_to_pages(new_size);
        if (room >= capacity) return 0;
        void* p = mremap(handle, size_t(capacity), size_t(room), 0);
        if (p == MAP_FAILED) return 0;  // keeping the larger room is harmless
        mapped_in_use.fetch_sub(size_t(capacity - room), std::memory_order_relaxed);
        capacity = VemoLong(room);
    } else if (void* p = std::realloc(handle, size_t(new_size))) {
        handle = static_cast<uint8_t*>(p);
        capacity = new_size;
    }
    clean_from = std::min(clean_from, capacity);
    return 0;
}

int VemoLnxRtgMoveMem::resize(VemoLong new_size) {
    if (new_size < 0) return EINVAL;
    if (new_size <= capacity) {
        if (new_size < size) {
            // The dropped bytes keep what was written there: they must be cleared if handed out again.
            clean_from = std::max(clean_from, size);
            size = new_size;
            return shrink_room(new_size);
        }
        zero_grown(new_size);
        return 0;
    }
    if (pinned) return EBUSY;  // the block must not move while its address is in use
    // Geometric growth keeps a sequence of small appends linear overall.
    int64_t room = int64_t(capacity) + capacity / 2;
    if (room < new_size) room = new_size;
    if (room < 16) room = 16;
    if (room > std::numeric_limits<VemoLong>::max()) room = std::numeric_limits<VemoLong>::max();
    clean_from = std::max(clean_from, size);
    const int code = room >= map_threshold ? grow_mapped(room, new_size) : grow_heap(room, new_size);
    if (code != 0) return code;
    zero_grown(new_size);
    return 0;
}

int VemoLnxRtgMoveMem::grow_heap(int64_t room, VemoLong new_size) {
    void* p = std::realloc(handle, size_t(room));
    if (!p && room > new_size) {
        room = new_size;
        p = std::realloc(handle, size_t(room));
    }
    if (!p) return ENOMEM;
    handle = static_cast<uint8_t*>(p);
    capacity = VemoLong(room);
    clean_from = capacity;  // realloc's new bytes are undefined
    return 0;
}

int VemoLnxRtgMoveMem::grow_mapped(int64_t room, VemoLong new_size) {
    // A large block is a mapping of its own: it grows by remapping its pages rather than copying
    // them, and the pages it gains are zero, so they need no clearing before use.
    room = std::min<int64_t>(round_to_large_pages(room), std::numeric_limits<VemoLong>::max() / page_size * page_size);
    if (room < new_size) room = new_size;  // the kernel rounds the length up to whole pages
    if (mapped) {
        void* p = mremap(handle, size_t(capacity), size_t(room), MREMAP_MAYMOVE);
        if (p == MAP_FAILED) return ENOMEM;
        handle = static_cast<uint8_t*>(p);
        madvise(handle, size_t(room), MADV_HUGEPAGE);
        mapped_in_use.fetch_add(size_t(room - capacity), std::memory_order_relaxed);
        capacity = VemoLong(room);
        return 0;
    }
    uint8_t* p = map_block(room);
    if (!p) return ENOMEM;
    // Only the bytes in use move over; the rest of the new mapping is zero.
    if (size > 0) std::memcpy(p, handle, size_t(size));
    std::free(handle);
    handle = p;
    capacity = VemoLong(room);
    mapped = true;
    mapped_in_use.fetch_add(size_t(room), std::memory_order_relaxed);
    clean_from = size;
    return 0;
}

void VemoLnxRtgMoveMem::ask_large_pages(void* start, size_t bytes) {
    const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + uintptr_t(large_page_size) - 1) &
                           ~uintptr_t(large_page_size - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~uintptr_t(large_page_size - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void* VemoLnxRtgMoveMem::map_large(size_t bytes) {
    if (bytes == 0 || bytes > std::numeric_limits<size_t>::max() / 2 - large_page) return nullptr;
    const size_t room = (bytes + large_page - 1) / large_page * large_page;
    // One large page more than needed, so that a start on a large page lies inside; the pages
    // before and after it are given back at once (never touched, they cost no memory meanwhile).
    void* p = mmap(nullptr, room + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t raw = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = (raw + large_page - 1) & ~uintptr_t(large_page - 1);
    if (start > raw) munmap(p, start - raw);
    if (const size_t tail = large_page - (start - raw); tail > 0)
        munmap(reinterpret_cast<void*>(start + room), tail);
    madvise(reinterpret_cast<void*>(start), room, MADV_HUGEPAGE);
    mapped_in_use.fetch_add(room, std::memory_order_relaxed);
    return reinterpret_cast<void*>(start);
}

void VemoLnxRtgMoveMem::unmap_large(void* start, size_t bytes) {
    if (!start) return;
    const size_t room = (bytes + large_page - 1) / large_page * large_page;
    munmap(start, room);
    mapped_in_use.fetch_sub(room, std::memory_order_relaxed);
}

void* VemoLnxRtgMoveMem::grow_large(void* start, size_t old_bytes, size_t new_bytes) {
    const size_t old_room = (old_bytes + large_page - 1) / large_page * large_page;
    if (new_bytes <= old_room) return start;
    void* grown = map_large(new_bytes);
    if (!grown) return nullptr;
    // The old pages take the place of the new mapping's first ones (whose pages were never
    // touched); large pages move whole since both ends start on one.
    if (mremap(start, old_room, old_room, MREMAP_MAYMOVE | MREMAP_FIXED, grown) == MAP_FAILED) {
        std::memcpy(grown, start, old_bytes);
        munmap(start, old_room);
    }
    mapped_in_use.fetch_sub(old_room, std::memory_order_relaxed);
    return grown;
}

size_t VemoLnxRtgMoveMem::mapped_bytes_in_use() { return mapped_in_use.load(std::memory_order_relaxed); }

void VemoLnxRtgMoveMem::free_block() {
    if (mapped) {
        munmap(handle, size_t(capacity));
        mapped_in_use.fetch_sub(size_t(capacity), std::memory_order_relaxed);
    } else
        std::free(handle);
    handle = nullptr;
    capacity = 0;
    mapped = false;
    clean_from = 0;
}

void VemoLnxRtgMoveMem::release() {
    free_block();
    size = 0;
    allocated = false;
}
