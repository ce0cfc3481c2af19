#include "Stream/Formatted/VemoFSChunkSlabs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "OS/Linux/Core/VemoLnxRtgMoveMem.h"
#include "Stream/Formatted/VemoFSChunk.h"

namespace {

// Records taken and given back at random, through the heap's share and well into the slabs, never
// overlap and keep what is written in them; a slab record given back is handed out again first.
TEST(VemoFSChunkSlabs, RecordsNeverOverlapAndKeepTheirBytesThroughTakesAndGiveBacks) {
    constexpr size_t record = 1000;  // about two thousand records to a slab
    std::mt19937 rng(7);
    VemoFSChunkSlabs slabs(record);
    struct Live {
        uint8_t* at;
        uint8_t mark;
    };
    std::vector<Live> live;
    auto check = [&](const Live& l) {
        for (size_t i = 0; i < record; i += 97) ASSERT_EQ(l.at[i], uint8_t(l.mark + i)) << i;
        ASSERT_EQ(l.at[record - 1], uint8_t(l.mark + record - 1));
    };
    for (int step = 0; step < 30000; ++step) {
        // Takes outweigh give-backs for the first part, so that several slabs fill.
        if (live.empty() || rng() % 10 < (step < 20000 ? 8u : 3u)) {
            auto* at = static_cast<uint8_t*>(slabs.take());
            ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % 8, 0u);
            const uint8_t mark = uint8_t(rng());
            for (size_t i = 0; i < record; ++i) at[i] = uint8_t(mark + i);
            live.push_back({at, mark});
        } else {
            const size_t k = rng() % live.size();
            ASSERT_NO_FATAL_FAILURE(check(live[k]));
            void* gone = live[k].at;
            slabs.give_back(gone);
            live[k] = live.back();
            live.pop_back();
            if (slabs.slab_count() > 0 && rng() % 4 == 0) {
                // Handed out again at once when it lies in a slab.
                void* again = slabs.take();
                const uint8_t mark = uint8_t(rng());
                auto* at = static_cast<uint8_t*>(again);
                for (size_t i = 0; i < record; ++i) at[i] = uint8_t(mark + i);
                live.push_back({at, mark});
            }
        }
    }
    EXPECT_GT(slabs.slab_count(), 2u);
    std::vector<uint8_t*> starts;
    for (const Live& l : live) {
        ASSERT_NO_FATAL_FAILURE(check(l));
        starts.push_back(l.at);
    }
    std::sort(starts.begin(), starts.end());
    for (size_t i = 1; i < starts.size(); ++i) ASSERT_GE(size_t(starts[i] - starts[i - 1]), record);
    for (uint8_t* at : starts) slabs.give_back(at);
}

// A slab record given back is the next one handed out; a heap record given back goes to the heap.
TEST(VemoFSChunkSlabs, ASlabRecordGivenBackIsHandedOutNext) {
    constexpr size_t record = 64 * 1024;  // 32 records to a slab
    VemoFSChunkSlabs slabs(record);
    std::vector<void*> taken;
    while (slabs.slab_count() == 0) taken.push_back(slabs.take());
    EXPECT_EQ(taken.size(), VemoLnxRtgMoveMem::large_page / record + 1);
    void* in_slab = taken.back();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(in_slab) % VemoLnxRtgMoveMem::large_page, 0u);
    void* second = slabs.take();
    EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(in_slab), ptrdiff_t(record));
    slabs.give_back(in_slab);
    EXPECT_EQ(slabs.take(), in_slab);
    slabs.give_back(second);
    slabs.give_back(taken.front());  // from the heap
    EXPECT_EQ(slabs.take(), second);
    for (size_t i = 1; i < taken.size(); ++i) slabs.give_back(taken[i]);
}

// A chunk list keeps every record where it was made while others come and go, through the slabs;
// a moved list keeps its records, and a copied one has records of its own.
TEST(VemoFSChunkSlabs, ChunkListRecordsStayPutAndFollowAMovedList) {
    VemoFSChunkList chunks;
    std::vector<std::pair<VemoFSChunk*, VemoLong>> kept;
    const int n = int(VemoLnxRtgMoveMem::large_page / sizeof(VemoFSChunk)) * 3;
    for (int i = 0; i < n; ++i) {
        chunks.emplace_back();
        chunks.back().id = i;
        chunks.back().name = "chunk number " + std::to_string(i);
        if (i % 3 == 0) kept.emplace_back(&chunks.back(), i);
    }
    for (auto it = chunks.begin(); it != chunks.end();) it = it->id % 3 == 1 ? chunks.erase(it) : std::next(it);
    for (int i = 0; i < n / 3; ++i) chunks.emplace_back().id = n + i;
    VemoFSChunkList moved = std::move(chunks);
    VemoFSChunkList copy = moved;
    size_t seen = 0;
    for (auto& c : moved)
        if (c.id < n && c.id % 3 == 0) {
            ASSERT_EQ(&c, kept[seen].first);
            ASSERT_EQ(c.name, "chunk number " + std::to_string(kept[seen].second));
            ++seen;
        }
    EXPECT_EQ(seen, kept.size());
    ASSERT_EQ(copy.size(), moved.size());
    auto a = moved.begin();
    for (auto b = copy.begin(); b != copy.end(); ++a, ++b) {
        ASSERT_NE(&*a, &*b);
        ASSERT_EQ(a->id, b->id);
        ASSERT_EQ(a->name, b->name);
    }
}

}  // namespace
