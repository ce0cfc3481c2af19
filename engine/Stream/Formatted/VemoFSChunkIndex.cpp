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
    int32_t low, high;
    split(root, Key{chunk->offset, chunk}, low, high);
    root = merge(merge(low, t), high);
}

void VemoFSChunkIndex::erase(VemoFSChunk* chunk) {
    if (chunk->size == 0) return;
    int32_t low, rest;
    split(root, Key{chunk->offset, chunk}, low, rest);
    // The chunk, when listed, is the first node of rest: it goes, and its right subtree takes
    // its place (its priorities lie between the chunk's and its parent's).
    std::vector<int32_t> path;
    int32_t t = rest;
    while (t >= 0 && nodes[size_t(t)].left >= 0) {
        path.push_back(t);
        t = nodes[size_t(t)].left;
    }
    if (t >= 0 && nodes[size_t(t)].chunk == chunk) {
        const int32_t replacement = nodes[size_t(t)].right;
        if (path.empty()) {
            rest = replacement;
        } else {
            nodes[size_t(path.back())].left = replacement;
            for (auto p = path.rbegin(); p != path.rend(); ++p) update(*p);
        }
        free_node(t);
    }
    root = merge(low, rest);
}

VemoFSChunk* VemoFSChunkIndex::highest_fitting(uint64_t above, uint64_t below, VemoULong max_size) {
    // Offsets are 32-bit: the chunks with above < offset < below lie between two splits.
    constexpr uint64_t no_offset = uint64_t(VemoULong(-1));
    if (above >= no_offset || below <= above + 1) return nullptr;
    int32_t low, middle, high = -1;
    split(root, Key{VemoULong(above + 1), nullptr}, low, middle);
    if (below <= no_offset) split(middle, Key{VemoULong(below), nullptr}, middle, high);
    VemoFSChunk* found = nullptr;
    for (int32_t t = middle; t >= 0 && min_of(t) <= max_size;) {
        const Node& n = nodes[size_t(t)];
        if (min_of(n.right) <= max_size) {
            t = n.right;
        } else if (n.chunk->size <= max_size) {
            found = n.chunk;
            break;
        } else {
            t = n.left;
        }
    }
    root = merge(merge(low, middle), high);
    return found;
}
