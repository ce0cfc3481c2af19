// VemoPrimitiveElement: ad hoc geometry without a 3D shape: a list of renderer vertices drawn as
// one primitive (points, lines, strips, fans, triangles or a polygon) with its own unlit drawing
// state. Its users fill the vertices and state fields directly. Stored as record "Epri": the
// "Elem" part, the vertices, the draw, shade and blend state, the flags and the texture link;
// the address mode, colour operation and extra passes are not stored.
#pragma once

#include <cstdint>
#include <vector>

#include "Graphics/3D/VemoExtraTexturePass.h"
#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Renderers/VemoRenderTypes.h"
#include "World/VemoElement.h"

class VemoCanvas;
class VemoPickRequest;

// Bits of primitive_flags.
constexpr uint16_t vrx_Primitive_FaceCulling = 0x1;

class VemoPrimitiveElement : public VemoElement {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Epri");
    // One stored vertex: position, colour, specular, texture coordinates and normal, 15 floats.
    static constexpr VemoULong stored_vertex_size = 15 * 4;

    VemoPrimitiveElement();
    // Writes itself back when stored and modified, then lets the texture go (never deletes it).
    ~VemoPrimitiveElement() override;

    // The element's reset, then the drawing state back to its defaults, no texture and no
    // vertices; the address mode, colour operation and extra passes stay.
    void reset() override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    // A record that ends early, or whose vertex count does not fit what is left, raises 4; the
    // fields are kept only once all of them were read.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    // Lets go of the texture and of the extra passes' canvases.
    void db_release_links() override;

    // Hidden, or not pickable while picking; there is no culling by volume.
    bool render_reject(const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj,
                       VemoRendererInterface* ri) override;
    void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view,
                         const VemoMatrix_4x4& view, const VemoMatrix_4x4& proj, const VemoLightList& lights,
                         uint16_t pass) override;

    // Holds one database lock on the canvas (or none), releasing the one on the previous canvas.
    virtual void set_texture(VemoCanvas* c);
    // Appends one result with the first hit's depths and the surface point (0, 0), so that the
    // element also answers picks that want a surface point.
    virtual void process_primitive_picking(VemoPickRequest& request, const std::vector<VemoPickHit>& hits);

    static VemoDBObject* db_builder();

    std::vector<VemoRenderVertex> vertices;
    vrx_RenderDrawMode draw_mode = vrx_RenderDraw_Points;
    VemoCanvas* texture = nullptr;
    uint16_t primitive_flags = 0;
    vrx_ShadeMode shade_mode = vrx_ShadeMode_Flat;
    vrx_BlendFunc blend_src = vrx_BlendFunc_One;  // One and Zero draw without blending
    vrx_BlendFunc blend_dest = vrx_BlendFunc_Zero;
    vrx_TextureAddressMode texture_address_mode = vrx_TextureAddress_Wrap;
    vrx_TextureColorOperation texture_color_operation = vrx_TextureColor_Modulate;
    std::vector<VemoExtraTexturePass> extra_passes;
};
