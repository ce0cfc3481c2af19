// VemoVideoMode: one display mode of a video card, as its video engine lists it.
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"

struct VemoVideoCard;

struct VemoVideoMode {
    uint16_t flags = 0;  // always 0
    int16_t width = 0;
    int16_t height = 0;
    int16_t depth = 0;  // bits per pixel
    // Channel masks within a pixel: 5-5-5 for 16-bit modes, 8-8-8 for every other depth.
    VemoULong red_mask = 0;
    VemoULong green_mask = 0;
    VemoULong blue_mask = 0;
    VemoLong refresh_rate = 0;  // whole hertz, 0 when not reported
    VemoVideoCard* card = nullptr;
    // The platform's own ids of the mode: its index in the display's mode list and its pixel
    // format.
    VemoULong display_mode_id = 0;
    VemoULong depth_mode = 0;
};
