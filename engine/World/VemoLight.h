// VemoLight: the light element. While linked into a world it stands in the world's light list,
// and the elements that draw lit geometry choose from that list the lights of the layer being
// drawn. This is its first part: the two class-wide values a layer sets before it draws.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"
#include "World/VemoElement.h"

class VemoLight : public VemoElement {
public:
    VemoLight() = default;

    // Raised by one (wrapping) by every layer render before its elements are drawn, so that a
    // light computes its camera-space pose at most once per layer.
    static uint16_t current_render_count;
    // The light key of the layer being drawn: a light whose light_mask shares a bit with it lights
    // that layer.
    static VemoULong render_layer_key;
};
