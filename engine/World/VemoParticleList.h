// VemoParticleList: an emitter's live particles in allocation order, linked through the records
// themselves, so that appending and removing a particle neither allocates nor frees. It iterates
// like a list of particle pointers. A particle is in at most one such list; one that is in none
// has both links null and is not the list's first.
#pragma once

#include <cstddef>
#include <iterator>

#include "World/VemoAbstractParticle.h"

class VemoParticleList {
public:
    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = VemoAbstractParticle*;
        using difference_type = std::ptrdiff_t;
        using pointer = VemoAbstractParticle* const*;
        using reference = VemoAbstractParticle*;

        const_iterator() = default;
        VemoAbstractParticle* operator*() const { return at_; }
        const_iterator& operator++() {
            at_ = at_->live_next;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        const_iterator& operator--() {
            at_ = at_ ? at_->live_prev : list_->last_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator was = *this;
            --*this;
            return was;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        friend class VemoParticleList;
        const_iterator(const VemoParticleList* list, VemoAbstractParticle* at) : list_(list), at_(at) {}
        const VemoParticleList* list_ = nullptr;
        VemoAbstractParticle* at_ = nullptr;
    };
    using iterator = const_iterator;

    VemoParticleList() = default;
    // The links live in the records: a copy would share them.
    VemoParticleList(const VemoParticleList&) = delete;
    VemoParticleList& operator=(const VemoParticleList&) = delete;

    const_iterator begin() const { return {this, first_}; }
    const_iterator end() const { return {this, nullptr}; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    VemoAbstractParticle* front() const { return first_; }
    VemoAbstractParticle* back() const { return last_; }

    bool holds(const VemoAbstractParticle* p) const { return p->live_prev || p == first_; }

    void push_back(VemoAbstractParticle* p) {
        p->live_prev = last_;
        p->live_next = nullptr;
        (last_ ? last_->live_next : first_) = p;
        last_ = p;
        ++count_;
    }
    // p must be in this list.
    void erase(VemoAbstractParticle* p) {
        (p->live_prev ? p->live_prev->live_next : first_) = p->live_next;
        (p->live_next ? p->live_next->live_prev : last_) = p->live_prev;
        p->live_prev = p->live_next = nullptr;
        --count_;
    }
    // Forgets every particle without touching the records (they may be gone already).
    void clear() {
        first_ = last_ = nullptr;
        count_ = 0;
    }

private:
    VemoAbstractParticle* first_ = nullptr;
    VemoAbstractParticle* last_ = nullptr;
    size_t count_ = 0;
};
