// What the 3D record fuzz targets share: an in-memory database that holds a canvas and a
// material textured with it, so that links in fuzzed records resolve, and the lock counts those
// two objects must show.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Database/VemoDataBase.h"
#include "Stream/VemoMemStream.h"
#include "RecordFuzzTools.h"

class Fuzz3DDatabase {
public:
    static constexpr VemoLong canvas_id = 1;
    static constexpr VemoLong material_id = 1;

    Fuzz3DDatabase() {
        static const bool registered = [] {
            VemoDataBase::register_object(Vemo3DShape::chunk_type_id, &Vemo3DShape::db_builder, 10);
            VemoDataBase::register_object(Vemo3DMaterial::chunk_type_id, &Vemo3DMaterial::db_builder, 20);
            VemoDataBase::register_object(VemoCanvas::chunk_type_id, &VemoCanvas::db_builder, 30);
            VemoDataBase::set_cache_size(0);
            return true;
        }();
        (void)registered;
        canvas = load<VemoCanvas>(canvas_id);
        canvas->create(2, 2, nullptr);
        canvas->modified = true;
        canvas->db_update();
        material = load<Vemo3DMaterial>(material_id);
        material->set_texture(canvas);
        material->modified = true;
        material->db_update();
    }
    ~Fuzz3DDatabase() {
        material->db_unlock();
        canvas->db_unlock();
    }

    // The object of a chunk, locked for the caller.
    template <class T>
    T* load(VemoLong id) {
        T* object = dynamic_cast<T*>(db.get_object(T::chunk_type_id, id));
        if (!object) std::abort();
        return object;
    }
    void put(VemoULong type, VemoLong id, const uint8_t* data, size_t size) {
        db.open_chunk(type, id);
        db.setsize(0);
        if (size) db.write(data, VemoULong(size));
        db.close_chunk();
    }
    std::vector<uint8_t> chunk(VemoULong type, VemoLong id) {
        VemoMemStream out;
        db.export_chunk(type, id, &out);
        std::vector<uint8_t> bytes(out.getsize());
        out.setposition(0, 0);
        if (!bytes.empty()) out.read(bytes.data(), VemoULong(bytes.size()));
        return bytes;
    }
    // Writes the object back to its chunk and returns the chunk's bytes.
    std::vector<uint8_t> save(VemoDBObject* object, VemoULong type, VemoLong id) {
        object->modified = true;
        object->db_update();
        return chunk(type, id);
    }
    // The canvas is held by this set-up, the material and `passes` passes; the material by this
    // set-up and `polygons` polygons (and `materials` materials for the canvas).
    void check_locks(VemoLong polygons, VemoLong passes, VemoLong materials = 0) const {
        if (material->db_locked_count != 1 + polygons) std::abort();
        if (canvas->db_locked_count != 2 + passes + materials) std::abort();
    }

    VemoMemStream file;
    VemoDataBase db{&file};
    VemoCanvas* canvas = nullptr;
    Vemo3DMaterial* material = nullptr;
};
