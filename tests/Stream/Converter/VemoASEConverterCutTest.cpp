// The ASE importer on texts cut short at every byte: what was read stays, every index is in
// range and every lock count is back, whatever the cut (checked under the sanitizers).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "Stream/Converter/ASEImportSupport.h"

namespace {

struct CutCase {
    const char* what;
    std::string text;
    VemoLong obj_mode = 0;
    VemoLong anim_mode = 0;
    uint16_t flags = 0;
};

std::vector<CutCase> cut_cases() {
    const std::string multi =
        "\t*MATERIAL 0 {\n\t\t*MATERIAL_NAME \"Multi\"\n\t\t*MATERIAL_CLASS \"Multi/Sub-Object\"\n"
        "\t\t*SUBMATERIAL 0 {\n\t\t\t*MATERIAL_NAME \"S0\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n"
        "\t\t\t*MAP_DIFFUSE {\n\t\t\t\t*BITMAP \"tex.png\"\n\t\t\t}\n\t\t}\n"
        "\t\t*SUBMATERIAL 1 {\n\t\t\t*MATERIAL_NAME \"S1\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t}\n\t}\n"
        "\t*MATERIAL 1 {\n\t\t*MATERIAL_NAME \"Both\"\n\t\t*MATERIAL_CLASS \"Double Sided\"\n"
        "\t\t*SUBMATERIAL 0 {\n\t\t\t*MATERIAL_NAME \"F\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t}\n"
        "\t\t*SUBMATERIAL 1 {\n\t\t\t*MATERIAL_NAME \"B\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t}\n\t}\n";
    const std::string colours =
        "\t\t*MESH_CVERTLIST {\n\t\t\t*MESH_VERTCOL 0\t1.0\t0.0\t0.0\n\t\t}\n"
        "\t\t*MESH_CFACELIST {\n\t\t\t*MESH_CFACE 0\t0\t0\t0\n\t\t}\n"
        "\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0\t0.25\t0.75\t0\n\t\t}\n"
        "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0\t0\t0\t0\n\t\t}\n";
    return {
        {"groups", ase("*GROUP \"G1\" {\n" + triangles_object("A", 1) + "}\n" + triangles_object("Free", 1) +
                       "*GROUP \"G2\" {\n" + triangles_object("C", 1) + "}\n"),
         2},
        {"materials", ase(material_list(multi + standard_material(2, "M")) +
                          triangles_object("One", 2, {0, 1}, "\t*MATERIAL_REF 0\n", colours) +
                          triangles_object("Two", 1, {}, "\t*MATERIAL_REF 1\n")),
         1},
        {"normals", ase(mesh_with_normals + mesh_with_normals), 0, 0, 2},
        {"animation", ase(animated_object({0, 160, 320}) + animated_object({0, 160})), 1, 3},
    };
}

}  // namespace

TEST_F(ASEImport, EveryCutKeepsASoundDatabase) {
    std::vector<CutCase> cases = cut_cases();
    cases.push_back({"ThreeCubesGreen", read_model_file("ASE/ThreeCubesGreen.ASE"), 1});
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.text.empty());
        size_t last_polygons = 0;
        for (size_t length = 0; length <= c.text.size(); ++length) {
            TearDown();
            SetUp();
            Vemo3DShapeConverter::obj_conv_mode = c.obj_mode;
            Vemo3DShapeConverter::anim_conv_mode = c.anim_mode;
            Vemo3DShapeConverter::conv_flags = c.flags;
            Vemo3DShape* s = target("Target");
            try {
                import_into(s, c.text.substr(0, length));
            } catch (const VemoError& e) {
                // Too short to be recognised: the DXF importer refuses it. Longer: a cut before any
                // polygon is refused as a model that yields nothing. Either way the shape stays empty.
                ASSERT_EQ(e.error_id, length < 19u ? vrx_Err_BadDXFFormat : vrx_Err_BadFormat);
                ASSERT_TRUE(s->polygons.empty());
            }
            expect_sound_database(std::string(c.what) + " cut at " + std::to_string(length));
            if (HasFatalFailure()) return;
            // Longer texts never lose what a shorter one kept.
            size_t polygons = 0;
            for (VemoLong id : Vemo3DShapeConverter::created_shapes) {
                auto* shape = dynamic_cast<Vemo3DShape*>(db_->get_object(shape_type, id));
                polygons += shape->polygons.size();
                shape->db_unlock();
            }
            if (length >= 19) {
                EXPECT_GE(polygons, last_polygons) << "cut at " << length;
                last_polygons = polygons;
            }
        }
        EXPECT_GT(last_polygons, 0u);
    }
}

// The check above must see a polygon that keeps a material the database does not hold (one it
// let go of, or one from elsewhere), and a lock an import forgot to give back, wherever the
// allocator put the objects.
TEST_F(ASEImport, SoundDatabaseCheckSeesAStrayMaterialAndAForgottenLock) {
    Vemo3DShape* s = target("Target");
    import_into(s, ase(material_list(standard_material(0, "M")) + triangles_object("One", 2, {}, "\t*MATERIAL_REF 0\n")));
    ASSERT_EQ(s->polygons.size(), 2u);
    Vemo3DMaterial* const kept = s->polygons[0].get_material();
    ASSERT_NE(kept, nullptr);
    expect_sound_database("as imported");

    Vemo3DMaterial stray;
    s->polygons[1].set_material(&stray);
    EXPECT_NONFATAL_FAILURE(expect_sound_database("stray"), "not one of the database's");
    s->polygons[1].set_material(kept);
    expect_sound_database("mended");

    kept->db_lock();
    EXPECT_NONFATAL_FAILURE(expect_sound_database("forgotten lock"), "material M");
    kept->db_unlock();
    expect_sound_database("lock given back");
}

// Locks the test holds are counted per object, also for objects whose addresses agree in their
// low 32 bits (as objects of different sizes often do in the sanitizer's allocator). The
// addresses are only compared, never followed.
TEST_F(ASEImport, SoundDatabaseCheckCountsHeldLocksPerObject) {
    const uintptr_t base = uintptr_t(0x7f1234560000u);
    auto* a = reinterpret_cast<VemoDBObject*>(base);
    auto* b = reinterpret_cast<VemoDBObject*>(base + (uintptr_t(1) << 32));
    const std::map<const VemoDBObject*, VemoLong> locks = locks_per_object({a, b, b});
    EXPECT_EQ(locks.size(), 2u);
    EXPECT_EQ(locks.count(a) ? locks.at(a) : 0, 1);
    EXPECT_EQ(locks.count(b) ? locks.at(b) : 0, 2);
}
