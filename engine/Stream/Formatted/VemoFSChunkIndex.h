// VemoFSChunkIndex: the placed chunks of a container ordered by offset, each with its size, for
// the compaction run: it finds the highest chunk in a range of offsets that a block of a given
// size can hold, where a walk over the chunks would pass over every chunk too large to move,
// again after every move.
//
// The offsets are cut into buckets of a power-of-two width, each a short slice of one array that
// holds its chunks in order, with room to grow; a tree over the buckets (an array, the root
// first) keeps the smallest size of each span.
// A search goes down that tree to the highest bucket that holds a small enough chunk and scans
// it; a change edits one bucket and the path above it. The tree's upper levels stay in the cache
// and a bucket is one or two cache lines, where a tree of one node per chunk would walk a cache
// miss for each level of a large file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "Core/VemoTypes.h"
#include "Stream/Formatted/VemoFSChunk.h"

class VemoFSChunkIndex {
public:
    struct Entry {
        VemoULong offset;  // the offset it was listed at
        VemoULong size;
        VemoFSChunk* chunk;
    };

    // Room for n chunks.
    void reserve(size_t n) { expected = n; }
    // Chunks of size 0 are not placed and are never listed.
    void insert(VemoFSChunk* chunk);
    // Lists every chunk of the range, given in ascending order of offset then address, into an
    // empty index in one pass.
    template <class Range>
    void assign_sorted(const Range& chunks) {
        // The last chunk has the highest offset; the ones of size 0 only make the layout a little
        // roomier.
        const VemoULong highest = chunks.empty() ? 0 : (*std::prev(chunks.end()))->offset;
        assign_in_order(chunks.size(), highest, [&](const auto& put) {
            for (VemoFSChunk* chunk : chunks) put(chunk->offset, chunk->size, chunk);
        });
    }
    // The same for chunks that for_each(put) gives as put(offset, size, chunk), in that order: at
    // most n of them, none above the offset highest. The chunk records are not read.
    template <class ForEach>
    void assign_in_order(size_t n, VemoULong highest, const ForEach& for_each) {
        layout(highest, std::max(n, expected));
        // The chunks of a bucket come one after the other: each bucket is written in place in
        // one piece, then given its room to grow.
        size_t listed = 0;
        size_t open = npos;
        for_each([&](VemoULong offset, VemoULong size, VemoFSChunk* chunk) {
            if (size == 0) return;
            const size_t b = bucket_of(offset);
            if (b != open) {
                if (open != npos) close_bucket(open);
                open = b;
                buckets[b].start = store.size();
            }
            store.push_back(Entry{offset, size, chunk});
            ++buckets[b].size;
            ++listed;
        });
        if (open != npos) close_bucket(open);
        count = listed;
        rebuild_tree();
    }
    // Removes the chunk, found by its offset as it was when it was listed.
    void erase(VemoFSChunk* chunk) { erase(Entry{chunk->offset, chunk->size, chunk}); }
    // The same for the entry of a chunk as the index gave it: the chunk record is not read.
    void erase(const Entry& listed);
    // The entry of highest offset with above < offset < below whose size is at most max_size, or
    // nullptr; valid until the index changes. The chunk record is not read, so that a caller can
    // ask for it from memory and go on with the entry meanwhile.
    const Entry* highest_fitting(uint64_t above, uint64_t below, VemoULong max_size) const;
    // Asks for the memory that listing a chunk at the offset reads first, ahead of the insert.
    void prefetch(VemoULong offset) const {
        const size_t b = bucket_of(offset);
        if (b >= buckets.size()) return;
        __builtin_prefetch(&buckets[b]);
        __builtin_prefetch(&tree[leaves + b]);
    }

private:
    static constexpr VemoULong none = VemoULong(-1);
    // A bucket's chunks lie at store[start, start + size); room counts the places it may fill
    // before it moves to the end of the store with twice the room.
    struct Slice {
        size_t start = 0;
        uint32_t size = 0;
        uint32_t room = 0;
    };
    // Chunks to a bucket when they spread evenly: a bucket of them is scanned in a few cache lines.
    static constexpr size_t per_bucket = 32;

    size_t bucket_of(VemoULong offset) const { return size_t(uint64_t(offset) >> width_bits); }
    // Room for a bucket of n chunks: a little more, for the chunks that compaction moves in.
    static uint32_t room_for(size_t n) { return uint32_t(n + n / 8 + 2); }
    // Gives the bucket whose entries were just put at the end of the store its room to grow.
    void close_bucket(size_t b);
    Entry* begin_of(const Slice& s) { return store.data() + s.start; }
    const Entry* begin_of(const Slice& s) const { return store.data() + s.start; }
    // Buckets wide enough that n chunks up to the offset highest fill each with a few.
    void layout(VemoULong highest, size_t n);
    // Lays the chunks out again for a highest offset beyond the buckets.
    void relayout(VemoULong highest);
    // The smallest size in the bucket, none when it is empty.
    VemoULong smallest_in(size_t b) const;
    void rebuild_tree();
    // Recomputes the bucket's smallest size and the tree above it.
    void refresh(size_t b);
    // The highest bucket in [first, last] whose smallest size is at most max_size, or npos.
    size_t highest_bucket(size_t first, size_t last, VemoULong max_size) const;
    // The highest entry of the bucket with above < offset < below and size at most max_size.
    const Entry* scan(size_t b, uint64_t above, uint64_t below, VemoULong max_size) const;

    static constexpr size_t npos = size_t(-1);
    std::vector<Slice> buckets;
    std::vector<Entry> store;
    std::vector<VemoULong> tree;  // tree[1] the root, tree[leaves + b] bucket b's smallest size
    size_t leaves = 0;
    unsigned width_bits = 8;
    size_t count = 0;
    size_t expected = 0;
};
