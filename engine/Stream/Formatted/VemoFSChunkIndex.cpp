#include "Stream/Formatted/VemoFSChunkIndex.h"

#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"

void VemoFSChunkIndex::layout(VemoULong highest, size_t n) {
    // About per_bucket chunks to a bucket when they spread evenly; never narrower than 16 bytes.
    const uint64_t wanted = std::max<uint64_t>(1, n / per_bucket);
    width_bits = 4;
    while (width_bits < 32 && (uint64_t(highest) >> width_bits) + 1 > wanted) ++width_bits;
    const size_t bucket_count = size_t(uint64_t(highest) >> width_bits) + 1;
    buckets.assign(bucket_count, Slice{});
    store.clear();
    store.reserve(n + n / 2 + 4 * bucket_count);
    // Tens of megabytes for a large file: faulted in large pages where the system allows.
    VemoLnxRtgMoveMem::ask_large_pages(store.data(), store.capacity() * sizeof(Entry));
    leaves = 1;
    while (leaves < bucket_count) leaves <<= 1;
    tree.assign(2 * leaves, none);
    count = 0;
}

void VemoFSChunkIndex::close_bucket(size_t b) {
    Slice& slice = buckets[b];
    slice.room = room_for(slice.size);
    store.resize(slice.start + slice.room);
}

VemoULong VemoFSChunkIndex::smallest_in(size_t b) const {
    VemoULong smallest = none;
    const Entry* e = begin_of(buckets[b]);
    for (uint32_t i = 0; i < buckets[b].size; ++i) smallest = std::min(smallest, e[i].size);
    return smallest;
}

void VemoFSChunkIndex::rebuild_tree() {
    for (size_t b = 0; b < buckets.size(); ++b) tree[leaves + b] = smallest_in(b);
    for (size_t i = leaves - 1; i >= 1; --i) tree[i] = std::min(tree[2 * i], tree[2 * i + 1]);
}

void VemoFSChunkIndex::relayout(VemoULong highest) {
    std::vector<Entry> all;
    all.reserve(count);
    for (const Slice& slice : buckets) all.insert(all.end(), begin_of(slice), begin_of(slice) + slice.size);
    if (!all.empty()) highest = std::max(highest, all.back().offset);
    // Room for one more: the chunk about to be listed.
    assign_in_order(all.size() + 1, highest, [&all](const auto& put) {
        for (const Entry& e : all) put(e.offset, e.size, e.chunk);
    });
}

void VemoFSChunkIndex::refresh(size_t b) {
    size_t i = leaves + b;
    tree[i] = smallest_in(b);
    // A span whose smallest size stays the same leaves every span above it as it was.
    for (i >>= 1; i >= 1; i >>= 1) {
        const VemoULong v = std::min(tree[2 * i], tree[2 * i + 1]);
        if (tree[i] == v) break;
        tree[i] = v;
    }
}

void VemoFSChunkIndex::insert(VemoFSChunk* chunk) {
    if (chunk->size == 0) return;
    // Beyond the buckets, or so many chunks that the buckets grow long: laid out again.
    if (buckets.empty() || bucket_of(chunk->offset) >= buckets.size() ||
        (count + 1 > 4 * per_bucket * buckets.size() && width_bits > 4))
        relayout(chunk->offset);
    const size_t b = bucket_of(chunk->offset);
    Slice& slice = buckets[b];
    if (slice.size == slice.room) {
        // Full: the bucket moves to the end of the store with twice the room.
        const size_t start = store.size();
        const uint32_t room = 2 * slice.room + 4;
        store.resize(start + room);
        std::copy(begin_of(slice), begin_of(slice) + slice.size, store.data() + start);
        slice.start = start;
        slice.room = room;
    }
    Entry* first = begin_of(slice);
    uint32_t place = 0;
    while (place < slice.size &&
           vemo_fs_placed_before(first[place].offset, first[place].chunk, chunk->offset, chunk))
        ++place;
    std::copy_backward(first + place, first + slice.size, first + slice.size + 1);
    first[place] = Entry{chunk->offset, chunk->size, chunk};
    ++slice.size;
    ++count;
    if (chunk->size < tree[leaves + b]) refresh(b);
}

void VemoFSChunkIndex::erase(const Entry& listed) {
    if (listed.size == 0) return;
    const size_t b = bucket_of(listed.offset);
    if (b >= buckets.size()) return;
    Slice& slice = buckets[b];
    Entry* first = begin_of(slice);
    for (uint32_t i = 0; i < slice.size; ++i)
        if (first[i].chunk == listed.chunk && first[i].offset == listed.offset) {
            const VemoULong size = first[i].size;
            std::copy(first + i + 1, first + slice.size, first + i);
            --slice.size;
            --count;
            if (size == tree[leaves + b]) refresh(b);
            return;
        }
}

size_t VemoFSChunkIndex::highest_bucket(size_t first, size_t last, VemoULong max_size) const {
    // The spans that make up [first, last], taken from the leaves up: those at the right end
    // come from right to left, those at the left end from left to right and are tried after.
    // The first whose smallest size fits holds the bucket; it is found going down its right side.
    size_t left_spans[64];
    size_t lefts = 0;
    size_t found = 0;
    for (size_t l = first + leaves, r = last + leaves + 1; l < r && found == 0; l >>= 1, r >>= 1) {
        if (l & 1) left_spans[lefts++] = l++;
        if (r & 1) {
            --r;
            if (tree[r] <= max_size) found = r;
        }
    }
    while (found == 0 && lefts > 0)
        if (tree[left_spans[--lefts]] <= max_size) found = left_spans[lefts];
    if (found == 0) return npos;
    while (found < leaves) found = tree[2 * found + 1] <= max_size ? 2 * found + 1 : 2 * found;
    return found - leaves;
}

const VemoFSChunkIndex::Entry* VemoFSChunkIndex::scan(size_t b, uint64_t above, uint64_t below,
                                                      VemoULong max_size) const {
    const Entry* first = begin_of(buckets[b]);
    for (const Entry* e = first + buckets[b].size; e != first;) {
        --e;
        if (e->offset > above && e->offset < below && e->size <= max_size) return e;
    }
    return nullptr;
}

const VemoFSChunkIndex::Entry* VemoFSChunkIndex::highest_fitting(uint64_t above, uint64_t below,
                                                                 VemoULong max_size) const {
    // Offsets are 32-bit: no chunk lies above the largest one.
    constexpr uint64_t no_offset = uint64_t(VemoULong(-1));
    if (above >= no_offset || below <= above + 1 || count == 0) return nullptr;
    const uint64_t covered_end = uint64_t(buckets.size()) << width_bits;
    const uint64_t low = above + 1;
    const uint64_t high = std::min(below - 1, covered_end - 1);
    if (low > high) return nullptr;
    const size_t first = size_t(low >> width_bits);
    const size_t last = size_t(high >> width_bits);
    if (tree[leaves + last] <= max_size)
        if (const Entry* found = scan(last, above, below, max_size)) return found;
    if (last == first) return nullptr;
    if (last - first >= 2) {
        const size_t b = highest_bucket(first + 1, last - 1, max_size);
        if (b != npos) return scan(b, above, below, max_size);
    }
    return tree[leaves + first] <= max_size ? scan(first, above, below, max_size) : nullptr;
}
