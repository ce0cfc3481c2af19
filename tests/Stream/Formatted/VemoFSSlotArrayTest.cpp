#include "Stream/Formatted/VemoFSSlotArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"

namespace {

struct Slot {
    uint64_t a;
    uint32_t b;
};

// A table small (from the heap) or large (a mapping of its own, counted as such) starts all
// zero, keeps what is written, and moves without copying its entries.
TEST(VemoFSSlotArray, StartsZeroKeepsEntriesAndMoves) {
    const size_t before = VemoLnxRtgMoveMem::mapped_bytes_in_use();
    for (const size_t n : {size_t(1), size_t(16), VemoLnxRtgMoveMem::large_page / sizeof(Slot) + 5}) {
        VemoFSSlotArray<Slot> slots(n);
        ASSERT_EQ(slots.size(), n);
        const bool large = n * sizeof(Slot) >= VemoLnxRtgMoveMem::large_page;
        EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use() > before, large) << n;
        for (size_t i = 0; i < n; ++i) ASSERT_TRUE(slots[i].a == 0 && slots[i].b == 0) << i;
        for (size_t i = 0; i < n; ++i) slots[i] = Slot{i * 3, uint32_t(i)};
        Slot* at = slots.data();
        VemoFSSlotArray<Slot> moved(std::move(slots));
        EXPECT_TRUE(slots.empty());
        EXPECT_EQ(moved.data(), at);
        VemoFSSlotArray<Slot> assigned;
        assigned = std::move(moved);
        ASSERT_EQ(assigned.size(), n);
        for (size_t i = 0; i < n; ++i) ASSERT_TRUE(assigned[i].a == i * 3 && assigned[i].b == i) << i;
    }
    EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before);
}

// Growing keeps every entry where it was and makes the new ones empty, from the heap to the heap,
// from the heap to a mapping, and from a mapping to a larger one (whose start stays on a large
// page); the mapped bytes counted follow.
TEST(VemoFSSlotArray, GrowingKeepsEntriesAndAddsEmptyOnes) {
    const size_t before = VemoLnxRtgMoveMem::mapped_bytes_in_use();
    const size_t per_page = VemoLnxRtgMoveMem::large_page / sizeof(Slot);
    {
        VemoFSSlotArray<Slot> slots(8);
        size_t filled = 0;
        for (const size_t n : {size_t(40), per_page / 2, per_page * 2, per_page * 5}) {
            for (size_t i = filled; i < slots.size(); ++i) slots[i] = Slot{i + 1, uint32_t(i ^ 0x5555)};
            filled = slots.size();
            slots.grow(n);
            ASSERT_EQ(slots.size(), n);
            for (size_t i = 0; i < filled; ++i) ASSERT_TRUE(slots[i].a == i + 1 && slots[i].b == uint32_t(i ^ 0x5555)) << n << " " << i;
            for (size_t i = filled; i < n; ++i) ASSERT_TRUE(slots[i].a == 0 && slots[i].b == 0) << n << " " << i;
            if (n * sizeof(Slot) >= VemoLnxRtgMoveMem::large_page) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(slots.data()) % VemoLnxRtgMoveMem::large_page, 0u);
                const size_t room = (n * sizeof(Slot) + VemoLnxRtgMoveMem::large_page - 1) /
                                    VemoLnxRtgMoveMem::large_page * VemoLnxRtgMoveMem::large_page;
                EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before + room) << n;
            }
        }
    }
    EXPECT_EQ(VemoLnxRtgMoveMem::mapped_bytes_in_use(), before);
}

}  // namespace
