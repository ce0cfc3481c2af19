/*
 * Builds the menu font's glyph canvas by giving every pixel one colour and taking its alpha from
 * the built-in glyph table. It then maps each character code to a glyph and sets the font's
 * proportional spacing.
 */
#include "OS/Linux/Application/VemoLnxMenuFont.h"

#include <cstring>

#include "Graphics/Canvas/VemoDrawLock.h"
#include "OS/Linux/Application/VemoLnxMenuGlyphs.h"

VemoLnxMenuFont::VemoLnxMenuFont(uint8_t red, uint8_t green, uint8_t blue) {
    constexpr int w = vrc_LnxMenuGlyphWidth, h = vrc_LnxMenuGlyphHeight;
    glyphs_.create(w, h * vrc_LnxMenuGlyphCount, nullptr);
    {
        VemoDrawLock lock(glyphs_, 2);
        auto* bytes = reinterpret_cast<uint8_t*>(glyphs_.pixels);
        for (int g = 0; g < vrc_LnxMenuGlyphCount; ++g) {
            for (int i = 0; i < w * h; ++i) {
                // Glyphs lie one under another, w * h pixels of 4 bytes each; with w 8 and h 12,
                // pixel 5 of glyph 2 starts at byte (192 + 5) * 4 = 788.
                uint8_t* px = bytes + (size_t(g) * w * h + size_t(i)) * 4;
                px[0] = red;
                px[1] = green;
                px[2] = blue;
                px[3] = vrc_LnxMenuGlyphs[g][i];
            }
        }
        // Released before the font takes the canvas, since the font holds its own lock on it.
        lock.release();
    }
    font_.set_font_canvas(&glyphs_, w, h, h);
    // Printable ASCII, then the printable half of ISO-8859-1 (engine text); anything else a "?".
    constexpr size_t ascii_end = 127, latin1_first = vrc_LnxMenuGlyphLatin1First, latin1_end = 256;
    const uint16_t question = uint16_t('?' - vrc_LnxMenuGlyphFirst);
    for (size_t c = 0; c < font_.char_map.size(); ++c) {
        if (c >= size_t(vrc_LnxMenuGlyphFirst) && c < ascii_end)
            font_.char_map[c] = uint16_t(c - size_t(vrc_LnxMenuGlyphFirst));
        else if (c >= latin1_first && c < latin1_end)
            font_.char_map[c] = uint16_t(ascii_end - size_t(vrc_LnxMenuGlyphFirst) + c - latin1_first);
        else
            font_.char_map[c] = question;
    }
    font_.proportional = true;
    font_.create_proportional_tab();
    font_.space_width = 4;
    font_.spacing = 1;
}

int32_t VemoLnxMenuFont::height() { return vrc_LnxMenuGlyphHeight; }

int32_t VemoLnxMenuFont::baseline() { return 11; }
