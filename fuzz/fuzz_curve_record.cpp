// Reads arbitrary bytes as a curve record, in both byte orders. Only VemoError 4 may come out,
// and nothing of a record that fails may reach the list; whatever reads must write and read
// back to the same points.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/VemoError.h"
#include "Graphics/3D/VemoCurve.h"
#include "Stream/VemoMemStream.h"
#include "RecordFuzzTools.h"

namespace {

void read_as(const uint8_t* data, size_t size, bool reverse) {
    VemoMemStream in;
    fill_stream(in, data, size);
    in.reverse_bytes = reverse;
    VemoCurve curve;
    curve.points = {Vemo3DPoint(1, 2, 3)};
    try {
        curve.read_class(in);
    } catch (VemoError& e) {
        if (e.error_id != vrx_Err_BadFormat || !curve.points.empty()) std::abort();
        return;
    }
    if (curve.points.size() > size / 12) std::abort();
    for (const Vemo3DPoint& p : curve.points)
        if (p.w != 1.0f) std::abort();
    VemoMemStream out;
    out.reverse_bytes = reverse;
    curve.write_class(out);
    const std::vector<uint8_t> first = bytes_of(out);
    if (first.size() != 8 + 12 * curve.points.size()) std::abort();
    out.setposition(0, 0);
    VemoCurve back;
    back.read_class(out);
    if (back.points.size() != curve.points.size()) std::abort();
    for (size_t i = 0; i < back.points.size(); ++i)
        if (std::memcmp(&back.points[i], &curve.points[i], sizeof(Vemo3DPoint)) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    read_as(data, size, false);
    read_as(data, size, true);
    return 0;
}
