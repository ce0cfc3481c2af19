#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"

#include "OS/Linux/Core/VemoLnxMemoryLimit.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::atomic<size_t> mapped_in_use{0};

// Whether the user chose the named malloc setting for this run through the C library's
// environment (GLIBC_TUNABLES, or its older variable of the setting's own): that choice stands.
bool user_set_heap(const char* tunable, const char* variable) {
    if (const char* v = std::getenv(variable); v && *v) return true;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (!tunables) return false;
    const size_t name_length = std::strlen(tunable);
    // Colon-separated name=value entries.
    for (const char* entry = tunables; *entry;) {
        const char* end = std::strchr(entry, ':');
        if (!end) end = entry + std::strlen(entry);
        if (size_t(end - entry) > name_length && std::strncmp(entry, tunable, name_length) == 0 &&
            entry[name_length] == '=')
            return true;
        entry = *end ? end + 1 : end;
    }
    return false;
}

// Mapped rooms are whole large pages, so that the kernel can place them where large pages fit.
size_t round_to_large(size_t bytes) {
    return (bytes + VemoLnxRtgMoveMem::large_page - 1) / VemoLnxRtgMoveMem::large_page * VemoLnxRtgMoveMem::large_page;
}

// A fresh mapping of room bytes (whole large pages) starting on a large page, not counted; 0 when
// the system refuses.
uintptr_t reserve_large(size_t room) {
    const size_t large = VemoLnxRtgMoveMem::large_page;
    // One large page more than needed, so that a start on a large page lies inside; the pages
    // before and after it are given back at once (never touched, they cost no memory meanwhile).
    void* p = mmap(nullptr, room + large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return 0;
    const uintptr_t raw = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = (raw + large - 1) & ~uintptr_t(large - 1);
    if (start > raw) munmap(p, start - raw);
    if (const size_t tail = large - (start - raw); tail > 0) munmap(reinterpret_cast<void*>(start + room), tail);
    madvise(reinterpret_cast<void*>(start), room, MADV_HUGEPAGE);
    return start;
}

// Mappings given back, kept for reuse: each whole large pages starting on one. Pieces are not
// joined (neighbours may belong to different mappings of the system, which one remap cannot span).
struct Retained {
    struct Piece {
        uintptr_t start;
        size_t bytes;
    };
    std::mutex lock;
    std::vector<Piece> pieces;
    size_t bytes = 0;
    size_t limit = VemoLnxRtgMoveMem::retained_limit_for(VemoLnxMemoryLimit::of_process());

    // Takes n bytes from the front of pieces[at], which goes when nothing is left of it; answers
    // where they start.
    uintptr_t take_front(size_t at, size_t n) {
        Piece& piece = pieces[at];
        const uintptr_t start = piece.start;
        piece.start += n;
        piece.bytes -= n;
        bytes -= n;
        if (piece.bytes == 0) {
            piece = pieces.back();
            pieces.pop_back();
        }
        return start;
    }

    // Unmaps whole pieces, the last kept first, until at most keep bytes stay.
    void give_back_beyond(size_t keep) {
        while (bytes > keep) {
            const Piece piece = pieces.back();
            pieces.pop_back();
            bytes -= piece.bytes;
            munmap(reinterpret_cast<void*>(piece.start), piece.bytes);
        }
    }
};

Retained& retained() {
    static Retained* r = new Retained;  // never destroyed: mappings may be given back at exit
    return *r;
}

// Moves kept pages into [dest, dest + room) from its start, the kept pieces that fit whole first;
// answers how many bytes it filled. Those bytes keep whatever was written there.
size_t fill_from_retained(Retained& r, uintptr_t dest, size_t room) {
    size_t filled = 0;
    while (filled < room && !r.pieces.empty()) {
        // The largest piece that fits the rest, or else the smallest that covers it.
        const size_t want = room - filled;
        size_t pick = r.pieces.size();
        for (size_t i = 0; i < r.pieces.size(); ++i) {
            const size_t b = r.pieces[i].bytes;
            if (pick == r.pieces.size()) {
                pick = i;
                continue;
            }
            const size_t best = r.pieces[pick].bytes;
            const bool fits = b <= want, best_fits = best <= want;
            if (fits != best_fits ? fits : (fits ? b > best : b < best)) pick = i;
        }
        const size_t n = std::min(r.pieces[pick].bytes, want);
        if (mremap(reinterpret_cast<void*>(r.pieces[pick].start), n, n, MREMAP_MAYMOVE | MREMAP_FIXED,
                   reinterpret_cast<void*>(dest + filled)) == MAP_FAILED)
            break;
        r.take_front(pick, n);
        filled += n;
    }
    return filled;
}

// Hands out reused bytes: counted as dirty, or cleared.
void reused(void* start, size_t n, size_t* dirty) {
    if (dirty)
        *dirty = n;
    else if (n > 0)
        std::memset(start, 0, n);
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
        if (new_size < map_threshold) {
            // Small again: the bytes kept move to the heap and the mapping goes.
            void* p = std::malloc(size_t(new_size));
            if (!p) return 0;  // keeping the larger room is harmless
            std::memcpy(p, handle, size_t(std::min(size, new_size)));
            unmap_large(handle, size_t(capacity));
            handle = static_cast<uint8_t*>(p);
            capacity = new_size;
            mapped = false;
        } else {
            // The large pages past the ones the bytes kept need are given back.
            const size_t keep = round_to_large(size_t(new_size)), room = round_to_large(size_t(capacity));
            if (keep >= room) return 0;
            unmap_large(handle + keep, room - keep);
            capacity = VemoLong(keep);
        }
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
    // A large block is a mapping of large pages: it grows by moving its pages rather than copying
    // them. The pages it gains are fresh (zero) or reused; reused ones are cleared only as the
    // size grows over them.
    const size_t large_room = round_to_large(size_t(std::max<int64_t>(room, new_size)));
    const VemoLong new_capacity = VemoLong(std::min<size_t>(large_room, size_t(std::numeric_limits<VemoLong>::max())));
    size_t dirty = 0;
    if (mapped) {
        void* p = grow_large(handle, size_t(capacity), large_room, &dirty);
        if (!p) return ENOMEM;
        const size_t old_room = round_to_large(size_t(capacity));
        handle = static_cast<uint8_t*>(p);
        capacity = new_capacity;
        if (dirty > 0) clean_from = std::max(clean_from, VemoLong(std::min(old_room + dirty, size_t(capacity))));
        return 0;
    }
    auto* p = static_cast<uint8_t*>(map_large(large_room, &dirty));
    if (!p) return ENOMEM;
    // Only the bytes in use move over.
    if (size > 0) std::memcpy(p, handle, size_t(size));
    std::free(handle);
    handle = p;
    capacity = new_capacity;
    mapped = true;
    clean_from = std::max(size, VemoLong(std::min(dirty, size_t(capacity))));
    return 0;
}

void VemoLnxRtgMoveMem::ask_large_pages(void* start, size_t bytes) {
    const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + large_page - 1) & ~uintptr_t(large_page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~uintptr_t(large_page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void* VemoLnxRtgMoveMem::map_large(size_t bytes, size_t* dirty) {
    if (bytes == 0 || bytes > std::numeric_limits<size_t>::max() / 2 - large_page) return nullptr;
    const size_t room = round_to_large(bytes);
    Retained& r = retained();
    std::lock_guard<std::mutex> guard(r.lock);
    // The smallest kept piece that covers the room gives its front, without a system call.
    size_t pick = r.pieces.size();
    for (size_t i = 0; i < r.pieces.size(); ++i)
        if (r.pieces[i].bytes >= room && (pick == r.pieces.size() || r.pieces[i].bytes < r.pieces[pick].bytes))
            pick = i;
    if (pick < r.pieces.size()) {
        void* start = reinterpret_cast<void*>(r.take_front(pick, room));
        reused(start, room, dirty);
        mapped_in_use.fetch_add(room, std::memory_order_relaxed);
        return start;
    }
    const uintptr_t start = reserve_large(room);
    if (!start) return nullptr;
    reused(reinterpret_cast<void*>(start), fill_from_retained(r, start, room), dirty);
    mapped_in_use.fetch_add(room, std::memory_order_relaxed);
    return reinterpret_cast<void*>(start);
}

void VemoLnxRtgMoveMem::unmap_large(void* start, size_t bytes) {
    if (!start) return;
    const size_t room = round_to_large(bytes);
    mapped_in_use.fetch_sub(room, std::memory_order_relaxed);
    Retained& r = retained();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        if (r.bytes + room <= r.limit) {
            // Free for the system to take when memory runs short; until then the pages stay.
            madvise(start, room, MADV_FREE);
            r.pieces.push_back({reinterpret_cast<uintptr_t>(start), room});
            r.bytes += room;
            return;
        }
    }
    munmap(start, room);
}

void* VemoLnxRtgMoveMem::grow_large(void* start, size_t old_bytes, size_t new_bytes, size_t* dirty) {
    const size_t old_room = round_to_large(old_bytes);
    if (dirty) *dirty = 0;
    if (new_bytes <= old_room) return start;
    if (new_bytes > std::numeric_limits<size_t>::max() / 2 - large_page) return nullptr;
    const size_t new_room = round_to_large(new_bytes);
    const uintptr_t grown = reserve_large(new_room);
    if (!grown) return nullptr;
    // The old pages take the place of the new mapping's first ones (whose pages were never
    // touched); large pages move whole since both ends start on one.
    if (mremap(start, old_room, old_room, MREMAP_MAYMOVE | MREMAP_FIXED, reinterpret_cast<void*>(grown)) ==
        MAP_FAILED) {
        std::memcpy(reinterpret_cast<void*>(grown), start, old_bytes);
        munmap(start, old_room);
    }
    {
        Retained& r = retained();
        std::lock_guard<std::mutex> guard(r.lock);
        reused(reinterpret_cast<void*>(grown + old_room), fill_from_retained(r, grown + old_room, new_room - old_room),
               dirty);
    }
    mapped_in_use.fetch_add(new_room - old_room, std::memory_order_relaxed);
    return reinterpret_cast<void*>(grown);
}

size_t VemoLnxRtgMoveMem::retained_bytes() {
    Retained& r = retained();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.bytes;
}

size_t VemoLnxRtgMoveMem::retained_limit() {
    Retained& r = retained();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.limit;
}

size_t VemoLnxRtgMoveMem::retained_limit_for(uint64_t memory) {
    const uint64_t share = std::min<uint64_t>(memory / 16, uint64_t(1) << 30);
    return size_t(share / large_page * large_page);
}

void VemoLnxRtgMoveMem::set_retained_limit(size_t bytes) {
    Retained& r = retained();
    std::lock_guard<std::mutex> guard(r.lock);
    r.limit = bytes / large_page * large_page;
    r.give_back_beyond(r.limit);
}

void VemoLnxRtgMoveMem::release_retained() {
    Retained& r = retained();
    std::lock_guard<std::mutex> guard(r.lock);
    r.give_back_beyond(0);
}

// The C library's defaults hand the heap's top back at every free past 128 KB and map blocks
// past 128 KB afresh (a threshold it raises only as mapped blocks are freed): a block made again
// is faulted in page by page each time, and on a virtual machine whose host takes freed memory
// back each fault costs more than the work done in the page.
void VemoLnxRtgMoveMem::tune_heap_for_reuse() {
    if (!user_set_heap("glibc.malloc.mmap_threshold", "MALLOC_MMAP_THRESHOLD_")) mallopt(M_MMAP_THRESHOLD, 32 << 20);
    if (!user_set_heap("glibc.malloc.trim_threshold", "MALLOC_TRIM_THRESHOLD_")) mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

size_t VemoLnxRtgMoveMem::mapped_bytes_in_use() { return mapped_in_use.load(std::memory_order_relaxed); }

void VemoLnxRtgMoveMem::free_block() {
    if (mapped)
        unmap_large(handle, size_t(capacity));
    else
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
