// The element's collision tests: against a ray and against another element, through the
// world-space data of a collision cache.
#include <algorithm>
#include <cmath>

#include "Core/VemoMathTools.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "World/VemoCollisionCache.h"
#include "World/VemoElement.h"

namespace {
// The element's matrix, then (separately, so that a pair prepares both matrices first) its
// global sphere, each once in the block's life.
void prepare_matrix(VemoElement* e, VemoCollCacheBlock* b) {
    if (b->flags & vrx_CollBlock_Matrix) return;
    VemoRenderHTransform h;
    e->compute_hxform_hierarchy(h);
    e->compute_model_matrix(h, b->world_matrix);
    // The matrix scales by h's factors unless the element ignores scale.
    b->radius_scale = (e->element_flags & vrx_Element_NoScale)
                          ? 1.0f
                          : std::max({std::fabs(h.scale_x), std::fabs(h.scale_y), std::fabs(h.scale_z)});
    b->flags |= vrx_CollBlock_Matrix;
}

void prepare_global_sphere(VemoElement* e, VemoCollCacheBlock* b) {
    if (b->flags & vrx_CollBlock_GlobalSphere) return;
    if (!e->find_global_sphere(b->global_sphere)) return;
    b->world_matrix.multiply(b->global_sphere.center.data());
    b->global_sphere.radius *= b->radius_scale;
    b->flags |= vrx_CollBlock_GlobalSphere;
}

// The nearer root ahead of the origin of the ray against a sphere; false when it misses.
bool ray_sphere(const Vemo3DPoint& origin, const Vemo3DVector& dir, const Vemo3DPoint& centre, float radius,
                float& distance) {
    short count = 0;
    float t[2] = {0.0f, 0.0f};
    if (!VemoMathTools::sphere_ray_intersect(origin.data(), dir.data(), centre.data(), radius, count, t))
        return false;
    distance = count == 1 ? t[0] : std::min(t[0], t[1]);
    return true;
}

bool spheres_touch(const Vemo3DPoint& a, float ra, const Vemo3DPoint& b, float rb) {
    return (b - a).quick_magnitude() <= ra + rb;
}

bool skipped_by_material(const Vemo3DPolygon& p) {
    const Vemo3DMaterial* m = p.get_material();
    return m && (m->flags & Vemo3DMaterial::no_collision);
}

void keep_triangle(Vemo3DPoint* slot, const Vemo3DPoint& a, const Vemo3DPoint& b, const Vemo3DPoint& c) {
    slot[0] = a;
    slot[1] = b;
    slot[2] = c;
}
}  // namespace

bool VemoElement::fill_coll_bounding_spheres(VemoCollCacheBlock*) { return false; }

bool VemoElement::fill_coll_triangles(VemoCollCacheBlock*) { return false; }

bool VemoElement::find_global_sphere(VemoSphere&) { return false; }

void VemoElement::collision_fill_cacheblock(VemoCollCacheBlock* b) {
    if (collision_level == 2) {
        if (!(b->flags & vrx_CollBlock_Spheres) && fill_coll_bounding_spheres(b)) {
            // The kinds give the radii in their own space.
            for (float& radius : b->radii) radius *= b->radius_scale;
            b->flags |= vrx_CollBlock_Spheres;
        }
    } else if (collision_level == 3) {
        if (!(b->flags & vrx_CollBlock_Triangles) && fill_coll_triangles(b)) b->flags |= vrx_CollBlock_Triangles;
    }
}

bool VemoElement::ray_intersect(const Vemo3DPoint& origin, const Vemo3DVector& dir, VemoCollisionCache* cache,
                                float& distance) {
    if (collision_level == 0 || !cache) return false;
    // A ray without a direction has no parameter to report.
    const float length = dir.quick_magnitude();
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    VemoCollCacheBlock* b = cache->get_cache_block(this);
    prepare_matrix(this, b);
    prepare_global_sphere(this, b);
    bool result = false;
    if (b->flags & vrx_CollBlock_GlobalSphere) {
        if (!ray_sphere(origin, dir, b->global_sphere.center, b->global_sphere.radius, distance)) return false;
        result = true;
    }
    if (collision_level == 1) return result;
    if (collision_level != 2 && collision_level != 3) return false;
    collision_fill_cacheblock(b);
    if (b->flags & vrx_CollBlock_Spheres) return colltest_ray_sphe(b, origin, dir, distance);
    if (b->flags & vrx_CollBlock_Triangles)
        return colltest_ray_tri(b, origin, dir, cache->hit_triangle_1, cache->hit_polygon_1, distance);
    return false;  // no fine data: never hit, whatever the global sphere says
}

// The nearest of the element's spheres along the ray, not the first in the list.
bool VemoElement::colltest_ray_sphe(VemoCollCacheBlock* b, const Vemo3DPoint& origin, const Vemo3DVector& dir,
                                    float& distance) {
    const size_t n = std::min(b->points.size(), b->radii.size());
    bool hit = false;
    for (size_t i = 0; i < n; ++i) {
        float t = 0.0f;
        if (!ray_sphere(origin, dir, b->points[i], b->radii[i], t)) continue;
        if (!hit || t < distance) distance = t;
        hit = true;
    }
    return hit;
}

// The nearest of the element's triangles along the ray, not the first in the list: a concave or
// two-sided shape can list a farther one first.
bool VemoElement::colltest_ray_tri(VemoCollCacheBlock* b, const Vemo3DPoint& origin, const Vemo3DVector& dir,
                                   Vemo3DPoint* triangle, Vemo3DPolygon*& polygon, float& distance) {
    bool hit = false;
    b->for_each_triangle([&](Vemo3DPolygon& p, const Vemo3DPoint& p0, const Vemo3DPoint& p1,
                             const Vemo3DPoint& p2, size_t) {
        float t = 0.0f, u = 0.0f, v = 0.0f;
        if (!VemoMathTools::tri_ray_intersect(origin.data(), dir.data(), p0.data(), p1.data(), p2.data(), &t, &u,
                                              &v))
            return false;
        if (hit && !(t < distance)) return false;
        keep_triangle(triangle, p0, p1, p2);
        polygon = &p;
        distance = t;
        hit = true;
        return false;  // on to the others: a later one may be nearer
    });
    return hit;
}

bool VemoElement::collide(VemoElement* other, VemoCollisionCache* cache) {
    if (!other || !cache || collision_level == 0 || other->collision_level == 0) return false;
    VemoCollCacheBlock* a = cache->get_cache_block(this);
    VemoCollCacheBlock* b = cache->get_cache_block(other);
    // With the smallest budget, making b's block can evict a's: a's is then made again, in
    // front of b's.
    if (!coll_cache_linked || coll_cache != cache || *coll_cache_iterator != a) a = cache->get_cache_block(this);
    prepare_matrix(this, a);
    prepare_matrix(other, b);
    prepare_global_sphere(this, a);
    prepare_global_sphere(other, b);
    constexpr uint16_t gs = vrx_CollBlock_GlobalSphere;
    bool result = false;
    if ((a->flags & gs) && (b->flags & gs)) {
        if (!spheres_touch(a->global_sphere.center, a->global_sphere.radius, b->global_sphere.center,
                           b->global_sphere.radius))
            return false;
        result = true;
    }
    if (collision_level == 1 && other->collision_level == 1) return result;
    collision_fill_cacheblock(a);
    other->collision_fill_cacheblock(b);
    constexpr uint16_t sp = vrx_CollBlock_Spheres, tr = vrx_CollBlock_Triangles;
    const uint16_t fa = a->flags, fb = b->flags;
    if ((fa & sp) && (fb & sp)) return colltest_sphe_sphe(a, b);
    if ((fa & tr) && (fb & tr))
        return colltest_tri_tri(a, b, cache->hit_triangle_1, cache->hit_polygon_1, cache->hit_triangle_2,
                                cache->hit_polygon_2);
    if ((fa & tr) && (fb & sp)) return colltest_tri_sphe(a, b, cache->hit_triangle_1, cache->hit_polygon_1);
    if ((fa & sp) && (fb & tr)) return colltest_tri_sphe(b, a, cache->hit_triangle_2, cache->hit_polygon_2);
    if ((fa & tr) && (fb & gs)) return colltest_tri_gsphe(a, b, cache->hit_triangle_1, cache->hit_polygon_1);
    if ((fa & gs) && (fb & tr)) return colltest_tri_gsphe(b, a, cache->hit_triangle_2, cache->hit_polygon_2);
    if ((fa & sp) && (fb & gs)) return colltest_sphe_gsphe(a, b);
    if ((fa & gs) && (fb & sp)) return colltest_sphe_gsphe(b, a);
    return false;
}

bool VemoElement::colltest_sphe_sphe(VemoCollCacheBlock* a, VemoCollCacheBlock* b) {
    const size_t na = std::min(a->points.size(), a->radii.size());
    const size_t nb = std::min(b->points.size(), b->radii.size());
    for (size_t i = 0; i < na; ++i)
        for (size_t j = 0; j < nb; ++j)
            if (spheres_touch(a->points[i], a->radii[i], b->points[j], b->radii[j])) return true;
    return false;
}

bool VemoElement::colltest_sphe_gsphe(VemoCollCacheBlock* s, VemoCollCacheBlock* g) {
    const size_t n = std::min(s->points.size(), s->radii.size());
    for (size_t i = 0; i < n; ++i)
        if (spheres_touch(s->points[i], s->radii[i], g->global_sphere.center, g->global_sphere.radius))
            return true;
    return false;
}

bool VemoElement::colltest_tri_sphe(VemoCollCacheBlock* t, VemoCollCacheBlock* s, Vemo3DPoint* triangle,
                                    Vemo3DPolygon*& polygon) {
    const size_t n = std::min(s->points.size(), s->radii.size());
    return t->for_each_triangle([&](Vemo3DPolygon& p, const Vemo3DPoint& p0, const Vemo3DPoint& p1,
                                    const Vemo3DPoint& p2, size_t) {
        for (size_t i = 0; i < n; ++i) {
            if (!VemoMathTools::tri_sphere_intersect(p0, p1, p2, s->points[i], s->radii[i])) continue;
            keep_triangle(triangle, p0, p1, p2);
            polygon = &p;
            return true;
        }
        return false;
    });
}

bool VemoElement::colltest_tri_gsphe(VemoCollCacheBlock* t, VemoCollCacheBlock* s, Vemo3DPoint* triangle,
                                     Vemo3DPolygon*& polygon) {
    return t->for_each_triangle([&](Vemo3DPolygon& p, const Vemo3DPoint& p0, const Vemo3DPoint& p1,
                                    const Vemo3DPoint& p2, size_t) {
        if (!VemoMathTools::tri_sphere_intersect(p0, p1, p2, s->global_sphere.center, s->global_sphere.radius))
            return false;
        keep_triangle(triangle, p0, p1, p2);
        polygon = &p;
        return true;
    });
}

bool VemoElement::colltest_tri_tri(VemoCollCacheBlock* a, VemoCollCacheBlock* b, Vemo3DPoint* triangle_a,
                                   Vemo3DPolygon*& polygon_a, Vemo3DPoint* triangle_b,
                                   Vemo3DPolygon*& polygon_b) {
    for (VemoCollCacheBlock* blk : {a, b}) {
        if (blk->flags & vrx_CollBlock_TriExts) continue;
        blk->flags |= vrx_CollBlock_TriExts;
        blk->compute_tri_ext();
    }
    return a->for_each_triangle([&](Vemo3DPolygon& pa, const Vemo3DPoint& a0, const Vemo3DPoint& a1,
                                    const Vemo3DPoint& a2, size_t ia) {
        if (skipped_by_material(pa)) return false;
        return b->for_each_triangle([&](Vemo3DPolygon& pb, const Vemo3DPoint& b0, const Vemo3DPoint& b1,
                                        const Vemo3DPoint& b2, size_t ib) {
            if (skipped_by_material(pb)) return false;
            // Boxes made before the polygons changed may not cover every triangle: those go
            // straight to the exact test.
            if (ia < a->tri_exts.size() && ib < b->tri_exts.size() && !a->tri_exts[ia].intersect(b->tri_exts[ib]))
                return false;
            if (!VemoMathTools::tri_tri_intersect(a0.data(), a1.data(), a2.data(), b0.data(), b1.data(), b2.data()))
                return false;
            keep_triangle(triangle_a, a0, a1, a2);
            keep_triangle(triangle_b, b0, b1, b2);
            polygon_a = &pa;
            polygon_b = &pb;
            return true;
        });
    });
}
