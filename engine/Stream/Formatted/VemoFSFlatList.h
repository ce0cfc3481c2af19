// VemoFSFlatList: every chunk of a container ordered by offset, the address breaking ties: the
// unplaced chunks (all at offset 0) first, then the placed ones in file order. Each of the two
// groups is kept as (offset, chunk) entries in sorted runs of at most run_capacity entries, found
// through the first entry of each run: a chunk appended behind the last one goes to the end of
// the last run, and one listed in between moves at most a kilobyte of its run, where a node tree
// would allocate a node for each chunk and walk a cache miss for each level. New unplaced chunks
// (by address, so mostly in between) wait in a plain list until the unplaced group is next looked
// at, and then go into their runs in order, at once: a container that makes thousands of chunks
// before it writes any sorts them once instead of searching the runs for each.
// A chunk is listed at its offset as it is when inserted, and must be erased before that changes.
// Each entry also keeps the chunk's size, as it is when inserted or last told of a change, so
// that a pass over every placed chunk (compaction, a header save) reads no chunk record.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "Core/VemoTypes.h"
#include "Stream/Formatted/VemoFSChunk.h"

class VemoFSFlatList {
public:
    struct Entry {
        VemoULong offset;
        VemoULong size;
        VemoFSChunk* chunk;
    };
    // Runs split in two halves when they would grow beyond this.
    static constexpr size_t run_capacity = 64;

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = VemoFSChunk*;
        using difference_type = std::ptrdiff_t;
        using pointer = VemoFSChunk* const*;
        using reference = VemoFSChunk* const&;

        const_iterator() = default;
        reference operator*() const { return list->group(in_unplaced).runs[run][index].chunk; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++();
        const_iterator& operator--();
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        const_iterator operator--(int) {
            const_iterator old = *this;
            --*this;
            return old;
        }
        bool operator==(const const_iterator& o) const {
            return in_unplaced == o.in_unplaced && run == o.run && index == o.index;
        }

    private:
        friend class VemoFSFlatList;
        const VemoFSFlatList* list = nullptr;
        bool in_unplaced = false;
        size_t run = 0;  // past the last placed run: the end
        size_t index = 0;
    };
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    const_iterator begin() const;
    const_iterator end() const;
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    bool empty() const { return size() == 0; }
    size_t size() const {
        settle();
        return placed.count + unplaced.count;
    }
    void clear();

    // Lists the chunk at its current offset; a chunk already listed there stays listed once.
    void insert(VemoFSChunk* chunk);
    // Unlists the chunk, looked for at its current offset; nothing happens when it is not there.
    void erase(VemoFSChunk* chunk);
    const_iterator find(VemoFSChunk* chunk) const;
    // Takes the chunk's size anew after it changed; nothing happens when it is not placed.
    void resized(VemoFSChunk* chunk);
    // Calls f(entry) for every placed chunk, in order.
    template <class F>
    void for_each_placed(const F& f) const {
        for (const auto& run : placed.runs)
            for (const Entry& e : run) f(e);
    }
    // Calls f(chunk) for every unplaced chunk (all at offset 0), by address.
    template <class F>
    void for_each_unplaced(const F& f) const {
        settle();
        for (const auto& run : unplaced.runs)
            for (const Entry& e : run) f(e.chunk);
    }
    // The last chunk in the order, or nullptr.
    VemoFSChunk* last() const;

private:
    // Places in the order: offset, then address.
    static bool less(const Entry& a, const Entry& b);

    // One group of chunks in sorted runs.
    struct Runs {
        std::vector<std::vector<Entry>> runs;
        std::vector<Entry> firsts;  // the first entry of each run, for the search among runs
        size_t count = 0;           // entries in the runs

        void clear();
        // Lists the entry; one listed already stays listed once.
        void insert(const Entry& e);
        // Unlists the entry found by locate.
        void erase_at(size_t run, size_t index);
        // The run that holds, or would hold, the entry: the last whose first entry is not after it.
        size_t run_of(const Entry& e) const;
        // Where the chunk is listed at the offset; false when it is not.
        bool locate(VemoFSChunk* chunk, VemoULong offset, size_t& run, size_t& index) const;
    };

    const Runs& group(bool of_unplaced) const { return of_unplaced ? unplaced : placed; }
    const_iterator at(bool in_unplaced, size_t run, size_t index) const;
    // Puts the waiting unplaced chunks into their runs; every look at the unplaced group, and at
    // the counts, comes after it.
    void settle() const {
        if (!waiting.empty()) settle_waiting();
    }
    void settle_waiting() const;

    // The unplaced group changes on a look at it: it and the waiting chunks are kept up to date
    // lazily.
    mutable Runs unplaced;  // offset 0, by address
    mutable std::vector<Entry> waiting;  // unplaced, in the order listed, possibly twice
    Runs placed;
};
