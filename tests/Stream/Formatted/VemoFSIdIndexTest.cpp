#include "Stream/Formatted/VemoFSIdIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>

namespace {

// Ids added, reassigned and erased at random answer every lookup as a map does: ids in a row
// (as a container hands them out), ids spread over the whole range, negative ones and the ends.
TEST(VemoFSIdIndex, AnswersEveryLookupAsAMapThroughAddsReassignsAndErases) {
    std::mt19937 rng(31);
    VemoFSChunkList chunks;
    for (int i = 0; i < 64; ++i) chunks.emplace_back();
    std::vector<VemoFSChunkIterator> places;
    for (auto it = chunks.begin(); it != chunks.end(); ++it) places.push_back(it);

    auto some_id = [&]() -> VemoLong {
        switch (rng() % 4) {
        case 0: return VemoLong(rng() % 2000);  // dense: long runs of neighbouring homes
        case 1: return VemoLong(rng());         // anywhere, negative ones included
        case 2: return rng() % 2 ? INT32_MAX - VemoLong(rng() % 4) : INT32_MIN + VemoLong(rng() % 4);
        default: return VemoLong(rng() % 64) << 26;  // few bits set: homes that collide
        }
    };
    VemoFSIdIndex index;
    std::map<VemoLong, VemoFSChunkIterator> ref;
    EXPECT_EQ(index.find(0), nullptr);
    EXPECT_THROW(index.at(0), std::out_of_range);
    for (int step = 0; step < 60000; ++step) {
        const VemoLong id = some_id();
        // Adds outweigh erases for the first half, then erases do: the index grows large, then
        // empties through long runs.
        const bool add = rng() % 10 < (step < 30000 ? 7u : 3u);
        if (add) {
            const VemoFSChunkIterator place = places[rng() % places.size()];
            index.insert_or_assign(id, place);
            ref.insert_or_assign(id, place);
        } else {
            index.erase(id);
            ref.erase(id);
        }
        ASSERT_EQ(index.size(), ref.size());
        const VemoLong probe = some_id();
        const auto want = ref.find(probe);
        VemoFSChunkIterator* got = index.find(probe);
        if (want == ref.end()) {
            ASSERT_EQ(got, nullptr) << probe;
            ASSERT_FALSE(index.contains(probe));
        } else {
            ASSERT_NE(got, nullptr) << probe;
            ASSERT_TRUE(*got == want->second) << probe;
        }
    }
    for (const auto& [id, place] : ref) {
        ASSERT_TRUE(index.contains(id)) << id;
        EXPECT_TRUE(index.at(id) == place) << id;
    }
}

// Ids handed out in a row from 0 (the array part, large enough to be a mapping of its own), with
// ids far away, negative ones and ids added before the array reaches them (moved into it as it
// grows), answer every lookup as a map does, through erases and re-adds.
TEST(VemoFSIdIndex, IdsInARowAndAroundThemAnswerAsAMap) {
    VemoFSChunkList chunks;
    for (int i = 0; i < 8; ++i) chunks.emplace_back();
    std::vector<VemoFSChunkIterator> places;
    for (auto it = chunks.begin(); it != chunks.end(); ++it) places.push_back(it);
    VemoFSIdIndex index;
    std::map<VemoLong, VemoFSChunkIterator> ref;
    auto add = [&](VemoLong id) {
        const VemoFSChunkIterator place = places[size_t(id & 7)];
        index.insert_or_assign(id, place);
        ref.insert_or_assign(id, place);
    };
    // Ahead of the array: 1000 and 5000 are added while the array covers far fewer ids.
    for (VemoLong id : {VemoLong(1000), VemoLong(5000), VemoLong(-1), VemoLong(INT32_MIN), VemoLong(INT32_MAX)}) add(id);
    constexpr VemoLong in_a_row = 300000;
    for (VemoLong id = 0; id < in_a_row; ++id) {
        add(id);
        if (id % 5 == 4) {
            index.erase(id - 2);
            ref.erase(id - 2);
        }
    }
    for (VemoLong id = 0; id < in_a_row; id += 15) add(id + 2);  // some of the erased ones again
    add(in_a_row + 100000);                                       // far past the array
    ASSERT_EQ(index.size(), ref.size());
    for (VemoLong id = -3; id < in_a_row + 3; ++id) {
        const auto want = ref.find(id);
        VemoFSChunkIterator* got = index.find(id);
        if (want == ref.end()) {
            ASSERT_EQ(got, nullptr) << id;
        } else {
            ASSERT_NE(got, nullptr) << id;
            ASSERT_TRUE(*got == want->second) << id;
        }
    }
    for (const auto& [id, place] : ref) ASSERT_TRUE(index.at(id) == place) << id;
    for (const auto& [id, place] : ref) index.erase(id);
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find(0), nullptr);
    EXPECT_EQ(index.find(1000), nullptr);
}

}  // namespace
