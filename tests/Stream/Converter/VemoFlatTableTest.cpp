// The flat table of the importers against a node map: random additions, replacements, look-ups
// and removals of keys drawn from a small range (so that runs of probed slots form, wrap around
// the end of the array and lose entries in their middle) and of pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>

#include "Stream/Converter/VemoFlatTable.h"

namespace {

int rounds_from_env(int fallback) {
    const char* text = std::getenv("VEMO_FLAT_TABLE_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : fallback;
}

template <class Key, class MakeKey>
void run_against_node_map(uint32_t seed, int operations, MakeKey make_key) {
    std::mt19937 random(seed);
    VemoFlatTable<Key, int> table;
    std::unordered_map<Key, int> model;
    for (int op = 0; op < operations; ++op) {
        const Key key = make_key(random);
        const int value = int(random() % 1000);
        switch (random() % 5) {
        case 0: {
            const auto [at, fresh] = table.try_emplace(key, value);
            const auto [model_at, model_fresh] = model.try_emplace(key, value);
            ASSERT_EQ(fresh, model_fresh) << "operation " << op;
            ASSERT_EQ(*at, model_at->second) << "operation " << op;
            break;
        }
        case 1:
            table.insert_or_assign(key, value);
            model.insert_or_assign(key, value);
            break;
        case 2:
        case 3:
            ASSERT_EQ(table.erase(key), model.erase(key) == 1) << "operation " << op;
            break;
        default:
            if (random() % 8 == 0) table.reserve(model.size() + random() % 64);
            break;
        }
        ASSERT_EQ(table.size(), model.size()) << "operation " << op;
        // Every key of the range is found with its value, or not at all.
        if (op % 16 == 0)
            for (int probe = 0; probe < 64; ++probe) {
                const Key k = make_key(random);
                const int* found = table.find(k);
                const auto model_found = model.find(k);
                ASSERT_EQ(found != nullptr, model_found != model.end()) << "operation " << op;
                if (found) {
                    ASSERT_EQ(*found, model_found->second) << "operation " << op;
                }
            }
    }
    for (const auto& [k, v] : model) {
        const int* found = table.find(k);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, v);
    }
}

}  // namespace

TEST(FlatTable, AgreesWithANodeMapUnderRandomChanges) {
    const int rounds = rounds_from_env(40);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Ids from a range about twice the entries kept, negative ones too.
        run_against_node_map<int32_t>(uint32_t(7100 + round), 3000,
                                      [range = 40 + round * 7](std::mt19937& r) { return int32_t(r() % range) - 5; });
        // Pointers into one array, as materials lie close together.
        static char cells[512];
        run_against_node_map<const char*>(uint32_t(9100 + round), 3000,
                                          [](std::mt19937& r) { return static_cast<const char*>(cells + r() % 200 * 2); });
    }
}

TEST(FlatTable, AnEmptyTableFindsAndErasesNothing) {
    VemoFlatTable<int32_t, int> table;
    EXPECT_EQ(table.find(3), nullptr);
    EXPECT_FALSE(table.erase(3));
    EXPECT_TRUE(table.empty());
    table.reserve(0);
    EXPECT_EQ(table.find(0), nullptr);
}

// A table of pointers marks its free slots by a null key: a look-up of null finds nothing, in an
// empty table, a full one and one whose runs wrap around the end of the array.
TEST(FlatTable, ATableOfPointersFindsNoNullPointer) {
    static char cells[64];
    VemoFlatTable<const char*, int> table;
    EXPECT_EQ(table.find(nullptr), nullptr);
    for (int i = 0; i < 40; ++i) {
        table.try_emplace(cells + i, i);
        ASSERT_EQ(table.find(nullptr), nullptr) << "after " << i + 1 << " entries";
    }
    for (int i = 0; i < 40; i += 3) table.erase(cells + i);
    EXPECT_EQ(table.find(nullptr), nullptr);
    EXPECT_FALSE(table.erase(nullptr));
    for (int i = 0; i < 40; ++i) {
        const int* found = table.find(cells + i);
        if (i % 3 == 0) {
            EXPECT_EQ(found, nullptr) << i;
        } else {
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(*found, i);
        }
    }
}
