#include "Stream/Formatted/VemoFSIdIndex.h"

#include <stdexcept>

#include "Stream/Formatted/VemoFSLinearProbe.h"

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
    const size_t hole = slot_of(id);
    if (!slots[hole].used) return;
    vemo_fs_erase_probed(
        slots, hole, [](const Entry& e) { return e.used; }, [this](const Entry& e) { return home_of(e.id); });
    --count;
}

void VemoFSIdIndex::grow() {
    std::vector<Entry> old = vemo_fs_fresh_table<Entry>(slots.empty() ? 16 : slots.size() * 2);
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
