// Names made unique by the importers ("always new" materials, "unique name" animations): the
// first free name of the sequence, whichever names the database held before, for a few objects
// of one name or many.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Stream/Converter/ASEImportSupport.h"

namespace {

// count standard materials, all named name, and one triangle on the first.
std::string same_named_materials(int count, const std::string& name) {
    std::string materials;
    for (int i = 0; i < count; ++i) materials += standard_material(i, name);
    return ase(material_list(materials) + triangles_object("Obj", 1, {}, "\t*MATERIAL_REF 0\n"));
}

}  // namespace

TEST_F(ASEImport, SameNamedMaterialsTakeTheFreeNamesInTurn) {
    const struct {
        VemoLong mode;
        std::vector<std::string> present;  // held by the database before the import
        std::vector<std::string> made;     // the names of the listed materials, in order
    } cases[] = {
        {3, {}, {"M", "M 2", "M 3", "M 4", "M 5"}},
        {3, {"M", "M 3", "M 4", "M 7"}, {"M 2", "M 5", "M 6", "M 8", "M 9"}},
        {3, {"M 2"}, {"M", "M 3", "M 4", "M 5", "M 6"}},
        // Reuse or create: the first makes "M", the others find it.
        {1, {}, {"M", "M", "M", "M", "M"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.present.size() << " present");
        TearDown();
        SetUp();
        Vemo3DShapeConverter::mat_conv_mode = c.mode;
        for (const std::string& name : c.present) get<Vemo3DMaterial>(material_type, name);
        import_into(target("Target"), same_named_materials(5, "M"));
        std::vector<std::string> made;
        for (VemoLong id : Vemo3DShapeConverter::related_materials)
            made.push_back(name_of(get<Vemo3DMaterial>(material_type, id)));
        EXPECT_EQ(made, c.made);
        expect_sound_database("names");
    }
}

// An ASE file of 1,200 materials of one name under "always new": each takes the next free name.
// Each search goes on from where the last one for that name ended instead of trying every name
// given before; that cost is measured by the import benchmark's growth rows
// (BM_AseSameNamedMaterialsGrowth_QuarterSize beside _Vemo).
TEST_F(ASEImport, ManySameNamedMaterialsTakeTheFreeNamesInTurn) {
    Vemo3DShapeConverter::mat_conv_mode = 3;
    import_into(target("Target"), same_named_materials(1200, "Default"));
    ASSERT_EQ(Vemo3DShapeConverter::related_materials.size(), 1200u);
    for (size_t i = 0; i < 1200; ++i) {
        const std::string expected = i == 0 ? "Default" : "Default " + std::to_string(i + 1);
        ASSERT_EQ(name_of(get<Vemo3DMaterial>(material_type, Vemo3DShapeConverter::related_materials[i])), expected)
            << "material " << i;
    }
    EXPECT_FALSE(exists(material_type, "Default 1201"));
    expect_sound_database("names");
}
