// VemoFSChunkTypeNode: the container's record of one chunk type: its chunks in creation or file
// order, and the indexes from id and from name to a chunk of the list.
#pragma once

#include <list>
#include <string>
#include <unordered_map>

#include "Core/VemoTypes.h"
#include "Stream/Formatted/VemoFSChunk.h"

using VemoFSChunkList = std::list<VemoFSChunk>;
using VemoFSChunkIterator = VemoFSChunkList::iterator;

struct VemoFSChunkTypeNode {
    explicit VemoFSChunkTypeNode(VemoULong type_code = 0) : type(type_code) {}

    std::unordered_map<std::string, VemoFSChunkIterator> names;
    std::unordered_map<VemoLong, VemoFSChunkIterator> ids;
    VemoULong type;
    VemoFSChunkList chunks;

    // How many chunks of the list carry each name. It spares the searches for another chunk with
    // a freed name when there is none, which would make bulk creation by name quadratic.
    std::unordered_map<std::string, VemoLong> name_uses;
    // Every id from 0 below this one is in use; the search for a free id starts here.
    VemoLong unique_hint = 0;

    void count_name(const std::string& name, VemoLong delta);
    VemoLong name_count(const std::string& name) const;
};
