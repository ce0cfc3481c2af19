#include "Graphics/Renderers/VemoGL3DShape.h"

#include <GL/gl.h>

#include <algorithm>
#include <bit>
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

// The merged vertices of one run: an open-addressed table of the first vertex made with each
// value, keyed by what the vertices draw. Vertices are made first and merged in batches (at the
// end of the run, or when its size limit needs the merged count): the hashes of a batch are
// worked out in one pass and the table slot of a vertex a few places ahead is fetched while the
// current one is looked up, so that a run's lookups wait on memory together rather than one
// after another.
class MergedVertexSet {
public:
    // Forgets every vertex (the table keeps its size for the next run).
    void clear() {
        hashes_.clear();
        firsts_.clear();
        if (++generation_ == 0) {  // every slot's mark wrapped: start the marks again
            std::fill(slots_.begin(), slots_.end(), Slot{});
            generation_ = 1;
        }
    }

    // Room for `count` merged vertices without growing.
    void reserve(size_t count) {
        firsts_.reserve(count);
        while (2 * count > slots_.size()) grow();
    }

    // Merges vertices[from] onwards, in order: each gets in `merged_of` the number of the first
    // vertex (made so far in the run) equal to it, and a vertex equal to none the next number
    // (`merged_count`, counted up), which also goes into its index.
    void merge(std::vector<VemoGLBVertex>& vertices, size_t from, std::vector<uint32_t>& merged_of,
               uint32_t& merged_count) {
        const size_t end = vertices.size();
        if (from >= end) return;
        merged_of.resize(end);
        while (2 * (firsts_.size() + (end - from)) > slots_.size()) grow();
        hashes_.resize(end);
        for (size_t i = from; i < end; ++i) hashes_[i] = uint32_t(VemoGLBVertex::KeyHash{}(vertices[i].key()));
        const size_t mask = slots_.size() - 1;
        constexpr size_t ahead = 8;
        for (size_t i = from; i < end; ++i) {
            if (i + ahead < end) __builtin_prefetch(&slots_[hashes_[i + ahead] & mask]);
            const uint32_t hash = hashes_[i];
            for (size_t at = hash & mask;; at = (at + 1) & mask) {
                Slot& slot = slots_[at];
                if (slot.generation != generation_) {
                    slot = Slot{generation_, hash, uint32_t(i)};
                    firsts_.push_back(uint32_t(i));
                    vertices[i].index = merged_count;
                    merged_of[i] = merged_count++;
                    break;
                }
                if (slot.hash == hash && vertices[slot.vertex].key() == vertices[i].key()) {
                    merged_of[i] = merged_of[slot.vertex];
                    break;
                }
            }
        }
    }

private:
    struct Slot {
        uint32_t generation = 0;  // the slot is taken when it holds the set's current one
        uint32_t hash = 0;
        uint32_t vertex = 0;  // the first vertex made with this value
    };

    void grow() {
        const size_t size = slots_.empty() ? 1024 : 2 * slots_.size();
        slots_.assign(size, Slot{});
        generation_ = 1;
        const size_t mask = size - 1;
        for (uint32_t first : firsts_) {
            size_t at = hashes_[first] & mask;
            while (slots_[at].generation == generation_) at = (at + 1) & mask;
            slots_[at] = Slot{generation_, hashes_[first], first};
        }
    }

    std::vector<Slot> slots_;       // a power of two, at most half taken
    std::vector<uint32_t> hashes_;  // of the vertices made in the run, by place
    std::vector<uint32_t> firsts_;  // the vertices in the table, in merged order
    uint32_t generation_ = 1;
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
            cache->compiled_materials.clear();
            cache->rebuild = true;
        }
    } forget{this};
    if (runs_pass0.empty() && runs_pass1.empty()) return;
    TargetContext context(target);
    for (const auto* list : {&runs_pass0, &runs_pass1})
        for (const VemoGLVBuffer& run : *list)
            if (run.display_list != 0) glDeleteLists(run.display_list, 1);
}

VemoGL3DShape::CompiledMaterial VemoGL3DShape::CompiledMaterial::of(const Vemo3DMaterial* m) {
    if (m == nullptr) return CompiledMaterial{};
    return CompiledMaterial{m, m->fill_mode, m->shade_mode, m->light_mode, m->flags};
}

bool VemoGL3DShape::materials_changed() const {
    for (const CompiledMaterial& c : compiled_materials)
        if (!(CompiledMaterial::of(c.material) == c)) return true;
    return false;
}

void VemoGL3DShape::prepare(int16_t, VemoGLRenderPort* through) {
    if (!rebuild && !materials_changed()) return;
    purge();
    port = through;
    TargetContext context(target);
    // Polygons of one material together, in the order the materials first appear, so that the
    // runs come out the same at every build.
    std::vector<VemoGLBPoly> sorted;
    sorted.reserve(shape->polygons.size());
    std::unordered_map<const Vemo3DMaterial*, uint32_t> ranks;
    const Vemo3DMaterial* last_material = nullptr;
    uint32_t last_rank = 0;
    for (size_t i = 0; i < shape->polygons.size(); ++i) {
        const Vemo3DPolygon& polygon = shape->polygons[i];
        const Vemo3DMaterial* material = polygon.get_material();
        // Neighbouring polygons mostly share their material.
        if (i == 0 || material != last_material) {
            last_material = material;
            const auto [at, made] = ranks.emplace(material, uint32_t(ranks.size()));
            last_rank = at->second;
            if (made) compiled_materials.push_back(CompiledMaterial::of(material));
        }
        sorted.push_back(VemoGLBPoly{uint32_t(i), last_rank, polygon.extra_pass_set,
                                     (polygon.flags & Vemo3DPolygon::two_sided) != 0});
    }
    if (!std::is_sorted(sorted.begin(), sorted.end())) std::stable_sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
        // The second pass takes exactly the polygons the first one left to it.
        if (generate_vertex_buffer(sorted, 0)) generate_vertex_buffer(sorted, 1);
    }
    rebuild = false;
}

bool VemoGL3DShape::generate_vertex_buffer(const std::vector<VemoGLBPoly>& sorted, int16_t pass) {
    bool left_to_second = false;
    std::vector<VemoGLVBuffer>& list = runs(pass);
    const std::vector<Vemo3DPoint>& points = shape->points;
    const std::vector<Vemo3DVector>& normals = shape->normals;
    const std::vector<VemoFARGBColor>& colors = shape->colors;
    const VemoGLShapeIndexCheck check(points.size(), normals.size(), colors.size(), shape->extra_pass_sets.size());
    // Extra coordinates only for units the target has.
    const size_t extra_units =
        std::min<size_t>(size_t(std::max<VemoLong>(target->texture_units - 1, 0)), VemoGLBVertex::max_units - 1);

    // The run's vertices as made (a corner is made once and merged with equal ones later), the
    // merged number of each, and how many are merged so far; triangles hold the made ones
    // until the run ends.
    std::vector<VemoGLBVertex> vertices;
    std::vector<uint32_t> merged_of;
    size_t unmerged = 0;  // the first vertex made since the last merge
    uint32_t merged_count = 0;
    std::vector<VemoGLVBTriangle> triangles;
    MergedVertexSet merged;
    const auto merge = [&] {
        merged.merge(vertices, unmerged, merged_of, merged_count);
        unmerged = vertices.size();
    };
    // The run vertex last made from each point, with what else it was made from: a corner of the
    // same point, normal, colour and texture coordinates in the same run is that vertex again,
    // found without building and looking it up (meshes share each point among several corners).
    struct Source {  // what a corner is made from besides its point
        VemoULong normal = 0;
        VemoULong color = 0;
        uint32_t u = 0;  // the bits of the texture coordinates
        uint32_t v = 0;
        bool operator==(const Source&) const = default;
    };
    struct Recent {
        uint32_t run = 0;  // the run_mark of the run it belongs to
        uint32_t vertex = 0;
        Source from;
    };
    std::vector<Recent> recent;  // made at the first run
    uint32_t run_mark = 0;
    size_t open = 0;  // index of the open run in the list, when there is one
    bool is_open = false;
    bool flat = false;
    const auto close = [&] {
        if (!is_open) return;
        is_open = false;
        merge();
        if (merged_count != vertices.size()) {
            // Keep the first vertex of each value (a vertex is the first exactly when its number
            // is the count of firsts before it) and point the triangles at the kept ones.
            size_t kept = 0;
            for (size_t i = 0; i < vertices.size(); ++i)
                if (merged_of[i] == kept) vertices[kept++] = vertices[i];
            vertices.resize(kept);
            for (VemoGLVBTriangle& t : triangles)
                for (uint32_t& corner : t.vertices) corner = merged_of[corner];
        }
        generate_display_list(vertices, triangles, list[open]);
        vertices.clear();
        merged_of.clear();
        unmerged = 0;
        merged_count = 0;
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
            left_to_second = true;
            continue;
        }
        if (pass == 1 && !second) continue;
        // Light modes outside 0-2 send no vertex on the immediate road either.
        if (material->light_mode < 0 || material->light_mode > 2) continue;
        if (!check.drawable(polygon, *material)) continue;

        const int64_t n = int64_t(polygon.vertices.size());
        // Within the limit when the vertices made are, or else when the merged ones are.
        const auto vertices_fit = [&] {
            if (int64_t(vertices.size()) + n <= max_run_vertices) return true;
            merge();
            return int64_t(merged_count) + n <= max_run_vertices;
        };
        const bool joins = is_open && list[open].material == material && list[open].pass_set == ref.pass_set &&
                           list[open].two_sided == ref.two_sided &&
                           3 * (int64_t(triangles.size()) + n - 2) <= max_run_indices && vertices_fit();
        if (!joins) {
            close();
            list.push_back(VemoGLVBuffer{material, ref.pass_set, ref.two_sided, 0, 0, 0});
            open = list.size() - 1;
            is_open = true;
            ++run_mark;
            if (recent.empty()) {
                recent.resize(points.size());
                // Most meshes make about one vertex of each point.
                const size_t expected = std::min<size_t>(points.size(), size_t(max_run_vertices));
                vertices.reserve(expected);
                merged.reserve(expected);
            }
            flat = material->light_mode == 2 && material->shade_mode == 0;
        }

        const bool lit = material->light_mode == 2;
        const bool vertex_normals = !flat && VemoGLShapeIndexCheck::uses_vertex_normals(*material, normals.size());
        const bool vertex_colors = VemoGLShapeIndexCheck::uses_vertex_colors(*material, colors.size());
        // Vertices from the polygon's own normal are not kept in `recent`.
        const bool remembers = !lit || vertex_normals;
        const bool color_indexed = vertex_colors && material->light_mode == 1;
        const auto source_of = [&](const Vemo3DPolygonVertex& pv) {
            return Source{lit ? pv.normal : 0, color_indexed ? pv.color : 0, std::bit_cast<uint32_t>(pv.u),
                          std::bit_cast<uint32_t>(pv.v)};
        };
        // The corner of a polygon vertex made as a vertex of the run (merged with equal ones later).
        const auto new_corner = [&](const Vemo3DPolygonVertex& pv, bool plain_corner) -> uint32_t {
            const uint32_t index = uint32_t(vertices.size());
            VemoGLBVertex& v = vertices.emplace_back();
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
            if (plain_corner) recent[pv.point] = Recent{run_mark, index, source_of(pv)};
            return index;
        };
        // The corner of polygon vertex k as a run vertex: the point's last vertex when made from
        // the same values, otherwise built.
        const auto corner = [&](size_t k) -> uint32_t {
            const Vemo3DPolygonVertex& pv = polygon.vertices[k];
            const bool plain_corner = remembers && (extra_units == 0 || pv.extra_uvs.empty());
            if (plain_corner) {
                const Recent& r = recent[pv.point];
                if (r.run == run_mark && r.from == source_of(pv)) return r.vertex;
            }
            return new_corner(pv, plain_corner);
        };
        if (n < 3) continue;
        // A fan round the first corner: each corner is merged once, in the order of the list.
        const uint32_t centre = corner(0);
        uint32_t previous = corner(1);
        for (int64_t k = 2; k < n; ++k) {
            const uint32_t next = corner(size_t(k));
            VemoGLVBTriangle triangle;
            triangle.vertices[0] = centre;
            triangle.vertices[1] = previous;
            triangle.vertices[2] = next;
            triangles.push_back(triangle);
            previous = next;
        }
    }
    close();
    return left_to_second;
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
    // A value every vertex of the run shares (texture coordinates of a mesh that has none, the
    // one colour of a shape without colours) is sent once before the vertices: OpenGL gives
    // each vertex the current one, so the list draws the same and holds less.
    const auto all_share = [&](bool (VemoGLBVertex::*same)(const VemoGLBVertex&) const) {
        for (const VemoGLBVertex& v : vertices)
            if (!(v.*same)(vertices.front())) return false;
        return true;
    };
    const bool one_texture = !vertices.empty() && all_share(&VemoGLBVertex::same_texture);
    const bool one_color = (parts & VemoGLBVertex::send_color) != 0 && !vertices.empty() &&
                           all_share(&VemoGLBVertex::same_color);
    // An unlit run's one colour, the material's diffuse, is set by the draw before it calls the
    // list, so that a recoloured material needs no new list.
    glNewList(run.display_list, GL_COMPILE);
    if (one_color) {
        const float* c = vertices.front().values + 6;
        glColor4f(c[0], c[1], c[2], c[3]);
        parts &= uint8_t(~VemoGLBVertex::send_color);
    }
    if (one_texture) {
        vertices.front().send_texture_pairs();
        parts &= uint8_t(~VemoGLBVertex::send_texture);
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
        case vrx_FillMode_Solid: {
            if (run.material->shade_mode == 0 && (parts & VemoGLBVertex::send_color) != 0) {
                // Each triangle of a flat run in its vertex colours goes as the polygon's fan
                // made it, its first corner the polygon's: strips would start triangles at
                // other corners and give them those corners' colours.
                glBegin(GL_TRIANGLES);
                for (const VemoGLVBTriangle& t : triangles)
                    for (uint32_t corner : t.vertices) vertices[corner].send_vertex(parts);
                glEnd();
                break;
            }
            std::vector<uint32_t> strip_vertices, strip_lengths;
            find_strips(triangles, vertices.size(), strip_vertices, strip_lengths);
            send_strips(vertices, strip_vertices, strip_lengths, parts);
            break;
        }
        default:
            // A fill mode that draws nothing on the immediate road compiles an empty list.
            break;
    }
    glEndList();
}

void VemoGL3DShape::send_strips(const std::vector<VemoGLBVertex>& vertices, const std::vector<uint32_t>& strip_vertices,
                                const std::vector<uint32_t>& strip_lengths, uint8_t parts) {
    // Every primitive costs OpenGL a set-up of its own while a list is compiled, worth several
    // vertices, and meshes give many strips of one or two triangles. A strip triangle k goes as
    // (k, k + 1, k + 2), or (k, k + 2, k + 1) when k is odd: OpenGL's winding for it, and its
    // first corner k, the one that gives it its flat colour.
    const uint32_t* next = strip_vertices.data();
    bool in_triangles = false;
    for (uint32_t length : strip_lengths) {
        const bool long_strip = length >= 2 + min_strip_triangles;
        if (long_strip || !in_triangles) {
            if (in_triangles) glEnd();
            glBegin(long_strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES);
            in_triangles = !long_strip;
        }
        if (long_strip) {
            for (uint32_t k = 0; k < length; ++k) vertices[next[k]].send_vertex(parts);
            glEnd();
        } else {
            for (uint32_t k = 0; k + 2 < length; ++k) {
                const uint32_t turn = k % 2;
                vertices[next[k]].send_vertex(parts);
                vertices[next[k + 1 + turn]].send_vertex(parts);
                vertices[next[k + 2 - turn]].send_vertex(parts);
            }
        }
        next += length;
    }
    if (in_triangles) glEnd();
}

void VemoGL3DShape::find_strips(std::vector<VemoGLVBTriangle>& triangles, size_t vertex_count,
                                std::vector<uint32_t>& strip_vertices, std::vector<uint32_t>& strip_lengths) {
    strip_vertices.clear();
    strip_lengths.clear();
    // The triangles of each vertex, in the order they were made, one vertex after another
    // (a triangle with a corner twice is in its vertex's list twice).
    std::vector<uint32_t> first(vertex_count + 1, 0);
    for (const VemoGLVBTriangle& t : triangles)
        for (uint32_t corner : t.vertices) ++first[corner + 1];
    for (size_t v = 0; v < vertex_count; ++v) first[v + 1] += first[v];
    std::vector<uint32_t> uses(first[vertex_count]);
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (uint32_t t = 0; t < uint32_t(triangles.size()); ++t)
            for (uint32_t corner : triangles[t].vertices) uses[fill[corner]++] = t;
    }
    const auto use_count = [&](uint32_t v) { return first[v + 1] - first[v]; };

    // The first triangle not yet taken that holds the edge (from, to) in its winding, among
    // those of the edge's vertices, with its third corner; null when there is none. Triangles
    // holding the edge are in the lists of both its vertices, each in the order the triangles
    // were made: the shorter list finds the same first one (a fan's centre belongs to every
    // triangle of the fan).
    const auto next_holding = [&](uint32_t from, uint32_t to, uint32_t& third) -> VemoGLVBTriangle* {
        const uint32_t v = use_count(from) < use_count(to) ? from : to;
        for (const uint32_t* candidate = uses.data() + first[v]; candidate != uses.data() + first[v + 1]; ++candidate) {
            VemoGLVBTriangle& t = triangles[*candidate];
            if (t.emitted) continue;
            for (int e = 0; e < 3; ++e)
                if (t.vertices[e] == from && t.vertices[(e + 1) % 3] == to) {
                    third = t.vertices[(e + 2) % 3];
                    return &t;
                }
        }
        return nullptr;
    };

    strip_vertices.reserve(triangles.size() + 2);
    for (VemoGLVBTriangle& start_triangle : triangles) {
        if (start_triangle.emitted) continue;
        start_triangle.emitted = true;
        // The corners by preference: the one shared by the fewest triangles first (the later
        // one among equals), as the strip then leaves by the edge most likely to have a
        // neighbour left. The strip starts at the first corner from which it can grow at all:
        // starting where the first step finds nothing would leave a lone triangle, and on a
        // regular mesh every later strip too.
        int order[3] = {0, 1, 2};
        const auto before = [&](int a, int b) {
            const uint32_t ca = use_count(start_triangle.vertices[a]), cb = use_count(start_triangle.vertices[b]);
            return ca < cb || (ca == cb && a > b);
        };
        std::sort(order, order + 3, before);
        int start = order[0];
        for (int c : order) {
            uint32_t third = 0;
            // The first step takes the edge (last, second-to-last): corners c + 2 then c + 1.
            if (next_holding(start_triangle.vertices[(c + 2) % 3], start_triangle.vertices[(c + 1) % 3], third) !=
                nullptr) {
                start = c;
                break;
            }
        }
        const size_t strip_start = strip_vertices.size();
        for (int c = 0; c < 3; ++c) strip_vertices.push_back(start_triangle.vertices[(start + c) % 3]);
        uint32_t second_last = start_triangle.vertices[(start + 1) % 3];
        uint32_t last = start_triangle.vertices[(start + 2) % 3];
        // OpenGL turns every other strip triangle round: the next one must hold the last edge
        // backwards (last before second-to-last in its winding), the one after forwards, and so on.
        bool backwards = true;
        for (;;) {
            uint32_t third = 0;
            VemoGLVBTriangle* const next =
                backwards ? next_holding(last, second_last, third) : next_holding(second_last, last, third);
            if (next == nullptr) break;
            next->emitted = true;
            strip_vertices.push_back(third);
            second_last = last;
            last = third;
            backwards = !backwards;
        }
        strip_lengths.push_back(uint32_t(strip_vertices.size() - strip_start));
    }
}
