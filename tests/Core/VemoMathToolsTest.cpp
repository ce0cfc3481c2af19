/*
 * Tests the geometry routines of VemoMathTools and the box overlap of VemoCollTriExt in two ways.
 * Small tables of hand-built cases have answers that can be worked out on paper. Seeded random
 * cases are checked against double-precision references from geometry_reference. Random cases that
 * lie within a margin of a boundary, where float rounding could decide either way, are skipped,
 * and each random test demands a minimum count of checked cases so the skipping cannot empty it.
 * project_point_uv transforms the vertices it is given in place, so every call gets a fresh copy.
 */
#include "Core/GeometryReference.h"
#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"
#include "Core/VemoCollTriExt.h"
#include "Core/VemoMathTools.h"
#include "Core/VemoMatrix_4x4.h"
#include "Core/VemoProjectPointUV.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace geometry_reference;

// ---- 2D lines ---------------------------------------------------------------------------

TEST(VemoMathTools, LineIntersectionCases) {
    // Each case gives two infinite lines by two points each (x1 y1 x2 y2 x3 y3 x4 y4), whether
    // they meet, and the expected crossing. For example, y = 2x and y = 10 - x cross at x = 10/3
    // even though that lies outside both point pairs. Coincident general lines report no crossing,
    // while coincident horizontal or vertical lines report a point.
    struct Case {
        const char* what;
        float l[8];
        bool hit;
        float x, y;
    } cases[] = {
        {"x axis and the vertical x = 2", {0, 0, 1, 0, 2, -1, 2, 1}, true, 2, 0},
        {"two distinct horizontal lines", {0, 0, 1, 0, 0, 1, 1, 1}, false, 0, 0},
        // On one horizontal line the answer is the first of x1, x2, x3 that lies in the
        // other's range (else x4), so the order of the lines decides which shared point.
        {"collinear horizontal, first line first", {0, 0, 4, 0, 2, 0, 6, 0}, true, 4, 0},
        {"collinear horizontal, second line first", {2, 0, 6, 0, 0, 0, 4, 0}, true, 2, 0},
        {"collinear horizontal, first inside second", {0, 0, 4, 0, -1, 0, 6, 0}, true, 0, 0},
        {"collinear horizontal, second inside first", {0, 5, 10, 5, 3, 5, 4, 5}, true, 3, 5},
        {"collinear horizontal, apart", {0, 5, 1, 5, 3, 5, 4, 5}, true, 4, 5},
        {"first line a single point", {1, 1, 1, 1, 0, 0, 2, 2}, false, 0, 0},
        {"vertical first line", {3, 0, 3, 5, 0, 0, 1, 1}, true, 3, 3},
        {"two distinct vertical lines", {3, 0, 3, 5, 4, 0, 4, 5}, false, 0, 0},
        {"collinear vertical", {0, 0, 0, 4, 0, 2, 0, 6}, true, 0, 4},
        {"horizontal second line", {0, 0, 1, 1, 5, 2, 6, 2}, true, 2, 2},
        {"vertical second line", {0, 0, 2, 1, 4, 7, 4, 9}, true, 4, 2},
        {"general crossing", {0, 0, 2, 2, 0, 2, 2, 0}, true, 1, 1},
        {"general crossing outside both segments", {0, 0, 1, 2, 10, 0, 11, -1}, true, 10.0f / 3, 20.0f / 3},
        {"general parallel distinct", {0, 0, 1, 1, 0, 1, 1, 2}, false, 0, 0},
        {"general parallel coincident", {0, 0, 1, 1, 2, 2, 3, 3}, false, 0, 0},
    };
    // x and y start at -99 so that a result left unwritten shows up.
    for (const auto& c : cases) {
        float x = -99, y = -99;
        const bool hit = VemoMathTools::line_intersection(c.l[0], c.l[1], c.l[2], c.l[3], c.l[4], c.l[5], c.l[6],
                                                          c.l[7], x, y);
        EXPECT_EQ(hit, c.hit) << c.what;
        // Coordinates are compared only when both the case and the routine report a hit, so a
        // wrong flag is not followed by checks on meaningless coordinates.
        if (c.hit && hit) {
            EXPECT_FLOAT_EQ(x, c.x) << c.what;
            EXPECT_FLOAT_EQ(y, c.y) << c.what;
        }
    }
}

// Random lines with coordinates in [-50, 50]. Each crossing the routine finds must match Cramer's
// rule in double within 0.01.
TEST(VemoMathTools, LineIntersectionAgreesWithADoubleReference) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> d(-50, 50);
    int checked = 0;
    for (int i = 0; i < 2000; ++i) {
        float l[8];
        for (float& v : l) v = d(rng);
        // Crossing by Cramer's rule in double.
        const double ax = l[2] - l[0], ay = l[3] - l[1], bx = l[6] - l[4], by = l[7] - l[5];
        const double den = ax * by - ay * bx;
        if (std::fabs(den) < 100.0) continue;  // nearly parallel: float slopes say little
        // t is the parameter along the first line at the crossing: the cross product of (P3 - P1)
        // and B, divided by that of A and B.
        const double t = ((l[4] - l[0]) * by - (l[5] - l[1]) * bx) / den;
        const double rx = l[0] + t * ax, ry = l[1] + t * ay;
        // Only crossings within 1000 of the origin are compared against the fixed tolerance.
        if (std::fabs(rx) > 1e3 || std::fabs(ry) > 1e3) continue;
        float x = 0, y = 0;
        ASSERT_TRUE(VemoMathTools::line_intersection(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], x, y));
        EXPECT_NEAR(x, rx, 1e-2);
        EXPECT_NEAR(y, ry, 1e-2);
        ++checked;
    }
    // At least 500 of the 2000 draws must pass both filters, so the comparison is not vacuous.
    EXPECT_GT(checked, 500);
}

// A nearly vertical line has a huge slope: the crossing must still lie on both lines.
TEST(VemoMathTools, CrossingOfANearlyVerticalLineStaysOnBothLines) {
    float x = 0, y = 0;
    // The first line rises 700 over 0.01 in x (slope 70000), and the second is y = 350 + x / 2000.
    // They meet near y = 350.5, where x = 1000 + 350.5 / 70000, about 1000.005.
    ASSERT_TRUE(VemoMathTools::line_intersection(1000, 0, 1000.01f, 700, 0, 350, 2000, 351, x, y));
    EXPECT_NEAR(x, 1000.005, 1e-3);
    EXPECT_NEAR(y, 350.5, 1e-3);

    // Segments crossing at their middles, one of them steep: the crossing is found, and lies
    // within a few float steps of the exact one.
    std::mt19937 rng(88);
    // Centres, half lengths, a direction for the first segment, and an offset of 1e-7 to 1e-3
    // radians from vertical for the second.
    std::uniform_real_distribution<double> pos(-3000, 3000), len(10, 2000), angle(0, 6.283185307179586),
        steep(1e-7, 1e-3);
    for (int i = 0; i < 3000; ++i) {
        const double cx = pos(rng), cy = pos(rng);
        const double a = angle(rng), la = len(rng), lb = len(rng);
        const double b = 1.5707963267948966 + (i % 2 ? 1 : -1) * steep(rng);  // nearly vertical
        // Both segments are centred on (cx, cy), so they always cross at their middles and the
        // segment test must report a hit.
        const float l[8] = {float(cx - la * std::cos(a)), float(cy - la * std::sin(a)),
                            float(cx + la * std::cos(a)), float(cy + la * std::sin(a)),
                            float(cx - lb * std::cos(b)), float(cy - lb * std::sin(b)),
                            float(cx + lb * std::cos(b)), float(cy + lb * std::sin(b))};
        // The reference starts from the float endpoints converted to double, so only the routine's
        // own rounding is measured.
        const double ax = double(l[2]) - l[0], ay = double(l[3]) - l[1];
        const double bx = double(l[6]) - l[4], by = double(l[7]) - l[5];
        const double den = ax * by - ay * bx;
        if (std::fabs(den) < 1e-3 * std::hypot(ax, ay) * std::hypot(bx, by)) continue;  // nearly parallel
        const double t = ((l[4] - double(l[0])) * by - (l[5] - double(l[1])) * bx) / den;
        const double rx = l[0] + t * ax, ry = l[1] + t * ay;
        // Four float steps of the largest coordinate, with 1 as a floor. For example, a crossing
        // at x = 2500 allows about 1.2e-3.
        const double tol = 4 * std::max({std::fabs(rx), std::fabs(ry), 1.0}) * 1.2e-7;
        // x and y are reused from the first check above; every pair overwrites them.
        ASSERT_TRUE(VemoMathTools::segment_intersection(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], x, y))
            << "pair " << i;
        ASSERT_NEAR(x, rx, tol) << "pair " << i;
        ASSERT_NEAR(y, ry, tol) << "pair " << i;
    }
}

// Unlike line_intersection, the crossing must lie within both segments. A shared end point counts
// as a hit, as does a collinear overlap.
TEST(VemoMathTools, SegmentIntersection) {
    struct Case {
        const char* what;
        float l[8];
        bool hit;
    } cases[] = {
        {"crossing", {0, 0, 2, 2, 0, 2, 2, 0}, true},
        {"lines cross beyond the first segment", {0, 0, 1, 1, 0, 4, 4, 0}, false},
        {"lines cross beyond the second segment", {0, 0, 4, 4, 0, 2, 0.5f, 1.5f}, false},
        {"meeting at an end point", {0, 0, 2, 0, 2, 0, 2, 5}, true},
        {"T at a vertical segment", {-1, 1, 1, 1, 0, 0, 0, 3}, true},
        {"vertical segment too short", {-1, 4, 1, 4, 0, 0, 0, 3}, false},
        {"collinear overlapping", {0, 0, 4, 0, 2, 0, 6, 0}, true},
        {"parallel", {0, 0, 1, 1, 0, 1, 1, 2}, false},
    };
    for (const auto& c : cases) {
        float x = 0, y = 0;
        EXPECT_EQ(VemoMathTools::segment_intersection(c.l[0], c.l[1], c.l[2], c.l[3], c.l[4], c.l[5], c.l[6], c.l[7],
                                                      x, y),
                  c.hit)
            << c.what;
    }
}

// The last two values are a point. The cases expect true only when it lies within the extent of
// both segments, with the bounds included. On a vertical segment only y can tell inside from
// outside.
TEST(VemoMathTools, SegmentIntersectionForAGivenPoint) {
    struct Case {
        const char* what;
        float v[10];
        bool in;
    } cases[] = {
        {"inside both", {0, 0, 4, 4, 0, 4, 4, 0, 2, 2}, true},
        {"beyond the first", {0, 0, 1, 1, 0, 4, 4, 0, 2, 2}, false},
        {"at the first end point", {0, 0, 4, 4, 0, 0, 0, 5, 0, 0}, true},
        // On a vertical segment only y can tell.
        {"vertical, within", {0, 0, 0, 4, -1, 2, 1, 2, 0, 2}, true},
        {"vertical, above", {0, 0, 0, 4, -1, 5, 1, 5, 0, 5}, false},
        {"vertical, below", {0, 0, 0, 4, -1, -1, 1, -1, 0, -1}, false},
        {"horizontal, beyond x", {0, 1, 4, 1, 5, 0, 5, 3, 5, 1}, false},
        {"bounds are inclusive", {0, 0, 4, 2, 4, 2, 8, 2, 4, 2}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VemoMathTools::segment_intersection_for(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5], c.v[6],
                                                          c.v[7], c.v[8], c.v[9]),
                  c.in)
            << c.what;
}

// ---- point in polygon ---------------------------------------------------------------------

TEST(VemoMathTools, PointInPolygonCases) {
    // A square on the plane z = x + 2y and a triangle on z = 10 - x.
    const Vemo3DPoint square[4] = {{0, 0, 0}, {4, 0, 4}, {4, 4, 12}, {0, 4, 8}};
    const Vemo3DPoint triangle[3] = {{0, 0, 10}, {4, 0, 6}, {2, 4, 8}};
    // The square turned by 45 degrees, on the plane z = x + 2y: its first two edges meet at the
    // right corner, on the middle row.
    const Vemo3DPoint diamond[4] = {{0, 2, 4}, {2, 0, 2}, {0, -2, -4}, {-2, 0, -2}};
    // Each case gives a polygon, how many of its vertices to use, the query point, whether it is
    // inside, and the expected z of the polygon's plane there.
    struct Case {
        const char* what;
        const Vemo3DPoint* poly;
        VemoLong count;
        float px, py;
        bool in;
        float z;
    } cases[] = {
        {"square centre", square, 4, 2, 2, true, 6},
        {"square off-centre", square, 4, 1, 3, true, 7},
        {"on the left edge", square, 4, 0, 2, true, 4},
        {"on the right edge", square, 4, 4, 1, true, 6},
        {"left of the square", square, 4, -0.5f, 2, false, 0},
        {"above the square", square, 4, 2, 5, false, 0},
        {"on the bottom corner row", square, 4, 1, 0, true, 1},
        {"triangle inside", triangle, 3, 2, 1, true, 8},
        {"triangle apex", triangle, 3, 2, 4, true, 8},
        {"beside the apex", triangle, 3, 2.5f, 4, false, 0},
        {"right of the triangle", triangle, 3, 3.9f, 3, false, 0},
        {"diamond centre, on the row of two corners", diamond, 4, 0, 0, true, 0},
        {"diamond, that row left of the centre", diamond, 4, -1.5f, 0, true, -1.5f},
        {"diamond right corner", diamond, 4, 2, 0, true, 2},
        {"diamond, that row beyond the corner", diamond, 4, 2.5f, 0, false, 0},
        {"diamond top corner", diamond, 4, 0, 2, true, 4},
        {"no vertices", square, 0, 2, 2, false, 0},
        {"one vertex", square, 1, 0, 0, false, 0},
    };
    // For example, the square's centre (2, 2) gets z = 2 + 2 * 2 = 6, and the diamond point (-1.5,
    // 0) gets z = -1.5.
    for (const auto& c : cases) {
        // The query's own z is 0. The expected z comes from the polygon's plane, so that 0 does
        // not enter the answer.
        const Vemo3DPoint p(c.px, c.py, 0);
        float z = -99;
        EXPECT_EQ(VemoMathTools::is_point_in_polygon(c.poly, c.count, &p, z), c.in) << c.what;
        // z is checked only for points inside; for outside points its value is left unchecked.
        if (c.in) {
            EXPECT_FLOAT_EQ(z, c.z) << c.what;
        }
    }
    // A polygon flat in y has no edge crossing any row.
    const Vemo3DPoint flat[3] = {{0, 1, 0}, {4, 1, 0}, {2, 1, 0}};
    // The point lies on the row y = 1 that holds all three vertices, yet it must be reported
    // outside.
    const Vemo3DPoint p(2, 1, 0);
    float z = 0;
    EXPECT_FALSE(VemoMathTools::is_point_in_polygon(flat, 3, &p, z));
}

// Convex polygons of 3 to 7 vertices on an ellipse with semi-axes 5 and 3, lifted onto a random
// plane z = pa x + pb y + pc.
TEST(VemoMathTools, PointInConvexPolygonAgreesWithADoubleReference) {
    std::mt19937 rng(37);
    std::uniform_real_distribution<float> d(-10, 10), ang(0, 6.28f);
    int inside_seen = 0;
    for (int round = 0; round < 300; ++round) {
        // A convex polygon: points on an ellipse in increasing angle, on a random plane.
        const int n = 3 + round % 5;
        std::vector<float> angles(n);
        for (float& a : angles) a = ang(rng);
        std::sort(angles.begin(), angles.end());
        const double pa = d(rng) * 0.1, pb = d(rng) * 0.1, pc = d(rng);
        std::vector<Vemo3DPoint> poly;
        for (float a : angles) {
            const float x = 5 * std::cos(a), y = 3 * std::sin(a);
            poly.emplace_back(x, y, float(pa * x + pb * y + pc));
        }
        for (int k = 0; k < 10; ++k) {
            // Query x falls in [-6, 6] and y in [-4, 4], just beyond the ellipse's extent of ±5 by
            // ±3, so both inside and outside points occur.
            const float px = d(rng) * 0.6f, py = d(rng) * 0.4f;
            // Inside: on the left of every edge (counter-clockwise order), away from the edges.
            bool inside = true, near = false;
            for (int i = 0; i < n; ++i) {
                const Vemo3DPoint& a = poly[i];
                const Vemo3DPoint& b = poly[(i + 1) % n];
                const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
                // The signed distance from the edge's line: the cross product of the edge and the
                // offset to the point, over the edge length. It is positive on the left.
                const double side = (ex * (py - a.y) - ey * (px - a.x)) / std::hypot(ex, ey);
                // A point within 1e-3 of any edge's line (not only of the edge itself) is skipped,
                // because rounding may decide it.
                if (std::fabs(side) < 1e-3) near = true;
                if (side < 0) inside = false;
            }
            if (near) continue;
            const Vemo3DPoint p(px, py, 0);
            float z = 0;
            const bool in = VemoMathTools::is_point_in_polygon(poly.data(), n, &p, z);
            EXPECT_EQ(in, inside) << round << " " << k;
            if (in && inside) {
                // z must match the plane at (px, py) within 1e-3.
                EXPECT_NEAR(z, pa * px + pb * py + pc, 1e-3);
                ++inside_seen;
            }
        }
    }
    // At least 100 inside points must be compared, out of at most 3000 draws.
    EXPECT_GT(inside_seen, 100);
}

// ---- project_point_uv ---------------------------------------------------------------------

namespace {

// A parallelogram in eye space (z < 0) with texture coordinates, seen through a projection
// with w = -z.
struct PickScene {
    // The quad is p0 + a e1 + b e2 for a and b in [0, 1], in eye space with z < 0. u and v are
    // affine in a and b with the coefficients below.
    D3 p0{-1.0, -0.8, -3.0}, e1{2.5, 0.3, -1.5}, e2{0.4, 2.0, -1.0};
    double u0 = 0.1, du1 = 0.8, du2 = 0.05, v0 = 0.2, dv1 = -0.1, dv2 = 0.7;
    VemoMatrix_4x4 model_view, projection;

    PickScene() {
        // The model-view matrix moves the quad from its own frame (shifted by (1, 2, 3)) into place.
        model_view = VemoMatrix_4x4::identity();
        // The translation sits in row 3. The in-place test confirms that the model-view maps a
        // stored vertex to stored - (1, 2, 3).
        model_view.m[3][0] = -1;
        model_view.m[3][1] = -2;
        model_view.m[3][2] = -3;
        model_view.hint = vrx_Matrix_Translate;
        // Screen x becomes 1.5 x / w and y becomes 2 y / w. z becomes -1.2 z - 2.2. w = -z comes
        // from m[2][3] = -1 with m[3][3] = 0.
        projection = VemoMatrix_4x4::identity();
        projection.m[0][0] = 1.5f;
        projection.m[1][1] = 2.0f;
        projection.m[2][2] = -1.2f;
        projection.m[3][2] = -2.2f;
        projection.m[2][3] = -1.0f;
        projection.m[3][3] = 0.0f;
        projection.hint = vrx_Matrix_Projection;
    }

    // Corners are taken in the order (0,0), (1,0), (1,1), (0,1), so the four vertices go round the
    // quad. Each is stored shifted by (1, 2, 3) so that the model-view brings it back to p0 + a e1
    // + b e2.
    std::array<VemoProjectPointUV, 4> vertices() const {
        const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        std::array<VemoProjectPointUV, 4> r{};
        for (int i = 0; i < 4; ++i) {
            const double a = corner[i][0], b = corner[i][1];
            r[i].x = float(p0[0] + a * e1[0] + b * e2[0] + 1);
            r[i].y = float(p0[1] + a * e1[1] + b * e2[1] + 2);
            r[i].z = float(p0[2] + a * e1[2] + b * e2[2] + 3);
            r[i].w = 1;
            r[i].u = float(u0 + a * du1 + b * du2);
            r[i].v = float(v0 + a * dv1 + b * dv2);
            // inv_w starts at -1, so the in-place test can see it replaced by 1 / w.
            r[i].inv_w = -1;
        }
        return r;
    }

    // Where the ray through screen point (sx, sy) meets the quad's plane: the parallelogram
    // coordinates (a, b) and the distance w = -z of the point.
    void reference(double sx, double sy, double& a, double& b, double& w) const {
        // The screen point back-projects from the eye at the origin along (sx / 1.5, sy / 2, -1),
        // which undoes the projection's scales at depth 1.
        const D3 dir{sx / 1.5, sy / 2.0, -1.0};
        const D3 n = dcross(e1, e2);
        // s is the ray parameter at the plane n · X = n · p0. Because dir has z = -1, s equals the
        // depth w = -z of the hit.
        const double s = ddot(n, p0) / ddot(n, dir);
        const D3 hit{s * dir[0], s * dir[1], s * dir[2]};
        const D3 rel = dsub(hit, p0);
        // a and b solve rel = a e1 + b e2, each through a cross product with the other edge taken
        // along n.
        a = ddot(dcross(rel, e2), n) / ddot(n, n);
        b = ddot(dcross(e1, rel), n) / ddot(n, n);
        w = s;
    }
};

}  // namespace

// A 25 by 25 grid of screen points from -1.2 to 1.2. u and v must match the reference interpolated
// in the quad's own coordinates, not linearly on the screen, and q must be 1 / w.
TEST(VemoMathTools, ProjectPointUVIsPerspectiveCorrect) {
    const PickScene scene;
    int inside = 0, outside = 0;
    for (int i = -12; i <= 12; ++i) {
        for (int j = -12; j <= 12; ++j) {
            const double sx = i * 0.1, sy = j * 0.1;
            double a, b, w;
            scene.reference(sx, sy, a, b, w);
            const bool in = a > 0 && a < 1 && b > 0 && b < 1;
            const bool near_edge = std::fabs(a) < 1e-3 || std::fabs(a - 1) < 1e-3 || std::fabs(b) < 1e-3 ||
                                   std::fabs(b - 1) < 1e-3;
            // Points within 1e-3 of an edge in quad coordinates are skipped, because inside and
            // outside may swap by rounding.
            if (near_edge) continue;
            const double ru = scene.u0 + a * scene.du1 + b * scene.du2;
            const double rv = scene.v0 + a * scene.dv1 + b * scene.dv2;
            // With clip on, points outside the quad must miss. With clip off, they are
            // extrapolated and checked like inside points.
            for (bool clip : {true, false}) {
                // Fresh vertices for each call, because project_point_uv rewrites them.
                auto verts = scene.vertices();
                float z = -99, u = -99, v = -99, q = -99;
                const bool hit = VemoMathTools::project_point_uv(verts.data(), 4, float(sx), float(sy), scene.model_view,
                                                                 scene.projection, z, u, v, q, clip);
                if (clip && !in) {
                    EXPECT_FALSE(hit) << sx << "," << sy;
                    continue;
                }
                ASSERT_TRUE(hit) << sx << "," << sy << " clip " << clip;
                EXPECT_NEAR(u, ru, 2e-4) << sx << "," << sy << " clip " << clip;
                EXPECT_NEAR(v, rv, 2e-4) << sx << "," << sy << " clip " << clip;
                // q is the reciprocal depth. For example, a hit at w = 4 must give q = 0.25 within
                // 1e-5.
                EXPECT_NEAR(q, 1.0 / w, 1e-5) << sx << "," << sy << " clip " << clip;
                (in ? inside : outside)++;
            }
        }
    }
    EXPECT_GT(inside, 20);
    // Requiring outside hits proves that extrapolation actually ran.
    EXPECT_GT(outside, 20);  // points beside the quad are extrapolated when clip is off
}

TEST(VemoMathTools, ProjectPointUVOnTheRowOfATurnedQuadsCorner) {
    // A quad turned by 45 degrees on the screen (u grows to the right, v upwards): on the row of
    // its left and right corners, the edges that meet at a corner cross the row at one point;
    // the surface point comes from edges that bound the row's span.
    const VemoMatrix_4x4 id = VemoMatrix_4x4::identity();
    // The fields are x, y, z, w, u, v and inv_w. With identity matrices, screen coordinates are
    // the vertex coordinates, and z is 5 everywhere.
    const auto make = [] {
        return std::array<VemoProjectPointUV, 4>{
            VemoProjectPointUV{0, 2, 5, 1, 0.5f, 1, 0}, VemoProjectPointUV{2, 0, 5, 1, 1, 0.5f, 0},
            VemoProjectPointUV{0, -2, 5, 1, 0.5f, 0, 0}, VemoProjectPointUV{-2, 0, 5, 1, 0, 0.5f, 0}};
    };
    const struct {
        float x, y;
    } points[] = {{0, 0}, {-1, 0}, {1.5f, 0}, {0.5f, 0.5f}};
    for (const auto& p : points) {
        for (const bool clip : {true, false}) {
            auto verts = make();
            float z = -99, u = -99, v = -99, q = -99;
            ASSERT_TRUE(VemoMathTools::project_point_uv(verts.data(), 4, p.x, p.y, id, id, z, u, v, q, clip))
                << p.x << "," << p.y << " clip " << clip;
            EXPECT_FLOAT_EQ(z, 5.0f);
            // The diamond spans x from -2 to 2 while u goes from 0 to 1, so u = 0.5 + x / 4. For
            // example, x = 1.5 gives 0.875. v follows y the same way.
            EXPECT_NEAR(u, 0.5f + p.x / 4, 1e-6) << p.x << "," << p.y << " clip " << clip;
            EXPECT_NEAR(v, 0.5f + p.y / 4, 1e-6) << p.x << "," << p.y << " clip " << clip;
        }
    }
}

TEST(VemoMathTools, ProjectPointUVTransformsTheVerticesInPlace) {
    const PickScene scene;
    auto verts = scene.vertices();
    const auto before = verts;
    // The outputs stay uninitialised because only the rewritten vertices are checked.
    float z, u, v, q;
    VemoMathTools::project_point_uv(verts.data(), 4, 0, 0, scene.model_view, scene.projection, z, u, v, q, false);
    for (int i = 0; i < 4; ++i) {
        // The eye-space coordinates after the model-view subtracts (1, 2, 3).
        const double ex = before[i].x - 1.0, ey = before[i].y - 2.0, ez = before[i].z - 3.0;
        // The projection's w row gives w = -z_eye.
        const double w = -ez;
        EXPECT_NEAR(verts[i].inv_w, 1 / w, 1e-6);
        EXPECT_NEAR(verts[i].w, w, 1e-5);
        EXPECT_NEAR(verts[i].x, 1.5 * ex / w, 1e-5);
        EXPECT_NEAR(verts[i].y, 2.0 * ey / w, 1e-5);
        EXPECT_NEAR(verts[i].z, -1.2 * ez - 2.2, 1e-5);  // z is not divided
        // u and v are stored divided by w, as perspective-correct interpolation needs.
        EXPECT_NEAR(verts[i].u, before[i].u / w, 1e-6);
        EXPECT_NEAR(verts[i].v, before[i].v / w, 1e-6);
    }
}

TEST(VemoMathTools, ProjectPointUVWithoutPerspective) {
    // With identity matrices w stays 1: plain interpolation, and z is the plane's z.
    const VemoMatrix_4x4 id = VemoMatrix_4x4::identity();
    const auto make = [] {
        // The vertices lie on the plane z = 1 + x + 2y, with u = x / 4 and v = y / 4.
        return std::array<VemoProjectPointUV, 3>{VemoProjectPointUV{0, 0, 1, 1, 0, 0, 0},
                                                 VemoProjectPointUV{4, 0, 5, 1, 1, 0, 0},
                                                 VemoProjectPointUV{0, 4, 9, 1, 0, 1, 0}};
    };
    // (3, 2) lies beyond the long edge, where x + y = 5 > 4, and (-1, 1) lies left of the
    // triangle. Both miss with clip on and are extrapolated with clip off.
    struct Case {
        float x, y;
        bool clip, hit;
    } cases[] = {
        {1, 1, true, true},  {2, 1, true, true}, {3, 2, true, false}, {3, 2, false, true},
        {-1, 1, true, false}, {-1, 1, false, true}, {0.5f, 3, true, true},
    };
    for (const auto& c : cases) {
        auto verts = make();
        float z = -99, u = -99, v = -99, q = -99;
        const bool hit = VemoMathTools::project_point_uv(verts.data(), 3, c.x, c.y, id, id, z, u, v, q, c.clip);
        EXPECT_EQ(hit, c.hit) << c.x << "," << c.y;
        if (!hit) continue;
        EXPECT_FLOAT_EQ(q, 1.0f);
        EXPECT_FLOAT_EQ(z, 1 + c.x + 2 * c.y);
        EXPECT_FLOAT_EQ(u, c.x / 4);
        EXPECT_FLOAT_EQ(v, c.y / 4);
        // With identity matrices w stays 1, so the rewritten inv_w is 1.
        EXPECT_EQ(verts[1].inv_w, 1.0f);
    }

    // At the apex row both edges cross at one x: z of the second edge, nothing else written.
    auto verts = make();
    float z = -99, u = -99, v = -99, q = -99;
    // At y = 4 the two edges ending at the apex meet at x = 0. The routine reports a hit with z =
    // 9 but leaves u, v and q untouched.
    EXPECT_TRUE(VemoMathTools::project_point_uv(verts.data(), 3, 0, 4, id, id, z, u, v, q, true));
    EXPECT_EQ(z, 9.0f);
    EXPECT_EQ(u, -99.0f);
    EXPECT_EQ(v, -99.0f);
    EXPECT_EQ(q, -99.0f);
    verts = make();
    // x = 1 on the apex row lies outside the single-point span, so with clip on it misses.
    EXPECT_FALSE(VemoMathTools::project_point_uv(verts.data(), 3, 1, 4, id, id, z, u, v, q, true));

    // Fewer than two usable edges.
    verts = make();
    // The row y = 7 lies above every vertex, and a single vertex has no edge at all. Both leave
    // fewer than two edges and must fail.
    EXPECT_FALSE(VemoMathTools::project_point_uv(verts.data(), 3, 1, 7, id, id, z, u, v, q, true));
    EXPECT_FALSE(VemoMathTools::project_point_uv(verts.data(), 1, 0, 0, id, id, z, u, v, q, false));
}

// ---- triangles --------------------------------------------------------------------------

TEST(VemoMathTools, TriangleTriangleCases) {
    // Each pair is tested in both argument orders, and both must give the same answer.
    struct Case {
        const char* what;
        float p[3][3], q[3][3];
        bool hit;
    } cases[] = {
        {"parallel planes apart", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 0, 1}, {4, 0, 1}, {0, 4, 1}}, false},
        {"piercing", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, -1}, {1, 1, 1}, {2, 1, 1}}, true},
        {"vertex touching the face", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, 0}, {1, 1, 2}, {2, 1, 2}}, true},
        {"edge just below the face", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, -0.01f}, {1, 1, -2}, {2, 1, -2}}, false},
        {"crossing planes, intervals apart", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{5, 5, -1}, {5, 5, 1}, {6, 5, 1}},
         false},
        {"coplanar overlapping edges", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, 0}, {5, 1, 0}, {1, -3, 0}}, true},
        {"coplanar one inside the other", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0.5f, 0.5f, 0}, {1, 0.5f, 0}, {0.5f, 1, 0}},
         true},
        {"coplanar other inside the first", {{0.5f, 0.5f, 0}, {1, 0.5f, 0}, {0.5f, 1, 0}}, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}},
         true},
        {"coplanar apart", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{5, 5, 0}, {6, 5, 0}, {5, 6, 0}}, false},
        {"coplanar in a tilted plane", {{0, 0, 0}, {4, 0, 4}, {0, 4, 0}}, {{1, 1, 1}, {3, 1, 3}, {1, 3, 1}}, true},
        {"within epsilon of the plane counts as on it", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}},
         {{1, 1, 1e-8f}, {2, 1, 1e-8f}, {1, 2, 1e-8f}}, true},
        // Centimetre-sized triangles whose planes cross outside both; the same in millimetres.
        {"small triangles apart", {{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}},
         {{0.002f, 0.002f, 0.005f}, {0.003f, 0.002f, 0.005f}, {0.02f, 0.02f, -0.005f}}, false},
        {"the same triangles a thousand times larger", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}},
         {{2, 2, 5}, {3, 2, 5}, {20, 20, -5}}, false},
        {"small triangles piercing", {{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}},
         {{0.002f, 0.002f, 0.005f}, {0.003f, 0.002f, 0.005f}, {0.002f, 0.003f, -0.005f}}, true},
        {"small coplanar triangles overlapping", {{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}},
         {{0.002f, 0.002f, 0}, {0.02f, 0.002f, 0}, {0.002f, 0.02f, 0}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VemoMathTools::tri_tri_intersect(c.p[0], c.p[1], c.p[2], c.q[0], c.q[1], c.q[2]), c.hit) << c.what;
        EXPECT_EQ(VemoMathTools::tri_tri_intersect(c.q[0], c.q[1], c.q[2], c.p[0], c.p[1], c.p[2]), c.hit)
            << c.what << " (swapped)";
    }
}

TEST(VemoMathTools, TriangleTriangleAgreesWithADoubleReferenceAtEveryScale) {
    // The same random triangles at sizes from a millimetre to a kilometre (in metres): the answer
    // must not depend on the unit.
    for (const float scale : {1e-3f, 1e-2f, 1e-1f, 1.0f, 1e1f, 1e2f, 1e3f}) {
        // Identical seeds make every scale draw the same numbers, multiplied by scale.
        SCOPED_TRACE(scale);
        std::mt19937 rng(41);
        std::uniform_real_distribution<float> d(-1, 1);
        int hits = 0, misses = 0;
        for (int round = 0; round < 3000; ++round) {
            float t[6][3];
            for (auto& p : t)
                for (float& c : p) c = d(rng) * scale;
            // In general position two triangles meet exactly when an edge of one crosses the other.
            bool any = false, unsure = false;
            for (int side = 0; side < 2 && !unsure; ++side) {
                const float(*a)[3] = side == 0 ? t : t + 3;
                const float(*b)[3] = side == 0 ? t + 3 : t;
                for (int e = 0; e < 3; ++e) {
                    // Each edge is tested against the other triangle in double, with a tolerance
                    // of 1e-4 of the scale. A negative result is treated as too close to call, and
                    // the whole pair is skipped.
                    const int r = reference_segment_triangle(d3(a[e]), d3(a[(e + 1) % 3]), d3(b[0]), d3(b[1]),
                                                             d3(b[2]), 1e-4 * scale);
                    if (r < 0) unsure = true;
                    if (r > 0) any = true;
                }
            }
            if (unsure) continue;
            // The random pairs must agree with the reference at every scale.
            EXPECT_EQ(VemoMathTools::tri_tri_intersect(t[0], t[1], t[2], t[3], t[4], t[5]), any) << round;
            (any ? hits : misses)++;
            // The box test never rejects a pair that meets.
            if (any) {
                // A pair that meets must never be rejected by the box test.
                EXPECT_FALSE(VemoMathTools::tri_tri_quick_reject(t[0], t[1], t[2], t[3], t[4], t[5]));
            }
        }
        // Both outcomes must occur more than 100 times per scale.
        EXPECT_GT(hits, 100);
        EXPECT_GT(misses, 100);
    }
}

// Boxes that only touch are not rejected, and overlapping boxes are kept even when the triangles
// are apart. A rejection therefore always means the boxes are separate on some axis.
TEST(VemoMathTools, TriangleBoxQuickReject) {
    struct Case {
        const char* what;
        float p[3][3], q[3][3];
        bool reject;
    } cases[] = {
        {"boxes touch on x", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}, false},
        {"apart on x", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1.5f, 0, 0}, {2, 0, 0}, {2, 1, 0}}, true},
        {"apart on x, other order",
         {{1.5f, 0, 0}, {2, 0, 0}, {2, 1, 0}},
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         true},
        {"apart on y", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 0}, {1, 2, 0}, {0, 3, 0}}, true},
        {"apart on z only", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 2}, {1, 0, 2}, {0, 1, 3}}, true},
        {"boxes overlap, triangles apart",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         {{1, 1, 0}, {0.9f, 1, 0}, {1, 0.9f, 0}},
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VemoMathTools::tri_tri_quick_reject(c.p[0], c.p[1], c.p[2], c.q[0], c.q[1], c.q[2]), c.reject)
            << c.what;
}

// Right triangle with side 4 in z = 0. u runs along p1 (x / 4) and v along p2 (y / 4). t is
// measured in units of the direction's length.
TEST(VemoMathTools, TriangleRayCases) {
    const float p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0}, p2[3] = {0, 4, 0};
    struct Case {
        const char* what;
        float o[3], d[3];
        bool hit;
        float t, u, v;
    } cases[] = {
        {"straight down onto the face", {1, 2, 5}, {0, 0, -1}, true, 5, 0.25f, 0.5f},
        {"from below, no back-face culling", {1, 1, -2}, {0, 0, 0.5f}, true, 4, 0.25f, 0.25f},
        {"hit behind the origin", {1, 1, 5}, {0, 0, 1}, false, 0, 0, 0},
        {"in the triangle's plane", {-1, 1, 0}, {1, 0, 0}, false, 0, 0, 0},
        {"beside the triangle (u < 0)", {-1, 1, 5}, {0, 0, -1}, false, 0, 0, 0},
        {"beyond the long edge", {3, 3, 5}, {0, 0, -1}, false, 0, 0, 0},
        {"on a vertex", {4, 0, 1}, {0, 0, -1}, true, 1, 1, 0},
        {"origin on the face", {1, 1, 0}, {0, 0, 1}, true, 0, 0.25f, 0.25f},
    };
    for (const auto& c : cases) {
        // For example, from (1, 1, -2) along (0, 0, 0.5), the plane is reached at t = 2 / 0.5 = 4.
        float t = -99, u = -99, v = -99;
        EXPECT_EQ(VemoMathTools::tri_ray_intersect(c.o, c.d, p0, p1, p2, &t, &u, &v), c.hit) << c.what;
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t) << c.what;
            EXPECT_FLOAT_EQ(u, c.u) << c.what;
            EXPECT_FLOAT_EQ(v, c.v) << c.what;
        }
    }
}

TEST(VemoMathTools, TriangleRayAgreesWithADoubleReference) {
    std::mt19937 rng(43);
    std::uniform_real_distribution<float> d(-2, 2);
    int hits = 0, misses = 0;
    for (int round = 0; round < 3000; ++round) {
        float o[3], dir[3], p[3][3];
        for (float& c : o) c = d(rng);
        for (float& c : dir) c = d(rng);
        for (auto& q : p)
            for (float& c : q) c = d(rng);
        // Solve o + t dir = p0 + u e1 + v e2 by Cramer's rule in double.
        const D3 e1 = dsub(d3(p[1]), d3(p[0])), e2 = dsub(d3(p[2]), d3(p[0])), s = dsub(d3(o), d3(p[0]));
        // Moving the direction to the left side makes the unknowns (u, v, t) the solution of a
        // linear system with columns e1, e2 and -dir.
        const D3 nd{-dir[0], -dir[1], -dir[2]};
        const double det = ddot(e1, dcross(e2, nd));
        // Nearly singular systems, where the ray runs almost along the plane, are skipped.
        if (std::fabs(det) < 1e-2) continue;
        const double u = ddot(s, dcross(e2, nd)) / det;
        const double v = ddot(e1, dcross(s, nd)) / det;
        const double t = ddot(e1, dcross(e2, s)) / det;
        const double m = 1e-3;
        // Cases within 1e-3 of an edge, a vertex or the ray's origin are left out.
        if (std::fabs(u) < m || std::fabs(v) < m || std::fabs(u + v - 1) < m || std::fabs(u - 1) < m ||
            std::fabs(t) < m)
            continue;
        const bool expect = u > 0 && v > 0 && u + v < 1 && t > 0;
        float ft = 0, fu = 0, fv = 0;
        EXPECT_EQ(VemoMathTools::tri_ray_intersect(o, dir, p[0], p[1], p[2], &ft, &fu, &fv), expect) << round;
        if (expect) {
            // t may be large when det is small, so its tolerance grows with t.
            EXPECT_NEAR(ft, t, 1e-3 * std::max(1.0, std::fabs(t)));
            EXPECT_NEAR(fu, u, 1e-3);
            EXPECT_NEAR(fv, v, 1e-3);
            ++hits;
        } else {
            ++misses;
        }
    }
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

TEST(VemoMathTools, TriangleRayIsFreeOfTheUnitAndOfTheDirectionsLength) {
    // The same picture at every scale: a right triangle of side `scale`, a ray from `scale`
    // above its centroid straight down, and one that runs nearly in its plane (rising one part
    // in 1e8), with directions of every length.
    for (const float scale : {1e-6f, 2e-4f, 1e-3f, 1.0f, 1e3f, 1e5f}) {
        for (const float length : {1e-3f, 1.0f, 1e3f}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", direction length " << length);
            const float p0[3] = {0, 0, 0}, p1[3] = {scale, 0, 0}, p2[3] = {0, scale, 0};
            // The ray starts at height scale above the centroid, so it meets the plane at t =
            // scale / length, with u = v = 1/3.
            const float above[3] = {scale / 3, scale / 3, scale}, down[3] = {0, 0, -length};
            float t = 0, u = 0, v = 0;
            ASSERT_TRUE(VemoMathTools::tri_ray_intersect(above, down, p0, p1, p2, &t, &u, &v));
            EXPECT_NEAR(u, 1.0 / 3, 1e-5);
            EXPECT_NEAR(v, 1.0 / 3, 1e-5);
            EXPECT_NEAR(t, scale / length, 1e-5 * scale / length);
            // This ray reaches z = 0 exactly on the edge x = 0, but climbs only 1e-8 per unit
            // along it. It must be treated as running in the plane, so it misses.
            const float beside[3] = {-scale, scale / 3, -scale * 1e-8f}, along[3] = {length, 0, length * 1e-8f};
            EXPECT_FALSE(VemoMathTools::tri_ray_intersect(beside, along, p0, p1, p2, &t, &u, &v));
            const float in_plane[3] = {length, 0, 0}, left[3] = {-scale, scale / 3, 0};
            EXPECT_FALSE(VemoMathTools::tri_ray_intersect(left, in_plane, p0, p1, p2, &t, &u, &v));
            // Steep enough to count, rising one part in 1e3: it meets the plane at (scale / 4, scale / 3).
            const float low[3] = {-0.75f * scale, scale / 3, -scale * 1e-3f}, rising[3] = {length, 0, length * 1e-3f};
            EXPECT_TRUE(VemoMathTools::tri_ray_intersect(low, rising, p0, p1, p2, &t, &u, &v));
            // The ray climbs scale * 1e-3 over a run of scale, which brings it to x = 0.25 scale,
            // so u = 0.25.
            EXPECT_NEAR(u, 0.25, 1e-3);
        }
    }
}

// t counts in units of the direction's length, so doubling the direction halves t. A ray starting
// inside reports only its exit, a tangent reports one point, and a miss reports count 0.
TEST(VemoMathTools, SphereRayCases) {
    const float centre[3] = {0, 0, 0};
    struct Case {
        const char* what;
        float o[3], d[3], radius;
        bool hit;
        short count;
        float t0, t1;
    } cases[] = {
        {"through from outside", {-5, 0, 0}, {1, 0, 0}, 1, true, 2, 4, 6},
        {"direction of length 2", {-5, 0, 0}, {2, 0, 0}, 1, true, 2, 2, 3},
        {"from the centre: only the exit", {0, 0, 0}, {0, 1, 0}, 2, true, 1, 2, 0},
        {"from inside, off-centre", {0.5f, 0, 0}, {-1, 0, 0}, 1, true, 1, 1.5f, 0},
        {"tangent", {-5, 1, 0}, {1, 0, 0}, 1, true, 1, 5, 0},
        {"tangent behind", {5, 1, 0}, {1, 0, 0}, 1, false, 0, 0, 0},
        {"miss", {-5, 2, 0}, {1, 0, 0}, 1, false, 0, 0, 0},
        {"sphere behind the origin", {5, 0, 0}, {1, 0, 0}, 1, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // count starts at -1, so a miss must still set it to 0.
        short count = -1;
        float t[2] = {-99, -99};
        EXPECT_EQ(VemoMathTools::sphere_ray_intersect(c.o, c.d, centre, c.radius, count, t), c.hit) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        if (c.count >= 1) {
            EXPECT_FLOAT_EQ(t[0], c.t0) << c.what;
        }
        if (c.count == 2) {
            EXPECT_FLOAT_EQ(t[1], c.t1) << c.what;
        }
    }
}

// A sphere of radius 1 ten thousand units down the x axis, rays along x at a distance beside its
// centre: the terms of the distance squared must not cancel into a hit or a wrong entry.
TEST(VemoMathTools, SphereRayBesideASmallFarSphere) {
    // The half chord is sqrt(1 - beside^2). For example, beside 0.5 enters at about 10000 - 0.866
    // and leaves at about 10000 + 0.866.
    const float centre[3] = {10000, 0, 0};
    struct Case {
        float beside;
        bool hit;
    } cases[] = {{0, true}, {0.5f, true}, {0.9f, true}, {1.01f, false}, {1.5f, false}, {2, false}, {3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beside);
        const float o[3] = {0, c.beside, 0}, d[3] = {1, 0, 0};
        short count = -1;
        float t[2] = {-99, -99};
        EXPECT_EQ(VemoMathTools::sphere_ray_intersect(o, d, centre, 1.0f, count, t), c.hit);
        if (!c.hit) continue;
        EXPECT_EQ(count, 2);
        // Once the count is wrong, the t values are meaningless, so they are not compared.
        if (count != 2) continue;
        const double half_chord = std::sqrt(1.0 - double(c.beside) * c.beside);
        EXPECT_NEAR(t[0], 10000 - half_chord, 0.01);
        EXPECT_NEAR(t[1], 10000 + half_chord, 0.01);
    }
}

// The cases record that a sphere just touching an edge or the face misses, while one touching a
// corner hits.
TEST(VemoMathTools, TriangleSphereTouchingEdgeVersusVertex) {
    const Vemo3DPoint a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    struct Case {
        const char* what;
        Vemo3DPoint centre;
        float radius;
        bool hit;
    } cases[] = {
        {"touching an edge exactly (strict)", {2, -1, 0}, 1, false},
        {"touching the long edge exactly", {3, 3, 0}, std::sqrt(2.0f), false},
        {"crossing an edge", {2, -0.5f, 0}, 1, true},
        {"touching vertex a exactly", {-1, 0, 0}, 1, true},
        {"touching vertex b exactly", {4, 0, 3}, 3, true},
        {"touching vertex c exactly", {0, 5, 0}, 1, true},
        {"near a vertex, outside", {-1, -1, 0}, 1.4f, false},
        {"above the face, reaching it", {1, 1, 0.5f}, 0.6f, true},
        {"above the face, short of it", {1, 1, 0.5f}, 0.4f, false},
        {"touching the face exactly (strict)", {1, 1, 2}, 2, false},
        {"beyond the long edge", {3, 3, 0}, 1.4f, false},
        {"beyond the long edge, reaching", {3, 3, 0}, 1.5f, true},
    };
    for (const auto& k : cases)
        EXPECT_EQ(VemoMathTools::tri_sphere_intersect(a, b, c, k.centre, k.radius), k.hit) << k.what;
}

TEST(VemoMathTools, TriangleSphereAgreesWithADoubleReference) {
    std::mt19937 rng(47);
    std::uniform_real_distribution<float> d(-2, 2), rad(0.05f, 1.5f);
    int hits = 0, misses = 0;
    for (int round = 0; round < 5000; ++round) {
        const Vemo3DPoint a(d(rng), d(rng), d(rng)), b(d(rng), d(rng), d(rng)), c(d(rng), d(rng), d(rng));
        const Vemo3DPoint centre(d(rng), d(rng), d(rng));
        const float radius = rad(rng);
        const double dist2 = reference_triangle_distance_square(d3(centre), d3(a), d3(b), d3(c));
        const double r2 = double(radius) * radius;
        // Near-tangent cases, with squared distance within 1e-3 of r squared, are skipped.
        if (std::fabs(dist2 - r2) < 1e-3) continue;
        const bool expect = dist2 < r2;
        EXPECT_EQ(VemoMathTools::tri_sphere_intersect(a, b, c, centre, radius), expect) << round;
        (expect ? hits : misses)++;
    }
    EXPECT_GT(hits, 500);
    EXPECT_GT(misses, 500);
}

// The centre lies 0.5 from the segment, so radius 0.6 reaches it and 0.4 does not.
TEST(VemoMathTools, TriangleSphereWithAFlatTriangle) {
    // Three points on a line: the nearest point lies on the segment they span.
    const Vemo3DPoint a(0, 0, 0), b(2, 0, 0), c(4, 0, 0);
    EXPECT_TRUE(VemoMathTools::tri_sphere_intersect(a, b, c, Vemo3DPoint(3, 0.5f, 0), 0.6f));
    EXPECT_FALSE(VemoMathTools::tri_sphere_intersect(a, b, c, Vemo3DPoint(3, 0.5f, 0), 0.4f));
}

TEST(VemoMathTools, TriangleSphereWithATriangleWithoutAreaGivenInFloat) {
    // c = a + 0.3 (b - a) in float lies on the line only up to rounding. A ball of radius 1
    // centred on the segment a-b reaches it wherever it lies, but no corner.
    const Vemo3DPoint a(0, 0, 0), b(0, 1, 5);
    const Vemo3DPoint c = a + (b - a) * 0.3f;
    // Centres lie on a-b away from c. The segment is sqrt(26) long, about 5.1, so a ball of radius
    // 1 meets it but no corner.
    for (const float s : {0.5f, 0.6f, 0.75f, 0.9f}) {
        const Vemo3DPoint centre = a + (b - a) * s;
        SCOPED_TRACE(s);
        EXPECT_TRUE(VemoMathTools::tri_sphere_intersect(a, b, c, centre, 1.0f));
        // Every rotation of the vertex order must give the same answer.
        EXPECT_TRUE(VemoMathTools::tri_sphere_intersect(c, a, b, centre, 1.0f));
        EXPECT_TRUE(VemoMathTools::tri_sphere_intersect(b, c, a, centre, 1.0f));
    }
}

TEST(VemoMathTools, TriangleSphereWithCollinearCornersAgreesWithADoubleReference) {
    std::mt19937 rng(59);
    std::uniform_real_distribution<float> d(-2, 2), along(-0.5f, 1.5f), rad(0.05f, 1.5f);
    int hits = 0, misses = 0;
    for (int round = 0; round < 20000; ++round) {
        const Vemo3DPoint a(d(rng), d(rng), d(rng)), b(d(rng), d(rng), d(rng));
        const Vemo3DPoint c = a + (b - a) * along(rng);
        // Centres near the line, where the edges decide.
        const Vemo3DPoint centre = a + (b - a) * along(rng) + Vemo3DVector(d(rng), d(rng), d(rng)) * 0.5f;
        const float radius = rad(rng);
        const double dist2 = reference_triangle_distance_square(d3(centre), d3(a), d3(b), d3(c));
        const double r2 = double(radius) * radius;
        // Cases are skipped when the squared distance lies within 1e-4 of r squared, relative to r
        // squared.
        if (std::fabs(dist2 - r2) < 1e-4 * r2) continue;
        const bool expect = dist2 < r2;
        EXPECT_EQ(VemoMathTools::tri_sphere_intersect(a, b, c, centre, radius), expect) << round;
        (expect ? hits : misses)++;
    }
    EXPECT_GT(hits, 2000);
    EXPECT_GT(misses, 2000);
}

TEST(VemoMathTools, AreaAndPlanes) {
    const float a[3] = {0, 0, 0}, b[3] = {3, 0, 0}, c[3] = {0, 4, 0};
    // The 3-4-5 right triangle has area 6. The squared form gives 36.
    EXPECT_EQ(VemoMathTools::tri_area_square(a, b, c), 36.0f);
    EXPECT_EQ(VemoMathTools::tri_area(a, b, c), 6.0f);
    const float e[3] = {1, 1, 1}, f[3] = {2, 3, 4}, g[3] = {2, 1, 1};
    // (f - e) × (g - e) = (1,2,3) × (1,0,0) = (0, 3, -2), whose length is sqrt(13); the area is
    // half of that.
    EXPECT_NEAR(VemoMathTools::tri_area(e, f, g), 0.5 * std::sqrt(13.0), 1e-5);
    // A flat triangle has no area, never a NaN. Its midpoint rounded to float lies off the line
    // by a rounding, so a small area relative to the square of the sides is all it can promise.
    std::mt19937 rng(53);
    std::uniform_real_distribution<float> d(-100, 100);
    for (int i = 0; i < 200; ++i) {
        const float p[3] = {d(rng), d(rng), d(rng)}, q[3] = {d(rng), d(rng), d(rng)};
        const float m[3] = {(p[0] + q[0]) * 0.5f, (p[1] + q[1]) * 0.5f, (p[2] + q[2]) * 0.5f};
        const float area = VemoMathTools::tri_area(p, m, q);
        const double span2 = double(q[0] - p[0]) * (q[0] - p[0]) + double(q[1] - p[1]) * (q[1] - p[1]) +
                             double(q[2] - p[2]) * (q[2] - p[2]);
        ASSERT_TRUE(std::isfinite(area));
        EXPECT_GE(area, 0.0f);
        // The bound is 1e-3 times the squared span, so it scales with the triangle.
        EXPECT_LT(area, 1e-3 * span2);
    }

    const float n[3] = {0, 0, 2}, p[3] = {5, 6, 3};
    float plane[4];
    // The normal is kept as given, unnormalised, and d = -n · p = -(2 * 3) = -6.
    VemoMathTools::find_plane(n, p, plane);
    EXPECT_EQ(plane[0], 0.0f);
    EXPECT_EQ(plane[1], 0.0f);
    EXPECT_EQ(plane[2], 2.0f);
    EXPECT_EQ(plane[3], -6.0f);

    const float start[3] = {1, 2, 10}, down[3] = {0, 0, -2};
    float hit[3] = {0, 0, 0};
    // From z = 10 along (0, 0, -2), the line reaches z = 3 at (1, 2, 3).
    ASSERT_TRUE(VemoMathTools::plane_line_intersect(start, down, plane, hit));
    EXPECT_EQ(hit[0], 1.0f);
    EXPECT_EQ(hit[1], 2.0f);
    EXPECT_EQ(hit[2], 3.0f);
    const float along[3] = {1, 0, 0}, nearly[3] = {1, 0, 5e-8f};
    EXPECT_FALSE(VemoMathTools::plane_line_intersect(start, along, plane, hit));
    EXPECT_FALSE(VemoMathTools::plane_line_intersect(start, nearly, plane, hit));  // |denom| below float epsilon
}

// Thin triangles, a long side of 1 and a height down to a ten-thousandth of it, in every unit:
// the area comes out as the double-precision cross product gives it, not from differences of
// nearly equal side lengths.
TEST(VemoMathTools, TheAreaOfAThinTriangle) {
    std::mt19937 rng(61);
    std::uniform_real_distribution<float> d(-1, 1);
    for (const float unit : {1e-4f, 1.0f, 1e4f})
        for (const float height : {0.1f, 1e-2f, 1e-3f, 1e-4f}) {
            SCOPED_TRACE(testing::Message() << "unit " << unit << ", height " << height);
            for (int round = 0; round < 20; ++round) {
                // A random corner, a random long side of length `unit` and the apex `height` off it.
                const float a[3] = {d(rng) * unit, d(rng) * unit, d(rng) * unit};
                const D3 side = {d(rng), d(rng), d(rng)}, other = {d(rng), d(rng), d(rng)};
                const double side_length = std::sqrt(ddot(side, side));
                D3 up = dcross(side, other);
                const double up_length = std::sqrt(ddot(up, up));
                float b[3], c[3];
                for (int k = 0; k < 3; ++k) {
                    // b lies one unit along the side. c lies 0.4 of the way along it, lifted
                    // height units off it, perpendicular within the plane of side and other.
                    b[k] = a[k] + float(side[k] / side_length) * unit;
                    c[k] = a[k] + float(side[k] / side_length * 0.4 + up[k] / up_length * height) * unit;
                }
                const D3 n = dcross(dsub(d3(b), d3(a)), dsub(d3(c), d3(a)));
                const double area = 0.5 * std::sqrt(ddot(n, n));
                // The area may differ by 1e-4 of itself and its square by 2e-4, since squaring
                // doubles a relative error.
                EXPECT_NEAR(VemoMathTools::tri_area(a, b, c), area, 1e-4 * area) << round;
                EXPECT_NEAR(VemoMathTools::tri_area_square(a, b, c), area * area, 2e-4 * area * area) << round;
            }
        }
}

TEST(VemoMathTools, PlaneLineIsFreeOfTheLengthsOfNormalAndDirection) {
    // The plane z = 3 and a line from (1, 2, 10), across it or nearly along it, with normals and
    // directions of every length.
    for (const float normal : {1e-4f, 1.0f, 1e4f}) {
        for (const float length : {1e-8f, 1e-3f, 1.0f, 1e4f}) {
            SCOPED_TRACE(testing::Message() << "normal " << normal << ", direction " << length);
            const float n[3] = {0, 0, normal}, p[3] = {0, 0, 3}, start[3] = {1, 2, 10};
            float plane[4];
            VemoMathTools::find_plane(n, p, plane);
            const float down[3] = {0, 0, -length};
            float hit[3] = {0, 0, 0};
            ASSERT_TRUE(VemoMathTools::plane_line_intersect(start, down, plane, hit));
            EXPECT_FLOAT_EQ(hit[0], 1.0f);
            EXPECT_FLOAT_EQ(hit[1], 2.0f);
            EXPECT_NEAR(hit[2], 3.0f, 1e-5);
            // Whatever the lengths of the normal and the direction, a line rising 5e-8 per unit
            // along it must count as parallel.
            const float nearly[3] = {length, 0, length * 5e-8f};
            EXPECT_FALSE(VemoMathTools::plane_line_intersect(start, nearly, plane, hit));
        }
    }
}

TEST(VemoCollTriExt, Intersect) {
    // max x, min x, max y, min y, max z, min z
    const VemoCollTriExt box{1, 0, 1, 0, 1, 0};
    struct Case {
        const char* what;
        VemoCollTriExt other;
        bool hit;
    } cases[] = {
        {"sharing a face", {2, 1, 1, 0, 1, 0}, true},
        {"sharing an edge", {2, 1, 2, 1, 1, 0}, true},
        {"inside", {0.6f, 0.4f, 0.6f, 0.4f, 0.6f, 0.4f}, true},
        {"apart on x", {3, 1.5f, 1, 0, 1, 0}, false},
        {"apart on y", {1, 0, -0.5f, -1, 1, 0}, false},
        {"apart on z", {1, 0, 1, 0, 5, 1.01f}, false},
    };
    for (const auto& c : cases) {
        // The overlap test must be symmetric, and boxes that only share a face or an edge count as
        // meeting.
        EXPECT_EQ(box.intersect(c.other), c.hit) << c.what;
        EXPECT_EQ(c.other.intersect(box), c.hit) << c.what;
    }
}
