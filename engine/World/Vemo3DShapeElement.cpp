/*
 * Places a 3D shape in a world as an element and holds one database lock on it through set_shape,
 * which reset, reading, unlinking and destruction all go through. Drawing culls by drawn_sphere,
 * lights by the lights reaching that sphere as drawn, and lets the renderer draw the polygons, in
 * up to two passes. In pick mode the renderer's hits become pick results, and surface picks
 * project the hit polygon, built from drawn_points, to find (u, v) under the pick point. Collision
 * fills a cache block with sphere centres or shape points moved by the block's world matrix.
 * build_import_world turns an import's shapes into a root element with one child element per
 * shape.
 */
#include "World/Vemo3DShapeElement.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Core/VemoMathTools.h"
#include "Core/VemoProjectPointUV.h"
#include "Engines/VemoImpLock.h"
#include "Graphics/3D/Vemo3DMaterial.h"
#include "Graphics/3D/Vemo3DShape.h"
#include "Graphics/Renderers/VemoRendererInterface.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "Stream/Database/VemoDBObjectStreamLink.h"
#include "World/Anim/Vemo3DMorphAnim.h"
#include "World/Anim/Vemo3DMorphAnimDef.h"
#include "World/VemoCollCacheBlock.h"
#include "World/VemoCollisionCache.h"
#include "World/VemoPickRequest.h"
#include "World/VemoTexelAlpha.h"

namespace {
// Polygons of up to this many vertices are projected from the stack.
constexpr size_t local_vertices = 4;

// The sphere's centre as a point (w = 1) through the matrix.
Vemo3DPoint transformed(const VemoMatrix_4x4& m, const Vemo3DPoint& p) {
    // w is set to 1 whatever the input carried, so the matrix's translation applies to the point.
    Vemo3DPoint q(p.x, p.y, p.z, 1.0f);
    m.multiply(q.data());
    return q;
}

// The values a sub-result keeps when no surface point is computed or the projection fails: no hit,
// (u, v) of 0 and 1/w of 1.
void clear_surface(VemoPickSubResult& sub) {
    sub.surface_hit = false;
    sub.u = 0.0f;
    sub.v = 0.0f;
    sub.inv_w = 1.0f;
}
}  // namespace

Vemo3DShapeElement::Vemo3DShapeElement() = default;

void Vemo3DShapeElement::build_import_world(VemoDataBase& db, Vemo3DShape* target) {
    using C = Vemo3DShapeConverter;
    const VemoLong root_id = db.get_unique_chunkid(VemoElement::chunk_type_id);
    VemoDBLockGuard<VemoElement> root = C::typed<VemoElement>(db.get_object(VemoElement::chunk_type_id, root_id));
    // A null root stops the build before any element is linked or any id is recorded.
    if (!root) VEMO_RAISE(vrx_Err_CantBuild);
    const std::string shape_name = C::chunk_name_of(target);
    root->set_chunk_name(shape_name);
    root->element_desc = shape_name + "(root)";
    C::related_worldelements.push_back(C::chunk_id_of(root.get()));

    const std::vector<VemoLong> shapes = C::created_shapes;
    for (VemoLong shape_id : shapes) {
        VemoDBLockGuard<Vemo3DShape> s = C::typed<Vemo3DShape>(db.get_object(Vemo3DShape::chunk_type_id, shape_id));
        // related_morphdefs pairs a morph definition id (first) with a shape id (second); the
        // first pair naming this shape makes its element a morph animation.
        const auto pair = std::find_if(C::related_morphdefs.begin(), C::related_morphdefs.end(),
                                       [shape_id](const auto& p) { return p.second == shape_id; });
        if (pair != C::related_morphdefs.end()) {
            VemoDBLockGuard<Vemo3DMorphAnimDef> def =
                C::typed<Vemo3DMorphAnimDef>(db.get_object(Vemo3DMorphAnimDef::chunk_type_id, pair->first));
            auto element = std::make_unique<Vemo3DMorphAnim>();
            // Linked while the unique_ptr still holds it, so an error from link deletes the
            // element; once linked the root owns it and the pointer is released.
            element->link(root.get());
            Vemo3DMorphAnim* e = element.release();  // the root owns it now
            e->set_shape(s.get());
            e->element_desc = C::chunk_name_of(s.get());
            e->set_anim_def(def.get());
        } else {
            auto element = std::make_unique<Vemo3DShapeElement>();
            element->link(root.get());
            Vemo3DShapeElement* e = element.release();
            e->set_shape(s.get());
            e->element_desc = C::chunk_name_of(s.get());
        }
    }
    // Marks the root as changed, so the database writes its record back.
    root->modified = true;
}

Vemo3DShapeElement::~Vemo3DShapeElement() {
    try {
        // Writes the full record, shape link included, while the shape is still set; an error here
        // is swallowed.
        db_update();
    } catch (const VemoError&) {
        // A destructor never throws.
    }
    // The element base would write its own shorter record into this element's chunk.
    modified = false;
    set_shape(nullptr);
}

VemoDBObject* Vemo3DShapeElement::db_builder() { return new Vemo3DShapeElement; }

void Vemo3DShapeElement::reset() {
    VemoElement::reset();
    set_shape(nullptr);
}

void Vemo3DShapeElement::set_shape(Vemo3DShape* s) {
    // Locked first, so that setting the same shape again keeps its lock.
    if (s) s->db_lock();
    Vemo3DShape* const previous = shape;
    shape = s;
    // The collision block holds points and a polygon pointer taken from the old shape, so it is
    // flushed only on a real change; setting the same shape again keeps it.
    if (s != previous && coll_cache_linked && coll_cache) coll_cache->flush(this);
    // Released last: when s is the previous shape, the lock taken above keeps its count from
    // reaching zero in between.
    if (previous) previous->db_unlock();
}

// ---- record ----

void Vemo3DShapeElement::write_class(VemoStreamOperators& s) {
    VemoElement::write_class(s);
    VemoDBObjectStreamLink link;
    link.link_object(shape);
    s << link;
}

void Vemo3DShapeElement::read_class(VemoStreamOperators& s) {
    VemoElement::read_class(s);  // resets the element first
    VemoDBObjectStreamLink link;
    link.read_whole(s);
    // A link to a chunk of another type is no shape.
    set_shape(link.get_linked<Vemo3DShape>(Vemo3DShape::chunk_type_id));
}

void Vemo3DShapeElement::unlink_shape_from_structure(Vemo3DShape* s) {
    // Only the element's own shape is dropped; the base call passes the shape on either way.
    if (s == shape) set_shape(nullptr);
    VemoElement::unlink_shape_from_structure(s);
}

// ---- drawing ----

bool Vemo3DShapeElement::render_reject(const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj,
                                       VemoRendererInterface* ri) {
    if (hide_count != 0 || !shape) return true;
    // get_pick_mode is non-null only while picking.
    if (ri->get_pick_mode() && (element_flags & vrx_Element_NotPickable)) return true;
    VemoSphere s = drawn_sphere();
    // Only the centre is moved into eye space here; clip_sphere receives model_view as well.
    s.center = transformed(model_view, s.center);
    return clip_sphere(s, model_view, proj) != 0;
}

VemoSphere Vemo3DShapeElement::drawn_sphere() { return shape ? shape->bsphere : VemoSphere{}; }

const std::vector<Vemo3DPoint>* Vemo3DShapeElement::drawn_points() { return nullptr; }

void Vemo3DShapeElement::render_draw_shape(VemoRendererInterface* ri, Vemo3DShape* s, bool& second_pass) {
    ri->draw_shape(s, second_pass, nullptr);
}

void Vemo3DShapeElement::render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view,
                                         const VemoMatrix_4x4& view, const VemoMatrix_4x4& proj,
                                         const VemoLightList& lights, uint16_t pass) {
    if (!shape) return;
    VemoPickRequest* const request = ri->get_pick_mode();
    // Hit ids come back as polygon indices, so the renderer is told how many polygons there are.
    if (request) ri->start_picking(VemoULong(shape->polygons.size()));
    VemoSphere s = drawn_sphere();
    s.center = transformed(model_view, s.center);
    s.radius *= largest_axis_scale(model_view);  // the lights reach the sphere as drawn
    prepare_lights(ri, s, lights, view);
    VemoMatrix_4x4 mv = model_view;
    ri->set_model_view(mv);
    if ((pass & 1) && (element_flags & vrx_Element_SecondPass)) {
        // Deferred whole to the second pass: its first-pass polygons have not been drawn yet.
        bool second = false;
        render_draw_shape(ri, shape, second);
        // The first call sets second when second-pass polygons exist; only then does the second
        // call draw them.
        if (second) render_draw_shape(ri, shape, second);
    } else {
        // Example: in pass 0 second enters false and the renderer sets it when it left second-pass
        // polygons out, which marks the element for pass 1; in pass 1 it enters true, drawing
        // those polygons.
        bool second = (pass & 1) != 0;
        render_draw_shape(ri, shape, second);
        if (second && !(pass & 1)) render_mark_element_flags |= vrx_RenderMark_Deferred;
    }
    if (request) {
        const std::vector<VemoPickHit>* hits = ri->end_picking();
        // A null hit list counts as empty: a per-element pick then adds nothing, and other modes
        // add no results.
        process_shape_picking(*request, hits ? *hits : std::vector<VemoPickHit>{}, model_view, proj);
    }
}

// ---- picking ----

void Vemo3DShapeElement::process_shape_picking(VemoPickRequest& request, const std::vector<VemoPickHit>& hits,
                                               const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj) {
    if (request.mode == vrx_Pick_PerElement) {
        if (hits.empty()) return;
        VemoPickResult result = whole_element_result(hits);
        result.shape = shape;
        request.results.push_back(std::move(result));
        return;
    }
    VemoPickResult prepared;
    prepared.kind = 1;
    prepared.viewport = nullptr;
    // A redirect makes the results name another element, while the shape stays this element's own.
    prepared.element = redirect_picking ? redirect_picking : this;
    prepared.shape = shape;
    prepared.canvas = nullptr;
    VemoPickSubResult sub;
    clear_surface(sub);  // defined values for the modes that compute no surface point
    for (const VemoPickHit& hit : hits) {
        VemoPickResult result = prepared;
        // Each result carries exactly one sub-result, a copy of the cleared one, filled from its
        // hit.
        VemoPickSubResult& s = result.sub_results.emplace_back(sub);
        s.zmin = hit.nearest_depth;
        s.zmax = hit.farthest_depth;
        s.polygon_index = int32_t(hit.id);
        if (request.mode == vrx_Pick_Surface) process_polygon_surface_picking(request, &s, model_view, proj);
        request.results.push_back(std::move(result));
    }
}

void Vemo3DShapeElement::process_polygon_surface_picking(VemoPickRequest& request, VemoPickSubResult* sub,
                                                         const VemoMatrix_4x4& model_view,
                                                         const VemoMatrix_4x4& proj) {
    if (!sub) return;
    // Cleared first, so every early return below leaves a failed projection rather than stale
    // values.
    clear_surface(*sub);
    if (!shape) return;
    VemoImpLock lock(*shape, VemoEngineImplementation::lock_read);
    const int32_t index = sub->polygon_index;
    if (index < 0 || size_t(index) >= shape->polygons.size()) return;
    const Vemo3DPolygon& polygon = shape->polygons[size_t(index)];
    const std::vector<Vemo3DPoint>* replaced = drawn_points();
    const std::vector<Vemo3DPoint>& points = replaced ? *replaced : shape->points;
    const size_t n = polygon.vertices.size();
    // Triangles and quads use the stack array; polygons with more vertices allocate.
    VemoProjectPointUV local[local_vertices];
    std::vector<VemoProjectPointUV> allocated;
    VemoProjectPointUV* records = local;
    if (n > local_vertices) {
        allocated.resize(n);
        records = allocated.data();
    }
    for (size_t i = 0; i < n; ++i) {
        const Vemo3DPolygonVertex& v = polygon.vertices[i];
        // A vertex naming a point beyond the list abandons the projection, leaving the cleared
        // surface.
        if (v.point >= points.size()) return;
        const Vemo3DPoint& p = points[v.point];
        // Each record is the drawn point with w 1 and the vertex's texture coordinates.
        records[i] = VemoProjectPointUV{p.x, p.y, p.z, 1.0f, v.u, v.v, 1.0f};
    }
    float z = 0.0f, u = 0.0f, v = 0.0f, inv_w = 1.0f;
    const bool projected = VemoMathTools::project_point_uv(records, VemoLong(n), request.ndc_x, request.ndc_y,
                                                           model_view, proj, z, u, v, inv_w, false);
    // A projection that yields no finite point (a polygon seen edge-on) counts as failed.
    if (projected && std::isfinite(u) && std::isfinite(v) && std::isfinite(inv_w)) {
        sub->surface_hit = true;
        sub->u = u;
        sub->v = v;
        sub->inv_w = inv_w;
    }
    lock.release();
}

bool Vemo3DShapeElement::validate_closer_hit(VemoPickResult& result, VemoPickSubResult&) {
    if (!(element_flags & vrx_Element_PickAlphaTest)) return true;
    // A result from another shape, or one made before the shape was dropped, is refused.
    if (!shape || result.shape != shape) return false;
    VemoImpLock lock(*shape, VemoEngineImplementation::lock_read);
    bool accepted = false;
    for (const VemoPickSubResult& s : result.sub_results) {
        // -1 names no polygon; an index beyond the list is refused like a failed projection.
        if (s.polygon_index < 0 || size_t(s.polygon_index) >= shape->polygons.size()) continue;
        Vemo3DMaterial* m = shape->polygons[size_t(s.polygon_index)].get_material();
        if (!m) continue;
        VemoCanvas* texture = m->get_texture();
        // Example: sub-results on polygons -1 and 3 skip -1; polygon 3 is accepted if its material
        // has no texture or its texel at (u, v) is opaque, otherwise the result is refused.
        if (!texture || vrf_texel_opaque(*texture, s.u, s.v)) {
            accepted = true;
            break;
        }
    }
    lock.release();
    return accepted;
}

// ---- collision ----

bool Vemo3DShapeElement::fill_coll_bounding_spheres(VemoCollCacheBlock* block) {
    // Without a shape the block is left untouched and false is returned.
    if (!shape) return false;
    VemoImpLock lock(*shape, VemoEngineImplementation::lock_read);
    block->points.clear();
    block->radii.clear();
    block->points.reserve(shape->coll_spheres.size());
    block->radii.reserve(shape->coll_spheres.size());
    // Centres go to world space while radii are copied unscaled, so both lists keep the same
    // length and order.
    for (const VemoSphere& s : shape->coll_spheres) {
        block->points.push_back(transformed(block->world_matrix, s.center));
        block->radii.push_back(s.radius);
    }
    lock.release();
    return true;
}

bool Vemo3DShapeElement::fill_coll_triangles(VemoCollCacheBlock* block) {
    if (!shape) return false;
    VemoImpLock lock(*shape, VemoEngineImplementation::lock_read);
    block->points.clear();
    block->points.reserve(shape->points.size());
    for (const Vemo3DPoint& p : shape->points) block->points.push_back(transformed(block->world_matrix, p));
    // The polygons are not copied: the block points into the shape's list, which set_shape's flush
    // keeps from outliving the shape.
    block->polygons = &shape->polygons;
    lock.release();
    return true;
}

bool Vemo3DShapeElement::find_global_sphere(VemoSphere& sphere) {
    if (!shape) return false;
    // No matrix is applied: the sphere stays in the shape's own units, and only x, y, z and the
    // radius are written.
    sphere.center.x = shape->bsphere.center.x;
    sphere.center.y = shape->bsphere.center.y;
    sphere.center.z = shape->bsphere.center.z;
    sphere.radius = shape->bsphere.radius;
    return true;
}
