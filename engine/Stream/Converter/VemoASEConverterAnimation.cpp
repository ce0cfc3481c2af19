// The MESH_ANIMATION blocks of the ASE importer: each sampled MESH becomes one frame of a morph
// animation definition named after the current shape.
#include <algorithm>
#include <cstdint>
#include <utility>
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

namespace {
// A part that covers the whole of its list is the whole list, as a frame of a shape of one object
// has always been.
Vemo3DMorphAnimFrame::Part part_of(size_t first, size_t size, size_t total) {
    if (first == 0 && size == total) return {};
    return {VemoLong(first), VemoLong(total)};
}
}  // namespace

void VemoASEConverter::fit_frames_to_shape() {
    if (shape_frames.empty()) return;
    const std::vector<Vemo3DPoint>& points = shape->points;
    const std::vector<Vemo3DVector>& shape_normals = shape->normals;
    const std::vector<VemoFARGBColor>& shape_colors = shape->colors;
    // The points the shape keeps (those a polygon uses, as delete_unused_vertices decides), and
    // for each point the number kept before it: the index it, or the next one kept, will have.
    std::vector<bool> used(points.size(), false);
    for (const Vemo3DPolygon& p : shape->polygons)
        for (const Vemo3DPolygonVertex& v : p.vertices)
            if (v.point < used.size()) used[v.point] = true;
    std::vector<size_t> kept_before(points.size() + 1, 0);
    for (size_t p = 0; p < points.size(); ++p) kept_before[p + 1] = kept_before[p] + (used[p] ? 1 : 0);
    const size_t kept = kept_before[points.size()];
    // The shape's normals by the index they were read at, so that a frame finds those of its own
    // object without a walk over all of them.
    std::vector<std::pair<VemoULong, size_t>> by_source;
    for (size_t k = 0; k < shape_normals.size() && k < normal_sources.size(); ++k)
        if (normal_sources[k] != no_normal) by_source.emplace_back(normal_sources[k], k);
    std::sort(by_source.begin(), by_source.end());
    std::vector<size_t> own_normals;  // the shape's normals of a frame's object
    for (const ShapeFrame& f : shape_frames) {
        // Each list holds the part of the shape's list that the frame's object covers, so that a
        // frame costs in step with its own object, however many others share the shape.
        const size_t end = std::min(f.end_point, points.size());
        const size_t first = std::min(f.first_point, end);
        // A vertex per point of the object kept, as far as the frame's sample gave vertices: the
        // points after those stand still, as the shape's own, so that a sample of few vertices
        // costs as few. A frame vertex beyond its object's points stands for none.
        const std::vector<Vemo3DPoint>& own = f.frame->vertices;
        const size_t own_end = std::min(end, first + own.size());
        std::vector<Vemo3DPoint> vertices;
        vertices.reserve(kept_before[own_end] - kept_before[first]);
        for (size_t p = first; p < own_end; ++p)
            if (used[p]) vertices.push_back(own[p - first]);
        const size_t first_kept = kept_before[first];
        f.frame->vertex_part = part_of(first_kept, vertices.size(), kept);
        f.frame->vertices = std::move(vertices);
        // The frame's normals stand where the shape's stand, in the shape's final numbering: a
        // normal the frame's object gave is the frame's own (its vertex k read at the object's
        // point k); the shape's between them (made from faces) stay the shape's.
        // An object alone in its shape keeps the whole lists when its sample gave a normal for
        // each of its points, as such frames have always been stored; the shape may hold
        // normals that no polygon names. A sample of fewer keeps only the part they make.
        const bool alone = first == 0 && end == points.size() && f.first_color == 0 && f.end_color >= shape_colors.size();
        std::vector<Vemo3DVector>& normals = f.frame->normals;
        if (!normals.empty() && alone && normals.size() >= end - first) {
            std::vector<Vemo3DVector> fitted(shape_normals);
            for (auto at = by_source.begin(); at != by_source.end() && at->first < end; ++at)
                if (at->first < normals.size()) fitted[at->second] = normals[at->first];
            normals = std::move(fitted);
        } else if (!normals.empty()) {
            own_normals.clear();
            auto at = std::lower_bound(by_source.begin(), by_source.end(), std::pair<VemoULong, size_t>(VemoULong(first), 0));
            for (; at != by_source.end() && at->first < end; ++at)
                if (at->first - first < normals.size()) own_normals.push_back(at->second);
            std::vector<Vemo3DVector> fitted;
            size_t from = 0;
            if (!own_normals.empty()) {
                const auto [low, high] = std::minmax_element(own_normals.begin(), own_normals.end());
                from = *low;
                fitted.assign(shape_normals.begin() + std::ptrdiff_t(*low), shape_normals.begin() + std::ptrdiff_t(*high) + 1);
                for (size_t k : own_normals) fitted[k - from] = normals[normal_sources[k] - first];
            }
            f.frame->normal_part = part_of(from, fitted.size(), shape_normals.size());
            normals = std::move(fitted);
        }
        // Its colours likewise: its object's own where the shape holds that object's.
        std::vector<VemoFARGBColor>& colors = f.frame->colors;
        if (!colors.empty()) {
            const size_t color_end = std::min(f.end_color, shape_colors.size());
            const size_t color_first = std::min(f.first_color, color_end);
            std::vector<VemoFARGBColor> fitted(shape_colors.begin() + std::ptrdiff_t(color_first),
                                               shape_colors.begin() + std::ptrdiff_t(color_end));
            for (size_t i = 0; i < colors.size() && i < fitted.size(); ++i) fitted[i] = colors[i];
            f.frame->color_part = part_of(color_first, fitted.size(), shape_colors.size());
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
