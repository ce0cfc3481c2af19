#include "Stream/Formatted/VemoFSChunkIndex.h"

#include <algorithm>
#include <functional>

// Ordered like the container's flat list (offset, then address), each node also keeps the
// smallest size below it.

bool VemoFSChunkIndex::before(const Node& n, const Key& key) {
    if (n.offset != key.offset) return n.offset < key.offset;
    return std::less<const VemoFSChunk*>()(n.chunk, key.chunk);
}

void VemoFSChunkIndex::update(int32_t t) {
    Node& n = nodes[size_t(t)];
    n.min_size = std::min({n.chunk->size, min_of(n.left), min_of(n.right)});
}

void VemoFSChunkIndex::insert(VemoFSChunk* chunk) {
    if (chunk->size == 0) return;
    const int32_t t = make_node(Node{chunk, chunk->offset, chunk->size, 0, -1, -1});
    root = insert_at(root, t, Key{chunk->offset, chunk});
}

void VemoFSChunkIndex::append(int32_t t, std::vector<int32_t>& spine) {
    // The new node follows every node so far: it goes at the bottom of the right edge, below the
    // last node of higher priority, and the nodes of lower priority it passes become its left
    // subtree. A node leaves the edge with its subtree complete, so its aggregate is final then.
    int32_t passed = -1;
    while (!spine.empty() && nodes[size_t(spine.back())].priority < nodes[size_t(t)].priority) {
        passed = spine.back();
        spine.pop_back();
        update(passed);
    }
    nodes[size_t(t)].left = passed;
    if (spine.empty())
        root = t;
    else
        nodes[size_t(spine.back())].right = t;
    spine.push_back(t);
}

void VemoFSChunkIndex::finish(std::vector<int32_t>& spine) {
    while (!spine.empty()) {
        update(spine.back());
        spine.pop_back();
    }
}

void VemoFSChunkIndex::erase(VemoFSChunk* chunk) {
    if (chunk->size == 0) return;
    bool erased = false;
    root = erase_at(
        root, Key{chunk->offset, chunk}, [chunk](const Node& n) { return n.chunk == chunk; }, erased);
}

VemoFSChunk* VemoFSChunkIndex::highest_in(int32_t t, uint64_t above, uint64_t below, VemoULong max_size) const {
    // Right before left, the node itself between them: the first that fits is the highest. A
    // subtree whose smallest size is too large is passed over whole, and only the subtrees
    // that straddle a bound are searched on both sides, so the walk stays near two paths.
    while (t >= 0 && min_of(t) <= max_size) {
        const Node& n = nodes[size_t(t)];
        if (n.offset >= below) {
            t = n.left;
        } else if (n.offset <= above) {
            t = n.right;
        } else {
            if (VemoFSChunk* found = highest_in(n.right, above, below, max_size)) return found;
            if (n.chunk->size <= max_size) return n.chunk;
            t = n.left;
        }
    }
    return nullptr;
}

VemoFSChunk* VemoFSChunkIndex::highest_fitting(uint64_t above, uint64_t below, VemoULong max_size) {
    // Offsets are 32-bit: no chunk lies above the largest one.
    constexpr uint64_t no_offset = uint64_t(VemoULong(-1));
    if (above >= no_offset || below <= above + 1) return nullptr;
    return highest_in(root, above, below, max_size);
}
