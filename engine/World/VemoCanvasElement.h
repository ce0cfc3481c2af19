// VemoCanvasElement: an element that shows a canvas as one flat textured quad, tinted, placed
// by an offset or an automatic alignment, optionally at an explicit world size. Picks report
// the texture coordinates (u, v) of the point hit and may ignore fully transparent texels.
// Stored as record "Ecan": the "Elem" part, then the canvas link and the fields below.
#pragma once

#include <cstdint>
#include <vector>

#include "Graphics/Core/VemoBlendTable.h"
#include "Graphics/Core/VemoFARGBColor.h"
#include "Graphics/Renderers/VemoRenderTypes.h"
#include "World/VemoElement.h"

class VemoCanvas;
class VemoPickRequest;

// Bits of canvas_flags.
constexpr uint16_t vrx_CanvasElement_ExplicitSize = 0x1;  // the quad is width by height units

// Values of align_h and align_v.
constexpr VemoLong vrx_CanvasAlign_None = 0;
constexpr VemoLong vrx_CanvasAlign_LeftOrTop = 1;      // left edge / top edge on the origin
constexpr VemoLong vrx_CanvasAlign_RightOrBottom = 2;  // right edge / bottom edge on the origin
constexpr VemoLong vrx_CanvasAlign_Centre = 3;

class VemoCanvasElement : public VemoElement {
public:
    static constexpr VemoULong chunk_type_id = vrf_fourcc("Ecan");

    VemoCanvasElement();
    // Writes itself back when stored and modified, then lets the canvas go (never deletes it).
    ~VemoCanvasElement() override;

    // Every field back to its default, element flags 0x400, and no canvas.
    void reset() override;
    VemoULong db_get_type() const override { return chunk_type_id; }
    // A record that ends early raises 4; the fields are kept only once all of them were read.
    void read_class(VemoStreamOperators& s) override;
    void write_class(VemoStreamOperators& s) override;
    void db_release_links() override {
        set_canvas(nullptr);
        VemoElement::db_release_links();
    }

    // Recomputes the alignment while one is set; the elapsed time is not used.
    void update_logic(float elapsed_ms) override;
    // Hidden, without a canvas, with an empty canvas, or not pickable while picking.
    bool render_reject(const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj,
                       VemoRendererInterface* ri) override;
    void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view,
                         const VemoMatrix_4x4& view, const VemoMatrix_4x4& proj, const VemoLightList& lights,
                         uint16_t pass) override;
    // With flag 0x20, refuses a hit whose texel has alpha 0, a hit without a usable canvas and
    // a hit whose (u, v) is not finite; without it accepts every hit.
    bool validate_closer_hit(VemoPickResult& result, VemoPickSubResult& sub) override;

    // Holds one database lock on the canvas (or none), releasing the one on the previous canvas.
    virtual void set_canvas(VemoCanvas* c);
    // Appends one result with the first hit's depths; in the surface mode also its (u, v).
    virtual void process_canvas_picking(VemoPickRequest& request, const std::vector<VemoPickHit>& hits,
                                        const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj);
    // Fills the result's first sub-result with the (u, v) and 1/w under the pick point.
    virtual void process_canvas_surface_picking(VemoPickRequest& request, VemoPickResult& result,
                                                const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj);
    // Moves the offsets as align_h and align_v ask; offset_z is never aligned.
    virtual void compute_auto_align();
    // The quad's size in world units: the explicit size with bit 0 of canvas_flags, else one
    // unit per canvas pixel, else 0 by 0.
    virtual void get_canv_wordsize(float& w, float& h);

    static VemoDBObject* db_builder();

    VemoCanvas* canvas = nullptr;
    VemoFARGBColor color{{1.0f, 1.0f, 1.0f}, 1.0f};
    float offset_x = 0.0f, offset_y = 0.0f, offset_z = 0.0f;  // the quad's lower-left corner
    float width = 64.0f, height = 64.0f;
    vrx_BlendFunc blend_src = vrx_BlendFunc_One;  // One and Zero draw without blending
    vrx_BlendFunc blend_dest = vrx_BlendFunc_Zero;
    VemoLong align_h = vrx_CanvasAlign_None;
    VemoLong align_v = vrx_CanvasAlign_None;
    uint16_t canvas_flags = 0;
};
