#include "World/VemoCanvasElement.h"

#include <cmath>

#include "Core/VemoMathTools.h"
#include "Core/VemoProjectPointUV.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoRendererInterface.h"
#include "Stream/Database/VemoDBObjectStreamLink.h"
#include "World/VemoPickRequest.h"
#include "World/VemoTexelAlpha.h"

namespace {
// Whether the quad (x, y, z) to (x + w, y + h, z) can reach the pick rectangle of `request`:
// false only when all four corners, in clip space, lie beyond one edge of a rectangle twice the
// pick rectangle's size (then no point of the quad can reach it, whatever the sign of w). A pick
// frame asks every element, and entering and leaving OpenGL's selection mode costs far more
// than this test, so the elements away from the pick skip the selection sequence: it would
// have found nothing.
bool may_reach_pick(const VemoPickRequest& request, const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj,
                    float x, float y, float z, float w, float h) {
    const float hw = request.ndc_half_w, hh = request.ndc_half_h;
    if (!(hw > 0.0f && hh > 0.0f)) return true;  // no rectangle known: ask OpenGL
    const double left = double(request.ndc_x) - 2.0 * hw, right = double(request.ndc_x) + 2.0 * hw;
    const double bottom = double(request.ndc_y) - 2.0 * hh, top = double(request.ndc_y) + 2.0 * hh;
    const float corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    int beyond_left = 0, beyond_right = 0, beyond_bottom = 0, beyond_top = 0;
    for (const auto& c : corners) {
        float p[4] = {c[0], c[1], z, 1.0f};
        model_view.multiply(p);
        proj.multiply(p);
        for (float v : p)
            if (!std::isfinite(v)) return true;
        const double cw = p[3];
        beyond_left += p[0] < left * cw;
        beyond_right += p[0] > right * cw;
        beyond_bottom += p[1] < bottom * cw;
        beyond_top += p[1] > top * cw;
    }
    return beyond_left < 4 && beyond_right < 4 && beyond_bottom < 4 && beyond_top < 4;
}

}  // namespace

VemoCanvasElement::VemoCanvasElement() = default;

VemoCanvasElement::~VemoCanvasElement() {
    try {
        db_update();
    } catch (const VemoError&) {
        // A destructor never throws.
    }
    // The element base would write its own shorter record into this element's chunk.
    modified = false;
    set_canvas(nullptr);
}

VemoDBObject* VemoCanvasElement::db_builder() { return new VemoCanvasElement; }

void VemoCanvasElement::reset() {
    VemoElement::reset();
    color = VemoFARGBColor{{1.0f, 1.0f, 1.0f}, 1.0f};
    offset_x = offset_y = offset_z = 0.0f;
    width = height = 64.0f;
    blend_src = vrx_BlendFunc_One;
    blend_dest = vrx_BlendFunc_Zero;
    align_h = align_v = vrx_CanvasAlign_None;
    canvas_flags = 0;
    element_flags = vrx_Element_PixelAlign;
    set_canvas(nullptr);
}

void VemoCanvasElement::set_canvas(VemoCanvas* c) {
    // Locked first, so that setting the same canvas again keeps its lock.
    if (c) c->db_lock();
    VemoCanvas* const previous = canvas;
    canvas = c;
    if (previous) previous->db_unlock();
}

// ---- record ----

void VemoCanvasElement::write_class(VemoStreamOperators& s) {
    VemoElement::write_class(s);
    VemoDBObjectStreamLink link;
    link.link_object(canvas);
    s << link;
    s << color.alpha << color.red << color.green << color.blue;
    s << offset_x << offset_y << offset_z << width << height;
    // The stored fields are 16 bits wide; larger values do not survive a record.
    s << static_cast<int16_t>(blend_src) << static_cast<int16_t>(blend_dest) << static_cast<int16_t>(align_h)
      << static_cast<int16_t>(align_v) << canvas_flags;
}

void VemoCanvasElement::read_class(VemoStreamOperators& s) {
    VemoElement::read_class(s);  // resets the element first

    VemoDBObjectStreamLink link;
    link.read_whole(s);

    // Everything is read before anything is kept, so a damaged record leaves the defaults.
    VemoFARGBColor c;
    c.alpha = read_field<float>(s);
    c.red = read_field<float>(s);
    c.green = read_field<float>(s);
    c.blue = read_field<float>(s);
    const float ox = read_field<float>(s), oy = read_field<float>(s), oz = read_field<float>(s);
    const float w = read_field<float>(s), h = read_field<float>(s);
    const int16_t src = read_field<int16_t>(s), dest = read_field<int16_t>(s);
    const int16_t ah = read_field<int16_t>(s), av = read_field<int16_t>(s);
    const uint16_t cflags = read_field<uint16_t>(s);

    // A link to a chunk of another type is no canvas.
    set_canvas(link.get_linked<VemoCanvas>(VemoCanvas::chunk_type_id));
    color = c;
    offset_x = ox;
    offset_y = oy;
    offset_z = oz;
    width = w;
    height = h;
    blend_src = vrx_BlendFunc(src);
    blend_dest = vrx_BlendFunc(dest);
    align_h = ah;
    align_v = av;
    canvas_flags = cflags;
}

// ---- logic ----

void VemoCanvasElement::update_logic(float) {
    if (align_h != vrx_CanvasAlign_None || align_v != vrx_CanvasAlign_None) compute_auto_align();
}

void VemoCanvasElement::get_canv_wordsize(float& w, float& h) {
    if (canvas_flags & vrx_CanvasElement_ExplicitSize) {
        w = width;
        h = height;
    } else if (canvas) {
        w = float(canvas->width);
        h = float(canvas->height);
    } else {
        w = h = 0.0f;
    }
}

void VemoCanvasElement::compute_auto_align() {
    float w = 0.0f, h = 0.0f;
    get_canv_wordsize(w, h);
    switch (align_h) {
        case vrx_CanvasAlign_LeftOrTop:
            offset_x = 0.0f;
            break;
        case vrx_CanvasAlign_RightOrBottom:
            offset_x = -w;
            break;
        case vrx_CanvasAlign_Centre:
            offset_x = -(w / 2.0f);
            break;
        default:
            break;
    }
    switch (align_v) {
        case vrx_CanvasAlign_LeftOrTop:
            offset_y = -h;
            break;
        case vrx_CanvasAlign_RightOrBottom:
            offset_y = 0.0f;
            break;
        case vrx_CanvasAlign_Centre:
            offset_y = -(h / 2.0f);
            break;
        default:
            break;
    }
}

// ---- drawing ----

bool VemoCanvasElement::render_reject(const VemoMatrix_4x4&, const VemoMatrix_4x4&,
                                      VemoRendererInterface* ri) {
    if (hide_count != 0) return true;
    if (!canvas || canvas->width <= 0 || canvas->height <= 0) return true;
    return ri->get_pick_mode() && (element_flags & vrx_Element_NotPickable);
}

void VemoCanvasElement::render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view,
                                        const VemoMatrix_4x4&, const VemoMatrix_4x4& proj,
                                        const VemoLightList&, uint16_t) {
    float w = 0.0f, h = 0.0f;
    get_canv_wordsize(w, h);
    VemoPickRequest* const request = ri->get_pick_mode();
    if (request && !may_reach_pick(*request, model_view, proj, offset_x, offset_y, offset_z, w, h)) return;
    if (request) {
        ri->start_picking(1);
        ri->set_picking_id(1);
    }
    VemoMatrix_4x4 mv = model_view;
    ri->set_model_view(mv);
    ri->disable_lighting();
    if (blend_src == vrx_BlendFunc_One && blend_dest == vrx_BlendFunc_Zero) {
        ri->set_blend(vrx_Blend_Off);
    } else {
        ri->set_blend(vrx_Blend_On);
        ri->set_blend_func(blend_src, blend_dest);
    }
    ri->set_shade_mode(vrx_ShadeMode_Flat);
    ri->set_fill_mode(vrx_FillMode_Solid);
    ri->disable_faceculling();
    VemoFARGBColor tint = color;
    ri->draw_surface(canvas, offset_x, offset_y, offset_z, w, h, tint);
    if (request) {
        const std::vector<VemoPickHit>* hits = ri->end_picking();
        process_canvas_picking(*request, hits ? *hits : std::vector<VemoPickHit>{}, model_view, proj);
    }
}

// ---- picking ----

void VemoCanvasElement::process_canvas_picking(VemoPickRequest& request, const std::vector<VemoPickHit>& hits,
                                               const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj) {
    if (hits.empty()) return;
    VemoPickResult result = whole_element_result(hits.front());
    result.canvas = canvas;
    if (request.mode == vrx_Pick_Surface) process_canvas_surface_picking(request, result, model_view, proj);
    request.results.push_back(std::move(result));
}

void VemoCanvasElement::process_canvas_surface_picking(VemoPickRequest& request, VemoPickResult& result,
                                                       const VemoMatrix_4x4& model_view,
                                                       const VemoMatrix_4x4& proj) {
    if (result.sub_results.empty()) return;
    VemoPickSubResult& sub = result.sub_results.front();
    float w = 0.0f, h = 0.0f;
    get_canv_wordsize(w, h);
    VemoProjectPointUV corners[4] = {
        {offset_x, offset_y, offset_z, 1.0f, 0.0f, 1.0f, 1.0f},
        {offset_x + w, offset_y, offset_z, 1.0f, 1.0f, 1.0f, 1.0f},
        {offset_x + w, offset_y + h, offset_z, 1.0f, 1.0f, 0.0f, 1.0f},
        {offset_x, offset_y + h, offset_z, 1.0f, 0.0f, 0.0f, 1.0f},
    };
    float z = 0.0f, u = 0.0f, v = 0.0f, inv_w = 1.0f;
    const bool projected = VemoMathTools::project_point_uv(corners, 4, request.ndc_x, request.ndc_y,
                                                           model_view, proj, z, u, v, inv_w, false);
    // A projection that yields no finite point (a quad seen edge-on) counts as failed.
    if (projected && std::isfinite(u) && std::isfinite(v) && std::isfinite(inv_w)) {
        sub.surface_hit = true;
        sub.u = u;
        sub.v = v;
        sub.inv_w = inv_w;
    } else {
        sub.surface_hit = false;
        sub.u = 0.0f;
        sub.v = 0.0f;
        sub.inv_w = 1.0f;
    }
}

bool VemoCanvasElement::validate_closer_hit(VemoPickResult& result, VemoPickSubResult& sub) {
    if (!(element_flags & vrx_Element_PickAlphaTest)) return true;
    VemoCanvas* const c = result.canvas;
    return c && vrf_texel_opaque(*c, sub.u, sub.v);
}
