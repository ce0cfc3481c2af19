// The fixture of the model importer tests: every class-wide setting and list of the importers is
// saved before a test and put back after it, and the test imports into shapes of an in-memory
// database with the builders of shapes, materials, canvases, curves, morph definitions and
// elements registered.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/3D/VemoCurve.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoMemStream.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/VemoElement.h"

namespace import_test {

// Everything class-wide of the importers, as one value.
struct ConverterState {
    VemoLong mat_conv_mode, obj_conv_mode, anim_conv_mode, texture_conv_mode, world_conv_mode, curve_conv_mode;
    uint16_t conv_flags;
    std::string new_material_prefix, new_texture_prefix;
    bool converter_used;
    Vemo3DShapeConverter::Factory factory_override;
    std::vector<VemoLong> related_materials;
    std::vector<Vemo3DShapeConvTFileName> related_texturefile;
    std::vector<VemoLong> related_textures;
    std::vector<std::pair<VemoLong, VemoLong>> related_morphdefs;
    std::vector<VemoLong> related_worldelements, created_shapes, created_curves;

    static ConverterState save() {
        using C = Vemo3DShapeConverter;
        return {C::mat_conv_mode,       C::obj_conv_mode,        C::anim_conv_mode,   C::texture_conv_mode,
                C::world_conv_mode,     C::curve_conv_mode,      C::conv_flags,       C::new_material_prefix,
                C::new_texture_prefix,  C::converter_used,       C::factory_override, C::related_materials,
                C::related_texturefile, C::related_textures,     C::related_morphdefs, C::related_worldelements,
                C::created_shapes,      C::created_curves};
    }
    void restore() const {
        using C = Vemo3DShapeConverter;
        C::mat_conv_mode = mat_conv_mode;
        C::obj_conv_mode = obj_conv_mode;
        C::anim_conv_mode = anim_conv_mode;
        C::texture_conv_mode = texture_conv_mode;
        C::world_conv_mode = world_conv_mode;
        C::curve_conv_mode = curve_conv_mode;
        C::conv_flags = conv_flags;
        C::new_material_prefix = new_material_prefix;
        C::new_texture_prefix = new_texture_prefix;
        C::converter_used = converter_used;
        C::factory_override = factory_override;
        C::related_materials = related_materials;
        C::related_texturefile = related_texturefile;
        C::related_textures = related_textures;
        C::related_morphdefs = related_morphdefs;
        C::related_worldelements = related_worldelements;
        C::created_shapes = created_shapes;
        C::created_curves = created_curves;
    }
};

inline void register_import_builders() {
    // Types that refer to others first, so that they release their locks first.
    VemoDataBase::register_object(VemoElement::chunk_type_id, &VemoElement::db_builder, 5);
    VemoDataBase::register_object(Vemo3DMorphAnimDef::chunk_type_id, &Vemo3DMorphAnimDef::db_builder, 8);
    VemoDataBase::register_object(Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 10);
    VemoDataBase::register_object(VemoCurve::chunk_type_id, &VemoCurve::db_builder, 15);
    VemoDataBase::register_object(Vemo3DMaterial::chunk_type_id, &Vemo3DMaterial::db_builder, 20);
    VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 30);
}

inline std::unique_ptr<VemoMemStream> memory_stream(const std::string& bytes, VemoLong position = 0) {
    auto s = std::make_unique<VemoMemStream>();
    if (!bytes.empty()) s->write(bytes.data(), VemoULong(bytes.size()));
    s->setposition(position, 0);
    return s;
}

// The id of the VemoError that f raises; 0 when it raises none.
template <class F>
int error_of(F&& f) {
    try {
        f();
    } catch (const VemoError& e) {
        return int(e.error_id);
    }
    return 0;
}

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ConverterState::save();
        saved_cache_ = VemoDataBase::get_cache_size();
        register_import_builders();
        container_ = std::make_unique<VemoMemStream>();
        db_ = std::make_unique<VemoDataBase>(container_.get());
    }
    void TearDown() override {
        db_.reset();
        container_.reset();
        VemoDataBase::set_cache_size(saved_cache_);
        register_import_builders();
        saved_.restore();
    }

    VemoDataBase& db() { return *db_; }

    // The object of that type and id with the lock get_object took, given to a guard.
    template <class T>
    VemoDBLockGuard<T> get(VemoLong id) {
        VemoDBObject* o = db_->get_object(T::chunk_type_id, id);
        T* t = dynamic_cast<T*>(o);
        if (!t && o) o->db_unlock();
        return VemoDBLockGuard<T>(t);
    }

    // Imports bytes (from position) into the shape; the error id, 0 when the import worked.
    static int import_into(Vemo3DShape& shape, const std::string& bytes, VemoLong position = 0) {
        auto s = memory_stream(bytes, position);
        return error_of([&] { shape.read_class(*s); });
    }

private:
    ConverterState saved_;
    VemoULong saved_cache_ = 0;
    std::unique_ptr<VemoMemStream> container_;
    std::unique_ptr<VemoDataBase> db_;
};

}  // namespace import_test
