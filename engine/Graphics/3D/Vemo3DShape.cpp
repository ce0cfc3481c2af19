#include "Graphics/3D/Vemo3DShape.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

#include "Core/VemoError.h"
#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DRecordReader.h"
#include "Graphics/3D/Vemo3DRecordWriter.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/VemoMemStream.h"
#include "Stream/VemoStreamOperators.h"

namespace {

constexpr int64_t point_size = 12;
constexpr int64_t sphere_size = 16;
constexpr int64_t color_size = 16;
constexpr int64_t set_size = 4;
constexpr int64_t pass_size = 2 + 2 + 2;  // an empty link and the two modes

// A memory stream grows as it is written, a large block by remapping it step after step. A large
// record gives it its room at once instead: the stream is sized for the record as if every
// polygon were a plain triangle, and cut back when the record is done (or abandoned) to where it
// ends, or to the size the stream had when that is larger: it ends as the writes alone leave it.
class MemoryStreamSizing {
public:
    MemoryStreamSizing(VemoStreamOperators& s, uint64_t expected) {
        auto* mem = dynamic_cast<VemoMemStream*>(&s);
        // A buffered stream keeps its own window over the block; small records gain nothing.
        if (!mem || mem->get_buffer_size() != 0 || expected < worth_sizing) return;
        const uint64_t start = uint64_t(mem->getposition());
        const uint64_t end = start + expected;
        const VemoULong old_size = mem->getsize();
        if (end <= old_size || end > uint64_t(std::numeric_limits<VemoLong>::max())) return;
        mem->setsize(VemoULong(end));
        stream_ = mem;
        old_size_ = old_size;
        sized_end_ = VemoULong(end);
        appending_ = start == old_size;
    }
    ~MemoryStreamSizing() {
        if (!stream_) return;
        try {
            const auto at = VemoULong(stream_->getposition());
            if (at < sized_end_) stream_->setsize(std::max(old_size_, at));
        } catch (VemoError&) {
            // Cutting a memory block back cannot fail; nothing more to do if it did.
        }
    }
    // The stream, when it was sized and the record goes behind all it held: the values may then
    // be stored straight into its block, since dropping them cuts them off again.
    VemoMemStream* appended() const { return stream_ && appending_ ? stream_ : nullptr; }
    MemoryStreamSizing(const MemoryStreamSizing&) = delete;
    MemoryStreamSizing& operator=(const MemoryStreamSizing&) = delete;

private:
    static constexpr uint64_t worth_sizing = uint64_t(1) << 20;
    VemoMemStream* stream_ = nullptr;
    VemoULong old_size_ = 0;
    VemoULong sized_end_ = 0;
    bool appending_ = false;
};

void write_sphere(Vemo3DRecordWriter& out, const VemoSphere& s) {
    out.f32(s.center.x);
    out.f32(s.center.y);
    out.f32(s.center.z);
    out.f32(s.radius);
}

VemoSphere load_sphere(const Vemo3DRecordReader& in, const uint8_t* p) {
    VemoSphere s;
    s.center = Vemo3DPoint(in.loadf(p), in.loadf(p + 4), in.loadf(p + 8), 1.0f);
    s.radius = in.loadf(p + 12);
    return s;
}

// The box of a walk over points: the first point sets both ends, later ones widen them.
class CentreOfBox {
public:
    void add(const Vemo3DPoint& p) {
        const float v[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            if (empty_) {
                min_[i] = max_[i] = v[i];
            } else if (v[i] < min_[i]) {
                min_[i] = v[i];
            } else if (v[i] > max_[i]) {
                max_[i] = v[i];
            }
        }
        empty_ = false;
    }
    // Every point of a list; the same box as adding them one by one, without a test per point.
    void add_all(const std::vector<Vemo3DPoint>& points) {
        if (points.empty()) return;
        if (empty_) {
            add(points[0]);
        }
        float lo[3] = {min_[0], min_[1], min_[2]}, hi[3] = {max_[0], max_[1], max_[2]};
        for (const Vemo3DPoint& p : points) {
            // A value below the low end is never above the high end, so both tests give what the
            // chain in add gives, NaN included.
            lo[0] = p.x < lo[0] ? p.x : lo[0];
            lo[1] = p.y < lo[1] ? p.y : lo[1];
            lo[2] = p.z < lo[2] ? p.z : lo[2];
            hi[0] = p.x > hi[0] ? p.x : hi[0];
            hi[1] = p.y > hi[1] ? p.y : hi[1];
            hi[2] = p.z > hi[2] ? p.z : hi[2];
        }
        for (int i = 0; i < 3; ++i) {
            min_[i] = lo[i];
            max_[i] = hi[i];
        }
    }
    // (0, 0, 0) when no point was seen.
    float centre(int axis) const { return empty_ ? 0.0f : min_[axis] + (max_[axis] - min_[axis]) * 0.5f; }

private:
    bool empty_ = true;
    float min_[3] = {};
    float max_[3] = {};
};

// Positions 0, 1, ... whose element is made by a function of the position, so that a list
// filled from stored bytes is built in one pass without default values written first.
template <class Make>
class MadeElements {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::invoke_result_t<const Make&, size_t>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    MadeElements() = default;
    MadeElements(size_t i, const Make* make) : i_(i), make_(make) {}
    value_type operator*() const { return (*make_)(i_); }
    MadeElements& operator++() {
        ++i_;
        return *this;
    }
    MadeElements operator++(int) {
        MadeElements before = *this;
        ++i_;
        return before;
    }
    bool operator==(const MadeElements& other) const { return i_ == other.i_; }

private:
    size_t i_ = 0;
    const Make* make_ = nullptr;
};

// Reads count stored elements of size bytes each, checked against what the record holds: the
// list becomes them, element i made by make from its bytes (nothing changes when count is 0).
template <class T, class Make>
void read_stored(Vemo3DRecordReader& in, std::vector<T>& list, VemoULong count, size_t size, Make make) {
    in.check_count(count, int64_t(size));
    if (count == 0) return;
    const uint8_t* const bytes = in.take(VemoULong(count * size));
    const auto at = [bytes, size, &make](size_t i) { return make(bytes + i * size); };
    list.assign(MadeElements(0, &at), MadeElements(count, &at));
}

}  // namespace

Vemo3DShape::Vemo3DShape() { compression_level = 6; }

Vemo3DShape::~Vemo3DShape() {
    try {
        db_update();
    } catch (...) {
        // A destructor cannot report; the database keeps its previous record.
    }
    extra_pass_sets.clear();
    colors.clear();
    coll_spheres.clear();
    polygons.clear();
    normals.clear();
    points.clear();
}

VemoDBObject* Vemo3DShape::db_builder() { return new Vemo3DShape; }

VemoLong Vemo3DShape::get_approximate_size() {
    VemoImpLock guard(*this, lock_read);
    const int64_t total = int64_t(sizeof(Vemo3DShape)) + int64_t(points.size() * sizeof(Vemo3DPoint)) +
                          int64_t(polygons.size() * sizeof(Vemo3DPolygon)) +
                          int64_t(coll_spheres.size() * sizeof(VemoSphere)) +
                          int64_t(normals.size() * sizeof(Vemo3DVector)) +
                          int64_t(colors.size() * sizeof(VemoFARGBColor));
    guard.release();
    return VemoLong(std::min<int64_t>(total, INT32_MAX));
}

void Vemo3DShape::db_release_links() {
    for (Vemo3DPolygon& polygon : polygons) polygon.set_material(nullptr);
    for (VemoExtraTexturePassSet& set : extra_pass_sets)
        for (VemoExtraTexturePass& pass : set.passes) pass.set_texture(nullptr);
}

void Vemo3DShape::purge() {
    delete_imp_slaves();
    points.clear();
    polygons.clear();
    coll_spheres.clear();
    normals.clear();
    colors.clear();
    extra_pass_sets.clear();
    flags = 0;
}

Vemo3DShape& Vemo3DShape::operator=(const Vemo3DShape& other) {
    if (&other == this) return *this;
    VemoImpLock guard(*this, lock_read | lock_write);
    purge();
    points = other.points;
    polygons = other.polygons;
    normals = other.normals;
    colors = other.colors;
    coll_spheres = other.coll_spheres;
    extra_pass_sets = other.extra_pass_sets;
    flags = other.flags;
    bsphere = other.bsphere;
    global_bsphere = other.global_bsphere;
    guard.release();
    return *this;
}

// ---- the record ----

void Vemo3DShape::write_class(VemoStreamOperators& s) {
    VemoImpLock guard(*this, lock_read);
    VemoDBObject::write_class(s);
    // The record's length if its polygons were plain triangles and it had no extra passes.
    const uint64_t triangle_size = uint64_t(Vemo3DPolygon::smallest_record(Vemo3DPolygon::newest_version) +
                                            3 * Vemo3DPolygon::smallest_vertex(Vemo3DPolygon::newest_version));
    MemoryStreamSizing sizing(s, 8 + 2 * sphere_size + 4 + point_size * uint64_t(points.size()) + 4 +
                                     triangle_size * uint64_t(polygons.size()) + 4 +
                                     sphere_size * uint64_t(coll_spheres.size()) + 4 +
                                     point_size * uint64_t(normals.size()) + 4 + color_size * uint64_t(colors.size()) +
                                     2 + 4);
    Vemo3DRecordWriter out(s);
    if (VemoMemStream* m = sizing.appended()) out.write_in_place(*m);
    const bool rev = out.reversed();
    out.u32(record_tag);
    out.u32(record_version);
    write_sphere(out, bsphere);
    write_sphere(out, global_bsphere);
    out.u32(VemoULong(points.size()));
    for (const Vemo3DPoint& p : points) {
        uint8_t* b = out.place(12);
        Vemo3DRecordWriter::putf(b, p.x, rev);
        Vemo3DRecordWriter::putf(b + 4, p.y, rev);
        Vemo3DRecordWriter::putf(b + 8, p.z, rev);
    }
    out.u32(VemoULong(polygons.size()));
    Vemo3DPolygon::write_records(out, polygons);
    out.u32(VemoULong(coll_spheres.size()));
    for (const VemoSphere& c : coll_spheres) write_sphere(out, c);
    out.u32(VemoULong(normals.size()));
    for (const Vemo3DVector& n : normals) {
        uint8_t* b = out.place(12);
        Vemo3DRecordWriter::putf(b, n.x, rev);
        Vemo3DRecordWriter::putf(b + 4, n.y, rev);
        Vemo3DRecordWriter::putf(b + 8, n.z, rev);
    }
    out.u32(VemoULong(colors.size()));
    for (const VemoFARGBColor& c : colors) {
        out.f32(c.red);
        out.f32(c.green);
        out.f32(c.blue);
        out.f32(c.alpha);
    }
    out.u16(flags);
    out.u32(VemoULong(extra_pass_sets.size()));
    for (const VemoExtraTexturePassSet& set : extra_pass_sets) {
        out.u32(VemoULong(set.passes.size()));
        for (const VemoExtraTexturePass& pass : set.passes) {
            out.link(pass.get_texture());
            out.i16(int16_t(pass.address_mode));
            out.i16(int16_t(pass.color_op));
        }
    }
    out.flush();
    guard.release();
}

void Vemo3DShape::read_class(VemoStreamOperators& s) {
    Vemo3DShapeConverter::converter_used = false;
    VemoImpLock guard(*this, lock_read | lock_write);
    try {
        VemoDBObject::read_class(s);
        const VemoLong start = s.getposition();
        uint8_t tag[4];
        // Only four bytes that all arrived can be the tag; fewer are never read past the end.
        const bool whole = s.remaining() >= 4 && s.read_exact(tag, 4);
        if (whole && (s.reverse_bytes ? vrf_load_le32(tag) : vrf_load_be32(tag)) == record_tag) {
            purge();
            Vemo3DRecordReader in(s);
            read_record(in);
            in.finish();
        } else {
            read_with_importer(s, start);
        }
    } catch (...) {
        // What was read up to a failure could break the indices renderers rely on.
        purge();
        throw;
    }
    guard.release();
}

void Vemo3DShape::read_record(Vemo3DRecordReader& in) {
    const VemoULong version = in.u32();
    if (version > record_version) VEMO_RAISE(vrx_Err_BadFormat);
    Vemo3DPolygon::reading_version = version;

    const uint8_t* spheres = in.take(2 * sphere_size);
    bsphere = load_sphere(in, spheres);
    global_bsphere = load_sphere(in, spheres + sphere_size);
    if (version == 1 || version == 2) in.take(4 + 2);  // a float and a bool nothing uses

    const VemoULong point_count = in.u32();
    read_stored(in, points, point_count, point_size, [&in](const uint8_t* p) {
        return Vemo3DPoint(in.loadf(p), in.loadf(p + 4), in.loadf(p + 8), 1.0f);
    });

    const VemoULong polygon_count = in.u32();
    in.check_count(polygon_count, Vemo3DPolygon::smallest_record(version));
    // The largest pass-set index any polygon names, checked once the sets are read; -1 none.
    const int64_t last_pass_set = Vemo3DPolygon::read_records(in, version, polygon_count, point_count, polygons);

    read_stored(in, coll_spheres, in.u32(), sphere_size,
                [&in](const uint8_t* p) { return load_sphere(in, p); });

    read_stored(in, normals, in.u32(), point_size, [&in](const uint8_t* p) {
        return Vemo3DVector(in.loadf(p), in.loadf(p + 4), in.loadf(p + 8), 0.0f);
    });

    if (version >= 3) {
        read_stored(in, colors, in.u32(), color_size, [&in](const uint8_t* p) {
            VemoFARGBColor c;
            c.red = in.loadf(p);
            c.green = in.loadf(p + 4);
            c.blue = in.loadf(p + 8);
            c.alpha = in.loadf(p + 12);
            return c;
        });
    }
    if (version >= 4) flags = in.u16();

    if (version >= 5) {
        const VemoULong set_count = in.u32();
        in.check_count(set_count, set_size);
        extra_pass_sets.reserve(set_count);
        for (VemoULong i = 0; i < set_count; ++i) {
            VemoExtraTexturePassSet& set = extra_pass_sets.emplace_back();
            const VemoULong pass_count = in.u32();
            in.check_count(pass_count, pass_size);
            for (VemoULong k = 0; k < pass_count; ++k) {
                VemoExtraTexturePass& pass = set.passes.emplace_back();
                pass.set_texture(dynamic_cast<VemoCanvas*>(in.link(VemoCanvas::chunk_type_id)));
                pass.address_mode = in.i16();
                pass.color_op = in.i16();
            }
        }
    }
    if (last_pass_set >= int64_t(extra_pass_sets.size())) VEMO_RAISE(vrx_Err_BadFormat);
}

void Vemo3DShape::read_with_importer(VemoStreamOperators& s, VemoLong start) {
    purge();
    // The importer sees the data from its first byte, whatever part of a tag was read.
    s.setposition(start, 0);
    Vemo3DShapeConverter::converter_used = true;
    std::unique_ptr<Vemo3DShapeConverter> importer = Vemo3DShapeConverter::create_best_converter(&s, this);
    if (!importer) VEMO_RAISE(vrx_Err_BadFormat);
    importer->convert();
    importer->check_yield();
    importer->post_process();
    importer.reset();
    compression_level = 6;
}

// ---- simple operations ----

VemoULong Vemo3DShape::add_vertex(const Vemo3DPoint& p) {
    VemoImpLock guard(*this, lock_read | lock_write);
    auto same = std::find_if(points.begin(), points.end(),
                             [&p](const Vemo3DPoint& q) { return q.x == p.x && q.y == p.y && q.z == p.z; });
    VemoULong index = VemoULong(same - points.begin());
    if (same == points.end()) points.push_back(p);
    guard.release();
    return index;
}

void Vemo3DShape::set_material(Vemo3DMaterial* m) {
    VemoImpLock guard(*this, lock_read | lock_write);
    for (Vemo3DPolygon& p : polygons) p.set_material(m);
    guard.release();
}

void Vemo3DShape::set_two_sided(bool on) {
    VemoImpLock guard(*this, lock_read | lock_write);
    for (Vemo3DPolygon& p : polygons)
        p.flags = on ? uint16_t(p.flags | Vemo3DPolygon::two_sided) : uint16_t(p.flags & ~Vemo3DPolygon::two_sided);
    guard.release();
}

void Vemo3DShape::select_all() {
    VemoImpLock guard(*this, lock_write);
    for (Vemo3DPolygon& p : polygons) p.flags |= Vemo3DPolygon::selected;
    guard.release();
}

void Vemo3DShape::deselect_all() {
    VemoImpLock guard(*this, lock_write);
    for (Vemo3DPolygon& p : polygons) p.flags &= uint16_t(~Vemo3DPolygon::selected);
    guard.release();
}

void Vemo3DShape::find_center_offset(float& x, float& y, float& z) {
    VemoImpLock guard(*this, lock_read);
    CentreOfBox box;
    box.add_all(points);
    x = box.centre(0);
    y = box.centre(1);
    z = box.centre(2);
    guard.release();
}

void Vemo3DShape::find_center_offset(Vemo3DPoint& c, bool selected_only) {
    VemoImpLock guard(*this, lock_read);
    CentreOfBox box;
    for (const Vemo3DPolygon& polygon : polygons) {
        if (selected_only && !(polygon.flags & Vemo3DPolygon::selected)) continue;
        // Indices set by callers are not trusted: one beyond the points names no point.
        for (const Vemo3DPolygonVertex& v : polygon.vertices)
            if (v.point < points.size()) box.add(points[v.point]);
    }
    c.x = box.centre(0);
    c.y = box.centre(1);
    c.z = box.centre(2);
    guard.release();
}

void Vemo3DShape::find_sphere(VemoSphere& s, bool selected_only) {
    VemoImpLock guard(*this, lock_read);
    find_center_offset(s.center, selected_only);
    s.radius = 0.0f;
    for (const Vemo3DPolygon& polygon : polygons) {
        if (selected_only && !(polygon.flags & Vemo3DPolygon::selected)) continue;
        for (const Vemo3DPolygonVertex& v : polygon.vertices)
            if (v.point < points.size()) s.radius = std::max(s.radius, (points[v.point] - s.center).quick_magnitude());
    }
    guard.release();
}

void Vemo3DShape::center() {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    find_center_offset(x, y, z);
    translate(-x, -y, -z);
}

void Vemo3DShape::translate(float dx, float dy, float dz) {
    VemoImpLock guard(*this, lock_write);
    auto move = [=](Vemo3DPoint& p) {
        p.x += dx;
        p.y += dy;
        p.z += dz;
    };
    for (Vemo3DPoint& p : points) move(p);
    for (VemoSphere& c : coll_spheres) move(c.center);
    move(bsphere.center);
    move(global_bsphere.center);
    guard.release();
}

void Vemo3DShape::scale(float sx, float sy, float sz) {
    VemoImpLock guard(*this, lock_write);
    // A mirroring factor stretches as much as its size: radii stay positive and hold the points.
    const float radius_factor = std::max({std::fabs(sx), std::fabs(sy), std::fabs(sz)});
    auto stretch = [=](Vemo3DPoint& p) {
        p.x *= sx;
        p.y *= sy;
        p.z *= sz;
    };
    auto stretch_sphere = [&](VemoSphere& s) {
        stretch(s.center);
        s.radius *= radius_factor;
    };
    for (Vemo3DPoint& p : points) stretch(p);
    for (VemoSphere& c : coll_spheres) stretch_sphere(c);
    stretch_sphere(bsphere);
    stretch_sphere(global_bsphere);
    guard.release();
}

namespace {
// Turns every point, centre and normal of the shape the same way.
template <class Turn>
void turn_shape(Vemo3DShape& shape, Turn turn) {
    for (Vemo3DPoint& p : shape.points) turn(p);
    for (VemoSphere& c : shape.coll_spheres) turn(c.center);
    for (Vemo3DVector& n : shape.normals) turn(n);
    for (Vemo3DPolygon& p : shape.polygons) turn(p.normal);
    turn(shape.bsphere.center);
    turn(shape.global_bsphere.center);
}
}  // namespace

void Vemo3DShape::rotate(int16_t ax, int16_t ay, int16_t az) {
    VemoImpLock guard(*this, lock_write);
    const float x = ax, y = ay, z = az;
    turn_shape(*this, [&](auto& v) { v.rotate(x, y, z); });
    guard.release();
}

void Vemo3DShape::inv_rotate(int16_t ax, int16_t ay, int16_t az) {
    VemoImpLock guard(*this, lock_write);
    const float x = ax, y = ay, z = az;
    turn_shape(*this, [&](auto& v) { v.inv_rotate(x, y, z); });
    guard.release();
}
