// Vemo3DShape: texture coordinates (turning, scaling, shifting, planar and cubic projection)
// and the cube and sphere generators.
#include <algorithm>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Vemo3DPointIndex.h"
#include "Graphics/3D/Vemo3DShape.h"

namespace {

bool takes_part(const Vemo3DPolygon& p, bool selected_only) {
    return !selected_only || (p.flags & Vemo3DPolygon::selected);
}

// The single-precision pi of the generators and the cubic mapping, and its multiples.
constexpr float k_pi = 3.14159298f;
constexpr float k_half_pi = 1.57079649f;
constexpr float k_three_half_pi = 4.71238947f;

}  // namespace

void Vemo3DShape::rotate_textures(int16_t angle, float center_u, float center_v, bool selected_only) {
    VemoImpLock guard(*this, lock_write);
    const float a = angle;
    for (Vemo3DPolygon& polygon : polygons) {
        if (!takes_part(polygon, selected_only)) continue;
        for (Vemo3DPolygonVertex& v : polygon.vertices) {
            Vemo3DPoint d(v.u - center_u, v.v - center_v, 0.0f);
            d.rotate(0.0f, 0.0f, a);
            v.u = d.x + center_u;
            v.v = d.y + center_v;
        }
    }
    guard.release();
}

void Vemo3DShape::scale_textures(float center_u, float center_v, float scale_u, float scale_v, bool selected_only) {
    VemoImpLock guard(*this, lock_write);
    for (Vemo3DPolygon& polygon : polygons) {
        if (!takes_part(polygon, selected_only)) continue;
        for (Vemo3DPolygonVertex& v : polygon.vertices) {
            v.u = (v.u - center_u) * scale_u + center_u;
            v.v = (v.v - center_v) * scale_v + center_v;
        }
    }
    guard.release();
}

void Vemo3DShape::offset_textures(float delta_u, float delta_v, bool selected_only) {
    VemoImpLock guard(*this, lock_write);
    for (Vemo3DPolygon& polygon : polygons) {
        if (!takes_part(polygon, selected_only)) continue;
        for (Vemo3DPolygonVertex& v : polygon.vertices) {
            v.u += delta_u;
            v.v += delta_v;
        }
    }
    guard.release();
}

void Vemo3DShape::map_projection(float angle_x, float angle_y, float angle_z, float offset_u, float offset_v,
                                 float size_u, float size_v, float tolerance, bool selected_only, bool inverse) {
    VemoImpLock guard(*this, lock_write);
    auto turn = [&](float& x, float& y, float& z) {
        if (inverse)
            vrf_inv_rotate_xyz(x, y, z, -angle_x, -angle_y, -angle_z);
        else
            vrf_rotate_xyz(x, y, z, angle_x, angle_y, angle_z);
    };
    std::vector<size_t> chosen;
    for (size_t k = 0; k < polygons.size(); ++k) {
        if (!takes_part(polygons[k], selected_only)) continue;
        Vemo3DVector n = polygons[k].normal;
        turn(n.x, n.y, n.z);
        const float d = -n.z;
        if (d >= 1.0f - tolerance && d > 0.0f) chosen.push_back(k);
    }
    // The turned x, y of every vertex of the chosen polygons, in vertex order.
    std::vector<float> turned;
    float min_x = 0.0f, max_x = 0.0f, min_y = 0.0f, max_y = 0.0f;
    bool first = true;
    for (size_t k : chosen) {
        for (const Vemo3DPolygonVertex& v : polygons[k].vertices) {
            Vemo3DPoint p = points[v.point];
            turn(p.x, p.y, p.z);
            turned.push_back(p.x);
            turned.push_back(p.y);
            if (first) {
                min_x = max_x = p.x;
                min_y = max_y = p.y;
                first = false;
            } else {
                if (p.x < min_x) min_x = p.x;
                if (p.x > max_x) max_x = p.x;
                if (p.y < min_y) min_y = p.y;
                if (p.y > max_y) max_y = p.y;
            }
        }
    }
    if (!chosen.empty() && min_x != max_x && min_y != max_y) {
        const float width = max_x - min_x, height = max_y - min_y;
        size_t t = 0;
        for (size_t k : chosen) {
            for (Vemo3DPolygonVertex& v : polygons[k].vertices) {
                const float x = turned[t++], y = turned[t++];
                v.u = offset_u + (x - min_x) * size_u / width;
                v.v = (offset_v + size_v) - (y - min_y) * size_v / height;
            }
        }
    }
    guard.release();
}

void Vemo3DShape::map_cubic(float offset_u, float offset_v, float size_u, float size_v, bool selected_only) {
    static constexpr float turns[6][2] = {
        {0.0f, 0.0f}, {0.0f, k_half_pi}, {0.0f, k_pi}, {0.0f, k_three_half_pi}, {k_half_pi, 0.0f}, {k_three_half_pi, 0.0f},
    };
    for (const auto& t : turns)
        map_projection(t[0], t[1], 0.0f, offset_u, offset_v, size_u, size_v, 0.5f, selected_only, true);
}

// ---- generators ----

void Vemo3DShape::make_cube(float size, bool inside) {
    VemoImpLock guard(*this, lock_write);
    purge();
    const float h = size * 0.5f;
    points = {Vemo3DPoint(h, -h, -h), Vemo3DPoint(h, -h, h),  Vemo3DPoint(h, h, h),  Vemo3DPoint(h, h, -h),
              Vemo3DPoint(-h, -h, -h), Vemo3DPoint(-h, -h, h), Vemo3DPoint(-h, h, h), Vemo3DPoint(-h, h, -h)};
    static constexpr VemoULong faces[6][4] = {{7, 4, 0, 3}, {6, 2, 1, 5}, {7, 3, 2, 6},
                                              {5, 1, 0, 4}, {0, 1, 2, 3}, {7, 6, 5, 4}};
    polygons.reserve(6);
    for (const auto& f : faces) {
        Vemo3DPolygon& q = polygons.emplace_back();
        q.set_quad();
        q.set_point(0, f[0], true);
        q.set_point(1, inside ? f[3] : f[1], true);
        q.set_point(2, f[2], true);
        q.set_point(3, inside ? f[1] : f[3], true);
    }
    prepare(prepare_sort | prepare_polygon_normals | prepare_global_bsphere | prepare_bsphere);
    compute_normals(0.3f, false);
    map_cubic(0.0f, 0.0f, 1.0f, 1.0f, false);
    guard.release();
}

void Vemo3DShape::make_sphere(float radius, int16_t rings, int16_t sections) {
    VemoImpLock guard(*this, lock_write);
    purge();
    const int r = rings <= 0 ? 1 : rings;
    const int s = sections <= 2 ? 3 : sections;
    const float big_r = radius <= 0.0f ? 1.0f : radius;
    const double pi = k_pi, two_pi = 2.0 * double(k_pi);
    const double a = pi / double(r + 1), b = two_pi / double(s);

    auto point_at = [&](int k, int m) {
        if (m == s) m = 0;  // the ring closes on its first point
        Vemo3DPoint p(0.0f, big_r, 0.0f, 1.0f);
        p.rotate(float(k * a), 0.0f, 0.0f);
        p.rotate(0.0f, float(m * b), 0.0f);
        return p;
    };
    auto u_of = [&](int m) { return float(m * b / two_pi); };
    auto v_of = [&](int k) { return float(k * a / pi); };
    // Every corner goes through add_vertex, which answers the first equal point. A shape whose
    // class is this one has the same answer from a table instead of add_vertex's walk through
    // every point, and asks it once per position of the grid: the first time a position is met
    // (in the order the corners are met) its point is made and entered, and every later corner
    // there takes the index it got, which is the answer the table would give again. One of a derived class calls its own add_vertex for every
    // corner.
    const bool own_add_vertex = typeid(*this) == typeid(Vemo3DShape);
    Vemo3DPointIndex point_index;
    // The indices met so far on a ring (unknown: ~0). The first and last rings are kept for the
    // caps; the bands between them need two more at a time.
    struct Ring {
        int k = -1;
        std::vector<uint64_t> index;
    };
    constexpr uint64_t unknown = ~uint64_t(0);
    Ring rings_kept[4];
    auto ring = [&](int k) -> Ring& {
        Ring* slot = k == 1 ? &rings_kept[0] : k == r ? &rings_kept[1] : nullptr;
        if (!slot) {
            if (rings_kept[2].k == k) return rings_kept[2];
            if (rings_kept[3].k == k) return rings_kept[3];
            slot = rings_kept[2].k < rings_kept[3].k ? &rings_kept[2] : &rings_kept[3];
        }
        if (slot->k != k) {
            slot->k = k;
            slot->index.assign(size_t(s), unknown);
        }
        return *slot;
    };
    // A corner of the grid: ring k, section m (s closes the ring); the poles are rings 0 and r + 1.
    struct Corner {
        int k, m;
        float u, v;
    };
    auto point_of = [&](int k, int m) -> VemoULong {
        if (k == 0 || k == r + 1) {
            const Vemo3DPoint pole(0.0f, k == 0 ? big_r : -big_r, 0.0f, 1.0f);
            return own_add_vertex ? point_index.find_or_add(points, pole) : add_vertex(pole);
        }
        if (!own_add_vertex) return add_vertex(point_at(k, m));
        uint64_t& known = ring(k).index[size_t(m == s ? 0 : m)];
        if (known != unknown) return VemoULong(known);
        const Vemo3DPoint p = point_at(k, m);
        const VemoULong index = point_index.find_or_add(points, p);
        // A point with a NaN equals none, itself included: each corner there gets a point of its own.
        if (p.x == p.x && p.y == p.y && p.z == p.z) known = index;
        return index;
    };
    auto add = [&](std::initializer_list<Corner> corners) {
        Vemo3DPolygon polygon;
        if (corners.size() == 3)
            polygon.set_triangle();
        else
            polygon.set_quad();
        int16_t i = 0;
        for (const Corner& c : corners) {
            polygon.set_point(i, point_of(c.k, c.m), true);
            polygon.vertices[size_t(i)].u = c.u;
            polygon.vertices[size_t(i)].v = c.v;
            ++i;
        }
        polygons.push_back(std::move(polygon));
    };
    // The lists are made at their final lengths at once: growing step by step would move every
    // polygon made so far at each step.
    points.reserve(size_t(r) * size_t(s) + 2);
    polygons.reserve(size_t(r + 1) * size_t(s));
    for (int m = 0; m < s; ++m)
        add({{0, 0, 0.0f, 0.0f}, {1, m, u_of(m), v_of(1)}, {1, m + 1, u_of(m + 1), v_of(1)}});
    for (int m = 0; m < s; ++m)
        add({{r + 1, 0, 0.0f, 1.0f}, {r, m + 1, u_of(m + 1), v_of(r)}, {r, m, u_of(m), v_of(r)}});
    for (int k = 1; k < r; ++k)
        for (int m = 0; m < s; ++m)
            add({{k, m, u_of(m), v_of(k)},
                 {k + 1, m, u_of(m), v_of(k + 1)},
                 {k + 1, m + 1, u_of(m + 1), v_of(k + 1)},
                 {k, m + 1, u_of(m + 1), v_of(k)}});
    prepare(prepare_sort | prepare_polygon_normals | prepare_global_bsphere | prepare_normals | prepare_bsphere);
    guard.release();
}

void Vemo3DShape::find_cube(float& min_x, float& min_y, float& min_z, float& max_x, float& max_y, float& max_z) {
    min_x = min_y = min_z = max_x = max_y = max_z = 0.0f;
    VemoImpLock guard(*this, lock_read);
    if (!points.empty()) {
        min_x = max_x = points[0].x;
        min_y = max_y = points[0].y;
        min_z = max_z = points[0].z;
        for (size_t i = 1; i < points.size(); ++i) {
            const Vemo3DPoint& p = points[i];
            if (p.x < min_x) min_x = p.x;
            if (p.x > max_x) max_x = p.x;
            if (p.y < min_y) min_y = p.y;
            if (p.y > max_y) max_y = p.y;
            if (p.z < min_z) min_z = p.z;
            if (p.z > max_z) max_z = p.z;
        }
    }
    guard.release();
}
