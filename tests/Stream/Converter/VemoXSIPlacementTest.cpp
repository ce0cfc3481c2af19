// Where the dotXSI importers place a mesh and which way its normals point: mirroring, flattening,
// scaled and non-uniformly scaled transforms, and a bind pose beside a model's own transform, in
// both versions. A mesh is one triangle whose file normals, when given, are the face's own: after
// any transform, every corner's normal must be of unit length and point to the side the face's
// winding makes its outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Stream/XSIImportFixture.h"

namespace {

struct Vec {
    double x, y, z;
};
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec minus(const Vemo3DPoint& a, const Vemo3DPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The engine's face normal of a polygon: from corner 0 to 2 crossed with corner 0 to 1.
Vec face_normal(const Vemo3DShape& s, const Vemo3DPolygon& p) {
    const Vemo3DPoint& a = s.points.at(p.vertices[0].point);
    return cross(minus(s.points.at(p.vertices[2].point), a), minus(s.points.at(p.vertices[1].point), a));
}

// A triangle (0, 0, 2), (1, 0, 2), (0, 1, 2) whose face looks along +z in the file, with that
// normal on every corner when asked.
std::string xsi2_triangle(const std::string& matrix_values, bool normals) {
    std::string s = "xsi 0101txt 0032\n\nFrame F {\n";
    if (!matrix_values.empty()) s += "FrameTransformMatrix {\n " + matrix_values + ";;\n}\n";
    s += "  Mesh Tri {\n    3;\n    0;0;2;, 1;0;2;, 0;1;2;;\n    1;\n    3;0,1,2;;\n";
    if (normals) s += "    SI_MeshNormals {\n      1;\n      0;0;1;;\n      1;\n      0;3;0,0,0;;\n    }\n";
    return s + "  }\n}\n";
}

std::string xsi3_triangle(const std::string& transforms, bool normals) {
    std::string s = "xsi 0300txt 0032\n\nSI_Model MDL-A {\n" + transforms;
    s += "  SI_Mesh MSH-Tri {\n    SI_Shape SHP-Tri {\n      " + std::string(normals ? "2" : "1") +
         ", \"ORDERED\",\n      3, \"POSITION\",\n      0,0,2, 1,0,2, 0,1,2,\n";
    if (normals) s += "      1, \"NORMAL\",\n      0,0,1,\n";
    s += "    }\n    SI_PolygonList {\n      1, \"" + std::string(normals ? "NORMAL" : "") + "\", \"\", 3,\n      3,\n      0,1,2,\n";
    if (normals) s += "      0,0,0,\n";
    return s + "    }\n  }\n}\n";
}

std::string srt(const std::string& name, const std::string& nine) {
    return "  SI_Transform " + name + " {\n    " + nine + ",\n  }\n";
}

class XSIPlacement : public XSIImportFixture {
protected:
    // The single triangle's corners: the first one's place, and every corner's normal of unit
    // length pointing to the face's outside.
    void expect_outward_unit_normals() {
        ASSERT_EQ(target_->polygons.size(), 1u);
        const Vemo3DPolygon& p = target_->polygons[0];
        const Vec face = face_normal(*target_, p);
        for (const Vemo3DPolygonVertex& v : p.vertices) {
            ASSERT_LT(v.normal, target_->normals.size());
            const Vemo3DVector& n = target_->normals[v.normal];
            EXPECT_NEAR(std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z), 1.0, 1e-5);
            EXPECT_GT(dot({n.x, n.y, n.z}, face), 0.0) << "normal (" << n.x << ", " << n.y << ", " << n.z
                                                       << ") against the face's (" << face.x << ", " << face.y
                                                       << ", " << face.z << ")";
        }
    }
    void expect_normal(Vec want, double tolerance = 1e-5) {
        ASSERT_EQ(target_->polygons.size(), 1u);
        for (const Vemo3DPolygonVertex& v : target_->polygons[0].vertices) {
            ASSERT_LT(v.normal, target_->normals.size());
            const Vemo3DVector& n = target_->normals[v.normal];
            EXPECT_NEAR(n.x, want.x, tolerance);
            EXPECT_NEAR(n.y, want.y, tolerance);
            EXPECT_NEAR(n.z, want.z, tolerance);
        }
    }
    void expect_first_point(Vec want) {
        ASSERT_FALSE(target_->polygons.empty());
        const Vemo3DPoint& p = target_->points.at(target_->polygons[0].vertices[0].point);
        EXPECT_NEAR(p.x, want.x, 1e-5);
        EXPECT_NEAR(p.y, want.y, 1e-5);
        EXPECT_NEAR(p.z, want.z, 1e-5);
    }
};

// Transforms as both versions write them: a dotXSI 2 matrix and the dotXSI 3 scale, turn and move
// that make it. All keep the triangle a triangle.
struct TransformCase {
    const char* name;
    const char* matrix;  // dotXSI 2, rows
    const char* nine;    // dotXSI 3
};
const TransformCase transform_cases[] = {
    {"none", "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1", "1,1,1, 0,0,0, 0,0,0"},
    {"mirrored x", "-1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1", "-1,1,1, 0,0,0, 0,0,0"},
    {"mirrored z and moved", "1,0,0,0, 0,1,0,0, 0,0,-1,0, 3,0,0,1", "1,1,-1, 0,0,0, 3,0,0"},
    {"mirrored twice", "-1,0,0,0, 0,-1,0,0, 0,0,1,0, 0,0,0,1", "-1,-1,1, 0,0,0, 0,0,0"},
    {"scaled 0.01", "0.01,0,0,0, 0,0.01,0,0, 0,0,0.01,0, 0,0,0,1", "0.01,0.01,0.01, 0,0,0, 0,0,0"},
    {"scaled 100 and turned", "0,-100,0,0, 100,0,0,0, 0,0,100,0, 0,0,0,1", "100,100,100, 0,0,90, 0,0,0"},
    {"stretched along y and z", "1,0,0,0, 0,4,0,0, 0,0,0.5,0, 0,0,0,1", "1,4,0.5, 0,0,0, 0,0,0"},
    {"stretched, mirrored, turned", "0,1,0,0, 3,0,0,0, 0,0,2,0, 0,0,0,1", "-1,3,2, 0,0,90, 0,0,0"},
};

TEST_F(XSIPlacement, NormalsPointOutOfTheFaceAtUnitLength) {
    for (const TransformCase& c : transform_cases)
        for (const bool version3 : {false, true})
            for (const bool normals : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << (version3 ? ", dotXSI 3" : ", dotXSI 2")
                                                << (normals ? ", file normals" : ", no normals"));
                close_database();
                open_database();
                import(version3 ? xsi3_triangle(srt("SRT-A", c.nine), normals) : xsi2_triangle(c.matrix, normals));
                expect_outward_unit_normals();
                expect_sound_database();
            }
}

// A scale along y turns the face's normal towards z: (0, 0, 1) through the transposed inverse of
// a stretch by 4 along y is still (0, 0, 1); a face normal leaning into y leans less.
TEST_F(XSIPlacement, StretchedNormalsFollowTheTransposedInverse) {
    const double ny = 0.6 / 4, nz = 0.8, length = std::sqrt(ny * ny + nz * nz);
    const std::string shape_normals = "    SI_Shape SHP-Tri {\n      2, \"ORDERED\",\n      3, \"POSITION\",\n"
                                      "      0,0,2, 1,0,2, 0,1,2,\n      1, \"NORMAL\",\n      0,0.6,0.8,\n    }\n";
    const std::string v3 = "xsi 0300txt 0032\n\nSI_Model MDL-A {\n" + srt("SRT-A", "1,4,1, 0,0,0, 0,0,0") +
                           "  SI_Mesh MSH-Tri {\n" + shape_normals +
                           "    SI_PolygonList {\n      1, \"NORMAL\", \"\", 3,\n      3,\n      0,1,2,\n      0,0,0,\n"
                           "    }\n  }\n}\n";
    const std::string v2 = "xsi 0101txt 0032\n\nFrame F {\nFrameTransformMatrix {\n 1,0,0,0, 0,4,0,0, 0,0,1,0, 0,0,0,1;;\n}\n"
                           "  Mesh Tri {\n    3;\n    0;0;2;, 1;0;2;, 0;1;2;;\n    1;\n    3;0,1,2;;\n"
                           "    SI_MeshNormals {\n      1;\n      0;0.6;0.8;;\n      1;\n      0;3;0,0,0;;\n    }\n  }\n}\n";
    for (const std::string& text : {v2, v3}) {
        SCOPED_TRACE(text.substr(0, 8));
        close_database();
        open_database();
        import(text);
        // The engine's z is the file's mirrored.
        expect_normal({0, ny / length, -nz / length});
        expect_sound_database();
    }
}

// A frame that scales z to 0 still moves and scales the other axes; its meshes' corners take the
// normals of their placed faces.
TEST_F(XSIPlacement, FrameWithoutInverseStillPlacesPoints) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"dotXSI 2", xsi2_triangle("2,0,0,0, 0,2,0,0, 0,0,0,0, 10,0,0,1", true)},
        {"dotXSI 3", xsi3_triangle(srt("SRT-A", "2,2,0, 0,0,0, 10,0,0"), true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close_database();
        open_database();
        import(c.text);
        ASSERT_EQ(target_->points.size(), 3u);
        expect_first_point({10, 0, 0});
        std::vector<double> xs;
        for (const Vemo3DPoint& p : target_->points) xs.push_back(p.x);
        std::sort(xs.begin(), xs.end());
        EXPECT_NEAR(xs[2], 12, 1e-5);
        expect_outward_unit_normals();
        expect_normal({0, 0, -1});
        expect_sound_database();
    }
}

// A model's bind pose beside its own transform: only its own one places the mesh, whichever
// comes first.
TEST_F(XSIPlacement, BasePoseDoesNotMoveTheModel) {
    const std::string own = srt("SRT-A", "1,1,1, 0,0,0, 1,0,0");
    const std::string pose = srt("BASEPOSE-A", "2,2,2, 0,0,90, 0,5,0");
    for (const std::string& transforms : {own + pose, pose + own}) {
        close_database();
        open_database();
        import(xsi3_triangle(transforms, true));
        ASSERT_EQ(target_->points.size(), 3u);
        expect_first_point({1, 0, -2});
        expect_normal({0, 0, -1});
        expect_sound_database();
    }
}

}  // namespace
