// Erasing from a table probed linearly (the container's id and name indexes): entries behind the
// hole in its run move back into it when their home slot allows, so that every entry stays
// reachable from its home without markers for erased slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Stream/Formatted/VemoFSSlotArray.h"

// Empties slots[hole] and closes its run. `used(entry)` tells a slot in use; `home(entry)` gives
// the slot its probe starts from. The table's size is a power of two.
template <class Entry, class Used, class Home>
void vemo_fs_erase_probed(VemoFSSlotArray<Entry>& slots, size_t hole, Used used, Home home) {
    const size_t mask = slots.size() - 1;
    for (size_t j = (hole + 1) & mask; used(slots[j]); j = (j + 1) & mask) {
        const size_t h = home(slots[j]);
        // The entry stays when its home lies cyclically in (hole, j].
        const bool stays = hole < j ? (h > hole && h <= j) : (h > hole || h <= j);
        if (stays) continue;
        slots[hole] = slots[j];
        hole = j;
    }
    slots[hole] = Entry{};
}

// After a table doubled in place (its entries in the lower half, the upper half empty), puts every
// entry where probing from its home in the doubled table finds it, without a second table: each
// entry in turn is placed at the first slot from its home not yet taken in the doubled table, and
// an entry not yet moved that sits there is taken out to be placed next. `home(entry)` gives the
// home slot in the doubled table.
template <class Entry, class Used, class Home>
void vemo_fs_rehash_doubled(VemoFSSlotArray<Entry>& slots, Used used, Home home) {
    const size_t n = slots.size(), mask = n - 1;
    std::vector<uint64_t> taken((n + 63) / 64);
    auto is_taken = [&taken](size_t i) { return (taken[i >> 6] >> (i & 63)) & 1; };
    for (size_t j = 0; j < n / 2; ++j) {
        if (is_taken(j) || !used(slots[j])) continue;
        Entry moving = slots[j];
        slots[j] = Entry{};
        for (;;) {
            size_t i = home(moving);
            while (is_taken(i)) i = (i + 1) & mask;
            taken[i >> 6] |= uint64_t(1) << (i & 63);
            if (!used(slots[i])) {
                slots[i] = moving;
                break;
            }
            std::swap(moving, slots[i]);
        }
    }
}
