// VemoFSNameIndex: for each name some chunk of a type carries, the chunk a lookup by that name
// finds and how many chunks carry it. The names stay in the chunks: an entry is the chunk, the
// name's hash and the count, 16 bytes in one array probed linearly, where a node map would
// allocate each entry apart with a second copy of its name. A name's home slot is its hash's low
// bits, and names differing only in their last character have homes four slots apart from
// one start.
#pragma once

#include <cstdint>
#include <string>

#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/Formatted/VemoFSSlotArray.h"

class VemoFSNameIndex {
public:
    struct Entry {
        VemoFSChunk* chunk = nullptr;  // carries the name; null in an unused slot
        uint32_t hash = 0;
        int32_t uses = 0;
    };

    // The entry of the name, or nullptr. Valid until the index changes.
    Entry* find(const std::string& name);
    const Entry* find(const std::string& name) const;
    // The entry of the chunk's name, made (for the chunk, with no uses) when there is none.
    Entry& find_or_add(VemoFSChunk* chunk);
    // One probe for a name that is looked up and, when missing, added: the name's entry, or the
    // empty slot where it goes (its chunk null), room for one more name made first. The slot is
    // valid until the index changes; fill it with take().
    struct Place {
        Entry* entry;
        uint32_t hash;
    };
    Place find_or_reserve(const std::string& name);
    // Makes the reserved empty slot the entry of the chunk's name (the name find_or_reserve was
    // given), with no uses.
    Entry& take(const Place& place, VemoFSChunk* chunk);
    void erase(Entry* entry);
    size_t size() const { return count; }

private:
    static constexpr unsigned group_bits = 4;
    static constexpr uint32_t group_stride = 4;
    static uint32_t hash_of(const std::string& name);
    size_t slot_of(const std::string& name, uint32_t hash) const;
    void grow();

    VemoFSSlotArray<Entry> slots;  // a power of two in size, or empty
    size_t count = 0;
};
