// The dotXSI 3 importer's triangle lists, triangle strips, shape arrays of every kind, the bad
// values it skips with a warning, and the shape reader's refusal of a model that yields nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Stream/XSIImportFixture.h"

namespace {

const std::string header = "xsi 0360txt 0032\n";

// Builds a library with one Phong material that sets diffuse.red to 1.0. Tests pass the material's
// name so they can check which material a polygon ends up with.
std::string red_library(const std::string& name) {
    return "SI_MaterialLibrary {\n  1,\n  XSI_Material " + name +
           " {\n    XSI_Shader Phong {\n      \"Softimage.material-phong.1\", 0, 1, 0,\n"
           "      \"diffuse.red\", \"FLOAT\", 1.0,\n    }\n  }\n}\n";
}

// Puts the body inside one model that holds one mesh. The body must end with a newline, because
// the closing braces follow it directly.
std::string model(const std::string& body) { return "SI_Model MDL-m {\n  SI_Mesh MSH-m {\n" + body + "  }\n}\n"; }

// Four points of a unit square, two normals, two colours and three texture coordinates.
const std::string square_shape = R"(    SI_Shape SHP-m-ORG {
      5, "ORDERED",
      4, "POSITION", 0,0,0, 1,0,0, 1,1,0, 0,1,0,
      2, "NORMAL", 0,0,1, 0,1,0,
      2, "COLOR", 1,0,0,1, 0,0,1,0.5,
      3, "TEX_COORD_UV0", "Texture_Projection", 0,0, 1,0, 1,1,
      1, "TEX_COORD_UV1", "Other_Projection", 9,9,
    }
)";

// A missing file yields an empty string rather than an error, which is why the exported-scene test
// asserts that the text is not empty before parsing it.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class XSI3Lists : public XSIImportFixture {
protected:
    // Reads text as the shape reader does, with the check of what the import yielded.
    void read_as_shape(const std::string& text) {
        VemoMemStream s;
        s.write(text.data(), VemoULong(text.size()));
        s.setposition(0, 0);
        target_->read_class(s);
    }
    // Matches a substring against every collected warning, so a test can check one phrase without
    // knowing the whole message.
    static bool warned(const std::string& part) {
        for (const std::string& w : Vemo3DShapeConverter::import_warnings)
            if (w.find(part) != std::string::npos) return true;
        return false;
    }
};

// Index blocks follow the element string in order: positions, then normals, colours, UV0 and UV1,
// each with three per triangle. The first triangle therefore takes positions 0,1,2, normals 0,0,1,
// colours 1,0,1 and UV0 indices 2,1,0.
TEST_F(XSI3Lists, TriangleListTakesPositionsNormalsColoursTextureCoordinatesAndMaterial) {
    import(header + red_library("Lib.Red") + model(square_shape + R"(    SI_TriangleList {
      2, "NORMAL|COLOR|TEX_COORD_UV0|TEX_COORD_UV1", "Lib.Red",
      0,1,2, 0,2,3,
      0,0,1, 1,1,0,
      1,0,1, 0,0,0,
      2,1,0, 0,0,0,
      0,0,0, 0,0,0,
    }
)"));
    ASSERT_EQ(target_->polygons.size(), 2u);
    const Vemo3DPolygon& first = target_->polygons[0];
    const Vemo3DPolygon& second = target_->polygons[1];
    ASSERT_EQ(first.vertices.size(), 3u);
    EXPECT_EQ(first.vertices[2].point, 2u);
    EXPECT_EQ(second.vertices[2].point, 3u);
    EXPECT_EQ(first.vertices[2].normal, 1u);
    EXPECT_EQ(second.vertices[2].normal, 0u);
    EXPECT_EQ(first.vertices[0].color, 1u);
    EXPECT_EQ(first.vertices[1].color, 0u);
    // Texture indices 2, 1, 0 of the first set; v mirrored; the second set is not used.
    EXPECT_FLOAT_EQ(first.vertices[0].u, 1.0f);
    // UV0 index 2 is (1,1), and its v comes out as -1. The importer negates v; it does not take
    // 1−v, which would give 0.
    EXPECT_FLOAT_EQ(first.vertices[0].v, -1.0f);
    EXPECT_FLOAT_EQ(first.vertices[1].u, 1.0f);
    EXPECT_FLOAT_EQ(first.vertices[1].v, 0.0f);
    ASSERT_EQ(target_->colors.size(), 2u);
    EXPECT_FLOAT_EQ(target_->colors[1].blue, 1.0f);
    EXPECT_FLOAT_EQ(target_->colors[1].alpha, 0.5f);
    ASSERT_EQ(target_->normals.size(), 2u);
    // Normal 0 is written as (0,0,1) and is read back with z = -1, so z is flipped on import.
    EXPECT_FLOAT_EQ(target_->normals[0].z, -1.0f);
    EXPECT_EQ(name_of(first.get_material()), "Lib.Red");
    // Both triangles share the single material named on the list; it is not looked up again per
    // polygon.
    EXPECT_EQ(second.get_material(), first.get_material());
    expect_sound_database();
}

// Layout: count, elements, material, total corners 4, then one corner count per polygon, then
// positions, normals, colours 1,1,0,0 and texture indices 0,1,2,0. If texture were read before
// colour, corner 0 would get colour 0 and corner 2 colour 2.
TEST_F(XSI3Lists, ColourIndicesOfAPolygonListComeBeforeItsTextureIndices) {
    import(header + model(square_shape + R"(    SI_PolygonList {
      1, "NORMAL|COLOR|TEX_COORD_UV", "none", 4,
      4,
      0,1,2,3,
      0,0,0,0,
      1,1,0,0,
      0,1,2,0,
    }
)"));
    ASSERT_EQ(target_->polygons.size(), 1u);
    const Vemo3DPolygon& p = target_->polygons[0];
    EXPECT_EQ(p.vertices[0].color, 1u);
    EXPECT_EQ(p.vertices[2].color, 0u);
    EXPECT_FLOAT_EQ(p.vertices[1].u, 1.0f);
    EXPECT_FLOAT_EQ(p.vertices[2].v, -1.0f);
    expect_sound_database();
}

// The lists carry no material string here, which is why the polygons come out with a null
// material.
TEST_F(XSI3Lists, ListsOfVersion30NameNoMaterial) {
    // Version 3.0 lists go from the element string straight to their numbers.
    const std::string shape = "    SI_Shape s { 1, \"ORDERED\", 4, \"POSITION\", 0,0,0, 1,0,0, 1,1,0, 0,1,0, }\n";
    import("xsi 0300txt 0032\n" + model(shape + "    SI_TriangleList { 1, \"\", 0,1,2, }\n" +
                                        "    SI_PolygonList { 1, \"\", 4, 4, 0,1,2,3, }\n"));
    ASSERT_EQ(target_->polygons.size(), 2u);
    EXPECT_EQ(target_->polygons[0].vertices.size(), 3u);
    EXPECT_EQ(target_->polygons[1].vertices.size(), 4u);
    EXPECT_EQ(target_->polygons[1].vertices[3].point, 3u);
    EXPECT_EQ(target_->polygons[0].get_material(), nullptr);
    expect_sound_database();
}

// Corner normals go with their positions when a triangle is turned. The first strip's normals
// 0,0,1,1 make corner 0 of the turned 3,1,2 take normal 1, which is checked after the loop.
TEST_F(XSI3Lists, TriangleStripsTurnEverySecondTriangleAndSkipJoins) {
    import(header + model(square_shape + R"(    SI_TriStripList {
      2, "NORMAL", "none",
      SI_TriStrip { 4, 0,1,3,2, 0,0,1,1, }
      SI_TriStrip { 5, 0,1,1,2,3, 0,0,0,0,0, }
    }
)"));
    struct Triangle {
        VemoULong a, b, c;
    };
    // 0,1,3 and (turned) 3,1,2; then the joins 0,1,1 and (turned) 1,1,2 go, and 1,2,3 stays.
    const std::vector<Triangle> expected = {{0, 1, 3}, {3, 1, 2}, {1, 2, 3}};
    ASSERT_EQ(target_->polygons.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& v = target_->polygons[i].vertices;
        ASSERT_EQ(v.size(), 3u);
        EXPECT_EQ(v[0].point, expected[i].a);
        EXPECT_EQ(v[1].point, expected[i].b);
        EXPECT_EQ(v[2].point, expected[i].c);
    }
    EXPECT_EQ(target_->polygons[1].vertices[0].normal, 1u);
    // The joins are no fault of the file.
    EXPECT_TRUE(Vemo3DShapeConverter::import_warnings.empty());
    expect_sound_database();
}

TEST_F(XSI3Lists, ExportedSceneImportsEveryTriangle) {
    Vemo3DShapeConverter::obj_conv_mode = 1;
    const std::string text = read_file(VEMO_TEST_DATA_DIR "/xsi/cube_and_ribbon_36.xsi");
    ASSERT_FALSE(text.empty());
    read_as_shape(text);
    // The scene holds two meshes. target_ takes the first one, and the second becomes a separate
    // created shape that is fetched by index.
    ASSERT_EQ(Vemo3DShapeConverter::created_shapes.size(), 2u);
    EXPECT_EQ(name_of(target_), "MSH-cube");
    ASSERT_EQ(target_->polygons.size(), 12u);
    for (const Vemo3DPolygon& p : target_->polygons) {
        EXPECT_EQ(p.vertices.size(), 3u);
        EXPECT_EQ(name_of(p.get_material()), "DefaultLib.Scene_Material");
    }
    EXPECT_EQ(target_->points.size(), 8u);
    // The last triangle of the top takes texture coordinates 0, 2, 3.
    EXPECT_FLOAT_EQ(target_->polygons[11].vertices[2].u, 0.0f);
    EXPECT_FLOAT_EQ(target_->polygons[11].vertices[2].v, -1.0f);
    Vemo3DShape* ribbon = get<Vemo3DShape>(Vemo3DShapeConverter::created_shapes[1]);
    EXPECT_EQ(name_of(ribbon), "MSH-ribbon");
    EXPECT_EQ(ribbon->polygons.size(), 4u);
    // Every object fetched with get is released with db_unlock before the database check.
    ribbon->db_unlock();
    Vemo3DMaterial* m = get<Vemo3DMaterial>("DefaultLib.Scene_Material");
    EXPECT_FLOAT_EQ(m->diffuse.green, 0.5f);
    m->db_unlock();
    EXPECT_TRUE(Vemo3DShapeConverter::import_warnings.empty());
    expect_sound_database();
}

// The triangle list keeps 0,1,2 and drops 3,3,3 and 1,1,1. The polygon list, with 8 corners split
// 4 and 4, drops 2,2,2,2 and keeps 0,1,2,3. That makes two polygons kept and three counted in one
// warning.
TEST_F(XSI3Lists, PolygonsOnOnePointAreSkippedAndCounted) {
    import(header + model(square_shape + R"(    SI_TriangleList { 3, "", "none", 0,1,2, 3,3,3, 1,1,1, }
    SI_PolygonList { 2, "", "none", 8, 4, 4, 2,2,2,2, 0,1,2,3, }
)"));
    ASSERT_EQ(target_->polygons.size(), 2u);
    EXPECT_EQ(target_->polygons[0].vertices[0].point, 0u);
    EXPECT_EQ(target_->polygons[1].vertices.size(), 4u);
    EXPECT_TRUE(warned("3 polygons whose corners are all one point were skipped"));
    expect_sound_database();
}

TEST_F(XSI3Lists, IndicesOutsideTheirMeshNeverReachAnotherMeshsPoints) {
    // Two meshes in one shape: a negative index of the second would land on the first one's
    // points, an index past the first's points on the second one's.
    const std::string first = "  SI_Mesh MSH-a {\n    SI_Shape s { 1, \"ORDERED\", 3, \"POSITION\", 0,0,0, 1,0,0, 0,1,0, }\n"
                              "    SI_TriangleList { 2, \"\", \"none\", 0,1,2, 0,1,4, }\n  }\n";
    const std::string second = "  SI_Mesh MSH-b {\n    SI_Shape s { 1, \"ORDERED\", 3, \"POSITION\", 5,0,0, 6,0,0, 5,1,0, }\n"
                               "    SI_TriangleList { 2, \"\", \"none\", 0,1,2, -1,1,2, }\n  }\n";
    import(header + "SI_Model MDL-m {\n" + first + second + "}\n");
    // Mesh a has points 0–2, so its 0,1,4 is dropped, although 4 would be mesh b's second point.
    // Mesh b's -1,1,2 is dropped, although -1 would be mesh a's last point. Mesh b's kept 0,1,2 is
    // offset by 3, so its first corner is point 3.
    ASSERT_EQ(target_->polygons.size(), 2u);
    EXPECT_EQ(target_->polygons[0].vertices[2].point, 2u);
    EXPECT_EQ(target_->polygons[1].vertices[0].point, 3u);
    EXPECT_TRUE(warned("2 polygons with a corner index outside their mesh were skipped"));
    expect_sound_database();
}

TEST_F(XSI3Lists, ColourIndicesOutsideTheirMeshNeverReachAnotherMeshsColours) {
    // Two meshes in one shape, a red colour each side of the join and a blue one: the first
    // mesh's index 1 and -1 lie outside its one colour; 1 would be the second mesh's blue.
    const std::string first = "  SI_Mesh MSH-a {\n    SI_Shape s { 2, \"ORDERED\", 3, \"POSITION\", 0,0,0, 1,0,0, 0,1,0,\n"
                              "      1, \"COLOR\", 1,0,0,1, }\n"
                              "    SI_TriangleList { 2, \"COLOR\", \"none\", 0,1,2, 0,2,1, 0,0,1, -1,0,0, }\n  }\n";
    const std::string second = "  SI_Mesh MSH-b {\n    SI_Shape s { 2, \"ORDERED\", 3, \"POSITION\", 5,0,0, 6,0,0, 5,1,0,\n"
                               "      1, \"COLOR\", 0,0,1,1, }\n"
                               "    SI_TriangleList { 1, \"COLOR\", \"none\", 0,1,2, 0,0,0, }\n  }\n";
    import(header + "SI_Model MDL-m {\n" + first + second + "}\n");
    // Mesh a's corner colours 0,0,1 and -1,0,0 lose the 1 and the -1, which come back as 0. That
    // is mesh a's red. Mesh b's colour 0 is offset by one colour and becomes 1.
    ASSERT_EQ(target_->colors.size(), 2u);
    ASSERT_EQ(target_->polygons.size(), 3u);
    // The polygons keep their places and points; only the corners' bad colour indices go.
    std::vector<VemoULong> colours;
    for (const Vemo3DPolygon& p : target_->polygons)
        for (const Vemo3DPolygonVertex& v : p.vertices) colours.push_back(v.color);
    EXPECT_EQ(colours, (std::vector<VemoULong>{0, 0, 0, 0, 0, 0, 1, 1, 1}));
    for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(target_->colors[colours[i]].blue, 0.0f) << i;
    EXPECT_TRUE(warned("2 colour indices outside their mesh were dropped"));
    expect_sound_database();
}

TEST_F(XSI3Lists, NumbersThatAreNotNumbersEndTheModelsWithAWarning) {
    const std::vector<std::string> values = {"nan", "inf", "-inf", "1.#QNAN0", "NaN"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        // The database is reopened for each value, so the polygons, points and warnings of one
        // case cannot satisfy the next.
        close_database();
        open_database();
        import(header + "SI_Model MDL-m {\n  SI_Mesh MSH-m {\n    SI_Shape s { 1, \"ORDERED\",\n      4, \"POSITION\",\n" +
               "      0,0,0, 1," + value + ",0, 1,1,0, 0,1,0, }\n    SI_TriangleList { 1, \"\", \"none\", 0,1,2, }\n  }\n}\n");
        // Nothing after the bad value is read in its place: the points before it stay.
        EXPECT_TRUE(target_->polygons.empty());
        EXPECT_LE(target_->points.size(), 1u);
        EXPECT_TRUE(warned("at line 6 ended the reading of the models")) << Vemo3DShapeConverter::import_warnings.size();
        expect_sound_database();
    }
}

// 99999999999 does not fit in 32 bits. Only the triangle that holds it is lost: the same list goes
// on with 0,2,3, and the next list still reads 1,2,3.
TEST_F(XSI3Lists, AnOversizedIndexLosesOnlyItsPolygonAndIsCounted) {
    import(header + model(square_shape + "    SI_TriangleList { 2, \"\", \"none\", 0,1,99999999999, 0,2,3, }\n" +
                          "    SI_TriangleList { 1, \"\", \"none\", 1,2,3, }\n"));
    ASSERT_EQ(target_->polygons.size(), 2u);
    EXPECT_EQ(target_->polygons[0].vertices[2].point, 3u);
    EXPECT_EQ(target_->polygons[1].vertices[0].point, 1u);
    EXPECT_TRUE(warned("1 polygons with a corner index outside their mesh were skipped"));
    expect_sound_database();
}

TEST_F(XSI3Lists, AnOversizedCountIsToldNotSilent) {
    import(header + model(square_shape + "    SI_TriangleList { 99999999999, \"\", \"none\", 0,1,2, }\n"));
    EXPECT_TRUE(target_->polygons.empty());
    EXPECT_TRUE(warned("error 4"));
    expect_sound_database();
}

// square_shape brings points but no list. Any polygon would therefore have to come from the case's
// text, and each bad or cut-short list must yield none while leaving the database sound.
TEST_F(XSI3Lists, HostileListCounts) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"huge triangle count", "    SI_TriangleList { 2147483647, \"\", \"none\", 0,1,2, }\n"},
        {"negative triangle count", "    SI_TriangleList { -5, \"NORMAL\", \"none\", 0,1,2, }\n"},
        {"huge strip", "    SI_TriStripList { 1, \"\", \"none\", SI_TriStrip { 2147483647, 0,1,2, } }\n"},
        {"negative strip", "    SI_TriStripList { 1, \"\", \"none\", SI_TriStrip { -4, 0,1,2, } }\n"},
        {"strip cut short", "    SI_TriStripList { 1, \"COLOR\", \"none\", SI_TriStrip { 4, 0,1,2,3, 0,0 } }\n"},
        {"list cut short", "    SI_TriangleList { 2, \"TEX_COORD_UV\", \"none\", 0,1,2, 0,2,3, 0,1"},
        {"unknown shape array", "    SI_Shape t { 2, \"ORDERED\", 2, \"WEIGHT\", 1,2,3, 3, \"POSITION\", 0,0,0, }\n"},
    };
    for (const auto& [name, list] : cases) {
        SCOPED_TRACE(name);
        close_database();
        open_database();
        import(header + model(square_shape + list));
        EXPECT_TRUE(target_->polygons.empty());
        expect_sound_database();
    }
}

// Each case must throw vrx_Err_BadFormat. The points must stay empty even when positions were
// read, so a refused model leaves nothing behind.
TEST_F(XSI3Lists, AModelThatYieldsNothingIsRefused) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"header alone", header},
        {"mesh of a kind not read", header + "SI_Model MDL-m { XSI_Mesh MSH-m { XSI_Shape s { \"ORDERED\", } } }\n"},
        {"positions without polygons", header + model("    SI_Shape s { 1, \"ORDERED\", 1, \"POSITION\", 1,2,3, }\n")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        close_database();
        open_database();
        try {
            read_as_shape(text);
            ADD_FAILURE() << "no error";
        } catch (const VemoError& e) {
            EXPECT_EQ(e.error_id, vrx_Err_BadFormat);
            EXPECT_NE(e.message.find("no polygon could be read from the dotXSI 3 data"), std::string::npos) << e.message;
        }
        EXPECT_TRUE(target_->points.empty());
        expect_sound_database();
    }
}

// A library with no model is not refused the way an empty model is. It is imported with a warning,
// and its material keeps the red of 1.0.
TEST_F(XSI3Lists, AMaterialLibraryAloneImportsWithAWarning) {
    read_as_shape(header + red_library("Red"));
    EXPECT_TRUE(target_->polygons.empty());
    EXPECT_TRUE(warned("dotXSI 3: no polygon could be read; only materials were imported"));
    Vemo3DMaterial* red = get<Vemo3DMaterial>("Red");
    EXPECT_FLOAT_EQ(red->diffuse.red, 1.0f);
    red->db_unlock();
    expect_sound_database();
}

}  // namespace
