#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Stream/XSIImportFixture.h"

namespace {

const std::string header = "xsi 0101txt 0032\n\n";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A DirectX text file read as dotXSI 2: the first line becomes the dotXSI header.
std::string as_xsi2(const std::string& x_text) {
    const size_t eol = x_text.find('\n');
    return "xsi 0101txt 0032" + (eol == std::string::npos ? std::string() : x_text.substr(eol));
}

const char* const models = "/usr/share/assimp/models/X/";

// Two meshes in one frame: a triangle, then a quad made of two triangles.
const std::string two_meshes = header + R"(Frame Scene {
  Mesh First {
    3;
    0.0; 0.0; 0.0;,
    1.0; 0.0; 0.0;,
    0.0; 1.0; 0.0;;
    1;
    3;0,1,2;;
  }
  Mesh Second {
    4;
    0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;
    2;
    3;0,1,2;,
    3;0,2,3;;
  }
}
)";

// One triangle of points at z = 2 with one normal (0, 0, 1), in the frames around it.
std::string triangle_in(const std::string& before_mesh, const std::string& after_mesh, int frames = 1) {
    std::string open, close;
    for (int i = 0; i < frames; ++i) {
        open += "Frame F" + std::to_string(i) + " {\n";
        close += "}\n";
    }
    return header + open + before_mesh + R"(
  Mesh Tri {
    3;
    0;0;2;, 1;0;2;, 0;1;2;;
    1;
    3;0,1,2;;
    SI_MeshNormals {
      1;
      0;0;1;;
      1;
      0;3;0,0,0;;
    }
  }
)" + after_mesh + close;
}

std::string matrix(const std::string& values) { return "FrameTransformMatrix {\n " + values + ";;\n}\n"; }

const std::string translate_10_x = matrix("1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1");

class XSI2Import : public XSIImportFixture {};

TEST_F(XSI2Import, DirectXTestCubeReadsAsFramedMesh) {
    const std::string x = read_file(std::string(models) + "test.x");
    ASSERT_FALSE(x.empty()) << "assimp-testmodels is not installed";
    import(as_xsi2(x));
    EXPECT_EQ(target_->points.size(), 24u);
    ASSERT_EQ(target_->polygons.size(), 12u);
    for (const Vemo3DPolygon& p : target_->polygons) EXPECT_EQ(p.vertices.size(), 3u);
    // Its normal block is not a dotXSI one: the normals are computed.
    EXPECT_FALSE(target_->normals.empty());
    EXPECT_EQ(name_of(target_), "pCubeShape1");
    // The file's z is mirrored: the cube spans -0.82 to 0.82 either way, the y range stays.
    float lo_y = 1e9f, hi_y = -1e9f;
    for (const Vemo3DPoint& p : target_->points) {
        lo_y = std::min(lo_y, p.y);
        hi_y = std::max(hi_y, p.y);
    }
    EXPECT_FLOAT_EQ(lo_y, -0.680440f);
    EXPECT_FLOAT_EQ(hi_y, 0.960307f);
    expect_sound_database();
}

TEST_F(XSI2Import, DirectXAnimatedCylinderReadsFourFramesAndSkipsAnimation) {
    const std::string x = read_file(std::string(models) + "anim_test.x");
    ASSERT_FALSE(x.empty()) << "assimp-testmodels is not installed";
    import(as_xsi2(x));
    EXPECT_EQ(target_->points.size(), 1720u);
    ASSERT_EQ(target_->polygons.size(), 840u);
    for (const Vemo3DPolygon& p : target_->polygons) EXPECT_EQ(p.vertices.size(), 3u);
    EXPECT_EQ(Vemo3DShapeConverter::created_shapes, std::vector<VemoLong>{1});
    expect_sound_database();
}

TEST_F(XSI2Import, TwoMeshesShareOneShapeUnderObjectMode0) {
    import(two_meshes);
    ASSERT_EQ(target_->points.size(), 7u);
    ASSERT_EQ(target_->polygons.size(), 3u);
    EXPECT_EQ(name_of(target_), "Second");
    std::vector<std::vector<VemoULong>> indices;
    for (const Vemo3DPolygon& p : target_->polygons) {
        std::vector<VemoULong> one;
        for (const Vemo3DPolygonVertex& v : p.vertices) one.push_back(v.point);
        indices.push_back(one);
    }
    EXPECT_EQ(indices, (std::vector<std::vector<VemoULong>>{{0, 1, 2}, {3, 4, 5}, {3, 5, 6}}));
    EXPECT_EQ(Vemo3DShapeConverter::created_shapes, std::vector<VemoLong>{1});
    expect_sound_database();
}

// Two meshes in one shape: the first one's index 3 lies past its three points, on the second
// one's first, and -1 before them. Each such polygon goes and is counted; the lists of the
// first mesh still reach the polygons they name.
TEST_F(XSI2Import, IndicesOutsideTheirMeshNeverReachAnotherMeshsPoints) {
    import(header + R"(Frame Scene {
  Mesh First {
    3;
    0;0;0;, 1;0;0;, 0;1;0;;
    3;
    3;0,1,3;,
    3;-1,1,2;,
    3;0,1,2;;
    SI_MeshNormals {
      1;
      0;0;1;;
      3;
      0;3;0,0,0;,
      1;3;0,0,0;,
      2;3;0,0,0;;
    }
  }
  Mesh Second {
    3;
    5;0;0;, 6;0;0;, 5;1;0;;
    1;
    3;0,1,2;;
  }
}
)");
    ASSERT_EQ(target_->polygons.size(), 2u);
    for (const Vemo3DPolygon& p : target_->polygons) {
        int in_second = 0;
        for (const Vemo3DPolygonVertex& v : p.vertices) in_second += target_->points.at(v.point).x >= 5.0f ? 1 : 0;
        EXPECT_TRUE(in_second == 0 || in_second == 3) << in_second;
    }
    ASSERT_EQ(Vemo3DShapeConverter::import_warnings.size(), 1u);
    EXPECT_EQ(Vemo3DShapeConverter::import_warnings[0],
              "dotXSI: 2 polygons with a corner index outside their mesh were skipped");
    expect_sound_database();
}

TEST_F(XSI2Import, TwoMeshesMakeTwoShapesUnderObjectMode1) {
    Vemo3DShapeConverter::obj_conv_mode = 1;
    import(two_meshes);
    EXPECT_EQ(name_of(target_), "First");
    EXPECT_EQ(target_->points.size(), 3u);
    EXPECT_EQ(target_->polygons.size(), 1u);
    ASSERT_EQ(Vemo3DShapeConverter::created_shapes.size(), 2u);
    EXPECT_EQ(Vemo3DShapeConverter::created_shapes[0], 1);
    Vemo3DShape* second = get<Vemo3DShape>(Vemo3DShapeConverter::created_shapes[1]);
    EXPECT_EQ(name_of(second), "Second");
    EXPECT_EQ(second->points.size(), 4u);
    ASSERT_EQ(second->polygons.size(), 2u);
    EXPECT_EQ(second->polygons[1].vertices[2].point, 3u);
    second->db_unlock();
    expect_sound_database();
}

// Many meshes, each in a shape of its own and with a material list of its own, under "merge
// equal materials": every mesh ends on the first listed material of its colour, as comparing
// every listed pair gives, however the plan is carried from shape to shape.
TEST_F(XSI2Import, ManyMeshesOfTheirOwnShapesMergeEqualMaterials) {
    Vemo3DShapeConverter::obj_conv_mode = 1;
    Vemo3DShapeConverter::conv_flags = 4;
    constexpr int meshes = 300, colours = 7;
    std::string text = "xsi 0101txt 0032\n\n";
    for (int m = 0; m < meshes; ++m) {
        text += "Frame F" + std::to_string(m) + " {\n  Mesh M" + std::to_string(m) + " {\n    3;\n    " + std::to_string(m) +
                ";0;0;, " + std::to_string(m) + ";1;0;, " + std::to_string(m) + ";0;1;;\n    1;\n    3;0,1,2;;\n" +
                "    MeshMaterialList {\n      1;\n      1;\n      0;;\n      SI_Material {\n        " +
                std::to_string(double(m % colours) / 8) + ";0.5;0.25;1.0;;\n        10.0;\n        0.9;0.9;0.9;;\n" +
                "        0;0;0;;\n        2;\n        0.1;0.1;0.1;;\n      }\n    }\n  }\n}\n";
    }
    import(text);
    ASSERT_EQ(Vemo3DShapeConverter::created_shapes.size(), size_t(meshes));
    std::vector<const Vemo3DMaterial*> first_of_colour(colours, nullptr);
    for (int m = 0; m < meshes; ++m) {
        Vemo3DShape* s = get<Vemo3DShape>(Vemo3DShapeConverter::created_shapes[size_t(m)]);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->polygons.size(), 1u) << m;
        const Vemo3DMaterial* material = s->polygons[0].get_material();
        ASSERT_NE(material, nullptr) << m;
        EXPECT_FLOAT_EQ(material->diffuse.red, float(double(m % colours) / 8)) << m;
        const Vemo3DMaterial*& first = first_of_colour[size_t(m % colours)];
        if (!first) first = material;
        EXPECT_EQ(material, first) << "mesh " << m << " is on the first material of its colour";
        s->db_unlock();
    }
    expect_sound_database();
}

// Frames and their matrices: where the triangle's first point (0, 0, 2) lands, and its normal.
struct FrameCase {
    const char* name;
    std::string text;
    Vemo3DPoint first;
    Vemo3DVector normal;
};

TEST_F(XSI2Import, FrameTransforms) {
    const std::vector<FrameCase> cases = {
        {"translation by 10 in x", triangle_in(translate_10_x, ""), {10, 0, -2}, {0, 0, -1}},
        // Outer frame doubles x, inner one moves by 1 in x: the inner matrix applies first.
        {"nested frames, inner first",
         header + "Frame Outer {\n" + matrix("2,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1") +
             triangle_in(matrix("1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1"), "").substr(header.size()) + "}\n",
         {2, 0, -2},
         {0, 0, -1}},
        {"matrix after the mesh", triangle_in("", translate_10_x), {0, 0, -2}, {0, 0, -1}},
        // A matrix without inverse still places the points; the corners take their face's normal.
        {"singular matrix", triangle_in(matrix("1,0,0,0, 0,1,0,0, 0,0,0,0, 10,0,0,1"), ""), {10, 0, 0}, {0, 0, -1}},
        // Scaling z by 2 turns the normal by the inverse's transpose, which keeps it along z, and
        // it comes back to unit length.
        {"normal through the inverse", triangle_in(matrix("1,0,0,0, 0,1,0,0, 0,0,2,0, 0,0,0,1"), ""), {0, 0, -4}, {0, 0, -1}},
        {"exponents belong to their numbers", triangle_in(matrix("1,0,0,0, 0,1,0,0, 0,0,1,0, 1.0e+01,0,0,1.0E0"), ""), {10, 0, -2}, {0, 0, -1}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        close_database();
        open_database();
        import(c.text);
        ASSERT_EQ(target_->points.size(), 3u);
        EXPECT_FLOAT_EQ(target_->points[0].x, c.first.x);
        EXPECT_FLOAT_EQ(target_->points[0].y, c.first.y);
        EXPECT_FLOAT_EQ(target_->points[0].z, c.first.z);
        // Every corner names the one file normal, or, where the file's cannot be used, a normal
        // made from the face.
        for (const Vemo3DPolygonVertex& v : target_->polygons.at(0).vertices) {
            ASSERT_LT(v.normal, target_->normals.size());
            EXPECT_FLOAT_EQ(target_->normals[v.normal].x, c.normal.x);
            EXPECT_FLOAT_EQ(target_->normals[v.normal].y, c.normal.y);
            EXPECT_FLOAT_EQ(target_->normals[v.normal].z, c.normal.z);
        }
        if (std::string(c.name) != "singular matrix") {
            ASSERT_EQ(target_->normals.size(), 1u);
            for (const Vemo3DPolygonVertex& v : target_->polygons.at(0).vertices) EXPECT_EQ(v.normal, 0u);
        }
        expect_sound_database();
    }
}

// A mesh named Box of three faces, its material list of two materials (faces 0, 1, 0), texture
// coordinates and normals. The first material has a texture and shading 2 (lit, specular), the
// second shading 1 (lit, no specular).
std::string box(const std::string& shading0 = "2", const std::string& uv_index = "1") {
    return header + R"(Frame Root {
  Mesh Box {
    4;
    0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;
    3;
    3;0,1,2;,
    3;0,2,3;,
    3;1,2,3;;
    MeshMaterialList {
      2;
      3;
      0,1,0;;
      SI_Material {
        0.5;0.25;0.125;0.75;;
        20.0;
        0.9;0.8;0.7;;
        0.1;0.2;0.3;;
        )" + shading0 + R"(;
        0.4;0.5;0.6;;
        SI_Texture2D {
          "C:\maps\wood.pic";
          1;
        }
      }
      SI_Material {
        1;0;0;1;;
        5;
        1;1;1;;
        0;0;0;;
        1;
        0;0;0;;
      }
    }
    SI_MeshNormals {
      2;
      0;0;1;,
      0;1;0;;
      1;
      2;3;1,1,0;;
    }
    SI_MeshTextureCoords {
      2;
      0.25;0.5;,
      0.75;1.0;;
      1;
      2;3;0,)" + uv_index + R"(,1;;
    }
  }
}
)";
}

TEST_F(XSI2Import, MaterialListNormalsAndTextureCoordinates) {
    import(box());
    Vemo3DMaterial* m0 = get<Vemo3DMaterial>("Box.0");
    Vemo3DMaterial* m1 = get<Vemo3DMaterial>("Box.1");
    ASSERT_EQ(target_->polygons.size(), 3u);
    // Sorting by material keeps each material's polygons together; find them by their points.
    auto polygon_with = [&](VemoULong a, VemoULong b, VemoULong c) -> const Vemo3DPolygon& {
        for (const Vemo3DPolygon& p : target_->polygons)
            if (p.vertices[0].point == a && p.vertices[1].point == b && p.vertices[2].point == c) return p;
        ADD_FAILURE() << "no polygon " << a << b << c;
        return target_->polygons[0];
    };
    EXPECT_EQ(polygon_with(0, 1, 2).get_material(), m0);
    EXPECT_EQ(polygon_with(0, 2, 3).get_material(), m1);
    EXPECT_EQ(polygon_with(1, 2, 3).get_material(), m0);

    EXPECT_FLOAT_EQ(m0->diffuse.red, 0.5f);
    EXPECT_FLOAT_EQ(m0->diffuse.green, 0.25f);
    EXPECT_FLOAT_EQ(m0->diffuse.blue, 0.125f);
    EXPECT_FLOAT_EQ(m0->diffuse.alpha, 0.75f);
    EXPECT_FLOAT_EQ(m0->shininess, 20.0f);
    EXPECT_FLOAT_EQ(m0->specular.red, 0.9f);
    EXPECT_FLOAT_EQ(m0->specular.blue, 0.7f);
    EXPECT_FLOAT_EQ(m0->specular.alpha, 1.0f);
    EXPECT_FLOAT_EQ(m0->emission.green, 0.2f);
    EXPECT_FLOAT_EQ(m0->emission.alpha, 1.0f);
    EXPECT_FLOAT_EQ(m0->ambient.red, 0.4f);
    EXPECT_FLOAT_EQ(m0->ambient.alpha, 1.0f);
    EXPECT_EQ(m0->shade_mode, 1);
    EXPECT_EQ(m0->light_mode, 2);
    EXPECT_TRUE(m0->modified);
    // Shading 1: lit, and its specular colour black.
    EXPECT_EQ(m1->light_mode, 2);
    EXPECT_FLOAT_EQ(m1->specular.red, 0.0f);
    EXPECT_FLOAT_EQ(m1->specular.green, 0.0f);
    EXPECT_FLOAT_EQ(m1->specular.alpha, 1.0f);
    EXPECT_FLOAT_EQ(m1->shininess, 5.0f);

    EXPECT_EQ(Vemo3DShapeConverter::related_materials,
              (std::vector<VemoLong>{VemoLong(m0->chunk->id), VemoLong(m1->chunk->id)}));
    ASSERT_EQ(Vemo3DShapeConverter::related_texturefile.size(), 1u);
    EXPECT_EQ(Vemo3DShapeConverter::related_texturefile[0].name, "C:\\maps\\wood.pic");
    EXPECT_EQ(Vemo3DShapeConverter::related_texturefile[0].material_id, VemoLong(m0->chunk->id));

    // Face 2 of the normal block: normals 1, 1, 0; texture coordinates 0, 1, 1 with v mirrored.
    const Vemo3DPolygon& face = polygon_with(1, 2, 3);
    ASSERT_LT(face.vertices[0].normal, target_->normals.size());
    ASSERT_LT(face.vertices[2].normal, target_->normals.size());
    EXPECT_EQ(face.vertices[0].normal, face.vertices[1].normal);
    EXPECT_FLOAT_EQ(target_->normals[face.vertices[0].normal].y, 1.0f);
    EXPECT_FLOAT_EQ(target_->normals[face.vertices[2].normal].z, -1.0f);
    EXPECT_FLOAT_EQ(target_->normals[face.vertices[2].normal].y, 0.0f);
    // The faces the block does not name get their own faces' normal, (0, 0, -1) with z mirrored,
    // rather than the block's first normal.
    for (const Vemo3DPolygon* other : {&polygon_with(0, 1, 2), &polygon_with(0, 2, 3)})
        for (const Vemo3DPolygonVertex& v : other->vertices) {
            ASSERT_LT(v.normal, target_->normals.size());
            EXPECT_FLOAT_EQ(target_->normals[v.normal].z, -1.0f);
            EXPECT_NE(v.normal, face.vertices[2].normal);
        }
    EXPECT_FLOAT_EQ(face.vertices[0].u, 0.25f);
    EXPECT_FLOAT_EQ(face.vertices[0].v, -0.5f);
    EXPECT_FLOAT_EQ(face.vertices[1].u, 0.75f);
    EXPECT_FLOAT_EQ(face.vertices[1].v, -1.0f);
    m0->db_unlock();
    m1->db_unlock();
    expect_sound_database();
}

TEST_F(XSI2Import, ShadingZeroTakesTheDiffuseColourUnlit) {
    import(box("0"));
    Vemo3DMaterial* m0 = get<Vemo3DMaterial>("Box.0");
    EXPECT_EQ(m0->light_mode, 0);
    EXPECT_FLOAT_EQ(m0->specular.red, 0.9f);
    m0->db_unlock();
}

// Two meshes of one name, each with a material list of its own colour: under "reuse or create"
// and "overwrite", in one shape or a shape each, every mesh's triangle keeps its own list's
// material; a material this import made for the first mesh is no earlier import's to reuse or
// overwrite.
TEST_F(XSI2Import, MeshesOfOneNameEachKeepTheirOwnMaterials) {
    const auto mesh = [](int x, const std::string& red) {
        const std::string a = std::to_string(x), b = std::to_string(x + 1);
        return "Frame F" + a + " {\n  Mesh Twin {\n    3;\n    " + a + ";0;0;, " + b + ";0;0;, " + a +
               ";1;0;;\n    1;\n    3;0,1,2;;\n    MeshMaterialList {\n      1;\n      1;\n      0;;\n"
               "      SI_Material {\n        " + red + ";0.5;0.25;1;;\n        8;\n        0;0;0;;\n        0;0;0;;\n"
               "        2;\n        0;0;0;;\n      }\n    }\n  }\n}\n";
    };
    const std::string text = header + mesh(0, "0.125") + mesh(5, "0.75");
    for (const VemoLong materials : {1, 4})
        for (const VemoLong mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "mat_conv_mode " << materials << ", object mode " << mode);
            close_database();
            open_database();
            Vemo3DShapeConverter::mat_conv_mode = materials;
            Vemo3DShapeConverter::obj_conv_mode = mode;
            import(text);
            size_t seen = 0;
            for (Vemo3DShape* s : all<Vemo3DShape>())
                for (const Vemo3DPolygon& p : s->polygons) {
                    ++seen;
                    ASSERT_NE(p.get_material(), nullptr);
                    // The second mesh's triangle lies at x 5 to 6.
                    const bool second = s->points.at(p.vertices[0].point).x > 4;
                    EXPECT_FLOAT_EQ(p.get_material()->diffuse.red, second ? 0.75f : 0.125f) << (second ? "second" : "first");
                }
            EXPECT_EQ(seen, 2u);
            expect_sound_database();
        }
}

TEST_F(XSI2Import, TextureCoordinateIndexBeyondTheListLeavesTheVertex) {
    import(box("2", "5"));
    for (const Vemo3DPolygon& p : target_->polygons) {
        if (p.vertices[0].point != 1) continue;
        EXPECT_FLOAT_EQ(p.vertices[0].u, 0.25f);
        EXPECT_FLOAT_EQ(p.vertices[1].u, 0.0f);
        EXPECT_FLOAT_EQ(p.vertices[1].v, 0.0f);
        EXPECT_FLOAT_EQ(p.vertices[2].u, 0.75f);
    }
    expect_sound_database();
}

TEST_F(XSI2Import, MaterialModes) {
    struct Case {
        VemoLong mode;
        bool box0_exists;
        std::vector<std::string> polygon_materials;  // by polygon 0, 1, 2 ("" none)
        size_t materials_after;
        float box0_red;  // diffuse red of the material named Box.0 afterwards
    };
    const std::vector<Case> cases = {
        {0, true, {"", "", ""}, 1, 0.8f},
        {1, true, {"Box.0", "Box.1", "Box.0"}, 2, 0.8f},  // the existing Box.0 is used unchanged
        {2, true, {"Box.0", "", "Box.0"}, 1, 0.8f},       // Box.1 is missing: no material, none made
        {3, true, {"Box.0.0", "Box.1", "Box.0.0"}, 3, 0.8f},
        {4, true, {"Box.0", "Box.1", "Box.0"}, 2, 0.5f},  // overwritten
        {7, true, {"", "", ""}, 1, 0.8f},
        {1, false, {"Box.0", "Box.1", "Box.0"}, 2, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.box0_exists ? " with Box.0" : ""));
        close_database();
        open_database();
        if (c.box0_exists) get<Vemo3DMaterial>("Box.0")->db_unlock();
        Vemo3DShapeConverter::mat_conv_mode = c.mode;
        import(box());
        std::vector<std::string> names;
        // Polygons sorted by material: read them back in file order through their points.
        for (const auto& [a, b, d] : std::vector<std::array<VemoULong, 3>>{{0, 1, 2}, {0, 2, 3}, {1, 2, 3}})
            for (const Vemo3DPolygon& p : target_->polygons)
                if (p.vertices[0].point == a && p.vertices[1].point == b && p.vertices[2].point == d)
                    names.push_back(name_of(p.get_material()));
        EXPECT_EQ(names, c.polygon_materials);
        EXPECT_EQ(all<Vemo3DMaterial>().size(), c.materials_after);
        Vemo3DMaterial* box0 = get<Vemo3DMaterial>("Box.0");
        EXPECT_FLOAT_EQ(box0->diffuse.red, c.box0_red);
        box0->db_unlock();
        expect_sound_database();
    }
}

TEST_F(XSI2Import, FindMapTakesFullNameThenFileNameThenBase) {
    const std::vector<std::string> canvas_names = {"C:\\maps\\wood.pic", "wood.pic", "wood"};
    for (const std::string& canvas_name : canvas_names) {
        SCOPED_TRACE(canvas_name);
        close_database();
        open_database();
        VemoCanvas* canvas = get<VemoCanvas>(canvas_name);
        VemoCanvas* decoy = get<VemoCanvas>("maps");
        import(box());
        Vemo3DMaterial* m0 = get<Vemo3DMaterial>("Box.0");
        EXPECT_EQ(m0->get_texture(), canvas);
        // The material's texture lock and the test's; finding it took no other.
        EXPECT_EQ(canvas->db_locked_count, 2);
        m0->db_unlock();
        canvas->db_unlock();
        decoy->db_unlock();
    }
}

TEST_F(XSI2Import, FindMapAnswers) {
    get<VemoCanvas>("tex.jpeg")->db_unlock();
    get<VemoCanvas>("bark")->db_unlock();
    VemoStreamOperators* none = nullptr;
    VemoXSIConverter importer(none, target_);
    EXPECT_FALSE(importer.find_map(""));
    EXPECT_TRUE(importer.find_map("/x/tex.jpeg"));
    EXPECT_FALSE(importer.find_map("tex"));  // no three-letter extension to cut
    EXPECT_TRUE(importer.find_map("a:bark.png"));
    EXPECT_FALSE(importer.find_map("bark.jpeg"));
}

// Files cut short or oddly written: what was read stays and the import ends normally.
TEST_F(XSI2Import, EndOfDataInsideANumberLeavesItUnread) {
    import(header + "Frame A {\n Mesh M {\n 3;\n 0;0;0;, 1;0;0;, 0;1;0;;\n 2;\n 3;0,1,2;,\n 3;0,2,1");
    // The last index was not read: the second polygon has two vertices and is dropped.
    EXPECT_EQ(target_->points.size(), 3u);
    EXPECT_EQ(target_->polygons.size(), 1u);
    expect_sound_database();
}

TEST_F(XSI2Import, TightlyWrittenBracesCloseTheirOwnBlocks) {
    // No blank between closing braces, and a frame member right after a brace.
    import(header +
           "Frame A {Frame B {FrameTransformMatrix {1,0,0,0,0,1,0,0,0,0,1,0,5,0,0,1;;}}Mesh M {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,1,2;;}}");
    ASSERT_EQ(target_->points.size(), 3u);
    // B's matrix ended with B: the mesh of A is not moved.
    EXPECT_FLOAT_EQ(target_->points[0].x, 0.0f);
    EXPECT_EQ(target_->polygons.size(), 1u);
}

TEST_F(XSI2Import, HostileCounts) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"huge point count", header + "Frame A { Mesh M { 2000000000; 0;0;0;, 1;0;0;;\n}}\n"},
        {"negative point count", header + "Frame A { Mesh M { -5; 1;2;3; 0; } }\n"},
        {"huge polygon count", header + "Frame A { Mesh M { 3; 0;0;0;,1;0;0;,0;1;0;; 2147483647; 3;0,1,2;, 3;2,1,0;;\n}}\n"},
        {"vertex count above 32767", header + "Frame A { Mesh M { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 40000;0,1,2;;\n}}\n"},
        {"vertex count above the text", header + "Frame A { Mesh M { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 30000;0,1,2;;\n}}\n"},
        {"count beyond 32 bits", header + "Frame A { Mesh M { 99999999999; 0;0;0;; } }\n"},
        {"negative and huge indices", header + "Frame A { Mesh M { 3; 0;0;0;,1;0;0;,0;1;0;; 2; 3;0,-1,2;, 3;0,1,2147483647;;\n}}\n"},
        {"huge face and normal counts", header + "Frame A { Mesh M { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; SI_MeshNormals { 1; 0;0;1;; 2000000000; 0;2000000000;0,0;; } }}\n"},
        {"material index table", header + "Frame A { Mesh M { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 5; 0,-1,7,0,0;; SI_Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; 1; 0;0;0;; } } }}\n"},
        {"header alone", header},
        {"empty text", ""},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        close_database();
        open_database();
        VemoMemStream s;
        if (!text.empty()) s.write(text.data(), VemoULong(text.size()));
        s.setposition(0, 0);
        VemoXSIConverter importer(&s, target_);
        importer.convert();
        importer.post_process();
        expect_sound_database();
    }
}

TEST_F(XSI2Import, DeepNestingEndsTheScan) {
    std::string text = header;
    for (int i = 0; i < 5000; ++i) text += "Frame F {\n";
    text += "Mesh M { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 3;0,1,2;; }\n";
    for (int i = 0; i < 5000; ++i) text += "}\n";
    import(text);
    EXPECT_TRUE(target_->points.empty());
    expect_sound_database();
}

// Every fixture cut at every byte and with bytes flipped still imports soundly.
TEST_F(XSI2Import, DamagedFixtures) {
    const std::vector<std::string> fixtures = {two_meshes, triangle_in(translate_10_x, ""), box()};
    for (const std::string& f : fixtures) {
        for (size_t cut = 0; cut <= f.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            Vemo3DShapeConverter::obj_conv_mode = VemoLong(cut % 2);
            close_database();
            open_database();
            VemoMemStream s;
            if (cut) s.write(f.data(), VemoULong(cut));
            s.setposition(0, 0);
            VemoXSIConverter importer(&s, target_);
            importer.convert();
            importer.post_process();
            expect_sound_database();
            if (HasFailure()) return;
        }
        const char flips[] = {'{', '}', '-', '9', '"', ' ', ';', 'e'};
        for (size_t at = 0; at < f.size(); at += 3) {
            std::string damaged = f;
            damaged[at] = flips[at % sizeof(flips)];
            SCOPED_TRACE("flipped at " + std::to_string(at));
            close_database();
            open_database();
            VemoMemStream s;
            s.write(damaged.data(), VemoULong(damaged.size()));
            s.setposition(0, 0);
            VemoXSIConverter importer(&s, target_);
            importer.convert();
            importer.post_process();
            expect_sound_database();
            if (HasFailure()) return;
        }
    }
}

TEST_F(XSI2Import, PolygonsOnOnePointGoWithoutShiftingTheMeshLists) {
    // The first polygon's corners are all point 2: it goes, and the material list, normals and
    // texture coordinates still reach the polygons they name.
    std::string text = box();
    text.replace(text.find("3;0,1,2;,"), 9, "3;2,2,2;,");
    import(text);
    ASSERT_EQ(target_->polygons.size(), 2u);
    const Vemo3DPolygon* last = nullptr;
    for (const Vemo3DPolygon& p : target_->polygons) {
        EXPECT_FALSE(p.vertices[0].point == p.vertices[1].point && p.vertices[1].point == p.vertices[2].point);
        if (target_->points.at(p.vertices[0].point).x == 1.0f && target_->points.at(p.vertices[0].point).y == 0.0f)
            last = &p;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(name_of(last->get_material()), "Box.0");
    EXPECT_FLOAT_EQ(last->vertices[2].u, 0.75f);
    ASSERT_EQ(Vemo3DShapeConverter::import_warnings.size(), 1u);
    EXPECT_EQ(Vemo3DShapeConverter::import_warnings[0], "dotXSI: 1 polygons whose corners are all one point were skipped");
    expect_sound_database();
}

TEST_F(XSI2Import, ReadThroughTheShapeReader) {
    VemoMemStream s;
    s.write(two_meshes.data(), VemoULong(two_meshes.size()));
    s.setposition(0, 0);
    target_->read_class(s);
    EXPECT_TRUE(Vemo3DShapeConverter::converter_used);
    EXPECT_EQ(target_->points.size(), 7u);
    EXPECT_EQ(target_->polygons.size(), 3u);
    expect_sound_database();
}

}  // namespace

namespace {

TEST_F(XSI2Import, HeaderVersionChoosesTheImporter) {
    struct Case {
        const char* header;
        bool version3;
    };
    for (const Case& c : {Case{"xsi 0101txt 0032\n", false}, Case{"xsi 0201txt 0032\n", false},
                          Case{"xsi 0300txt 0032\n", true}, Case{"xsi 0350txt 0032\n", true},
                          Case{"xsi 1000txt 0032\n", true}, Case{"xsi abcdtxt 0032\n", false}}) {
        SCOPED_TRACE(c.header);
        // The header is recognised at the stream's position, which is left where it was.
        VemoMemStream at_start;
        at_start.write(c.header, VemoULong(strlen(c.header)));
        at_start.setposition(0, 0);
        std::unique_ptr<Vemo3DShapeConverter> importer = Vemo3DShapeConverter::create_best_converter(&at_start, target_);
        EXPECT_EQ(at_start.getposition(), 0);
        ASSERT_NE(dynamic_cast<VemoXSIConverter*>(importer.get()), nullptr);
        EXPECT_EQ(dynamic_cast<VemoXSIConverterV3*>(importer.get()) != nullptr, c.version3);
    }
}

}  // namespace
