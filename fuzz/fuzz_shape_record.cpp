// Reads arbitrary bytes as a 3D shape's chunk in a database that also holds a material and a
// canvas, and as a shape record on a little-endian memory stream. Only VemoError may come out;
// whatever reads must write, read again and write the same bytes, and every lock on the
// material and the canvas must be given back when the shapes go.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Record3DFuzzTools.h"

namespace {

VemoLong polygons_using(const Vemo3DShape& s, const Vemo3DMaterial* m) {
    VemoLong n = 0;
    for (const Vemo3DPolygon& p : s.polygons) n += p.get_material() == m;
    return n;
}

VemoLong passes_using(const Vemo3DShape& s, const VemoCanvas* c) {
    VemoLong n = 0;
    for (const VemoExtraTexturePassSet& set : s.extra_pass_sets)
        for (const VemoExtraTexturePass& p : set.passes) n += p.get_texture() == c;
    return n;
}

bool empty(const Vemo3DShape& s) {
    return s.points.empty() && s.polygons.empty() && s.normals.empty() && s.colors.empty() &&
           s.coll_spheres.empty() && s.extra_pass_sets.empty() && s.flags == 0;
}

void in_database(const uint8_t* data, size_t size) {
    Fuzz3DDatabase f;
    const VemoULong type = Vemo3DShape::chunk_type_id;
    f.put(type, 1, data, size);
    Vemo3DShape* shape = nullptr;
    try {
        shape = f.load<Vemo3DShape>(1);
    } catch (VemoError& e) {
        if (e.error_id != vrx_Err_BadFormat && e.error_id != vrx_Err_BadDXFFormat) std::abort();
        f.check_locks(0, 0);
        return;
    }
    if (shape->lock_count != 0) std::abort();
    // Every index a record leaves is within its lists.
    for (const Vemo3DPolygon& p : shape->polygons) {
        for (const Vemo3DPolygonVertex& v : p.vertices)
            if (v.point >= shape->points.size()) std::abort();
        if (p.extra_pass_set < -1 || p.extra_pass_set >= VemoLong(shape->extra_pass_sets.size())) std::abort();
    }
    const std::vector<uint8_t> first = f.save(shape, type, 1);
    f.put(type, 2, first.data(), first.size());
    Vemo3DShape* again = f.load<Vemo3DShape>(2);
    if (f.save(again, type, 2) != first) std::abort();
    f.check_locks(polygons_using(*shape, f.material) + polygons_using(*again, f.material),
                  passes_using(*shape, f.canvas) + passes_using(*again, f.canvas));
    for (Vemo3DShape* s : {shape, again}) {
        s->db_unlock();
        delete s;
    }
    f.check_locks(0, 0);
}

void on_reversed_stream(const uint8_t* data, size_t size) {
    VemoMemStream in;
    fill_stream(in, data, size);
    in.reverse_bytes = true;
    Vemo3DShape shape;
    try {
        shape.read_class(in);
    } catch (VemoError& e) {
        // Untagged data goes to the model importers, whose own format error is 37 for DXF.
        if ((e.error_id != vrx_Err_BadFormat && e.error_id != vrx_Err_BadDXFFormat) || !empty(shape) ||
            shape.lock_count != 0)
            std::abort();
        return;
    }
    if (in.getposition() < 0 || VemoULong(in.getposition()) > size) std::abort();
    VemoMemStream out;
    out.reverse_bytes = true;
    shape.write_class(out);
    out.setposition(0, 0);
    Vemo3DShape back;
    back.read_class(out);
    VemoMemStream out2;
    out2.reverse_bytes = true;
    back.write_class(out2);
    if (out2.getsize() != out.getsize()) std::abort();
    std::vector<uint8_t> a(out.getsize()), b(out2.getsize());
    out.setposition(0, 0);
    out2.setposition(0, 0);
    if (!a.empty()) {
        out.read(a.data(), VemoULong(a.size()));
        out2.read(b.data(), VemoULong(b.size()));
    }
    if (a != b) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    in_database(data, size);
    on_reversed_stream(data, size);
    return 0;
}
