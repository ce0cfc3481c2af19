/*
 * Saves and loads a curve's control points through the record writer and reader, and estimates the
 * curve's size for the database. write_class stores the base object, a version, the count and
 * three floats per point, and read_class reads that layout back, checking the count against the
 * remaining data before it reserves room.
 */
#include "Graphics/3D/VemoCurve.h"

#include <algorithm>
#include <cstdint>

#include "Graphics/3D/Vemo3DRecordReader.h"
#include "Graphics/3D/Vemo3DRecordWriter.h"

namespace {
// Three 4-byte floats per stored point, since w is not stored and is set to 1 on load.
constexpr int64_t stored_point_size = 12;
}

VemoCurve::~VemoCurve() {
    try {
        db_update();
    } catch (...) {
        // A destructor cannot report; the database keeps its previous record.
    }
}

VemoDBObject* VemoCurve::db_builder() { return new VemoCurve; }

VemoLong VemoCurve::get_approximate_size() {
    const int64_t total = int64_t(sizeof(VemoCurve)) + int64_t(points.size()) * int64_t(sizeof(Vemo3DPoint));
    // The clamp makes a very large list report INT32_MAX instead of a total too large for 32 bits.
    return VemoLong(std::min<int64_t>(total, INT32_MAX));
}

void VemoCurve::write_class(VemoStreamOperators& s) {
    VemoDBObject::write_class(s);
    Vemo3DRecordWriter out(s);
    out.i32(0);
    out.i32(VemoLong(points.size()));
    for (const Vemo3DPoint& p : points) {
        out.f32(p.x);
        out.f32(p.y);
        out.f32(p.z);
    }
    out.flush();
}

void VemoCurve::read_class(VemoStreamOperators& s) {
    VemoDBObject::read_class(s);
    points.clear();
    Vemo3DRecordReader in(s);
    in.i32();  // the version: every value reads as version 0
    const VemoLong count = in.i32();
    in.check_count(count, stored_point_size);
    points.reserve(size_t(count));
    for (VemoLong i = 0; i < count; ++i) {
        const uint8_t* p = in.take(stored_point_size);
        points.emplace_back(in.loadf(p), in.loadf(p + 4), in.loadf(p + 8), 1.0f);
    }
    in.finish();
}
