#include "Stream/Formatted/VemoFSChunkIndex.h"

#include <algorithm>
#include <functional>

// A treap ordered like the container's flat list (offset, then address), whose nodes also keep
// the smallest size below them.

bool VemoFSChunkIndex::before(const Node& n, VemoULong offset, const VemoFSChunk* chunk) {
    if (n.offset != offset) return n.offset < offset;
    return std::less<const VemoFSChunk*>()(n.chunk, chunk);
}

void VemoFSChunkIndex::update(int32_t t) {
    Node& n = nodes[size_t(t)];
    n.min_size = std::min({n.chunk->size, min_of(n.left), min_of(n.right)});
}

void VemoFSChunkIndex::split(int32_t t, VemoULong offset, const VemoFSChunk* chunk, int32_t& low, int32_t& high) {
    if (t < 0) {
        low = high = -1;
        return;
    }
    if (before(nodes[size_t(t)], offset, chunk)) {
        int32_t l, h;
        split(nodes[size_t(t)].right, offset, chunk, l, h);
        nodes[size_t(t)].right = l;
        update(t);
        low = t;
        high = h;
    } else {
        int32_t l, h;
        split(nodes[size_t(t)].left, offset, chunk, l, h);
        nodes[size_t(t)].left = h;
        update(t);
        low = l;
        high = t;
    }
}

int32_t VemoFSChunkIndex::merge(int32_t a, int32_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    if (nodes[size_t(a)].priority > nodes[size_t(b)].priority) {
        const int32_t right = merge(nodes[size_t(a)].right, b);
        nodes[size_t(a)].right = right;
        update(a);
        return a;
    }
    const int32_t left = merge(a, nodes[size_t(b)].left);
    nodes[size_t(b)].left = left;
    update(b);
    return b;
}

void VemoFSChunkIndex::insert(VemoFSChunk* chunk) {
    if (chunk->size == 0) return;
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const Node node{chunk, chunk->offset, chunk->size, seed, -1, -1};
    int32_t t;
    if (!unused.empty()) {
        t = unused.back();
        unused.pop_back();
        nodes[size_t(t)] = node;
    } else {
        nodes.push_back(node);
        t = int32_t(nodes.size() - 1);
    }
    int32_t low, high;
    split(root, chunk->offset, chunk, low, high);
    root = merge(merge(low, t), high);
}

void VemoFSChunkIndex::erase(VemoFSChunk* chunk) {
    if (chunk->size == 0) return;
    int32_t low, rest;
    split(root, chunk->offset, chunk, low, rest);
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
        unused.push_back(t);
    }
    root = merge(low, rest);
}

VemoFSChunk* VemoFSChunkIndex::highest_fitting(uint64_t above, uint64_t below, VemoULong max_size) {
    // Offsets are 32-bit: the chunks with above < offset < below lie between two splits.
    constexpr uint64_t no_offset = uint64_t(VemoULong(-1));
    if (above >= no_offset || below <= above + 1) return nullptr;
    int32_t low, middle, high = -1;
    split(root, VemoULong(above + 1), nullptr, low, middle);
    if (below <= no_offset) split(middle, VemoULong(below), nullptr, middle, high);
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
