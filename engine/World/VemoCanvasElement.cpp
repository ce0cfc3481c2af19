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
// A canvas link takes 2 bytes when empty and 10 with a chunk type and id.
constexpr VemoULong empty_link_size = 2;
constexpr VemoULong full_link_size = 10;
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
    const VemoULong before_link = s.remaining();
    s >> link;
    const VemoULong link_size = before_link - s.remaining();
    if (link_size != empty_link_size && link_size != full_link_size) VEMO_RAISE(vrx_Err_BadFormat);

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
    VemoPickResult result;
    result.kind = 1;
    result.element = redirect_picking ? redirect_picking : this;
    result.canvas = canvas;
    VemoPickSubResult sub;
    sub.zmin = hits.front().nearest_depth;
    sub.zmax = hits.front().farthest_depth;
    sub.polygon_index = -1;
    sub.surface_hit = false;
    // Defined values for the modes that never compute a surface point.
    sub.u = 0.0f;
    sub.v = 0.0f;
    sub.inv_w = 1.0f;
    result.sub_results.push_back(sub);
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
