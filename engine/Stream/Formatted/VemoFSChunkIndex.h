// VemoFSChunkIndex: the placed chunks of a container ordered by offset, each with its size, for
// the compaction run: it finds the highest chunk in a range of offsets that a block of a given
// size can hold in logarithmic time, where a walk over the chunks would pass over every chunk too
// large to move, again after every move.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/VemoTypes.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/Formatted/VemoFSTreap.h"

struct VemoFSChunkIndexNode {
    VemoFSChunk* chunk;
    VemoULong offset;    // the offset it was listed at
    VemoULong min_size;  // the smallest size in the subtree
    uint32_t priority;
    int32_t left;
    int32_t right;
};

class VemoFSChunkIndex : private VemoFSTreap<VemoFSChunkIndexNode, VemoFSChunkIndex> {
    friend class VemoFSTreap<VemoFSChunkIndexNode, VemoFSChunkIndex>;

public:
    // Room for n chunks, so that listing them moves no node.
    void reserve(size_t n) { nodes.reserve(n); }
    // Chunks of size 0 are not placed and are never listed.
    void insert(VemoFSChunk* chunk);
    // Lists every chunk of the range, given in ascending order of offset then address, into an
    // empty index in one pass: each node is linked once, where inserting them one by one would
    // walk a path from the root for each.
    template <class Range>
    void assign_sorted(const Range& chunks) {
        std::vector<int32_t> spine;
        for (VemoFSChunk* chunk : chunks)
            if (chunk->size != 0) append(make_node(Node{chunk, chunk->offset, chunk->size, 0, -1, -1}), spine);
        finish(spine);
    }
    // Removes the chunk, found by its offset as it was when it was listed.
    void erase(VemoFSChunk* chunk);
    // The chunk of highest offset with above < offset < below whose size is at most max_size.
    VemoFSChunk* highest_fitting(uint64_t above, uint64_t below, VemoULong max_size);

private:
    using Node = VemoFSChunkIndexNode;
    // A place in the order: an offset, then the chunk's address (null: before every chunk there).
    struct Key {
        VemoULong offset;
        const VemoFSChunk* chunk;
    };

    static bool before(const Node& n, const Key& key);
    VemoULong min_of(int32_t t) const { return t < 0 ? VemoULong(-1) : nodes[size_t(t)].min_size; }
    void update(int32_t t);
    // The building steps of assign_sorted: the spine holds the right edge of the tree so far.
    void append(int32_t t, std::vector<int32_t>& spine);
    void finish(std::vector<int32_t>& spine);
    VemoFSChunk* highest_in(int32_t t, uint64_t above, uint64_t below, VemoULong max_size) const;
};
