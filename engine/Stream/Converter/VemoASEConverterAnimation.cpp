// The MESH_ANIMATION blocks of the ASE importer: each sampled MESH becomes one frame of a morph
// animation definition named after the current shape.
#include <algorithm>
#include <vector>

#include "Graphics/3D/Vemo3DShape.h"
#include "Stream/Converter/VemoASEConverter.h"
#include "Stream/Formatted/VemoFSChunk.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/Anim/Vemo3DMorphAnimFrame.h"

bool VemoASEConverter::take_morph_definition() {
    VemoDataBase* const db = shape_database();
    if (!db || anim_conv_mode < 1 || anim_conv_mode > 3) return false;
    const VemoULong type = Vemo3DMorphAnimDef::chunk_type_id;
    const std::string name = shape->chunk ? shape->chunk->name : std::string();
    VemoDBLockGuard<Vemo3DMorphAnimDef> def;
    // A definition of that name this import made (for an earlier object of the same name) is no
    // earlier import's to replace: the object gets a definition of its own beside it.
    const auto made_here = [&]() {
        VemoFSChunkTypeNode* node = db->get_chunk_type_node(type);
        VemoFSChunk* chunk = node ? db->get_chunk(node, name) : nullptr;
        return chunk && std::any_of(related_morphdefs.begin(), related_morphdefs.end(),
                                    [id = chunk->id](const auto& made) { return made.first == id; });
    };
    if (anim_conv_mode == 1 && db->object_exists(type, name) && made_here()) {
        def = get_object<Vemo3DMorphAnimDef>(type, unique_object_name(type, name, ".", 1));
        def->setnsequences(1);
        anim_sequence = 0;
    } else if (anim_conv_mode == 1) {
        if (db->object_exists(type, name)) {
            VemoFSChunkTypeNode* node = db->get_chunk_type_node(type);
            if (VemoFSChunk* chunk = node ? db->get_chunk(node, name) : nullptr) db->delete_object(type, chunk->id);
            // The database keeps a definition that is locked: a player holds it and its frames.
            // Emptying it would free the frames under the player, so the import is refused.
            if (db->object_exists(type, name))
                throw VemoASETokenizer::Refusal(vrx_Err_CantReplaceLockedObject,
                                                "the morph animation \"" + name +
                                                    "\" is in use by an animation and cannot be replaced");
        }
        def = get_object<Vemo3DMorphAnimDef>(type, name);
        def->setnsequences(0);
        def->setnsequences(1);
        anim_sequence = 0;
    } else if (anim_conv_mode == 2) {
        def = get_object<Vemo3DMorphAnimDef>(type, unique_object_name(type, name, ".", 1));
        def->setnsequences(1);
        anim_sequence = 0;
    } else {
        def = get_object<Vemo3DMorphAnimDef>(type, name);
        anim_sequence = VemoLong(def->sequences.size());
        def->setnsequences(VemoULong(def->sequences.size() + 1));
    }
    set_held_object(def.release());
    return true;
}

void VemoASEConverter::scan_animation(bool has_block) {
    auto* def = dynamic_cast<Vemo3DMorphAnimDef*>(get_held_object());
    if (!def && take_morph_definition()) def = dynamic_cast<Vemo3DMorphAnimDef*>(get_held_object());
    if (!def) {
        skip(has_block);
        return;
    }
    def->modified = true;
    related_morphdefs.emplace_back(chunk_id_of(def), chunk_id_of(shape));
    time_value = 0;
    Vemo3DMorphAnimFrame* previous = nullptr;
    float previous_time = 0.0f;
    float previous_fps = 0.0f;

    struct FrameScope {
        Vemo3DMorphAnimFrame*& current;
        ~FrameScope() { current = nullptr; }
    };
    std::string_view name;
    bool block = false;
    for (;;) {
        if (tokens->get_next_code(name, block) == VemoASETokenizer::end_of_block) return;
        if (name != "MESH") {
            skip(block);
            continue;
        }
        auto* frame = static_cast<Vemo3DMorphAnimFrame*>(def->create_frame(anim_sequence));
        shape_frames.push_back({frame, size_t(std::max(point_base, 0)), size_t(std::max(color_base, 0))});
        {
            FrameScope scope{current_frame};
            current_frame = frame;
            scan_mesh();
        }
        if (!previous) {
            // The first frame plays from time 0 whatever its own time says.
            frame->setframespeed_tb(0.0f);
        } else {
            const float t = float(time_value) / 4800.0f * 1000.0f;
            // A time not after the previous one gives no duration: the previous frame keeps its
            // provisional speed, and the time stays.
            if (t > previous_time) {
                previous_fps = 1000.0f / (t - previous_time);
                previous->setframespeed_tb(previous_fps);
                previous_time = t;
            }
            frame->setframespeed_tb(previous_fps);
        }
        previous = frame;
    }
}

void VemoASEConverter::fit_frames_to_shape() {
    if (shape_frames.empty()) return;
    const std::vector<Vemo3DPoint>& points = shape->points;
    const std::vector<Vemo3DVector>& shape_normals = shape->normals;
    // The points the shape keeps: those a polygon uses, as delete_unused_vertices decides.
    std::vector<bool> used(points.size(), false);
    size_t kept = 0;
    for (const Vemo3DPolygon& p : shape->polygons)
        for (const Vemo3DPolygonVertex& v : p.vertices)
            if (v.point < used.size() && !used[v.point]) {
                used[v.point] = true;
                ++kept;
            }
    for (const ShapeFrame& f : shape_frames) {
        // A vertex per point kept: the frame's own for a point of its object, the point itself,
        // standing still, for a point of another object in the shape. A frame vertex beyond its
        // object's points stands for none.
        const std::vector<Vemo3DPoint>& own = f.frame->vertices;
        std::vector<Vemo3DPoint> vertices;
        vertices.reserve(kept);
        for (size_t p = 0; p < points.size(); ++p) {
            if (!used[p]) continue;
            const bool in_object = p >= f.first_point && p - f.first_point < own.size();
            vertices.push_back(in_object ? own[p - f.first_point] : points[p]);
        }
        f.frame->vertices = std::move(vertices);
        // The frame's normals stand where the shape's stand, in the shape's final numbering: a
        // normal the frame's object gave is the frame's own; those of the objects read before its
        // own (which the frame only padded), after it, and made from faces are the shape's.
        std::vector<Vemo3DVector>& normals = f.frame->normals;
        if (!normals.empty()) {
            std::vector<Vemo3DVector> fitted(shape_normals);
            for (size_t k = 0; k < fitted.size() && k < normal_sources.size(); ++k) {
                const VemoULong was = normal_sources[k];
                if (was >= f.first_point && was < normals.size()) fitted[k] = normals[was];
            }
            normals = std::move(fitted);
        }
        // Its colours likewise: its object's own where the shape holds that object's, the
        // shape's elsewhere.
        std::vector<VemoFARGBColor>& colors = f.frame->colors;
        if (!colors.empty()) {
            std::vector<VemoFARGBColor> fitted(shape->colors);
            for (size_t i = 0; i < colors.size() && f.first_color + i < fitted.size(); ++i)
                fitted[f.first_color + i] = colors[i];
            colors = std::move(fitted);
        }
    }
    shape_frames.clear();
    normal_sources.clear();
}

void VemoASEConverter::note_normal_sources(const std::vector<Vemo3DPolygon>& before) {
    normal_sources.assign(shape->normals.size(), no_normal);
    // The kept polygons are matched in order by their points, which the sanitiser leaves as they
    // were; polygons of equal points are kept or dropped alike, so the first match is the one.
    const auto same_points = [](const Vemo3DPolygon& a, const Vemo3DPolygon& b) {
        if (a.vertices.size() != b.vertices.size()) return false;
        for (size_t k = 0; k < a.vertices.size(); ++k)
            if (a.vertices[k].point != b.vertices[k].point) return false;
        return true;
    };
    size_t at = 0;
    for (const Vemo3DPolygon& p : shape->polygons) {
        while (at < before.size() && !same_points(before[at], p)) ++at;
        if (at == before.size()) break;
        for (size_t k = 0; k < p.vertices.size(); ++k) {
            const VemoULong now = p.vertices[k].normal;
            if (now < normal_sources.size() && normal_sources[now] == no_normal)
                normal_sources[now] = before[at].vertices[k].normal;
        }
        ++at;
    }
}
