// VemoFSSlotArray: the slots of a table probed linearly (the container's id and name indexes), a
// number of entries that start out all zero bytes (the empty entry). Small tables come from the
// heap; from a large page on, a table is a mapping of its own in large pages, whose pages the
// system hands out zero, so a table of millions of entries is neither faulted in four kilobytes
// at a time nor cleared twice, and it grows in place without its old pages being copied.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"

template <class Entry>
class VemoFSSlotArray {
    // Entries are made and copied as bytes: all zero is the empty entry.
    static_assert(std::is_trivially_copyable_v<Entry> && std::is_trivially_destructible_v<Entry>);

public:
    VemoFSSlotArray() = default;
    // n empty entries.
    explicit VemoFSSlotArray(size_t n) : count(n) {
        if (n == 0) return;
        const size_t bytes = n * sizeof(Entry);
        if (bytes >= VemoLnxRtgMoveMem::large_page) {
            slots = static_cast<Entry*>(VemoLnxRtgMoveMem::map_large(bytes));
            mapped = slots != nullptr;
        }
        if (!slots) slots = static_cast<Entry*>(std::calloc(n, sizeof(Entry)));
        if (!slots) throw std::bad_alloc();
    }
    VemoFSSlotArray(VemoFSSlotArray&& other) noexcept { swap(other); }
    VemoFSSlotArray& operator=(VemoFSSlotArray&& other) noexcept {
        VemoFSSlotArray(std::move(other)).swap(*this);
        return *this;
    }
    VemoFSSlotArray(const VemoFSSlotArray&) = delete;
    VemoFSSlotArray& operator=(const VemoFSSlotArray&) = delete;
    ~VemoFSSlotArray() {
        if (mapped)
            VemoLnxRtgMoveMem::unmap_large(slots, count * sizeof(Entry));
        else
            std::free(slots);
    }

    // Grows to n entries (n at least the size): those there keep their places, the new ones are
    // empty. A large table grows in place, its pages moved rather than copied; a small one is
    // copied into a fresh table, whose entries come empty.
    void grow(size_t n) {
        if (n <= count) return;
        const size_t bytes = n * sizeof(Entry);
        if (mapped) {
            if (void* p = VemoLnxRtgMoveMem::grow_large(slots, count * sizeof(Entry), bytes)) {
                slots = static_cast<Entry*>(p);
                count = n;
                return;
            }
        }
        VemoFSSlotArray grown(n);
        if (count > 0) std::memcpy(static_cast<void*>(grown.slots), slots, count * sizeof(Entry));
        swap(grown);
    }

    void swap(VemoFSSlotArray& other) noexcept {
        std::swap(slots, other.slots);
        std::swap(count, other.count);
        std::swap(mapped, other.mapped);
    }

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    Entry* data() { return slots; }
    const Entry* data() const { return slots; }
    Entry& operator[](size_t i) { return slots[i]; }
    const Entry& operator[](size_t i) const { return slots[i]; }
    Entry* begin() { return slots; }
    Entry* end() { return slots + count; }
    const Entry* begin() const { return slots; }
    const Entry* end() const { return slots + count; }

private:
    Entry* slots = nullptr;
    size_t count = 0;
    bool mapped = false;  // a mapping of its own rather than a heap block
};
