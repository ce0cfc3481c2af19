/*
 * Checks a polygon's indices against the list sizes given at construction: drawable first checks
 * the extra-pass set, then vertices_fit checks every vertex's point index, and its normal and
 * colour indices only where the material uses them.
 */
#include "Graphics/Renderers/VemoGLShapeIndexCheck.h"

#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DPolygon.h"

bool VemoGLShapeIndexCheck::uses_vertex_normals(const Vemo3DMaterial& material, size_t normals) {
    return material.light_mode == 2 && material.shade_mode != 0 && normals > 0;
}

bool VemoGLShapeIndexCheck::uses_vertex_colors(const Vemo3DMaterial& material, size_t colors) {
    return material.light_mode == 1 && colors > 0;
}

bool VemoGLShapeIndexCheck::drawable(const Vemo3DPolygon& polygon, const Vemo3DMaterial& material) const {
    // -1 means no extra passes; with 2 sets, only -1, 0 and 1 pass.
    if (polygon.extra_pass_set != -1 && (polygon.extra_pass_set < 0 || size_t(polygon.extra_pass_set) >= pass_sets_))
        return false;
    return vertices_fit(polygon, material);
}

bool VemoGLShapeIndexCheck::vertices_fit(const Vemo3DPolygon& polygon, const Vemo3DMaterial& material) const {
    // Normal or colour indices the material leaves unused may be out of range.
    const bool normals = uses_vertex_normals(material, normals_);
    const bool colors = uses_vertex_colors(material, colors_);
    for (const Vemo3DPolygonVertex& v : polygon.vertices) {
        if (v.point >= points_) return false;
        if (normals && v.normal >= normals_) return false;
        if (colors && v.color >= colors_) return false;
    }
    return true;
}
