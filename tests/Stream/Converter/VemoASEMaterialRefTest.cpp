// MATERIAL_REF lines of an ASE object: each gives its material to the object's polygons read
// before it (a multi-material by their MESH_MTLID), a later one over an earlier one, for a few
// lines or thousands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// An object of 4,000 triangles followed by as many references, alternating between a plain
// material and a multi-material: the last one gives every triangle its material. Applying them
// together costs in step with the text instead of a walk over the polygons for every line; that
// cost is measured by the import benchmark's growth rows (BM_AseMaterialRefLinesGrowth_QuarterSize
// beside _Vemo).
TEST_F(ASEImport, ManyMaterialRefsLeaveTheLastOne) {
    std::vector<int> alternating;
    for (int i = 0; i < 4000; ++i) alternating.push_back(i % 2 ? 3 : 1);
    import_into(target("Target"), ase(four_materials() + triangles_object("Obj", 4000, {}, refs(alternating))));
    const Vemo3DShape* s = created().at(0);
    ASSERT_EQ(s->polygons.size(), 4000u);
    // The last reference is to the multi-material of three: every MESH_MTLID is 0.
    for (size_t p = 0; p < s->polygons.size(); ++p)
        ASSERT_EQ(name_of(s->polygons[p].get_material()), "T0") << "triangle " << p;
    expect_sound_database("material references");
}
