// VemoMathTools: the engine's static geometric tests: 2D line and segment intersection, point
// in polygon, perspective-correct picking on a projected polygon, triangle/triangle,
// ray/triangle, ray/sphere and triangle/sphere tests, triangle area and planes.
// 3D points passed as float pointers are three consecutive floats x, y, z.
#pragma once

#include <algorithm>
#include <cmath>

#include "Core/Vemo3DPoint.h"
#include "Core/VemoMatrix_4x4.h"
#include "Core/VemoProjectPointUV.h"
#include "Core/VemoTypes.h"

class VemoMathTools {
public:
    // Intersection of the infinite lines (x1,y1)-(x2,y2) and (x3,y3)-(x4,y4). Parallel
    // distinct lines, and a first line that is a single point, have none; coincident
    // horizontal or vertical lines answer a shared point.
    static bool line_intersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                  float& x, float& y);
    // As line_intersection, and the point must lie on both segments.
    static bool segment_intersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                     float& x, float& y);
    // Whether (px, py), known to lie on both lines, lies within both segments.
    static bool segment_intersection_for(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                         float y4, float px, float py);

    // Whether the point's (x, y) lies in the XY projection of a convex polygon, and the
    // polygon's z there.
    static bool is_point_in_polygon(const Vemo3DPoint* vertices, VemoLong count, const Vemo3DPoint* point, float& z);

    // Transforms the vertices by a, then b, divides by w, and interpolates z, u, v and 1/w at
    // the screen point (x, y) perspective-correctly. With clip false, points beside the
    // polygon are extrapolated instead of refused.
    static bool project_point_uv(VemoProjectPointUV* vertices, VemoLong count, float x, float y,
                                 const VemoMatrix_4x4& a, const VemoMatrix_4x4& b, float& z, float& u, float& v,
                                 float& q, bool clip);

    // True when the triangles meet (touching counts). A vertex nearer the other triangle's plane
    // than a millionth of the triangles' size counts as lying in it, so the answer is the same
    // in any unit.
    static bool tri_tri_intersect(const float* p0, const float* p1, const float* p2, const float* q0, const float* q1,
                                  const float* q2);
    // True when the triangles' bounding boxes are apart on some axis.
    static bool tri_tri_quick_reject(const float* p0, const float* p1, const float* p2, const float* q0,
                                     const float* q1, const float* q2);
    // Ray o + t d against the triangle, both faces; t, u and v are stored as far as computed.
    static bool tri_ray_intersect(const float* o, const float* d, const float* p0, const float* p1, const float* p2,
                                  float* t, float* u, float* v);
    // Hits of the ray o + t d with the sphere ahead of the origin: count and up to two t.
    static bool sphere_ray_intersect(const float* o, const float* d, const float* centre, float radius, short& count,
                                     float* t);
    static bool tri_sphere_intersect(const Vemo3DPoint& a, const Vemo3DPoint& b, const Vemo3DPoint& c,
                                     const Vemo3DPoint& centre, float radius);

    // Whether a polygon on the screen covers no area: fewer than three corners, or an outline
    // thinner than a hundred-thousandth of its extent (within the rounding of corners turned
    // into one line). xy holds count pairs of screen coordinates.
    static bool outline_covers_no_area(const double* xy, VemoLong count);
    // That share: twice an outline's area at most this times its extent squared is no area.
    static constexpr double outline_no_area_share = 1e-5;

    // An outline on the screen taken corner by corner: twice its signed area (counter-clockwise
    // positive, y upwards) and its bounds. The area is summed relative to the first corner, so
    // that a small outline far from the centre keeps its digits.
    class OutlineArea {
    public:
        void add(double x, double y) {
            if (corners_ == 0) {
                x0_ = left_ = right_ = previous_x_ = x;
                y0_ = bottom_ = top_ = previous_y_ = y;
            } else {
                if (corners_ > 1) twice_ += (previous_x_ - x0_) * (y - y0_) - (x - x0_) * (previous_y_ - y0_);
                left_ = std::min(left_, x);
                right_ = std::max(right_, x);
                bottom_ = std::min(bottom_, y);
                top_ = std::max(top_, y);
                previous_x_ = x;
                previous_y_ = y;
            }
            ++corners_;
        }
        double twice() const { return twice_; }
        // The larger side of the bounds.
        double extent() const { return std::max(right_ - left_, top_ - bottom_); }
        // outline_covers_no_area of the corners added.
        bool covers_no_area() const {
            const double e = extent();
            return corners_ < 3 || !(std::fabs(twice_) > outline_no_area_share * e * e);
        }

    private:
        double x0_ = 0.0, y0_ = 0.0, previous_x_ = 0.0, previous_y_ = 0.0;
        double left_ = 0.0, right_ = 0.0, bottom_ = 0.0, top_ = 0.0, twice_ = 0.0;
        VemoLong corners_ = 0;
    };

    static float tri_area_square(const float* a, const float* b, const float* c);
    static float tri_area(const float* a, const float* b, const float* c);
    // plane = (n, -(n . p)).
    static void find_plane(const float* n, const float* p, float* plane);
    static bool plane_line_intersect(const float* p, const float* dir, const float* plane, float* result);
};
