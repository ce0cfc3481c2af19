// VemoFSIdIndex: from chunk id to the chunk's place in its type's list. One array of 16-byte
// entries probed linearly from a multiplicative hash of the id, where a node map would allocate
// every entry apart; ids handed out in a row spread over the array.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/VemoTypes.h"
#include "Stream/Formatted/VemoFSChunk.h"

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
    size_t size() const { return count; }

private:
    struct Entry {
        VemoFSChunkIterator place;
        VemoLong id = 0;
        bool used = false;
    };

    size_t home_of(VemoLong id) const { return size_t((uint32_t(id) * 0x9E3779B1u) >> shift); }
    // The slot holding the id, or the empty slot where it would go.
    size_t slot_of(VemoLong id) const;
    void grow();

    std::vector<Entry> slots;  // a power of two in size, or empty
    unsigned shift = 32;       // 32 minus the bits of the slot count
    size_t count = 0;
};
