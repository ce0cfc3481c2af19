// Test tools for the dotXSI importers: the importer tests' builders and saved class-wide state,
// an in-memory database that a test can reopen between the cases of a table, an import of text
// into a target shape, and checks that an import left every index in range and every lock back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/3D/VemoCurve.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/ImportFixture.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Converter/VemoXSIConverter.h"
#include "Stream/Converter/VemoXSIConverterV3.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/VemoMemStream.h"

class XSIImportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        import_test::register_import_builders();
        saved_ = import_test::ConverterState::save();
        saved_cache_ = VemoDataBase::get_cache_size();
        VemoDataBase::set_cache_size(0);  // nothing purged under the test's feet
        Vemo3DShapeConverter::mat_conv_mode = 1;
        Vemo3DShapeConverter::obj_conv_mode = 0;
        Vemo3DShapeConverter::conv_flags = 0;
        Vemo3DShapeConverter::anim_conv_mode = 0;
        Vemo3DShapeConverter::texture_conv_mode = 0;
        Vemo3DShapeConverter::world_conv_mode = 0;
        Vemo3DShapeConverter::curve_conv_mode = 0;
        Vemo3DShapeConverter::new_texture_prefix.clear();
        Vemo3DShapeConverter::factory_override = nullptr;
        open_database();
    }
    void TearDown() override {
        close_database();
        saved_.restore();
        VemoDataBase::set_cache_size(saved_cache_);
    }

    void open_database() {
        mem_ = std::make_unique<VemoMemStream>();
        db_ = std::make_unique<VemoDataBase>(mem_.get());
        target_ = dynamic_cast<Vemo3DShape*>(db_->get_object(Vemo3DShape::chunk_type_id, 1));
        ASSERT_NE(target_, nullptr);
    }
    void close_database() {
        if (target_) target_->db_unlock();
        target_ = nullptr;
        db_.reset();
        mem_.reset();
    }

    // Imports text into the target shape as the importer of the header's version does, with the
    // post-processing after it.
    void import(const std::string& text) { import_into(target_, text); }
    static void import_into(Vemo3DShape* shape, const std::string& text) {
        VemoMemStream s;
        if (!text.empty()) s.write(text.data(), VemoULong(text.size()));
        s.setposition(0, 0);
        std::unique_ptr<Vemo3DShapeConverter> importer = Vemo3DShapeConverter::create_best_converter(&s, shape);
        importer->convert();
        importer->post_process();
    }

    template <class T>
    T* get(VemoLong id) {
        return dynamic_cast<T*>(db_->get_object(T::chunk_type_id, id));
    }
    template <class T>
    T* get(const std::string& name) {
        return dynamic_cast<T*>(db_->get_object(T::chunk_type_id, name));
    }
    static std::string name_of(const VemoDBObject* o) { return o && o->chunk ? o->chunk->name : std::string(); }

    // Every loaded object of a type, without a lock of the caller.
    template <class T>
    std::vector<T*> all() {
        std::vector<T*> out;
        vrx_DBIterator it;
        for (VemoDBObject* o = db_->get_first_object(T::chunk_type_id, it); o; o = db_->get_next_object(it)) {
            o->db_unlock();
            out.push_back(dynamic_cast<T*>(o));
        }
        return out;
    }

    // What every import must leave, finished or cut short: every polygon's indices name entries
    // of its shape, no shape is locked for drawing, shapes hold only the locks they held before
    // (the target the test's own), and every material exactly one per polygon that uses it.
    void expect_sound_database() {
        std::vector<Vemo3DShape*> shapes = all<Vemo3DShape>();
        std::vector<Vemo3DMaterial*> materials = all<Vemo3DMaterial>();
        std::vector<int32_t> uses(materials.size(), 0);
        for (Vemo3DShape* s : shapes) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->lock_count, 0);
            EXPECT_EQ(s->db_locked_count, s == target_ ? 1 : 0) << name_of(s);
            for (const Vemo3DPolygon& p : s->polygons) {
                EXPECT_GE(p.vertices.size(), 3u);
                for (const Vemo3DPolygonVertex& v : p.vertices) {
                    EXPECT_LT(v.point, s->points.size());
                    if (!s->normals.empty()) {
                        EXPECT_LT(v.normal, s->normals.size());
                    }
                }
                for (size_t i = 0; i < materials.size(); ++i)
                    if (p.get_material() == materials[i]) ++uses[i];
            }
        }
        for (size_t i = 0; i < materials.size(); ++i) EXPECT_EQ(materials[i]->db_locked_count, uses[i]) << name_of(materials[i]);
        for (VemoCurve* c : all<VemoCurve>()) EXPECT_EQ(c->db_locked_count, 0);
    }

    std::unique_ptr<VemoMemStream> mem_;
    std::unique_ptr<VemoDataBase> db_;
    Vemo3DShape* target_ = nullptr;

private:
    import_test::ConverterState saved_{};
    VemoULong saved_cache_ = 0;
};
