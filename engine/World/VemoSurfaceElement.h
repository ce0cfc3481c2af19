// VemoSurfaceElement: a canvas element that owns its canvas and paints it on demand in
// rebuild_surface. With bit 0 of surface_flags it gives the pixels back once it has not been
// drawn for purge_delay milliseconds (of the engine clock) and paints them again the next time
// it comes into view. It is stored as a canvas element ("Ecan"), always showing its own canvas.
#pragma once

#include <cstdint>

#include "Core/VemoTimeCounter.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "World/VemoCanvasElement.h"

// Bits of surface_flags.
constexpr uint16_t vrx_Surface_PurgeWhenUnseen = 0x1;

class VemoSurfaceElement : public VemoCanvasElement {
public:
    static constexpr VemoLong default_purge_delay = 5000;

    VemoSurfaceElement();
    // Lets go of its own canvas before the canvas goes.
    ~VemoSurfaceElement() override;

    // The canvas element's reset, still showing the own canvas.
    void reset() override;
    // Reads an "Ecan" record; the canvas it links to is dropped for the own one, which is the
    // one purged and rebuilt.
    void read_class(VemoStreamOperators& s) override;
    void db_release_links() override;

    // Purges the surface once it has been unseen for purge_delay (with bit 0 of surface_flags),
    // then aligns as a canvas element does.
    void update_logic(float elapsed_ms) override;
    // Hidden, outside the view volume, empty even after a rebuild, or not pickable while picking.
    bool render_reject(const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj,
                       VemoRendererInterface* ri) override;
    // Draws as a canvas element, then starts measuring the unseen time again from 0.
    void render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view,
                         const VemoMatrix_4x4& view, const VemoMatrix_4x4& proj, const VemoLightList& lights,
                         uint16_t pass) override;

    // Stops the unseen timer and empties the own canvas (its slaves and pixels go, size 0 by 0).
    virtual void purge_surface();
    // Paints the own canvas; the base paints nothing.
    virtual void rebuild_surface();

    // The size a widget's quad keeps whatever it shows: an explicit size, or that of the canvas
    // once it is built. False while the widget measures its own.
    bool fixed_canvas_size(float& w, float& h);
    // The own canvas's pixel under the first hit of a pick; false without a hit or with a
    // texture position that is not a number.
    bool hit_pixel(const VemoPickResult* result, VemoLong& px, VemoLong& py) const;

    VemoCanvas surface_canvas;
    VemoLong purge_delay = default_purge_delay;
    VemoTimeCounter unseen_timer;  // stopped until the first draw
    uint16_t surface_flags = 0;

private:
    // The world size of the quad when it was last purged, for culling it while it is empty.
    float purged_width = 0.0f, purged_height = 0.0f;
};
