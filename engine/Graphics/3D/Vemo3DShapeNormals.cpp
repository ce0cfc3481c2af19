// Vemo3DShape: preparation for drawing: material order, face and vertex normals, the bounding
// spheres and default texture coordinates.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Vemo3DShape.h"

namespace {

bool takes_part(const Vemo3DPolygon& p, bool selected_only) {
    return !selected_only || (p.flags & Vemo3DPolygon::selected);
}

}  // namespace

void Vemo3DShape::prepare(uint16_t prepare_flags) {
    VemoImpLock guard(*this, lock_read | lock_write);
    if (prepare_flags & prepare_sort) sort_by_material();
    if (prepare_flags & prepare_polygon_normals) compute_polygon_normals(false);
    if (prepare_flags & prepare_normals) compute_normals(false);
    if (prepare_flags & prepare_bsphere) compute_bsphere(prepare_flags & prepare_quick_distance);
    if (prepare_flags & prepare_global_bsphere) compute_global_bsphere();
    if (prepare_flags & prepare_default_uvs) set_default_uvs();
    guard.release();
}

void Vemo3DShape::sort_by_material() {
    // Stable, so that the order within a material is the same on every run.
    if (std::is_sorted(polygons.begin(), polygons.end())) return;
    std::stable_sort(polygons.begin(), polygons.end());
}

void Vemo3DShape::compute_bsphere(bool quick) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    find_center_offset(x, y, z);
    bsphere.center.x = x;
    bsphere.center.y = y;
    bsphere.center.z = z;
    // quick_magnitude is the plain root of the squared sum, so both ways give the same value.
    (void)quick;
    float radius = 0.0f;
    for (const Vemo3DPoint& p : points) {
        const float d = Vemo3DVector(p.x - x, p.y - y, p.z - z).quick_magnitude();
        if (d > radius) radius = d;
    }
    bsphere.radius = radius;
}

void Vemo3DShape::set_default_uvs() {
    static constexpr float us[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    static constexpr float vs[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    for (Vemo3DPolygon& polygon : polygons) {
        const size_t n = std::min<size_t>(polygon.vertices.size(), 4);
        for (size_t i = 0; i < n; ++i) {
            polygon.vertices[i].u = us[i];
            polygon.vertices[i].v = vs[i];
        }
    }
}

void Vemo3DShape::compute_polygon_normals(bool selected_only) {
    VemoImpLock guard(*this, lock_write);
    for (Vemo3DPolygon& polygon : polygons) {
        if (!takes_part(polygon, selected_only) || polygon.vertices.size() < 3) continue;
        const Vemo3DPoint& p0 = points[polygon.vertices[0].point];
        const Vemo3DPoint& p1 = points[polygon.vertices[1].point];
        const Vemo3DPoint& p2 = points[polygon.vertices[2].point];
        const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
        const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
        Vemo3DVector n(by * az - bz * ay, bz * ax - bx * az, bx * ay - by * ax, polygon.normal.w);
        const float length = n.quick_magnitude();
        if (length == 0.0f) {
            // A face without area has no direction; a zero normal keeps NaN out of the lighting.
            n.x = n.y = n.z = 0.0f;
        } else {
            const float inv = 1.0f / length;
            n.x *= inv;
            n.y *= inv;
            n.z *= inv;
        }
        polygon.normal = n;
    }
    guard.release();
}

void Vemo3DShape::compute_normals(bool selected_only) {
    VemoImpLock guard(*this, lock_read | lock_write);
    std::vector<Vemo3DVector> old;
    if (selected_only) old = normals;

    const size_t point_count = points.size();
    normals.assign(point_count, Vemo3DVector(0.0f, 0.0f, 1.0f, 0.0f));
    std::vector<int32_t> counts(point_count, 0);
    for (Vemo3DPolygon& polygon : polygons) {
        if (!takes_part(polygon, selected_only)) continue;
        const Vemo3DVector& face = polygon.normal;
        for (Vemo3DPolygonVertex& v : polygon.vertices) {
            const VemoULong p = v.point;
            v.normal = p;
            Vemo3DVector& n = normals[p];
            if (counts[p] == 0) n.x = n.y = n.z = 0.0f;
            n.x += face.x;
            n.y += face.y;
            n.z += face.z;
            ++counts[p];
        }
    }
    for (size_t i = 0; i < point_count; ++i) {
        if (counts[i] == 0) continue;
        const float inv = 1.0f / float(counts[i]);
        normals[i].x *= inv;
        normals[i].y *= inv;
        normals[i].z *= inv;
    }

    if (selected_only) {
        // The polygons left out still refer to the old list: carry their normals over.
        constexpr VemoULong unset = UINT32_MAX;
        std::vector<VemoULong> map(old.size(), unset);
        for (Vemo3DPolygon& polygon : polygons) {
            if (takes_part(polygon, selected_only)) continue;
            for (Vemo3DPolygonVertex& v : polygon.vertices) {
                const VemoULong n = v.normal;
                if (n >= old.size()) continue;  // names no old normal: left as it is
                if (map[n] != unset) {
                    v.normal = map[n];
                } else if (n < point_count && counts[n] == 0) {
                    normals[n] = old[n];
                    map[n] = n;
                } else {
                    normals.push_back(old[n]);
                    map[n] = VemoULong(normals.size() - 1);
                    v.normal = map[n];
                }
            }
        }
        delete_unused_normals();
    }
    guard.release();
}

void Vemo3DShape::compute_normals(float threshold, bool selected_only) {
    VemoImpLock guard(*this, lock_read | lock_write);
    compute_normals(selected_only);

    // Every use of a point by a considered vertex, grouped by point in visiting order.
    const size_t point_count = points.size();
    std::vector<uint32_t> start(point_count + 1, 0);
    for (const Vemo3DPolygon& polygon : polygons) {
        if (!takes_part(polygon, selected_only)) continue;
        for (const Vemo3DPolygonVertex& v : polygon.vertices) ++start[v.point + 1];
    }
    for (size_t i = 0; i < point_count; ++i) start[i + 1] += start[i];
    std::vector<uint32_t> block_polygon(start[point_count]);
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t k = 0; k < polygons.size(); ++k) {
            if (!takes_part(polygons[k], selected_only)) continue;
            for (const Vemo3DPolygonVertex& v : polygons[k].vertices) block_polygon[fill[v.point]++] = uint32_t(k);
        }
    }

    struct Block {
        Vemo3DVector sum;
        int32_t count;
        bool split;
    };
    std::vector<Block> blocks;
    auto first_vertex_at = [this](uint32_t polygon, VemoULong p) -> Vemo3DPolygonVertex& {
        for (Vemo3DPolygonVertex& v : polygons[polygon].vertices)
            if (v.point == p) return v;
        return polygons[polygon].vertices.front();  // never reached: the block came from such a vertex
    };
    for (size_t p = 0; p < point_count; ++p) {
        const uint32_t first = start[p], n = start[p + 1] - first;
        if (n == 0) continue;
        blocks.resize(n);
        for (uint32_t b = 0; b < n; ++b) blocks[b] = Block{polygons[block_polygon[first + b]].normal, 1, false};
        for (uint32_t u = 0; u + 1 < n; ++u) {
            const Vemo3DVector& a = polygons[block_polygon[first + u]].normal;
            for (uint32_t v = u + 1; v < n; ++v) {
                const Vemo3DVector& b = polygons[block_polygon[first + v]].normal;
                const float d = a.x * b.x + a.y * b.y + a.z * b.z;
                if (1.0f - d < threshold && d >= 0.0f) {
                    blocks[u].sum.x += b.x;
                    blocks[u].sum.y += b.y;
                    blocks[u].sum.z += b.z;
                    ++blocks[u].count;
                } else {
                    blocks[v].split = true;
                }
            }
        }
        // Every considered vertex at p refers to the one normal the plain pass gave the point.
        const VemoULong shared = first_vertex_at(block_polygon[first], VemoULong(p)).normal;
        const float c0 = float(blocks[0].count);
        normals[shared] = Vemo3DVector(blocks[0].sum.x / c0, blocks[0].sum.y / c0, blocks[0].sum.z / c0,
                                       blocks[0].sum.w);
        // Appending here rather than after all points gives the same list: the shared normals
        // written above all lie before the appended ones.
        for (uint32_t b = 1; b < n; ++b) {
            if (!blocks[b].split) continue;
            const float c = float(blocks[b].count);
            normals.push_back(
                Vemo3DVector(blocks[b].sum.x / c, blocks[b].sum.y / c, blocks[b].sum.z / c, blocks[b].sum.w));
            first_vertex_at(block_polygon[first + b], VemoULong(p)).normal = VemoULong(normals.size() - 1);
        }
    }
    guard.release();
}

void Vemo3DShape::compute_global_bsphere() {
    // Read only: the spheres are not what renderer slaves draw.
    VemoImpLock guard(*this, lock_read);
    global_bsphere.center.x = global_bsphere.center.y = global_bsphere.center.z = 0.0f;
    if (!coll_spheres.empty()) {
        float sx = 0.0f, sy = 0.0f, sz = 0.0f;
        for (const VemoSphere& c : coll_spheres) {
            sx += c.center.x;
            sy += c.center.y;
            sz += c.center.z;
        }
        const float count = float(coll_spheres.size());
        Vemo3DPoint& centre = global_bsphere.center;
        centre.x = sx / count;
        centre.y = sy / count;
        centre.z = sz / count;
        float radius = 0.0f;
        for (const VemoSphere& c : coll_spheres) {
            const float r = (c.center - centre).quick_magnitude() + c.radius;
            if (r > radius) radius = r;
        }
        global_bsphere.radius = radius;
    }
    guard.release();
}
