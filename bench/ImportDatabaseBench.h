// Importing a model into a fresh in-memory database under the converter's settings, for the
// parts of the import benchmark whose cases go through the database (the merge of equal
// materials, shapes of their own per object). Writing the database back and destroying it, as
// the other side's teardown, is not timed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "ImportBench.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoMemStream.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"

namespace import_bench {

// flags, objects and animations: the converter's conv_flags, obj_conv_mode and anim_conv_mode
// during the import. The label is the number of shapes made and the triangles of the first,
// followed by label_end.
inline void run_in_database(benchmark::State& state, ModelBytes& model, uint16_t flags, VemoLong objects,
                            const char* label_end, VemoLong animations = 0) {
    static const bool builders = [] {
        VemoDataBase::register_object(Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 10);
        VemoDataBase::register_object(Vemo3DMaterial::chunk_type_id, &Vemo3DMaterial::db_builder, 20);
        VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 30);
        VemoDataBase::register_object(Vemo3DMorphAnimDef::chunk_type_id, &Vemo3DMorphAnimDef::db_builder, 5);
        return true;
    }();
    (void)builders;
    struct Saved {
        uint16_t flags = Vemo3DShapeConverter::conv_flags;
        VemoLong objects = Vemo3DShapeConverter::obj_conv_mode;
        VemoLong animations = Vemo3DShapeConverter::anim_conv_mode;
        ~Saved() {
            Vemo3DShapeConverter::conv_flags = flags;
            Vemo3DShapeConverter::obj_conv_mode = objects;
            Vemo3DShapeConverter::anim_conv_mode = animations;
        }
    } saved;
    Vemo3DShapeConverter::conv_flags = flags;
    Vemo3DShapeConverter::obj_conv_mode = objects;
    Vemo3DShapeConverter::anim_conv_mode = animations;
    Counts c;
    size_t shapes = 0;
    try {
        for (auto _ : state) {
            auto container = std::make_unique<VemoMemStream>();
            auto db = std::make_unique<VemoDataBase>(container.get());
            auto* shape = dynamic_cast<Vemo3DShape*>(db->get_object(Vemo3DShape::chunk_type_id, 1));
            c = import_with_vemo(model.stream, *shape);
            shapes = Vemo3DShapeConverter::created_shapes.size();
            shape->db_unlock();
            state.PauseTiming();
            db.reset();
            container.reset();
            state.ResumeTiming();
        }
    } catch (const VemoError& e) {
        return state.SkipWithError(("import failed: error " + std::to_string(int(e.error_id))).c_str());
    }
    state.SetLabel(std::to_string(shapes) + " shapes, " + std::to_string(c.triangles) + label_end);
}

}  // namespace import_bench
