#include "Stream/Formatted/VemoFSFlatList.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <vector>

namespace {

// The order the container's chunks are listed in: offset, then address.
struct OffsetThenAddress {
    bool operator()(const VemoFSChunk* a, const VemoFSChunk* b) const {
        if (a->offset != b->offset) return a->offset < b->offset;
        return std::less<const VemoFSChunk*>()(a, b);
    }
};

void expect_same_order(const VemoFSFlatList& list, const std::set<VemoFSChunk*, OffsetThenAddress>& ref) {
    ASSERT_EQ(list.size(), ref.size());
    ASSERT_EQ(list.empty(), ref.empty());
    const std::vector<VemoFSChunk*> forward(list.begin(), list.end());
    ASSERT_TRUE(forward == std::vector<VemoFSChunk*>(ref.begin(), ref.end()));
    const std::vector<VemoFSChunk*> backward(list.rbegin(), list.rend());
    ASSERT_TRUE(backward == std::vector<VemoFSChunk*>(ref.rbegin(), ref.rend()));
    ASSERT_EQ(list.last(), ref.empty() ? nullptr : *ref.rbegin());
    // The placed ones, each with its offset and its size as last told.
    std::vector<VemoFSChunk*> placed;
    list.for_each_placed([&](const VemoFSFlatList::Entry& e) {
        EXPECT_EQ(e.offset, e.chunk->offset);
        EXPECT_EQ(e.size, e.chunk->size);
        placed.push_back(e.chunk);
    });
    std::vector<VemoFSChunk*> want;
    for (VemoFSChunk* c : ref)
        if (c->offset != 0) want.push_back(c);
    ASSERT_TRUE(placed == want);
}

// Chunks listed, moved and unlisted at random keep the order of an ordered set: many more than
// one run holds, placed behind the last one (the common case), in between (runs split), at
// offset 0 (unplaced) and at one offset shared by several (ties go by address); runs empty and go.
// The sizes kept for the placed ones follow the chunks as they are told of changes.
TEST(VemoFSFlatList, KeepsTheOrderOfAnOrderedSetThroughInsertsMovesAndErases) {
    std::mt19937 rng(7);
    std::vector<VemoFSChunk> chunks(3000);
    std::vector<bool> listed(chunks.size(), false);
    VemoFSFlatList list;
    std::set<VemoFSChunk*, OffsetThenAddress> ref;
    VemoULong end = 8;
    auto some_offset = [&]() -> VemoULong {
        switch (rng() % 5) {
        case 0: return 0;                          // unplaced
        case 1: return end += 1 + rng() % 100;     // behind everything so far
        case 2: return 1000 + 8 * (rng() % 4);     // a few offsets many chunks share
        default: return 8 + rng() % (end + 1);     // anywhere in between
        }
    };
    for (int step = 0; step < 40000; ++step) {
        const size_t i = rng() % chunks.size();
        VemoFSChunk* c = &chunks[i];
        const unsigned what = rng() % 10;
        if (!listed[i]) {
            c->offset = some_offset();
            c->size = VemoULong(rng() % 100);
            list.insert(c);
            ref.insert(c);
            listed[i] = true;
        } else if (what < 4) {
            // Moved the way the container moves a chunk: unlisted, given its new offset, listed.
            list.erase(c);
            ref.erase(c);
            c->offset = some_offset();
            list.insert(c);
            ref.insert(c);
        } else if (what < 8 || step > 30000) {
            list.erase(c);
            ref.erase(c);
            listed[i] = false;
        } else if (what == 8) {
            list.insert(c);  // listed twice: still once
        } else {
            // Grown or cut in place.
            c->size = VemoULong(rng() % 100);
            list.resized(c);
        }
        ASSERT_EQ(list.size(), ref.size()) << step;
        const VemoFSChunk* probe = &chunks[rng() % chunks.size()];
        const auto found = list.find(const_cast<VemoFSChunk*>(probe));
        if (ref.count(const_cast<VemoFSChunk*>(probe)))
            ASSERT_TRUE(found != list.end() && *found == probe) << step;
        else
            ASSERT_TRUE(found == list.end()) << step;
        if (step % 1000 == 0) expect_same_order(list, ref);
    }
    expect_same_order(list, ref);
    // Unlisting a chunk that is not listed changes nothing.
    VemoFSChunk stranger;
    stranger.offset = 1000;
    list.erase(&stranger);
    expect_same_order(list, ref);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.last(), nullptr);
    EXPECT_TRUE(list.begin() == list.end());
}

// Many chunks listed unplaced (and placed) between two looks at the list, some twice, then one
// look of each kind: every look sees them all in the order of an ordered set, and an unlisted or
// found chunk is the one listed last time.
TEST(VemoFSFlatList, ChunksListedBetweenTwoLooksAreAllSeenInOrder) {
    std::mt19937 rng(11);
    std::vector<VemoFSChunk> chunks(4000);
    std::vector<bool> listed(chunks.size(), false);
    VemoFSFlatList list;
    std::set<VemoFSChunk*, OffsetThenAddress> ref;
    VemoULong end = 8;
    for (int round = 0; round < 300; ++round) {
        const int batch = 1 + int(rng() % 60);
        for (int k = 0; k < batch; ++k) {
            const size_t i = rng() % chunks.size();
            VemoFSChunk* c = &chunks[i];
            if (listed[i]) {
                if (c->offset == 0) list.insert(c);  // listed twice: still once
                continue;
            }
            c->offset = rng() % 4 == 0 ? (end += 1 + rng() % 50) : 0;
            c->size = VemoULong(rng() % 100);
            list.insert(c);
            ref.insert(c);
            listed[i] = true;
        }
        VemoFSChunk* probe = &chunks[rng() % chunks.size()];
        switch (rng() % 6) {
        case 0: {
            const std::vector<VemoFSChunk*> forward(list.begin(), list.end());
            ASSERT_TRUE(forward == std::vector<VemoFSChunk*>(ref.begin(), ref.end())) << round;
            break;
        }
        case 1: {
            const std::vector<VemoFSChunk*> backward(list.rbegin(), list.rend());
            ASSERT_TRUE(backward == std::vector<VemoFSChunk*>(ref.rbegin(), ref.rend())) << round;
            break;
        }
        case 2: {
            const auto found = list.find(probe);
            if (ref.count(probe))
                ASSERT_TRUE(found != list.end() && *found == probe) << round;
            else
                ASSERT_TRUE(found == list.end()) << round;
            break;
        }
        case 3:
            list.erase(probe);
            ref.erase(probe);
            listed[size_t(probe - chunks.data())] = false;
            break;
        case 4:
            ASSERT_EQ(list.last(), ref.empty() ? nullptr : *ref.rbegin()) << round;
            break;
        default: {
            std::vector<VemoFSChunk*> unplaced;
            list.for_each_unplaced([&](VemoFSChunk* c) { unplaced.push_back(c); });
            std::vector<VemoFSChunk*> want;
            for (VemoFSChunk* c : ref)
                if (c->offset == 0) want.push_back(c);
            ASSERT_TRUE(unplaced == want) << round;
            break;
        }
        }
        if (round % 50 == 0) expect_same_order(list, ref);
    }
    expect_same_order(list, ref);
    // Only unplaced chunks, none looked at yet: the last is the highest address.
    VemoFSFlatList fresh;
    for (size_t i = chunks.size(); i-- > 0;)
        if (chunks[i].offset == 0) fresh.insert(&chunks[i]);
    VemoFSChunk* highest = nullptr;
    for (VemoFSChunk& c : chunks)
        if (c.offset == 0) highest = &c;
    EXPECT_EQ(fresh.last(), highest);
    fresh.clear();
    EXPECT_TRUE(fresh.empty());
    EXPECT_TRUE(fresh.begin() == fresh.end());
}

}  // namespace
