// VemoFSChunkIndex: the placed chunks of a container ordered by offset, each with its size, for
// the compaction run: it finds the highest chunk in a range of offsets that a block of a given
// size can hold in logarithmic time, where a walk over the chunks would pass over every chunk too
// large to move, again after every move.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/VemoTypes.h"
#include "Stream/Formatted/VemoFSChunk.h"

class VemoFSChunkIndex {
public:
    // Chunks of size 0 are not placed and are never listed.
    void insert(VemoFSChunk* chunk);
    // Removes the chunk, found by its offset as it was when it was listed.
    void erase(VemoFSChunk* chunk);
    // The chunk of highest offset with above < offset < below whose size is at most max_size.
    VemoFSChunk* highest_fitting(uint64_t above, uint64_t below, VemoULong max_size);

private:
    struct Node {
        VemoFSChunk* chunk;
        VemoULong offset;    // the offset it was listed at
        VemoULong min_size;  // the smallest size in the subtree
        uint32_t priority;
        int32_t left;
        int32_t right;
    };

    static bool before(const Node& n, VemoULong offset, const VemoFSChunk* chunk);
    VemoULong min_of(int32_t t) const { return t < 0 ? VemoULong(-1) : nodes[size_t(t)].min_size; }
    void update(int32_t t);
    // Splits t into the nodes ordered before (offset, chunk) and the rest.
    void split(int32_t t, VemoULong offset, const VemoFSChunk* chunk, int32_t& low, int32_t& high);
    int32_t merge(int32_t a, int32_t b);

    std::vector<Node> nodes;
    std::vector<int32_t> unused;
    int32_t root = -1;
    uint32_t seed = 0x2545F491u;
};
