/*
 * Finds points by exact position through an open-addressed hash table with linear probing that is
 * kept at most half full. find_or_add first enters the points appended since the last call, then
 * looks up the given point and appends it only when no equal point is there, so the table stays in
 * step with the list.
 */
#include "Graphics/3D/Vemo3DPointIndex.h"

#include <algorithm>

#include "Core/VemoError.h"
#include "Graphics/3D/VemoPositionHash.h"

namespace {

uint32_t position_hash(const Vemo3DPoint& p) { return uint32_t(vrf_position_hash(p.x, p.y, p.z)); }

bool same_position(const Vemo3DPoint& a, const Vemo3DPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A point with a NaN equals no point, not even itself.
bool comparable(const Vemo3DPoint& p) { return p.x == p.x && p.y == p.y && p.z == p.z; }

}  // namespace

VemoULong Vemo3DPointIndex::find_or_add(std::vector<Vemo3DPoint>& points, const Vemo3DPoint& p) {
    if (synced_ > points.size()) clear();  // the list was cut behind the table's back
    VemoULong found = 0;
    // Each point is entered with its own index; a duplicate is found instead of entered, so the
    // table keeps the first of any equal points.
    for (; synced_ < points.size(); ++synced_) find_or_enter(points, points[synced_], VemoULong(synced_), found);
    // A stored index carries one added and must fit in 32 bits, so the new index may be at most
    // UINT32_MAX - 1.
    if (points.size() >= UINT32_MAX) VEMO_RAISE(vrx_Err_OutOfMemory);
    if (find_or_enter(points, p, VemoULong(points.size()), found)) return found;
    points.push_back(p);
    synced_ = points.size();
    return found;
}

void Vemo3DPointIndex::clear() {
    slots_.clear();
    used_ = 0;
    synced_ = 0;
}

bool Vemo3DPointIndex::find_or_enter(const std::vector<Vemo3DPoint>& points, const Vemo3DPoint& p,
                                     VemoULong new_index, VemoULong& found) {
    found = new_index;
    if (!comparable(p)) return false;
    // The first call grows an empty table to 64 slots; entering a 33rd point into 64 slots doubles
    // them to 128.
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    const uint64_t hash = position_hash(p);
    size_t at = size_t(hash) & mask;
    while (const uint64_t entry = slots_[at]) {
        if ((entry >> 32) == hash && same_position(points[uint32_t(entry) - 1], p)) {
            found = uint32_t(entry) - 1;
            return true;
        }
        at = (at + 1) & mask;
    }
    // For example, index 5 with hash 0xABCD1234 is stored as 0xABCD123400000006.
    slots_[at] = (hash << 32) | (uint64_t(new_index) + 1);
    ++used_;
    return false;
}

void Vemo3DPointIndex::grow() {
    // Twice the room, every entry moved to its slot in the larger table by the hash it keeps.
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), 0);
    const size_t mask = slots_.size() - 1;
    for (uint64_t entry : old) {
        if (!entry) continue;
        size_t at = size_t(entry >> 32) & mask;
        while (slots_[at]) at = (at + 1) & mask;
        slots_[at] = entry;
    }
}
