// A view of 32-bit pixels owned elsewhere: base address, size and the distance between rows,
// so that the blitters can work on any image memory (a canvas, an offscreen buffer, a texture).
#pragma once

#include <cstdint>

#include "Core/VemoTypes.h"

struct VemoPixelBuffer {
    uint8_t* base;       // first byte of pixel (0, 0)
    VemoLong width;      // pixels per row
    VemoLong height;     // rows
    int64_t row_bytes;   // at least 4 * width
};
