// VemoFSChunk: the container's record of one chunk, a byte range of the underlying stream named
// by a type and an id (and optionally a name). Records live in their type's list and never move
// in memory, so pointers to them (database objects, contexts) stay valid until deletion.
#pragma once

#include <functional>
#include <list>
#include <string>

#include "Core/VemoTypes.h"
#include "Stream/Formatted/VemoFSChunkAllocator.h"

class VemoDBObject;
class VemoFSBufferedChunk;

// The fields are ordered so that no padding lies between them (72 bytes where 80 were): a
// large file holds a million of these.
struct VemoFSChunk {
    VemoULong offset = 0;  // 0 while the chunk is empty (unplaced)
    VemoULong size = 0;
    VemoLong id = 0;
    VemoLong context_count = 0;               // saved contexts that refer to the chunk
    VemoDBObject* object = nullptr;           // the object loaded from the chunk; never stored
    VemoFSBufferedChunk* buffered = nullptr;  // memory copy parked while contexts refer to it
    std::string name;                         // empty when unnamed
    uint16_t compression_level = 0;           // 0 stored as is, otherwise the zlib level
};

// The order of chunks by place: offset, then the record's address, so that chunks at one offset
// (the unplaced ones, all at 0) each have a place of their own.
inline bool vemo_fs_placed_before(VemoULong offset_a, const VemoFSChunk* a, VemoULong offset_b,
                                  const VemoFSChunk* b) {
    if (offset_a != offset_b) return offset_a < offset_b;
    return std::less<const VemoFSChunk*>()(a, b);
}

// A type keeps its chunks in a list, so that a chunk never moves in memory; the list's records
// come from slabs of its own.
using VemoFSChunkList = std::list<VemoFSChunk, VemoFSChunkAllocator<VemoFSChunk>>;
using VemoFSChunkIterator = VemoFSChunkList::iterator;
