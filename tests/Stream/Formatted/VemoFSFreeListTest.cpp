#include "Stream/Formatted/VemoFSFreeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Stream/Formatted/VemoFSChunkIndex.h"

namespace {

using Blocks = std::vector<VemoFSBlock>;

bool same(const VemoFSBlock* got, const VemoFSBlock* want) {
    if (!got || !want) return !got && !want;
    return got->offset == want->offset && got->size == want->size;
}

// The searches answered by walking a sorted vector, as the container once did.
struct Reference {
    Blocks blocks;

    const VemoFSBlock* find(VemoULong offset) const {
        for (const auto& b : blocks)
            if (b.offset == offset) return &b;
        return nullptr;
    }
    const VemoFSBlock* before(VemoULong offset) const {
        const VemoFSBlock* r = nullptr;
        for (const auto& b : blocks)
            if (b.offset < offset) r = &b;
        return r;
    }
    const VemoFSBlock* after(VemoULong offset) const {
        for (const auto& b : blocks)
            if (b.offset > offset) return &b;
        return nullptr;
    }
    const VemoFSBlock* largest() const {
        const VemoFSBlock* r = nullptr;
        for (const auto& b : blocks)
            if (!r || b.size > r->size) r = &b;
        return r;
    }
    const VemoFSBlock* first_fit(VemoULong size) const {
        for (const auto& b : blocks)
            if (b.size >= size) return &b;
        return nullptr;
    }
    const VemoFSBlock* largest_below(uint64_t offset) const {
        const VemoFSBlock* r = nullptr;
        for (const auto& b : blocks)
            if (b.offset < offset && (!r || b.size > r->size)) r = &b;
        return r;
    }
    // The blocks larger than every block before them.
    Blocks steps() const {
        Blocks r;
        for (const auto& b : blocks)
            if (b.size > (r.empty() ? 0 : r.back().size)) r.push_back(b);
        return r;
    }
};

// The blocks larger than every block before them, asked for from the top down as compaction does:
// each the largest block below the one before.
Blocks steps_from_top(const VemoFSFreeList& list) {
    Blocks r;
    for (const VemoFSBlock* b = list.largest_below(UINT64_MAX); b && b->size != 0; b = list.largest_below(b->offset))
        r.push_back(*b);
    std::reverse(r.begin(), r.end());
    return r;
}

bool same_blocks(const Blocks& got, const Blocks& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
        if (!same(&got[i], &want[i])) return false;
    return true;
}

TEST(VemoFSFreeList, AnswersEverySearchAsAWalkOverTheSortedBlocks) {
    std::mt19937 rng(11);
    VemoFSFreeList list;
    Reference ref;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.first_fit(0), nullptr);
    EXPECT_EQ(list.largest(), nullptr);
    EXPECT_EQ(list.largest_below(UINT64_MAX), nullptr);
    for (int step = 0; step < 20000; ++step) {
        const VemoULong offset = 8 + VemoULong(rng() % 400) * 10;
        const uint32_t what = rng() % 6;
        if (what >= 2) {
            if (!ref.find(offset)) {
                const VemoFSBlock b{offset, 1 + VemoULong(rng() % 9)};
                list.insert(b);
                ref.blocks.insert(std::upper_bound(ref.blocks.begin(), ref.blocks.end(), b), b);
            }
        } else if (what == 1) {
            // Another offset and size in place: taken from the front, or joined with space around
            // it, up to the next block (a block that is not there is left alone).
            const VemoFSBlock* at = ref.find(offset);
            const VemoFSBlock* prev = ref.before(offset);
            const VemoULong lowest = prev ? prev->offset + 1 : 0;
            const VemoFSBlock b{std::max(lowest, offset - VemoULong(rng() % 8)), 1 + VemoULong(rng() % 9)};
            list.replace(offset, b);
            if (at) *const_cast<VemoFSBlock*>(at) = b;
        } else {
            list.erase(offset);
            std::erase_if(ref.blocks, [&](const VemoFSBlock& b) { return b.offset == offset; });
        }
        ASSERT_EQ(list.size(), ref.blocks.size());
        const VemoULong probe = VemoULong(rng() % 4100);
        const VemoULong want = VemoULong(rng() % 11);
        ASSERT_TRUE(same(list.find(probe - probe % 10 + 8), ref.find(probe - probe % 10 + 8)));
        ASSERT_TRUE(same(list.before(probe), ref.before(probe)));
        ASSERT_TRUE(same(list.after(probe), ref.after(probe)));
        ASSERT_TRUE(same(list.largest(), ref.largest()));
        ASSERT_TRUE(same(list.first_fit(want), ref.first_fit(want)));
        ASSERT_TRUE(same(list.largest_below(probe), ref.largest_below(probe)));
        if (rng() % (step < 10000 ? 2 : 50) == 0) ASSERT_TRUE(same_blocks(steps_from_top(list), ref.steps()));
        ASSERT_TRUE(same(list.first(), ref.blocks.empty() ? nullptr : &ref.blocks.front()));
        ASSERT_TRUE(same(list.last(), ref.blocks.empty() ? nullptr : &ref.blocks.back()));
    }
    const Blocks all = list.blocks();
    ASSERT_EQ(all.size(), ref.blocks.size());
    for (size_t i = 0; i < all.size(); ++i) EXPECT_TRUE(same(&all[i], &ref.blocks[i]));
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.blocks().empty());
}

// Walked from the top down, the largest blocks below each other are the steps a walk over the
// sorted blocks finds, through the changes compaction makes: blocks taken in part from the front,
// blocks given another size in place, freed and erased, sizes 0 and the largest, in batches of
// one change to many between two walks.
TEST(VemoFSFreeList, FindsTheStepsFromTheTopAsAWalkFindsThem) {
    std::mt19937 rng(23);
    VemoFSFreeList list;
    Reference ref;
    auto insert = [&](VemoFSBlock b) {
        list.insert(b);
        ref.blocks.insert(std::upper_bound(ref.blocks.begin(), ref.blocks.end(), b), b);
    };
    auto erase = [&](VemoULong offset) {
        list.erase(offset);
        std::erase_if(ref.blocks, [&](const VemoFSBlock& b) { return b.offset == offset; });
    };
    for (int round = 0; round < 3000; ++round) {
        const int changes = 1 + int(rng() % (round % 10 == 0 ? 60 : 4));
        for (int i = 0; i < changes; ++i) {
            const VemoULong offset = VemoULong(rng() % 2000) * 1000;
            const VemoFSBlock* at = ref.find(offset);
            const int what = int(rng() % 4);
            if (!at) {
                const uint32_t pick = rng() % 100;
                const VemoULong size = pick == 0 ? 0 : pick == 1 ? VemoULong(-1) : 1 + VemoULong(rng() % 300);
                insert({offset, size});
            } else if (what == 0) {
                erase(offset);
            } else if (what == 1) {
                // Another size at the same offset.
                erase(offset);
                insert({offset, 1 + VemoULong(rng() % 300)});
            } else {
                // Taken from the front: the rest stays a block a little higher.
                const VemoFSBlock b = *at;
                const VemoULong take = std::min<VemoULong>(b.size, VemoULong(rng() % 200));
                erase(b.offset);
                if (b.size > take) insert({b.offset + std::min<VemoULong>(take, 999), b.size - take});
            }
        }
        ASSERT_TRUE(same_blocks(steps_from_top(list), ref.steps())) << "round " << round;
    }
}

// Listed one by one or built in one pass from the ordered chunks, the index answers alike; a few
// chunks, and enough of them over a wide span that the index is laid out again as they come.
TEST(VemoFSChunkIndex, FindsTheHighestChunkThatFitsInARange) {
    for (const auto& [count, span] : {std::pair<size_t, VemoULong>{300, 2000}, {3000, 100000}})
    for (const bool one_pass : {false, true}) {
        SCOPED_TRACE(one_pass ? "built in one pass" : "listed one by one");
        SCOPED_TRACE(count);
        std::mt19937 rng(5);
        std::vector<VemoFSChunk> chunks(count);
        for (size_t i = 0; i < chunks.size(); ++i) {
            chunks[i].offset = VemoULong(8 + i * 7 % span);  // offsets may repeat: the address orders them
            chunks[i].size = VemoULong(rng() % 50);          // size 0 is never listed
        }
        VemoFSChunkIndex index;
        std::vector<bool> listed(chunks.size(), false);
        for (size_t i = 0; i < chunks.size(); ++i) listed[i] = chunks[i].size != 0;
        if (one_pass) {
            std::vector<VemoFSChunk*> ordered;
            for (auto& c : chunks) ordered.push_back(&c);
            std::sort(ordered.begin(), ordered.end(), [](const VemoFSChunk* a, const VemoFSChunk* b) {
                return a->offset != b->offset ? a->offset < b->offset : std::less<const VemoFSChunk*>()(a, b);
            });
            index.assign_sorted(ordered);
        } else {
            for (auto& c : chunks) index.insert(&c);
        }
        auto reference = [&](uint64_t above, uint64_t below, VemoULong max_size) {
            const VemoFSChunk* best = nullptr;
            for (size_t i = 0; i < chunks.size(); ++i) {
                const VemoFSChunk& c = chunks[i];
                if (!listed[i] || c.offset <= above || c.offset >= below || c.size > max_size) continue;
                if (!best || c.offset > best->offset || (c.offset == best->offset && &c > best)) best = &c;
            }
            return best;
        };
        for (int step = 0; step < 5000; ++step) {
            const size_t i = rng() % chunks.size();
            if (rng() % 2) {
                // Moves a chunk, as a compaction step does: out at the old offset, in at the new.
                index.erase(&chunks[i]);
                chunks[i].offset = VemoULong(8 + rng() % (span + span / 10));  // beyond the rest too
                index.insert(&chunks[i]);
            }
            const uint64_t above = rng() % (span + span / 5);
            const uint64_t below = rng() % 4 == 0 ? UINT64_MAX : above + rng() % (span * 2 / 5);
            const VemoULong max_size = VemoULong(rng() % 60);
            ASSERT_EQ(index.highest_fitting(above, below, max_size), reference(above, below, max_size))
                << above << ".." << below << " size " << max_size;
        }
    }
}

}  // namespace
