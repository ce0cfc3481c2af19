/*
 * Checks the shape generators and texture-mapping calls of Vemo3DShape against hand-worked tables.
 * make_cube and make_sphere are compared point by point, polygon by polygon and u/v by u/v, and
 * sphere points are also checked against the spherical formulas. A subclass that counts add_vertex
 * calls must yield the same shape as the plain generator. map_projection, map_cubic and the
 * rotate, scale and offset texture calls run on the single quad that fill_quad builds. Most tests
 * end with lock_count at 0, so every operation must release any lock it takes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Shape3DTestTools.h"

namespace {

// Expected angles use this same pi as the generator, so the 2e-6 tolerances below measure only
// float rounding and not a gap between two values of pi.
constexpr double single_pi = 3.14159298;  // the float the generators take for pi

// One quad in the plane z = 0 with corners (0, 0), (2, 0), (2, 1), (0, 1) and the given normal.
void fill_quad(Vemo3DShape& s, const Vemo3DVector& normal) {
    // The corners run counter-clockwise seen from +z, spanning 2 in x and 1 in y, so projections
    // reveal whether u and v are scaled to the polygon's extent.
    s.points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(2, 0, 0), Vemo3DPoint(2, 1, 0), Vemo3DPoint(0, 1, 0)};
    Vemo3DPolygon& p = s.polygons.emplace_back();
    p.set_quad();
    // Corner i uses point i, so a vertex index and a point index are the same throughout these
    // tests.
    for (int16_t i = 0; i < 4; ++i) p.set_point(i, VemoULong(i), true);
    p.normal = normal;
}

// A tolerance of 0 demands exact equality. ASSERT_EQ on a size mismatch leaves only this helper,
// not the calling test.
void expect_uvs(const Vemo3DPolygon& p, std::initializer_list<std::pair<float, float>> uvs, float tolerance = 0) {
    ASSERT_EQ(p.vertices.size(), uvs.size());
    size_t i = 0;
    for (const auto& [u, v] : uvs) {
        EXPECT_NEAR(p.vertices[i].u, u, tolerance) << i;
        EXPECT_NEAR(p.vertices[i].v, v, tolerance) << i;
        ++i;
    }
}

// Yields the point index of each corner in winding order, so a face's winding can be compared as
// one vector.
std::vector<VemoULong> points_of(const Vemo3DPolygon& p) {
    std::vector<VemoULong> out;
    for (const Vemo3DPolygonVertex& v : p.vertices) out.push_back(v.point);
    return out;
}

}  // namespace

TEST(Vemo3DShapeMapping, CubeHasItsTextureTable) {
    Vemo3DShape s;
    // A side of 2 puts every corner at ±1, so the corners are the eight sign patterns of (1, 1,
    // 1).
    s.make_cube(2, false);
    ASSERT_EQ(s.points.size(), 8u);
    EXPECT_EQ(s.points[0], Vemo3DPoint(1, -1, -1));
    EXPECT_EQ(s.points[6], Vemo3DPoint(-1, 1, 1));
    ASSERT_EQ(s.polygons.size(), 6u);
    const std::vector<std::vector<VemoULong>> faces = {{7, 4, 0, 3}, {6, 2, 1, 5}, {7, 3, 2, 6},
                                                       {5, 1, 0, 4}, {0, 1, 2, 3}, {7, 6, 5, 4}};
    for (size_t k = 0; k < 6; ++k) EXPECT_EQ(points_of(s.polygons[k]), faces[k]) << k;
    const float e = 1e-6f;
    expect_uvs(s.polygons[0], {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, e);
    expect_uvs(s.polygons[1], {{1, 0}, {0, 0}, {0, 1}, {1, 1}}, e);
    expect_uvs(s.polygons[2], {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, e);
    expect_uvs(s.polygons[3], {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, e);
    expect_uvs(s.polygons[4], {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, e);
    expect_uvs(s.polygons[5], {{1, 0}, {0, 0}, {0, 1}, {1, 1}}, e);
    // Crease smoothing: 8 shared normals and 16 of their own; spheres from the preparation.
    EXPECT_EQ(s.normals.size(), 24u);
    // The radius is the distance from the origin to a corner such as (1, 1, 1), which is sqrt(3).
    EXPECT_FLOAT_EQ(s.bsphere.radius, std::sqrt(3.0f));
    EXPECT_TRUE(s.colors.empty() && s.coll_spheres.empty() && s.extra_pass_sets.empty());
    for (const Vemo3DPolygon& p : s.polygons) {
        EXPECT_EQ(p.extra_pass_set, -1);
        EXPECT_EQ(p.flags, 0);
        // Every face points away from the centre.
        const Vemo3DPoint& c = s.points[p.vertices[0].point];
        // For face {0, 1, 2, 3}, every corner has x = 1, so an outward normal (1, 0, 0) gives a
        // dot product of 1 with corner 0.
        EXPECT_GT(p.normal.x * c.x + p.normal.y * c.y + p.normal.z * c.z, 0.0f);
    }

    Vemo3DShape inside;
    inside.make_cube(2, true);
    EXPECT_EQ(inside.points, s.points);
    for (size_t k = 0; k < 6; ++k) {
        const std::vector<VemoULong> f = faces[k];
        // The inside cube keeps each face's first corner and reverses the rest, e.g. {7, 4, 0, 3}
        // becomes {7, 3, 0, 4}, which flips the normal.
        EXPECT_EQ(points_of(inside.polygons[k]), (std::vector<VemoULong>{f[0], f[3], f[2], f[1]}));
        EXPECT_TRUE(same_vector(inside.polygons[k].normal, -s.polygons[k].normal)) << k;
    }
}

TEST(Vemo3DShapeMapping, SpheresFollowTheirFormulas) {
    // radius, rings and sections go to make_sphere; r, rr and ss are the values the generator is
    // expected to use in their place.
    struct Case {
        float radius;
        int16_t rings, sections;
        double r;
        int rr, ss;
        // (ring, meridian) of each point in order; ring 0 the upper pole, rr + 1 the lower.
        std::vector<std::pair<int, int>> order;
    };
    // All-zero input behaves as radius 1, one ring and three sections, giving 1 + 3 + 1 = 5
    // points. The second case has 2 + 3 × 4 = 14 points, with the lower pole and ring 3 (meridians
    // 1, 0, 2, 3) stored before ring 2.
    const std::vector<Case> cases = {
        {0, 0, 0, 1.0, 1, 3, {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 0}}},
        {2, 3, 4, 2.0, 3, 4,
         {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {4, 0}, {3, 1}, {3, 0}, {3, 2}, {3, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rings);
        Vemo3DShape s;
        s.make_sphere(c.radius, c.rings, c.sections);
        // a is the angle between rings and b the angle between meridians; for the second case a =
        // pi/4 and b = pi/2.
        const double a = single_pi / (c.rr + 1), b = 2 * single_pi / c.ss;
        auto expected = [&](int k, int m) {
            if (k == 0) return std::vector<double>{0, c.r, 0};
            if (k == c.rr + 1) return std::vector<double>{0, -c.r, 0};
            // Example for ring 2, meridian 1 of the second case: x = 2·sin(pi/2)·sin(pi/2) = 2, y
            // = 2·cos(pi/2) = 0, z = −2·1·cos(pi/2) = 0, the point checked after the loop.
            return std::vector<double>{c.r * std::sin(k * a) * std::sin(m * b), c.r * std::cos(k * a),
                                       -c.r * std::sin(k * a) * std::cos(m * b)};
        };
        ASSERT_EQ(s.points.size(), c.order.size());
        for (size_t i = 0; i < c.order.size(); ++i) {
            const std::vector<double> e = expected(c.order[i].first, c.order[i].second);
            EXPECT_NEAR(s.points[i].x, e[0], 2e-6 * c.r) << i;
            EXPECT_NEAR(s.points[i].y, e[1], 2e-6 * c.r) << i;
            EXPECT_NEAR(s.points[i].z, e[2], 2e-6 * c.r) << i;
            EXPECT_EQ(s.points[i].w, 1.0f);
        }
        // Index of ring point (k, m), meridian s closing on meridian 0.
        auto index_of = [&](int k, int m) {
            // Meridian ss wraps to 0, so the last polygon of each ring closes onto the ring's
            // first point.
            if (m == c.ss) m = 0;
            for (size_t i = 0; i < c.order.size(); ++i)
                if (c.order[i] == std::make_pair(k, k == 0 || k == c.rr + 1 ? 0 : m)) return VemoULong(i);
            // 999 names no point, so a corner missing from the order table fails the comparison
            // instead of matching.
            return VemoULong(999);
        };
        // u runs m/ss and v runs k/(rr + 1); for the second sphere, ring 2 has v = 2·(pi/4)/pi =
        // 0.5.
        auto u_of = [&](int m) { return float(m * b / (2 * single_pi)); };
        auto v_of = [&](int k) { return float(k * a / single_pi); };
        // Each pole has a fan of ss triangles and each gap between rings has ss quads; the second
        // case gives 8 + 2 × 4 = 16 polygons.
        const size_t triangles = size_t(2 * c.ss), quads = size_t((c.rr - 1) * c.ss);
        ASSERT_EQ(s.polygons.size(), triangles + quads);
        size_t k = 0;
        // check takes polygons in storage order through k, so the loops below must follow the
        // generator's order exactly.
        auto check = [&](std::vector<std::pair<int, int>> corners, std::vector<std::pair<float, float>> uvs) {
            const Vemo3DPolygon& p = s.polygons[k++];
            ASSERT_EQ(p.vertices.size(), corners.size());
            for (size_t i = 0; i < corners.size(); ++i) {
                EXPECT_EQ(p.vertices[i].point, index_of(corners[i].first, corners[i].second)) << k << " " << i;
                // Each vertex's normal index equals its point index, one normal per point, which
                // the normal-count check below confirms.
                EXPECT_EQ(p.vertices[i].normal, p.vertices[i].point);
                EXPECT_EQ(p.vertices[i].u, uvs[i].first);
                EXPECT_EQ(p.vertices[i].v, uvs[i].second);
            }
            // Outward: the normal agrees with the direction from the centre to the face.
            double cx = 0, cy = 0, cz = 0;
            for (const Vemo3DPolygonVertex& v : p.vertices) {
                cx += s.points[v.point].x;
                cy += s.points[v.point].y;
                cz += s.points[v.point].z;
            }
            EXPECT_GT(p.normal.x * cx + p.normal.y * cy + p.normal.z * cz, 0.0) << k;
        };
        const int r = c.rr;
        // The upper cap comes first, with the pole at u = 0, v = 0. The lower cap follows with
        // reversed winding and the pole at v = 1. Then come the bands, ring by ring.
        for (int m = 0; m < c.ss; ++m) check({{0, 0}, {1, m}, {1, m + 1}}, {{0, 0}, {u_of(m), v_of(1)}, {u_of(m + 1), v_of(1)}});
        for (int m = 0; m < c.ss; ++m)
            check({{r + 1, 0}, {r, m + 1}, {r, m}}, {{0, 1}, {u_of(m + 1), v_of(r)}, {u_of(m), v_of(r)}});
        for (int ring = 1; ring < r; ++ring)
            for (int m = 0; m < c.ss; ++m)
                check({{ring, m}, {ring + 1, m}, {ring + 1, m + 1}, {ring, m + 1}},
                      {{u_of(m), v_of(ring)}, {u_of(m), v_of(ring + 1)}, {u_of(m + 1), v_of(ring + 1)}, {u_of(m + 1), v_of(ring)}});
        // Seam vertices on meridian ss carry u = 1 although they share meridian 0's point, whose
        // own vertices carry u = 0.
        EXPECT_NEAR(u_of(c.ss), 1.0f, 1e-6f);
        EXPECT_EQ(s.normals.size(), s.points.size());
        EXPECT_GE(s.bsphere.radius, float(c.r) * 0.999999f);  // the box centre need not be the origin
    }
    // P(2, 1) of the second sphere and the v of its ring 2.
    Vemo3DShape s;
    s.make_sphere(2, 3, 4);
    EXPECT_NEAR(s.points[11].x, 2.0f, 1e-5f);
    EXPECT_NEAR(s.points[11].y, 0.0f, 1e-5f);
    EXPECT_NEAR(s.points[11].z, 0.0f, 1e-5f);
    // Polygon 8 is the first band quad after the eight cap triangles; its vertex 1 lies on ring 2,
    // so v = 0.5.
    EXPECT_FLOAT_EQ(s.polygons[8].vertices[1].v, 0.5f);
}

namespace {

// Adds every corner through its own add_vertex, so that the sphere generator takes the way of
// one add_vertex call per corner.
class CornerByCornerShape : public Vemo3DShape {
public:
    // Counts the call and passes it on, so the shape built stays the base class's.
    VemoULong add_vertex(const Vemo3DPoint& p) override {
        ++calls;
        return Vemo3DShape::add_vertex(p);
    }
    size_t calls = 0;
};

}  // namespace

// Points that coincide (poles of a tiny sphere, rings that round onto each other, -0 beside 0)
// and points that equal nothing (NaN): the generator's table gives the points, indices and
// everything after them that add_vertex gives, to the bit.
TEST(Vemo3DShapeMapping, SpheresShareTheirPointsAsAddVertexDoes) {
    // The cases cover NaN, infinite, subnormal, huge and negative radii, negative rings, and
    // sections below 3 or far above.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float radius;
        int16_t rings, sections;
    } cases[] = {{0, 0, 0},    {2, 3, 4},      {1, 1, 3},        {5, 7, 9},   {1e-44f, 6, 8},   {1e-40f, 9, 12},
                 {nan, 3, 4},  {inf, 3, 4},    {1e30f, 4, 5},    {3, 40, 2},  {1, -5, 64},      {0.5f, 30, 31},
                 {7, 1, 1000}, {-1, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " " << c.rings << " " << c.sections);
        Vemo3DShape table;
        CornerByCornerShape walked;
        table.make_sphere(c.radius, c.rings, c.sections);
        walked.make_sphere(c.radius, c.rings, c.sections);
        // Corners are 3 per cap triangle plus 4 per band quad, with rings raised to at least 1 and
        // sections to at least 3. For (2, 3, 4) that is 3·2·4 + 4·2·4 = 56.
        const size_t corners = 3 * 2 * size_t(std::max<int>(c.sections, 3)) +
                               4 * size_t(std::max<int>(c.rings, 1) - 1) * size_t(std::max<int>(c.sections, 3));
        EXPECT_EQ(walked.calls, corners);
        EXPECT_EQ(table.points.size(), walked.points.size());
        EXPECT_EQ(written(table), written(static_cast<Vemo3DShape&>(walked)));
        EXPECT_EQ(table.lock_count, 0);
    }
}

// A sphere of 120 rings and sections: a point for each position of the grid and the poles, each
// used, and every polygon's corners on their own points. Its cost against the number of points
// is measured by the shape edit benchmark (BM_MakeSphere_Vemo beside BM_MakeSphere_MeshoptRemap).
TEST(Vemo3DShapeMapping, ALargeSphereHasAPointForEachPositionOfItsGrid) {
    // For 120 rings and sections, the checks below expect 120·120 + 2 = 14402 points and 240 +
    // 119·120 = 14520 polygons.
    const int16_t segments = 120;
    Vemo3DShape s;
    s.make_sphere(1, segments, segments);
    const size_t n = size_t(segments);
    ASSERT_EQ(s.points.size(), n * n + 2);
    // Triangles around each pole, quadrilaterals between the rings.
    ASSERT_EQ(s.polygons.size(), 2 * n + (n - 1) * n);
    std::vector<size_t> uses(s.points.size(), 0);
    size_t triangles = 0;
    for (size_t i = 0; i < s.polygons.size(); ++i) {
        const Vemo3DPolygon& p = s.polygons[i];
        triangles += p.vertices.size() == 3;
        ASSERT_TRUE(p.vertices.size() == 3 || p.vertices.size() == 4) << "polygon " << i;
        std::set<VemoULong> own;
        for (const Vemo3DPolygonVertex& v : p.vertices) {
            ASSERT_LT(v.point, s.points.size()) << "polygon " << i;
            ++uses[v.point];
            own.insert(v.point);
        }
        // A set smaller than the corner count means some polygon names one point twice.
        EXPECT_EQ(own.size(), p.vertices.size()) << "polygon " << i << " has two corners on one point";
    }
    EXPECT_EQ(triangles, 2 * n);
    // Each pole is a corner of its cap's triangles, every other point of four polygons.
    EXPECT_EQ(std::count(uses.begin(), uses.end(), n), 2);
    EXPECT_EQ(std::count(uses.begin(), uses.end(), size_t(4)), std::ptrdiff_t(n * n));
    EXPECT_EQ(s.lock_count, 0);
}

TEST(Vemo3DShapeMapping, ProjectionExamples) {
    struct Case {
        const char* name;
        Vemo3DVector normal;
        float offset_u, offset_v, size_u, size_v, tolerance;
        std::vector<std::pair<float, float>> uvs;  // empty: nothing chosen, nothing changes
    };
    // 59 and 61 degrees straddle 60 degrees, where the cosine is 0.5, so the two tilted normals
    // fall on either side of tolerance 0.5.
    const float c61 = std::cos(61.0f * 3.14159265f / 180), s61 = std::sin(61.0f * 3.14159265f / 180);
    const float c59 = std::cos(59.0f * 3.14159265f / 180), s59 = std::sin(59.0f * 3.14159265f / 180);
    // In "offset and size", corner (2, 0) gets u = 0.5 + 2·1 = 2.5 and v = 0.25 + 3·1 = 3.25. The
    // box spans the quad, with y = 0 at the far v end.
    const std::vector<Case> cases = {
        {"unit box", Vemo3DVector(0, 0, -1), 0, 0, 1, 1, 1, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
        {"offset and size", Vemo3DVector(0, 0, -1), 0.5f, 0.25f, 2, 3, 1, {{0.5f, 3.25f}, {2.5f, 3.25f}, {2.5f, 0.25f}, {0.5f, 0.25f}}},
        {"facing away is never chosen", Vemo3DVector(0, 0, 1), 0, 0, 1, 1, 5, {}},
        {"61 degrees is beyond tolerance 0.5", Vemo3DVector(s61, 0, -c61), 0, 0, 1, 1, 0.5f, {}},
        {"59 degrees is within it", Vemo3DVector(s59, 0, -c59), 0, 0, 1, 1, 0.5f, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vemo3DShape s;
        fill_quad(s, c.normal);
        // Nine marks every u and v, so a polygon the projection skips can be told from one it
        // rewrote.
        for (Vemo3DPolygonVertex& v : s.polygons[0].vertices) v.u = v.v = 9;
        s.map_projection(0, 0, 0, c.offset_u, c.offset_v, c.size_u, c.size_v, c.tolerance, false, false);
        if (c.uvs.empty())
            expect_uvs(s.polygons[0], {{9, 9}, {9, 9}, {9, 9}, {9, 9}});
        else
            expect_uvs(s.polygons[0], {c.uvs[0], c.uvs[1], c.uvs[2], c.uvs[3]});
        EXPECT_EQ(s.lock_count, 0);
    }
}

TEST(Vemo3DShapeMapping, CubicMappingKeepsTheLastChoosingProjection) {
    // A normal halfway between +x and −z is equally near two projections, so map_cubic's choice
    // depends on which one it applies last.
    const float k = 1.0f / std::sqrt(2.0f);
    Vemo3DShape cubic, first, second;
    for (Vemo3DShape* s : {&cubic, &first, &second}) {
        // Not flat, so that projections from different sides give different coordinates.
        s->points = {Vemo3DPoint(0, 0, 0), Vemo3DPoint(1, 0, 0), Vemo3DPoint(1, 2, 3), Vemo3DPoint(0, 2, 0)};
        Vemo3DPolygon& p = s->polygons.emplace_back();
        p.set_quad();
        for (int16_t i = 0; i < 4; ++i) p.set_point(i, VemoULong(i), true);
        p.normal = Vemo3DVector(k, 0, -k);
    }
    cubic.map_cubic(0, 0, 1, 1, false);
    first.map_projection(0, 0, 0, 0, 0, 1, 1, 0.5f, false, true);
    // The second projection differs from the first only in its second argument, a quarter turn,
    // and moves vertex 1's u from 1 to 0.
    second.map_projection(0, 1.57079649f, 0, 0, 0, 1, 1, 0.5f, false, true);
    EXPECT_EQ(cubic.polygons[0].vertices, second.polygons[0].vertices);
    EXPECT_NE(first.polygons[0].vertices, second.polygons[0].vertices);
    EXPECT_NEAR(first.polygons[0].vertices[1].u, 1.0f, 1e-6f);
    EXPECT_NEAR(second.polygons[0].vertices[1].u, 0.0f, 1e-6f);
}

TEST(Vemo3DShapeMapping, CubicMappingTellsTheSlavesPerProjectionOutsideALock) {
    VemoEngine engine(vrx_Engine_SoftwareTarget, nullptr);
    Vemo3DShape s;
    s.make_cube(2, false);
    auto* slave = new CountingSlave(&engine, &s, nullptr);
    s.map_cubic(0, 0, 1, 1, false);
    // With no lock held, map_cubic notifies the slave once per projection, six times in all.
    EXPECT_EQ(slave->told, 6);
    {
        // Under the write lock the six projections add just one notification, so told moves from 6
        // to 7.
        VemoImpLock guard(s, VemoEngineImplementation::lock_write);
        s.map_cubic(0, 0, 1, 1, false);
        guard.release();
    }
    EXPECT_EQ(slave->told, 7);
    EXPECT_EQ(s.lock_count, 0);
}

TEST(Vemo3DShapeMapping, TurningScalingAndShiftingCoordinates) {
    Vemo3DShape s;
    fill_quad(s, Vemo3DVector(0, 0, -1));
    const float uv[4][2] = {{1, 0}, {0, 0}, {2, 3}, {-1, 0.5f}};
    for (size_t i = 0; i < 4; ++i) {
        s.polygons[0].vertices[i].u = uv[i][0];
        s.polygons[0].vertices[i].v = uv[i][1];
        s.polygons[0].vertices[i].extra_uvs = {{7, 7}};
    }
    const Vemo3DVertexList start = s.polygons[0].vertices;
    // A zero angle must leave every field unchanged, extra_uvs included.
    s.rotate_textures(0, 0.5f, 0.5f, false);
    EXPECT_EQ(s.polygons[0].vertices, start);
    s.rotate_textures(3, 0, 0, false);
    // Turning (1, 0) by 3 radians about (0, 0) gives (cos 3, −sin 3) ≈ (−0.98999, −0.14112).
    EXPECT_NEAR(s.polygons[0].vertices[0].u, -0.98999f, 1e-5f);
    EXPECT_NEAR(s.polygons[0].vertices[0].v, -0.14112f, 1e-5f);

    Vemo3DShape t;
    fill_quad(t, Vemo3DVector(0, 0, -1));
    for (size_t i = 0; i < 4; ++i) {
        t.polygons[0].vertices[i].u = uv[i][0];
        t.polygons[0].vertices[i].v = uv[i][1];
    }
    // Scaling by 2 about (1, 0) gives u' = 1 + 2(u − 1) and v' = 2v; for example, (−1, 0.5)
    // becomes (−3, 1).
    t.scale_textures(1, 0, 2, 2, false);
    expect_uvs(t.polygons[0], {{1, 0}, {-1, 0}, {3, 6}, {-3, 1}});
    // The last argument limits the shift to selected polygons; none are selected yet, so nothing
    // moves.
    t.offset_textures(1, -1, true);  // nothing selected
    expect_uvs(t.polygons[0], {{1, 0}, {-1, 0}, {3, 6}, {-3, 1}});
    t.select_all();
    t.offset_textures(1, -1, true);
    expect_uvs(t.polygons[0], {{2, -1}, {0, -1}, {4, 5}, {-2, 0}});
    EXPECT_EQ(t.lock_count, 0);
}

TEST(Vemo3DShapeMapping, FindCubeIsTheBoxOfThePoints) {
    Vemo3DShape s;
    float v[6] = {9, 9, 9, 9, 9, 9};
    // With no points, all six outputs are set to 0, overwriting the 9s.
    s.find_cube(v[0], v[1], v[2], v[3], v[4], v[5]);
    for (float x : v) EXPECT_EQ(x, 0.0f);
    s.points = {Vemo3DPoint(1, -2, 3)};
    s.find_cube(v[0], v[1], v[2], v[3], v[4], v[5]);
    EXPECT_EQ(std::vector<float>(v, v + 6), (std::vector<float>{1, -2, 3, 1, -2, 3}));
    s.points.push_back(Vemo3DPoint(-4, 5, 3.5f));
    s.points.push_back(Vemo3DPoint(0, 0, -1));
    s.find_cube(v[0], v[1], v[2], v[3], v[4], v[5]);
    // The outputs are the minimum x, y, z followed by the maximum x, y, z, taken over all points.
    EXPECT_EQ(std::vector<float>(v, v + 6), (std::vector<float>{-4, -2, -1, 1, 5, 3.5f}));
}
