// VemoLnxRtgMoveMem: the platform half of a moveable block, an area whose capacity is kept apart
// from its size so that growing by small steps costs amortised constant time. Small blocks come
// from malloc; a block whose room reaches map_threshold is a mapping of large pages (see
// map_large), which grows without copying and whose fresh pages need no clearing.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>

#include "Core/VemoRetarget.h"
#include "Core/VemoTypes.h"

class VemoLnxRtgMoveMem : public VemoRetarget {
public:
    VemoLnxRtgMoveMem();
    ~VemoLnxRtgMoveMem() override;

    // Rooms from this size on are mappings of their own. From a megabyte on, a heap block that
    // grows is copied by realloc and its new bytes cleared at every step (the heap reuses its
    // freed space, so realloc can seldom extend in place), where a mapping grows by remapping and
    // its fresh pages are zero already. A block that shrinks below it goes back to the heap.
    static constexpr int64_t map_threshold = int64_t(1) << 20;

    // Each returns 0 on success or an errno value; on failure nothing changes.
    int allocate(VemoLong size);
    int resize(VemoLong size);
    // The common case of resize, small enough to inline into callers: growing by at most 8 bytes
    // within the room already there. Answers false (nothing changed) when resize must do it.
    bool grow_in_place(VemoLong new_size) {
        if (new_size <= size || new_size - size > 8 || capacity - size < 8) return false;
        // Zeroing a fixed 8 bytes is one store; the bytes past new_size are spare room whose
        // contents nothing reads, and are zeroed again when the block grows over them.
        const uint64_t zero = 0;
        std::memcpy(handle + size, &zero, sizeof zero);
        size = new_size;
        return true;
    }
    void release();

    // Asks for large pages under the whole large pages of [start, start + bytes), memory of the
    // heap or of a mapping not yet touched, so that a large table is faulted in a few large pages
    // rather than thousands of small ones. A hint: nothing changes when it is not taken.
    static void ask_large_pages(void* start, size_t bytes);

    // The size of a large page, and the unit of map_large.
    static constexpr size_t large_page = size_t(2) << 20;
    // A mapping of `bytes` rounded up to whole large pages, starting on a large page, with large
    // pages asked for: it is faulted in two megabytes at a time, where memory from malloc would be
    // faulted in four kilobytes at a time (each fault costs about as much as clearing the whole
    // large page). Null when the system refuses. Give it back with unmap_large and the same byte
    // count. Mappings given back are kept for reuse, up to a share of the machine's memory: pages
    // the process has touched already cost no fault, where fresh ones cost a fault and a clearing
    // each, and on a virtual machine whose host takes freed memory back, a host fault as well.
    // Without `dirty`, every byte reads zero. With it, the first *dirty bytes may hold what an
    // earlier user wrote there (the pages kept for reuse come first) and the rest are zero.
    static void* map_large(size_t bytes, size_t* dirty = nullptr);
    // Keeps the mapping for reuse (its pages marked as free, so that the system may still take
    // them when memory runs short), or unmaps it when the pages kept would exceed their share.
    static void unmap_large(void* start, size_t bytes);
    // A mapping of map_large grown to new_bytes: its pages move over without being copied, the
    // bytes it gains come as map_large's do (`dirty` then counts them from old_bytes rounded up
    // to large pages), and it still starts on a large page. Null when the system refuses, and the
    // old mapping then stays as it was.
    static void* grow_large(void* start, size_t old_bytes, size_t new_bytes, size_t* dirty = nullptr);
    // The bytes given back and kept for reuse, and the most that is kept.
    static size_t retained_bytes();
    static size_t retained_limit();
    // Sets the most that is kept (rounded down to whole large pages; 0 keeps nothing) and unmaps
    // what is kept beyond it. Kept pages count against a container's memory limit until the
    // system takes them, so a program that wants its memory for itself lowers this.
    static void set_retained_limit(size_t bytes);
    // The limit kept for a process that may use `memory` bytes: a sixteenth, at most a
    // gigabyte, enough for the tables and the file of a large container to be made again without
    // fresh pages. The limit starts as this for the smaller of the machine's memory and its
    // control group's limit (VemoLnxMemoryLimit).
    static size_t retained_limit_for(uint64_t memory);
    // Unmaps every mapping kept for reuse; the limit stays.
    static void release_retained();

    // See VemoMoveableMem::tune_heap_for_reuse.
    static void tune_heap_for_reuse();

    // The bytes of every mapping made here (large blocks and map_large) and not yet given back, in
    // the whole process: memory the heap's own count does not see.
    static size_t mapped_bytes_in_use();

    void pin() { pinned = true; }
    void unpin() { pinned = false; }

    uint8_t* handle;  // null until the block is allocated
    VemoLong size;
    VemoLong capacity;
    bool allocated;
    bool pinned;
    bool mapped;  // handle is a mapping of capacity bytes, not a malloc'd area

private:
    // Every byte at or beyond both the size and clean_from is zero, so growing clears only the
    // bytes below it that an earlier, larger size handed out.
    VemoLong clean_from;

    void zero_grown(VemoLong new_size);
    int shrink_room(VemoLong new_size);
    int grow_heap(int64_t room, VemoLong new_size);
    int grow_mapped(int64_t room, VemoLong new_size);
    void free_block();
};
