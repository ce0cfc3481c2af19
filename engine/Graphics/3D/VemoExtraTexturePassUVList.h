// VemoExtraTexturePassUVList: the coordinate pairs of a polygon vertex's extra texture passes.
// Nearly every vertex has none, so the list is one pointer wide (null when empty) and keeps its
// length in the block it points to, beside the pairs; it grows to exactly the length asked for.
// It reads like a vector: size, resize, indexing, iteration, comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Graphics/3D/VemoExtraTexturePassUV.h"

class VemoExtraTexturePassUVList {
public:
    VemoExtraTexturePassUVList() = default;
    VemoExtraTexturePassUVList(std::initializer_list<VemoExtraTexturePassUV> pairs);
    VemoExtraTexturePassUVList(const std::vector<VemoExtraTexturePassUV>& pairs);
    VemoExtraTexturePassUVList(const VemoExtraTexturePassUVList& other);
    VemoExtraTexturePassUVList(VemoExtraTexturePassUVList&& other) noexcept : block_(other.block_) {
        other.block_ = nullptr;
    }
    VemoExtraTexturePassUVList& operator=(const VemoExtraTexturePassUVList& other);
    VemoExtraTexturePassUVList& operator=(VemoExtraTexturePassUVList&& other) noexcept;
    ~VemoExtraTexturePassUVList() { release(); }

    size_t size() const { return block_ ? block_->size : 0; }
    bool empty() const { return block_ == nullptr; }
    // n pairs: the first ones kept, new ones (0, 0).
    void resize(size_t n);
    void clear() { resize(0); }
    void push_back(const VemoExtraTexturePassUV& pair);

    VemoExtraTexturePassUV* data() { return block_ ? block_->pairs() : nullptr; }
    const VemoExtraTexturePassUV* data() const { return block_ ? block_->pairs() : nullptr; }
    VemoExtraTexturePassUV& operator[](size_t i) { return data()[i]; }
    const VemoExtraTexturePassUV& operator[](size_t i) const { return data()[i]; }
    VemoExtraTexturePassUV* begin() { return data(); }
    VemoExtraTexturePassUV* end() { return data() + size(); }
    const VemoExtraTexturePassUV* begin() const { return data(); }
    const VemoExtraTexturePassUV* end() const { return data() + size(); }

    bool operator==(const VemoExtraTexturePassUVList& other) const;

private:
    // The length, then the pairs.
    struct Block {
        uint64_t size;
        VemoExtraTexturePassUV* pairs() { return reinterpret_cast<VemoExtraTexturePassUV*>(this + 1); }
        const VemoExtraTexturePassUV* pairs() const {
            return reinterpret_cast<const VemoExtraTexturePassUV*>(this + 1);
        }
    };
    static_assert(sizeof(Block) % alignof(VemoExtraTexturePassUV) == 0);

    void assign(const VemoExtraTexturePassUV* pairs, size_t n);
    void release();

    Block* block_ = nullptr;
};
