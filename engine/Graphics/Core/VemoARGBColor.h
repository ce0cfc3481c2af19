// A 16-bit integer colour with alpha (0 transparent, 65535 opaque); alpha is stored last.
#pragma once

#include "Graphics/Core/VemoRGBColor.h"

struct VemoARGBColor : VemoRGBColor {
    uint16_t alpha;

    // Lays src over this colour and keeps the larger of the two alphas.
    void apply(const VemoARGBColor& src, bool exact);
    // Adds the more transparent colour, weighted by its own alpha, to the more opaque one.
    void scaled_add(const VemoARGBColor& src, bool exact);
};
