#include "World/VemoSurfaceElement.h"

#include <cmath>

#include "Graphics/Canvas/VemoDrawLock.h"
#include "Graphics/Renderers/VemoRendererInterface.h"
#include "World/VemoPickResult.h"

VemoSurfaceElement::VemoSurfaceElement() {
    {
        VemoDrawLock lock(surface_canvas, 2);
        surface_canvas.flags = vrc_CanvasLowPriority | vrc_CanvasAllowRectTexture;
    }
    set_canvas(&surface_canvas);
}

VemoSurfaceElement::~VemoSurfaceElement() {
    try {
        db_update();
    } catch (const VemoError&) {
        // A destructor never throws.
    }
    modified = false;
    set_canvas(nullptr);
}

void VemoSurfaceElement::reset() {
    VemoCanvasElement::reset();
    set_canvas(&surface_canvas);
}

void VemoSurfaceElement::read_class(VemoStreamOperators& s) {
    // Back on the own canvas however the read ends.
    struct OwnCanvas {
        VemoSurfaceElement& e;
        ~OwnCanvas() { e.set_canvas(&e.surface_canvas); }
    } own{*this};
    VemoCanvasElement::read_class(s);
}

// The own canvas belongs to no database; only a foreign one would need letting go.
void VemoSurfaceElement::db_release_links() {
    set_canvas(&surface_canvas);
    VemoElement::db_release_links();
}

void VemoSurfaceElement::purge_surface() {
    unseen_timer.stop();
    get_canv_wordsize(purged_width, purged_height);
    surface_canvas.purge();
}

void VemoSurfaceElement::rebuild_surface() {}

bool VemoSurfaceElement::hit_pixel(const VemoPickResult* result, VemoLong& px, VemoLong& py) const {
    if (result == nullptr || result->sub_results.empty()) return false;
    const VemoPickSubResult& hit = result->sub_results.front();
    if (!std::isfinite(hit.u) || !std::isfinite(hit.v)) return false;
    px = vrf_saturate_cast<VemoLong>(double(hit.u * float(surface_canvas.width)));
    py = vrf_saturate_cast<VemoLong>(double(hit.v * float(surface_canvas.height)));
    return true;
}

bool VemoSurfaceElement::fixed_canvas_size(float& w, float& h) {
    if (!(canvas_flags & vrx_CanvasElement_ExplicitSize) && (surface_canvas.width == 0 || surface_canvas.height == 0))
        return false;
    VemoCanvasElement::get_canv_wordsize(w, h);
    return true;
}

void VemoSurfaceElement::update_logic(float elapsed_ms) {
    if ((surface_flags & vrx_Surface_PurgeWhenUnseen) && !unseen_timer.stopped) {
        const VemoULong unseen = unseen_timer.get_elapsed();
        if (int64_t(unseen) >= int64_t(purge_delay) && surface_canvas.width != 0) purge_surface();
    }
    VemoCanvasElement::update_logic(elapsed_ms);
}

bool VemoSurfaceElement::render_reject(const VemoMatrix_4x4& model_view, const VemoMatrix_4x4& proj,
                                       VemoRendererInterface* ri) {
    if (hide_count != 0) return true;
    float w = 0.0f, h = 0.0f;
    get_canv_wordsize(w, h);
    // A purged canvas has no size; culled as a point at its corner, a quad partly in view would
    // never be painted again.
    if (w == 0.0f && h == 0.0f) {
        w = purged_width;
        h = purged_height;
    }
    float centre[4] = {offset_x, offset_y, offset_z, 1.0f};
    model_view.multiply(centre);
    VemoSphere sphere;
    sphere.center = Vemo3DPoint(centre[0], centre[1], centre[2]);
    sphere.radius = std::sqrt(w * w + h * h);
    if (clip_sphere(sphere, model_view, proj) != 0) return true;
    if (surface_canvas.width <= 0 || surface_canvas.height <= 0) {
        rebuild_surface();
        if (surface_canvas.width <= 0 || surface_canvas.height <= 0) return true;
    }
    if (!canvas) return true;  // let go by a caller: nothing to draw
    return ri->get_pick_mode() && (element_flags & vrx_Element_NotPickable);
}

void VemoSurfaceElement::render_geometry(VemoRendererInterface* ri, const VemoMatrix_4x4& model_view,
                                         const VemoMatrix_4x4& view, const VemoMatrix_4x4& proj,
                                         const VemoLightList& lights, uint16_t pass) {
    VemoCanvasElement::render_geometry(ri, model_view, view, proj, lights, pass);
    unseen_timer.stop();
    unseen_timer.restart();
}
