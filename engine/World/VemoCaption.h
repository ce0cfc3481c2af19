// VemoCaption: one line of text drawn with a font into the element's own surface, exactly as
// large as the text and transparent around the glyphs, shown blended by its alpha. The owner
// sets rebuild_requested after changing the text or font; the next logic update redraws it.
// It is stored as a plain canvas element ("Ecan"); text and font are not stored.
#pragma once

#include <string>

#include "World/VemoSurfaceElement.h"

class VemoFont;

class VemoCaption : public VemoSurfaceElement {
public:
    // Blends by source alpha and purges an unseen surface.
    VemoCaption();
    ~VemoCaption() override;

    // Redraws a requested surface, then updates as a surface element.
    void update_logic(float elapsed_ms) override;
    // Without a font the surface is purged and nothing is drawn.
    void rebuild_surface() override;
    // The explicit or painted size; else the text's size with the font, 0 by 0 without one.
    void get_canv_wordsize(float& w, float& h) override;

    std::string text;
    VemoFont* font = nullptr;  // not owned
    bool rebuild_requested = false;
};
