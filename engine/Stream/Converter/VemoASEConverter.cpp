#include "Stream/Converter/VemoASEConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/Formatted/VemoFSChunk.h"

VemoASEConverter::VemoASEConverter(VemoStreamOperators* s, Vemo3DShape* target) : Vemo3DShapeConverter(s, target) {}

VemoASEConverter::~VemoASEConverter() {
    // After a failed import the materials go back untouched; post_process did it otherwise.
    unlock_materials(false);
}

void VemoASEConverter::convert() {
    VemoDBLockGuard<> target_hold = VemoDBLockGuard<>::hold(shape);
    VemoULong length = 0;
    // A model in memory is scanned where it lies rather than copied first (a copy of a large
    // file costs a pass over twice its bytes, all of them out of the cache); the stream ends
    // behind it at once, as after a read. A memory stream lends no bytes while a window of its
    // own stands in front of them: it is read through.
    std::unique_ptr<char[]> copy;
    const char* text = nullptr;
    struct Lent {
        VemoStreamOperators* s = nullptr;
        ~Lent() {
            if (s) s->unlock_bytes_in_place();
        }
    } lent;
    const VemoLong start = stream->getposition();
    if (const uint8_t* bytes = stream->lock_bytes_in_place(length)) {
        lent.s = stream;
        text = reinterpret_cast<const char*>(bytes);
        stream->setposition(start + VemoLong(length), 0);
    } else {
        copy = read_remaining_text(length);
        text = copy.get();
    }
    if (ase_utf16(std::string_view(text, std::min<VemoULong>(length, 42))))
        VEMO_RAISE_MSG(vrx_Err_BadFormat, "Bad ASE format: the text is UTF-16; ASE files are read as ASCII text");
    tokens = std::make_unique<VemoASETokenizer>(text, text + length);
    scan_ase();
    tokens.reset();
}

void VemoASEConverter::post_process() {
    // Only the vertex-colour mode changes materials after the last shape.
    merge_plan_still_holds = !unlock_materials(all_vertex_colors);
    Vemo3DShapeConverter::post_process();
}

// ---- scene ----

void VemoASEConverter::scan_ase() {
    point_base = 0;
    polygon_base = 0;
    color_base = 0;
    Vemo3DShape* const starting_shape = shape;
    std::optional<VemoASETokenizer::Refusal> refused;
    try {
        std::string_view name;
        bool has_block = false;
        for (;;) {
            const VemoASETokenizer::Code code = tokens->get_next_code_or_end(name, has_block);
            if (code == VemoASETokenizer::end_of_text) break;
            if (code == VemoASETokenizer::end_of_block) continue;
            if (name == "GEOMOBJECT") {
                scan_geomobject();
            } else if (name == "GROUP") {
                scan_group();
            } else if (name == "MATERIAL_LIST" && shape->database && mat_conv_mode != 0) {
                scan_material_list();
            } else {
                skip(has_block);
            }
        }
    } catch (const VemoASETokenizer::Refusal& e) {
        refused = e;
    } catch (...) {
        // The end of the text, met inside a block, ends the import as it does outside them; any
        // other error met while scanning ends it the same way, with what was read kept.
    }
    // The last shape is finished whatever ended the scan; its errors reach the caller.
    struct Restore {
        VemoASEConverter& self;
        Vemo3DShape* start;
        ~Restore() {
            self.shape = start;
            self.current_shape_lock.reset();
        }
    } restore{*this, starting_shape};
    finalize_shape();
    if (bad_index_polygons)
        add_warning(std::to_string(bad_index_polygons) + " polygons with a corner index outside their object were skipped");
    if (bad_color_indices)
        add_warning(std::to_string(bad_color_indices) + " colour indices outside their object were dropped");
    // A refused text still leaves sound shapes behind, but the import reports the refusal.
    if (refused) throw *refused;
}

void VemoASEConverter::scan_group() {
    if (group_depth >= VemoTextCursor::max_depth) VEMO_RAISE(vrx_Err_BadFormat);
    ++group_depth;
    const std::string group_name = tokens->get_string();
    if (obj_conv_mode == 2 && group_depth == 1) {
        if (first_object)
            first_object = false;  // the group stays in the target shape, which keeps its name
        else
            start_new_shape(group_name, true);
    }
    std::string_view name;
    bool has_block = false;
    for (;;) {
        if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) {
            --group_depth;
            return;
        }
        if (name == "GROUP")
            scan_group();
        else if (name == "GEOMOBJECT")
            scan_geomobject();
        else
            skip(has_block);
    }
}

void VemoASEConverter::scan_geomobject() {
    if (obj_conv_mode != 0 && !(obj_conv_mode == 2 && group_depth != 0)) {
        if (first_object)
            first_object = false;
        else
            start_new_shape(std::string(), true);  // named by the object's NODE_NAME
    }
    mat_poly_ids.clear();
    object_point_count = -1;
    marked_polygons = 0;
    std::string_view name;
    bool has_block = false;
    for (;;) {
        if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) break;
        if (name == "NODE_NAME") {
            const std::string node_name = tokens->get_string();
            if (!shape->chunk || shape->chunk->name.empty()) shape->set_chunk_name(node_name);
        } else if (name == "NODE_TM") {
            scan_transform();
        } else if (name == "MESH") {
            scan_mesh();
        } else if (name == "MESH_ANIMATION" && anim_conv_mode != 0 && shape->database) {
            scan_animation(has_block);
        } else if (name == "MATERIAL_REF") {
            pending_material_refs.push_back(tokens->get_integer());
        } else {
            skip(has_block);
        }
    }
    apply_material_refs();
    check_object_indices();
    // An object without colours of its own in a shape that holds another's: its corners name
    // colour 0, which is the other object's; only material colours keep it as it was made.
    if (shape->polygons.size() > size_t(std::max(polygon_base, 0)) && shape->colors.size() <= size_t(std::max(color_base, 0)))
        all_vertex_colors = false;
    // The object's frames, the last ones read, cover its points and colours, which end here.
    for (auto f = shape_frames.rbegin(); f != shape_frames.rend() && f->end_point == SIZE_MAX; ++f) {
        f->end_point = shape->points.size();
        f->end_color = shape->colors.size();
    }
    point_base = int32_t(std::min<size_t>(shape->points.size(), INT32_MAX));
    polygon_base = int32_t(std::min<size_t>(shape->polygons.size(), INT32_MAX));
    color_base = int32_t(std::min<size_t>(shape->colors.size(), INT32_MAX));
    map_uvws.clear();
}

void VemoASEConverter::scan_transform() {
    node_tm = VemoMatrix_4x4::identity();
    node_tm.hint = vrx_Matrix_General;
    std::string_view name;
    bool has_block = false;
    for (;;) {
        if (tokens->get_next_code(name, has_block) == VemoASETokenizer::end_of_block) break;
        int row = -1;
        if (name == "TM_ROW0")
            row = 0;
        else if (name == "TM_ROW1")
            row = 1;
        else if (name == "TM_ROW2")
            row = 2;
        else if (name == "TM_ROW3")
            row = 3;
        if (row < 0) {
            skip(has_block);
            continue;
        }
        for (int column = 0; column < 3; ++column) node_tm.m[row][column] = tokens->get_float();
    }
    // A transform without an inverse leaves the file's normals as they stand.
    if (!node_tm.invert(inv_node_tm)) inv_node_tm = VemoMatrix_4x4::identity();
    // A transform that scales (a model in other units) would scale the file's normals by its
    // inverse: they are then brought to unit length, as the renderers light with them as they
    // stand. A turn, as files round it, keeps them as they are.
    node_tm_scales = false;
    for (int row = 0; row < 3; ++row) {
        const auto& m = inv_node_tm.m[row];
        const double length = std::sqrt(double(m[0]) * m[0] + double(m[1]) * m[1] + double(m[2]) * m[2]);
        if (!(std::fabs(length - 1) <= 1e-3)) node_tm_scales = true;
    }
}

// ---- finishing a shape ----

void VemoASEConverter::finalize_shape() {
    // The references of an object the end of the text cut short.
    apply_material_refs();
    // The frames read for the shape name its normals as the file gave them.
    std::vector<Vemo3DPolygon> before;
    if (!shape_frames.empty()) before = shape->polygons;
    sanitize_shape();
    reject_bad_faces();
    if (!shape_frames.empty()) note_normal_sources(before);
    before.clear();
    prepare_maps();
    // The vertex normals are the file's, or those the sanitiser made for corners without one;
    // merging equal normals (conv_flags bit 0) only folds equal entries together afterwards.
    uint16_t flags = has_texture_faces ? 0x73 : 0x77;
    flags &= uint16_t(~Vemo3DShape::prepare_normals);
    shape->prepare(flags);
    merge_duplicated_vertices();
    fit_frames_to_shape();
    shape->delete_unused_vertices();
    if ((conv_flags & 1) && anim_conv_mode == 0) shape->merge_normals(false);
    point_base = 0;
    polygon_base = 0;
    color_base = 0;
    has_texture_faces = false;
    mat_poly_ids.clear();
    map_uvws.clear();
    dup_vertices.clear();
    copy_at_corner.clear();
    point_has_normal.clear();
    if (shape->colors.empty()) all_vertex_colors = false;
    shape->modified = true;
    Vemo3DShapeConverter::finalize_shape();
}

void VemoASEConverter::mark_foreign_points() {
    // Left for the end of the shape, an index past this object's points would name a point of
    // the object read after it into the same shape; the sanitiser drops a face marked here.
    const VemoULong points = VemoULong(shape->points.size());
    const size_t first =
        std::min(shape->polygons.size(), std::max(size_t(std::max(polygon_base, 0)), marked_polygons));
    for (auto p = shape->polygons.begin() + std::ptrdiff_t(first); p != shape->polygons.end(); ++p)
        for (Vemo3DPolygonVertex& v : p->vertices)
            if (v.point >= points) v.point = v.normal = std::numeric_limits<VemoULong>::max();
    marked_polygons = shape->polygons.size();
}

void VemoASEConverter::check_object_indices() {
    // One pass marks as mark_foreign_points() does and counts what is marked.
    const VemoULong points = VemoULong(shape->points.size());
    const size_t first = std::min(shape->polygons.size(), size_t(std::max(polygon_base, 0)));
    for (auto p = shape->polygons.begin() + std::ptrdiff_t(first); p != shape->polygons.end(); ++p) {
        bool outside = false;
        for (Vemo3DPolygonVertex& v : p->vertices) {
            if (v.point >= points) v.point = v.normal = std::numeric_limits<VemoULong>::max();
            outside |= v.point == std::numeric_limits<VemoULong>::max();
        }
        if (outside) ++bad_index_polygons;
        // A corner that no normal line named takes the first normal its point was given, when
        // the file gave it one; otherwise the sanitiser computes one from its faces.
        for (Vemo3DPolygonVertex& v : p->vertices)
            if (v.normal == no_normal && v.point < point_has_normal.size() && point_has_normal[v.point])
                v.normal = v.point;
    }
    drop_colors_outside_object(first);
}

void VemoASEConverter::reject_bad_faces() {
    std::vector<Vemo3DPolygon>& polygons = shape->polygons;
    auto bad = [](const Vemo3DPolygon& p) {
        if (p.vertices.size() < 3) return true;
        const VemoULong a = p.vertices[0].point, b = p.vertices[1].point, c = p.vertices[2].point;
        return a == b || b == c || a == c;
    };
    polygons.erase(std::remove_if(polygons.begin(), polygons.end(), bad), polygons.end());
}

void VemoASEConverter::merge_duplicated_vertices() {
    if (dup_vertices.empty()) return;
    // Each copy points at its original; one pass over the corners folds them back.
    std::vector<int32_t> original(shape->points.size(), -1);
    for (const VemoASETempDuplicatedVertex& d : dup_vertices)
        if (d.copy >= 0 && size_t(d.copy) < original.size()) original[size_t(d.copy)] = d.original;
    for (Vemo3DPolygon& p : shape->polygons)
        for (Vemo3DPolygonVertex& v : p.vertices)
            if (v.point < original.size() && original[v.point] >= 0) v.point = VemoULong(original[v.point]);
}
