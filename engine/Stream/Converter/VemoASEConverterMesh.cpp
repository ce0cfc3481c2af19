// The MESH blocks of the ASE importer: points, faces, texture coordinates, vertex colours and the
// file's vertex normals, into the current shape or into the morph frame being read.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/Converter/VemoASEConverter.h"
#include "Graphics/3D/VemoPositionHash.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"

namespace {

// An object's index shifted to its place in the shape. One that cannot be an index of the
// object (a negative one would name an earlier object's point) becomes one past every list, for
// the shape's sanitiser to drop.
VemoULong shifted(int32_t index, int32_t base) {
    const int64_t i = int64_t(index) + base;
    if (index < 0 || i > int64_t(std::numeric_limits<VemoULong>::max())) return std::numeric_limits<VemoULong>::max();
    return VemoULong(i);
}

// A normal to unit length; one of no length or no finite length stays as it is.
void unit_length(float& x, float& y, float& z) {
    const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (!(length > 0) || !std::isfinite(length)) return;
    x = float(x / length);
    y = float(y / length);
    z = float(z / length);
}

// The polygon a face number of the current object names, or -1.
int64_t polygon_of(int32_t face, int32_t base, size_t count) {
    const int64_t p = int64_t(face) + base;
    return face >= 0 && p < int64_t(count) ? p : -1;
}

}  // namespace

void VemoASEConverter::scan_mesh() {
    try {
        std::string_view name;
        bool has_block = false;
        const bool frame = current_frame != nullptr;
        for (;;) {
            if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) return;
            if (name == "TIMEVALUE") {
                time_value = tokens->get_integer();
            } else if (name == "MESH_NUMVERTEX" || name == "MESH_NUMFACES") {
                tokens->get_integer();
            } else if (name == "MESH_VERTEX_LIST") {
                scan_vertex_list();
            } else if (name == "MESH_FACE_LIST" && !frame) {
                scan_face_list();
            } else if (name == "MESH_TVERTLIST" && !frame) {
                scan_mapvertex();
            } else if (name == "MESH_TFACELIST" && !frame) {
                scan_facevertex();
            } else if (name == "MESH_CVERTLIST") {
                scan_colorvertex();
            } else if (name == "MESH_CFACELIST" && !frame) {
                scan_colorface_list();
            } else if (name == "MESH_NORMALS") {
                scan_normal_list();
            } else {
                skip(has_block);
            }
        }
    } catch (const VemoASETokenizer::Refusal&) {
        throw;
    } catch (...) {
        // Whatever else ends a mesh early ends only the mesh: the object's scan goes on from
        // here and meets the end of the text again if that was the cause.
    }
}

void VemoASEConverter::scan_vertex_list() {
    std::string_view name;
    bool has_block = false;
    std::vector<Vemo3DPoint>& shape_points = shape->points;
    for (;;) {
        if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) return;
        if (name != "MESH_VERTEX") {
            skip(has_block);
            continue;
        }
        tokens->get_integer();  // vertices count in file order
        const float x = tokens->get_float();
        const float y = tokens->get_float();
        const float z = tokens->get_float();
        if (current_frame)
            current_frame->vertices.emplace_back(x, z, y, 1.0f);
        else
            shape_points.emplace_back(x, z, y, 1.0f);
    }
}

void VemoASEConverter::scan_face_list() {
    // The references read so far name the polygons read so far only.
    close_material_refs();
    std::string_view name;
    bool has_block = false;
    std::vector<Vemo3DPolygon>& polygons = shape->polygons;
    for (;;) {
        if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) return;
        if (name == "MESH_FACE") {
            tokens->move_to_char(':');  // after the face number
            tokens->step();
            int32_t corner[3];
            for (int32_t& c : corner) {
                tokens->move_to_char(':');
                tokens->step();
                c = tokens->get_integer();
            }
            Vemo3DPolygon& polygon = polygons.emplace_back();
            polygon.vertices.resize(3);
            for (size_t k = 0; k < 3; ++k) {
                Vemo3DPolygonVertex& v = polygon.vertices[k];
                v.point = shifted(corner[k], point_base);
                // Until the object's normals give one.
                v.normal = no_normal;
            }
        } else if (name == "MESH_MTLID") {
            const int32_t id = tokens->get_integer();
            mat_poly_ids.push_back({id, int32_t(std::min<size_t>(polygons.size(), INT32_MAX)) - 1});
        } else {
            skip(has_block);
        }
    }
}

void VemoASEConverter::scan_mapvertex() {
    std::string_view name;
    bool has_block = false;
    for (;;) {
        if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) return;
        if (name != "MESH_TVERT") {
            skip(has_block);
            continue;
        }
        tokens->get_integer();
        VemoASEMapUVW uvw;
        uvw.u = tokens->get_float();
        uvw.v = tokens->get_float();
        uvw.w = tokens->get_float();
        map_uvws.push_back(uvw);
    }
}

void VemoASEConverter::scan_facevertex() {
    has_texture_faces = true;
    std::string_view name;
    bool has_block = false;
    for (;;) {
        if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) return;
        if (name != "MESH_TFACE") {
            skip(has_block);
            continue;
        }
        const int32_t face = tokens->get_integer();
        int32_t t[3];
        for (int32_t& i : t) i = tokens->get_integer();
        const int64_t p = polygon_of(face, polygon_base, shape->polygons.size());
        if (p < 0) continue;
        Vemo3DPolygon& polygon = shape->polygons[size_t(p)];
        for (size_t k = 0; k < 3 && k < polygon.vertices.size(); ++k) {
            Vemo3DPolygonVertex& v = polygon.vertices[k];
            if (t[k] >= 0 && size_t(t[k]) < map_uvws.size()) {
                v.u = map_uvws[size_t(t[k])].u;
                v.v = -map_uvws[size_t(t[k])].v;
            } else {
                v.u = v.v = 0.0f;
            }
        }
    }
}

void VemoASEConverter::scan_colorvertex() {
    std::string_view name;
    bool has_block = false;
    for (;;) {
        if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) return;
        if (name != "MESH_VERTCOL") {
            skip(has_block);
            continue;
        }
        tokens->get_integer();
        VemoFARGBColor c;
        c.red = tokens->get_float();
        c.green = tokens->get_float();
        c.blue = tokens->get_float();
        c.alpha = 1.0f;
        if (current_frame)
            current_frame->colors.push_back(c);
        else
            shape->colors.push_back(c);
    }
}

void VemoASEConverter::scan_colorface_list() {
    std::string_view name;
    bool has_block = false;
    for (;;) {
        if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) return;
        if (name != "MESH_CFACE") {
            skip(has_block);
            continue;
        }
        const int32_t face = tokens->get_integer();
        int32_t c[3];
        for (int32_t& i : c) i = tokens->get_integer();
        const int64_t p = polygon_of(face, polygon_base, shape->polygons.size());
        if (p < 0) continue;
        Vemo3DPolygon& polygon = shape->polygons[size_t(p)];
        for (size_t k = 0; k < 3 && k < polygon.vertices.size(); ++k)
            polygon.vertices[k].color = shifted(c[k], color_base);
    }
}

void VemoASEConverter::scan_normal_list() {
    if (!current_frame) mark_foreign_points();
    // The object's points as the file gave them, counted at its first block: the copies a block
    // adds for its normals are no vertices a later block may name.
    if (object_point_count < 0) {
        const size_t points = shape->points.size() - std::min(shape->points.size(), size_t(point_base));
        object_point_count = int32_t(std::min<size_t>(points, INT32_MAX));
    }
    const size_t n = size_t(object_point_count);
    normal_lines.clear();
    int64_t face = int64_t(shape->polygons.size());
    std::string_view name;
    bool has_block = false;
    try {
        for (;;) {
            if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) break;
            if (name == "MESH_FACENORMAL") {
                face = int64_t(tokens->get_integer()) + polygon_base;
            } else if (name == "MESH_VERTEXNORMAL") {
                const int32_t vertex = tokens->get_integer();
                const float x = tokens->get_float();
                const float y = tokens->get_float();
                const float z = tokens->get_float();
                if (vertex < 0 || size_t(vertex) >= n) continue;
                // Rows 0, 2 and 1 of the inverse node transform: the object's frame back to the
                // file's, with y and z swapped into the engine's axes.
                const auto& m = inv_node_tm.m;
                NormalLine line;
                line.vertex = vertex;
                line.face = face >= 0 && face <= INT32_MAX ? int32_t(face) : -1;
                line.x = m[0][0] * x + m[0][1] * y + m[0][2] * z;
                line.y = m[2][0] * x + m[2][1] * y + m[2][2] * z;
                line.z = m[1][0] * x + m[1][1] * y + m[1][2] * z;
                if (node_tm_scales) unit_length(line.x, line.y, line.z);
                normal_lines.push_back(line);
            } else {
                skip(has_block);
            }
        }
    } catch (...) {
        // The normals read so far still go in, so that points and normals stay in step.
        place_normals(n);
        throw;
    }
    place_normals(n);
}

void VemoASEConverter::place_normals(size_t n) {
    if (normal_lines.empty()) return;
    const NormalLine& final_line = normal_lines.back();
    const Vemo3DVector last(final_line.x, final_line.y, final_line.z, 0.0f);
    const bool share = (conv_flags & 2) && anim_conv_mode == 0;

    // The lines of each vertex together, in file order, vertex after vertex. An object may spread
    // its normals over many blocks, so a block costs in step with its own lines: a counting sort
    // over the object's vertices where the block names many of them, a sort of its lines where
    // it names few.
    const size_t line_count = normal_lines.size();
    std::vector<uint32_t> order(line_count);
    if (line_count * 4 >= n) {
        std::vector<uint32_t> next(n + 1, 0);
        for (const NormalLine& line : normal_lines) ++next[size_t(line.vertex) + 1];
        for (size_t k = 0; k < n; ++k) next[k + 1] += next[k];
        for (uint32_t i = 0; i < uint32_t(line_count); ++i) order[next[size_t(normal_lines[i].vertex)]++] = i;
    } else {
        for (uint32_t i = 0; i < uint32_t(line_count); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [this](uint32_t a, uint32_t b) { return normal_lines[a].vertex < normal_lines[b].vertex; });
    }

    // The distinct normals of one vertex (the lines order[from] to order[to - 1]), each with the
    // lines that use it; the records are reused from vertex to vertex so that their lists keep
    // their room. Equal normals are found through a table of the vertex's distinct normals sized
    // to its lines, so that a vertex of many lines costs time in step with them.
    size_t used = 0;
    std::vector<uint32_t> slots;  // index into vertex_normals plus one; 0 is free
    auto gather = [&](size_t from, size_t to) {
        used = 0;
        const size_t lines = to - from;
        size_t mask = 0;
        if (share) {
            size_t room = 16;
            while (room < lines * 2) room *= 2;
            slots.assign(room, 0);
            mask = room - 1;
        }
        for (size_t at = from; at < to; ++at) {
            const NormalLine& line = normal_lines[order[at]];
            size_t d = used;
            size_t slot = 0;
            // A normal with a NaN equals nothing, not even itself, and is never shared.
            const bool comparable = share && line.x == line.x && line.y == line.y && line.z == line.z;
            if (comparable) {
                slot = vrf_position_hash(line.x, line.y, line.z) & mask;
                for (; slots[slot]; slot = (slot + 1) & mask) {
                    const VemoASENormal& e = vertex_normals[slots[slot] - 1];
                    if (e.x == line.x && e.y == line.y && e.z == line.z) {
                        d = slots[slot] - 1;
                        break;
                    }
                }
            }
            if (d == used) {
                if (comparable) slots[slot] = uint32_t(used + 1);
                if (used == vertex_normals.size()) vertex_normals.emplace_back();
                VemoASENormal& normal = vertex_normals[used++];
                normal.lines.clear();
                normal.x = line.x;
                normal.y = line.y;
                normal.z = line.z;
                normal.w = 0.0f;
            }
            vertex_normals[d].lines.push_back(int32_t(order[at]));
        }
    };
    auto as_vector = [](const VemoASENormal& normal) { return Vemo3DVector(normal.x, normal.y, normal.z, 0.0f); };
    // Calls place(k, from, to) for each vertex k the block names, in vertex order.
    auto for_each_vertex = [&](auto&& place) {
        for (size_t from = 0; from < line_count;) {
            const int32_t vertex = normal_lines[order[from]].vertex;
            size_t to = from + 1;
            while (to < line_count && normal_lines[order[to]].vertex == vertex) ++to;
            if (!place(size_t(vertex), from, to)) return;
            from = to;
        }
    };
    // A list about to take count more entries grows by at least half its room, so that many
    // small blocks copy it a bounded number of times.
    auto make_room = [](auto& list, size_t count) {
        const size_t need = list.size() + count;
        if (need > list.capacity()) list.reserve(std::max(need, list.capacity() + list.capacity() / 2));
    };

    const size_t base = size_t(point_base);
    if (current_frame) {
        // Numbered from the object's first point: normal k of the frame is the one the shape
        // holds at base + k while its object is read. The first normal of each vertex stands at
        // its point, as in the shape; every line's normal stands where the shape put the copy of
        // its point made for the same face, so that the frame follows the shape however the
        // object's blocks grouped their lines. The copies follow the object's points, so the
        // frame reaches as far as the last copy it gives a normal for and no further; a place
        // the frame gives nothing for keeps the shape's normal.
        // The frame holds normals as far as its sample names vertices, so that a sample of few
        // lines costs as few: a vertex after the last one named keeps the shape's normal.
        std::vector<Vemo3DVector>& normals = current_frame->normals;
        size_t reach = 0;
        for (const NormalLine& line : normal_lines) reach = std::max(reach, size_t(line.vertex) + 1);
        if (normals.size() < std::min(reach, n)) normals.resize(std::min(reach, n), last);
        const std::vector<Vemo3DVector>& shape_normals = shape->normals;
        for_each_vertex([&](size_t k, size_t from, size_t to) {
            const NormalLine& first = normal_lines[order[from]];
            normals[k] = Vemo3DVector(first.x, first.y, first.z, 0.0f);
            for (size_t at = from; at < to; ++at) {
                const NormalLine& line = normal_lines[order[at]];
                const auto copy = copy_at_corner.find(corner_key(line.face, base + k));
                if (copy == copy_at_corner.end() || copy->second < base) continue;
                const size_t j = size_t(copy->second) - base;
                if (normals.size() <= j) {
                    make_room(normals, j + 1 - normals.size());
                    while (normals.size() <= j) {
                        const size_t i = base + normals.size();
                        normals.push_back(i < shape_normals.size() ? shape_normals[i] : last);
                    }
                }
                normals[j] = Vemo3DVector(line.x, line.y, line.z, 0.0f);
            }
            return true;
        });
        return;
    }
    std::vector<Vemo3DPoint>& points = shape->points;
    std::vector<Vemo3DVector>& normals = shape->normals;
    std::vector<Vemo3DPolygon>& polygons = shape->polygons;
    if (normals.size() < base + n) normals.resize(base + n, last);
    // Copies get the same index in both lists.
    if (normals.size() < points.size()) normals.resize(points.size(), last);
    make_room(points, line_count);
    make_room(normals, line_count);
    // Each line's copy of its point, made vertex by vertex; the faces take them afterwards in
    // file order, which walks the polygons front to back.
    std::vector<int32_t> copy_of_line(line_count, -1);
    for_each_vertex([&](size_t k, size_t from, size_t to) {
        const size_t i = base + k;
        if (i >= points.size()) return false;
        gather(from, to);
        normals[i] = as_vector(vertex_normals[0]);
        if (point_has_normal.size() <= i) point_has_normal.resize(i + 1);
        point_has_normal[i] = true;
        for (size_t d = 0; d < used; ++d) {
            const size_t j = points.size();
            if (j > size_t(INT32_MAX)) break;
            points.push_back(points[i]);
            normals.resize(j);
            normals.push_back(as_vector(vertex_normals[d]));
            dup_vertices.push_back({int32_t(i), int32_t(j)});
            for (const int32_t line : vertex_normals[d].lines) copy_of_line[size_t(line)] = int32_t(j);
        }
        return true;
    });
    for (size_t l = 0; l < line_count; ++l) {
        const int32_t f = normal_lines[l].face, j = copy_of_line[l];
        if (j < 0 || f < 0 || size_t(f) >= polygons.size()) continue;
        const VemoULong i = VemoULong(base) + VemoULong(normal_lines[l].vertex);
        for (Vemo3DPolygonVertex& v : polygons[size_t(f)].vertices)
            if (v.point == i) v.point = v.normal = VemoULong(j);
        // The copy of each corner, for the frames of an animation to come.
        if (anim_conv_mode != 0) copy_at_corner[corner_key(f, i)] = VemoULong(j);
    }
}
