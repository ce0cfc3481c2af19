// Vemo3DShape: preparation for drawing: material order, face and vertex normals, the bounding
// spheres and default texture coordinates.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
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
        // quick_magnitude's own formula, written out so that the loop stays free of calls.
        const float dx = p.x - x, dy = p.y - y, dz = p.z - z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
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
        // quick_magnitude's own formula, kept inline in this hot loop.
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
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
    // Sums start at zero; points that no considered polygon uses get (0, 0, 1) afterwards. While
    // summing, w holds the point's count as integer bits, which keeps the walk to one array.
    normals.assign(point_count, Vemo3DVector(0.0f, 0.0f, 0.0f, 0.0f));
    for (Vemo3DPolygon& polygon : polygons) {
        if (!takes_part(polygon, selected_only)) continue;
        const float fx = polygon.normal.x, fy = polygon.normal.y, fz = polygon.normal.z;
        for (Vemo3DPolygonVertex& v : polygon.vertices) {
            const VemoULong p = v.point;
            // Written only when it changes, so that a mesh prepared again stays clean in the cache.
            if (v.normal != p) v.normal = p;
            Vemo3DVector& n = normals[p];
            n.x += fx;
            n.y += fy;
            n.z += fz;
            n.w = std::bit_cast<float>(std::bit_cast<uint32_t>(n.w) + 1u);
        }
    }
    const bool keep_counts = selected_only || want_plain_counts_;
    std::vector<int32_t> counts(keep_counts ? point_count : 0);
    for (size_t i = 0; i < point_count; ++i) {
        Vemo3DVector& n = normals[i];
        const uint32_t count = std::bit_cast<uint32_t>(n.w);
        n.w = 0.0f;
        if (keep_counts) counts[i] = int32_t(count);
        if (count == 0) {
            n.z = 1.0f;
            continue;
        }
        const float inv = 1.0f / float(count);
        n.x *= inv;
        n.y *= inv;
        n.z *= inv;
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
    if (want_plain_counts_) plain_counts_ = std::move(counts);
    want_plain_counts_ = false;
    guard.release();
}

void Vemo3DShape::compute_normals(float threshold, bool selected_only) {
    VemoImpLock guard(*this, lock_read | lock_write);
    plain_counts_.clear();
    want_plain_counts_ = true;
    compute_normals(selected_only);
    // An override of the plain pass may not have counted; then the uses are counted here.
    const std::vector<int32_t> counts = std::move(plain_counts_);
    plain_counts_.clear();
    want_plain_counts_ = false;

    // Every use of a point by a considered vertex (a block), grouped by point in visiting order,
    // with its polygon's face normal copied beside it and the place of the polygon's first
    // vertex at that point.
    const size_t point_count = points.size();
    std::vector<uint32_t> start(point_count + 1, 0);
    if (counts.size() == point_count) {
        for (size_t i = 0; i < point_count; ++i) start[i + 1] = uint32_t(counts[i]);
    } else {
        for (const Vemo3DPolygon& polygon : polygons) {
            if (!takes_part(polygon, selected_only)) continue;
            for (const Vemo3DPolygonVertex& v : polygon.vertices) ++start[v.point + 1];
        }
    }
    for (size_t i = 0; i < point_count; ++i) start[i + 1] += start[i];
    // A block: its face normal, the running sum and count, the split mark, and where its vertex is.
    struct Use {
        float fx, fy, fz, fw;
        float sx, sy, sz;
        int32_t count;
        uint32_t polygon;
        uint16_t place;
        bool split;
    };
    // Filled completely below, so it is left uninitialised.
    const std::unique_ptr<Use[]> uses(new Use[start[point_count]]);
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t k = 0; k < polygons.size(); ++k) {
            const Vemo3DPolygon& polygon = polygons[k];
            if (!takes_part(polygon, selected_only)) continue;
            const Vemo3DVector& f = polygon.normal;
            const std::vector<Vemo3DPolygonVertex>& vs = polygon.vertices;
            for (size_t i = 0; i < vs.size(); ++i) {
                size_t first = 0;
                while (vs[first].point != vs[i].point) ++first;
                uses[fill[vs[i].point]++] =
                    Use{f.x, f.y, f.z, f.w, f.x, f.y, f.z, 1, uint32_t(k), uint16_t(first), false};
            }
        }
    }

    size_t splits = 0;
    for (size_t p = 0; p < point_count; ++p) {
        const uint32_t n = start[p + 1] - start[p];
        if (n == 0) continue;
        Use* const use = &uses[start[p]];
        for (uint32_t u = 0; u + 1 < n; ++u) {
            Use& a = use[u];
            for (uint32_t v = u + 1; v < n; ++v) {
                const Use& b = use[v];
                const float d = a.fx * b.fx + a.fy * b.fy + a.fz * b.fz;
                if (1.0f - d < threshold && d >= 0.0f) {
                    a.sx += b.fx;
                    a.sy += b.fy;
                    a.sz += b.fz;
                    ++a.count;
                } else if (!use[v].split) {
                    use[v].split = true;
                    ++splits;
                }
            }
        }
        // Every considered vertex at p refers to the one normal the plain pass gave the point.
        const Use& b0 = use[0];
        const VemoULong shared = polygons[b0.polygon].vertices[b0.place].normal;
        const float c0 = float(b0.count);
        // An override of the plain pass may leave indices of its own; none is written through.
        if (shared < normals.size()) normals[shared] = Vemo3DVector(b0.sx / c0, b0.sy / c0, b0.sz / c0, b0.fw);
    }
    // The split blocks' normals follow, point by point and block by block.
    normals.reserve(normals.size() + splits);
    for (size_t p = 0; p < point_count; ++p)
        for (uint32_t b = start[p] + 1; b < start[p + 1]; ++b) {
            const Use& x = uses[b];
            if (!x.split) continue;
            const float c = float(x.count);
            normals.push_back(Vemo3DVector(x.sx / c, x.sy / c, x.sz / c, x.fw));
            polygons[x.polygon].vertices[x.place].normal = VemoULong(normals.size() - 1);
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
