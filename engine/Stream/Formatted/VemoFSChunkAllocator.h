// VemoFSChunkAllocator: the allocator of a chunk list. Its single records (the list's nodes) come
// from slabs the list's allocator and all its copies share (made at the first record), so a list
// of a million chunks makes a few dozen allocations instead of a million; anything else comes
// from the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "Stream/Formatted/VemoFSChunkSlabs.h"

template <class T>
class VemoFSChunkAllocator {
public:
    using value_type = T;
    // The slabs go with the records when a list is moved or swapped; a copied list makes its own.
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using is_always_equal = std::false_type;

    VemoFSChunkAllocator() noexcept = default;
    template <class U>
    VemoFSChunkAllocator(const VemoFSChunkAllocator<U>& other) noexcept : slabs(other.slabs) {}

    VemoFSChunkAllocator select_on_container_copy_construction() const { return VemoFSChunkAllocator(); }

    T* allocate(size_t n) {
        if (n == 1 && from_slabs) {
            if (!slabs) slabs = std::make_shared<VemoFSChunkSlabs>(sizeof(T));
            if (slabs->record_size() == sizeof(T)) return static_cast<T*>(slabs->take());
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) {
        if (n == 1 && from_slabs && slabs && slabs->record_size() == sizeof(T))
            slabs->give_back(p);
        else
            std::allocator<T>().deallocate(p, n);
    }

    template <class U>
    bool operator==(const VemoFSChunkAllocator<U>& other) const noexcept {
        return slabs == other.slabs;
    }

private:
    // Slab records lie at multiples of their size from a start the heap aligns.
    static constexpr bool from_slabs = alignof(T) <= alignof(std::max_align_t);

    template <class U>
    friend class VemoFSChunkAllocator;
    std::shared_ptr<VemoFSChunkSlabs> slabs;
};
