// VemoGLShapeIndexCheck: whether a polygon of a 3D shape can be drawn from the lists it
// indexes. Shapes come from model files, so no index is trusted: every point index, the normal
// indices where per-vertex normals are sent, the colour indices where vertex colours are used
// and the set of extra passes are checked before anything of the polygon goes to OpenGL.
#pragma once

#include <cstddef>

class Vemo3DMaterial;
class Vemo3DPolygon;

class VemoGLShapeIndexCheck {
public:
    VemoGLShapeIndexCheck(size_t points, size_t normals, size_t colors, size_t pass_sets)
        : points_(points), normals_(normals), colors_(colors), pass_sets_(pass_sets) {}

    // Per-vertex normals: a lit material (light mode 2) with smooth shading (any shade mode
    // but 0) on a shape that has normals; otherwise the polygon's own normal is sent.
    static bool uses_vertex_normals(const Vemo3DMaterial& material, size_t normals);
    // Per-vertex colours: light mode 1 on a shape that has colours; without any, opaque white.
    static bool uses_vertex_colors(const Vemo3DMaterial& material, size_t colors);

    // Every index the polygon uses when drawn with this material is inside its list.
    bool drawable(const Vemo3DPolygon& polygon, const Vemo3DMaterial& material) const;
    // The same for the vertices' point, normal and colour indices alone (a renderer without
    // extra passes, such as the software pipeline, checks only these).
    bool vertices_fit(const Vemo3DPolygon& polygon, const Vemo3DMaterial& material) const;

private:
    size_t points_;
    size_t normals_;
    size_t colors_;
    size_t pass_sets_;
};
