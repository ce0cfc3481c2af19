#include "Stream/Formatted/VemoFSChunkSlabs.h"

#include <algorithm>
#include <functional>
#include <new>

#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"

namespace {

constexpr size_t slab_bytes = VemoLnxRtgMoveMem::large_page;

}  // namespace

VemoFSChunkSlabs::VemoFSChunkSlabs(size_t record_bytes_)
    : record_bytes(std::max(record_bytes_, sizeof(FreeRecord))), heap_records(slab_bytes / record_bytes) {}

VemoFSChunkSlabs::~VemoFSChunkSlabs() {
    for (char* s : slabs) {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(s, slab_bytes);
#endif
        VemoLnxRtgMoveMem::unmap_large(s, slab_bytes);
    }
}

void* VemoFSChunkSlabs::take_more() {
    if (on_heap < heap_records || record_bytes > slab_bytes) return take_from_heap();
    slabs.reserve(slabs.size() + 1);  // so that nothing below fails once the slab is mapped
    // Records are made anew in their room, so a slab may reuse pages without their being cleared.
    size_t dirty = 0;
    char* slab = static_cast<char*>(VemoLnxRtgMoveMem::map_large(slab_bytes, &dirty));
    if (!slab) return take_from_heap();  // without a mapping the heap still serves, one record at a time
    slabs.insert(std::upper_bound(slabs.begin(), slabs.end(), slab, std::less<char*>()), slab);
    next = slab + record_bytes;
    end = slab + slab_bytes / record_bytes * record_bytes;
    return slab;
}

void* VemoFSChunkSlabs::take_from_heap() {
    void* r = ::operator new(record_bytes);
    ++on_heap;
    return r;
}

void VemoFSChunkSlabs::give_back_to_heap(void* record) {
    ::operator delete(record);
    --on_heap;
}

bool VemoFSChunkSlabs::in_slab(const void* record) const {
    const char* r = static_cast<const char*>(record);
    // The last slab starting at or before the record.
    auto it = std::upper_bound(slabs.begin(), slabs.end(), r, std::less<const char*>());
    if (it == slabs.begin()) return false;
    const char* s = *--it;
    return std::less<const char*>()(r, s + slab_bytes);
}
