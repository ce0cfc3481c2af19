#include "Stream/Formatted/VemoFSIdIndex.h"

#include <stdexcept>

size_t VemoFSIdIndex::slot_of(VemoLong id) const {
    const size_t mask = slots.size() - 1;
    for (size_t i = home_of(id);; i = (i + 1) & mask) {
        const Entry& e = slots[i];
        if (!e.used || e.id == id) return i;
    }
}

VemoFSChunkIterator* VemoFSIdIndex::find(VemoLong id) {
    if (count == 0) return nullptr;
    Entry& e = slots[slot_of(id)];
    return e.used ? &e.place : nullptr;
}

VemoFSChunkIterator& VemoFSIdIndex::at(VemoLong id) {
    VemoFSChunkIterator* place = find(id);
    if (!place) throw std::out_of_range("no chunk with this id");
    return *place;
}

void VemoFSIdIndex::insert_or_assign(VemoLong id, VemoFSChunkIterator place) {
    // At most half full: ids in a row land in neighbouring homes, so runs stay short only when
    // there is room between them.
    if ((count + 1) * 2 > slots.size()) grow();
    Entry& e = slots[slot_of(id)];
    if (!e.used) ++count;
    e = Entry{place, id, true};
}

void VemoFSIdIndex::erase(VemoLong id) {
    if (count == 0) return;
    const size_t mask = slots.size() - 1;
    size_t hole = slot_of(id);
    if (!slots[hole].used) return;
    // Entries behind the hole in its run move back into it when their home allows, so that every
    // entry stays reachable from its home without markers for erased slots.
    for (size_t j = (hole + 1) & mask; slots[j].used; j = (j + 1) & mask) {
        const size_t home = home_of(slots[j].id);
        // The entry stays when its home lies cyclically in (hole, j].
        const bool stays = hole < j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (stays) continue;
        slots[hole] = slots[j];
        hole = j;
    }
    slots[hole] = Entry{};
    --count;
}

void VemoFSIdIndex::grow() {
    std::vector<Entry> old(slots.empty() ? 16 : slots.size() * 2);
    old.swap(slots);
    shift = 32;
    for (size_t n = slots.size(); n > 1; n >>= 1) --shift;
    const size_t mask = slots.size() - 1;
    for (const Entry& e : old) {
        if (!e.used) continue;
        size_t i = home_of(e.id);
        while (slots[i].used) i = (i + 1) & mask;
        slots[i] = e;
    }
}
