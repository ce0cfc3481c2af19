// Reads arbitrary bytes as a 3D shape without its record tag, so that the model importers read
// them, into a shape of an in-memory database, then again into the same database while a player
// shows the first import's animation. The first byte chooses the conversion settings, the last
// the material and animation modes of the second import (textures are never imported: no file
// is opened). Only VemoError may come out; every shape the import made or filled must index
// inside its lists, and every database lock the import took must be back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/3D/VemoCurve.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoMemStream.h"
#include "World/Anim/Vemo3DMorphAnim.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"
#include "World/VemoElement.h"

namespace {

void register_builders() {
    static const bool registered = [] {
        VemoDataBase::register_object(VemoElement::chunk_type_id, &VemoElement::db_builder, 5);
        VemoDataBase::register_object(Vemo3DMorphAnimDef::chunk_type_id, &Vemo3DMorphAnimDef::db_builder, 8);
        VemoDataBase::register_object(Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 10);
        VemoDataBase::register_object(VemoCurve::chunk_type_id, &VemoCurve::db_builder, 15);
        VemoDataBase::register_object(Vemo3DMaterial::chunk_type_id, &Vemo3DMaterial::db_builder, 20);
        VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 30);
        VemoDataBase::set_cache_size(0);
        return true;
    }();
    (void)registered;
}

void apply_settings(uint8_t b) {
    using C = Vemo3DShapeConverter;
    C::obj_conv_mode = (b & 1) ? ((b & 2) ? 2 : 1) : 0;
    C::conv_flags = uint16_t((b >> 2) & 0x0F);
    C::world_conv_mode = (b >> 6) & 1;
    C::anim_conv_mode = (b >> 7) & 1;
    C::mat_conv_mode = (b & 0x30) >> 4;
    C::curve_conv_mode = 1;
    C::texture_conv_mode = 0;
    C::new_material_prefix = "m_";
}

bool indices_in_range(const Vemo3DShape& s) {
    for (const Vemo3DPolygon& p : s.polygons) {
        if (p.vertices.size() < 3) return false;
        for (const Vemo3DPolygonVertex& v : p.vertices)
            if (v.point >= s.points.size() || v.normal >= s.normals.size() ||
                (!s.colors.empty() && v.color >= s.colors.size()))
                return false;
    }
    return true;
}

// Imports the same bytes again into the database that holds the first import, with the
// material and animation modes that b chooses (every one of them), while a player shows a frame
// of the animation the first import made: that frame must stay as it was.
void import_again(VemoDataBase& db, Vemo3DShape* target, VemoMemStream& in, uint8_t b) {
    using C = Vemo3DShapeConverter;
    auto player = std::make_unique<Vemo3DMorphAnim>();
    Vemo3DMorphAnimFrame* frame = nullptr;
    if (!C::related_morphdefs.empty()) {
        auto* def = dynamic_cast<Vemo3DMorphAnimDef*>(
            db.get_object(Vemo3DMorphAnimDef::chunk_type_id, C::related_morphdefs.front().first));
        if (!def) std::abort();
        player->set_anim_def(def);
        def->db_unlock();
        player->setcurrentframe(0, 0);
        frame = static_cast<Vemo3DMorphAnimFrame*>(player->current_frame);
    }
    const std::vector<Vemo3DPoint> shown = frame ? frame->vertices : std::vector<Vemo3DPoint>();
    C::mat_conv_mode = b % 5;
    C::anim_conv_mode = (b / 5) % 4;
    in.setposition(0, 0);
    try {
        target->read_class(in);
    } catch (const VemoError&) {
    }
    if (!indices_in_range(*target)) std::abort();
    if (frame && (frame->vertices.size() != shown.size() ||
                  (!shown.empty() &&
                   std::memcmp(frame->vertices.data(), shown.data(), shown.size() * sizeof(Vemo3DPoint)) != 0)))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    register_builders();
    apply_settings(data[0]);

    VemoMemStream container;
    VemoDataBase db(&container);
    auto* target = dynamic_cast<Vemo3DShape*>(db.get_object(Vemo3DShape::chunk_type_id, 1));
    if (!target) std::abort();

    VemoMemStream in;
    if (size > 1) in.write(data + 1, VemoULong(size - 1));
    in.setposition(0, 0);
    bool failed = false;
    try {
        target->read_class(in);
    } catch (const VemoError&) {
        failed = true;
    }
    // Generated world elements hold one lock on each shape they show.
    const VemoLong shown = !failed && Vemo3DShapeConverter::world_conv_mode != 0 ? 1 : 0;
    const auto& created = Vemo3DShapeConverter::created_shapes;
    const bool target_shown = std::find(created.begin(), created.end(), 1) != created.end();
    if (target->db_locked_count != 1 + (target_shown ? shown : 0) || target->lock_count != 0) std::abort();
    if (failed && (!target->points.empty() || !target->polygons.empty())) std::abort();
    if (!indices_in_range(*target)) std::abort();
    if (!failed) {
        for (VemoLong id : created) {
            if (id == 1) continue;
            auto* s = dynamic_cast<Vemo3DShape*>(db.get_object(Vemo3DShape::chunk_type_id, id));
            if (!s || s->db_locked_count != 1 + shown || !indices_in_range(*s)) std::abort();
            s->db_unlock();
        }
    }
    import_again(db, target, in, data[size - 1]);
    target->db_unlock();
    return 0;
}
