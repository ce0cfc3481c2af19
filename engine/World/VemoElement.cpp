#include "World/VemoElement.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "Graphics/Renderers/VemoRendererInterface.h"
#include "Stream/Converter/Vemo3DShapeConverter.h"
#include "World/Anim/VemoAnimPeriodical.h"
#include "World/Vemo3DShapeElement.h"
#include "World/VemoCollCacheBlock.h"
#include "World/VemoHeldPick.h"
#include "World/VemoLayer.h"
#include "World/VemoLight.h"
#include "World/VemoMetaElement.h"
#include "World/VemoPickRequest.h"
#include "World/VemoPickResult.h"
#include "World/VemoTurnMatrices.h"
#include "World/VemoWorld.h"

namespace {
VemoMatrix_4x4 translation(float x, float y, float z) {
    VemoMatrix_4x4 t = VemoMatrix_4x4::identity();
    if (x == 0.0f && y == 0.0f && z == 0.0f) return t;
    t.m[3][0] = x;
    t.m[3][1] = y;
    t.m[3][2] = z;
    t.hint = vrx_Matrix_Translate;
    return t;
}

VemoMatrix_4x4 scaling(float x, float y, float z) {
    VemoMatrix_4x4 s = VemoMatrix_4x4::identity();
    if (x == 1.0f && y == 1.0f && z == 1.0f) return s;
    s.m[0][0] = x;
    s.m[1][1] = y;
    s.m[2][2] = z;
    s.hint = vrx_Matrix_General;
    return s;
}

// The flags that change the model matrix L (camera-facing is never cached).
constexpr VemoULong model_matrix_flags =
    vrx_Element_NoRotation | vrx_Element_NoTranslation | vrx_Element_NoScale;

// Moves the entry of `self` at `node` within `list` to index pos: negative counts as 0, the
// length or more appends.
void move_in_list(std::list<VemoElement*>& list, std::list<VemoElement*>::iterator& node, VemoElement* self,
                  VemoLong pos) {
    if (pos < VemoLong(list.size())) {
        list.erase(node);
        auto it = list.begin();
        std::advance(it, std::min<int64_t>(pos < 0 ? 0 : pos, int64_t(list.size())));
        node = list.insert(it, self);
    } else {
        auto old = node;
        node = list.insert(list.end(), self);
        list.erase(old);
    }
}
}  // namespace

VemoElement::VemoElement() { modelMatrixCached.hint = vrx_Matrix_General; }

VemoElement::~VemoElement() {
    // Deleted during a pick frame (by a frame listener or another element's drawing): the
    // results it left name it no more and hold no hit, so it is no candidate for the nearest.
    if (VemoPickRequest* const pick = VemoAnimPeriodical::picking_mode; pick != nullptr) {
        for (VemoPickResult& result : pick->results) {
            if (result.element != this) continue;
            result.element = nullptr;
            result.sub_results.clear();
        }
    }
    // A pick a caller holds across program code (the world's tracking) names it no more either.
    VemoHeldPick::forget(this);
    // An instance that outlives the element must not let go of it later.
    for (VemoMetaElement* m : std::exchange(instances, {})) m->forget_element(this);
    // The block stays in its cache until the next flush or eviction, which accept it without
    // an element.
    if (coll_cache_linked) {
        (*coll_cache_iterator)->element = nullptr;
        coll_cache_linked = false;
        coll_cache = nullptr;
    }
    try {
        db_update();
    } catch (const VemoError&) {
        // A destructor never throws.
    }
    // The base's own update would write a bare container record into this element's chunk.
    modified = false;
    leave_owner_for_destruction();
}

bool VemoElement::leave_owner_if_held_elsewhere() {
    if (!owner_locked || db_locked_count <= 1) return false;
    unlink();
    return true;
}

void VemoElement::leave_owner_for_destruction() {
    // Unlocking itself now would be pointless.
    owner_locked = false;
    unlink();
    // What the destruction calls out to must not reach this element again through its
    // sub-elements (they already left its world with it).
    elements_forget_owner();
}

// ---- records ----

void VemoElement::read_class(VemoStreamOperators& s) {
    VemoElementContainer::read_class(s);  // resets the element first
    x = read_field<float>(s);
    y = read_field<float>(s);
    z = read_field<float>(s);
    anglex = read_field<float>(s);
    angley = read_field<float>(s);
    anglez = read_field<float>(s);
    hide_count = read_field<VemoLong>(s);
    its_id = read_field<VemoLong>(s);
    element_flags = read_field<VemoULong>(s);
    element_desc = read_text(s);
    const VemoLong layer_index = read_field<VemoLong>(s);
    unlink_layer();
    if (layer_index != -1 && its_world)
        if (VemoLayer* layer = its_world->get_layer_at(layer_index)) link_layer(layer);
}

void VemoElement::write_class(VemoStreamOperators& s) {
    VemoElementContainer::write_class(s);
    s << x << y << z << anglex << angley << anglez << hide_count << its_id << element_flags << element_desc;
    const VemoLong layer_index = (its_layer && its_world) ? its_world->get_layer_index(its_layer) : -1;
    s << layer_index;
}

VemoDBObject* VemoElement::db_builder() { return new VemoElement; }

void VemoElement::add_instance(VemoMetaElement* m) {
    if (m && std::find(instances.begin(), instances.end(), m) == instances.end()) instances.push_back(m);
}

void VemoElement::remove_instance(VemoMetaElement* m) { std::erase(instances, m); }

// The importers live in the data library, which cannot make elements; building a world needs this
// file's builder registered for "Elem", so a program that can build one links this file, which
// hands the importers the scene graph's world step.
[[maybe_unused]] static const bool import_world_registered =
    (Vemo3DShapeConverter::world_builder = &Vemo3DShapeElement::build_import_world, true);

void VemoElement::reset() {
    VemoElementContainer::reset();
    x = y = z = 0.0f;
    anglex = angley = anglez = 0.0f;
    element_flags = 0;
    hide_count = 0;
    pause_count = 0;
    its_id = 0;
}

// ---- linking ----

void VemoElement::container_link_element(VemoElement* e) {
    if (e) e->element_link(this);
}

void VemoElement::link(VemoElementContainer* c) {
    if (c) c->container_link_element(this);
}

void VemoElement::unlink() {
    unlink_layer();
    if (its_container) {
        container_unlink(its_container);
        its_container = nullptr;
        return;
    }
    if (its_superelement)
        container_unlink(its_superelement);
    else if (its_world)
        container_unlink(its_world);
    // An owner on its way out is named no more, yet its list holds the element until the owner
    // deletes it: the element leaves that list all the same.
    if (container_list != nullptr) leave_container_list();
    update_world_ptr(nullptr);
    its_superelement = nullptr;
}

std::list<VemoElement*>* VemoElement::owner_list() {
    VemoElementContainer* owner = its_container;
    if (!owner) owner = its_superelement;
    if (!owner) owner = its_world;
    if (!owner || container_list != &owner->elements) return nullptr;
    return container_list;
}

void VemoElement::setPositionInContainer(VemoLong pos) {
    if (std::list<VemoElement*>* list = owner_list()) move_in_list(*list, container_node, this, pos);
}

VemoLong VemoElement::getPositionInContainer() {
    std::list<VemoElement*>* list = owner_list();
    return list ? VemoLong(std::distance(list->begin(), container_node)) : -1;
}

void VemoElement::link_layer(VemoLayer* layer) {
    unlink_layer();
    if (its_superelement) return;
    its_layer = layer;
    if (layer) layer_node = layer->elements.insert(layer->elements.end(), this);
}

void VemoElement::unlink_layer() {
    if (its_layer) its_layer->elements.erase(layer_node);
    its_layer = nullptr;
}

void VemoElement::setPositionInLayer(VemoLong pos) {
    if (its_layer) move_in_list(its_layer->elements, layer_node, this, pos);
}

VemoLong VemoElement::getPositionInLayer() {
    return its_layer ? VemoLong(std::distance(its_layer->elements.begin(), layer_node)) : -1;
}

void VemoElement::world_link(VemoWorld* w) {
    unlink();
    its_container = nullptr;
    if (!w) return;
    container_link(w);
    its_superelement = nullptr;
    update_world_ptr(w);
    if (!w->layers.empty()) link_layer(w->layers.back());
}

bool VemoElement::contains_in_subtree(const VemoElement* e) const {
    for (const VemoElement* p = e; p; p = p->its_superelement)
        if (p == this) return true;
    return false;
}

void VemoElement::element_link(VemoElement* parent) {
    if (!parent || contains_in_subtree(parent)) return;
    unlink();
    its_container = nullptr;
    container_link(parent);
    its_superelement = parent;
    update_world_ptr(parent->its_world);
}

void VemoElement::update_world_ptr(VemoWorld* w) {
    its_world = w;
    for (VemoElement* e : elements) e->update_world_ptr(w);
}

void VemoElement::container_link(VemoElementContainer* c) {
    if (container_list) {
        container_list->erase(container_node);
        container_list = nullptr;
    }
    container_node = c->elements.insert(c->elements.end(), this);
    container_list = &c->elements;
    // An element whose chunk was deleted meanwhile is held as it was in the owner it left.
    if (!owner_locked && !db_mirror && (database || db_orphan)) {
        db_lock();
        owner_locked = true;
    }
}

void VemoElement::container_unlink(VemoElementContainer* c) {
    if (c && container_list == &c->elements) leave_container_list();
}

void VemoElement::leave_container_list() {
    container_list->erase(container_node);
    container_list = nullptr;
    if (owner_locked) {
        owner_locked = false;
        // An element that left its database (its chunk was deleted) is not freed under this
        // call, which may be the first half of a move: the owner's lock goes, and one that
        // nothing keeps any more goes when its database destroys its objects.
        if (db_orphan) {
            if (db_locked_count > 0) --db_locked_count;
        } else {
            db_unlock();
        }
    }
}

// ---- state ----

void VemoElement::update_logic(float) {}

void VemoElement::hide(bool on) {
    if (on) {
        if (hide_count < std::numeric_limits<VemoLong>::max()) ++hide_count;
    } else if (hide_count > std::numeric_limits<VemoLong>::min()) {
        --hide_count;
    }
}

bool VemoElement::getvisible_extend() {
    for (const VemoElement* e = this; e; e = e->its_superelement)
        if (e->hide_count != 0) return false;
    return true;
}

void VemoElement::pause(bool on) {
    if (on) {
        if (pause_count < std::numeric_limits<VemoLong>::max()) ++pause_count;
    } else if (pause_count > std::numeric_limits<VemoLong>::min()) {
        --pause_count;
    }
}

void VemoElement::listen_to_message(VemoLong, void*) {}

void VemoElement::clicked(VemoPickResult*, bool) {}

bool VemoElement::validate_closer_hit(VemoPickResult&, VemoPickSubResult&) { return true; }

void VemoElement::get_dynamic_offset(float& dx, float& dy, float& dz) { dx = dy = dz = 0.0f; }

void VemoElement::unlink_shape_from_structure(Vemo3DShape* shape) {
    for (VemoElement* e : elements) e->unlink_shape_from_structure(shape);
}

void VemoElement::unlink_animdef_from_structure(VemoAnimDef* def) {
    for (VemoElement* e : elements) e->unlink_animdef_from_structure(def);
}

// ---- transforms ----

void VemoElement::compute_hxform(const VemoRenderHTransform& parent, VemoRenderHTransform& out) {
    float ox = 0.0f, oy = 0.0f, oz = 0.0f;
    get_dynamic_offset(ox, oy, oz);
    const float dx = (x + ox) * parent.scale_x, dy = (y + oy) * parent.scale_y,
                dz = (z + oz) * parent.scale_z;
    const Vemo3DAxis& a = parent.axis;
    const float px = parent.x, py = parent.y, pz = parent.z;
    const float psx = parent.scale_x, psy = parent.scale_y, psz = parent.scale_z;
    if (&out != &parent) out = parent;
    out.x = px + a.x.x * dx + a.y.x * dy + a.z.x * dz;
    out.y = py + a.x.y * dx + a.y.y * dy + a.z.y * dz;
    out.z = pz + a.x.z * dx + a.y.z * dy + a.z.z * dz;
    out.scale_x = scale_x * psx;
    out.scale_y = scale_y * psy;
    out.scale_z = scale_z * psz;
    out.super_scale_x = psx;
    out.super_scale_y = psy;
    out.super_scale_z = psz;
    out.super_x = px;
    out.super_y = py;
    out.super_z = pz;
    out.axis.rotate(vrx_3DAxis_Y, -angley);
    out.axis.rotate(vrx_3DAxis_X, -anglex);
    out.axis.rotate(vrx_3DAxis_Z, -anglez);
}

void VemoElement::compute_hxform_hierarchy(VemoRenderHTransform& h) {
    if (its_superelement) its_superelement->compute_hxform_hierarchy(h);
    compute_hxform(h, h);
}

VemoMatrix_4x4 VemoElement::build_model_matrix(const VemoRenderHTransform& h, const float (&e)[3],
                                               VemoULong flags, const VemoMatrix_4x4* view) const {
    VemoMatrix_4x4 r = VemoMatrix_4x4::identity();
    if (!(flags & vrx_Element_NoRotation) && (e[0] != 0.0f || e[1] != 0.0f || e[2] != 0.0f))
        r = vrf_then(vrf_then(vrf_turn_matrix_z(e[2]), vrf_turn_matrix_x(e[0])), vrf_turn_matrix_y(e[1]));
    VemoMatrix_4x4 t = VemoMatrix_4x4::identity();
    if (view && (flags & vrx_Element_CameraFacing)) {
        float p[4] = {h.x, h.y, h.z, 1.0f};
        view->multiply(p);
        t = translation(p[0], p[1], p[2]);
    } else if (!(flags & vrx_Element_NoTranslation)) {
        t = translation(h.x, h.y, h.z);
    }
    const VemoMatrix_4x4 s =
        (flags & vrx_Element_NoScale) ? VemoMatrix_4x4::identity() : scaling(h.scale_x, h.scale_y, h.scale_z);
    return vrf_then(vrf_then(s, r), t);
}

void VemoElement::compute_model_matrix(VemoRenderHTransform& h, const VemoMatrix_4x4& view,
                                       VemoMatrix_4x4& out) {
    float e[3];
    Vemo3DAxis axis = h.axis;
    axis.convert(e[0], e[1], e[2]);
    const VemoULong flags = element_flags & model_matrix_flags;
    const bool camera_facing = (element_flags & vrx_Element_CameraFacing) != 0;
    VemoMatrix_4x4 l;
    if (!camera_facing && isModelMatrixCached && cachedM_x == h.x && cachedM_y == h.y && cachedM_z == h.z &&
        cachedM_ax == e[0] && cachedM_ay == e[1] && cachedM_az == e[2] && cachedM_sx == h.scale_x &&
        cachedM_sy == h.scale_y && cachedM_sz == h.scale_z && cachedM_flags == flags) {
        l = modelMatrixCached;
    } else {
        l = build_model_matrix(h, e, element_flags, &view);
        if (!camera_facing) {
            isModelMatrixCached = true;
            cachedM_x = h.x;
            cachedM_y = h.y;
            cachedM_z = h.z;
            cachedM_ax = e[0];
            cachedM_ay = e[1];
            cachedM_az = e[2];
            cachedM_sx = h.scale_x;
            cachedM_sy = h.scale_y;
            cachedM_sz = h.scale_z;
            cachedM_flags = flags;
            modelMatrixCached = l;
        }
    }
    if (element_flags & (vrx_Element_ScreenFixed | vrx_Element_CameraFacing))
        out = l;
    else
        out = vrf_then(l, view);
}

void VemoElement::compute_model_matrix(VemoRenderHTransform& h, VemoMatrix_4x4& out) {
    float e[3];
    Vemo3DAxis axis = h.axis;
    axis.convert(e[0], e[1], e[2]);
    out = build_model_matrix(h, e, element_flags, nullptr);
}

void VemoElement::get_absolute_info(float& ax_x, float& ax_y, float& ax_z, float& aangle_x, float& aangle_y,
                                    float& aangle_z) {
    float sx, sy, sz;
    get_absolute_info(ax_x, ax_y, ax_z, aangle_x, aangle_y, aangle_z, sx, sy, sz);
}

void VemoElement::get_absolute_info(float& ax_x, float& ax_y, float& ax_z, float& aangle_x, float& aangle_y,
                                    float& aangle_z, float& ascale_x, float& ascale_y, float& ascale_z) {
    VemoRenderHTransform h;
    compute_hxform_hierarchy(h);
    ax_x = h.x;
    ax_y = h.y;
    ax_z = h.z;
    ascale_x = h.scale_x;
    ascale_y = h.scale_y;
    ascale_z = h.scale_z;
    h.axis.convert(aangle_x, aangle_y, aangle_z);
}

void VemoElement::local_to_world_matrix(VemoMatrix_4x4& out, const VemoMatrix_4x4* view) {
    VemoRenderHTransform h;
    compute_hxform_hierarchy(h);
    compute_model_matrix(h, view ? *view : VemoMatrix_4x4::identity(), out);
}

void VemoElement::local_to_world(Vemo3DPoint& p, const VemoMatrix_4x4* view) {
    VemoMatrix_4x4 m;
    local_to_world_matrix(m, view);
    m.multiply(p.data());
}

// ---- render traversal ----

void VemoElement::render(VemoRendererInterface* ri, VemoRenderHTransform& h, const VemoMatrix_4x4& view,
                         const VemoMatrix_4x4& proj, const VemoLightList& lights, VemoPreSortList* presort,
                         uint16_t pass) {
    if (!(element_flags & vrx_Element_RenderHiddenSubElements) && hide_count != 0) return;
    bool draw_self = true;
    if (pass == 1) {
        draw_self = (render_mark_element_flags & vrx_RenderMark_Deferred) != 0;
    } else if (element_flags & vrx_Element_SecondPass) {
        draw_self = false;
        render_mark_element_flags |= vrx_RenderMark_Deferred;
    }
    if (!(element_flags & vrx_Element_SubElementsAfter))
        render_sub_elements(ri, h, view, proj, lights, presort, pass);
    if (draw_self && !empty_render) {
        const float saved_x = h.x, saved_y = h.y;
        if ((element_flags & vrx_Element_PixelAlign) && proj.hint == vrx_Matrix_ScaleTranslate) {
            h.x = std::ceil(h.x);
            h.y = std::ceil(h.y);
            VemoRect bounds{0, 0, 0, 0};
            ri->get_view_bounds(bounds);
            const bool inverted =
                (ri->get_requirement_flags() & vrx_RendererRequires_InvertedPixelAlignment) != 0;
            const bool width_odd = ((int64_t(bounds.right) - bounds.left) & 1) != 0;
            const bool height_odd = ((int64_t(bounds.bottom) - bounds.top) & 1) != 0;
            if (width_odd != inverted) h.x -= 0.5f;
            if (height_odd != inverted) h.y -= 0.5f;
        }
        VemoMatrix_4x4 m;
        compute_model_matrix(h, view, m);
        if (!render_reject(m, proj, ri)) {
            if (presort) {
                VemoRenderPreSortedElement& entry = presort->emplace_back(VemoRenderPreSortedElement{this, m, 0.0f, {}});
                for (VemoElement* up = its_superelement; up; up = up->its_superelement) entry.parents.push_back(up);
            }
            else
                render_geometry(ri, m, view, proj, lights, pass);
        }
        h.x = saved_x;
        h.y = saved_y;
    }
    if (element_flags & vrx_Element_SubElementsAfter)
        render_sub_elements(ri, h, view, proj, lights, presort, pass);
}

void VemoElement::render_sub_elements(VemoRendererInterface* ri, VemoRenderHTransform& h,
                                      const VemoMatrix_4x4& view, const VemoMatrix_4x4& proj,
                                      const VemoLightList& lights, VemoPreSortList* presort, uint16_t pass) {
    VemoRenderHTransform s;
    constexpr uint16_t marks = vrx_RenderMark_Deferred | vrx_RenderMark_SubDeferred;
    if (pass == 1) {
        if (!(render_mark_element_flags & vrx_RenderMark_SubDeferred)) return;
        for (VemoElement* e : elements) {
            if (!(e->render_mark_element_flags & marks)) continue;
            e->compute_hxform(h, s);
            e->render(ri, s, view, proj, lights, presort, 1);
        }
        return;
    }
    for (VemoElement* e : elements) {
        e->render_mark_element_flags = 0;
        e->compute_hxform(h, s);
        e->render(ri, s, view, proj, lights, presort, 0);
        if (e->render_mark_element_flags & marks) render_mark_element_flags |= vrx_RenderMark_SubDeferred;
    }
}

bool VemoElement::render_reject(const VemoMatrix_4x4&, const VemoMatrix_4x4&, VemoRendererInterface* ri) {
    if (ri->get_pick_mode()) return true;
    return hide_count != 0;
}

void VemoElement::render_geometry(VemoRendererInterface*, const VemoMatrix_4x4&, const VemoMatrix_4x4&,
                                  const VemoMatrix_4x4&, const VemoLightList&, uint16_t) {
    empty_render = true;
}

float VemoElement::largest_axis_scale(const VemoMatrix_4x4& m) {
    // The largest eigenvalue of A = M^T M (symmetric, never negative) in closed form, in double.
    double a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = double(m.m[0][i]) * m.m[0][j] + double(m.m[1][i]) * m.m[1][j] + double(m.m[2][i]) * m.m[2][j];
    // The longest row is a lower bound that rounding must never undercut.
    double longest = 0.0;
    for (int row = 0; row < 3; ++row)
        longest = std::max(longest, double(m.m[row][0]) * m.m[row][0] + double(m.m[row][1]) * m.m[row][1] +
                                        double(m.m[row][2]) * m.m[row][2]);
    const double q = (a[0][0] + a[1][1] + a[2][2]) / 3.0;
    const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    const double p2 = (a[0][0] - q) * (a[0][0] - q) + (a[1][1] - q) * (a[1][1] - q) + (a[2][2] - q) * (a[2][2] - q) +
                      2.0 * off;
    double largest = q;
    if (p2 > 0.0) {
        const double p = std::sqrt(p2 / 6.0);
        double b[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) b[i][j] = (a[i][j] - (i == j ? q : 0.0)) / p;
        const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
                           b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                           b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
        const double r = std::clamp(det / 2.0, -1.0, 1.0);
        largest = q + 2.0 * p * std::cos(std::acos(r) / 3.0);
    }
    // Rounded up by a margin far above the double rounding, so the bound holds in float too.
    const double scale = std::sqrt(std::max({largest, longest, 0.0})) * (1.0 + 1e-6);
    if (!std::isfinite(scale)) return std::sqrt(float(longest));
    return float(scale);
}

VemoLong VemoElement::clip_sphere(const VemoSphere& sphere, const VemoMatrix_4x4& model_view,
                                  const VemoMatrix_4x4& proj) {
    const float cx = sphere.center.x, cy = sphere.center.y, cz = sphere.center.z;
    const float r = sphere.radius * largest_axis_scale(model_view);
    const auto& p = proj.m;
    const float w = (cz + r) * p[2][3] + p[3][3];
    const bool visible = -w <= (cx + r) * p[0][0] + p[3][0] && (cx - r) * p[0][0] + p[3][0] <= w &&
                         (cy - r) * p[1][1] + p[3][1] <= w && -w <= (cy + r) * p[1][1] + p[3][1] &&
                         -w <= (cz + r) * p[2][2] + p[3][2] &&
                         (cz - r) * p[2][2] + p[3][2] <= (cz - r) * p[2][3] + p[3][3];
    return visible ? 0 : 1;
}

void VemoElement::prepare_lights(VemoRendererInterface* ri, const VemoSphere& sphere, const VemoLightList& lights,
                                 const VemoMatrix_4x4& view) {
    if (lights.empty()) return;
    const VemoLong max = ri->get_max_lights();
    ri->start_light_edit();
    VemoLong i = 0;
    for (VemoLight* light : lights) {
        if (i >= max) break;  // earlier lights win
        if (!(light->light_mask & VemoLight::render_layer_key)) continue;
        light->render_compute_light(view);
        bool reaches = light->light_type == vrx_LightType_Directional;
        if (!reaches) {
            const Vemo3DVector d = light->view_pos - sphere.center;
            reaches = d.quick_magnitude() <= light->range + sphere.radius;
        }
        if (!reaches) continue;
        ri->enable_light(i);
        light->render_light(i, ri);
        ++i;
    }
    for (VemoLong j = i; j < max; ++j) ri->disable_light(j);
    ri->end_light_edit();
}

VemoPickResult VemoElement::whole_element_result(const VemoPickHit& hit) {
    VemoPickResult result;
    result.kind = 1;
    result.element = redirect_picking ? redirect_picking : this;
    VemoPickSubResult sub;
    sub.zmin = hit.nearest_depth;
    sub.zmax = hit.farthest_depth;
    result.sub_results.push_back(sub);
    return result;
}

VemoPickResult VemoElement::whole_element_result(const std::vector<VemoPickHit>& hits) {
    // The element's depth range spans every polygon under the point: a concave or two-sided shape
    // can list a farther polygon first, and the nearest decides which element is in front.
    VemoPickResult result = whole_element_result(hits.front());
    VemoPickSubResult& sub = result.sub_results.front();
    for (const VemoPickHit& hit : hits) {
        sub.zmin = std::min(sub.zmin, hit.nearest_depth);
        sub.zmax = std::max(sub.zmax, hit.farthest_depth);
    }
    return result;
}
