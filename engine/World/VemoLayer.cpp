#include "World/VemoLayer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "Graphics/Renderers/VemoRendererInterface.h"
#include "World/VemoElement.h"
#include "World/VemoLight.h"
#include "World/VemoPickRequest.h"
#include "World/VemoPreSortElementPtr.h"
#include "World/VemoViewPort.h"
#include "World/VemoWorld.h"

namespace {
// Width and height of a rectangle, 0 when it is empty or turned inside out.
float rect_width(const VemoRect& r) { return float(std::max<int64_t>(int64_t(r.right) - r.left, 0)); }
float rect_height(const VemoRect& r) { return float(std::max<int64_t>(int64_t(r.bottom) - r.top, 0)); }

// Whether the pixel whose centre lies at (x, y) belongs to a rectangle.
bool covers(const VemoRect& r, float x, float y) {
    return x >= float(r.left) && x < float(r.right) && y >= float(r.top) && y < float(r.bottom);
}

// Tells the results a pass drew how it drew them, as its picture has them: the depth switches
// and function and the clears so far.
void mark_drawing(VemoPickRequest& req, std::size_t first, VemoULong flags, vrx_ZBufferFunc func) {
    for (std::size_t i = first; i < req.results.size(); ++i) {
        VemoPickResult& result = req.results[i];
        result.depth_test = (flags & vrx_Layer_ZTest) != 0;
        result.depth_write = (flags & vrx_Layer_ZWrite) != 0;
        result.depth_func = func;
        result.depth_clears = req.depth_clears;
        result.picture_clears = req.picture_clears;
    }
}
}  // namespace

VemoLayer::VemoLayer() = default;

VemoLayer::~VemoLayer() {
    while (!elements.empty()) {
        VemoElement* e = elements.front();
        if (e->its_layer == this)
            e->unlink_layer();
        else
            elements.pop_front();  // never linked through link_layer: only the entry goes
    }
    unlink();
}

void VemoLayer::link(VemoWorld* w) {
    unlink();
    its_world = w;
    if (w) {
        world_node = w->layers.insert(w->layers.end(), this);
        world_list = &w->layers;
    }
}

void VemoLayer::unlink() {
    if (world_list) world_list->erase(world_node);
    world_list = nullptr;
    its_world = nullptr;
}

void VemoLayer::setDrawPosition(VemoLong pos) {
    if (!world_list) return;
    std::list<VemoLayer*>& list = *world_list;
    if (pos < VemoLong(list.size())) {
        list.erase(world_node);
        auto it = list.begin();
        std::advance(it, pos < 0 ? 0 : pos);
        world_node = list.insert(it, this);
    } else {
        auto old = world_node;
        world_node = list.insert(list.end(), this);
        list.erase(old);
    }
}

VemoLong VemoLayer::getDrawPosition() {
    if (!world_list) return -1;
    return VemoLong(std::distance(world_list->begin(), world_node));
}

void VemoLayer::prepare_projection_matrix(uint16_t req, VemoMatrix_4x4& out, float w, float h, float aspect) {
    const float f = far_z, n = near_z;
    const bool zero_to_one = (req & vrx_RendererRequires_ZeroToOneDepth) != 0;
    VemoMatrix_4x4 m;
    switch (projection_type) {
        case 1:
            m.m[0][0] = 2.0f / w;
            m.m[1][1] = 2.0f / h;
            m.m[3][3] = 1.0f;
            if (zero_to_one) {
                m.m[2][2] = 1.0f / (f - n);
                m.m[3][2] = -n / (f - n);
            } else {
                m.m[2][2] = 2.0f / (f - n);
                m.m[3][2] = -(f + n) / (f - n);
            }
            m.hint = vrx_Matrix_ScaleTranslate;
            break;
        case 2:
        case 3:
            if (projection_type == 2) {
                m.m[0][0] = 2.0f * n / w;
                m.m[1][1] = 2.0f * n / h;
            } else {
                const double half = double(fov) / 2.0;
                const float c = float(std::cos(half) / std::sin(half));
                m.m[0][0] = c * aspect;
                m.m[1][1] = c;
            }
            m.m[2][3] = 1.0f;
            if (zero_to_one) {
                m.m[2][2] = f / (f - n);
                m.m[3][2] = -n * f / (f - n);
            } else {
                m.m[2][2] = (f + n) / (f - n);
                m.m[3][2] = -2.0f * f * n / (f - n);
            }
            m.hint = vrx_Matrix_Projection;
            break;
        default:
            m = VemoMatrix_4x4::identity();
            break;
    }
    out = m;
}

void VemoLayer::render(VemoRendererInterface* ri, VemoRect bounds, const VemoMatrix_4x4& V) {
    if (!(layer_flags & vrx_Layer_Enabled)) return;
    // The pick request is asked first, so that a layer that is not pickable issues nothing at all
    // in a pick frame (not even its viewport rectangle).
    VemoPickRequest* req = ri->get_pick_mode();
    if (req && (layer_flags & vrx_Layer_NotPickable)) return;
    const bool own_rect = (layer_flags & vrx_Layer_OwnViewportRect) != 0;
    const VemoRect& view = own_rect ? viewport_rect : bounds;
    const float W = rect_width(view), H = rect_height(view);
    // The projections divide by the view's size and the picking matrix by the pick rectangle's:
    // an empty view or pick rectangle has nothing to draw, and is not allowed to load NaNs.
    if (W <= 0.0f || H <= 0.0f) return;
    // K stretches the pick rectangle over the whole view volume.
    VemoMatrix_4x4 K;
    // The pick point, given from the viewport's top left (or bottom left with pick_y_up), moved
    // into the layer's own rectangle when it draws there, like the picture.
    float pick_x = req ? req->x : 0.0f, pick_y = req ? req->y : 0.0f;
    if (req && own_rect) {
        pick_x += float(int64_t(bounds.left) - viewport_rect.left);
        pick_y += pick_y_up ? float(int64_t(viewport_rect.bottom) - bounds.bottom)
                            : float(int64_t(bounds.top) - viewport_rect.top);
        // Outside its rectangle the layer draws nothing, though its projection reaches on.
        if (!(pick_x >= 0.0f && pick_x <= W && pick_y >= 0.0f && pick_y <= H)) return;
    }
    if (req) {
        const float px = pick_x, pw = req->w, ph = req->h;
        const float py = pick_y_up ? pick_y : H - pick_y;
        if (!(std::isfinite(px) && std::isfinite(pick_y) && std::isfinite(pw) && std::isfinite(ph) &&
              pw > 0.0f && ph > 0.0f))
            return;
        K.m[0][0] = W / pw;
        K.m[1][1] = H / ph;
        K.m[3][0] = (W - 2.0f * px) / pw;
        K.m[3][1] = (H - 2.0f * py) / ph;
        K.m[2][2] = 1.0f;
        K.m[3][3] = 1.0f;
        K.hint = vrx_Matrix_ScaleTranslate;
        for (float k : {K.m[0][0], K.m[1][1], K.m[3][0], K.m[3][1]})
            if (!std::isfinite(k)) return;  // a rectangle too small for floats
    }
    if (own_rect)
        ri->enable_override_viewport_bounds(viewport_rect);
    else
        ri->disable_override_viewport_bounds();

    const VemoMatrix_4x4 C = camera_for(V);

    prepare_projection_matrix(uint16_t(ri->get_requirement_flags()), projection_matrix, W, H, H / W);
    if (!req) {
        VemoMatrix_4x4 p = projection_matrix;
        ri->set_projection(p);
    } else {
        VemoMatrix_4x4 pk = vrf_then(projection_matrix, K);
        ri->set_projection(pk);
        const float half_w = W / 2.0f, half_h = H / 2.0f;
        req->ndc_x = (pick_x - half_w) / half_w;
        req->ndc_y = pick_y_up ? (pick_y - half_h) / half_h : -(pick_y - half_h) / half_h;
        req->ndc_half_w = req->w / W;
        req->ndc_half_h = req->h / H;
    }

    // In a pick frame the layer's clears and clipping rectangle act at the pick point as on the
    // picture's pixel there: the point in the view, from its top left.
    const float view_x = pick_x, view_y = pick_y_up ? H - pick_y : pick_y;
    if (req) {
        const bool clear_z = (layer_flags & vrx_Layer_ClearZBuffer) != 0;
        const bool clear_color_buffer = (layer_flags & vrx_Layer_ClearColorBuffer) != 0;
        if (clear_z && (!zclear_rect_enabled || covers(zclear_rect, view_x, view_y))) ++req->depth_clears;
        if (clear_color_buffer && (!colorclear_rect_enabled || covers(colorclear_rect, view_x, view_y)))
            ++req->picture_clears;
        // Outside its clipping rectangle (given in the window, as the view is) the layer draws
        // nothing.
        if (clip_enabled && !covers(clip_rect, float(view.left) + view_x, float(view.top) + view_y)) {
            ri->flush_pipeline();
            return;
        }
    } else {
        VemoFARGBColor color = clear_color;
        const bool clear_z = (layer_flags & vrx_Layer_ClearZBuffer) != 0;
        const bool clear_color_buffer = (layer_flags & vrx_Layer_ClearColorBuffer) != 0;
        if (clear_z && clear_color_buffer && !zclear_rect_enabled && !colorclear_rect_enabled) {
            ri->set_zbuffer_write(vrx_ZWrite_On);
            ri->clear_all_buffers(color);
        } else {
            if (clear_color_buffer) {
                VemoRect r = colorclear_rect;
                ri->clear_colorbuffer(color, colorclear_rect_enabled ? &r : nullptr);
            }
            if (clear_z) {
                VemoRect r = zclear_rect;
                ri->set_zbuffer_write(vrx_ZWrite_On);
                ri->clear_zbuffer(zclear_rect_enabled ? &r : nullptr);
            }
        }
    }

    ri->enable_clipping_rect(clip_enabled);
    if (clip_enabled) ri->set_clipping_rect(clip_rect);
    ri->set_zbuffer_write((layer_flags & vrx_Layer_ZWrite) ? vrx_ZWrite_On : vrx_ZWrite_Off);
    ri->set_zbuffer_test((layer_flags & vrx_Layer_ZTest) ? vrx_ZTest_On : vrx_ZTest_Off);
    ri->set_zbuffer_func(zbuffer_func);
    if (override_fill_mode) ri->set_fill_mode(fill_mode);
    ri->set_override_material_fill_mode(override_fill_mode);
    ri->enable_fog(fog_enabled);
    ri->set_fog_density(fog_density);
    ri->set_fog_color(fog_color);
    ri->set_fog_range(fog_start, fog_end);
    ri->enable_texture_persp(texture_persp);

    VemoLight::current_render_count = uint16_t(VemoLight::current_render_count + 1);
    VemoLight::render_layer_key = light_key;
    VemoFARGBColor global_ambient = ambient;
    ri->set_light_global_ambient(global_ambient);

    static const VemoLightList no_lights;
    const VemoLightList& lights = its_world ? its_world->lights : no_lights;
    std::vector<VemoRenderPreSortedElement> presorted;

    // First pass.
    VemoPreSortList* list =
        (layer_flags & (vrx_Layer_PresortReversed | vrx_Layer_Presort)) ? &presorted : nullptr;
    bool any_marks = false;
    const std::size_t first_result = req ? req->results.size() : 0;
    for (VemoElement* e : elements) {
        e->render_mark_element_flags = 0;
        VemoRenderHTransform h;
        e->compute_hxform(h, h);
        e->render(ri, h, C, projection_matrix, lights, list, 0);
        if (e->render_mark_element_flags) any_marks = true;
    }
    if (list) {
        render_presorted_element(ri, presorted, C, 0, (layer_flags & vrx_Layer_PresortReversed) != 0);
        // Presorted geometry is drawn only now, after the traversal noted the marks: a shape that
        // found second-pass polygons marks itself here, and its parents must learn of it, or the
        // second pass would never reach it.
        for (const VemoRenderPreSortedElement& entry : presorted) {
            VemoElement* e = entry.element;
            if (!e->render_mark_element_flags) continue;
            any_marks = true;
            for (VemoElement* up : entry.parents) up->render_mark_element_flags |= vrx_RenderMark_SubDeferred;
        }
    }
    if (req) mark_drawing(*req, first_result, layer_flags, zbuffer_func);

    // Second pass.
    if (any_marks && (pass2_flags & vrx_Layer_Pass2Enabled)) {
        ri->set_zbuffer_write((pass2_flags & vrx_Layer_ZWrite) ? vrx_ZWrite_On : vrx_ZWrite_Off);
        ri->set_zbuffer_test((pass2_flags & vrx_Layer_ZTest) ? vrx_ZTest_On : vrx_ZTest_Off);
        presorted.clear();
        const std::size_t second_result = req ? req->results.size() : 0;
        list = (pass2_flags & (vrx_Layer_PresortReversed | vrx_Layer_Presort)) ? &presorted : nullptr;
        for (VemoElement* e : elements) {
            if (!e->render_mark_element_flags) continue;
            VemoRenderHTransform h;
            e->compute_hxform(h, h);
            e->render(ri, h, C, projection_matrix, lights, list, 1);
        }
        if (list)
            render_presorted_element(ri, presorted, C, 1, (pass2_flags & vrx_Layer_PresortReversed) != 0);
        if (req) mark_drawing(*req, second_result, pass2_flags, zbuffer_func);
    }

    ri->flush_pipeline();
}

bool VemoLayer::world_to_viewport_coords(VemoViewPort* vp, Vemo3DPoint p, float& x, float& y) {
    const VemoRect& view = (layer_flags & vrx_Layer_OwnViewportRect) ? viewport_rect : vp->bounds;
    const float W = rect_width(view), H = rect_height(view);
    if (W <= 0.0f || H <= 0.0f) return false;
    // The camera render draws this layer with, so that the answer matches what is on screen.
    VemoMatrix_4x4 viewport_camera;
    vp->compute_camera_matrix(viewport_camera);
    VemoMatrix_4x4 camera = camera_for(viewport_camera);
    VemoMatrix_4x4 projection;
    prepare_projection_matrix(0, projection, W, H, H / W);
    float c[4] = {p.x, p.y, p.z, 1.0f};
    camera.multiply(c);
    projection.multiply(c);
    const float cw = c[3];
    if (!(cw > 0.0f)) return false;  // behind the eye, or on its plane
    for (int i = 0; i < 3; ++i)
        if (!(c[i] >= -cw && c[i] <= cw)) return false;  // also a point that is not a number
    x = std::clamp(c[0] / cw, -1.0f, 1.0f) * W / 2.0f;
    y = std::clamp(c[1] / cw, -1.0f, 1.0f) * H / 2.0f;
    return true;
}

VemoMatrix_4x4 VemoLayer::camera_for(const VemoMatrix_4x4& V) const {
    if (layer_flags & vrx_Layer_OwnCamera) return camera_matrix;
    if (layer_flags & vrx_Layer_CameraIdentity) return VemoMatrix_4x4::identity();
    return V;
}

void VemoLayer::set_pick_y_up(bool on) { pick_y_up = on; }

bool VemoLayer::get_pick_y_up() { return pick_y_up; }

void VemoLayer::render_presorted_element(VemoRendererInterface* ri,
                                         std::vector<VemoRenderPreSortedElement>& list,
                                         const VemoMatrix_4x4& C, uint16_t pass, bool reverse) {
    std::vector<VemoPreSortElementPtr> order;
    order.reserve(list.size());
    for (VemoRenderPreSortedElement& entry : list) {
        float z = (layer_flags & vrx_Layer_PresortByElementZ) ? entry.element->z : entry.model.m[3][2];
        if (reverse) z = -z;
        // A depth that is not a number would break the ordering the sort relies on; it goes last.
        entry.sort_z = std::isnan(z) ? INFINITY : z;
        order.push_back(VemoPreSortElementPtr{&entry});
    }
    std::sort(order.begin(), order.end());
    static const VemoLightList no_lights;
    const VemoLightList& lights = its_world ? its_world->lights : no_lights;
    for (const VemoPreSortElementPtr& p : order)
        p.entry->element->render_geometry(ri, p.entry->model, C, projection_matrix, lights, pass);
}
