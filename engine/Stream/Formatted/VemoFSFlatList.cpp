#include "Stream/Formatted/VemoFSFlatList.h"

#include <algorithm>
#include <functional>

bool VemoFSFlatList::less(const Entry& a, const Entry& b) {
    return vemo_fs_placed_before(a.offset, a.chunk, b.offset, b.chunk);
}

namespace {

using Entry = VemoFSFlatList::Entry;

// less without branches: the searches below meet it at unpredictable places (new chunks are
// unplaced at the addresses the heap gives), where a mispredicted branch per step costs more
// than the step.
bool before(const Entry& a, const Entry& b) {
    const std::less<const VemoFSChunk*> by_address;
    return (a.offset < b.offset) | ((a.offset == b.offset) & by_address(a.chunk, b.chunk));
}

// The first of the n entries from first for which at_or_after(entry) holds, where it holds for
// a tail of them: halving the range with a select instead of a branch.
template <class Pred>
size_t first_where(const Entry* first, size_t n, Pred at_or_after) {
    if (n == 0) return 0;
    const Entry* base = first;
    while (n > 1) {
        const size_t half = n / 2;
        base = at_or_after(base[half]) ? base : base + half;
        n -= half;
    }
    return size_t(base - first) + (at_or_after(*base) ? 0 : 1);
}

}  // namespace

void VemoFSFlatList::clear() {
    unplaced.clear();
    waiting.clear();
    placed.clear();
}

void VemoFSFlatList::settle_waiting() const {
    std::sort(waiting.begin(), waiting.end(), before);
    // In order, each goes behind the one before it, or is found listed already.
    for (const Entry& e : waiting) unplaced.insert(e);
    waiting.clear();
}

void VemoFSFlatList::Runs::clear() {
    runs.clear();
    firsts.clear();
    count = 0;
}

size_t VemoFSFlatList::Runs::run_of(const Entry& e) const {
    // The first run whose first entry comes after e, less one.
    const size_t after = first_where(firsts.data(), firsts.size(), [&e](const Entry& f) { return before(e, f); });
    return after == 0 ? 0 : after - 1;
}

void VemoFSFlatList::Runs::insert(const Entry& e) {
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
    const auto place = run.begin() + std::ptrdiff_t(first_where(run.data(), run.size(), [&e](const Entry& x) {
                           return !before(x, e);
                       }));
    if (place != run.end() && place->chunk == e.chunk && place->offset == e.offset) return;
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

void VemoFSFlatList::Runs::erase_at(size_t r, size_t index) {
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

bool VemoFSFlatList::Runs::locate(VemoFSChunk* chunk, VemoULong offset, size_t& run, size_t& index) const {
    if (runs.empty()) return false;
    const Entry e{offset, 0, chunk};
    run = run_of(e);
    const std::vector<Entry>& entries = runs[run];
    const auto place = entries.begin() + std::ptrdiff_t(first_where(entries.data(), entries.size(), [&e](const Entry& x) {
                           return !before(x, e);
                       }));
    if (place == entries.end() || place->chunk != chunk || place->offset != e.offset) return false;
    index = size_t(place - entries.begin());
    return true;
}

void VemoFSFlatList::insert(VemoFSChunk* chunk) {
    if (chunk->offset == 0)
        waiting.push_back(Entry{0, chunk->size, chunk});
    else
        placed.insert(Entry{chunk->offset, chunk->size, chunk});
}

void VemoFSFlatList::erase(VemoFSChunk* chunk) {
    if (chunk->offset == 0) settle();
    Runs& runs = chunk->offset == 0 ? unplaced : placed;
    size_t r = 0, index = 0;
    if (runs.locate(chunk, chunk->offset, r, index)) runs.erase_at(r, index);
}

VemoFSFlatList::const_iterator VemoFSFlatList::at(bool in_unplaced, size_t run, size_t index) const {
    const_iterator it;
    it.list = this;
    it.in_unplaced = in_unplaced;
    it.run = run;
    it.index = index;
    return it;
}

VemoFSFlatList::const_iterator VemoFSFlatList::find(VemoFSChunk* chunk) const {
    settle();
    const bool in_unplaced = chunk->offset == 0;
    size_t r = 0, index = 0;
    return group(in_unplaced).locate(chunk, chunk->offset, r, index) ? at(in_unplaced, r, index) : end();
}

void VemoFSFlatList::resized(VemoFSChunk* chunk) {
    if (chunk->offset == 0) return;
    // Mostly the chunk written last, at the end of the file.
    auto& runs = placed.runs;
    if (!runs.empty() && runs.back().back().chunk == chunk && runs.back().back().offset == chunk->offset) {
        runs.back().back().size = chunk->size;
        return;
    }
    size_t r = 0, index = 0;
    if (placed.locate(chunk, chunk->offset, r, index)) runs[r][index].size = chunk->size;
}

VemoFSChunk* VemoFSFlatList::last() const {
    if (!placed.runs.empty()) return placed.runs.back().back().chunk;
    settle();
    return unplaced.runs.empty() ? nullptr : unplaced.runs.back().back().chunk;
}

VemoFSFlatList::const_iterator VemoFSFlatList::begin() const {
    settle();
    // The first unplaced chunk, else the first run, or the end when there is none.
    return at(!unplaced.runs.empty(), 0, 0);
}

VemoFSFlatList::const_iterator VemoFSFlatList::end() const {
    settle();  // a walk back from the end reaches the unplaced group
    return at(false, placed.runs.size(), 0);
}

VemoFSFlatList::const_iterator& VemoFSFlatList::const_iterator::operator++() {
    const auto& runs = list->group(in_unplaced).runs;
    if (++index == runs[run].size()) {
        ++run;
        index = 0;
        // Past the last unplaced chunk: the first placed one, or the end.
        if (in_unplaced && run == runs.size()) {
            in_unplaced = false;
            run = 0;
        }
    }
    return *this;
}

VemoFSFlatList::const_iterator& VemoFSFlatList::const_iterator::operator--() {
    if (index > 0) {
        --index;
        return *this;
    }
    if (run == 0 && !in_unplaced) {
        // Before the first placed run: the last unplaced chunk.
        in_unplaced = true;
        run = list->unplaced.runs.size();
    }
    --run;
    index = list->group(in_unplaced).runs[run].size() - 1;
    return *this;
}
