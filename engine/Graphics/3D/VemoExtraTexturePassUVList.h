// VemoExtraTexturePassUVList: the extra texture pairs of one polygon vertex, in pass order.
// Most vertices have none, so an empty list is one null address and costs no allocation; the
// pairs of a vertex that has some live in a vector of their own. The address is kept in four-byte
// aligned bytes, so that a vertex holding the list packs to 28 bytes with no padding.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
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
    VemoExtraTexturePassUVList(const VemoExtraTexturePassUVList& other) {
        if (!other.empty()) set(new Pairs(*other.pairs()));
    }
    VemoExtraTexturePassUVList(VemoExtraTexturePassUVList&& other) noexcept {
        set(other.pairs());
        other.set(nullptr);
    }
    VemoExtraTexturePassUVList& operator=(const VemoExtraTexturePassUVList& other) {
        if (&other != this) *this = VemoExtraTexturePassUVList(other);
        return *this;
    }
    VemoExtraTexturePassUVList& operator=(VemoExtraTexturePassUVList&& other) noexcept {
        if (&other == this) return *this;
        Pairs* const taken = other.pairs();
        other.set(nullptr);
        delete pairs();
        set(taken);
        return *this;
    }
    VemoExtraTexturePassUVList& operator=(std::vector<VemoExtraTexturePassUV> pairs) {
        assign(std::move(pairs));
        return *this;
    }
    VemoExtraTexturePassUVList& operator=(std::initializer_list<VemoExtraTexturePassUV> pairs) {
        return *this = std::vector<VemoExtraTexturePassUV>(pairs);
    }
    ~VemoExtraTexturePassUVList() { delete pairs(); }

    size_t size() const {
        const Pairs* p = pairs();
        return p ? p->size() : 0;
    }
    bool empty() const { return size() == 0; }
    // New pairs are (0, 0); a size of 0 frees the pairs.
    void resize(size_t n) {
        if (n == 0) return clear();
        own().resize(n);
    }
    void clear() {
        delete pairs();
        set(nullptr);
    }
    void push_back(const VemoExtraTexturePassUV& pair) { own().push_back(pair); }

    VemoExtraTexturePassUV* data() {
        Pairs* p = pairs();
        return p ? p->data() : nullptr;
    }
    const VemoExtraTexturePassUV* data() const {
        const Pairs* p = pairs();
        return p ? p->data() : nullptr;
    }
    VemoExtraTexturePassUV& operator[](size_t i) { return (*pairs())[i]; }
    const VemoExtraTexturePassUV& operator[](size_t i) const { return (*pairs())[i]; }
    VemoExtraTexturePassUV* begin() { return data(); }
    VemoExtraTexturePassUV* end() { return data() + size(); }
    const VemoExtraTexturePassUV* begin() const { return data(); }
    const VemoExtraTexturePassUV* end() const { return data() + size(); }

    friend bool operator==(const VemoExtraTexturePassUVList& a, const VemoExtraTexturePassUVList& b) {
        if (a.size() != b.size()) return false;
        return a.empty() || *a.pairs() == *b.pairs();
    }

private:
    using Pairs = std::vector<VemoExtraTexturePassUV>;

    Pairs* pairs() const {
        Pairs* p;
        std::memcpy(&p, address_, sizeof p);
        return p;
    }
    void set(Pairs* p) { std::memcpy(address_, &p, sizeof p); }
    Pairs& own() {
        if (!pairs()) set(new Pairs());
        return *pairs();
    }
    void assign(std::vector<VemoExtraTexturePassUV> pairs) {
        if (pairs.empty()) {
            clear();
            return;
        }
        Pairs* const fresh = new Pairs(std::move(pairs));
        delete this->pairs();
        set(fresh);
    }

    // The address of the pairs, null while there are none.
    alignas(4) unsigned char address_[sizeof(Pairs*)] = {};
};
static_assert(alignof(VemoExtraTexturePassUVList) == 4);
