#include "World/VemoCaption.h"

#include <algorithm>

#include "Graphics/Canvas/VemoFont.h"

VemoCaption::VemoCaption() {
    blend_src = vrx_BlendFunc_Src_Alpha;
    blend_dest = vrx_BlendFunc_Inv_Src_Alpha;
    surface_flags |= vrx_Surface_PurgeWhenUnseen;
}

VemoCaption::~VemoCaption() = default;

void VemoCaption::update_logic(float elapsed_ms) {
    if (rebuild_requested) {
        rebuild_requested = false;
        rebuild_surface();
    }
    VemoSurfaceElement::update_logic(elapsed_ms);
}

void VemoCaption::rebuild_surface() {
    if (font == nullptr) {
        purge_surface();
        return;
    }
    VemoLong w = 0, h = 0, step = 0;
    font->get_font_info(w, h, step);
    // A font that reports a negative size gets an empty surface, not an error while drawing.
    surface_canvas.create(std::max<VemoLong>(font->get_text_length(text), 0), std::max<VemoLong>(h, 0),
                          nullptr);
    surface_canvas.fill_alpha(0, nullptr);
    // The glyphs replace the pixels, alpha included, so the caption is clear around them.
    font->draw_string(text, &surface_canvas, 0, 0, vrx_BlendFunc_One, vrx_BlendFunc_Zero);
}

void VemoCaption::get_canv_wordsize(float& w, float& h) {
    if (fixed_canvas_size(w, h)) return;
    if (font == nullptr) {
        w = h = 0.0f;
        return;
    }
    VemoLong glyph_w = 0, glyph_h = 0, step = 0;
    font->get_font_info(glyph_w, glyph_h, step);
    w = float(font->get_text_length(text));
    h = float(glyph_h);
}
