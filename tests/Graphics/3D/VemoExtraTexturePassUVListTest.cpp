/*
 * Tests VemoExtraTexturePassUVList. It checks that resize keeps the leading pairs and zeroes added
 * ones, that copies are independent, and that a moved-from list is empty. It also checks that
 * Vemo3DPolygonVertex stays at most 32 bytes and compares its pairs.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Graphics/3D/Vemo3DPolygonVertex.h"
#include "Graphics/3D/VemoExtraTexturePassUVList.h"

namespace {

// Copies the pairs into a std::vector so they can be compared as a whole.
std::vector<VemoExtraTexturePassUV> pairs_of(const VemoExtraTexturePassUVList& list) {
    return std::vector<VemoExtraTexturePassUV>(list.begin(), list.end());
}

}  // namespace

TEST(VemoExtraTexturePassUVList, ResizeKeepsTheFirstPairsAndZeroesNewOnes) {
    struct Case {
        std::vector<VemoExtraTexturePassUV> start;
        size_t length;
        std::vector<VemoExtraTexturePassUV> expected;
    };
    // The cases cover growing from empty, growing by two, shrinking from three to two, emptying,
    // and resizing to the same length.
    const Case cases[] = {
        {{}, 2, {{0, 0}, {0, 0}}},
        {{{1, 2}}, 3, {{1, 2}, {0, 0}, {0, 0}}},
        {{{1, 2}, {3, 4}, {5, 6}}, 2, {{1, 2}, {3, 4}}},
        {{{1, 2}, {3, 4}}, 0, {}},
        {{{1, 2}}, 1, {{1, 2}}},
    };
    for (const Case& c : cases) {
        VemoExtraTexturePassUVList list(c.start);
        list.resize(c.length);
        EXPECT_EQ(list.size(), c.length);
        EXPECT_EQ(list.empty(), c.length == 0);
        EXPECT_EQ(pairs_of(list), c.expected);
    }
}

TEST(VemoExtraTexturePassUVList, CopiesAreIndependentAndMovesEmptyTheSource) {
    VemoExtraTexturePassUVList a{{1, 2}, {3, 4}};
    VemoExtraTexturePassUVList b = a;
    b[1].u = 9;
    // Appending the list's own first element must copy it before any growth.
    b.push_back(b[0]);
    EXPECT_EQ(pairs_of(a), (std::vector<VemoExtraTexturePassUV>{{1, 2}, {3, 4}}));
    EXPECT_EQ(pairs_of(b), (std::vector<VemoExtraTexturePassUV>{{1, 2}, {9, 4}, {1, 2}}));
    EXPECT_FALSE(a == b);

    b = a;
    EXPECT_TRUE(a == b);
    const VemoExtraTexturePassUVList& same = b;
    b = same;  // assigning a list to itself keeps it
    EXPECT_EQ(pairs_of(b), pairs_of(a));

    VemoExtraTexturePassUVList c = std::move(b);
    // The moved-from list is empty with size 0, and below it equals another empty list.
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.size(), 0u);
    EXPECT_TRUE(c == a);
    c = VemoExtraTexturePassUVList{};
    EXPECT_TRUE(c.empty());
    EXPECT_TRUE(c == b);
}

TEST(VemoExtraTexturePassUVList, VerticesStayCompactAndCompareTheirPairs) {
    // Shapes hold a vertex per polygon corner: the pairs list must not widen it.
    EXPECT_LE(sizeof(Vemo3DPolygonVertex), 32u);
    Vemo3DPolygonVertex x, y;
    x.extra_uvs = {{0.5f, 0.25f}};
    y.extra_uvs = {{0.5f, 0.25f}};
    EXPECT_EQ(x, y);
    // Changing only v of one pair makes the two vertices unequal.
    y.extra_uvs[0].v = 0.0f;
    EXPECT_NE(x, y);
}
