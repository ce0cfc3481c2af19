// Reads arbitrary bytes as a shape record and runs every preparation and editing operation on
// what reads. The first byte chooses the tolerances and thresholds; the selection is the one the
// record holds. Every point index must stay inside the points after each operation, and no lock
// may remain.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>

#include "Core/VemoError.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/VemoMemStream.h"

namespace {

void check(const Vemo3DShape& s) {
    if (s.lock_count != 0) std::abort();
    for (const Vemo3DPolygon& p : s.polygons)
        for (const Vemo3DPolygonVertex& v : p.vertices)
            if (v.point >= s.points.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    VemoMemStream in;
    if (size > 1) in.write(data + 1, VemoULong(size - 1));
    in.setposition(0, 0);
    Vemo3DShape s;
    try {
        s.read_class(in);
    } catch (VemoError& e) {
        // Untagged data goes to the model importers, whose own format error is 37 for DXF.
        if (e.error_id != vrx_Err_BadFormat && e.error_id != vrx_Err_BadDXFFormat) std::abort();
        return 0;
    }
    check(s);
    static const float values[8] = {0.0f, 0.3f, 1e-3f, -1.0f, 2.0f, std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN(), 1e30f};
    const float tolerance = values[control & 7];
    const float threshold = values[(control >> 3) & 7];
    const bool sel = control & 0x40;
    const bool inverse = control & 0x80;
    const std::function<void()> steps[] = {
        [&] { s.prepare(0x7F); },
        [&] { s.compute_normals(sel); },
        [&] { s.compute_normals(threshold, !sel); },
        [&] { s.rotate_textures(int16_t(control), 0.5f, 0.5f, sel); },
        [&] { s.scale_textures(0.5f, 0.5f, tolerance, 2.0f, sel); },
        [&] { s.offset_textures(tolerance, threshold, sel); },
        [&] { s.map_projection(1.0f, float(control), 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, threshold, sel, inverse); },
        [&] { s.map_cubic(0.0f, 0.0f, 1.0f, 1.0f, sel); },
        [&] { s.merge_points(tolerance, sel); },
        [&] { s.merge_normals(sel); },
        [&] { s.delete_unused_normals(); },
        [&] { s.unshare_selected_vertices(); },
        [&] { s.flip_polygons(sel); },
        [&] { s.triangles_to_quads(threshold, sel); },
        [&] { s.merge_points(0.0f, !sel); },
        [&] { s.delete_unused_vertices(); },
        [&] { s.prepare(0x7F); },
        [&] { s.translate_bottom(); },
        [&] { s.compute_normals(0.3f, false); },
    };
    for (const auto& step : steps) {
        step();
        check(s);
    }
    return 0;
}
