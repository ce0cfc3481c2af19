// An object's vertex normals in one MESH_NORMALS block or spread over many: the same shape
// either way, and each corner its own normal with a block for every corner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Stream/Converter/ASEImportSupport.h"

namespace {

// One object of 3 triangles points, triangle k on points 3 k to 3 k + 2, and a normal for every
// corner: all in one MESH_NORMALS block, or each corner's in a block of its own. Corners of a
// point get different normals, so that the normals make copies of their points.
std::string normals_object(int triangles, bool block_each) {
    std::string s = "*GEOMOBJECT {\n\t*NODE_NAME \"Normals\"\n\t*MESH {\n\t\t*MESH_VERTEX_LIST {\n";
    for (int k = 0; k < 3 * triangles; ++k)
        s += "\t\t\t*MESH_VERTEX " + std::to_string(k) + "\t" + std::to_string(k / 3 * 10 + (k % 3 == 1)) + "\t" +
             std::to_string(k % 3 == 2) + "\t0\n";
    s += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (int f = 0; f < triangles; ++f)
        s += "\t\t\t*MESH_FACE " + std::to_string(f) + ":\tA: " + std::to_string(3 * f) + " B: " +
             std::to_string(3 * f + 1) + " C: " + std::to_string(3 * f + 2) + "\n";
    s += "\t\t}\n";
    if (!block_each) s += "\t\t*MESH_NORMALS {\n";
    for (int f = 0; f < triangles; ++f)
        for (int c = 0; c < 3; ++c) {
            if (block_each) s += "\t\t*MESH_NORMALS {\n";
            s += "\t\t\t*MESH_FACENORMAL " + std::to_string(f) + "\t0\t0\t1\n\t\t\t\t*MESH_VERTEXNORMAL " +
                 std::to_string(3 * f + c) + "\t0." + std::to_string(c + 1) + "\t0\t1\n";
            if (block_each) s += "\t\t}\n";
        }
    if (!block_each) s += "\t\t}\n";
    return ase(s + "\t}\n}\n");
}

}  // namespace

TEST_F(ASEImport, NormalsInOneBlockOrManyGiveTheSameShape) {
    std::vector<std::vector<float>> shapes;
    for (const bool block_each : {false, true}) {
        SCOPED_TRACE(block_each ? "a block each" : "one block");
        TearDown();
        SetUp();
        import_into(target("Target"), normals_object(4, block_each));
        const Vemo3DShape* s = created().at(0);
        ASSERT_EQ(s->polygons.size(), 4u);
        EXPECT_EQ(s->points.size(), 12u);
        // Every corner's place and normal, in polygon order.
        std::vector<float> corners;
        for (const Vemo3DPolygon& p : s->polygons)
            for (const Vemo3DPolygonVertex& v : p.vertices) {
                ASSERT_LT(v.point, s->points.size());
                ASSERT_LT(v.normal, s->normals.size());
                const Vemo3DPoint& at = s->points[v.point];
                const Vemo3DVector& n = s->normals[v.normal];
                corners.insert(corners.end(), {at.x, at.y, at.z, n.x, n.y, n.z});
            }
        // The file's (x, y, z) normal is the engine's (x, z, y): corner c leans by 0.c in x.
        EXPECT_FLOAT_EQ(corners[3], 0.1f);
        EXPECT_FLOAT_EQ(corners[6 + 3], 0.2f);
        EXPECT_FLOAT_EQ(corners[12 + 4], 1.0f);
        shapes.push_back(corners);
        expect_sound_database("normals");
    }
    EXPECT_EQ(shapes[0], shapes[1]);
}

// 6,000 MESH_NORMALS blocks, one per corner: every corner gets the normal its block gives. Each
// block costs in step with what it names, not with the whole object; that cost is measured by
// the import benchmark's growth rows (BM_AseNormalBlocksGrowth_QuarterSize beside _Vemo).
TEST_F(ASEImport, ManyNormalBlocksGiveEachCornerItsNormal) {
    import_into(target("Target"), normals_object(2000, true));
    const Vemo3DShape* s = created().at(0);
    ASSERT_EQ(s->polygons.size(), 2000u);
    EXPECT_EQ(s->points.size(), 6000u);
    for (size_t f = 0; f < s->polygons.size(); ++f) {
        const Vemo3DPolygon& p = s->polygons[f];
        ASSERT_EQ(p.vertices.size(), 3u) << "face " << f;
        for (size_t c = 0; c < 3; ++c) {
            const Vemo3DPolygonVertex& v = p.vertices[c];
            ASSERT_LT(v.point, s->points.size());
            ASSERT_LT(v.normal, s->normals.size());
            // The file's (x, y, z) normal is the engine's (x, z, y): corner c leans by 0.c in x.
            EXPECT_EQ(s->points[v.point].x, float(f * 10 + (c == 1))) << "face " << f << " corner " << c;
            EXPECT_FLOAT_EQ(s->normals[v.normal].x, 0.1f * float(c + 1)) << "face " << f << " corner " << c;
            EXPECT_FLOAT_EQ(s->normals[v.normal].y, 1.0f) << "face " << f << " corner " << c;
        }
    }
    expect_sound_database("a block each");
}
