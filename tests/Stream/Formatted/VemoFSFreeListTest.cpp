#include "Stream/Formatted/VemoFSFreeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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
        if (rng() % (step < 10000 ? 2 : 50) == 0) {
            ASSERT_TRUE(same_blocks(steps_from_top(list), ref.steps()));
        }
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

// Tens of thousands of blocks, as a large file's free space has: listed in order (as rewritten
// chunks leave them), then taken in part and joined in place, erased in long stretches and
// scattered, and listed again in between, so that the list grows several levels deep and thins
// out again. After each batch every kind of search answers as over a sorted map.
TEST(VemoFSFreeList, AnswersAlikeThroughGrowingDeepAndThinningOut) {
    std::mt19937 rng(41);
    VemoFSFreeList list;
    std::map<VemoULong, VemoULong> ref;  // offset to size
    auto same_as = [&](const VemoFSBlock* got, std::map<VemoULong, VemoULong>::const_iterator it) {
        return it == ref.end() ? got == nullptr : got && got->offset == it->first && got->size == it->second;
    };
    auto insert = [&](VemoFSBlock b) {
        if (!ref.emplace(b.offset, b.size).second) return;
        list.insert(b);
    };
    auto erase = [&](VemoULong offset) {
        ref.erase(offset);
        list.erase(offset);
    };
    auto check = [&](const char* phase) {
        SCOPED_TRACE(phase);
        ASSERT_EQ(list.size(), ref.size());
        const Blocks all = list.blocks();
        ASSERT_EQ(all.size(), ref.size());
        auto it = ref.begin();
        for (size_t i = 0; i < all.size(); ++i, ++it) ASSERT_TRUE(same_as(&all[i], it));
        ASSERT_TRUE(same_as(list.first(), ref.begin()));
        ASSERT_TRUE(same_as(list.last(), ref.empty() ? ref.end() : std::prev(ref.end())));
        // The largest block below each offset, and the first of each size, from one walk.
        std::vector<std::pair<VemoULong, VemoFSBlock>> best_below;  // (offset, largest below it)
        VemoFSBlock best{};
        for (const auto& [offset, size] : ref) {
            best_below.push_back({offset, best});
            if (size > best.size || best.offset == 0) best = {offset, size};
        }
        for (int probe = 0; probe < 300; ++probe) {
            const VemoULong at = VemoULong(rng() % 40000000);
            ASSERT_TRUE(same_as(list.find(at), ref.find(at)));
            const auto above = ref.upper_bound(at);
            ASSERT_TRUE(same_as(list.after(at), above));
            const auto below = ref.lower_bound(at);
            ASSERT_TRUE(same_as(list.before(at), below == ref.begin() ? ref.end() : std::prev(below)));
            if (!ref.empty()) {
                // An offset of a block itself, found exactly.
                auto pick = ref.begin();
                std::advance(pick, rng() % ref.size());
                ASSERT_TRUE(same_as(list.find(pick->first), pick));
                const size_t k = size_t(std::distance(ref.begin(), pick));
                const VemoFSBlock want = best_below[k].second;
                const VemoFSBlock* got = list.largest_below(pick->first);
                if (k == 0) {
                    ASSERT_EQ(got, nullptr);
                } else {
                    ASSERT_NE(got, nullptr);
                    ASSERT_EQ(got->offset, want.offset);
                    ASSERT_EQ(got->size, want.size);
                }
            }
            const VemoULong size = VemoULong(rng() % 700);
            auto fit = ref.begin();
            while (fit != ref.end() && fit->second < size) ++fit;
            ASSERT_TRUE(same_as(list.first_fit(size), fit));
        }
    };
    // In order, from the front of the file to the back.
    for (VemoULong i = 0; i < 30000; ++i) insert({8 + i * 1000, 1 + VemoULong(rng() % 500)});
    check("listed in order");
    // Scattered among them.
    for (int i = 0; i < 20000; ++i) insert({8 + VemoULong(rng() % 30000) * 1000 + 500, 1 + VemoULong(rng() % 600)});
    check("listed in between");
    // Taken from the front or joined with the space before it, in place.
    for (int i = 0; i < 20000; ++i) {
        auto it = ref.lower_bound(VemoULong(rng() % 30000000));
        if (it == ref.end()) continue;
        // No other block may lie between the old offset and the new.
        const VemoULong lowest = it == ref.begin() ? 8 : std::prev(it)->first + 1;
        const VemoULong highest = std::next(it) == ref.end() ? VemoULong(-1) : std::next(it)->first - 1;
        const VemoULong shift = std::min<VemoULong>(it->first - lowest, VemoULong(rng() % 40));
        const VemoULong take = std::min<VemoULong>(highest - it->first, it->second / 2);
        const VemoFSBlock b = rng() % 2 ? VemoFSBlock{it->first - shift, it->second + shift}
                                        : VemoFSBlock{it->first + take, it->second - take};
        if (b.size == 0) continue;
        list.replace(it->first, b);
        ref.erase(it);
        ref.emplace(b.offset, b.size);
    }
    check("changed in place");
    // Long stretches go, which empties whole nodes, then most of the rest, scattered.
    for (int stretch = 0; stretch < 40; ++stretch) {
        auto it = ref.lower_bound(VemoULong(rng() % 30000000));
        for (int k = 0; k < 600 && it != ref.end(); ++k) {
            const VemoULong offset = it->first;
            ++it;
            erase(offset);
        }
    }
    check("erased in stretches");
    while (ref.size() > 300) {
        auto it = ref.lower_bound(VemoULong(rng() % 30000000));
        if (it == ref.end()) it = ref.begin();
        erase(it->first);
    }
    check("thinned out");
    for (int i = 0; i < 20000; ++i) insert({8 + VemoULong(rng() % 35000) * 1000 + 200, 1 + VemoULong(rng() % 600)});
    check("grown again");
    while (!ref.empty()) erase(ref.begin()->first);
    check("emptied");
    EXPECT_TRUE(list.empty());
    insert({100, 5});
    check("one block");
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
            const VemoFSChunkIndex::Entry* found = index.highest_fitting(above, below, max_size);
            if (found) {
                // The entry tells the chunk's offset and size as they are.
                ASSERT_EQ(found->offset, found->chunk->offset);
                ASSERT_EQ(found->size, found->chunk->size);
            }
            ASSERT_EQ(found ? found->chunk : nullptr, reference(above, below, max_size))
                << above << ".." << below << " size " << max_size;
        }
    }
}

}  // namespace
