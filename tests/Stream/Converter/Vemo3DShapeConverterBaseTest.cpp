/*
 * Tests the shared base of the model importers: which importer a stream's first bytes choose, how
 * a new shape is started and finished in the database, how the per-import lists restart, how
 * broken polygons are dropped or mended, and how texture names are split. The PostProcess and
 * TextureImport fixtures build on ImportTest, which saves and restores every class-wide importer
 * setting around each test. They then drive post_process and finalize_shape, which merge
 * materials, build a world of elements and load texture files. Each check counts the database
 * locks before and after, since an import must leave only the locks its objects own.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ErrorIdOf.h"
#include "Graphics/3D/Shape3DTestTools.h"
#include "Stream/Converter/ImportFixture.h"
#include "Stream/Converter/VemoASEConverter.h"
#include "Stream/Converter/VemoDXFConverter.h"
#include "Stream/Converter/VemoXSIConverterV3.h"
#include "Stream/Formatted/VemoFSChunkTypeNode.h"
#include "Stream/TempAppFolder.h"
#include "Stream/VemoFileStream.h"
#include "World/Anim/Vemo3DMorphAnim.h"
#include "World/Vemo3DShapeElement.h"

using namespace import_test;

namespace {

using Format = Vemo3DShapeConverter::Format;

// The base with its protected parts reachable, filling what a test asks in convert.
class TestImporter : public Vemo3DShapeConverter {
public:
    using Vemo3DShapeConverter::current_shape_lock;
    using Vemo3DShapeConverter::held_object;
    using Vemo3DShapeConverter::sanitize_shape;
    using Vemo3DShapeConverter::set_held_object;
    using Vemo3DShapeConverter::shape;
    using Vemo3DShapeConverter::Vemo3DShapeConverter;
};

// A 2 by 2 RGBA PNG written by libpng.
void write_png(const std::filesystem::path& file) {
    // The ASSERT returns from this helper only, so a caller goes on without the file and fails at
    // its own checks.
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 2, 2, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Two rows of 8 bytes each, 2 pixels of 4 channels, matching the 2 by 2 RGBA header written
    // above.
    uint8_t rows[2][8] = {{255, 0, 0, 255, 0, 255, 0, 255}, {0, 0, 255, 255, 255, 255, 255, 128}};
    for (auto& row : rows) png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Little-endian UTF-16 with its byte order mark.
std::string utf16(const std::string& text) {
    // Each byte becomes a 16-bit unit with a zero high byte, which is the UTF-16LE form of ASCII
    // text such as the ASE header.
    std::string out = "\xFF\xFE";
    for (char c : text) out += std::string{c, '\0'};
    return out;
}

// A type that never had a chunk has no node, so the count is 0 rather than a null dereference.
size_t chunk_count(VemoDataBase& db, VemoULong type) {
    VemoFSChunkTypeNode* node = db.get_chunk_type_node(type);
    return node ? node->chunks.size() : 0;
}

}  // namespace

// Each case is read from its own position: "dotXSI behind other bytes" starts at 10. With 38 bytes
// and position 20, only 18 bytes are left, one short of the 19-letter ASE header, so the stream
// falls to DXF.
TEST(ImporterChoice, FormatByFirstBytes) {
    const struct {
        const char* name;
        std::string bytes;
        VemoLong position;
        Format format;
    } cases[] = {
        {"ASE header", "*3DSMAX_ASCIIEXPORT", 0, Format::format_ase},
        {"ASE header and more", "*3DSMAX_ASCIIEXPORT\t200\r\n", 0, Format::format_ase},
        {"ASE header without its last letter", "*3DSMAX_ASCIIEXPOR", 0, Format::format_dxf},
        {"dotXSI 1", "xsi 0101txt 0032", 0, Format::format_xsi2},
        {"dotXSI 2", "xsi 0200txt", 0, Format::format_xsi2},
        {"dotXSI 3", "xsi 0300txt 0032", 0, Format::format_xsi3},
        {"dotXSI 3 in 8 bytes", "xsi 0301", 0, Format::format_xsi3},
        {"dotXSI with a blank version digit", "xsi  3xx", 0, Format::format_xsi3},
        {"dotXSI without a version number", "xsi ab01", 0, Format::format_xsi2},
        {"dotXSI in capitals", "XSI 0301", 0, Format::format_dxf},
        {"dotXSI header in 7 bytes", "xsi 030", 0, Format::format_dxf},
        // An ASE header in UTF-16 goes to the ASE importer, which refuses it in its own name.
        {"UTF-16 with its mark", utf16("*3DSMAX_ASCIIEXPORT"), 0, Format::format_ase},
        {"UTF-8 mark before an ASE header", "\xEF\xBB\xBF*3DSMAX_ASCIIEXPORT", 0, Format::format_ase},
        {"UTF-16 of a few letters only", utf16("*3D"), 0, Format::format_dxf},
        {"empty", "", 0, Format::format_dxf},
        {"dotXSI behind other bytes", "0123456789xsi 0301", 10, Format::format_xsi3},
        {"under 19 bytes left of an ASE header", "*3DSMAX_ASCIIEXPORT*3DSMAX_ASCIIEXPORT", 20, Format::format_dxf},
        {"position past the end", "*3DSMAX_ASCIIEXPORT", 30, Format::format_dxf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = memory_stream(c.bytes, c.position);
        // Both the detection and the converter creation below must leave the stream where they
        // found it, because the chosen importer reads from that same position.
        const VemoLong before = s->getposition();
        EXPECT_EQ(Vemo3DShapeConverter::best_format(s.get()), c.format);
        EXPECT_EQ(s->getposition(), before);

        Vemo3DShape shape;
        int error = 0;
        std::unique_ptr<Vemo3DShapeConverter> importer;
        // error_of catches a VemoError so that one failing case does not end the loop. Every case
        // expects 0 here, the UTF-16 ASE case included, because any refusal comes later, when the
        // chosen importer reads.
        error = error_of([&] { importer = Vemo3DShapeConverter::create_best_converter(s.get(), &shape); });
        EXPECT_EQ(s->getposition(), before);
        // DXF is the fallback for anything unrecognised, including empty streams and positions
        // past the end.
        if (c.format == Format::format_dxf) {
            EXPECT_EQ(error, 0);
            EXPECT_NE(dynamic_cast<VemoDXFConverter*>(importer.get()), nullptr);
        } else if (c.format == Format::format_xsi2 || c.format == Format::format_xsi3) {
            EXPECT_EQ(error, 0);
            EXPECT_NE(dynamic_cast<VemoXSIConverter*>(importer.get()), nullptr);
            // The V3 importer is a kind of VemoXSIConverter, so the second check tells the two
            // dotXSI versions apart.
            EXPECT_EQ(dynamic_cast<VemoXSIConverterV3*>(importer.get()) != nullptr, c.format == Format::format_xsi3);
        } else {
            EXPECT_EQ(c.format, Format::format_ase);
            EXPECT_EQ(error, 0);
            EXPECT_NE(dynamic_cast<VemoASEConverter*>(importer.get()), nullptr);
        }
    }
}

// Shape 5 is made and released at once, so ids 4 and 5 are in use while only 4 stays locked. The
// new shapes are then expected at 6 and 7.
TEST_F(ImportTest, StartNewShapeTakesTheFirstFreeId) {
    get<Vemo3DShape>(5).reset();
    VemoDBLockGuard<Vemo3DShape> four = get<Vemo3DShape>(4);
    VemoDBLockGuard<VemoCanvas> held = get<VemoCanvas>(1);
    auto s = memory_stream("");
    {
        TestImporter importer(s.get(), four.get());
        // hold takes a second lock on the canvas and release hands it to the importer, which
        // explains the count of 2 checked next.
        importer.set_held_object(VemoDBLockGuard<VemoCanvas>::hold(held.get()).release());
        EXPECT_EQ(held->db_locked_count, 2);
        // The false argument means the shape being replaced is not recorded as finished, so
        // created_shapes stays empty. The true argument in the second call records 6.
        ASSERT_TRUE(importer.start_new_shape("wing", false));
        EXPECT_EQ(Vemo3DShapeConverter::chunk_id_of(importer.shape), 6);
        EXPECT_EQ(importer.shape->chunk->name, "wing");
        EXPECT_EQ(held->db_locked_count, 1) << "the held object is let go";
        EXPECT_EQ(importer.held_object.get(), nullptr);
        EXPECT_TRUE(Vemo3DShapeConverter::created_shapes.empty()) << "the shape before was not finished";

        ASSERT_TRUE(importer.start_new_shape("tail", true));
        EXPECT_EQ(Vemo3DShapeConverter::chunk_id_of(importer.shape), 7);
        EXPECT_EQ(Vemo3DShapeConverter::created_shapes, std::vector<VemoLong>{6});
    }
    // Once the importer is destroyed, none of its locks remain. Each count of 1 is the test's own
    // lock, taken by the guard or by that very get.
    EXPECT_EQ(four->db_locked_count, 1);
    EXPECT_EQ(get<Vemo3DShape>(6)->db_locked_count, 1) << "only the lock of this look";
    EXPECT_EQ(get<Vemo3DShape>(7)->db_locked_count, 1);
}

// A shape outside any database has no chunk to number from, so start_new_shape refuses and leaves
// the shape, the held object and its two locks untouched.
TEST_F(ImportTest, StartNewShapeOutsideADatabaseChangesNothing) {
    Vemo3DShape loose;
    VemoDBLockGuard<VemoCanvas> held = get<VemoCanvas>(1);
    auto s = memory_stream("");
    TestImporter importer(s.get(), &loose);
    importer.set_held_object(VemoDBLockGuard<VemoCanvas>::hold(held.get()).release());
    EXPECT_FALSE(importer.start_new_shape("wing", true));
    EXPECT_EQ(importer.shape, &loose);
    EXPECT_EQ(importer.held_object.get(), held.get());
    EXPECT_EQ(held->db_locked_count, 2);
    EXPECT_TRUE(Vemo3DShapeConverter::created_shapes.empty());
}

// Constructing an importer empties every per-import list except created_curves, which keeps 3 from
// the first importer and gains 8.
TEST_F(ImportTest, ListsRestartWithEachImportButCurves) {
    auto s = memory_stream("");
    Vemo3DShape shape;
    {
        TestImporter first(s.get(), &shape);
        Vemo3DShapeConverter::created_curves.push_back(3);
        Vemo3DShapeConverter::created_shapes.push_back(1);
        Vemo3DShapeConverter::related_materials.push_back(2);
        Vemo3DShapeConverter::related_texturefile.push_back({"a.png", 2});
        Vemo3DShapeConverter::related_textures.push_back(4);
        Vemo3DShapeConverter::related_morphdefs.push_back({5, 1});
        Vemo3DShapeConverter::related_worldelements.push_back(6);
    }
    TestImporter second(s.get(), &shape);
    Vemo3DShapeConverter::created_curves.push_back(8);
    EXPECT_EQ(Vemo3DShapeConverter::created_curves, (std::vector<VemoLong>{3, 8}));
    EXPECT_TRUE(Vemo3DShapeConverter::created_shapes.empty());
    EXPECT_TRUE(Vemo3DShapeConverter::related_materials.empty());
    EXPECT_TRUE(Vemo3DShapeConverter::related_texturefile.empty());
    EXPECT_TRUE(Vemo3DShapeConverter::related_textures.empty());
    EXPECT_TRUE(Vemo3DShapeConverter::related_morphdefs.empty());
    EXPECT_TRUE(Vemo3DShapeConverter::related_worldelements.empty());
}

// Four points and one colour, but no normals at all, so normal index 0 is out of range too until
// the normals are computed again.
TEST_F(ImportTest, SanitizerDropsBrokenPolygonsAndMendsIndices) {
    Vemo3DShape shape;
    for (int i = 0; i < 4; ++i) shape.points.push_back(Vemo3DPoint(float(i), float(i * i), 0));
    shape.colors.resize(1);
    const auto poly = [&](std::vector<VemoULong> pts, VemoULong normal, VemoULong color) {
        Vemo3DPolygon& p = shape.polygons.emplace_back();
        for (VemoULong i : pts) p.vertices.push_back(vertex(i, normal, color, 0, 0));
    };
    // Traced: the first two polygons are dropped, the third is kept with its indices mended, and
    // the quad is kept, which leaves 2 polygons.
    poly({0, 1}, 0, 0);         // too few vertices
    poly({0, 1, 4}, 0, 0);      // a point outside
    poly({0, 1, 2}, 7, 3);      // a normal and a colour outside
    poly({1, 2, 3, 0}, 0, 0);
    auto s = memory_stream("");
    TestImporter importer(s.get(), &shape);
    importer.sanitize_shape();
    ASSERT_EQ(shape.polygons.size(), 2u);
    // polygons[0] is the mended triangle, whose colour 3 lay past the single colour and is set
    // back to 0.
    EXPECT_EQ(shape.polygons[0].vertices[0].color, 0u);
    EXPECT_FALSE(shape.normals.empty()) << "normals computed afresh";
    for (const Vemo3DPolygon& p : shape.polygons)
        for (const Vemo3DPolygonVertex& v : p.vertices) EXPECT_LT(v.normal, shape.normals.size());
}

// The file part follows the last backslash, slash or colon. In these cases the extension is cut
// from the base for .pic, .png and .gif but not for .jpeg, and a name that is only an extension
// keeps it.
TEST(ImporterTextureNames, SplitPaths) {
    const struct {
        std::string path, file, base;
    } cases[] = {
        {"C:\\maps\\wood.pic", "wood.pic", "wood"},
        {"maps/wood.png", "wood.png", "wood"},
        {"Disk:maps:wood.gif", "wood.gif", "wood"},
        {"tex.jpeg", "tex.jpeg", "tex.jpeg"},
        {".png", ".png", ".png"},
        {"a.png", "a.png", "a"},
        {"folder/", "", ""},
        {"", "", ""},
    };
    auto s = memory_stream("");
    Vemo3DShape shape;
    TestImporter importer(s.get(), &shape);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both outputs start non-empty, so the empty rows prove that both are overwritten.
        std::string file = "x", base = "y";
        importer.generate_texture_filenames(c.path, file, base);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(base, c.base);
    }
    // This is a plain TEST without the fixture's restore, so the prefix is cleared by hand to keep
    // it from leaking into later tests.
    Vemo3DShapeConverter::new_texture_prefix = "pre_";
    EXPECT_EQ(importer.texture_prefix("wood"), "pre_wood");
    Vemo3DShapeConverter::new_texture_prefix.clear();
}

namespace {

// Shape 1, named "ship", gets three points so that polygons over points 0 to 2 are valid.
class PostProcess : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        shape_ = get<Vemo3DShape>(1);
        shape_->set_chunk_name("ship");
        for (int i = 0; i < 3; ++i) shape_->points.push_back(Vemo3DPoint(float(i), float(i % 2), 0));
    }
    void TearDown() override {
        shape_.reset();
        ImportTest::TearDown();
    }
    // A polygon of the shape using material id.
    void use_material(VemoLong id) {
        // The guard's lock ends at return, so the material is left with the lock of the polygon
        // that uses it.
        VemoDBLockGuard<Vemo3DMaterial> m = get<Vemo3DMaterial>(id);
        Vemo3DPolygon& p = shape_->polygons.emplace_back();
        for (VemoULong i = 0; i < 3; ++i) p.vertices.push_back(vertex(i, 0, 0, 0, 0));
        p.set_material(m.get());
    }
    // at() throws when the polygon does not exist, instead of reading past the list.
    Vemo3DMaterial* material_of(size_t polygon) { return shape_->polygons.at(polygon).get_material(); }

    VemoDBLockGuard<Vemo3DShape> shape_;
};

}  // namespace

// Flag 4 merges materials of equal values and flag 8 merges materials sharing a canvas. Materials
// 1 and 2 have red 0.5 and no canvas, while 3 and 4 have red 0.3 and 0.4 on the same canvas.
TEST_F(PostProcess, MaterialMerges) {
    VemoDBLockGuard<VemoCanvas> canvas = get<VemoCanvas>(1);
    const struct {
        const char* name;
        uint16_t flags;
        std::vector<VemoLong> listed;
        std::vector<VemoLong> expected;  // the material id of polygons 0 to 3 afterwards
    } cases[] = {
        // Materials 1 and 2 are equal, 3 and 4 share the canvas with different colours.
        {"equal values", 4, {1, 2, 3, 4}, {1, 1, 3, 4}},
        {"same canvas", 8, {1, 2, 3, 4}, {1, 2, 3, 3}},
        {"both", 12, {1, 2, 3, 4}, {1, 1, 3, 3}},
        {"the first listed wins", 12, {4, 3, 2, 1}, {2, 2, 4, 4}},
        {"one listed material", 12, {2}, {1, 2, 3, 4}},
        {"no flags", 0, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    // Traced for "the first listed wins" with both flags: 2 comes before 1 in the list, so 1's
    // polygon moves to 2, and 4 comes before 3, so 3's moves to 4, which gives {2,2,4,4}.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shape_->polygons.clear();
        for (VemoLong id = 1; id <= 4; ++id) {
            VemoDBLockGuard<Vemo3DMaterial> m = get<Vemo3DMaterial>(id);
            m->diffuse.red = id >= 3 ? 0.1f * float(id) : 0.5f;
            m->set_texture(id >= 3 ? canvas.get() : nullptr);
            use_material(id);
        }
        auto s = memory_stream("");
        TestImporter importer(s.get(), shape_.get());
        Vemo3DShapeConverter::related_materials = c.listed;
        Vemo3DShapeConverter::conv_flags = c.flags;
        importer.post_process();
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(Vemo3DShapeConverter::chunk_id_of(material_of(i)), c.expected[i]) << "polygon " << i;
        for (VemoLong id = 1; id <= 4; ++id) {
            // The expected lock count is this get's own lock plus one per polygon left on the
            // material, so a merged-away material ends at 1.
            const long uses = std::count(c.expected.begin(), c.expected.end(), id);
            EXPECT_EQ(get<Vemo3DMaterial>(id)->db_locked_count, 1 + uses) << "material " << id;
        }
    }
}

// An import of many objects under "merge equal materials" finishes shape after shape, each
// merged against every listed material: the merge plans once for the list and keeps its
// materials, instead of looking up every listed material again at every shape. With the
// database unloading every material nothing holds after each shape, each look-up of one is a
// load, which counts the look-ups: 1,200 shapes over 1,200 materials load each material once.
// (The time the merge takes per shape is measured by the import benchmark's growth rows.)
TEST_F(PostProcess, MergingShapeAfterShapeLoadsEachListedMaterialOnce) {
    // Materials 1000 to 2199 are made with red k/2, so 1000 and 1001 are equal, 1002 and 1003 are
    // equal, and so on.
    const int count = 1200;
    std::vector<VemoLong> ids;
    for (int k = 0; k < count; ++k) {
        VemoDBLockGuard<Vemo3DMaterial> m = get<Vemo3DMaterial>(1000 + k);
        m->diffuse.red = float(k / 2);  // pairs of equal materials
        m->modified = true;             // kept through being unloaded
        ids.push_back(m->chunk->id);
    }
    // Unloads every object nothing holds, so from here on any look-up of a listed material counts
    // as a load.
    db().purge_objects(0);
    ASSERT_FALSE(db().object_loaded(Vemo3DMaterial::chunk_type_id, ids.back())) << "the cache unloads what nothing holds";
    auto s = memory_stream("");
    TestImporter importer(s.get(), shape_.get());
    Vemo3DShapeConverter::related_materials = ids;
    Vemo3DShapeConverter::conv_flags = 4;
    // The change in the created count over the loop is the number of objects built, which here
    // means materials loaded again.
    const VemoULong built_before = VemoDBObject::peek_next_created_count();
    for (int k = 0; k < count; ++k) {
        shape_->polygons.clear();
        use_material(ids[size_t(k)]);
        importer.finalize_shape();
        // Each shape's material must end on the first of its pair: for k = 5 that is ids[4], id
        // 1004.
        ASSERT_EQ(Vemo3DShapeConverter::chunk_id_of(material_of(0)), ids[size_t(k - k % 2)]) << k;
        db().purge_objects(0);  // as the budget does when the import makes its next object
    }
    const VemoULong built = VemoDBObject::peek_next_created_count() - built_before;
    RecordProperty("materials_loaded", std::to_string(built));
    EXPECT_LE(built, VemoULong(count)) << "materials loaded for " << count << " shapes over " << count << " materials";
    shape_->polygons.clear();
}

// An importer that changes its listed materials, or the list, between two shapes: the second
// shape is merged against the materials as they are when it is finished. Each shape has a
// polygon on material 2 and one on 4. At the first, 1 and 2 are equal (2's polygon goes to 1),
// 3 has another colour and 4 a canvas of its own.
TEST_F(PostProcess, TheMergeOfALaterShapeFollowsTheMaterialsAsTheyAreThen) {
    // Each shape has a polygon on material 2 and one on 4. With flag 4, the first shape always
    // sends 2 to 1, and 4 stays on its own because of its canvas.
    VemoDBLockGuard<VemoCanvas> canvas = get<VemoCanvas>(1);
    const struct {
        const char* name;
        uint16_t flags;
        std::function<void()> change;
        VemoLong second[2];  // where the second shape's polygons on 2 and 4 end
    } cases[] = {
        {"nothing changed", 4, [] {}, {1, 4}},
        {"2 recoloured", 4, [this] { get<Vemo3DMaterial>(2)->diffuse.red = 0.9f; }, {2, 4}},
        {"1 recoloured", 4, [this] { get<Vemo3DMaterial>(1)->diffuse.blue = 0.9f; }, {2, 4}},
        {"2 filled differently", 4, [this] { get<Vemo3DMaterial>(2)->fill_mode = 1; }, {2, 4}},
        {"1 replaced in the list", 4, [] { Vemo3DShapeConverter::related_materials[0] = 3; }, {2, 4}},
        {"1 and 3 swapped, 3 made equal to 2",
         4,
         [this] {
             get<Vemo3DMaterial>(3)->diffuse.red = 0.5f;
             Vemo3DShapeConverter::related_materials[0] = 3;
             Vemo3DShapeConverter::related_materials[2] = 1;
         },
         {3, 4}},
        {"4 made equal to 1 through assign",
         4,
         [this] { get<Vemo3DMaterial>(4)->assign(*get<Vemo3DMaterial>(1)); },
         {1, 1}},
        // The list grown: by a material it did not hold, or by one it did, changed since.
        {"5, equal to 1, listed after them",
         4,
         [this] {
             VemoDBLockGuard<Vemo3DMaterial> m = get<Vemo3DMaterial>(5);
             m->purge();
             m->diffuse.red = 0.5f;
             Vemo3DShapeConverter::related_materials.push_back(5);
         },
         {1, 4}},
        {"2 recoloured and listed again",
         4,
         [this] {
             get<Vemo3DMaterial>(2)->diffuse.red = 0.9f;
             Vemo3DShapeConverter::related_materials.push_back(2);
         },
         {2, 4}},
        {"4 made equal to 1 and listed again",
         4,
         [this] {
             get<Vemo3DMaterial>(4)->assign(*get<Vemo3DMaterial>(1));
             Vemo3DShapeConverter::related_materials.push_back(4);
         },
         {1, 1}},
        {"1 given 4's canvas", 8, [&] { get<Vemo3DMaterial>(1)->set_texture(canvas.get()); }, {2, 1}},
        {"1 given 4's canvas, both flags",
         12,
         [&] { get<Vemo3DMaterial>(1)->set_texture(canvas.get()); },
         {2, 1}},
    };
    // Traced for "1 and 3 swapped": the list becomes {3,2,1,4} and 3 now equals 2, so 3 comes
    // first and takes 2's polygon.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same four materials, so one case's change cannot reach the
        // next.
        for (VemoLong id = 1; id <= 4; ++id) {
            VemoDBLockGuard<Vemo3DMaterial> m = get<Vemo3DMaterial>(id);
            m->purge();
            m->diffuse.red = id == 3 ? 0.1f : 0.5f;
            m->set_texture(id == 4 ? canvas.get() : nullptr);
        }
        auto s = memory_stream("");
        TestImporter importer(s.get(), shape_.get());
        Vemo3DShapeConverter::related_materials = {1, 2, 3, 4};
        Vemo3DShapeConverter::conv_flags = c.flags;
        const auto finish_shape = [&] {
            shape_->polygons.clear();
            use_material(2);
            use_material(4);
            importer.finalize_shape();
            return std::array<VemoLong, 2>{Vemo3DShapeConverter::chunk_id_of(material_of(0)),
                                           Vemo3DShapeConverter::chunk_id_of(material_of(1))};
        };
        // Without flag 4, 2 is kept. The second shape then shows whether the merge saw the change
        // made after the first.
        ASSERT_EQ(finish_shape(), (std::array<VemoLong, 2>{(c.flags & 4) ? 1 : 2, 4}));
        c.change();
        // For "1 given 4's canvas" with both flags, 1 now differs from 2 in its canvas, so 2 is
        // kept and 4 goes to 1, which comes first.
        EXPECT_EQ(finish_shape(), (std::array<VemoLong, 2>{c.second[0], c.second[1]}));
        shape_->polygons.clear();
    }
}

// related_morphdefs pairs definition 7 with shape 2, so shape 2 becomes a morph element while
// shape 1 becomes a plain shape element.
TEST_F(PostProcess, WorldUnderARootElement) {
    VemoDBLockGuard<Vemo3DShape> second = get<Vemo3DShape>(2);
    second->set_chunk_name("flag");
    get<Vemo3DMorphAnimDef>(7).reset();
    auto s = memory_stream("");
    TestImporter importer(s.get(), shape_.get());
    Vemo3DShapeConverter::world_conv_mode = 1;
    Vemo3DShapeConverter::created_shapes = {1, 2};
    Vemo3DShapeConverter::related_morphdefs = {{7, 2}};
    importer.post_process();

    ASSERT_EQ(Vemo3DShapeConverter::related_worldelements.size(), 1u);
    VemoDBLockGuard<VemoElement> root = get<VemoElement>(Vemo3DShapeConverter::related_worldelements[0]);
    ASSERT_TRUE(root);
    // The root element takes its name from the importer's shape: "ship", with a desc of
    // "ship(root)".
    EXPECT_EQ(root->element_desc, "ship(root)");
    EXPECT_EQ(root->chunk->name, "ship");
    EXPECT_TRUE(root->modified);
    EXPECT_EQ(root->db_locked_count, 1) << "only this test's lock";
    ASSERT_EQ(root->elements.size(), 2u);
    auto* plain = dynamic_cast<Vemo3DShapeElement*>(root->elements.front());
    auto* morph = dynamic_cast<Vemo3DMorphAnim*>(root->elements.back());
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(dynamic_cast<Vemo3DMorphAnim*>(plain), nullptr);
    EXPECT_EQ(plain->get_shape(), shape_.get());
    EXPECT_EQ(plain->element_desc, "ship");
    EXPECT_EQ(morph->get_shape(), second.get());
    EXPECT_EQ(morph->element_desc, "flag");
    EXPECT_EQ(morph->animdef, get<Vemo3DMorphAnimDef>(7).get());
    // Each element holds its shape, which adds one lock to the test's own.
    EXPECT_EQ(shape_->db_locked_count, 2) << "this test's and the element's";
    EXPECT_EQ(second->db_locked_count, 2);
}

// The elements are the scene graph's: linked into a program, it registers the world step with the
// importers; a program of the data library alone (no step registered) gets error 6 and no
// element, and its import keeps what it made.
TEST_F(PostProcess, WorldStepComesFromTheSceneGraph) {
    // Unregistered nulls the step and restores it in its destructor, so the registration comes
    // back even when a check fails.
    EXPECT_EQ(Vemo3DShapeConverter::world_builder, &Vemo3DShapeElement::build_import_world);
    struct Unregistered {
        Vemo3DShapeConverter::WorldBuilder saved = Vemo3DShapeConverter::world_builder;
        Unregistered() { Vemo3DShapeConverter::world_builder = nullptr; }
        ~Unregistered() { Vemo3DShapeConverter::world_builder = saved; }
    } unregistered;
    auto s = memory_stream("");
    TestImporter importer(s.get(), shape_.get());
    Vemo3DShapeConverter::world_conv_mode = 1;
    Vemo3DShapeConverter::created_shapes = {1};
    // The failure must leave no element chunk behind and the shape's points untouched.
    EXPECT_EQ(error_id_of([&] { importer.post_process(); }), vrx_Err_CantBuild);
    EXPECT_TRUE(Vemo3DShapeConverter::related_worldelements.empty());
    EXPECT_EQ(chunk_count(db(), VemoElement::chunk_type_id), 0u);
    EXPECT_EQ(shape_->points.size(), 3u);
}

// world_conv_mode is left as the test began, so post_process builds no world.
TEST_F(PostProcess, NoWorldWithoutItsMode) {
    auto s = memory_stream("");
    TestImporter importer(s.get(), shape_.get());
    Vemo3DShapeConverter::created_shapes = {1};
    importer.post_process();
    EXPECT_TRUE(Vemo3DShapeConverter::related_worldelements.empty());
    EXPECT_EQ(chunk_count(db(), VemoElement::chunk_type_id), 0u);
}

namespace {

// A one-line DXF model is written and opened read-only. Texture names are then looked up beside
// this model's folder, with texture mode 1 and the prefix "tex_".
class TextureImport : public PostProcess {
protected:
    void SetUp() override {
        PostProcess::SetUp();
        models_ = folder_.work() / "models";
        std::filesystem::create_directories(models_);
        TempAppFolder::put(models_ / "model.dxf", "0\r\nEOF\r\n");
        model_path_ = VemoFilePath((models_ / "model.dxf").string(), vrc_NullFileCode, vrc_NullFileCode);
        model_.setpath(&model_path_);
        model_.open(vrx_Perm_ReadOnly, false, false, false);
        Vemo3DShapeConverter::texture_conv_mode = 1;
        Vemo3DShapeConverter::new_texture_prefix = "tex_";
    }
    void TearDown() override {
        model_.close();
        PostProcess::TearDown();
    }
    // Materials 1 to n, each with a polygon, all naming the texture.
    void name_texture(const std::string& name, int n) {
        for (VemoLong id = 1; id <= n; ++id) {
            use_material(id);
            Vemo3DShapeConverter::related_texturefile.push_back({name, id});
        }
    }
    void run() {
        // The importer is built before the names are listed, because building it empties
        // related_texturefile.
        TestImporter importer(&model_, shape_.get());
        name_texture(pending_name_, pending_count_);
        importer.post_process();
    }
    // get adds a look lock to the material, and that lock is released only at teardown.
    VemoCanvas* texture_of(VemoLong material) { return get<Vemo3DMaterial>(material)->get_texture(); }

    TempAppFolder folder_;
    std::filesystem::path models_;
    VemoFilePath model_path_;
    VemoFileStream model_;
    std::string pending_name_;
    int pending_count_ = 0;
};

}  // namespace

TEST_F(TextureImport, OneFileForThreeMaterials) {
    write_png(models_ / "wood.png");
    // The folder part of the name is dropped and the file is found beside the model.
    pending_name_ = "maps\\wood.png";
    pending_count_ = 3;
    // The import must put back the caller's cache budget, whatever it sets while loading.
    VemoDataBase::set_cache_size(123456);
    run();
    EXPECT_EQ(VemoDataBase::get_cache_size(), 123456u);
    ASSERT_EQ(Vemo3DShapeConverter::related_textures.size(), 1u);
    VemoCanvas* canvas = texture_of(1);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(texture_of(2), canvas);
    EXPECT_EQ(texture_of(3), canvas);
    EXPECT_EQ(Vemo3DShapeConverter::chunk_id_of(canvas), Vemo3DShapeConverter::related_textures[0]);
    EXPECT_EQ(canvas->chunk->name, "tex_wood");
    EXPECT_EQ(chunk_count(db(), VemoCanvas::chunk_type_id), 1u);
    // One canvas is shared by materials 1 to 3, each holding one lock on it.
    EXPECT_EQ(canvas->db_locked_count, 3) << "one per material";
    EXPECT_TRUE(get<Vemo3DMaterial>(2)->modified);

    // A second import finds the stored canvas instead of the file.
    std::filesystem::remove(models_ / "wood.png");
    TestImporter again(&model_, shape_.get());
    use_material(4);
    // The base "wood" with the prefix names the stored canvas "tex_wood", so nothing new is made
    // and related_textures stays empty.
    Vemo3DShapeConverter::related_texturefile = {{"wood.pic", 4}};
    again.post_process();
    EXPECT_EQ(texture_of(4), canvas);
    EXPECT_TRUE(Vemo3DShapeConverter::related_textures.empty());
}

TEST_F(TextureImport, PicNameFindsThePNG) {
    write_png(models_ / "wood.png");
    pending_name_ = "C:\\textures\\wood.pic";
    pending_count_ = 1;
    run();
    ASSERT_NE(texture_of(1), nullptr);
    EXPECT_EQ(texture_of(1)->chunk->name, "tex_wood");
}

// A file that is not an image gives no canvas, and no chunk is left behind.
TEST_F(TextureImport, NonImageLeavesNoCanvas) {
    TempAppFolder::put(models_ / "wood.png", "this is no image");
    pending_name_ = "wood.png";
    pending_count_ = 2;
    run();
    EXPECT_EQ(texture_of(1), nullptr);
    EXPECT_EQ(texture_of(2), nullptr);
    EXPECT_TRUE(Vemo3DShapeConverter::related_textures.empty());
    EXPECT_EQ(chunk_count(db(), VemoCanvas::chunk_type_id), 0u);
}

TEST_F(TextureImport, NamesThatLeaveTheirFolderAreNeverOpened) {
    // Both files exist where the names lead, but nothing beside the model.
    const std::filesystem::path elsewhere = folder_.root() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    write_png(elsewhere / "stone.png");
    write_png(folder_.root() / "brick.png");  // the application folder's parent
    // An absolute path, two names climbing out through "..", and an empty name must each give no
    // canvas, even though the first three files exist.
    for (const std::string& name : {(elsewhere / "stone.png").string(), std::string("../brick.png"),
                                    std::string("./../brick.png"), std::string("")}) {
        SCOPED_TRACE(name);
        shape_->polygons.clear();
        TestImporter importer(&model_, shape_.get());
        name_texture(name, 1);
        importer.post_process();
        EXPECT_EQ(texture_of(1), nullptr);
        EXPECT_EQ(chunk_count(db(), VemoCanvas::chunk_type_id), 0u);
    }
    // A plain relative name is tried beside the application.
    write_png(folder_.app() / "plain.png");
    shape_->polygons.clear();
    TestImporter importer(&model_, shape_.get());
    name_texture("plain.png", 1);
    importer.post_process();
    EXPECT_NE(texture_of(1), nullptr);
}

TEST_F(TextureImport, CacheBudgetBackAfterAnError) {
    // Canvas 9 already carries the texture's final name, so the import finds it and goes on to
    // assign it to material 30.
    get<VemoCanvas>(9)->set_chunk_name("tex_wood");
    pending_name_ = "wood.png";
    pending_count_ = 1;
    VemoDataBase::set_cache_size(54321);
    // Materials that the database builds as something else make the import fail.
    VemoDataBase::register_object(Vemo3DMaterial::chunk_type_id, &VemoCanvas::db_builder, 20);
    TestImporter importer(&model_, shape_.get());
    Vemo3DShapeConverter::related_texturefile = {{"wood.png", 30}};
    EXPECT_EQ(error_of([&] { importer.post_process(); }), vrx_Err_BadFormat);
    // The budget is back despite the error, so the import restores it on its failing path as well.
    EXPECT_EQ(VemoDataBase::get_cache_size(), 54321u);
}
