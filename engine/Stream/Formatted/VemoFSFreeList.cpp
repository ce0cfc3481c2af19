#include "Stream/Formatted/VemoFSFreeList.h"

#include <algorithm>
#include <iterator>

// Keyed by offset, each node also keeps the largest size below it, so that the first block of a
// size is found by walking down one path.

void VemoFSFreeList::clear() {
    nodes.clear();
    unused.clear();
    root = -1;
    count = 0;
    step_blocks.clear();
    step_changes.clear();
}

void VemoFSFreeList::update(int32_t t) {
    Node& n = nodes[size_t(t)];
    n.max_size = std::max({n.block.size, max_of(n.left), max_of(n.right)});
}

void VemoFSFreeList::insert(VemoFSBlock block) {
    const int32_t t = make_node(Node{block, block.size, 0, -1, -1});
    root = insert_at(root, t, block.offset);
    ++count;
    changed_at(block.offset);
}

void VemoFSFreeList::erase(VemoULong offset) {
    bool erased = false;
    root = erase_at(
        root, offset, [offset](const Node& n) { return n.block.offset == offset; }, erased);
    if (erased) {
        --count;
        changed_at(offset);
    }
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

int32_t VemoFSFreeList::first_fit_above(int32_t t, VemoULong offset, VemoULong min_size) const {
    // Down the path to the offset; on the way back the first node above it that fits, or the
    // first fit of its right subtree, is the lowest.
    if (t < 0 || max_of(t) < min_size) return -1;
    const Node& n = nodes[size_t(t)];
    if (n.block.offset <= offset) return first_fit_above(n.right, offset, min_size);
    const int32_t low = first_fit_above(n.left, offset, min_size);
    if (low >= 0) return low;
    if (n.block.size >= min_size) return t;
    return first_fit_in(n.right, min_size);
}

void VemoFSFreeList::changed_at(VemoULong offset) {
    if (step_changes.size() < 32) {
        step_changes.push_back(offset);
    } else {
        // With nothing kept, the steps are made again from the lowest block.
        step_blocks.clear();
        step_changes.assign(1, 0);
    }
}

const std::vector<VemoFSBlock>& VemoFSFreeList::steps() const {
    if (step_changes.empty()) return step_blocks;
    std::sort(step_changes.begin(), step_changes.end());
    step_changes.erase(std::unique(step_changes.begin(), step_changes.end()), step_changes.end());
    // A step depends only on the blocks up to its own offset. From the last step below a change
    // the steps are made again, each the first block above the last one that is larger (a block
    // of size 0 is never one), until one of them was a step before too, at the same offset and of
    // the same size: the largest size up to there is the same as before, and so are the steps
    // above it up to the next change.
    auto next = [this](const std::vector<VemoFSBlock>& made) {
        if (made.empty()) return first_fit_in(root, 1);
        const VemoFSBlock& last = made.back();
        return last.size == VemoULong(-1) ? -1 : first_fit_above(root, last.offset, last.size + 1);
    };
    step_spare.swap(step_blocks);
    const std::vector<VemoFSBlock>& kept = step_spare;
    std::vector<VemoFSBlock>& made = step_blocks;
    made.clear();
    size_t k = 0;  // the kept steps from here on may still hold
    size_t c = 0;
    bool ended = false;
    while (c < step_changes.size() && !ended) {
        const size_t held = k;
        while (k < kept.size() && kept[k].offset < step_changes[c]) ++k;
        made.insert(made.end(), kept.begin() + std::ptrdiff_t(held), kept.begin() + std::ptrdiff_t(k));
        for (;;) {
            const int32_t t = next(made);
            if (t < 0) {
                ended = true;
                break;
            }
            const VemoFSBlock& b = nodes[size_t(t)].block;
            k = size_t(std::lower_bound(kept.begin() + std::ptrdiff_t(k), kept.end(), b.offset,
                                        [](const VemoFSBlock& s, VemoULong at) { return s.offset < at; }) -
                       kept.begin());
            const bool kept_too = k < kept.size() && kept[k].offset == b.offset && kept[k].size == b.size;
            made.push_back(b);
            while (c < step_changes.size() && step_changes[c] <= b.offset) ++c;
            if (kept_too) {
                ++k;
                break;
            }
        }
    }
    if (!ended) made.insert(made.end(), kept.begin() + std::ptrdiff_t(k), kept.end());
    step_changes.clear();
    return step_blocks;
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
