// Double-precision references for the geometric tests of VemoMathTools: points as three doubles,
// how a segment meets a triangle and the squared distance from a point to a triangle.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "Core/Vemo3DPoint.h"

namespace geometry_reference {

using D3 = std::array<double, 3>;
inline D3 dsub(D3 a, D3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double ddot(D3 a, D3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline D3 dcross(D3 a, D3 b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline D3 dmix(D3 a, D3 b, double t) {
    return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}
inline D3 d3(const float* p) { return {p[0], p[1], p[2]}; }
inline D3 d3(const Vemo3DPoint& p) { return {p.x, p.y, p.z}; }

// How a segment meets a triangle, in double precision, with a margin: 1 crosses, 0 misses,
// -1 too close to call.
inline int reference_segment_triangle(D3 a, D3 b, D3 p0, D3 p1, D3 p2, double margin) {
    const D3 n = dcross(dsub(p1, p0), dsub(p2, p0));
    const double nl = std::sqrt(ddot(n, n));
    const double sa = ddot(n, dsub(a, p0)) / nl, sb = ddot(n, dsub(b, p0)) / nl;
    if (std::fabs(sa) < margin || std::fabs(sb) < margin) return -1;
    if ((sa > 0) == (sb > 0)) return 0;
    const D3 x = dmix(a, b, sa / (sa - sb));
    // Signed distances to the three edge lines inside the plane.
    const D3 pts[3] = {p0, p1, p2};
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
        const D3 e = dsub(pts[(k + 1) % 3], pts[k]);
        const double side = ddot(dcross(e, dsub(x, pts[k])), n) / (nl * std::sqrt(ddot(e, e)));
        if (std::fabs(side) < margin) return -1;
        if (side < 0) inside = false;
    }
    return inside ? 1 : 0;
}

// Squared distance from p to the triangle, in double, by the plane and the three edges.
inline double reference_triangle_distance_square(D3 p, D3 a, D3 b, D3 c) {
    const auto seg = [](D3 q, D3 s0, D3 s1) {
        const D3 e = dsub(s1, s0);
        double t = ddot(dsub(q, s0), e) / ddot(e, e);
        t = std::clamp(t, 0.0, 1.0);
        const D3 g = dsub(dmix(s0, s1, t), q);
        return ddot(g, g);
    };
    double best = std::min({seg(p, a, b), seg(p, b, c), seg(p, c, a)});
    const D3 n = dcross(dsub(b, a), dsub(c, a));
    const double nn = ddot(n, n);
    const double dist = ddot(n, dsub(p, a));
    const D3 foot = {p[0] - n[0] * dist / nn, p[1] - n[1] * dist / nn, p[2] - n[2] * dist / nn};
    const D3 pts[3] = {a, b, c};
    bool inside = true;
    for (int k = 0; k < 3; ++k)
        if (ddot(dcross(dsub(pts[(k + 1) % 3], pts[k]), dsub(foot, pts[k])), n) < 0) inside = false;
    if (inside) best = std::min(best, dist * dist / nn);
    return best;
}

// The ray o + t d against a sphere: the distance of the ray's line from the centre, and the
// parameters where the line enters and leaves the sphere (both at the closest point when it
// passes beside it). The closest point is found as a point, not from a difference of squares.
struct RaySphere {
    double closest, enter, leave;
};
inline RaySphere reference_ray_sphere(D3 o, D3 d, D3 centre, double radius) {
    const D3 l = dsub(o, centre);
    const double a = ddot(d, d);
    const double mid = -ddot(l, d) / a;
    const D3 gap = {l[0] + mid * d[0], l[1] + mid * d[1], l[2] + mid * d[2]};
    const double closest = std::sqrt(ddot(gap, gap));
    const double half = std::sqrt(std::max(0.0, (radius - closest) * (radius + closest)) / a);
    return {closest, mid - half, mid + half};
}

// The ray o + t d against the plane of a triangle: o + t d = p0 + u (p1 - p0) + v (p2 - p0), and
// the sine of the angle between the ray and the plane (0 when they are parallel).
struct RayTriangle {
    double t, u, v, sine;
};
inline RayTriangle reference_ray_triangle(D3 o, D3 d, D3 p0, D3 p1, D3 p2) {
    // u e1 + v e2 - t d = o - p0 by Cramer's rule.
    const D3 e1 = dsub(p1, p0), e2 = dsub(p2, p0), s = dsub(o, p0), nd = {-d[0], -d[1], -d[2]};
    const double det = ddot(e1, dcross(e2, nd));
    const D3 n = dcross(e1, e2);
    const double sine = std::fabs(det) / std::sqrt(ddot(n, n) * ddot(d, d));
    if (det == 0) return {0, 0, 0, 0};
    return {ddot(e1, dcross(e2, s)) / det, ddot(s, dcross(e2, nd)) / det, ddot(e1, dcross(s, nd)) / det,
            sine};
}

}  // namespace geometry_reference
