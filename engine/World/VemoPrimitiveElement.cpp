#include "World/VemoPrimitiveElement.h"

#include <utility>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Renderers/VemoRendererInterface.h"
#include "Stream/Database/VemoDBObjectStreamLink.h"
#include "World/VemoPickRequest.h"

VemoPrimitiveElement::VemoPrimitiveElement() = default;

VemoPrimitiveElement::~VemoPrimitiveElement() {
    try {
        db_update();
    } catch (const VemoError&) {
        // A destructor never throws.
    }
    // The element base would write its own shorter record into this element's chunk.
    modified = false;
    set_texture(nullptr);
}

VemoDBObject* VemoPrimitiveElement::db_builder() { return new VemoPrimitiveElement; }

void VemoPrimitiveElement::reset() {
    VemoElement::reset();
    shade_mode = vrx_ShadeMode_Flat;
    blend_src = vrx_BlendFunc_One;
    blend_dest = vrx_BlendFunc_Zero;
    draw_mode = vrx_RenderDraw_Points;
    primitive_flags = 0;
    set_texture(nullptr);
    vertices.clear();
}

void VemoPrimitiveElement::set_texture(VemoCanvas* c) {
    // Locked first, so that setting the same canvas again keeps its lock.
    if (c) c->db_lock();
    VemoCanvas* const previous = texture;
    texture = c;
    if (previous) previous->db_unlock();
}

void VemoPrimitiveElement::db_release_links() {
    set_texture(nullptr);
    for (VemoExtraTexturePass& pass : extra_passes) pass.set_texture(nullptr);
    VemoElement::db_release_links();
}

// ---- record ----

void VemoPrimitiveElement::write_class(VemoStreamOperators& s) {
    VemoElement::write_class(s);
    s << VemoLong(vertices.size());
    for (const VemoRenderVertex& v : vertices) {
        s << v.position.x << v.position.y << v.position.z;
        s << v.color.alpha << v.color.red << v.color.green << v.color.blue;
        s << v.specular.red << v.specular.green << v.specular.blue;
        s << v.u << v.v;
        s << v.normal.x << v.normal.y << v.normal.z;
    }
    // The stored fields are 16 bits wide; larger values do not survive a record.
    s << static_cast<int16_t>(draw_mode) << static_cast<int16_t>(shade_mode)
      << static_cast<int16_t>(blend_src) << static_cast<int16_t>(blend_dest) << primitive_flags;
    VemoDBObjectStreamLink link;
    link.link_object(texture);
    s << link;
}

void VemoPrimitiveElement::read_class(VemoStreamOperators& s) {
    VemoElement::read_class(s);  // resets the element first

    const VemoLong count = read_field<VemoLong>(s);
    if (count < 0 || VemoULong(count) > s.remaining() / stored_vertex_size) VEMO_RAISE(vrx_Err_BadFormat);
    // Everything is read before anything is kept, so a damaged record leaves the defaults.
    std::vector<VemoRenderVertex> read_vertices(static_cast<size_t>(count));
    for (VemoRenderVertex& v : read_vertices) {
        v.position.x = read_field<float>(s);
        v.position.y = read_field<float>(s);
        v.position.z = read_field<float>(s);
        v.position.w = 1.0f;
        v.color.alpha = read_field<float>(s);
        v.color.red = read_field<float>(s);
        v.color.green = read_field<float>(s);
        v.color.blue = read_field<float>(s);
        v.specular.red = read_field<float>(s);
        v.specular.green = read_field<float>(s);
        v.specular.blue = read_field<float>(s);
        v.u = read_field<float>(s);
        v.v = read_field<float>(s);
        v.normal.x = read_field<float>(s);
        v.normal.y = read_field<float>(s);
        v.normal.z = read_field<float>(s);
        v.normal.w = 0.0f;
    }
    const int16_t mode = read_field<int16_t>(s), shade = read_field<int16_t>(s);
    const int16_t src = read_field<int16_t>(s), dest = read_field<int16_t>(s);
    const uint16_t pflags = read_field<uint16_t>(s);

    VemoDBObjectStreamLink link;
    link.read_whole(s);

    vertices = std::move(read_vertices);
    draw_mode = vrx_RenderDrawMode(mode);
    shade_mode = vrx_ShadeMode(shade);
    blend_src = vrx_BlendFunc(src);
    blend_dest = vrx_BlendFunc(dest);
    primitive_flags = pflags;
    // A link to a chunk of another type is no texture.
    set_texture(link.get_linked<VemoCanvas>(VemoCanvas::chunk_type_id));
}

// ---- drawing ----

bool VemoPrimitiveElement::render_reject(const VemoMatrix_4x4&, const VemoMatrix_4x4&,
                                         VemoRendererInterface* ri) {
    if (hide_count != 0) return true;
    return ri->get_pick_mode() && (element_flags & vrx_Element_NotPickable);
}

void VemoPrimitiveElement::render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view,
                                           const VemoMatrix_4x4&, const VemoMatrix_4x4&, const VemoLightList&,
                                           uint16_t) {
    VemoPickRequest* const request = ri->get_pick_mode();
    if (request) {
        ri->start_picking(1);
        ri->set_picking_id(0);
    }
    VemoMatrix_4x4 mv = model_view;
    ri->set_model_view(mv);
    if (primitive_flags & vrx_Primitive_FaceCulling)
        ri->enable_faceculling();
    else
        ri->disable_faceculling();
    ri->disable_lighting();
    if (blend_src == vrx_BlendFunc_One && blend_dest == vrx_BlendFunc_Zero) {
        ri->set_blend(vrx_Blend_Off);
    } else {
        ri->set_blend(vrx_Blend_On);
        ri->set_blend_func(blend_src, blend_dest);
    }
    ri->set_shade_mode(shade_mode);
    ri->set_fill_mode(vrx_FillMode_Solid);
    ri->set_texture(texture);
    ri->set_texture_address_mode(texture_address_mode);
    ri->set_texture_color_operation(texture_color_operation);
    ri->set_extra_texture_passes(&extra_passes);
    ri->draw(vertices, draw_mode);
    if (request) {
        const std::vector<VemoPickHit>* hits = ri->end_picking();
        process_primitive_picking(*request, hits ? *hits : std::vector<VemoPickHit>{});
    }
}

// ---- picking ----

void VemoPrimitiveElement::process_primitive_picking(VemoPickRequest& request,
                                                     const std::vector<VemoPickHit>& hits) {
    if (hits.empty()) return;
    // A primitive counts as hit on its surface, at texture point (0, 0).
    VemoPickResult result = whole_element_result(hits.front());
    result.sub_results.front().surface_hit = true;
    request.results.push_back(std::move(result));
}
