// Vemo3DShape: preparation for drawing: material order, face and vertex normals, the bounding
// spheres and default texture coordinates.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Vemo3DShape.h"

namespace {

bool takes_part(const Vemo3DPolygon& p, bool selected_only) {
    return !selected_only || (p.flags & Vemo3DPolygon::selected);
}

// The face normal from the first three vertices; fewer vertices keep their normal, and a face
// without area gets (0, 0, 0), so that no NaN reaches the lighting. w stays.
void set_face_normal(Vemo3DPolygon& polygon, const std::vector<Vemo3DPoint>& points) {
    if (polygon.vertices.size() < 3) return;
    const Vemo3DPoint& p0 = points[polygon.vertices[0].point];
    const Vemo3DPoint& p1 = points[polygon.vertices[1].point];
    const Vemo3DPoint& p2 = points[polygon.vertices[2].point];
    const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
    const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
    float x = by * az - bz * ay, y = bz * ax - bx * az, z = bx * ay - by * ax;
    // quick_magnitude's own formula, kept inline in this hot loop.
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0f) {
        x = y = z = 0.0f;
    } else {
        const float inv = 1.0f / length;
        x *= inv;
        y *= inv;
        z *= inv;
    }
    polygon.normal.x = x;
    polygon.normal.y = y;
    polygon.normal.z = z;
}

}  // namespace

void Vemo3DShape::prepare(uint16_t prepare_flags) {
    VemoImpLock guard(*this, lock_read | lock_write);
    if (prepare_flags & prepare_sort) sort_by_material();
    constexpr uint16_t both_normals = prepare_polygon_normals | prepare_normals;
    if ((prepare_flags & both_normals) == both_normals && typeid(*this) == typeid(Vemo3DShape)) {
        // Neither step is overridden: one walk over the polygons makes each face normal and then
        // adds it to its points, which gives what the two steps give one after the other.
        smooth_normals(false, true);
    } else {
        if (prepare_flags & prepare_polygon_normals) compute_polygon_normals(false);
        if (prepare_flags & prepare_normals) compute_normals(false);
    }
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
    for (Vemo3DPolygon& polygon : polygons)
        if (takes_part(polygon, selected_only)) set_face_normal(polygon, points);
    guard.release();
}

void Vemo3DShape::compute_normals(bool selected_only) {
    VemoImpLock guard(*this, lock_read | lock_write);
    smooth_normals(selected_only, false);
    guard.release();
}

void Vemo3DShape::smooth_normals(bool selected_only, bool faces_first) {
    std::vector<Vemo3DVector> old;
    if (selected_only) old = normals;

    const size_t point_count = points.size();
    // Sums start at zero; points that no considered polygon uses get (0, 0, 1) afterwards. While
    // summing, w holds the point's count as integer bits, which keeps the walk to one array.
    normals.assign(point_count, Vemo3DVector(0.0f, 0.0f, 0.0f, 0.0f));
    for (Vemo3DPolygon& polygon : polygons) {
        if (!takes_part(polygon, selected_only)) continue;
        if (faces_first) set_face_normal(polygon, points);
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
}

void Vemo3DShape::compute_normals(float threshold, bool selected_only) {
    VemoImpLock guard(*this, lock_read | lock_write);
    const size_t point_count = points.size();
    // Neither pass overridden and every polygon taking part: the plain pass's result is what no
    // block overwrites, (0, 0, 1) at the points no vertex uses, with every vertex naming its
    // point's normal; that and the gathering of the blocks take one walk over the polygons.
    const bool fused = !selected_only && typeid(*this) == typeid(Vemo3DShape);
    std::vector<int32_t> counts;
    // Each use of a point by a considered vertex: the polygon and the place of that polygon's
    // first vertex at the point.
    struct Use {
        uint32_t polygon;
        uint32_t place;
    };
    struct Corner {
        uint32_t point;
        Use use;
    };
    std::vector<Corner> corners;
    auto first_place = [](const std::vector<Vemo3DPolygonVertex>& vs, size_t i) {
        size_t first = 0;
        while (vs[first].point != vs[i].point) ++first;
        return uint32_t(first);
    };
    std::vector<Vemo3DVector> faces(polygons.size());
    if (fused) {
        normals.assign(point_count, Vemo3DVector(0.0f, 0.0f, 1.0f, 0.0f));
        counts.assign(point_count, 0);
        size_t corner_count = 0;
        for (const Vemo3DPolygon& polygon : polygons) corner_count += polygon.vertices.size();
        corners.reserve(corner_count);
        for (size_t k = 0; k < polygons.size(); ++k) {
            Vemo3DPolygon& polygon = polygons[k];
            faces[k] = polygon.normal;
            std::vector<Vemo3DPolygonVertex>& vs = polygon.vertices;
            for (size_t i = 0; i < vs.size(); ++i) {
                const VemoULong p = vs[i].point;
                // Written only when it changes, as the plain pass does.
                if (vs[i].normal != p) vs[i].normal = p;
                ++counts[p];
                corners.push_back(Corner{uint32_t(p), Use{uint32_t(k), first_place(vs, i)}});
            }
        }
    } else {
        plain_counts_.clear();
        want_plain_counts_ = true;
        compute_normals(selected_only);
        // An override of the plain pass may not have counted; then the uses are counted here.
        counts = std::move(plain_counts_);
        plain_counts_.clear();
        want_plain_counts_ = false;
    }

    // Every block grouped by point in visiting order; the face normals are copied into one flat
    // list beside them.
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
    // Filled completely below, so it is left uninitialised.
    const std::unique_ptr<Use[]> uses(new Use[start[point_count]]);
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        if (fused) {
            for (const Corner& c : corners) uses[fill[c.point]++] = c.use;
        } else {
            for (size_t k = 0; k < polygons.size(); ++k) {
                const Vemo3DPolygon& polygon = polygons[k];
                if (!takes_part(polygon, selected_only)) continue;
                faces[k] = polygon.normal;
                const std::vector<Vemo3DPolygonVertex>& vs = polygon.vertices;
                for (size_t i = 0; i < vs.size(); ++i)
                    uses[fill[vs[i].point]++] = Use{uint32_t(k), first_place(vs, i)};
            }
        }
    }

    struct Block {
        float x, y, z;
        int32_t count;
        bool split;
    };
    std::vector<Block> blocks;
    // Split blocks' normals, appended after every point's shared normal is written; appending
    // them point by point gives the same list, since the shared normals all lie before them.
    std::vector<Vemo3DVector> appended;
    std::vector<Use> renumbered;
    for (size_t p = 0; p < point_count; ++p) {
        const uint32_t n = start[p + 1] - start[p];
        if (n == 0) continue;
        const Use* const use = &uses[start[p]];
        blocks.resize(n);
        for (uint32_t b = 0; b < n; ++b) {
            const Vemo3DVector& f = faces[use[b].polygon];
            blocks[b] = Block{f.x, f.y, f.z, 1, false};
        }
        for (uint32_t u = 0; u + 1 < n; ++u) {
            const Vemo3DVector& a = faces[use[u].polygon];
            Block& sum = blocks[u];
            for (uint32_t v = u + 1; v < n; ++v) {
                const Vemo3DVector& b = faces[use[v].polygon];
                const float d = a.x * b.x + a.y * b.y + a.z * b.z;
                if (1.0f - d < threshold && d >= 0.0f) {
                    sum.x += b.x;
                    sum.y += b.y;
                    sum.z += b.z;
                    ++sum.count;
                } else {
                    blocks[v].split = true;
                }
            }
        }
        // Every considered vertex at p refers to the one normal the plain pass gave the point:
        // the point's own index when the walk above stood for that pass.
        const VemoULong shared =
            fused ? VemoULong(p) : polygons[use[0].polygon].vertices[use[0].place].normal;
        const float c0 = float(blocks[0].count);
        // An override of the plain pass may leave indices of its own; none is written through.
        if (shared < normals.size())
            normals[shared] = Vemo3DVector(blocks[0].x / c0, blocks[0].y / c0, blocks[0].z / c0,
                                           faces[use[0].polygon].w);
        for (uint32_t b = 1; b < n; ++b) {
            if (!blocks[b].split) continue;
            const float c = float(blocks[b].count);
            appended.emplace_back(blocks[b].x / c, blocks[b].y / c, blocks[b].z / c, faces[use[b].polygon].w);
            renumbered.push_back(use[b]);
        }
    }
    const size_t base = normals.size();
    normals.insert(normals.end(), appended.begin(), appended.end());
    for (size_t i = 0; i < renumbered.size(); ++i)
        polygons[renumbered[i].polygon].vertices[renumbered[i].place].normal = VemoULong(base + i);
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
