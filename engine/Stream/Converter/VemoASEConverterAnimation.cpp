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
    if (anim_conv_mode == 1) {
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
        shape_frames.push_back({frame, size_t(std::max(point_base, 0))});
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
        // The frame's normals stand where the shape's stand: those of the objects read before
        // its own (which the frame only padded) and after it are the shape's.
        std::vector<Vemo3DVector>& normals = f.frame->normals;
        if (normals.empty()) continue;
        for (size_t i = 0; i < std::min({f.first_point, normals.size(), shape_normals.size()}); ++i)
            normals[i] = shape_normals[i];
        for (size_t i = normals.size(); i < shape_normals.size(); ++i) normals.push_back(shape_normals[i]);
    }
    shape_frames.clear();
}
