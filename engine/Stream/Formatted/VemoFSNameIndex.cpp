#include "Stream/Formatted/VemoFSNameIndex.h"

#include <functional>
#include <string_view>
#include <utility>

#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"
#include "Stream/Formatted/VemoFSLinearProbe.h"

uint32_t VemoFSNameIndex::hash_of(const std::string& name) {
    if (name.empty()) return 0;
    // The name but its last character picks where a group of names starts; the last
    // character's low four bits pick the slot in it, four slots apart. Names numbered in a row
    // ("record 120" to "record 129") so lie on neighbouring cache lines, one to a line of the
    // 16-byte entries, and adding or finding them one after another walks forward through memory;
    // the three free slots between two of them take the names of other groups that land there, so
    // that a probe for a name not yet added stops after a slot or two instead of running on to
    // the end of a block of ten names in a row.
    const uint64_t h = std::hash<std::string_view>()(std::string_view(name.data(), name.size() - 1));
    return uint32_t(h ^ (h >> 32)) + group_stride * (uint8_t(name.back()) & ((1u << group_bits) - 1));
}

// The slot holding the name, or the empty slot where it would go.
size_t VemoFSNameIndex::slot_of(const std::string& name, uint32_t hash) const {
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Entry& e = slots[i];
        if (!e.chunk || (e.hash == hash && e.chunk->name == name)) return i;
    }
}

VemoFSNameIndex::Entry* VemoFSNameIndex::find(const std::string& name) {
    if (count == 0) return nullptr;
    Entry& e = slots[slot_of(name, hash_of(name))];
    return e.chunk ? &e : nullptr;
}

const VemoFSNameIndex::Entry* VemoFSNameIndex::find(const std::string& name) const {
    return const_cast<VemoFSNameIndex*>(this)->find(name);
}

VemoFSNameIndex::Entry& VemoFSNameIndex::find_or_add(VemoFSChunk* chunk) {
    // At most half full: names of a group fill runs of neighbouring slots, and a probe for a new
    // name goes on to the end of its run, so runs stay short only when there is room between them.
    if ((count + 1) * 2 > slots.size()) grow();
    const uint32_t hash = hash_of(chunk->name);
    Entry& e = slots[slot_of(chunk->name, hash)];
    if (!e.chunk) {
        e = Entry{chunk, hash, 0};
        ++count;
    }
    return e;
}

VemoFSNameIndex::Place VemoFSNameIndex::find_or_reserve(const std::string& name) {
    if ((count + 1) * 2 > slots.size()) grow();
    const uint32_t hash = hash_of(name);
    return Place{&slots[slot_of(name, hash)], hash};
}

VemoFSNameIndex::Entry& VemoFSNameIndex::take(const Place& place, VemoFSChunk* chunk) {
    *place.entry = Entry{chunk, place.hash, 0};
    ++count;
    return *place.entry;
}

void VemoFSNameIndex::erase(Entry* entry) {
    const size_t mask = slots.size() - 1;
    vemo_fs_erase_probed(
        slots, size_t(entry - slots.data()), [](const Entry& e) { return e.chunk != nullptr; },
        [mask](const Entry& e) { return e.hash & mask; });
    --count;
}

void VemoFSNameIndex::grow() {
    if (slots.empty()) {
        slots = VemoFSSlotArray<Entry>(16);
        return;
    }
    if (slots.size() * sizeof(Entry) < VemoLnxRtgMoveMem::large_page) {
        // A table on the heap is copied into a new one anyway: each name goes straight to its
        // place there, in the order of the old table, which leaves every run unbroken.
        VemoFSSlotArray<Entry> doubled(slots.size() * 2);
        const size_t mask = doubled.size() - 1;
        for (const Entry& e : slots) {
            if (!e.chunk) continue;
            size_t i = e.hash & mask;
            while (doubled[i].chunk) i = (i + 1) & mask;
            doubled[i] = e;
        }
        slots = std::move(doubled);
        return;
    }
    slots.grow(slots.size() * 2);
    const size_t mask = slots.size() - 1;
    vemo_fs_rehash_doubled(
        slots, [](const Entry& e) { return e.chunk != nullptr; }, [mask](const Entry& e) { return e.hash & mask; });
}
