// VemoLnxMenuFont: the menu bar's font, a proportional canvas font of one ink colour cut from
// the built-in glyph table (printable ASCII and the printable half of ISO-8859-1, the engine's
// text; other characters draw as "?").
#pragma once

#include <cstdint>

#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoCanvasFont.h"

class VemoLnxMenuFont {
public:
    VemoLnxMenuFont(uint8_t red, uint8_t green, uint8_t blue);
    VemoLnxMenuFont(const VemoLnxMenuFont&) = delete;
    VemoLnxMenuFont& operator=(const VemoLnxMenuFont&) = delete;

    VemoCanvasFont& font() { return font_; }
    // The glyph cell's height and the row of the baseline in it.
    static int32_t height();
    static int32_t baseline();

private:
    VemoCanvas glyphs_;  // before the font, which holds a lock on it
    VemoCanvasFont font_;
};
