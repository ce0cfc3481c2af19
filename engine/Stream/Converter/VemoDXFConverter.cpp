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
// Blocks placed in blocks deeper than this are taken for a block that places itself.
constexpr int most_block_depth = 64;
// Entities a drawing may place through INSERT: this many, and this many more for each byte of
// its text, so that what blocks make stays in step with the text.
constexpr size_t most_placed_entities = size_t(1) << 18;
constexpr size_t placed_entities_per_byte = 16;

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
    g.at = pos_;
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
    ScanState state;
    state.most_placed = placed_entities_per_byte * size_t(end - begin) + most_placed_entities;
    find_blocks(begin, end, state);
    std::vector<Polyline>& table = state.table;
    std::vector<PolyfaceFace>& faces = state.faces;

    // The scan: faces, polyface points, one table row per polyline, the polyface faces kept.
    {
        GroupReader in(begin, end);
        if (!scan_entities(in, state, Placement{}, 0)) VEMO_RAISE(vrx_Err_BadDXFFormat);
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

void VemoDXFConverter::find_blocks(const char* begin, const char* end, ScanState& state) {
    GroupReader in(begin, end);
    Group g;
    while (in.next(g)) {
        if (g.code != 0 || g.value != "BLOCK") continue;
        std::string_view name;
        bool named = false;
        Block block;
        while (in.next(g)) {
            if (g.code == 0) {
                in.put_back(g);
                break;
            }
            if (g.code == 2 && !named) {
                name = g.value;
                named = true;
            } else if (g.code == 10 || g.code == 20 || g.code == 30) {
                block.base[g.code / 10 - 1] = coordinate(g.value);
            }
        }
        // The entities run up to ENDBLK; a definition left open ends where its section or the
        // drawing does, or at the next definition.
        block.begin = block.end = end;
        bool started = false;
        while (in.next(g)) {
            if (!started) {
                block.begin = g.at;
                started = true;
            }
            if (g.code != 0) continue;
            if (g.value == "ENDBLK" || g.value == "ENDSEC" || g.value == "EOF" || g.value == "BLOCK") {
                block.end = g.at;
                if (g.value != "ENDBLK") in.put_back(g);
                break;
            }
        }
        if (named) state.blocks.emplace(name, block);
    }
}

bool VemoDXFConverter::scan_entities(GroupReader& in, ScanState& state, const Placement& placement, int depth) {
    Group g;
    while (in.next(g)) {
        if (g.code != 0) continue;
        const bool entity = g.value == "3DFACE" || g.value == "POLYLINE" || g.value == "VERTEX" || g.value == "INSERT";
        if (entity && depth > 0 && ++state.placed > state.most_placed)
            VEMO_RAISE_MSG(vrx_Err_BadDXFFormat, "Bad DXF format: blocks place more entities than a drawing holds");
        if (g.value == "3DFACE") {
            scan_3dface(in, placement);
        } else if (g.value == "POLYLINE") {
            scan_polyline(in, state.table, state.table.empty());
        } else if (g.value == "VERTEX") {
            scan_3dvertex(in, state.faces, state.table.size(), placement);
        } else if (g.value == "INSERT") {
            scan_insert(in, state, placement, depth);
        } else if (g.value == "BLOCK") {
            // A definition is no geometry where it stands; its INSERT entities place it.
            while (in.next(g)) {
                if (g.code != 0) continue;
                if (g.value == "ENDBLK") break;
                if (g.value == "ENDSEC" || g.value == "EOF" || g.value == "BLOCK") {
                    in.put_back(g);
                    break;
                }
            }
        } else if (g.value == "EOF") {
            return true;
        }
    }
    return false;
}

void VemoDXFConverter::scan_insert(GroupReader& in, ScanState& state, const Placement& outer, int depth) {
    std::string_view name;
    double at[3] = {0, 0, 0}, scale[3] = {1, 1, 1}, turn = 0;
    Group g;
    while (in.next(g)) {
        if (g.code == 0) {
            in.put_back(g);
            break;
        }
        switch (g.code) {
        case 2: name = g.value; break;
        case 10: case 20: case 30: at[g.code / 10 - 1] = coordinate(g.value); break;
        case 41: case 42: case 43: scale[g.code - 41] = coordinate(g.value); break;
        case 50: turn = coordinate(g.value); break;
        default: break;
        }
    }
    const auto found = state.blocks.find(name);
    if (found == state.blocks.end()) return;  // a block the drawing does not define places nothing
    if (depth >= most_block_depth)
        VEMO_RAISE_MSG(vrx_Err_BadDXFFormat, "Bad DXF format: a block is placed inside itself");
    const Block& block = found->second;

    // The block's point p lands at R S (p - base) + at, R the turn about z; quarter turns are
    // taken exactly.
    double c = 1, s = 0;
    const double quarters = turn / 90;
    if (quarters == std::floor(quarters) && std::fabs(quarters) < 1e9) {
        static constexpr double quarter_cos[4] = {1, 0, -1, 0}, quarter_sin[4] = {0, 1, 0, -1};
        const int q = int(std::fmod(quarters, 4.0) + 4) % 4;
        c = quarter_cos[q];
        s = quarter_sin[q];
    } else {
        const double radians = turn * 3.14159265358979323846 / 180;
        c = std::cos(radians);
        s = std::sin(radians);
    }
    const double local[3][3] = {{c * scale[0], -s * scale[1], 0}, {s * scale[0], c * scale[1], 0}, {0, 0, scale[2]}};
    double local_move[3];
    for (int i = 0; i < 3; ++i)
        local_move[i] = at[i] - (local[i][0] * block.base[0] + local[i][1] * block.base[1] + local[i][2] * block.base[2]);
    Placement placed;
    placed.identity = true;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            placed.m[i][j] = outer.m[i][0] * local[0][j] + outer.m[i][1] * local[1][j] + outer.m[i][2] * local[2][j];
        placed.m[i][3] = outer.m[i][0] * local_move[0] + outer.m[i][1] * local_move[1] + outer.m[i][2] * local_move[2] +
                         outer.m[i][3];
        for (int j = 0; j < 4; ++j)
            if (placed.m[i][j] != (i == j ? 1.0 : 0.0)) placed.identity = false;
    }
    const double determinant = scale[0] * scale[1] * scale[2];
    placed.mirrored = outer.mirrored != (determinant < 0);
    GroupReader body(block.begin, block.end);
    scan_entities(body, state, placed, depth + 1);
}

Vemo3DPoint VemoDXFConverter::Placement::place(float x, float y, float z) const {
    if (identity) return Vemo3DPoint(x, -y, z, 1.0f);
    float out[3];
    for (int i = 0; i < 3; ++i) {
        out[i] = float(m[i][0] * x + m[i][1] * y + m[i][2] * z + m[i][3]);
        if (!std::isfinite(out[i]))
            VEMO_RAISE_MSG(vrx_Err_BadDXFFormat, "Bad DXF format: a placed point lies beyond every number");
    }
    return Vemo3DPoint(out[0], -out[1], out[2], 1.0f);
}

void VemoDXFConverter::scan_3dface(GroupReader& in, const Placement& placement) {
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
        const VemoULong index = add_shared_point(placement.place(coords[k][0], coords[k][1], coords[k][2]));
        if (have_last && index == last) continue;
        Vemo3DPolygonVertex& v = polygon.vertices.emplace_back();
        v.point = index;
        last = index;
        have_last = true;
    }
    if (polygon.vertices.size() < 3) return;
    if (placement.mirrored) std::reverse(polygon.vertices.begin() + 1, polygon.vertices.end());
    shape->polygons.push_back(std::move(polygon));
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

void VemoDXFConverter::scan_3dvertex(GroupReader& in, std::vector<PolyfaceFace>& faces, size_t polylines,
                                     const Placement& placement) {
    VertexRecord r;
    read_vertex(in, r);
    if (r.flags == polyface_point) {
        shape->points.push_back(placement.place(r.coordinate_at(0), r.coordinate_at(1), r.coordinate_at(2)));
    } else if (r.flags == polyface_face) {
        PolyfaceFace& face = faces.emplace_back();
        for (int k = 0; k < 4; ++k) face.index[k] = uint32_t(r.index(k));
        if (placement.mirrored) {
            // The same corners the other way round: a fourth that repeats one of the first three
            // makes a triangle, as below.
            uint32_t* i = face.index;
            if (i[3] == 0 || i[3] == i[0] || i[3] == i[1] || i[3] == i[2]) {
                i[3] = 0;
                std::swap(i[1], i[2]);
            } else {
                std::swap(i[1], i[3]);
            }
        }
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
