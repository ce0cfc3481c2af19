// Names made unique by the importers ("always new" materials, "unique name" animations): the
// first free name of the sequence, whichever names the database held before, and a cost in
// proportion to the number of objects of one name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CpuCost.h"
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

// An ASE file of many materials of one name under "always new": four times the materials may
// cost about four times as much, not sixteen.
TEST_F(ASEImport, MakingSameNamedMaterialsCostsInProportionToTheirNumber) {
    auto cost = [&](int count) {
        const std::string text = same_named_materials(count, "Default");
        return cpu_cost::least_seconds([&] { import_into(target("Target"), text); }, 1, [&] {
            TearDown();
            SetUp();
            Vemo3DShapeConverter::mat_conv_mode = 3;
        });
    };
    const auto [small, large] = cpu_cost::least_in_turn([&] { return cost(300); }, [&] { return cost(1200); });
    ASSERT_EQ(Vemo3DShapeConverter::related_materials.size(), 1200u);
    EXPECT_TRUE(exists(material_type, "Default 1200"));
    RecordProperty("cost_ratio", std::to_string(large / small));
    EXPECT_LT(large, 8 * small) << "300 materials: " << small << " s, 1200: " << large << " s";
}
