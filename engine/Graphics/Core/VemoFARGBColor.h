// A float colour with alpha (0 transparent, 1 opaque).
#pragma once

#include "Graphics/Core/VemoFRGBColor.h"

struct VemoFARGBColor : VemoFRGBColor {
    float alpha;
};
