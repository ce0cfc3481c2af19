#include "Stream/Formatted/VemoFSFreeList.h"

#include <algorithm>

// Keyed by offset, each node also keeps the largest size below it, so that the first block of a
// size is found by walking down one path.

void VemoFSFreeList::clear() {
    nodes.clear();
    unused.clear();
    root = -1;
    count = 0;
}

void VemoFSFreeList::update(int32_t t) {
    Node& n = nodes[size_t(t)];
    n.max_size = std::max({n.block.size, max_of(n.left), max_of(n.right)});
}

void VemoFSFreeList::insert(VemoFSBlock block) {
    const int32_t t = make_node(Node{block, block.size, 0, -1, -1});
    root = insert_at(root, t, block.offset);
    ++count;
}

void VemoFSFreeList::erase(VemoULong offset) {
    bool erased = false;
    root = erase_at(
        root, offset, [offset](const Node& n) { return n.block.offset == offset; }, erased);
    if (erased) --count;
}

void VemoFSFreeList::replace(VemoULong offset, VemoFSBlock block) { replace_in(root, offset, block); }

bool VemoFSFreeList::replace_in(int32_t t, VemoULong offset, VemoFSBlock block) {
    if (t < 0) return false;
    Node& n = nodes[size_t(t)];
    if (n.block.offset == offset)
        n.block = block;
    else if (!replace_in(offset < n.block.offset ? n.left : n.right, offset, block))
        return false;
    // The largest size below changes only on the path down to the block.
    update(t);
    return true;
}

const VemoFSBlock* VemoFSFreeList::find(VemoULong offset) const {
    for (int32_t t = root; t >= 0;) {
        const Node& n = nodes[size_t(t)];
        if (n.block.offset == offset) return &n.block;
        t = offset < n.block.offset ? n.left : n.right;
    }
    return nullptr;
}

const VemoFSBlock* VemoFSFreeList::before(VemoULong offset) const {
    const VemoFSBlock* best = nullptr;
    for (int32_t t = root; t >= 0;) {
        const Node& n = nodes[size_t(t)];
        if (n.block.offset < offset) {
            best = &n.block;
            t = n.right;
        } else {
            t = n.left;
        }
    }
    return best;
}

const VemoFSBlock* VemoFSFreeList::after(VemoULong offset) const {
    const VemoFSBlock* best = nullptr;
    for (int32_t t = root; t >= 0;) {
        const Node& n = nodes[size_t(t)];
        if (n.block.offset > offset) {
            best = &n.block;
            t = n.left;
        } else {
            t = n.right;
        }
    }
    return best;
}

const VemoFSBlock* VemoFSFreeList::first() const {
    if (root < 0) return nullptr;
    int32_t t = root;
    while (nodes[size_t(t)].left >= 0) t = nodes[size_t(t)].left;
    return &nodes[size_t(t)].block;
}

const VemoFSBlock* VemoFSFreeList::last() const {
    if (root < 0) return nullptr;
    int32_t t = root;
    while (nodes[size_t(t)].right >= 0) t = nodes[size_t(t)].right;
    return &nodes[size_t(t)].block;
}

int32_t VemoFSFreeList::first_fit_in(int32_t t, VemoULong min_size) const {
    if (t < 0 || max_of(t) < min_size) return -1;
    for (;;) {
        const Node& n = nodes[size_t(t)];
        if (n.left >= 0 && max_of(n.left) >= min_size)
            t = n.left;
        else if (n.block.size >= min_size)
            return t;
        else
            t = n.right;  // the subtree's maximum is on the right
    }
}

const VemoFSBlock* VemoFSFreeList::first_fit(VemoULong min_size) const {
    const int32_t t = first_fit_in(root, min_size);
    return t < 0 ? nullptr : &nodes[size_t(t)].block;
}

const VemoFSBlock* VemoFSFreeList::largest_below(uint64_t offset) const {
    // The largest size below the offset, gathered down the path to it: each node passed on the
    // way right has all of its left subtree and itself below. The first block of that size is
    // then below the offset too, since the one that has it is.
    VemoULong largest = 0;
    bool any = false;
    for (int32_t t = root; t >= 0;) {
        const Node& n = nodes[size_t(t)];
        if (n.block.offset < offset) {
            largest = std::max({largest, n.block.size, max_of(n.left)});
            any = true;
            t = n.right;
        } else {
            t = n.left;
        }
    }
    if (!any) return nullptr;
    return largest == 0 ? first() : &nodes[size_t(first_fit_in(root, largest))].block;
}

const VemoFSBlock* VemoFSFreeList::largest() const {
    if (root < 0) return nullptr;
    return first_fit(max_of(root));
}

std::vector<VemoFSBlock> VemoFSFreeList::blocks() const {
    std::vector<VemoFSBlock> out;
    out.reserve(count);
    std::vector<int32_t> path;
    for (int32_t t = root; t >= 0 || !path.empty();) {
        while (t >= 0) {
            path.push_back(t);
            t = nodes[size_t(t)].left;
        }
        t = path.back();
        path.pop_back();
        out.push_back(nodes[size_t(t)].block);
        t = nodes[size_t(t)].right;
    }
    return out;
}
