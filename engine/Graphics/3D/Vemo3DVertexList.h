// Vemo3DVertexList: the vertices of one polygon, a growable array that keeps up to four of them
// inside the polygon itself. Triangles and quads, nearly every polygon of a mesh, so cost no
// allocation of their own when a shape is read, copied or freed; longer polygons move their
// vertices to the heap. Moving a list moves its vertices: pointers into the list do not stay
// valid across a move of its polygon. The list is its count and the room for four vertices,
// which holds the heap block's address and capacity once the vertices live there: 116 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "Graphics/3D/Vemo3DPolygonVertex.h"

class Vemo3DVertexList {
public:
    using value_type = Vemo3DPolygonVertex;
    using size_type = size_t;
    using iterator = Vemo3DPolygonVertex*;
    using const_iterator = const Vemo3DPolygonVertex*;
    static constexpr size_t inline_capacity = 4;

    Vemo3DVertexList() = default;
    Vemo3DVertexList(std::initializer_list<Vemo3DPolygonVertex> vertices) {
        reserve(vertices.size());
        for (const Vemo3DPolygonVertex& v : vertices) push_back(v);
    }
    // n vertices, the i-th made by make(i) straight in its place, so that a list filled from
    // stored bytes sets each vertex once.
    template <class Make>
        requires std::is_nothrow_invocable_r_v<Vemo3DPolygonVertex, Make&, size_t>
    Vemo3DVertexList(size_t n, Make&& make) {
        reserve(n);
        Vemo3DPolygonVertex* const d = data();
        for (size_t i = 0; i < n; ++i) new (d + i) Vemo3DPolygonVertex(make(i));
        // One store of the whole header: nothing of the fresh list is read back.
        header_ = uint32_t(n) | (header_ & heap_bit);
    }
    Vemo3DVertexList(const Vemo3DVertexList& other) {
        reserve(other.size());
        for (const Vemo3DPolygonVertex& v : other) push_back(v);
    }
    Vemo3DVertexList(Vemo3DVertexList&& other) noexcept { take(other); }
    Vemo3DVertexList& operator=(const Vemo3DVertexList& other) {
        if (&other == this) return *this;
        clear();
        reserve(other.size());
        for (const Vemo3DPolygonVertex& v : other) push_back(v);
        return *this;
    }
    Vemo3DVertexList& operator=(Vemo3DVertexList&& other) noexcept {
        if (&other == this) return *this;
        release();
        take(other);
        return *this;
    }
    Vemo3DVertexList& operator=(std::initializer_list<Vemo3DPolygonVertex> vertices) {
        return *this = Vemo3DVertexList(vertices);
    }
    // Stores nothing into the list: freeing a mesh only reads its polygons.
    ~Vemo3DVertexList() {
        Vemo3DPolygonVertex* const d = data();
        for (size_t i = 0; i < size(); ++i) d[i].~Vemo3DPolygonVertex();
        if (on_heap()) ::operator delete(d);
    }

    size_t size() const { return header_ & ~heap_bit; }
    bool empty() const { return size() == 0; }
    size_t capacity() const { return on_heap() ? heap_capacity() : inline_capacity; }

    // Room for n vertices without a further allocation.
    void reserve(size_t n) {
        if (n > capacity()) grow_to(n);
    }
    // Appended vertices are new ones (zero indices, no extra pairs).
    void resize(size_t n) {
        if (n < size()) {
            destroy_from(n);
            return;
        }
        reserve(n);
        Vemo3DPolygonVertex* const d = data();
        for (size_t i = size(); i < n; ++i) new (d + i) Vemo3DPolygonVertex();
        set_size(n);
    }
    void clear() { destroy_from(0); }

    template <class... Args>
    Vemo3DPolygonVertex& emplace_back(Args&&... args) {
        if (size() == capacity()) {
            // The new vertex may be made from one of this list's own.
            Vemo3DPolygonVertex v(std::forward<Args>(args)...);
            grow_to(size() * 2);
            Vemo3DPolygonVertex& made = *new (data() + size()) Vemo3DPolygonVertex(std::move(v));
            ++header_;
            return made;
        }
        Vemo3DPolygonVertex& made = *new (data() + size()) Vemo3DPolygonVertex(std::forward<Args>(args)...);
        ++header_;
        return made;
    }
    void push_back(const Vemo3DPolygonVertex& v) { emplace_back(v); }
    void push_back(Vemo3DPolygonVertex&& v) { emplace_back(std::move(v)); }
    void pop_back() { destroy_from(size() - 1); }

    Vemo3DPolygonVertex* data() { return on_heap() ? heap_block() : inline_vertices(); }
    const Vemo3DPolygonVertex* data() const { return on_heap() ? heap_block() : inline_vertices(); }
    Vemo3DPolygonVertex& operator[](size_t i) { return data()[i]; }
    const Vemo3DPolygonVertex& operator[](size_t i) const { return data()[i]; }
    Vemo3DPolygonVertex& at(size_t i) {
        if (i >= size()) throw std::out_of_range("Vemo3DVertexList::at");
        return data()[i];
    }
    const Vemo3DPolygonVertex& at(size_t i) const {
        if (i >= size()) throw std::out_of_range("Vemo3DVertexList::at");
        return data()[i];
    }
    Vemo3DPolygonVertex& front() { return data()[0]; }
    const Vemo3DPolygonVertex& front() const { return data()[0]; }
    Vemo3DPolygonVertex& back() { return data()[size() - 1]; }
    const Vemo3DPolygonVertex& back() const { return data()[size() - 1]; }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }

    friend bool operator==(const Vemo3DVertexList& a, const Vemo3DVertexList& b) {
        if (a.size() != b.size()) return false;
        const Vemo3DPolygonVertex* x = a.data();
        const Vemo3DPolygonVertex* y = b.data();
        for (size_t i = 0; i < a.size(); ++i)
            if (!(x[i] == y[i])) return false;
        return true;
    }

private:
    Vemo3DPolygonVertex* inline_vertices() { return reinterpret_cast<Vemo3DPolygonVertex*>(room_); }
    const Vemo3DPolygonVertex* inline_vertices() const { return reinterpret_cast<const Vemo3DPolygonVertex*>(room_); }
    // On the heap, the room holds the block's address, then its capacity.
    Vemo3DPolygonVertex* heap_block() const {
        Vemo3DPolygonVertex* p;
        std::memcpy(&p, room_, sizeof p);
        return p;
    }
    uint32_t heap_capacity() const {
        uint32_t n;
        std::memcpy(&n, room_ + sizeof(Vemo3DPolygonVertex*), sizeof n);
        return n;
    }
    void set_heap(Vemo3DPolygonVertex* block, uint32_t capacity) {
        std::memcpy(room_, &block, sizeof block);
        std::memcpy(room_ + sizeof block, &capacity, sizeof capacity);
        header_ |= heap_bit;
    }

    void destroy_from(size_t n) {
        Vemo3DPolygonVertex* const d = data();
        for (size_t i = n; i < size(); ++i) d[i].~Vemo3DPolygonVertex();
        set_size(n);
    }
    void release() {
        destroy_from(0);
        if (on_heap()) ::operator delete(heap_block());
        header_ &= ~heap_bit;
    }
    void grow_to(size_t n) {
        if (n > max_count) throw std::length_error("Vemo3DVertexList");
        if (n <= inline_capacity) n = inline_capacity + 1;
        auto* bigger = static_cast<Vemo3DPolygonVertex*>(::operator new(n * sizeof(Vemo3DPolygonVertex)));
        Vemo3DPolygonVertex* const old = data();
        for (size_t i = 0; i < size(); ++i) {
            new (bigger + i) Vemo3DPolygonVertex(std::move(old[i]));
            old[i].~Vemo3DPolygonVertex();
        }
        if (on_heap()) ::operator delete(old);
        set_heap(bigger, uint32_t(n));
    }
    // Takes other's vertices (its heap block, or its inline ones one by one); other is left empty.
    void take(Vemo3DVertexList& other) noexcept {
        if (other.on_heap()) {
            std::memcpy(room_, other.room_, sizeof(Vemo3DPolygonVertex*) + sizeof(uint32_t));
            header_ = other.header_;
            other.header_ = 0;
            return;
        }
        header_ = 0;
        Vemo3DPolygonVertex* const mine = inline_vertices();
        Vemo3DPolygonVertex* const theirs = other.inline_vertices();
        for (size_t i = 0; i < other.size(); ++i) new (mine + i) Vemo3DPolygonVertex(std::move(theirs[i]));
        header_ = other.header_;
        other.destroy_from(0);
    }

    static constexpr size_t max_count = 0x7FFFFFFF;
    static constexpr uint32_t heap_bit = 0x80000000;
    bool on_heap() const { return (header_ & heap_bit) != 0; }
    void set_size(size_t n) { header_ = (header_ & heap_bit) | uint32_t(n); }
    // The vertex count, with heap_bit set while the vertices live on the heap.
    uint32_t header_ = 0;
    alignas(Vemo3DPolygonVertex) unsigned char room_[inline_capacity * sizeof(Vemo3DPolygonVertex)];
};
static_assert(sizeof(Vemo3DVertexList) == 4 + Vemo3DVertexList::inline_capacity * sizeof(Vemo3DPolygonVertex));
