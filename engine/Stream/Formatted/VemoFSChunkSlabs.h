// VemoFSChunkSlabs: room for the records of one chunk list. The first records come from the heap
// one by one, as any small object does: a list of a few thousand records then costs no more than
// before, and the heap keeps and reuses their memory. Past a large page's worth of records, new
// ones come from slabs, each a mapping of one large page, so that a list of a million records is
// faulted in tens of large pages rather than in tens of thousands of small ones (on a loaded or
// virtual machine, each small fault costs about as much as clearing a whole large page). A record
// never moves; a slab record given back is handed out again first. The slabs go with this object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

class VemoFSChunkSlabs {
public:
    // Records of record_bytes each (a multiple of their alignment, at most the heap's).
    explicit VemoFSChunkSlabs(size_t record_bytes);
    ~VemoFSChunkSlabs();
    VemoFSChunkSlabs(const VemoFSChunkSlabs&) = delete;
    VemoFSChunkSlabs& operator=(const VemoFSChunkSlabs&) = delete;

    // Room for one record; raises std::bad_alloc when no memory is left.
    void* take() {
        if (free_records) {
            FreeRecord* r = free_records;
            unpoison(r);
            free_records = r->next;
            return r;
        }
        if (next == end) return take_more();
        void* r = next;
        next += record_bytes;
        return r;
    }
    // Takes back a record's room that take() handed out.
    void give_back(void* record) {
        if (slabs.empty() || !in_slab(record)) {
            give_back_to_heap(record);
            return;
        }
        FreeRecord* r = static_cast<FreeRecord*>(record);
        r->next = free_records;
        free_records = r;
        poison(r);
    }
    size_t record_size() const { return record_bytes; }
    // The slabs mapped so far (none while the records fit the heap's share).
    size_t slab_count() const { return slabs.size(); }

private:
    struct FreeRecord {
        FreeRecord* next;
    };

    // A record from the heap while fewer than heap_records are out there, otherwise from a slab
    // (a new one when the newest is used up).
    void* take_more();
    void* take_from_heap();
    void give_back_to_heap(void* record);
    // Whether the record lies in one of the slabs (sorted by address).
    bool in_slab(const void* record) const;

    // Under the address sanitizer, the room of a record given back may not be touched until it is
    // handed out again.
    void poison(FreeRecord* r) const {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_POISON_MEMORY_REGION(r, record_bytes);
#else
        (void)r;
#endif
    }
    void unpoison(FreeRecord* r) const {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(r, record_bytes);
#else
        (void)r;
#endif
    }

    const size_t record_bytes;
    const size_t heap_records;  // as many records as one slab holds
    size_t on_heap = 0;         // records from the heap not given back yet
    std::vector<char*> slabs;   // each a large page, sorted by address
    char* next = nullptr;       // the newest slab's room not handed out yet
    char* end = nullptr;
    FreeRecord* free_records = nullptr;
};
