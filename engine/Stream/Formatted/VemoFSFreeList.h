// VemoFSFreeList: the free byte ranges of a container file, ordered by offset, that answer in
// logarithmic time the searches the container's space management makes: the block at an offset,
// its neighbours, the largest block, and the first block (lowest offset) of at least a size.
// Blocks never overlap; an offset names at most one block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Stream/Formatted/VemoFSBlock.h"
#include "Stream/Formatted/VemoFSTreap.h"

struct VemoFSFreeNode {
    VemoFSBlock block;
    VemoULong max_size;  // the largest size in the subtree
    uint32_t priority;
    int32_t left;
    int32_t right;
};

class VemoFSFreeList : private VemoFSTreap<VemoFSFreeNode, VemoFSFreeList> {
    friend class VemoFSTreap<VemoFSFreeNode, VemoFSFreeList>;

public:
    bool empty() const { return root < 0; }
    size_t size() const { return count; }
    void clear();

    // The offset must not be one of a block already listed.
    void insert(VemoFSBlock block);
    // Removes the block at exactly this offset, if there is one.
    void erase(VemoULong offset);
    // Gives the block at exactly this offset, if there is one, another offset and size, in one
    // walk down the tree: the block keeps its place in the order, so no other block may lie
    // between its two offsets (a block taken from the front, or joined with free space behind or
    // before it).
    void replace(VemoULong offset, VemoFSBlock block);

    // Each answers nullptr when there is no such block. The pointer is valid until the list
    // changes.
    const VemoFSBlock* find(VemoULong offset) const;
    // The block with the greatest offset below, and the smallest offset above, the given one.
    const VemoFSBlock* before(VemoULong offset) const;
    const VemoFSBlock* after(VemoULong offset) const;
    const VemoFSBlock* first() const;
    const VemoFSBlock* last() const;
    // The largest block, the lowest offset among equals.
    const VemoFSBlock* largest() const;
    // The block of lowest offset whose size is at least min_size.
    const VemoFSBlock* first_fit(VemoULong min_size) const;
    // The largest block below the offset, the lowest offset among equals (valid until the list
    // changes). Asked again below the offset of the answer, it gives the blocks larger than every
    // block before them, from the top down.
    const VemoFSBlock* largest_below(uint64_t offset) const;

    // Every block in ascending order.
    std::vector<VemoFSBlock> blocks() const;

private:
    using Node = VemoFSFreeNode;

    static bool before(const Node& n, VemoULong offset) { return n.block.offset < offset; }
    void update(int32_t t);
    VemoULong max_of(int32_t t) const { return t < 0 ? 0 : nodes[size_t(t)].max_size; }
    // Replaces the block at the offset in the subtree t; false when there is none.
    bool replace_in(int32_t t, VemoULong offset, VemoFSBlock block);
    // The node of lowest offset in the subtree t whose size is at least min_size, or -1.
    int32_t first_fit_in(int32_t t, VemoULong min_size) const;

    size_t count = 0;
};
