// A colour with float channels nominally 0 to 1: the colour of renderers, materials and lights.
#pragma once

struct VemoFRGBColor {
    float red;
    float green;
    float blue;
};
