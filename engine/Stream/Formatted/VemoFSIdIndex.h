// VemoFSIdIndex: from chunk id to the chunk's place in its type's list. Ids from 0 up, as a
// container hands them out, are kept in a plain array indexed by id (8 bytes an id, grown by
// doubling while at least half of it is in use; a large one is a mapping that grows without
// copying). Any other id goes to one array of 16-byte entries probed linearly, where a node map
// would allocate every entry apart. The ids that differ only in their last four bits form a
// group: the group lands at a multiplicative hash of the rest of the id, and its ids lie side by
// side from there. Ids handed out in a row, and looked up in a row, so share cache lines, where a
// hash of the whole id would make each lookup of a large table a cache miss; any set of ids still
// brings at most 16 to one place.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/Formatted/VemoFSSlotArray.h"

class VemoFSIdIndex {
public:
    // The place of the chunk with that id, or nullptr. Valid until the index changes.
    VemoFSChunkIterator* find(VemoLong id);
    bool contains(VemoLong id) const { return const_cast<VemoFSIdIndex*>(this)->find(id) != nullptr; }
    // The place of the chunk with that id; raises std::out_of_range when there is none.
    VemoFSChunkIterator& at(VemoLong id);
    // Makes the id lead to the place, whether or not it led somewhere before.
    void insert_or_assign(VemoLong id, VemoFSChunkIterator place);
    // Forgets the id; nothing happens when it is not there.
    void erase(VemoLong id);
    size_t size() const { return count + dense_count; }

private:
    struct Entry {
        VemoFSChunkIterator place;
        VemoLong id = 0;
        bool used = false;
    };

    static constexpr unsigned group_bits = 4;
    size_t home_of(VemoLong id) const {
        const uint32_t u = uint32_t(id);
        const uint32_t group = ((u >> group_bits) * 0x9E3779B1u) >> shift;
        return size_t(group + (u & ((1u << group_bits) - 1))) & (slots.size() - 1);
    }
    // The slot holding the id, or the empty slot where it would go.
    size_t slot_of(VemoLong id) const;
    void grow();
    void erase_slot(size_t slot);

    // The array of ids from 0 up to its size: a place that leads nowhere (all zero bytes) is an id
    // not in use.
    VemoFSChunkIterator* dense() { return dense_slots.data(); }
    bool in_dense(VemoLong id) const { return uint32_t(id) < dense_slots.size(); }
    static bool leads_somewhere(const VemoFSChunkIterator& place) { return place != VemoFSChunkIterator(); }
    // Covers ids up to n - 1 by the array, moving there those of the table.
    void grow_dense(size_t n);

    VemoFSSlotArray<Entry> slots;  // a power of two in size, or empty
    unsigned shift = 32;       // 32 minus the bits of the slot count
    size_t count = 0;  // ids in the table

    VemoFSSlotArray<VemoFSChunkIterator> dense_slots;
    size_t dense_count = 0;
};
