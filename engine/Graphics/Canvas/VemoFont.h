// VemoFont: the engine's abstract font, what captions and string fields draw their text and
// measure it with, whatever holds the glyphs.
#pragma once

#include <string>

#include "Core/VemoTypes.h"
#include "Graphics/Core/VemoBlendTable.h"

class VemoDrawInterface;

class VemoFont {
public:
    // (x, y) is the top-left corner of the first glyph's cell.
    virtual void draw_string(std::string text, VemoDrawInterface* dest, VemoLong x, VemoLong y,
                             vrx_BlendFunc src_factor, vrx_BlendFunc dst_factor) = 0;
    virtual VemoLong get_text_length(std::string text) = 0;
    virtual void get_font_info(VemoLong& width, VemoLong& height, VemoLong& step) = 0;

protected:
    // Fonts are owned and deleted as what they really are.
    ~VemoFont() = default;
};
