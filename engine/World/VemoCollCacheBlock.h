// VemoCollCacheBlock: the world-space collision data of one element in a collision cache: its
// local-to-world matrix, its global sphere, its bounding spheres or vertices in world
// coordinates and the extent boxes of its triangles, each computed once on first use. Made and
// deleted only by VemoCollisionCache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/VemoCollTriExt.h"
#include "Core/VemoMatrix_4x4.h"
#include "Graphics/3D/Vemo3DPolygon.h"
#include "Graphics/3D/VemoSphere.h"

class VemoElement;

// Bits of VemoCollCacheBlock::flags: what has been computed.
constexpr uint16_t vrx_CollBlock_Matrix = 0x01;
constexpr uint16_t vrx_CollBlock_GlobalSphere = 0x02;
constexpr uint16_t vrx_CollBlock_Spheres = 0x04;
constexpr uint16_t vrx_CollBlock_Triangles = 0x08;
constexpr uint16_t vrx_CollBlock_TriExts = 0x10;

struct VemoCollCacheBlock {
    VemoCollCacheBlock() = default;
    VemoCollCacheBlock(const VemoCollCacheBlock&) = delete;
    VemoCollCacheBlock& operator=(const VemoCollCacheBlock&) = delete;

    // Appends the box around the three points (x, y, z float arrays).
    void add_tri_ext(const float* a, const float* b, const float* c);
    // One box per triangle, in walk order.
    void compute_tri_ext();

    // Calls f(polygon, a, b, c, ordinal) for every triangle in walk order: polygon i with n
    // vertices stands for the fan (0, k, k + 1), k = 1 .. n - 2. A triangle with a point index
    // beyond `points` is left out and takes no ordinal, so ordinals index tri_exts. Stops and
    // answers true as soon as f answers true.
    template <class F>
    bool for_each_triangle(F f) const {
        if (!polygons) return false;
        size_t ordinal = 0;
        const size_t n_points = points.size();
        for (Vemo3DPolygon& p : *polygons) {
            const size_t n = p.vertices.size();
            for (size_t k = 1; k + 1 < n; ++k) {
                const VemoULong i0 = p.vertices[0].point, i1 = p.vertices[k].point, i2 = p.vertices[k + 1].point;
                if (i0 >= n_points || i1 >= n_points || i2 >= n_points) continue;
                if (f(p, points[i0], points[i1], points[i2], ordinal++)) return true;
            }
        }
        return false;
    }

    VemoElement* element = nullptr;  // null once the element is destroyed
    VemoMatrix_4x4 world_matrix;     // local to world
    // The largest of the scale factors in world_matrix: sphere radii grow by it, so that a
    // scaled element is never harder to hit than what is drawn. Set with the matrix.
    float radius_scale = 1.0f;
    VemoSphere global_sphere{Vemo3DPoint(0.0f, 0.0f, 0.0f, 1.0f), 1.0f};  // centre in world coordinates
    std::vector<Vemo3DPoint> points;  // sphere centres (level 2) or vertices (level 3), world coordinates
    std::vector<Vemo3DPolygon>* polygons = nullptr;  // the shape's polygons; not owned
    std::vector<float> radii;                        // one per sphere centre in points
    uint16_t flags = 0;
    std::vector<VemoCollTriExt> tri_exts;
};
