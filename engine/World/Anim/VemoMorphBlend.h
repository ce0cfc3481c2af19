// The blending of a morph animation: one kind of list (points, normals or colours) of the
// current frame moved toward the next frame's by a factor, entry by entry, into a list that is
// resized to the count but keeps its capacity, so a list that has grown allocates no more.
// Both input lists hold the same count; the caller checks that against the shape's. A frame
// whose list is a part of the shape's is laid over the shape's list first (vrf_morph_lay and
// vrf_morph_parts).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Core/Vemo3DPoint.h"
#include "Core/Vemo3DVector.h"
#include "Graphics/Core/VemoFARGBColor.h"

// x, y and z of a + (b - a) x factor into o; o's w stays.
inline void vrf_morph_point(const Vemo3DPoint& a, const Vemo3DPoint& b, float factor, Vemo3DPoint& o) {
    o.x = a.x + (b.x - a.x) * factor;
    o.y = a.y + (b.y - a.y) * factor;
    o.z = a.z + (b.z - a.z) * factor;
}

// As a point, then divided by its length; one of length 0 (opposite normals half way) has no
// direction and is kept as it is. o's w stays.
inline void vrf_morph_normal(const Vemo3DVector& a, const Vemo3DVector& b, float factor, Vemo3DVector& o) {
    const float x = a.x + (b.x - a.x) * factor;
    const float y = a.y + (b.y - a.y) * factor;
    const float z = a.z + (b.z - a.z) * factor;
    const float length = std::sqrt(x * x + y * y + z * z);
    const float d = length > 0.0f ? length : 1.0f;
    o.x = x / d;
    o.y = y / d;
    o.z = z / d;
}

// Red, green, blue and alpha of a + (b - a) x factor.
inline void vrf_morph_color(const VemoFARGBColor& a, const VemoFARGBColor& b, float factor, VemoFARGBColor& o) {
    o.red = a.red + (b.red - a.red) * factor;
    o.green = a.green + (b.green - a.green) * factor;
    o.blue = a.blue + (b.blue - a.blue) * factor;
    o.alpha = a.alpha + (b.alpha - a.alpha) * factor;
}

// The entry a new place of each kind's scratch list starts with.
inline Vemo3DPoint vrf_morph_fresh(const Vemo3DPoint*) { return Vemo3DPoint(0.0f, 0.0f, 0.0f, 1.0f); }
inline Vemo3DVector vrf_morph_fresh(const Vemo3DVector*) { return Vemo3DVector(0.0f, 0.0f, 0.0f, 0.0f); }
inline VemoFARGBColor vrf_morph_fresh(const VemoFARGBColor*) { return VemoFARGBColor{{0.0f, 0.0f, 0.0f}, 0.0f}; }

// c + (n - c) x factor, entry by entry (w of each entry of out stays; new entries have w 1).
inline void vrf_morph_points(const std::vector<Vemo3DPoint>& c, const std::vector<Vemo3DPoint>& n,
                             float factor, std::vector<Vemo3DPoint>& out) {
    const size_t count = c.size();
    out.resize(count, vrf_morph_fresh(out.data()));
    const Vemo3DPoint* a = c.data();
    const Vemo3DPoint* b = n.data();
    Vemo3DPoint* o = out.data();
    for (size_t i = 0; i < count; ++i) vrf_morph_point(a[i], b[i], factor, o[i]);
}

// As the points, each then of unit length (w stays; new entries have w 0).
inline void vrf_morph_normals(const std::vector<Vemo3DVector>& c, const std::vector<Vemo3DVector>& n,
                              float factor, std::vector<Vemo3DVector>& out) {
    const size_t count = c.size();
    out.resize(count, vrf_morph_fresh(out.data()));
    const Vemo3DVector* a = c.data();
    const Vemo3DVector* b = n.data();
    Vemo3DVector* o = out.data();
    for (size_t i = 0; i < count; ++i) vrf_morph_normal(a[i], b[i], factor, o[i]);
}

// Red, green, blue and alpha of c + (n - c) x factor.
inline void vrf_morph_colors(const std::vector<VemoFARGBColor>& c, const std::vector<VemoFARGBColor>& n,
                             float factor, std::vector<VemoFARGBColor>& out) {
    const size_t count = c.size();
    out.resize(count, vrf_morph_fresh(out.data()));
    const VemoFARGBColor* a = c.data();
    const VemoFARGBColor* b = n.data();
    VemoFARGBColor* o = out.data();
    for (size_t i = 0; i < count; ++i) vrf_morph_color(a[i], b[i], factor, o[i]);
}

// The shape's list with entries first to first + part.size() - 1 replaced by part's, into out.
// The part lies within the shape's list; the caller checks that.
template <class T>
void vrf_morph_lay(const std::vector<T>& shape, const std::vector<T>& part, size_t first, std::vector<T>& out) {
    out.resize(shape.size(), vrf_morph_fresh(out.data()));
    std::copy(shape.begin(), shape.end(), out.begin());
    std::copy(part.begin(), part.end(), out.begin() + std::ptrdiff_t(first));
}

// The blend of two frames' lists each laid over the shape's (the current one c from entry cf,
// the next one n from entry nf), as mix (vrf_morph_point, vrf_morph_normal or vrf_morph_color)
// blends two entries: each entry of the shape's list that neither frame replaces is blended with
// itself. Both parts lie within the shape's list; the caller checks that.
template <class T, class Mix>
void vrf_morph_parts(const std::vector<T>& shape, const std::vector<T>& c, size_t cf, const std::vector<T>& n,
                     size_t nf, float factor, std::vector<T>& out, Mix mix) {
    const size_t count = shape.size();
    out.resize(count, vrf_morph_fresh(out.data()));
    const size_t c_end = cf + c.size(), n_end = nf + n.size();
    for (size_t i = 0; i < count; ++i) {
        const T& a = i >= cf && i < c_end ? c[i - cf] : shape[i];
        const T& b = i >= nf && i < n_end ? n[i - nf] : shape[i];
        mix(a, b, factor, out[i]);
    }
}
