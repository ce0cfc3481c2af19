/*
 * Keeps ids that fall within the dense array there and every other id in the linearly probed
 * table; find and erase check the array first for the ids it covers. insert_or_assign may grow the
 * array, and grow_dense then moves the table's ids it newly covers. The table is kept at most half
 * full, so a probe always meets an empty slot.
 */
#include "Stream/Formatted/VemoFSIdIndex.h"

#include <algorithm>
#include <stdexcept>

#include "Stream/Formatted/VemoFSLinearProbe.h"

size_t VemoFSIdIndex::slot_of(VemoLong id) const {
    const size_t mask = slots.size() - 1;
    // The loop ends only because an empty slot exists; callers rule out an empty table first.
    for (size_t i = home_of(id);; i = (i + 1) & mask) {
        const Entry& e = slots[i];
        if (!e.used || e.id == id) return i;
    }
}

VemoFSChunkIterator* VemoFSIdIndex::find(VemoLong id) {
    if (in_dense(id)) {
        VemoFSChunkIterator& place = dense()[id];
        return leads_somewhere(place) ? &place : nullptr;
    }
    // A table with no ids may have no slots at all, leaving slot_of nothing to probe.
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
    if (!in_dense(id) && id >= 0) {
        // The next id past the array doubles it, as long as at least half of it is in use.
        const size_t doubled = std::max<size_t>(64, dense_slots.size() * 2);
        // With 64 entries and 32 in use, id 100 grows the array to 128; with no array, any id
        // below 64 makes one of 64.
        if (size_t(id) < doubled && dense_count * 2 >= dense_slots.size() && leads_somewhere(place))
            grow_dense(doubled);
    }
    if (in_dense(id) && leads_somewhere(place)) {
        VemoFSChunkIterator& slot = dense()[id];
        if (!leads_somewhere(slot)) ++dense_count;
        slot = place;
        return;
    }
    // At most half full: ids in a row land in neighbouring homes, so runs stay short only when
    // there is room between them.
    if ((count + 1) * 2 > slots.size()) grow();
    Entry& e = slots[slot_of(id)];
    if (!e.used) ++count;
    e = Entry{place, id, true};
}

void VemoFSIdIndex::erase(VemoLong id) {
    if (in_dense(id)) {
        VemoFSChunkIterator& slot = dense()[id];
        if (leads_somewhere(slot)) {
            slot = VemoFSChunkIterator();
            --dense_count;
        }
        return;
    }
    if (count == 0) return;
    const size_t hole = slot_of(id);
    if (slots[hole].used) erase_slot(hole);
}

void VemoFSIdIndex::erase_slot(size_t hole) {
    vemo_fs_erase_probed(
        slots, hole, [](const Entry& e) { return e.used; }, [this](const Entry& e) { return home_of(e.id); });
    --count;
}

void VemoFSIdIndex::grow() {
    slots.grow(slots.empty() ? 16 : slots.size() * 2);
    // For 16 slots the loop steps four times, leaving shift 28, so home_of keeps the product's top
    // four bits.
    shift = 32;
    for (size_t n = slots.size(); n > 1; n >>= 1) --shift;
    vemo_fs_rehash_doubled(
        slots, [](const Entry& e) { return e.used; }, [this](const Entry& e) { return home_of(e.id); });
}

void VemoFSIdIndex::grow_dense(size_t n) {
    const size_t old_size = dense_slots.size();
    dense_slots.grow(n);  // the entries it gains are zero: ids not in use
    if (count == 0) return;
    // The walk stops once the table is empty, and erase_slot closes each run so the ids left stay
    // reachable.
    for (size_t id = old_size; id < n && count > 0; ++id) {
        const size_t i = slot_of(VemoLong(id));
        if (!slots[i].used) continue;
        dense()[id] = slots[i].place;
        ++dense_count;
        erase_slot(i);
    }
}
