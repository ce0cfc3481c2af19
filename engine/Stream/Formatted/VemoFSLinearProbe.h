// Erasing from a table probed linearly (the container's id and name indexes): entries behind the
// hole in its run move back into it when their home slot allows, so that every entry stays
// reachable from its home without markers for erased slots.
#pragma once

#include <cstddef>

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
