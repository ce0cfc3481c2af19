#include "Stream/Formatted/VemoFSNameIndex.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Entries added (by chunk, or by a probe for the name that reserves its slot) and erased at
// random, through growth and through the runs that erasing closes up, answer every lookup as a
// map does.
TEST(VemoFSNameIndex, AnswersEveryLookupAsAMapThroughAddsAndErases) {
    std::mt19937 rng(23);
    std::deque<VemoFSChunk> chunks;  // addresses stay put
    auto chunk_named = [&](const std::string& name) {
        chunks.emplace_back();
        chunks.back().name = name;
        return &chunks.back();
    };
    VemoFSNameIndex index;
    std::map<std::string, std::pair<VemoFSChunk*, int32_t>> ref;
    EXPECT_EQ(index.find("a"), nullptr);
    for (int step = 0; step < 30000; ++step) {
        // Up to 600 names, so that the table is often near full and long runs form.
        const std::string name = rng() % 50 == 0 ? std::string() : "n" + std::to_string(rng() % 600);
        auto r = ref.find(name);
        if (rng() % 5 < 3) {
            VemoFSChunk* c = r != ref.end() ? r->second.first : chunk_named(name);
            // Added by the chunk, or by one probe for the name whose empty slot the chunk takes.
            VemoFSNameIndex::Entry* added = nullptr;
            if (rng() % 2) {
                added = &index.find_or_add(c);
            } else {
                const VemoFSNameIndex::Place place = index.find_or_reserve(name);
                ASSERT_EQ(place.entry->chunk == nullptr, r == ref.end()) << name;
                added = place.entry->chunk ? place.entry : &index.take(place, c);
            }
            VemoFSNameIndex::Entry& e = *added;
            ASSERT_EQ(e.chunk, c);
            ++e.uses;
            ++ref[name].second;
            ref[name].first = c;
        } else if (r != ref.end()) {
            VemoFSNameIndex::Entry* e = index.find(name);
            ASSERT_NE(e, nullptr);
            index.erase(e);
            ref.erase(r);
        }
        ASSERT_EQ(index.size(), ref.size());
        const std::string probe = "n" + std::to_string(rng() % 700);
        const auto want = ref.find(probe);
        const VemoFSNameIndex::Entry* got = index.find(probe);
        if (want == ref.end()) {
            ASSERT_EQ(got, nullptr) << probe;
        } else {
            ASSERT_NE(got, nullptr) << probe;
            ASSERT_EQ(got->chunk, want->second.first);
            ASSERT_EQ(got->uses, want->second.second);
        }
    }
    for (const auto& [name, entry] : ref) {
        const VemoFSNameIndex::Entry* got = static_cast<const VemoFSNameIndex&>(index).find(name);
        ASSERT_NE(got, nullptr) << name;
        EXPECT_EQ(got->chunk, entry.first);
        EXPECT_EQ(got->uses, entry.second);
    }
}

// Numbered names in a row (which lie side by side in the table, a table large enough to be a
// mapping of its own), and names that differ only in a last character sixteen apart, are each
// found as themselves, through erases.
TEST(VemoFSNameIndex, NamesInARowAndNamesDifferingInTheLastCharacterAreFoundApart) {
    std::deque<VemoFSChunk> chunks;
    VemoFSNameIndex index;
    auto add = [&](const std::string& name) {
        chunks.emplace_back();
        chunks.back().name = name;
        VemoFSNameIndex::Entry& e = index.find_or_add(&chunks.back());
        ++e.uses;
        return &chunks.back();
    };
    constexpr int n = 200000;
    std::vector<VemoFSChunk*> numbered;
    for (int i = 0; i < n; ++i) numbered.push_back(add("record " + std::to_string(i)));
    // '0' and '@', 'A' and 'Q', 'a' and 'q', and an empty last byte: the same last four bits.
    const std::string lasts[] = {"0", "@", "P", "`", "p", "A", "Q", "a", "q", std::string(1, '\0'), std::string(1, '\x10')};
    std::vector<VemoFSChunk*> alike;
    for (const std::string& last : lasts) alike.push_back(add("layer" + last));
    alike.push_back(add(""));
    ASSERT_EQ(index.size(), size_t(n) + std::size(lasts) + 1);
    for (int i = 0; i < n; ++i) {
        const VemoFSNameIndex::Entry* e = index.find("record " + std::to_string(i));
        ASSERT_NE(e, nullptr) << i;
        ASSERT_EQ(e->chunk, numbered[size_t(i)]) << i;
        ASSERT_EQ(e->uses, 1);
    }
    for (size_t k = 0; k < std::size(lasts); ++k) {
        const VemoFSNameIndex::Entry* e = index.find("layer" + lasts[k]);
        ASSERT_NE(e, nullptr) << k;
        EXPECT_EQ(e->chunk, alike[k]) << k;
    }
    EXPECT_EQ(index.find("layer"), nullptr);
    ASSERT_NE(index.find(""), nullptr);
    EXPECT_EQ(index.find("")->chunk, alike.back());
    EXPECT_EQ(index.find("record " + std::to_string(n)), nullptr);
    EXPECT_EQ(index.find("layerB"), nullptr);
    // Every other numbered name erased: the rest are still found, the erased ones not.
    for (int i = 0; i < n; i += 2) index.erase(index.find("record " + std::to_string(i)));
    for (int i = 0; i < n; ++i) {
        const VemoFSNameIndex::Entry* e = index.find("record " + std::to_string(i));
        if (i % 2 == 0) {
            ASSERT_EQ(e, nullptr) << i;
        } else {
            ASSERT_NE(e, nullptr) << i;
            ASSERT_EQ(e->chunk, numbered[size_t(i)]) << i;
        }
    }
}

}  // namespace
