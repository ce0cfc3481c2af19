// The blending of a morph animation: one kind of list (points, normals or colours) of the
// current frame moved toward the next frame's by a factor, entry by entry, into a list that is
// resized to the count but keeps its capacity, so a list that has grown allocates no more.
// Both input lists hold the same count; the caller checks that against the shape's.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"
#include "Graphics/Core/VemoFARGBColor.h"

// x, y and z of c + (n - c) x factor; w of each entry of out stays (new entries have w 1).
inline void vrf_morph_points(const std::vector<Vemo3DPoint>& c, const std::vector<Vemo3DPoint>& n,
                             float factor, std::vector<Vemo3DPoint>& out) {
    const size_t count = c.size();
    out.resize(count, Vemo3DPoint(0.0f, 0.0f, 0.0f, 1.0f));
    const Vemo3DPoint* a = c.data();
    const Vemo3DPoint* b = n.data();
    Vemo3DPoint* o = out.data();
    for (size_t i = 0; i < count; ++i) {
        o[i].x = a[i].x + (b[i].x - a[i].x) * factor;
        o[i].y = a[i].y + (b[i].y - a[i].y) * factor;
        o[i].z = a[i].z + (b[i].z - a[i].z) * factor;
    }
}

// As the points, then each divided by its length; one of length 0 (opposite normals half way)
// has no direction and is kept as it is. w stays (new entries have w 0).
inline void vrf_morph_normals(const std::vector<Vemo3DVector>& c, const std::vector<Vemo3DVector>& n,
                              float factor, std::vector<Vemo3DVector>& out) {
    const size_t count = c.size();
    out.resize(count, Vemo3DVector(0.0f, 0.0f, 0.0f, 0.0f));
    const Vemo3DVector* a = c.data();
    const Vemo3DVector* b = n.data();
    Vemo3DVector* o = out.data();
    for (size_t i = 0; i < count; ++i) {
        const float x = a[i].x + (b[i].x - a[i].x) * factor;
        const float y = a[i].y + (b[i].y - a[i].y) * factor;
        const float z = a[i].z + (b[i].z - a[i].z) * factor;
        const float length = std::sqrt(x * x + y * y + z * z);
        const float d = length > 0.0f ? length : 1.0f;
        o[i].x = x / d;
        o[i].y = y / d;
        o[i].z = z / d;
    }
}

// Red, green, blue and alpha of c + (n - c) x factor.
inline void vrf_morph_colors(const std::vector<VemoFARGBColor>& c, const std::vector<VemoFARGBColor>& n,
                             float factor, std::vector<VemoFARGBColor>& out) {
    const size_t count = c.size();
    out.resize(count, VemoFARGBColor{{0.0f, 0.0f, 0.0f}, 0.0f});
    const VemoFARGBColor* a = c.data();
    const VemoFARGBColor* b = n.data();
    VemoFARGBColor* o = out.data();
    for (size_t i = 0; i < count; ++i) {
        o[i].red = a[i].red + (b[i].red - a[i].red) * factor;
        o[i].green = a[i].green + (b[i].green - a[i].green) * factor;
        o[i].blue = a[i].blue + (b[i].blue - a[i].blue) * factor;
        o[i].alpha = a[i].alpha + (b[i].alpha - a[i].alpha) * factor;
    }
}
