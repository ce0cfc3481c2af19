#include "Stream/Formatted/VemoFSNameIndex.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <string>

namespace {

// Entries added and erased at random, through growth and through the runs that erasing closes
// up, answer every lookup as a map does.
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
            VemoFSNameIndex::Entry& e = index.find_or_add(c);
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

}  // namespace
