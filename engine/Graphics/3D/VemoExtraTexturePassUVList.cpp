/*
 * Stores a vertex's pairs in one raw allocation: a Block with the count, then the pairs. A null
 * block_ stands for an empty list. Every constructor and assignment goes through assign or a
 * pointer hand-over, so a list owns at most one block, and release frees it.
 */
#include "Graphics/3D/VemoExtraTexturePassUVList.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace {
// Room for n pairs behind the length; a length no block can hold is refused as a vector's is.
size_t block_bytes(size_t header, size_t n) {
    // Checked before multiplying. VemoExtraTexturePassUV is two floats, eight bytes, so n may be
    // at most (SIZE_MAX - header) / 8, and header + n * 8 cannot wrap to a small size.
    if (n > (SIZE_MAX - header) / sizeof(VemoExtraTexturePassUV)) throw std::bad_alloc();
    return header + n * sizeof(VemoExtraTexturePassUV);
}
}  // namespace

VemoExtraTexturePassUVList::VemoExtraTexturePassUVList(std::initializer_list<VemoExtraTexturePassUV> pairs) {
    assign(pairs.begin(), pairs.size());
}

VemoExtraTexturePassUVList::VemoExtraTexturePassUVList(const std::vector<VemoExtraTexturePassUV>& pairs) {
    assign(pairs.data(), pairs.size());
}

VemoExtraTexturePassUVList::VemoExtraTexturePassUVList(const VemoExtraTexturePassUVList& other) {
    assign(other.data(), other.size());
}

VemoExtraTexturePassUVList& VemoExtraTexturePassUVList::operator=(const VemoExtraTexturePassUVList& other) {
    if (this != &other) {
        // Copies into a temporary first, so a failed allocation leaves this list unchanged; the
        // move then frees the old block.
        VemoExtraTexturePassUVList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

VemoExtraTexturePassUVList& VemoExtraTexturePassUVList::operator=(VemoExtraTexturePassUVList&& other) noexcept {
    if (this != &other) {
        release();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

void VemoExtraTexturePassUVList::release() {
    ::operator delete(block_);
    block_ = nullptr;
}

void VemoExtraTexturePassUVList::assign(const VemoExtraTexturePassUV* pairs, size_t n) {
    release();
    if (n == 0) return;
    // Sized before anything is changed, so that a failed allocation leaves the list empty.
    Block* block = static_cast<Block*>(::operator new(block_bytes(sizeof(Block), n)));
    block->size = n;
    std::uninitialized_copy(pairs, pairs + n, block->pairs());
    block_ = block;
}

void VemoExtraTexturePassUVList::resize(size_t n) {
    const size_t old = size();
    if (n == old) return;
    // A size of 0 frees the block rather than allocating one, so an empty list holds no
    // allocation.
    if (n == 0) return release();
    Block* block = static_cast<Block*>(::operator new(block_bytes(sizeof(Block), n)));
    block->size = n;
    const size_t kept = std::min(old, n);
    std::uninitialized_copy(data(), data() + kept, block->pairs());
    // Pairs past the kept ones are value-initialised to (0, 0); growing from 2 to 3 copies two
    // pairs and zeroes the third.
    std::uninitialized_value_construct(block->pairs() + kept, block->pairs() + n);
    // The old block is freed only after its pairs are copied, since data() still points into it.
    release();
    block_ = block;
}

void VemoExtraTexturePassUVList::push_back(const VemoExtraTexturePassUV& pair) {
    const VemoExtraTexturePassUV copy = pair;  // pair may lie in this list
    resize(size() + 1);
    (*this)[size() - 1] = copy;
}

bool VemoExtraTexturePassUVList::operator==(const VemoExtraTexturePassUVList& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}
