#include "Core/VemoMathTools.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// ---- 2D lines -------------------------------------------------------------------------

// The case of a horizontal first line. Answers whether it decided; the verdict goes to hit.
bool horizontal_first(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float& x,
                      float& y, bool& hit) {
    if (y1 != y2) return false;
    if (x1 == x2) {
        hit = false;
        return true;
    }
    if (y3 != y4) {
        x = x3 + (y1 - y3) / (y4 - y3) * (x4 - x3);
        y = y1;
        hit = true;
        return true;
    }
    if (y1 != y3) {
        hit = false;
        return true;
    }
    // One horizontal line: answer a point the two share.
    if (x3 <= x1 && x1 <= x4)
        x = x1;
    else if (x3 <= x2 && x2 <= x4)
        x = x2;
    else if (x1 <= x3 && x3 <= x2)
        x = x3;
    else
        x = x4;
    y = y1;
    hit = true;
    return true;
}

bool pt_in_segment(float x1, float y1, float x2, float y2, float px, float py) {
    const auto within = [](float v, float a, float b) { return std::min(a, b) <= v && v <= std::max(a, b); };
    if (px == x1) return py == y1 || within(py, y1, y2);
    if (!within(px, x1, x2)) return false;
    return py == y1 || within(py, y1, y2);
}

// ---- polygons ---------------------------------------------------------------------------

// Two edges (start indices) that qualify: the first, and the next whose crossing of the row
// (crossing_x) lies elsewhere. Two edges that meet at a vertex on the row cross it at one point,
// which bounds no span: the edge found after them does. When no later edge crosses elsewhere,
// the second that qualifies. Fewer than two gives false.
template <class Qualifies, class CrossingX>
bool two_edges(VemoLong count, Qualifies qualifies, CrossingX crossing_x, VemoLong& first, VemoLong& second) {
    int found = 0;
    float first_x = 0.0f;
    for (VemoLong i = 0; i < count; ++i) {
        const VemoLong j = i + 1 == count ? 0 : i + 1;
        if (!qualifies(i, j)) continue;
        if (found == 0) {
            first = i;
            first_x = crossing_x(i, j);
        } else if (found == 1) {
            second = i;
            if (crossing_x(i, j) != first_x) return true;
        } else if (crossing_x(i, j) != first_x) {
            second = i;
            return true;
        }
        ++found;
    }
    return found >= 2;
}

float lerp(float a, float b, float t) { return a + t * (b - a); }

// ---- triangles ----------------------------------------------------------------------------

struct V3 {
    float x, y, z;
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};
V3 load(const float* p) { return V3{p[0], p[1], p[2]}; }
V3 sub(V3 a, V3 b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The squared length of a vector in double: free of the underflow and overflow that single
// precision meets in very small and very large scenes.
double length_square_d(V3 a) { return double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z; }
V3 cross(V3 a, V3 b) { return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Points in double, for the tests whose terms cancel in single precision.
struct W3 {
    double x, y, z;
};
W3 wide(const Vemo3DPoint& p) { return W3{p.x, p.y, p.z}; }
W3 wide(const float* p) { return W3{p[0], p[1], p[2]}; }
W3 wsub(W3 a, W3 b) { return W3{a.x - b.x, a.y - b.y, a.z - b.z}; }
W3 wadd(W3 a, W3 b) { return W3{a.x + b.x, a.y + b.y, a.z + b.z}; }
W3 wscale(W3 a, double s) { return W3{a.x * s, a.y * s, a.z * s}; }
double wdot(W3 a, W3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
W3 wcross(W3 a, W3 b) { return W3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A vertex nearer a plane than this fraction of the triangles' size counts as lying in it.
constexpr float k_tri_epsilon = 1e-6f;
// A ray whose angle with a triangle's plane has a smaller sine runs in the plane.
constexpr double k_ray_plane_sine = 1e-6;

// The longest edge of the two triangles: the length the on-the-plane tolerance is taken of, so
// that the answer does not depend on the unit the triangles are given in.
float longest_edge(const V3 (&v)[3], const V3 (&u)[3]) {
    float longest = 0.0f;
    for (const V3(*t)[3] : {&v, &u})
        for (int k = 0; k < 3; ++k) {
            const V3 e = sub((*t)[(k + 1) % 3], (*t)[k]);
            longest = std::max(longest, dot(e, e));
        }
    return std::sqrt(longest);
}

// Whether edge (v0, v1) crosses one of the edges of triangle u, projected on axes i0, i1.
bool edge_against_tri_edges(V3 v0, V3 v1, const V3 (&u)[3], int i0, int i1) {
    const float ax = v1[i0] - v0[i0];
    const float ay = v1[i1] - v0[i1];
    for (int k = 0; k < 3; ++k) {
        const V3 ua = u[k], ub = u[(k + 1) % 3];
        const float bx = ua[i0] - ub[i0];
        const float by = ua[i1] - ub[i1];
        const float cx = v0[i0] - ua[i0];
        const float cy = v0[i1] - ua[i1];
        const float f = ay * bx - ax * by;
        const float d = by * cx - bx * cy;
        if ((f > 0.0f && d >= 0.0f && d <= f) || (f < 0.0f && d <= 0.0f && d >= f)) {
            const float e = ax * cy - ay * cx;
            if (f > 0.0f) {
                if (e >= 0.0f && e <= f) return true;
            } else {
                if (e <= 0.0f && e >= f) return true;
            }
        }
    }
    return false;
}

bool point_in_tri(V3 p, const V3 (&u)[3], int i0, int i1) {
    float d[3];
    for (int k = 0; k < 3; ++k) {
        const V3 ua = u[k], ub = u[(k + 1) % 3];
        const float a = ub[i1] - ua[i1];
        const float b = -(ub[i0] - ua[i0]);
        const float c = -a * ua[i0] - b * ua[i1];
        d[k] = a * p[i0] + b * p[i1] + c;
    }
    return d[0] * d[1] > 0.0f && d[0] * d[2] > 0.0f;
}

bool coplanar_tri_tri(V3 n, const V3 (&v)[3], const V3 (&u)[3]) {
    // Project on the axis plane where the triangles' area is largest.
    const float a0 = std::fabs(n.x), a1 = std::fabs(n.y), a2 = std::fabs(n.z);
    int i0, i1;
    if (a0 > a1) {
        if (a0 > a2) {
            i0 = 1;
            i1 = 2;
        } else {
            i0 = 0;
            i1 = 1;
        }
    } else {
        if (a2 > a1) {
            i0 = 0;
            i1 = 1;
        } else {
            i0 = 0;
            i1 = 2;
        }
    }
    for (int k = 0; k < 3; ++k)
        if (edge_against_tri_edges(v[k], v[(k + 1) % 3], u, i0, i1)) return true;
    if (point_in_tri(v[0], u, i0, i1)) return true;
    if (point_in_tri(u[0], v, i0, i1)) return true;
    return false;
}

// The interval where a triangle crosses the other's plane, on the common line projected on
// its largest axis. Answers false when the triangle lies in the plane.
bool compute_interval(const float (&vp)[3], const float (&dv)[3], float dv0dv1, float dv0dv2, float& lo, float& hi) {
    const auto isect = [&](int a, int b, int c) {
        lo = vp[a] + (vp[b] - vp[a]) * dv[a] / (dv[a] - dv[b]);
        hi = vp[a] + (vp[c] - vp[a]) * dv[a] / (dv[a] - dv[c]);
    };
    if (dv0dv1 > 0.0f)
        isect(2, 0, 1);  // vertices 0 and 1 on one side, 2 on the other
    else if (dv0dv2 > 0.0f)
        isect(1, 0, 2);
    else if (dv[1] * dv[2] > 0.0f || dv[0] != 0.0f)
        isect(0, 1, 2);
    else if (dv[1] != 0.0f)
        isect(1, 0, 2);
    else if (dv[2] != 0.0f)
        isect(2, 0, 1);
    else
        return false;
    return true;
}

}  // namespace

bool VemoMathTools::line_intersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                      float& x, float& y) {
    bool hit = false;
    if (horizontal_first(x1, y1, x2, y2, x3, y3, x4, y4, x, y, hit)) return hit;
    if (horizontal_first(y1, x1, y2, x2, y3, x3, y4, x4, y, x, hit)) return hit;  // vertical first line
    if (horizontal_first(x3, y3, x4, y4, x1, y1, x2, y2, x, y, hit)) return hit;  // horizontal second line
    if (horizontal_first(y3, x3, y4, x4, y1, x1, y2, x2, y, x, hit)) return hit;  // vertical second line
    // The crossing as a point on each line: the differences and products of float inputs are
    // exact in double, so the point lies on both lines within the rounding of its coordinates,
    // however steep either line is (a slope form slides along a nearly vertical line).
    const double d1x = double(x2) - x1, d1y = double(y2) - y1;
    const double d2x = double(x4) - x3, d2y = double(y4) - y3;
    const double denom = d1x * d2y - d1y * d2x;
    if (denom == 0.0) return false;  // parallel: distinct lines never meet, and no single point for coincident ones
    const double ox = double(x3) - x1, oy = double(y3) - y1;
    const double t = (ox * d2y - oy * d2x) / denom;  // along the first line
    x = float(x1 + t * d1x);
    y = float(y1 + t * d1y);
    return true;
}

bool VemoMathTools::segment_intersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                         float y4, float& x, float& y) {
    if (!line_intersection(x1, y1, x2, y2, x3, y3, x4, y4, x, y)) return false;
    return pt_in_segment(x1, y1, x2, y2, x, y) && pt_in_segment(x3, y3, x4, y4, x, y);
}

bool VemoMathTools::segment_intersection_for(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                             float y4, float px, float py) {
    return pt_in_segment(x1, y1, x2, y2, px, py) && pt_in_segment(x3, y3, x4, y4, px, py);
}

bool VemoMathTools::is_point_in_polygon(const Vemo3DPoint* vertices, VemoLong count, const Vemo3DPoint* point,
                                        float& z) {
    const float px = point->x, py = point->y;
    VemoLong e1 = 0, e2 = 0;
    const auto crosses_row = [&](VemoLong i, VemoLong j) {
        const float ya = vertices[i].y, yb = vertices[j].y;
        return ya != yb && std::min(ya, yb) <= py && py <= std::max(ya, yb);
    };
    const auto crossing_x = [&](VemoLong i, VemoLong j) {
        const Vemo3DPoint& a = vertices[i];
        const Vemo3DPoint& b = vertices[j];
        return lerp(a.x, b.x, (py - a.y) / (b.y - a.y));
    };
    if (!two_edges(count, crosses_row, crossing_x, e1, e2)) return false;

    float xs[2], zs[2];
    const VemoLong edges[2] = {e1, e2};
    for (int k = 0; k < 2; ++k) {
        const Vemo3DPoint& a = vertices[edges[k]];
        const Vemo3DPoint& b = vertices[edges[k] + 1 == count ? 0 : edges[k] + 1];
        const float t = (py - a.y) / (b.y - a.y);
        xs[k] = lerp(a.x, b.x, t);
        zs[k] = lerp(a.z, b.z, t);
    }
    const float x1 = xs[0], x2 = xs[1];
    if (x1 == x2) {
        if (px != x1) return false;
        z = zs[1];
        return true;
    }
    if (px < std::min(x1, x2) || px > std::max(x1, x2)) return false;
    z = ((x2 - px) * zs[0] + (px - x1) * zs[1]) / (x2 - x1);
    return true;
}

bool VemoMathTools::project_point_uv(VemoProjectPointUV* vertices, VemoLong count, float x, float y,
                                     const VemoMatrix_4x4& a, const VemoMatrix_4x4& b, float& z, float& u, float& v,
                                     float& q, bool clip) {
    for (VemoLong i = 0; i < count; ++i) {
        VemoProjectPointUV& p = vertices[i];
        a.multiply(&p.x);
        b.multiply(&p.x);
        if (p.w == 1.0f) {
            p.inv_w = 1.0f;
        } else {
            p.inv_w = 1.0f / p.w;
            p.x *= p.inv_w;
            p.y *= p.inv_w;
            p.u *= p.inv_w;
            p.v *= p.inv_w;
        }
    }

    VemoLong e1 = 0, e2 = 0;
    const auto qualifies = [&](VemoLong i, VemoLong j) {
        const float ya = vertices[i].y, yb = vertices[j].y;
        if (ya == yb) return false;
        return !clip || (std::min(ya, yb) <= y && y <= std::max(ya, yb));
    };
    const auto crossing_x = [&](VemoLong i, VemoLong j) {
        const VemoProjectPointUV& pa = vertices[i];
        const VemoProjectPointUV& pb = vertices[j];
        return lerp(pa.x, pb.x, (y - pa.y) / (pb.y - pa.y));
    };
    if (!two_edges(count, qualifies, crossing_x, e1, e2)) return false;

    struct Crossing {
        float x, z, u, v, inv_w;
    } cr[2];
    const VemoLong edges[2] = {e1, e2};
    for (int k = 0; k < 2; ++k) {
        const VemoProjectPointUV& pa = vertices[edges[k]];
        const VemoProjectPointUV& pb = vertices[edges[k] + 1 == count ? 0 : edges[k] + 1];
        const float t = (y - pa.y) / (pb.y - pa.y);
        cr[k] = Crossing{lerp(pa.x, pb.x, t), lerp(pa.z, pb.z, t), lerp(pa.u, pb.u, t), lerp(pa.v, pb.v, t),
                         lerp(pa.inv_w, pb.inv_w, t)};
    }
    const float x1 = cr[0].x, x2 = cr[1].x;
    if (x1 == x2) {
        if (x != x1) return false;
        z = cr[1].z;
        return true;
    }
    if (clip && (x < std::min(x1, x2) || x > std::max(x1, x2))) return false;

    const float w1 = x2 - x, w2 = x - x1, span = x2 - x1;
    const auto across = [&](float c1, float c2) { return (w1 * c1 + w2 * c2) / span; };
    q = across(cr[0].inv_w, cr[1].inv_w);
    z = across(cr[0].z, cr[1].z) * q;
    u = across(cr[0].u, cr[1].u) / q;
    v = across(cr[0].v, cr[1].v) / q;
    return true;
}

bool VemoMathTools::tri_tri_intersect(const float* p0, const float* p1, const float* p2, const float* q0,
                                      const float* q1, const float* q2) {
    // In coordinates from p0: far from the origin, a distance to a plane or an end of an interval
    // taken from the coordinates themselves is a difference of terms as large as they are, whose
    // rounding goes far beyond the tolerance. The offsets of corners near p0 are exact.
    const V3 origin = load(p0);
    const V3 v[3] = {V3{0.0f, 0.0f, 0.0f}, sub(load(p1), origin), sub(load(p2), origin)};
    const V3 u[3] = {sub(load(q0), origin), sub(load(q1), origin), sub(load(q2), origin)};

    // Signed distances of u to the plane of v, in lengths of the unnormalised normal; those
    // below the tolerance (relative to the triangles' size) count as on the plane.
    const float size = longest_edge(v, u);
    const V3 n1 = cross(sub(v[1], v[0]), sub(v[2], v[0]));
    const float d1 = -dot(n1, v[0]);
    const float tolerance1 = k_tri_epsilon * size * std::sqrt(dot(n1, n1));
    float du[3];
    for (int k = 0; k < 3; ++k) {
        du[k] = dot(n1, u[k]) + d1;
        if (std::fabs(du[k]) < tolerance1) du[k] = 0.0f;
    }
    const float du0du1 = du[0] * du[1], du0du2 = du[0] * du[2];
    if (du0du1 > 0.0f && du0du2 > 0.0f) return false;

    const V3 n2 = cross(sub(u[1], u[0]), sub(u[2], u[0]));
    const float d2 = -dot(n2, u[0]);
    const float tolerance2 = k_tri_epsilon * size * std::sqrt(dot(n2, n2));
    float dv[3];
    for (int k = 0; k < 3; ++k) {
        dv[k] = dot(n2, v[k]) + d2;
        if (std::fabs(dv[k]) < tolerance2) dv[k] = 0.0f;
    }
    const float dv0dv1 = dv[0] * dv[1], dv0dv2 = dv[0] * dv[2];
    if (dv0dv1 > 0.0f && dv0dv2 > 0.0f) return false;

    // Project on the largest axis of the direction of the planes' common line.
    const V3 dir = cross(n1, n2);
    int index = 0;
    float largest = std::fabs(dir.x);
    if (std::fabs(dir.y) > largest) {
        largest = std::fabs(dir.y);
        index = 1;
    }
    if (std::fabs(dir.z) > largest) index = 2;

    const float vp[3] = {v[0][index], v[1][index], v[2][index]};
    const float up[3] = {u[0][index], u[1][index], u[2][index]};
    float a0, a1, b0, b1;
    if (!compute_interval(vp, dv, dv0dv1, dv0dv2, a0, a1)) return coplanar_tri_tri(n1, v, u);
    if (!compute_interval(up, du, du0du1, du0du2, b0, b1)) return coplanar_tri_tri(n1, v, u);
    if (a0 > a1) std::swap(a0, a1);
    if (b0 > b1) std::swap(b0, b1);
    return !(a1 < b0 || b1 < a0);
}

bool VemoMathTools::tri_tri_quick_reject(const float* p0, const float* p1, const float* p2, const float* q0,
                                         const float* q1, const float* q2) {
    for (int k = 0; k < 3; ++k) {
        const float pmin = std::min({p0[k], p1[k], p2[k]}), pmax = std::max({p0[k], p1[k], p2[k]});
        const float qmin = std::min({q0[k], q1[k], q2[k]}), qmax = std::max({q0[k], q1[k], q2[k]});
        if (pmax < qmin || qmax < pmin) return true;
    }
    return false;
}

bool VemoMathTools::tri_ray_intersect(const float* o, const float* d, const float* p0, const float* p1,
                                      const float* p2, float* t, float* u, float* v) {
    // In double: the products with the origin's offset from the triangle hold terms of the
    // triangle's distance times its size, which cancel to its size squared; far from a small
    // triangle single precision leaves their rounding in u, v and t.
    const W3 a = wide(p0);
    const W3 dir = wide(d);
    const W3 e1 = wsub(wide(p1), a), e2 = wsub(wide(p2), a);
    const W3 h = wcross(dir, e2);
    const double det = wdot(e1, h);
    // det is d . (e2 x e1): the sine of the angle between the ray and the triangle's plane times
    // the direction's length and twice the area. The sine alone decides whether the ray runs in
    // (or nearly in) the plane, whatever the unit and the direction's length.
    const W3 n = wcross(e1, e2);
    const double lengths = std::sqrt(wdot(dir, dir) * wdot(n, n));
    if (det == 0.0 || std::fabs(det) < k_ray_plane_sine * lengths) return false;
    const W3 s = wsub(wide(o), a);
    *u = float(wdot(s, h) / det);
    if (*u < 0.0f || *u > 1.0f) return false;
    const W3 k = wcross(s, e1);
    *v = float(wdot(dir, k) / det);
    if (*v < 0.0f || *u + *v > 1.0f) return false;
    *t = float(wdot(e2, k) / det);
    return *t >= 0.0f;
}

namespace {
// A triangle whose two edges at a enclose an angle with a smaller squared sine has no area to
// speak of: its closest point is found on its edges. (The corners of a line given in single
// precision leave a squared sine of about 1e-14.)
constexpr double k_flat_sine_square = 1e-10;

// Squared distance from p to the segment a-b.
double segment_distance_square(W3 p, W3 a, W3 b) {
    const W3 e = wsub(b, a);
    const W3 d = wsub(p, a);
    const double len = wdot(e, e);
    double s = len > 0.0 ? wdot(d, e) / len : 0.0;
    s = std::clamp(s, 0.0, 1.0);
    const W3 q = wsub(wadd(a, wscale(e, s)), p);
    return wdot(q, q);
}
}  // namespace

bool VemoMathTools::sphere_ray_intersect(const float* o, const float* d, const float* centre, float radius,
                                         short& count, float* t) {
    // The square of the half chord is radius^2 - closest^2 with closest the distance of the ray's
    // line from the centre. Taken as b^2 - a (L.L - radius^2), it is the difference of two terms
    // of about the squared distance to the sphere, which cancel far beyond what a small, far
    // sphere's radius leaves: the closest point is found as a point instead, in double.
    const W3 l = wsub(wide(o), wide(centre));
    const W3 dir = wide(d);
    const double a = wdot(dir, dir);
    const double mid = -wdot(l, dir) / a;
    const W3 gap = wadd(l, wscale(dir, mid));
    const double closest = std::sqrt(wdot(gap, gap));
    const double half_square = (double(radius) - closest) * (double(radius) + closest) / a;
    count = 0;
    if (!(half_square >= 0.0)) return false;
    if (half_square == 0.0) {
        if (mid < 0.0) return false;
        count = 1;
        t[0] = float(mid);
        return true;
    }
    const double half = std::sqrt(half_square);
    const double t0 = mid - half, t1 = mid + half;
    if (t0 >= 0.0) {
        count = 2;
        t[0] = float(t0);
        t[1] = float(t1);
    } else if (t1 >= 0.0) {
        count = 1;  // the origin is inside: only the exit lies ahead
        t[0] = float(t1);
    }
    return count != 0;
}

// In double: the closest point of a thin triangle divides by the square of its area, which single
// precision holds only to a rounding residue.
bool VemoMathTools::tri_sphere_intersect(const Vemo3DPoint& a, const Vemo3DPoint& b, const Vemo3DPoint& c,
                                         const Vemo3DPoint& centre, float radius) {
    const float r2 = radius * radius;
    {
        const V3 pc{centre.x, centre.y, centre.z};
        for (const Vemo3DPoint& p : {c, b, a}) {
            const V3 d = sub(V3{p.x, p.y, p.z}, pc);
            if (dot(d, d) <= r2) return true;
        }
    }

    // The closest point a + s e0 + t e1 with s, t >= 0 and s + t <= 1, by the region of the
    // parameter plane where the unconstrained minimum falls.
    const W3 pc = wide(centre), va = wide(a), vb = wide(b), vc = wide(c);
    const W3 e0 = wsub(vb, va), e1 = wsub(vc, va), d = wsub(va, pc);
    const double a00 = wdot(e0, e0), a01 = wdot(e0, e1), a11 = wdot(e1, e1);
    const double b0 = wdot(d, e0), b1 = wdot(d, e1);
    // a00 a11 - a01^2 is the squared length of e0 x e1: a00 a11 times the squared sine.
    const double det = std::fabs(a00 * a11 - a01 * a01);
    if (!(det > k_flat_sine_square * a00 * a11)) {
        const double dist2 = std::min({segment_distance_square(pc, va, vb), segment_distance_square(pc, vb, vc),
                                       segment_distance_square(pc, vc, va)});
        return dist2 < double(r2);
    }
    double s = a01 * b1 - a11 * b0;
    double t = a01 * b0 - a00 * b1;
    // Minimum of the distance along one edge parameter, clamped to [0, 1].
    const auto clamp01 = [](double numer, double denom) {
        if (numer <= 0.0) return 0.0;
        if (numer >= denom) return 1.0;
        return numer / denom;
    };
    if (s + t <= det) {
        if (s < 0.0) {
            if (t < 0.0 && b0 < 0.0) {  // beyond vertex a, nearest on edge e0
                t = 0.0;
                s = clamp01(-b0, a00);
            } else {  // nearest on edge e1
                s = 0.0;
                t = clamp01(-b1, a11);
            }
        } else if (t < 0.0) {  // nearest on edge e0
            t = 0.0;
            s = clamp01(-b0, a00);
        } else {  // inside
            s /= det;
            t /= det;
        }
    } else {
        const double edge12 = a00 - 2.0 * a01 + a11;
        if (s < 0.0) {
            const double tmp0 = a01 + b0, tmp1 = a11 + b1;
            if (tmp1 > tmp0) {  // nearest on edge b-c
                s = clamp01(tmp1 - tmp0, edge12);
                t = 1.0 - s;
            } else {  // nearest on edge e1
                s = 0.0;
                t = clamp01(-b1, a11);
            }
        } else if (t < 0.0) {
            const double tmp0 = a01 + b1, tmp1 = a00 + b0;
            if (tmp1 > tmp0) {
                t = clamp01(tmp1 - tmp0, edge12);
                s = 1.0 - t;
            } else {
                t = 0.0;
                s = clamp01(-b0, a00);
            }
        } else {
            s = clamp01(a11 + b1 - a01 - b0, edge12);
            t = 1.0 - s;
        }
    }
    const W3 gap = wsub(wadd(va, wadd(wscale(e0, s), wscale(e1, t))), pc);
    return wdot(gap, gap) < double(r2);
}

float VemoMathTools::tri_area_square(const float* a, const float* b, const float* c) {
    // A quarter of the squared cross product of two sides, in double. Heron's formula from the
    // side lengths takes differences of nearly equal sums for a thin triangle, which lose the
    // area in single precision (4% of it at a height of a thousandth of the long side).
    const W3 n = wcross(wsub(wide(b), wide(a)), wsub(wide(c), wide(a)));
    return float(wdot(n, n) * 0.25);
}

bool VemoMathTools::outline_covers_no_area(const double* xy, VemoLong count) {
    OutlineArea outline;
    for (VemoLong i = 0; i < count; ++i) outline.add(xy[2 * i], xy[2 * i + 1]);
    return outline.covers_no_area();
}

float VemoMathTools::tri_area(const float* a, const float* b, const float* c) {
    return std::sqrt(tri_area_square(a, b, c));
}

void VemoMathTools::find_plane(const float* n, const float* p, float* plane) {
    plane[0] = n[0];
    plane[1] = n[1];
    plane[2] = n[2];
    plane[3] = -(n[0] * p[0] + n[1] * p[1] + n[2] * p[2]);
}

bool VemoMathTools::plane_line_intersect(const float* p, const float* dir, const float* plane, float* result) {
    const float denom = plane[0] * dir[0] + plane[1] * dir[1] + plane[2] * dir[2];
    // denom is the cosine between normal and line times both their lengths: the cosine alone
    // (the float epsilon) says whether the line runs along the plane, whatever the lengths.
    const V3 normal{plane[0], plane[1], plane[2]};
    const double lengths = std::sqrt(length_square_d(normal) * length_square_d(load(dir)));
    if (denom == 0.0f || std::fabs(double(denom)) < 1.1920928955078125e-7 * lengths) return false;
    const float t = -(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3]) / denom;
    result[0] = p[0] + t * dir[0];
    result[1] = p[1] + t * dir[1];
    result[2] = p[2] + t * dir[2];
    return true;
}
