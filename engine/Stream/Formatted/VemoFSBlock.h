// VemoFSBlock: a free byte range of a container file, below its last chunk.
#pragma once

#include "Core/VemoTypes.h"

struct VemoFSBlock {
    VemoULong offset = 0;
    VemoULong size = 0;

    VemoULong end() const { return offset + size; }
    bool operator<(const VemoFSBlock& other) const { return offset < other.offset; }
};
