#include "Graphics/Renderers/VemoGL3DShape.h"

#include <GL/gl.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DPolygon.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Renderers/VemoGLRenderPort.h"
#include "Graphics/Renderers/VemoGLRenderTarget.h"
#include "Graphics/Renderers/VemoGLShapeIndexCheck.h"

namespace {

// The target's context made current and its bracket open for a scope.
class TargetContext {
public:
    explicit TargetContext(VemoGLRenderTarget* target) : target_(target) {
        target_->set_context();
        target_->enter_context();
    }
    ~TargetContext() { target_->exit_context(); }
    TargetContext(const TargetContext&) = delete;
    TargetContext& operator=(const TargetContext&) = delete;

private:
    VemoGLRenderTarget* target_;
};

}  // namespace

VemoGL3DShape::VemoGL3DShape(VemoGLRenderTarget* owner, Vemo3DShape* master_shape)
    : VemoEngineImpSlave(owner, master_shape), target(owner), shape(master_shape) {}

VemoGL3DShape::~VemoGL3DShape() {
    try {
        purge();
    } catch (...) {
        // Without the target's context the lists cannot be deleted in it, and deleting them in
        // another context would delete that context's lists of the same names.
    }
}

void VemoGL3DShape::master_modified() {
    rebuild = true;
}

VemoLong VemoGL3DShape::get_approximate_size() {
    int64_t vertices = 0;
    for (const auto* list : {&runs_pass0, &runs_pass1})
        for (const VemoGLVBuffer& run : *list) vertices += run.vertex_count;
    const int64_t bytes = int64_t(sizeof(VemoGL3DShape)) + vertices * int64_t(sizeof(float) * 12);
    return VemoLong(std::min<int64_t>(bytes, std::numeric_limits<VemoLong>::max()));
}

void VemoGL3DShape::purge() {
    struct Forget {
        VemoGL3DShape* cache;
        ~Forget() {
            cache->runs_pass0.clear();
            cache->runs_pass1.clear();
            cache->rebuild = true;
        }
    } forget{this};
    if (runs_pass0.empty() && runs_pass1.empty()) return;
    TargetContext context(target);
    for (const auto* list : {&runs_pass0, &runs_pass1})
        for (const VemoGLVBuffer& run : *list)
            if (run.display_list != 0) glDeleteLists(run.display_list, 1);
}

void VemoGL3DShape::prepare(int16_t, VemoGLRenderPort* through) {
    if (!rebuild) return;
    purge();
    port = through;
    TargetContext context(target);
    // Polygons of one material together, in the order the materials first appear, so that the
    // runs come out the same at every build.
    std::vector<VemoGLBPoly> sorted;
    sorted.reserve(shape->polygons.size());
    std::unordered_map<const Vemo3DMaterial*, uint32_t> ranks;
    for (size_t i = 0; i < shape->polygons.size(); ++i) {
        const Vemo3DPolygon& polygon = shape->polygons[i];
        const auto rank = ranks.emplace(polygon.get_material(), uint32_t(ranks.size())).first->second;
        sorted.push_back(VemoGLBPoly{uint32_t(i), rank, polygon.extra_pass_set,
                                     (polygon.flags & Vemo3DPolygon::two_sided) != 0});
    }
    std::stable_sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
        generate_vertex_buffer(sorted, 0);
        generate_vertex_buffer(sorted, 1);
    }
    rebuild = false;
}

void VemoGL3DShape::generate_vertex_buffer(const std::vector<VemoGLBPoly>& sorted, int16_t pass) {
    std::vector<VemoGLVBuffer>& list = runs(pass);
    const std::vector<Vemo3DPoint>& points = shape->points;
    const std::vector<Vemo3DVector>& normals = shape->normals;
    const std::vector<VemoFARGBColor>& colors = shape->colors;
    const VemoGLShapeIndexCheck check(points.size(), normals.size(), colors.size(), shape->extra_pass_sets.size());
    // Extra coordinates only for units the target has.
    const size_t extra_units =
        std::min<size_t>(size_t(std::max<VemoLong>(target->texture_units - 1, 0)), VemoGLBVertex::max_units - 1);

    std::vector<VemoGLBVertex> vertices;
    std::vector<VemoGLVBTriangle> triangles;
    std::unordered_map<VemoGLBVertex::Key, uint32_t, VemoGLBVertex::KeyHash> merged;
    size_t open = 0;  // index of the open run in the list, when there is one
    bool is_open = false;
    bool flat = false;
    const auto close = [&] {
        if (!is_open) return;
        is_open = false;
        generate_display_list(vertices, triangles, list[open]);
        vertices.clear();
        triangles.clear();
        merged.clear();
    };

    for (const VemoGLBPoly& ref : sorted) {
        const Vemo3DPolygon& polygon = shape->polygons[ref.polygon];
        Vemo3DMaterial* const material = polygon.get_material();
        if (material == nullptr || (polygon.flags & Vemo3DPolygon::hidden) != 0) continue;
        const bool second = (material->flags & Vemo3DMaterial::second_pass) != 0;
        if (pass == 0 && second) {
            has_second_pass = true;
            continue;
        }
        if (pass == 1 && !second) continue;
        // Light modes outside 0-2 send no vertex on the immediate road either.
        if (material->light_mode < 0 || material->light_mode > 2) continue;
        if (!check.drawable(polygon, *material)) continue;

        const int64_t n = int64_t(polygon.vertices.size());
        const bool joins = is_open && list[open].material == material && list[open].pass_set == ref.pass_set &&
                           list[open].two_sided == ref.two_sided && int64_t(vertices.size()) + n <= max_run_vertices &&
                           3 * (int64_t(triangles.size()) + n - 2) <= max_run_indices;
        if (!joins) {
            close();
            list.push_back(VemoGLVBuffer{material, ref.pass_set, ref.two_sided, 0, 0, 0});
            open = list.size() - 1;
            is_open = true;
            flat = material->light_mode == 2 && material->shade_mode == 0;
        }

        const bool lit = material->light_mode == 2;
        const bool vertex_normals = !flat && VemoGLShapeIndexCheck::uses_vertex_normals(*material, normals.size());
        const bool vertex_colors = VemoGLShapeIndexCheck::uses_vertex_colors(*material, colors.size());
        // The corner of polygon vertex k as a run vertex, merged with an equal one.
        const auto corner = [&](size_t k, uint32_t triangle) -> uint32_t {
            const Vemo3DPolygonVertex& pv = polygon.vertices[k];
            VemoGLBVertex v;
            const Vemo3DPoint& p = points[pv.point];
            v.values[0] = p.x;
            v.values[1] = p.y;
            v.values[2] = p.z;
            Vemo3DVector normal;
            normal.x = 0.0f;
            normal.y = 0.0f;
            normal.z = 1.0f;
            if (lit) normal = vertex_normals ? normals[pv.normal] : polygon.normal;
            v.values[3] = normal.x;
            v.values[4] = normal.y;
            v.values[5] = normal.z;
            VemoFARGBColor c = material->diffuse;
            if (material->light_mode == 1) {
                if (vertex_colors) {
                    c = colors[pv.color];
                } else {
                    c.red = c.green = c.blue = 1.0f;
                    c.alpha = 1.0f;
                }
            }
            v.values[6] = c.red;
            v.values[7] = c.green;
            v.values[8] = c.blue;
            v.values[9] = c.alpha;
            v.values[10] = pv.u;
            v.values[11] = pv.v;
            const size_t extra = std::min(extra_units, pv.extra_uvs.size());
            for (size_t e = 0; e < extra; ++e) {
                v.values[12 + 2 * e] = pv.extra_uvs[e].u;
                v.values[13 + 2 * e] = pv.extra_uvs[e].v;
            }
            v.unit_count = uint16_t(1 + extra);
            // try_emplace makes a node only for a vertex not seen yet.
            const auto [at, added] = merged.try_emplace(v.key(), uint32_t(vertices.size()));
            if (added) {
                v.index = at->second;
                vertices.push_back(std::move(v));
            }
            vertices[at->second].triangles.push_back(triangle);
            return at->second;
        };
        for (int64_t k = 1; k + 1 < n; ++k) {
            const uint32_t t = uint32_t(triangles.size());
            VemoGLVBTriangle triangle;
            triangle.vertices[0] = corner(0, t);
            triangle.vertices[1] = corner(size_t(k), t);
            triangle.vertices[2] = corner(size_t(k + 1), t);
            triangles.push_back(triangle);
        }
    }
    close();
}

void VemoGL3DShape::generate_display_list(std::vector<VemoGLBVertex>& vertices,
                                          std::vector<VemoGLVBTriangle>& triangles, VemoGLVBuffer& run) {
    bool flat = false;
    vrx_FillMode fill = vrx_FillMode_Solid;
    port->draw_shape_prepare_mat(run.material, flat, fill);
    run.display_list = glGenLists(1);
    if (run.display_list == 0) return;  // OpenGL is out of names: the run draws nothing
    run.vertex_count = uint32_t(vertices.size());
    run.triangle_count = uint32_t(triangles.size());
    // Only what the material's light mode draws goes into the list: a list holds every value
    // it is given, and OpenGL's per-vertex work grows with them.
    uint8_t parts = VemoGLBVertex::send_texture;
    const VemoLong light_mode = run.material->light_mode;
    if (light_mode == 2) parts |= VemoGLBVertex::send_normal;
    if (light_mode == 1) parts |= VemoGLBVertex::send_color;
    glNewList(run.display_list, GL_COMPILE);
    if (light_mode == 0) {
        const VemoFARGBColor& c = run.material->diffuse;  // every vertex's colour
        glColor4f(c.red, c.green, c.blue, c.alpha);
    }
    switch (fill) {
        case vrx_FillMode_Points:
            glBegin(GL_POINTS);
            for (const VemoGLBVertex& v : vertices) v.send_vertex(parts);
            glEnd();
            break;
        case vrx_FillMode_Lines:
            for (const VemoGLVBTriangle& t : triangles) {
                glBegin(GL_LINE_LOOP);
                for (uint32_t corner : t.vertices) vertices[corner].send_vertex(parts);
                glEnd();
            }
            break;
        case vrx_FillMode_Solid:
            send_strips(vertices, triangles, parts);
            break;
        default:
            // A fill mode that draws nothing on the immediate road compiles an empty list.
            break;
    }
    glEndList();
}

void VemoGL3DShape::send_strips(const std::vector<VemoGLBVertex>& vertices, std::vector<VemoGLVBTriangle>& triangles,
                                uint8_t parts) {
    for (VemoGLVBTriangle& first : triangles) {
        if (first.emitted) continue;
        first.emitted = true;
        // Start at the corner shared by the fewest triangles (the later one among equals): the
        // strip then leaves by the edge most likely to have a neighbour left.
        int start = 0;
        size_t fewest = std::numeric_limits<size_t>::max();
        for (int c = 0; c < 3; ++c) {
            const size_t uses = vertices[first.vertices[c]].triangles.size();
            if (uses <= fewest) {
                fewest = uses;
                start = c;
            }
        }
        glBegin(GL_TRIANGLE_STRIP);
        for (int c = 0; c < 3; ++c) vertices[first.vertices[(start + c) % 3]].send_vertex(parts);
        uint32_t second_last = first.vertices[(start + 1) % 3];
        uint32_t last = first.vertices[(start + 2) % 3];
        // OpenGL turns every other strip triangle round: the next one must hold the last edge
        // backwards (last before second-to-last in its winding), the one after forwards, and so on.
        bool backwards = true;
        for (;;) {
            VemoGLVBTriangle* next = nullptr;
            uint32_t third = 0;
            // Triangles holding the edge are in the lists of both its vertices, each in the
            // order the triangles were made: the shorter list finds the same first one (a fan's
            // centre belongs to every triangle of the fan).
            const std::vector<uint32_t>& a = vertices[second_last].triangles;
            const std::vector<uint32_t>& b = vertices[last].triangles;
            for (uint32_t candidate : b.size() < a.size() ? b : a) {
                VemoGLVBTriangle& t = triangles[candidate];
                if (t.emitted) continue;
                for (int e = 0; e < 3 && next == nullptr; ++e) {
                    const uint32_t from = t.vertices[e], to = t.vertices[(e + 1) % 3];
                    const bool holds = backwards ? (from == last && to == second_last)
                                                 : (from == second_last && to == last);
                    if (holds) {
                        next = &t;
                        third = t.vertices[(e + 2) % 3];
                    }
                }
                if (next != nullptr) break;
            }
            if (next == nullptr) break;
            next->emitted = true;
            vertices[third].send_vertex(parts);
            second_last = last;
            last = third;
            backwards = !backwards;
        }
        glEnd();
    }
}
