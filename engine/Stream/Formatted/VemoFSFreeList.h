// VemoFSFreeList: the free byte ranges of a container file, ordered by offset, that answer in
// logarithmic time the searches the container's space management makes: the block at an offset,
// its neighbours, the largest block, and the first block (lowest offset) of at least a size.
// Blocks never overlap; an offset names at most one block.
//
// The blocks lie in order in leaves of a few dozen, under a tree of wide nodes that keep, for
// each child, its lowest offset and its largest size. A search goes down a handful of levels,
// each one node of four cache lines, where a binary tree of one node per block would walk a cache
// miss for each of some twenty levels of a large file; compaction asks several such searches for
// every chunk it moves.
#pragma once

#include <cstdint>
#include <vector>

#include "Stream/Formatted/VemoFSBlock.h"

class VemoFSFreeList {
public:
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    void clear();

    // The offset must not be one of a block already listed.
    void insert(VemoFSBlock block);
    // Removes the block at exactly this offset, if there is one.
    void erase(VemoULong offset);
    // Gives the block at exactly this offset, if there is one, another offset and size in place:
    // the block keeps its place in the order, so no other block may lie between its two offsets
    // (a block taken from the front, or joined with free space behind or before it).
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
    // A node is just under four cache lines (it is not aligned to them: a heap block of a larger
    // alignment is carved out of a larger one, which leaves pieces that slow every later malloc).
    static constexpr uint32_t leaf_room = 31;
    static constexpr uint32_t inner_room = 20;
    // A node that falls below a quarter of its room is joined with a neighbour under the same
    // parent, or shares its entries with it, which keeps the tree shallow.
    static constexpr uint32_t leaf_least = leaf_room / 4;
    static constexpr uint32_t inner_least = inner_room / 4;
    // Far more than the levels of any tree of 2^32 blocks.
    static constexpr unsigned most_levels = 40;

    struct Entry {
        VemoULong first;    // the lowest offset below the child
        VemoULong largest;  // the largest size below the child
        int32_t child;
    };
    struct Leaf {
        uint32_t n = 0;
        VemoFSBlock e[leaf_room];
    };
    struct Inner {
        uint32_t n = 0;
        Entry e[inner_room];
    };
    // The nodes passed going down: node[height] is the root, node[0] the leaf; index[level] is
    // the entry of node[level] taken to the level below.
    struct Path {
        int32_t node[most_levels + 1];
        uint32_t index[most_levels + 1];
    };

    int32_t new_leaf();
    int32_t new_inner();
    void free_node(unsigned level, int32_t node);
    // The entry that stands for a node of the level in its parent.
    Entry summary(unsigned level, int32_t node) const;
    // The child whose blocks an offset belongs among: the last whose lowest offset is not above
    // it, the first when there is none.
    static uint32_t child_for(const Inner& in, uint64_t offset);
    void descend(uint64_t offset, Path& path) const;
    // Recomputes the entries on the path above the leaf.
    void refresh(const Path& path);
    const VemoFSBlock* leftmost(unsigned level, int32_t node) const;
    void collect(unsigned level, int32_t node, std::vector<VemoFSBlock>& out) const;

    template <class Node, class T>
    static void put_at(Node& node, uint32_t pos, const T& value);
    template <class Node>
    static void take_at(Node& node, uint32_t pos);
    // Moves the entries of left from keep on to the empty node right, then puts value at pos
    // (counted in left before the move) into whichever of the two holds that place.
    template <class Node, class T>
    static void split(Node& left, Node& right, uint32_t keep, uint32_t pos, const T& value, uint32_t room);
    // Moves all of right into left when they fit (answers true), else evens out their counts.
    template <class Node>
    static bool join_or_share(Node& left, Node& right, uint32_t room);

    std::vector<Leaf> leaves;
    std::vector<Inner> inners;
    std::vector<int32_t> spare_leaves;
    std::vector<int32_t> spare_inners;
    int32_t root = -1;
    unsigned height = 0;  // levels of inner nodes above the leaves
    size_t count = 0;
};
