#include "Stream/Formatted/VemoFSFreeList.h"

#include <algorithm>

// Every node but the root holds at least one entry; an entry keeps the lowest offset and the
// largest size below its child, so that a block of a size is found going down one path.

void VemoFSFreeList::clear() {
    // The nodes' memory stays for the next blocks.
    leaves.clear();
    inners.clear();
    spare_leaves.clear();
    spare_inners.clear();
    root = -1;
    height = 0;
    count = 0;
}

namespace {

// A node from the spare ones given back, emptied, or else a new one at the end.
template <class Node>
int32_t take_node(std::vector<Node>& nodes, std::vector<int32_t>& spare) {
    if (!spare.empty()) {
        const int32_t at = spare.back();
        spare.pop_back();
        nodes[size_t(at)].n = 0;
        return at;
    }
    nodes.emplace_back();
    return int32_t(nodes.size() - 1);
}

}  // namespace

int32_t VemoFSFreeList::new_leaf() { return take_node(leaves, spare_leaves); }

int32_t VemoFSFreeList::new_inner() { return take_node(inners, spare_inners); }

void VemoFSFreeList::free_node(unsigned level, int32_t node) {
    (level == 0 ? spare_leaves : spare_inners).push_back(node);
}

VemoFSFreeList::Entry VemoFSFreeList::summary(unsigned level, int32_t node) const {
    VemoULong largest = 0;
    if (level == 0) {
        const Leaf& l = leaves[size_t(node)];
        for (uint32_t i = 0; i < l.n; ++i) largest = std::max(largest, l.e[i].size);
        return Entry{l.e[0].offset, largest, node};
    }
    const Inner& in = inners[size_t(node)];
    for (uint32_t i = 0; i < in.n; ++i) largest = std::max(largest, in.e[i].largest);
    return Entry{in.e[0].first, largest, node};
}

uint32_t VemoFSFreeList::child_for(const Inner& in, uint64_t offset) {
    uint32_t i = 0;
    while (i + 1 < in.n && in.e[i + 1].first <= offset) ++i;
    return i;
}

void VemoFSFreeList::descend(uint64_t offset, Path& path) const {
    int32_t t = root;
    for (unsigned level = height; level > 0; --level) {
        const Inner& in = inners[size_t(t)];
        const uint32_t i = child_for(in, offset);
        path.node[level] = t;
        path.index[level] = i;
        t = in.e[i].child;
    }
    path.node[0] = t;
}

void VemoFSFreeList::refresh(const Path& path) {
    for (unsigned level = 1; level <= height; ++level) {
        Entry& e = inners[size_t(path.node[level])].e[path.index[level]];
        const Entry now = summary(level - 1, e.child);
        // A child that stands as it stood leaves every entry above it as it was.
        if (now.first == e.first && now.largest == e.largest) return;
        e = now;
    }
}

template <class Node, class T>
void VemoFSFreeList::put_at(Node& node, uint32_t pos, const T& value) {
    std::copy_backward(node.e + pos, node.e + node.n, node.e + node.n + 1);
    node.e[pos] = value;
    ++node.n;
}

template <class Node>
void VemoFSFreeList::take_at(Node& node, uint32_t pos) {
    std::copy(node.e + pos + 1, node.e + node.n, node.e + pos);
    --node.n;
}

template <class Node, class T>
void VemoFSFreeList::split(Node& left, Node& right, uint32_t keep, uint32_t pos, const T& value, uint32_t room) {
    std::copy(left.e + keep, left.e + left.n, right.e);
    right.n = left.n - keep;
    left.n = keep;
    if (pos < keep || (pos == keep && keep < room))
        put_at(left, pos, value);
    else
        put_at(right, pos - keep, value);
}

template <class Node>
bool VemoFSFreeList::join_or_share(Node& left, Node& right, uint32_t room) {
    if (left.n + right.n <= room) {
        std::copy(right.e, right.e + right.n, left.e + left.n);
        left.n += right.n;
        right.n = 0;
        return true;
    }
    const uint32_t want = (left.n + right.n) / 2;
    if (left.n > want) {
        const uint32_t k = left.n - want;
        std::copy_backward(right.e, right.e + right.n, right.e + right.n + k);
        std::copy(left.e + want, left.e + left.n, right.e);
        right.n += k;
        left.n = want;
    } else {
        const uint32_t k = want - left.n;
        std::copy(right.e, right.e + k, left.e + left.n);
        std::copy(right.e + k, right.e + right.n, right.e);
        left.n = want;
        right.n -= k;
    }
    return false;
}

void VemoFSFreeList::insert(VemoFSBlock block) {
    if (root < 0) {
        root = new_leaf();
        height = 0;
    }
    Path path;
    descend(block.offset, path);
    ++count;
    // A block behind the last one, the common case, leaves a full node as it is and starts a
    // node of its own: blocks listed in order fill their nodes instead of leaving them half full.
    bool at_end = true;
    for (unsigned level = 1; level <= height && at_end; ++level)
        at_end = path.index[level] + 1 == inners[size_t(path.node[level])].n;
    const int32_t l = path.node[0];
    uint32_t pos = 0;
    while (pos < leaves[size_t(l)].n && leaves[size_t(l)].e[pos].offset < block.offset) ++pos;
    at_end = at_end && pos == leaves[size_t(l)].n;
    // A node split off at the level below, to stand behind the child it came from.
    int32_t added = -1;
    if (leaves[size_t(l)].n < leaf_room) {
        put_at(leaves[size_t(l)], pos, block);
        // No node split: each entry on the path takes in the block, as far as it changes one.
        for (unsigned level = 1; level <= height; ++level) {
            Entry& e = inners[size_t(path.node[level])].e[path.index[level]];
            if (e.first <= block.offset && e.largest >= block.size) break;
            e.first = std::min(e.first, block.offset);
            e.largest = std::max(e.largest, block.size);
        }
        return;
    } else {
        added = new_leaf();
        split(leaves[size_t(l)], leaves[size_t(added)], at_end ? leaf_room : leaf_room / 2, pos, block, leaf_room);
    }
    for (unsigned level = 1; level <= height; ++level) {
        const int32_t t = path.node[level];
        const uint32_t i = path.index[level];
        inners[size_t(t)].e[i] = summary(level - 1, inners[size_t(t)].e[i].child);
        if (added < 0) continue;
        const Entry entry = summary(level - 1, added);
        if (inners[size_t(t)].n < inner_room) {
            put_at(inners[size_t(t)], i + 1, entry);
            added = -1;
        } else {
            added = new_inner();
            split(inners[size_t(t)], inners[size_t(added)], at_end ? inner_room : inner_room / 2, i + 1, entry,
                  inner_room);
        }
    }
    if (added >= 0) {
        const Entry below = summary(height, root);
        const Entry beside = summary(height, added);
        const int32_t r = new_inner();
        put_at(inners[size_t(r)], 0, below);
        put_at(inners[size_t(r)], 1, beside);
        root = r;
        ++height;
    }
}

void VemoFSFreeList::erase(VemoULong offset) {
    if (root < 0) return;
    Path path;
    descend(offset, path);
    Leaf& leaf = leaves[size_t(path.node[0])];
    uint32_t pos = 0;
    while (pos < leaf.n && leaf.e[pos].offset < offset) ++pos;
    if (pos == leaf.n || leaf.e[pos].offset != offset) return;
    take_at(leaf, pos);
    if (--count == 0) {
        clear();
        return;
    }
    for (unsigned level = 0; level < height; ++level) {
        const int32_t t = path.node[level + 1];
        const uint32_t i = path.index[level + 1];
        const int32_t child = path.node[level];
        const uint32_t n = level == 0 ? leaves[size_t(child)].n : inners[size_t(child)].n;
        if (n == 0) {
            take_at(inners[size_t(t)], i);
            free_node(level, child);
        } else if (n < (level == 0 ? leaf_least : inner_least) && inners[size_t(t)].n > 1) {
            const uint32_t a = i > 0 ? i - 1 : 0;
            const int32_t left = inners[size_t(t)].e[a].child;
            const int32_t right = inners[size_t(t)].e[a + 1].child;
            const bool joined = level == 0 ? join_or_share(leaves[size_t(left)], leaves[size_t(right)], leaf_room)
                                           : join_or_share(inners[size_t(left)], inners[size_t(right)], inner_room);
            inners[size_t(t)].e[a] = summary(level, left);
            if (joined) {
                take_at(inners[size_t(t)], a + 1);
                free_node(level, right);
            } else {
                inners[size_t(t)].e[a + 1] = summary(level, right);
            }
        } else {
            const Entry now = summary(level, child);
            Entry& e = inners[size_t(t)].e[i];
            // Unchanged and still whole: nothing above it changes either.
            if (now.first == e.first && now.largest == e.largest) break;
            e = now;
        }
    }
    // A root of one child gives way to it.
    while (height > 0 && inners[size_t(root)].n == 1) {
        const int32_t old = root;
        root = inners[size_t(old)].e[0].child;
        free_node(height, old);
        --height;
    }
}

void VemoFSFreeList::replace(VemoULong offset, VemoFSBlock block) {
    if (root < 0) return;
    Path path;
    descend(offset, path);
    Leaf& leaf = leaves[size_t(path.node[0])];
    for (uint32_t i = 0; i < leaf.n && leaf.e[i].offset <= offset; ++i)
        if (leaf.e[i].offset == offset) {
            leaf.e[i] = block;
            refresh(path);
            return;
        }
}

const VemoFSBlock* VemoFSFreeList::find(VemoULong offset) const {
    if (root < 0) return nullptr;
    int32_t t = root;
    for (unsigned level = height; level > 0; --level) {
        const Inner& in = inners[size_t(t)];
        t = in.e[child_for(in, offset)].child;
    }
    const Leaf& leaf = leaves[size_t(t)];
    for (uint32_t i = 0; i < leaf.n && leaf.e[i].offset <= offset; ++i)
        if (leaf.e[i].offset == offset) return &leaf.e[i];
    return nullptr;
}

const VemoFSBlock* VemoFSFreeList::before(VemoULong offset) const {
    if (root < 0) return nullptr;
    int32_t t = root;
    for (unsigned level = height; level > 0; --level) {
        // The last child that starts below the offset; below the root one always does.
        const Inner& in = inners[size_t(t)];
        if (in.e[0].first >= offset) return nullptr;
        uint32_t i = 0;
        while (i + 1 < in.n && in.e[i + 1].first < offset) ++i;
        t = in.e[i].child;
    }
    const Leaf& leaf = leaves[size_t(t)];
    const VemoFSBlock* best = nullptr;
    for (uint32_t i = 0; i < leaf.n && leaf.e[i].offset < offset; ++i) best = &leaf.e[i];
    return best;
}

const VemoFSBlock* VemoFSFreeList::after(VemoULong offset) const {
    if (root < 0) return nullptr;
    // The nearest child behind the path: the lowest one that starts after every block on it.
    int32_t next = -1;
    unsigned next_level = 0;
    int32_t t = root;
    for (unsigned level = height; level > 0; --level) {
        const Inner& in = inners[size_t(t)];
        const uint32_t i = child_for(in, offset);
        if (i + 1 < in.n) {
            next = in.e[i + 1].child;
            next_level = level - 1;
        }
        t = in.e[i].child;
    }
    const Leaf& leaf = leaves[size_t(t)];
    for (uint32_t i = 0; i < leaf.n; ++i)
        if (leaf.e[i].offset > offset) return &leaf.e[i];
    return next < 0 ? nullptr : leftmost(next_level, next);
}

const VemoFSBlock* VemoFSFreeList::leftmost(unsigned level, int32_t node) const {
    for (; level > 0; --level) node = inners[size_t(node)].e[0].child;
    return &leaves[size_t(node)].e[0];
}

const VemoFSBlock* VemoFSFreeList::first() const { return root < 0 ? nullptr : leftmost(height, root); }

const VemoFSBlock* VemoFSFreeList::last() const {
    if (root < 0) return nullptr;
    int32_t t = root;
    for (unsigned level = height; level > 0; --level) {
        const Inner& in = inners[size_t(t)];
        t = in.e[in.n - 1].child;
    }
    const Leaf& leaf = leaves[size_t(t)];
    return &leaf.e[leaf.n - 1];
}

const VemoFSBlock* VemoFSFreeList::first_fit(VemoULong min_size) const {
    if (root < 0) return nullptr;
    int32_t t = root;
    for (unsigned level = height; level > 0; --level) {
        // The first child with a block large enough; below the root one always has.
        const Inner& in = inners[size_t(t)];
        uint32_t i = 0;
        while (i < in.n && in.e[i].largest < min_size) ++i;
        if (i == in.n) return nullptr;
        t = in.e[i].child;
    }
    const Leaf& leaf = leaves[size_t(t)];
    for (uint32_t i = 0; i < leaf.n; ++i)
        if (leaf.e[i].size >= min_size) return &leaf.e[i];
    return nullptr;
}

const VemoFSBlock* VemoFSFreeList::largest_below(uint64_t offset) const {
    // The largest size below the offset, gathered down the path to it: each child passed before
    // the one taken lies wholly below. The first block of that size is then below the offset too,
    // since the one that has it is.
    if (root < 0) return nullptr;
    VemoULong largest = 0;
    int32_t t = root;
    for (unsigned level = height; level > 0; --level) {
        const Inner& in = inners[size_t(t)];
        if (in.e[0].first >= offset) return nullptr;
        uint32_t i = 0;
        for (; i + 1 < in.n && in.e[i + 1].first < offset; ++i) largest = std::max(largest, in.e[i].largest);
        t = in.e[i].child;
    }
    const Leaf& leaf = leaves[size_t(t)];
    if (leaf.e[0].offset >= offset) return nullptr;
    for (uint32_t i = 0; i < leaf.n && leaf.e[i].offset < offset; ++i) largest = std::max(largest, leaf.e[i].size);
    return largest == 0 ? first() : first_fit(largest);
}

const VemoFSBlock* VemoFSFreeList::largest() const {
    if (root < 0) return nullptr;
    return first_fit(summary(height, root).largest);
}

void VemoFSFreeList::collect(unsigned level, int32_t node, std::vector<VemoFSBlock>& out) const {
    if (level == 0) {
        const Leaf& leaf = leaves[size_t(node)];
        out.insert(out.end(), leaf.e, leaf.e + leaf.n);
        return;
    }
    const Inner& in = inners[size_t(node)];
    for (uint32_t i = 0; i < in.n; ++i) collect(level - 1, in.e[i].child, out);
}

std::vector<VemoFSBlock> VemoFSFreeList::blocks() const {
    std::vector<VemoFSBlock> out;
    out.reserve(count);
    if (root >= 0) collect(height, root, out);
    return out;
}
