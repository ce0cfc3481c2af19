/*
 * Tests the dotXSI 3 text importer by building small documents from string helpers, importing them
 * through the fixture and checking the points, normals, polygons, materials, texture records and
 * curves it produces. The helpers compose: a header, then optional image and material libraries,
 * then models holding transforms, curves, meshes or further models. Most cases call close_database
 * and then open_database before each import, so earlier objects and locks do not carry over. The
 * static modes of Vemo3DShapeConverter are set before import, and the tests expect coordinates
 * with z mirrored. Hostile and damaged inputs are only required to leave expect_sound_database
 * passing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Stream/XSIImportFixture.h"

namespace {

// Every imported text begins with this header; DamagedFixture never cuts a text shorter than 8
// characters, so at least part of it is always kept.
const std::string header = "xsi 0300txt 0032\n\n";

// The library count is written as 1 whatever is passed; every caller passes exactly one image
// block.
std::string image_library(const std::string& images) {
    return "XSI_ImageLibrary {\n  1,\n" + images + "}\n\n";
}
// One image named Wood with the file maps/wood.png; a shader connection naming Wood resolves to
// this file.
const std::string wood_image = R"(  XSI_Image Wood {
    "maps/wood.png",
    "other", 512, 512,
  }
)";

// A material library of one material with one shader holding the given entries.
std::string material_library(const std::string& material, const std::vector<std::string>& entries,
                             int parameters = -1) {
    std::string body;
    for (const std::string& e : entries) body += "      " + e + ",\n";
    // With no parameters argument every entry counts as a parameter; otherwise only the first
    // parameters entries do.
    const int count = parameters < 0 ? int(entries.size()) : parameters;
    // The rest are connections: three entries with parameters 2 write "0, 2, 1", so the third
    // entry ("tex", "Wood", "") becomes a texture connection.
    const int connections = int(entries.size()) - count;
    return "SI_MaterialLibrary {\n  1,\n  XSI_Material " + material + " {\n    XSI_Shader Phong {\n" +
           "      \"Softimage.material-phong.1\", 0, " + std::to_string(count) + ", " + std::to_string(connections) +
           ",\n" + body + "    }\n  }\n}\n\n";
}

// Diffuse red 1, green 0 and blue 0, plus a string entry; MaterialModes tells a freshly imported
// Red from an existing one by this red of 1.
const std::vector<std::string> red_entries = {
    R"("diffuse.red", "FLOAT", 1.0)", R"("diffuse.green", "FLOAT", 0.0)", R"("diffuse.blue", "FLOAT", 0.0)",
    R"("Name", "STRING", "Phong")"};

// A mesh of one triangle with the given points (x, y, z each), a normal per point when normals
// are given, and texture coordinates (0, 0), (1, 0), (0, 1).
std::string mesh(const std::string& name, const std::string& points, const std::string& normals,
                 const std::string& material = "Red") {
    // The shape holds three points, written as one comma-separated string of nine numbers.
    std::string shape = "    SI_Shape SHP-" + name + " {\n      3, \"ORDERED\",\n      3, \"POSITION\",\n      " + points + ",\n";
    std::string attributes = "";
    // Normals and texture coordinates come together; with normals "" the shape has positions only
    // and the polygon list gets an empty attribute string.
    if (!normals.empty()) {
        shape += "      3, \"NORMAL\",\n      " + normals + ",\n";
        shape += "      3, \"TEX_COORD_UV\", \"proj\",\n      0,0, 1,0, 0,1,\n";
        attributes = "NORMAL|TEX_COORD_UV";
    }
    shape += "    }\n";
    // One polygon of three vertices, referring to the material by name; its first index row is the
    // position indices.
    std::string polygons = "    SI_PolygonList {\n      1, \"" + attributes + "\", \"" + material + "\", 3,\n      3,\n      0,1,2,\n";
    // Normal indices 2, 1, 0 and texture indices 1, 2, 0, the orders
    // NormalsAndTextureCoordinatesByIndex checks.
    if (!normals.empty()) polygons += "      2,1,0,\n      1,2,0,\n";
    polygons += "    }\n";
    return "  SI_Mesh MSH-" + name + " {\n" + shape + polygons + "  }\n";
}

// The nine numbers are read as scale x y z, turn x y z in degrees, then move x y z, as
// ScaleThenTranslate and QuarterTurnAboutY show.
std::string transform(const std::string& nine) { return "  SI_Transform SRT {\n    " + nine + ",\n  }\n"; }

std::string model(const std::string& name, const std::string& body) {
    return "SI_Model MDL-" + name + " {\n" + body + "}\n\n";
}

// Point 0 is (1, 1, 1) and point 1 the origin; every normal is +z, so it comes out as z -1.
const std::string unit_triangle = mesh("tri", "1,1,1, 0,0,0, 0,1,0", "0,0,1, 0,0,1, 0,0,1");

class XSI3Import : public XSIImportFixture {
protected:
    // The index is asserted first, so a short point list ends the test rather than reading past
    // the vector; a tolerance of 0 asks for float equality, any other value an absolute bound.
    void expect_point(size_t i, float x, float y, float z, float tolerance = 0.0f) {
        ASSERT_LT(i, target_->points.size());
        const Vemo3DPoint& p = target_->points[i];
        if (tolerance == 0.0f) {
            EXPECT_FLOAT_EQ(p.x, x);
            EXPECT_FLOAT_EQ(p.y, y);
            EXPECT_FLOAT_EQ(p.z, z);
        } else {
            EXPECT_NEAR(p.x, x, tolerance);
            EXPECT_NEAR(p.y, y, tolerance);
            EXPECT_NEAR(p.z, z, tolerance);
        }
    }
};

// Point 0 (1, 1, 1) is doubled to (2, 2, 2), moved by (1, 0, 5) to (3, 2, 7), and its z is
// mirrored to give (3, 2, -7).
TEST_F(XSI3Import, ScaleThenTranslate) {
    import(header + model("A", transform("2.0,2.0,2.0, 0.0,0.0,0.0, 1.0,0.0,5.0") + unit_triangle));
    expect_point(0, 3, 2, -7);
    // Normals: turned, neither scaled nor translated.
    ASSERT_EQ(target_->normals.size(), 3u);
    // The normal (0, 0, 1) only has its z mirrored; the scale of 2 leaves it at unit length.
    EXPECT_FLOAT_EQ(target_->normals[0].z, -1.0f);
    EXPECT_FLOAT_EQ(target_->normals[0].x, 0.0f);
    expect_sound_database();
}

// A quarter turn about y takes (1, 0, 0) to z -1 in the mirrored frame; the tolerance absorbs sine
// and cosine rounding.
TEST_F(XSI3Import, QuarterTurnAboutY) {
    import(header + model("A", transform("1,1,1, 0,90,0, 0,0,0") + mesh("m", "1,0,0, 0,0,0, 0,1,0", "")));
    expect_point(0, 0, 0, -1, 1e-6f);
}

TEST_F(XSI3Import, TurnsAboutXAndZ) {
    // The turns about x and y change sense with the mirrored z, the turn about z does not.
    import(header + model("A", transform("1,1,1, 90,0,0, 0,0,0") + mesh("m", "0,1,0, 0,0,0, 1,0,0", "")));
    expect_point(0, 0, 0, 1, 1e-6f);
    // Reopening gives the second import a fresh database, so its point 0 is the new mesh's first
    // point.
    close_database();
    open_database();
    import(header + model("A", transform("1,1,1, 0,0,90, 0,0,0") + mesh("m", "1,0,0, 0,0,0, 0,1,0", "")));
    expect_point(0, 0, -1, 0, 1e-6f);
}

TEST_F(XSI3Import, NestedModelsApplyTheInnerTransformFirst) {
    // A model's transform is given in its parent's frame: a point of the inner model goes through
    // the inner transform, then the outer one. Point 0 of the triangle is (1, 1, 1), point 1 the
    // origin.
    struct Case {
        const char* outer;
        const char* inner;
        size_t point;
        float x, y, z;  // in the engine's mirrored z
    };
    // Each case names the triangle point to check and its expected place after both transforms.
    const Case cases[] = {
        // Moved by 1 in x, then doubled: x 4 (the outer transform first gave 3).
        {"2,2,2, 0,0,0, 0,0,0", "1,1,1, 0,0,0, 1,0,0", 0, 4, 2, -2},
        // The inner origin moved to x 1, then turned a quarter about z (the outer transform
        // first left it at x 1).
        {"1,1,1, 0,0,90, 0,0,0", "1,1,1, 0,0,0, 1,0,0", 1, 0, -1, 0},
        // Doubled inside, then moved: the move is not doubled.
        {"1,1,1, 0,0,0, 0,0,5", "2,2,2, 0,0,0, 0,0,0", 0, 2, 2, -7},
    };
    // Each case runs in a fresh database, so point indices always count from this import's
    // triangle.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.outer << " around " << c.inner);
        close_database();
        open_database();
        import(header + model("out", transform(c.outer) + model("in", transform(c.inner) + unit_triangle)));
        expect_point(c.point, c.x, c.y, c.z, 1e-5f);
    }
    const std::string inner = model("in", transform("1,1,1, 0,0,0, 1,0,0") + unit_triangle);
    // A second top-level model after the nest sees neither transform.
    close_database();
    open_database();
    import(header + model("out", transform("2,2,2, 0,0,0, 0,0,0") + inner) +
           model("plain", mesh("p", "1,1,1, 0,0,0, 0,1,0", "")));
    // The plain model's first point lands at index 3, after the nest's three, so both models fill
    // one shape; it is only mirrored, to (1, 1, -1).
    expect_point(3, 1, 1, -1);
}

// A model of several transforms places its points through each, the last read first, as nested
// models would: one product of them all, made once for the shape block, moves every point, and
// turns every normal, to unit length.
TEST_F(XSI3Import, SeveralTransformsOfOneModelActAsNestedModels) {
    const std::string transforms[] = {"2,2,2, 0,0,0, 0,0,0", "1,1,1, 0,0,90, 0,0,0", "1,1,1, 0,0,0, 1,0,0",
                                      "1,3,1, 0,0,0, 0,0,5"};
    std::string flat_body, nested;
    // All four transforms go into one model body, in array order, ahead of the triangle.
    for (const std::string& t : transforms) flat_body += transform(t);
    import(header + model("several", flat_body + unit_triangle));
    // The points and normals are copied so they can still be compared after the database is
    // reopened.
    std::vector<Vemo3DPoint> several = target_->points;
    std::vector<Vemo3DVector> several_normals = target_->normals;
    close_database();
    open_database();
    // The same as nested models: the first transform outermost.
    nested = unit_triangle;
    // Wrapping runs from the last transform to the first, so transforms[0] becomes the outermost
    // model and transforms[3] the innermost.
    for (int i = int(std::size(transforms)) - 1; i >= 0; --i) nested = model("m" + std::to_string(i), transform(transforms[i]) + nested);
    import(header + nested);
    ASSERT_EQ(several.size(), 3u);
    ASSERT_EQ(target_->points.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(several[i].x, target_->points[i].x, 1e-5f) << i;
        EXPECT_NEAR(several[i].y, target_->points[i].y, 1e-5f) << i;
        EXPECT_NEAR(several[i].z, target_->points[i].z, 1e-5f) << i;
    }
    // Point 0, (1, 1, -1) in the engine's mirrored z: y tripled and moved to z -6, moved to x 2,
    // turned a quarter about z to (3, -2), doubled.
    expect_point(0, 6, -4, -12, 1e-5f);
    ASSERT_EQ(several_normals.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(several_normals[i].x, target_->normals[i].x, 1e-6f) << i;
        EXPECT_NEAR(several_normals[i].y, target_->normals[i].y, 1e-6f) << i;
        EXPECT_NEAR(several_normals[i].z, target_->normals[i].z, 1e-6f) << i;
        // Besides matching the nested result, each normal must have unit length even though the
        // transforms scale by 2 and 3.
        EXPECT_NEAR(std::sqrt(several_normals[i].x * several_normals[i].x + several_normals[i].y * several_normals[i].y +
                              several_normals[i].z * several_normals[i].z),
                    1.0f, 1e-6f);
    }
    expect_sound_database();
}

TEST_F(XSI3Import, LibrariesBeforeAndAfterTheModelsGiveTheSameShape) {
    const std::string libraries = image_library(wood_image) +
                                  material_library("Red", {red_entries[0], red_entries[1], R"("tex", "Wood", "")"}, 2);
    const std::string models = model("A", unit_triangle);
    std::vector<std::string> names;
    std::vector<float> reds;
    std::vector<std::string> files;
    // The same libraries and model are imported once with the libraries first and once with them
    // last.
    for (const std::string& text : {header + libraries + models, header + models + libraries}) {
        close_database();
        open_database();
        import(text);
        ASSERT_EQ(target_->polygons.size(), 1u);
        Vemo3DMaterial* m = target_->polygons[0].get_material();
        ASSERT_NE(m, nullptr);
        names.push_back(name_of(m));
        reds.push_back(m->diffuse.red);
        // Each import is expected to record exactly one texture file.
        ASSERT_EQ(Vemo3DShapeConverter::related_texturefile.size(), 1u);
        files.push_back(Vemo3DShapeConverter::related_texturefile[0].name);
        // The texture record is tied to the material through the id of its chunk.
        EXPECT_EQ(Vemo3DShapeConverter::related_texturefile[0].material_id, VemoLong(m->chunk->id));
        // The dotXSI 3 importer leaves the material merge list alone.
        EXPECT_TRUE(Vemo3DShapeConverter::related_materials.empty());
        expect_sound_database();
    }
    // Both orders must give the same material name, red value and file.
    EXPECT_EQ(names, (std::vector<std::string>{"Red", "Red"}));
    EXPECT_EQ(reds, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(files, (std::vector<std::string>{"maps/wood.png", "maps/wood.png"}));
}

TEST_F(XSI3Import, ShaderEntries) {
    struct Case {
        std::string entry;
        std::function<float(const Vemo3DMaterial&)> field;
        float expected;
    };
    using M = const Vemo3DMaterial&;
    // Each case pairs shader entry text with the material field it should set and the expected
    // value; 0.8 is what the diffuse red holds when the entry name does not match.
    const std::vector<Case> cases = {
        {R"("diffuse.red", "FLOAT", 0.25)", [](M m) { return m.diffuse.red; }, 0.25f},
        {R"("diffuse.green", "FLOAT", 0.25)", [](M m) { return m.diffuse.green; }, 0.25f},
        {R"("color.green", "FLOAT", 0.25)", [](M m) { return m.diffuse.green; }, 0.25f},
        {R"("diffuse.blue", "FLOAT", 0.25)", [](M m) { return m.diffuse.blue; }, 0.25f},
        {R"("color.blue", "FLOAT", 0.25)", [](M m) { return m.diffuse.blue; }, 0.25f},
        {R"("diffuse.alpha", "FLOAT", 0.25)", [](M m) { return m.diffuse.alpha; }, 0.25f},
        {R"("color.alpha", "FLOAT", 0.25)", [](M m) { return m.diffuse.alpha; }, 0.25f},
        {R"("ambience.red", "FLOAT", 0.25)", [](M m) { return m.ambient.red; }, 0.25f},
        {R"("ambience.green", "FLOAT", 0.25)", [](M m) { return m.ambient.green; }, 0.25f},
        {R"("ambience.blue", "FLOAT", 0.25)", [](M m) { return m.ambient.blue; }, 0.25f},
        {R"("ambience.alpha", "FLOAT", 0.25)", [](M m) { return m.ambient.alpha; }, 0.25f},
        {R"("specular.red", "FLOAT", 0.25)", [](M m) { return m.specular.red; }, 0.25f},
        {R"("specular.green", "FLOAT", 0.25)", [](M m) { return m.specular.green; }, 0.25f},
        {R"("specular.blue", "FLOAT", 0.25)", [](M m) { return m.specular.blue; }, 0.25f},
        {R"("specular.alpha", "FLOAT", 0.25)", [](M m) { return m.specular.alpha; }, 0.25f},
        {R"("incandescence.red", "FLOAT", 0.25)", [](M m) { return m.emission.red; }, 0.25f},
        {R"("incandescence.green", "FLOAT", 0.25)", [](M m) { return m.emission.green; }, 0.25f},
        {R"("incandescence.blue", "FLOAT", 0.25)", [](M m) { return m.emission.blue; }, 0.25f},
        {R"("incandescence.alpha", "FLOAT", 0.25)", [](M m) { return m.emission.alpha; }, 0.25f},
        {R"("shiny", "FLOAT", 12.5)", [](M m) { return m.shininess; }, 12.5f},
        {R"("Diffuse.red", "FLOAT", 0.25)", [](M m) { return m.diffuse.red; }, 0.8f},  // names are exact
        {R"("diffuse.red", "FLOAT", 0.25)", [](M m) { return float(m.light_mode); }, 2.0f},
        {R"("color.red", "FLOAT", 0.25)", [](M m) { return m.diffuse.red; }, 0.25f},
        {R"("color.red", "FLOAT", 0.25)", [](M m) { return float(m.light_mode); }, 0.0f},
        // Flags off make their colours black with alpha 1, whatever was given.
        {R"("diffuse.alpha", "FLOAT", 0.25), "diffuse_inuse", "INTEGER", 0)", [](M m) { return m.diffuse.alpha; }, 1.0f},
        {R"("diffuse.red", "FLOAT", 0.25), "diffuse_inuse", "BOOLEAN", 0)", [](M m) { return m.diffuse.red; }, 0.0f},
        {R"("diffuse.red", "FLOAT", 0.25), "diffuse_inuse", "BOOLEAN", 1)", [](M m) { return m.diffuse.red; }, 0.25f},
        {R"("specular.red", "FLOAT", 0.25), "specular_inuse", "BOOLEAN", 0)", [](M m) { return m.specular.red; }, 0.0f},
        {R"("incandescence.red", "FLOAT", 0.25), "incand_inuse", "BOOLEAN", 0)", [](M m) { return m.emission.red; }, 0.0f},
        {R"("incandescence.red", "FLOAT", 0.25), "incand_inuse", "BOOLEAN", 0)", [](M m) { return m.emission.alpha; }, 1.0f},
        // The last float read stays current: a colour entry of another type takes it.
        {R"("shiny", "FLOAT", 0.5), "diffuse.blue", "STRING", "x")", [](M m) { return m.diffuse.blue; }, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        close_database();
        open_database();
        // An entry string may hold two entries of three fields each.
        std::vector<std::string> entries;
        // Commas outside double quotes are counted, and every third one ends an entry, so a
        // six-field string becomes two entries.
        size_t start = 0;
        int fields = 0;
        bool quoted = false;
        for (size_t i = 0; i < c.entry.size(); ++i) {
            if (c.entry[i] == '"') quoted = !quoted;
            if (c.entry[i] == ',' && !quoted && ++fields == 3) {
                entries.push_back(c.entry.substr(start, i - start));
                start = i + 1;
                fields = 0;
            }
        }
        // Whatever follows the last split is the final entry; a three-field string therefore stays
        // whole.
        entries.push_back(c.entry.substr(start));
        import(header + material_library("Red", entries) + model("A", unit_triangle));
        ASSERT_EQ(target_->polygons.size(), 1u);
        const Vemo3DMaterial* m = target_->polygons[0].get_material();
        ASSERT_NE(m, nullptr);
        EXPECT_FLOAT_EQ(c.field(*m), c.expected);
        // Every case also expects the material to be marked modified.
        EXPECT_TRUE(m->modified);
        expect_sound_database();
    }
}

TEST_F(XSI3Import, TextureConnectionsGoThroughTheImageLibrary) {
    struct Case {
        std::string images;
        std::string connection;
        std::string file;
    };
    const std::vector<Case> cases = {
        {image_library(wood_image), R"("tex", "Wood", "")", "maps/wood.png"},
        {image_library(wood_image), R"("tex", "Stone", "")", ""},  // not in the library
        {"", R"("tex", "Wood", "")", ""},                             // no library at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection + (c.images.empty() ? " without images" : ""));
        close_database();
        open_database();
        // A canvas named wood is fetched before the import; wood is the base of maps/wood.png.
        VemoCanvas* canvas = get<VemoCanvas>("wood");
        import(header + c.images + material_library("Red", {red_entries[0], c.connection}, 1) + model("A", unit_triangle));
        const Vemo3DMaterial* m = target_->polygons.at(0).get_material();
        ASSERT_NE(m, nullptr);
        // A texture record is made even when the image is not found; its name is then empty.
        ASSERT_EQ(Vemo3DShapeConverter::related_texturefile.size(), 1u);
        EXPECT_EQ(Vemo3DShapeConverter::related_texturefile[0].name, c.file);
        EXPECT_EQ(Vemo3DShapeConverter::related_texturefile[0].material_id, VemoLong(m->chunk->id));
        // A canvas already named after the file's base becomes the texture at once.
        EXPECT_EQ(m->get_texture(), c.file.empty() ? nullptr : canvas);
        // The canvas fetched by get is released here so the database check sees no lock left by
        // the test.
        canvas->db_unlock();
        expect_sound_database();
    }
}

TEST_F(XSI3Import, MaterialModes) {
    struct Case {
        VemoLong mode;
        bool exists;
        int runs;
        std::string polygon_material;  // of the last run's polygon; "" none
        float red;                     // its diffuse red
        size_t materials;
    };
    // Each case gives a mat_conv_mode, whether Red exists beforehand and how many imports run,
    // then the expected material name, its diffuse red and the material count.
    const std::vector<Case> cases = {
        {1, false, 1, "Red", 1.0f, 1},
        {1, true, 1, "Red", 0.8f, 1},  // used unchanged
        {2, false, 1, "", 0.0f, 0},    // nothing created
        {2, true, 1, "Red", 0.8f, 1},
        {3, false, 2, "Red.0", 1.0f, 2},
        {3, true, 1, "Red.0", 1.0f, 2},
        {4, true, 1, "Red", 1.0f, 1},  // overwritten
        {0, true, 1, "", 0.0f, 1},
        {9, true, 1, "", 0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.exists ? " with Red" : "") + " runs " + std::to_string(c.runs));
        close_database();
        open_database();
        // An unrelated material takes id 0, so that "none" cannot be mistaken for it.
        if (c.exists) get<Vemo3DMaterial>("Red")->db_unlock();
        // The mode is set before the imports, since the converter reads it as a static.
        Vemo3DShapeConverter::mat_conv_mode = c.mode;
        for (int r = 0; r < c.runs; ++r) {
            // The target is purged before each run, so after two runs it still holds a single
            // polygon.
            target_->purge();
            import(header + material_library("Red", red_entries) + model("A", unit_triangle));
        }
        ASSERT_EQ(target_->polygons.size(), 1u);
        const Vemo3DMaterial* m = target_->polygons[0].get_material();
        // A polygon without a material is compared as the empty name.
        EXPECT_EQ(m ? name_of(m) : std::string(), c.polygon_material);
        if (m) {
            EXPECT_FLOAT_EQ(m->diffuse.red, c.red);
        }
        EXPECT_EQ(all<Vemo3DMaterial>().size(), c.materials);
        expect_sound_database();
    }
}

TEST_F(XSI3Import, UnknownMaterialNameGivesNoMaterial) {
    // A material of id 0 exists, and the library defines Red: a list naming Blue still gets none.
    Vemo3DMaterial* zero = get<Vemo3DMaterial>(0);
    import(header + material_library("Red", red_entries) + model("A", mesh("m", "1,1,1, 0,0,0, 0,1,0", "", "Blue")));
    // Blue is not in the library; the polygon gets no material, and material 0 is not used in its
    // place.
    EXPECT_EQ(target_->polygons.at(0).get_material(), nullptr);
    // A count of 1 is only the test's own lock from get, so the import left no further lock on
    // material 0.
    EXPECT_EQ(zero->db_locked_count, 1);
    zero->db_unlock();
    expect_sound_database();
    // Without a library at all it gets none either.
    close_database();
    open_database();
    import(header + model("A", mesh("m", "1,1,1, 0,0,0, 0,1,0", "", "Blue")));
    EXPECT_EQ(target_->polygons.at(0).get_material(), nullptr);
    expect_sound_database();
}

TEST_F(XSI3Import, NormalsAndTextureCoordinatesByIndex) {
    import(header + model("A", mesh("m", "0,0,0, 1,0,0, 0,1,0", "1,0,0, 0,1,0, 0,0,1")));
    ASSERT_EQ(target_->normals.size(), 3u);
    // Normal 2 is (0, 0, 1) with z mirrored.
    EXPECT_FLOAT_EQ(target_->normals[2].z, -1.0f);
    const Vemo3DPolygon& p = target_->polygons.at(0);
    ASSERT_EQ(p.vertices.size(), 3u);
    // The first vertex takes normal index 2 and the second index 1, in the order the list gives.
    EXPECT_EQ(p.vertices[0].normal, 2u);
    EXPECT_EQ(p.vertices[1].normal, 1u);
    // Texture indices 1, 2, 0: (1, 0), (0, 1), (0, 0) with v mirrored.
    EXPECT_FLOAT_EQ(p.vertices[0].u, 1.0f);
    EXPECT_FLOAT_EQ(p.vertices[1].v, -1.0f);
    EXPECT_FLOAT_EQ(p.vertices[2].u, 0.0f);
    expect_sound_database();
}

TEST_F(XSI3Import, PositionsOnlyShapeGetsComputedNormalsAndIsUnlocked) {
    import(header + model("A", mesh("m", "0,0,0, 1,0,0, 0,1,0", "")));
    EXPECT_EQ(target_->points.size(), 3u);
    EXPECT_FALSE(target_->normals.empty());
    // The import must leave the target shape with no lock held.
    EXPECT_EQ(target_->lock_count, 0);
    expect_sound_database();
}

TEST_F(XSI3Import, MeshesOfSeveralModelsUnderObjectMode1) {
    // Object mode 1 is expected to give each model's mesh its own shape, with the target taking
    // the first.
    Vemo3DShapeConverter::obj_conv_mode = 1;
    import(header + model("A", mesh("a", "0,0,0, 1,0,0, 0,1,0", "")) + model("B", mesh("b", "0,0,0, 1,0,0, 0,1,0", "")));
    ASSERT_EQ(Vemo3DShapeConverter::created_shapes.size(), 2u);
    EXPECT_EQ(name_of(target_), "MSH-a");
    // The second shape is found by the id stored in created_shapes and must be unlocked after use.
    Vemo3DShape* b = get<Vemo3DShape>(Vemo3DShapeConverter::created_shapes[1]);
    EXPECT_EQ(name_of(b), "MSH-b");
    EXPECT_EQ(b->polygons.size(), 1u);
    b->db_unlock();
    expect_sound_database();
}

// One curve named Path with two control points of four values each; their z is mirrored on import.
const std::string curve_list = R"(  XSI_CurveList crv {
    SI_NurbsCurve Path {
      3, 0, 1,
      4, 0.0, 0.0, 1.0, 1.0,
      2,
      1.0, 2.0, 3.0, 1.0,
      4.0, 5.0, 6.0, 0.5,
    }
  }
)";

TEST_F(XSI3Import, CurvesOnlyUnderCurveMode1) {
    const size_t before = Vemo3DShapeConverter::created_curves.size();
    import(header + model("A", curve_list + unit_triangle));
    // Before curve_conv_mode is set to 1 no curve is created, yet the mesh after the curve list is
    // still read.
    EXPECT_EQ(Vemo3DShapeConverter::created_curves.size(), before);
    EXPECT_EQ(target_->points.size(), 3u);

    Vemo3DShapeConverter::curve_conv_mode = 1;
    // An existing curve named Path gets a point of its own, so the import must find and update
    // this curve rather than make a new one.
    VemoCurve* path = get<VemoCurve>("Path");
    path->points.emplace_back(9.0f, 9.0f, 9.0f, 1.0f);
    target_->purge();
    import(header + model("A", curve_list + unit_triangle));
    ASSERT_EQ(Vemo3DShapeConverter::created_curves.size(), before + 1);
    EXPECT_EQ(Vemo3DShapeConverter::created_curves.back(), VemoLong(path->chunk->id));
    // The import appends its two control points after the one already there.
    ASSERT_EQ(path->points.size(), 3u);
    EXPECT_EQ(path->points[1], Vemo3DPoint(1.0f, 2.0f, -3.0f, 1.0f));
    EXPECT_EQ(path->points[2], Vemo3DPoint(4.0f, 5.0f, -6.0f, 0.5f));
    EXPECT_TRUE(path->modified);
    // The model's mesh after its curves is read as ever.
    EXPECT_EQ(target_->points.size(), 3u);
    path->db_unlock();
    expect_sound_database();
}

std::string full_fixture() {
    // One text that uses every part at once: an image, a material with a texture connection,
    // turned and nested models, and a curve.
    return header + image_library(wood_image) +
           material_library("Red", {red_entries[0], red_entries[1], R"("tex", "Wood", "")"}, 2) +
           model("out", transform("2,2,2, 0,30,0, 0,0,1") + curve_list +
                            model("in", transform("1,1,1, 10,0,0, 1,0,0") + unit_triangle));
}

TEST_F(XSI3Import, HostileInput) {
    // Each case carries oversized, negative or out-of-range counts and indices, or nothing but the
    // header; only the database check is required to pass.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"huge position count", header + model("A", "  SI_Mesh m { SI_Shape s { 1, \"O\", 2000000000, \"POSITION\", 1,2,3, 4,5,6, } }\n")},
        {"negative counts", header + model("A", "  SI_Mesh m { SI_Shape s { 1, \"O\", -3, \"POSITION\", 1,2,3, } SI_PolygonList { -2, \"\", \"x\", 3, 3, 0,1,2, } }\n")},
        {"huge polygon count", header + model("A", mesh("m", "0,0,0, 1,0,0, 0,1,0", "").replace(mesh("m", "0,0,0, 1,0,0, 0,1,0", "").find("1, \"\""), 1, "2147483647"))},
        {"vertex counts above the text", header + model("A", "  SI_Mesh m { SI_Shape s { 1, \"O\", 3, \"POSITION\", 0,0,0, 1,0,0, 0,1,0, } SI_PolygonList { 3, \"\", \"x\", 9, 30000, 30000, 30000, 0,1,2 } }\n")},
        {"indices out of range", header + model("A", "  SI_Mesh m { SI_Shape s { 1, \"O\", 3, \"POSITION\", 0,0,0, 1,0,0, 0,1,0, 3, \"NORMAL\", 0,0,1, 0,0,1, 0,0,1, 1, \"UV\", \"p\", 0,0, } SI_PolygonList { 1, \"NORMAL|TEX_COORD_UV\", \"x\", 3, 3, 0,-1,2147483647, 5,-5,0, 9,-1,0, } }\n")},
        {"huge image, material and curve counts", header + "XSI_ImageLibrary { 2000000000, XSI_Image i { \"a\" } }\nSI_MaterialLibrary { -7, XSI_Material m { } }\n" + model("A", "XSI_CurveList c { SI_NurbsCurve n { 1,1,1, 2000000000, 1,2 } }")},
        {"shader entry counts", header + "SI_MaterialLibrary { 1, XSI_Material m { XSI_Shader s { \"c\", 0, 2147483647, 2147483647, \"a\",\"FLOAT\",1, } } }\n"},
        {"header alone", header},
    };
    // Curve mode 1 makes sure the curve counts in the hostile texts are read as well.
    Vemo3DShapeConverter::curve_conv_mode = 1;
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        close_database();
        open_database();
        import(text);
        expect_sound_database();
    }
}

TEST_F(XSI3Import, DeepNestingEndsTheGeometryPass) {
    std::string text = header;
    // Three thousand models are nested, each moving by 1 in x, before the triangle and the closing
    // braces.
    for (int i = 0; i < 3000; ++i) text += "SI_Model M {\n" + transform("1,1,1, 0,0,0, 1,0,0");
    text += unit_triangle;
    for (int i = 0; i < 3000; ++i) text += "}\n";
    import(text + model("after", mesh("b", "0,0,0, 1,0,0, 0,1,0", "")));
    // Past this depth no geometry is read, not even the plain model that follows the nest.
    EXPECT_TRUE(target_->points.empty());
    expect_sound_database();
}

TEST_F(XSI3Import, DamagedFixture) {
    Vemo3DShapeConverter::curve_conv_mode = 1;
    const std::string f = full_fixture();
    // Every prefix of the full fixture is imported, from 8 characters up to the whole text.
    for (size_t cut = 0; cut <= f.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        // The material mode cycles through 0 to 4 with the cut, so each mode meets many different
        // cuts.
        Vemo3DShapeConverter::mat_conv_mode = VemoLong(cut % 5);
        close_database();
        open_database();
        import(f.substr(0, std::max<size_t>(cut, 8)));
        expect_sound_database();
        // The loop stops at the first failure rather than repeating it for every later cut.
        if (HasFailure()) return;
    }
    // Nine replacement characters, counting the explicit '\0'; sizeof gives 9.
    const char flips[] = {'{', '}', '-', '9', '"', ' ', ',', 'e', '\0'};
    for (size_t at = 8; at < f.size(); at += 2) {
        std::string damaged = f;
        // Every second position from 8 onward gets one character, chosen by position modulo 9,
        // while the rest of the text stays intact.
        damaged[at] = flips[at % sizeof(flips)];
        SCOPED_TRACE("flipped at " + std::to_string(at));
        close_database();
        open_database();
        import(damaged);
        expect_sound_database();
        if (HasFailure()) return;
    }
}

// The full fixture read whole gives three points, one polygon with material Red, one texture
// record and a Path curve of two points.
TEST_F(XSI3Import, FullFixtureReadsEverything) {
    Vemo3DShapeConverter::curve_conv_mode = 1;
    import(full_fixture());
    EXPECT_EQ(target_->points.size(), 3u);
    ASSERT_EQ(target_->polygons.size(), 1u);
    EXPECT_EQ(name_of(target_->polygons[0].get_material()), "Red");
    EXPECT_EQ(Vemo3DShapeConverter::related_texturefile.size(), 1u);
    VemoCurve* path = get<VemoCurve>("Path");
    EXPECT_EQ(path->points.size(), 2u);
    // The curve fetched by get is unlocked before the database check.
    path->db_unlock();
    expect_sound_database();
}

}  // namespace
