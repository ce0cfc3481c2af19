// MATERIAL_REF lines of an ASE object: each gives its material to the object's polygons read
// before it (a multi-material by their MESH_MTLID), a later one over an earlier one, and many of
// them cost in step with the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CpuCost.h"
#include "Stream/Converter/ASEImportSupport.h"

namespace {

std::string multi_material(int index, const std::string& name, const std::vector<std::string>& subs) {
    std::string s = "\t*MATERIAL " + std::to_string(index) + " {\n\t\t*MATERIAL_NAME \"" + name +
                    "\"\n\t\t*MATERIAL_CLASS \"Multi/Sub-Object\"\n";
    for (size_t i = 0; i < subs.size(); ++i)
        s += "\t\t*SUBMATERIAL " + std::to_string(i) + " {\n\t\t\t*MATERIAL_NAME \"" + subs[i] +
             "\"\n\t\t\t*MATERIAL_CLASS \"Standard\"\n\t\t}\n";
    return s + "\t}\n";
}

// Plain materials A and B, multi-materials of two and of three, listed as 0 to 3.
std::string four_materials() {
    return material_list(standard_material(0, "A") + standard_material(1, "B") + multi_material(2, "Two", {"S0", "S1"}) +
                         multi_material(3, "Three", {"T0", "T1", "T2"}));
}

std::string refs(const std::vector<int>& indices) {
    std::string s;
    for (int i : indices) s += "\t*MATERIAL_REF " + std::to_string(i) + "\n";
    return s;
}

}  // namespace

TEST_F(ASEImport, LaterMaterialRefsGoOverEarlierOnes) {
    struct Case {
        std::vector<int> before, after;  // the references before and after the object's MESH
        std::vector<std::string> materials;  // of triangles 0, 1 and 2 (MESH_MTLID 0, 1, 2)
    };
    const Case cases[] = {
        {{}, {0, 1}, {"B", "B", "B"}},
        {{}, {1, 0}, {"A", "A", "A"}},
        {{}, {2}, {"S0", "S1", ""}},
        {{}, {0, 2}, {"S0", "S1", "A"}},
        {{}, {3, 2}, {"S0", "S1", "T2"}},
        {{}, {2, 0, 2}, {"S0", "S1", "A"}},
        {{}, {2, 3}, {"T0", "T1", "T2"}},
        {{}, {2, 3, 2, 3, 0, 2}, {"S0", "S1", "A"}},
        // A reference to no listed material changes nothing.
        {{}, {0, 7, -1}, {"A", "A", "A"}},
        // A reference before the mesh has no polygon to give its material to.
        {{0}, {}, {"", "", ""}},
        {{0}, {2}, {"S0", "S1", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before.size() << " before, " << c.after.size() << " after, "
                                        << c.materials[0] << c.materials[1] << c.materials[2]);
        TearDown();
        SetUp();
        std::string object = triangles_object("Obj", 3, {0, 1, 2}, refs(c.after));
        object.insert(object.find("\t*MESH {"), refs(c.before));
        import_into(target("Target"), ase(four_materials() + object));
        const Vemo3DShape* s = created().at(0);
        for (int k = 0; k < 3; ++k) {
            const Vemo3DPolygon* p = polygon_at(s, float(10 * k));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(name_of(p->get_material()), c.materials[size_t(k)]) << "triangle " << k;
        }
        expect_sound_database("material references");
    }
}

// An object of many triangles followed by as many references, alternating between two materials:
// four times both may cost about four times as much, not sixteen.
TEST_F(ASEImport, ManyMaterialRefsCostInStepWithTheText) {
    auto cost = [&](int count) {
        std::vector<int> alternating;
        for (int i = 0; i < count; ++i) alternating.push_back(i % 2 ? 3 : 1);
        return import_seconds(ase(four_materials() + triangles_object("Obj", size_t(count), {}, refs(alternating))));
    };
    const auto [small, large] = cpu_cost::least_in_turn([&] { return cost(1000); }, [&] { return cost(4000); });
    const Vemo3DShape* s = created().at(0);
    ASSERT_EQ(s->polygons.size(), 4000u);
    // The last reference is to the multi-material of three: every MESH_MTLID is 0.
    EXPECT_EQ(name_of(s->polygons[0].get_material()), "T0");
    RecordProperty("cost_ratio", std::to_string(large / small));
    EXPECT_LT(large, 8 * small) << "1,000 references: " << small << " s, 4,000: " << large << " s";
}
