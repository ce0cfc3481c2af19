// The MESH blocks of the ASE importer: points, faces, texture coordinates, vertex colours and the
// file's vertex normals, into the current shape or into the morph frame being read.
#include <algorithm>
#include <limits>

#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/Converter/VemoASEConverter.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"

namespace {

// An object's index shifted to its place in the shape. One that cannot be an index there
// becomes one past every list, for the shape's sanitiser to drop.
VemoULong shifted(int32_t index, int32_t base) {
    const int64_t i = int64_t(index) + base;
    if (i < 0 || i > int64_t(std::numeric_limits<VemoULong>::max())) return std::numeric_limits<VemoULong>::max();
    return VemoULong(i);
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
    } catch (...) {
        // Whatever ends a mesh early ends only the mesh: the object's scan goes on from here
        // and meets the end of the text again if that was the cause.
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
                v.point = v.normal = shifted(corner[k], point_base);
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
    size_t n = 0;
    if (current_frame) {
        n = size_t(std::max(object_point_count, 0));
    } else {
        n = shape->points.size() - std::min(shape->points.size(), size_t(point_base));
        object_point_count = int32_t(std::min<size_t>(n, INT32_MAX));
        n = size_t(object_point_count);
    }
    std::vector<VemoASENormalPerVertex> table(n);
    const bool share = (conv_flags & 2) && anim_conv_mode == 0;
    int64_t face = int64_t(shape->polygons.size());
    bool any = false;
    Vemo3DVector last;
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
                // Rows 0, 2 and 1 of the inverse node transform: the object's frame back to the
                // file's, with y and z swapped into the engine's axes.
                const auto& m = inv_node_tm.m;
                VemoASENormal normal;
                normal.x = m[0][0] * x + m[0][1] * y + m[0][2] * z;
                normal.y = m[2][0] * x + m[2][1] * y + m[2][2] * z;
                normal.z = m[1][0] * x + m[1][1] * y + m[1][2] * z;
                if (vertex < 0 || size_t(vertex) >= n) continue;
                any = true;
                last = Vemo3DVector(normal.x, normal.y, normal.z, 0.0f);
                const int32_t face32 = face >= INT32_MIN && face <= INT32_MAX ? int32_t(face) : -1;
                std::vector<VemoASENormal>& at = table[size_t(vertex)].normals;
                if (share) {
                    auto same = std::find_if(at.begin(), at.end(), [&](const VemoASENormal& o) {
                        return o.x == normal.x && o.y == normal.y && o.z == normal.z;
                    });
                    if (same != at.end()) {
                        same->faces.push_back(face32);
                        continue;
                    }
                }
                normal.faces.push_back(face32);
                at.push_back(std::move(normal));
            } else {
                skip(has_block);
            }
        }
    } catch (...) {
        // The normals read so far still go in, so that points and normals stay in step.
        if (any) place_normals(table, last);
        throw;
    }
    if (any) place_normals(table, last);
}

void VemoASEConverter::place_normals(const std::vector<VemoASENormalPerVertex>& table, const Vemo3DVector& last) {
    const size_t base = size_t(point_base);
    auto as_vector = [](const VemoASENormal& n) { return Vemo3DVector(n.x, n.y, n.z, 0.0f); };
    if (current_frame) {
        std::vector<Vemo3DVector>& normals = current_frame->normals;
        if (normals.size() < base + table.size()) normals.resize(base + table.size(), last);
        for (size_t k = 0; k < table.size(); ++k) {
            const std::vector<VemoASENormal>& at = table[k].normals;
            if (at.empty()) continue;
            normals[base + k] = as_vector(at.front());
            for (const VemoASENormal& n : at) normals.push_back(as_vector(n));
        }
        return;
    }
    std::vector<Vemo3DPoint>& points = shape->points;
    std::vector<Vemo3DVector>& normals = shape->normals;
    std::vector<Vemo3DPolygon>& polygons = shape->polygons;
    if (normals.size() < base + table.size()) normals.resize(base + table.size(), last);
    // Copies get the same index in both lists.
    if (normals.size() < points.size()) normals.resize(points.size(), last);
    for (size_t k = 0; k < table.size(); ++k) {
        const std::vector<VemoASENormal>& at = table[k].normals;
        if (at.empty()) continue;
        const size_t i = base + k;
        if (i >= points.size()) break;
        normals[i] = as_vector(at.front());
        for (const VemoASENormal& n : at) {
            const size_t j = points.size();
            if (j > size_t(INT32_MAX)) return;
            points.push_back(points[i]);
            normals.resize(j);
            normals.push_back(as_vector(n));
            dup_vertices.push_back({int32_t(i), int32_t(j)});
            for (const int32_t f : n.faces) {
                if (f < 0 || size_t(f) >= polygons.size()) continue;
                for (Vemo3DPolygonVertex& v : polygons[size_t(f)].vertices)
                    if (v.point == VemoULong(i)) v.point = v.normal = VemoULong(j);
            }
        }
    }
}
