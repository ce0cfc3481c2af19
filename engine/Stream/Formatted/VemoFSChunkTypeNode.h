// VemoFSChunkTypeNode: the container's record of one chunk type: its chunks in creation or file
// order, and the indexes from id and from name to a chunk of the list.
#pragma once

#include <string>

#include "Core/VemoTypes.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/Formatted/VemoFSIdIndex.h"
#include "Stream/Formatted/VemoFSNameIndex.h"

struct VemoFSChunkTypeNode {
    explicit VemoFSChunkTypeNode(VemoULong type_code = 0) : type(type_code) {}

    // One entry for each name some chunk of the list carries: the chunk a lookup by that name
    // finds, and how many chunks carry it.
    VemoFSNameIndex names;
    VemoFSIdIndex ids;
    VemoULong type;
    VemoFSChunkList chunks;

    // Every id from 0 below this one is in use; the search for a free id starts here.
    VemoLong unique_hint = 0;

    // Counts the chunk's name; a lookup by the name now finds this chunk.
    void add_name(VemoFSChunkIterator chunk);
    // Uncounts the chunk's name (the chunk is still in the list). When others carry the name and
    // the chunk is being deleted or was the one the lookup found, the lookup finds the first of
    // them from now on.
    void drop_name(VemoFSChunkIterator chunk, bool deleting);
    VemoLong name_count(const std::string& name) const;
};
