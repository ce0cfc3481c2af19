// VemoExtraTexturePassUVList: the extra texture pairs of one polygon vertex, in pass order.
// Most vertices have none, so an empty list is one null pointer and costs no allocation; the
// pairs of a vertex that has some live in a vector of their own.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "Graphics/3D/VemoExtraTexturePassUV.h"

class VemoExtraTexturePassUVList {
public:
    using value_type = VemoExtraTexturePassUV;

    VemoExtraTexturePassUVList() = default;
    VemoExtraTexturePassUVList(std::vector<VemoExtraTexturePassUV> pairs) { assign(std::move(pairs)); }
    VemoExtraTexturePassUVList(std::initializer_list<VemoExtraTexturePassUV> pairs)
        : VemoExtraTexturePassUVList(std::vector<VemoExtraTexturePassUV>(pairs)) {}
    VemoExtraTexturePassUVList(const VemoExtraTexturePassUVList& other)
        : pairs_(other.empty() ? nullptr : std::make_unique<std::vector<VemoExtraTexturePassUV>>(*other.pairs_)) {}
    VemoExtraTexturePassUVList(VemoExtraTexturePassUVList&&) noexcept = default;
    VemoExtraTexturePassUVList& operator=(const VemoExtraTexturePassUVList& other) {
        if (&other != this) *this = VemoExtraTexturePassUVList(other);
        return *this;
    }
    VemoExtraTexturePassUVList& operator=(VemoExtraTexturePassUVList&&) noexcept = default;
    VemoExtraTexturePassUVList& operator=(std::vector<VemoExtraTexturePassUV> pairs) {
        assign(std::move(pairs));
        return *this;
    }
    VemoExtraTexturePassUVList& operator=(std::initializer_list<VemoExtraTexturePassUV> pairs) {
        return *this = std::vector<VemoExtraTexturePassUV>(pairs);
    }

    size_t size() const { return pairs_ ? pairs_->size() : 0; }
    bool empty() const { return size() == 0; }
    // New pairs are (0, 0); a size of 0 frees the pairs.
    void resize(size_t n) {
        if (n == 0) return clear();
        if (!pairs_) pairs_ = std::make_unique<std::vector<VemoExtraTexturePassUV>>();
        pairs_->resize(n);
    }
    void clear() { pairs_.reset(); }
    void push_back(const VemoExtraTexturePassUV& pair) {
        if (!pairs_) pairs_ = std::make_unique<std::vector<VemoExtraTexturePassUV>>();
        pairs_->push_back(pair);
    }

    VemoExtraTexturePassUV* data() { return pairs_ ? pairs_->data() : nullptr; }
    const VemoExtraTexturePassUV* data() const { return pairs_ ? pairs_->data() : nullptr; }
    VemoExtraTexturePassUV& operator[](size_t i) { return (*pairs_)[i]; }
    const VemoExtraTexturePassUV& operator[](size_t i) const { return (*pairs_)[i]; }
    VemoExtraTexturePassUV* begin() { return data(); }
    VemoExtraTexturePassUV* end() { return data() + size(); }
    const VemoExtraTexturePassUV* begin() const { return data(); }
    const VemoExtraTexturePassUV* end() const { return data() + size(); }

    friend bool operator==(const VemoExtraTexturePassUVList& a, const VemoExtraTexturePassUVList& b) {
        if (a.size() != b.size()) return false;
        return a.empty() || *a.pairs_ == *b.pairs_;
    }

private:
    void assign(std::vector<VemoExtraTexturePassUV> pairs) {
        if (pairs.empty())
            clear();
        else
            pairs_ = std::make_unique<std::vector<VemoExtraTexturePassUV>>(std::move(pairs));
    }

    std::unique_ptr<std::vector<VemoExtraTexturePassUV>> pairs_;  // null while there are none
};
