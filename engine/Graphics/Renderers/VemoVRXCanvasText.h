// VemoVRXCanvasText: one block of a software texture as the textured rasterizers address it:
// power-of-two sides, so a texel is found with the two masks and the row shift alone.
#pragma once

#include <cstdint>

struct VemoVRXCanvasText {
    int32_t row_shift = 0;     // log2 of the row length in bytes (width * 2 or width * 4)
    uint16_t width_mask = 0;   // width - 1
    uint16_t height_mask = 0;  // height - 1
    // Row after row from the top, no gap; 16-bit A1555 or 32-bit ARGB words (alpha in bits
    // 31-24) by is_16bit. Owned by the VemoVRXCanvas that made the block.
    uint8_t* texels = nullptr;
    float width = 0.0f;   // in texels
    float height = 0.0f;  // in texels
    bool is_16bit = false;
};
