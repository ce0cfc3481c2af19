#include <gtest/gtest.h>

#include <utility>

#include "Graphics/3D/Vemo3DPolygon.h"
#include "Graphics/3D/Vemo3DVertexList.h"
#include "Graphics/3D/Shape3DTestTools.h"

using namespace fbits;

namespace {

// Lists of each length around the four vertices kept inside the polygon: each survives a
// copy, a move, a copy assignment over a longer or shorter list and a move assignment, with
// its extra pairs, and the source of a copy is left as it was.
TEST(Vemo3DVertexList, CopiesAndMovesKeepEveryVertexInsideAndOnTheHeap) {
    for (size_t n : {0u, 1u, 3u, 4u, 5u, 9u}) {
        SCOPED_TRACE(n);
        Vemo3DVertexList list;
        for (size_t i = 0; i < n; ++i)
            list.push_back(vertex(VemoULong(i), VemoULong(i + 1), VemoULong(i + 2), float(i), 0.5f,
                                  i % 2 == 0 ? std::vector<VemoExtraTexturePassUV>{{float(i), 1}, {2, 3}}
                                             : std::vector<VemoExtraTexturePassUV>{}));
        ASSERT_EQ(list.size(), n);
        EXPECT_GE(list.capacity(), n);
        const Vemo3DVertexList copy(list);
        ASSERT_EQ(copy.size(), n);
        EXPECT_TRUE(copy == list);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(copy[i].point, VemoULong(i));
            EXPECT_EQ(copy[i].extra_uvs.size(), i % 2 == 0 ? 2u : 0u);
        }
        Vemo3DVertexList longer{vertex(7, 7, 7, 7, 7), vertex(8, 8, 8, 8, 8), vertex(9, 9, 9, 9, 9),
                                vertex(1, 1, 1, 1, 1), vertex(2, 2, 2, 2, 2), vertex(3, 3, 3, 3, 3)};
        longer = copy;
        EXPECT_TRUE(longer == copy);
        Vemo3DVertexList shorter{vertex(7, 7, 7, 7, 7)};
        shorter = copy;
        EXPECT_TRUE(shorter == copy);
        Vemo3DVertexList moved(std::move(list));
        EXPECT_TRUE(moved == copy);
        EXPECT_TRUE(list.empty());
        Vemo3DVertexList assigned{vertex(5, 5, 5, 5, 5)};
        assigned = std::move(moved);
        EXPECT_TRUE(assigned == copy);
        // Editing the copy changes nothing of the list it came from.
        if (n > 0) {
            longer[0].extra_uvs = {{9, 9}, {9, 9}, {9, 9}};
            longer[0].point = 99;
            EXPECT_EQ(copy[0].extra_uvs.size(), 2u);
            EXPECT_EQ(copy[0].point, 0u);
            EXPECT_FALSE(longer == copy);
        }
    }
}

// A vertex appended from the list's own last vertex while the list moves to the heap.
TEST(Vemo3DVertexList, AppendingOneOfItsOwnVerticesWhileGrowing) {
    Vemo3DVertexList list{vertex(1, 1, 1, 1, 1), vertex(2, 2, 2, 2, 2), vertex(3, 3, 3, 3, 3),
                          vertex(4, 4, 4, 4, 4, {{4, 4}})};
    ASSERT_EQ(list.size(), list.capacity());
    list.push_back(list.back());
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[4], vertex(4, 4, 4, 4, 4, {{4, 4}}));
    EXPECT_EQ(list[3], list[4]);
    list.resize(2);
    EXPECT_EQ(list.size(), 2u);
    list.resize(3);
    EXPECT_EQ(list[2], Vemo3DPolygonVertex{});
    list.pop_back();
    EXPECT_EQ(list.back(), vertex(2, 2, 2, 2, 2));
}

// Room reserved on the heap stays there when the list shrinks or empties; a moved heap list
// hands over its block and room; growing again keeps every vertex and its pairs.
TEST(Vemo3DVertexList, HeapRoomSurvivesShrinkingMovingAndGrowing) {
    Vemo3DVertexList list;
    EXPECT_EQ(list.capacity(), Vemo3DVertexList::inline_capacity);
    list.reserve(20);
    ASSERT_GE(list.capacity(), 20u);
    const Vemo3DPolygonVertex* block = list.data();
    for (VemoULong i = 0; i < 3; ++i) list.push_back(vertex(i, i, i, 0.5f, float(i), {{float(i), 2}}));
    EXPECT_EQ(list.data(), block);
    list.clear();
    EXPECT_GE(list.capacity(), 20u);
    for (VemoULong i = 0; i < 20; ++i) list.push_back(vertex(i, 0, 0, 0, 0, {{float(i), 1}}));
    EXPECT_EQ(list.data(), block);
    Vemo3DVertexList moved(std::move(list));
    EXPECT_EQ(moved.data(), block);
    EXPECT_GE(moved.capacity(), 20u);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.capacity(), Vemo3DVertexList::inline_capacity);
    moved.push_back(moved[7]);
    moved.resize(45);
    ASSERT_EQ(moved.size(), 45u);
    for (VemoULong i = 0; i < 20; ++i) {
        EXPECT_EQ(moved[i].point, i);
        ASSERT_EQ(moved[i].extra_uvs.size(), 1u);
        EXPECT_EQ(moved[i].extra_uvs[0].u, float(i));
    }
    EXPECT_EQ(moved[20], moved[7]);
    EXPECT_EQ(moved[44], Vemo3DPolygonVertex{});
    // The emptied list works inline again.
    list.push_back(vertex(1, 2, 3, 4, 5));
    EXPECT_EQ(list.capacity(), Vemo3DVertexList::inline_capacity);
    EXPECT_EQ(list.back().color, 3u);
}

// Polygons moved inside a growing list of polygons keep their vertices, inline or not.
TEST(Vemo3DVertexList, PolygonsKeepTheirVerticesWhenTheirListGrows) {
    std::vector<Vemo3DPolygon> polygons;
    for (VemoULong i = 0; i < 40; ++i) {
        Vemo3DPolygon p;
        for (VemoULong k = 0; k < 3 + i % 4 * 2; ++k) p.vertices.push_back(vertex(i, k, 0, 0, 0, {{float(k), 0}}));
        polygons.push_back(std::move(p));
    }
    for (VemoULong i = 0; i < 40; ++i) {
        ASSERT_EQ(polygons[i].vertices.size(), 3 + i % 4 * 2);
        for (VemoULong k = 0; k < polygons[i].vertices.size(); ++k) {
            EXPECT_EQ(polygons[i].vertices[k].point, i);
            EXPECT_EQ(polygons[i].vertices[k].normal, k);
            ASSERT_EQ(polygons[i].vertices[k].extra_uvs.size(), 1u);
            EXPECT_EQ(polygons[i].vertices[k].extra_uvs[0].u, float(k));
        }
    }
}

// A list made with its count and a function of the position holds what appending the same
// vertices one by one gives, inline or on the heap, extra pairs included, and grows, shrinks
// and is copied like any other.
TEST(Vemo3DVertexList, MadeFromAFunctionEqualsAppendedOneByOne) {
    for (size_t n : {0u, 1u, 3u, 4u, 5u, 9u}) {
        SCOPED_TRACE(n);
        auto make = [](size_t i) noexcept {
            return vertex(VemoULong(i * 3), VemoULong(i + 7), VemoULong(i % 2), float(i) * 0.5f, -float(i),
                          i % 3 == 1 ? std::vector<VemoExtraTexturePassUV>{{float(i), 2}} : std::vector<VemoExtraTexturePassUV>{});
        };
        Vemo3DVertexList made(n, make);
        Vemo3DVertexList appended;
        for (size_t i = 0; i < n; ++i) appended.push_back(make(i));
        ASSERT_EQ(made.size(), n);
        EXPECT_EQ(made.capacity() > Vemo3DVertexList::inline_capacity, n > Vemo3DVertexList::inline_capacity);
        EXPECT_TRUE(made == appended);
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(made[i], make(i));
        made.push_back(vertex(99, 98, 97, 1, 2));
        ASSERT_EQ(made.size(), n + 1);
        EXPECT_EQ(made.back().point, 99u);
        EXPECT_EQ(made.front(), n > 0 ? make(0) : vertex(99, 98, 97, 1, 2));
        const Vemo3DVertexList copy(made);
        EXPECT_TRUE(copy == made);
        made.resize(n);
        EXPECT_TRUE(made == appended);
    }
}

}  // namespace
