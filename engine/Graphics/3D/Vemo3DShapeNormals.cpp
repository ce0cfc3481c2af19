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

// The cross product (p_b - p0) x (p_a - p0), whose direction is the face normal's.
struct FaceCross {
    float x, y, z;
};
inline __attribute__((always_inline)) FaceCross face_cross(const Vemo3DPoint& p0, const Vemo3DPoint& pa,
                                                           const Vemo3DPoint& pb) {
    const float ax = pa.x - p0.x, ay = pa.y - p0.y, az = pa.z - p0.z;
    const float bx = pb.x - p0.x, by = pb.y - p0.y, bz = pb.z - p0.z;
    return {by * az - bz * ay, bz * ax - bx * az, bx * ay - by * ax};
}

// For a face whose first three corners lie in line: the cross product of the first corner, the
// first corner apart from it and the first corner after that one not in line with both; zero
// when every corner lies in line. One pass over the corners.
[[gnu::noinline]] FaceCross cross_past_line(const Vemo3DPolygon& polygon, const std::vector<Vemo3DPoint>& points) {
    const Vemo3DPoint& p0 = points[polygon.vertices[0].point];
    size_t a = 1;
    const auto same = [&](const Vemo3DPoint& p) { return p.x == p0.x && p.y == p0.y && p.z == p0.z; };
    while (a < polygon.vertices.size() && same(points[polygon.vertices[a].point])) ++a;
    for (size_t b = a + 1; b < polygon.vertices.size(); ++b) {
        const FaceCross c = face_cross(p0, points[polygon.vertices[a].point], points[polygon.vertices[b].point]);
        if (c.x != 0.0f || c.y != 0.0f || c.z != 0.0f) return c;
    }
    return {0.0f, 0.0f, 0.0f};
}

// The face normal from the first three vertices, or when they lie in line from the first
// corners that do not; fewer vertices keep their normal, and a face without area gets (0, 0, 0),
// so that no NaN reaches the lighting. w stays. Always inline: a call per polygon costs as much
// as the arithmetic.
inline __attribute__((always_inline)) void set_face_normal(Vemo3DPolygon& polygon, const std::vector<Vemo3DPoint>& points) {
    if (polygon.vertices.size() < 3) return;
    FaceCross c = face_cross(points[polygon.vertices[0].point], points[polygon.vertices[1].point],
                             points[polygon.vertices[2].point]);
    if (c.x == 0.0f && c.y == 0.0f && c.z == 0.0f && polygon.vertices.size() > 3) c = cross_past_line(polygon, points);
    float x = c.x, y = c.y, z = c.z;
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

// Asks for the cache lines of the polygon a few places after this one in its list. A polygon
// spans three lines and walks over the list touch every one of them: the hardware alone fetches
// them too late. Computed as a number, since the place may lie beyond the list's end (a prefetch
// never faults).
inline __attribute__((always_inline)) void prefetch_later(const Vemo3DPolygon& polygon) {
    constexpr size_t later = 6, line = 64;
    const uintptr_t at = reinterpret_cast<uintptr_t>(&polygon) + later * sizeof(Vemo3DPolygon);
    for (size_t offset = 0; offset < sizeof(Vemo3DPolygon); offset += line)
        __builtin_prefetch(reinterpret_cast<const void*>(at + offset));
}

// The uses that start a block of their own, one bit each, visited in order with their point.
// The first use of a point never does.
class SplitUses {
public:
    SplitUses(const std::vector<uint32_t>& start, const std::vector<uint64_t>& split)
        : start_(start), split_(split), bits_(split.empty() ? 0 : split[0]) {}
    // The next such use and its point; false after the last.
    bool next(size_t& point, uint32_t& use) {
        while (bits_ == 0) {
            if (word_ + 1 >= split_.size()) return false;
            bits_ = split_[++word_];
        }
        const uint32_t u = uint32_t(word_ * 64 + size_t(std::countr_zero(bits_)));
        bits_ &= bits_ - 1;
        while (start_[point_ + 1] <= u) ++point_;
        point = point_;
        use = u;
        return true;
    }

private:
    const std::vector<uint32_t>& start_;
    const std::vector<uint64_t>& split_;
    size_t word_ = 0;
    uint64_t bits_;
    size_t point_ = 0;
};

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
        prefetch_later(polygon);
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
    // Every use of a point by a considered vertex (a block), grouped by point in visiting order.
    // The face normals are read from the polygons rather than copied: no list as long as the
    // polygons is made. start[p + 2] first counts the uses of point p; summed up, start[p + 1] is
    // where the uses of p begin, and filling them moves it on to where those of p + 1 begin. The
    // last entry is one beyond what the walks read.
    std::vector<uint32_t> start(point_count + 2, 0);
    // With every polygon taking part and the plain pass this class's own, each mean that pass
    // makes is replaced below. Only what the crease pass relies on is done: every vertex names its
    // point's normal, the uses are counted, and a point no polygon uses gets (0, 0, 1).
    const bool own_plain_pass = !selected_only && typeid(*this) == typeid(Vemo3DShape);
    if (own_plain_pass) {
        normals.assign(point_count, Vemo3DVector(0.0f, 0.0f, 1.0f, 0.0f));
        for (Vemo3DPolygon& polygon : polygons) {
            prefetch_later(polygon);
            for (Vemo3DPolygonVertex& v : polygon.vertices) {
                const VemoULong p = v.point;
                // Written only when it changes, as the plain pass does.
                if (v.normal != p) v.normal = p;
                ++start[p + 2];
            }
        }
    } else {
        plain_counts_.clear();
        want_plain_counts_ = true;
        compute_normals(selected_only);
        // An override of the plain pass may not have counted; then the uses are counted here.
        std::vector<int32_t> counts = std::move(plain_counts_);
        plain_counts_.clear();
        want_plain_counts_ = false;
        if (counts.size() == point_count) {
            for (size_t i = 0; i < point_count; ++i) start[i + 2] = uint32_t(counts[i]);
        } else {
            for (const Vemo3DPolygon& polygon : polygons) {
                if (!takes_part(polygon, selected_only)) continue;
                for (const Vemo3DPolygonVertex& v : polygon.vertices) ++start[v.point + 2];
            }
        }
    }
    for (size_t i = 2; i < point_count + 2; ++i) start[i] += start[i - 1];
    // Each block's polygon, grouped by point: 4 bytes a use, as many as the polygons have vertices.
    const size_t use_count = start[point_count + 1];
    // Filled completely below, so it is left uninitialised.
    const std::unique_ptr<uint32_t[]> uses(new uint32_t[use_count]);
    for (size_t k = 0; k < polygons.size(); ++k) {
        const Vemo3DPolygon& polygon = polygons[k];
        prefetch_later(polygon);
        if (!takes_part(polygon, selected_only)) continue;
        for (const Vemo3DPolygonVertex& v : polygon.vertices) uses[start[v.point + 1]++] = uint32_t(k);
    }
    // The vertex of a polygon that stands for its use of point p: its first vertex at p.
    const auto vertex_at = [this](uint32_t polygon, size_t p) -> Vemo3DPolygonVertex& {
        Vemo3DVertexList& vs = polygons[polygon].vertices;
        size_t i = 0;
        while (vs[i].point != p) ++i;
        return vs[i];
    };
    const auto within = [threshold](const Vemo3DVector& a, const Vemo3DVector& b) {
        const float d = a.x * b.x + a.y * b.y + a.z * b.z;
        return 1.0f - d < threshold && d >= 0.0f;
    };
    // A face that no face is within: one without area (a zero normal, unless the threshold is
    // above 1) or one whose normal is no number. Its block is its face alone.
    const bool zero_is_alone = !(1.0f < threshold);
    const auto alone = [zero_is_alone](const Vemo3DVector& a) {
        return (zero_is_alone && a.x == 0.0f && a.y == 0.0f && a.z == 0.0f) || a.x != a.x || a.y != a.y || a.z != a.z;
    };
    // The mean of the face normals of the block that starts at use b: its own face and each
    // later one within the threshold of it. Each later use beyond the threshold is handed to
    // beyond.
    const auto block_mean = [&](const uint32_t* use, uint32_t b, uint32_t n, auto&& beyond) {
        const Vemo3DVector& a = polygons[use[b]].normal;
        Vemo3DVector sum(a.x, a.y, a.z, 0.0f);
        int32_t count = 1;
        for (uint32_t v = b + 1; v < n; ++v) {
            const Vemo3DVector& f = polygons[use[v]].normal;
            if (within(a, f)) {
                sum.x += f.x;
                sum.y += f.y;
                sum.z += f.z;
                ++count;
            } else {
                beyond(v);
            }
        }
        const float c = float(count);
        return Vemo3DVector(sum.x / c, sum.y / c, sum.z / c, a.w);
    };
    // First walk: each point's shared normal is written, and the uses that start a block of their
    // own (a face beyond the threshold of an earlier one) are marked, so that the normals they
    // add are counted before the list grows once, to its final length. Their vertices are
    // renumbered at once to the places those normals will take, after every shared one.
    std::vector<uint64_t> split((use_count + 63) / 64, 0);
    std::vector<uint32_t> leaders;  // of the point at hand, after the first face
    // The blocks of a face alone, in the order of their places.
    struct LoneBlock {
        size_t index;
        Vemo3DVector normal;
    };
    std::vector<LoneBlock> lone_blocks;
    const size_t base = normals.size();
    size_t next = base;
    // The face normals of the polygons a few points on are asked for while this point's are
    // compared: a polygon is larger than a cache line, so each face normal read is a line of its own.
    constexpr size_t ahead = 128;
    for (size_t p = 0; p < point_count; ++p) {
        const uint32_t first = start[p], n = start[p + 1] - first;
        for (size_t i = size_t(first) + ahead, end = std::min(i + n, use_count); i < end; ++i)
            __builtin_prefetch(&polygons[uses[i]].normal);
        if (n == 0) continue;
        const uint32_t* const use = &uses[first];
        // Every considered vertex at p refers to the one normal the plain pass gave the point:
        // the point's own when that pass was skipped.
        const VemoULong shared = own_plain_pass ? VemoULong(p) : vertex_at(use[0], p).normal;
        const auto is_split = [&split](uint32_t i) { return (split[i / 64] >> (i % 64) & 1) != 0; };
        const auto mark_split = [&split](uint32_t i) { split[i / 64] |= uint64_t(1) << (i % 64); };
        // The first face's block is summed while the later faces are compared with it.
        bool any_split = false;
        const Vemo3DVector shared_mean = block_mean(use, 0, n, [&](uint32_t v) {
            mark_split(first + v);
            any_split = true;
        });
        // A later face starts a block of its own when it is beyond the threshold of a block
        // leader before it: the first face, or a face that started a block. Faces that only
        // joined a block are not compared again, so that a point shared by many faces of few
        // blocks costs in step with its faces.
        if (any_split) {
            leaders.clear();
            for (uint32_t v = 1; v < n; ++v) {
                bool beyond = is_split(first + v);
                const Vemo3DVector& f = polygons[use[v]].normal;
                for (size_t i = 0; !beyond && i < leaders.size(); ++i)
                    beyond = !within(polygons[use[leaders[i]]].normal, f);
                if (!beyond) continue;
                mark_split(first + v);
                leaders.push_back(v);
            }
        }
        // An override of the plain pass may leave indices of its own; none is written through.
        if (shared < normals.size()) normals[shared] = shared_mean;
        if (!any_split) continue;
        for (uint32_t b = 1; b < n; ++b) {
            if (!is_split(first + b)) continue;
            const VemoULong index = VemoULong(next++);
            vertex_at(use[b], p).normal = index;
            // A block of a face alone is that face, known now: the second walk passes it over,
            // so that many faces without area at one point cost no more than their number.
            const Vemo3DVector& a = polygons[use[b]].normal;
            if (!alone(a)) continue;
            lone_blocks.push_back({index, Vemo3DVector(a.x, a.y, a.z, a.w)});
            split[(first + b) / 64] &= ~(uint64_t(1) << ((first + b) % 64));
        }
    }
    // Second walk, over the split uses alone: their blocks' normals take the places their
    // vertices were given. A few split uses on, the later faces at the point are asked for while
    // this one is summed.
    normals.reserve(next);
    normals.resize(next);
    for (const LoneBlock& lone : lone_blocks) normals[lone.index] = lone.normal;
    const auto prefetch_use = [&](size_t p, uint32_t i) {
        for (uint32_t j = i; j < start[p + 1]; ++j) __builtin_prefetch(&polygons[uses[j]].normal);
    };
    SplitUses walk(start, split), lead(start, split);
    size_t lead_point = 0;
    uint32_t lead_use = 0;
    constexpr int lead_uses = 32;
    for (int k = 0; k < lead_uses && lead.next(lead_point, lead_use); ++k) prefetch_use(lead_point, lead_use);
    size_t p = 0;
    uint32_t b = 0;
    size_t lone_at = 0;
    for (size_t k = base; k < normals.size() && walk.next(p, b); ++k) {
        // The places of the lone blocks are filled already.
        for (; lone_at < lone_blocks.size() && lone_blocks[lone_at].index == k; ++lone_at) ++k;
        if (k >= normals.size()) break;
        if (lead.next(lead_point, lead_use)) prefetch_use(lead_point, lead_use);
        const uint32_t first = start[p];
        normals[k] = block_mean(&uses[first], b - first, start[p + 1] - first, [](uint32_t) {});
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
