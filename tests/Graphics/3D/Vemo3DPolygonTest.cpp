/*
 * Checks Vemo3DPolygon records byte for byte in the newest layout, and reads the older layouts
 * chosen through the static reading_version. It then covers vertex editing, shared point counts,
 * the lock a polygon holds on its material, and ordering. read_polygon sets reading_version for
 * one read and then restores newest_version, so the other reads see the newest layout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graphics/3D/Shape3DTestTools.h"

using namespace fbits;

namespace {

// Reads bytes as a polygon of the given record version; returns the stream position after.
VemoLong read_polygon(Vemo3DPolygon& p, const std::vector<uint8_t>& bytes, VemoULong version) {
    auto s = stream_of(bytes);
    Vemo3DPolygon::reading_version = version;
    p.read_class(*s);
    Vemo3DPolygon::reading_version = Vemo3DPolygon::newest_version;
    return s->getposition();
}

// The older layout: both bools, unused values, 16-bit vertex count, vertices, normal, no material.
Bytes older_polygon(VemoULong version) {
    Bytes b;
    b.halves({1, 1, 0x1234}).u32(7);
    if (version >= 1) b.words({one, two});
    b.u16(0x5678).u16(2);
    b.words({4, half, one});
    if (version == 2) b.u32(9);
    b.words({6, two, zero});
    if (version == 2) b.u32(8);
    b.words({zero, zero, one}).u16(0);
    return b;
}

}  // namespace

TEST(Vemo3DPolygon, EmptyPolygonIs28Bytes) {
    Vemo3DPolygon p;
    // 28 bytes: 2 for flags, 4 for aux data, 4 for the vertex count, 12 for the normal, 2 for the
    // empty link, and 4 for the set index, where all ones reads back as -1.
    const Bytes golden = Bytes().u16(0).u32(0).u32(0).words({zero, zero, zero}).empty_link().u32(0xFFFFFFFF);
    ASSERT_EQ(golden.size(), 28u);
    EXPECT_EQ(written(p), golden.b);

    Vemo3DPolygon back;
    back.flags = 3;
    back.aux_data = 9;
    back.extra_pass_set = 4;
    back.vertices.resize(2);
    EXPECT_EQ(read_polygon(back, golden.b, 5), 28);
    expect_same_polygon(back, p);
    EXPECT_EQ(back.extra_pass_set, -1);
}

TEST(Vemo3DPolygon, VerticesAndExtraPairsWriteTheirBytes) {
    Vemo3DPolygon p;
    p.flags = 6;
    p.aux_data = 0xDEADBEEF;
    p.vertices.push_back(vertex(1, 2, 3, 0.5f, 1));
    p.vertices.push_back(vertex(4, 5, 6, 2, 0, {{1, 2}, {3, 4}}));
    p.normal = Vemo3DVector(0, 1, 0);
    p.extra_pass_set = 1;
    // Each vertex is six words (point, normal and colour indices, u, v and the pair count),
    // followed by two words per extra pair, so the second vertex takes 24 + 16 bytes.
    const Bytes golden = Bytes()
                             .u16(6)
                             .u32(0xDEADBEEF)
                             .u32(2)
                             .words({1, 2, 3, half, one, 0})
                             .words({4, 5, 6, two, zero, 2, one, two, three, four})
                             .words({zero, one, zero})
                             .empty_link()
                             .u32(1);
    ASSERT_EQ(golden.size(), 28u + 2 * 24 + 2 * 8);
    EXPECT_EQ(written(p), golden.b);
    Vemo3DPolygon back;
    EXPECT_EQ(read_polygon(back, golden.b, 5), VemoLong(golden.size()));
    expect_same_polygon(back, p);
}

// Versions 3 and 4 have no extra pairs and no set index: the index keeps its value.
TEST(Vemo3DPolygon, Versions3And4KeepTheSetIndex) {
    // Here each vertex has five words with no pair count, and the record ends after the link.
    const Bytes v4 = Bytes().u16(1).u32(5).u32(1).words({7, 8, 9, one, two}).words({one, zero, zero}).empty_link();
    for (VemoULong version : {3u, 4u}) {
        Vemo3DPolygon p;
        p.extra_pass_set = 2;
        EXPECT_EQ(read_polygon(p, v4.b, version), VemoLong(v4.size()));
        EXPECT_EQ(p.extra_pass_set, 2);
        EXPECT_EQ(p.flags, 1);
        EXPECT_EQ(p.aux_data, 5u);
        ASSERT_EQ(p.vertices.size(), 1u);
        EXPECT_EQ(p.vertices[0], vertex(7, 8, 9, 1, 2));
        EXPECT_TRUE(same_vector(p.normal, Vemo3DVector(1, 0, 0)));
    }
}

TEST(Vemo3DPolygon, OlderLayoutsOfVersions0To2) {
    for (VemoULong version : {0u, 1u, 2u}) {
        SCOPED_TRACE(version);
        const Bytes b = older_polygon(version);
        Vemo3DPolygon p;
        p.normal.w = 0.5f;
        EXPECT_EQ(read_polygon(p, b.b, version), VemoLong(b.size()));
        EXPECT_EQ(p.flags, 3) << "both bools set: selected and two-sided";
        EXPECT_EQ(p.aux_data, 7u);
        EXPECT_EQ(p.extra_pass_set, -1);
        ASSERT_EQ(p.vertices.size(), 2u);
        // Versions 0 and 1 take the point index as the normal index.
        EXPECT_EQ(p.vertices[0], vertex(4, version == 2 ? 9 : 4, 0, 0.5f, 1));
        EXPECT_EQ(p.vertices[1], vertex(6, version == 2 ? 8 : 6, 0, 2, 0));
        EXPECT_TRUE(same_vector(p.normal, Vemo3DVector(0, 0, 1, 0.5f))) << "w is never read";
        EXPECT_EQ(p.get_material(), nullptr);
    }
}

TEST(Vemo3DPolygon, QuadAndTriangleResizeWithZeroedVertices) {
    Vemo3DPolygon p;
    // set_quad appends a zeroed fourth vertex and keeps the others with their extra pairs;
    // set_triangle drops the last one.
    p.vertices = {vertex(1, 1, 1, 1, 1, {{1, 1}}), vertex(2, 2, 2, 2, 2), vertex(3, 3, 3, 3, 3)};
    p.set_quad();
    ASSERT_EQ(p.vertices.size(), 4u);
    EXPECT_EQ(p.vertices[3], Vemo3DPolygonVertex{});
    EXPECT_EQ(p.vertices[0].extra_uvs.size(), 1u);
    p.vertices[3] = vertex(4, 4, 4, 4, 4);
    p.set_triangle();
    ASSERT_EQ(p.vertices.size(), 3u);
    EXPECT_EQ(p.vertices[2], vertex(3, 3, 3, 3, 3));
}

TEST(Vemo3DPolygon, VertexSettersCheckTheIndex) {
    Vemo3DPolygon p;
    p.set_triangle();
    // true also sets the normal index to the point index; false leaves the normal index alone.
    p.set_point(1, 7, true);
    p.set_point(2, 8, false);
    p.set_vertex_normal(0, 5);
    p.set_vertex_color(2, 6);
    EXPECT_EQ(p.vertices[1], vertex(7, 7, 0, 0, 0));
    EXPECT_EQ(p.vertices[2], vertex(8, 0, 6, 0, 0));
    EXPECT_EQ(p.vertices[0], vertex(0, 5, 0, 0, 0));
    const Vemo3DPolygon before = p;
    // An index one past the end, a negative one and a far one are each rejected with
    // vrx_Err_OutOfRange and change nothing.
    for (int16_t bad : {int16_t(3), int16_t(-1), int16_t(32767)}) {
        EXPECT_EQ(error_id_of([&] { p.set_point(bad, 1, true); }), vrx_Err_OutOfRange);
        EXPECT_EQ(error_id_of([&] { p.set_vertex_normal(bad, 1); }), vrx_Err_OutOfRange);
        EXPECT_EQ(error_id_of([&] { p.set_vertex_color(bad, 1); }), vrx_Err_OutOfRange);
    }
    EXPECT_EQ(p.vertices, before.vertices);
}

TEST(Vemo3DPolygon, SharedPoints) {
    Vemo3DPolygon a;
    a.set_quad();
    for (int16_t i = 0; i < 4; ++i) a.set_point(i, VemoULong(10 + i), false);
    EXPECT_EQ(a.num_point_shared(a), 4);
    Vemo3DPolygon b;
    b.set_quad();
    const VemoULong pts[4] = {1, 2, 1, 3};
    for (int16_t i = 0; i < 4; ++i) b.set_point(i, pts[i], false);
    // Counts matching pairs across both polygons' points. In {1, 2, 1, 3}, point 1 matches from
    // both of its places twice, giving 4 pairs, plus 1 each for 2 and 3, giving 6 in all.
    EXPECT_EQ(b.num_point_shared(b), 6);
    EXPECT_EQ(a.num_point_shared(b), 0);
}

TEST(Vemo3DPolygon, MaterialLocksFollowHolders) {
    Vemo3DMaterial m1, m2;
    {
        Vemo3DPolygon p;
        p.set_material(&m1);
        p.set_material(&m1);
        EXPECT_EQ(m1.db_locked_count, 1);
        {
            Vemo3DPolygon copy(p);
            EXPECT_EQ(m1.db_locked_count, 2);
            const Vemo3DPolygon& same = copy;
            copy = same;
            EXPECT_EQ(m1.db_locked_count, 2) << "assigning a polygon to itself changes nothing";
            copy.set_material(&m2);
            p = copy;
            EXPECT_EQ(m1.db_locked_count, 0);
            EXPECT_EQ(m2.db_locked_count, 2);
            std::vector<Vemo3DPolygon> list;
            // Twenty copies add 20 locks to the 2 held by p and copy; moves as the vector grows
            // add none.
            for (int i = 0; i < 20; ++i) list.push_back(p);  // growth moves the polygons
            EXPECT_EQ(m2.db_locked_count, 22);
            list.erase(list.begin() + 3);
            EXPECT_EQ(m2.db_locked_count, 21);
            // A move carries the lock over and leaves the source with no material.
            Vemo3DPolygon moved(std::move(list.back()));
            EXPECT_EQ(m2.db_locked_count, 21);
            EXPECT_EQ(list.back().get_material(), nullptr);
        }
        // Only p's lock remains once copy, list and moved are gone.
        EXPECT_EQ(m2.db_locked_count, 1);
    }
    EXPECT_EQ(m1.db_locked_count, 0);
    EXPECT_EQ(m2.db_locked_count, 0);
}

TEST(Vemo3DPolygon, OrderFollowsMaterialAddress) {
    Vemo3DMaterial pair[2];
    Vemo3DPolygon a, b;
    a.set_material(&pair[0]);
    b.set_material(&pair[1]);
    // Polygons are ordered by their materials' addresses, and pair[0] sits below pair[1] in the
    // array.
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
}
