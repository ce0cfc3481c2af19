// Merging equal materials after an import (conv_flags 4: every value equal, 8: one texture
// canvas): through the ASE importer with materials of one name listed twice and materials the
// database held before, against comparing every listed pair as the merge is described, and its
// cost against the number of materials.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Stream/Converter/ASEImportSupport.h"
#include "Stream/Converter/ImportFixture.h"

namespace {

// A standard material of the ASE text with its own diffuse colour.
std::string coloured_material(int index, const std::string& name, float red, float green, float blue) {
    char diffuse[96];
    std::snprintf(diffuse, sizeof diffuse, "\t\t*MATERIAL_DIFFUSE %.4f\t%.4f\t%.4f\n", double(red),
                  double(green), double(blue));
    return standard_material(index, name, diffuse);
}

// count materials, those of one pair (2 k and 2 k + 1) equal, and one object of triangles
// triangles on the first.
std::string many_materials(int count, int triangles) {
    std::string materials;
    for (int i = 0; i < count; ++i)
        materials += coloured_material(i, "M" + std::to_string(i), float(i / 2) * 0.0001f, 0.5f, 0.25f);
    return ase(material_list(materials) +
               triangles_object("Obj", size_t(triangles), {}, "\t*MATERIAL_REF 0\n"));
}

}  // namespace

// Red and Red2, Blue and Blue2 are equal; WoodA and WoodB, held by the database before the
// import, differ in colour but share a canvas; "Red" is listed a second time. Each object's
// triangle carries its material; after the merge the triangles are counted by material name.
TEST_F(ASEImport, EqualMaterialsMergeAsComparingEveryListedPairDoes) {
    const std::vector<std::string> names = {"Red", "WoodA", "Red2", "Blue", "WoodB", "Red", "Stone", "Blue2"};
    const struct {
        uint16_t flags;
        std::map<std::string, int> triangles;  // per material name; names without triangles left out
    } cases[] = {
        // The "Red" listed again, at position 5, is compared with Red2 when Red2's turn comes (at
        // position 2): Red2 takes the Red triangles then, and keeps them.
        {4, {{"Red2", 3}, {"WoodA", 1}, {"Blue", 2}, {"WoodB", 1}, {"Stone", 1}}},
        {8, {{"Red", 2}, {"WoodA", 2}, {"Red2", 1}, {"Blue", 1}, {"Stone", 1}, {"Blue2", 1}}},
        {12, {{"Red2", 3}, {"WoodA", 2}, {"Blue", 2}, {"Stone", 1}}},
        {0, {{"Red", 2}, {"WoodA", 1}, {"Red2", 1}, {"Blue", 1}, {"WoodB", 1}, {"Stone", 1}, {"Blue2", 1}}},
    };
    // In one shape, or one shape per object (each merged as it is finished, then the last again).
    for (const auto& c : cases)
        for (VemoLong object_mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", object mode " << object_mode);
            TearDown();
            SetUp();
            Vemo3DShapeConverter::conv_flags = c.flags;
            Vemo3DShapeConverter::obj_conv_mode = object_mode;
            auto* wood = get<VemoCanvas>(VemoCanvas::chunk_type_id, "wood");
            auto* stone = get<VemoCanvas>(VemoCanvas::chunk_type_id, "stone");
            for (const auto& [name, canvas, red] :
                 {std::tuple{"WoodA", wood, 0.1f}, std::tuple{"WoodB", wood, 0.2f},
                  std::tuple{"Stone", stone, 0.3f}}) {
                auto* m = get<Vemo3DMaterial>(material_type, name);
                m->diffuse.red = red;
                m->set_texture(canvas);
            }
            std::string materials, objects;
            for (size_t i = 0; i < names.size(); ++i) {
                const bool blue = names[i].starts_with("Blue");
                materials +=
                    coloured_material(int(i), names[i], blue ? 0.0f : 1.0f, 0.0f, blue ? 1.0f : 0.0f);
                objects += triangles_object("Obj" + std::to_string(i), 1, {},
                                            "\t*MATERIAL_REF " + std::to_string(i) + "\n");
            }
            import_into(target("Target"), ase(material_list(materials) + objects));
            ASSERT_EQ(Vemo3DShapeConverter::related_materials.size(), names.size()) << "Red is listed twice";
            std::map<std::string, int> triangles;
            const std::vector<Vemo3DShape*> shapes = created();
            EXPECT_EQ(shapes.size(), object_mode ? names.size() : 1u);
            for (const Vemo3DShape* shape : shapes)
                for (const Vemo3DPolygon& p : shape->polygons) ++triangles[name_of(p.get_material())];
            EXPECT_EQ(triangles, c.triangles);
            expect_sound_database("merged");
        }
}

namespace {

class MaterialMerge : public import_test::ImportTest {};

struct ModelMaterial {
    float red, shininess;
    uint16_t flags;
    int canvas;  // 0 none, else 1 or 2
};

// Every value the merge compares, as a reader of the described merge would compare them.
bool equal_values(const Vemo3DMaterial& a, const Vemo3DMaterial& b) {
    auto same = [](const VemoFARGBColor& x, const VemoFARGBColor& y) {
        return x.red == y.red && x.green == y.green && x.blue == y.blue && x.alpha == y.alpha;
    };
    return a.fill_mode == b.fill_mode && a.shade_mode == b.shade_mode && a.light_mode == b.light_mode &&
           a.blend_src == b.blend_src && a.blend_dest == b.blend_dest && a.flags == b.flags &&
           same(a.emission, b.emission) && same(a.diffuse, b.diffuse) && same(a.specular, b.specular) &&
           same(a.ambient, b.ambient) && a.shininess == b.shininess && a.get_texture() == b.get_texture() &&
           a.texture_address_mode == b.texture_address_mode && a.texture_color_op == b.texture_color_op;
}

// The merge as described: each listed material against every later one, the polygons of each
// match moved at once. polygons holds each polygon's material and is changed in place.
void merge_every_pair(const std::vector<Vemo3DMaterial*>& listed, uint16_t flags,
                      std::vector<Vemo3DMaterial*>& polygons) {
    for (size_t i = 0; i + 1 < listed.size(); ++i)
        for (size_t j = i + 1; j < listed.size(); ++j) {
            Vemo3DMaterial *a = listed[i], *b = listed[j];
            if (a == b) continue;
            const bool equal = (flags & 4) && equal_values(*a, *b);
            const bool canvas = (flags & 8) && a->get_texture() && a->get_texture() == b->get_texture();
            if (!equal && !canvas) continue;
            for (Vemo3DMaterial*& m : polygons)
                if (m == b) m = a;
        }
}

}  // namespace

// Random lists (ids listed again, as materials of one name are) of materials drawn from a few
// values (0 and -0, NaN, two canvases), under each flag: every polygon ends on the material that
// comparing every pair gives, each material holds one lock per polygon using it, and a second
// merge (the one after the last shape) changes nothing.
TEST_F(MaterialMerge, GivesWhatComparingEveryPairGives) {
    VemoDBLockGuard<VemoCanvas> canvases[2] = {get<VemoCanvas>(1), get<VemoCanvas>(2)};
    VemoDBLockGuard<Vemo3DShape> shape = get<Vemo3DShape>(1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float reds[] = {0.5f, 0.0f, -0.0f, nan};
    std::mt19937 rng(71);
    auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const uint16_t flags = uint16_t(4 * (1 + round % 3));
        const int count = 2 + pick(10);
        // Ids 100 k + round: every round its own materials.
        std::vector<VemoDBLockGuard<Vemo3DMaterial>> materials;
        for (int k = 0; k < count; ++k) {
            VemoDBLockGuard<Vemo3DMaterial> m = get<Vemo3DMaterial>(1000 * round + k + 1);
            m->diffuse.red = reds[pick(4)];
            m->shininess = pick(4) == 0 ? 2.0f : 1.0f;
            m->flags = pick(4) == 0 ? 4 : 0;
            const int canvas = pick(3);
            m->set_texture(canvas ? canvases[canvas - 1].get() : nullptr);
            materials.push_back(std::move(m));
        }
        std::vector<VemoLong> list;
        std::vector<Vemo3DMaterial*> listed;
        for (int n = 2 + pick(14); n > 0; --n) {
            const int k = pick(count);
            list.push_back(materials[size_t(k)]->chunk->id);
            listed.push_back(materials[size_t(k)].get());
        }
        // A few polygons on each material, one on a material not listed and one without any.
        VemoDBLockGuard<Vemo3DMaterial> unlisted = get<Vemo3DMaterial>(1000 * round + 999);
        shape->polygons.clear();
        for (int k = 0; k <= count; ++k)
            for (int n = pick(3); n >= 0; --n)
                shape->polygons.emplace_back().set_material(k < count ? materials[size_t(k)].get()
                                                                      : unlisted.get());
        shape->polygons.emplace_back();
        std::vector<Vemo3DMaterial*> expected;
        for (const Vemo3DPolygon& p : shape->polygons) expected.push_back(p.get_material());
        merge_every_pair(listed, flags, expected);

        Vemo3DShapeConverter::related_materials = list;
        for (int run = 0; run < 2; ++run) {
            Vemo3DShapeConverter::merge_identical_materials(shape.get(), flags);
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(shape->polygons[i].get_material(), expected[i])
                    << "run " << run << " polygon " << i;
        }
        for (const VemoDBLockGuard<Vemo3DMaterial>& m : materials)
            EXPECT_EQ(m->db_locked_count, 1 + std::count(expected.begin(), expected.end(), m.get()));
        EXPECT_EQ(shape->lock_count, 0);
        shape->polygons.clear();
    }
}

// An ASE file of 1,600 materials, those of one pair equal, and a hundred triangles on the first
// under "merge equal materials": every pair of equal materials is found, and the triangles stay
// on the first. The time the merge takes against the number of materials is measured by the
// import benchmark (BM_AseMaterialMerge_Vemo beside assimp's removal of redundant materials);
// the look-ups it makes are counted by MaterialMerge.LooksUpEachListedMaterialOnce.
TEST_F(ASEImport, MergingManyEqualMaterials) {
    Vemo3DShapeConverter::conv_flags = 4;
    import_into(target("Target"), many_materials(1600, 100));
    ASSERT_EQ(Vemo3DShapeConverter::related_materials.size(), 1600u);
    const Vemo3DShape* shape = created().at(0);
    ASSERT_EQ(shape->polygons.size(), 100u);
    for (const Vemo3DPolygon& p : shape->polygons) EXPECT_EQ(name_of(p.get_material()), "M0");
    // A merge of the same list with M0's triangles on each material in turn moves them to the
    // first of its pair.
    auto* probe = get<Vemo3DShape>(shape_type, VemoLong(999));
    for (size_t i = 0; i < 1600; i += 133) {
        SCOPED_TRACE(i);
        auto* m = get<Vemo3DMaterial>(material_type, Vemo3DShapeConverter::related_materials[i]);
        probe->polygons.clear();
        probe->polygons.emplace_back().set_material(m);
        Vemo3DShapeConverter::merge_identical_materials(probe, 4);
        EXPECT_EQ(name_of(probe->polygons[0].get_material()), "M" + std::to_string(i - i % 2));
    }
    probe->polygons.clear();
    expect_sound_database("merged");
}

// 1,600 listed materials, those of one pair equal, in a database that unloads every object
// nothing holds: the merge looks each up once (a load, which counts it), not once for every
// earlier one it is compared with.
TEST_F(MaterialMerge, LooksUpEachListedMaterialOnce) {
    const int count = 1600;
    VemoDBLockGuard<Vemo3DShape> shape = get<Vemo3DShape>(1);
    std::vector<VemoLong> ids;
    for (int k = 0; k < count; ++k) {
        VemoDBLockGuard<Vemo3DMaterial> m = get<Vemo3DMaterial>(100 + k);
        m->diffuse.red = float(k / 2);
        m->modified = true;  // kept through being unloaded
        ids.push_back(m->chunk->id);
    }
    // A polygon on the second of every hundredth pair, which keeps that material loaded.
    std::vector<size_t> on;
    for (size_t k = 1; k < size_t(count); k += 200) {
        VemoDBLockGuard<Vemo3DMaterial> m = get<Vemo3DMaterial>(ids[k]);
        shape->polygons.emplace_back().set_material(m.get());
        on.push_back(k);
    }
    VemoDataBase::set_cache_size(1);
    db().purge_objects(0);
    ASSERT_FALSE(db().object_loaded(Vemo3DMaterial::chunk_type_id, ids[0])) << "the cache unloads what nothing holds";
    Vemo3DShapeConverter::related_materials = ids;
    const VemoULong built_before = VemoDBObject::peek_next_created_count();
    Vemo3DShapeConverter::merge_identical_materials(shape.get(), 4);
    const VemoULong built = VemoDBObject::peek_next_created_count() - built_before;
    RecordProperty("materials_loaded", std::to_string(built));
    EXPECT_LE(built, VemoULong(count) - on.size()) << "materials loaded by a merge of " << count;
    for (size_t i = 0; i < on.size(); ++i)
        EXPECT_EQ(Vemo3DShapeConverter::chunk_id_of(shape->polygons[i].get_material()), ids[on[i] - 1]) << i;
    shape->polygons.clear();
}
