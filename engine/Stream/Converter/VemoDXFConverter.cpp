#include "Stream/Converter/VemoDXFConverter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/VemoError.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/Converter/VemoTextCursor.h"
#include "Stream/VemoStreamOperators.h"

namespace {
constexpr uint16_t dxf_prepare_flags = 0x75;
constexpr VemoLong polyface_point = 192;
constexpr VemoLong polyface_face = 128;
constexpr size_t max_token = 255;

// A coordinate; one that is no finite number ("nan", "inf", a word) would put the corner in a
// place the file never gave it, so the drawing is refused. A missing group is 0.
float coordinate(std::string_view text) {
    float value = 0.0f;
    if (text.empty()) return value;
    if (!VemoTextCursor::parse_float(text, value))
        VEMO_RAISE_MSG(vrx_Err_BadDXFFormat, "Bad DXF format: a coordinate is not a finite number");
    return value;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string_view VemoDXFConverter::GroupReader::line() {
    const char* start = pos_;
    const char* stop = start;
    while (stop < end_ && *stop != '\r' && *stop != '\n') ++stop;
    pos_ = stop;
    if (pos_ < end_) {
        const char c = *pos_++;
        if (c == '\r' && pos_ < end_ && *pos_ == '\n') ++pos_;
    }
    return std::string_view(start, size_t(stop - start));
}

bool VemoDXFConverter::GroupReader::next(Group& g) {
    if (has_pending_) {
        has_pending_ = false;
        g = pending_;
        return true;
    }
    if (pos_ >= end_) return false;
    const std::string_view code = line();
    // Nearly every code line is blanks and a few digits: read those here, the rest as "%ld" would.
    const char* p = code.data();
    const char* const stop = p + code.size();
    while (p < stop && *p == ' ') ++p;
    const char* const digits = p;
    VemoLong number = 0;
    while (p < stop && p - digits < 9 && *p >= '0' && *p <= '9') number = number * 10 + (*p++ - '0');
    if (p > digits && (p == stop || *p < '0' || *p > '9'))
        g.code = number;
    else if (!VemoTextCursor::parse_long(code, g.code))
        VEMO_RAISE(vrx_Err_BadDXFFormat);
    if (pos_ >= end_) return false;  // a code without its value
    std::string_view value = line();
    size_t first = 0;
    while (first < value.size() && is_blank(value[first])) ++first;
    size_t last = first;
    while (last < value.size() && !is_blank(value[last])) ++last;
    g.value = value.substr(first, std::min(last - first, max_token));
    return true;
}

VemoDXFConverter::VemoDXFConverter(VemoStreamOperators* s, Vemo3DShape* target) : Vemo3DShapeConverter(s, target) {}

VemoDXFConverter::~VemoDXFConverter() = default;

void VemoDXFConverter::convert() {
    VemoDBLockGuard<Vemo3DShape> target = VemoDBLockGuard<Vemo3DShape>::hold(shape);
    const VemoLong start = stream->getposition();
    VemoULong length = 0;
    if (const uint8_t* bytes = stream->lock_bytes_in_place(length)) {
        // A drawing in memory is scanned where it lies rather than copied first; the stream ends
        // behind it as after a read. A memory stream lends no bytes while a window of its own
        // stands in front of them (they may be older than the window's): it is read through.
        {
            struct Lent {
                VemoStreamOperators* s;
                ~Lent() { s->unlock_bytes_in_place(); }
            } lent{stream};
            const char* text = reinterpret_cast<const char*>(bytes);
            scan_dxf(text, text + length);
        }
        stream->setposition(start + VemoLong(length), 0);
    } else {
        std::unique_ptr<char[]> text = read_remaining_text(length);
        scan_dxf(text.get(), text.get() + length);
    }
    point_indices.clear();
    last_indexed_shape = nullptr;
    last_index = nullptr;
    finalize_shape();
}

void VemoDXFConverter::finalize_shape() {
    // The vertex normals are computed below, after the face normals: the sanitiser need not
    // compute them first for corners that name no normal yet.
    // The point list grew by doubling; it is cut to its length before the normals' lists are made,
    // when the shape holds the most.
    shape->points.shrink_to_fit();
    if (shape->normals.size() < shape->points.size()) shape->normals.resize(shape->points.size());
    sanitize_shape();
    shape->prepare(dxf_prepare_flags);
    shape->compute_normals(0.3f, false);
    shape->delete_unused_vertices();
    if ((conv_flags & 1) && anim_conv_mode == 0) shape->merge_normals(false);
    shape->modified = true;
    Vemo3DShapeConverter::finalize_shape();
}

VemoULong VemoDXFConverter::add_shared_point(const Vemo3DPoint& p) {
    if (shape != last_indexed_shape || !last_index) {
        last_index = &point_indices[shape];
        last_indexed_shape = shape;
    }
    // Points appended without a search (polyface points) are taken in by the table in order, so
    // that it keeps answering the first equal point.
    return last_index->find_or_add(shape->points, p);
}

void VemoDXFConverter::scan_dxf(const char* begin, const char* end) {
    Vemo3DShape* const starting_shape = shape;
    std::vector<Polyline> table;
    std::vector<PolyfaceFace> faces;

    // The scan: faces, polyface points, one table row per polyline, the polyface faces kept.
    {
        GroupReader in(begin, end);
        Group g;
        bool seen_eof = false;
        while (!seen_eof && in.next(g)) {
            if (g.code != 0) continue;
            if (g.value == "3DFACE") {
                scan_3dface(in);
            } else if (g.value == "POLYLINE") {
                scan_polyline(in, table, table.empty());
            } else if (g.value == "VERTEX") {
                scan_3dvertex(in, faces, table.size());
            } else if (g.value == "EOF") {
                seen_eof = true;
            }
        }
        if (!seen_eof) VEMO_RAISE(vrx_Err_BadDXFFormat);
    }

    // Polyface faces in file order, each on the points of the polyline before it (the current
    // shape and no offset before the first polyline).
    vertex_base = 0;
    size_t counter = 0;
    if (obj_conv_mode == 0) shape->polygons.reserve(shape->polygons.size() + faces.size());
    for (const PolyfaceFace& face : faces) {
        for (; counter < face.polylines; ++counter) {
            const Polyline& row = table[counter];
            vertex_base = row.vertex_base;
            if (obj_conv_mode != 0 && row.shape) shape = row.shape.get();
        }
        add_polyface_face(face);
    }
    // The kept faces are made: their list goes before the shapes are finished.
    std::vector<PolyfaceFace>().swap(faces);

    // Finish the shapes of the polylines; the starting shape is convert's.
    for (Polyline& row : table) {
        if (!row.shape) continue;
        shape = row.shape.get();
        if (shape != starting_shape) finalize_shape();
        row.shape.reset();
    }
    shape = starting_shape;
}

void VemoDXFConverter::scan_3dface(GroupReader& in) {
    float coords[4][3] = {};
    bool present[4] = {};
    Group g;
    while (in.next(g)) {
        if (g.code == 0) {
            in.put_back(g);
            break;
        }
        const VemoLong axis = g.code / 10 - 1, corner = g.code % 10;
        if (g.code >= 10 && g.code < 40 && corner < 4) {
            coords[corner][axis] = coordinate(g.value);
            present[corner] = true;
        }
    }
    Vemo3DPolygon polygon;
    polygon.vertices.reserve(4);
    bool have_last = false;
    VemoULong last = 0;
    for (int k = 0; k < 4; ++k) {
        if (!present[k]) continue;
        const VemoULong index = add_shared_point(Vemo3DPoint(coords[k][0], -coords[k][1], coords[k][2], 1.0f));
        if (have_last && index == last) continue;
        Vemo3DPolygonVertex& v = polygon.vertices.emplace_back();
        v.point = index;
        last = index;
        have_last = true;
    }
    if (polygon.vertices.size() >= 3) shape->polygons.push_back(std::move(polygon));
}

void VemoDXFConverter::scan_polyline(GroupReader& in, std::vector<Polyline>& table, bool first) {
    std::string layer;
    Group g;
    while (in.next(g)) {
        if (g.code == 0) {
            in.put_back(g);
            break;
        }
        if (g.code == 8) layer.assign(g.value);
    }
    Polyline& row = table.emplace_back();
    if (obj_conv_mode == 0) {
        if (first) shape->set_chunk_name(layer);
        row.vertex_base = VemoLong(shape->points.size());
    } else if (first) {
        shape->set_chunk_name(layer);
        row.shape = VemoDBLockGuard<Vemo3DShape>::hold(shape);
        row.vertex_base = VemoLong(shape->points.size());
    } else if (start_new_shape(layer, false)) {
        shape->set_chunk_name(layer);
        row.shape = VemoDBLockGuard<Vemo3DShape>::hold(shape);
        row.vertex_base = 0;
    } else {
        row.vertex_base = VemoLong(shape->points.size());
    }
}

namespace {
// The groups of a VERTEX record that the importer uses, kept as text: each pass converts only
// the ones it needs.
struct VertexRecord {
    std::string_view coords[3];  // 10, 20, 30
    VemoLong flags = 0;
    std::string_view index_text[4];  // 71 to 74
    bool has_index[4] = {};

    float coordinate_at(int k) const { return coordinate(coords[k]); }
    // A polyface index without its sign (a negative one marks a hidden edge); 0 when missing.
    // One that is no number of 32 bits refuses the drawing rather than lose the face unseen.
    int64_t index(int k) const {
        if (!has_index[k]) return 0;
        VemoLong value = 0;
        if (!VemoTextCursor::parse_long(index_text[k], value))
            VEMO_RAISE_MSG(vrx_Err_BadDXFFormat, "Bad DXF format: a face's point index is no 32-bit number");
        return std::llabs(int64_t(value));
    }
};

void read_vertex(VemoDXFConverter::GroupReader& in, VertexRecord& r) {
    VemoDXFConverter::Group g;
    while (in.next(g)) {
        if (g.code == 0) {
            in.put_back(g);
            break;
        }
        switch (g.code) {
        case 10: r.coords[0] = g.value; break;
        case 20: r.coords[1] = g.value; break;
        case 30: r.coords[2] = g.value; break;
        case 70: VemoTextCursor::parse_long(g.value, r.flags); break;
        case 71: case 72: case 73: case 74:
            r.index_text[g.code - 71] = g.value;
            r.has_index[g.code - 71] = true;
            break;
        default: break;
        }
    }
}
}  // namespace

void VemoDXFConverter::scan_3dvertex(GroupReader& in, std::vector<PolyfaceFace>& faces, size_t polylines) {
    VertexRecord r;
    read_vertex(in, r);
    if (r.flags == polyface_point) {
        shape->points.push_back(Vemo3DPoint(r.coordinate_at(0), -r.coordinate_at(1), r.coordinate_at(2), 1.0f));
    } else if (r.flags == polyface_face) {
        PolyfaceFace& face = faces.emplace_back();
        for (int k = 0; k < 4; ++k) face.index[k] = uint32_t(r.index(k));
        face.polylines = uint32_t(std::min<size_t>(polylines, UINT32_MAX));
    }
}

void VemoDXFConverter::add_polyface_face(const PolyfaceFace& face) {
    int64_t index[4];
    for (int k = 0; k < 4; ++k) index[k] = face.index[k];
    for (int k = 0; k < 3; ++k)
        if (index[k] <= 0) return;  // missing or 0
    if (index[0] == index[1] || index[0] == index[2] || index[1] == index[2]) return;
    int corners = 3;
    if (index[3] != 0) {
        if (index[3] != index[0] && index[3] != index[1] && index[3] != index[2]) corners = 4;
    }
    const size_t count = shape->points.size();
    VemoULong point[4];
    for (int k = 0; k < corners; ++k) {
        const int64_t p = int64_t(vertex_base) + index[k] - 1;
        if (p < 0 || uint64_t(p) >= count) return;
        point[k] = VemoULong(p);
    }
    const auto same = [this](VemoULong a, VemoULong b) {
        const Vemo3DPoint& p = shape->points[a];
        const Vemo3DPoint& q = shape->points[b];
        return p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w;
    };
    for (int a = 0; a < corners; ++a)
        for (int b = a + 1; b < corners; ++b)
            if (same(point[a], point[b])) return;
    Vemo3DPolygon& polygon = shape->polygons.emplace_back();
    polygon.vertices.resize(size_t(corners));
    for (int k = 0; k < corners; ++k) {
        polygon.vertices[size_t(k)].point = point[k];
        polygon.vertices[size_t(k)].normal = point[k];
    }
}
