// Vemo3DVertexList: the vertices of one polygon, a growable array that keeps up to four of them
// inside the polygon itself. Triangles and quads, nearly every polygon of a mesh, so cost no
// allocation of their own when a shape is read, copied or freed; longer polygons move their
// vertices to the heap. Moving a list moves its vertices: pointers into the list do not stay
// valid across a move of its polygon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <stdexcept>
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
    Vemo3DVertexList(const Vemo3DVertexList& other) {
        reserve(other.size_);
        for (const Vemo3DPolygonVertex& v : other) push_back(v);
    }
    Vemo3DVertexList(Vemo3DVertexList&& other) noexcept { take(other); }
    Vemo3DVertexList& operator=(const Vemo3DVertexList& other) {
        if (&other == this) return *this;
        clear();
        reserve(other.size_);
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
    ~Vemo3DVertexList() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }

    // Room for n vertices without a further allocation.
    void reserve(size_t n) {
        if (n > capacity_) grow_to(n);
    }
    // Appended vertices are new ones (zero indices, no extra pairs).
    void resize(size_t n) {
        if (n < size_) {
            destroy_from(n);
            return;
        }
        reserve(n);
        while (size_ < n) new (data_ + size_++) Vemo3DPolygonVertex();
    }
    void clear() { destroy_from(0); }

    template <class... Args>
    Vemo3DPolygonVertex& emplace_back(Args&&... args) {
        if (size_ == capacity_) {
            // The new vertex may be made from one of this list's own.
            Vemo3DPolygonVertex v(std::forward<Args>(args)...);
            grow_to(capacity_ * 2);
            return *new (data_ + size_++) Vemo3DPolygonVertex(std::move(v));
        }
        return *new (data_ + size_++) Vemo3DPolygonVertex(std::forward<Args>(args)...);
    }
    void push_back(const Vemo3DPolygonVertex& v) { emplace_back(v); }
    void push_back(Vemo3DPolygonVertex&& v) { emplace_back(std::move(v)); }
    void pop_back() { destroy_from(size_ - 1); }

    Vemo3DPolygonVertex* data() { return data_; }
    const Vemo3DPolygonVertex* data() const { return data_; }
    Vemo3DPolygonVertex& operator[](size_t i) { return data_[i]; }
    const Vemo3DPolygonVertex& operator[](size_t i) const { return data_[i]; }
    Vemo3DPolygonVertex& at(size_t i) {
        if (i >= size_) throw std::out_of_range("Vemo3DVertexList::at");
        return data_[i];
    }
    const Vemo3DPolygonVertex& at(size_t i) const {
        if (i >= size_) throw std::out_of_range("Vemo3DVertexList::at");
        return data_[i];
    }
    Vemo3DPolygonVertex& front() { return data_[0]; }
    const Vemo3DPolygonVertex& front() const { return data_[0]; }
    Vemo3DPolygonVertex& back() { return data_[size_ - 1]; }
    const Vemo3DPolygonVertex& back() const { return data_[size_ - 1]; }
    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }

    friend bool operator==(const Vemo3DVertexList& a, const Vemo3DVertexList& b) {
        if (a.size_ != b.size_) return false;
        for (size_t i = 0; i < a.size_; ++i)
            if (!(a.data_[i] == b.data_[i])) return false;
        return true;
    }

private:
    Vemo3DPolygonVertex* inline_vertices() { return reinterpret_cast<Vemo3DPolygonVertex*>(inline_); }
    bool on_heap() const { return capacity_ > inline_capacity; }

    void destroy_from(size_t n) {
        for (size_t i = n; i < size_; ++i) data_[i].~Vemo3DPolygonVertex();
        size_ = uint32_t(n);
    }
    void release() {
        destroy_from(0);
        if (on_heap()) ::operator delete(data_);
        data_ = inline_vertices();
        capacity_ = inline_capacity;
    }
    void grow_to(size_t n) {
        if (n > UINT32_MAX) throw std::length_error("Vemo3DVertexList");
        auto* bigger = static_cast<Vemo3DPolygonVertex*>(::operator new(n * sizeof(Vemo3DPolygonVertex)));
        for (size_t i = 0; i < size_; ++i) {
            new (bigger + i) Vemo3DPolygonVertex(std::move(data_[i]));
            data_[i].~Vemo3DPolygonVertex();
        }
        if (on_heap()) ::operator delete(data_);
        data_ = bigger;
        capacity_ = uint32_t(n);
    }
    // Takes other's vertices (its heap block, or its inline ones one by one); other is left empty.
    void take(Vemo3DVertexList& other) noexcept {
        if (other.on_heap()) {
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.data_ = other.inline_vertices();
            other.capacity_ = inline_capacity;
            other.size_ = 0;
            return;
        }
        data_ = inline_vertices();
        capacity_ = inline_capacity;
        for (size_t i = 0; i < other.size_; ++i) new (data_ + i) Vemo3DPolygonVertex(std::move(other.data_[i]));
        size_ = other.size_;
        other.destroy_from(0);
    }

    Vemo3DPolygonVertex* data_ = inline_vertices();
    uint32_t size_ = 0;
    uint32_t capacity_ = inline_capacity;
    alignas(Vemo3DPolygonVertex) unsigned char inline_[inline_capacity * sizeof(Vemo3DPolygonVertex)];
};
