// Reads arbitrary bytes as a 3D shape without its record tag, so that the model importers read
// them, into a shape of an in-memory database. The first two bytes choose the conversion
// settings (every material, object and animation mode, the flags, texture import, world
// elements), whether the model is read through a memory stream or, as the tools read it, through
// the file stream from a model file, and whether the database already holds an earlier import of
// the same model whose morph animations are playing while it is imported again.
//
// The model file lies in a temporary folder beside a few small images (a good PNG, a GIF, a cut
// PNG, an empty file), so texture names of the model reach the texture import; an image one
// folder up must never be read, whatever the model names (climbing paths, absolute paths).
//
// Only VemoError may come out; every shape the import made or filled must index inside its
// lists, and every database lock the import took must be back.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/3D/VemoCurve.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "Stream/VemoFileStream.h"
#include "Stream/VemoFilePath.h"
#include "Stream/VemoMemStream.h"
#include "World/Anim/Vemo3DMorphAnim.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoElement.h"

namespace {

using C = Vemo3DShapeConverter;

void register_builders() {
    static const bool registered = [] {
        VemoDataBase::register_object(VemoElement::chunk_type_id, &VemoElement::db_builder, 5);
        VemoDataBase::register_object(Vemo3DShapeElement::chunk_type_id, &Vemo3DShapeElement::db_builder, 6);
        VemoDataBase::register_object(Vemo3DMorphAnim::chunk_type_id, &Vemo3DMorphAnim::db_builder, 7);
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

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) std::abort();
}

std::vector<uint8_t> png_of_a_small_canvas() {
    VemoCanvas canvas;
    canvas.create(3, 2, nullptr);
    VemoMemStream m;
    canvas.png_export(m);
    std::vector<uint8_t> bytes(m.getsize());
    m.setposition(0, 0);
    m.read(bytes.data(), VemoULong(bytes.size()));
    return bytes;
}

// The folder the model file is written to, made once per process:
//   <tmp>/outside.png      an image the model must never reach
//   <tmp>/model/           the model file, wood.png, sky.gif, cut.png, empty.png, maps/stone.png
struct ModelFolder {
    std::filesystem::path root, folder, model;

    ModelFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vemo_fuzz_import_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        folder = root / "model";
        model = folder / "model.txt";
        std::filesystem::create_directories(folder / "maps");
        const std::vector<uint8_t> png = png_of_a_small_canvas();
        static const uint8_t gif[] = {'G',  'I',  'F',  '8',  '9',  'a',  1,    0,    1,    0,    0x80, 0,    0,    0xff, 0xff,
                                      0xff, 0,    0,    0,    '!',  0xf9, 4,    1,    0,    0,    0,    0,    ',',  0,    0,
                                      0,    0,    1,    0,    1,    0,    0,    2,    2,    'D',  1,    0,    ';'};
        write_file(root / "outside.png", png);
        write_file(folder / "wood.png", png);
        write_file(folder / "maps" / "stone.png", png);
        write_file(folder / "sky.gif", std::vector<uint8_t>(std::begin(gif), std::end(gif)));
        write_file(folder / "cut.png", std::vector<uint8_t>(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2)));
        write_file(folder / "empty.png", {});
    }
    ~ModelFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

const ModelFolder& model_folder() {
    static const ModelFolder folder;
    return folder;
}

struct Settings {
    bool file_stream = false;
    bool earlier_import = false;
};

// Byte 0: object mode (bits 0-1), material mode 0-7 (bits 2-4; above 4 acts as 0), animation
// mode 0-3 (bits 5-6), world elements (bit 7). Byte 1: conversion flags (bits 0-3), texture
// mode 0-2 (bits 4-5, 3 reads as 1), the file stream (bit 6), an earlier import (bit 7).
Settings apply_settings(uint8_t a, uint8_t b) {
    C::obj_conv_mode = a & 3;
    C::mat_conv_mode = (a >> 2) & 7;
    C::anim_conv_mode = (a >> 5) & 3;
    C::world_conv_mode = (a >> 7) & 1;
    C::conv_flags = uint16_t(b & 0x0F);
    C::texture_conv_mode = std::min((b >> 4) & 3, 2);
    C::curve_conv_mode = 1;
    C::new_material_prefix = "m_";
    C::new_texture_prefix = (b & 0x30) == 0x30 ? "t_" : "";
    return {(b & 0x40) != 0, (b & 0x80) != 0};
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

// Reads the model into the target as the shape reader does: through a memory stream or the
// model file. False when the import raised the engine's error.
bool import(Vemo3DShape* target, const uint8_t* data, size_t size, bool file_stream) {
    try {
        if (file_stream) {
            VemoFilePath path(model_folder().model.string(), vrc_NullFileCode, vrc_NullFileCode);
            VemoFileStream in;
            in.setpath(&path);
            in.open(vrx_Perm_ReadOnly, false, false, false);
            target->read_class(in);
            in.close();
        } else {
            VemoMemStream in;
            if (size) in.write(data, VemoULong(size));
            in.setposition(0, 0);
            target->read_class(in);
        }
    } catch (const VemoError&) {
        return false;
    }
    return true;
}

// No canvas the texture import read may come from the image outside the model's folder.
void check_canvases(VemoDataBase& db) {
    for (const VemoLong id : C::related_textures) {
        VemoDBObject* o = db.get_object(VemoCanvas::chunk_type_id, id);
        const std::string name = o && o->chunk ? o->chunk->name : std::string();
        if (o) o->db_unlock();
        if (name.find("outside") != std::string::npos) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    register_builders();
    const Settings settings = apply_settings(data[0], data[1]);
    data += 2;
    size -= 2;
    if (settings.file_stream) write_file(model_folder().model, std::vector<uint8_t>(data, data + size));

    VemoMemStream container;
    VemoDataBase db(&container);
    auto* target = dynamic_cast<Vemo3DShape*>(db.get_object(Vemo3DShape::chunk_type_id, 1));
    if (!target) std::abort();

    if (settings.earlier_import) {
        // The same model imported before, its morph animations playing while it is imported
        // again: what they show must stay theirs.
        std::vector<std::unique_ptr<Vemo3DMorphAnim>> players;
        if (import(target, data, size, settings.file_stream)) {
            const auto morphs = C::related_morphdefs;
            for (const auto& [def_id, shape_id] : morphs) {
                auto* def = dynamic_cast<Vemo3DMorphAnimDef*>(db.get_object(Vemo3DMorphAnimDef::chunk_type_id, def_id));
                auto* shape = dynamic_cast<Vemo3DShape*>(db.get_object(Vemo3DShape::chunk_type_id, shape_id));
                auto player = std::make_unique<Vemo3DMorphAnim>();
                player->set_shape(shape);
                player->set_anim_def(def);
                player->update_logic(20.0f);
                if (def) def->db_unlock();
                if (shape) shape->db_unlock();
                players.push_back(std::move(player));
            }
        }
        const bool imported = import(target, data, size, settings.file_stream);
        for (auto& player : players) {
            player->update_logic(20.0f);
            float dx = 0.0f, dy = 0.0f, dz = 0.0f;
            player->get_dynamic_offset(dx, dy, dz);
        }
        players.clear();
        if (!imported && (!target->points.empty() || !target->polygons.empty())) std::abort();
        if (target->lock_count != 0 || !indices_in_range(*target)) std::abort();
        check_canvases(db);
        target->db_unlock();
        return 0;
    }

    const bool imported = import(target, data, size, settings.file_stream);
    // Generated world elements hold one lock on each shape they show.
    const VemoLong shown = imported && C::world_conv_mode != 0 ? 1 : 0;
    const auto& created = C::created_shapes;
    const bool target_shown = std::find(created.begin(), created.end(), 1) != created.end();
    if (target->db_locked_count != 1 + (target_shown ? shown : 0) || target->lock_count != 0) std::abort();
    if (!imported && (!target->points.empty() || !target->polygons.empty())) std::abort();
    if (!indices_in_range(*target)) std::abort();
    if (imported) {
        for (VemoLong id : created) {
            if (id == 1) continue;
            auto* s = dynamic_cast<Vemo3DShape*>(db.get_object(Vemo3DShape::chunk_type_id, id));
            if (!s || s->db_locked_count != 1 + shown || !indices_in_range(*s)) std::abort();
            s->db_unlock();
        }
    }
    check_canvases(db);
    target->db_unlock();
    return 0;
}
