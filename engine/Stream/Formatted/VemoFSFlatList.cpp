#include "Stream/Formatted/VemoFSFlatList.h"

#include <algorithm>

bool VemoFSFlatList::less(const Entry& a, const Entry& b) {
    return vemo_fs_placed_before(a.offset, a.chunk, b.offset, b.chunk);
}

void VemoFSFlatList::clear() {
    unplaced.clear();
    runs.clear();
    firsts.clear();
    count = 0;
}

size_t VemoFSFlatList::run_of(const Entry& e) const {
    const auto after = std::upper_bound(firsts.begin(), firsts.end(), e, less);
    return after == firsts.begin() ? 0 : size_t(after - firsts.begin()) - 1;
}

void VemoFSFlatList::insert(VemoFSChunk* chunk) {
    if (chunk->offset == 0) {
        unplaced.insert(chunk);
        return;
    }
    const Entry e{chunk->offset, chunk->size, chunk};
    // Chunks placed at the end of the file, the common case, go behind the last entry.
    if (runs.empty() || less(runs.back().back(), e)) {
        // A run filled this way keeps a quarter of its room, so that chunks placed in between
        // later (a compaction moves chunks down into the gaps) seldom split it.
        if (runs.empty() || runs.back().size() >= run_capacity / 4 * 3) {
            runs.emplace_back();
            runs.back().reserve(run_capacity);
            firsts.push_back(e);
        }
        runs.back().push_back(e);
        ++count;
        return;
    }
    const size_t r = run_of(e);
    std::vector<Entry>& run = runs[r];
    const auto place = std::lower_bound(run.begin(), run.end(), e, less);
    if (place != run.end() && place->chunk == chunk && place->offset == e.offset) return;
    run.insert(place, e);
    firsts[r] = run.front();
    ++count;
    if (run.size() > run_capacity) {
        // The upper half becomes a run of its own behind this one.
        std::vector<Entry> upper;
        upper.reserve(run_capacity);
        upper.assign(run.begin() + std::ptrdiff_t(run.size() / 2), run.end());
        run.resize(run.size() / 2);
        firsts.insert(firsts.begin() + std::ptrdiff_t(r + 1), upper.front());
        runs.insert(runs.begin() + std::ptrdiff_t(r + 1), std::move(upper));
    }
}

void VemoFSFlatList::erase(VemoFSChunk* chunk) {
    if (chunk->offset == 0) {
        unplaced.erase(chunk);
        return;
    }
    size_t r = 0, index = 0;
    if (!locate(chunk, r, index)) return;
    std::vector<Entry>& run = runs[r];
    run.erase(run.begin() + std::ptrdiff_t(index));
    --count;
    if (run.empty()) {
        runs.erase(runs.begin() + std::ptrdiff_t(r));
        firsts.erase(firsts.begin() + std::ptrdiff_t(r));
    } else {
        firsts[r] = run.front();
    }
}

VemoFSFlatList::const_iterator VemoFSFlatList::at(size_t run, size_t index) const {
    const_iterator it;
    it.list = this;
    it.run = run;
    it.index = index;
    return it;
}

VemoFSFlatList::const_iterator VemoFSFlatList::find(VemoFSChunk* chunk) const {
    if (chunk->offset == 0) {
        const auto u = unplaced.find(chunk);
        if (u == unplaced.end()) return end();
        const_iterator it = at(0, 0);
        it.in_unplaced = true;
        it.unplaced_at = u;
        return it;
    }
    size_t r = 0, index = 0;
    return locate(chunk, r, index) ? at(r, index) : end();
}

bool VemoFSFlatList::locate(VemoFSChunk* chunk, size_t& run, size_t& index) const {
    if (runs.empty()) return false;
    const Entry e{chunk->offset, 0, chunk};
    run = run_of(e);
    const std::vector<Entry>& entries = runs[run];
    const auto place = std::lower_bound(entries.begin(), entries.end(), e, less);
    if (place == entries.end() || place->chunk != chunk || place->offset != e.offset) return false;
    index = size_t(place - entries.begin());
    return true;
}

void VemoFSFlatList::resized(VemoFSChunk* chunk) {
    if (chunk->offset == 0) return;
    // Mostly the chunk written last, at the end of the file.
    if (!runs.empty() && runs.back().back().chunk == chunk && runs.back().back().offset == chunk->offset) {
        runs.back().back().size = chunk->size;
        return;
    }
    size_t r = 0, index = 0;
    if (locate(chunk, r, index)) runs[r][index].size = chunk->size;
}

VemoFSChunk* VemoFSFlatList::last() const {
    if (!runs.empty()) return runs.back().back().chunk;
    return unplaced.empty() ? nullptr : *unplaced.rbegin();
}

VemoFSFlatList::const_iterator VemoFSFlatList::begin() const {
    if (unplaced.empty()) return at(0, 0);  // the first run, or the end when there is none
    const_iterator it = at(0, 0);
    it.in_unplaced = true;
    it.unplaced_at = unplaced.begin();
    return it;
}

VemoFSFlatList::const_iterator VemoFSFlatList::end() const { return at(runs.size(), 0); }

VemoFSFlatList::const_iterator& VemoFSFlatList::const_iterator::operator++() {
    if (in_unplaced) {
        if (++unplaced_at == list->unplaced.end()) {
            in_unplaced = false;
            unplaced_at = {};
            run = 0;
            index = 0;
        }
        return *this;
    }
    if (++index == list->runs[run].size()) {
        ++run;
        index = 0;
    }
    return *this;
}

VemoFSFlatList::const_iterator& VemoFSFlatList::const_iterator::operator--() {
    if (in_unplaced) {
        --unplaced_at;
        return *this;
    }
    if (index > 0) {
        --index;
        return *this;
    }
    if (run > 0) {
        --run;
        index = list->runs[run].size() - 1;
        return *this;
    }
    // Before the first run: the last unplaced chunk.
    in_unplaced = true;
    unplaced_at = std::prev(list->unplaced.end());
    return *this;
}
