// Shared set-up of the ASE importer tests: an in-memory database with the types an import
// makes, the class-wide import settings saved and restored, imports from text or files, and the
// checks that every import must pass (indices in range, every lock count back).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/VemoMemStream.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/VemoElement.h"
#include "Stream/Converter/ImportFixture.h"

#ifndef VEMO_ASSIMP_MODELS
#define VEMO_ASSIMP_MODELS "/usr/share/assimp/models"
#endif

inline std::string read_model_file(const std::string& relative) {
    const std::string path = std::string(VEMO_ASSIMP_MODELS) + "/" + relative;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing test model " << path << " (package assimp-testmodels)";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ASEImport : public ::testing::Test {
protected:
    static constexpr VemoULong shape_type = Vemo3DShape::chunk_type_id;
    static constexpr VemoULong material_type = Vemo3DMaterial::chunk_type_id;
    static constexpr VemoULong morph_type = Vemo3DMorphAnimDef::chunk_type_id;

    void SetUp() override {
        import_test::register_import_builders();
        saved_cache_ = VemoDataBase::get_cache_size();
        VemoDataBase::set_cache_size(0);
        saved_ = import_test::ConverterState::save();
        Settings{}.apply();
        file_ = std::make_unique<VemoMemStream>();
        db_ = std::make_unique<VemoDataBase>(file_.get());
    }
    void TearDown() override {
        release_held();
        db_.reset();
        file_.reset();
        saved_.restore();
        VemoDataBase::set_cache_size(saved_cache_);
    }

    // The class-wide settings, set to their defaults before each test.
    struct Settings {
        VemoLong mat = 1, obj = 0, anim = 0, texture = 0, world = 0;
        uint16_t flags = 0;
        std::string material_prefix, texture_prefix;
        void apply() const {
            using C = Vemo3DShapeConverter;
            C::mat_conv_mode = mat;
            C::obj_conv_mode = obj;
            C::anim_conv_mode = anim;
            C::texture_conv_mode = texture;
            C::world_conv_mode = world;
            C::conv_flags = flags;
            C::new_material_prefix = material_prefix;
            C::new_texture_prefix = texture_prefix;
        }
    };

    // The target shape of an import (chunk 1), locked by the test, named name.
    Vemo3DShape* target(const std::string& name = "") {
        auto* s = dynamic_cast<Vemo3DShape*>(db_->get_object(shape_type, 1));
        if (!name.empty()) s->set_chunk_name(name);
        held_.push_back(s);
        return s;
    }
    // Reads the text into the shape as the shape reader does with any untagged stream.
    static void import_into(Vemo3DShape* s, const std::string& text) {
        VemoMemStream in;
        if (!text.empty()) in.write(text.data(), VemoULong(text.size()));
        in.setposition(0, 0);
        s->read_class(in);
    }

    // The shapes the last import finished, in order, each locked for the test until teardown.
    std::vector<Vemo3DShape*> created() {
        std::vector<Vemo3DShape*> out;
        for (VemoLong id : Vemo3DShapeConverter::created_shapes) out.push_back(get<Vemo3DShape>(shape_type, id));
        return out;
    }
    template <class T>
    T* get(VemoULong type, VemoLong id) {
        auto* o = dynamic_cast<T*>(db_->get_object(type, id));
        held_.push_back(o);
        return o;
    }
    template <class T>
    T* get(VemoULong type, const std::string& name) {
        auto* o = dynamic_cast<T*>(db_->get_object(type, name));
        held_.push_back(o);
        return o;
    }
    bool exists(VemoULong type, const std::string& name) { return db_->object_exists(type, name); }
    static std::string name_of(const VemoDBObject* o) { return o && o->chunk ? o->chunk->name : ""; }

    // Every object of a type with its lock count, loaded for the look only.
    std::map<VemoLong, VemoLong> lock_counts(VemoULong type) {
        std::map<VemoLong, VemoLong> out;
        vrx_DBIterator it;
        for (VemoDBObject* o = db_->get_first_object(type, it); o; o = db_->get_next_object(it)) {
            out[o->chunk->id] = o->db_locked_count - 1;
            o->db_unlock();
        }
        return out;
    }

    // No index of any shape of the database leaves its list, every material a polygon names is
    // one the database holds, and no lock of the import is left: shapes and definitions carry
    // only the test's own locks, materials one per polygon using them. Objects are told apart by
    // identity only: two objects of a run may agree in any part of their addresses.
    void expect_sound_database(const std::string& what) {
        const std::map<const VemoDBObject*, VemoLong> test_locks = locks_per_object(held_);
        auto mine = [&test_locks](const VemoDBObject* o) {
            const auto found = test_locks.find(o);
            return found == test_locks.end() ? VemoLong(0) : found->second;
        };
        // The database keeps every object it loaded while the test runs (no cache budget), so
        // the materials listed here stay where they are for the checks below.
        std::vector<const Vemo3DMaterial*> listed;
        vrx_DBIterator it;
        for (VemoDBObject* o = db_->get_first_object(material_type, it); o; o = db_->get_next_object(it)) {
            listed.push_back(static_cast<Vemo3DMaterial*>(o));
            o->db_unlock();
        }
        const std::set<const Vemo3DMaterial*> materials(listed.begin(), listed.end());
        std::map<const Vemo3DMaterial*, VemoLong> uses;
        for (VemoDBObject* o = db_->get_first_object(shape_type, it); o; o = db_->get_next_object(it)) {
            auto* s = static_cast<Vemo3DShape*>(o);
            for (const Vemo3DPolygon& p : s->polygons) {
                ASSERT_GE(p.vertices.size(), 3u) << what;
                for (const Vemo3DPolygonVertex& v : p.vertices) {
                    ASSERT_LT(v.point, s->points.size()) << what;
                    ASSERT_LT(v.normal, s->normals.size()) << what;
                    ASSERT_TRUE(v.color < s->colors.size() || v.color == 0) << what;
                }
                const Vemo3DMaterial* m = p.get_material();
                if (!m) continue;
                EXPECT_TRUE(materials.count(m)) << what << ": a polygon of shape " << o->chunk->id
                                                << " names a material that is not one of the database's";
                ++uses[m];
            }
            EXPECT_EQ(o->db_locked_count - 1, mine(o)) << what << ": shape " << o->chunk->id;
            o->db_unlock();
        }
        for (const Vemo3DMaterial* m : listed)
            EXPECT_EQ(m->db_locked_count, uses[m] + mine(m)) << what << ": material " << name_of(m);
        for (VemoDBObject* o = db_->get_first_object(morph_type, it); o; o = db_->get_next_object(it)) {
            EXPECT_EQ(o->db_locked_count - 1, mine(o)) << what;
            o->db_unlock();
        }
    }

    // The locks the test holds, per object.
    static std::map<const VemoDBObject*, VemoLong> locks_per_object(const std::vector<VemoDBObject*>& held) {
        std::map<const VemoDBObject*, VemoLong> out;
        for (const VemoDBObject* o : held) ++out[o];
        return out;
    }

    // Lets go of the test's own locks (before a fresh import in the same database).
    void release_held() {
        for (VemoDBObject* o : held_) o->db_unlock();
        held_.clear();
    }

    std::unique_ptr<VemoMemStream> file_;
    std::unique_ptr<VemoDataBase> db_;
    std::vector<VemoDBObject*> held_;
    import_test::ConverterState saved_;
    VemoULong saved_cache_ = 0;
};

// A small ASE text: the header and what follows.
inline std::string ase(const std::string& body) { return "*3DSMAX_ASCIIEXPORT\t200\n" + body; }

// A GEOMOBJECT of separate triangles: triangle k has its points at x = 10 k, the MESH_MTLID of
// mtlids[k] (0 when absent), and the object's and mesh's extra lines.
inline std::string triangles_object(const std::string& name, size_t count, const std::vector<int>& mtlids = {},
                             const std::string& object_extra = "", const std::string& mesh_extra = "") {
    std::string s = "*GEOMOBJECT {\n\t*NODE_NAME \"" + name + "\"\n\t*MESH {\n\t\t*MESH_VERTEX_LIST {\n";
    for (size_t k = 0; k < count; ++k) {
        const std::string x = std::to_string(10 * k), x1 = std::to_string(10 * k + 1);
        const std::string i = std::to_string(3 * k);
        s += "\t\t\t*MESH_VERTEX " + i + "\t" + x + "\t0.0\t0.0\n";
        s += "\t\t\t*MESH_VERTEX " + std::to_string(3 * k + 1) + "\t" + x1 + "\t0.0\t0.0\n";
        s += "\t\t\t*MESH_VERTEX " + std::to_string(3 * k + 2) + "\t" + x + "\t1.0\t0.0\n";
    }
    s += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (size_t k = 0; k < count; ++k) {
        s += "\t\t\t*MESH_FACE " + std::to_string(k) + ":\tA: " + std::to_string(3 * k) + " B: " +
             std::to_string(3 * k + 1) + " C: " + std::to_string(3 * k + 2) + " AB: 1 BC: 1 CA: 1\t*MESH_SMOOTHING 1\t";
        s += "*MESH_MTLID " + std::to_string(k < mtlids.size() ? mtlids[k] : 0) + "\n";
    }
    return s + "\t\t}\n" + mesh_extra + "\t}\n" + object_extra + "}\n";
}

inline std::string standard_material(int index, const std::string& name, const std::string& extra = "") {
    return "\t*MATERIAL " + std::to_string(index) + " {\n\t\t*MATERIAL_NAME \"" + name +
           "\"\n\t\t*MATERIAL_CLASS \"Standard\"\n\t\t*MATERIAL_DIFFUSE 0.5\t0.25\t0.125\n\t\t*MATERIAL_SHADING Phong\n" +
           extra + "\t}\n";
}

inline std::string material_list(const std::string& materials) { return "*MATERIAL_LIST {\n" + materials + "}\n"; }

// The triangle of a shape whose first point lies at x.
inline const Vemo3DPolygon* polygon_at(const Vemo3DShape* s, float x) {
    for (const Vemo3DPolygon& p : s->polygons)
        if (s->points[p.vertices[0].point].x == x) return &p;
    return nullptr;
}

inline const std::string mesh_with_normals =
    "*GEOMOBJECT {\n\t*NODE_NAME \"Quad\"\n\t*MESH {\n"
    "\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0\t0\t0\t0\n\t\t\t*MESH_VERTEX 1\t1\t0\t0\n"
    "\t\t\t*MESH_VERTEX 2\t0\t1\t0\n\t\t\t*MESH_VERTEX 3\t1\t1\t0\n\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2\n\t\t\t*MESH_FACE 1: A: 1 B: 3 C: 2\n\t\t}\n"
    "\t\t*MESH_NORMALS {\n"
    "\t\t\t*MESH_FACENORMAL 0\t0\t0\t1\n\t\t\t\t*MESH_VERTEXNORMAL 0\t0\t0\t1\n"
    "\t\t\t\t*MESH_VERTEXNORMAL 1\t0\t0\t1\n\t\t\t\t*MESH_VERTEXNORMAL 2\t0\t0\t1\n"
    "\t\t\t*MESH_FACENORMAL 1\t0\t0\t1\n\t\t\t\t*MESH_VERTEXNORMAL 1\t0\t0\t1\n"
    "\t\t\t\t*MESH_VERTEXNORMAL 3\t0\t0\t1\n\t\t\t\t*MESH_VERTEXNORMAL 2\t0.6\t0\t0.8\n\t\t}\n\t}\n}\n";

// An animated triangle: its own mesh, then one sampled MESH per time.
inline std::string animated_object(const std::vector<int>& times) {
    std::string s = triangles_object("Anim", 1, {}, "", "");
    s.resize(s.size() - 2);  // reopen the GEOMOBJECT before its closing brace
    s += "\t*MESH_ANIMATION {\n";
    for (size_t i = 0; i < times.size(); ++i) {
        const std::string z = std::to_string(i);
        s += "\t\t*MESH {\n\t\t\t*TIMEVALUE " + std::to_string(times[i]) +
             "\n\t\t\t*MESH_VERTEX_LIST {\n\t\t\t\t*MESH_VERTEX 0\t0\t0\t" + z +
             "\n\t\t\t\t*MESH_VERTEX 1\t1\t0\t" + z + "\n\t\t\t\t*MESH_VERTEX 2\t0\t1\t" + z +
             "\n\t\t\t}\n\t\t\t*MESH_FACE_LIST {\n\t\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2\n\t\t\t}\n\t\t}\n";
    }
    return s + "\t}\n}\n";
}

